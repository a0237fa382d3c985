#include "budget/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.h"
#include "budget/defaults.h"
#include "budget/ledger_prepared.h"
#include "budget/money.h"
#include "budget/store.h"
#include "budget/support/generated_budget.h"
#include "budget/support/iso_date.h"
#include "budget/support/reference_ledger.h"

namespace qm::budget {
namespace {

using testing::isoDate;

// Checking (1) and Savings (2).
BudgetDataPtr twoAccounts() {
  BudgetDataPtr data = newBudgetData();
  for (auto [id, name] : {std::pair<std::int64_t, const char*>{1, "Checking"}, {2, "Savings"}}) {
    Account a;
    a.id = id;
    a.name = name;
    a.display_order = id;
    data->accounts.push_back(a);
  }
  return data;
}

Transaction& addTx(BudgetData& data, std::int64_t id, const char* start, double amount, const char* account,
                   const char* rule = "", const char* transferTo = "") {
  Transaction t;
  t.id = id;
  t.start_date = parseIso(start);
  t.amount = amount;
  t.account = account;
  t.transfer_to_account = transferTo;
  t.recurring_period = rule;
  t.is_recurring = *rule != 0;
  t.description = "Tx " + std::to_string(id);
  data.transactions.push_back(t);
  return data.transactions.back();
}

TransactionAdjustment& addAdj(BudgetData& data, std::int64_t id, std::int64_t tx, const char* original,
                              const char* moved) {
  TransactionAdjustment a;
  a.id = id;
  a.transaction_id = tx;
  a.original_date = parseIso(original);
  a.new_date = parseIso(moved);
  data.transaction_adjustments.push_back(a);
  return data.transaction_adjustments.back();
}

void addAnchor(BudgetData& data, std::int64_t id, std::int64_t account, const char* date, double amount) {
  RunningTotalAdjustment r;
  r.id = id;
  r.account_id = account;
  r.date = parseIso(date);
  r.amount = amount;
  data.running_total_adjustments.push_back(r);
}

// ---------------------------------------------------------------------------
// Balances
// ---------------------------------------------------------------------------

TEST(BalanceAt, AnchorsEpochAndViews) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-03-01", -1, "Checking", "nth_1_days");
  addTx(*data, 2, "2024-03-10", -20, "Checking");
  addTx(*data, 3, "1999-06-01", -7, "Checking");  // before the epoch
  addAnchor(*data, 1, 1, "2024-03-10", 500);
  addAnchor(*data, 2, 0, "2024-03-05", 1000);
  struct Case {
    const char* date;
    std::int64_t account;
    double want;
  };
  const Case cases[] = {
      {"2024-03-09", 1, -9},     // no anchor yet: from 2000-01-01, the 1999 one-off left out
      {"2024-03-10", 1, 500},    // the anchor's own day: its amount alone
      {"2024-03-12", 1, 498},    // anchor plus the days after it
      {"1999-12-31", 1, 0},
      {"2024-03-12", 2, 0},      // another account's anchors never count
      {"2024-03-07", 0, 998},    // all accounts: their own anchor
      {"2024-03-07", 99, 998},   // an unknown account is all accounts
      {"2024-03-04", 0, -4},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(balanceAt(*data, isoDate(c.date), c.account), c.want) << c.date << " account " << c.account;
  }
  EXPECT_EQ(validAccountId(*data, 2), std::optional<std::int64_t>(2));
  EXPECT_EQ(validAccountId(*data, 0), std::nullopt);
  EXPECT_EQ(accountName(*data, 1), "Checking");
  EXPECT_EQ(accountName(*data, 5), "");
  const NowAndMonthEnd both = balanceNowAndMonthEnd(*data, 1, isoDate("2024-03-12"));
  EXPECT_DOUBLE_EQ(both.now, 498);
  EXPECT_DOUBLE_EQ(both.month_end, 479);
}

TEST(BalanceAt, TransferSigns) {
  BudgetDataPtr data = twoAccounts();
  const Transaction& t = addTx(*data, 1, "2024-03-10", -100, "Checking", "", "Savings");
  EXPECT_EQ(signedAmountFor(t, -100, "Checking"), -100);
  EXPECT_EQ(signedAmountFor(t, -100, "Savings"), 100);
  EXPECT_EQ(signedAmountFor(t, -100, ""), 0);
  EXPECT_TRUE(involvesAccount(t, "Savings"));
  EXPECT_FALSE(involvesAccount(t, "savings"));
  EXPECT_DOUBLE_EQ(balanceAt(*data, isoDate("2024-03-10"), 1), -100);
  EXPECT_DOUBLE_EQ(balanceAt(*data, isoDate("2024-03-10"), 2), 100);
  EXPECT_DOUBLE_EQ(balanceAt(*data, isoDate("2024-03-10"), 0), 0);
}

// Adding a series' amounts as one product rounds otherwise than adding them in
// turn when amounts are not whole cents; the balance is the sum in turn.
TEST(BalanceAt, AmountsThatAreNotWholeCentsAddInTurn) {
  const BudgetDataPtr data = readBudgetData(qm::base::parseJson(
      R"({"transactions":[{"id":10,"start_date":"2020-01-01","amount":0.01,"description":"a","is_recurring":true,)"
      R"("recurring_period":"nth_1_days"},{"id":11,"start_date":"2020-01-06","amount":0.475,"description":"b"}]})"));
  EXPECT_EQ(roundCents(balanceAt(*data, isoDate("2020-01-06"), 0)), 0.54);
  EXPECT_EQ(balanceAt(*data, isoDate("2020-01-06"), 0), reference::balanceAt(*data, isoDate("2020-01-06"), 0));
  const RangeView view = buildRange(*data, isoDate("2020-01-01"), isoDate("2020-01-06"), 0, isoDate("2020-01-01"));
  EXPECT_EQ(view.days.back().balance, 0.54);
  EXPECT_EQ(balanceNowAndMonthEnd(*data, 0, isoDate("2020-01-06")).now, 0.54);
}

// Whole cents have one right sum. Added one by one at a large balance, each
// cent rounds to the balance's precision (1/128 at 5e13), and 20 000 of them
// drift by tens of units; the balance is the exact sum, in every figure.
TEST(BalanceAt, WholeCentsSumExactlyAtLargeBalances) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2000-01-01", 0.01, "Checking", "nth_1_days");
  addAnchor(*data, 1, 0, "1999-12-31", 5e13);
  const Date last = addDays(isoDate("2000-01-01"), 19999);
  const double want = 5e13 + 200;
  EXPECT_EQ(balanceAt(*data, last, 0), want);
  EXPECT_NE(reference::balanceAt(*data, last, 0), want);  // the drift the exact sum avoids
  EXPECT_EQ(balanceNowAndMonthEnd(*data, 0, last).now, want);
  const RangeView r = buildRange(*data, addDays(last, 1), addDays(last, 1), 0, last);
  EXPECT_EQ(r.opening, want);
}

TEST(BalanceAt, FirstOfTwoAnchorsOnOneEarlierDayIsTheBase) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-03-02", -5, "Checking");
  addAnchor(*data, 1, 1, "2024-03-01", 100);
  addAnchor(*data, 2, 1, "2024-03-01", 300);
  EXPECT_DOUBLE_EQ(balanceAt(*data, isoDate("2024-03-02"), 1), 95);
  EXPECT_DOUBLE_EQ(balanceAt(*data, isoDate("2024-03-01"), 1), 100);
}

TEST(BalanceAt, OneOffCountsWhatItsOccurrencesList) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-03-10", -10, "Checking");
  addAdj(*data, 1, 1, "2024-03-10", "2024-03-10").is_deleted = true;
  addTx(*data, 2, "2024-03-10", -20, "Checking");
  addAdj(*data, 2, 2, "2024-03-10", "2024-04-20");  // moved out of the window
  addTx(*data, 3, "2024-04-10", -40, "Checking");
  TransactionAdjustment& in = addAdj(*data, 3, 3, "2024-04-10", "2024-03-05");  // moved in, re-priced
  in.has_amount = true;
  in.amount = -45;
  // A one-off that was a series keeps adjustments of its former days: each is
  // an occurrence, in the balance as in the lists.
  addTx(*data, 4, "2024-03-01", -1, "Checking");
  addAdj(*data, 4, 4, "2024-02-01", "2024-03-02");
  addAdj(*data, 5, 4, "2024-01-01", "2024-03-03").is_deleted = true;
  addAdj(*data, 6, 4, "2023-12-01", "2024-03-04").has_amount = true;
  data->transaction_adjustments.back().amount = -3;
  const double balance = balanceAt(*data, isoDate("2024-03-31"), 1);
  EXPECT_DOUBLE_EQ(balance, -45 - 1 - 1 - 3);
  double listed = 0;
  for (const Transaction& t : data->transactions) {
    for (const Occurrence& o : occurrencesWithAdjustments(*data, t, isoDate("2000-01-01"), isoDate("2024-03-31"))) {
      listed += o.amount;
    }
  }
  EXPECT_DOUBLE_EQ(balance, listed);
}

// ---------------------------------------------------------------------------
// Range views
// ---------------------------------------------------------------------------

TEST(BuildRange, TransfersAsEachViewSeesThem) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-03-10", -250, "Checking", "", "Savings");
  const RangeView all = buildRange(*data, isoDate("2024-03-10"), isoDate("2024-03-10"), 0, isoDate("2024-03-10"));
  ASSERT_EQ(all.days.size(), 1u);
  const DayEntry& d = all.days[0];
  EXPECT_TRUE(d.is_today);
  EXPECT_EQ(d.day, 10);
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_EQ(d.entries[0].amount(), -250);
  EXPECT_EQ(d.entries[0].transactionAmount(), -250);
  EXPECT_EQ(d.entries[0].viewAmount(), 0);
  EXPECT_EQ(d.income, 0);
  EXPECT_EQ(d.expenses, 0);
  EXPECT_EQ(d.balance, d.start_balance);

  const DayEntry in = buildDay(*data, isoDate("2024-03-10"), 2, isoDate("2024-01-01"));
  ASSERT_EQ(in.entries.size(), 1u);
  EXPECT_EQ(in.entries[0].amount(), 250);
  EXPECT_EQ(in.entries[0].transactionAmount(), 250);
  EXPECT_EQ(in.entries[0].viewAmount(), 250);
  EXPECT_EQ(in.income, 250);
  EXPECT_FALSE(in.is_today);
  EXPECT_FALSE(in.in_month);
}

TEST(BuildRange, AnchorsFixTheEndOfTheirDay) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-03-01", -10, "Checking", "nth_1_days");
  addAnchor(*data, 1, 1, "2024-02-29", 1000);  // the day before the range: the opening
  addAnchor(*data, 2, 1, "2024-03-03", 500);
  addAnchor(*data, 3, 1, "2024-03-03", 900);   // a second one that day: the first counts
  const RangeView r = buildRange(*data, isoDate("2024-03-01"), isoDate("2024-03-05"), 1, isoDate("2024-03-01"));
  EXPECT_EQ(r.opening, 1000);
  ASSERT_EQ(r.days.size(), 5u);
  EXPECT_EQ(r.days[2].computed_balance, 970);
  EXPECT_EQ(r.days[2].balance, 500);
  EXPECT_TRUE(r.days[2].has_anchor);
  EXPECT_FALSE(r.days[1].has_anchor);
  EXPECT_EQ(r.days[3].start_balance, 500);
  EXPECT_EQ(r.days[3].balance, 490);
  EXPECT_EQ(r.expenses, 50);
  EXPECT_EQ(r.net, -50);
  for (const DayEntry& d : r.days) EXPECT_DOUBLE_EQ(d.balance, roundCents(balanceAt(*data, d.date, 1))) << toIso(d.date);
  // The register agrees: one adjustment row, the first anchor's.
  const auto rows = registerReport(*data, isoDate("2024-03-01"), isoDate("2024-03-05"), 1);
  int adjustments = 0;
  for (const RegisterRow& row : rows) {
    if (row.description() == "Balance Adjustment") {
      ++adjustments;
      EXPECT_EQ(row.anchor_amount, 500);
    }
  }
  EXPECT_EQ(adjustments, 1);
}

TEST(BuildRange, MonthClosingIsNextMonthsOpeningWithTwoAnchorsOnTheLastDay) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-01-15", -30, "Checking", "nth_1_months");
  addAnchor(*data, 1, 1, "2024-03-31", 100);
  addAnchor(*data, 2, 1, "2024-03-31", 700);
  const MonthStats march = monthStats(*data, isoDate("2024-03-01"), isoDate("2024-03-31"), 1, isoDate("2024-06-01"));
  const MonthStats april = monthStats(*data, isoDate("2024-04-01"), isoDate("2024-04-30"), 1, isoDate("2024-06-01"));
  EXPECT_EQ(march.closing, 100);
  EXPECT_EQ(april.opening, march.closing);
  EXPECT_EQ(april.closing, 70);
}

TEST(BuildRange, CategoryColoursAndEmptyRanges) {
  BudgetDataPtr data = twoAccounts();
  Category own;
  own.id = 1;
  own.name = "Fun";
  own.color = "#123456";
  Category byDefault;
  byDefault.id = 12;
  byDefault.name = "Groceries";
  data->categories = {own, byDefault};
  addTx(*data, 1, "2024-03-10", -5, "Checking").category = "FUN";
  addTx(*data, 2, "2024-03-10", -5, "Checking").category = "Groceries";
  addTx(*data, 3, "2024-03-10", -5, "Checking").category = "Pets";
  const DayEntry d = buildDay(*data, isoDate("2024-03-10"), 0, isoDate("2024-03-10"));
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[0].transaction()->categoryColor(), "#123456");
  EXPECT_EQ(d.entries[1].transaction()->categoryColor(), defaultCategoryColor("Groceries", 12));
  EXPECT_EQ(d.entries[2].transaction()->categoryColor(), "");

  const RangeView empty = buildRange(*data, isoDate("2024-03-11"), isoDate("2024-03-10"), 0, isoDate("2024-03-10"));
  EXPECT_TRUE(empty.days.empty());
  EXPECT_EQ(empty.opening, -15);
  EXPECT_EQ(empty.income, 0);
  EXPECT_EQ(empty.expenses, 0);
  const auto points = balanceSeries(*data, isoDate("2024-03-09"), isoDate("2024-03-11"), 0, isoDate("2024-03-10"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].balance, 0);
  EXPECT_EQ(points[2].balance, -15);
  EXPECT_EQ(toIso(points[2].date), "2024-03-11");
}

TEST(MonthStats, PastCurrentAndFutureMonths) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-01-05", 1000, "Checking", "nth_1_months");
  addTx(*data, 2, "2024-01-10", -300, "Checking", "nth_1_months");
  addTx(*data, 3, "2024-01-20", -100, "Checking", "nth_1_months");
  const Date today = isoDate("2024-03-15");

  const MonthStats past = monthStats(*data, isoDate("2024-02-01"), isoDate("2024-02-29"), 1, today);
  EXPECT_FALSE(past.has_current);
  EXPECT_EQ(past.income_to_date, past.income);
  EXPECT_EQ(past.opening, 600);
  EXPECT_EQ(past.closing, 1200);
  EXPECT_EQ(past.minimum, 600);
  EXPECT_EQ(past.maximum, 1600);
  EXPECT_TRUE(past.has_ratio);
  EXPECT_EQ(past.ratio, 1);

  const MonthStats now = monthStats(*data, isoDate("2024-03-01"), isoDate("2024-03-31"), 1, today);
  EXPECT_TRUE(now.has_current);
  EXPECT_EQ(now.current, 1900);
  EXPECT_EQ(now.expenses_to_date, 300);
  EXPECT_EQ(now.ratio, 0.75);
  EXPECT_EQ(now.net, 600);
  // Average of the days' balances: 4 days at 1200, 5 at 2200, 10 at 1900, 12 at 1800.
  EXPECT_EQ(now.average, roundCents((4 * 1200.0 + 5 * 2200 + 10 * 1900 + 12 * 1800) / 31));

  const MonthStats future = monthStats(*data, isoDate("2024-05-01"), isoDate("2024-05-31"), 1, today);
  EXPECT_FALSE(future.has_current);
  EXPECT_EQ(future.income_to_date, 0);
  EXPECT_EQ(future.expenses_to_date, 0);
  EXPECT_TRUE(future.has_ratio);
  EXPECT_EQ(future.ratio, 0);

  data->transactions.pop_back();
  data->transactions.pop_back();
  const MonthStats noExpenses = monthStats(*data, isoDate("2024-03-01"), isoDate("2024-03-31"), 1, today);
  EXPECT_FALSE(noExpenses.has_ratio);
  const MonthStats none = monthStats(*data, isoDate("2024-03-31"), isoDate("2024-03-01"), 1, today);
  EXPECT_EQ(none.closing, none.opening);
  EXPECT_EQ(none.minimum, 0);
}

TEST(MonthGrid, WholeWeeksFromSunday) {
  struct Case {
    int year, month;
    const char* first;
    int rows;
  };
  const Case cases[] = {
      {2024, 9, "2024-09-01", 5},   // begins on a Sunday
      {2024, 3, "2024-02-25", 6},   // 31 days from a Friday
      {2020, 8, "2020-07-26", 6},   // 31 days from a Saturday
      {2024, 6, "2024-05-26", 6},   // 30 days from a Saturday
      {2024, 11, "2024-10-27", 5},  // 30 days from a Friday
      {2015, 2, "2015-02-01", 5},   // 28 days from a Sunday
  };
  for (const Case& c : cases) {
    const MonthGrid g = monthGrid(c.year, c.month);
    EXPECT_EQ(toIso(g.first), c.first) << c.year << "-" << c.month;
    EXPECT_EQ(g.rows, c.rows) << c.year << "-" << c.month;
  }
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-03-01", -1, "Checking", "nth_1_days");
  const auto rows = monthGridDays(*data, 2024, 3, 0, isoDate("2024-03-15"));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(toIso(rows[0][0].date), "2024-02-25");
  EXPECT_FALSE(rows[0][4].in_month);
  EXPECT_TRUE(rows[0][5].in_month);
  EXPECT_EQ(toIso(rows[5][6].date), "2024-04-06");
  EXPECT_FALSE(rows[5][6].in_month);
  EXPECT_TRUE(rows[2][5].is_today);
  EXPECT_EQ(rows[5][6].balance, -37);
}

TEST(AccountBalances, SortedByOrderThenNameIgnoringCase) {
  BudgetDataPtr data = newBudgetData();
  const std::pair<const char*, std::int64_t> accounts[] = {{"b", 2}, {"c", -1}, {"a", 0}, {"B", 2}};
  std::int64_t id = 1;
  for (auto [name, order] : accounts) {
    Account a;
    a.id = id++;
    a.name = name;
    a.display_order = order;
    data->accounts.push_back(a);
  }
  data->user.default_account_id = 3;
  addTx(*data, 1, "2024-03-10", -5, "a");
  addTx(*data, 2, "2024-03-20", -7, "a");
  addAnchor(*data, 1, 4, "2024-03-01", 50);
  const auto list = accountBalances(*data, isoDate("2024-03-15"));
  std::vector<std::string> names;
  for (const AccountBalance& b : list) names.push_back(b.account.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "B", "c"}));
  EXPECT_EQ(list[0].balance, -5);
  EXPECT_EQ(list[0].month_end_balance, -12);
  EXPECT_TRUE(list[0].is_default);
  EXPECT_TRUE(list[0].needs_opening_balance);
  EXPECT_FALSE(list[2].needs_opening_balance);
  EXPECT_EQ(list[2].balance, 50);
  EXPECT_FALSE(list[1].is_default);
  std::vector<std::string> choices;
  for (const Account& a : accountChoices(*data)) choices.push_back(a.name);
  EXPECT_EQ(choices, names);
}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

TEST(Search, TextAccountCategoryAndAmountFilters) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-05-01", -900, "Checking", "nth_1_months").description = "Monthly RENT";
  addTx(*data, 2, "2024-05-03", -40, "Checking").category = "Rental car";
  addTx(*data, 3, "2024-05-04", -50, "Checking", "", "Savings").category = "groceries";
  addTx(*data, 4, "2024-05-05", -60, "Checking").category = "Groceries";
  SearchQuery q;
  q.from = isoDate("2024-05-01");
  q.to = isoDate("2024-05-31");
  auto ids = [&](const SearchQuery& query) {
    std::vector<std::int64_t> out;
    for (const SearchHit& h : searchTransactions(*data, query, isoDate("2024-05-01"))) out.push_back(h.transaction->id);
    return out;
  };
  q.text = "  Rent ";
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{1, 2}));
  q.text = "x";  // one letter filters nothing
  EXPECT_EQ(ids(q).size(), 4u);
  q.text = "";
  q.category = "Groceries";
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{4}));
  q.category = "";
  q.account_id = 2;  // Savings sees the transfer as +50
  auto hits = searchTransactions(*data, q, isoDate("2024-05-01"));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].amount, 50);
  EXPECT_EQ(hits[0].transactionAmount(), 50);
  q.has_min = true;
  q.min = 0;
  EXPECT_EQ(ids(q).size(), 1u);
  q.has_min = false;
  q.has_max = true;
  q.max = 0;
  EXPECT_TRUE(ids(q).empty());
  q.account_id = 0;  // all accounts: the stored -50 takes part in the filter
  q.has_max = true;
  q.max = -45;
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{1, 3, 4}));
  q.has_max = false;
  q.from = isoDate("2024-06-01");
  q.to = isoDate("2024-05-01");
  EXPECT_TRUE(ids(q).empty());
}

// The text is matched without regard to the case of ASCII letters only: the
// bytes around the letters ('@' and '`', '[' and '{') and letters outside
// ASCII are compared as they are, wherever the words stand in the text.
TEST(Search, TextIgnoresTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char* description;
    const char* category;
    const char* text;
    bool found;
  } cases[] = {
      {"Weekly GROCERIES", "", "groceries", true},
      {"weekly groceries", "", "GroCeries", true},
      {"aaab", "", "aab", true},
      {"aab", "", "aaab", false},
      {"Rent", "", "rent", true},
      {"@home", "", "`home", false},
      {"`home", "", "@HOME", false},
      {"A[B", "", "a{b", false},
      {"A{B", "", "a{B", true},
      {"CAF\xC3\x89", "", "caf\xC3\xA9", false},
      {"Caf\xC3\xA9 au lait", "", "CAF\xC3\xA9", true},
      {"Other", "Utilities", "utiLITIES", true},
      {"Other", "Utilities", "ties x", false},
      {"ends with xY", "", "xy", true},
  };
  for (const Case& c : cases) {
    BudgetDataPtr data = newBudgetData();
    Transaction& t = addTx(*data, 1, "2024-03-10", -20, "Checking");
    t.description = c.description;
    t.category = c.category;
    SearchQuery q;
    q.text = c.text;
    q.from = parseIso("2024-01-01");
    q.to = parseIso("2024-12-31");
    EXPECT_EQ(searchTransactions(*data, q, parseIso("2024-03-10")).size(), c.found ? 1u : 0u)
        << c.description << " / " << c.category << " for " << c.text;
  }
}

TEST(Search, PaidAndChangedMarks) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-05-01", -10, "Checking", "nth_1_days");
  addAdj(*data, 1, 1, "2024-05-02", "2024-05-02").is_paid = true;           // paid only
  addAdj(*data, 2, 1, "2024-05-03", "2024-05-04");                          // moved only
  TransactionAdjustment& priced = addAdj(*data, 3, 1, "2024-05-05", "2024-05-05");
  priced.has_amount = true;
  priced.amount = -12;
  TransactionAdjustment& same = addAdj(*data, 4, 1, "2024-05-06", "2024-05-06");
  same.has_amount = true;
  same.amount = -10;  // re-priced to its own amount: unchanged
  addTx(*data, 2, "2024-05-02", -30, "Checking", "", "Savings");
  SearchQuery q;
  q.from = isoDate("2024-05-01");
  q.to = isoDate("2024-05-06");
  auto count = [&](std::int64_t paid, std::int64_t changed, std::int64_t account) {
    q.paid = paid;
    q.changed = changed;
    q.account_id = account;
    return searchTransactions(*data, q, isoDate("2024-05-01")).size();
  };
  EXPECT_EQ(count(0, 0, 0), 7u);
  EXPECT_EQ(count(1, 0, 0), 1u);
  EXPECT_EQ(count(2, 0, 0), 6u);
  EXPECT_EQ(count(0, 1, 0), 1u);
  EXPECT_EQ(count(0, 2, 0), 6u);
  EXPECT_EQ(count(0, 2, 2), 1u);  // the incoming transfer, both amounts negated, is unchanged
}

// The search page keeps its hits across frames while the budget changes under
// them: they read nothing of the data set they were found in.
TEST(Search, HitsOutliveTheirDataSet) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-05-01", -10, "Checking", "nth_1_days", "Savings").description = "A description longer than a short string";
  addAdj(*data, 1, 1, "2024-05-02", "2024-05-04").is_paid = true;
  addTx(*data, 2, "2024-02-01", -5, "Checking", "", "Savings").start_date = Date{2024, 2, 30};  // as read from a file
  SearchQuery q;
  q.account_id = 2;
  q.from = isoDate("2024-02-01");
  q.to = isoDate("2024-05-05");
  SearchResults hits = searchTransactions(*data, q, isoDate("2024-05-01"));
  data.reset();
  std::vector<std::string> seen;
  for (const SearchHit& h : hits) {
    seen.push_back(toIso(h.date()) + " " + std::string(h.transaction->description()) + " " + std::to_string(h.adjustmentId()) + " " +
                   formatMoney(h.amount) + " " + formatMoney(h.transactionAmount()) + (h.is_paid ? " paid" : ""));
  }
  const std::string tx = " A description longer than a short string ";
  EXPECT_EQ(seen, (std::vector<std::string>{"2024-05-01" + tx + "0 $10.00 $10.00", "2024-05-03" + tx + "0 $10.00 $10.00",
                                            "2024-05-04" + tx + "1 $10.00 $10.00 paid", "2024-05-04" + tx + "0 $10.00 $10.00",
                                            "2024-05-05" + tx + "0 $10.00 $10.00", "2024-02-30 Tx 2 0 $5.00 $5.00"}));
}

TEST(Search, NearestToTodayFirst) {
  BudgetDataPtr data = twoAccounts();
  const char* days[] = {"2024-05-09", "2024-05-11", "2024-05-10", "2024-04-01"};
  for (int i = 0; i < 4; ++i) addTx(*data, i + 1, days[i], -1, "Checking");
  addTx(*data, 5, "2024-05-11", -2, "Checking");
  SearchQuery q;
  q.from = isoDate("2024-01-01");
  q.to = isoDate("2024-12-31");
  const Date today = isoDate("2024-05-10");
  const auto hits = searchTransactions(*data, q, today);
  std::vector<std::int64_t> ids;
  for (const SearchHit& h : hits) ids.push_back(h.transaction->id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 1, 2, 5, 4}));
  EXPECT_EQ(byDistanceFromToday(hits[1], hits[2], today), -1);
  EXPECT_EQ(byDistanceFromToday(hits[2], hits[3], today), 0);
  EXPECT_EQ(byDistanceFromToday(hits[4], hits[0], today), 1);
}

// ---------------------------------------------------------------------------
// Report tables
// ---------------------------------------------------------------------------

TEST(Register, RowsBalancesAndTotals) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-05-02", -20, "Checking", "nth_1_days").category = "Food";
  addTx(*data, 2, "2024-05-03", -80, "Checking", "", "Savings");
  addAnchor(*data, 1, 2, "2024-05-03", 500);
  TransactionAdjustment& paid = addAdj(*data, 1, 1, "2024-05-04", "2024-05-04");
  paid.is_paid = true;
  TransactionAdjustment& priced = addAdj(*data, 2, 1, "2024-05-05", "2024-05-05");
  priced.has_amount = true;
  priced.amount = -25;

  const auto empty = registerReport(*data, isoDate("2024-04-01"), isoDate("2024-04-30"), 1);
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[0].description(), "Starting Balance");
  EXPECT_EQ(toIso(empty[0].date), "2024-03-31");
  EXPECT_TRUE(empty[0].has_amount);
  EXPECT_EQ(empty[1].description(), "Closing Balance");
  EXPECT_EQ(toIso(empty[1].date), "2024-04-30");
  EXPECT_EQ(empty[0].balance, empty[1].balance);

  const auto all = registerReport(*data, isoDate("2024-05-01"), isoDate("2024-05-05"), 0);
  for (const RegisterRow& r : all) EXPECT_NE(r.transfer_to_account(), "Savings");  // no transfers for all accounts
  ASSERT_EQ(all.size(), 6u);
  EXPECT_FALSE(all[3].amount_changed);  // paid only
  EXPECT_TRUE(all[4].amount_changed);
  EXPECT_EQ(all[4].amount, -25);
  EXPECT_EQ(all[4].balance, -85);
  EXPECT_EQ(all[5].balance, -85);

  // Savings: the transfer of -80 comes in as +80 on the 3rd, and the anchor of
  // 500 fixes the end of that day, as the calendar's balance says.
  const auto savings = registerReport(*data, isoDate("2024-05-01"), isoDate("2024-05-05"), 2);
  ASSERT_EQ(savings.size(), 4u);
  EXPECT_EQ(savings[1].amount, 80);
  EXPECT_EQ(savings[1].transaction_amount, 80);
  EXPECT_EQ(savings[1].balance, 80);
  EXPECT_EQ(savings[2].description(), "Balance Adjustment");
  EXPECT_EQ(savings[2].balance, 500);
  EXPECT_FALSE(savings[2].has_amount);
  EXPECT_EQ(savings[3].balance, 500);
  EXPECT_EQ(savings[3].balance, balanceAt(*data, isoDate("2024-05-05"), 2));
  EXPECT_EQ(savings[2].balance, balanceAt(*data, isoDate("2024-05-03"), 2));

  const CategoryTotals byCategory = totalsByCategory(all, false);
  ASSERT_NE(byCategory.find("Food"), nullptr);
  EXPECT_EQ(byCategory.find("Food")->count, 4);
  EXPECT_EQ(byCategory.find("Food")->expenses, 85);
  EXPECT_EQ(byCategory.find("Uncategorized"), nullptr);
  const CategoryTotals byAccount = totalsByCategory(savings, true);
  ASSERT_EQ(byAccount.size(), 1u);
  EXPECT_EQ(byAccount.entries[0].first, "Checking");
  EXPECT_EQ(byAccount.entries[0].second.income, 80);
}

TEST(Register, TotalsKeepFirstInsertionOrder) {
  // Two transactions share a category; the first one's rows come before and
  // after the second's; one row has no transaction at all.
  Transaction food;
  food.category = "Food";
  food.account = "Checking";
  Transaction more = food;
  more.account = "Cash";
  const auto a = std::make_shared<const Transaction>(food), b = std::make_shared<const Transaction>(more);
  std::vector<RegisterRow> rows(5);
  for (RegisterRow& r : rows) r.has_amount = true;
  rows[1].transaction = rows[4].transaction = a;
  rows[2].transaction = b;
  rows[1].amount = 0;  // zero adds nothing but still counts
  rows[2].amount = -5;
  rows[3].is_balance_row = true;
  rows[4].amount = 7;
  const CategoryTotals t = totalsByCategory(rows, false);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.entries[0].first, "Uncategorized");
  EXPECT_EQ(t.entries[1].first, "Food");
  EXPECT_EQ(t.entries[1].second.count, 3);
  EXPECT_EQ(t.entries[1].second.expenses, 5);
  EXPECT_EQ(t.entries[1].second.income, 7);
  const CategoryTotals byAccount = totalsByCategory(rows, true);
  ASSERT_EQ(byAccount.size(), 3u);
  EXPECT_EQ(byAccount.entries[1].first, "Checking");
  EXPECT_EQ(byAccount.entries[1].second.count, 2);
  EXPECT_EQ(byAccount.entries[2].first, "Cash");
  // Both at once give the same.
  CategoryTotals both[2];
  registerTotals(rows, both[0], both[1]);
  for (int k = 0; k < 2; ++k) {
    const CategoryTotals& want = k == 0 ? t : byAccount;
    ASSERT_EQ(both[k].size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(both[k].entries[i].first, want.entries[i].first);
      EXPECT_EQ(both[k].entries[i].second.count, want.entries[i].second.count);
      EXPECT_EQ(both[k].entries[i].second.income, want.entries[i].second.income);
      EXPECT_EQ(both[k].entries[i].second.expenses, want.entries[i].second.expenses);
    }
  }
}

TEST(Register, RecurringSummaryAndSortedCategories) {
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-01-15", -10.5, "Checking", "nth_1_months");
  Transaction& ending = addTx(*data, 2, "2024-01-15", -10.5, "Checking", "nth_1_months");
  ending.has_end_date = true;
  ending.end_date = isoDate("2024-06-30");
  Transaction& early = addTx(*data, 3, "2024-01-15", -10, "Checking", "nth_1_months");
  early.has_end_date = true;
  early.end_date = isoDate("2024-03-01");
  addTx(*data, 4, "2024-01-15", -10, "Checking");
  addAdj(*data, 1, 2, "2024-05-15", "2024-05-15").is_deleted = true;
  const auto rows = recurringSummary(*data, isoDate("2024-04-01"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].occurrence_count, -1);
  EXPECT_EQ(rows[0].total, 0);
  EXPECT_EQ(rows[1].occurrence_count, 2);  // April and June; May deleted
  EXPECT_EQ(rows[1].total, -21);
  EXPECT_EQ(rows[2].occurrence_count, 0);
  EXPECT_EQ(rows[2].total, 0);

  for (const char* name : {"beta", "Alpha", "alpha", "al"}) {
    Category c;
    c.name = name;
    data->categories.push_back(c);
  }
  std::vector<std::string> names;
  for (const Category& c : sortedCategories(*data)) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"al", "Alpha", "alpha", "beta"}));
}

// ---------------------------------------------------------------------------
// Generated budgets: the figures agree with each other and with the
// straightforward ledger.
// ---------------------------------------------------------------------------

testing::BudgetShape smallShape(std::uint64_t seed, int anchors) {
  testing::BudgetShape s;
  s.transactions = 45;
  s.daily = 0.1;
  s.adjusted = 0.3;
  s.anchors = anchors;
  s.first = Date{2000, 1, 1};
  s.years = 6;
  s.seed = seed;
  return s;
}

void expectSameView(const RangeView& got, const RangeView& want, const std::string& what) {
  ASSERT_EQ(got.days.size(), want.days.size()) << what;
  EXPECT_EQ(got.account_id, want.account_id) << what;
  EXPECT_EQ(got.opening, want.opening) << what;
  EXPECT_EQ(got.income, want.income) << what;
  EXPECT_EQ(got.expenses, want.expenses) << what;
  EXPECT_EQ(got.net, want.net) << what;
  for (std::size_t i = 0; i < got.days.size(); ++i) {
    const DayEntry& a = got.days[i];
    const DayEntry& b = want.days[i];
    const std::string at = what + " " + toIso(b.date);
    ASSERT_TRUE(sameDate(a.date, b.date)) << at;
    EXPECT_EQ(a.is_today, b.is_today) << at;
    EXPECT_EQ(a.start_balance, b.start_balance) << at;
    EXPECT_EQ(a.income, b.income) << at;
    EXPECT_EQ(a.expenses, b.expenses) << at;
    EXPECT_EQ(a.net, b.net) << at;
    EXPECT_EQ(a.balance, b.balance) << at;
    EXPECT_EQ(a.computed_balance, b.computed_balance) << at;
    EXPECT_EQ(a.has_anchor, b.has_anchor) << at;
    ASSERT_EQ(a.entries.size(), b.entries.size()) << at;
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
      // The whole record, so that one left over from an earlier data set shows.
      EXPECT_EQ(fullTransaction(*a.entries[k].transaction()), fullTransaction(*b.entries[k].transaction())) << at;
      EXPECT_EQ(a.entries[k].adjustmentId(), b.entries[k].adjustmentId()) << at;
      EXPECT_EQ(a.entries[k].dayNumber(), b.entries[k].dayNumber()) << at;
      EXPECT_EQ(a.entries[k].keptDate().kept, b.entries[k].keptDate().kept) << at;
      EXPECT_EQ(a.entries[k].incoming, b.entries[k].incoming) << at;
      EXPECT_EQ(a.entries[k].uncounted, b.entries[k].uncounted) << at;
      EXPECT_TRUE(sameDate(a.entries[k].date(), b.entries[k].date())) << at;
      EXPECT_EQ(daysFromCivil(a.entries[k].date()), daysFromCivil(a.date)) << at;
      EXPECT_EQ(a.entries[k].amount(), b.entries[k].amount()) << at;
      EXPECT_EQ(std::signbit(a.entries[k].amount()), std::signbit(b.entries[k].amount())) << at;
      EXPECT_EQ(a.entries[k].transactionAmount(), b.entries[k].transactionAmount()) << at;
      EXPECT_EQ(a.entries[k].viewAmount(), b.entries[k].viewAmount()) << at;
      EXPECT_EQ(a.entries[k].is_paid, b.entries[k].is_paid) << at;
      EXPECT_EQ(a.entries[k].transaction()->categoryColor(), b.entries[k].transaction()->categoryColor()) << at;
    }
  }
}

void expectSameAsTheStraightforwardLedger(const BudgetData& dataSet, std::uint64_t seed) {
  {
    const BudgetData* data = &dataSet;
    const Date today = isoDate("2003-07-14");
    const std::int64_t accounts[] = {0, 1, 2, 3, 4, 77};
    for (int m = 0; m < 4; ++m) {
      const Date from{2001 + m, 1 + (m * 5 + static_cast<int>(seed)) % 12, 1};
      const Date to = lastOfMonth(from);
      for (std::int64_t account : accounts) {
        const std::string what = "seed " + std::to_string(seed) + " account " + std::to_string(account) + " " + toIso(from);
        expectSameView(buildRange(*data, from, addDays(to, 6), account, today),
                       reference::buildRange(*data, from, addDays(to, 6), account, today), what);
        const MonthStats a = monthStats(*data, from, to, account, from);
        const MonthStats b = reference::monthStats(*data, from, to, account, from);
        EXPECT_EQ(std::tie(a.opening, a.closing, a.has_current, a.current, a.minimum, a.maximum, a.average),
                  std::tie(b.opening, b.closing, b.has_current, b.current, b.minimum, b.maximum, b.average))
            << what;
        EXPECT_EQ(std::tie(a.income, a.expenses, a.net, a.income_to_date, a.expenses_to_date, a.has_ratio, a.ratio),
                  std::tie(b.income, b.expenses, b.net, b.income_to_date, b.expenses_to_date, b.has_ratio, b.ratio))
            << what;
        const auto rows = registerReport(*data, from, to, account);
        const auto refRows = reference::registerReport(*data, from, to, account);
        ASSERT_EQ(rows.size(), refRows.size()) << what;
        for (std::size_t i = 0; i < rows.size(); ++i) {
          EXPECT_EQ(rows[i].description(), refRows[i].description()) << what;
          EXPECT_TRUE(sameDate(rows[i].date, refRows[i].date)) << what;
          EXPECT_EQ(rows[i].amount, refRows[i].amount) << what;
          EXPECT_EQ(rows[i].balance, refRows[i].balance) << what;
          EXPECT_EQ(rows[i].amount_changed, refRows[i].amount_changed) << what;
        }
      }
    }
    SearchQuery q;
    q.from = isoDate("2001-03-01");
    q.to = isoDate("2003-02-28");
    for (const char* text : {"", "groceries", "item 1"}) {
      for (std::int64_t account : {0, 2}) {
        q.text = text;
        q.account_id = account;
        q.paid = seed % 3;
        const auto got = searchTransactions(*data, q, today);
        const auto want = reference::searchTransactions(*data, q, today);
        ASSERT_EQ(got.size(), want.size()) << "seed " << seed << " text " << text;
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(fullTransaction(*got[i].transaction), fullTransaction(*want[i].transaction));
          EXPECT_TRUE(sameDate(got[i].date(), want[i].date()));
          EXPECT_EQ(got[i].adjustmentId(), want[i].adjustmentId());
          EXPECT_EQ(got[i].amount, want[i].amount);
        }
      }
    }
    const auto balances = accountBalances(*data, today);
    for (const AccountBalance& b : balances) {
      EXPECT_EQ(b.balance, roundCents(reference::balanceAt(*data, today, b.account.id)));
      EXPECT_EQ(b.month_end_balance, roundCents(reference::balanceAt(*data, lastOfMonth(today), b.account.id)));
    }
  }
}

TEST(GeneratedBudgets, AgreeWithTheStraightforwardLedger) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed)
    expectSameAsTheStraightforwardLedger(*generateBudget(smallShape(seed, 6)), seed);
}

// Amounts that are not whole cents round differently when added in another
// order: every figure must still be the one adding each amount in turn gives.
TEST(GeneratedBudgets, AgreeWithTheStraightforwardLedgerWhenAmountsAreNotWholeCents) {
  for (std::uint64_t seed = 21; seed <= 26; ++seed) {
    testing::BudgetShape shape = smallShape(seed, seed % 2 ? 6 : 0);
    shape.oddCents = 0.4;
    expectSameAsTheStraightforwardLedger(*generateBudget(shape), seed);
  }
}

// The register made day by day against the straightforward one that sorts its
// rows: every field of every row, for ranges of one day, across a year end and
// a leap day, a whole year, and one so long that the register sorts instead.
TEST(GeneratedBudgets, RegisterRowForRowAsTheStraightforwardLedger) {
  struct Range {
    const char *from, *to;
  };
  const Range ranges[] = {{"2002-06-15", "2002-06-15"}, {"2001-12-20", "2002-01-10"}, {"2004-02-28", "2004-03-01"},
                          {"2002-01-01", "2002-12-31"}, {"2000-01-01", "2004-12-31"}};
  for (std::uint64_t seed : {3u, 22u, 41u}) {
    testing::BudgetShape shape = smallShape(seed, 8);
    shape.oddCents = seed == 22 ? 0.4 : 0;
    const BudgetDataPtr data = generateBudget(shape);
    for (const Range& r : ranges) {
      for (std::int64_t account : {0, 1, 2, 3, 4, 77}) {
        const auto got = registerReport(*data, isoDate(r.from), isoDate(r.to), account);
        const auto want = reference::registerReport(*data, isoDate(r.from), isoDate(r.to), account);
        const std::string what = "seed " + std::to_string(seed) + " " + r.from + " account " + std::to_string(account);
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) {
          const RegisterRow &a = got[i], &b = want[i];
          ASSERT_TRUE(sameDate(a.date, b.date) && a.description() == b.description() && a.category() == b.category() &&
                      a.account() == b.account() && a.transfer_to_account() == b.transfer_to_account() &&
                      a.has_amount == b.has_amount && a.amount == b.amount && a.amount_changed == b.amount_changed &&
                      a.transaction_amount == b.transaction_amount && a.balance == b.balance &&
                      a.is_balance_row == b.is_balance_row && a.sequence == b.sequence &&
                      a.anchor_amount == b.anchor_amount)
              << what << " row " << i;
        }
      }
    }
  }
  // Longer than the day buckets take: the rows are sorted, with the same result.
  BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2003-05-01", -12.5, "Checking", "nth_1_months");
  addTx(*data, 2, "2003-05-02", 40, "Savings", "", "Checking");
  addAnchor(*data, 1, 1, "2003-05-20", 100);
  for (std::int64_t account : {0, 1}) {
    const auto got = registerReport(*data, isoDate("1900-01-01"), isoDate("9999-12-31"), account);
    const auto want = reference::registerReport(*data, isoDate("1900-01-01"), isoDate("9999-12-31"), account);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].description(), want[i].description()) << i;
      EXPECT_EQ(got[i].balance, want[i].balance) << i;
    }
  }
}

TEST(GeneratedBudgets, FiguresAgreeWithEachOther) {
  for (std::uint64_t seed = 11; seed <= 16; ++seed) {
    for (int anchors : {0, 8}) {
      const BudgetDataPtr data = generateBudget(smallShape(seed, anchors));
      const Date today{2004, 2, 10};
      for (int m = 0; m < 6; ++m) {
        const Date from{2000 + m, 1 + (m * 7 + static_cast<int>(seed)) % 12, 1};
        const Date to = lastOfMonth(from);
        const Date nextFrom = addDays(to, 1);
        std::map<std::int64_t, RangeView> views;
        for (std::int64_t account : {0, 1, 2, 3, 4}) {
          const std::string what = "seed " + std::to_string(seed) + " anchors " + std::to_string(anchors) +
                                   " account " + std::to_string(account) + " " + toIso(from);
          const RangeView v = buildRange(*data, from, to, account, today);
          // A day's balance is balanceAt of that day.
          EXPECT_EQ(v.opening, roundCents(balanceAt(*data, addDays(from, -1), account))) << what;
          for (const DayEntry& d : v.days) {
            ASSERT_EQ(d.balance, roundCents(balanceAt(*data, d.date, account))) << what << " " << toIso(d.date);
          }
          // A month closes where the next opens.
          EXPECT_EQ(monthStats(*data, from, to, account, today).closing,
                    monthStats(*data, nextFrom, lastOfMonth(nextFrom), account, today).opening)
              << what;
          // Search finds every occurrence the view shows.
          SearchQuery q;
          q.account_id = account;
          q.from = from;
          q.to = to;
          std::multiset<std::tuple<std::int64_t, std::int64_t, std::int64_t, double>> shown, found;
          for (const DayEntry& d : v.days) {
            for (const LedgerEntry& e : d.entries) {
              shown.insert({e.transaction()->id, e.dayNumber(), e.adjustmentId(), e.amount()});
            }
          }
          for (const SearchHit& h : searchTransactions(*data, q, today)) {
            found.insert({h.transaction->id, daysFromCivil(h.date()), h.adjustmentId(), h.amount});
          }
          EXPECT_EQ(found, shown) << what;
          views[account] = v;
        }
        if (anchors == 0) {
          // The accounts add up to all accounts, within a cent per account.
          const RangeView& all = views[0];
          for (std::size_t i = 0; i < all.days.size(); ++i) {
            double sum = 0;
            for (std::int64_t account : {1, 2, 3, 4}) sum += views[account].days[i].balance;
            EXPECT_NEAR(sum, all.days[i].balance, 0.04 + 1e-9) << toIso(all.days[i].date);
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The month view in one call, and the cache kept between frames
// ---------------------------------------------------------------------------

RangeView gridAsRange(const std::vector<std::vector<DayEntry>>& rows) {
  RangeView r;
  for (const auto& row : rows) r.days.insert(r.days.end(), row.begin(), row.end());
  return r;
}

void expectSameStats(const MonthStats& a, const MonthStats& b, const std::string& what) {
  EXPECT_EQ(std::tie(a.opening, a.closing, a.has_current, a.current, a.minimum, a.maximum, a.average),
            std::tie(b.opening, b.closing, b.has_current, b.current, b.minimum, b.maximum, b.average))
      << what;
  EXPECT_EQ(std::tie(a.income, a.expenses, a.net, a.income_to_date, a.expenses_to_date, a.has_ratio, a.ratio),
            std::tie(b.income, b.expenses, b.net, b.income_to_date, b.expenses_to_date, b.has_ratio, b.ratio))
      << what;
}

void expectSameMonthView(const MonthView& got, const BudgetData& data, std::int64_t year, std::int64_t month,
                         std::int64_t account, const Date& today, const std::string& what) {
  const auto rows = monthGridDays(data, year, month, account, today);
  ASSERT_EQ(got.rows.size(), rows.size()) << what;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(got.rows[i].size(), 7u) << what;
    for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(got.rows[i][k].in_month, rows[i][k].in_month) << what;
  }
  expectSameView(gridAsRange(got.rows), gridAsRange(rows), what);
  const Date from{year, month, 1};
  expectSameStats(got.stats, monthStats(data, from, lastOfMonth(from), account, today), what);
}

TEST(MonthView, SameAsTheGridAndTheStatisticsApart) {
  // Today before, inside (first, middle, last day) and after the month, with
  // anchors inside the grid's days outside the month too.
  for (std::uint64_t seed = 21; seed <= 24; ++seed) {
    for (int anchors : {0, 12}) {
      const BudgetDataPtr data = generateBudget(smallShape(seed, anchors));
      // Two anchors of one view on one day inside the month: the first counts.
      addAnchor(*data, 900, 1, "2002-05-17", 123.45);
      addAnchor(*data, 901, 1, "2002-05-17", -9);
      for (auto [year, month] : {std::pair<std::int64_t, std::int64_t>{2002, 5}, {2001, 2}, {2003, 8}, {1999, 12}}) {
        const Date first{year, month, 1};
        for (const Date& today : {addDays(first, -3), first, addDays(first, 16), lastOfMonth(first),
                                  addDays(lastOfMonth(first), 1)}) {
          for (std::int64_t account : {0, 1, 3, 77}) {
            const std::string what = "seed " + std::to_string(seed) + " anchors " + std::to_string(anchors) +
                                     " account " + std::to_string(account) + " " + toIso(first) + " today " +
                                     toIso(today);
            expectSameMonthView(monthView(*data, year, month, account, today), *data, year, month, account, today,
                                what);
          }
        }
      }
    }
  }
}

// Without an anchor a balance counts from the first day of 2000, so a grid
// that begins earlier adds up days that no balance counts. The month's
// figures must still be those the month alone gives.
TEST(MonthView, SameAsTheStatisticsWhenTheGridBeginsBeforeBalancesCount) {
  struct Case {
    const char* what;
    const char* on;
    std::int64_t year, month;
    const char* today;
  };
  const Case cases[] = {{"January 2000, whose grid begins in December", "1999-12-28", 2000, 1, "2000-01-10"},
                        {"December 1999", "1999-12-14", 1999, 12, "1999-12-15"},
                        {"a month of the year 567", "0567-12-14", 567, 12, "0567-12-15"},
                        {"a series that runs into 2000", "1999-11-30", 2000, 1, "2000-01-20"}};
  for (const Case& c : cases) {
    BudgetData data;
    addTx(data, 1, c.on, 25, "Checking", std::string_view(c.what).starts_with("a series") ? "nth_1_weeks" : "");
    addTx(data, 2, c.on, -7.5, "Checking");
    for (std::int64_t account : {0, 1}) {
      if (account == 1) {
        data.accounts.emplace_back();
        data.accounts.back().id = 1;
        data.accounts.back().name = "Checking";
      }
      expectSameMonthView(monthView(data, c.year, c.month, account, isoDate(c.today)), data, c.year, c.month,
                          account, isoDate(c.today), std::string(c.what) + " account " + std::to_string(account));
    }
  }
}

// An occurrence whose date is no calendar date (a series begun on 30 February,
// read from a file or the service) stands on the day its day number names, and
// its entry gives the date the occurrence has: the one that addresses it.
TEST(MonthView, AnEntrysDateIsItsOccurrencesDate) {
  const BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2023-01-01", -5, "Checking", "nth_1_years").start_date = Date{2023, 2, 30};
  addTx(*data, 2, "2023-01-01", -6, "Checking").start_date = Date{2024, 4, 31};
  addTx(*data, 3, "2023-01-01", -7, "Checking", "nth_1_months").start_date = Date{2023, 13, 0};
  addTx(*data, 4, "2023-01-31", -8, "Savings", "nth_1_months");
  addAdj(*data, 1, 4, "2024-03-31", "2024-03-31").new_date = Date{2024, 6, 31};
  addTx(*data, 5, "2023-01-01", -9, "Checking").start_date = Date{2024, 0, 0};
  const Date from{2023, 1, 1}, to{2025, 12, 31};
  std::vector<std::string> want;
  for (const Transaction& t : data->transactions)
    for (const Occurrence& o : occurrencesWithAdjustments(*data, t, from, to)) want.push_back(toIso(o.date));
  std::sort(want.begin(), want.end());
  ASSERT_GT(want.size(), 30u);
  auto entryDates = [](const std::vector<DayEntry>& days) {
    std::vector<std::string> got;
    for (const DayEntry& d : days)
      for (const LedgerEntry& e : d.entries) got.push_back(toIso(e.date()));
    std::sort(got.begin(), got.end());
    return got;
  };
  EXPECT_EQ(entryDates(buildRange(*data, from, to, 0, from).days), want);
  // The month screens' views, whose grids cover every day of the years.
  std::vector<DayEntry> grids;
  for (Date m = from; isOnOrBefore(m, to); m = addMonths(m, 1))
    for (const auto& row : monthView(*data, m.year, m.month, 0, from).rows)
      for (const DayEntry& d : row)
        if (d.in_month) grids.push_back(d);
  EXPECT_EQ(entryDates(grids), want);
  EXPECT_EQ(toIso(buildDay(*data, Date{2023, 3, 2}, 0, from).entries.at(0).date()), "2023-02-30");
}

// An entry takes its amount, adjustment and day from its transaction unless
// the occurrence has its own: every kind reads back through each range view
// (plain, the month's, the cache's) and each account view as the
// straightforward ledger gives it.
TEST(MonthView, OccurrencesWithFieldsOfTheirOwnReadBackInEveryView) {
  struct Case {
    const char* name;
    Date month;
    std::function<void(BudgetData&)> add;
  };
  const auto reprice = [](BudgetData& d, std::int64_t tx, const char* day, double amount) {
    TransactionAdjustment& a = addAdj(d, 100 + tx, tx, day, day);
    a.has_amount = true;
    a.amount = amount;
  };
  const Case cases[] = {
      {"plain", {2024, 3, 1}, [](BudgetData& d) { addTx(d, 1, "2024-02-27", -40, "Checking", "nth_1_weeks"); }},
      {"re-priced transfer", {2024, 3, 1},
       [&](BudgetData& d) {
         addTx(d, 1, "2024-03-03", -250, "Checking", "nth_1_weeks", "Savings");
         reprice(d, 1, "2024-03-17", -75.5);
       }},
      {"re-priced to minus zero", {2024, 3, 1},
       [&](BudgetData& d) {
         addTx(d, 1, "2024-03-03", 0, "Savings", "nth_1_weeks");
         reprice(d, 1, "2024-03-10", -0.0);
       }},
      {"paid only", {2024, 3, 1},
       [](BudgetData& d) {
         addTx(d, 1, "2024-03-03", -12, "Savings", "nth_1_weeks", "Checking");
         addAdj(d, 5, 1, "2024-03-24", "2024-03-24").is_paid = true;
       }},
      {"moved into the grid's next month", {2024, 3, 1},
       [](BudgetData& d) {
         addTx(d, 1, "2024-03-03", -9, "Checking", "nth_1_weeks");
         addAdj(d, 5, 1, "2024-03-31", "2024-04-02");
       }},
      {"past 32-bit day numbers", {6000000, 1, 1},
       [](BudgetData& d) {
         addTx(d, 1, "2024-01-01", -20, "Checking", "nth_1_weeks", "Savings").start_date = Date{6000000, 1, 4};
         addTx(d, 2, "2024-01-01", 30, "Savings").start_date = Date{6000000, 1, 20};
       }},
      {"before them", {-6000000, 1, 1},
       [](BudgetData& d) {
         addTx(d, 1, "2024-01-01", -20, "Checking", "nth_1_weeks").start_date = Date{-6000000, 1, 4};
       }},
  };
  for (const Case& k : cases) {
    const BudgetDataPtr data = twoAccounts();
    k.add(*data);
    const MonthGrid g = monthGrid(k.month.year, k.month.month);
    const Date last = addDays(g.first, 7 * g.rows - 1);
    const Date today = addDays(k.month, 9);
    LedgerCache cache;
    for (std::int64_t account : {0, 1, 2}) {
      const std::string what = std::string(k.name) + " account " + std::to_string(account);
      const RangeView want = reference::buildRange(*data, g.first, last, account, today);
      std::size_t listed = 0;
      for (const DayEntry& d : want.days) listed += d.entries.size();
      if (account == 0) {
        ASSERT_GT(listed, 0u) << what;
      }
      expectSameView(buildRange(*data, g.first, last, account, today), want, what + " range");
      const auto asGrid = [&](const MonthView& v) {
        RangeView r = gridAsRange(v.rows);
        r.account_id = want.account_id;
        r.opening = want.opening;
        r.income = want.income;
        r.expenses = want.expenses;
        r.net = want.net;
        return r;
      };
      expectSameView(asGrid(monthView(*data, k.month.year, k.month.month, account, today)), want, what + " month");
      expectSameView(asGrid(*monthView(cache, data, 1, k.month.year, k.month.month, account, today)), want,
                     what + " cached");
    }
  }
}

// The register keeps each occurrence's date as it stands where it is no
// calendar date, on the day its day number names, row for row as the
// straightforward register; the reports, the month grid and the totals agree.
TEST(Register, OccurrencesOnDatesThatAreNoCalendarDates) {
  const BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2023-01-01", -5, "Checking", "nth_1_years").start_date = Date{2023, 2, 30};
  addTx(*data, 2, "2023-01-01", -6, "Checking").start_date = Date{2024, 4, 31};
  addTx(*data, 3, "2023-01-31", -8, "Savings", "nth_1_months");
  addAdj(*data, 1, 3, "2024-03-31", "2024-03-31").new_date = Date{2024, 6, 31};
  addAdj(*data, 2, 3, "2024-04-30", "2024-04-30").new_date = Date{2024, 2, 30};
  data->transaction_adjustments.back().has_amount = true;
  data->transaction_adjustments.back().amount = -9.5;
  addTx(*data, 4, "2024-01-01", 40, "Checking", "", "Savings");
  addAnchor(*data, 1, 1, "2024-05-01", 100);
  for (const auto& [from, to] : {std::pair{"2024-01-01", "2024-12-31"}, {"2023-03-02", "2023-03-02"},
                                 {"2024-06-30", "2024-07-01"}}) {
    for (std::int64_t account : {0, 1, 2}) {
      const auto got = registerReport(*data, isoDate(from), isoDate(to), account);
      const auto want = reference::registerReport(*data, isoDate(from), isoDate(to), account);
      const std::string what = std::string(from) + " account " + std::to_string(account);
      ASSERT_EQ(got.size(), want.size()) << what;
      for (std::size_t i = 0; i < got.size(); ++i) {
        const RegisterRow &a = got[i], &b = want[i];
        EXPECT_TRUE(a.date == b.date && a.description() == b.description() && a.amount == b.amount &&
                    a.amount_changed == b.amount_changed && a.transaction_amount == b.transaction_amount &&
                    a.balance == b.balance && a.kind == b.kind)
            << what << " row " << i << ": " << toIso(a.date) << " against " << toIso(b.date);
      }
    }
  }
  // The rows above include dates that are no calendar dates.
  std::size_t odd = 0;
  for (const RegisterRow& r : reference::registerReport(*data, isoDate("2024-01-01"), isoDate("2024-12-31"), 0)) {
    odd += !r.is_balance_row && !isValidDate(r.date);
  }
  EXPECT_GE(odd, 3u);
}

bool sameRegisterRow(const RegisterRow& a, const RegisterRow& b) {
  return a.date == b.date && a.kind == b.kind && a.description() == b.description() && a.category() == b.category() &&
         a.account() == b.account() && a.transfer_to_account() == b.transfer_to_account() &&
         a.has_amount == b.has_amount && a.amount == b.amount && a.amount_changed == b.amount_changed &&
         a.transaction_amount == b.transaction_amount && a.balance == b.balance &&
         a.is_balance_row == b.is_balance_row && a.sequence == b.sequence && a.anchor_amount == b.anchor_amount &&
         (a.transaction ? a.transaction->id : -1) == (b.transaction ? b.transaction->id : -1);
}

// The report's register makes its rows when asked: read in order, by index in
// any order (a page shows the rows in view), or all at once, every row is the
// one the straightforward register lists, running balance included, also
// where adjustment rows fall on and around every 64th row and where dates are
// no calendar dates.
TEST(Register, RowsMadeOnDemandAreTheRowsListed) {
  const BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2023-12-01", -1.25, "Checking", "nth_1_days").description = "Daily";
  addTx(*data, 2, "2023-01-31", -8.1, "Checking", "nth_1_months").category = "Rent";
  addTx(*data, 3, "2024-01-05", 40, "Savings", "nth_1_weeks", "Checking");
  addTx(*data, 4, "2023-01-01", -5, "Savings", "nth_1_years").start_date = Date{2023, 2, 30};
  addAdj(*data, 1, 2, "2024-04-30", "2024-04-30").new_date = Date{2024, 2, 30};
  data->transaction_adjustments.back().has_amount = true;
  data->transaction_adjustments.back().amount = -9.5;
  // Checking's rows: the starting row, then one a day for the daily one and
  // one more for each anchor, so anchors on every day of a few weeks land on
  // and beside the 64th, 128th and 192nd row (checked below).
  std::int64_t anchorId = 100;
  for (const auto& [first, days] : {std::pair{"2024-02-10", 30}, {"2024-04-10", 30}, {"2024-06-10", 30},
                                              {"2024-08-10", 30}, {"2024-10-10", 30}})
    for (int d = 0; d < days; ++d, ++anchorId)
      addAnchor(*data, anchorId, 1, toIso(addDays(isoDate(first), d)).c_str(), 1000.0 + static_cast<double>(anchorId));
  addTx(*data, 5, "2024-08-01", 3, "Checking");  // a row alone, so that later anchors change places
  addAnchor(*data, 9, 0, "2024-03-03", 77);
  addAnchor(*data, 10, 1, "2024-03-03", 55);
  addAnchor(*data, 11, 1, "2024-03-03", 66);  // the second of a day does not count
  for (std::int64_t account : {0, 1, 2}) {
    const std::string what = "account " + std::to_string(account);
    MonthStats stats;
    std::vector<BalancePoint> series;
    RegisterRows made;
    std::shared_ptr<ReportScratch> scratch;
    reportFigures(*data, isoDate("2024-01-01"), isoDate("2024-12-31"), account, isoDate("2024-06-15"), stats, series, made, scratch);
    const RegisterRows& rows = made;
    ASSERT_TRUE(rows.store) << what;
    const auto want = reference::registerReport(*data, isoDate("2024-01-01"), isoDate("2024-12-31"), account);
    ASSERT_EQ(rows.size(), want.size()) << what;
    ASSERT_GT(want.size(), account == 2 ? 50u : 300u) << what;
    if (account == 1) {
      std::set<std::size_t> places;  // of the adjustment rows, about every 64th row
      for (std::size_t k = 1; k < want.size(); ++k)
        if (want[k].kind == RegisterRowKind::adjustment) places.insert(k % 64);
      EXPECT_TRUE(places.count(63) && places.count(0) && places.count(1));
    }
    std::size_t i = 0;
    for (const RegisterRow& r : rows) {
      ASSERT_TRUE(sameRegisterRow(r, want[i])) << what << " row " << i << " in order";
      ++i;
    }
    EXPECT_EQ(i, want.size());
    for (std::size_t k = want.size(); k-- > 0;)
      ASSERT_TRUE(sameRegisterRow(rows[k], want[k])) << what << " row " << k << " by index";
    const std::vector<RegisterRow> all = rows.formed();
    ASSERT_EQ(all.size(), want.size());
    for (std::size_t k = 0; k < all.size(); ++k) ASSERT_TRUE(sameRegisterRow(all[k], want[k])) << what << " row " << k;
    EXPECT_TRUE(sameRegisterRow(rows.front(), want.front()) && sameRegisterRow(rows.back(), want.back())) << what;

    // The totals and each month's net from the compact rows, as over the rows.
    CategoryTotals byCategory, byAccount;
    registerTotals(rows, byCategory, byAccount);
    for (const auto& [totals, wanted] : {std::pair{&byCategory, totalsByCategory(want, false)},
                                         std::pair{&byAccount, totalsByCategory(want, true)}}) {
      ASSERT_EQ(totals->entries.size(), wanted.entries.size()) << what;
      for (std::size_t k = 0; k < wanted.entries.size(); ++k) {
        EXPECT_EQ(totals->entries[k].first, wanted.entries[k].first) << what;
        EXPECT_EQ(std::tie(totals->entries[k].second.income, totals->entries[k].second.expenses,
                           totals->entries[k].second.count),
                  std::tie(wanted.entries[k].second.income, wanted.entries[k].second.expenses,
                           wanted.entries[k].second.count))
            << what << " " << wanted.entries[k].first;
      }
    }
    std::map<std::pair<std::int64_t, std::int64_t>, double> nets;  // the rows' order within a month
    for (const RegisterRow& r : want)
      if (!r.is_balance_row) nets[{r.date.year, r.date.month}] += r.amount;
    const auto gotNets = registerMonthNets(rows);
    using Nets = std::map<std::pair<std::int64_t, std::int64_t>, double>;
    EXPECT_EQ(Nets(gotNets.begin(), gotNets.end()), nets) << what;

    // The money columns' lowest and highest figures from the compact rows, as
    // over the rows: the amounts of the rows that are not balance rows, and
    // every running balance, the adjustments' included.
    std::vector<double> amounts, balances;
    for (const RegisterRow& r : want) {
      if (r.has_amount && !r.is_balance_row) amounts.push_back(r.amount);
      balances.push_back(r.balance);
    }
    const RegisterFigures figures = registerFigures(rows);
    ASSERT_TRUE(figures.amounts.any && figures.balances.any) << what;
    EXPECT_EQ(figures.amounts.low, *std::min_element(amounts.begin(), amounts.end())) << what;
    EXPECT_EQ(figures.amounts.high, *std::max_element(amounts.begin(), amounts.end())) << what;
    EXPECT_EQ(figures.balances.low, *std::min_element(balances.begin(), balances.end())) << what;
    EXPECT_EQ(figures.balances.high, *std::max_element(balances.begin(), balances.end())) << what;
    const RegisterFigures whole = registerFigures(RegisterRows(want));
    EXPECT_EQ(std::tie(whole.amounts.low, whole.amounts.high, whole.balances.low, whole.balances.high),
              std::tie(figures.amounts.low, figures.amounts.high, figures.balances.low, figures.balances.high))
        << what;
  }
}

// A row handed out, a copy of the register, or the register itself with a
// row changed keeps what it showed when the register is computed again in
// place over changed transactions.
TEST(Register, RowsKeptOutliveTheNextComputation) {
  const BudgetDataPtr data = twoAccounts();
  addTx(*data, 1, "2024-01-01", -3, "Checking", "nth_1_days");
  addAnchor(*data, 1, 1, "2024-01-10", 50);
  std::shared_ptr<ReportScratch> scratch;
  MonthStats stats;
  std::vector<BalancePoint> series;
  RegisterRows rows;
  const auto compute = [&] {
    reportFigures(*data, isoDate("2024-01-01"), isoDate("2024-03-31"), 1, isoDate("2024-01-15"), stats, series, rows, scratch);
  };
  const auto rename = [&](const char* description, double amount) {
    data->transactions[0].description = description;
    data->transactions[0].amount = amount;
  };
  addTx(*data, 2, "2023-01-01", -7, "Savings", "nth_1_years");  // recurring, not listed in Checking's register
  // A row alone outlives the next computation; so do the recurring rows,
  // which share the register's copy where it lists their transaction.
  compute();
  const RegisterRow row = rows[5];
  const std::vector<RecurringRow> recurring = recurringSummary(*data, isoDate("2024-01-15"), scratch.get());
  ASSERT_EQ(recurring.size(), 2u);
  EXPECT_EQ(recurring[0].transaction.get(), row.transaction.get());
  EXPECT_EQ(recurring[1].transaction->id, 2);
  rename("Second", -4);
  compute();
  EXPECT_EQ(rows[5].description(), "Second");
  EXPECT_EQ(rows[5].amount, -4);
  EXPECT_EQ(row.description(), "Tx 1");
  EXPECT_EQ(row.amount, -3);
  EXPECT_EQ(recurring[0].transaction->description, "Tx 1");
  EXPECT_EQ(recurring[0].transaction->amount, -3);
  EXPECT_EQ(recurring[1].transaction->description, "Tx 2");
  const std::vector<RecurringRow> again = recurringSummary(*data, isoDate("2024-01-15"), scratch.get());
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].transaction->description, "Second");
  EXPECT_EQ(again[0].transaction.get(), rows[5].transaction.get());
  // So do a copy of the register, one made whole and added to, and its rows
  // formed and changed.
  const RegisterRows copy = rows;
  RegisterRows changed = rows;
  changed.push_back(RegisterRow{});  // made whole first
  std::vector<RegisterRow> edited = rows.formed();
  edited[3].amount = 1234;
  rename("Third", -5);
  compute();
  EXPECT_EQ(rows[5].description(), "Third");
  ASSERT_EQ(copy.size(), rows.size());
  for (std::size_t i = 1; i + 1 < copy.size(); ++i) {
    if (copy[i].is_balance_row) continue;
    ASSERT_EQ(copy[i].description(), "Second") << i;
    ASSERT_EQ(copy[i].amount, -4) << i;
  }
  ASSERT_EQ(changed.size(), copy.size() + 1);
  EXPECT_FALSE(changed.store);
  EXPECT_EQ(changed[4].description(), "Second");
  EXPECT_EQ(changed[4].balance, copy[4].balance);
  ASSERT_EQ(edited.size(), copy.size());
  EXPECT_EQ(edited[3].amount, 1234);
  EXPECT_EQ(edited[4].description(), "Second");
  EXPECT_EQ(edited[4].balance, copy[4].balance);
}

// Registers of every size around the balance checkpoints (none, one, 63, 64
// and 65 occurrence rows and the next multiples), with same-day rows in
// listing order, rows of another account filtered out and an adjustment as
// the first or the last row before the closing one: each row read in order
// and by index is the straightforward register's, and reading by index leaves
// the register compact.
TEST(Register, RowsOfEverySizeAroundTheCheckpoints) {
  struct Case {
    int occurrences;
    const char* anchor;  // "" for none
  };
  const Case cases[] = {{0, ""},           {0, "2024-12-31"}, {1, ""},  {1, "2024-01-01"}, {62, ""},
                        {63, ""},          {63, "2024-12-31"}, {64, ""}, {65, "2024-01-01"}, {127, ""},
                        {128, "2024-06-01"}, {129, ""}};
  for (const Case& c : cases) {
    const BudgetDataPtr data = twoAccounts();
    addTx(*data, 1, "2023-05-01", 1000.01, "Checking");  // the opening balance
    // Listed out of date order; from 100 on, days repeat, so ties keep their
    // listing order. Every fifth is another account's.
    for (int k = 0; k < c.occurrences; ++k)
      addTx(*data, 10 + k, toIso(addDays(isoDate("2024-01-01"), (k * 37) % 100 * 3)).c_str(),
            0.35 - 1.1 * (k % 7), k % 5 == 4 ? "Savings" : "Checking");
    if (*c.anchor) addAnchor(*data, 1, 1, c.anchor, 17.3);
    for (const std::int64_t account : {0, 1}) {
      const std::string what = std::to_string(c.occurrences) + " occurrences, anchor '" + c.anchor + "', account " +
                               std::to_string(account);
      MonthStats stats;
      std::vector<BalancePoint> series;
      RegisterRows rows;  // not const: reading by index must not make it whole
      std::shared_ptr<ReportScratch> scratch;
      reportFigures(*data, isoDate("2024-01-01"), isoDate("2024-12-31"), account, isoDate("2024-06-15"), stats, series,
                    rows, scratch);
      const auto want = reference::registerReport(*data, isoDate("2024-01-01"), isoDate("2024-12-31"), account);
      ASSERT_TRUE(rows.store) << what;
      ASSERT_EQ(rows.size(), want.size()) << what;
      EXPECT_EQ(rows.empty(), want.empty()) << what;
      std::size_t i = 0;
      for (const RegisterRow& r : rows) {
        ASSERT_LT(i, want.size()) << what;
        ASSERT_TRUE(sameRegisterRow(r, want[i])) << what << " row " << i << " in order";
        ++i;
      }
      EXPECT_EQ(i, want.size()) << what;
      for (std::size_t k = want.size(); k-- > 0;)
        ASSERT_TRUE(sameRegisterRow(rows[k], want[k])) << what << " row " << k << " by index";
      EXPECT_TRUE(sameRegisterRow(rows.front(), want.front()) && sameRegisterRow(rows.back(), want.back())) << what;
      EXPECT_TRUE(rows.store) << what << ": made whole by reading";
    }
  }
}

// March 2024's month view of data: every listed record shows its own
// transaction, texts and category colour; gives the number of records, or 0
// after the first that does not.
std::size_t shownRecordsMatching(const BudgetData& data) {
  const CategoryColors colors = categoryColors(data);
  const MonthView view = monthView(data, 2024, 3, 0, isoDate("2024-03-15"));
  std::size_t seen = 0;
  for (const auto& row : view.rows) {
    for (const DayEntry& d : row) {
      for (const LedgerEntry& e : d.entries) {
        const Transaction& t = data.transactions[static_cast<std::size_t>(e.transaction()->id - 1)];
        if (!(fullTransaction(*e.transaction()) == t) ||
            e.transaction()->categoryColor() != categoryColorFor(colors, t.category)) {
          ADD_FAILURE() << t.id << " account " << e.transaction()->account() << " category " << e.transaction()->category()
                        << " rule " << e.transaction()->recurringPeriod() << " colour " << e.transaction()->categoryColor();
          return 0;
        }
        ++seen;
      }
    }
  }
  return seen;
}

// The month grid's records show each transaction's own texts and its
// category's colour also where names repeat across kinds (a category named
// like an account) and where a month lists more names than are looked up
// first.
TEST(MonthView, RecordsShowTheirOwnTextsAndColoursAcrossManyNames) {
  const BudgetDataPtr data = twoAccounts();
  for (int i = 0; i < 70; ++i) {
    Category c;
    c.id = i + 1;
    c.name = i == 0 ? "Checking" : "Category " + std::to_string(i);
    if (i % 3 != 0) c.color = "#0000" + std::to_string(10 + i);
    data->categories.push_back(c);
    Account a;
    a.id = 100 + i;
    a.name = i % 5 == 0 ? "Checking" : "Account " + std::to_string(i % 60);
    data->accounts.push_back(a);
  }
  std::int64_t id = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 80; ++i) {
      Transaction& t = addTx(*data, ++id, "2024-03-01", -1 - i, i % 7 == 0 ? "Checking" : "Account x",
                             i % 2 ? "nth_1_weeks" : "", i % 9 == 0 ? "Checking" : "");
      t.account = i % 4 == 0 ? "Checking" : "Account " + std::to_string((i * 7 + round) % 65);
      t.category = i % 11 == 0 ? (round == 0 ? "CHECKING" : "Checking")
                               : (i % 13 == 0 ? "" : "category " + std::to_string((i * 3 + round) % 75));
      t.start_date = Date{2024, 3, 1 + (i + round) % 28};
    }
  }
  EXPECT_GT(shownRecordsMatching(*data), 240u);
}

// A month's records keep most fields in a few bits each and copy whole the
// transactions whose fields do not fit: every field at and past each limit
// reads back exact, through the month view and the plain range and day.
TEST(MonthView, RecordsReadBackEveryFieldAtAndPastTheirLimits) {
  const BudgetDataPtr data = twoAccounts();
  Category food;
  food.id = 1;
  food.name = "Food";
  food.color = "#102030";
  data->categories.push_back(food);
  Category none;  // a category named "" gives the uncategorized its colour
  none.id = 2;
  none.color = "#405060";
  data->categories.push_back(none);
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 37));  // NUL and high bytes among them
  const auto text = [&](std::size_t n) {
    std::string s;
    while (s.size() < n) s += bytes;
    s.resize(n);
    return s;
  };
  struct Case {
    const char* what;
    std::function<void(Transaction&)> set;
  };
  const Case cases[] = {
      {"plain", [](Transaction&) {}},
      {"empty description", [](Transaction& t) { t.description.clear(); }},
      {"127-byte description", [&](Transaction& t) { t.description = text(127); }},
      {"128-byte description", [&](Transaction& t) { t.description = text(128); }},
      {"16383-byte description", [&](Transaction& t) { t.description = text(16383); }},
      {"16384-byte description", [&](Transaction& t) { t.description = text(16384); }},
      {"200000-byte description", [&](Transaction& t) { t.description = text(200000); }},
      {"texts with NUL and high bytes", [&](Transaction& t) {
         t.category = text(20);
         t.account = text(9);
         t.recurring_period = std::string("nth_1_weeks\0\xff", 13);
       }},
      {"category named \"\"", [](Transaction& t) { t.category.clear(); }},
      {"category with a colour", [](Transaction& t) { t.category = "FOOD"; }},
      {"unknown category", [](Transaction& t) { t.category = "Elsewhere"; }},
      {"transfer", [](Transaction& t) { t.transfer_to_account = "Savings"; }},
      {"icon 32767", [](Transaction& t) { t.icon_id = 32767; }},
      {"icon 32768", [](Transaction& t) { t.icon_id = 32768; }},
      {"icon -32768", [](Transaction& t) { t.icon_id = -32768; }},
      {"icon -32769", [](Transaction& t) { t.icon_id = -32769; }},
      {"icon of 64 bits", [](Transaction& t) { t.icon_id = INT64_MIN; }},
      {"icon of 64 bits, high", [](Transaction& t) { t.icon_id = INT64_MAX; }},
      {"ends in the month", [](Transaction& t) {
         t.has_end_date = true;
         t.end_date = Date{2024, 3, 30};
       }},
      {"end date no calendar date", [](Transaction& t) { t.end_date = Date{2024, 2, 30}; }},
      {"end date month 13", [](Transaction& t) { t.end_date = Date{2024, 13, 1}; }},
      {"end date day 0", [](Transaction& t) { t.end_date = Date{2024, 4, 0}; }},
      {"end date year 0 day 1", [](Transaction& t) { t.end_date = Date{0, 0, 1}; }},
      {"end date month 15, day 31", [](Transaction& t) { t.end_date = Date{2024, 15, 31}; }},
      {"end date month 16", [](Transaction& t) { t.end_date = Date{2024, 16, 1}; }},
      {"end date day 32", [](Transaction& t) { t.end_date = Date{2024, 1, 32}; }},
      {"end date month -1", [](Transaction& t) { t.end_date = Date{2024, -1, 1}; }},
      {"end date day -1", [](Transaction& t) { t.end_date = Date{2024, 1, -1}; }},
      {"end date year 4194303", [](Transaction& t) { t.end_date = Date{4194303, 12, 31}; }},
      {"end date year 4194304", [](Transaction& t) { t.end_date = Date{4194304, 1, 1}; }},
      {"end date year -4194304", [](Transaction& t) { t.end_date = Date{-4194304, 1, 1}; }},
      {"end date year -4194305", [](Transaction& t) { t.end_date = Date{-4194305, 12, 31}; }},
      {"end date of 64 bits", [](Transaction& t) { t.end_date = Date{INT64_MAX, INT64_MIN, 7}; }},
      {"end date 29 February", [](Transaction& t) { t.end_date = Date{2000, 2, 29}; }},
      {"negative zero amount", [](Transaction& t) { t.amount = -0.0; }},
      {"adjustment, demo, early, on business days", [](Transaction& t) {
         t.is_adjustment = t.is_demo = t.pay_early = t.pay_on_business_day = true;
       }},
      {"not recurring", [](Transaction& t) {
         t.is_recurring = false;
         t.recurring_period.clear();
       }},
      {"recurring flag without a rule", [](Transaction& t) { t.recurring_period.clear(); }},
  };
  std::int64_t id = 0;
  for (const Case& c : cases) {
    for (int flags = 0; flags < 2; ++flags) {
      ++id;
      Transaction& t = addTx(*data, id, "2024-03-12", -5 - id, "Checking", "nth_1_weeks");
      t.category = "Food";
      t.icon_id = 7;
      t.is_demo = flags == 1;
      t.pay_early = flags == 1;
      c.set(t);
    }
  }
  const std::size_t records = shownRecordsMatching(*data);
  EXPECT_GT(records, 2 * std::size(cases));
  // The plain range and day views make their records the same way.
  const CategoryColors colors = categoryColors(*data);
  {
    const Date day{2024, 3, 12};  // every case starts here
    const DayEntry d = buildDay(*data, day, 0, day);
    std::set<std::int64_t> seen;
    for (const LedgerEntry& e : d.entries) {
      const Transaction& t = data->transactions[static_cast<std::size_t>(e.transaction()->id - 1)];
      const std::string what = cases[static_cast<std::size_t>(t.id - 1) / 2].what;
      EXPECT_EQ(fullTransaction(*e.transaction()), t) << what;
      EXPECT_EQ(e.transaction()->categoryColor(), categoryColorFor(colors, t.category)) << what;
      EXPECT_EQ(std::signbit(e.transaction()->amount), std::signbit(t.amount)) << what;
      seen.insert(t.id);
    }
    EXPECT_EQ(seen.size(), 2 * std::size(cases));
  }
}

// More names than a record's compact form can point at (every category new,
// the other texts shared): the records past them are copied whole and read
// back the same.
TEST(MonthView, RecordsPastTheSharedNamesReadBackWhole) {
  const BudgetDataPtr data = twoAccounts();
  for (std::int64_t id = 1; id <= 34000; ++id) {
    Transaction& t = addTx(*data, id, "2024-03-14", -1, "Checking");
    t.category = "category " + std::to_string(id);
  }
  EXPECT_EQ(shownRecordsMatching(*data), 34000u);
}

// A month's records take room for their descriptions at a typical size
// before the first is made: descriptions of every length up to well past it
// (and past the sizes copied in place) read back whole, on a fresh thread and
// on one whose last view listed a few short ones.
TEST(MonthView, DescriptionsPastTheRoomTakenAheadReadBackWhole) {
  const BudgetDataPtr data = twoAccounts();
  for (std::int64_t id = 1; id <= 600; ++id) {
    Transaction& t = addTx(*data, id, "2024-03-14", -1, "Checking");
    const std::size_t length = static_cast<std::size_t>(id % 5 == 0 ? 200 + id : id % 41);
    t.description = std::to_string(id) + std::string(length, static_cast<char>('a' + id % 26));
  }
  const BudgetDataPtr few = twoAccounts();
  for (std::int64_t id = 1; id <= 3; ++id) addTx(*few, id, "2024-03-14", -1, "Checking").description = "x";
  std::size_t fresh = 0, afterFew = 0, fewSeen = 0;
  std::thread([&] { fresh = shownRecordsMatching(*data); }).join();
  std::thread([&] {
    fewSeen = shownRecordsMatching(*few);
    afterFew = shownRecordsMatching(*data);
  }).join();
  EXPECT_EQ(fresh, 600u);
  EXPECT_EQ(fewSeen, 3u);
  EXPECT_EQ(afterFew, 600u);
}

// The names a month's records share are stored once and found by their size
// and bytes: texts of every length up to 40 that differ from each other in one
// byte at any place, each in every role, keep their own bytes.
TEST(MonthView, SharedNamesOfEveryLengthDifferingInOneByteStayApart) {
  const BudgetDataPtr data = twoAccounts();
  std::vector<std::string> texts;
  for (std::size_t n = 1; n <= 40; ++n) {
    const std::string base(n, 'a');
    texts.push_back(base);
    for (std::size_t at = 0; at < n; ++at) {
      std::string other = base;
      other[at] = 'b';
      texts.push_back(other);
    }
  }
  for (const std::string& name : texts) {
    Category c;
    c.id = static_cast<std::int64_t>(data->categories.size()) + 1;
    c.name = name;
    c.color = "#" + std::to_string(100000 + c.id);
    data->categories.push_back(c);
  }
  std::int64_t id = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each role takes the texts in another order, so that one record's texts differ.
    const std::string& a = texts[i];
    const std::string& b = texts[(i * 7 + 3) % texts.size()];
    const std::string& c = texts[(i * 13 + 5) % texts.size()];
    Transaction& t = addTx(*data, ++id, "2024-03-01", -1 - static_cast<double>(i), "x", "", "");
    t.account = a;
    t.transfer_to_account = i % 3 == 0 ? b : "";
    t.category = c;
    t.description = b;
    // A rule no reading knows: the series is its start date alone.
    t.is_recurring = true;
    t.recurring_period = i % 2 ? a : c;
    t.start_date = Date{2024, 3, 1 + static_cast<std::int64_t>(i % 28)};
  }
  EXPECT_EQ(shownRecordsMatching(*data), texts.size());
}

// A plain range view starts its table of shared names small and grows it as
// names come: hundreds of categories, accounts and rules in one month, each
// record still reads its own texts and colour.
TEST(BuildRange, RecordsReadTheirOwnNamesAsTheirTableGrows) {
  const BudgetDataPtr data = twoAccounts();
  for (int i = 0; i < 300; ++i) {
    Category c;
    c.id = i + 1;
    c.name = "Category " + std::to_string(i);
    c.color = "#" + std::to_string(200000 + i);
    data->categories.push_back(c);
    Transaction& t = addTx(*data, i + 1, "2024-03-01", -1 - i, "Checking", i % 2 ? "nth_1_weeks" : "");
    t.account = "Account " + std::to_string(i % 150);
    t.category = c.name;
    t.recurring_period = i % 3 == 0 ? "nth_" + std::to_string(1 + i) + "_days" : t.recurring_period;
    t.start_date = Date{2024, 3, 1 + i % 28};
  }
  const CategoryColors colors = categoryColors(*data);
  const RangeView r = buildRange(*data, Date{2024, 3, 1}, Date{2024, 3, 31}, 0, Date{2024, 3, 15});
  std::set<std::int64_t> seen;
  for (const DayEntry& d : r.days) {
    for (const LedgerEntry& e : d.entries) {
      const Transaction& t = data->transactions[static_cast<std::size_t>(e.transaction()->id - 1)];
      ASSERT_EQ(fullTransaction(*e.transaction()), t) << t.id;
      ASSERT_EQ(e.transaction()->categoryColor(), categoryColorFor(colors, t.category)) << t.id;
      seen.insert(t.id);
    }
  }
  EXPECT_EQ(seen.size(), data->transactions.size());
}

// Past about 1e17 a double no longer holds cents, and the same additions from
// another start (the grid's opening and its days before the month, against the
// month's own opening) round otherwise: the header's figures are still
// monthStats' own.
TEST(MonthView, StatisticsAreMonthStatsAlsoPastTheCentsADoubleHolds) {
  const BudgetDataPtr data = twoAccounts();
  addAnchor(*data, 1, 0, "2024-01-01", 123456789012345678.0);
  addAnchor(*data, 2, 1, "2024-01-01", 98765432109876543.0);
  addTx(*data, 1, "2024-01-02", 10, "Checking", "nth_1_days");
  addTx(*data, 2, "2024-01-03", -7, "Checking", "nth_1_days");
  addTx(*data, 3, "2024-01-05", 5.5, "Savings", "nth_2_days");
  addTx(*data, 4, "2024-01-04", -3.25, "Checking", "nth_3_days");
  for (std::int64_t month = 1; month <= 12; ++month) {
    const Date first{2024, month, 1};
    for (const Date& today : {addDays(first, 9), addDays(first, -40)}) {
      for (std::int64_t account : {0, 1, 2}) {
        const std::string what = "account " + std::to_string(account) + " " + toIso(first) + " today " + toIso(today);
        expectSameStats(monthView(*data, 2024, month, account, today).stats,
                        monthStats(*data, first, lastOfMonth(first), account, today), what);
      }
    }
  }
}

// Balances of tens of trillions step by more than a cent in a double, so the
// grid's days, carried on from the grid's opening, round otherwise than the
// month's own days from the month's opening; every amount is still whole
// cents, so the month's opening and today's balance are exact sums. The
// header's figures are monthStats' own, made plain and through the cache:
// daily runs, a transfer seen from both ends (and not at all by the
// all-accounts view), occurrences with amounts of their own, and anchors of
// the view where the grid begins, before the month, and in the month before
// and after today.
TEST(MonthView, StatisticsAreMonthStatsWhereBalancesOutgrowCents) {
  struct Anchor {
    const char* what;
    std::int64_t offset;  // days from the month's first day
    bool fromGrid;        // counted from the day before the grid instead
  };
  const Anchor anchors[] = {{"no anchor near", 0, false},
                            {"an anchor the day before the grid", 0, true},
                            {"an anchor before the month", -2, false},
                            {"an anchor on the 4th", 3, false},
                            {"an anchor on the 21st", 20, false}};
  for (const Anchor& at : anchors) {
    for (std::int64_t month : {2, 5, 9}) {
      const Date first{2024, month, 1};
      const MonthGrid g = monthGrid(2024, month);
      if (at.fromGrid && sameDate(g.first, first)) continue;
      for (std::int64_t account : {0, 1, 2}) {
        const BudgetDataPtr data = twoAccounts();
        addAnchor(*data, 1, account, "2024-01-01", 70000000000000.0);
        addTx(*data, 1, "2024-01-02", 0.1, "Checking", "nth_1_days");
        addTx(*data, 2, "2024-01-03", -0.07, "Checking", "nth_3_days");
        addTx(*data, 3, "2024-01-05", 5.55, "Savings", "nth_2_days");
        addTx(*data, 4, "2024-01-04", 12.34, "Checking", "nth_1_weeks", "Savings");
        addTx(*data, 5, "2024-01-06", -3.21, "Checking", "nth_1_weeks");
        for (std::int64_t k = 0; k < 40; ++k) {
          const std::string day = toIso(addDays(Date{2024, 1, 6}, 7 * k));
          TransactionAdjustment& a = addAdj(*data, 10 + k, 5, day.c_str(), day.c_str());
          a.has_amount = k % 3 == 0;
          a.amount = static_cast<double>(-k) / 100;
          a.is_paid = k % 3 == 1;
        }
        const Date anchorDay = addDays(at.fromGrid ? addDays(g.first, -1) : first, at.offset);
        if (at.offset != 0 || at.fromGrid) addAnchor(*data, 2, account, toIso(anchorDay).c_str(), 69999999999999.99);
        LedgerCache cache;
        for (const Date& today : {addDays(first, 9), first, lastOfMonth(first), addDays(first, -1)}) {
          const std::string what = std::string(at.what) + " " + toIso(first) + " account " + std::to_string(account) +
                                   " today " + toIso(today);
          expectSameMonthView(monthView(*data, 2024, month, account, today), *data, 2024, month, account, today,
                              what);
          expectSameStats(monthView(cache, data, 1, 2024, month, account, today)->stats,
                          monthStats(*data, first, lastOfMonth(first), account, today), what + " cached");
        }
      }
    }
  }
}

// Three whole-cent amounts of 0.10 before the grid add up in turn to
// 0.30000000000000004, not 0.3; one amount inside the grid that is not whole
// cents carries that difference to another cent. Whether the amount is the
// first of its series, a later one of its own, or a transfer's seen from its
// destination, the days carry on the sum in turn, as the straightforward
// ledger does.
TEST(MonthView, AnAmountInsideThatIsNotWholeCentsKeepsTheOpeningInTurn) {
  struct Case {
    const char* what;
    std::function<void(BudgetData&)> add;
    std::int64_t account;
    const char* day;
    double balance;  // that day's, the opening summed in turn
  };
  const auto oneOff = [](BudgetData& d) { addTx(d, 10, "2024-04-10", 0.145, "Checking"); };
  const auto incoming = [](BudgetData& d) { addTx(d, 10, "2024-04-10", -0.145, "Savings", "", "Checking"); };
  const auto adjusted = [](BudgetData& d) {
    Transaction& t = addTx(d, 10, "2024-04-02", -0.5, "Checking", "nth_1_days");
    t.has_end_date = true;
    t.end_date = isoDate("2024-04-03");
    TransactionAdjustment& a = addAdj(d, 1, 10, "2024-04-03", "2024-04-03");
    a.has_amount = true;
    a.amount = 0.005;
  };
  const Case cases[] = {
      {"first of its series", oneOff, 0, "2024-04-10", 0.45},
      {"first of its series, one account", oneOff, 1, "2024-04-10", 0.45},
      {"a transfer into the view", incoming, 1, "2024-04-10", 0.45},
      {"a later occurrence's own", adjusted, 0, "2024-04-03", -0.19},
      {"a later occurrence's own, one account", adjusted, 1, "2024-04-03", -0.19},
  };
  for (const Case& c : cases) {
    const BudgetDataPtr data = twoAccounts();
    addTx(*data, 1, "2024-03-01", 0.1, "Checking");
    addTx(*data, 2, "2024-03-02", 0.1, "Checking");
    addTx(*data, 3, "2024-03-03", 0.1, "Checking");
    c.add(*data);
    const Date today = isoDate("2024-04-20");
    const MonthView view = monthView(*data, 2024, 4, c.account, today);
    const MonthGrid g = monthGrid(2024, 4);
    const RangeView want = reference::buildRange(*data, g.first, addDays(g.first, 7 * g.rows - 1), c.account, today);
    std::size_t k = 0;
    bool seen = false;
    for (const auto& row : view.rows) {
      for (const DayEntry& d : row) {
        ASSERT_LT(k, want.days.size()) << c.what;
        EXPECT_EQ(d.balance, want.days[k].balance) << c.what << " " << toIso(d.date);
        EXPECT_EQ(d.start_balance, want.days[k].start_balance) << c.what << " " << toIso(d.date);
        if (sameDate(d.date, isoDate(c.day))) {
          EXPECT_EQ(d.balance, c.balance) << c.what;
          seen = true;
        }
        ++k;
      }
    }
    EXPECT_TRUE(seen) << c.what;
    expectSameStats(view.stats, monthStats(*data, isoDate("2024-04-01"), isoDate("2024-04-30"), c.account, today),
                    c.what);
  }
}

// Views made one after another on a thread share its working lists: a large
// data set, an empty one and a small one in turn, on two threads, each give
// the straightforward ledger's figures (nothing of the call before lingers).
TEST(MonthView, ViewsInTurnOnTwoThreads) {
  testing::BudgetShape large = smallShape(41, 6);
  large.transactions = 400;
  large.daily = 0.3;
  const BudgetDataPtr sets[] = {generateBudget(large), newBudgetData(), generateBudget(smallShape(42, 0)),
                                generateBudget(large)};
  const Date today{2002, 5, 16};
  const auto inTurn = [&](const std::string& thread) {
    for (std::size_t i = 0; i < std::size(sets); ++i) {
      for (std::int64_t account : {0, 1}) {
        expectSameMonthView(monthView(*sets[i], 2002, 5, account, today), *sets[i], 2002, 5, account, today,
                            thread + " set " + std::to_string(i) + " account " + std::to_string(account));
      }
    }
  };
  inTurn("first thread");
  std::thread other(inTurn, "second thread");
  other.join();
  inTurn("first thread again");
}

// A thread's plain month views reuse the records of the last one once nobody
// holds them: views and entries kept while later ones are made (the later
// ones larger, with other texts) still read their own transactions, and each
// view made over the storage of one let go reads its own.
TEST(MonthView, ViewsKeptWhileLaterOnesAreMadeReadTheirOwn) {
  testing::BudgetShape large = smallShape(51, 4);
  large.transactions = 300;
  large.daily = 0.3;
  const BudgetDataPtr small = generateBudget(smallShape(52, 2));
  const BudgetDataPtr big = generateBudget(large);
  const BudgetDataPtr renamed = generateBudget(large);
  for (Transaction& t : renamed->transactions) {
    t.description = "Renamed " + t.description + " with a longer description than before";
    t.category = t.category.empty() ? "" : t.category + " (moved)";
    t.account = t.account + " 2";
  }
  const Date today{2002, 5, 16};
  const auto made = [&](const BudgetDataPtr& data) { return monthView(*data, 2002, 5, 0, today); };
  const auto firstEntry = [](const MonthView& v) {
    for (const auto& row : v.rows) {
      for (const DayEntry& d : row) {
        if (!d.entries.empty()) return keepEntry(d, d.entries.front());
      }
    }
    return KeptEntry{};
  };

  const MonthView first = made(small);
  const MonthView second = made(big);
  KeptEntry kept = firstEntry(made(renamed));  // the view goes, one entry stays
  ASSERT_NE(kept.transaction(), nullptr);
  const Transaction keptTx = fullTransaction(*kept.transaction());
  { const MonthView dropped = made(small); }
  const MonthView third = made(renamed);  // over the dropped one's storage
  const MonthView fourth = made(big);
  expectSameMonthView(first, *small, 2002, 5, 0, today, "first, kept");
  expectSameMonthView(second, *big, 2002, 5, 0, today, "second, kept");
  expectSameMonthView(third, *renamed, 2002, 5, 0, today, "third, over a dropped view");
  expectSameMonthView(fourth, *big, 2002, 5, 0, today, "fourth");
  EXPECT_EQ(fullTransaction(*kept.transaction()), keptTx);
  EXPECT_TRUE(std::any_of(renamed->transactions.begin(), renamed->transactions.end(),
                          [&](const Transaction& t) { return t == keptTx; }));
}

// Views nobody holds are refilled in place on the next change: every field of
// every day is the new figure (an anchor, entries or a day's flags of the last
// data set never linger), while an entry kept aside, as the clipboard keeps
// one, still reads its own transaction, and an adjusted one its own amount,
// adjustment and date.
TEST(LedgerCache, RefilledInPlaceAcrossChanges) {
  const BudgetDataPtr data = generateBudget(smallShape(33, 8));
  const Date today{2003, 3, 9};
  LedgerCache cache;
  KeptEntry kept, keptOwn;
  for (const DayEntry& d : gridAsRange(monthView(cache, data, 1, 2003, 3, 0, today)->rows).days) {
    if (!d.entries.empty() && !d.entries.front().transaction()->categoryColor().empty())
      kept = keepEntry(d, d.entries.front());
    for (const LedgerEntry& e : d.entries)
      if (e.adjustmentId() != 0 && !keptOwn.transaction()) keptOwn = keepEntry(d, e);
  }
  ASSERT_TRUE(kept.transaction());
  ASSERT_TRUE(keptOwn.transaction());
  const std::tuple<std::int64_t, double, std::string> keptOwnFields{keptOwn.adjustmentId(), keptOwn.amount(),
                                                                    toIso(keptOwn.date())};
  const Transaction keptTx = fullTransaction(*kept.transaction());
  const std::string keptColor(kept.transaction()->categoryColor());
  std::int64_t count = 1;
  const auto check = [&](const std::string& what) {
    ++count;
    for (std::int64_t account : {0, 2}) {
      expectSameMonthView(*monthView(cache, data, count, 2003, 3, account, today), *data, 2003, 3, account, today,
                          what + " account " + std::to_string(account));
      const NowAndMonthEnd got = balanceNowAndMonthEnd(cache, data, count, account, today);
      const NowAndMonthEnd want = balanceNowAndMonthEnd(*data, account, today);
      EXPECT_EQ(got.now, want.now) << what;
      EXPECT_EQ(got.month_end, want.month_end) << what;
    }
    EXPECT_EQ(fullTransaction(*kept.transaction()), keptTx) << what;
    EXPECT_EQ(kept.transaction()->categoryColor(), keptColor) << what;
    EXPECT_EQ(std::make_tuple(keptOwn.adjustmentId(), keptOwn.amount(), toIso(keptOwn.date())), keptOwnFields)
        << what;
  };
  check("first");
  addAnchor(*data, 900, 0, "2003-03-12", 1234.56);
  addTx(*data, 5000, "2003-01-01", -250, "Savings", "nth_1_days");
  check("anchor and a daily series added");
  data->running_total_adjustments.clear();
  data->transactions.resize(data->transactions.size() / 2);
  check("half the transactions and no anchors");
  data->transactions.front().description = "Renamed";
  data->transactions.front().category = "Another";
  check("a transaction renamed");
  for (Category& c : data->categories) c.color = "#010203";
  check("every category recoloured");
  // Changes in place over as many transactions: the refill keeps the series of
  // the others, so each must reach the figures.
  data->transactions[1].is_recurring = true;
  data->transactions[1].recurring_period = "nth_2_weeks";
  check("a rule changed in place");
  data->transactions[2].amount = 12.34;
  data->transactions[2].start_date = Date{2003, 3, 4};
  check("an amount and a start moved in place");
  std::swap(data->transactions[3], data->transactions[4]);
  check("two transactions swapped");
  ASSERT_FALSE(data->transaction_adjustments.empty());
  data->transaction_adjustments.front().new_date = Date{2003, 3, 20};
  check("an adjustment moved");
  // Changes to which transaction owns an adjustment: the grouping is made
  // again, or kept only where it still holds.
  const std::int64_t owner = data->transaction_adjustments.front().transaction_id;
  std::size_t owning = 0;
  while (owning < data->transactions.size() && data->transactions[owning].id != owner) ++owning;
  ASSERT_LT(owning, data->transactions.size());
  const std::size_t other = owning == 5 ? 6 : 5;
  data->transactions[owning].id = 7777;
  check("the owner of an adjustment given another id");
  data->transactions[other].id = owner;
  check("another transaction given the owner's old id");
  data->transactions[other].id = 7778;
  data->transactions[owning].id = owner;
  check("the ids given back");
  data->transaction_adjustments.front().transaction_id = data->transactions[other].id;
  check("an adjustment handed to another transaction in place");
  data->transactions[other].description = "Changed beside its new adjustment";
  check("the new owner changed");
  TransactionAdjustment added = data->transaction_adjustments.front();
  added.id = 9001;
  added.transaction_id = owner;
  added.new_date = Date{2003, 3, 18};
  added.has_amount = true;
  added.amount = -77.25;
  data->transaction_adjustments.push_back(added);
  check("an adjustment added");
  data->transaction_adjustments.erase(data->transaction_adjustments.begin());
  check("the first adjustment removed");
  data->transactions.clear();
  check("no transactions");
}

// Transactions added one by one go into the cache's lists where they stand:
// moving a list to a larger block holds a large budget's copy twice for the
// time it takes. The lists filled whole keep room for the adds that follow.
TEST(LedgerCache, AddsGoIntoTheListsInPlace) {
  const BudgetDataPtr data = generateBudget(smallShape(35, 8));
  const Date today{2003, 3, 9};
  LedgerCache cache;
  std::int64_t count = 1;
  expectSameMonthView(*monthView(cache, data, count, 2003, 3, 0, today), *data, 2003, 3, 0, today, "first");
  const ShownTransaction* shown = cache.copy->shown.data();
  const Series* series = cache.prepared->series.data();
  for (int k = 0; k < 3; ++k) {
    const std::string day = "2003-03-1" + std::to_string(k);
    addTx(*data, 6000 + k, day.c_str(), -10.5 - k, "Checking");
    const std::string what = "add " + std::to_string(k);
    expectSameMonthView(*monthView(cache, data, ++count, 2003, 3, 0, today), *data, 2003, 3, 0, today, what);
    EXPECT_TRUE(cache.copy->data.transactions.empty()) << what;
    EXPECT_EQ(cache.copy->shown.data(), shown) << what;
    EXPECT_EQ(cache.prepared->series.data(), series) << what;
  }
}

// A screen that shows two months at once (the calendar and its balance
// panel) asks one cache for both every frame: each stays kept, so neither is
// made again for the other, and one copy of the data set serves both.
TEST(LedgerCache, TwoMonthsAskedInTurnAreBothKept) {
  const BudgetDataPtr data = generateBudget(smallShape(35, 8));
  const Date today{2003, 3, 9};
  LedgerCache cache;
  const auto march = monthView(cache, data, 1, 2003, 3, 0, today);
  const auto april = monthView(cache, data, 1, 2003, 4, 0, today);
  const LedgerCopy* copy = cache.copy.get();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(monthView(cache, data, 1, 2003, 3, 0, today), march) << frame;
    EXPECT_EQ(monthView(cache, data, 1, 2003, 4, 0, today), april) << frame;
  }
  EXPECT_EQ(cache.copy.get(), copy);
  expectSameMonthView(*march, *data, 2003, 3, 0, today, "march");
  expectSameMonthView(*april, *data, 2003, 4, 0, today, "april");
  // A third month takes the place of the one asked for least recently.
  const auto may = monthView(cache, data, 1, 2003, 5, 0, today);
  expectSameMonthView(*may, *data, 2003, 5, 0, today, "may");
  EXPECT_EQ(monthView(cache, data, 1, 2003, 4, 0, today), april);
  EXPECT_NE(monthView(cache, data, 1, 2003, 3, 0, today), march);
  // A change reaches both months kept.
  addTx(*data, 7000, "2003-04-02", -12.5, "Checking");
  expectSameMonthView(*monthView(cache, data, 2, 2003, 4, 0, today), *data, 2003, 4, 0, today, "april changed");
  expectSameMonthView(*monthView(cache, data, 2, 2003, 3, 0, today), *data, 2003, 3, 0, today, "march changed");
  expectSameMonthView(*monthView(cache, data, 2, 2003, 4, 0, today), *data, 2003, 4, 0, today, "april again");
}

// The cache reads the data set only inside its calls and hands out records
// of its own: a change its count misses still gives the figures of the data
// set as it stands once the lists moved, and a view handed out before reads
// its own texts, whatever became of the data set's (ASan sees any read of
// freed memory).
TEST(LedgerCache, ListsMovedBehindTheCountAreSeenAndViewsKeepTheirOwnTexts) {
  const BudgetDataPtr data = generateBudget(smallShape(36, 4));
  const Date today{2003, 3, 9};
  LedgerCache cache;
  const auto before = monthView(cache, data, 1, 2003, 3, 0, today);
  std::vector<Transaction> shown;
  for (const auto& row : before->rows)
    for (const DayEntry& d : row)
      for (const LedgerEntry& e : d.entries) shown.push_back(fullTransaction(*e.transaction()));
  ASSERT_FALSE(shown.empty());
  // Every transaction renamed past the short-text size (the old texts freed),
  // and the list moved to a larger block, with the count left as it was.
  for (Transaction& t : data->transactions) t.description = "Renamed so that the old text is freed " + std::to_string(t.id);
  const std::size_t had = data->transactions.size();
  data->transactions.shrink_to_fit();
  addTx(*data, 8000, "2003-03-05", -42.5, "Checking");
  ASSERT_GT(data->transactions.size(), had);
  expectSameMonthView(*monthView(cache, data, 1, 2003, 3, 0, today), *data, 2003, 3, 0, today, "transactions moved");
  // The adjustments moved the same way.
  ASSERT_FALSE(data->transaction_adjustments.empty());
  data->transaction_adjustments.shrink_to_fit();
  TransactionAdjustment paid = data->transaction_adjustments.front();
  paid.id = 9100;
  paid.is_paid = !paid.is_paid;
  data->transaction_adjustments.insert(data->transaction_adjustments.begin(), paid);
  expectSameMonthView(*monthView(cache, data, 1, 2003, 3, 0, today), *data, 2003, 3, 0, today, "adjustments moved");
  std::size_t k = 0;
  for (const auto& row : before->rows)
    for (const DayEntry& d : row)
      for (const LedgerEntry& e : d.entries) EXPECT_EQ(fullTransaction(*e.transaction()), shown[k++]);
}

// A refill over as many transactions compares each with its record: an edit of
// any one member, texts of the same length included, reaches the figures and
// the records the entries show.
TEST(LedgerCache, EveryMemberEditedInPlaceIsSeen) {
  const BudgetDataPtr data = generateBudget(smallShape(34, 4));
  const Date today{2003, 3, 9};
  LedgerCache cache;
  std::int64_t count = 1;
  std::int64_t shownId = 0;
  for (const DayEntry& d : gridAsRange(monthView(cache, data, count, 2003, 3, 0, today)->rows).days)
    for (const LedgerEntry& e : d.entries)
      if (shownId == 0 && !e.transaction()->description().empty() && !e.transaction()->recurringPeriod().empty() &&
          !e.transaction()->category().empty() && !e.transaction()->account().empty())
        shownId = e.transaction()->id;
  ASSERT_NE(shownId, 0);
  std::size_t at = 0;
  while (data->transactions[at].id != shownId) ++at;
  // One byte of a text changed (its first, middle or last), its length kept.
  const auto byteAt = [](std::string& text, std::size_t at) { text[at] = text[at] == 'x' ? 'y' : 'x'; };
  struct Edit {
    const char* what;
    std::function<void(Transaction&)> apply;
  };
  const Edit edits[] = {
      {"id", [](Transaction& t) { t.id += 100000; }},
      {"amount", [](Transaction& t) { t.amount += 0.01; }},
      {"start", [](Transaction& t) { t.start_date.day = t.start_date.day == 1 ? 2 : 1; }},
      {"end", [](Transaction& t) {
         t.has_end_date = true;
         t.end_date = Date{2003, 3, 20};
       }},
      {"end date alone", [](Transaction& t) { t.end_date = Date{2003, 3, 25}; }},
      {"description", [&](Transaction& t) { byteAt(t.description, 0); }},
      {"category", [&](Transaction& t) { byteAt(t.category, t.category.size() - 1); }},
      {"account", [&](Transaction& t) { byteAt(t.account, t.account.size() / 2); }},
      {"transfer", [](Transaction& t) { t.transfer_to_account = t.transfer_to_account.empty() ? "X" : ""; }},
      {"rule", [&](Transaction& t) { byteAt(t.recurring_period, t.recurring_period.size() / 2); }},
      {"description's middle", [&](Transaction& t) { byteAt(t.description, t.description.size() / 2); }},
      {"description's end", [&](Transaction& t) { byteAt(t.description, t.description.size() - 1); }},
      {"recurring flag", [](Transaction& t) { t.is_recurring = !t.is_recurring; }},
      {"business day", [](Transaction& t) { t.pay_on_business_day = !t.pay_on_business_day; }},
      {"early", [](Transaction& t) { t.pay_early = !t.pay_early; }},
      {"icon", [](Transaction& t) { t.icon_id += 7; }},
      {"adjustment flag", [](Transaction& t) { t.is_adjustment = !t.is_adjustment; }},
      {"demo", [](Transaction& t) { t.is_demo = !t.is_demo; }},
  };
  // Each edit from the transaction as it was, so that it stays in the grid,
  // and undone again: each frame sees one member changed.
  const Transaction original = data->transactions[at];
  const auto check = [&](const std::string& what) {
    ++count;
    for (std::int64_t account : {0, 1}) {
      expectSameMonthView(*monthView(cache, data, count, 2003, 3, account, today), *data, 2003, 3, account, today,
                          what + " account " + std::to_string(account));
    }
  };
  // Each edit of the record kept compact, then of one copied whole (an icon
  // no compact record holds).
  for (const std::int64_t icon : {original.icon_id, std::int64_t{INT64_MIN}}) {
    const std::string form = icon == original.icon_id ? "" : " (whole)";
    Transaction base = original;
    base.icon_id = icon;
    data->transactions[at] = base;
    check("base" + form);
    for (const Edit& edit : edits) {
      edit.apply(data->transactions[at]);
      check(edit.what + form);
      data->transactions[at] = base;
      check(std::string(edit.what) + " undone" + form);
    }
    // A zero's sign alone shows in the figures.
    data->transactions[at].amount = 0.0;
    check("zero" + form);
    data->transactions[at].amount = -0.0;
    check("minus zero" + form);
    data->transactions[at] = original;
    check("original" + form);
  }
}

// The cache keeps each transaction's walk of its series between frames and
// walks again only what a change touched. Every kind of change the program
// makes (the store's transaction, occurrence, balance, account and merge
// changes, a data set taken whole, and adjustments and transactions edited in
// place) in random order, with views of one month between them and now and
// then of another month or account: after each change the cache's view is
// the one a fresh ledger gives.
TEST(LedgerCache, KeptWalksMatchAFreshLedgerAfterRandomChanges) {
  const Date today{2003, 3, 9};
  const char* const rules[] = {"nth_1_days",  "nth_2_weeks",  "nth_1_months",       "dom_last",
                               "dom_15",      "nth_1_years",  "specific_last_friday_every", ""};
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    StorePtr s = newStore("");
    s->data = generateBudget(smallShape(40 + seed, 4));
    LedgerCache cache;
    std::mt19937_64 rng(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto cents = [&] { return static_cast<double>(static_cast<std::int64_t>(pick(200001)) - 100000) / 100; };
    const auto dayIn = [&](std::int64_t year, std::int64_t month) {
      return Date{year, month, static_cast<std::int64_t>(1 + pick(28))};
    };
    // An occurrence the month shows, as the calendar addresses it.
    struct Shown {
      std::int64_t id = 0, adjustment = 0;
      Date date;
    };
    const auto shownOccurrence = [&](Shown& out) {
      std::vector<Shown> all;
      for (const auto& row : monthGridDays(*s->data, 2003, 3, 0, today))
        for (const DayEntry& d : row)
          for (const LedgerEntry& e : d.entries) all.push_back({e.transaction()->id, e.adjustmentId(), e.date()});
      if (all.empty()) return false;
      out = all[pick(all.size())];
      return true;
    };
    const auto someTransaction = [&]() -> Transaction& { return s->data->transactions[pick(s->data->transactions.size())]; };
    const auto newTransaction = [&] {
      Transaction t;
      t.start_date = dayIn(2002 + static_cast<std::int64_t>(pick(2)), 1 + static_cast<std::int64_t>(pick(12)));
      t.amount = cents();
      t.description = "Random " + std::to_string(pick(1000));
      t.category = s->data->categories.empty() ? "" : s->data->categories[pick(s->data->categories.size())].name;
      t.account = s->data->accounts[pick(s->data->accounts.size())].name;
      t.recurring_period = rules[pick(std::size(rules))];
      t.is_recurring = !t.recurring_period.empty();
      t.pay_on_business_day = pick(3) == 0;
      t.pay_early = pick(2) == 0;
      if (pick(5) == 0) {
        t.has_end_date = true;
        t.end_date = dayIn(2003, 3);
      }
      return t;
    };
    std::string history;
    for (int step = 0; step < 120 && !HasFailure(); ++step) {
      Shown o;
      const std::size_t kind = pick(16);
      history += " " + std::to_string(kind);
      switch (kind) {
        case 0: addTransaction(*s, newTransaction()); break;
        case 1: {
          Transaction edited = someTransaction();
          edited.amount = cents();
          if (pick(2) == 0) {
            edited.recurring_period = rules[pick(std::size(rules))];
            edited.is_recurring = !edited.recurring_period.empty();
          }
          updateTransaction(*s, edited.id, edited, false, Date{}, false);
          break;
        }
        case 2:
          if (shownOccurrence(o)) {
            Transaction edited = s->data->transactions[static_cast<std::size_t>(findTransaction(*s->data, o.id))];
            edited.amount = cents();
            updateTransaction(*s, o.id, edited, true, originalDateOf(*s, o.date, o.adjustment), true);
          }
          break;
        case 3:
          if (!s->data->transactions.empty()) deleteTransaction(*s, someTransaction().id);
          break;
        case 4:
          if (!s->data->transactions.empty()) duplicateTransaction(*s, someTransaction().id, dayIn(2003, 3), pick(2) == 0);
          break;
        case 5:
          if (shownOccurrence(o))
            moveOccurrence(*s, o.id, originalDateOf(*s, o.date, o.adjustment), dayIn(2003, 2 + pick(3)), o.adjustment);
          break;
        case 6:
          if (shownOccurrence(o))
            setOccurrencePaid(*s, o.id, originalDateOf(*s, o.date, o.adjustment), pick(2) == 0, o.adjustment);
          break;
        case 7:
          if (shownOccurrence(o))
            setOccurrenceAmount(*s, o.id, originalDateOf(*s, o.date, o.adjustment), cents(), pick(4) != 0, o.adjustment);
          break;
        case 8:
          if (shownOccurrence(o)) deleteOccurrence(*s, o.id, originalDateOf(*s, o.date, o.adjustment), o.adjustment);
          break;
        case 9:
          if (pick(3) == 0 && !s->data->running_total_adjustments.empty()) {
            const RunningTotalAdjustment a = s->data->running_total_adjustments[pick(s->data->running_total_adjustments.size())];
            removeBalanceOn(*s, a.date, a.account_id);
          } else {
            setBalanceOn(*s, dayIn(2003, 1 + pick(4)), cents(), pick(2) == 0 ? 0 : s->data->accounts.front().id);
          }
          break;
        case 10: {
          // Adjustments edited in place, as a sync or a repair may leave them.
          auto& list = s->data->transaction_adjustments;
          if (list.empty()) break;
          TransactionAdjustment& a = list[pick(list.size())];
          switch (pick(4)) {
            case 0: a.amount = cents(), a.has_amount = true; break;
            case 1: a.new_date = dayIn(2003, 2 + pick(3)); break;
            case 2: a.transaction_id = someTransaction().id; break;
            default: std::swap(a, list[pick(list.size())]); break;
          }
          markChanged(*s);
          break;
        }
        case 11: {
          auto& list = s->data->transaction_adjustments;
          if (!list.empty()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(pick(list.size())));
          markChanged(*s);
          break;
        }
        case 12:
          if (pick(2) == 0) createAccount(*s, "Account " + std::to_string(pick(100)), "checking");
          else updateAccount(*s, s->data->accounts[pick(s->data->accounts.size())].id, "Renamed " + std::to_string(pick(100)), "savings");
          break;
        case 13: {
          // A transaction edited in place, its place kept.
          Transaction& t = someTransaction();
          if (pick(2) == 0) t.pay_on_business_day = !t.pay_on_business_day;
          else t.start_date = dayIn(2003, 1 + pick(3));
          markChanged(*s);
          break;
        }
        case 14: {
          // Transactions reordered in place: the same count, other places.
          auto& list = s->data->transactions;
          if (!list.empty()) std::swap(list[pick(list.size())], list[pick(list.size())]);
          markChanged(*s);
          break;
        }
        default:
          if (pick(2) == 0) mergeBudgetData(*s, *generateBudget(smallShape(90 + pick(5), 2)));
          else adoptServerData(*s, generateBudget(smallShape(40 + seed + 100 * pick(2), 4)), "");
          break;
      }
      // Mostly the month the walks were kept for, in either account view;
      // now and then another month, after which the kept walks are made anew.
      const bool other = pick(8) == 0;
      const std::int64_t month = other ? 2 + 2 * static_cast<std::int64_t>(pick(2)) : 3;
      const std::int64_t account = pick(3) == 0 ? s->data->accounts[pick(s->data->accounts.size())].id : 0;
      const std::string what = "seed " + std::to_string(seed) + " changes" + history;
      expectSameMonthView(*monthView(cache, s->data, s->change_count, 2003, month, account, today), *s->data, 2003,
                          month, account, today, what);
    }
  }
}

// Texts are compared by length class (byte by byte, two overlapping words,
// or a whole compare): a one-byte edit at every place of texts of every length
// around those classes reaches the record the entry shows, in each of the
// transaction's texts.
TEST(LedgerCache, OneByteEditsOfTextsOfEveryLengthAreSeen) {
  const BudgetDataPtr data = newBudgetData();
  addTx(*data, 1, "2003-03-05", -10, "Bank", "nth_1_weeks");
  addTx(*data, 2, "2003-03-06", -20, "Bank", "nth_1_weeks");
  const Date today{2003, 3, 9};
  LedgerCache cache;
  std::int64_t count = 0;
  const auto shown = [&]() -> const ShownTransaction& {
    // The record lives with the cache's records until the next call.
    const auto view = monthView(cache, data, ++count, 2003, 3, 0, today);
    for (const DayEntry& d : gridAsRange(view->rows).days)
      for (const LedgerEntry& e : d.entries)
        if (e.transaction()->id == 1) return *e.transaction();
    ADD_FAILURE() << "transaction 1 not listed";
    return *gridAsRange(view->rows).days.front().entries.front().transaction();
  };
  struct Field {
    const char* what;
    std::string Transaction::* text;
    std::string_view (ShownTransaction::*shownText)() const;
  };
  const Field fields[] = {{"description", &Transaction::description, &ShownTransaction::description},
                          {"category", &Transaction::category, &ShownTransaction::category},
                          {"account", &Transaction::account, &ShownTransaction::account}};
  for (const Field& f : fields) {
    for (const std::size_t length : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 40u}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string& text = data->transactions[0].*f.text;
        text.assign(length, 'a');
        data->transactions[1].*f.text = text;  // the other transaction keeps the old text
        ASSERT_EQ((shown().*f.shownText)(), text);
        text[at] = 'b';
        const std::string want = text;
        EXPECT_EQ((shown().*f.shownText)(), want) << f.what << " of " << length << " bytes, byte " << at;
      }
    }
  }
}

TEST(LedgerCache, SameFiguresAsWithoutAndRefreshedOnChange) {
  const BudgetDataPtr data = generateBudget(smallShape(31, 0));  // no anchors: a change moves the opening
  const Date today{2003, 3, 9};
  LedgerCache cache;
  auto view = monthView(cache, data, 1, 2003, 3, 2, today);
  expectSameMonthView(*view, *data, 2003, 3, 2, today, "first frame");
  // The next frame with the same arguments hands out the same view.
  EXPECT_EQ(monthView(cache, data, 1, 2003, 3, 2, today), view);
  // Other arguments are computed afresh.
  for (std::int64_t account : {0, 1}) {
    expectSameMonthView(*monthView(cache, data, 1, 2003, 4, account, today), *data, 2003, 4, account, today,
                        "account " + std::to_string(account));
  }
  expectSameMonthView(*monthView(cache, data, 1, 2003, 4, 1, addDays(today, 40)), *data, 2003, 4, 1,
                      addDays(today, 40), "another today");

  // A change with a new count is seen; figures handed out before keep the
  // data set as it was (they share the cache's records, not the live data).
  const auto before = monthView(cache, data, 1, 2003, 3, 2, today);
  const double openingBefore = before->stats.opening;
  const std::size_t entriesBefore = gridAsRange(before->rows).days[10].entries.size();
  addTx(*data, 5000, "2003-01-01", -250, "Savings", "nth_1_days");
  data->transactions.shrink_to_fit();  // moves every transaction
  auto after = monthView(cache, data, 2, 2003, 3, 2, today);
  expectSameMonthView(*after, *data, 2003, 3, 2, today, "after the change");
  EXPECT_EQ(after->stats.opening, roundCents(openingBefore - 250 * 59));
  EXPECT_EQ(gridAsRange(after->rows).days[10].entries.size(), entriesBefore + 1);
  EXPECT_EQ(before->stats.opening, openingBefore);
  for (const DayEntry& d : gridAsRange(before->rows).days) {
    for (const LedgerEntry& e : d.entries) EXPECT_NE(e.transaction()->id, 5000);
  }

  // Another data set with the same count is another data set.
  const BudgetDataPtr other = generateBudget(smallShape(32, 6));
  expectSameMonthView(*monthView(cache, other, 2, 2003, 3, 2, today), *other, 2003, 3, 2, today, "other data");

  // No data set is an empty one.
  const auto none = monthView(cache, nullptr, 3, 2003, 3, 0, today);
  expectSameMonthView(*none, *newBudgetData(), 2003, 3, 0, today, "no data set");
  ASSERT_EQ(none->rows.size(), 6u);
  for (const DayEntry& d : gridAsRange(none->rows).days) EXPECT_TRUE(d.entries.empty());

  // Account balances, kept per date.
  const auto balances = accountBalances(cache, other, 2, today);
  const auto want = accountBalances(*other, today);
  ASSERT_EQ(balances->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*balances)[i].account.id, want[i].account.id);
    EXPECT_EQ((*balances)[i].balance, want[i].balance);
    EXPECT_EQ((*balances)[i].month_end_balance, want[i].month_end_balance);
    EXPECT_EQ((*balances)[i].needs_opening_balance, want[i].needs_opening_balance);
  }
  EXPECT_EQ(accountBalances(cache, other, 2, today), balances);
  other->running_total_adjustments.clear();
  const auto changed = accountBalances(cache, other, 3, today);
  const auto wantChanged = accountBalances(*other, today);
  for (std::size_t i = 0; i < wantChanged.size(); ++i) {
    EXPECT_EQ((*changed)[i].balance, wantChanged[i].balance);
    EXPECT_TRUE((*changed)[i].needs_opening_balance);
  }
}

TEST(Search, OrderMatchesTheStraightforwardSearchForAnyWindowAndToday) {
  // Windows narrow and wide (a century with few hits takes the comparison
  // sort, the others the linear one), today before, inside and after them.
  const BudgetDataPtr data = generateBudget(smallShape(41, 4));
  struct Case {
    const char* from;
    const char* to;
    const char* text;
  };
  const Case cases[] = {
      {"2002-01-01", "2002-03-31", ""},
      {"2001-06-01", "2004-06-30", ""},
      {"1950-01-01", "2060-12-31", "item 1"},
      {"1950-01-01", "2060-12-31", ""},
      {"2003-05-05", "2003-05-05", ""},
      {"2003-05-06", "2003-05-05", ""},
  };
  for (const Case& c : cases) {
    for (const char* today : {"1999-02-03", "2002-02-14", "2003-05-05", "2071-01-01"}) {
      SearchQuery q;
      q.text = c.text;
      q.from = isoDate(c.from);
      q.to = isoDate(c.to);
      const std::string what = std::string(c.from) + ".." + c.to + " '" + c.text + "' today " + today;
      const auto got = searchTransactions(*data, q, isoDate(today));
      const auto want = reference::searchTransactions(*data, q, isoDate(today));
      ASSERT_EQ(got.size(), want.size()) << what;
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(fullTransaction(*got[i].transaction), fullTransaction(*want[i].transaction)) << what << " hit " << i;
        ASSERT_TRUE(sameDate(got[i].date(), want[i].date())) << what << " hit " << i;
        ASSERT_EQ(got[i].dayNumber(), want[i].dayNumber()) << what << " hit " << i;
        ASSERT_EQ(got[i].adjustmentId(), want[i].adjustmentId()) << what << " hit " << i;
        ASSERT_EQ(got[i].amount, want[i].amount) << what << " hit " << i;
        ASSERT_EQ(got[i].transactionAmount(), want[i].transactionAmount()) << what << " hit " << i;
        ASSERT_EQ(got[i].is_paid, want[i].is_paid) << what << " hit " << i;
      }
    }
  }
}

}  // namespace
}  // namespace qm::budget
