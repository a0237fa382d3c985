// The dialogs' openers and actions on a real store: what each writes and
// journals, the selection and the toasts, and the managers' changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "app/operations.h"
#include "app/support/app_frames.h"
#include "budget/defaults.h"
#include "budget/ledger.h"
#include "screens/dialogs.h"
#include "screens_fixture.h"
#include "ui/ids.h"

namespace qm::screens {
namespace {

using budget::testing::d;
using budget::testing::monthly;
using budget::testing::oneOff;

// Calls the dialogs' open, edit and apply functions directly on a context held by the fixture,
// then reads back what they left in the store, the journal, the toasts and the selection. A
// typical case seeds the budget, opens a form, overwrites its fields as typing would, applies it
// and compares. The open call has to come first, because it fills the fields that the case then
// changes. Later cases draw whole frames instead, since some rules, such as what Escape does to an
// edit row or where a button ends, only show once the windows are really drawn.
class DialogsTest : public testing::ScreensFixture {
 protected:
  // The date is the one the occurrence stands on now, not the one it was moved from: an occurrence
  // moved from Feb 5 to Feb 9 is selected with Feb 9 and the id of the move's record. An
  // adjustment of 0 selects a line without naming a record.
  Selection sel(std::int64_t id, const char* date, std::int64_t adjustment = 0) {
    return Selection{id, adjustment, d(date), true};
  }
  // Rebuilds the day from the stored data, so a check through it proves the effect of a set
  // balance on what is shown and not merely that a record was written.
  double balanceOn(const char* date, std::int64_t account = 0) {
    return budget::buildDay(*c->store->data, d(date), account, c->today).balance;
  }
  // Hands out the store's own list, not a copy, so a pointer into it holds only until a record is
  // added or removed.
  const std::vector<budget::TransactionAdjustment>& adjustments() const {
    return c->store->data->transaction_adjustments;
  }
  // Matches on the original date, so a moved occurrence is found under the day its series gave it
  // and not under its new day. The result points into the store's list and is null when the
  // occurrence has no record.
  const budget::TransactionAdjustment* adjustmentOf(std::int64_t id, const char* original) const {
    for (const auto& a : adjustments())
      if (a.transaction_id == id && budget::sameDate(a.original_date, d(original))) return &a;
    return nullptr;
  }
};

// The field shows two decimals, rounded: 1234.567 becomes 1234.57, and -0.001 becomes 0.00 without
// a stray minus sign.
TEST_F(DialogsTest, BalanceFormOpensOnTheDaysBalance) {
  const struct {
    double anchor;
    const char* text;
  } cases[] = {{-120.5, "-120.50"}, {0, "0.00"}, {1234.567, "1234.57"}, {-0.001, "0.00"}};
  for (const auto& k : cases) {
    // Each pass sets the same day again, so the form has to show the newest value and not one kept
    // from the pass before.
    budget::setBalanceOn(*c->store, d("2026-03-04"), k.anchor, 0);
    openBalanceForm(*c, d("2026-03-04"));
    EXPECT_EQ(c->balanceForm.amountText, k.text);
    EXPECT_TRUE(c->balanceForm.hasAnchor);
    EXPECT_TRUE(c->balanceForm.windowState->open);
    EXPECT_EQ(c->balanceForm.windowState->focusLabel, "bal-amount");
  }
  // The 4th still has a set balance here; hasAnchor speaks only of the day the form was opened on,
  // so an earlier anchor does not count.
  openBalanceForm(*c, d("2026-03-20"));
  EXPECT_FALSE(c->balanceForm.hasAnchor);
  EXPECT_EQ(c->balanceForm.accountId, 0);
}

// An accepted amount closes the window and becomes the day's balance. A refused one leaves the
// window open and the store as it was, and the toast adds a hint on the kind of mistake where
// there is one: "abc" gets the lead sentence alone, "12.345" also the rule on decimals.
TEST_F(DialogsTest, RunningBalanceAppliesTheTypedAmount) {
  const std::string lead = "Enter the balance as a number.";
  const std::string commas = lead + " Use commas only between groups of three digits.";
  const struct {
    const char* typed;
    bool ok;
    double stored;
    std::string refusal;
  } cases[] = {{"-250", true, -250, ""},
               {"$1,000", true, 1000, ""},
               {"12.34", true, 12.34, ""},
               {"-$1,234.50", true, -1234.5, ""},
               {"-0", true, 0, ""},
               {"abc", false, 0, lead},
               {"1.234,50", false, 0, commas},
               {"1e3", false, 0, lead + " Write the amount without an exponent."},
               {"1,23,4", false, 0, commas},
               {"12.345", false, 0, lead + " Use at most two decimals."},
               {"-1.234", false, 0, lead + " Use at most two decimals."},
               {"1000000000000", false, 0, lead + " The largest amount is 999,999,999,999.99."}};
  for (const auto& k : cases) {
    // Opened anew in every pass, because an accepted amount has closed the window and the check
    // below needs it to start open.
    openBalanceForm(*c, d("2026-03-04"));
    // This is a copy taken before Apply, so the comparison after a refusal covers every anchor's
    // content and not just their number.
    const auto anchors = c->store->data->running_total_adjustments;
    c->balanceForm.amountText = k.typed;
    applyRunningBalance(*c);
    EXPECT_EQ(c->balanceForm.windowState->open, !k.ok) << k.typed;
    if (!k.ok) {
      EXPECT_EQ(lastToast(), k.refusal);
      EXPECT_EQ(c->store->data->running_total_adjustments, anchors) << k.typed;
      continue;
    }
    EXPECT_EQ(lastToast(), "Running balance set");
    EXPECT_DOUBLE_EQ(balanceOn("2026-03-04"), k.stored);
    // Zero and minus zero compare equal, so the balance check above cannot tell them apart; only
    // the sign bit shows that a typed "-0" was stored as plain zero.
    if (k.stored == 0) {
      EXPECT_FALSE(std::signbit(c->store->data->running_total_adjustments.back().amount));
    }
    // rfind with position 0 tests for a prefix. Both words are accepted because all passes write
    // to the same day, where an earlier pass may already have left an anchor to update.
    EXPECT_EQ(lastOp().rfind("create anchor", 0) == 0 || lastOp().rfind("update anchor", 0) == 0, true) << lastOp();
  }
}

// With two anchors of one account on a day, Apply changes the balance shown.
TEST_F(DialogsTest, RunningBalanceOnADayWithTwoAnchors) {
  // The two anchors are put straight into the list, which gives the day two records of one account
  // without going through setBalanceOn.
  auto& anchors = c->store->data->running_total_adjustments;
  anchors.push_back({-50, checking, d("2026-03-04"), 100});
  anchors.push_back({-51, checking, d("2026-03-04"), 300});
  // The form works on the selected account, so the amount applied below has to reach checking.
  c->store->data->user.selected_account_id = checking;
  openBalanceForm(*c, d("2026-03-04"));
  const double shown = c->balanceForm.runningTotal;
  c->balanceForm.amountText = "777";
  applyRunningBalance(*c);
  EXPECT_DOUBLE_EQ(balanceOn("2026-03-04", checking), 777);
  // Makes sure the balance was not 777 from the start, which would let the check above pass
  // without Apply doing anything.
  EXPECT_NE(shown, 777);
}

// The typed sign is ignored and the transaction's own is used: 35 on an expense of -40 is stored
// as -35, and -35 on an income of 40 as 35. An empty field, or the original amount with either
// sign, takes the override away. Zero is an override of its own and must not be mistaken for "no
// amount".
TEST_F(DialogsTest, AdjustStoresTheOverrideWithTheTransactionsSign) {
  const struct {
    double original;
    const char* typed;
    bool set;
    double amount;
  } cases[] = {
      {-40, "35", true, -35}, {-40, "40", false, 0},  {-40, "-40", false, 0}, {-40, "", false, 0},
      {-40, "40.00", false, 0}, {40, "-35", true, 35}, {40, " 12.5 ", true, 12.5}, {-40, "0", true, 0},
      {-40, "-0.00", true, 0},
  };
  for (const auto& k : cases) {
    // A new series for each case, so a record left by an earlier case cannot match this id.
    const std::int64_t id = add(monthly("Gym", k.original, "2026-01-05"));
    openAdjustForm(*c, sel(id, "2026-03-05"));
    ASSERT_TRUE(c->adjustForm.windowState->open);
    EXPECT_EQ(c->adjustForm.amountText, "");  // the occurrence has its own amount
    c->adjustForm.amountText = "99";
    applyAdjustment(*c);  // an override first, so removing one is seen
    // The second opening finds the override and shows it without a sign, as 99.00 for expenses and
    // income alike.
    openAdjustForm(*c, sel(id, "2026-03-05"));
    EXPECT_EQ(c->adjustForm.amountText, "99.00");
    c->adjustForm.amountText = k.typed;
    applyAdjustment(*c);
    EXPECT_EQ(lastToast(), "Amount adjusted");
    EXPECT_FALSE(c->adjustForm.windowState->open);
    // The record is expected even where the override was removed: it stays in the list with
    // has_amount false, so code reading it must look at that flag before the amount.
    const auto* a = adjustmentOf(id, "2026-03-05");
    ASSERT_TRUE(a) << k.typed;
    EXPECT_EQ(a->has_amount, k.set) << k.typed;
    if (k.set) {
      EXPECT_DOUBLE_EQ(a->amount, k.amount) << k.typed;
      // An expense adjusted to zero is 0, not -0.0.
      if (k.amount == 0) {
        EXPECT_FALSE(std::signbit(a->amount)) << k.typed;
      }
    }
  }
  // A one-off that has no record yet, so finding none after each refusal proves that nothing was
  // written.
  const std::int64_t id = add(oneOff("Lunch", -12, "2026-03-06"));
  // Opened once for all refusals below, which works because a refused amount leaves the dialog
  // open for another try.
  openAdjustForm(*c, sel(id, "2026-03-06"));
  const std::string lead = "Enter the amount as a number.";
  const std::pair<const char*, std::string> refused[] = {
      {"twelve", lead},
      {"12..5", lead},
      {"1.234,50", lead + " Use commas only between groups of three digits."},
      {"1e1", lead + " Write the amount without an exponent."},
      {"12.004", lead + " Use at most two decimals."},
      {"1.200", lead + " Use at most two decimals."},
  };
  for (const auto& [typed, refusal] : refused) {
    // Several cases expect the same sentence, so the toasts are emptied to make sure the one read
    // was raised by this pass.
    c->toasts.clear();
    c->adjustForm.amountText = typed;
    applyAdjustment(*c);
    // "1.200" is refused although its value is 1.2: the decimals are counted as typed, not after
    // trailing zeros are dropped.
    EXPECT_EQ(lastToast(), refusal) << typed;
    EXPECT_TRUE(c->adjustForm.windowState->open) << typed;
    EXPECT_EQ(adjustmentOf(id, "2026-03-06"), nullptr) << typed;
  }
}

// The transaction went away while the dialog was open: nothing to say.
TEST_F(DialogsTest, AdjustOfAVanishedTransactionClosesSilently) {
  const std::int64_t id = add(oneOff("Lunch", -12, "2026-03-06"));
  openAdjustForm(*c, sel(id, "2026-03-06"));
  ASSERT_TRUE(budget::deleteTransaction(*c->store, id));
  // Both counts are taken after the deletion, so anything the deletion itself adds is not blamed
  // on Apply.
  const auto toasts = c->toasts.size();
  const auto ops = c->store->journal.size();
  c->adjustForm.amountText = "10";
  applyAdjustment(*c);
  EXPECT_EQ(c->toasts.size(), toasts);
  EXPECT_EQ(c->store->journal.size(), ops);
  EXPECT_FALSE(c->adjustForm.windowState->open);
}

// A moved occurrence on the day of its series' next one: each selection
// opens the dialog on its own line.
TEST_F(DialogsTest, AdjustOpensOnTheSelectedOccurrencesOwnLine) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  // March 5 gets an amount of its own, and the next step moves February's occurrence onto the same
  // day. The transaction then has two lines there, -950 and -900, and its id and the date no
  // longer tell them apart.
  ASSERT_TRUE(budget::setOccurrenceAmount(*c->store, id, d("2026-03-05"), -950, true, 0));
  const std::int64_t moved = budget::moveOccurrence(*c->store, id, d("2026-02-05"), d("2026-03-05"), 0);
  // moveOccurrence returns the id of the record that holds the move; 0 means there is none.
  ASSERT_NE(moved, 0);
  const std::int64_t seriesAdj = adjustmentOf(id, "2026-03-05")->id;
  // The move's record carries no amount, so the dialog shows the series' -900 and leaves the field
  // empty, even though the other line of that day has an override.
  openAdjustForm(*c, sel(id, "2026-03-05", moved));
  EXPECT_DOUBLE_EQ(c->adjustForm.currentAmount, -900);
  EXPECT_EQ(c->adjustForm.amountText, "");
  openAdjustForm(*c, sel(id, "2026-03-05", seriesAdj));
  EXPECT_DOUBLE_EQ(c->adjustForm.currentAmount, -950);
  EXPECT_EQ(c->adjustForm.amountText, "950.00");
  // Nothing of the transaction on the day: the dialog stays shut.
  c->adjustForm.windowState->open = false;
  openAdjustForm(*c, sel(id, "2026-03-06"));
  EXPECT_FALSE(c->adjustForm.windowState->open);
}

// After a move the selection, the selected day and the shown month follow the occurrence to its
// new date. The selection also takes on the id of the new record, which the second move relies on
// to reach the same occurrence.
TEST_F(DialogsTest, MoveSelectsTheMovedOccurrence) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  openMoveForm(*c, sel(id, "2026-03-05"));
  ASSERT_TRUE(c->moveForm.windowState->open);
  EXPECT_EQ(c->moveForm.newDate, d("2026-03-05"));
  EXPECT_EQ(c->moveForm.description, "Rent");
  c->moveForm.newDate = d("2026-04-09");
  applyMove(*c);
  EXPECT_EQ(lastToast(), "Moved to Apr 9, 2026");
  // This pointer is read again after the second move. That holds because the second move changes
  // the record in place, which the count of one record confirms.
  const auto* a = adjustmentOf(id, "2026-03-05");
  ASSERT_TRUE(a);
  EXPECT_EQ(c->selection, (Selection{id, a->id, d("2026-04-09"), true}));
  EXPECT_EQ(c->selectedDay, d("2026-04-09"));
  EXPECT_EQ(c->shownMonth, 4);
  EXPECT_FALSE(c->moveForm.windowState->open);

  // Moved again from where it is now: its original date and adjustment go to the store.
  openMoveForm(*c, c->selection);
  c->moveForm.newDate = d("2026-04-11");
  applyMove(*c);
  ASSERT_EQ(adjustments().size(), 1u);
  EXPECT_EQ(adjustments()[0].new_date, d("2026-04-11"));
  EXPECT_EQ(c->selection.adjustmentId, a->id);

  // A transaction that does not exist opens nothing.
  c->moveForm.windowState->open = false;
  openMoveForm(*c, sel(12345, "2026-03-05"));
  EXPECT_FALSE(c->moveForm.windowState->open);
}

TEST_F(DialogsTest, DeleteRecurringOneOrAll) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  // The occurrence is moved first, so the deletion has to find its way from the shown date, Feb 9,
  // back to the record kept under Feb 5.
  const std::int64_t moved = budget::moveOccurrence(*c->store, id, d("2026-02-05"), d("2026-02-09"), 0);
  synced();
  // Selected beforehand so that the deletion has a selection to clear.
  c->selection = sel(id, "2026-02-09", moved);
  openRecurAsk(*c, sel(id, "2026-02-09", moved));
  ASSERT_TRUE(c->recurringQuestion.windowState->open);
  deleteRecurOccurrence(*c);
  EXPECT_EQ(lastToast(), "Occurrence deleted");
  ASSERT_TRUE(adjustmentOf(id, "2026-02-05"));
  // The deleted mark goes on the record of the original date, so February's occurrence is gone
  // from the series as well as from the day it was moved to.
  EXPECT_TRUE(adjustmentOf(id, "2026-02-05")->is_deleted);
  EXPECT_EQ(adjustments().size(), 1u);  // the move's own record, not a second one
  EXPECT_FALSE(c->selection.set);
  EXPECT_FALSE(c->recurringQuestion.windowState->open);

  // Asking from another occurrence, March's, makes no difference to this choice: the whole series
  // goes, together with its records of single occurrences.
  openRecurAsk(*c, sel(id, "2026-03-05"));
  deleteRecurSeries(*c);
  EXPECT_EQ(lastToast(), "Transaction deleted");
  EXPECT_EQ(find(id), nullptr);
  EXPECT_TRUE(adjustments().empty());
  EXPECT_EQ(lastOp(), "delete transaction " + std::to_string(id));

  // Nothing left to delete: no toast, the window closes all the same.
  const auto toasts = c->toasts.size();
  openRecurAsk(*c, sel(id, "2026-03-05"));
  deleteRecurSeries(*c);
  EXPECT_EQ(c->toasts.size(), toasts);
  EXPECT_FALSE(c->recurringQuestion.windowState->open);
}

// Each number picks its own singular or plural, so 0 and 14 take "transactions" and 1 takes
// "transaction". Balances are left out with their "and" when there are none, while transactions
// are named even at zero.
TEST_F(DialogsTest, MergeQuestionCounts) {
  const std::string tail =
      ". Add it to the budget in your account, or remove it from this device and keep only the account's budget?";
  const std::string head = "This device has a budget made before you signed in: ";
  EXPECT_EQ(mergeQuestionText(1, 0), head + "1 transaction" + tail);
  EXPECT_EQ(mergeQuestionText(14, 2), head + "14 transactions and 2 balances" + tail);
  EXPECT_EQ(mergeQuestionText(0, 1), head + "0 transactions and 1 balance" + tail);
}

// The pending id is text that picks the action, and it is emptied after the call even when it
// matches nothing, so an old confirmation cannot run a second time.
TEST_F(DialogsTest, ConfirmedActions) {
  const std::int64_t id = add(oneOff("Lunch", -12, "2026-03-06"));
  // Without a target "delete-tx" only empties the id.
  c->pendingConfirmAction = "delete-tx";
  applyConfirmedAction(*c);
  EXPECT_EQ(c->pendingConfirmAction, "");
  EXPECT_NE(find(id), nullptr);

  // The transaction to delete comes from the calendar's menu occurrence. The selection is set to
  // the same one only to show that deleting it clears the selection too.
  c->calendar.menuOccurrence = sel(id, "2026-03-06");
  c->selection = c->calendar.menuOccurrence;
  c->pendingConfirmAction = "delete-tx";
  applyConfirmedAction(*c);
  EXPECT_EQ(find(id), nullptr);
  EXPECT_EQ(lastToast(), "Transaction deleted");
  EXPECT_FALSE(c->selection.set);

  c->pendingConfirmAction = "logout";
  applyConfirmedAction(*c);
  // Confirming only raises a flag here; the call itself does not carry out the logout.
  EXPECT_TRUE(c->logoutRequested);

  const struct {
    const char* action;
    std::uint8_t kind;
  } requests[] = {{"regen-token", 14}, {"calsync-off", 19}, {"delete-user", 13}};
  // These actions do no work on the store themselves: each queues exactly one account request,
  // told apart by its kind number and sent without fields. The queue is cleared per pass so that
  // the count of one holds.
  for (const auto& k : requests) {
    c->accountRequests.clear();
    c->pendingConfirmAction = k.action;
    applyConfirmedAction(*c);
    ASSERT_EQ(c->accountRequests.size(), 1u) << k.action;
    EXPECT_EQ(c->accountRequests[0].kind, k.kind);
    EXPECT_TRUE(c->accountRequests[0].fields.empty());
  }

  c->pendingConfirmAction = "no-such-action";
  applyConfirmedAction(*c);
  EXPECT_EQ(c->pendingConfirmAction, "");
}

TEST_F(DialogsTest, DeletingAnAccountClearsTheBalanceTexts) {
  synced();
  openAccountManager(*c);
  ASSERT_EQ(c->accountManager.balanceTexts.size(), 2u);
  // The account to delete is the manager's current one, so this id has to be set before the action
  // is applied.
  c->accountManager.currentId = savings;
  c->pendingConfirmAction = "delete-account";
  applyConfirmedAction(*c);
  EXPECT_EQ(lastToast(), "Account deleted");
  // The whole list of texts is dropped, not just the deleted account's entry, so no text stays
  // tied to an id that is gone.
  EXPECT_TRUE(c->accountManager.balanceTexts.empty());
  EXPECT_EQ(c->accountManager.currentId, 0);
  EXPECT_TRUE(journaled("delete account " + std::to_string(savings)));
  // Refused (already gone): no toast, the pending id still cleared.
  const auto toasts = c->toasts.size();
  c->accountManager.currentId = savings;
  c->pendingConfirmAction = "delete-account";
  applyConfirmedAction(*c);
  EXPECT_EQ(c->toasts.size(), toasts);
  EXPECT_EQ(c->accountManager.currentId, 0);
}

// ---- category manager ----

TEST_F(DialogsTest, CategoryPalettePresetFollowsTheCount) {
  // Twelve categories are made first, so the proposed color is the one for a thirteenth. After
  // that one is added, the form must already propose the next color, not the one just used.
  for (int i = 0; i < 12; ++i) budget::createCategory(*c->store, "Cat " + std::to_string(i), "", 0);
  openCategoryManager(*c);
  EXPECT_EQ(c->categoryManager.newColor, "#ad7b3d");
  c->categoryManager.newName = "  Pets  ";
  addCategoryFromForm(*c);
  EXPECT_EQ(lastToast(), "Category added");
  // The blanks around the typed name are cut before it is stored.
  EXPECT_EQ(c->store->data->categories.back().name, "Pets");
  EXPECT_EQ(c->store->data->categories.back().color, "#ad7b3d");
  EXPECT_EQ(c->categoryManager.newColor, "#4378ad");
  EXPECT_EQ(c->categoryManager.newName, "");
  EXPECT_EQ(lastOp(), "create category " + std::to_string(c->store->data->categories.back().id));
}

TEST_F(DialogsTest, CategoryStoreSentencesInTheErrorLine) {
  budget::createCategory(*c->store, "Rent", "", 0);
  openCategoryManager(*c);
  const struct {
    const char* name;
    const char* color;
    const char* error;
  } cases[] = {{"   ", "#378450", "A category needs a name"},
               {"Rent", "#378450", "You already have a category called Rent"},
               {"Fuel", "red", "Invalid color (expected #RRGGBB)"}};
  // Each case has just one thing wrong, so the expected sentence does not depend on whether the
  // name or the color is checked first. The single category that existed before must remain the
  // only one.
  for (const auto& k : cases) {
    c->categoryManager.newName = k.name;
    c->categoryManager.newColor = k.color;
    addCategoryFromForm(*c);
    EXPECT_EQ(c->categoryManager.errorText, k.error);
    EXPECT_EQ(c->store->data->categories.size(), 1u);
  }
}

TEST_F(DialogsTest, CategoryDeleteQuestionCountsItsTransactions) {
  const std::int64_t rentId = budget::createCategory(*c->store, "Rent", "", 0).id;
  const std::int64_t foodId = budget::createCategory(*c->store, "Food", "", 0).id;
  budget::Transaction t = oneOff("Flat", -900, "2026-03-01");
  // A transaction refers to its category by name, and the question counts the transactions through
  // that name.
  t.category = "Rent";
  add(t);
  askDeleteCategory(*c, category(rentId));
  EXPECT_EQ(c->confirm.message, "Delete \"Rent\"? Its 1 transaction keeps no category.");
  EXPECT_EQ(c->confirm.actionId, "delete-category");
  EXPECT_TRUE(c->confirm.danger);
  askDeleteCategory(*c, category(foodId));
  EXPECT_EQ(c->confirm.message, "Delete \"Food\"? Its 0 transactions keep no category.");

  const struct {
    std::int64_t uses;
    const char* question;
  } cases[] = {
      {0, "Delete \"Rent\"? Its 0 transactions keep no category."},
      {1, "Delete \"Rent\"? Its 1 transaction keeps no category."},
      {2, "Delete \"Rent\"? Its 2 transactions keep no category."},
      {21, "Delete \"Rent\"? Its 21 transactions keep no category."},
  };
  // The wording is checked on its own for larger counts: only exactly 1 is singular, so 21 takes
  // "transactions keep".
  for (const auto& k : cases) EXPECT_EQ(deleteCategoryQuestion("Rent", k.uses), k.question);
}

// Delete shows the row as its edit row; after Cancel, Save must write this
// category's own values, not those of an earlier edit.
TEST_F(DialogsTest, CategoryDeleteLoadsTheEditFields) {
  const std::int64_t rentId = budget::createCategory(*c->store, "Rent", "#ad6351", 0).id;
  const std::int64_t foodId = budget::createCategory(*c->store, "Food", "#378450", 0).id;
  openCategoryManager(*c);
  startCategoryEdit(*c, category(rentId));
  // Clearing the id closes the row but leaves Rent's name and color in the edit fields. If the
  // delete question then set only the id, Save would write Rent's values over Food.
  c->categoryManager.currentId = 0;  // Cancel
  askDeleteCategory(*c, category(foodId));
  EXPECT_EQ(c->categoryManager.currentId, foodId);
  EXPECT_EQ(c->categoryManager.editName, "Food");
  EXPECT_EQ(c->categoryManager.editColor, "#378450");
  // The question is cancelled; Save on the edit row left open.
  saveCategoryEdit(*c);
  EXPECT_EQ(c->categoryManager.errorText, "");
  EXPECT_EQ(category(foodId).name, "Food");
  EXPECT_EQ(category(foodId).color, "#378450");
  EXPECT_EQ(category(rentId).name, "Rent");
}

TEST_F(DialogsTest, CategoryEditAndHide) {
  const std::int64_t id = budget::createCategory(*c->store, "Rent", "", 0).id;
  synced();
  // Returns a fresh copy on each call, so every check sees the category as it is stored at that
  // moment.
  auto cat = [&] { return c->store->data->categories.back(); };
  openCategoryManager(*c);
  startCategoryEdit(*c, cat());
  // The category was made without a color, so the edit field is filled with the color the budget
  // finds for its name.
  EXPECT_EQ(c->categoryManager.editColor, budget::categoryColorByName(*c->store->data, "Rent"));
  c->categoryManager.editName = " Housing ";
  c->categoryManager.editColor = "#AD6351";
  saveCategoryEdit(*c);
  EXPECT_EQ(lastToast(), "Category updated");
  EXPECT_EQ(cat().name, "Housing");
  EXPECT_EQ(c->categoryManager.currentId, 0);
  // Hiding goes through an ordinary category update, so the name has to be carried along; the
  // check on "Housing" would catch it being lost.
  toggleCategoryHidden(*c, cat());
  EXPECT_TRUE(cat().hidden);
  EXPECT_EQ(cat().name, "Housing");
  EXPECT_EQ(lastOp(), "update category " + std::to_string(id));
  startCategoryEdit(*c, cat());
  c->categoryManager.editName = "";
  saveCategoryEdit(*c);
  EXPECT_EQ(c->categoryManager.errorText, "A category needs a name");
  // A refused edit keeps the id, so the row stays open for a correction, whereas a successful one
  // sets it to 0.
  EXPECT_EQ(c->categoryManager.currentId, id);
  EXPECT_TRUE(cat().hidden);  // an edit keeps the hidden flag
}

// ---- account manager ----

TEST_F(DialogsTest, AccountManagerBalanceTexts) {
  budget::setBalanceOn(*c->store, d("2026-03-01"), -500, checking);
  openAccountManager(*c);
  // A reference into the context, so the entry added with the third account further down is seen
  // without fetching the list again.
  const auto& texts = c->accountManager.balanceTexts;
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].id, checking);
  EXPECT_EQ(texts[0].text, "-500.00");
  // An account whose balance was never set gets an empty text, not 0.00, because 0.00 would read
  // as a balance of zero.
  EXPECT_EQ(texts[1].text, "");  // no anchor yet
  EXPECT_FALSE(c->accountManager.balancesDirty);

  c->accountManager.newName = "Wallet";
  addAccountFromForm(*c);
  EXPECT_EQ(lastToast(), "Account added");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2].text, "");
  c->accountManager.newName = "Wallet";
  addAccountFromForm(*c);
  EXPECT_EQ(c->accountManager.errorText, "You already have an account with that name");
}

// Only the balances typed in are stored: an untouched -500.00 gets no new
// anchor today, which would pin every later balance of that account.
TEST_F(DialogsTest, SaveBalancesStoresOnlyTheEditedOnes) {
  budget::setBalanceOn(*c->store, d("2026-03-01"), -500, checking);
  add(oneOff("Refund", 200, "2026-03-05"));
  openAccountManager(*c);
  const auto anchors = c->store->data->running_total_adjustments.size();
  editBalanceText(*c, savings, "1500");
  EXPECT_TRUE(c->accountManager.balancesDirty);
  saveBalances(*c);
  EXPECT_EQ(lastToast(), "Balances saved");
  EXPECT_FALSE(c->accountManager.balancesDirty);
  // One more anchor than before, for savings alone, although checking also has a text in its
  // field.
  EXPECT_EQ(c->store->data->running_total_adjustments.size(), anchors + 1);
  EXPECT_DOUBLE_EQ(balanceOn("2026-03-10", savings), 1500);
  // The -500 set on the 1st plus the refund of 200 on the 5th gives -300. Storing the untouched
  // -500 again would have hidden the refund.
  EXPECT_DOUBLE_EQ(balanceOn("2026-03-10", checking), -300);
  // A second save without typing stores nothing more.
  saveBalances(*c);
  EXPECT_EQ(c->store->data->running_total_adjustments.size(), anchors + 1);
}

// The balances are saved all or none: one text that cannot be read stops the others from being
// stored, and the journal's length shows that nothing was written.
TEST_F(DialogsTest, SaveBalancesRefusesAllWhenOneIsNotANumber) {
  const std::string lead = "A balance is not a number.";
  const std::pair<const char*, std::string> cases[] = {
      {"1,23,4", lead + " Use commas only between groups of three digits."},
      {"1.234,50", lead + " Use commas only between groups of three digits."},
      {"2e2", lead + " Write the amount without an exponent."},
      {"2.345", lead + " Use at most two decimals."},
  };
  for (const auto& [typed, refusal] : cases) {
    // Opening the manager again reloads the texts from the store, so the unreadable text of the
    // pass before is gone.
    openAccountManager(*c);
    editBalanceText(*c, checking, typed);
    const auto ops = c->store->journal.size();
    saveBalances(*c);
    EXPECT_EQ(lastToast(), refusal) << typed;
    EXPECT_EQ(c->store->journal.size(), ops) << typed;
  }
  c->toasts.clear();
  openAccountManager(*c);
  editBalanceText(*c, checking, "12x");
  // A good balance next to the bad one: it must not be stored on its own, and the manager stays
  // dirty so that saving can be tried again.
  editBalanceText(*c, savings, "100");
  const auto ops = c->store->journal.size();
  saveBalances(*c);
  EXPECT_EQ(lastToast(), "A balance is not a number.");
  EXPECT_EQ(c->store->journal.size(), ops);
  EXPECT_TRUE(c->accountManager.balancesDirty);
  editBalanceText(*c, checking, "  ");  // emptied: skipped
  saveBalances(*c);
  EXPECT_EQ(lastToast(), "Balances saved");
  EXPECT_DOUBLE_EQ(balanceOn("2026-03-10", savings), 100);
  // The single anchor is that of savings. Neither the refused texts nor the emptied field of
  // checking left one behind.
  EXPECT_EQ(c->store->data->running_total_adjustments.size(), 1u);
}

// The star belongs to one account at a time: starring another moves it, and starring the same one
// again sets the default back to 0, meaning none.
TEST_F(DialogsTest, AccountEditStarAndType) {
  openAccountManager(*c);
  toggleDefaultAccount(*c, checking);
  EXPECT_EQ(c->store->data->user.default_account_id, checking);
  toggleDefaultAccount(*c, savings);
  EXPECT_EQ(c->store->data->user.default_account_id, savings);
  toggleDefaultAccount(*c, savings);
  EXPECT_EQ(c->store->data->user.default_account_id, 0);

  budget::updateAccount(*c->store, savings, "Savings", "credit");
  startAccountEdit(*c, account(savings));
  EXPECT_EQ(c->accountManager.editTypeIndex, 2);
  // A type the program does not list is written straight into the store. Its index is -1, which
  // the edit form turns into 0 so that its type box has a valid choice.
  c->store->data->accounts.back().account_type = "brokerage";
  EXPECT_EQ(accountTypeIndex("brokerage"), -1);
  startAccountEdit(*c, account(savings));
  EXPECT_EQ(c->accountManager.editTypeIndex, 0);
  c->accountManager.editName = " Rainy day ";
  c->accountManager.editTypeIndex = 9;  // clamped
  saveAccountEdit(*c);
  EXPECT_EQ(lastToast(), "Account updated");
  EXPECT_EQ(account(savings).name, "Rainy day");
  // An index past the end is brought back to the last type, so 9 is stored as "other" and does not
  // read outside the list.
  EXPECT_EQ(account(savings).account_type, "other");
  EXPECT_EQ(c->accountManager.currentId, 0);
  startAccountEdit(*c, account(savings));
  c->accountManager.editName = "Checking";
  saveAccountEdit(*c);
  EXPECT_EQ(c->accountManager.errorText, "You already have an account with that name");
  EXPECT_EQ(c->accountManager.currentId, savings);
}

TEST_F(DialogsTest, AccountDeleteSaysWhatHappensAndLoadsTheEditFields) {
  openAccountManager(*c);
  startAccountEdit(*c, account(checking));
  c->accountManager.currentId = 0;  // Cancel
  askDeleteAccount(*c, account(savings));
  EXPECT_EQ(c->confirm.message,
            "Delete \"Savings\"? Its transactions are kept without this account, and its set balances are removed. "
            "This cannot be undone.");
  EXPECT_EQ(c->confirm.actionId, "delete-account");
  EXPECT_EQ(c->accountManager.currentId, savings);
  EXPECT_EQ(c->accountManager.editName, "Savings");
  EXPECT_EQ(c->accountManager.editTypeIndex, 1);
  // Saving right after the cancelled question must write savings' own name back. With checking's
  // name still in the field, it would be refused as a duplicate.
  saveAccountEdit(*c);  // after Cancel on the question
  EXPECT_EQ(c->accountManager.errorText, "");
  EXPECT_EQ(account(savings).name, "Savings");
  EXPECT_EQ(account(checking).name, "Checking");
}

// ---- the managers in whole frames ----

class ManagerFrames : public ::testing::Test {
 protected:
  // The hooks are shared by the whole process, so they are emptied before the screens register,
  // and again in TearDown so that the next test does not inherit them.
  void SetUp() override {
    app::resetHooks();
    registerScreens(app::hooks());
  }
  void TearDown() override { app::resetHooks(); }
  app::AppContext& c() { return f.app(); }
  // Backspace and Enter reach the focused field of the next frame.
  void key(platform::Key k, int times = 1) {
    // Each press gets its own frame, and one more frame follows so that the field has reacted to
    // the last press before anything is checked.
    for (int i = 0; i < times; ++i) f.keyFrame(k);
    f.frame();
  }

  app::testing::AppFrames f;
};

// A cancelled delete question leaves a category's row in its edit form until
// the row's own Cancel; an account's row leaves it with the question.
TEST_F(ManagerFrames, DeleteCancelledAndTheRowsEditForm) {
  budget::BudgetData& d = *c().store->data;
  ASSERT_FALSE(d.accounts.empty());
  ASSERT_FALSE(d.categories.empty());
  struct Case {
    const char* how;
    bool accounts;
    bool staysInEdit;
  };
  for (const Case k : {Case{"category", false, true}, Case{"account", true, false}}) {
    SCOPED_TRACE(k.how);
    if (k.accounts) openAccountManager(c());
    else openCategoryManager(c());
    f.frames(2);
    // A reference to the manager's own id, so setting it to 0 below acts on the open row just as
    // the row's Cancel does.
    std::int64_t& current = k.accounts ? c().accountManager.currentId : c().categoryManager.currentId;
    const std::int64_t id = k.accounts ? d.accounts.front().id : d.categories.front().id;
    // The row's Delete.
    if (k.accounts) askDeleteAccount(c(), d.accounts.front());
    else askDeleteCategory(c(), d.categories.front());
    f.frames(2);
    ASSERT_TRUE(c().confirm.window->open);
    EXPECT_EQ(current, id);  // shown as the edit row while asked
    // Cancel: Escape closes the question and only the question.
    key(platform::keyEscape);
    // The row's state is settled while frames are drawn after the question closes, so it is read
    // only after these.
    f.frames(2);
    ASSERT_FALSE(c().confirm.window->open);
    EXPECT_TRUE(k.accounts ? c().accountManager.windowState->open : c().categoryManager.windowState->open);
    // For the account the id has to fall back to 0 with the question; for the category it still
    // names the row.
    EXPECT_EQ(current, k.staysInEdit ? id : 0);
    // A later Edit is not undone by the question's end.
    current = 0;
    if (k.accounts) startAccountEdit(c(), d.accounts.front());
    else startCategoryEdit(c(), d.categories.front());
    f.frames(2);
    EXPECT_EQ(current, id);
    current = 0;
    if (k.accounts) c().accountManager.windowState->open = false;
    else c().categoryManager.windowState->open = false;
    // Lets the closed window go through its frames before the next case opens the other manager.
    f.frames(2);
  }
}

// A category's edit row keeps the icon picker's chevron clear of Save, on
// the wide window at every scale and on the phone: where the row is short the
// name field and the picker give way.
TEST(CategoryEditRow, TheIconPickersChevronEndsBeforeSave) {
  struct Case {
    int width, height;
    double scale;
  };
  // The scale decides how much room the row has: 1280 pixels at scale 2 leave 640 points, and 800
  // at scale 2 leave 400, the same as the phone's 400 at scale 1.
  for (const Case k : {Case{1000, 700, 1.0}, Case{1280, 820, 1.5}, Case{1280, 820, 2.0}, Case{1600, 1000, 2.0},
                       Case{400, 800, 1.0}, Case{800, 1600, 2.0}}) {
    SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height) + " at " + std::to_string(k.scale));
    app::testing::AppFrames f({.width = k.width, .height = k.height});
    app::resetHooks();
    registerScreens(app::hooks());
    app::AppContext& c = f.app();
    c.settings.uiScale = k.scale;
    openCategoryManager(c);
    f.frames(2);
    startCategoryEdit(c, budget::sortedCategories(*c.store->data).front());
    f.frames(3);
    const platform::Theme& t = f.ui().theme;
    // The picker's chevron (16 points; the top bar's is smaller).
    const std::string key = "chevron_down@" + std::to_string(std::lround(16 * k.scale));
    std::vector<app::Rect> chevrons;
    for (const auto& q : app::testing::iconsIn(c, t.textMuted))
      if (app::testing::iconKeyOf(c, q) == key) chevrons.push_back({q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0});
    // Exactly one match is required, otherwise the chevron taken next could belong to another
    // control.
    ASSERT_EQ(chevrons.size(), 1u);
    const app::Rect chevron = chevrons[0];
    int beside = 0;
    for (const auto& q : app::testing::drawnIn(c, t.accent, platform::modeRoundRect)) {
      const app::Rect button = app::testing::shapeRect(q);
      // Skips accent shapes that lie wholly below or above the chevron; touching edges do not
      // count as sharing its row.
      if (button.y >= chevron.y + chevron.h || button.y + button.h <= chevron.y) continue;
      ++beside;  // Save, in the chevron's row
      EXPECT_LE(chevron.x + chevron.w, button.x);
    }
    // Without this the test would pass if no button were found beside the chevron, as the
    // comparison in the loop would then not run at all.
    EXPECT_EQ(beside, 1);
  }
  app::resetHooks();
}

TEST_F(ManagerFrames, ChangingTheNameDropsTheComplaintAboutTheOldOne) {
  budget::createCategory(*c().store, "Rent", "", 0);
  openCategoryManager(c());
  // Puts the keyboard focus in the name field when the window opens, so the typed text lands there
  // without a click.
  c().categoryManager.windowState->focusLabel = "cat-new";
  f.frames(2);
  f.type("Rent");
  f.frame();
  key(platform::keyEnter);
  ASSERT_EQ(c().categoryManager.errorText, "You already have a category called Rent");
  f.frames(2);
  EXPECT_EQ(c().categoryManager.errorText, "You already have a category called Rent");  // it stays while unchanged
  // Enter ended the edit: the user clicks back into the name (the first
  // place under the window's title that shows the text cursor) and empties it.
  const app::Rect r = c().categoryManager.windowState->rect;
  double fieldY = -1;
  // Tries points 60 in from the window's left edge, every 4 down from 40 to 160 below its top, and
  // stops at the first that shows the text cursor. The added 6 places the click inside the field
  // and not on its edge; a value still at -1 means none was found.
  for (double y = r.y + 40; y < r.y + 160 && fieldY < 0; y += 4) {
    f.hover(r.x + 60, y);
    if (f.ui().cursor == platform::curIBeam) fieldY = y + 6;
  }
  ASSERT_GT(fieldY, 0);
  f.click(r.x + 60, fieldY);
  f.frame();
  EXPECT_EQ(c().categoryManager.errorText, "You already have a category called Rent");
  // Selects the whole name, so a single Backspace empties it.
  f.keyFrame(platform::keyA, platform::modCtrl);
  f.frame();
  key(platform::keyBackspace);
  ASSERT_NE(f.ui().focus, 0u);
  EXPECT_EQ(ui::textEditState(f.ui(), f.ui().focus)->buffer, "");  // the field hands its text over on Enter
  // The complaint has gone although Enter was not pressed, so it has to follow the text being
  // edited and cannot wait for the field to hand it over.
  EXPECT_EQ(c().categoryManager.errorText, "");
}

}  // namespace
}  // namespace qm::screens
