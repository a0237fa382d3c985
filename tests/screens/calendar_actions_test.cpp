// The calendar's occurrence actions against a real store: the line they find,
// what they write and journal, the clipboard, the selection and the toasts.
#include <gtest/gtest.h>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "budget/store.h"
#include "budget/support/store_support.h"
#include "screens/calendar_actions.h"
#include "screens/register.h"

namespace qm::screens {
namespace {

using app::ClipMode;
using budget::testing::d;
using budget::testing::monthly;
using budget::testing::oneOff;

// Calls the calendar's occurrence actions directly, without drawing a frame, on a headless context
// whose store lives in a temporary folder and whose today is fixed at 2026-03-10. A test adds
// transactions, names one occurrence by transaction, day and adjustment id, runs an action, then
// reads the result from the shared context: adjustments, journal, clipboard, selection and toasts.
// Actions build on what earlier ones left there, so the order of calls within a test matters.
class CalendarActions : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testing::clearSwitches();
    // Must come before registerScreens: the other way round the reset would drop the hooks just
    // registered.
    app::resetHooks();
    registerScreens(app::hooks());  // the delete question of a series
    c = app::testing::headlessContext(dir.path);
    c->today = d("2026-03-10");
  }
  std::int64_t add(const budget::Transaction& t) { return budget::addTransaction(*c->store, t).id; }
  // An adjustment id of 0 names the occurrence by series and day alone. The last field marks the
  // selection as set, which a default Selection{} is not.
  Selection sel(std::int64_t id, const char* date, std::int64_t adjustment = 0) {
    return Selection{id, adjustment, d(date), true};
  }
  // The empty check comes first because back() on an empty vector is undefined.
  std::string lastToast() const { return c->toasts.empty() ? "" : c->toasts.back().text; }
  // Goes through the context on each call, so once another budget is opened it lists that budget's
  // adjustments.
  const std::vector<budget::TransactionAdjustment>& adjustments() const {
    return c->store->data->transaction_adjustments;
  }
  // Declared before the context, so destroyed after it: the folder outlives the store that was
  // opened in it.
  app::testing::TempFolder dir;
  app::AppContextPtr c;
};

TEST_F(CalendarActions, MarkingPaidTogglesOneAdjustment) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  // The mark needs a record to live in, so the first toggle creates an adjustment whose original
  // and new date are both March 5: paid, but not moved.
  togglePaid(*c, sel(id, "2026-03-05"));
  EXPECT_EQ(lastToast(), "Marked as paid");
  ASSERT_EQ(adjustments().size(), 1u);
  EXPECT_TRUE(budget::sameDate(adjustments()[0].original_date, d("2026-03-05")));
  EXPECT_TRUE(budget::sameDate(adjustments()[0].new_date, d("2026-03-05")));
  EXPECT_TRUE(adjustments()[0].is_paid);
  // Still adjustment id 0 although the record now exists: the line is found all the same, and its
  // one adjustment is flipped, not doubled.
  togglePaid(*c, sel(id, "2026-03-05"));
  EXPECT_EQ(lastToast(), "Marked as unpaid");
  ASSERT_EQ(adjustments().size(), 1u);
  EXPECT_FALSE(adjustments()[0].is_paid);

  // Not on that day (or no selection at all): nothing happens.
  const auto toasts = c->toasts.size();
  // The series falls on the 5th, so March 6 has no line to find.
  togglePaid(*c, sel(id, "2026-03-06"));
  togglePaid(*c, Selection{});
  EXPECT_EQ(c->toasts.size(), toasts);
  EXPECT_EQ(adjustments().size(), 1u);
}

// A moved occurrence lands on the day of its series' next one: each selection
// finds and marks its own line, whatever order the day lists them in.
TEST_F(CalendarActions, MovedOccurrenceMeetingItsSeriesKeepsItsOwnLine) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  // February's occurrence joins March's own on the 5th. Both lines now share transaction and day,
  // and only the adjustment id tells them apart.
  moveOccurrenceTo(*c, sel(id, "2026-02-05"), d("2026-03-05"));
  // A copy, since later actions may change the context's selection.
  const Selection moved = c->selection;
  ASSERT_NE(moved.adjustmentId, 0);
  togglePaid(*c, moved);
  EXPECT_EQ(lastToast(), "Marked as paid");

  // Adjustment id 0 has to mean the series' own line here, unpaid although the moved one beside it
  // was just marked.
  const Selection series = sel(id, "2026-03-05");
  const auto found = findSelectedEntry(*c, series);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->is_paid);
  EXPECT_NE(found->adjustmentId(), moved.adjustmentId);
  togglePaid(*c, series);
  EXPECT_EQ(lastToast(), "Marked as paid");
  ASSERT_EQ(adjustments().size(), 2u);
  togglePaid(*c, moved);
  EXPECT_EQ(lastToast(), "Marked as unpaid");
  EXPECT_EQ(findSelectedEntry(*c, moved)->adjustmentId(), moved.adjustmentId);

  // A cut of the series' own occurrence moves that one, not the moved one.
  cutTransaction(*c, series);
  // The series' line got its own adjustment when it was marked, so the move rewrites that record
  // and the count stays at two.
  pasteTransaction(*c, d("2026-03-07"));
  ASSERT_EQ(adjustments().size(), 2u);
  for (const auto& a : adjustments()) {
    // The original date tells the records apart: February 5 stays on March 5, while March 5 has
    // gone to March 7.
    const char* expected = budget::sameDate(a.original_date, d("2026-02-05")) ? "2026-03-05" : "2026-03-07";
    EXPECT_TRUE(budget::sameDate(a.new_date, d(expected))) << budget::toIso(a.original_date);
  }
}

TEST_F(CalendarActions, CutAndPasteMovesWithOneAdjustment) {
  const std::int64_t id = add(oneOff("Gas Station", -40, "2026-03-10"));
  cutTransaction(*c, sel(id, "2026-03-10"));
  EXPECT_EQ(c->calendar.txClipboard.mode, ClipMode::cut);
  EXPECT_EQ(lastToast(), "Cut \u2014 pick a day and paste");

  // Onto its own day: nothing moves, and the clipboard is still emptied.
  const auto toasts = c->toasts.size();
  pasteTransaction(*c, d("2026-03-10"));
  EXPECT_EQ(c->calendar.txClipboard.mode, ClipMode::none);
  EXPECT_EQ(c->toasts.size(), toasts);
  EXPECT_TRUE(adjustments().empty());

  // A fresh cut, as the paste before emptied the clipboard.
  cutTransaction(*c, sel(id, "2026-03-10"));
  pasteTransaction(*c, d("2026-03-13"));
  EXPECT_EQ(c->calendar.txClipboard.mode, ClipMode::none);
  ASSERT_EQ(adjustments().size(), 1u);
  const auto& a = adjustments()[0];
  // The move lives in the adjustment alone; the transaction keeps its own start date.
  EXPECT_TRUE(budget::sameDate(c->store->data->transactions[0].start_date, d("2026-03-10")));
  // The selection follows the occurrence and takes up the new adjustment's id, which lets the next
  // steps act on c->selection as it stands.
  EXPECT_EQ(c->selection, (Selection{id, a.id, d("2026-03-13"), true}));
  EXPECT_TRUE(budget::sameDate(c->selectedDay, d("2026-03-13")));
  EXPECT_EQ(lastToast(), "Moved to Mar 13, 2026");

  // Moved again from the new day and marked: still the one adjustment, whose
  // pending create carries both.
  moveOccurrenceTo(*c, c->selection, d("2026-03-11"));
  togglePaid(*c, c->selection);
  ASSERT_EQ(adjustments().size(), 1u);
  EXPECT_TRUE(budget::sameDate(adjustments()[0].new_date, d("2026-03-11")));
  EXPECT_TRUE(adjustments()[0].is_paid);
  std::vector<const budget::JournalOp*> ops;
  for (const auto& op : c->store->journal)
    if (op.entity == budget::EntityKind::Adjustment) ops.push_back(&op);
  // Paste, move and mark are three changes, yet one operation waits in the journal.
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]->op, budget::OpKind::Create);
  EXPECT_EQ(ops[0]->data.json().at("new_date"), "2026-03-11");
  EXPECT_EQ(ops[0]->data.json().at("is_paid"), true);
}

TEST_F(CalendarActions, CopyPastesAsManyNewSeries) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  copySelectedTransaction(*c, sel(id, "2026-03-05"));
  EXPECT_EQ(lastToast(), "Copied \u2014 pick a day and paste");
  pasteTransaction(*c, d("2026-03-20"));
  EXPECT_EQ(lastToast(), "Transaction duplicated");
  // A second paste from one copy works because, unlike a cut, a copy stays on the clipboard.
  pasteTransaction(*c, d("2026-03-21"));
  EXPECT_EQ(c->calendar.txClipboard.mode, ClipMode::copied);
  // A reference to the live list, so the size read further down already reflects the deletion:
  // three, less the original, is two.
  const auto& list = c->store->data->transactions;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(budget::sameDate(list[1].start_date, d("2026-03-20")));
  EXPECT_TRUE(budget::sameDate(list[2].start_date, d("2026-03-21")));
  // What was copied is the whole series, not the single occurrence of March 5: the new one repeats
  // monthly from the day it was pasted on.
  EXPECT_EQ(list[1].recurring_period, "nth_1_months");

  // A transaction gone since the copy: nothing written, no toast.
  budget::deleteTransaction(*c->store, id);
  const auto toasts = c->toasts.size();
  pasteTransaction(*c, d("2026-03-22"));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(c->toasts.size(), toasts);
}

TEST_F(CalendarActions, AnotherBudgetOpenedEmptiesTheClipboard) {
  // Both budgets number their unsynced records from -1: the cut Lamp of the
  // first would name the second's Rent.
  const std::int64_t lamp = add(oneOff("Lamp", -30, "2026-03-05"));
  cutTransaction(*c, sel(lamp, "2026-03-05"));
  ASSERT_EQ(c->calendar.txClipboard.mode, ClipMode::cut);
  c->calendar.menuOccurrence = sel(lamp, "2026-03-05");
  app::openBudgetAtStart(*c, "other");
  ASSERT_EQ(c->budgetName, "other");
  const std::int64_t rent = add(oneOff("Rent", -900, "2026-03-05"));
  // Proves that the ids really collide; without that, the checks below would pass even with a
  // stale clipboard.
  ASSERT_EQ(rent, lamp);
  EXPECT_EQ(c->calendar.txClipboard.mode, ClipMode::none);
  EXPECT_FALSE(c->calendar.menuOccurrence.set);
  // Had the cut survived, this would move the second budget's Rent to March 20 and leave an
  // adjustment.
  pasteTransaction(*c, d("2026-03-20"));
  EXPECT_TRUE(adjustments().empty());
  ASSERT_EQ(c->store->data->transactions.size(), 1u);
  EXPECT_TRUE(budget::sameDate(c->store->data->transactions[0].start_date, d("2026-03-05")));
}

TEST_F(CalendarActions, DeleteAsksBySeriesOrConfirm) {
  const std::int64_t series = add(monthly("Rent", -900, "2026-01-05"));
  const std::int64_t single = add(oneOff("Lamp", -30, "2026-03-05"));
  confirmDeleteTransaction(*c, sel(series, "2026-03-05"));
  // The window state is a pointer that may still be null, so it is tested before its flag is read.
  EXPECT_TRUE(c->recurringQuestion.windowState && c->recurringQuestion.windowState->open);
  // The occurrence in question is kept in the context, where the answer can find it once the
  // window is open.
  EXPECT_EQ(c->calendar.menuOccurrence, sel(series, "2026-03-05"));
  EXPECT_TRUE(c->confirm.actionId.empty());
  // A one-off has no series to ask about, so it goes to the plain confirm box, with the action
  // named by its id.
  confirmDeleteTransaction(*c, sel(single, "2026-03-05"));
  EXPECT_EQ(c->confirm.actionId, "delete-tx");
  EXPECT_EQ(c->confirm.title, "Delete Transaction");
  EXPECT_EQ(c->confirm.yesLabel, "Yes, Delete");
  EXPECT_TRUE(c->confirm.danger);
}

TEST_F(CalendarActions, OtherAccountsAreOutOfReachUnderAFilter) {
  const std::int64_t id = add(oneOff("Lamp", -30, "2026-03-05"));
  const auto& accounts = c->store->data->accounts;
  for (const auto& a : accounts)
    if (a.name == "Savings") c->store->data->user.selected_account_id = a.id;
  // Guards the set-up: if no account were called Savings, no filter would be on and the checks
  // below would say nothing about it.
  ASSERT_TRUE(app::selectedAccountFilter(*c));
  EXPECT_FALSE(findSelectedEntry(*c, sel(id, "2026-03-05")));
  // Both actions look the line up under the same filter, so they leave neither an adjustment nor a
  // cut.
  togglePaid(*c, sel(id, "2026-03-05"));
  cutTransaction(*c, sel(id, "2026-03-05"));
  EXPECT_TRUE(adjustments().empty());
  EXPECT_EQ(c->calendar.txClipboard.mode, ClipMode::none);
}

}  // namespace
}  // namespace qm::screens
