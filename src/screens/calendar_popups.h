#pragma once
// The calendar toolbar's popups: the quick search results under the search
// field, the account switcher and the month picker. Each draws nothing unless
// it is the open popup.
#include <cstddef>
#include <string>
#include <string_view>

#include "app/context.h"

namespace qm::screens {

void drawSearchPopup(app::AppContext& c, const app::Rect& field);
void drawAccountPopup(app::AppContext& c, const app::Rect& anchor);
void drawMonthPicker(app::AppContext& c, const app::Rect& anchor);

// The search popup's footer for `shown` of `total` hits.
std::string searchFooter(std::size_t shown, std::size_t total);
// The search popup's height in points for that many listed rows.
double searchPopupHeight(std::size_t shown);
// The switcher's row subtitles.
std::string allAccountsSubtitle(std::size_t accounts);
std::string accountSubtitle(std::string_view accountType, bool isDefault);

}  // namespace qm::screens
