#pragma once
// The calendar of the phone layout: a header (account switcher, search and
// menu, period navigation, view switch), a week strip or a month grid, and
// the day sheet of the day of interest below, or beside it in a short
// landscape window. Weeks run from Sunday here whatever the settings say.
#include <cstdint>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

void drawCalendarNarrow(app::AppContext& c, const app::Rect& rect);
// The same in any rectangle: twoPanes puts the day sheet beside the grid, as
// the short landscape layout does.
void drawCalendarCompact(app::AppContext& c, const app::Rect& rect, bool twoPanes);
// Returns the y below the header.
double drawPhoneHeader(app::AppContext& c, const app::Rect& rect, const budget::Date& day, int view, bool compact);
double drawPhoneWeekStrip(app::AppContext& c, const app::Rect& rect, const budget::Date& day);
// rowHeight <= 0: the rows share the rectangle's height.
double drawPhoneMonthGrid(app::AppContext& c, const app::Rect& rect, double rowHeight, bool compact);
void occurrenceDots(app::AppContext& c, const budget::DayEntry& day, const app::Rect& cell, double centreY);
bool iconToggleButton(app::AppContext& c, std::string_view id, std::string_view glyph, const app::Rect& rect,
                      bool active);

// Week view: the selected day moves by 7n days, day view by n days, and the
// shown month follows it; other views step the shown month by n.
void stepPhonePeriod(app::AppContext& c, const budget::Date& day, int view, int n);
// Danger below -0.004, else the adjustment colour for an anchored balance,
// else the success colour toned 40 % toward the secondary text.
platform::Color compactBalanceColor(const app::AppContext& c, double balance, bool anchored);

// The two panes of the short landscape layout: the left one's width.
double landscapeLeftWidth(double width);
// Whether a day sheet's action sheet takes two columns at that visible height (points).
bool actionSheetTwoColumns(double visibleHeight);

}  // namespace qm::screens
