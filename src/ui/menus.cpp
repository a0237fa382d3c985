/*
 * Draws popup lists whose size is known one frame late. beginPopupList takes the width and height
 * that endMenu stored in the popup's state, fits the box into the view and has popupBody draw it
 * and push the item frame, the id scope and, on overflow, a clip. menuItem and menuSeparator then
 * take rows from that frame, while the items widen ctx.popupWidest. endMenu pops it all in reverse
 * and stores the new size, so it must follow a beginPopupList or contextMenu that returned true,
 * even if an item closed the popup, and must not follow one that returned false.
 */
#include "ui/menus.h"

#include <algorithm>
#include <string>

#include "ui/breadcrumbs.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::ui {

using namespace platform;

namespace {

std::string joined(std::string_view a, std::string_view b) {
  std::string s(a);
  s += b;
  return s;
}

std::int64_t layerNow(const UiContext& ctx) { return ctx.renderer ? currentLayer(*ctx.renderer) : 0; }

// The box of a popup list at R whose items measured C last frame.
void popupBody(UiContext& ctx, const Rect& R, double C, std::string_view itemsLabel) {
  const double s = ctx.pixelScale;
  setPopupRect(ctx, R);
  ctx.popupWidest = 0;
  beginOverlay(ctx, R);
  if (ctx.renderer) {
    Renderer& r = *ctx.renderer;
    const double radius = cornerRadius(ctx);
    drawShadow(r, R, radius, 12 * s, withAlpha(ctx.theme.shadow, 0.2));
    fillRoundRect(r, R, radius, ctx.theme.popupFill);
    strokeRoundRect(r, R, radius, 1, ctx.theme.popupBorder);
  }
  popLayout(ctx);

  ctx.popupOverflow = C > R.h + 0.5;
  // The item frame is practically endless in height, so a long list is measured in full. The 4
  // points on each side are the 8 that endMenu adds back.
  Rect items{R.x + 4 * s, R.y + 4 * s, R.w - 8 * s, 1000000000.0};
  if (ctx.popupOverflow) {
    const double a = 18 * s;
    ctx.popupInner = Rect{R.x, R.y + a, R.w, R.h - 2 * a};
    // At scale 1, 500 of content in a box of 300 leaves 264 between the strips and a maxScroll of
    // 236. The content then ends 4 pixels above the lower strip, as the 500 include both margins.
    const double maxScroll = std::max(0.0, C - (R.h - 2 * a));
    ctx.popupScroll -= wheelScroll(ctx, ctx.popupId, ctx.popupInner, 2 * rowHeight(ctx), 0);
    // With the pointer on a strip the list runs at 14 rows a second, three times that with the
    // left button held. A resting pointer sends no input, so wantFrame keeps the frames coming.
    double step = 14 * rowHeight(ctx) * std::max(ctx.dt, 1.0 / 120);
    if (ctx.buttonDown[mbLeft]) step *= 3;
    const Rect top{R.x, R.y, R.w, a};
    const Rect bottom{R.x, R.y + R.h - a, R.w, a};
    if (rectContains(top, ctx.mouseX, ctx.mouseY) && ctx.popupScroll > 0) {
      ctx.popupScroll -= step;
      ctx.wantFrame = true;
    } else if (rectContains(bottom, ctx.mouseX, ctx.mouseY) && ctx.popupScroll < maxScroll) {
      ctx.popupScroll += step;
      ctx.wantFrame = true;
    }
    ctx.popupScroll = std::clamp(ctx.popupScroll, 0.0, maxScroll);
    if (ctx.renderer) {
      const double side = 14 * s;
      auto arrow = [&](const Rect& strip, IconKind kind, bool live) {
        drawIcon(*ctx.renderer, kind,
                 Rect{strip.x + (strip.w - side) / 2, strip.y + (strip.h - side) / 2, side, side},
                 live ? ctx.theme.controlText : ctx.theme.controlTextDisabled, 1);
      };
      arrow(top, icChevronUp, ctx.popupScroll > 0);
      arrow(bottom, icChevronDown, ctx.popupScroll < maxScroll);
      pushClip(*ctx.renderer, ctx.popupInner);
    }
    items.y = ctx.popupInner.y + 4 * s - ctx.popupScroll;
  }
  pushLayout(ctx, items);
  pushId(ctx, itemsLabel);
}

}  // namespace

void openContextMenu(UiContext& ctx, std::string_view label, Point point) {
  openPopup(ctx, widgetId(ctx, joined("ctx", label)), Rect{point.x, point.y, 1, 1});
}

bool beginPopupList(UiContext& ctx, Id id, double width, std::string_view itemsLabel) {
  if (id == 0 || !isPopupOpen(ctx, id)) return false;
  const double s = ctx.pixelScale;
  auto st = popupState(ctx, id);
  if (width <= 0) width = 200 * s;
  const double w = std::max(width, st->contentWidth);
  const double h = st->contentHeight > 0 ? st->contentHeight : 60 * s;
  double x = ctx.popupAnchor.x;
  if (x + w > ctx.viewWidth) x = ctx.viewWidth - w - 2 * s;
  // The box keeps 2 points free above and below: at scale 1 a list of 700 in a view of 600 gets
  // 596 and lands at y = 2 when its anchor is lower. The full height still goes to popupBody,
  // which scrolls when the box is smaller.
  const double boxH = std::min(h, std::max(ctx.viewHeight - 4 * s, 60 * s));
  double y = ctx.popupAnchor.y;
  if (y + boxH > ctx.viewHeight) y = std::max(2 * s, ctx.viewHeight - boxH - 2 * s);
  popupBody(ctx, Rect{x, y, w, boxH}, h, itemsLabel);
  return true;
}

bool menuItem(UiContext& ctx, std::string_view label, std::string_view shortcut, bool enabled, bool checked,
              IconKind icon) {
  const double s = ctx.pixelScale;
  const Id id = widgetId(ctx, joined("mi", label));
  const Rect rect = nextItemRect(ctx, rowHeight(ctx) + 2 * s, 0);
  topLayout(ctx).nextY -= spacing(ctx) - s;

  Interaction in;
  // Rows scrolled out of the inner part are clipped but keep their rects, so without this test a
  // press on an arrow strip could choose a hidden item.
  if (enabled && (!ctx.popupOverflow || rectContains(ctx.popupInner, ctx.mouseX, ctx.mouseY))) {
    in = buttonBehavior(ctx, id, rect, mbLeft);
  }
  const Theme& t = ctx.theme;
  if (ctx.renderer) {
    Renderer& r = *ctx.renderer;
    if (in.hovered) fillRoundRect(r, rect, 3 * s, t.controlHoverFill);
    const Rect mark{rect.x + 4 * s, rect.y + (rect.h - 16 * s) / 2, 16 * s, 16 * s};
    if (checked) drawIcon(r, icCheck, mark, t.accent, 1);
    else if (icon != icNone) drawIcon(r, icon, mark, enabled ? t.controlTextSecondary : t.controlTextDisabled, 1);
  }
  drawLabel(ctx, label, Rect{rect.x + 26 * s, rect.y, rect.w - 30 * s, rect.h},
            enabled ? t.controlText : t.controlTextDisabled, 0, fontSize(ctx), false);
  // At scale 1 a label of 80 and a shortcut of 40 want 26 + 80 + 14 + 40 + 18 = 178. If that is
  // the widest row, endMenu adds 8 for the margins and the next frame's rows are 178 wide.
  double wanted = 26 * s + labelWidth(ctx, label) + 14 * s;
  if (!shortcut.empty()) {
    drawLabel(ctx, shortcut, Rect{rect.x, rect.y, rect.w - 10 * s, rect.h}, t.controlTextSecondary, 1,
              smallFontSize(ctx), false);
    wanted += labelWidth(ctx, shortcut, smallFontSize(ctx)) + 18 * s;
  }
  ctx.popupWidest = std::max(ctx.popupWidest, wanted);
  if (in.clicked) {
    addBreadcrumb(joined("Menu: ", label));
    closePopup(ctx);
    return true;
  }
  return false;
}

void menuSeparator(UiContext& ctx) {
  const double s = ctx.pixelScale;
  const Rect rect = nextItemRect(ctx, 7 * s, 0);
  topLayout(ctx).nextY -= spacing(ctx) - s;
  if (ctx.renderer) fillRect(*ctx.renderer, Rect{rect.x + 4 * s, rect.y + rect.h / 2, rect.w - 8 * s, 1},
                             ctx.theme.windowBorder);
}

void endMenu(UiContext& ctx) {
  const double s = ctx.pixelScale;
  popId(ctx);
  LayoutFrame f = popLayoutOnly(ctx);
  if (ctx.popupOverflow) {
    if (ctx.renderer) popClip(*ctx.renderer);
    ctx.popupOverflow = false;
  }
  if (ctx.popupId != 0) {
    auto st = popupState(ctx, ctx.popupId);
    // Scrolling moves bottom and rect.y alike, so the difference does not depend on the offset.
    const double height = f.bottom - f.rect.y + 8 * s;
    const double width = ctx.popupWidest + 8 * s;
    // The box takes last frame's measure: when it changes, draw once more, or an
    // idle window keeps showing the first guess with items spilling out.
    if (height != st->contentHeight || width != st->contentWidth) ctx.wantFrame = true;
    st->contentHeight = height;
    st->contentWidth = width;
  }
  if (ctx.renderer) setLayer(*ctx.renderer, layerNow(ctx) - 1);
}

bool contextMenu(UiContext& ctx, std::string_view label, double width, bool openOnRightPress) {
  const Id id = widgetId(ctx, joined("ctx", label));
  // Tests the item laid out last, so the call has to come right after that item.
  if (openOnRightPress && isHovered(ctx, ctx.lastItemRect) && ctx.buttonPressed[mbRight]) {
    openPopup(ctx, id, Rect{ctx.mouseX, ctx.mouseY, 1, 1});
  }
  return beginPopupList(ctx, id, width, joined("ctxitems", label));
}

void resetScroll(UiContext& ctx, std::string_view name) {
  // Builds the id as beginScrollArea does and must run in the same id scope. If the drag were not
  // ended, a held thumb would set the offset again from its drag start.
  auto st = scrollState(ctx, widgetId(ctx, joined("scroll", name)));
  st->offset = 0;
  st->dragging = false;
}

}  // namespace qm::ui
