// The report record: its key, when it is recomputed, and what the exports rely
// on, over generated budgets and awkward ranges; then the same through the
// application context (selected account, store changes, another budget, the
// reports page's first frame).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "app/frame.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "budget/money.h"
#include "budget/store.h"
#include "budget/support/generated_budget.h"
#include "budget/support/reference_ledger.h"
#include "exchange/register.h"
#include "screens/register.h"
#include "screens/reports.h"

namespace qm::screens {

using namespace exchange;
namespace {

using budget::BudgetData;
using budget::parseIso;

// Only seed 29 gets odd cents. The checks below compare doubles with ==, so this budget also tests
// that the report and the reference round and add in the same way. The ranges asked for in the
// tests, from 2023 into 2024, fall within the four years that start on 2022-01-01.
budget::BudgetDataPtr generated(std::uint64_t seed) {
  budget::testing::BudgetShape shape;
  shape.transactions = 60;
  shape.first = Date{2022, 1, 1};
  shape.years = 4;
  shape.anchors = 6;
  shape.transfers = 0.2;
  shape.seed = seed;
  shape.oddCents = seed == 29 ? 0.3 : 0;  // half and quarter cents now and then
  return budget::testing::generateBudget(shape);
}

// The second case has a range across a year's end, a negative filter and a counter of 0: each part
// is written out as it is, with no special form for zero or a minus sign.
TEST(ReportKey, JoinsRangeFilterAndCounter) {
  EXPECT_EQ(reportKey(parseIso("2025-03-01"), parseIso("2025-03-31"), 0, 17), "2025-03-01|2025-03-31|0|17");
  EXPECT_EQ(reportKey(parseIso("2024-12-30"), parseIso("2025-01-02"), -4, 0), "2024-12-30|2025-01-02|-4|0");
}

// The cases sit where a month's end is easy to get wrong: 29 days in February 2024, 28 in 2023, 28
// again in 2100 (divisible by 100 but not by 400), and a December that must end in its own year.
TEST(ReportMonth, WholeMonths) {
  ReportData r;
  struct Case {
    std::int64_t year, month;
    const char *from, *to;
  };
  for (const Case& c : {Case{2024, 2, "2024-02-01", "2024-02-29"}, Case{2023, 2, "2023-02-01", "2023-02-28"},
                        Case{2025, 12, "2025-12-01", "2025-12-31"}, Case{2100, 2, "2100-02-01", "2100-02-28"}}) {
    // One record serves all the cases, so each call has to overwrite both ends of the range left
    // by the case before.
    setReportMonth(r, c.year, c.month);
    EXPECT_EQ(budget::toIso(r.from), c.from);
    EXPECT_EQ(budget::toIso(r.to), c.to);
  }
}

// What the PDF and the workbook rely on when they read the record.
void expectExportPromises(const ReportData& r, const BudgetData& data, std::int64_t filter, const Date& today) {
  // A failing ASSERT leaves only this helper; the test that called it carries on with its next
  // seed or step.
  ASSERT_NE(r.from.year, 0);
  ASSERT_FALSE(budget::isBefore(r.to, r.from));
  // One series entry per day, in order; month_net parallel to it.
  const std::int64_t days = budget::daysBetween(r.to, r.from) + 1;
  // Both ends of the range count, hence the + 1 above: 2024-02-29 to 2024-03-02 is a difference of
  // 2 and three entries. The two sizes are asserted before any loop indexes month_net with a
  // position in the series.
  ASSERT_EQ(static_cast<std::int64_t>(r.series.size()), days);
  ASSERT_EQ(r.month_net.size(), r.series.size());
  for (std::size_t i = 0; i < r.series.size(); ++i)
    ASSERT_EQ(budget::toIso(r.series[i].date), budget::toIso(budget::addDays(r.from, static_cast<std::int64_t>(i))));

  // The register: the starting row the day before, the closing row on `to`,
  // dates never going back.
  ASSERT_GE(r.register_rows.size(), 2u);
  EXPECT_EQ(r.register_rows.front().description(), "Starting Balance");
  EXPECT_EQ(budget::toIso(r.register_rows.front().date), budget::toIso(budget::subDays(r.from, 1)));
  EXPECT_EQ(r.register_rows.back().description(), "Closing Balance");
  EXPECT_EQ(budget::toIso(r.register_rows.back().date), budget::toIso(r.to));
  // Equal dates pass, since several occurrences may share a day and the closing row may share the
  // last day with them.
  for (std::size_t i = 1; i < r.register_rows.size(); ++i)
    EXPECT_FALSE(budget::isBefore(r.register_rows[i].date, r.register_rows[i - 1].date)) << i;
  // Row for row the register of the straightforward ledger.
  const auto oracle = budget::reference::registerReport(data, r.from, r.to, filter);
  ASSERT_EQ(r.register_rows.size(), oracle.size());
  for (std::size_t i = 0; i < oracle.size(); ++i) {
    const budget::RegisterRow &a = r.register_rows[i], &b = oracle[i];
    // Amounts and balances must be equal to the last bit that == can see, not merely close. ASSERT
    // stops at the first row that differs, because a wrong running balance would usually repeat in
    // the rows after it.
    ASSERT_TRUE(budget::sameDate(a.date, b.date) && a.description() == b.description() && a.category() == b.category() &&
                a.account() == b.account() && a.transfer_to_account() == b.transfer_to_account() &&
                a.has_amount == b.has_amount && a.amount == b.amount && a.balance == b.balance &&
                a.is_balance_row == b.is_balance_row)
        << "row " << i;
  }

  // month_net: each day's month sum of the occurrence rows.
  std::map<std::pair<std::int64_t, std::int64_t>, double> sums;
  // The year is part of the key, so that the same month of two different years is not added
  // together. Only rows inside the range are in the register, so a month the range cuts through
  // gets a partial sum.
  for (const budget::RegisterRow& row : r.register_rows)
    if (!row.is_balance_row) sums[{row.date.year, row.date.month}] += row.amount;
  for (std::size_t i = 0; i < r.series.size(); ++i) {
    const Date& d = r.series[i].date;
    const auto it = sums.find({d.year, d.month});
    // Each day of a month expects the same figure, the sum for the whole month and not a running
    // one. A month with no occurrence rows is missing from the map and must give exactly 0.
    EXPECT_EQ(r.month_net[i], it == sums.end() ? 0.0 : it->second) << budget::toIso(d);
  }

  // Totals: unique keys in order of their first row.
  for (bool byAccount : {false, true}) {
    const budget::CategoryTotals& totals = byAccount ? r.account_totals : r.category_totals;
    std::vector<std::string> firstSeen;
    std::set<std::string> seen;
    for (const budget::RegisterRow& row : r.register_rows) {
      if (row.is_balance_row) continue;
      std::string key = byAccount ? row.account() : row.category();
      if (key.empty()) key = "Uncategorized";
      // The set only tells whether a key is new; it sorts its contents, so the order of first
      // appearance has to be kept in the vector beside it.
      if (seen.insert(key).second) firstSeen.push_back(key);
    }
    ASSERT_EQ(totals.entries.size(), firstSeen.size());
    for (std::size_t i = 0; i < firstSeen.size(); ++i) EXPECT_EQ(totals.entries[i].first, firstSeen[i]);
  }

  // Each total is the rows' amounts added in register order under their key.
  for (bool byAccount : {false, true}) {
    std::map<std::string, budget::CategoryTotal> want;
    for (const budget::RegisterRow& row : oracle) {
      if (row.is_balance_row) continue;
      const std::string& key = byAccount ? row.account() : row.category();
      // A blank key and one literally named "Uncategorized" share an entry, for accounts as well
      // as for categories.
      budget::CategoryTotal& t = want[key.empty() ? "Uncategorized" : key];
      // Expenses are collected as positive numbers: rows of 100 and -30 give income 100, expenses
      // 30 and a count of 2. A row of 0 takes the else branch, adding nothing but still being
      // counted.
      if (row.amount > 0) t.income += row.amount;
      else t.expenses += std::abs(row.amount);
      ++t.count;
    }
    const budget::CategoryTotals& got = byAccount ? r.account_totals : r.category_totals;
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, t] : got.entries) {
      // Indexing the map adds an all-zero total for a key it does not hold, so an unexpected key
      // is compared with zeros; the size check above has already matched the number of keys.
      const budget::CategoryTotal& w = want[key];
      EXPECT_TRUE(t.income == w.income && t.expenses == w.expenses && t.count == w.count) << key;
    }
  }

  // The figures are the ledger's for this range and filter, every one of them.
  const budget::MonthStats m = budget::monthStats(data, r.from, r.to, filter, today);
  const budget::MonthStats& s = r.stats;
  EXPECT_EQ(std::tie(s.opening, s.closing, s.has_current, s.current, s.minimum, s.maximum, s.average),
            std::tie(m.opening, m.closing, m.has_current, m.current, m.minimum, m.maximum, m.average));
  EXPECT_EQ(std::tie(s.income, s.expenses, s.net, s.income_to_date, s.expenses_to_date, s.has_ratio, s.ratio),
            std::tie(m.income, m.expenses, m.net, m.income_to_date, m.expenses_to_date, m.has_ratio, m.ratio));
  const auto series = budget::balanceSeries(data, r.from, r.to, filter, today);
  ASSERT_EQ(series.size(), r.series.size());
  for (std::size_t i = 0; i < series.size(); ++i) {
    EXPECT_EQ(series[i].balance, r.series[i].balance) << i;
    EXPECT_TRUE(budget::sameDate(series[i].date, r.series[i].date)) << i;
  }
  // The recurring list ignores range and filter.
  const auto recurring = budget::recurringSummary(data, today);
  ASSERT_EQ(r.recurring_rows.size(), recurring.size());
  for (std::size_t i = 0; i < recurring.size(); ++i) {
    // Compared by id through the pointer, so it makes no difference whether the two lists point at
    // the same transaction objects.
    EXPECT_EQ(r.recurring_rows[i].transaction->id, recurring[i].transaction->id);
    EXPECT_EQ(r.recurring_rows[i].occurrence_count, recurring[i].occurrence_count);
  }
}

// The name becomes the suffix of the test's name, so it must be unique in the list and hold only
// letters, digits or underscores. A filter of 0 means all accounts.
struct RangeCase {
  const char* name;
  const char *from, *to;
  std::int64_t filter;  // 99: an id no account has
};

class ReportOverGeneratedBudgets : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ReportOverGeneratedBudgets, KeepsThePromisesToTheExports) {
  const RangeCase& c = GetParam();
  // This fixed day puts the ranges on every side of today: AcrossYearEnd lies wholly before it,
  // LeapDay wholly after it, and the February ranges contain it.
  const Date today = parseIso("2024-02-20");
  for (std::uint64_t seed : {3u, 11u, 29u}) {
    SCOPED_TRACE(seed);
    const budget::BudgetDataPtr data = generated(seed);
    // Each seed needs a new record. The key holds range, filter and counter but nothing about
    // which budget was read, so a reused record would match its old key and updateReport would
    // return false.
    ReportData r;
    r.from = parseIso(c.from);
    r.to = parseIso(c.to);
    ASSERT_TRUE(updateReport(r, *data, c.filter, 1, today));
    expectExportPromises(r, *data, c.filter, today);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ReportOverGeneratedBudgets,
    ::testing::Values(RangeCase{"OneDay", "2024-02-20", "2024-02-20", 0},
                      RangeCase{"AcrossYearEnd", "2023-12-15", "2024-01-20", 0},
                      RangeCase{"LeapDay", "2024-02-29", "2024-03-02", 0},
                      RangeCase{"LeapMonthOneAccount", "2024-02-01", "2024-02-29", 1},
                      RangeCase{"YearOneAccount", "2023-01-01", "2023-12-31", 2},
                      RangeCase{"MonthAllAccounts", "2024-02-01", "2024-02-29", 0},
                      RangeCase{"NoSuchAccount", "2024-02-01", "2024-02-29", 99}),
    [](const auto& info) { return std::string(info.param.name); });

// A recomputation refills the record in place: its rows show the budget as it
// now stands, while a copy of the record taken before keeps what it showed.
TEST(ReportData, RecomputingInPlaceLeavesAnEarlierCopyAlone) {
  const Date today = parseIso("2024-02-20");
  const budget::BudgetDataPtr data = generated(11);
  ReportData r;
  r.from = parseIso("2024-01-01");
  r.to = parseIso("2024-03-31");
  ASSERT_TRUE(updateReport(r, *data, 0, 1, today));
  // Recomputed in place with nobody else holding the rows, then with a copy held.
  for (const bool keepCopy : {false, true}) {
    SCOPED_TRACE(keepCopy);
    // The copy and the reference rows are both taken before the loop below edits the transactions
    // in place; taken later, they would show the new texts.
    const ReportData kept = keepCopy ? r : ReportData{};
    const auto shown = budget::reference::registerReport(*data, r.from, r.to, 0);
    for (budget::Transaction& t : data->transactions) {
      t.description += " (renamed)";
      // Swapping blank and filled categories changes every transaction in both passes: "Rent"
      // becomes blank, then "New". The totals therefore also have to move rows in and out of
      // "Uncategorized".
      t.category = t.category.empty() ? "New" : "";
    }
    // The edits bypass the store, so nothing counts them. The counter goes from 1 to 2 and then to
    // 3 by hand, since with an unchanged key the record would not be refilled.
    ASSERT_TRUE(updateReport(r, *data, 0, keepCopy ? 3 : 2, today));
    expectExportPromises(r, *data, 0, today);
    if (keepCopy) {
      ASSERT_EQ(kept.register_rows.size(), shown.size());
      for (std::size_t i = 0; i < shown.size(); ++i) {
        // Description and category are the two fields the loop edits, so they are the ones that
        // would give away a copy sharing its rows with the refilled record.
        const budget::RegisterRow &a = kept.register_rows[i], &b = shown[i];
        ASSERT_TRUE(a.description() == b.description() && a.category() == b.category()) << i;
      }
    }
  }
}

TEST(ReportData, MonthNetAddsTheMonthsRowsAndZeroForAnEmptyMonth) {
  budget::BudgetDataPtr data = budget::newBudgetData();
  budget::Account a;
  a.id = 1;
  a.name = "Checking";
  data->accounts.push_back(a);
  auto add = [&](std::int64_t id, const char* date, double amount) {
    budget::Transaction t;
    t.id = id;
    t.start_date = parseIso(date);
    t.amount = amount;
    t.account = "Checking";
    t.description = "T" + std::to_string(id);
    data->transactions.push_back(t);
  };
  add(1, "2024-01-05", 100.25);
  add(2, "2024-01-20", -30.10);
  add(3, "2024-03-02", -5);
  ReportData r;
  r.from = parseIso("2024-01-30");
  r.to = parseIso("2024-03-03");
  updateReport(r, *data, 0, 1, parseIso("2024-01-01"));
  // Two days of January, 29 of February and 3 of March make 34. Index 0 is therefore January 30,
  // index 2 is February 1 and index 32 is March 2.
  ASSERT_EQ(r.series.size(), 34u);
  EXPECT_EQ(r.month_net[0], 0.0);  // January's rows lie before the range
  EXPECT_EQ(r.month_net[2], 0.0);  // February has none
  EXPECT_EQ(r.month_net[32], -5.0);
  // Inside the range both January rows add up.
  r.from = parseIso("2024-01-01");
  // The counter is still 1, but the earlier start changes the key, which is enough for a
  // recomputation. Index 30 is now January 31 and index 31 is February 1.
  updateReport(r, *data, 0, 1, parseIso("2024-01-01"));
  // The expected value is written as the sum itself, so that it carries the same floating-point
  // rounding as the report's addition.
  EXPECT_EQ(r.month_net[0], 100.25 + -30.10);
  EXPECT_EQ(r.month_net[30], 100.25 + -30.10);
  EXPECT_EQ(r.month_net[31], 0.0);
}

TEST(ReportData, RecomputesExactlyWhenTheKeyChanges) {
  const budget::BudgetDataPtr data = generated(5);
  ReportData r;
  setReportMonth(r, 2024, 3);
  const Date today = parseIso("2024-03-10");
  // The count covers computations made elsewhere too, so only the difference from here on is
  // tested.
  const std::int64_t before = reportComputationsForTesting();
  auto step = [&](std::int64_t filter, std::int64_t changes, const Date& day) {
    const bool did = updateReport(r, *data, filter, changes, day);
    return did;
  };
  EXPECT_TRUE(step(0, 1, today));
  EXPECT_FALSE(step(0, 1, today));
  EXPECT_FALSE(step(0, 1, parseIso("2024-03-11")));  // today is not part of the key
  EXPECT_TRUE(step(0, 2, today));                     // the store counted a change
  EXPECT_TRUE(step(1, 2, today));                     // another account
  EXPECT_FALSE(step(1, 2, today));
  r.to = parseIso("2024-03-30");  // the range
  EXPECT_TRUE(step(1, 2, today));
  r.from = parseIso("2024-02-01");
  EXPECT_TRUE(step(1, 2, today));
  EXPECT_FALSE(step(1, 2, today));
  // One computation for each call that returned true: the first, the counter, the account, the
  // range's end and the range's start.
  EXPECT_EQ(reportComputationsForTesting() - before, 5);
  EXPECT_EQ(r.cache_key, "2024-02-01|2024-03-30|1|2");
}

// ---- Through the application context --------------------------------------------------------

class ReportInContext : public ::testing::Test {
 protected:
  // The hooks are shared by the whole program, so they are emptied before the screens and the
  // exchange register theirs, and again in TearDown so that no later test inherits them.
  void SetUp() override {
    app::testing::clearSwitches();
    c_ = app::testing::headlessContext(folder_.path);
    app::resetHooks();
    screens::registerScreens(app::hooks());
    registerExchange(app::hooks());
  }
  void TearDown() override { app::resetHooks(); }

  // Adds through the store rather than straight into the data, so that change_count moves and the
  // report's key with it. The check is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  std::int64_t addOne(const char* date, double amount) {
    budget::Transaction t;
    t.start_date = parseIso(date);
    t.amount = amount;
    t.description = "Coffee";
    t.account = c_->store->data->accounts.front().name;
    const auto result = budget::addTransaction(*c_->store, t);
    EXPECT_TRUE(result.ok);
    return result.id;
  }

  // Members are destroyed in reverse order, so the context pointer is released before the folder
  // it was opened on.
  app::testing::TempFolder folder_;
  app::AppContextPtr c_;
};

TEST_F(ReportInContext, KeyFollowsSelectedAccountAndStoreChanges) {
  app::AppContext& c = *c_;
  ASSERT_FALSE(c.store->data->accounts.empty());
  setReportMonth(c, 2024, 5);
  c.today = parseIso("2024-05-10");
  const std::int64_t counter = c.store->change_count;
  computeReport(c);
  EXPECT_EQ(c.report.cache_key, "2024-05-01|2024-05-31|0|" + std::to_string(counter));
  EXPECT_TRUE(c.redrawRequested);

  // Cleared by hand, so that the flag can only be set again by the second computeReport, which
  // finds its key unchanged and must not ask for a redraw.
  c.redrawRequested = false;
  const std::int64_t before = reportComputationsForTesting();
  computeReport(c);
  EXPECT_FALSE(c.redrawRequested);
  EXPECT_EQ(reportComputationsForTesting(), before);

  addOne("2024-05-12", -4.5);
  computeReport(c);
  EXPECT_EQ(reportComputationsForTesting(), before + 1);
  EXPECT_TRUE(c.redrawRequested);
  // The starting row, the coffee and the closing row.
  ASSERT_EQ(c.report.register_rows.size(), 3u);
  EXPECT_EQ(c.report.register_rows[1].description(), "Coffee");

  // Selecting an account, then deleting it: the key falls back to 0.
  const budget::Account account = c.store->data->accounts.front();
  // Set without counting a change in the store: the key differs through its filter part alone.
  c.store->data->user.selected_account_id = account.id;
  computeReport(c);
  // The bars on both sides keep a short id from matching digits inside a date or the counter.
  EXPECT_NE(c.report.cache_key.find("|" + std::to_string(account.id) + "|"), std::string::npos);
  ASSERT_TRUE(budget::deleteAccount(*c.store, account.id));
  computeReport(c);
  EXPECT_EQ(c.report.cache_key,
            "2024-05-01|2024-05-31|0|" + std::to_string(c.store->change_count));
  // A selection that names no account (a synced budget may carry one).
  c.store->data->user.selected_account_id = 12345;
  // The unknown account falls back to 0, the filter the last computation already used. Without a
  // counted change the key would be the same and the fourth computation expected below would not
  // happen.
  budget::markChanged(*c.store);
  computeReport(c);
  EXPECT_EQ(c.report.cache_key,
            "2024-05-01|2024-05-31|0|" + std::to_string(c.store->change_count));
  EXPECT_EQ(reportComputationsForTesting(), before + 4);
}

TEST_F(ReportInContext, AnotherBudgetClearsTheKey) {
  app::AppContext& c = *c_;
  setReportMonth(c, 2024, 5);
  computeReport(c);
  ASSERT_FALSE(c.report.cache_key.empty());
  // The key does not name the budget, so it has to be emptied here: another budget with the same
  // range, filter and counter would otherwise be taken for the one already computed.
  app::openBudget(c, "other");
  EXPECT_TRUE(c.report.cache_key.empty());
}

TEST_F(ReportInContext, TheReportsPageTakesTheCalendarsMonthOnItsFirstFrame) {
  app::AppContext& c = *c_;
  // Set before the first frame, because that is when a report with no range yet copies the
  // calendar's month.
  c.shownYear = 2023;
  c.shownMonth = 2;
  app::switchPage(c, app::pageReports);
  app::frameUpdate(c, 0.016);
  EXPECT_EQ(budget::toIso(c.report.from), "2023-02-01");
  EXPECT_EQ(budget::toIso(c.report.to), "2023-02-28");
  EXPECT_FALSE(c.report.cache_key.empty());
  EXPECT_EQ(c.report.series.size(), 28u);
  // A range already set stays when the calendar moves on.
  c.shownMonth = 4;
  app::frameUpdate(c, 0.016);
  EXPECT_EQ(budget::toIso(c.report.from), "2023-02-01");
}

}  // namespace
}  // namespace qm::screens
