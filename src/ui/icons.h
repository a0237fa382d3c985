#pragma once
// The toolkit's own pictograms, drawn on demand from the renderer's vector
// primitives into a square box, in one colour, at any pixel size. Nothing is
// rasterised or cached: an icon is a short run of primitives emitted into the
// renderer's current layer and clip each time it is drawn. The generic widgets
// use only this set; the named icon textures belong to the application.
//
// Only the members the widgets draw are kept, with the four signs beside them.
#include <cstdint>
#include <string_view>

#include "platform/render.h"

namespace qm::ui {

enum IconKind : std::uint8_t {
  icNone = 0,
  // Edit
  icUndo,
  icRedo,
  icCut,
  icCopy,
  icPaste,
  icDelete,
  // Signs
  icPlus,
  icMinus,
  icClose,
  icCheck,
  icChevronDown,
  icChevronRight,
  icChevronUp,
  icChevronLeft,
  icKindCount
};

// Draws the member centred in rect, on a square of the smaller side. weight
// multiplies the stroke; the layer and clip are the renderer's current ones.
void drawIcon(platform::Renderer& r, IconKind kind, const platform::Rect& rect, platform::Color colour,
              double weight = 1.0);

// The member's name ("icClose"); the empty text for a value outside the set.
std::string_view iconName(IconKind kind);

// The base line width of an icon in a box of this side.
double iconStroke(double side, double weight);

}  // namespace qm::ui
