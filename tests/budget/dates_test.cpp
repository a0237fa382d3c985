#include "budget/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>

#include "base/clock.h"
#include "base/errors.h"

using namespace qm::budget;
using qm::base::OverflowError;
using qm::base::ValueError;

namespace {

std::string isoText(const Date& d) { return toIso(d); }

std::string parseMessage(std::string_view text) {
  try {
    parseIso(text);
  } catch (const ValueError& e) {
    return e.what();
  }
  return "(no error)";
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

// The standard library's own calendar is the outside check: every day of
// 1600..2400 must give the same day number and weekday, and come back.
TEST(Dates, DayNumbersAndWeekdaysAgreeWithTheStandardCalendarFor1600To2400) {
  using namespace std::chrono;
  std::int64_t expected = daysFromCivil(initDate(1600, 1, 1));
  for (std::int64_t y = 1600; y <= 2400; ++y) {
    for (std::int64_t m = 1; m <= 12; ++m) {
      for (std::int64_t d = 1; d <= daysInMonth(y, m); ++d) {
        const Date date = initDate(y, m, d);
        const year_month_day ymd{year{static_cast<int>(y)}, month{static_cast<unsigned>(m)},
                                 day{static_cast<unsigned>(d)}};
        ASSERT_TRUE(ymd.ok());
        const sys_days sd{ymd};
        const std::int64_t n = daysFromCivil(date);
        ASSERT_EQ(n, sd.time_since_epoch().count()) << isoText(date);
        ASSERT_EQ(n, expected) << "day numbers must be consecutive at " << isoText(date);
        ++expected;
        const Date back = civilFromDays(n);
        ASSERT_TRUE(sameDate(back, date)) << isoText(date) << " came back as " << isoText(back);
        ASSERT_EQ(qm::budget::weekday(date), static_cast<int>(std::chrono::weekday{sd}.iso_encoding()) - 1);
      }
    }
  }
}

TEST(Dates, DayNumbersOfKnownDaysAndFarYears) {
  EXPECT_EQ(daysFromCivil(initDate(1970, 1, 1)), 0);
  EXPECT_EQ(daysFromCivil(initDate(2000, 3, 1)), 11017);
  EXPECT_EQ(daysFromCivil(initDate(1969, 12, 31)), -1);
  // Day 0 is the previous month's last day, day 32 of January is 1 February.
  EXPECT_EQ(isoText(civilFromDays(daysFromCivil(initDate(2024, 3, 0)))), "2024-02-29");
  EXPECT_EQ(isoText(civilFromDays(daysFromCivil(initDate(2023, 1, 32)))), "2023-02-01");
  // Year 0 and negative years are proleptic Gregorian.
  for (std::int64_t y : {-1000000, -401, -400, -1, 0, 1, 9999, 10000, 1000000000}) {
    for (std::int64_t m : {1, 2, 3, 12}) {
      const Date d = initDate(y, m, m == 2 ? daysInMonth(y, 2) : 1);
      EXPECT_TRUE(sameDate(civilFromDays(daysFromCivil(d)), d)) << isoText(d);
    }
  }
  EXPECT_EQ(daysBetween(initDate(1, 1, 1), initDate(0, 12, 31)), 1);
  EXPECT_EQ(daysBetween(initDate(0, 3, 1), initDate(0, 2, 28)), 2);  // year 0 is a leap year
}

TEST(Dates, LeapYearsAndMonthLengths) {
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(2023, 2), 28);
  EXPECT_EQ(daysInMonth(-4, 2), 29);
  EXPECT_EQ(daysInMonth(-100, 2), 28);
  for (std::int64_t m : {0, -1, 13, 100}) EXPECT_EQ(daysInMonth(2024, m), 30) << m;
  EXPECT_TRUE(isValidDate(initDate(-5, 2, 29)) == isLeapYear(-5));
  EXPECT_FALSE(isValidDate(Date{}));
  EXPECT_FALSE(isValidDate(initDate(2024, 4, 31)));
  EXPECT_TRUE(isValidDate(initDate(2024, 12, 31)));
}

TEST(Dates, WeekdaysAndStartOfWeek) {
  EXPECT_EQ(weekday(initDate(1970, 1, 1)), 3);
  EXPECT_EQ(weekday(initDate(2024, 3, 4)), 0);
  EXPECT_EQ(weekday(initDate(1969, 12, 28)), 6);  // a Sunday before day 0
  EXPECT_EQ(isoText(startOfWeek(initDate(2024, 3, 10))), "2024-03-10");  // Sunday
  EXPECT_EQ(isoText(startOfWeek(initDate(2024, 3, 16))), "2024-03-10");  // Saturday
  EXPECT_EQ(isoText(startOfWeek(initDate(2024, 3, 11))), "2024-03-10");  // Monday
  EXPECT_EQ(isoText(startOfWeek(initDate(2024, 1, 2))), "2023-12-31");
}

TEST(Dates, AddMonthsAndYearsClampTheDay) {
  struct Case {
    Date from;
    std::int64_t n;
    const char* months;
    const char* years;
  } cases[] = {
      {initDate(2024, 1, 31), 1, "2024-02-29", "2025-01-31"},
      {initDate(2023, 1, 31), 1, "2023-02-28", "2024-01-31"},
      {initDate(2024, 3, 15), -3, "2023-12-15", "2021-03-15"},
      {initDate(2024, 1, 15), 12, "2025-01-15", "2036-01-15"},
      {initDate(2024, 3, 31), -1, "2024-02-29", "2023-03-31"},
      {initDate(2024, 2, 29), 1, "2024-03-29", "2025-02-28"},
      {initDate(2024, 2, 29), 4, "2024-06-29", "2028-02-29"},
      {initDate(2024, 5, 31), -25, "2022-04-30", "1999-05-31"},
      {initDate(0, 1, 31), -1, "-0001-12-31", "-0001-01-31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isoText(addMonths(c.from, c.n)), c.months) << isoText(c.from) << " + " << c.n;
    EXPECT_EQ(isoText(addYears(c.from, c.n)), c.years) << isoText(c.from) << " + " << c.n;
  }
  EXPECT_EQ(isoText(addDays(initDate(2024, 2, 28), 2)), "2024-03-01");
  EXPECT_EQ(isoText(subDays(initDate(2024, 3, 1), 1)), "2024-02-29");
  EXPECT_EQ(isoText(addDays(initDate(2024, 1, 1), -366)), "2022-12-31");
}

TEST(Dates, NthWeekdayOfMonthIsNotClamped) {
  EXPECT_EQ(isoText(nthWeekdayOfMonth(2024, 3, 0, 1)), "2024-03-04");
  EXPECT_EQ(isoText(nthWeekdayOfMonth(2024, 3, 0, -1)), "2024-03-25");
  EXPECT_EQ(isoText(nthWeekdayOfMonth(2024, 3, 0, 5)), "2024-04-01");
  EXPECT_EQ(isoText(nthWeekdayOfMonth(2024, 3, 0, 0)), "2024-02-26");
  EXPECT_EQ(isoText(nthWeekdayOfMonth(2024, 3, 4, 1)), "2024-03-01");   // a Friday on the 1st
  EXPECT_EQ(isoText(nthWeekdayOfMonth(2024, 3, 6, -1)), "2024-03-31");  // a Sunday on the last day
  EXPECT_EQ(isoText(nthWeekdayOfMonth(2024, 2, 3, -1)), "2024-02-29");
}

TEST(Dates, ComparisonsGoThroughDayNumbers) {
  const Date a = initDate(2024, 4, 31), b = initDate(2024, 5, 1);  // the same day
  EXPECT_EQ(cmpDate(a, b), 0);
  EXPECT_FALSE(sameDate(a, b));
  EXPECT_FALSE(isBefore(a, b));
  EXPECT_TRUE(isOnOrBefore(a, b));
  EXPECT_EQ(cmpDate(initDate(2023, 12, 31), b), -1);
  EXPECT_EQ(cmpDate(b, initDate(2023, 12, 31)), 1);
  EXPECT_EQ(daysBetween(initDate(2025, 1, 1), initDate(2024, 1, 1)), 366);
  EXPECT_EQ(isoText(firstOfMonth(initDate(2024, 2, 17))), "2024-02-01");
  EXPECT_EQ(isoText(lastOfMonth(initDate(2024, 2, 17))), "2024-02-29");
  EXPECT_EQ(isoText(endOfMonth(2023, 2)), "2023-02-28");
  EXPECT_EQ(isoText(endOfMonth(2023, 13)), "2023-13-30");
}

TEST(Dates, ParseIsoIsLenientAboutBlanksTailsSignsAndUnderscores) {
  struct Case {
    const char* text;
    const char* date;
  } ok[] = {
      {"2024-03-05", "2024-03-05"},
      {" \t2024-03-05\r\n\v\f", "2024-03-05"},
      {"2024-03-05T10:00:00Z", "2024-03-05"},
      {"2024-03-05 and more words", "2024-03-05"},
      {"2024-+3-05", "2024-03-05"},
      {"+024-03-05", "0024-03-05"},
      {"-004-03-05", "-0004-03-05"},
      {"2_24-03-05", "0224-03-05"},
      {"2024-3_-05", "2024-03-05"},
      {"0000-02-29", "0000-02-29"},
  };
  for (const auto& c : ok) {
    Date d;
    ASSERT_TRUE(tryParseIso(c.text, d)) << c.text;
    EXPECT_EQ(isoText(d), c.date) << c.text;
  }
}

TEST(Dates, ParseIsoFailsWithOneOfItsTwoMessages) {
  struct Case {
    const char* text;
    const char* message;
  } bad[] = {
      {"2024-3-5", "not a date (YYYY-MM-DD): 2024-3-5"},
      {"abcd-03-05", "not a date (YYYY-MM-DD): abcd-03-05"},
      {"", "not a date (YYYY-MM-DD): "},
      {"  2024/03/05 ", "not a date (YYYY-MM-DD):   2024/03/05 "},
      {"2024-_3-05", "not a date (YYYY-MM-DD): 2024-_3-05"},
      {"2024-3__-05", "not a date (YYYY-MM-DD): 2024-3__-05"},
      {"2024-+-05", "not a date (YYYY-MM-DD): 2024-+-05"},
      {"2024-03- 5", "not a date (YYYY-MM-DD): 2024-03- 5"},
      {"2024-02-30", "not a date: 2024-02-30"},
      {"2024-13-01", "not a date: 2024-13-01"},
      {"2023-02-29", "not a date: 2023-02-29"},
      {"2024-00-10", "not a date: 2024-00-10"},
      {"2024-01--1", "not a date: 2024-01--1"},
      {" 2024-04-31 ", "not a date:  2024-04-31 "},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(parseMessage(c.text), c.message) << c.text;
    Date d = initDate(1, 2, 3);
    EXPECT_FALSE(tryParseIso(c.text, d)) << c.text;
    EXPECT_TRUE(sameDate(d, initDate(1, 2, 3))) << "out must stay untouched for " << c.text;
  }
}

TEST(Dates, IsoTextPadsYearsAndKeepsInvalidFields) {
  EXPECT_EQ(toIso(Date{}), "0000-00-00");
  EXPECT_EQ(toIso(initDate(12, 1, 1)), "0012-01-01");
  EXPECT_EQ(toIso(initDate(-5, 1, 1)), "-0005-01-01");
  EXPECT_EQ(toIso(initDate(123456, 7, 8)), "123456-07-08");
  EXPECT_EQ(toIso(initDate(2024, 4, 31)), "2024-04-31");
  EXPECT_EQ(toIso(initDate(kMin, 1, 1)), "-9223372036854775808-01-01");
  EXPECT_EQ(toCompactDate(initDate(2024, 3, 5)), "20240305");
  EXPECT_EQ(toCompactDate(initDate(12, 11, 30)), "00121130");
  EXPECT_EQ(toCompactDate(Date{}), "00000000");
}

TEST(Dates, UserTexts) {
  EXPECT_EQ(shortDateText(initDate(2024, 1, 5)), "Jan 5, 2024");
  EXPECT_EQ(longDateText(initDate(2024, 1, 5)), "January 5, 2024");
  EXPECT_EQ(shortDateText(initDate(2024, 12, 1)), "Dec 1, 2024");
  EXPECT_EQ(longDateText(initDate(2024, 12, 1)), "December 1, 2024");
  EXPECT_EQ(monthName(initDate(2024, 9, 1)), "September");
  EXPECT_EQ(monthName(initDate(2024, 13, 1)), "");
  EXPECT_EQ(monthName(initDate(2024, 0, 1)), "");
  struct Case {
    std::int64_t n;
    const char* text;
  } cases[] = {{1, "1st"},     {2, "2nd"},     {3, "3rd"},     {4, "4th"},       {11, "11th"}, {12, "12th"},
               {13, "13th"},   {21, "21st"},   {22, "22nd"},   {23, "23rd"},     {101, "101st"}, {111, "111th"},
               {112, "112th"}, {0, "0th"},     {-1, "-1th"},   {-22, "-22th"},   {1000002, "1000002nd"}};
  for (const auto& c : cases) EXPECT_EQ(ordinal(c.n), c.text) << c.n;
}

TEST(Dates, FixedPatternTimestamps) {
  // 2024-03-05 14:07:09 UTC; New York is five hours behind in March before DST.
  const double t = 1709647629.75;
  EXPECT_EQ(formatIsoUtc(t), "2024-03-05T14:07:09Z");
  EXPECT_EQ(formatIcalUtc(t), "20240305T140709Z");
  EXPECT_EQ(formatCompactStamp(qm::base::utcTime(t)), "20240305140709");
  EXPECT_EQ(formatCompactStamp(qm::base::localTime(t)), "20240305090709");
  EXPECT_EQ(formatDayMonthYear(t), "5 March 2024");
  {
    // Callers stamp "now"; with a fixed clock every stamp is repeatable.
    qm::base::FixedClock clock(t);
    const double now = qm::base::nowSeconds();
    EXPECT_EQ(formatIsoUtc(now), "2024-03-05T14:07:09Z");
    EXPECT_EQ(formatIcalUtc(now), "20240305T140709Z");
    EXPECT_EQ(formatCompactStamp(qm::base::localTime(now)), "20240305090709");
    // A summer time: New York is four hours behind.
    qm::base::FixedClock summer(1720000000.0);  // 2024-07-03 09:46:40 UTC
    EXPECT_EQ(formatCompactStamp(qm::base::localTime(qm::base::nowSeconds())), "20240703054640");
    EXPECT_EQ(formatIsoUtc(qm::base::nowSeconds()), "2024-07-03T09:46:40Z");
  }
  // Local time decides the day: 02:00 UTC is still the day before in New York.
  EXPECT_EQ(formatDayMonthYear(1709604000.0), "4 March 2024");
  qm::base::CivilTime early;
  early.year = 812;
  early.month = 11;
  early.day = 9;
  early.hour = 3;
  early.minute = 4;
  early.second = 5;
  EXPECT_EQ(formatIsoUtc(early), "0812-11-09T03:04:05Z");
  EXPECT_EQ(formatIcalUtc(early), "08121109T030405Z");
  EXPECT_EQ(formatCompactStamp(early), "08121109030405");
  EXPECT_EQ(formatDayMonthYear(early), "9 November 0812");
}

TEST(Dates, TodayIsTheLocalDayOfTheInstalledClock) {
  {
    qm::base::FixedClock clock(1709604000.0);  // 2024-03-05 02:00 UTC = 2024-03-04 21:00 in New York
    EXPECT_EQ(isoText(today()), "2024-03-04");
  }
  {
    qm::base::FixedClock clock(1709647629.0);
    EXPECT_EQ(isoText(today()), "2024-03-05");
  }
}

TEST(Dates, ArithmeticThatOverflowsRaisesInsteadOfWrapping) {
  const Date far = initDate(kMax / 300, 6, 1);
  EXPECT_THROW(daysFromCivil(far), OverflowError);
  EXPECT_THROW(daysFromCivil(initDate(kMin, 1, 1)), OverflowError);
  EXPECT_THROW(daysFromCivil(initDate(kMin, 6, 1)), OverflowError);
  EXPECT_THROW(daysFromCivil(initDate(2024, 1, kMax)), OverflowError);
  EXPECT_THROW(daysFromCivil(initDate(2024, 1, kMin)), OverflowError);
  EXPECT_THROW(civilFromDays(kMax), OverflowError);
  EXPECT_THROW(addDays(initDate(2024, 1, 1), kMax), OverflowError);
  EXPECT_THROW(subDays(initDate(2024, 1, 1), kMin), OverflowError);
  EXPECT_THROW(addMonths(initDate(2024, 2, 1), kMax), OverflowError);
  EXPECT_THROW(addMonths(initDate(kMax, 12, 1), 1), OverflowError);
  EXPECT_THROW(addYears(initDate(2024, 1, 1), kMax), OverflowError);
  EXPECT_THROW(nthWeekdayOfMonth(2024, 1, 0, kMax), OverflowError);
  EXPECT_THROW(daysBetween(civilFromDays(kMax / 2 + 10), civilFromDays(kMin / 2)), OverflowError);
  // The far ends that do fit still work.
  const Date lowest = civilFromDays(kMin + 719468 + 146097);
  EXPECT_TRUE(sameDate(civilFromDays(daysFromCivil(lowest)), lowest));
  EXPECT_EQ(addMonths(initDate(kMax, 11, 30), 1).month, 12);
  EXPECT_GE(weekday(civilFromDays(kMax - 719468)), 0);
}

namespace qm::budget {
namespace {

// Every date written reads back as itself, whatever its year: a date that did
// not would be lost at the next save.
TEST(Dates, EveryWrittenDateReadsBack) {
  std::vector<std::int64_t> years = {0,     1,      9,      99,     999,     9999,   10000,  99999,
                                     -1,    -9,     -15,    -999,   -1000,   -9999,  -10000, 123456789,
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()};
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const int bits = 1 + static_cast<int>(rng() % 63);
    const std::int64_t magnitude = static_cast<std::int64_t>(rng() >> (64 - bits));
    years.push_back(rng() % 2 ? magnitude : -magnitude);
  }
  for (std::int64_t year : years) {
    for (const Date& d : {initDate(year, 1, 1), initDate(year, 12, 31), initDate(year, 2, isLeapYear(year) ? 29 : 28)}) {
      Date back;
      ASSERT_TRUE(tryParseIso(toIso(d), back)) << toIso(d);
      EXPECT_TRUE(sameDate(back, d)) << toIso(d) << " read as " << toIso(back);
      // Every form a date field shows reads back the same.
      for (const std::string& shown : {toIso(d), shortDateText(d), longDateText(d)}) {
        Date read;
        ASSERT_TRUE(tryParseDateText(shown, read)) << shown;
        EXPECT_TRUE(sameDate(read, d)) << shown << " read as " << toIso(read);
      }
    }
  }
}

TEST(Dates, DateTextsAUserTypes) {
  const Date none = initDate(1, 1, 1);
  struct Case {
    const char* text;
    Date want;  // none: refused
  } cases[] = {
      {"Dec 18, 2026", initDate(2026, 12, 18)},   {"  dec 18, 2026 ", initDate(2026, 12, 18)},
      {"DECEMBER 18 2026", initDate(2026, 12, 18)}, {"Dec 18,2026", initDate(2026, 12, 18)},
      {"Feb 29, 2024", initDate(2024, 2, 29)},    {"Mar 5, 2025", initDate(2025, 3, 5)},
      {"2026-12-18", initDate(2026, 12, 18)},     {"Feb 29, 2025", none},
      {"Dec 32, 2026", none},                      {"Dec 0, 2026", none},
      {"Dec 18", none},                            {"Dec 18, 2026 x", none},
      {"Dec 182026", none},                        {"Decem 18, 2026", none},
      {"18 Dec 2026", none},                       {"Dec 018, 2026", none},
      {"Dec 18, +2026", none},                     {"Dec 18, 99999999999999999999", none},
      {"Dec18, 2026", none},                       {"", none},
  };
  for (const auto& k : cases) {
    Date got = none;
    EXPECT_EQ(tryParseDateText(k.text, got), !sameDate(k.want, none)) << k.text;
    EXPECT_TRUE(sameDate(got, k.want)) << k.text << " read as " << toIso(got);
  }
}

TEST(Dates, LongYearsReadOnlyInTheWrittenForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"-0015-01-01", "-0015-01-01"},
      {"12345-06-07", "12345-06-07"},
      {"-9223372036854775808-01-01", "-9223372036854775808-01-01"},
      {"9223372036854775807-12-31", "9223372036854775807-12-31"},
      {"-0015-01-01T10:00:00Z", "-0015-01-01"},
  };
  for (const auto& [text, want] : cases) {
    Date d;
    ASSERT_TRUE(tryParseIso(text, d)) << text;
    EXPECT_EQ(toIso(d), want) << text;
  }
  for (const char* bad : {"-9223372036854775809-01-01", "9223372036854775808-01-01", "12345-6-07", "-0015-1-01",
                          "12345-06-7", "-00015"}) {
    Date d;
    EXPECT_FALSE(tryParseIso(bad, d)) << bad;
  }
  Date d;
  EXPECT_FALSE(tryParseIso("12345-02-30", d));
}

}  // namespace
}  // namespace qm::budget
