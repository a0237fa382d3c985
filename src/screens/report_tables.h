#pragma once
// The report's two tables, "Transaction Details" (the register of the range)
// and "Recurring Transactions", each a section title over one card: columns
// with headers in the wide layout, two lines a row on the phone. They neither
// sort, page nor react to clicks.
//
// A year's register runs to hundreds of thousands of rows, so only the rows
// that meet the scroll area's visible rectangle are drawn; the card still
// takes the height of every row, so the picture and the scrolling are those
// of the whole table.
#include <cstdint>

#include "app/context.h"
#include "ui/context.h"

namespace qm::screens {

// The rows of a table whose row i spans [top + i * rowHeight, top + (i + 1) * rowHeight)
// that meet the visible band from visibleTop to visibleBottom: [first, last).
struct RowSpan {
  std::int64_t first = 0, last = 0;
};
RowSpan rowsInView(double top, double rowHeight, std::int64_t n, double visibleTop, double visibleBottom);

// A card of n rows: n x row height + 40 points (header and padding); 80
// points for the empty card.
double reportTableHeight(app::AppContext& c, std::int64_t n);

// Each draws its title and card from the layout's cursor and moves the cursor
// below the card. visible is the scroll area's visible rectangle.
void drawTransactionDetails(app::AppContext& c, const app::Rect& visible);
void drawRecurringTransactions(app::AppContext& c, const app::Rect& visible);

// "Checking → Savings" for a transfer, else the account.
std::string registerAccountText(const budget::RegisterRow& row);
// The phone's second line of a recurring row: the rule, then " · Ongoing" or
// " · 3 left, $30.00".
std::string recurringDetail(const budget::RecurringRow& row);

}  // namespace qm::screens
