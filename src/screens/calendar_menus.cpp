/*
 * Draws the right-click menus of a day and of an occurrence and carries out the chosen item. Both
 * functions are called with every drawing of the page and return at once unless their menu is
 * open. What was clicked comes from c.calendar, as menuDay or menuOccurrence, and the day's
 * balance and the entry are looked up again on each call. Items act through the shared calendar
 * actions or through hooks that open the forms.
 */
#include "screens/calendar_menus.h"

#include "app/hooks.h"
#include "app/operations.h"
#include "app/widget_parts.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "budget/store.h"
#include "screens/calendar_actions.h"
#include "screens/calendar_data.h"
#include "ui/ids.h"
#include "ui/menus.h"

namespace qm::screens {

using app::AppContext;
using app::parts::pt;
using budget::Date;

namespace {

// Removes the adjustment for the account being filtered on, with 0 standing for no filter. When
// nothing was removed it returns early, so there is no save and no message.
void removeAnchor(AppContext& c, const Date& d) {
  if (!budget::removeBalanceOn(*c.store, d, app::selectedAccountFilter(c).value_or(0))) return;
  app::saveBudget(c);
  app::toastSuccess(c, "Balance adjustment removed");
}

// As the menu items use it, kind 0 is a transaction, 1 an income and 2 a transfer.
void newOn(AppContext& c, int kind, const Date& d) { app::callHook(app::hooks().openNewTransaction, c, kind, d); }

}  // namespace

// The paid mark comes from the occurrence, the rule from its transaction. A paid recurring entry
// gives three parts joined by middle dots, an unpaid single one just the amount.
std::string occurrenceSummary(const budget::LedgerEntry& e) {
  std::string s = budget::formatMoney(e.amount());
  if (e.is_paid) s += " \u00b7 Paid";
  if (e.transaction()->isRecurring()) s += " \u00b7 " + budget::describeRecurrence(e.transaction()->recurringPeriod());
  return s;
}

void dayContextMenu(AppContext& c, bool offerDayView) {
  ui::UiContext& u = *c.ui;
  // Once this has returned true, ui::endMenu must be reached on each way out.
  if (!ui::contextMenu(u, "day", pt(c, 240), false)) return;
  const Date d = c.calendar.menuDay;
  const auto day = calendarDay(c, d);
  // Read before any item can act, since an action may change the store.
  const bool hasAnchor = day->has_anchor;
  // The two lines serve as headings: they are passed false and their results are ignored.
  ui::menuItem(u, budget::longDateText(d), {}, false);
  ui::menuItem(u, "Balance " + budget::formatMoney(day->balance), {}, false);
  ui::menuSeparator(u);
  if (ui::menuItem(u, "Add transaction", "+")) newOn(c, 0, d);
  if (ui::menuItem(u, "Add income")) newOn(c, 1, d);
  if (ui::menuItem(u, "Add transfer")) newOn(c, 2, d);
  // The mode is tested first, so with an empty clipboard the item is not drawn at all.
  if (c.calendar.txClipboard.mode != app::ClipMode::none && ui::menuItem(u, "Paste", "Ctrl+V"))
    pasteTransaction(c, d);
  ui::menuSeparator(u);
  if (offerDayView) {
    if (ui::menuItem(u, "Open day view")) {
      c.view = 2;
      app::goToDate(c, d);
      app::selectDay(c, d);
    }
    ui::menuSeparator(u);
  }
  if (ui::menuItem(u, "Set running balance\u2026")) app::callHook(app::hooks().openBalanceForm, c, d);
  if (hasAnchor && ui::menuItem(u, "Remove balance adjustment")) removeAnchor(c, d);
  ui::endMenu(u);
}

void txContextMenu(AppContext& c) {
  ui::UiContext& u = *c.ui;
  if (!ui::contextMenu(u, "tx", pt(c, 250), false)) return;
  // A copy: the actions below may replace menuOccurrence.
  const app::Selection s = c.calendar.menuOccurrence;
  const auto entry = findSelectedEntry(c, s);
  // The occurrence may be gone while its menu is still open. The menu has been begun by then, so
  // it is ended before leaving.
  if (!entry) {
    ui::endMenu(u);
    return;
  }
  const bool hasAnchor = calendarDay(c, s.date)->has_anchor;
  ui::menuItem(u, entry->transaction()->description(), {}, false);
  ui::menuItem(u, occurrenceSummary(*entry), {}, false);
  ui::menuSeparator(u);
  if (ui::menuItem(u, "Edit transaction", "Enter")) app::callHook(app::hooks().openEditTransaction, c, *entry);
  if (ui::menuItem(u, "Adjust amount\u2026")) app::callHook(app::hooks().openAdjustForm, c, s);
  if (ui::menuItem(u, entry->is_paid ? "Mark as Unpaid" : "Mark as Paid")) togglePaid(c, s);
  if (ui::menuItem(u, "Move to date\u2026")) app::callHook(app::hooks().openMoveForm, c, s);
  // The copy is made on the occurrence's own date, as with Ctrl+D.
  if (ui::menuItem(u, "Duplicate", "Ctrl+D")) duplicateSelected(c, s, s.date);
  ui::menuSeparator(u);
  if (ui::menuItem(u, "Cut", "Ctrl+X")) cutTransaction(c, s);
  if (ui::menuItem(u, "Copy", "Ctrl+C")) copySelectedTransaction(c, s);
  if (c.calendar.txClipboard.mode != app::ClipMode::none && ui::menuItem(u, "Paste", "Ctrl+V"))
    pasteTransaction(c, s.date);
  ui::menuSeparator(u);
  if (ui::menuItem(u, "Add transaction here")) newOn(c, 0, s.date);
  if (ui::menuItem(u, "Set running balance\u2026")) app::callHook(app::hooks().openBalanceForm, c, s.date);
  if (hasAnchor && ui::menuItem(u, "Remove balance adjustment")) removeAnchor(c, s.date);
  ui::menuSeparator(u);
  // Goes through the confirming call; nothing is deleted directly here.
  if (ui::menuItem(u, "Delete transaction", "Delete")) confirmDeleteTransaction(c, s);
  ui::endMenu(u);
}

}  // namespace qm::screens
