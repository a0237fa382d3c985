/*
 * Turns the key presses queued for a frame into at most one calendar action and runs it.
 * calendarKeys gives up at once when calendarKeysSilent finds another part of the screen in charge
 * of the keyboard. Otherwise it hands calendarKeyFor a callback that searches the queue, together
 * with the two selection flags, and gets back one CalendarKey. That key is dropped if it needs a
 * day view the layout lacks, its press is consumed if the action opens something, and then the
 * switch acts on the selection, the selected day or the focus date.
 */
#include "screens/calendar_keys.h"

#include "app/context.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "screens/calendar_actions.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::screens {

using namespace platform;

// Reads nothing but its input, so the same presses and flags give the same answer. The order of
// the rows, not of the presses, decides: Right and then Left within one frame gives dayBack, and
// the Right is lost.
CalendarKey calendarKeyFor(const CalendarKeyInput& in) {
  auto plain = [&](Key k) { return in.pressed(k, 0, 0); };
  auto withCtrl = [&](Key k) { return in.pressed(k, modCtrl, 0); };
  const bool occurrence = in.occurrenceSelected;
  const bool day = in.daySelected;

  // In table order: the first row whose key and condition hold wins.
  if (plain(keyLeft)) return CalendarKey::dayBack;
  if (plain(keyRight)) return CalendarKey::dayForward;
  if (plain(keyUp)) return CalendarKey::weekBack;
  if (plain(keyDown)) return CalendarKey::weekForward;
  if (plain(keyPageUp)) return CalendarKey::stepBack;
  if (plain(keyPageDown)) return CalendarKey::stepForward;
  if (plain(keyHome) || plain(keyT)) return CalendarKey::today;
  if (plain(keyEscape)) return CalendarKey::clear;
  // Must stand before the openDay row: with both an occurrence and a day selected, Enter edits the
  // occurrence.
  if (occurrence && plain(keyEnter)) return CalendarKey::editOccurrence;
  if (day && plain(keyEnter)) return CalendarKey::openDay;
  if (occurrence && (plain(keyDelete) || plain(keyBackspace))) return CalendarKey::deleteOccurrence;
  if (plain(keyEqual) || plain(keyKpAdd) || plain(keyN) || plain(keyA)) return CalendarKey::newTransaction;
  if (occurrence && plain(keyP)) return CalendarKey::togglePaid;
  if (plain(keyM)) return CalendarKey::monthView;
  if (plain(keyW)) return CalendarKey::weekView;
  // D is the one letter with both a plain row and a Ctrl row, so this row refuses a press made
  // with Ctrl. Without that, Ctrl+D would switch the view and never reach duplicate below. Ctrl+D
  // with no occurrence selected matches no row.
  if (in.pressed(keyD, 0, modCtrl)) return CalendarKey::dayView;
  if (occurrence && withCtrl(keyD)) return CalendarKey::duplicate;
  if (occurrence && withCtrl(keyX)) return CalendarKey::cut;
  if (occurrence && withCtrl(keyC)) return CalendarKey::copy;
  if (day && withCtrl(keyV)) return CalendarKey::paste;
  if (withCtrl(keyF)) return CalendarKey::focusSearch;
  if (day && withCtrl(keyB)) return CalendarKey::balanceForm;
  return CalendarKey::none;
}

namespace {

// A window state that was never created counts as closed.
bool isOpen(const app::WindowStatePtr& w) { return w && w->open; }

// Arrow keys: the day becomes the selection; the period follows it.
void moveToDay(app::AppContext& c, const budget::Date& day) {
  app::selectDay(c, day);
  // The week and day views follow each move. The month view changes only when the day leaves the
  // shown month: from 31 March, Right gives 1 April and shows April, while 30 to 31 March moves
  // the selection alone.
  if (c.view == 1 || c.view == 2) app::goToDate(c, day);
  else if (day.year != c.shownYear || day.month != c.shownMonth) app::showMonth(c, day.year, day.month);
}

}  // namespace

bool calendarKeysSilent(const app::AppContext& c) {
  const ui::UiContext& ui = *c.ui;
  if (ui.focus != 0 || ui.popupId != 0 || ui.modalWindow != 0 || ui.modalWindowLast != 0) return true;
  // Holds pointers to the window states, so no shared pointer is copied. A dialog left out of this
  // list silences the keys only while it shows up in the focus, popup or modal fields tested
  // above.
  for (const app::WindowStatePtr* w :
       {&c.txForm.windowState, &c.balanceForm.windowState, &c.adjustForm.windowState, &c.moveForm.windowState,
        &c.recurringQuestion.windowState, &c.categoryManager.windowState, &c.mergeQuestion.windowState, &c.confirm.window,
        &c.accountManager.windowState, &c.updateDialog, &c.fileChooserWindow})
    if (isOpen(*w)) return true;
  return false;
}

void calendarKeys(app::AppContext& c, bool hasDayView) {
  if (calendarKeysSilent(c)) return;
  ui::UiContext& ui = *c.ui;
  CalendarKeyInput in;
  // Each row of the table returns on its first press found, so the last key
  // found is the one that acts.
  Key acting = keyNone;
  // Captures two locals by reference, so it must not outlive this call. The table tests its
  // selection flag before it asks for a key, so a row whose flag is false never writes to acting.
  in.pressed = [&ui, &acting](Key k, std::uint8_t mods, std::uint8_t without) {
    for (const ui::KeyPress& p : ui.keyQueue) {
      // With mods 0 and without 0 both mask tests hold for whatever modifiers the press carried.
      if (p.key == k && (p.mods & mods) == mods && (p.mods & without) == 0) {
        acting = k;
        return true;
      }
    }
    return false;
  };
  in.occurrenceSelected = c.selection.set;
  in.daySelected = c.daySelected;
  // The arrow keys count from the selected day, or from the focus date while no day is selected.
  const budget::Date base = c.daySelected ? c.selectedDay : c.focusDate;
  CalendarKey key = calendarKeyFor(in);
  // Comes after the table has chosen, so a dropped Enter or D is not offered to a later row.
  if (!hasDayView && (key == CalendarKey::openDay || key == CalendarKey::dayView)) key = CalendarKey::none;
  // A key that opens a form, a question or the search field is spent on that:
  // the field taking the focus later in this frame must not get its letter.
  if (key == CalendarKey::newTransaction || key == CalendarKey::editOccurrence ||
      key == CalendarKey::deleteOccurrence || key == CalendarKey::focusSearch || key == CalendarKey::balanceForm)
    ui::consumeKeystroke(ui, acting);
  switch (key) {
    case CalendarKey::none: break;
    case CalendarKey::dayBack: moveToDay(c, budget::addDays(base, -1)); break;
    case CalendarKey::dayForward: moveToDay(c, budget::addDays(base, 1)); break;
    case CalendarKey::weekBack: moveToDay(c, budget::addDays(base, -7)); break;
    case CalendarKey::weekForward: moveToDay(c, budget::addDays(base, 7)); break;
    case CalendarKey::stepBack: app::stepView(c, -1); break;
    case CalendarKey::stepForward: app::stepView(c, 1); break;
    case CalendarKey::today:
      app::goToToday(c);
      app::selectDay(c, c.today);
      break;
    case CalendarKey::clear:
      // Only the selection and the clipboard's mode are reset here; the selected day stays.
      c.selection = app::Selection{};
      c.calendar.txClipboard.mode = app::ClipMode::none;
      c.redrawRequested = true;
      break;
    case CalendarKey::editOccurrence:
      // The selection holds no entry, so the entry is looked up now; if none is found, Enter does
      // nothing.
      if (const auto entry = findSelectedEntry(c, c.selection))
        app::callHook(app::hooks().openEditTransaction, c, *entry);
      break;
    case CalendarKey::openDay:
      c.view = 2;
      app::goToDate(c, c.selectedDay);
      break;
    case CalendarKey::deleteOccurrence: confirmDeleteTransaction(c, c.selection); break;
    case CalendarKey::newTransaction: app::callHook(app::hooks().openNewTransaction, c, 0, base); break;
    case CalendarKey::togglePaid: togglePaid(c, c.selection); break;
    case CalendarKey::monthView:
    case CalendarKey::weekView:
    case CalendarKey::dayView:
      c.view = key == CalendarKey::monthView ? 0 : key == CalendarKey::weekView ? 1 : 2;
      c.redrawRequested = true;
      break;
    case CalendarKey::duplicate: duplicateSelected(c, c.selection, c.selection.date); break;
    case CalendarKey::cut: cutTransaction(c, c.selection); break;
    case CalendarKey::copy: copySelectedTransaction(c, c.selection); break;
    case CalendarKey::paste: pasteTransaction(c, c.selectedDay); break;
    // The name must stay the same as the one searchField gives its text field, or the focus goes
    // to no widget.
    case CalendarKey::focusSearch: ui::setFocus(*c.ui, ui::widgetId(*c.ui, "tb-search")); break;
    case CalendarKey::balanceForm: app::callHook(app::hooks().openBalanceForm, c, c.selectedDay); break;
  }
}

}  // namespace qm::screens
