/*
 * Checks the starting state of a new data set and the small helpers that work on the model. The
 * lookups scan one list of a data set and return a position in it, or -1 when nothing matches, so
 * a result is an index and not an id. The last test covers the transfer and hex colour checks.
 */
#include "budget/model.h"

#include <gtest/gtest.h>

// Records are built with designated initialisers naming only the fields a test needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace qm::budget;

TEST(Model, NewDataSetIsEmptyWithSystemTheme) {
  const BudgetDataPtr d = newBudgetData();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->accounts.empty() && d->categories.empty() && d->icons.empty() && d->transactions.empty() &&
              d->transaction_adjustments.empty() && d->running_total_adjustments.empty());
  EXPECT_EQ(d->user.theme_preference, "system");
  EXPECT_EQ(d->user.selected_account_id, 0);
  // The caller holds the only reference, so a new data set is not shared with anything else.
  EXPECT_EQ(d.use_count(), 1);
}

TEST(Model, LookupsByIdReturnTheFirstMatchAndTreatIdZeroAsNoneForAccountsAndIcons) {
  BudgetData d;
  // Two accounts share id 5 at positions 1 and 2, and the lookup must give 1. The account with id
  // 0 exists, yet looking up 0 gives -1, whereas categories, transactions and adjustments with id
  // 0 are found.
  d.accounts = {Account{.id = 0, .name = "Zero"}, Account{.id = 5, .name = "Five"}, Account{.id = 5, .name = "Dup"}};
  d.icons = {Icon{.id = 0, .name = "zero"}, Icon{.id = -3, .name = "local"}};
  d.categories = {Category{.id = 0, .name = "Groceries"}, Category{.id = 7, .name = "Rent"}};
  d.transactions = {Transaction{.id = 9}, Transaction{.id = 0}};
  d.transaction_adjustments = {TransactionAdjustment{.id = 0}, TransactionAdjustment{.id = 4}};

  EXPECT_EQ(findAccount(d, 0), -1);
  EXPECT_EQ(findAccount(d, 5), 1);
  EXPECT_EQ(findAccount(d, 6), -1);
  EXPECT_EQ(findIcon(d, 0), -1);
  EXPECT_EQ(findIcon(d, -3), 1);
  EXPECT_EQ(findTransaction(d, 0), 1);
  EXPECT_EQ(findTransaction(d, 9), 0);
  EXPECT_EQ(findCategory(d, 0), 0);
  EXPECT_EQ(findCategory(d, 7), 1);
  EXPECT_EQ(findAdjustment(d, 0), 0);
  EXPECT_EQ(findAdjustment(d, 4), 1);
  EXPECT_EQ(findAdjustment(d, 5), -1);
}

TEST(Model, NameLookupsMatchBytesExactly) {
  BudgetData d;
  d.categories = {Category{.id = 1, .name = "Groceries"}, Category{.id = 2, .name = "Caf\xC3\xA9"}};
  // The two names differ only in a trailing space, which shows that nothing is trimmed.
  d.accounts = {Account{.id = 1, .name = "Checking"}, Account{.id = 2, .name = "Checking "}};
  EXPECT_EQ(findCategoryByName(d, "Groceries"), 0);
  EXPECT_EQ(findCategoryByName(d, "groceries"), -1);
  EXPECT_EQ(findCategoryByName(d, " Groceries"), -1);
  EXPECT_EQ(findCategoryByName(d, "Caf\xC3\xA9"), 1);
  EXPECT_EQ(findCategoryByName(d, "Cafe\xCC\x81"), -1);  // same text, other bytes
  EXPECT_EQ(findAccountByName(d, "Checking "), 1);
  EXPECT_EQ(findAccountByName(d, "CHECKING"), -1);
  EXPECT_EQ(findAccountByName(d, ""), -1);
}

TEST(Model, TransferAndHexColourTests) {
  Transaction t;
  EXPECT_FALSE(isTransfer(t));
  // An account alone does not make a transfer; transfer_to_account must be filled too.
  t.account = "Checking";
  EXPECT_FALSE(isTransfer(t));
  t.transfer_to_account = "Savings";
  EXPECT_TRUE(isTransfer(t));

  // Accepted texts are a # and six hex digits in either letter case. 1a2B3c7 has the right length
  // of seven but no #.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"#1a2B3c", true}, {"#000000", true}, {"#FFFFFF", true}, {"#1a2B3", false},
               {"#1a2B3g", false}, {"#1a2B3c ", false}, {"1a2B3c7", false}, {"", false},
               {"##12345", false}, {"#12 456", false}};
  for (const auto& c : cases) EXPECT_EQ(isHexColor(c.text), c.ok) << c.text;
}
