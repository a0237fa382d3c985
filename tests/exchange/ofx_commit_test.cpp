// Reviewed rows to transactions, and the summary of an import.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/ofx.h"
#include "exchange/support/records.h"

namespace qm::exchange {
namespace {

using testing::checkingRow;

// Runs hand-built rows through commitImport and checks the transactions and counts, then the
// wording of importSummary. This helper makes a row of a monthly series; selected rows of one
// group that are still marked recurring fold into a single transaction, begun by the first of
// them. Other selected rows become transactions of their own, and unselected ones only add to the
// skipped count.
ImportRow seriesRow(const Date& date, std::int64_t group) {
  ImportRow r = checkingRow("Salary", 2000, date);
  r.group_id = group;
  r.in_series = true;
  r.recurring = true;
  r.period_key = r.rule = "nth_1_months";
  r.period_label = "Monthly";
  return r;
}

TEST(CommitImport, FoldsSeriesSkipsUnselectedAndCounts) {
  // Twelve selected rows, five of them one series; three unselected ones.
  std::vector<ImportRow> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(seriesRow({2024, 1 + i, 1}, 0));
  // Same description but different amounts and dates, and no series, so these stay seven
  // transactions.
  for (int i = 0; i < 7; ++i) rows.push_back(checkingRow("Shop", -5 - i, {2024, 6, 1 + i}));
  for (int i = 0; i < 3; ++i) {
    rows.push_back(checkingRow("Skipped", -1, {2024, 7, 1 + i}));
    rows.back().selected = false;
  }
  const CommitResult r = commitImport(rows);
  // The series gives one transaction and four merges, the shop rows seven more: 1 + 7 = 8 created.
  // With 4 merged and 3 skipped, all 15 rows are accounted for.
  EXPECT_EQ(r.created, 8);
  EXPECT_EQ(r.merged, 4);
  EXPECT_EQ(r.skipped, 3);
  ASSERT_EQ(r.transactions.size(), 8u);
  const budget::Transaction& salary = r.transactions[0];
  EXPECT_TRUE(salary.is_recurring);
  EXPECT_EQ(salary.recurring_period, "nth_1_months");
  EXPECT_EQ(salary.start_date, (Date{2024, 1, 1}));
  EXPECT_EQ(salary.amount, 2000);
  EXPECT_EQ(r.transactions[1].description, "Shop");
  EXPECT_FALSE(r.transactions[1].is_recurring);
  EXPECT_EQ(importSummary(r.created, r.merged, r.skipped),
            "8 transactions imported \xc2\xb7 4 occurrences merged into recurring transactions \xc2\xb7 3 skipped");
}

TEST(CommitImport, FirstSelectedRowStartsTheSeries) {
  std::vector<ImportRow> rows{seriesRow({2024, 1, 1}, 2), seriesRow({2024, 2, 1}, 2), seriesRow({2024, 3, 1}, 2)};
  // With January left out, February opens the series and sets its start date, and March is the one
  // merge. The unselected row counts as skipped, not as merged.
  rows[0].selected = false;
  const CommitResult r = commitImport(rows);
  ASSERT_EQ(r.transactions.size(), 1u);
  EXPECT_EQ(r.transactions[0].start_date, (Date{2024, 2, 1}));
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.merged, 1);
}

TEST(CommitImport, UntickedSeriesRowIsAOneOff) {
  std::vector<ImportRow> rows{seriesRow({2024, 1, 1}, 0), seriesRow({2024, 2, 1}, 0), seriesRow({2024, 3, 1}, 0)};
  // Group, rule and period key all stay set, so the recurring flag alone takes the row out.
  // January and March still fold across it, which gives the single merge.
  rows[1].recurring = false;
  rows[1].pay_on_business_day = true;  // copied only for recurring rows
  const CommitResult r = commitImport(rows);
  ASSERT_EQ(r.transactions.size(), 2u);
  EXPECT_TRUE(r.transactions[0].is_recurring);
  EXPECT_FALSE(r.transactions[1].is_recurring);
  EXPECT_TRUE(r.transactions[1].recurring_period.empty());
  EXPECT_FALSE(r.transactions[1].pay_on_business_day);
  EXPECT_EQ(r.transactions[1].start_date, (Date{2024, 2, 1}));
  EXPECT_EQ(r.merged, 1);
}

TEST(CommitImport, FieldsOfTheTransaction) {
  ImportRow card = checkingRow("Card payment", -42.10, {2024, 5, 2});
  card.category = "Groceries";
  card.icon_id = 12;
  card.pay_on_business_day = card.pay_early = card.has_end = true;
  card.end_date = {2025, 1, 1};
  card.fitid = "F1";
  card.match_id = 77;

  // Each row from here copies the one before and changes little, so a difference in the result
  // points to that change.
  ImportRow rule = card;
  rule.recurring = true;  // a recurring row outside any series, no rule at all
  rule.group_id = -1;

  ImportRow keyed = rule;
  keyed.period_key = "nth_2_weeks";

  ImportRow ruled = keyed;
  ruled.rule = "dom_15_every";

  // The period comes from the rule first, then from the period key, and falls back to nth_1_months
  // when both are missing. The three recurring rows share group -1 and are still not merged.
  const CommitResult r = commitImport({card, rule, keyed, ruled});
  ASSERT_EQ(r.transactions.size(), 4u);
  const budget::Transaction& t = r.transactions[0];
  EXPECT_EQ(t.id, 0);
  EXPECT_EQ(t.amount, -42.10);  // an expense stays negative
  EXPECT_EQ(t.description, "Card payment");
  EXPECT_EQ(t.category, "Groceries");
  EXPECT_EQ(t.account, "Checking");
  EXPECT_EQ(t.icon_id, 12);
  EXPECT_TRUE(t.transfer_to_account.empty());
  // The row had the business day, early payment and end date flags set, but a one-off takes none
  // of them, nor the end date.
  EXPECT_FALSE(t.is_recurring || t.pay_on_business_day || t.pay_early || t.has_end_date || t.is_demo ||
               t.is_adjustment);
  EXPECT_EQ(t.end_date, Date{});
  EXPECT_EQ(r.transactions[1].recurring_period, "nth_1_months");
  EXPECT_TRUE(r.transactions[1].pay_on_business_day && r.transactions[1].pay_early &&
              r.transactions[1].has_end_date);
  EXPECT_EQ(r.transactions[1].end_date, (Date{2025, 1, 1}));
  EXPECT_EQ(r.transactions[2].recurring_period, "nth_2_weeks");
  EXPECT_EQ(r.transactions[3].recurring_period, "dom_15_every");
  EXPECT_EQ(r.created, 4);
}

// The first part appears even for zero, the others only above zero. Each count picks its own
// singular or plural, and zero takes the plural.
TEST(ImportSummary, Parts) {
  EXPECT_EQ(importSummary(1, 0, 0), "1 transaction imported");
  EXPECT_EQ(importSummary(0, 0, 0), "0 transactions imported");
  EXPECT_EQ(importSummary(2, 1, 0), "2 transactions imported \xc2\xb7 1 occurrence merged into recurring transactions");
  EXPECT_EQ(importSummary(0, 0, 1), "0 transactions imported \xc2\xb7 1 skipped");
}

}  // namespace
}  // namespace qm::exchange
