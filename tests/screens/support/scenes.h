#pragma once
// What the picture tests pick from the demo budget to open their dialogs on.
#include <cstdint>
#include <optional>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

// The first occurrence of a series (not a transfer) in the shown month.
inline std::optional<budget::KeptEntry> firstRecurring(app::AppContext& c) {
  const budget::Date first = budget::initDate(c.today.year, c.today.month, 1);
  for (std::int64_t i = 0; i < 28; ++i) {
    const budget::DayEntry day = budget::buildDay(*c.store->data, budget::addDays(first, i), 0, c.today);
    for (const auto& e : day.entries)
      if (e.transaction()->isRecurring() && !budget::isTransfer(*e.transaction())) return budget::keepEntry(day, e);
  }
  return std::nullopt;
}

}  // namespace qm::screens
