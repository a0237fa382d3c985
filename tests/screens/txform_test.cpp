// The transaction form's state and saving on a real store: openers, the
// checks in their order, the scope question, and what each save writes,
// journals, selects and says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/support/app_frames.h"
#include "budget/defaults.h"
#include "budget/money.h"
#include "screens/register.h"
#include "screens/txform.h"
#include "screens_fixture.h"
#include "ui/ids.h"

namespace qm::screens {
namespace {

using budget::testing::d;
using budget::testing::monthly;
using budget::testing::oneOff;

// Most tests drive the form through its functions on a real store, drawing no frames: open it, set
// fields through f(), call submitTxForm, and call saveTxForm with the answer when the scope
// question has come up. What was saved is then read back from the store, the journal, the toast
// and the selection.
class TxFormTest : public testing::ScreensFixture {
 protected:
  // Looked up through c on each call, so it also follows a context that a test puts in place of
  // the first one.
  app::TxForm& f() { return c->txForm; }
  // Opens the form on the occurrence of transaction id at date.
  void editAt(std::int64_t id, const char* date) {
    // The id has to exist, because the result of find is dereferenced unchecked. The entry is
    // handed the address of shown, so these locals must stay alive until openEditTransaction
    // returns.
    const budget::Transaction t = *find(id);
    const budget::ShownTransaction shown = budget::shownTransaction(t, {});
    budget::LedgerEntry e;
    e.setTransaction(&shown);
    e.day = static_cast<std::int32_t>(budget::daysFromCivil(d(date)));
    openEditTransaction(*c, e);
  }
  // The least an expense needs to pass validation; the account is already preset by opening. Call
  // it after opening the form, which clears what an earlier round typed. A transfer needs
  // toAccount as well.
  void fillValid() {
    f().description = "Coffee";
    f().amountText = "4.50";
  }
};

// The preset account is looked for in three steps: the selected account, then the default one,
// then the first in the picker. The steps build on each other, so the ids set earlier still count
// in the later checks.
TEST_F(TxFormTest, ResetPresetsTheAccount) {
  auto& user = c->store->data->user;
  resetTxForm(*c);
  EXPECT_EQ(f().account, "Checking");  // the first in picker order

  user.default_account_id = savings;
  resetTxForm(*c);
  EXPECT_EQ(f().account, "Savings");

  // Both ids are now set and name different accounts, which shows that the selected one wins over
  // the default.
  user.selected_account_id = checking;
  resetTxForm(*c);
  EXPECT_EQ(f().account, "Checking");

  // A selected account that is gone gives way to the default; a default that
  // is gone to the first account.
  user.selected_account_id = 999;
  resetTxForm(*c);
  EXPECT_EQ(f().account, "Savings");
  user.default_account_id = 998;
  resetTxForm(*c);
  EXPECT_EQ(f().account, "Checking");

  // With no account left, the stale ids and the first-account fallback all find nothing, and the
  // field must end up empty.
  c->store->data->accounts.clear();
  resetTxForm(*c);
  EXPECT_EQ(f().account, "");
}

// The fields are given values other than their defaults first, so that a field the reset forgets
// shows up. A reset form still carries the dates of its last use, so whoever opens it must set
// them.
TEST_F(TxFormTest, ResetKeepsOnlyTheDates) {
  f().description = "x";
  f().repeatMode = 3;
  f().everyCount = "9";
  f().businessDaysOnly = f().payEarly = f().scopeQuestionOpen = true;
  f().occurrenceDate = d("2026-01-02");
  f().startDate = d("2026-01-03");
  f().endDate = d("2026-01-04");
  resetTxForm(*c);
  EXPECT_EQ(f().description, "");
  EXPECT_EQ(f().repeatMode, 0);
  EXPECT_EQ(f().everyCount, "1");
  // Unit 1 is weeks: units count from 0 for days up to 3 for years.
  EXPECT_EQ(f().everyUnit, 1);
  EXPECT_FALSE(f().businessDaysOnly || f().payEarly || f().scopeQuestionOpen);
  EXPECT_EQ(f().occurrenceDate, d("2026-01-02"));
  EXPECT_EQ(f().startDate, d("2026-01-03"));
  EXPECT_EQ(f().endDate, d("2026-01-04"));
}

// The end date is the same calendar day a year later, not 365 days on: from 2024-01-31 that count
// would stop at 2025-01-30 because of the leap day. 29 February has no match in 2025 and is pulled
// back to the 28th.
TEST_F(TxFormTest, NewTransactionEndDateIsAYearOnClamped) {
  const struct {
    const char* start;
    const char* end;
  } cases[] = {{"2024-01-31", "2025-01-31"}, {"2024-02-29", "2025-02-28"}, {"2026-03-10", "2027-03-10"}};
  for (const auto& k : cases) {
    openNewTransaction(*c, 2, d(k.start));
    EXPECT_EQ(f().endDate, d(k.end)) << k.start;
    EXPECT_EQ(f().startDate, d(k.start));
    EXPECT_EQ(f().kind, 2);
    // The date is only a proposal; it takes effect once the user turns the end date on.
    EXPECT_FALSE(f().hasEndDate);
    EXPECT_TRUE(f().windowState->open);
    EXPECT_EQ(f().windowState->focusLabel, "tx-desc");
  }
}

// Day, week and weekday are indexes from 0, while months count from 1 with 0 for every month. So
// dom_15_3 gives day index 14 and month 3. Index 31 is the last day and week index 4 the last
// week. Numbers out of range go to the nearest numbered choice, never to "last": the huge day
// becomes 30 (the 31st) and the huge week 3 (the fourth). Taking 1 from the smallest 64-bit number
// would overflow, so the limit must be applied first.
TEST_F(TxFormTest, EditReadsTheRuleBackIntoRepeatFields) {
  const struct {
    const char* rule;
    std::int64_t mode, a, b, c;  // mode 1: count, unit; 2: day, month; 3: week, weekday, month
    const char* count;
  } cases[] = {
      {"dom_last_every", 2, 31, 0, 0, "1"},
      {"dom_15_3", 2, 14, 3, 0, "1"},
      {"specific_last_friday_3", 3, 4, 4, 3, "1"},
      {"specific_2_monday_every", 3, 1, 0, 0, "1"},
      {"nth_0_weeks", 1, 0, 1, 0, "1"},
      {"nth_3_years", 1, 0, 3, 0, "3"},
      {"nth_2_days", 1, 0, 0, 0, "2"},
      // Rules from a file or the service with numbers at the ends of the range.
      {"dom_-9223372036854775808_every", 2, 0, 0, 0, "1"},
      {"dom_9223372036854775807_12", 2, 30, 12, 0, "1"},
      {"specific_-9223372036854775808_monday_every", 3, 0, 0, 0, "1"},
      {"specific_9223372036854775807_sunday_2", 3, 3, 6, 2, "1"},
  };
  for (const auto& k : cases) {
    // monthly only supplies a recurring record here; its own rule is replaced by the one under
    // test.
    budget::Transaction t = monthly("Rule", -10, "2026-01-05");
    t.recurring_period = k.rule;
    editAt(add(t), "2026-01-05");
    SCOPED_TRACE(k.rule);
    EXPECT_EQ(f().repeatMode, k.mode);
    // Only the fields of the rule's own mode are compared. In mode 1 the count is text, so it has
    // a column of its own, and column a stays unread.
    if (k.mode == 1) {
      EXPECT_EQ(f().everyCount, k.count);
      EXPECT_EQ(f().everyUnit, k.b);
    } else if (k.mode == 2) {
      EXPECT_EQ(f().monthDayIndex, k.a);
      EXPECT_EQ(f().monthDayMonth, k.b);
    } else {
      EXPECT_EQ(f().nthIndex, k.a);
      EXPECT_EQ(f().weekdayIndex, k.b);
      EXPECT_EQ(f().nthMonth, k.c);
    }
  }
}

// The kind is worked out from the stored record: a positive amount is income (1), and a
// destination account makes a transfer (2) even though its amount is negative. The amount field
// shows the size with two decimals.
TEST_F(TxFormTest, EditFillsKindAmountAndStartOfTheSeries) {
  const std::int64_t income = add(oneOff("Pay", 250, "2026-03-02"));
  editAt(income, "2026-03-02");
  EXPECT_TRUE(f().editing && f().hasOccurrence);
  EXPECT_EQ(f().kind, 1);
  EXPECT_EQ(f().amountText, "250.00");
  // The record has no end date, so the form proposes one a year after the start, as it does for a
  // new transaction.
  EXPECT_EQ(f().endDate, d("2027-03-02"));
  // Unlike a new transaction, which starts in the description, an edit asks for no field to be
  // focused.
  EXPECT_EQ(f().windowState->focusLabel, "");

  budget::Transaction move = oneOff("Move", -75, "2026-03-03");
  move.transfer_to_account = "Savings";
  editAt(add(move), "2026-03-03");
  EXPECT_EQ(f().kind, 2);
  EXPECT_EQ(f().toAccount, "Savings");

  // The series' start goes in the Date field, not the occurrence's date.
  const std::int64_t rent = add(monthly("Rent", -900, "2026-01-05"));
  editAt(rent, "2026-03-05");
  EXPECT_EQ(f().startDate, d("2026-01-05"));
  EXPECT_EQ(f().occurrenceDate, d("2026-03-05"));
  EXPECT_EQ(f().transactionId, rent);
}

// Only the first problem found is reported, so the order is tested by cases with two faults at
// once: a blank description hides the bad amount, and a missing destination hides an end date
// before the start.
TEST_F(TxFormTest, ValidationSentencesInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(app::TxForm&)> set;
    const char* error;
  };
  const Case cases[] = {
      {"blank description first", [](app::TxForm& x) { x.description = "  "; x.amountText = "abc"; },
       "A description is needed."},
      {"negative amount", [](app::TxForm& x) { x.amountText = "-12.50"; }, "Enter an amount (0.00 or more)."},
      {"letters", [](app::TxForm& x) { x.amountText = "ten"; }, "Enter an amount (0.00 or more)."},
      {"transfer without to before the end date",
       [](app::TxForm& x) {
         x.kind = 2;
         x.repeatMode = 1;
         x.hasEndDate = true;
         x.endDate = d("2025-01-01");
       },
       "Choose the account the transfer goes to."},
      {"transfer to itself", [](app::TxForm& x) { x.kind = 2; x.toAccount = x.account; },
       "A transfer needs two different accounts."},
      {"end before start", [](app::TxForm& x) { x.repeatMode = 2; x.hasEndDate = true; x.endDate = d("2026-03-09"); },
       "The end date is before the start date."},
      {"count 0", [](app::TxForm& x) { x.repeatMode = 1; x.everyCount = "0"; }, "Every how many? 1 to 365."},
      {"count 366", [](app::TxForm& x) { x.repeatMode = 1; x.everyCount = "366"; }, "Every how many? 1 to 365."},
      {"count x", [](app::TxForm& x) { x.repeatMode = 1; x.everyCount = "x"; }, "Every how many? 1 to 365."},
      {"count empty", [](app::TxForm& x) { x.repeatMode = 1; x.everyCount = ""; }, "Every how many? 1 to 365."},
      {"zero amount is fine", [](app::TxForm& x) { x.amountText = "0"; }, ""},
      {"end on the start is fine",
       [](app::TxForm& x) { x.repeatMode = 2; x.hasEndDate = true; x.endDate = x.startDate; }, ""},
      {"one-off ignores its end date", [](app::TxForm& x) { x.hasEndDate = true; x.endDate = d("2020-01-01"); }, ""},
  };
  for (const Case& k : cases) {
    openNewTransaction(*c, 0, d("2026-03-10"));
    // The valid values go in before the case's own change, so that a case can overwrite them and
    // everything else about the form is in order.
    fillValid();
    k.set(f());
    const TxValidation v = validateTxForm(*c);
    // An empty sentence in the table means the form must pass.
    EXPECT_EQ(v.ok, std::string(k.error).empty()) << k.name;
    EXPECT_EQ(v.error, k.error) << k.name;
  }
}

// The reverse of reading a rule back: indexes become the rule's own numbers, so day index 30 gives
// dom_31_every and 31 gives dom_last. The unit 9 is held to 3 (years) and the weekday -2 to 0
// (Monday), and the spaces around the count are dropped. The kind gives the sign: 4.50 as an
// expense becomes -4.5, while 12.34 as income stays positive.
TEST_F(TxFormTest, BuiltTransactionFromTheFields) {
  struct Case {
    std::function<void(app::TxForm&)> set;
    const char* rule;
    double amount;
  };
  const Case cases[] = {
      {[](app::TxForm& x) { x.amountText = "$1,234.5"; }, "", -1234.50},
      {[](app::TxForm& x) { x.kind = 1; x.amountText = "12.34"; }, "", 12.34},
      {[](app::TxForm& x) { x.repeatMode = 1; x.everyCount = " 7 "; x.everyUnit = 9; }, "nth_7_years", -4.5},
      {[](app::TxForm& x) { x.repeatMode = 2; x.monthDayIndex = 30; }, "dom_31_every", -4.5},
      {[](app::TxForm& x) { x.repeatMode = 2; x.monthDayIndex = 31; x.monthDayMonth = 12; }, "dom_last_12", -4.5},
      {[](app::TxForm& x) { x.repeatMode = 3; x.nthIndex = 4; x.weekdayIndex = 4; x.nthMonth = 3; },
       "specific_last_friday_3", -4.5},
      {[](app::TxForm& x) { x.repeatMode = 3; x.nthIndex = 1; x.weekdayIndex = -2; }, "specific_2_monday_every", -4.5},
  };
  for (const Case& k : cases) {
    openNewTransaction(*c, 0, d("2026-03-10"));
    fillValid();
    k.set(f());
    const TxValidation v = validateTxForm(*c);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.transaction.recurring_period, k.rule);
    EXPECT_EQ(v.transaction.is_recurring, std::string(k.rule) != "");
    EXPECT_DOUBLE_EQ(v.transaction.amount, k.amount);
  }
  // Tick boxes count only on a repeating transaction, pay early only with business days.
  openNewTransaction(*c, 2, d("2026-03-10"));
  fillValid();
  f().category = "Food";
  f().toAccount = "Savings";
  f().businessDaysOnly = false;
  f().payEarly = true;
  f().repeatMode = 1;
  TxValidation v = validateTxForm(*c);
  EXPECT_EQ(v.transaction.category, "");  // a transfer has none
  EXPECT_FALSE(v.transaction.pay_early);
  // The same form is turned back into a one-off with the business-day box ticked. The box stays
  // set in the form but must not reach the transaction.
  f().repeatMode = 0;
  f().businessDaysOnly = true;
  v = validateTxForm(*c);
  EXPECT_FALSE(v.transaction.pay_on_business_day || v.transaction.is_recurring || v.transaction.has_end_date);
}

// A new transaction never raises the scope question, so submitTxForm alone carries it through to
// the store, the journal, the toast and the selection.
TEST_F(TxFormTest, AddingSavesJournalsAndSelects) {
  openNewTransaction(*c, 0, d("2026-03-12"));
  fillValid();
  submitTxForm(*c);
  ASSERT_EQ(f().errorText, "");
  // A new transaction is appended, so the last one in the list is the one just saved.
  const auto& added = c->store->data->transactions.back();
  EXPECT_LT(added.id, 0);  // a local id
  EXPECT_EQ(added.description, "Coffee");
  EXPECT_DOUBLE_EQ(added.amount, -4.5);
  EXPECT_EQ(lastOp(), "create transaction " + std::to_string(added.id));
  EXPECT_NE(savedJournal().find(std::to_string(added.id)), std::string::npos);
  EXPECT_EQ(lastToast(), "Transaction added");
  EXPECT_EQ(c->selection, (app::Selection{added.id, 0, d("2026-03-12"), true}));
  EXPECT_EQ(c->selectedDay, d("2026-03-12"));
  EXPECT_TRUE(c->daySelected);
  EXPECT_FALSE(f().windowState->open);
}

// Add with an amount that does not read whole as one keeps the form open
// with the sentence in it, and the reason where the user can mend it, and
// saves nothing; a grouped amount saves as typed.
TEST_F(TxFormTest, AmountsThatDoNotReadWholeKeepTheFormOpen) {
  const std::string lead = "Enter an amount (0.00 or more).";
  const std::string commas = lead + " Use commas only between groups of three digits.";
  const std::string decimals = lead + " Use at most two decimals.";
  // Which reason follows the lead depends on the text. "1.234" is read as three decimals, not as a
  // thousand, and "12.340" is refused although its last digit is zero. "-12.345" gets the hint
  // about decimals even though it is negative too. The limit is one cent below a trillion.
  const std::pair<const char*, std::string> cases[] = {
      {"1.234,50", commas},
      {"1e3", lead + " Write the amount without an exponent."},
      {"12..5", lead},
      {"1,23,4", commas},
      {"12,50", commas},
      {"$12 USD", lead},
      {"12.345", decimals},
      {"0.001", decimals},
      {"1.234", decimals},
      {"12.340", decimals},
      {"-12.345", decimals},
      {"1,000,000,000,000", lead + " The largest amount is 999,999,999,999.99."},
  };
  for (const auto& [typed, error] : cases) {
    openNewTransaction(*c, 0, d("2026-03-12"));
    fillValid();
    f().amountText = typed;
    // Counted before the submit, so that an unchanged count proves nothing was added.
    const auto count = c->store->data->transactions.size();
    submitTxForm(*c);
    EXPECT_EQ(f().errorText, error) << typed;
    EXPECT_TRUE(f().windowState->open) << typed;
    EXPECT_EQ(f().amountText, typed);
    EXPECT_EQ(c->store->data->transactions.size(), count) << typed;
  }
  openNewTransaction(*c, 0, d("2026-03-12"));
  fillValid();
  f().amountText = "1,234.50";
  submitTxForm(*c);
  EXPECT_EQ(f().errorText, "");
  EXPECT_DOUBLE_EQ(c->store->data->transactions.back().amount, -1234.5);
}

// An expense of zero, however its zero is typed, is stored as 0: a -0.0 in
// data.json and the journal would read back as money out.
TEST_F(TxFormTest, AZeroExpenseIsStoredAsZero) {
  // A minus sign is accepted as long as the amount is zero, typed either as a hyphen or as the
  // real minus sign U+2212, and also after the currency sign. An expense turns the amount
  // negative, which is where a -0.0 could arise.
  for (const std::string typed : {"0", "0.00", "-0", "\u22120.00", "$-0"}) {
    openNewTransaction(*c, 0, d("2026-03-12"));
    fillValid();
    f().amountText = typed;
    submitTxForm(*c);
    ASSERT_EQ(f().errorText, "") << typed;
    const budget::Transaction& added = c->store->data->transactions.back();
    EXPECT_EQ(added.amount, 0) << typed;
    // The comparison above cannot tell the two zeros apart, since -0.0 equals 0; only the sign bit
    // can.
    EXPECT_FALSE(std::signbit(added.amount)) << typed;
  }
  const std::string data = app::testing::readText(budgetFile("data.json"));
  // This is a plain text search, so an amount such as -0.05 would match as well; the test must not
  // store one.
  EXPECT_EQ(data.find("-0.0"), std::string::npos);
  // Shows that a zero amount is written as 0.0 in this file, without which finding no "-0.0" would
  // prove little.
  EXPECT_NE(data.find("\"amount\":0.0"), std::string::npos);
  EXPECT_EQ(savedJournal().find("-0.0"), std::string::npos);
}

TEST_F(TxFormTest, StoreRefusalStaysInTheErrorLine) {
  openNewTransaction(*c, 2, d("2026-03-12"));
  fillValid();
  // Cleared after opening, which presets the account. An empty name still differs from "Savings",
  // so the rule against a transfer to itself does not catch this.
  f().account = "";
  f().toAccount = "Savings";
  const auto count = c->store->data->transactions.size();
  submitTxForm(*c);
  EXPECT_EQ(f().errorText, "Transfers need a source account");
  EXPECT_TRUE(f().windowState->open);
  EXPECT_EQ(c->store->data->transactions.size(), count);
}

// When submit asks how far the edit reaches, and when it saves at once.
TEST_F(TxFormTest, ScopeQuestionOnEveryEditOfAStoredSeries) {
  // Whether the question comes depends on the stored record alone, not on what the form now says:
  // a series turned into a one-off asks, a one-off turned into a series does not.
  const struct {
    const char* name;
    bool storedRecurring;
    std::int64_t newMode;
    bool asks;
  } cases[] = {
      {"series stays a series", true, 1, true},
      {"series into a one-off", true, 0, true},
      {"one-off made recurring", false, 1, false},
      {"one-off stays", false, 0, false},
  };
  for (const auto& k : cases) {
    // The series starts in January, so the edited date is its third occurrence; the one-off lies
    // on that date itself.
    const std::int64_t id =
        add(k.storedRecurring ? monthly("Gym", -30, "2026-01-05") : oneOff("Gym", -30, "2026-03-05"));
    editAt(id, "2026-03-05");
    f().repeatMode = k.newMode;
    f().amountText = "35";
    submitTxForm(*c);
    EXPECT_EQ(f().scopeQuestionOpen, k.asks) << k.name;
    EXPECT_EQ(find(id)->amount == -30, k.asks) << k.name;  // nothing stored while it asks
    EXPECT_EQ(f().windowState->open, k.asks) << k.name;
  }
}

TEST_F(TxFormTest, EditOfAllOccurrences) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  synced();
  editAt(id, "2026-03-05");
  f().amountText = "950";
  submitTxForm(*c);
  ASSERT_TRUE(f().scopeQuestionOpen);
  // The answer false means all occurrences: the stored record itself is changed and no second one
  // appears.
  saveTxForm(*c, false);
  EXPECT_FALSE(f().scopeQuestionOpen);
  EXPECT_FALSE(f().windowState->open);
  EXPECT_DOUBLE_EQ(find(id)->amount, -950);
  EXPECT_EQ(c->store->data->transactions.size(), 1u);
  EXPECT_EQ(lastOp(), "update transaction " + std::to_string(id));
  EXPECT_EQ(lastToast(), "Transaction updated");
  // The selection moves to the start of the series, not to the March occurrence that was opened.
  EXPECT_EQ(c->selection, (app::Selection{id, 0, d("2026-01-05"), true}));
}

TEST_F(TxFormTest, SplitAtTheOccurrence) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  editAt(id, "2026-03-05");
  f().amountText = "950";
  submitTxForm(*c);
  saveTxForm(*c, true);
  ASSERT_EQ(c->store->data->transactions.size(), 2u);
  EXPECT_TRUE(find(id)->has_end_date);
  // The old series ends on its last remaining occurrence, 5 February, not on the day before the
  // split, 4 March.
  EXPECT_EQ(find(id)->end_date, d("2026-02-05"));
  // After a split the selection names the new series, which is how the test learns its id. The
  // check that it differs from the old id keeps the next lines from reading the old record.
  const std::int64_t split = c->selection.transactionId;
  ASSERT_NE(split, id);
  EXPECT_EQ(find(split)->start_date, d("2026-03-05"));
  EXPECT_DOUBLE_EQ(find(split)->amount, -950);
  EXPECT_EQ(c->selection, (app::Selection{split, 0, d("2026-03-05"), true}));
}

// Making one occurrence of a series a one-off: "This and Following" ends the
// series before it and keeps every earlier occurrence with its paid mark.
TEST_F(TxFormTest, SeriesIntoOneOffKeepsTheEarlierOccurrences) {
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  ASSERT_TRUE(budget::setOccurrencePaid(*c->store, id, d("2026-02-05"), true, 0));
  editAt(id, "2026-03-05");
  // Only the repeat setting changes; the stored record is still a series, so the question must
  // come up.
  f().repeatMode = 0;
  submitTxForm(*c);
  ASSERT_TRUE(f().scopeQuestionOpen);
  saveTxForm(*c, true);
  ASSERT_EQ(f().errorText, "");
  const budget::Transaction* old = find(id);
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->is_recurring);
  EXPECT_EQ(old->end_date, d("2026-02-05"));
  const budget::Transaction* single = find(c->selection.transactionId);
  ASSERT_TRUE(single && single->id != id);
  EXPECT_FALSE(single->is_recurring);
  EXPECT_EQ(single->start_date, d("2026-03-05"));
  // The old record alone does not show that its paid mark survived, so the day is built as the
  // calendar would have it: one entry, still paid.
  const auto feb = budget::buildDay(*c->store->data, d("2026-02-05"), 0, c->today);
  ASSERT_EQ(feb.entries.size(), 1u);
  EXPECT_TRUE(feb.entries[0].is_paid);
}

// On the series' first occurrence there is nothing before it to keep: both
// answers give the same result.
TEST_F(TxFormTest, FirstOccurrenceEitherAnswerEditsTheWholeSeries) {
  for (bool following : {true, false}) {
    const std::int64_t id = add(monthly("Gym", -30, "2026-01-05"));
    editAt(id, "2026-01-05");
    f().amountText = "40";
    submitTxForm(*c);
    saveTxForm(*c, following);
    EXPECT_EQ(f().errorText, "");
    EXPECT_DOUBLE_EQ(find(id)->amount, -40) << following;
    EXPECT_TRUE(find(id)->is_recurring);
    // The id stays the same, so even "following" made no split here.
    EXPECT_EQ(c->selection.transactionId, id);
    EXPECT_EQ(c->selection.date, d("2026-01-05"));
    // Removed so that the second answer does not start with the first round's series still in the
    // store.
    budget::deleteTransaction(*c->store, id);
  }
}

// The files a split leaves, read by jq: the old series ends on the
// occurrence before, the new one starts on the occurrence and holds the
// adjustments from it on, and the journal carries both series.
TEST_F(TxFormTest, SplitFilesReadByJq) {
  // One adjustment lies before the split and two after it. February must stay with the old series,
  // while April and May must move to the new one's id.
  const std::int64_t id = add(monthly("Rent", -900, "2026-01-05"));
  ASSERT_TRUE(budget::setOccurrencePaid(*c->store, id, d("2026-02-05"), true, 0));
  ASSERT_TRUE(budget::setOccurrencePaid(*c->store, id, d("2026-04-05"), true, 0));
  ASSERT_TRUE(budget::setOccurrenceAmount(*c->store, id, d("2026-05-05"), -950, true, 0));
  editAt(id, "2026-03-05");
  f().amountText = "920";
  submitTxForm(*c);
  saveTxForm(*c, true);
  ASSERT_EQ(f().errorText, "");
  const std::int64_t split = c->selection.transactionId;
#ifndef _WIN32
  // The files as jq, a program of the Linux host, reads them.
  auto jq = [](const std::string& filter, const std::string& file) {
    // The shell takes the filter and the path in single quotes, so neither may contain one; the
    // filters use double quotes inside. With -c each result is one compact line, hence the newline
    // at the end of each expected text.
    const std::string command = "/usr/bin/jq -c '" + filter + "' '" + file + "'";
    std::string out;
    // If the command cannot be started or jq is missing, the result is empty and the comparisons
    // fail.
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      ::pclose(p);
    }
    return out;
  };
  const std::string data = budgetFile("data.json"), journal = budgetFile("journal.json");
  const std::string old = std::to_string(id), fresh = std::to_string(split);
  EXPECT_EQ(jq("[.transactions[] | select(.id == " + old + ") | .end_date]", data), "[\"2026-02-05\"]\n");
  EXPECT_EQ(jq("[.transactions[] | select(.id == " + fresh + ") | [.start_date, .amount, .is_recurring]]", data),
            "[[\"2026-03-05\",-920,true]]\n");
  // jq sorts the pairs by id and then by date. Local ids are negative and the newer one is lower,
  // so the new series comes first.
  EXPECT_EQ(jq("[.transaction_adjustments[] | [.transaction_id, .original_date]] | sort", data),
            "[[" + fresh + ",\"2026-04-05\"],[" + fresh + ",\"2026-05-05\"],[" + old + ",\"2026-02-05\"]]\n");
  // Each series must appear in exactly one transaction entry of the journal.
  EXPECT_EQ(jq("[.[] | select(.entity == \"transaction\") | .data.id] | sort", journal),
            "[" + fresh + "," + old + "]\n");
  EXPECT_EQ(jq("[.[] | select(.entity == \"transaction\" and .id == " + old + ") | .data.end_date]", journal),
            "[\"2026-02-05\"]\n");
#else
  (void)split;
#endif
}

// The positions in these lists are the numbers the form stores: day index 0 is the 1st and 31 the
// last day, month 0 is every month and 12 December. Moving an entry would change which rule a
// choice saves. The 11th is checked because it does not take the ending of the 1st.
TEST_F(TxFormTest, LabelLists) {
  const auto days = dayOfMonthLabels();
  ASSERT_EQ(days.size(), 32u);
  EXPECT_EQ(days[0], "1st");
  EXPECT_EQ(days[1], "2nd");
  EXPECT_EQ(days[10], "11th");
  EXPECT_EQ(days[21], "22nd");
  EXPECT_EQ(days[31], "Last day");
  const auto months = monthChoiceLabels();
  ASSERT_EQ(months.size(), 13u);
  EXPECT_EQ(months[0], "Every month");
  EXPECT_EQ(months[12], "December");
}

TEST_F(TxFormTest, StartUpNamesOpenTheirWindow) {
  const struct {
    const char* name;
    // The window and the detail are functions of the context, because each round makes a new one
    // and nothing can be fetched when the table is built.
    std::function<app::WindowStatePtr(app::AppContext&)> window;
    std::function<std::string(app::AppContext&)> detail;
    const char* expected;
  } cases[] = {
      {"txform", [](auto& a) { return a.txForm.windowState; }, [](auto& a) { return std::to_string(a.txForm.kind); }, "0"},
      {"txform-error", [](auto& a) { return a.txForm.windowState; }, [](auto& a) { return a.txForm.errorText; },
       "A description is needed."},
      {"txform-error2", [](auto& a) { return a.txForm.windowState; },
       [](auto& a) { return a.txForm.errorText; }, "The end date is before the start date, so no occurrence"},
      {"txform-repeat", [](auto& a) { return a.txForm.windowState; },
       [](auto& a) { return std::to_string(a.txForm.repeatMode); }, "1"},
      {"transfer", [](auto& a) { return a.txForm.windowState; }, [](auto& a) { return std::to_string(a.txForm.kind); },
       "2"},
      {"balance", [](auto& a) { return a.balanceForm.windowState; }, [](auto& a) { return budget::toIso(a.balanceForm.date); },
       "2026-03-10"},
      {"accounts", [](auto& a) { return a.accountManager.windowState; },
       [](auto& a) { return std::to_string(a.accountManager.balanceTexts.size()); }, "2"},
      {"categories", [](auto& a) { return a.categoryManager.windowState; }, [](auto& a) { return a.categoryManager.newColor; },
       "#378450"},
      {"categories-error", [](auto& a) { return a.categoryManager.windowState; },
       [](auto& a) { return a.categoryManager.errorText; }, "You already have a category called Groceries"},
      {"merge", [](auto& a) { return a.mergeQuestion.windowState; },
       [](auto& a) { return std::to_string(a.mergeQuestion.transactionCount); }, "14"},
  };
  for (const auto& k : cases) {
    c = app::testing::headlessContext(dir.path);
    c->today = d("2026-03-10");
    // Each round opens the same directory, so accounts and categories are cleared before A and B
    // are added. That leaves exactly the two accounts the "accounts" case counts.
    c->store->data->accounts.clear();
    c->store->data->categories.clear();
    budget::createAccount(*c->store, "A", "");
    budget::createAccount(*c->store, "B", "");
    app::openNamedDialog(*c, k.name);
    EXPECT_TRUE(k.window(*c)->open) << k.name;
    // Only the beginning has to match, as the sentence in "txform-error2" goes on after the part
    // given here.
    EXPECT_EQ(k.detail(*c).rfind(k.expected, 0), 0u) << k.name << ": " << k.detail(*c);
  }
}

// With the form open over the calendar and no field focused (a click on an
// empty part of the form), Tab and Shift+Tab go to a field of the form, never
// to the toolbar's search behind it, and what is typed then goes to the form.
TEST(TxFormFrames, TabFromNoFocusStaysInTheForm) {
  struct Case {
    const char* name;
    bool editing;
    bool backward;
  };
  for (const Case k : {Case{"add, Tab", false, false}, Case{"add, Shift+Tab", false, true},
                       Case{"edit, Tab", true, false}, Case{"edit, Shift+Tab", true, true}}) {
    SCOPED_TRACE(k.name);
    app::testing::AppFrames f({.width = 1280, .height = 820});
    registerScreens(app::hooks());
    app::AppContext& c = f.app();
    c.today = d("2026-03-16");
    budget::ensureDefaults(*c.store);
    budget::Transaction rent = oneOff("Rent", -1450, "2026-03-16");
    rent.account = c.store->data->accounts.at(0).name;
    const budget::CreateResult added = budget::addTransaction(*c.store, rent);
    ASSERT_TRUE(added.ok);
    f.frames(2);
    const ui::Id search = ui::widgetId(f.ui(), "tb-search");
    // A copy, taken before the form opens: later frames put the form's own fields in focusOrder,
    // and the page's fields are needed for comparison.
    const std::vector<ui::Id> pageFields = f.ui().focusOrder;
    // Without this, a search field that could not take the focus at all would let the later checks
    // pass for nothing.
    ASSERT_NE(std::find(pageFields.begin(), pageFields.end(), search), pageFields.end());

    if (k.editing) {
      const std::int64_t index = budget::findTransaction(*c.store, added.id);
      const budget::ShownTransaction shown = budget::shownTransaction(c.store->data->transactions[std::size_t(index)], {});
      budget::LedgerEntry e;
      e.setTransaction(&shown);
      e.day = static_cast<std::int32_t>(budget::daysFromCivil(d("2026-03-16")));
      openEditTransaction(c, e);
    } else {
      openNewTransaction(c, 0, d("2026-03-16"));
    }
    f.frames(3);
    const Rect window = c.txForm.windowState->rect;
    // A new transaction opens with the description focused, so a click on a part without fields is
    // needed to reach the state under test.
    f.click(window.x + 40, window.y + 16);  // the title bar
    ASSERT_EQ(f.ui().focus, 0u);

    f.keyFrame(platform::keyTab, k.backward ? platform::modShift : 0);
    f.frame();
    const ui::Id focus = f.ui().focus;
    EXPECT_NE(focus, search);
    // Not only the search but every field of the page is ruled out, and the next check asks that
    // the focused field is one the current frame offers.
    EXPECT_EQ(std::find(pageFields.begin(), pageFields.end(), focus), pageFields.end());
    EXPECT_NE(std::find(f.ui().focusOrder.begin(), f.ui().focusOrder.end(), focus), f.ui().focusOrder.end());

    f.type("Coffee");
    f.frame();
    f.keyFrame(platform::keyTab);
    f.frames(2);
    EXPECT_EQ(c.calendar.toolbarSearchText, "");
    // Only forward Tab is expected to land on the description; backward it is enough that the text
    // stayed out of the search. The text is looked for inside the description, since an edit
    // starts with "Rent" there.
    if (!k.backward) {
      EXPECT_NE(c.txForm.description.find("Coffee"), std::string::npos) << c.txForm.description;
    }
  }
}

}  // namespace
}  // namespace qm::screens
