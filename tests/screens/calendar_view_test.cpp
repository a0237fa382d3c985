// The toolbar's titles by view.
#include <gtest/gtest.h>

#include "app/support/app_fixture.h"
#include "budget/support/store_support.h"
#include "screens/calendar_view.h"

namespace qm::screens {
namespace {

using budget::testing::d;

// Whatever day is passed, the title names the Sunday to Saturday week around it. 2026-03-31 is a
// Tuesday, so its week runs from Mar 29 to Apr 4, and the second month is named only because it
// differs from the first.
TEST(CalendarView, WeekTitleAcrossMonthsAndYears) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-03-04", "Mar 1 \u2013 7, 2026"},        // Sunday Mar 1
      {"2026-03-01", "Mar 1 \u2013 7, 2026"},        // the Sunday itself
      {"2026-03-07", "Mar 1 \u2013 7, 2026"},        // the Saturday
      {"2026-03-31", "Mar 29 \u2013 Apr 4, 2026"},   // across months
      {"2026-12-30", "Dec 27 \u2013 Jan 2, 2027"},   // across years: the later year
      {"2027-01-02", "Dec 27 \u2013 Jan 2, 2027"},
      {"2024-02-29", "Feb 25 \u2013 Mar 2, 2024"},   // leap day
  };
  for (const auto& [anchor, title] : cases) EXPECT_EQ(weekTitle(d(anchor)), title) << anchor;
}

TEST(CalendarView, TitleFollowsTheView) {
  app::testing::TempFolder dir;
  app::testing::clearSwitches();
  auto c = app::testing::headlessContext(dir.path);
  c->shownYear = 2026;
  c->shownMonth = 3;
  // The focus date lies in another month than the shown one, so each title tells which field it
  // was made from: view 0 reads shownYear and shownMonth, views 1 and 2 read focusDate.
  c->focusDate = d("2026-02-05");
  c->view = 0;
  EXPECT_EQ(calendarTitle(*c), "March 2026");
  c->view = 1;
  EXPECT_EQ(calendarTitle(*c), "Feb 1 \u2013 7, 2026");
  c->view = 2;
  EXPECT_EQ(calendarTitle(*c), "February 5, 2026");
}

}  // namespace
}  // namespace qm::screens
