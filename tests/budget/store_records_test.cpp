// Validated changes of categories, accounts, balance anchors and preferences.
#include <gtest/gtest.h>

#include "base/json.h"
#include "budget/store.h"
#include "support/store_support.h"

namespace qm::budget {
namespace {
using testing::d;
using testing::journalWords;
using testing::oneOff;

// Runs a change and checks that a refusal left data set and journal as they
// were.
template <class F>
std::string refusal(Store& s, F change) {
  // Both files are compared as text, so any change to a record, an id or the journal shows. The
  // error goes back to the caller, which means a change wrongly accepted returns an empty text and
  // fails there.
  const std::string before = dataFileText(s) + journalFileText(s);
  const auto count = s.change_count;
  const std::string error = change();
  if (!error.empty()) {
    EXPECT_EQ(dataFileText(s) + journalFileText(s), before) << error;
    EXPECT_EQ(s.change_count, count) << error;
  }
  return error;
}

// Ids count down from -1 through one counter shared by the kinds of record: the category is -1,
// the account -2, and whatever comes next is -3.
StorePtr storeWithGroceries() {
  StorePtr s = newStore("");
  EXPECT_TRUE(createCategory(*s, "Groceries", "", 0).ok);
  EXPECT_TRUE(createAccount(*s, "Checking", "").ok);
  return s;
}

// Groceries -1, Checking -2, Food -3, Savings -4.
StorePtr storeForRefusals() {
  StorePtr s = storeWithGroceries();
  EXPECT_TRUE(createCategory(*s, "Food", "", 0).ok);
  EXPECT_TRUE(createAccount(*s, "Savings", "").ok);
  return s;
}

TEST(StoreRecords, CategoryRefusals) {
  StorePtr s = storeWithGroceries();
  // The id comes from a different store than the ones changed below. It fits because each is built
  // in the same order, which makes Groceries -1 in all of them.
  const std::int64_t id = s->data->categories[0].id;
  struct Case {
    const char* name;
    std::string (*run)(Store&, std::int64_t);
    std::string error;
  };
  // Several cases break two rules at once to fix which one is reported. On creating, a taken name
  // is reported before a bad colour; on updating, the colour comes before the taken name.
  const Case cases[] = {
      {"blank name", [](Store& s, std::int64_t) { return createCategory(s, " \t", "", 0).error; },
       "A category needs a name"},
      {"51 bytes",
       [](Store& s, std::int64_t) { return createCategory(s, std::string(51, 'a'), "", 0).error; },
       "A category name is at most 50 characters"},
      {"two-byte letters count as bytes",
       [](Store& s, std::int64_t) {
         // Each letter takes two bytes, so 26 of them make 52 and exceed the limit of 50 although
         // there are far fewer than 50 characters.
         std::string n;
         for (int i = 0; i < 26; ++i) n += "\xC3\xA9";
         return createCategory(s, n, "", 0).error;
       },
       "A category name is at most 50 characters"},
      {"existing name after trimming",
       [](Store& s, std::int64_t) { return createCategory(s, "  Groceries ", "", 0).error; },
       "You already have a category called Groceries"},
      {"bad colour",
       [](Store& s, std::int64_t) { return createCategory(s, "Pets", "#12345G", 0).error; },
       "Invalid color (expected #RRGGBB)"},
      {"name before colour",
       [](Store& s, std::int64_t) { return createCategory(s, "Groceries", "bad", 0).error; },
       "You already have a category called Groceries"},
      {"update of no category",
       [](Store& s, std::int64_t) { return updateCategory(s, 999, "X", "", 0, false).error; },
       "No such category"},
      {"update to blank",
       [](Store& s, std::int64_t id) { return updateCategory(s, id, "  ", "", 0, false).error; },
       "A category needs a name"},
      {"update colour before duplicate",
       [](Store& s, std::int64_t id) { return updateCategory(s, id, "Food", "#zzzzzz", 0, false).error; },
       "Invalid color (expected #RRGGBB)"},
      {"update onto another name",
       [](Store& s, std::int64_t id) { return updateCategory(s, id, " Food", "", 0, false).error; },
       "You already have a category called Food"},
  };
  for (const auto& c : cases) {
    // A new store for each case, so a change that is accepted by mistake cannot affect the cases
    // after it.
    StorePtr t = storeForRefusals();
    EXPECT_EQ(refusal(*t, [&] { return c.run(*t, id); }), c.error) << c.name;
  }
}

TEST(StoreRecords, CategoryCreateAndRename) {
  StorePtr s = storeWithGroceries();
  // Trimming removes the line break too. The comparison with existing names is case-sensitive, so
  // "groceries" is accepted beside "Groceries".
  CreateResult r = createCategory(*s, "  groceries\n", "", 7);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(s->data->categories[1].name, "groceries");
  EXPECT_EQ(s->data->categories[1].icon_id, 7);
  // Hex digits of either case are accepted in a colour.
  EXPECT_TRUE(createCategory(*s, "Pets", "#1a2B3c", 0).ok);

  // A long name is allowed on renaming.
  EXPECT_TRUE(updateCategory(*s, r.id, std::string(51, 'b'), "", 0, false).ok);

  StorePtr t = storeWithGroceries();
  const std::int64_t food = t->data->categories[0].id;
  // With -1 and -2 taken, these become -3, -4 and -5, and the middle one is in another category.
  for (const char* desc : {"a", "b", "c"}) {
    Transaction tx = oneOff(desc, -1, "2024-01-01");
    tx.category = desc[0] == 'b' ? "Other" : "Groceries";
    addTransaction(*t, tx);
  }
  t->journal.clear();
  // Transactions hold the category's name, not its id, so a rename has to rewrite and journal each
  // one that uses it. Here that is -3 and -5 but not -4, followed by the category itself.
  ASSERT_TRUE(updateCategory(*t, food, "Meals", "#000000", 3, true).ok);
  EXPECT_EQ(journalWords(*t), "update transaction -3 update transaction -5 update category -1");
  EXPECT_EQ(t->data->transactions[0].category, "Meals");
  EXPECT_EQ(t->data->transactions[1].category, "Other");
  const Category& c = t->data->categories[0];
  EXPECT_EQ(c.name, "Meals");
  EXPECT_EQ(c.color, "#000000");
  EXPECT_EQ(c.icon_id, 3);
  EXPECT_TRUE(c.hidden);
  t->journal.clear();
  // The name is unchanged this time, so the transactions stay out of the journal. The empty colour
  // and the zero icon are passed on as new values, not as a request to keep the old ones.
  ASSERT_TRUE(updateCategory(*t, food, "Meals", "", 0, false).ok);
  EXPECT_EQ(journalWords(*t), "update category -1");
}

TEST(StoreRecords, DeletingACategoryUncategorises) {
  StorePtr s = storeWithGroceries();
  Transaction tx = oneOff("Milk", -2, "2024-01-01");
  tx.category = "Groceries";
  addTransaction(*s, tx);
  s->journal.clear();
  EXPECT_TRUE(deleteCategory(*s, -1));
  // The second call finds nothing to delete and says so by returning false.
  EXPECT_FALSE(deleteCategory(*s, -1));
  EXPECT_EQ(s->data->transactions[0].category, "");
  EXPECT_TRUE(s->data->categories.empty());
  // The transaction lets go of the name before the category is deleted, so no step of the journal
  // leaves it with a category that no longer exists.
  EXPECT_EQ(journalWords(*s), "update transaction -3 delete category -1");
}

TEST(StoreRecords, AccountRefusals) {
  struct Case {
    const char* name;
    std::string (*run)(Store&);
    const char* error;
  };
  // In this store -2 is Checking and Savings is the other account. The type is checked before the
  // length of the name, and it must match exactly: "Cash" is refused while "cash" passes on to the
  // name check.
  const Case cases[] = {
      {"blank", [](Store& s) { return createAccount(s, "   ", "").error; },
       "An account needs a name"},
      {"long", [](Store& s) { return createAccount(s, std::string(51, 'x'), "").error; },
       "Account name is too long"},
      {"taken", [](Store& s) { return createAccount(s, " Checking", "").error; },
       "You already have an account with that name"},
      {"update of none", [](Store& s) { return updateAccount(s, 5, "X", "").error; },
       "No such account"},
      {"unknown type", [](Store& s) { return updateAccount(s, -2, "X", "wallet").error; },
       "Unknown account type"},
      {"type before length",
       [](Store& s) { return updateAccount(s, -2, std::string(60, 'x'), "Cash").error; },
       "Unknown account type"},
      {"long rename", [](Store& s) { return updateAccount(s, -2, std::string(51, 'x'), "").error; },
       "Account name is too long"},
      {"rename onto another", [](Store& s) { return updateAccount(s, -2, "Savings", "cash").error; },
       "You already have an account with that name"},
  };
  for (const auto& c : cases) {
    StorePtr s = storeForRefusals();
    EXPECT_EQ(refusal(*s, [&] { return c.run(*s); }), c.error) << c.name;
  }
}

TEST(StoreRecords, AccountCreateUpdateAndOrder) {
  StorePtr s = newStore("");
  // Creating keeps the type text as given; the check against known types belongs to updating.
  CreateResult first = createAccount(*s, "Wallet", "wallet");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(s->data->accounts[0].display_order, 0);
  EXPECT_EQ(s->data->accounts[0].account_type, "wallet");
  // A new account gets the highest order plus one, not the number of accounts: with 6 as the
  // highest, the next is 7.
  s->data->accounts[0].display_order = 6;
  createAccount(*s, "Next", "");
  EXPECT_EQ(s->data->accounts[1].display_order, 7);
  // With both at -1 the same rule gives -1 + 1 = 0, where counting the accounts would give 2.
  s->data->accounts[0].display_order = -1;
  s->data->accounts[1].display_order = -1;
  createAccount(*s, "Third", "");
  EXPECT_EQ(s->data->accounts[2].display_order, 0);

  // Empty name keeps the name; the type is always taken.
  ASSERT_TRUE(updateAccount(*s, first.id, "  ", "cash").ok);
  EXPECT_EQ(s->data->accounts[0].name, "Wallet");
  EXPECT_EQ(s->data->accounts[0].account_type, "cash");
  ASSERT_TRUE(updateAccount(*s, first.id, "Wallet", "").ok);
  EXPECT_EQ(s->data->accounts[0].account_type, "");
}

TEST(StoreRecords, RenamingAnAccountRewritesTransfers) {
  StorePtr s = newStore("");
  createAccount(*s, "Checking", "");
  const std::int64_t savings = createAccount(*s, "Savings", "").id;
  Transaction move = oneOff("Move", 10, "2024-01-01");
  // An account is named in two places, as the source and as the target of a transfer. This
  // transaction covers the target, and the one called Interest covers the source.
  move.transfer_to_account = "Savings";
  addTransaction(*s, move);
  addTransaction(*s, oneOff("Other", 1, "2024-01-01"));
  Transaction own = oneOff("Interest", 1, "2024-01-01");
  own.account = "Savings";
  addTransaction(*s, own);
  s->journal.clear();
  ASSERT_TRUE(updateAccount(*s, savings, "Reserve", "savings").ok);
  EXPECT_EQ(s->data->transactions[0].transfer_to_account, "Reserve");
  EXPECT_EQ(s->data->transactions[2].account, "Reserve");
  // The ids run Checking -1, Savings -2, Move -3, Other -4, Interest -5. Other does not mention
  // Savings, so -4 is absent.
  EXPECT_EQ(journalWords(*s), "update transaction -3 update transaction -5 update account -2");
}

TEST(StoreRecords, DeletingAnAccount) {
  StorePtr s = newStore("");
  const std::int64_t checking = createAccount(*s, "Checking", "").id;
  const std::int64_t savings = createAccount(*s, "Savings", "").id;
  Transaction move = oneOff("Move", 10, "2024-01-01");
  move.transfer_to_account = "Savings";
  addTransaction(*s, move);
  // This balance becomes -4 and the next one -5, the ids expected in the two journals below.
  setBalanceOn(*s, d("2024-01-01"), 5, savings);
  setBalanceOn(*s, d("2024-01-01"), 6, checking);
  setSelectedAccount(*s, savings);
  setDefaultAccount(*s, savings);
  s->journal.clear();
  EXPECT_TRUE(deleteAccount(*s, savings));
  // Deleting the target of a transfer clears just that side; the transaction itself remains with
  // its source account.
  EXPECT_EQ(s->data->transactions[0].account, "Checking");
  EXPECT_EQ(s->data->transactions[0].transfer_to_account, "");
  ASSERT_EQ(s->data->running_total_adjustments.size(), 1u);
  EXPECT_EQ(s->data->running_total_adjustments[0].account_id, checking);
  // Both preferences pointed to the deleted account and fall back to 0. They share one journal
  // entry, since the preferences are sent as a whole.
  EXPECT_EQ(s->data->user.selected_account_id, 0);
  EXPECT_EQ(s->data->user.default_account_id, 0);
  EXPECT_EQ(journalWords(*s),
            "update transaction -3 delete anchor -4 delete account -2 update prefs 0");
  EXPECT_FALSE(deleteAccount(*s, savings));

  // The preferences are journaled even when nothing pointed to the account.
  s->journal.clear();
  EXPECT_TRUE(deleteAccount(*s, checking));
  // Now the source account of the transaction goes as well. The transaction is kept with an empty
  // account, and the balance of that account, -5, is deleted with it.
  EXPECT_EQ(journalWords(*s),
            "update transaction -3 delete anchor -5 delete account -1 update prefs 0");
  EXPECT_EQ(s->data->transactions[0].account, "");
}

TEST(StoreRecords, SelectedAndDefaultAccount) {
  StorePtr s = storeWithGroceries();
  setSelectedAccount(*s, -2);
  EXPECT_EQ(s->data->user.selected_account_id, -2);
  // An id that belongs to no account is stored as 0 rather than refused, so the preference cannot
  // point to a missing account.
  setSelectedAccount(*s, 77);
  EXPECT_EQ(s->data->user.selected_account_id, 0);
  setDefaultAccount(*s, -2);
  EXPECT_EQ(s->data->user.default_account_id, -2);
  setDefaultAccount(*s, 0);
  EXPECT_EQ(s->data->user.default_account_id, 0);
  ASSERT_EQ(s->journal.back().entity, EntityKind::Prefs);
  // The entry holds the preferences as they are after the last change, not just the field that was
  // set.
  EXPECT_EQ(s->journal.back().data.json(), userToJson(s->data->user));
}

TEST(StoreRecords, Balances) {
  StorePtr s = storeWithGroceries();
  setBalanceOn(*s, d("2024-02-01"), 100, -2);
  // Same day and same account, so this replaces 100 with 150. The next line uses account 0, which
  // is a separate balance, and that makes two in total.
  setBalanceOn(*s, d("2024-02-01"), 150, -2);
  setBalanceOn(*s, d("2024-02-01"), 10, 0);
  ASSERT_EQ(s->data->running_total_adjustments.size(), 2u);
  EXPECT_EQ(s->data->running_total_adjustments[0].amount, 150);
  EXPECT_EQ(s->data->running_total_adjustments[1].account_id, 0);

  // Just the first of the three is stored: -99 is no account, and 0 is passed over here although
  // setBalanceOn takes it. The amount is rounded to cents, so 10.005 is kept as 10.01.
  setBalances(*s, {{-2, 10.005}, {-99, 4}, {0, 7}}, d("2024-03-01"));
  ASSERT_EQ(s->data->running_total_adjustments.size(), 3u);
  EXPECT_EQ(s->data->running_total_adjustments[2].amount, 10.01);
  EXPECT_EQ(s->data->running_total_adjustments[2].account_id, -2);

  // Day and account together pick the balance. The one for account 0 on the same day stays,
  // leaving two of three.
  EXPECT_TRUE(removeBalanceOn(*s, d("2024-02-01"), -2));
  EXPECT_FALSE(removeBalanceOn(*s, d("2024-02-01"), -2));
  EXPECT_EQ(s->data->running_total_adjustments.size(), 2u);
}

TEST(StoreRecords, ThemeAndTour) {
  StorePtr s = newStore("");
  // Theme names are case-sensitive. An unknown or empty one is ignored completely, with no journal
  // entry and no step of the change counter.
  setTheme(*s, "Dark");
  setTheme(*s, "");
  EXPECT_EQ(s->data->user.theme_preference, "system");
  EXPECT_TRUE(s->journal.empty());
  EXPECT_EQ(s->change_count, 0);
  setTheme(*s, "dark");
  setTourCompleted(*s, true);
  EXPECT_EQ(s->data->user.theme_preference, "dark");
  EXPECT_TRUE(s->data->user.has_completed_tour);
  // Two changes give a single entry, because the second update of the preferences replaces the
  // data of the first while that is still waiting to be sent.
  ASSERT_EQ(s->journal.size(), 1u);
  EXPECT_EQ(s->journal[0].data.json(), userToJson(s->data->user));
}

}  // namespace
}  // namespace qm::budget
