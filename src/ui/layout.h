#pragma once
// Layout: a stack of frames, each a rect with a cursor that moves down as
// items are added and that can be switched into a row of columns. Columns are
// fixed (positive width), a share of the free width (negative weight) or left
// to their item (0). A row whose items do not fit is stacked, one item per
// line, from the next frame on, using content widths the items reported
// before. Also the style metrics (points scaled to pixels) and the text
// operations that draw, measure and shorten labels.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ui/context.h"

namespace qm::ui {

// ---- style metrics (pixels) ---------------------------------------------------

double fontSize(const UiContext& ctx);
double smallFontSize(const UiContext& ctx);
double controlHeight(const UiContext& ctx);
double rowHeight(const UiContext& ctx);
double cornerRadius(const UiContext& ctx);  // not rounded
double spacing(const UiContext& ctx);
double padding(const UiContext& ctx);

// ---- the layout stack -----------------------------------------------------------

void pushLayout(UiContext& ctx, const Rect& rect);
// The parent's bottom grows to the child's.
LayoutFrame popLayout(UiContext& ctx);
LayoutFrame popLayoutOnly(UiContext& ctx);
LayoutFrame& topLayout(UiContext& ctx);
Rect layoutRect(UiContext& ctx);
double cursorY(UiContext& ctx);
void setCursorY(UiContext& ctx, double y);
void extendLayout(UiContext& ctx, double y);
void indent(UiContext& ctx, double d);
void unindent(UiContext& ctx, double d);
void addSpacing(UiContext& ctx, double d);
double availableWidth(UiContext& ctx);
// height <= 0 in a row means the row's line height; width <= 0 means the
// frame's (or the cell's) width.
Rect nextItemRect(UiContext& ctx, double height, double width = 0);
// A row of the frame's width right below the previous item, without the
// layout's spacing.
Rect takeRow(UiContext& ctx, double height);

void beginColumns(UiContext& ctx, double lineHeight, std::span<const double> widths);
void endColumns(UiContext& ctx);
void skipColumn(UiContext& ctx);
// The content width the item of the current cell wants (before it asks for its rect).
void noteColumnWidth(UiContext& ctx, double width);

// ---- text ---------------------------------------------------------------------

// size <= 0 means fontSize. align: 0 left, 0.5 centre, 1 right; vertically centred.
void drawLabel(UiContext& ctx, std::string_view text, const Rect& rect, Color colour, double align = 0,
               double size = 0, bool bold = false);
double labelWidth(UiContext& ctx, std::string_view text, double size = 0, bool bold = false);

using MeasureText = std::function<double(std::string_view)>;

// The text, or its longest prefix (whole code points) that fits maxWidth
// together with a following "…"; "…" alone when not even one character fits.
std::string ellipsize(std::string_view text, UiContext& ctx, double maxWidth, double size = 0);
std::string ellipsizeWith(std::string_view text, double maxWidth, const MeasureText& measure);

}  // namespace qm::ui
