#pragma once
// The calendar's two right-click menus: of a day ("day") and of an occurrence
// ("tx"). They draw the open menu and act on the chosen item; the grids, the
// day view and the phone calendar open them.
#include "app/context.h"

namespace qm::screens {

// offerDayView: false where the layout shows no day view.
void dayContextMenu(app::AppContext& c, bool offerDayView = true);
void txContextMenu(app::AppContext& c);

// The transaction menu's second line: amount, paid mark and rule.
std::string occurrenceSummary(const budget::LedgerEntry& e);

}  // namespace qm::screens
