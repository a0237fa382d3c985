/*
 * Draws a field showing the chosen icon and, while its popup is open, a grid of six columns to
 * choose another. Both are handled in one call per frame: the field's click toggles the popup, the
 * grid's cells report clicks, and the result is written to iconId at the end. The icons come from
 * the store's data, and an id of 0 stands for no icon of its own. Whether the popup is open is
 * kept by the UI context under the field's id, so the label must tell pickers apart.
 */
#include "app/iconpicker.h"

#include <algorithm>

#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "budget/model.h"
#include "platform/icons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/textfield.h"
#include "ui/tooltip.h"

namespace qm::app {

using parts::inset;
using parts::named;
using parts::pt;

using platform::Theme;

bool iconPicker(AppContext& c, std::string_view label, std::int64_t& iconId, std::string_view categoryName,
                const Rect& rect) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  platform::Renderer& r = *u.renderer;
  const std::vector<budget::Icon>& icons = c.store->data->icons;
  const Color colour = categoryColor(c, categoryName);

  // The field.
  const ui::Id id = ui::widgetId(u, named("iconpick", label));
  const ui::Interaction field = ui::buttonBehavior(u, id, rect);
  // Read before the click is handled, so that a click on the field of an open picker closes it.
  const bool wasOpen = ui::isPopupOpen(u, id);
  ui::drawFieldBox(u, rect, field.hovered, wasOpen, false);
  const double side = pt(c, 22);
  const Rect badge{rect.x + pt(c, 6), rect.y + (rect.h - side) / 2, side, side};
  // An index into icons, not an id. It is negative when no icon has this id, and the field then
  // shows the default.
  const std::int64_t found = budget::findIcon(*c.store->data, iconId);
  std::string text;
  if (found < 0) {
    platform::fillRoundRect(r, badge, pt(c, 7), t.track);
    platform::drawNoIconMark(r, inset(badge, pt(c, 4)), t.textMuted);
    text = "Category default";
  } else {
    const budget::Icon& icon = icons[std::size_t(found)];
    categoryBadge(c, icon.id, iconGlyph(icon.url), colour, badge);
    text = icon.name;
  }
  // The text stops 28 pt before the right edge, 4 pt short of the chevron. In a field 200 pt wide
  // it starts at 36 and has 136 pt.
  const double x = badge.x + badge.w + pt(c, 8), w = rect.x + rect.w - x - pt(c, 28), size = pt(c, 13);
  drawTextWeighted(c, elideText(c, text, w, size, 400), Rect{x, rect.y, w, rect.h}, size, t.text, 0, 400);
  const double chevron = pt(c, 16);
  platform::drawNamedIcon(r, "chevron_down",
                          Rect{rect.x + rect.w - pt(c, 24), rect.y + (rect.h - chevron) / 2, chevron, chevron},
                          t.textMuted);
  if (field.clicked) {
    if (wasOpen) ui::closePopup(u);
    else ui::openPopup(u, id, rect);
  }
  // Asked again because the click above may have opened or closed the popup.
  if (!ui::isPopupOpen(u, id)) return false;

  // The grid: cell 0 is no icon, cell k the icon k - 1.
  const double cell = pt(c, 44);
  // Rounds icons.size() + 1 cells up to full rows: 5 icons give 11 / 6 = 1 row, 6 give 2, and none
  // still gives 1 for the empty choice.
  const std::size_t rows = (icons.size() + 6) / 6;
  const Rect card = placePopup(c, rect, 6 * cell + pt(c, 16), double(rows) * cell + pt(c, 16), false, false);
  const std::int64_t layer = beginPopupCard(c, card);
  auto cellRect = [&](std::size_t k) {
    // Cells run left to right, then down: cell 7 lies in the second column of the second row.
    return Rect{card.x + pt(c, 8) + double(k % 6) * cell, card.y + pt(c, 8) + double(k / 6) * cell, cell, cell};
  };
  bool picked = false;
  // Stays 0 when the first cell is clicked, which is the value for no icon.
  std::int64_t pickedId = 0;

  const Rect none = cellRect(0);
  const ui::Interaction noneIn = ui::buttonBehavior(u, ui::widgetId(u, named("ic", label) + "none"), none);
  // The selection mark goes before the hover mark. An unknown id other than 0 marks no cell at
  // all.
  if (iconId == 0) platform::fillRoundRect(r, inset(none, pt(c, 3)), pt(c, 8), t.selection);
  else if (noneIn.hovered) platform::fillRoundRect(r, inset(none, pt(c, 3)), pt(c, 8), t.hover);
  platform::drawNoIconMark(r, inset(none, pt(c, 13)), t.textMuted);
  if (noneIn.hovered) ui::itemTooltip(u, "No icon (category default)");
  if (noneIn.clicked) picked = true;

  for (std::size_t k = 1; k <= icons.size(); ++k) {
    const budget::Icon& icon = icons[k - 1];
    const Rect box = cellRect(k);
    // The index keeps the cells' ids apart; the first cell uses the suffix "none" instead.
    const ui::Interaction in = ui::buttonBehavior(u, ui::indexedId(u, named("ic", label), k), box);
    if (icon.id == iconId) platform::fillRoundRect(r, inset(box, pt(c, 3)), pt(c, 8), t.selection);
    else if (in.hovered) platform::fillRoundRect(r, inset(box, pt(c, 3)), pt(c, 8), t.hover);
    drawCategoryIcon(c, icon.id, iconGlyph(icon.url), inset(box, pt(c, 12)), colour);
    if (in.hovered) ui::itemTooltip(u, icon.name);
    if (in.clicked) {
      picked = true;
      pickedId = icon.id;
    }
  }
  // Ends the card before either return, so the layer begun above is closed whether or not
  // something was picked.
  endPopupCard(c, layer);
  if (!picked) return false;
  // Written only after the grid is drawn, so all cells compare with the same id within a frame.
  // Picking the current icon again also closes the popup and returns true.
  iconId = pickedId;
  ui::closePopup(u);
  return true;
}

}  // namespace qm::app
