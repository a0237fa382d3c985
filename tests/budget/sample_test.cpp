// The sample budget.
#include <gtest/gtest.h>

#include "budget/sample.h"
#include "budget/store.h"
#include "support/store_support.h"

namespace qm::budget {
namespace {
using testing::d;

// Checks the sample budget that is filled into a store relative to a given day: the dates,
// amounts, ids and icons of its records, and what it leaves in the journal. Tests that need icon
// ids seed the defaults before filling, because icons are looked up by name in the store. Records
// are fetched by description through a helper that returns a reference into the store's own list,
// so a result must not be kept across another fill or a removal.
const Transaction& named(const Store& s, const std::string& description) {
  for (const auto& t : s.data->transactions)
    if (t.description == description) return t;
  // ADD_FAILURE records the failure without returning; the ASSERT macros need a void function. The
  // fallback below keeps the test running, and at() throws if the list is empty.
  ADD_FAILURE() << "no " << description;
  return s.data->transactions.at(0);
}

TEST(SampleBudget, MidMonth) {
  StorePtr s = newStore("");
  ensureDefaults(*s);
  // Drops the creates journaled by the seeding, so the count of 13 below covers the sample alone.
  s->journal.clear();
  const std::int64_t first = s->next_local;
  fillDemoBudget(*s, d("2024-02-10"));
  const BudgetData& data = *s->data;

  ASSERT_EQ(data.running_total_adjustments.size(), 2u);
  EXPECT_EQ(toIso(data.running_total_adjustments[0].date), "2024-02-01");
  EXPECT_EQ(data.running_total_adjustments[0].amount, 2500);
  EXPECT_EQ(toIso(data.running_total_adjustments[1].date), "2024-02-10");
  EXPECT_EQ(data.running_total_adjustments[1].amount, 1985.4);
  EXPECT_EQ(data.running_total_adjustments[0].id, first);
  EXPECT_EQ(data.running_total_adjustments[0].account_id, 0);

  ASSERT_EQ(data.transactions.size(), 9u);
  EXPECT_EQ(data.transactions[0].description, "Salary");
  // Local ids count downwards: the two anchors took first and first - 1, so the first transaction
  // gets first - 2.
  EXPECT_EQ(data.transactions[0].id, first - 2);
  EXPECT_TRUE(data.transactions[0].pay_on_business_day);
  EXPECT_TRUE(data.transactions[0].pay_early);
  EXPECT_EQ(data.transactions[0].icon_id, iconIdByName(data, "Income"));
  EXPECT_NE(data.transactions[0].icon_id, 0);
  EXPECT_EQ(toIso(named(*s, "Car Insurance").start_date), "2024-02-22");
  EXPECT_EQ(toIso(named(*s, "Streaming Subscription").start_date), "2024-02-15");
  EXPECT_EQ(named(*s, "Streaming Subscription").account, "Credit Card");
  EXPECT_EQ(named(*s, "Groceries").recurring_period, "nth_1_weeks");
  EXPECT_FALSE(named(*s, "Lunch").is_recurring);
  EXPECT_EQ(toIso(named(*s, "Lunch").start_date), "2024-02-10");
  for (const auto& t : data.transactions) {
    EXPECT_TRUE(t.is_demo);
    EXPECT_EQ(t.is_recurring, !t.recurring_period.empty());
  }

  ASSERT_EQ(data.transaction_adjustments.size(), 2u);
  const TransactionAdjustment& coffee = data.transaction_adjustments[0];
  EXPECT_EQ(coffee.transaction_id, named(*s, "Coffee Shop").id);
  EXPECT_EQ(coffee.amount, -62.75);
  // Two anchors and nine transactions took eleven ids, first to first - 10, before this one.
  EXPECT_EQ(coffee.id, first - 11);
  EXPECT_TRUE(coffee.is_paid && coffee.has_amount && coffee.is_demo && !coffee.is_deleted);
  EXPECT_EQ(toIso(coffee.original_date), "2024-02-04");
  EXPECT_EQ(data.transaction_adjustments[1].amount, -15.4);
  EXPECT_EQ(data.transaction_adjustments[1].transaction_id, named(*s, "Lunch").id);

  // Every record is journaled as a create: 2 anchors, 9 transactions, 2 adjustments.
  EXPECT_EQ(s->journal.size(), 13u);
  EXPECT_TRUE(hasDemoData(*s));
  // The seeded default accounts and categories do not count as user data.
  EXPECT_FALSE(hasUserData(*s));
}

TEST(SampleBudget, FirstOfTheMonthHasOneAnchor) {
  StorePtr s = newStore("");
  ensureDefaults(*s);
  fillDemoBudget(*s, d("2023-06-01"));
  // The start of the month and the current day coincide here, so the two anchors of a mid-month
  // fill become one.
  ASSERT_EQ(s->data->running_total_adjustments.size(), 1u);
  EXPECT_EQ(toIso(named(*s, "Lunch").start_date), "2023-06-01");
  EXPECT_EQ(toIso(named(*s, "Gas Station").start_date), "2023-06-01");
}

TEST(SampleBudget, FillingTwiceLeavesOneSampleAndNoTraceOfTheFirst) {
  StorePtr s = newStore("");
  ensureDefaults(*s);
  const std::size_t seeded = s->journal.size();
  fillDemoBudget(*s, d("2024-02-10"));
  fillDemoBudget(*s, d("2024-03-10"));
  EXPECT_EQ(s->data->transactions.size(), 9u);
  EXPECT_EQ(s->data->transaction_adjustments.size(), 2u);
  EXPECT_EQ(s->data->running_total_adjustments.size(), 2u);
  // 13 and not 26 more: the second fill takes the first sample's creates out of the journal along
  // with its records.
  EXPECT_EQ(s->journal.size(), seeded + 13);
  EXPECT_EQ(toIso(named(*s, "Rent").start_date), "2024-03-01");

  removeDemoData(*s);
  // Removal erases the unsent creates instead of adding deletes, so the journal is back at its
  // seeded length.
  EXPECT_EQ(s->journal.size(), seeded);
  EXPECT_TRUE(s->data->transactions.empty());
}

TEST(SampleBudget, IconsByNameAndDates) {
  BudgetDataPtr data = newBudgetData();
  EXPECT_EQ(iconIdByName(*data, "Coffee"), 0);
  data->icons.push_back(Icon{-3, "Coffee", "builtin:coffee", true});
  data->icons.push_back(Icon{-4, "Coffee", "builtin:coffee", true});
  // With duplicate names the first icon in the list wins; the match is case-sensitive, and 0 means
  // none.
  EXPECT_EQ(iconIdByName(*data, "Coffee"), -3);
  EXPECT_EQ(iconIdByName(*data, "coffee"), 0);
  // Day 31 is clamped to the month's last day, 28 in February 2023.
  EXPECT_EQ(toIso(demoDate(31, d("2023-02-14"))), "2023-02-28");
  EXPECT_EQ(toIso(demoDate(22, d("2024-02-29"))), "2024-02-22");

  StorePtr s = newStore("");
  fillDemoBudget(*s, d("2024-02-10"));  // no icons at all
  for (const auto& t : s->data->transactions) EXPECT_EQ(t.icon_id, 0);

  Transaction t = makeDemoTransaction(d("2024-01-01"), -5, "X", "C", "A", "Car", "", false, false);
  // No store is passed in, so no local id has been taken yet. The empty period argument is what
  // makes the transaction non-recurring.
  EXPECT_EQ(t.id, 0);
  EXPECT_FALSE(t.is_recurring);
  EXPECT_TRUE(t.is_demo);
  EXPECT_EQ(t.category, "C");
}

}  // namespace
}  // namespace qm::budget
