/*
 * Hands out rectangles to widgets from a stack of layout frames and fits text into them. In column
 * flow nextItemRect moves nextY down; between beginColumns and endColumns it fills a row cell by
 * cell. A row too narrow for its cells stacks them or gives the first a line of its own. Whether
 * content fits is learnt late: noteColumnWidth gathers wanted widths, endColumns stores them under
 * the row's identity, and beginColumns reads them in the next frame drawn. The two calls must pair
 * up, and a nested row needs its own pushed layout.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.h"
#include "ui/ids.h"

namespace qm::ui {

using namespace platform;

// ---- style metrics ------------------------------------------------------------

double fontSize(const UiContext& ctx) { return std::round(ctx.theme.fontSize * ctx.pixelScale); }
double smallFontSize(const UiContext& ctx) { return std::round(ctx.theme.smallFontSize * ctx.pixelScale); }
double controlHeight(const UiContext& ctx) { return std::round(ctx.theme.controlHeight * ctx.pixelScale); }
double rowHeight(const UiContext& ctx) { return std::round(ctx.theme.rowHeight * ctx.pixelScale); }
// Left unrounded, unlike the metrics around it: a radius of 5 at scale 1.25 gives 6.25.
double cornerRadius(const UiContext& ctx) { return ctx.theme.radius * ctx.pixelScale; }
double spacing(const UiContext& ctx) { return std::round(ctx.theme.spacing * ctx.pixelScale); }
double padding(const UiContext& ctx) { return std::round(ctx.theme.padding * ctx.pixelScale); }

// ---- the layout stack -----------------------------------------------------------

void pushLayout(UiContext& ctx, const Rect& rect) {
  LayoutFrame f;
  f.rect = rect;
  f.nextY = rect.y;
  f.bottom = rect.y;
  f.right = rect.x;
  ctx.layoutStack.push_back(std::move(f));
}

LayoutFrame popLayoutOnly(UiContext& ctx) {
  if (ctx.layoutStack.empty()) return LayoutFrame{};
  LayoutFrame f = std::move(ctx.layoutStack.back());
  ctx.layoutStack.pop_back();
  return f;
}

// Passes the child's lowest point up so the parent can enclose it. The parent's cursor does not
// move; a caller that wants to continue below must set it.
LayoutFrame popLayout(UiContext& ctx) {
  LayoutFrame f = popLayoutOnly(ctx);
  if (!ctx.layoutStack.empty()) {
    LayoutFrame& parent = ctx.layoutStack.back();
    parent.bottom = std::max(parent.bottom, f.bottom);
  }
  return f;
}

// The reference points into layoutStack, so the next pushLayout or pop may invalidate it.
LayoutFrame& topLayout(UiContext& ctx) {
  // Outside a frame (before the first beginFrame) callers still get a frame.
  if (ctx.layoutStack.empty()) pushLayout(ctx, Rect{0, 0, ctx.viewWidth, ctx.viewHeight});
  return ctx.layoutStack.back();
}

Rect layoutRect(UiContext& ctx) { return topLayout(ctx).rect; }
double cursorY(UiContext& ctx) { return topLayout(ctx).nextY; }
// Moves the cursor alone, upwards too; bottom, the lowest point reached, is left as it was.
void setCursorY(UiContext& ctx, double y) { topLayout(ctx).nextY = y; }

void extendLayout(UiContext& ctx, double y) {
  LayoutFrame& f = topLayout(ctx);
  f.bottom = std::max(f.bottom, y);
}

// The right edge stays put: x and width change by opposite amounts.
void indent(UiContext& ctx, double d) {
  LayoutFrame& f = topLayout(ctx);
  f.rect.x += d;
  f.rect.w -= d;
}

void unindent(UiContext& ctx, double d) { indent(ctx, -d); }

void addSpacing(UiContext& ctx, double d) {
  LayoutFrame& f = topLayout(ctx);
  if (!f.rowMode) {
    f.nextY += d;
    f.bottom = std::max(f.bottom, f.nextY);
  } else if (!f.stacked) {
    f.rowX += d;
  }
}

double availableWidth(UiContext& ctx) {
  LayoutFrame& f = topLayout(ctx);
  if (f.rowMode && !f.stacked) return f.rect.x + f.rect.w - f.rowX;
  return f.rect.w;
}

// Takes the full width with no spacing after it, so successive rows touch. It works on nextY alone
// and ignores an open row of columns.
Rect takeRow(UiContext& ctx, double height) {
  LayoutFrame& f = topLayout(ctx);
  const Rect r{f.rect.x, f.nextY, f.rect.w, height};
  f.nextY += height;
  f.bottom = std::max(f.bottom, f.nextY);
  return r;
}

Rect nextItemRect(UiContext& ctx, double height, double width) {
  const double sp = spacing(ctx);
  LayoutFrame& f = topLayout(ctx);
  const double fx = f.rect.x, fw = f.rect.w;
  if (!f.rowMode) {
    Rect r{fx, f.nextY, width > 0 ? width : fw, height};
    f.nextY += height + sp;
    f.bottom = std::max(f.bottom, f.nextY);
    return r;
  }
  const double h = height > 0 ? height : f.rowLineHeight;
  if (f.stacked) {
    // rowX beyond the left edge means a cell already occupies this line; the first cell stays on
    // it.
    if (f.rowX > fx) f.rowTop += f.rowLineHeight + sp;
    Rect r;
    if (h > f.rowLineHeight) {
      r = Rect{fx, f.rowTop, fw, h};
      // Moving rowTop by the excess puts rowTop + rowLineHeight at the bottom of the tall cell.
      // With rowTop 100, a line of 24 and a cell of 60, rowTop becomes 136 and the cell ends at
      // 160, where the next one adds its spacing.
      f.rowTop += h - f.rowLineHeight;
    } else {
      r = Rect{fx, f.rowTop + (f.rowLineHeight - h) / 2, fw, h};
    }
    f.rowX = fx + fw + sp;
    f.cell += 1;
    f.right = std::max(f.right, f.rowX);
    f.bottom = std::max(f.bottom, f.rowTop + f.rowLineHeight);
    return r;
  }
  if (f.firstCellAlone && f.cell == 0) {
    Rect r{fx, f.rowTop + (f.rowLineHeight - h) / 2, fw, h};
    f.rowTop += f.rowLineHeight + sp;
    // Back to the left edge, so the second cell starts the line below.
    f.rowX = fx;
    f.cell = 1;
    f.bottom = std::max(f.bottom, f.rowTop);
    return r;
  }
  double cw;
  const auto idx = static_cast<std::size_t>(f.cell);
  // The width set by beginColumns comes first, then the caller's, then whatever is left of the
  // row.
  if (idx < f.cellWidths.size() && f.cellWidths[idx] > 0) cw = f.cellWidths[idx];
  else if (width > 0) cw = width;
  else cw = fx + fw - f.rowX;
  Rect r{f.rowX, f.rowTop + (f.rowLineHeight - h) / 2, cw, h};
  f.rowX += cw + sp;
  f.cell += 1;
  f.right = std::max(f.right, f.rowX);
  f.bottom = std::max(f.bottom, f.rowTop + f.rowLineHeight);
  return r;
}

void beginColumns(UiContext& ctx, double lineHeight, std::span<const double> widths) {
  const double sp = spacing(ctx);
  const double s = ctx.pixelScale;
  LayoutFrame& f = topLayout(ctx);
  const double fx = f.rect.x, fw = f.rect.w;
  f.rowMode = true;
  f.stacked = false;
  f.firstCellAlone = false;
  f.cell = 0;
  f.rowTop = f.nextY;
  f.rowLineHeight = lineHeight;
  f.rowX = fx;
  f.cellWidths.clear();
  f.wantedWidths.clear();

  // The k-th row of a scope keeps its identity from frame to frame; the
  // leading byte 1 keeps it apart from any visible label.
  const Id scope = ctx.idStack.empty() ? 0 : ctx.idStack.back();
  int& n = ctx.columnGroupCount[scope];
  f.groupId = indexedId(ctx, std::string_view("\x01row", 4), static_cast<std::uint64_t>(n));
  n += 1;

  const std::size_t m = widths.size();
  if (m > 0) {
    // A positive width is fixed, a negative one is a weight, and zero leaves the cell to its item.
    // With 400 available, spacing 10 and widths 100, -1, -3, the gaps take 20, 280 remain, and the
    // cells become 100, 70 and 210.
    double fixed = 0, weights = 0;
    for (double w : widths) {
      if (w > 0) fixed += w;
      else if (w < 0) weights += -w;
    }
    const double gaps = double(m - 1) * sp;
    const double freeWidth = std::max(0.0, fw - fixed - gaps);
    f.cellWidths.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
      const double w = widths[i];
      f.cellWidths[i] = w > 0 ? w : w < 0 ? -w / weights * freeWidth : 0;
    }
    // Even with the weighted cells at zero the row would overflow, so it is stacked without
    // consulting the stored widths.
    if (fixed + gaps > fw + 0.5) {
      f.stacked = true;
      ctx.stackedRows += 1;
      return;
    }
    if (m >= 2 && widths[0] > 0 && weights > 0) {
      const bool fitted = !ctx.panelStack.empty() && ctx.panelStack.back().fitted;
      if (fitted || widths[0] >= 50 * s) {
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < m; ++i)
          if (widths[i] < 0) least = std::min(least, f.cellWidths[i]);
        // At scale 1, width 150, spacing 10 and widths 100, -1, the weighted cell would get 40,
        // less than 45. The first cell then takes a line of its own and the other gets all 150.
        if (least < (fitted ? 90 : 45) * s) {
          f.firstCellAlone = true;
          f.cellWidths[0] = fw;
          // The first cell's width and its gap no longer count against the second line.
          const double rest = std::max(0.0, fw - (fixed - widths[0]) - double(m - 2) * sp);
          for (std::size_t i = 1; i < m; ++i)
            if (widths[i] < 0) f.cellWidths[i] = -widths[i] / weights * rest;
        }
      }
    }
  }

  // The stored widths are compared with the cells of the unstacked row even if it was last drawn
  // stacked, so it can return to one line once there is room.
  auto it = ctx.columnWidths.find(f.groupId);
  if (it != ctx.columnWidths.end()) {
    double x = fx;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      const double room =
          (i < f.cellWidths.size() && f.cellWidths[i] > 0) ? f.cellWidths[i] : std::max(0.0, fx + fw - x);
      if (it->second[i] > room + 0.5) {
        f.stacked = true;
        f.firstCellAlone = false;
        ctx.stackedRows += 1;
        break;
      }
      x += room + sp;
    }
  }
}

// A skipped cell still counts, so later ones keep their widths and their index in wantedWidths. It
// leaves a gap only in a row of cells side by side; elsewhere it takes no line.
void skipColumn(UiContext& ctx) {
  LayoutFrame& f = topLayout(ctx);
  if (!f.rowMode) return;
  if (f.stacked) {
    f.cell += 1;
  } else if (f.firstCellAlone && f.cell == 0) {
    f.cell = 1;
  } else {
    nextItemRect(ctx, f.rowLineHeight, 0);
  }
}

// Must run before the cell's rect is taken, because nextItemRect moves cell on. Several notes for
// one cell keep the largest.
void noteColumnWidth(UiContext& ctx, double width) {
  LayoutFrame& f = topLayout(ctx);
  if (!f.rowMode) return;
  const auto idx = static_cast<std::size_t>(std::max(0, f.cell));
  if (f.wantedWidths.size() <= idx) f.wantedWidths.resize(idx + 1, 0.0);
  f.wantedWidths[idx] = std::max(f.wantedWidths[idx], width);
}

void endColumns(UiContext& ctx) {
  const double sp = spacing(ctx);
  LayoutFrame& f = topLayout(ctx);
  // This frame was laid out with the old widths, so a change asks for another one. Equal widths
  // ask for nothing, which lets the layout settle.
  if (f.wantedWidths.empty()) {
    if (ctx.columnWidths.erase(f.groupId) > 0) ctx.wantFrame = true;
  } else {
    auto it = ctx.columnWidths.find(f.groupId);
    if (it == ctx.columnWidths.end() || it->second != f.wantedWidths) {
      ctx.columnWidths[f.groupId] = f.wantedWidths;
      ctx.wantFrame = true;
    }
  }
  f.rowMode = false;
  f.stacked = false;
  // rowTop has moved down with stacked cells or a lone first cell, so this lies below the last
  // line used.
  f.nextY = f.rowTop + f.rowLineHeight + sp;
  f.bottom = std::max(f.bottom, f.nextY);
}

// ---- text ---------------------------------------------------------------------

namespace {

GlyphAtlas* atlasFor(UiContext& ctx, bool bold) {
  return bold ? ctx.boldFont.get() : ctx.regularFont.get();
}

}  // namespace

void drawLabel(UiContext& ctx, std::string_view text, const Rect& rect, Color colour, double align, double size,
               bool bold) {
  GlyphAtlas* atlas = atlasFor(ctx, bold);
  if (!atlas || !ctx.renderer) return;
  drawTextCentered(*ctx.renderer, *atlas, text, rect, size > 0 ? size : fontSize(ctx), colour, align);
}

double labelWidth(UiContext& ctx, std::string_view text, double size, bool bold) {
  GlyphAtlas* atlas = atlasFor(ctx, bold);
  if (!atlas) return 0;
  return measureText(*atlas, text, size > 0 ? size : fontSize(ctx));
}

// Grows the prefix one code point at a time, so a multi-byte character is never split. With glyphs
// and dots 10 wide and a limit of 35, "abcdef" keeps "ab", since "abc" and the dots need 40. If
// not even the first character fits, the dots stand alone, whatever their width.
std::string ellipsizeWith(std::string_view text, double maxWidth, const MeasureText& measure) {
  if (measure(text) <= maxWidth) return std::string(text);
  const std::string_view dots = "\xE2\x80\xA6";
  const double e = measure(dots);
  std::size_t kept = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    base::decodeUtf8(text, next);
    if (measure(text.substr(0, next)) + e > maxWidth) break;
    kept = pos = next;
  }
  std::string out(text.substr(0, kept));
  out += dots;
  return out;
}

std::string ellipsize(std::string_view text, UiContext& ctx, double maxWidth, double size) {
  GlyphAtlas* atlas = atlasFor(ctx, false);
  // Without a font nothing can be measured, so the text comes back whole.
  if (!atlas) return std::string(text);
  const double px = size > 0 ? size : fontSize(ctx);
  return ellipsizeWith(text, maxWidth, [&](std::string_view t) { return measureText(*atlas, t, px); });
}

}  // namespace qm::ui
