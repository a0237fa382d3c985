/*
 * Decides whether a tooltip is due, places its box and draws it. setTooltip and itemTooltip write
 * the same text, rect and layer in the context, so the last granted request of a frame wins.
 * drawTooltip has to run after the widgets have asked; it gets the position from tooltipBox, which
 * also needs this frame's overlays, and then empties the text.
 */
#include "ui/tooltip.h"

#include <algorithm>

#include "ui/interaction.h"
#include "ui/layout.h"

namespace qm::ui {

using namespace platform;

namespace {

// The layer the widget asking for a tooltip is drawn on.
std::int64_t askingLayer(const UiContext& ctx) { return ctx.renderer ? currentLayer(*ctx.renderer) : 0; }

// The comparisons are strict, so boxes that only share an edge do not meet.
bool boxesMeet(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Over a popup or window of this frame that lies above the widget asking.
bool coversOverlay(const UiContext& ctx, const Rect& box) {
  for (const OverlayRect& o : ctx.overlays)
    if (o.layer > ctx.tooltipLayer && boxesMeet(o.rect, box)) return true;
  return false;
}

}  // namespace

void setTooltip(UiContext& ctx, std::string_view text, const Rect& rect) {
  if (!text.empty() && rectContains(rect, ctx.mouseX, ctx.mouseY)) {
    double elapsed = 0;
    // A new rect or text restarts the clock: first asked for at 10.0 s, a tooltip is granted once
    // the time is past 10.45 s.
    if (rect == ctx.tooltipCandidateRect && text == ctx.tooltipCandidateText) {
      elapsed = ctx.time - ctx.tooltipCandidateSince;
    } else {
      ctx.tooltipCandidateRect = rect;
      ctx.tooltipCandidateText = std::string(text);
      ctx.tooltipCandidateSince = ctx.time;
    }
    if (elapsed > kTooltipDelay) {
      ctx.tooltipText = std::string(text);
      ctx.tooltipRect = rect;
      // Kept with the request, because another layer may be current by the time the tooltip is
      // drawn.
      ctx.tooltipLayer = askingLayer(ctx);
    }
  } else if (rect == ctx.tooltipCandidateRect) {
    // Only the candidate's own rect may reset it; other widgets away from the pointer must leave
    // it alone. Clearing the text is enough, as a request with text then no longer matches and
    // waits anew.
    ctx.tooltipCandidateText.clear();
  }
}

void itemTooltip(UiContext& ctx, std::string_view text) {
  // Without the test for 0, an item with id 0 would match a hoveredLast of 0.
  if (ctx.lastItemId != 0 && ctx.lastItemId == ctx.hoveredLast && !text.empty()) {
    ctx.tooltipText = std::string(text);
    ctx.tooltipRect = ctx.lastItemRect;
    ctx.tooltipLayer = askingLayer(ctx);
  }
}

TooltipBox tooltipBox(UiContext& ctx) {
  const double s = ctx.pixelScale;
  TooltipBox out;
  out.fontSize = smallFontSize(ctx) + 1;
  std::string_view rest = ctx.tooltipText;
  // Splits at each newline and runs at least once, so there is always a line; a newline at the end
  // adds an empty one.
  while (true) {
    std::size_t nl = rest.find('\n');
    out.lines.emplace_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  double widest = 0;
  for (const auto& line : out.lines) widest = std::max(widest, labelWidth(ctx, line, out.fontSize, false));
  const double w = 16 * s + widest;
  // At scale 1, one line gives 22 and three lines give 3 * 17 + 10 = 61.
  const double h = out.lines.size() == 1 ? 22 * s : double(out.lines.size()) * 17 * s + 10 * s;
  double x = ctx.mouseX + 12 * s;
  // In a view 800 wide, a box of 200 at 712 moves to 800 - 200 - 4 = 596 at scale 1. A box too
  // wide for the view starts at 4.
  if (x + w > ctx.viewWidth) x = std::max(4 * s, ctx.viewWidth - w - 4 * s);
  double y = ctx.mouseY + 18 * s;
  if (y + h > ctx.viewHeight) y = ctx.mouseY - h - 6 * s;
  out.box = Rect{x, y, w, h};
  if (!coversOverlay(ctx, out.box)) return out;
  const Rect& asker = ctx.tooltipRect;
  const Rect others[] = {Rect{x, ctx.mouseY - h - 6 * s, w, h}, Rect{asker.x - w - 6 * s, y, w, h},
                         Rect{asker.x + asker.w + 6 * s, y, w, h}};
  for (const Rect& box : others) {
    // These places must lie wholly in view; the first choice above was tested only against
    // overlays.
    const bool inView = box.x >= 0 && box.y >= 0 && box.x + w <= ctx.viewWidth && box.y + h <= ctx.viewHeight;
    if (inView && !coversOverlay(ctx, box)) {
      out.box = box;
      return out;
    }
  }
  out.shown = false;
  return out;
}

void drawTooltip(UiContext& ctx) {
  // itemTooltip does no waiting itself, so the time since hoverSince is checked here, for both
  // kinds of request. A held left button hides the tooltip.
  const bool show = !ctx.tooltipText.empty() &&
                    (ctx.lastItemId == ctx.hoveredLast || rectContains(ctx.tooltipRect, ctx.mouseX, ctx.mouseY)) &&
                    ctx.time - ctx.hoverSince > kTooltipDelay && !ctx.buttonDown[mbLeft];
  const TooltipBox tb = show && ctx.renderer ? tooltipBox(ctx) : TooltipBox{};
  if (show && ctx.renderer && tb.shown) {
    Renderer& r = *ctx.renderer;
    const double s = ctx.pixelScale;
    const std::int64_t previous = currentLayer(r);
    setLayer(r, kTooltipLayer);
    const Rect& b = tb.box;
    const double radius = cornerRadius(ctx);
    drawShadow(r, b, radius, 6 * s, withAlpha(ctx.theme.shadow, 0.2));
    fillRoundRect(r, b, radius, ctx.theme.tooltipFill);
    if (tb.lines.size() == 1) {
      drawLabel(ctx, tb.lines[0], b, ctx.theme.tooltipTextColor, 0.5, tb.fontSize, false);
    } else {
      for (std::size_t i = 0; i < tb.lines.size(); ++i) {
        // Must match the sizes in tooltipBox: 5 above and below the lines, 17 for each, 8 at
        // either side, all times the scale.
        Rect line{b.x + 8 * s, b.y + 5 * s + 17 * s * double(i), b.w - 16 * s, 17 * s};
        drawLabel(ctx, tb.lines[i], line, ctx.theme.tooltipTextColor, 0.5, tb.fontSize, false);
      }
    }
    setLayer(r, previous);
  }
  // Cleared even when nothing was drawn, so a widget that stops asking loses its tooltip in the
  // next frame.
  ctx.tooltipText.clear();
}

}  // namespace qm::ui
