#pragma once
// The phone calendar's day sheet: the day's name and figures, one transaction
// row per occurrence with the balance after it, and the action sheet a row's
// "more" button opens.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

void drawDaySheet(app::AppContext& c, const app::Rect& rect, const budget::Date& day);
// One occurrence as a card 66 pt high; "more" opens the popup menuPopup.
void drawTxRow(app::AppContext& c, const budget::LedgerEntry& e, const app::Rect& rect, double running,
               std::size_t index, ui::Id menuPopup);

// Which pills fit on a row's second line: the first pill's left edge, the text
// column's right edge, and the "Paid" pill's width, all in the same unit.
struct RowPills {
  bool paid = false;
  bool adjusted = false;
};
RowPills rowPills(double pillLeft, double columnRight, double paidWidth, bool isPaid, bool isAdjusted);
// The second line of a row: adjustment, transfer accounts or category, and the rule.
std::string txRowSubline(const budget::LedgerEntry& e);
// The day's title for a width: the long date ("March 5, 2026") where it fits,
// else the short one ("Mar 5, 2026"), cut only where even that does not fit.
std::string dayTitle(const budget::Date& day, double width, const std::function<double(std::string_view)>& measure);
// The balance after each line: the opening plus each line's amount for the view.
std::vector<double> runningBalances(double opening, const std::vector<budget::LedgerEntry>& lines);

// The action sheet's place for a window (pixels) at a scale.
struct ActionSheetLayout {
  int columns = 1;
  int rowsPerColumn = 8;
  app::Rect card;
};
ActionSheetLayout actionSheetLayout(double windowWidth, double visibleHeight, double scale);

}  // namespace qm::screens
