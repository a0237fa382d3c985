/*
 * Turns the form state in c.txForm into a budget transaction and back. An opener resets that
 * state, fills it from a date or a ledger entry and opens the window. submitTxForm checks it and
 * then either saves or raises the scope question, whose answers call saveTxForm. That one builds
 * the transaction anew from the form, so nothing but the form itself is carried from one step to
 * the next. A refusal by the check or the store leaves its sentence in errorText and the window
 * open.
 */
#include "screens/txform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "app/datepicker.h"
#include "app/operations.h"
#include "base/text.h"
#include "budget/dates.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "budget/store.h"
#include "ui/interaction.h"

namespace qm::screens {

namespace {

// The form keeps positions in these two tables, the rule form carries the words. Their order must
// match the "Period" and "Day" dropdowns of the repeat box: position 0 is "days" there as
// "Day(s)", and "monday" as "Monday".
constexpr const char* kUnits[] = {"days", "weeks", "months", "years"};
constexpr const char* kWeekdays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

std::int64_t clampTo(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::clamp(v, lo, hi); }

// A whole number filling the text (blanks around allowed), else none.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  text = base::trimAsciiSpace(text);
  std::int64_t v = 0;
  // Reading stops at the first character that is no digit, so "12a" ends early and gives none, as
  // does a number too large for 64 bits. A leading minus is read, so callers check the range
  // themselves.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The pointer leads into d.accounts and holds only until that list changes; null when no account
// has the id.
const budget::Account* accountById(const budget::BudgetData& d, std::int64_t id) {
  for (const auto& a : d.accounts)
    if (a.id == id) return &a;
  return nullptr;
}

void openFormWindow(AppContext& c, const char* focus) {
  auto& w = c.txForm.windowState;
  // Made at the first opening and reused afterwards. A null focus clears the label an earlier
  // opening left.
  if (!w) w = std::make_shared<ui::WindowState>();
  w->open = true;
  w->focusLabel = focus ? focus : "";
  c.redrawRequested = true;
}

// Month 0 stands for "every", matching the first entry of monthChoiceLabels, so 1 to 12 are both
// list position and month number.
std::string monthText(std::int64_t month) { return month == 0 ? std::string("every") : std::to_string(month); }

std::int64_t monthIndex(const std::string& text) {
  if (text == "every") return 0;
  // Text that is no number counts as January, and a number out of range moves to the nearest
  // month: "15" gives 12.
  return clampTo(wholeNumber(text).value_or(1), 1, 12);
}

// Sets just the fields of the mode the rule has. The others keep their earlier values, so
// resetTxForm has to run first.
void readRule(app::TxForm& f, const std::string& rule) {
  const budget::RecurrenceForm r = budget::parseRecurrenceForm(rule);
  switch (r.kind) {
    case 1: {
      f.repeatMode = 1;
      f.everyCount = std::to_string(r.interval > 0 ? r.interval : 1);
      f.everyUnit = 0;
      for (std::int64_t i = 0; i < 4; ++i)
        if (r.unit == kUnits[i]) f.everyUnit = i;
      break;
    }
    case 2:
      f.repeatMode = 2;
      // Positions 0 to 30 are the days 1 to 31, and 31 is the last day: "15" gives 14, "last"
      // gives 31. validateTxForm reverses this.
      f.monthDayIndex = r.day == "last" ? 31 : clampTo(wholeNumber(r.day).value_or(1), 1, 31) - 1;
      f.monthDayMonth = monthIndex(r.month);
      break;
    case 3:
      f.repeatMode = 3;
      // "2" gives position 1; "last" gives 4, after the four numbered weeks.
      f.nthIndex = r.ordinal == "last" ? 4 : clampTo(wholeNumber(r.ordinal).value_or(1), 1, 4) - 1;
      f.weekdayIndex = 0;
      for (std::int64_t i = 0; i < 7; ++i)
        if (r.weekday == kWeekdays[i]) f.weekdayIndex = i;
      f.nthMonth = monthIndex(r.month);
      break;
    default:
      f.repeatMode = 0;
  }
}

}  // namespace

void resetTxForm(AppContext& c) {
  app::TxForm& f = c.txForm;
  // Supplies the defaults declared in TxForm, so the starting count and unit are not repeated
  // here.
  const app::TxForm fresh;
  f.editing = f.hasOccurrence = f.hasEndDate = f.businessDaysOnly = f.payEarly = f.scopeQuestionOpen = false;
  f.transactionId = f.adjustmentId = f.kind = f.iconId = f.repeatMode = 0;
  f.description.clear();
  f.amountText.clear();
  f.category.clear();
  f.toAccount.clear();
  f.errorText.clear();
  f.everyCount = fresh.everyCount;
  f.everyUnit = fresh.everyUnit;
  f.monthDayIndex = f.monthDayMonth = f.nthIndex = f.weekdayIndex = f.nthMonth = 0;

  const budget::BudgetData& d = *c.store->data;
  f.account.clear();
  // The account being filtered by comes first, then the user's default, then the first one on
  // offer. With none of them the field stays empty.
  if (const auto selected = app::selectedAccountFilter(c)) {
    f.account = app::accountLabel(c, *selected);
  } else if (const budget::Account* def = accountById(d, d.user.default_account_id)) {
    // A default account that was deleted would otherwise preset "All accounts".
    f.account = def->name;
  } else if (const auto choices = budget::accountChoices(d); !choices.empty()) {
    f.account = choices.front().name;
  }
}

void openNewTransaction(AppContext& c, int kind, const Date& date) {
  resetTxForm(c);
  c.txForm.kind = std::clamp(kind, 0, 2);
  c.txForm.startDate = date;
  // A proposal one year ahead; the reset left hasEndDate false, so it does not count until an end
  // date is chosen.
  c.txForm.endDate = budget::addMonths(date, 12);
  openFormWindow(c, "tx-desc");
}

void openEditTransaction(AppContext& c, const budget::LedgerEntry& entry) {
  resetTxForm(c);
  app::TxForm& f = c.txForm;
  const budget::Transaction t = budget::fullTransaction(*entry.transaction());
  f.editing = true;
  f.transactionId = t.id;
  f.adjustmentId = entry.adjustmentId();
  f.occurrenceDate = entry.date();
  f.hasOccurrence = true;
  // Transfers are asked for first because they are stored with a negative amount, as expenses are,
  // and the sign alone would open them as an expense.
  f.kind = budget::isTransfer(t) ? 2 : t.amount > 0 ? 1 : 0;
  f.description = t.description;
  f.amountText = budget::formatAmountPlain(std::fabs(t.amount));
  f.startDate = t.start_date;
  f.hasEndDate = t.has_end_date;
  f.endDate = t.has_end_date ? t.end_date : budget::addMonths(t.start_date, 12);
  f.category = t.category;
  f.account = t.account;
  f.toAccount = t.transfer_to_account;
  f.iconId = t.icon_id;
  f.businessDaysOnly = t.pay_on_business_day;
  f.payEarly = t.pay_on_business_day && t.pay_early;
  if (t.is_recurring) readRule(f, t.recurring_period);
  openFormWindow(c, nullptr);
}

// Stops at the first refusal and leaves the form untouched, so it can run as often as needed.
TxValidation validateTxForm(const AppContext& c) {
  const app::TxForm& f = c.txForm;
  TxValidation v;
  budget::Transaction& t = v.transaction;
  auto fail = [&](std::string sentence) {
    v.ok = false;
    v.error = std::move(sentence);
    return v;
  };
  const std::string description(base::trimAsciiSpace(f.description));
  if (description.empty()) return fail("A description is needed.");
  double amount = 0;
  const budget::MoneyTextFault fault = budget::readMoneyText(f.amountText, amount);
  if (fault != budget::MoneyTextFault::none || amount < 0)
    return fail(budget::amountRefusal("Enter an amount (0.00 or more).", fault));

  t.id = f.transactionId;
  t.start_date = f.startDate;
  t.description = description;
  const double cents = budget::roundCents(std::fabs(amount));
  // An expense of 0 is 0, not -0.0, which the data file would keep.
  t.amount = f.kind == 1 || cents == 0 ? cents : -cents;
  // The form keeps its category, so switching back from transfer brings it back.
  t.category = f.kind == 2 ? std::string() : f.category;
  t.account = f.account;
  t.icon_id = f.iconId;

  if (f.kind == 2) {
    if (f.toAccount.empty()) return fail("Choose the account the transfer goes to.");
    if (f.toAccount == f.account) return fail("A transfer needs two different accounts.");
    t.transfer_to_account = f.toAccount;
  }

  // The end date field is drawn only with a repeat mode, so a choice left from before must not
  // count for a one-off.
  t.has_end_date = f.hasEndDate && f.repeatMode != 0;
  if (t.has_end_date) {
    t.end_date = f.endDate;
    // The same day is accepted.
    if (budget::daysFromCivil(f.endDate) < budget::daysFromCivil(f.startDate))
      return fail("The end date is before the start date.");
  }

  if (f.repeatMode != 0) {
    budget::RecurrenceForm r;
    if (f.repeatMode == 1) {
      // Unreadable text becomes 0 and so meets the same refusal as 0 or 366.
      const std::int64_t count = wholeNumber(f.everyCount).value_or(0);
      if (count < 1 || count > 365) return fail("Every how many? 1 to 365.");
      r.kind = 1;
      r.interval = count;
      r.unit = kUnits[clampTo(f.everyUnit, 0, 3)];
    } else if (f.repeatMode == 2) {
      r.kind = 2;
      // Position 14 gives "15", position 30 gives "31", and above that comes "last".
      r.day = f.monthDayIndex > 30 ? std::string("last") : std::to_string(f.monthDayIndex + 1);
      r.month = monthText(f.monthDayMonth);
    } else {
      r.kind = 3;
      r.ordinal = f.nthIndex > 3 ? std::string("last") : std::to_string(f.nthIndex + 1);
      r.weekday = kWeekdays[clampTo(f.weekdayIndex, 0, 6)];
      r.month = monthText(f.nthMonth);
    }
    t.is_recurring = true;
    t.recurring_period = budget::recurrenceRuleText(r);
    t.pay_on_business_day = f.businessDaysOnly;
    t.pay_early = f.businessDaysOnly && f.payEarly;
  }
  v.ok = true;
  return v;
}

void submitTxForm(AppContext& c) {
  app::TxForm& f = c.txForm;
  // A typed date the field refused is shown in it; saving now would store the
  // old date as if it were the one typed.
  if (c.ui && (app::pointAtRefusedDate(c, "tx-date") || app::pointAtRefusedDate(c, "tx-end"))) return;
  const TxValidation v = validateTxForm(c);
  if (!v.ok) {
    f.errorText = v.error;
    return;
  }
  f.errorText.clear();
  // Any edit opened on an occurrence of a stored series asks how far it
  // reaches, also one that makes the occurrence a one-off: saved for all
  // occurrences at once, that would fold the whole series into one
  // transaction and lose every other occurrence.
  if (f.editing && f.hasOccurrence) {
    // Looks at the stored transaction, not at the form's repeat mode: a one-off that is just being
    // given a repeat saves without the question.
    const std::int64_t index = budget::findTransaction(*c.store, f.transactionId);
    if (index >= 0 && c.store->data->transactions[static_cast<std::size_t>(index)].is_recurring) {
      f.scopeQuestionOpen = true;
      if (c.ui) ui::setFocus(*c.ui, 0);  // Escape belongs to the question now
      c.redrawRequested = true;
      return;
    }
  }
  saveTxForm(c, false);
}

// The scope question's buttons call this directly, so the form is checked again here.
void saveTxForm(AppContext& c, bool thisAndFollowing) {
  app::TxForm& f = c.txForm;
  const TxValidation v = validateTxForm(c);
  if (!v.ok) {
    f.errorText = v.error;
    return;
  }
  const budget::CreateResult r =
      f.editing ? budget::updateTransaction(*c.store, f.transactionId, v.transaction, thisAndFollowing,
                                            f.occurrenceDate, f.hasOccurrence && thisAndFollowing)
                : budget::addTransaction(*c.store, v.transaction);
  if (!r.ok) {
    f.errorText = r.error;
    return;
  }
  // Reached only once the store has accepted the change.
  app::saveBudget(c);
  app::toastSuccess(c, f.editing ? "Transaction updated" : "Transaction added");
  // Selects what was saved: the start date after adding or editing all occurrences, the edited
  // occurrence's date after "this and following".
  Date date = f.startDate;
  if (!f.editing) app::selectDay(c, f.startDate);
  else if (thisAndFollowing) date = f.occurrenceDate;
  // The id comes from the store's result, since a new transaction has 0 in the form.
  c.selection = app::Selection{r.id, 0, date, true};
  f.errorText.clear();
  f.scopeQuestionOpen = false;
  if (f.windowState) f.windowState->open = false;
  c.redrawRequested = true;
}

std::vector<std::string> dayOfMonthLabels() {
  std::vector<std::string> out;
  // Gives 32 entries, with "Last day" at position 31 as the form's day index expects.
  for (std::int64_t d = 1; d <= 31; ++d) out.push_back(budget::ordinal(d));
  out.push_back("Last day");
  return out;
}

std::vector<std::string> monthChoiceLabels() {
  std::vector<std::string> out{"Every month"};
  // Year and day are fillers; the name depends on the month.
  for (std::int64_t m = 1; m <= 12; ++m) out.push_back(budget::monthName(budget::initDate(2000, m, 1)));
  return out;
}

}  // namespace qm::screens
