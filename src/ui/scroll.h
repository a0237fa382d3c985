#pragma once
// Scroll areas, the wheel and touch-scroll intake, and word wrap. A scroll
// area lays its content out in a frame of unbounded height shifted up by the
// offset, clipped to its rect, and measures the content at its end, so the
// next frame knows how far it can scroll. The wheel is taken at the end of an
// area, so widgets inside it (a nested area, a combo list) take it first.
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "ui/layout.h"

namespace qm::ui {

// The scroll movement (pixels; positive scrolls towards the top) that widget id
// covering rect takes this frame. Registers rect less `inset` at the right as
// a touch-scroll region. Only one widget takes a wheel movement; a touch
// gesture stays with the widget where it began.
double wheelScroll(UiContext& ctx, Id id, const Rect& rect, double speed, double inset);

// The window asks this before turning a touch drag at (x, y) into scrolling:
// inside a region of the last finished frame and not under a higher overlay.
bool touchScrollHitTest(const UiContext& ctx, double x, double y);

// Returns the visible content rect (rect less the scrollbar when one shows).
Rect beginScrollArea(UiContext& ctx, std::string_view name, const Rect& rect, Color background, bool bordered);
// name as given to beginScrollArea, in the same identity scope.
void endScrollArea(UiContext& ctx, std::string_view name);
// Scrolls the innermost open area so that rect shows with a margin.
void scrollIntoView(UiContext& ctx, const Rect& rect);

// Word wrap at single spaces; "\n" ends a paragraph (an empty one gives an
// empty line); a word wider than maxWidth stays whole on its own line. Byte 1
// is a space that never breaks: measured as a space, kept in the lines.
std::vector<std::string> wrapText(std::string_view text, UiContext& ctx, double maxWidth, double size = 0);
std::vector<std::string> wrapTextWith(std::string_view text, double maxWidth, const MeasureText& measure);

}  // namespace qm::ui
