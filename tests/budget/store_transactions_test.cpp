// Validated changes of transactions and single occurrences.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"
#include "budget/store.h"
#include "support/store_support.h"

namespace qm::budget {
namespace {
using qm::base::Json;
using testing::d;
using testing::journalWords;
using testing::monthly;
using testing::oneOff;

// Hands back the store's single adjustment. A size other than one is reported without stopping the
// test, because the fatal ASSERT macros cannot be used in a function that returns a value. With an
// empty list, at(0) then throws instead of reading past the end; with two or more, the first is
// returned. The reference points into the vector, so take it again after a change that may add an
// adjustment.
const TransactionAdjustment& onlyAdjustment(const Store& s) {
  EXPECT_EQ(s.data->transaction_adjustments.size(), 1u);
  return s.data->transaction_adjustments.at(0);
}

// Each row gets a fresh store, which is why every accepted row can expect id -1 and a journal of
// exactly one create.
TEST(StoreTransactions, AddChecksAndStores) {
  struct Case {
    const char* name;
    Transaction t;
    const char* error;
    // The amount expected in the store, sign included. Refused rows carry 0 here, and it is not
    // looked at.
    double stored;
  };
  Transaction transfer = oneOff("Move", 50, "2024-01-01");
  transfer.transfer_to_account = "Savings";
  // The variants are copied from a valid transfer and differ from it in one field, so each outcome
  // can be put down to that field.
  Transaction negative = transfer;
  negative.amount = -50;
  Transaction zero = transfer;
  zero.amount = 0;
  Transaction noSource = transfer;
  noSource.account = "";
  Transaction same = transfer;
  same.account = "Savings";
  const Case cases[] = {
      {"blank description", oneOff(" \t\n ", 1, "2024-01-01"), "A description is needed", 0},
      {"transfer made negative", transfer, "", -50},
      {"negative transfer stays", negative, "", -50},
      {"zero transfer gets the sign", zero, "", -0.0},
      {"transfer without source", noSource, "Transfers need a source account", 0},
      {"transfer to itself", same, "Transfer source and destination must be different accounts",
       0},
      {"plain income stays positive", oneOff("Pay", 10, "2024-01-01"), "", 10},
  };
  for (const auto& c : cases) {
    StorePtr s = newStore("");
    CreateResult r = addTransaction(*s, c.t);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.ok, std::string(c.error).empty()) << c.name;
    if (!r.ok) {
      EXPECT_EQ(r.id, 0) << c.name;
      EXPECT_TRUE(s->data->transactions.empty()) << c.name;
      EXPECT_TRUE(s->journal.empty()) << c.name;
      // A refusal must come before an id is taken: the counter still stands at -1, and the
      // journal, data and change count are as in a new store.
      EXPECT_EQ(s->next_local, -1) << c.name;
      EXPECT_EQ(s->change_count, 0) << c.name;
      continue;
    }
    ASSERT_EQ(s->data->transactions.size(), 1u);
    const Transaction& t = s->data->transactions[0];
    EXPECT_EQ(t.amount, c.stored) << c.name;
    // Comparing amounts is not enough for the zero transfer, since -0.0 == 0.0 is true. The sign
    // bit shows that the transfer's negative sign was applied to zero as well.
    EXPECT_EQ(std::signbit(t.amount), std::signbit(c.stored)) << c.name;
    EXPECT_EQ(r.id, -1);
    EXPECT_EQ(journalWords(*s), "create transaction -1");
    // The journal must hold the record as stored, after its sign was changed. For the first
    // transfer row that means -50, not the 50 passed in.
    EXPECT_EQ(s->journal[0].data.json(), transactionToJson(t));
  }
}

// The blank check judges the description without altering it, so " Rent " keeps both spaces. The
// rule "nth_1_months" is dropped from this one-off, while a monthly series keeps the same rule, as
// the Duplicate test shows. A demo mark passed in by the caller is not stored.
TEST(StoreTransactions, AddKeepsBlanksClearsRuleAndDemoMark) {
  StorePtr s = newStore("");
  Transaction t = oneOff(" Rent ", -5, "2024-01-01");
  t.recurring_period = "nth_1_months";
  t.is_demo = true;
  ASSERT_TRUE(addTransaction(*s, t).ok);
  const Transaction& stored = s->data->transactions[0];
  EXPECT_EQ(stored.description, " Rent ");
  EXPECT_EQ(stored.recurring_period, "");
  EXPECT_FALSE(stored.is_demo);
}

// A refused update changes nothing: the start-date move used to be written
// and journaled before the description and transfer checks ran.
TEST(StoreTransactions, RefusedUpdateChangesNothing) {
  struct Case {
    const char* field;
    // A plain function pointer is enough because the lambdas capture nothing. Each one breaks a
    // single field of an otherwise acceptable edit.
    void (*edit)(Transaction&);
    const char* error;
  };
  const Case cases[] = {
      {"blank description", [](Transaction& t) { t.description = "  "; },
       "A description is needed"},
      {"transfer without source",
       [](Transaction& t) {
         t.account = "";
         t.transfer_to_account = "Savings";
       },
       "Transfers need a source account"},
      {"transfer to itself", [](Transaction& t) { t.transfer_to_account = t.account; },
       "Transfer source and destination must be different accounts"},
  };
  for (const auto& c : cases) {
    StorePtr s = newStore("");
    const std::int64_t id = addTransaction(*s, oneOff("Gym", -30, "2024-05-01")).id;
    // Data and journal are compared as whole texts, so a stray adjustment or an extra operation
    // shows up without the test having to name it.
    const std::string before = dataFileText(*s) + journalFileText(*s);
    const auto count = s->change_count;
    Transaction edited = s->data->transactions[0];
    // The move from 1 May to 3 May is valid by itself and would create an adjustment. Pairing it
    // with a bad field proves that the good half of an edit is held back too.
    edited.start_date = d("2024-05-03");
    c.edit(edited);
    CreateResult r = updateTransaction(*s, id, edited, false, Date{}, false);
    EXPECT_FALSE(r.ok) << c.field;
    EXPECT_EQ(r.error, c.error) << c.field;
    EXPECT_EQ(dataFileText(*s) + journalFileText(*s), before) << c.field;
    EXPECT_EQ(s->change_count, count) << c.field;
  }
  // On an empty store id 7 matches nothing, and the update answers with an error instead of adding
  // the transaction.
  StorePtr s = newStore("");
  EXPECT_EQ(updateTransaction(*s, 7, oneOff("x", 1, "2024-01-01"), false, Date{}, false).error,
            "No such transaction");
}

// Description, amount, category, icon and recurrence come from the edited copy. The id, the
// is_adjustment mark and the demo mark stay as stored, whatever the copy says: 99, false and true
// are all ignored. The start date is equal on both sides here; a changed one takes the path tested
// next.
TEST(StoreTransactions, UpdateTakesFieldsButKeepsIdentityAndStart) {
  StorePtr s = newStore("");
  Transaction t = monthly("Rent", -1000, "2024-01-15");
  t.is_adjustment = true;
  const std::int64_t id = addTransaction(*s, t).id;
  Transaction edited = oneOff("New rent", -1100, "2024-01-15");
  edited.id = 99;
  edited.is_demo = true;
  edited.is_adjustment = false;
  edited.is_recurring = false;
  edited.recurring_period = "nth_2_months";
  edited.category = "Home";
  edited.icon_id = 5;
  ASSERT_TRUE(updateTransaction(*s, id, edited, false, Date{}, false).ok);
  const Transaction& u = s->data->transactions[0];
  EXPECT_EQ(u.id, id);
  EXPECT_EQ(u.description, "New rent");
  EXPECT_EQ(u.amount, -1100);
  EXPECT_EQ(u.category, "Home");
  EXPECT_EQ(u.icon_id, 5);
  EXPECT_FALSE(u.is_recurring);
  EXPECT_EQ(u.recurring_period, "");
  EXPECT_TRUE(u.is_adjustment);
  EXPECT_FALSE(u.is_demo);
  EXPECT_EQ(journalWords(*s), "create transaction -1");  // merged into the create
  // Since the create has not gone up yet, its data has to be the final record. With the old data
  // left in it, the upload would create "Rent" at -1000 and lose the edit.
  EXPECT_EQ(s->journal[0].data.json(), transactionToJson(u));
}

// A new start date on a one-off is not written to the transaction. It becomes an adjustment from 1
// May to 3 May, so the original date stays a fixed key under which the occurrence's marks can be
// found.
TEST(StoreTransactions, MovingTheStartKeepsPaidMarkAndAmount) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, oneOff("Gym", -30, "2024-05-01")).id;
  Transaction edited = s->data->transactions[0];
  edited.start_date = d("2024-05-03");
  ASSERT_TRUE(updateTransaction(*s, id, edited, false, Date{}, false).ok);
  EXPECT_TRUE(sameDate(s->data->transactions[0].start_date, d("2024-05-01")));
  EXPECT_TRUE(sameDate(onlyAdjustment(*s).original_date, d("2024-05-01")));
  EXPECT_TRUE(sameDate(onlyAdjustment(*s).new_date, d("2024-05-03")));

  // Paid and re-priced on its new day, then moved again through the form: the
  // paid mark and own amount stay with the occurrence.
  const std::int64_t adj = onlyAdjustment(*s).id;
  setOccurrencePaid(*s, id, d("2024-05-01"), true, adj);
  setOccurrenceAmount(*s, id, d("2024-05-01"), -35, true, adj);
  // The stored start is still 1 May, so this second move again differs from it. It must change
  // new_date in the adjustment already there, not add another or reset its paid mark and its
  // amount of -35.
  edited.start_date = d("2024-05-04");
  ASSERT_TRUE(updateTransaction(*s, id, edited, false, Date{}, false).ok);
  const TransactionAdjustment& a = onlyAdjustment(*s);
  EXPECT_EQ(a.id, adj);
  EXPECT_TRUE(sameDate(a.new_date, d("2024-05-04")));
  EXPECT_TRUE(a.is_paid);
  EXPECT_TRUE(a.has_amount);
  EXPECT_EQ(a.amount, -35);
}

// Editing a whole series to a new start moves its first occurrence the same way.
TEST(StoreTransactions, MovingASeriesStartKeepsTheFirstOccurrencesMarks) {
  // Both ways of saving must agree. With the flag set, the split date is the series' first
  // occurrence, so nothing would remain for an older series and the whole is updated; hence a
  // single transaction in both rounds.
  for (bool thisAndFollowing : {false, true}) {
    StorePtr s = newStore("");
    const std::int64_t id = addTransaction(*s, monthly("Rent", -1000, "2024-01-15")).id;
    setOccurrencePaid(*s, id, d("2024-01-15"), true, 0);
    setOccurrenceAmount(*s, id, d("2024-01-15"), -990, true, 0);
    Transaction edited = s->data->transactions[0];
    // The move goes backwards, from 15 to 10 January. The adjustment keeps 15 January as its
    // original date and takes 10 January as its new one, so the paid mark and the -990 stay
    // attached.
    edited.start_date = d("2024-01-10");
    CreateResult r = updateTransaction(*s, id, edited, thisAndFollowing, d("2024-01-15"), true);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(s->data->transactions.size(), 1u);
    const TransactionAdjustment& a = onlyAdjustment(*s);
    EXPECT_TRUE(sameDate(a.original_date, d("2024-01-15")));
    EXPECT_TRUE(sameDate(a.new_date, d("2024-01-10")));
    EXPECT_TRUE(a.is_paid);
    EXPECT_EQ(a.amount, -990);
  }
}

// With the start date unchanged, the new series amount of -1200 goes into the transaction alone.
// February's own amount of -900 is a separate adjustment and outlives the edit.
TEST(StoreTransactions, UpdateAllOfASeriesLeavesAdjustmentsAlone) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1000, "2024-01-15")).id;
  setOccurrenceAmount(*s, id, d("2024-02-15"), -900, true, 0);
  Transaction edited = s->data->transactions[0];
  edited.amount = -1200;
  ASSERT_TRUE(updateTransaction(*s, id, edited, false, Date{}, false).ok);
  EXPECT_EQ(s->data->transactions[0].amount, -1200);
  EXPECT_EQ(onlyAdjustment(*s).amount, -900);
}

// Splitting at 15 April ends the old series on its last occurrence before that day, 15 March, and
// starts a new one on 15 April with the edited amount. Adjustments are shared out by date: the
// paid mark of 15 February stays with the old id, and the one of 15 May is pointed at the new
// series.
TEST(StoreTransactions, SplitAtAnOccurrence) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1000, "2024-01-15")).id;
  setOccurrencePaid(*s, id, d("2024-02-15"), true, 0);
  setOccurrencePaid(*s, id, d("2024-05-15"), true, 0);
  Transaction edited = s->data->transactions[0];
  edited.amount = -1100;

  CreateResult r = updateTransaction(*s, id, edited, true, d("2024-04-15"), true);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(s->data->transactions.size(), 2u);
  const Transaction& old = s->data->transactions[0];
  const Transaction& series = s->data->transactions[1];
  // After a split the result names the new series, not the id that was passed in, so a caller that
  // goes on with the edited record must use this one.
  EXPECT_EQ(r.id, series.id);
  EXPECT_TRUE(old.has_end_date);
  EXPECT_TRUE(sameDate(old.end_date, d("2024-03-15")));
  EXPECT_EQ(old.amount, -1000);
  EXPECT_TRUE(sameDate(series.start_date, d("2024-04-15")));
  EXPECT_EQ(series.amount, -1100);
  EXPECT_EQ(s->data->transaction_adjustments[0].transaction_id, id);
  EXPECT_EQ(s->data->transaction_adjustments[1].transaction_id, series.id);
}

// The limit for a new start is the last occurrence the old series keeps, 15 March, and it is
// exclusive. 15 March is refused because both series would fall on that day; 16 March is accepted
// although it lies before the split date of 15 April.
TEST(StoreTransactions, SplitWithANewStart) {
  struct Case {
    const char* start;
    const char* error;
    // nullptr marks a refused row, for which data and journal must equal the texts taken before
    // the call.
    const char* seriesStart;
  };
  const Case cases[] = {
      {"2024-03-10", "The new start date must be after 2024-03-15", nullptr},
      {"2024-03-15", "The new start date must be after 2024-03-15", nullptr},
      {"2024-04-20", "", "2024-04-20"},
      {"2024-03-16", "", "2024-03-16"},
  };
  for (const auto& c : cases) {
    StorePtr s = newStore("");
    const std::int64_t id = addTransaction(*s, monthly("Rent", -1000, "2024-01-15")).id;
    const std::string before = dataFileText(*s) + journalFileText(*s);
    Transaction edited = s->data->transactions[0];
    // A start date that differs from the stored one is taken as the new series' start. Left at 15
    // January, as in SplitAtAnOccurrence, the new series starts on the split occurrence itself.
    edited.start_date = d(c.start);
    CreateResult r = updateTransaction(*s, id, edited, true, d("2024-04-15"), true);
    EXPECT_EQ(r.error, c.error) << c.start;
    if (!c.seriesStart) {
      EXPECT_EQ(dataFileText(*s) + journalFileText(*s), before) << c.start;
      continue;
    }
    ASSERT_EQ(s->data->transactions.size(), 2u);
    EXPECT_TRUE(sameDate(s->data->transactions[1].start_date, d(c.seriesStart))) << c.start;
    // The old series' start never moves and no move adjustment is written.
    EXPECT_TRUE(sameDate(s->data->transactions[0].start_date, d("2024-01-15")));
    EXPECT_TRUE(s->data->transaction_adjustments.empty());
  }
}

TEST(StoreTransactions, SplitFindsShiftedAndMovedOccurrences) {
  // Saturday 2024-06-15 shows on Friday 2024-06-14 (pay early).
  StorePtr s = newStore("");
  Transaction t = monthly("Pay", 100, "2024-04-15");
  t.pay_on_business_day = true;
  t.pay_early = true;
  const std::int64_t id = addTransaction(*s, t).id;
  // The caller passes the day on which the occurrence is shown, 14 June. The split has to trace it
  // back to the scheduled 15 June, so the new series starts on the 15th and the old one ends on 15
  // May.
  CreateResult r = updateTransaction(*s, id, s->data->transactions[0], true, d("2024-06-14"), true);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(sameDate(s->data->transactions[0].end_date, d("2024-05-15")));
  EXPECT_TRUE(sameDate(s->data->transactions[1].start_date, d("2024-06-15")));

  // An occurrence moved to another day is found by its original date.
  StorePtr m = newStore("");
  const std::int64_t mid = addTransaction(*m, monthly("Rent", -1, "2024-01-15")).id;
  // The 15 March occurrence is now shown on 2 March, and the split below is asked for by that
  // shown day. The old series must end on 15 February, and the adjustment follows its original
  // date into the new series.
  moveOccurrence(*m, mid, d("2024-03-15"), d("2024-03-02"), 0);
  ASSERT_TRUE(updateTransaction(*m, mid, m->data->transactions[0], true, d("2024-03-02"), true).ok);
  EXPECT_TRUE(sameDate(m->data->transactions[0].end_date, d("2024-02-15")));
  EXPECT_EQ(m->data->transaction_adjustments[0].transaction_id, m->data->transactions[1].id);
}

// 15 April is a later occurrence, so this goes through the real split and not the whole-series
// update. The description check has to come before the old series is given its end date.
TEST(StoreTransactions, SplitNeedsADescription) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1000, "2024-01-15")).id;
  const std::string before = dataFileText(*s) + journalFileText(*s);
  Transaction edited = s->data->transactions[0];
  edited.description = " ";
  CreateResult r = updateTransaction(*s, id, edited, true, d("2024-04-15"), true);
  EXPECT_EQ(r.error, "A description is needed");
  EXPECT_EQ(dataFileText(*s) + journalFileText(*s), before);
}

// No occurrence lies before 15 January, so the old series would be left empty. The edit is applied
// in place instead, and the id stays the same.
TEST(StoreTransactions, SplitAtTheFirstOccurrenceUpdatesTheWhole) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1000, "2024-01-15")).id;
  Transaction edited = s->data->transactions[0];
  edited.amount = -5;
  CreateResult r = updateTransaction(*s, id, edited, true, d("2024-01-15"), true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(s->data->transactions.size(), 1u);
  EXPECT_EQ(s->data->transactions[0].amount, -5);
}

// Two refusals: an occurrence that cannot be found in the series, and a direct splitSeries call
// with a bad transfer. The second must leave records and journal alone, though it may use up an
// id.
TEST(StoreTransactions, SplitRefusals) {
  StorePtr s = newStore("");
  Transaction stuck = monthly("Stuck", -1, "2024-01-15");
  // With this rule the search does not reach 1 March. It has to end with an error and not go on
  // looking.
  stuck.recurring_period = "nth_0_days";
  const std::int64_t id = addTransaction(*s, stuck).id;
  EXPECT_EQ(updateTransaction(*s, id, s->data->transactions[0], true, d("2024-03-01"), true).error,
            "Could not find that occurrence in the series");

  StorePtr t = newStore("");
  addTransaction(*t, monthly("Rent", -1, "2024-01-15"));
  const std::string data = qm::base::dumpJson(budgetDataToJson(*t->data));
  const std::string journal = journalFileText(*t);
  Transaction edited = t->data->transactions[0];
  edited.transfer_to_account = edited.account;
  SplitResult r = splitSeries(*t, 0, edited, d("2024-03-15"), d("2024-01-15"), false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Transfer source and destination must be different accounts");
  EXPECT_EQ(qm::base::dumpJson(budgetDataToJson(*t->data)), data);
  EXPECT_EQ(journalFileText(*t), journal);
  // The add took -1 and the refused split took -2, so the counter stands at -3. Ids have to be
  // unique but need not be consecutive, so a gap is allowed.
  EXPECT_EQ(t->next_local, -3);  // the new series' id was taken before the check
}

TEST(StoreTransactions, DeleteJournalsAdjustmentsFirst) {
  StorePtr s = newStore("");
  // Put straight into the data, this record has no pending create, like one the service already
  // knows. Its deletion therefore has to go up, unlike that of the record added below through
  // addTransaction.
  s->data->transactions.push_back(oneOff("Old", -1, "2024-01-01"));
  s->data->transactions[0].id = 40;
  TransactionAdjustment a;
  a.id = 41;
  a.transaction_id = 40;
  s->data->transaction_adjustments.push_back(a);
  const std::int64_t local = addTransaction(*s, oneOff("New", -1, "2024-01-01")).id;
  setOccurrencePaid(*s, local, d("2024-01-01"), true, 0);
  EXPECT_TRUE(deleteTransaction(*s, 40));
  EXPECT_TRUE(deleteTransaction(*s, local));
  EXPECT_FALSE(deleteTransaction(*s, local));
  // Deleting the local transaction removes its pending create and that of its adjustment, so
  // neither leaves a trace here. For transaction 40 the adjustment's delete stands ahead of the
  // transaction's own.
  EXPECT_EQ(journalWords(*s), "delete adjustment 41 delete transaction 40");
  EXPECT_TRUE(s->data->transactions.empty());
  EXPECT_TRUE(s->data->transaction_adjustments.empty());
}

// The copy takes the rule but not the paid adjustment or the demo mark. The last argument decides
// whether the given date becomes its start: with true it is 1 February 2024, with false the 2030
// date is ignored and 15 January stays.
TEST(StoreTransactions, Duplicate) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1, "2024-01-15")).id;
  setOccurrencePaid(*s, id, d("2024-01-15"), true, 0);
  // Set directly on the stored record, because addTransaction would have cleared the mark.
  s->data->transactions[0].is_demo = true;
  const std::int64_t copy = duplicateTransaction(*s, id, d("2024-02-01"), true);
  // The transaction took -1 and its paid adjustment -2, so the copy gets -3.
  EXPECT_EQ(copy, -3);
  const Transaction& c = s->data->transactions[1];
  EXPECT_TRUE(sameDate(c.start_date, d("2024-02-01")));
  EXPECT_FALSE(c.is_demo);
  EXPECT_EQ(c.recurring_period, "nth_1_months");
  EXPECT_EQ(s->data->transaction_adjustments.size(), 1u);
  const std::int64_t again = duplicateTransaction(*s, id, d("2030-01-01"), false);
  EXPECT_TRUE(sameDate(s->data->transactions[2].start_date, d("2024-01-15")));
  EXPECT_EQ(s->data->transactions[2].id, again);
  EXPECT_EQ(journalWords(*s),
            "create transaction -1 create adjustment -2 create transaction -3 "
            "create transaction -4");
  // 0 means that no copy was made, as no transaction has id 77.
  EXPECT_EQ(duplicateTransaction(*s, 77, Date{}, false), 0);
}

TEST(StoreTransactions, OccurrenceChangesShareOneAdjustment) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1, "2024-01-15")).id;
  EXPECT_TRUE(setOccurrencePaid(*s, id, d("2024-02-15"), true, 0));
  // No adjustment id is given, so the move finds the one made by the paid mark through its
  // original date, 15 February, and adds to it.
  EXPECT_TRUE(moveOccurrence(*s, id, d("2024-02-15"), d("2024-02-17"), 0));
  const std::int64_t adj = onlyAdjustment(*s).id;
  EXPECT_TRUE(setOccurrenceAmount(*s, id, d("2024-02-15"), -7, true, adj));
  const TransactionAdjustment& a = onlyAdjustment(*s);
  EXPECT_TRUE(a.is_paid);
  EXPECT_TRUE(sameDate(a.new_date, d("2024-02-17")));
  EXPECT_TRUE(a.has_amount);
  EXPECT_EQ(a.amount, -7);
  // With the adjustment's id the shown day, 17 February, leads back to 15 February. With id 0 the
  // date comes back unchanged, even though an adjustment shows on that very day, so callers need
  // to pass the id on.
  EXPECT_TRUE(sameDate(originalDateOf(*s, d("2024-02-17"), adj), d("2024-02-15")));
  EXPECT_TRUE(sameDate(originalDateOf(*s, d("2024-02-17"), 0), d("2024-02-17")));

  // Clearing the amount keeps the rest.
  EXPECT_TRUE(setOccurrenceAmount(*s, id, d("2024-02-15"), -7, false, adj));
  // The flag decides, not the number: the -7 passed along with false is ignored and the amount
  // goes back to 0.
  EXPECT_FALSE(onlyAdjustment(*s).has_amount);
  EXPECT_EQ(onlyAdjustment(*s).amount, 0);
  EXPECT_TRUE(onlyAdjustment(*s).is_paid);

  // Without its id, deleting replaces the adjustment whole.
  EXPECT_TRUE(deleteOccurrence(*s, id, d("2024-02-15"), 0));
  EXPECT_TRUE(onlyAdjustment(*s).is_deleted);
  EXPECT_FALSE(onlyAdjustment(*s).is_paid);
  EXPECT_EQ(onlyAdjustment(*s).id, adj);

  // An unknown transaction is refused by all four calls. moveOccurrence returns an id, and its 0
  // reads as false here.
  EXPECT_FALSE(moveOccurrence(*s, 99, d("2024-02-15"), d("2024-02-17"), 0));
  EXPECT_FALSE(setOccurrencePaid(*s, 99, d("2024-02-15"), true, 0));
  EXPECT_FALSE(setOccurrenceAmount(*s, 99, d("2024-02-15"), 1, true, 0));
  EXPECT_FALSE(deleteOccurrence(*s, 99, d("2024-02-15"), 0));
}

TEST(StoreTransactions, MoveReturnsTheAdjustmentThatHoldsIt) {
  StorePtr s = newStore("");
  const std::int64_t rent = addTransaction(*s, monthly("Rent", -1, "2024-01-15")).id;
  const std::int64_t gym = addTransaction(*s, monthly("Gym", -2, "2024-01-15")).id;
  // This refers to the store's own vector, so it stays usable while the moves below add elements.
  // References to single elements would not.
  auto& list = s->data->transaction_adjustments;
  auto adjust = [&](std::int64_t id, std::int64_t tx, const char* original) {
    TransactionAdjustment a;
    a.id = id;
    a.transaction_id = tx;
    // Both dates start out equal, so the adjustment counts as unmoved, and a later new_date of 1
    // June can come only from a move.
    a.original_date = a.new_date = d(original);
    list.push_back(a);
  };
  adjust(-10, rent, "2024-03-15");
  adjust(-11, rent, "2024-03-15");
  adjust(-12, gym, "2024-03-15");

  struct Case {
    const char* name;
    std::int64_t tx;
    const char* original;
    std::int64_t given;
    // 1 can serve as a marker because the ids in this store are negative, and 0 already means
    // failure.
    std::int64_t expected;  // 1: a newly created adjustment
  };
  // The rows show the order of lookup: the given id, if it belongs to the same transaction; then
  // the first adjustment on that original date; then a new one. So -12, which belongs to Gym,
  // falls back to -10 on 15 March and leads to a new adjustment on 15 April.
  const Case cases[] = {
      {"named by its id", rent, "2024-03-15", -11, -11},
      {"first of the date without an id", rent, "2024-03-15", 0, -10},
      {"first of the date for an unknown id", rent, "2024-03-15", -99, -10},
      {"another series' id is not taken", rent, "2024-03-15", -12, -10},
      {"another series' id on an unadjusted date", rent, "2024-04-15", -12, 1},
      {"created when there is none", gym, "2024-05-15", 0, 1},
      {"no such transaction", 77, "2024-03-15", -10, 0},
  };
  // The rows share one store and what they create stays in it, so the size is read afresh for each
  // row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = list.size();
    const std::int64_t got = moveOccurrence(*s, c.tx, d(c.original), d("2024-06-01"), c.given);
    if (c.expected == 1) {
      ASSERT_EQ(list.size(), before + 1);
      EXPECT_EQ(got, list.back().id);
      EXPECT_EQ(list.back().transaction_id, c.tx);
      EXPECT_TRUE(sameDate(list.back().original_date, d(c.original)));
    } else {
      EXPECT_EQ(list.size(), before);
      EXPECT_EQ(got, c.expected);
    }
    if (got != 0) {
      const auto& a = list.at(static_cast<std::size_t>(findAdjustment(*s->data, got)));
      EXPECT_TRUE(sameDate(a.new_date, d("2024-06-01")));
    }
  }
  // The other series' adjustment was never moved.
  EXPECT_TRUE(sameDate(list.at(2).new_date, d("2024-03-15")));
}

TEST(StoreTransactions, RepeatedMovesAndMarksKeepOneAdjustment) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1, "2024-01-15")).id;
  std::int64_t adj = moveOccurrence(*s, id, d("2024-02-15"), d("2024-02-16"), 0);
  ASSERT_NE(adj, 0);
  // The last move puts the occurrence back on its original day. The adjustment is kept even then,
  // since it also carries the paid mark.
  for (const char* to : {"2024-02-17", "2024-02-03", "2024-02-15"}) {
    EXPECT_EQ(moveOccurrence(*s, id, d("2024-02-15"), d(to), adj), adj);
    EXPECT_TRUE(setOccurrencePaid(*s, id, d("2024-02-15"), true, adj));
  }
  EXPECT_EQ(onlyAdjustment(*s).id, adj);
  EXPECT_TRUE(onlyAdjustment(*s).is_paid);
  // The pending create carries the last date and the paid mark.
  EXPECT_EQ(journalWords(*s), "create transaction -1 create adjustment -2");
  const Json data = s->journal.back().data.json();
  EXPECT_EQ(data.at("new_date"), "2024-02-15");
  EXPECT_EQ(data.at("is_paid"), true);
}

// With nothing to clear, the call succeeds without making an empty adjustment, and the 5 passed in
// is ignored. The unchanged count shows that the store does not register a change.
TEST(StoreTransactions, ClearingAnAmountThatWasNeverSetWritesNothing) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1, "2024-01-15")).id;
  const auto count = s->change_count;
  EXPECT_TRUE(setOccurrenceAmount(*s, id, d("2024-02-15"), 5, false, 0));
  EXPECT_TRUE(s->data->transaction_adjustments.empty());
  EXPECT_EQ(s->change_count, count);
}

// Two adjustments may share an original date. Without an id, the amount goes to the last of them,
// -11, while the paid mark goes to the first, -10. Using one lookup for both calls would break
// this test.
TEST(StoreTransactions, AmountUsesTheLastAdjustmentOfTheDate) {
  StorePtr s = newStore("");
  const std::int64_t id = addTransaction(*s, monthly("Rent", -1, "2024-01-15")).id;
  for (std::int64_t adjId : {-10, -11}) {
    TransactionAdjustment a;
    a.id = adjId;
    a.transaction_id = id;
    a.original_date = a.new_date = d("2024-02-15");
    s->data->transaction_adjustments.push_back(a);
  }
  setOccurrenceAmount(*s, id, d("2024-02-15"), -3, true, 0);
  setOccurrencePaid(*s, id, d("2024-02-15"), true, 0);
  EXPECT_FALSE(s->data->transaction_adjustments[0].has_amount);
  EXPECT_TRUE(s->data->transaction_adjustments[0].is_paid);
  EXPECT_TRUE(s->data->transaction_adjustments[1].has_amount);
  EXPECT_FALSE(s->data->transaction_adjustments[1].is_paid);
}

}  // namespace
}  // namespace qm::budget
