#pragma once
// The drop-down choice: a bar showing the chosen item with a chevron; a click
// opens a list of all items under the bar (over it when there is no room
// below), at most 12 rows visible with a scrollbar beyond that. The list is the
// context's one open popup, under the combo box's own id; its scroll offset is
// the ScrollState under that id. No keyboard handling and never the focus.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/context.h"

namespace qm::ui {

inline constexpr std::int64_t kComboVisibleRows = 12;

// True in the frame the user picks a row other than the chosen one (chosen
// then holds it). A chosen index outside the items shows an empty bar. The
// trail records a pick as "List: " and `label`, the control's fixed name: the
// items may be the user's own texts (category and account names), which a
// crash report must not carry.
bool comboBox(UiContext& ctx, Id id, std::int64_t& chosen, std::span<const std::string> items, const Rect& rect,
              bool disabled = false, std::string_view label = {});
// The same box, giving the row picked in this frame, the chosen one included,
// else -1: for a choice whose shown row only stands nearest to the caller's
// value, where picking that row must still set the value.
std::int64_t comboBoxPick(UiContext& ctx, Id id, std::int64_t& chosen, std::span<const std::string> items,
                          const Rect& rect, bool disabled = false, std::string_view label = {});
// The list's scrollbar; called by comboBox only.
void comboScrollbar(UiContext& ctx, Id comboId, ScrollState& scroll, const Rect& track, double contentHeight);

}  // namespace qm::ui
