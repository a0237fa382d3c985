#pragma once
// The wide calendar's day view: one day as a ledger page with its figures,
// a table of its occurrences with running balances, and a paste link.
#include <cstddef>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

void drawDayView(app::AppContext& c, const app::Rect& body);
// The widths of a row's amount and balance columns, in pixels.
struct DayColumns {
  double amount = 0, balance = 0;
};
// The columns one day's rows share: wide enough for its widest amount and balance.
DayColumns dayColumns(app::AppContext& c, const budget::DayEntry& day);
// True when the row was clicked this frame.
bool drawDayViewRow(app::AppContext& c, const budget::LedgerEntry& e, const app::Rect& row, double running,
                    std::size_t index, const DayColumns& columns);
// The row's second line: what kind of occurrence, its category and rule.
std::string dayRowSubline(const budget::LedgerEntry& e);
// The empty day's sentence: the long one while the clipboard is empty.
std::string emptyDayText(const app::AppContext& c);

}  // namespace qm::screens
