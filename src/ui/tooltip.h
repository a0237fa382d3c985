#pragma once
// Tooltips: widgets ask for one every frame they are drawn; a request is
// granted only after the pointer has rested on the same rect with the same
// text for more than 0.45 s of UI time, and the one granted tooltip is drawn
// near the end of the frame on layer 10, next to the pointer.
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"

namespace qm::ui {

inline constexpr double kTooltipDelay = 0.45;
inline constexpr std::int64_t kTooltipLayer = 10;

// Plain rect test, without the hover rules.
void setTooltip(UiContext& ctx, std::string_view text, const Rect& rect);
// For the item just drawn, when it was hovered in the previous frame; the
// delay is then drawTooltip's own.
void itemTooltip(UiContext& ctx, std::string_view text);

// Where the box goes: exposed so placement can be checked without pixels.
// Beside the pointer, or above it where the window ends below; a popup or
// window drawn over the widget that asked keeps its controls in sight: the
// box then goes above the pointer, left or right of the widget, and where
// each of those would cover it too the tooltip is not shown.
struct TooltipBox {
  Rect box;
  std::vector<std::string> lines;
  double fontSize = 0;
  bool shown = true;
};
TooltipBox tooltipBox(UiContext& ctx);

// Draws the granted tooltip, if any, and clears the request either way.
void drawTooltip(UiContext& ctx);

}  // namespace qm::ui
