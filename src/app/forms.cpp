/*
 * Places form controls on the toolkit's layout stack and draws their captions, notes and prefixes.
 * A form usually takes rectangles from layoutColumns, opens an area on one of them, adds a caption
 * and a field, and closes the area again. Sizes are given in points and turned into pixels by pt,
 * while rectangles and cursor positions are already pixels. No state is kept between calls other
 * than the layout's own cursor and stack, so the order of the calls decides where things land.
 */
#include "app/forms.h"

#include <algorithm>

#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "base/text.h"
#include "ui/buttons.h"
#include "ui/floating_windows.h"
#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/textedit.h"

namespace qm::app {

using parts::pt;

std::vector<Rect> layoutColumns(AppContext& c, std::int64_t n, double rowHeight, double gapPoints,
                                bool stackOnPhone) {
  ui::UiContext& u = *c.ui;
  const double h = rowHeight > 0 ? rowHeight : ui::controlHeight(u) + pt(c, 22);
  std::vector<Rect> columns;
  // Leaves before any room is taken from the layout and before the division by n.
  if (n <= 0) return columns;
  columns.reserve(std::size_t(n));
  if (c.phoneLayout && stackOnPhone && n > 1) {
    for (std::int64_t i = 0; i < n; ++i) {
      if (i > 0) ui::addSpacing(u, pt(c, 6));
      columns.push_back(ui::nextItemRect(u, h));
    }
    return columns;
  }
  const Rect row = ui::nextItemRect(u, h);
  const double gap = pt(c, gapPoints);
  // The gaps come off first: a row 300 wide with 3 columns and a gap of 12 gives (300 - 24) / 3 =
  // 92, with columns at 0, 104 and 208.
  const double w = (row.w - double(n - 1) * gap) / double(n);
  for (std::int64_t i = 0; i < n; ++i) columns.push_back(Rect{row.x + double(i) * (w + gap), row.y, w, h});
  return columns;
}

// Needs a matching endArea, innermost first; otherwise later items keep landing in this rectangle.
void beginArea(AppContext& c, const Rect& rect) { ui::pushLayout(*c.ui, rect); }

void endArea(AppContext& c) { ui::popLayout(*c.ui); }

double fieldCaption(AppContext& c, std::string_view text) {
  ui::UiContext& u = *c.ui;
  const Rect row = ui::nextItemRect(u, pt(c, 18));
  const Color colour = u.theme.textSecondary;
  if (c.phoneLayout) drawTextWeighted(c, base::toUpperAscii(text), row, pt(c, 11), colour, 0, 600);
  else drawTextWeighted(c, text, row, pt(c, 12), colour, 0, 600);
  // Pulls the cursor back up by 4 pt so that the field sits close under its caption.
  ui::setCursorY(u, ui::cursorY(u) - pt(c, 4));
  return ui::cursorY(u);
}

void sectionHeader(AppContext& c, std::string_view text) {
  sectionLabel(c, text, ui::nextItemRect(*c.ui, pt(c, 16)), 0);
}

bool layoutButton(AppContext& c, std::string_view label, std::string_view text, std::string_view style,
                  std::string_view icon, double width, bool disabled) {
  ui::UiContext& u = *c.ui;
  // In row mode a width of 0 is passed on for the layout to fill. Elsewhere the text is measured:
  // 60 pt of text with an icon gives 60 + 28 + 22 = 110 pt.
  if (width <= 0 && !ui::topLayout(u).rowMode) {
    width = measureTextWeighted(c, text, pt(c, 13), 600) + pt(c, 28) + (icon.empty() ? 0 : pt(c, 22));
  }
  const Rect rect = ui::nextItemRect(u, pt(c, 34), std::max(0.0, width));
  return appButton(c, label, text, rect, style, icon, disabled);
}

DialogSize dialogSize(AppContext& c, double widthPoints, double heightPoints) {
  // On the phone layout widthPoints is ignored: the dialog takes the view's width less 8 pt, and
  // its height is capped at the view's less 16 pt.
  if (!c.phoneLayout) return DialogSize{pt(c, widthPoints), pt(c, heightPoints)};
  const ui::UiContext& u = *c.ui;
  return DialogSize{u.viewWidth - pt(c, 8), std::min(pt(c, heightPoints), u.viewHeight - pt(c, 16))};
}

// The text is wrapped before the footer begins, because the number of lines decides the footer's
// height.
void paragraph(AppContext& c, std::string_view text, platform::Color color, double indent, double reserve) {
  ui::UiContext& u = *c.ui;
  const double e = ui::controlHeight(u), s = ui::spacing(u), lineH = pt(c, 16), size = pt(c, 12.5);
  const double d = indent > 0 ? indent + pt(c, 12) : indent;
  const double wrapWidth = ui::topLayout(u).rect.w - d - reserve - pt(c, 12);
  std::vector<std::string> lines;
  // With 40 pt or less left for text the note is dropped and the footer keeps the height of its
  // controls.
  if (!text.empty() && wrapWidth > pt(c, 40)) {
    // Measured in the weight it is drawn in, so no line runs into the buttons.
    lines = ui::wrapTextWith(text, wrapWidth,
                             [&](std::string_view part) { return measureTextWeighted(c, part, size, 500); });
  }
  const double n = double(lines.size());
  // The taller of control and text wins. With e = 30, s = 8 and three lines of 16 this is max(46,
  // 64) = 64; inner is then 48 and the control starts 9 below the top.
  const double footer = std::max(e + 2 * s, n * lineH + 2 * s);
  ui::beginWindowFooter(u, footer);
  const Rect frame = ui::layoutRect(u);
  const double inner = footer - 2 * s;
  const Color ink = color.a > 0 ? color : u.theme.textSecondary;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    drawTextWeighted(c, lines[i],
                     Rect{frame.x + d, frame.y + (inner - n * lineH) / 2 + double(i) * lineH, wrapWidth, lineH}, size,
                     ink, 0, 500);
  }
  ui::setCursorY(u, frame.y + (inner - e) / 2);
}

int moneyField(AppContext& c, std::string_view label, std::string& text, const Rect& rect,
               std::string_view placeholder, bool disabled) {
  ui::UiContext& u = *c.ui;
  const double prefix = pt(c, 22);
  // The box begins 18 pt to the right and is 18 pt narrower, so its right edge stays on that of
  // rect. The dollar sign is drawn beside it and never enters text.
  const Rect box{rect.x + prefix - pt(c, 4), rect.y, rect.w - prefix + pt(c, 4), rect.h};
  const int result = ui::textEdit(u, ui::widgetId(u, label), text, box, placeholder, disabled, true);
  drawTextFace(c, "$", Rect{rect.x + pt(c, 8), rect.y, prefix, rect.h}, pt(c, 13), u.theme.textSecondary, 0, false);
  return result;
}

bool checkField(AppContext& c, std::string_view label, bool& flag, bool disabled) {
  return ui::tickBox(*c.ui, label, flag, disabled, true);
}

}  // namespace qm::app
