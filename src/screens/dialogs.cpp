/*
 * Runs the state changes behind the calendar's dialogs. An opener copies current values into a
 * form on the context and opens its window; the matching action reads that form back, changes the
 * store, and saves the budget once the change is accepted. Refused input leaves the form as it
 * was, with a toast or an error text. Confirm-box actions arrive as a string in
 * pendingConfirmAction and act on ids stored before the question was asked, so those ids must stay
 * set until the answer has been handled.
 */
#include "screens/dialogs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/hooks.h"
#include "app/operations.h"
#include "base/text.h"
#include "budget/dates.h"
#include "budget/defaults.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "budget/store.h"
#include "screens/calendar_actions.h"
#include "screens/calendar_data.h"
#include "ui/interaction.h"

namespace qm::screens {

// newCategoryColor wraps its index at 10, so that number has to change together with the length of
// this list.
const char* const kCategoryPalette[10] = {"#378450", "#ad6351", "#ad7b3d", "#4378ad", "#2e828b",
                                          "#8160a5", "#a55d96", "#368c74", "#657b3d", "#868d95"};

// The position of an entry is what editTypeIndex holds while an account is edited. The loop in
// accountTypeIndex and the clamp in saveAccountEdit both rely on seven entries, and the first one
// stands in for types not listed.
const AccountTypeChoice kAccountTypes[7] = {
    {"checking", "Checking"}, {"savings", "Savings"}, {"credit", "Credit card / line"}, {"loan", "Loan"},
    {"cash", "Cash"},         {"investment", "Investment"}, {"other", "Other"}};

namespace {

// The account service's endpoint numbers of the requests asked here
// (service/api.h; the service sits above this module).
constexpr std::uint8_t kRequestDeleteUser = 13, kRequestCalendarToken = 14, kRequestCalendarTokenOff = 19;

// The window state is made on the first opening and reused afterwards; w is a reference so that
// the new state stays in the form that owns it.
void openWindow(AppContext& c, app::WindowStatePtr& w, const char* focus) {
  if (!w) w = std::make_shared<ui::WindowState>();
  // A field of a window below (the form's) keeps no focus: it would take
  // Escape from the new window, which closes first. Its edit is kept.
  if (c.ui) ui::setFocus(*c.ui, 0);
  w->open = true;
  // Written on every opening, so a label from an earlier one does not linger; null stands for no
  // field to focus.
  w->focusLabel = focus ? focus : "";
  c.redrawRequested = true;
}

// Only the open flag changes: the form keeps its contents, and a window that was never made is
// accepted.
void closeWindow(AppContext& c, const app::WindowStatePtr& w) {
  if (w) w->open = false;
  c.redrawRequested = true;
}

std::string trimmedAscii(const std::string& s) { return std::string(base::trimAsciiSpace(s)); }

// The pointer leads into the store's own vector, so use it before the next change to the store. An
// unknown id gives null.
const budget::Transaction* storedTransaction(const AppContext& c, std::int64_t id) {
  const std::int64_t index = budget::findTransaction(*c.store, id);
  return index < 0 ? nullptr : &c.store->data->transactions[static_cast<std::size_t>(index)];
}

const budget::Category* categoryById(const budget::BudgetData& d, std::int64_t id) {
  for (const auto& x : d.categories)
    if (x.id == id) return &x;
  return nullptr;
}

// Zero takes the plural too: "0 balances", "1 balance", "2 balances". Only words that add a plain
// "s" fit.
std::string plural(std::int64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

std::string plainSignedAmount(double value) {
  const double cents = budget::roundCents(value);
  return (cents < 0 ? "-" : "") + budget::formatAmountPlain(cents);
}

std::string mergeQuestionText(std::int64_t transactionCount, std::int64_t balanceCount) {
  std::string text = "This device has a budget made before you signed in: " + plural(transactionCount, "transaction");
  // With no balances the sentence ends after the transactions, for example "1 transaction. Add
  // it".
  if (balanceCount > 0) text += " and " + plural(balanceCount, "balance");
  return text + ". Add it to the budget in your account, or remove it from this device and keep only the "
                "account's budget?";
}

// ---- openers ----------------------------------------------------------------------

void openBalanceForm(AppContext& c, const Date& date) {
  auto& b = c.balanceForm;
  // Without an account filter the form works on account 0. The same id goes to buildDay here and
  // to setBalanceOn later, so the total shown and the total set concern the same account.
  b.accountId = app::selectedAccountFilter(c).value_or(0);
  const budget::DayEntry day = budget::buildDay(*c.store->data, date, b.accountId, c.today);
  b.date = date;
  b.runningTotal = day.balance;
  b.originalTotal = day.computed_balance;
  b.hasAnchor = day.has_anchor;
  b.amountText = plainSignedAmount(day.balance);
  openWindow(c, b.windowState, "bal-amount");
}

void openAdjustForm(AppContext& c, const Selection& s) {
  // The occurrence's own line: on a day where a moved occurrence meets its
  // series, the first line of the transaction can be the other one.
  const auto entry = findSelectedEntry(c, s);
  // If the occurrence is no longer found, no window opens and the form keeps its earlier contents.
  if (!entry) return;
  auto& a = c.adjustForm;
  a.occurrence = s;
  a.currentAmount = entry->amount();
  // The stored transaction's amount, not the occurrence's own: applyAdjustment takes the sign from
  // it and compares the typed amount with it.
  a.originalAmount = entry->transaction()->amount;
  a.description = entry->transaction()->description();
  // A blank field means the occurrence has no amount of its own. The 0.004 tolerance is below half
  // a cent, so floating-point noise does not count as a difference. With a transaction amount of
  // -50 and an occurrence of -62.5 the field reads "62.50"; the sign is left out because
  // applyAdjustment puts it back.
  a.amountText = std::fabs(entry->amount() - entry->transactionAmount()) <= 0.004
                     ? std::string()
                     : budget::formatAmountPlain(std::fabs(entry->amount()));
  openWindow(c, a.windowState, "adj-amount");
}

void openMoveForm(AppContext& c, const Selection& s) {
  const budget::Transaction* t = storedTransaction(c, s.transactionId);
  if (!t) return;
  auto& m = c.moveForm;
  m.occurrence = s;
  // The picker starts on the day the occurrence is shown on now, which need not be its original
  // date in the series.
  m.newDate = s.date;
  m.description = t->description;
  openWindow(c, m.windowState, nullptr);
}

void openRecurAsk(AppContext& c, const Selection& s) {
  // The question keeps its own copy of the occurrence, and both delete actions read that copy
  // rather than the calendar's current selection.
  c.recurringQuestion.occurrence = s;
  openWindow(c, c.recurringQuestion.windowState, nullptr);
}

void openMergeAsk(AppContext& c, std::int64_t transactionCount, std::int64_t balanceCount) {
  c.mergeQuestion.transactionCount = transactionCount;
  c.mergeQuestion.balanceCount = balanceCount;
  openWindow(c, c.mergeQuestion.windowState, nullptr);
}

// The colour follows the number of categories: none gives the first entry, twelve give index 2.
// Deleting a category lowers the count, so a colour can come up again while still in use.
std::string newCategoryColor(const budget::BudgetData& d) { return kCategoryPalette[d.categories.size() % 10]; }

void openCategoryManager(AppContext& c) {
  auto& m = c.categoryManager;
  m.newName.clear();
  m.newColor = newCategoryColor(*c.store->data);
  // Zero means that no row is being edited.
  m.currentId = 0;
  m.errorText.clear();
  openWindow(c, m.windowState, nullptr);
}

void openAccountManager(AppContext& c) {
  auto& m = c.accountManager;
  m.newName.clear();
  m.currentId = 0;
  m.errorText.clear();
  m.balancesDirty = false;
  // balanceTexts and balanceEdited are parallel lists: index i in both belongs to the same
  // account, so they are cleared and filled together.
  m.balanceTexts.clear();
  m.balanceEdited.clear();
  for (const budget::AccountBalance& b : *switcherAccounts(c)) {
    // An account still waiting for its opening balance gets a blank text instead of a "0.00" that
    // would look like a set balance.
    m.balanceTexts.push_back({b.account.id, b.needs_opening_balance ? std::string() : plainSignedAmount(b.balance)});
    m.balanceEdited.push_back(false);
  }
  openWindow(c, m.windowState, nullptr);
}

// ---- confirmed actions ------------------------------------------------------------

void applyConfirmedAction(AppContext& c) {
  // Taking the string out and clearing it in one step makes each accepted answer run once, even if
  // this is called again on later frames.
  const std::string action = std::exchange(c.pendingConfirmAction, std::string());
  if (action.empty()) return;
  if (action == "logout") {
    c.logoutRequested = true;
  } else if (action == "delete-tx") {
    // The target is the occurrence the menu was opened on, not c.selection. Only its transaction
    // id is used, so the whole transaction goes, including the other dates of a series.
    const Selection& target = c.calendar.menuOccurrence;
    if (target.set && budget::deleteTransaction(*c.store, target.transactionId)) {
      app::saveBudget(c);
      app::toastSuccess(c, "Transaction deleted");
      c.selection = Selection{};
    }
  } else if (action == "regen-token") {
    // This branch and the next two only post a request; the budget store is not touched here.
    app::postAccountRequest(c, kRequestCalendarToken, {});
  } else if (action == "calsync-off") {
    app::postAccountRequest(c, kRequestCalendarTokenOff, {});
  } else if (action == "delete-user") {
    app::postAccountRequest(c, kRequestDeleteUser, {});
  } else if (action == "delete-account") {
    auto& m = c.accountManager;
    // currentId was set by askDeleteAccount through startAccountEdit, which is how the confirm
    // box's plain action string finds its account.
    if (budget::deleteAccount(*c.store, m.currentId)) {
      app::saveBudget(c);
      app::toastSuccess(c, "Account deleted");
      // The lists are emptied because they still hold the deleted account; balanceEntry makes
      // entries again from the store's balances as they are asked for.
      m.balanceTexts.clear();
      m.balanceEdited.clear();
    }
    m.currentId = 0;
  } else if (action == "delete-category") {
    auto& m = c.categoryManager;
    if (budget::deleteCategory(*c.store, m.currentId)) {
      app::saveBudget(c);
      app::toastSuccess(c, "Category deleted");
    }
    // Reset whether or not the delete succeeded, so the id cannot serve a later action.
    m.currentId = 0;
  }
  c.redrawRequested = true;
}

// ---- balance, adjust, move ----------------------------------------------------------

void applyRunningBalance(AppContext& c) {
  auto& b = c.balanceForm;
  double value = 0;
  const budget::MoneyTextFault fault = budget::readMoneyText(b.amountText, value);
  // Unreadable text leaves the window open with the text as typed, so it can be corrected.
  if (fault != budget::MoneyTextFault::none) {
    app::toastError(c, budget::amountRefusal("Enter the balance as a number.", fault));
    return;
  }
  // The amount is not compared with the starting text: confirming an untouched field still sets
  // the balance for that day.
  budget::setBalanceOn(*c.store, b.date, budget::roundCents(value), b.accountId);
  app::saveBudget(c);
  app::toastSuccess(c, "Running balance set");
  closeWindow(c, b.windowState);
}

// The typed sign is ignored and the transaction's own is used: for an original of -80, both "65"
// and "-65" give -65. A blank field, or an amount equal to the original, is passed on as 0 with
// set false, meaning no separate amount.
void applyAdjustment(AppContext& c) {
  auto& a = c.adjustForm;
  // The store identifies an occurrence by its original date, while the form holds the date it is
  // shown on. The two differ once it has been moved, so the date is translated before the store is
  // called.
  const Date original = budget::originalDateOf(*c.store, a.occurrence.date, a.occurrence.adjustmentId);
  const std::string text = trimmedAscii(a.amountText);
  double amount = 0;
  bool set = false;
  if (!text.empty()) {
    double value = 0;
    const budget::MoneyTextFault fault = budget::readMoneyText(text, value);
    if (fault != budget::MoneyTextFault::none) {
      app::toastError(c, budget::amountRefusal("Enter the amount as a number.", fault));
      return;
    }
    amount = budget::roundCents(std::fabs(value));
    // Zero keeps no sign: -0.0 would be kept in the data file as money out.
    if (a.originalAmount < 0 && amount != 0) amount = -amount;
    // Compared only after the sign is restored: typing 80 for an original of -80 must count as
    // unchanged, not as a difference of 160.
    set = std::fabs(amount - a.originalAmount) > 0.004;
    if (!set) amount = 0;
  }
  // False when the transaction went away meanwhile: nothing to save or say.
  if (budget::setOccurrenceAmount(*c.store, a.occurrence.transactionId, original, amount, set,
                                  a.occurrence.adjustmentId)) {
    app::saveBudget(c);
    app::toastSuccess(c, "Amount adjusted");
  }
  closeWindow(c, a.windowState);
}

void applyMove(AppContext& c) {
  auto& m = c.moveForm;
  const Selection s = m.occurrence;
  const Date original = budget::originalDateOf(*c.store, s.date, s.adjustmentId);
  // Zero means nothing was moved; then the selection and the shown day stay as they were and only
  // the window closes.
  const std::int64_t adjustmentId = budget::moveOccurrence(*c.store, s.transactionId, original, m.newDate, s.adjustmentId);
  if (adjustmentId != 0) {
    app::saveBudget(c);
    // The selection must take the returned adjustment id and the new date, because the old pair no
    // longer describes the moved occurrence.
    c.selection = Selection{s.transactionId, adjustmentId, m.newDate, true};
    c.selectedDay = m.newDate;
    c.daySelected = true;
    app::goToDate(c, m.newDate);
    app::toastSuccess(c, "Moved to " + budget::shortDateText(m.newDate));
  }
  closeWindow(c, m.windowState);
}

void deleteRecurOccurrence(AppContext& c) {
  const Selection s = c.recurringQuestion.occurrence;
  const Date original = budget::originalDateOf(*c.store, s.date, s.adjustmentId);
  // Removes this one date and leaves the rest of the series, unlike deleteRecurSeries, which
  // deletes the transaction itself.
  if (budget::deleteOccurrence(*c.store, s.transactionId, original, s.adjustmentId)) {
    app::saveBudget(c);
    app::toastSuccess(c, "Occurrence deleted");
  }
  // Cleared even when the store found nothing to delete, so no selection is left pointing at an
  // occurrence that is gone.
  c.selection = Selection{};
  closeWindow(c, c.recurringQuestion.windowState);
}

void deleteRecurSeries(AppContext& c) {
  if (budget::deleteTransaction(*c.store, c.recurringQuestion.occurrence.transactionId)) {
    app::saveBudget(c);
    app::toastSuccess(c, "Transaction deleted");
  }
  c.selection = Selection{};
  closeWindow(c, c.recurringQuestion.windowState);
}

// ---- category manager ---------------------------------------------------------------

void addCategoryFromForm(AppContext& c) {
  auto& m = c.categoryManager;
  const budget::CreateResult r = budget::createCategory(*c.store, trimmedAscii(m.newName), m.newColor, 0);
  // On refusal the name and colour stay in the form, with the store's reason shown beside them.
  if (!r.ok) {
    m.errorText = r.error;
    return;
  }
  m.errorText.clear();
  m.newName.clear();
  // Picked after the category was created, so the count includes it and the next suggestion moves
  // one step along the palette.
  m.newColor = newCategoryColor(*c.store->data);
  app::saveBudget(c);
  app::toastSuccess(c, "Category added");
}

void startCategoryEdit(AppContext& c, const budget::Category& cat) {
  auto& m = c.categoryManager;
  m.currentId = cat.id;
  m.editName = cat.name;
  // The colour is looked up by name instead of being read from cat.color, so the form starts from
  // what that lookup returns.
  m.editColor = budget::categoryColorByName(*c.store->data, cat.name);
  m.editIconId = cat.icon_id;
  m.errorText.clear();
}

void saveCategoryEdit(AppContext& c) {
  auto& m = c.categoryManager;
  const budget::Category* cat = categoryById(*c.store->data, m.currentId);
  // The edit form has no hidden setting, but updateCategory takes the flag with the other fields.
  // Passing the stored value keeps a hidden category hidden when it is merely renamed.
  const bool hidden = cat && cat->hidden;
  const budget::StoreResult r =
      budget::updateCategory(*c.store, m.currentId, trimmedAscii(m.editName), m.editColor, m.editIconId, hidden);
  if (!r.ok) {
    m.errorText = r.error;
    return;
  }
  m.errorText.clear();
  m.currentId = 0;
  app::saveBudget(c);
  app::toastSuccess(c, "Category updated");
}

// Sends the other fields back unchanged. A refused update is not saved and shows no message.
void toggleCategoryHidden(AppContext& c, const budget::Category& cat) {
  const budget::Category copy = cat;  // the store may move the record
  if (budget::updateCategory(*c.store, copy.id, copy.name, copy.color, copy.icon_id, !copy.hidden).ok)
    app::saveBudget(c);
}

// Transactions refer to their category by name, so the count is an exact, case-sensitive match on
// the text.
std::int64_t categoryUseCount(const budget::BudgetData& d, const std::string& name) {
  return std::count_if(d.transactions.begin(), d.transactions.end(),
                       [&](const budget::Transaction& t) { return t.category == name; });
}

void askDeleteCategory(AppContext& c, const budget::Category& cat) {
  // The row shows as the edit row while the question is open: its fields must
  // be this category's, or a Save after Cancel writes another record's values.
  startCategoryEdit(c, cat);
  const std::string message = deleteCategoryQuestion(cat.name, categoryUseCount(*c.store->data, cat.name));
  // The action string must match a branch in applyConfirmedAction, which deletes the category that
  // startCategoryEdit has just put in currentId.
  app::askConfirm(c, "Delete category", message, "delete-category", "Delete", "Cancel", true);
}

std::string deleteCategoryQuestion(const std::string& name, std::int64_t uses) {
  return "Delete \"" + name + "\"? Its " + std::to_string(uses) + " transaction" + (uses == 1 ? " keeps" : "s keep") +
         " no category.";
}

// Can be called repeatedly: it does nothing until a question was asked and its window is closed or
// absent. It has to come after applyConfirmedAction, because clearing currentId first would leave
// the delete without its account.
void endDeleteQuestion(AppContext& c, std::int64_t& currentId, bool& deleteAsked) {
  // Answered either way (a delete has run by now): the row asked about leaves
  // the edit form it showed in while the question was open.
  if (!deleteAsked || (c.confirm.window && c.confirm.window->open)) return;
  deleteAsked = false;
  currentId = 0;
}

// ---- account manager -----------------------------------------------------------------

int accountTypeIndex(const std::string& stored) {
  for (int i = 0; i < 7; ++i)
    if (stored == kAccountTypes[i].stored) return i;
  return -1;
}

void addAccountFromForm(AppContext& c) {
  auto& m = c.accountManager;
  // A new account starts with an empty type, which accountTypeIndex does not find in the list.
  const budget::CreateResult r = budget::createAccount(*c.store, trimmedAscii(m.newName), "");
  if (!r.ok) {
    m.errorText = r.error;
    return;
  }
  m.errorText.clear();
  m.newName.clear();
  // Both lists grow together, and the id from the store ties the blank text to the new account.
  m.balanceTexts.push_back({r.id, ""});
  m.balanceEdited.push_back(false);
  app::saveBudget(c);
  app::toastSuccess(c, "Account added");
}

void startAccountEdit(AppContext& c, const budget::Account& a) {
  auto& m = c.accountManager;
  m.currentId = a.id;
  m.editName = a.name;
  // A type outside the list gives -1 and is shown as entry 0, "Checking". Saving the form then
  // stores "checking", even if only the name was changed.
  m.editTypeIndex = std::max(0, accountTypeIndex(a.account_type));
  m.errorText.clear();
}

void saveAccountEdit(AppContext& c) {
  auto& m = c.accountManager;
  // The clamp keeps the array access within its seven entries whatever index the form holds.
  const budget::StoreResult r = budget::updateAccount(*c.store, m.currentId, trimmedAscii(m.editName),
                                                      kAccountTypes[std::clamp<std::int64_t>(m.editTypeIndex, 0, 6)].stored);
  if (!r.ok) {
    m.errorText = r.error;
    return;
  }
  m.errorText.clear();
  m.currentId = 0;
  app::saveBudget(c);
  app::toastSuccess(c, "Account updated");
}

// Choosing the account that is already the default passes 0, which leaves no default; any other
// account replaces the current one.
void toggleDefaultAccount(AppContext& c, std::int64_t accountId) {
  const bool isDefault = c.store->data->user.default_account_id == accountId;
  budget::setDefaultAccount(*c.store, isDefault ? 0 : accountId);
  app::saveBudget(c);
}

void askDeleteAccount(AppContext& c, const budget::Account& a) {
  startAccountEdit(c, a);
  // Tells endDeleteQuestion that the edit row is open only because of this question and should
  // close with it.
  c.accountManager.deleteAsked = true;
  // The store keeps the account's transactions (their account emptied) and
  // removes its anchors; the question says so.
  app::askConfirm(c, "Delete account",
                  "Delete \"" + a.name +
                      "\"? Its transactions are kept without this account, and its set balances are removed. "
                      "This cannot be undone.",
                  "delete-account", "Delete", "Cancel", true);
}

std::size_t balanceEntry(AppContext& c, std::int64_t accountId) {
  auto& m = c.accountManager;
  // Brings the flags to the same length as the texts before either is indexed; added flags count
  // as not edited.
  m.balanceEdited.resize(m.balanceTexts.size(), false);
  for (std::size_t i = 0; i < m.balanceTexts.size(); ++i)
    if (m.balanceTexts[i].id == accountId) return i;
  // Stays blank when the account is not listed or still needs its opening balance.
  std::string text;
  const auto balances = switcherAccounts(c);
  for (const budget::AccountBalance& b : *balances)
    if (b.account.id == accountId && !b.needs_opening_balance) text = plainSignedAmount(b.balance);
  m.balanceTexts.push_back({accountId, text});
  m.balanceEdited.push_back(false);
  return m.balanceTexts.size() - 1;
}

// The flag is set by the act of typing, not by a comparison, so retyping the same figure still
// makes saveBalances store it.
void editBalanceText(AppContext& c, std::int64_t accountId, const std::string& text) {
  auto& m = c.accountManager;
  const std::size_t i = balanceEntry(c, accountId);
  m.balanceTexts[i].text = text;
  m.balanceEdited[i] = true;
  m.balancesDirty = true;
}

// Saves all typed balances or none. With "120.5" typed for one account, "abc" for another and a
// third untouched, nothing is stored; once "abc" becomes "80", two pairs go to the store.
void saveBalances(AppContext& c) {
  auto& m = c.accountManager;
  m.balanceEdited.resize(m.balanceTexts.size(), false);
  std::vector<std::pair<std::int64_t, double>> pairs;
  // The first refused balance says what to mend.
  budget::MoneyTextFault refused = budget::MoneyTextFault::none;
  for (std::size_t i = 0; i < m.balanceTexts.size(); ++i) {
    // Only what was typed: storing an untouched balance would add an anchor
    // today that pins every later balance of the account.
    if (!m.balanceEdited[i]) continue;
    const std::string text = trimmedAscii(m.balanceTexts[i].text);
    // A cleared field means no entry, not a balance of zero; to set zero, "0" has to be typed.
    if (text.empty()) continue;
    double value = 0;
    const budget::MoneyTextFault fault = budget::readMoneyText(text, value);
    if (fault != budget::MoneyTextFault::none) {
      if (refused == budget::MoneyTextFault::none) refused = fault;
      continue;
    }
    pairs.emplace_back(m.balanceTexts[i].id, budget::roundCents(value));
  }
  if (refused != budget::MoneyTextFault::none) {
    app::toastError(c, budget::amountRefusal("A balance is not a number.", refused));
    return;
  }
  budget::setBalances(*c.store, pairs, c.today);
  app::saveBudget(c);
  m.balancesDirty = false;
  // Without this reset, the next save would store these balances again, although nothing new had
  // been typed.
  std::fill(m.balanceEdited.begin(), m.balanceEdited.end(), false);
  app::toastSuccess(c, "Balances saved");
}

}  // namespace qm::screens
