#pragma once
// The wide calendar's day view: one day as a ledger page with its figures,
// a table of its occurrences with running balances, and a paste link.
#include <cstddef>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

void drawDayView(app::AppContext& c, const app::Rect& body);
// True when the row was clicked this frame.
bool drawDayViewRow(app::AppContext& c, const budget::LedgerEntry& e, const app::Rect& row, double running,
                    std::size_t index, bool showBalance);
// The row's second line: what kind of occurrence, its category and rule.
std::string dayRowSubline(const budget::LedgerEntry& e);
// The empty day's sentence: the long one while the clipboard is empty.
std::string emptyDayText(const app::AppContext& c);

}  // namespace qm::screens
