/*
 * Builds the toolbar heading from the focused date: view 1 gives a week range, view 2 a long day
 * text, and other values fall back to the month title.
 */
#include "screens/calendar_view.h"

#include "app/operations.h"

namespace qm::screens {

std::string weekTitle(const budget::Date& anchor) {
  const budget::Date from = budget::startOfWeek(anchor);
  const budget::Date to = budget::addDays(from, 6);
  std::string out = budget::shortMonthName(from.month) + " " + std::to_string(from.day) + " \u2013 ";
  // The second month name appears only across a month end: "Mar 29 – Apr 4, 2026".
  if (from.year != to.year || from.month != to.month) out += budget::shortMonthName(to.month) + " ";
  return out + std::to_string(to.day) + ", " + std::to_string(to.year);
}

std::string calendarTitle(const app::AppContext& c) {
  switch (c.view) {
    case 1: return weekTitle(c.focusDate);
    case 2: return budget::longDateText(c.focusDate);
    default: return app::monthTitle(c);
  }
}

}  // namespace qm::screens
