#include "budget/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace qm::budget;

namespace {
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const std::string kMinus = "\xE2\x88\x92";
}  // namespace

TEST(Money, RoundCentsRoundsTheBinaryValueHalfAwayFromZero) {
  struct Case {
    double in, out;
  } cases[] = {{2.345, 2.35}, {0.125, 0.13}, {-0.125, -0.13}, {1.005, 1.0},   {2.675, 2.68},
               {0.0, 0.0},    {-0.004, -0.0}, {12.5, 12.5},  {1e12 + 0.015, 1000000000000.02}};
  for (const auto& c : cases) EXPECT_EQ(roundCents(c.in), c.out) << c.in;
}

TEST(Money, NonFiniteAndHugeAmountsNeverCrashAnyText) {
  // Each of these used to reach a conversion of the cents to a 64-bit integer.
  const double values[] = {kNan, -kNan, kInf, -kInf, 1e300, -1e300, 9.3e16, -9.3e16,
                           std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min()};
  for (double v : values) {
    EXPECT_NO_THROW({
      (void)roundCents(v);
      (void)formatMoney(v);
      (void)formatMoneySigned(v);
      (void)formatAmountPlain(v);
      (void)formatMoneyCompact(v);
      (void)moneyDigits(v);
    }) << v;
  }
  EXPECT_TRUE(std::isnan(roundCents(kNan)));
  EXPECT_EQ(roundCents(kInf), kInf);
  EXPECT_EQ(roundCents(std::numeric_limits<double>::max()), std::numeric_limits<double>::max());
  EXPECT_EQ(formatMoney(kNan), "$0.00");
  EXPECT_EQ(formatMoneySigned(kNan), "+$0.00");
  EXPECT_EQ(formatAmountPlain(kNan), "0.00");
  EXPECT_EQ(formatMoneyCompact(kNan), "$0");
  EXPECT_EQ(formatMoney(kInf), "$\xE2\x88\x9E");
  EXPECT_EQ(formatMoney(-kInf), "-$\xE2\x88\x9E");
  EXPECT_EQ(formatMoneySigned(-kInf), kMinus + "$\xE2\x88\x9E");
  EXPECT_EQ(formatMoneyCompact(-kInf), kMinus + "$\xE2\x88\x9E");
  // Huge finite amounts are written with every digit of their exact value.
  EXPECT_EQ(formatMoney(1e20), "$100,000,000,000,000,000,000.00");
  EXPECT_EQ(formatAmountPlain(-9.3e16), "93000000000000000.00");
  EXPECT_EQ(formatMoneyCompact(1e20), "$100000000T");
  const std::string maxText = formatAmountPlain(std::numeric_limits<double>::max());
  EXPECT_EQ(maxText.size(), 309u + 3u);
  EXPECT_EQ(maxText.substr(0, 6), "179769");
}

TEST(Money, FullTextWithItsThresholds) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {{0, "$0.00"},          {1234.5, "$1,234.50"}, {-1234.5, "-$1,234.50"},
               {999.999, "$1,000.00"}, {1000000, "$1,000,000.00"}, {-0.004, "$0.00"},
               {-0.004999, "$0.00"},  {-0.0049995, "-$0.00"}, {-0.005, "-$0.01"},
               {0.005, "$0.01"},      {-0.0, "$0.00"},       {123.4, "$123.40"},
               {-1e12 + 0.01, "-$999,999,999,999.99"},
               // a hundredfold just below a half cent: the same on every system
               {0.004999999999999999, "$0.00"}};
  for (const auto& c : cases) EXPECT_EQ(formatMoney(c.in), c.out) << c.in;
}

TEST(Money, SignedAndPlainTexts) {
  EXPECT_EQ(formatMoneySigned(12.3), "+$12.30");
  EXPECT_EQ(formatMoneySigned(-12.3), kMinus + "$12.30");
  EXPECT_EQ(formatMoneySigned(0), "+$0.00");
  EXPECT_EQ(formatMoneySigned(-0.004), "+$0.00");
  EXPECT_EQ(formatMoneySigned(-1234567.891), kMinus + "$1,234,567.89");
  EXPECT_EQ(formatAmountPlain(1234.567), "1234.57");
  EXPECT_EQ(formatAmountPlain(-1234.5), "1234.50");
  EXPECT_EQ(formatAmountPlain(-0.5), "0.50");
  EXPECT_EQ(formatAmountPlain(0), "0.00");
  EXPECT_EQ(formatAmountPlain(0.07), "0.07");
  EXPECT_EQ(moneyDigits(-1234567.5), "1,234,567.50");
}

TEST(Money, GroupThousands) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},           {"1", "1"},           {"12", "12"},          {"123", "123"},
               {"1234", "1,234"},  {"123456", "123,456"}, {"1234567", "1,234,567"}};
  for (const auto& c : cases) EXPECT_EQ(groupThousands(c.in), c.out) << c.in;
}

TEST(Money, CompactText) {
  struct Case {
    double in;
    std::string out;
  } cases[] = {{0, "$0"},          {12.49, "$12"},           {-12.5, kMinus + "$13"}, {999.4, "$999"},
               {999.5, "$1000"},    {999.6, "$1000"},         {1000, "$1.0k"},         {1500, "$1.5k"},
               {1250, "$1.2k"},     {1350, "$1.4k"},          {2345, "$2.3k"},         {9999, "$10.0k"},
               {10000, "$10k"},     {10499, "$10k"},          {10500, "$11k"},         {12345, "$12k"},
               {-45678, kMinus + "$46k"}, {-0.4, "$0"},          {-0.5, "$1"},
               {-0.6, kMinus + "$1"}, {-1500, kMinus + "$1.5k"},
               {0.49999999999999994, "$0"}};  // just below a half: the same on every system
  for (const auto& c : cases) EXPECT_EQ(formatMoneyCompact(c.in), c.out) << c.in;
}

// From a million on the figure counts millions, billions and trillions in the
// thousands' two steps; below a million it stays in thousands, even where it
// rounds up to a thousand of them.
TEST(Money, CompactTextOfMillionsAndMore) {
  struct Case {
    double in;
    std::string out;
  } cases[] = {{999999, "$1000k"},           {999999.99, "$1000k"},       {1e6, "$1.0M"},
               {1234567, "$1.2M"},           {1250000, "$1.2M"},          {1350000, "$1.4M"},
               {9999999, "$10.0M"},          {1e7, "$10M"},               {10499999, "$10M"},
               {10500000, "$11M"},           {987654321, "$988M"},        {999999999, "$1000M"},
               {1e9, "$1.0B"},               {-2.5e9, kMinus + "$2.5B"},  {-987654318324.21, kMinus + "$988B"},
               {999999999999.99, "$1000B"},  {1e12, "$1.0T"},             {-1099999999999.5, kMinus + "$1.1T"},
               {12345678901234.5, "$12T"},   {1e15, "$1000T"},            {1e20, "$100000000T"}};
  for (const auto& c : cases) EXPECT_EQ(formatMoneyCompact(c.in), c.out) << c.in;
}

// glibc's printf is an independent correctly rounded formatter: the one-decimal
// thousands, millions, billions and trillions must agree with it on every kind
// of value from one to ten of the unit.
TEST(Money, CompactOneDecimalAgreesWithPrintf) {
  struct Unit {
    double size;
    char letter;
  } units[] = {{1e3, 'k'}, {1e6, 'M'}, {1e9, 'B'}, {1e12, 'T'}};
  for (const Unit& u : units) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> any(u.size, 10 * u.size);
    for (int i = 0; i < 20000; ++i) {
      // whole hundreds of the unit's thousandth hit the exact ties
      double a = i < 9000 ? u.size + double(i) * u.size / 1000 : any(rng);
      if (i % 3 == 0) a = std::round(a * 100) / 100;
      char buf[64];
      std::snprintf(buf, sizeof buf, "$%.1f%c", a / u.size, u.letter);
      ASSERT_EQ(formatMoneyCompact(a), buf) << a;
    }
  }
}

// The digits path must give what integer cents give wherever those fit.
TEST(Money, DigitsMatchIntegerCentsOverRandomAmounts) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> scale(0, 14);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 20000; ++i) {
    const double x = unit(rng) * std::pow(10.0, scale(rng));
    const long long c = std::llround(std::fabs(x) * 100);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", c / 100, c % 100);
    ASSERT_EQ(formatAmountPlain(x), buf) << x;
  }
}

// A typed amount is taken only when the whole text reads as one amount: an
// optional sign and "$", digits with thousands commas in groups of three
// before the point, at most one point and two decimals. What a bank or
// another country writes ("1.234,50", "1.234") or what a float reader would
// take ("1e3") must not become some other figure, and no typed cent is
// rounded away.
TEST(Money, ParseMoneyAcceptsTypedAmounts) {
  struct Case {
    std::string text;
    double value;
  } ok[] = {{"  $1,234.50 ", 1234.5},     {"-$12", -12},           {kMinus + "12.5", -12.5},
            {kMinus + "$1,234.50", -1234.5}, {"$-3", -3},           {"$" + kMinus + "3", -3},
            {"999999999999.99", 999999999999.99}, {"999,999,999,999.99", 999999999999.99},
            {"+5", 5},                    {"+$5", 5},              {".5", 0.5},
            {"5.", 5},                    {"0", 0},                {"-0.01", -0.01},
            {"1,234", 1234},              {"12,345", 12345},       {"123,456", 123456},
            {"1,234,567.89", 1234567.89}, {"1234567", 1234567},    {"0012.30", 12.3},
            {"1,000.", 1000},             {"\t$7\r\n", 7},         {"12.34", 12.34},
            {".05", 0.05}};
  for (const auto& c : ok) {
    double v = -99;
    EXPECT_TRUE(parseMoney(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Every refused text with the fault it is refused for: the four a user can
// mend are named, anything else is no amount at all.
TEST(Money, ReadMoneyTextNamesWhyATextIsRefused) {
  using F = MoneyTextFault;
  struct Case {
    std::string text;
    F fault;
  } cases[] = {
      {"", F::notAmount}, {"   ", F::notAmount}, {"$", F::notAmount}, {"-", F::notAmount}, {"-$", F::notAmount},
      {".", F::notAmount}, {"12abc", F::notAmount}, {"1 000", F::notAmount}, {"nan", F::notAmount},
      {"inf", F::notAmount}, {"infinity", F::notAmount}, {"nan(1)", F::notAmount}, {"0x10", F::notAmount},
      {"1e", F::notAmount}, {"e5", F::notAmount}, {"1e+", F::notAmount}, {"$e3", F::notAmount},
      // signs and currency signs out of place or twice
      {"--5", F::notAmount}, {"+-5", F::notAmount}, {"-+5", F::notAmount}, {"$$5", F::notAmount},
      {"-$-5", F::notAmount}, {"5-", F::notAmount}, {"5$", F::notAmount}, {"12 $", F::notAmount},
      {"$ 12", F::notAmount}, {"- 12", F::notAmount}, {kMinus + kMinus + "5", F::notAmount},
      // two points, whatever else is wrong
      {"12..5", F::notAmount}, {"1.2.3", F::notAmount}, {"1.234.567", F::notAmount}, {"12.5.", F::notAmount},
      {"..5", F::notAmount}, {"1,23.4.5", F::notAmount}, {"1.234,5.6", F::notAmount},
      // a number, but not written as an amount
      {"1e3", F::exponent}, {"1E3", F::exponent}, {"1e12", F::exponent}, {"-1e12", F::exponent},
      {"1e400", F::exponent}, {"1e-400", F::exponent}, {"$1e3", F::exponent}, {"1.5e+2", F::exponent},
      {"1,234e2", F::exponent}, {".5E-1", F::exponent},
      // commas that are not thousands separators
      {"1,2,3", F::grouping}, {"1,23,4", F::grouping}, {"1,23", F::grouping}, {"12,34", F::grouping},
      {"1,2345", F::grouping}, {"1234,567", F::grouping}, {",123", F::grouping}, {"1,", F::grouping},
      {"1,,234", F::grouping}, {"1,234,56", F::grouping}, {"1,234.5,6", F::grouping}, {".5,000", F::grouping},
      {"1,000,00", F::grouping}, {"12,50", F::grouping}, {"1.234,50", F::grouping}, {"-1,23.456", F::grouping},
      // a third decimal: a cent rounded away, or thousands written with a point
      {"12.345", F::decimals}, {"0.001", F::decimals}, {"-0.001", F::decimals}, {"1.234", F::decimals},
      {"12.340", F::decimals}, {"12.300", F::decimals}, {"1.000", F::decimals}, {"12.3456", F::decimals},
      {"1,234,567.891", F::decimals}, {"$0.125", F::decimals}, {kMinus + "$4.999", F::decimals},
      {"999999999999.999", F::decimals},
      // too large
      {"1000000000000", F::tooLarge}, {"1,000,000,000,000", F::tooLarge}, {"-$1,000,000,000,000.00", F::tooLarge},
      {std::string(400, '9'), F::tooLarge}, {"1000000000000.5", F::tooLarge},
  };
  for (const auto& c : cases) {
    double v = 42;
    EXPECT_EQ(readMoneyText(c.text, v), c.fault) << c.text;
    EXPECT_FALSE(parseMoney(c.text, v)) << c.text;
  }
  double v = 42;
  EXPECT_EQ(readMoneyText("$1,234.56", v), F::none);
  EXPECT_EQ(v, 1234.56);
}

// Typed zero is 0 whatever its sign: -0.0 would be stored and read as money out.
TEST(Money, TypedZeroHasNoSign) {
  const std::string zeros[] = {"-0", "-0.00", kMinus + "0", "-$0.0", "$" + kMinus + "0", "-.00", "0", "+0.00"};
  for (const std::string& text : zeros) {
    double v = 42;
    ASSERT_TRUE(parseMoney(text, v)) << text;
    EXPECT_EQ(v, 0) << text;
    EXPECT_FALSE(std::signbit(v)) << text;
  }
}

TEST(Money, RefusalsNameTheirReasonInASecondSentence) {
  using F = MoneyTextFault;
  const std::string lead = "Enter an amount (0.00 or more).";
  struct Case {
    F fault;
    std::string text;
  } cases[] = {{F::none, lead},
               {F::notAmount, lead},
               {F::grouping, lead + " Use commas only between groups of three digits."},
               {F::decimals, lead + " Use at most two decimals."},
               {F::exponent, lead + " Write the amount without an exponent."},
               {F::tooLarge, lead + " The largest amount is 999,999,999,999.99."}};
  for (const auto& c : cases) EXPECT_EQ(amountRefusal(lead, c.fault), c.text) << int(c.fault);
  // The largest amount the refusal names is taken; a cent more is not.
  double v = 0;
  EXPECT_TRUE(parseMoney("999,999,999,999.99", v));
  EXPECT_EQ(readMoneyText("1,000,000,000,000.00", v), F::tooLarge);
}
