#pragma once
// The calendar page of the wide layout: the toolbar, the month summary strip
// and the view body (month grid, week grid or day view), then the context
// menus and the keys, which also serve the phone layout.
#include <string>

#include "app/context.h"

namespace qm::screens {

void drawCalendarPage(app::AppContext& c, const app::Rect& rect);
void drawCalendarToolbar(app::AppContext& c, const app::Rect& band);
void drawMonthSummary(app::AppContext& c, const app::Rect& band);
// The narrowest page that holds the toolbar and the month's figures side by
// side; a narrower one shows the compact calendar.
double wideCalendarWidth(app::AppContext& c);

// The spending line of the summary strip and how full its bar is (0..1);
// its figures whole, or compact where the whole ones do not fit.
struct SpendingLine {
  std::string text;
  double fraction = 0;
  bool danger = false;
};
SpendingLine spendingLine(const budget::MonthStats& stats, bool compact = false);

}  // namespace qm::screens
