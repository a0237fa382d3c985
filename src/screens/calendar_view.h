#pragma once
// Texts of the calendar's toolbar that depend only on the view state.
#include <string>

#include "app/context.h"

namespace qm::screens {

// The Sunday-to-Saturday week holding the date: "Mar 1 – 7, 2026", or across
// months "Dec 28 – Jan 3, 2027" (the year is the last day's).
std::string weekTitle(const budget::Date& anchor);
// The toolbar's title for the current view: the month, the week or the day.
std::string calendarTitle(const app::AppContext& c);

}  // namespace qm::screens
