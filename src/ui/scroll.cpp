/*
 * Scrolls content taller than its box, using measures from the frame before. beginScrollArea
 * clamps the stored offset against the last content height, handles the scrollbar and pushes a
 * clip, a shifted layout frame, an id scope and an entry on scrollAreaStack. endScrollArea removes
 * them, measures the content anew and takes the wheel through wheelScroll. Offsets changed after
 * the layout, there or in scrollIntoView, therefore show in the next frame. wheelScroll also
 * records the touch regions behind touchScrollHitTest; the word wrap at the end stands apart from
 * this.
 */
#include "ui/scroll.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::ui {

using namespace platform;

namespace {

std::string scrollLabel(std::string_view prefix, std::string_view name) {
  std::string s(prefix);
  s += name;
  return s;
}

}  // namespace

double wheelScroll(UiContext& ctx, Id id, const Rect& rect, double speed, double inset) {
  // The touch region leaves out the inset, which endScrollArea sets to the scrollbar's width, so a
  // drag there is not turned into scrolling. The wheel test below uses the whole rect.
  Rect region{rect.x, rect.y, rect.w - inset, rect.h};
  std::int64_t layer = 0;
  if (ctx.renderer) {
    region = intersectRect(region, currentClip(*ctx.renderer));
    layer = currentLayer(*ctx.renderer);
  }
  ctx.nextScrollRegions.push_back({region, layer});

  double delta = 0;
  if (ctx.wheelStepsY != 0 && isHovered(ctx, rect)) {
    delta = ctx.wheelStepsY * speed;
    ctx.wheelStepsX = 0;
    ctx.wheelStepsY = 0;
  }
  // The owner keeps getting the movement after the finger has left its rect. With no owner yet,
  // the first caller under the touch point becomes it.
  if (ctx.touchScrollDelta != 0 &&
      (ctx.touchScrollOwner == id ||
       (ctx.touchScrollOwner == 0 && isHoverableAt(ctx, rect, ctx.touchScrollX, ctx.touchScrollY)))) {
    delta += ctx.touchScrollDelta;
    ctx.touchScrollOwner = id;
    ctx.touchScrollDelta = 0;
  }
  return delta;
}

bool touchScrollHitTest(const UiContext& ctx, double x, double y) {
  for (const ScrollRegion& region : ctx.scrollRegions) {
    if (!rectContains(region.rect, x, y)) continue;
    bool covered = false;
    for (const OverlayRect& o : ctx.touchOverlays) {
      if (o.layer > region.layer && rectContains(o.rect, x, y)) {
        covered = true;
        break;
      }
    }
    if (!covered) return true;
  }
  return false;
}

Rect beginScrollArea(UiContext& ctx, std::string_view name, const Rect& rect, Color background, bool bordered) {
  const double s = ctx.pixelScale;
  const double sb = ctx.theme.scrollbarWidth * s;
  const Id id = widgetId(ctx, scrollLabel("scroll", name));
  auto st = scrollState(ctx, id);

  if (ctx.renderer) {
    if (background.a > 0) fillRect(*ctx.renderer, rect, background);
    if (bordered) strokeRect(*ctx.renderer, rect, 1, ctx.theme.windowBorder);
  }

  const bool bar = st->contentHeight > rect.h + 0.5;
  const double w = bar ? sb : 0;
  const double maxScroll = std::max(0.0, st->contentHeight - rect.h);

  // A dialog's areas open scrolled to the top.
  if (!ctx.panelStack.empty() && ctx.panelStack.back().justOpened) {
    st->offset = 0;
    st->dragging = false;
  }
  st->offset = std::clamp(st->offset, 0.0, maxScroll);

  if (bar) {
    const Rect track{rect.x + rect.w - w, rect.y, w, rect.h};
    // At scale 1, 900 of content in 300 gives a thumb of 100 with 200 of travel and a maxScroll of
    // 600, so offset 150 puts it 50 down. maxScroll is above 0.5 whenever bar is true, so dividing
    // by it holds.
    const double t = std::max(rect.h / st->contentHeight * rect.h, 24 * s);
    const Rect thumb{track.x + 2 * s, rect.y + st->offset / maxScroll * (rect.h - t), w - 4 * s, t};
    Interaction in = buttonBehavior(ctx, widgetId(ctx, scrollLabel("scrollbar", name)), thumb, mbLeft);
    if (in.pressed) {
      st->dragging = true;
      st->dragStartY = ctx.mouseY;
      st->dragStartOffset = st->offset;
    }
    if (in.held && st->dragging) {
      // Measured from the press, not from the last frame, so the thumb meets the pointer again
      // after running past an end. With the numbers above, 50 pixels give 50 / 200 * 600 = 150.
      // With a pixel or less of travel the division is skipped, as the travel can be zero or
      // negative.
      double d = ctx.mouseY - st->dragStartY;
      if (rect.h - t > 1) d /= rect.h - t;
      st->offset = std::clamp(d * maxScroll + st->dragStartOffset, 0.0, maxScroll);
    }
    if (!in.held) st->dragging = false;
    if (ctx.renderer) {
      fillRect(*ctx.renderer, track, ctx.theme.scrollbarTrack);
      // The thumb is drawn where the offset now puts it.
      Rect shown = thumb;
      shown.y = rect.y + st->offset / maxScroll * (rect.h - t);
      fillRoundRect(*ctx.renderer, shown, w / 2 - 2 * s,
                    (in.held || in.hovered) ? ctx.theme.scrollbarThumbActive : ctx.theme.scrollbarThumb);
    }
  }

  st->viewport = rect;
  const Rect content{rect.x, rect.y, rect.w - w, rect.h};
  if (ctx.renderer) pushClip(*ctx.renderer, content);
  pushLayout(ctx, Rect{rect.x, rect.y - st->offset, rect.w - w, 1000000000.0});
  pushId(ctx, scrollLabel("scroll", name));
  ctx.scrollAreaStack.push_back(id);
  return content;
}

void endScrollArea(UiContext& ctx, std::string_view name) {
  // The scope goes first: beginScrollArea made the area's id before pushing it, so widgetId below
  // must run outside it to find the same state.
  popId(ctx);
  if (!ctx.scrollAreaStack.empty()) ctx.scrollAreaStack.pop_back();
  LayoutFrame f = popLayoutOnly(ctx);
  if (ctx.renderer) popClip(*ctx.renderer);

  const Id id = widgetId(ctx, scrollLabel("scroll", name));
  auto st = scrollState(ctx, id);
  st->contentHeight = f.bottom - f.rect.y;

  const double maxScroll = st->contentHeight - st->viewport.h;
  // An area that fits leaves the wheel to one around it. An open popup stops both the scrolling
  // and the touch region of the area.
  if (maxScroll > 0 && ctx.popupId == 0) {
    const double s = ctx.pixelScale;
    const double delta = wheelScroll(ctx, id, st->viewport, 40 * s, ctx.theme.scrollbarWidth * s);
    st->offset = std::clamp(st->offset - delta, 0.0, maxScroll);
  }
  // The enclosing frame grows to the bottom of the visible box, not to that of the content.
  extendLayout(ctx, st->viewport.y + st->viewport.h);
}

void scrollIntoView(UiContext& ctx, const Rect& rect) {
  if (ctx.scrollAreaStack.empty()) return;
  auto st = scrollState(ctx, ctx.scrollAreaStack.back());
  const double top = st->viewport.y;
  const double edge = std::min(ctx.viewHeight, top + st->viewport.h);
  const double visible = edge - top;
  const double m = 12 * ctx.pixelScale;
  if (rect.h + m > visible) return;
  double delta = 0;
  // With top 100, edge 400 and scale 1, a rect at 390 of height 30 gives 390 + 30 + 12 - 400 = 32
  // to scroll down.
  if (rect.y + rect.h + m - edge > 0) delta = rect.y + rect.h + m - edge;
  else if (top > rect.y - m) delta = rect.y - m - top;
  else return;
  if (std::abs(delta) < 0.5) return;
  const double next = std::clamp(st->offset + delta, 0.0, std::max(0.0, st->contentHeight - visible));
  // Changes under half a pixel ask for no frame, so repeated calls for the same rect come to rest.
  if (std::abs(next - st->offset) >= 0.5) {
    st->offset = next;
    ctx.wantFrame = true;
  }
}

std::vector<std::string> wrapTextWith(std::string_view text, double maxWidth, const MeasureText& measure) {
  std::vector<std::string> lines;
  auto width = [&](const std::string& candidate) {
    std::string shown = candidate;
    std::replace(shown.begin(), shown.end(), '\x01', ' ');
    return measure(shown);
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::string line;
    std::size_t ws = 0;
    while (true) {
      const std::size_t sp = para.find(' ', ws);
      const std::string_view word = para.substr(ws, sp == std::string_view::npos ? std::string_view::npos : sp - ws);
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      // With one unit per character and a maxWidth of 5, "aa bb cc" gives "aa bb" and "cc". An
      // empty line takes its word unmeasured, which keeps an overlong word whole and also drops a
      // paragraph's leading spaces.
      if (line.empty() || width(candidate) <= maxWidth) {
        line = std::move(candidate);
      } else {
        lines.push_back(std::move(line));
        line = std::string(word);
      }
      if (sp == std::string_view::npos) break;
      ws = sp + 1;
    }
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string> wrapText(std::string_view text, UiContext& ctx, double maxWidth, double size) {
  // Without a font each width is 0, so with a maxWidth of 0 or more the text breaks at "\n" alone.
  GlyphAtlas* atlas = ctx.regularFont.get();
  const double px = size > 0 ? size : fontSize(ctx);
  return wrapTextWith(text, maxWidth, [&](std::string_view t) { return atlas ? measureText(*atlas, t, px) : 0.0; });
}

}  // namespace qm::ui
