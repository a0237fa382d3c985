#include "ui/interaction.h"

#include <algorithm>

#include "ui/layout.h"

namespace qm::ui {

using namespace platform;

namespace {

std::int64_t drawLayer(const UiContext& ctx) { return ctx.renderer ? currentLayer(*ctx.renderer) : 0; }

Rect clipRect(const UiContext& ctx) {
  return ctx.renderer ? currentClip(*ctx.renderer) : Rect{0, 0, ctx.viewWidth, ctx.viewHeight};
}

bool coveredAbove(const std::vector<OverlayRect>& overlays, std::int64_t layer, double px, double py) {
  for (const OverlayRect& o : overlays)
    if (o.layer > layer && rectContains(o.rect, px, py)) return true;
  return false;
}

}  // namespace

bool rectContains(const Rect& r, double px, double py) {
  return px >= r.x && py >= r.y && px < r.x + r.w && py < r.y + r.h;
}

bool isHoverableAt(const UiContext& ctx, const Rect& rect, double px, double py) {
  std::int64_t layer = drawLayer(ctx);
  if (ctx.modalActive && layer < ctx.modalLayer) return false;
  if (!rectContains(rect, px, py)) return false;
  if (!rectContains(clipRect(ctx), px, py)) return false;
  return !coveredAbove(ctx.overlaysLast, layer, px, py);
}

bool isHovered(const UiContext& ctx, const Rect& rect) { return isHoverableAt(ctx, rect, ctx.mouseX, ctx.mouseY); }

Interaction buttonBehavior(UiContext& ctx, Id id, const Rect& rect, MouseButton button) {
  const int b = button < kButtonSlots ? button : mbLeft;
  Interaction out;
  const bool h = isHovered(ctx, rect);
  const bool wasFree = ctx.active == 0;
  if (h && (ctx.active == 0 || ctx.active == id)) {
    ctx.hovered = id;
    if (ctx.buttonPressed[b] && ctx.active == 0) ctx.active = id;
  }
  if (ctx.active == id) {
    if (ctx.buttonReleased[b]) {
      ctx.active = 0;
      out.clicked = h;
    }
    out.hovered = h;
    out.pressed = h && ctx.buttonPressed[b];
    out.held = ctx.buttonDown[b];
  } else if (h && wasFree) {
    out.hovered = true;
    out.pressed = ctx.buttonPressed[b];
  }
  ctx.lastItemRect = rect;
  ctx.lastItemId = id;
  return out;
}

void markHovered(UiContext& ctx, Id id) { ctx.hovered = id; }

void setActive(UiContext& ctx, Id id) { ctx.active = id; }

void addOverlayRect(UiContext& ctx, const Rect& rect) { ctx.overlays.push_back({rect, drawLayer(ctx)}); }

std::int64_t beginOverlay(UiContext& ctx, const Rect& rect) {
  std::int64_t previous = drawLayer(ctx);
  if (ctx.renderer) setLayer(*ctx.renderer, previous + 1);
  ctx.overlays.push_back({rect, previous + 1});
  pushLayout(ctx, rect);
  return previous;
}

void endOverlay(UiContext& ctx, std::int64_t previousLayer) {
  // An overlay lies over the layout it was opened from and takes no room in
  // it: a window that fits its content keeps its size while a popup is open.
  popLayoutOnly(ctx);
  if (ctx.renderer) setLayer(*ctx.renderer, previousLayer);
}

void openPopup(UiContext& ctx, Id id, const Rect& anchor) {
  ctx.popupId = id;
  ctx.popupAnchor = anchor;
  ctx.popupRect = Rect{};
  ctx.popupScroll = 0;
  ctx.popupOpenedFrame = ctx.frame;
  ctx.popupDrawnFrame = -1;
  ctx.popupLayer = kNoLayer;
}

void closePopup(UiContext& ctx) { ctx.popupId = 0; }

bool isPopupOpen(const UiContext& ctx, Id id) { return ctx.popupId == id; }

void setPopupRect(UiContext& ctx, const Rect& rect) {
  ctx.popupRect = rect;
  ctx.popupDrawnFrame = ctx.frame;
  ctx.popupLayer = drawLayer(ctx) + 1;
}

void addFocusable(UiContext& ctx, Id id) {
  ctx.focusOrder.push_back(id);
  ctx.focusModal.push_back(ctx.modalActive && drawLayer(ctx) >= ctx.modalLayer ? ctx.modalWindow : 0);
}

bool isFocused(const UiContext& ctx, Id id) { return ctx.focus == id; }

void setFocus(UiContext& ctx, Id id) { ctx.focus = id; }

void startFrameInteraction(UiContext& ctx) {
  // A popup whose body no one drew in the last frame is shut: unseen, it
  // would take the next press anywhere as a click outside it. One opened in
  // the last frame may be drawn first in this one.
  if (ctx.popupId != 0 && ctx.popupOpenedFrame < ctx.frame - 1 && ctx.popupDrawnFrame < ctx.frame - 1)
    ctx.popupId = 0;

  // Click outside the popup. Its body is known only once drawn, so a popup
  // opened in this or the previous frame is left alone; a list drawn above it
  // (a submenu) counts as inside.
  if (ctx.popupId != 0 && (ctx.buttonPressed[mbLeft] || ctx.buttonPressed[mbRight]) &&
      ctx.popupOpenedFrame < ctx.frame - 1 && !rectContains(ctx.popupRect, ctx.mouseX, ctx.mouseY) &&
      !coveredAbove(ctx.overlaysLast, ctx.popupLayer, ctx.mouseX, ctx.mouseY)) {
    ctx.popupId = 0;
    ctx.buttonPressed[mbLeft] = false;
    ctx.buttonPressed[mbRight] = false;
  }

  ctx.popupEscaped = 0;
  if (ctx.popupId != 0 && keyPressed(ctx, keyEscape, 0, false)) {
    ctx.popupEscaped = ctx.popupId;
    ctx.popupId = 0;
    consumeKey(ctx, keyEscape);
  }

  // A left press while a popup stays open keeps the focus.
  if (ctx.buttonPressed[mbLeft] && ctx.popupId == 0) ctx.focus = 0;

  // Under a modal window Tab keeps to its fields: one behind it would take
  // text the user cannot see.
  std::vector<Id> order;
  if (ctx.tabPressed) {
    for (std::size_t k = 0; k < ctx.focusOrderLast.size(); ++k) {
      const Id modal = k < ctx.focusModalLast.size() ? ctx.focusModalLast[k] : 0;
      if (ctx.modalWindowLast == 0 || modal == ctx.modalWindowLast) order.push_back(ctx.focusOrderLast[k]);
    }
  }
  if (!order.empty()) {
    const std::int64_t n = static_cast<std::int64_t>(order.size());
    std::int64_t i = -1;
    for (std::int64_t k = n - 1; k >= 0; --k) {
      if (order[static_cast<std::size_t>(k)] == ctx.focus) {
        i = k;
        break;
      }
    }
    std::int64_t next;
    if (ctx.tabBackward) next = i <= 0 ? n - 1 : i - 1;
    else next = (i < 0 || i >= n - 1) ? 0 : i + 1;
    ctx.focus = order[static_cast<std::size_t>(next)];
    consumeKey(ctx, keyTab);
  }
  ctx.tabPressed = false;
}

}  // namespace qm::ui
