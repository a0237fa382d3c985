// Merging a budget kept on this device into the open store.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"
#include "budget/store.h"
#include "support/store_support.h"

namespace qm::budget {
namespace {
using testing::d;
using testing::oneOff;

// The order of -1 marks an account with no place yet, so the 1 expected for the added account
// further down must have been assigned by the merge.
Account account(std::int64_t id, const std::string& name) {
  Account a;
  a.id = id;
  a.name = name;
  a.display_order = -1;
  return a;
}

Category category(std::int64_t id, const std::string& name, std::int64_t icon = 0) {
  Category c;
  c.id = id;
  c.name = name;
  c.icon_id = icon;
  return c;
}

Icon icon(std::int64_t id, const std::string& name, const std::string& url) {
  Icon i;
  i.id = id;
  i.name = name;
  i.url = url;
  return i;
}

TEST(StoreMerge, MatchesByNameAndAddsTheRest) {
  StorePtr s = newStore("");
  createAccount(*s, "Checking", "");                                  // -1
  setBalanceOn(*s, d("2024-01-01"), 100, -1);                         // -2
  BudgetDataPtr other = newBudgetData();
  // Names are compared after trimming: "Travel " and " Travel" are one account, so two entries
  // here yield one addition, and the name made of blanks is skipped. Checking already exists in
  // the store and is matched, not added.
  other->accounts = {account(-1, "Checking"), account(-2, "Travel "), account(-3, " Travel"),
                     account(-4, "  ")};
  other->categories = {category(-5, "Food")};
  Transaction a = oneOff("Trip", -300, "2024-02-01");
  a.id = -10;
  a.account = "Travel ";
  a.transfer_to_account = "";
  // This one uses the second spelling of Travel and the matched Checking, so both the added and
  // the matched account have to be found by name.
  Transaction b = oneOff("Move", 50, "2024-02-02");
  b.id = -11;
  b.account = "Checking";
  b.transfer_to_account = " Travel";
  b.category = "Food";
  // A description made of blanks keeps a transaction out, as does the demo flag below, so two of
  // the four transactions arrive.
  Transaction blank = oneOff("  ", 1, "2024-02-03");
  blank.id = -12;
  Transaction demo = oneOff("Demo", 1, "2024-02-03");
  demo.id = -13;
  demo.is_demo = true;
  other->transactions = {a, b, blank, demo};
  TransactionAdjustment paid;
  paid.id = -20;
  paid.transaction_id = -10;
  paid.original_date = paid.new_date = d("2024-02-01");
  paid.is_paid = true;
  // A copy of the paid adjustment, but tied to the demo transaction. As -13 is not merged, this
  // record would have no owner and has to be dropped with it.
  TransactionAdjustment ofDemo = paid;
  ofDemo.id = -21;
  ofDemo.transaction_id = -13;
  other->transaction_adjustments = {paid, ofDemo};
  // Three of the five arrive: -30 replaces the 100 already set for that account and day, while -31
  // and -33 are new. An account id of 0 needs no mapping and stays 0.
  other->running_total_adjustments = {
      RunningTotalAdjustment{-30, -1, d("2024-01-01"), 250, false},   // same day: updates
      RunningTotalAdjustment{-31, -2, d("2024-01-05"), 75, false},    // Travel
      RunningTotalAdjustment{-32, -4, d("2024-01-05"), 75, false},    // skipped account
      RunningTotalAdjustment{-33, 0, d("2024-01-06"), 9, false},      // all accounts
      RunningTotalAdjustment{-34, -1, d("2024-01-07"), 9, true},      // sample
  };
  // Preferences belong to the open store, so this value must not come across; the check further
  // down still expects "system".
  other->user.theme_preference = "dark";

  // Setting up the store journaled its own changes. Without clearing them, the order compared at
  // the end would begin with those.
  s->journal.clear();
  MergeResult r = mergeBudgetData(*s, *other);
  EXPECT_EQ(r.accounts_added, 1);
  EXPECT_EQ(r.categories_added, 1);
  EXPECT_EQ(r.transactions_added, 2);
  // The count covers replaced balances as well as new ones: one update and two creates.
  EXPECT_EQ(r.anchors_set, 3);

  const BudgetData& m = *s->data;
  ASSERT_EQ(m.accounts.size(), 2u);
  EXPECT_EQ(m.accounts[1].name, "Travel");
  // Checking, the first account of the store, holds order 0, so the added one comes next with 1.
  EXPECT_EQ(m.accounts[1].display_order, 1);
  ASSERT_EQ(m.transactions.size(), 2u);
  // Merged transactions name the accounts they now belong to.
  EXPECT_EQ(m.transactions[0].account, "Travel");
  EXPECT_EQ(m.transactions[0].description, "Trip");
  EXPECT_EQ(m.transactions[1].account, "Checking");
  EXPECT_EQ(m.transactions[1].transfer_to_account, "Travel");
  EXPECT_EQ(m.transactions[1].category, "Food");
  ASSERT_EQ(m.transaction_adjustments.size(), 1u);
  // The adjustment pointed to -10 in the other budget. It has to follow its transaction to the new
  // id, or it would be left pointing to nothing or to an unrelated record.
  EXPECT_EQ(m.transaction_adjustments[0].transaction_id, m.transactions[0].id);
  EXPECT_TRUE(m.transaction_adjustments[0].is_paid);
  // New records get negative ids, which mark them as local until the service has given them its
  // own.
  EXPECT_LT(m.transaction_adjustments[0].id, 0);
  ASSERT_EQ(m.running_total_adjustments.size(), 3u);
  // The updated balance keeps its place in the list, so 250 stands where 100 stood and the two new
  // ones follow.
  EXPECT_EQ(m.running_total_adjustments[0].amount, 250);
  EXPECT_EQ(m.running_total_adjustments[1].account_id, m.accounts[1].id);
  EXPECT_EQ(m.running_total_adjustments[2].account_id, 0);
  EXPECT_EQ(m.user.theme_preference, "system");

  // The order matters because an adjustment refers to a transaction and an anchor to an account.
  // The record referred to has to be created earlier in the journal than the one that names it.
  std::string order;
  for (const auto& op : s->journal)
    order += std::string(opText(op.op)) + " " + entityText(op.entity) + ", ";
  // accounts, categories, transactions, adjustments, anchors (one an update)
  EXPECT_EQ(order,
            "create account, create category, create transaction, create transaction, "
            "create adjustment, update anchor, create anchor, create anchor, ");
}

// The merged budget's values arrive as they were, under the new ids: every
// field of each transaction, each change to an occurrence (a series may hold
// several for one date) and each balance.
TEST(StoreMerge, MergedRecordsKeepEveryValue) {
  BudgetDataPtr other = newBudgetData();
  other->accounts = {account(4611686018427387000, "\xF0\x9F\x92\xB0 \xD7\xA9\xD7\x9B\xD7\xA8")};
  other->categories = {category(-2, "Cafe\xCC\x81 \"q\" \\")};
  // As a double, 0.1 + 0.2 is 0.30000000000000004, so rounding on the way would show. The literal
  // is split because a hex escape takes in as many hex digits as follow: "\x01b" would be one
  // character.
  Transaction t = testing::monthly("a\x01" "b\xE2\x80\xA8" "c", 0.1 + 0.2, "2024-02-29");
  // The largest 64-bit signed id: adding to it would overflow, so the merge can use it as a lookup
  // key but cannot count on from it.
  t.id = 9223372036854775807;
  t.account = other->accounts[0].name;
  t.category = other->categories[0].name;
  t.has_end_date = true;
  t.end_date = d("9999-12-31");
  t.pay_on_business_day = t.pay_early = true;
  Transaction negativeZero = oneOff("nothing", -0.0, "0001-01-01");
  negativeZero.id = -4611686018427387904;
  other->transactions = {t, negativeZero};
  auto adjustment = [](std::int64_t id, std::int64_t of, const char* original, const char* moved, double amount) {
    TransactionAdjustment a;
    a.id = id;
    a.transaction_id = of;
    a.original_date = d(original);
    a.new_date = d(moved);
    a.has_amount = true;
    a.amount = amount;
    return a;
  };
  // Three adjustments share one transaction and one original date. Treating the pair as a unique
  // key would lose two of them, which the size check below would catch.
  other->transaction_adjustments = {
      adjustment(-10, t.id, "2024-02-29", "2024-03-01", 123456789.99),
      adjustment(-11, t.id, "2024-02-29", "2024-02-29", 1e-7),
      adjustment(-12, t.id, "2024-02-29", "2024-02-28", -0.0),
      adjustment(-13, negativeZero.id, "0001-01-01", "9999-12-31", 999999999999.99),
  };
  other->transaction_adjustments[1].is_paid = true;
  other->transaction_adjustments[2].is_deleted = true;
  // Two balances of one account on one day: the first in the list is the one
  // the budget shows, so it is the one to arrive.
  other->running_total_adjustments = {
      RunningTotalAdjustment{-30, other->accounts[0].id, d("2024-02-29"), -999999999999.99, false},
      RunningTotalAdjustment{-31, 0, d("2024-02-29"), 5e-324, false},
      RunningTotalAdjustment{-32, other->accounts[0].id, d("2024-02-29"), 42, false}};

  StorePtr s = newStore("");
  // The third balance has the same account and day as the first, so it is passed over, and two of
  // three are set.
  EXPECT_EQ(mergeBudgetData(*s, *other).anchors_set, 2);
  const BudgetData& m = *s->data;
  ASSERT_EQ(m.transactions.size(), other->transactions.size());
  for (std::size_t i = 0; i < m.transactions.size(); ++i) {
    Transaction merged = m.transactions[i];
    EXPECT_LT(merged.id, 0);
    // The id is the one field meant to differ. Putting the old one back into the copy lets a
    // single comparison cover the rest.
    merged.id = other->transactions[i].id;
    EXPECT_EQ(merged, other->transactions[i]) << i;
    // Equality cannot tell -0.0 from 0.0, so the sign is checked separately.
    EXPECT_EQ(std::signbit(merged.amount), std::signbit(other->transactions[i].amount)) << i;
  }
  ASSERT_EQ(m.transaction_adjustments.size(), other->transaction_adjustments.size());
  for (std::size_t i = 0; i < m.transaction_adjustments.size(); ++i) {
    TransactionAdjustment merged = m.transaction_adjustments[i];
    const TransactionAdjustment& from = other->transaction_adjustments[i];
    // Transactions keep their order, so t is at 0 and negativeZero at 1: the first three
    // adjustments belong to 0, the last to 1.
    EXPECT_EQ(merged.transaction_id, m.transactions[from.transaction_id == t.id ? 0 : 1].id) << i;
    merged.id = from.id;
    merged.transaction_id = from.transaction_id;
    EXPECT_EQ(merged, from) << i;
    EXPECT_EQ(std::signbit(merged.amount), std::signbit(from.amount)) << i;
  }
  ASSERT_EQ(m.running_total_adjustments.size(), 2u);
  EXPECT_EQ(m.running_total_adjustments[0].account_id, m.accounts[0].id);
  EXPECT_EQ(m.running_total_adjustments[0].amount, -999999999999.99);
  // This is the smallest positive double; any rounding to cents would turn it into 0.
  EXPECT_EQ(m.running_total_adjustments[1].amount, 5e-324);
  // Journaled as they are held: the next sync sends these very values.
  std::size_t sent = 0;
  for (const auto& op : s->journal) {
    if (op.entity != EntityKind::Adjustment) continue;
    const std::int64_t i = findAdjustment(m, op.id);
    // The position is used as an index next, so a record that was not found must end the test
    // here.
    ASSERT_GE(i, 0);
    EXPECT_EQ(op.data.text(), qm::base::dumpJson(adjustmentToJson(m.transaction_adjustments[i])));
    ++sent;
  }
  // Without this count the loop would also pass if the journal held no adjustments at all.
  EXPECT_EQ(sent, m.transaction_adjustments.size());
}

TEST(StoreMerge, IconIdsFollowTheIconAddress) {
  StorePtr s = newStore("");
  // Ids -19 and -20 mean the opposite icons in the two budgets, so copying the number would show
  // the wrong picture without any error.
  s->data->icons = {icon(-19, "Dining", "builtin:food"), icon(-20, "Groceries", "builtin:cart")};
  BudgetDataPtr other = newBudgetData();
  // The other budget's seeded icons carry the same local ids in another order.
  other->icons = {icon(-19, "Groceries", "builtin:cart"), icon(-20, "Dining", "builtin:food"),
                  icon(-21, "Mine", "https://example.invalid/mine.png")};
  other->categories = {category(-1, "Food", -19), category(-2, "Own", -21),
                       category(-3, "Gone", -99), category(-4, "None", 0)};
  Transaction t = oneOff("Lunch", -5, "2024-01-01");
  t.id = -7;
  // Here -20 is the food icon, which the open store knows as -19; transactions need the same
  // translation as categories.
  t.icon_id = -20;
  other->transactions = {t};
  mergeBudgetData(*s, *other);
  const BudgetData& m = *s->data;
  ASSERT_EQ(m.categories.size(), 4u);
  EXPECT_EQ(m.categories[0].icon_id, -20);  // the cart
  // The address of icon -21 does not occur in the open store, and the icon is not brought along,
  // so the category ends with 0, meaning no icon. The unknown id -99 ends the same way.
  EXPECT_EQ(m.categories[1].icon_id, 0);
  EXPECT_EQ(m.categories[2].icon_id, 0);
  EXPECT_EQ(m.categories[3].icon_id, 0);
  EXPECT_EQ(m.transactions[0].icon_id, -19);  // food
}

TEST(StoreMerge, SampleOnlyBudgetAddsOnlyMissingNames) {
  StorePtr s = newStore("");
  ensureDefaults(*s);
  // Taken after the defaults and before the merge, so the check below measures the merge alone:
  // Groceries is matched and Pets adds one.
  const std::size_t categories = s->data->categories.size();
  BudgetDataPtr other = newBudgetData();
  other->accounts = {account(-1, "Checking"), account(-2, "Side")};
  other->categories = {category(-3, "Groceries"), category(-4, "Pets")};
  Transaction demo = oneOff("Rent", -1, "2024-01-01");
  demo.is_demo = true;
  other->transactions = {demo};
  MergeResult r = mergeBudgetData(*s, *other);
  EXPECT_EQ(r.transactions_added, 0);
  EXPECT_EQ(r.accounts_added, 1);
  EXPECT_EQ(r.categories_added, 1);
  EXPECT_EQ(s->data->categories.size(), categories + 1);
  EXPECT_TRUE(s->data->transactions.empty());
  // The merged data set is left as it was.
  EXPECT_EQ(other->accounts[1].name, "Side");
  EXPECT_EQ(other->transactions.size(), 1u);
}

}  // namespace
}  // namespace qm::budget
