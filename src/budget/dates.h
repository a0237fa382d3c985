#pragma once
// Calendar days of the proleptic Gregorian calendar, with no time of day and no
// time zone. A Date is an unchecked triple: it may hold an invalid combination,
// and the all-zero Date is "not set". Day arithmetic goes through day numbers
// (days since 1970-01-01), so comparisons are defined for invalid dates too.
// Arithmetic is in signed 64-bit integers and raises qm::base::OverflowError
// instead of wrapping.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace qm::budget {

struct Date {
  std::int64_t year = 0, month = 0, day = 0;
  // Field by field, as sameDate; order dates with cmpDate.
  friend bool operator==(const Date&, const Date&) = default;
};

Date initDate(std::int64_t year, std::int64_t month, std::int64_t day);
// The current local calendar day (from qm::base::nowSeconds).
Date today();

bool isLeapYear(std::int64_t year);
// 30 for any month outside 1..12.
std::int64_t daysInMonth(std::int64_t year, std::int64_t month);
bool isValidDate(const Date& d);

// "YYYY-MM-DD", blanks around it and characters after the tenth ignored. Throws
// qm::base::ValueError "not a date (YYYY-MM-DD): <text>" for a wrong shape and
// "not a date: <text>" for a month or day out of range.
Date parseIso(std::string_view text);
// false, out untouched, where parseIso would throw ValueError.
bool tryParseIso(std::string_view text, Date& out);
std::string toIso(const Date& d);
// "YYYYMMDD", the date-only form of iCalendar and OFX.
std::string toCompactDate(const Date& d);

Date firstOfMonth(const Date& d);
Date lastOfMonth(const Date& d);
Date endOfMonth(std::int64_t year, std::int64_t month);
// Field by field, no normalisation.
bool sameDate(const Date& a, const Date& b);

std::int64_t daysFromCivil(const Date& d);
Date civilFromDays(std::int64_t n);
// A date that is no calendar date (30 February, read from a file) kept in a
// few bytes beside its day number: its month and day as they are, when they
// fit, and the day number gives the year back.
struct KeptFields {
  bool kept = false;
  std::int8_t month = 0;
  std::int16_t day = 0;
};
KeptFields keepFields(const Date& d);
// The date of day number n with those fields: the calendar date of n when
// none were kept.
Date dateWithFields(std::int64_t n, const KeptFields& fields);
Date addDays(const Date& d, std::int64_t n);
Date subDays(const Date& d, std::int64_t n);
// Day clamped to the new month's length.
Date addMonths(const Date& d, std::int64_t n);
Date addYears(const Date& d, std::int64_t n);

bool isBefore(const Date& a, const Date& b);
bool isOnOrBefore(const Date& a, const Date& b);
// -1, 0 or 1 by day number.
int cmpDate(const Date& a, const Date& b);
// Day number of a minus day number of b.
std::int64_t daysBetween(const Date& a, const Date& b);

// 0..6, Monday = 0.
int weekday(const Date& d);
// The Sunday on or before d.
Date startOfWeek(const Date& d);
// The n-th weekday w (Monday = 0) of the month, not clamped to the month;
// n < 0 gives the last one.
Date nthWeekdayOfMonth(std::int64_t year, std::int64_t month, int w, std::int64_t n);

// "Jan 5, 2024", "January", "January 5, 2024". A month outside 1..12 has the
// empty name.
std::string shortDateText(const Date& d);
std::string monthName(const Date& d);
std::string longDateText(const Date& d);
// "Jan".."Dec"; empty outside 1..12.
std::string shortMonthName(std::int64_t month);
// Reads back every form a date is shown in: "YYYY-MM-DD" as tryParseIso reads
// it, and the month's short or full name (any case), the day, an optional
// comma and the year ("Dec 18, 2026", "december 18 2026"), blanks around.
// false, out untouched, for anything else or a day outside its month.
bool tryParseDateText(std::string_view text, Date& out);
// The year, month and day a text gives in a form tryParseDateText reads,
// before they are checked: true for "2026-02-30" or "Feb 30, 2026", false
// (out untouched) only for a text of another shape.
bool readDateText(std::string_view text, Date& out);
// "1st", "2nd", "11th"; negative numbers always take "th".
std::string ordinal(std::int64_t n);

// Fixed-pattern time stamps. The forms taking Unix seconds convert in the time
// zone their name or caller implies: formatIsoUtc and formatIcalUtc in UTC,
// formatDayMonthYear in local time.
std::string formatIsoUtc(const qm::base::CivilTime& t);         // 2024-03-05T14:07:09Z
std::string formatIsoUtc(double unixSeconds);
std::string formatDayMonthYear(const qm::base::CivilTime& t);   // 5 March 2024
std::string formatDayMonthYear(double unixSeconds);
std::string formatCompactStamp(const qm::base::CivilTime& t);   // 20240305140709
std::string formatIcalUtc(const qm::base::CivilTime& t);        // 20240305T140709Z
std::string formatIcalUtc(double unixSeconds);

}  // namespace qm::budget
