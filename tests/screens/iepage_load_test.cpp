// Loading a statement into the import review against a real store in a
// temporary folder: the failures that leave the review alone, the default
// account, the duplicates left unticked, and a second load replacing the first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/support/app_fixture.h"
#include "budget/store.h"
#include "exchange/support/statement.h"
#include "screens/iepage.h"

namespace qm::screens {

using namespace exchange;
namespace {

using app::testing::writeText;
using testing::springStatement;
using testing::statementText;

// Builds the state the cases share: a store with two accounts and one transaction, and a statement
// file on disk. A case calls importOfxFile on the context and then reads the outcome from the
// context's review. The framework makes a new fixture for each case, so changes to accounts or
// review do not carry over.
class ImportLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testing::clearSwitches();
    c = app::testing::headlessContext(dir.path);
    budget::BudgetData& d = *c->store->data;
    // Cleared so that the picks depend on the two accounts created below; a default id of 0 means
    // none is chosen.
    d.accounts.clear();
    d.user.default_account_id = 0;
    savings = budget::createAccount(*c->store, "Savings", "savings").id;
    checking = budget::createAccount(*c->store, "Checking", "checking").id;
    // Savings is created first but ordered second, so picking by creation instead of display order
    // would give Savings where the cases expect Checking.
    setOrder(savings, 1);
    setOrder(checking, 0);
    // The statement is compared with this transaction: its RENT PAYMENT row is expected as a
    // duplicate, the misspelt RENT PAYMNT as a possible one.
    budget::Transaction rent;
    rent.description = "Rent payment";
    rent.amount = -900;
    rent.start_date = {2024, 3, 1};
    rent.account = "Checking";
    ASSERT_TRUE(budget::addTransaction(*c->store, rent).ok);
    spring = dir.file("spring.ofx");
    writeText(spring, statementText(springStatement()));
  }
  // Writes straight into the store's data; an id that matches no account changes nothing.
  void setOrder(std::int64_t id, std::int64_t order) {
    for (budget::Account& a : c->store->data->accounts)
      if (a.id == id) a.display_order = order;
  }
  // A reference to the context's own review, not a copy, so it also shows what a later load does.
  const ImportReview& review() const { return c->importReview; }

  // Declared before the context, as members are destroyed in reverse order: the folder outlives
  // the store working in it.
  app::testing::TempFolder dir;
  app::AppContextPtr c;
  std::int64_t savings = 0, checking = 0;
  std::string spring;
};

TEST_F(ImportLoad, ReviewOfAStatement) {
  // Leftovers of an earlier review, each different from its reset value, so the checks below show
  // that a load clears them.
  c->importReview.filter = "duplicate";
  c->importReview.editing_row = 4;
  c->importReview.error = "an earlier failure";
  importOfxFile(*c, spring);
  const ImportReview& r = review();
  EXPECT_EQ(r.stage, 1);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.file_name, "spring.ofx");
  EXPECT_EQ(r.filter, "");
  EXPECT_EQ(r.editing_row, -1);
  ASSERT_EQ(r.rows.size(), 12u);
  EXPECT_EQ(r.counts.total, 12);
  EXPECT_EQ(r.counts.duplicate_count, 1);
  EXPECT_EQ(r.counts.possible_count, 1);
  EXPECT_EQ(r.counts.group_count, 1);
  for (const ImportRow& row : r.rows) {
    // Every row but the duplicate is ticked, and each lands in the first account.
    EXPECT_EQ(row.selected, row.status != "duplicate") << row.description;
    EXPECT_EQ(row.account, "Checking") << row.description;
    // Rows are found by their exact description, so these texts must stay in step with
    // springStatement().
    if (row.description == "RENT PAYMENT") {
      EXPECT_EQ(row.status, "duplicate");
    }
    // A possible duplicate stays ticked: with one duplicate among twelve rows, eleven are
    // selected.
    if (row.description == "RENT PAYMNT") {
      EXPECT_EQ(row.status, "possible_duplicate");
    }
    if (row.description == "SALARY ACME") {
      EXPECT_TRUE(row.in_series && row.recurring);
    }
  }
  EXPECT_TRUE(c->redrawRequested);
}

TEST_F(ImportLoad, DefaultAccount) {
  struct Case {
    const char* name;
    // The Savings id is known only at run time, hence the marker -1; the negative dangling id
    // below has to be another number.
    std::int64_t defaultId;  // -1: the Savings id
    bool noAccounts;
    const char* expected;
  };
  const Case cases[] = {
      {"default set", -1, false, "Savings"},
      {"no default: first by display order", 0, false, "Checking"},
      // An id naming no account (deleted on another device, or brought in by a
      // snapshot) counts as no default, never as the "All accounts" label.
      {"dangling default", 987654, false, "Checking"},
      {"negative dangling default", -4242, false, "Checking"},
      {"no accounts at all", 0, true, ""},
      {"no accounts, dangling default", 987654, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    budget::BudgetData& d = *c->store->data;
    // A copy, put back at the end of the round, because one kind of case empties the list and the
    // next needs both accounts again.
    const std::vector<budget::Account> kept = d.accounts;
    if (k.noAccounts) d.accounts.clear();
    d.user.default_account_id = k.defaultId == -1 ? savings : k.defaultId;
    // The choice is checked by itself first, then as it reaches the rows of a full load. For
    // 987654 no account matches, so Checking, at display order 0, is expected.
    EXPECT_EQ(defaultImportAccount(d), k.expected);
    importOfxFile(*c, spring);
    ASSERT_EQ(review().stage, 1);
    for (const ImportRow& row : review().rows) EXPECT_EQ(row.account, k.expected);
    d.accounts = kept;
  }
}

TEST_F(ImportLoad, ACardsStatementGoesToACardAccount) {
  // The same rows as a credit card's statement (its own message set and account block).
  std::string card = statementText(springStatement());
  // Replaces each occurrence and goes on searching after the inserted text, so a replacement that
  // contained the searched text would not be replaced again.
  auto swap = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = card.find(from); at != std::string::npos; at = card.find(from, at + to.size()))
      card.replace(at, from.size(), to);
  };
  // Given without angle brackets, so one call changes the opening and the closing tag together.
  swap("BANKMSGSRSV1", "CREDITCARDMSGSRSV1");
  swap("<STMTTRNRS>", "<CCSTMTTRNRS>");
  swap("</STMTTRNRS>", "</CCSTMTTRNRS>");
  // The currency and account number have no closing tags, which the SGML form of OFX permits for
  // simple values.
  swap("<STMTRS>", "<CCSTMTRS><CURDEF>USD<CCACCTFROM><ACCTID>4000123412341234</CCACCTFROM>");
  swap("</STMTRS>", "</CCSTMTRS>");
  const std::string cardFile = dir.file("card.qfx");
  writeText(cardFile, card);
  EXPECT_TRUE(isCreditCardStatement(card));
  EXPECT_FALSE(isCreditCardStatement(statementText(springStatement())));

  budget::BudgetData& d = *c->store->data;
  const std::int64_t visa = budget::createAccount(*c->store, "Visa", "credit").id;
  // Last in display order, so Visa can only be chosen for being a card account.
  setOrder(visa, 2);
  struct Case {
    const char* name;
    std::int64_t defaultId;
    bool cardStatement;
    const char* expected;
  };
  const Case cases[] = {
      {"a bank statement keeps the default", checking, false, "Checking"},
      {"a card's statement passes over the default", checking, true, "Visa"},
      {"a card's statement without a default", 0, true, "Visa"},
      {"a bank statement without a default", 0, false, "Checking"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    d.user.default_account_id = k.defaultId;
    importOfxFile(*c, k.cardStatement ? cardFile : spring);
    ASSERT_EQ(review().stage, 1);
    ASSERT_EQ(review().rows.size(), 12u);
    for (const ImportRow& row : review().rows) EXPECT_EQ(row.account, k.expected);
  }

  // Without a typed card account the seeded one is known by its name; a
  // default that is itself a card account stays.
  const std::int64_t seeded = budget::createAccount(*c->store, "Credit Card", "checking").id;
  // Relies on the new account being last in the list. With its type emptied, only its name marks
  // it as a card account.
  d.accounts.back().account_type.clear();
  // Order 1 puts it ahead of Visa at 2, and it is expected although Visa has a card type.
  setOrder(seeded, 1);
  d.user.default_account_id = checking;
  EXPECT_EQ(defaultImportAccount(d, true), "Credit Card");
  // Visa is now the default and wins although Credit Card comes before it in display order.
  d.user.default_account_id = visa;
  EXPECT_EQ(defaultImportAccount(d, true), "Visa");
  // Drops the two accounts this case added, leaving Savings and Checking.
  d.accounts.erase(d.accounts.end() - 2, d.accounts.end());
  d.user.default_account_id = checking;
  EXPECT_EQ(defaultImportAccount(d, true), "Checking");  // no card account at all
}

TEST_F(ImportLoad, FailuresLeaveTheReviewAsItWas) {
  importOfxFile(*c, spring);
  // Values a successful load would reset to empty and -1, so a failure that touched them would
  // show.
  c->importReview.filter = "new";
  c->importReview.editing_row = 2;
  const std::string notes = dir.file("notes.txt");
  writeText(notes, "date,amount,payee\n2024-01-01,-5,Shop\n");
  const std::string empty = dir.file("empty.qfx");
  writeText(empty, "");
  struct Case {
    std::string path;
    std::string error;  // the whole message, or its beginning when it ends in ": "
  };
  const Case cases[] = {
      {notes, "No transactions were found in notes.txt. Is it an OFX or QFX file?"},
      {empty, "No transactions were found in empty.qfx. Is it an OFX or QFX file?"},
      {dir.file("missing.ofx"), "Could not read the file: "},
      {dir.path, "Could not read the file: "},  // a folder
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    importOfxFile(*c, k.path);
    const ImportReview& r = review();
    // The reason after the colon comes from the system and varies, so just the beginning is
    // compared.
    if (k.error.ends_with(": ")) {
      EXPECT_EQ(r.error.substr(0, k.error.size()), k.error);
      EXPECT_GT(r.error.size(), k.error.size());  // and the reason
    } else {
      EXPECT_EQ(r.error, k.error);
    }
    EXPECT_EQ(r.stage, 1);
    EXPECT_EQ(r.rows.size(), 12u);
    EXPECT_EQ(r.file_name, "spring.ofx");
    EXPECT_EQ(r.filter, "new");
    EXPECT_EQ(r.editing_row, 2);
  }
  // The next load that works clears the message.
  importOfxFile(*c, spring);
  EXPECT_EQ(review().error, "");
}

TEST_F(ImportLoad, UnreadableFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a file's mode bits do not stop reads on Windows";
#else
  // Permission bits do not hold back root, so the read would succeed and the case could not be
  // tried.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads any file";
#endif
  const std::string locked = dir.file("locked.ofx");
  writeText(locked, statementText(springStatement()));
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  importOfxFile(*c, locked);
  EXPECT_EQ(review().error.rfind("Could not read the file: ", 0), 0u) << review().error;
  // Nothing was loaded before in this case, so the review stays at stage 0, not at 1 as after a
  // good load.
  EXPECT_EQ(review().stage, 0);
  EXPECT_TRUE(review().rows.empty());
}

TEST_F(ImportLoad, SecondLoadReplacesTheRows) {
  importOfxFile(*c, spring);
  c->importReview.filter = "possible_duplicate";
  c->importReview.editing_row = 3;
  // An edit to the first row, which must not reappear on the first row of the next statement.
  c->importReview.rows[0].category = "Edited";
  const std::string second = dir.file("second.QFX");
  // Two unrelated payments, so the group count must fall from the first statement's 1 to 0.
  writeText(second, statementText({{"20240401", -12.5, "BAKERY"}, {"20240402", -3, "BUS"}}));
  importOfxFile(*c, second);
  const ImportReview& r = review();
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].description, "BAKERY");
  EXPECT_EQ(r.rows[0].category, "");
  EXPECT_EQ(r.file_name, "second.QFX");
  EXPECT_EQ(r.counts.total, 2);
  EXPECT_EQ(r.counts.group_count, 0);
  EXPECT_EQ(r.filter, "");
  EXPECT_EQ(r.editing_row, -1);
  EXPECT_EQ(r.stage, 1);
}

}  // namespace
}  // namespace qm::screens
