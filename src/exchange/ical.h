#pragma once
// The planned transactions as an iCalendar file (RFC 5545): one all-day event
// per occurrence in a window of whole months around today.
#include <string>
#include <string_view>

#include "budget/dates.h"
#include "budget/model.h"

namespace qm::app {
struct AppContext;
}

namespace qm::exchange {

struct DateRange {
  budget::Date first, last;
};

// The first day of the month three months before the date's month to the last
// day of the month three months after it.
DateRange icalDefaultRange(const budget::Date& today);

// Backslash, ";", "," escaped with a backslash and a line feed as "\n", in that
// order.
std::string icalEscape(std::string_view text);

// "20240305".
std::string icalDate(const budget::Date& d);

// A line longer than 75 bytes cut between characters into pieces of at most 75
// bytes (the first) and 74 (the rest, each after CR LF and a space), each piece
// as long as fits. Bytes that are no characters are cut anywhere.
std::string icalFold(std::string_view line);

// The calendar of every transaction's occurrences in [first, last], lines
// folded and ended by CR LF. Stamped with the current time.
std::string buildIcal(const budget::BudgetData& data, const budget::Date& first, const budget::Date& last,
                      std::string_view ownerName);

// The open budget's calendar feed: the service address, "/ical/feed/", the
// user's calendar token and ".ics"; empty when the user has no token.
std::string icalFeedUrl(const app::AppContext& c);

// Saves the calendar of the months around today at the path and tells the
// outcome in a toast.
void exportIcal(app::AppContext& c, const std::string& path);

}  // namespace qm::exchange
