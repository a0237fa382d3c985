#pragma once
// The calendar's keyboard table: which one action this frame's key presses ask
// for. Kept apart from the actions so the order and conditions can be checked
// without a window.
#include <cstdint>
#include <functional>

#include "platform/input.h"

namespace qm::screens {

enum class CalendarKey {
  none,
  dayBack,        // Left: base day - 1
  dayForward,     // Right: base day + 1
  weekBack,       // Up: base day - 7
  weekForward,    // Down: base day + 7
  stepBack,       // Page Up
  stepForward,    // Page Down
  today,          // Home or T
  clear,          // Escape: selection and clipboard emptied
  editOccurrence, // Enter on a selected occurrence
  openDay,        // Enter on a selected day
  deleteOccurrence,
  newTransaction, // =, keypad +, N or A
  togglePaid,
  monthView,
  weekView,
  dayView,
  duplicate,      // Ctrl+D
  cut,
  copy,
  paste,
  focusSearch,    // Ctrl+F
  balanceForm,    // Ctrl+B
};

// What the table's conditions read. `pressed(key, mods, without)` is true when
// key was pressed this frame with at least the modifiers `mods` and none of
// `without` held at that press: a Ctrl let go before the frame is drawn still
// counts for the letter pressed while it was down.
struct CalendarKeyInput {
  std::function<bool(platform::Key, std::uint8_t, std::uint8_t)> pressed;
  bool occurrenceSelected = false;
  bool daySelected = false;
};

// The first row of the table whose key was pressed and whose condition holds;
// none when no row matches. Plain keys match whatever modifiers are held (so
// Ctrl+P marks paid like P); the Ctrl rows need Ctrl. Keypad Enter is a key of
// its own and matches no row.
CalendarKey calendarKeyFor(const CalendarKeyInput& in);

}  // namespace qm::screens

namespace qm::app {
struct AppContext;
}

namespace qm::screens {

// True while the calendar's keys must stay silent: a text field holds the
// focus, or a popup, a modal window, the form or any dialog is open (also those
// drawn after the calendar in the frame, seen by their open flags).
bool calendarKeysSilent(const app::AppContext& c);
// Runs the one action this frame's keys ask for. Without a day view (the
// compact calendar's day beside its grid), D and Enter on a day do nothing:
// the view they would choose would only be drawn as the month.
void calendarKeys(app::AppContext& c, bool hasDayView = true);

}  // namespace qm::screens
