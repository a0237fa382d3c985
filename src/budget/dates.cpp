/*
 * Turns calendar dates into day numbers and text and back again. daysFromCivil and civilFromDays
 * carry day steps, comparisons and weekdays, while month and year steps work on the fields and
 * clamp the day. Text readers share isoFields, which only checks the shape; isValidDate then
 * decides whether the day exists. Readers that report failure by false fill a local Date first, so
 * the caller's value changes only on success. The functions keep no state between calls, and the
 * formatters share one zero-padding helper.
 */
#include "base/text.h"
#include "budget/dates.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/checked.h"
#include "base/errors.h"

namespace qm::budget {

using qm::base::checkedAdd;
using qm::base::checkedMul;
using qm::base::checkedSub;

using qm::base::floorDiv;
using qm::base::floorMod;

namespace {

constexpr const char* kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

// Decimal text of v, left-padded with zeros to width digits; a negative value
// gets "-" before its padded magnitude.
std::string padded(std::int64_t v, int width) {
  const bool neg = v < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit value,
  // whose positive counterpart does not fit in int64_t.
  std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::string digits;
  // The body runs once even for zero, so 0 gives the digit "0" before any padding.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + mag % 10));
    mag /= 10;
  } while (mag != 0);
  while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), '0');
  return neg ? "-" + digits : digits;
}

// One field of an ISO date: optional sign, at least one digit, an underscore
// allowed directly after a digit.
bool readField(std::string_view s, std::int64_t& out) {
  std::size_t i = 0;
  bool neg = false;
  // The sign takes up one of the field's characters: a two-character month "+5" reads as 5.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  std::int64_t v = 0;
  bool anyDigit = false, lastDigit = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');  // at most four digits: no overflow
      anyDigit = lastDigit = true;
    } else if (c == '_' && lastDigit) {
      // Clearing the flag makes a second underscore in a row fail: "1_2" reads as 12, "1__2" is
      // refused.
      lastDigit = false;
    } else {
      return false;
    }
  }
  if (!anyDigit) return false;
  out = neg ? -v : v;
  return true;
}

// The range test must come before the table lookup, because a Date may carry any month number.
const char* longName(std::int64_t month) { return month >= 1 && month <= 12 ? kLongMonths[month - 1] : ""; }
const char* shortName(std::int64_t month) { return month >= 1 && month <= 12 ? kShortMonths[month - 1] : ""; }

std::string two(int v) { return padded(v, 2); }

// Declared ahead because readDateText uses it before its definition, further down beside the
// helpers it needs.
bool isoFields(std::string_view s, Date& d);

}  // namespace

std::string shortMonthName(std::int64_t month) { return shortName(month); }

bool tryParseDateText(std::string_view text, Date& out) {
  Date d;
  if (!readDateText(text, d) || !isValidDate(d)) return false;
  out = d;
  return true;
}

// Tries the ISO shape first, then a month name, day and year read from left to right. Only the
// shape is judged here: "Feb 99, 2026" succeeds with day 99, and tryParseDateText is what refuses
// it.
bool readDateText(std::string_view text, Date& out) {
  std::string_view s = qm::base::trimAsciiSpace(text);
  // A separate Date, since isoFields may have written some fields before it fails.
  Date iso;
  if (isoFields(s, iso)) {
    out = iso;
    return true;
  }
  // Cuts the longest prefix whose characters keep accepts off the front of s and returns it,
  // possibly empty. Each call starts where the last one stopped, so the order of the calls below
  // is the grammar.
  auto take = [&s](auto keep) {
    std::size_t n = 0;
    while (n < s.size() && keep(s[n])) ++n;
    const std::string_view part = s.substr(0, n);
    s.remove_prefix(n);
    return part;
  };
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Skips blanks and tells whether there was at least one.
  auto blanks = [&] { return !take([](char c) { return c == ' ' || c == '\t'; }).empty(); };
  const std::string name = qm::base::toLowerAscii(take(isLetter));
  Date d;
  d.month = 0;
  // Month 0 means not found yet and ends the loop once replaced. Text that starts with no letter
  // gives an empty name, which matches no month.
  for (std::int64_t m = 1; m <= 12 && d.month == 0; ++m)
    if (name == qm::base::toLowerAscii(shortName(m)) || name == qm::base::toLowerAscii(longName(m))) d.month = m;
  if (d.month == 0 || !blanks()) return false;
  const std::string_view day = take(isDigit);
  // The limit of two digits also keeps the conversion below from overflowing.
  if (day.empty() || day.size() > 2) return false;
  d.day = std::stoll(std::string(day));
  const bool comma = !s.empty() && s[0] == ',';
  if (comma) s.remove_prefix(1);
  // A comma or a blank must part day and year, so "Dec 18,2026" and "Dec 18 2026" both pass.
  // blanks() stands first so that it also runs after a comma.
  if (!blanks() && !comma) return false;
  blanks();
  // The year as shortDateText writes it: any whole number of 64 bits.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), d.year);
  // The number must reach the end of the text: "2026 x" fails, as does a year too large for 64
  // bits.
  if (error != std::errc() || end != s.data() + s.size()) return false;
  out = d;
  return true;
}

Date initDate(std::int64_t year, std::int64_t month, std::int64_t day) { return Date{year, month, day}; }

Date today() {
  const auto t = qm::base::localTime(qm::base::nowSeconds());
  return Date{t.year, t.month, t.day};
}

// Remainders are only compared with zero, so the rule holds for negative years too: 0 and -4 are
// leap years, 1900 is not.
bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t daysInMonth(std::int64_t year, std::int64_t month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 2:
      return isLeapYear(year) ? 29 : 28;
    default:
      return 30;
  }
}

// The month is checked on its own because daysInMonth answers 30 for a month such as 13. Any year
// passes.
bool isValidDate(const Date& d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= daysInMonth(d.year, d.month);
}

// Returns an empty record for a valid date and also for an invalid one whose month or day is too
// large to store. dateWithFields then gives the plain calendar date of the day number.
KeptFields keepFields(const Date& d) {
  if (d.day >= 1 && d.day <= 28 && d.month >= 1 && d.month <= 12) return {};  // most dates, at once
  if (isValidDate(d) || d.month < INT8_MIN || d.month > INT8_MAX || d.day < INT16_MIN || d.day > INT16_MAX) return {};
  return {true, static_cast<std::int8_t>(d.month), static_cast<std::int16_t>(d.day)};
}

Date dateWithFields(std::int64_t n, const KeptFields& fields) {
  if (!fields.kept) return civilFromDays(n);
  // The day number grows with the day field one for one, and with the year for
  // a fixed month: the first of that month lies in the year of the calendar
  // date it falls on, or next to it (a month outside 1..12 is read modulo 12).
  try {
    // Going back day - 1 days lands on the first of the kept month. For 30 February 2026, n is
    // that of 2 March; 29 days earlier is 1 February 2026, which gives the year.
    const Date first = civilFromDays(checkedSub(n, fields.day - 1));
    // The neighbouring years serve months outside 1..12: month 13 of 2025 starts in January 2026,
    // month 0 of 2025 in December 2024.
    for (std::int64_t year : {first.year, checkedSub(first.year, 1), checkedAdd(first.year, 1)}) {
      const Date d{year, fields.month, fields.day};
      // A candidate counts only if it leads back to exactly n; otherwise the calendar date is
      // returned.
      if (daysFromCivil(d) == n) return d;
    }
  } catch (const qm::base::OverflowError&) {
  }
  return civilFromDays(n);
}

namespace {

// The year as toIso writes it outside 0..9999: "-" and at least four digits,
// or five digits and more. Reads the year and gives where "-MM-DD" starts, or
// nothing when the text has another shape (or a year past the 64-bit range).
std::optional<std::size_t> readLongYear(std::string_view s, std::int64_t& year) {
  const bool neg = !s.empty() && s[0] == '-';
  std::size_t i = neg ? 1 : 0;
  std::uint64_t mag = 0;
  // The negative range reaches one further, to 2^63, so the limit depends on the sign.
  const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  const std::size_t first = i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(s[i] - '0');
    // Tested before multiplying, so mag * 10 + digit can neither pass the limit nor wrap.
    if (mag > (limit - digit) / 10) return std::nullopt;
    mag = mag * 10 + digit;
  }
  const std::size_t digits = i - first;
  // Shorter years are left to the fixed positions in isoFields: "2026-03-05" has only four digits
  // and returns nothing here, with year untouched.
  if (digits < (neg ? 4u : 5u) || i >= s.size() || s[i] != '-') return std::nullopt;
  year = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return i;
}

bool twoDigits(std::string_view s, std::int64_t& out) {
  if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
  out = (s[0] - '0') * 10 + (s[1] - '0');
  return true;
}

// The fields of a "YYYY-MM-DD" text (trimmed), unchecked: false for a text of
// another shape.
bool isoFields(std::string_view s, Date& d) {
  // Years outside 0..9999 read in the form toIso gives them, so every date
  // written reads back.
  if (auto at = readLongYear(s, d.year)) {
    // The rest starts at the dash after the year: "12026-03-05" leaves "-03-05". Characters after
    // those six are ignored.
    const std::string_view rest = s.substr(*at);
    return rest.size() >= 6 && rest[3] == '-' && twoDigits(rest.substr(1, 2), d.month) &&
           twoDigits(rest.substr(4, 2), d.day);
  }
  // The length test comes first, since the fixed positions and substr calls rely on ten
  // characters.
  return s.size() >= 10 && s[4] == '-' && s[7] == '-' && readField(s.substr(0, 4), d.year) &&
         readField(s.substr(5, 2), d.month) && readField(s.substr(8, 2), d.day);
}

}  // namespace

Date parseIso(std::string_view text) {
  Date d;
  if (!isoFields(qm::base::trimAsciiSpace(text), d))
    throw qm::base::ValueError("not a date (YYYY-MM-DD): " + std::string(text));
  if (!isValidDate(d)) throw qm::base::ValueError("not a date: " + std::string(text));
  return d;
}

// Only ValueError becomes false; other exceptions pass through to the caller.
bool tryParseIso(std::string_view text, Date& out) {
  try {
    out = parseIso(text);
    return true;
  } catch (const qm::base::ValueError&) {
    return false;
  }
}

std::string toIso(const Date& d) { return padded(d.year, 4) + "-" + padded(d.month, 2) + "-" + padded(d.day, 2); }
// The text has a fixed eight characters only for years 0..9999; other years make it longer.
std::string toCompactDate(const Date& d) { return padded(d.year, 4) + padded(d.month, 2) + padded(d.day, 2); }

Date firstOfMonth(const Date& d) { return Date{d.year, d.month, 1}; }
Date lastOfMonth(const Date& d) { return Date{d.year, d.month, daysInMonth(d.year, d.month)}; }
Date endOfMonth(std::int64_t year, std::int64_t month) { return Date{year, month, daysInMonth(year, month)}; }

bool sameDate(const Date& a, const Date& b) { return a.year == b.year && a.month == b.month && a.day == b.day; }

// Counts in years that begin in March, so that a leap day comes last, and in eras of 400 years or
// 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 135080; 4 * 146097
// + 135080 - 719468 is 0.
std::int64_t daysFromCivil(const Date& d) {
  const std::int64_t y = d.month <= 2 ? checkedSub(d.year, 1) : d.year;
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = checkedSub(y, checkedMul(era, 400));  // 0..399
  // An out-of-range month is taken modulo 12 so the shifted month stays 0..11.
  const std::int64_t shifted = floorMod(floorMod(d.month, 12) + 9, 12);
  // The quotient is the number of days before the month, counted from March: 0, 31, 61 and so on.
  // The day is added unchecked, so 30 February 2026 gets the number of 2 March 2026.
  const std::int64_t doy = checkedAdd((153 * shifted + 2) / 5, checkedSub(d.day, 1));
  const std::int64_t doe = checkedAdd(yoe * 365 + yoe / 4 - yoe / 100, doy);
  return checkedSub(checkedAdd(checkedMul(era, 146097), doe), 719468);
}

Date civilFromDays(std::int64_t n) {
  const std::int64_t z = checkedAdd(n, 719468);
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;  // 0..146096
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where 400 would be out of range.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = checkedAdd(yoe, checkedMul(era, 400));
  // January and February close a March-based year, so they belong to the next calendar year.
  if (month <= 2) year = checkedAdd(year, 1);
  return Date{year, month, day};
}

// The result is a calendar date even when d is not: adding 0 to 30 February 2026 gives 2 March
// 2026.
Date addDays(const Date& d, std::int64_t n) { return civilFromDays(checkedAdd(daysFromCivil(d), n)); }
Date subDays(const Date& d, std::int64_t n) { return civilFromDays(checkedSub(daysFromCivil(d), n)); }

// Months are counted from zero and divided with floor, so steps back cross the year correctly:
// January 2024 minus 1 gives m = -1, hence year 2023 and month 12. Because of the clamp a step is
// not always reversible: 31 January 2024 plus 1 is 29 February, and minus 1 is then 29 January.
Date addMonths(const Date& d, std::int64_t n) {
  const std::int64_t m = checkedAdd(checkedSub(d.month, 1), n);
  const std::int64_t year = checkedAdd(d.year, floorDiv(m, 12));
  const std::int64_t month = floorMod(m, 12) + 1;
  return Date{year, month, std::min(d.day, daysInMonth(year, month))};
}

Date addYears(const Date& d, std::int64_t n) {
  const std::int64_t year = checkedAdd(d.year, n);
  return Date{year, d.month, std::min(d.day, daysInMonth(year, d.month))};
}

bool isBefore(const Date& a, const Date& b) { return daysFromCivil(a) < daysFromCivil(b); }
bool isOnOrBefore(const Date& a, const Date& b) { return daysFromCivil(a) <= daysFromCivil(b); }

// Returns 0 for dates with different fields but one day number, such as 30 February and 2 March
// 2026, which sameDate tells apart.
int cmpDate(const Date& a, const Date& b) {
  const std::int64_t x = daysFromCivil(a), y = daysFromCivil(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::int64_t daysBetween(const Date& a, const Date& b) { return checkedSub(daysFromCivil(a), daysFromCivil(b)); }

// Day number 0, 1970-01-01, was a Thursday, which is 3 when Monday is 0.
int weekday(const Date& d) {
  // (n + 3) floor-mod 7 without forming n + 3, which could overflow.
  return static_cast<int>((floorMod(daysFromCivil(d), 7) + 3) % 7);
}

// weekday + 1 modulo 7 counts the days since Sunday: 0 for Sunday (6), 1 for Monday (0).
Date startOfWeek(const Date& d) { return subDays(d, (weekday(d) + 1) % 7); }

// Finds the first match from the start of the month, then moves by whole weeks. March 2024 starts
// on a Friday, so its first Tuesday is the 5th, n = 2 gives the 12th and n = 5 gives 2 April.
Date nthWeekdayOfMonth(std::int64_t year, std::int64_t month, int w, std::int64_t n) {
  if (n < 0) {
    Date d{year, month, daysInMonth(year, month)};
    // Seven steps at most for w in 0..6; other w never match, so stop there.
    for (int k = 0; k < 7 && weekday(d) != w; ++k) d = subDays(d, 1);
    return d;
  }
  Date d{year, month, 1};
  for (int k = 0; k < 7 && weekday(d) != w; ++k) d = addDays(d, 1);
  return addDays(d, checkedMul(checkedSub(n, 1), 7));
}

std::string shortDateText(const Date& d) {
  return std::string(shortName(d.month)) + " " + std::to_string(d.day) + ", " + std::to_string(d.year);
}

std::string monthName(const Date& d) { return longName(d.month); }

std::string longDateText(const Date& d) {
  return std::string(longName(d.month)) + " " + std::to_string(d.day) + ", " + std::to_string(d.year);
}

std::string ordinal(std::int64_t n) {
  // In C++ the remainder keeps the sign of n, so no suffix test matches a negative number. 111 has
  // h = 11 and takes "th", 121 takes "st".
  const std::int64_t h = n % 100, t = n % 10;
  const char* suffix = "th";
  if (h != 11 && h != 12 && h != 13) {
    if (t == 1) suffix = "st";
    else if (t == 2) suffix = "nd";
    else if (t == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

// Writes the fields as they are and adds "Z" without converting, so t must already be in UTC.
std::string formatIsoUtc(const qm::base::CivilTime& t) {
  return padded(t.year, 4) + "-" + two(t.month) + "-" + two(t.day) + "T" + two(t.hour) + ":" + two(t.minute) +
         ":" + two(t.second) + "Z";
}

std::string formatIsoUtc(double unixSeconds) { return formatIsoUtc(qm::base::utcTime(unixSeconds)); }

std::string formatDayMonthYear(const qm::base::CivilTime& t) {
  return std::to_string(t.day) + " " + longName(t.month) + " " + padded(t.year, 4);
}

std::string formatDayMonthYear(double unixSeconds) { return formatDayMonthYear(qm::base::localTime(unixSeconds)); }

std::string formatCompactStamp(const qm::base::CivilTime& t) {
  return padded(t.year, 4) + two(t.month) + two(t.day) + two(t.hour) + two(t.minute) + two(t.second);
}

std::string formatIcalUtc(const qm::base::CivilTime& t) {
  return padded(t.year, 4) + two(t.month) + two(t.day) + "T" + two(t.hour) + two(t.minute) + two(t.second) + "Z";
}

std::string formatIcalUtc(double unixSeconds) { return formatIcalUtc(qm::base::utcTime(unixSeconds)); }

}  // namespace qm::budget
