#pragma once
// Which widget the pointer is over, which owns a mouse button, which popup is
// open and which widget holds the keyboard focus. Widgets drawn earlier in a
// frame cannot know what is drawn over them later, so the hover test consults
// the overlays recorded in the previous frame: an item under a popup does not
// react, at the price of one frame of latency when something opens.
//
// Rect tests are half-open: (px, py) is inside (x, y, w, h) when
// x <= px < x + w and y <= py < y + h.
#include "platform/input.h"
#include "ui/context.h"

namespace qm::ui {

bool rectContains(const Rect& r, double px, double py);

// Not kept out by a modal window, inside rect, inside the renderer's current
// clip and not under an overlay of a higher layer from the previous frame.
bool isHoverableAt(const UiContext& ctx, const Rect& rect, double px, double py);
bool isHovered(const UiContext& ctx, const Rect& rect);

// The click logic of every clickable item: a click needs the press and the
// release over the same item; the item stays held while dragged away.
Interaction buttonBehavior(UiContext& ctx, Id id, const Rect& rect,
                           platform::MouseButton button = platform::mbLeft);
void markHovered(UiContext& ctx, Id id);
void setActive(UiContext& ctx, Id id);

void addOverlayRect(UiContext& ctx, const Rect& rect);
// Raises the draw layer by one, records the overlay and pushes a layout frame
// for rect; returns the layer it replaced, for endOverlay.
std::int64_t beginOverlay(UiContext& ctx, const Rect& rect);
void endOverlay(UiContext& ctx, std::int64_t previousLayer);

// One popup at a time: opening one replaces any other. It lives while its
// body is drawn each frame (setPopupRect), from the frame after it opened.
void openPopup(UiContext& ctx, Id id, const Rect& anchor);
void closePopup(UiContext& ctx);
bool isPopupOpen(const UiContext& ctx, Id id);
// Called by the widget drawing the popup's body each frame, before drawing.
void setPopupRect(UiContext& ctx, const Rect& rect);

void addFocusable(UiContext& ctx, Id id);
bool isFocused(const UiContext& ctx, Id id);
void setFocus(UiContext& ctx, Id id);

// The start-of-frame decisions: a popup not drawn in the last frame closes;
// a click outside the open popup closes it and is swallowed; Escape closes the popup; a left press releases the focus;
// Tab and Shift+Tab move it through last frame's focusable widgets, those of
// the topmost modal window alone while one is open.
void startFrameInteraction(UiContext& ctx);

}  // namespace qm::ui
