// Recurring series among the rows of one statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/ofx.h"
#include "exchange/support/records.h"

namespace qm::exchange {
namespace {

using testing::importRow;

TEST(PayeeKey, LettersMakeWordsDigitsVanish) {
  const std::pair<const char*, const char*> cases[] = {
      {"POS 1234 COFFEE-HOUSE #12", "POS COFFEE HOUSE"},
      {"SALARY 01/24", "SALARY"},
      {"Salary 02/24", "SALARY"},
      {"AB12CD", "ABCD"},
      {"  spaced   out  ", "SPACED OUT"},
      {"12345 / 678", ""},
      {"", ""},
      {"Caf\xc3\xa9 Bar", "CAF BAR"},  // each byte beyond ASCII ends a word
      {"a.b,c", "A B C"},
      {"rent\tJan\n2024", "RENT JAN"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(payeeKey(in), want) << in;
}

// Rows of one payee on the given day offsets from 2024-01-01 with amounts.
std::vector<ImportRow> payee(const char* description, std::vector<int> offsets, std::vector<double> amounts) {
  std::vector<ImportRow> rows;
  for (std::size_t i = 0; i < offsets.size(); ++i)
    rows.push_back(importRow(description, amounts[i % amounts.size()], budget::addDays({2024, 1, 1}, offsets[i])));
  return rows;
}

std::vector<int> cumulative(std::vector<int> intervals) {
  std::vector<int> out{0};
  for (int d : intervals) out.push_back(out.back() + d);
  return out;
}

TEST(DetectRecurring, SeriesOrNot) {
  const struct {
    const char* name;
    std::vector<int> intervals;
    std::vector<double> amounts;
    const char* period;  // "" for no series
  } cases[] = {
      {"amounts 10 % apart", {30}, {50, 45}, "nth_1_months"},
      {"amounts 20 % apart", {30}, {100, 80}, ""},
      {"amounts exactly 15 % apart", {30}, {100, 85}, "nth_1_months"},
      {"a charge and a refund of one size", {30}, {-50, 50}, "nth_1_months"},
      {"all amounts zero", {30}, {0}, "nth_1_months"},
      {"intervals 28 31 30 31", {28, 31, 30, 31}, {-9.99}, "nth_1_months"},
      {"intervals 25 35: deviation 5 passes", {25, 35}, {-9.99}, "nth_1_months"},
      {"intervals 24 36: deviation 6", {24, 36}, {-9.99}, ""},
      {"intervals 7 7 14: deviation 4.67", {7, 7, 14}, {-5}, ""},
      {"10 days matches no period", {10}, {-5}, ""},
      {"21 days matches no period", {21}, {-5}, ""},
      {"45 days matches no period", {45}, {-5}, ""},
      {"8.5 days on average", {8, 9}, {-5}, ""},
      {"the same day twice", {0}, {-5}, ""},
      {"a mean of exactly 6", {6}, {-5}, "nth_1_weeks"},
      {"a mean of exactly 8", {8}, {-5}, "nth_1_weeks"},
      {"weekly with deviation 2", {5, 9, 7}, {-5}, "nth_1_weeks"},
      {"two weeks", {14, 14}, {-5}, "nth_2_weeks"},
      {"two months", {61}, {-5}, "nth_2_months"},
      {"quarterly", {91, 92}, {-5}, "nth_3_months"},
      {"half-yearly", {182}, {-5}, "nth_6_months"},
      {"a mean of exactly 355", {355}, {-5}, "nth_1_years"},
      {"a mean of exactly 375", {375}, {-5}, "nth_1_years"},
      {"376 days", {376}, {-5}, ""},
  };
  for (const auto& c : cases) {
    auto rows = payee("NETFLIX.COM 1234", cumulative(c.intervals), c.amounts);
    detectRecurring(rows);
    for (const ImportRow& r : rows) {
      if (*c.period) {
        EXPECT_EQ(r.group_id, 0) << c.name;
        EXPECT_EQ(r.period_key, c.period) << c.name;
        EXPECT_EQ(r.rule, c.period) << c.name;
        EXPECT_TRUE(r.in_series && r.recurring) << c.name;
      } else {
        EXPECT_EQ(r.group_id, -1) << c.name;
        EXPECT_TRUE(r.period_key.empty() && r.rule.empty() && r.period_label.empty()) << c.name;
        EXPECT_FALSE(r.in_series || r.recurring) << c.name;
      }
    }
  }
}

TEST(DetectRecurring, LabelsFollowThePeriods) {
  for (const RecurringPeriod& p : recurringPeriods) {
    const int mid = static_cast<int>((p.min_days + p.max_days) / 2);
    auto rows = payee("Gym", {0, mid}, {-30});
    detectRecurring(rows);
    EXPECT_EQ(rows[0].period_key, p.key);
    EXPECT_EQ(rows[1].period_label, p.label);
  }
}

TEST(DetectRecurring, NumbersSeriesInOrderOfEarliestRowsAndTouchesNothingElse) {
  // Rows in date order: a payee that forms no series first, then two that do.
  std::vector<ImportRow> rows = {
      importRow("Corner Shop 11", -12.5, {2024, 1, 2}),  importRow("Salary 01/24", 2000, {2024, 1, 3}),
      importRow("Rent", -900, {2024, 1, 4}),             importRow("Corner Shop 12", -40, {2024, 1, 20}),
      importRow("12345", -1, {2024, 1, 21}),             importRow("12345", -1, {2024, 2, 20}),
      importRow("Salary 02/24", 2000, {2024, 2, 2}),     importRow("Rent", -900, {2024, 2, 4}),
      importRow("Salary 03/24", 2000, {2024, 3, 4}),
  };
  const auto before = rows;
  detectRecurring(rows);
  const std::int64_t want[] = {-1, 0, 1, -1, -1, -1, 0, 1, 0};
  ASSERT_EQ(rows.size(), before.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].group_id, want[i]) << i;
    EXPECT_EQ(rows[i].description, before[i].description) << i;  // nothing reordered
    EXPECT_EQ(rows[i].recurring, want[i] >= 0) << i;
    if (want[i] >= 0) {
      EXPECT_EQ(rows[i].rule, rows[i].period_key) << i;
    }
  }
}

// Rows that arrive out of date order are ordered for the intervals.
TEST(DetectRecurring, OrdersEachGroupByDate) {
  std::vector<ImportRow> rows = {importRow("Rent", -900, {2024, 3, 1}), importRow("Rent", -900, {2024, 1, 1}),
                                 importRow("Rent", -900, {2024, 2, 1})};
  detectRecurring(rows);
  EXPECT_EQ(rows[0].period_key, "nth_1_months");
}

}  // namespace
}  // namespace qm::exchange
