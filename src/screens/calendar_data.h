#pragma once
// The ledger figures the calendar draws every frame, kept between frames: a
// month view with its statistics, the week, the day view's day, the
// switcher's balances and the search popup's hits. Each is taken again when
// the data set, its change count, today or its own arguments differ, so a
// frame that changes nothing costs no ledger work.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

struct CalendarCache;

// The month view of (shownYear, shownMonth) under the account filter.
std::shared_ptr<const budget::MonthView> calendarMonth(app::AppContext& c);
// The top bar's balance panel: the month view of that month (the grid's cache
// keeps both months).
std::shared_ptr<const budget::MonthView> panelMonthView(app::AppContext& c, std::int64_t year, std::int64_t month);
// The Sunday-to-Saturday week holding focusDate, or the given date.
std::shared_ptr<const budget::RangeView> calendarWeek(app::AppContext& c);
std::shared_ptr<const budget::RangeView> calendarWeekOf(app::AppContext& c, const budget::Date& date);
// One day under the account filter (the day view and the menus).
std::shared_ptr<const budget::DayEntry> calendarDay(app::AppContext& c, const budget::Date& date);
// Today's balance of the account filter (or of all accounts).
double switcherBalance(app::AppContext& c);
// Every account with its balance today, in display order (the switcher's and
// the account manager's).
std::shared_ptr<const std::vector<budget::AccountBalance>> switcherAccounts(app::AppContext& c);

// The search popup's query: the toolbar text over the 25 months around the
// shown month, under the account filter.
budget::SearchQuery popupQuery(const app::AppContext& c);
std::shared_ptr<const budget::SearchResults> popupHits(app::AppContext& c);

}  // namespace qm::screens

namespace qm::screens {
// True for the first call in a frame (the tour's "tile" goes to the first demo chip drawn).
bool firstTileOfFrame(app::AppContext& c);
// The page's identity scope, noted as the page begins; the menus live in it.
void notePageScope(app::AppContext& c);
// Opens the context menu "day" or "tx" at the pointer (or at a point), from any scope of the page.
void openCalendarMenu(app::AppContext& c, std::string_view label);
void openCalendarMenuAt(app::AppContext& c, std::string_view label, platform::Point at);
}  // namespace qm::screens
