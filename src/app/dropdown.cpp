/*
 * Draws a field and, while its popup is open, a card with the caller's rows, all within one call
 * per frame. A click on the field opens or closes the popup first, so the rest of the same call
 * already sees the new state. A click on a row or the link then fills the result and closes the
 * popup, while drawing runs on to the end so that the scroll area and card that were begun are
 * also ended.
 */
#include "app/dropdown.h"

#include <algorithm>
#include <cmath>

#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "platform/icons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/textfield.h"

namespace qm::app {

using parts::named;
using parts::pt;

using platform::Theme;

namespace {

// The field: true when it was clicked.
bool dropdownField(AppContext& c, ui::Id id, std::string_view shown, const Rect& F, platform::Color swatch,
                   bool open, bool disabled) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  ui::Interaction in;
  // A disabled field skips this, so its default Interaction stands and the click returned below
  // stays false.
  if (!disabled) in = ui::buttonBehavior(u, id, F);
  ui::drawFieldBox(u, F, in.hovered, open, disabled);
  double x = F.x + pt(c, 10);
  if (swatch.a > 0) {
    platform::fillCircle(*u.renderer, x + pt(c, 5), F.y + F.h / 2, pt(c, 5), swatch);
    x += pt(c, 16);
  }
  // The 28 kept free on the right hold the chevron (16), its margin (8) and a gap of 4. At scale 1
  // a 200 wide field leaves 162 for text, or 146 after a swatch.
  const double size = pt(c, 13), w = F.x + F.w - x - pt(c, 28);
  drawTextWeighted(c, elideText(c, shown, w, size, 400), Rect{x, F.y, w, F.h}, size,
                   disabled ? t.textMuted : t.text, 0, 400);
  const double chevron = pt(c, 16);
  platform::drawNamedIcon(*u.renderer, "chevron_down",
                          Rect{F.x + F.w - chevron - pt(c, 8), F.y + (F.h - chevron) / 2, chevron, chevron},
                          t.textMuted);
  return in.clicked;
}

}  // namespace

DropdownResult dropdown(AppContext& c, std::string_view label, std::string_view shown,
                        std::span<const DropdownItem> items, std::int64_t current, const Rect& rect,
                        std::string_view noChoiceLabel, std::string_view linkLabel, platform::Color swatch,
                        bool disabled) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  const ui::Id id = ui::widgetId(u, named("picker", label));
  DropdownResult result;
  result.index = current;

  // Read before the field handles its click: it decides between opening and closing, and past the
  // return below a false value means that the popup was opened in this very call.
  const bool wasOpen = ui::isPopupOpen(u, id);
  if (dropdownField(c, id, shown, rect, swatch, wasOpen, disabled)) {
    if (wasOpen) ui::closePopup(u);
    else ui::openPopup(u, id, rect);
  }
  if (!ui::isPopupOpen(u, id)) return result;

  // The card.
  const double row = pt(c, 34), footer = linkLabel.empty() ? 0 : pt(c, 38);
  const std::int64_t rows = std::int64_t(items.size()) + (noChoiceLabel.empty() ? 0 : 1);
  // At most eight rows show at once. At scale 1, three items with a no-choice row and a link give
  // 4 * 34 + 16 + 38 = 190.
  const double height = double(std::min<std::int64_t>(rows, 8)) * row + pt(c, 16) + footer;
  const Rect card = placePopup(c, rect, std::max(rect.w, pt(c, 240)), height, false, false);
  const std::int64_t layer = beginPopupCard(c, card);

  // The list scrolls under its thumb only: a scroll area takes no wheel while a popup is open.
  const std::string listName = named("pick", label);
  const Rect listRect{card.x + pt(c, 8), card.y + pt(c, 8), card.w - pt(c, 16), card.h - pt(c, 16) - footer};
  if (!wasOpen) {
    // Each opening starts from the list as it is now, scrolled to the chosen
    // row (or the top): an offset kept from an earlier opening, of a list that
    // may have changed since, would put other rows under the pointer than the
    // ones the user saw there.
    auto scroll = ui::scrollState(u, ui::widgetId(u, "scroll" + listName));
    // The no-choice row pushes the entries down by one: index 2 is then row 3.
    const std::int64_t chosenRow = current < 0 ? 0 : current + (noChoiceLabel.empty() ? 0 : 1);
    scroll->contentHeight = double(rows) * row;
    // Centres the chosen row, within the scrollable range. With 20 rows and 8 showing, row 10
    // gives an offset of 6.5 rows, row 0 is held at 0 and row 19 at 12.
    scroll->offset = std::clamp(double(chosenRow) * row - (listRect.h - row) / 2, 0.0,
                                std::max(0.0, scroll->contentHeight - listRect.h));
    scroll->dragging = false;
  }
  ui::beginScrollArea(u, listName, listRect, platform::transparent, false);
  const Rect origin = ui::layoutRect(u);
  double y = origin.y;
  const double rowWidth = origin.w - pt(c, 4);
  auto choose = [&](std::int64_t index) {
    result.chosen = true;
    result.index = index;
    ui::closePopup(u);
  };
  if (!noChoiceLabel.empty()) {
    if (popupMenuRow(c, named("pn", label), noChoiceLabel, Rect{origin.x, y, rowWidth, row}, current < 0))
      choose(-1);
    y += row;
  }
  for (std::size_t i = 0; i < items.size(); ++i, y += row) {
    const DropdownItem& item = items[i];
    SwatchFn dot;
    if (!item.icon.empty()) {
      // Captures by reference, item included, so dot must not be called after this pass of the
      // loop.
      dot = [&](const Rect& s) {
        const double side = pt(c, 22);
        categoryBadge(c, item.iconId, item.icon, item.colour, Rect{s.x, s.y + (s.h - side) / 2, side, side});
      };
    } else if (item.colour.a > 0) {
      dot = [&](const Rect& s) {
        platform::fillCircle(*u.renderer, s.x + pt(c, 6), s.y + s.h / 2, pt(c, 5), item.colour);
      };
    }
    // The index in the name keeps entries with equal labels apart.
    if (popupMenuRow(c, named("pi", label) + std::to_string(i), item.label, Rect{origin.x, y, rowWidth, row},
                     std::int64_t(i) == current, item.detail, dot))
      choose(std::int64_t(i));
  }
  // y now stands below the last row, so the layout covers the full list.
  ui::extendLayout(u, y);
  ui::endScrollArea(u, listName);

  if (!linkLabel.empty()) {
    const double x0 = card.x + pt(c, 8), x1 = card.x + card.w - pt(c, 8);
    drawDivider(c, x0, x1, card.y + card.h - footer, t.border);
    if (appButton(c, named("pm", label), linkLabel, Rect{x0, card.y + card.h - pt(c, 34), x1 - x0, pt(c, 28)},
                  "link")) {
      // Passes current back unchanged, so following the link alters no choice.
      choose(current);
      result.link = true;
    }
  }
  endPopupCard(c, layer);
  return result;
}

}  // namespace qm::app
