#pragma once
// What the calendar does to one occurrence: find its ledger line, mark it paid,
// cut, copy, paste, duplicate, move and ask to delete it. Shared by the
// keyboard, the context menus, the day view, the grids' drag and drop and the
// phone action sheet.
#include <optional>

#include "app/context.h"
#include "budget/ledger.h"

namespace qm::screens {

using app::AppContext;
using app::Selection;
using budget::Date;

// The occurrence's line on its day, in the switcher's account filter. Among the
// day's lines of that transaction, the one whose original date is the
// selection's: on a day where a moved occurrence meets its own series the
// first line can be the other occurrence.
std::optional<budget::KeptEntry> findSelectedEntry(AppContext& c, const Selection& s);
void togglePaid(AppContext& c, const Selection& s);
void cutTransaction(AppContext& c, const Selection& s);
void copySelectedTransaction(AppContext& c, const Selection& s);
void pasteTransaction(AppContext& c, const Date& day);
void duplicateSelected(AppContext& c, const Selection& s, const Date& start);
// Moves that one occurrence; it stays selected on the new day.
void moveOccurrenceTo(AppContext& c, const Selection& s, const Date& day);
void confirmDeleteTransaction(AppContext& c, const Selection& s);

}  // namespace qm::screens
