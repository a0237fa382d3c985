#pragma once
// The import page's own layout steps, shared by its two files: lengths in
// points, rows taken from the layout without the toolkit's spacing, and the
// rectangles kept for tests.
#include <string_view>

#include "app/operations.h"
#include "app/widget_parts.h"
#include "ui/layout.h"

namespace qm::screens::iepage {

using app::parts::pt;

// Moves the layout's cursor down by h, the content's bottom with it.
inline void advance(ui::UiContext& u, double h) {
  const double y = ui::cursorY(u) + h;
  ui::setCursorY(u, y);
  ui::extendLayout(u, y);
}

// The next h pixels of the layout at its full width.
inline platform::Rect take(ui::UiContext& u, double h) {
  const platform::Rect frame = ui::layoutRect(u);
  const platform::Rect r{frame.x, ui::cursorY(u), frame.w, h};
  advance(u, h);
  return r;
}

// Starts a frame's record (page drawing), and notes one widget's rectangle.
void beginRecording();
void noteRect(std::string_view id, const platform::Rect& rect);
void noteText(std::string_view id, std::string_view text);

// The part of the page the scroll area shows this frame: rows outside it are
// not drawn.
void setVisibleArea(const platform::Rect& rect);

}  // namespace qm::screens::iepage
