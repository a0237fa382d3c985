#pragma once
// The picker of one value out of the caller's list: a field showing the
// current choice with a chevron, and a popup card with the list (entries with
// a colour dot or a category badge and a second line), an optional first row
// for no choice at all and an optional link at the bottom. It keeps no state
// of its own: open or closed is the toolkit's one open popup. Identities are
// the label after "picker" (field and popup), "pick" (the list's scroll area),
// "pn" (the no-choice row), "pi" + the entry's index, and "pm" (the link).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/context.h"

namespace qm::app {

struct DropdownItem {
  std::string label;
  std::string detail;  // second line; empty for one line
  platform::Color colour = platform::transparent;  // dot; alpha 0 for none
  std::string icon;     // glyph of a category badge; empty for none (wins over the dot)
  std::int64_t iconId = 0;
  std::int64_t value = 0;  // the caller's; never read here
};

// chosen false: nothing happened this frame. chosen without link: the entry at
// index was picked (-1: the no-choice row). chosen with link: the footer link
// was clicked; index is the current index passed in.
struct DropdownResult {
  bool chosen = false;
  bool link = false;
  std::int64_t index = 0;
};

// current: -1 or out of range when nothing is current. An empty noChoiceLabel
// or linkLabel leaves that row or footer out; a swatch of alpha 0 shows none.
DropdownResult dropdown(AppContext& c, std::string_view label, std::string_view shown,
                        std::span<const DropdownItem> items, std::int64_t current, const Rect& rect,
                        std::string_view noChoiceLabel = {}, std::string_view linkLabel = {},
                        platform::Color swatch = platform::transparent, bool disabled = false);

}  // namespace qm::app
