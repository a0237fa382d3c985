/*
 * Carries out the calendar's commands on a single occurrence, named by a Selection of transaction,
 * adjustment and date. Commands that need the ledger line look it up afresh and quietly stop when
 * it is gone. Changes go through the budget store first; only when that reports success is the
 * budget saved and a toast shown. Cut and copy merely fill the clipboard, and the later paste
 * turns into a move or a duplicate.
 */
#include "screens/calendar_actions.h"

#include "app/hooks.h"
#include "app/operations.h"
#include "budget/store.h"

namespace qm::screens {

using app::ClipMode;

namespace {

Date originalOf(const AppContext& c, const Selection& s) {
  return budget::originalDateOf(*c.store, s.date, s.adjustmentId);
}

// A missing line leaves the earlier clipboard content as it was.
void putOnClipboard(AppContext& c, const Selection& s, ClipMode mode, const char* toast) {
  const auto entry = findSelectedEntry(c, s);
  if (!entry) return;
  auto& clip = c.calendar.txClipboard;
  clip.entry = *entry;
  clip.mode = mode;
  clip.sourceDate = s.date;
  app::showToast(c, toast, 0, 4);
}

}  // namespace

std::optional<budget::KeptEntry> findSelectedEntry(AppContext& c, const Selection& s) {
  if (!s.set) return std::nullopt;
  const budget::DayEntry day =
      budget::buildDay(*c.store->data, s.date, app::selectedAccountFilter(c).value_or(0), c.today);
  const Date original = originalOf(c, s);
  const budget::LedgerEntry* first = nullptr;
  for (const auto& e : day.entries) {
    if (e.transaction()->id != s.transactionId) continue;
    if (budget::sameDate(budget::originalDateOf(*c.store, e.date(), e.adjustmentId()), original))
      return budget::keepEntry(day, e);
    // Remembered as the fallback when no line of this transaction has the wanted original date.
    if (!first) first = &e;
  }
  if (first) return budget::keepEntry(day, *first);
  return std::nullopt;
}

void togglePaid(AppContext& c, const Selection& s) {
  const auto entry = findSelectedEntry(c, s);
  if (!entry) return;
  const bool wasPaid = entry->is_paid;
  // The new state is the opposite of what the ledger shows now, not of what the caller last drew.
  if (!budget::setOccurrencePaid(*c.store, s.transactionId, originalOf(c, s), !wasPaid, s.adjustmentId)) return;
  app::saveBudget(c);
  app::toastSuccess(c, wasPaid ? "Marked as unpaid" : "Marked as paid");
}

void cutTransaction(AppContext& c, const Selection& s) {
  putOnClipboard(c, s, ClipMode::cut, "Cut \u2014 pick a day and paste");
}

void copySelectedTransaction(AppContext& c, const Selection& s) {
  putOnClipboard(c, s, ClipMode::copied, "Copied \u2014 pick a day and paste");
}

void pasteTransaction(AppContext& c, const Date& day) {
  auto& clip = c.calendar.txClipboard;
  if (clip.mode == ClipMode::none) return;
  const Selection s = app::selectionOf(clip.entry);
  if (clip.mode == ClipMode::cut) {
    moveOccurrenceTo(c, s, day);
    // Emptied whatever the move did: a cut pastes once.
    clip.mode = ClipMode::none;
    return;
  }
  // The mode stays as it is, so a copy can be pasted on several days.
  duplicateSelected(c, s, day);
}

void duplicateSelected(AppContext& c, const Selection& s, const Date& start) {
  if (budget::duplicateTransaction(*c.store, s.transactionId, start, true) == 0) return;
  app::saveBudget(c);
  app::toastSuccess(c, "Transaction duplicated");
}

void moveOccurrenceTo(AppContext& c, const Selection& s, const Date& day) {
  // Dropping an occurrence on its own day must not create an adjustment or a save.
  if (budget::sameDate(day, s.date)) return;
  const std::int64_t adjustment = budget::moveOccurrence(*c.store, s.transactionId, originalOf(c, s), day, s.adjustmentId);
  if (adjustment == 0) return;
  app::saveBudget(c);
  // The move returns the adjustment that now stands for the occurrence; the selection has to carry
  // it and the new day to keep pointing at the same line.
  c.selection = Selection{s.transactionId, adjustment, day, true};
  c.selectedDay = day;
  c.daySelected = true;
  c.redrawRequested = true;
  app::toastSuccess(c, "Moved to " + budget::shortDateText(day));
}

void confirmDeleteTransaction(AppContext& c, const Selection& s) {
  const auto entry = findSelectedEntry(c, s);
  if (!entry) return;
  // Set before either question opens, as the answer comes later and needs to know its target.
  c.calendar.menuOccurrence = s;
  if (entry->transaction()->isRecurring()) {
    app::callHook(app::hooks().openRecurAsk, c);
    return;
  }
  app::askConfirm(c, "Delete Transaction", "Are you sure you want to delete this transaction?", "delete-tx",
                  "Yes, Delete", "Cancel", true);
}

}  // namespace qm::screens
