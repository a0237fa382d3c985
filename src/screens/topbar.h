#pragma once
// The top bar over every page but the welcome page: on a wide window the
// brand, the page tabs (or a "Menu" button when they do not fit), the sync
// chip, the balance chip with its month panel and the avatar with the user
// menu; on the phone today's balance and a "Menu" button opening a bottom
// sheet. The menus draw only while their popup is the open one.
#include <string>
#include <vector>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

// Draws the bar of the layout and returns the rectangle left for the page.
app::Rect drawTopBar(app::AppContext& c);
app::Rect drawNavBar(app::AppContext& c);
app::Rect drawPhoneMenuButton(app::AppContext& c);

void drawUserMenu(app::AppContext& c, const app::Rect& anchor);
void drawNavMenu(app::AppContext& c, const app::Rect& anchor);
void drawPhoneMenu(app::AppContext& c);
void drawBalancePanel(app::AppContext& c, const app::Rect& anchor);

// How the sync state looks on the chip and the phone menu's sync row.
struct SyncChip {
  std::string text;
  std::string icon;
  platform::Color color;
};
SyncChip syncChipContent(const app::AppContext& c);

// Whether the wide bar's tabs fit, all lengths in points: where the tabs
// start, each tab's width, the window's width and the two chips' widths.
bool tabsFit(double start, const std::vector<double>& tabWidths, double windowWidth, double balanceChipWidth,
             double syncChipWidth);

// The phone menu's page rows for a window that high (points).
struct PhoneMenuGrid {
  int columns = 1;
  int rowsPerColumn = 5;
  double rowHeight = 46;
};
PhoneMenuGrid phoneMenuGrid(double windowHeight, bool signedIn);
// The sheet's height in points: grab handle, sync row, pages and account rows.
double phoneMenuHeight(const PhoneMenuGrid& grid, bool signedIn);

// The balance panel's month: the first of the shown month moved by the offset.
budget::Date balancePanelMonth(std::int64_t shownYear, std::int64_t shownMonth, std::int64_t offset);
// The panel's chart in its box: one point per balance, and the zero line's
// height when the balances cross zero (lo < 0 < hi).
struct ChartShape {
  std::vector<platform::Point> points;
  bool zeroLine = false;
  double zeroY = 0;
};
ChartShape balanceChart(const std::vector<double>& balances, const app::Rect& box, double pad);
// The month's figures and its end-of-day balances (one per day), kept until
// the budget, the month, the filter or today change.
struct PanelFigures {
  budget::MonthStats stats;
  std::vector<budget::BalancePoint> series;
};
PanelFigures panelFigures(app::AppContext& c, const budget::Date& month);

}  // namespace qm::screens
