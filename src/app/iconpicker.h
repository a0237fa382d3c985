#pragma once
// The choice of a transaction's or category's icon among the open budget's
// icons, or none (the icon then follows the category): a field showing the
// current icon as a badge in the category's colour with the icon's name, and
// a popup grid of every icon led by a cell for no icon. Icons are read from
// the budget every frame. Identities are the label after "iconpick" (field
// and popup) and "ic" (cells: + "none", or indexed 1, 2, ... for the icons).
#include <cstdint>
#include <string_view>

#include "app/context.h"

namespace qm::app {

// iconId 0 means no icon. True in the frame a cell was clicked, also the one
// already chosen.
bool iconPicker(AppContext& c, std::string_view label, std::int64_t& iconId, std::string_view categoryName,
                const Rect& rect);

}  // namespace qm::app
