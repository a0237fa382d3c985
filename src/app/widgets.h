#pragma once
// The application's own widget kit: the styled buttons, segmented controls,
// popup cards and rows, value cards, badges and pills every page shares. Each
// call draws at once with the current theme and returns what the user did in
// this frame; nothing is kept between frames but the toolkit's per-identity
// state. Lengths given in points are multiplied by the UI scale; rectangles
// are in pixels.
//
// Contents:
//   buttons         appButton, iconButton, segmentedControl
//   popups          placePopup, beginPopupCard, endPopupCard, popupMenuRow
//   decorations     drawDivider, drawDot, drawAvatar, sectionLabel, valueCard,
//                   captionValue, drawCategoryIcon, categoryBadge, drawPill
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"

namespace qm::app {

using platform::Color;

// ---- buttons ------------------------------------------------------------------------

// Styles: "primary", "secondary", "danger", "ghost", "ghost-danger", "link";
// any other text (other capitals too) draws "secondary". textSize <= 0 means 13 pt.
// True in the frame it is clicked, never while disabled.
bool appButton(AppContext& c, std::string_view label, std::string_view text, const Rect& rect,
               std::string_view style, std::string_view icon = {}, bool disabled = false, double textSize = 0);
// A tint of alpha 0 means the default colour.
bool iconButton(AppContext& c, std::string_view label, std::string_view icon, const Rect& rect,
                std::string_view tooltip = {}, bool filled = false, bool disabled = false,
                Color tint = platform::transparent);
// True in the frame the selection changed (selected then holds the new index).
bool segmentedControl(AppContext& c, std::string_view label, std::int64_t& selected,
                      const std::vector<std::string>& labels, const Rect& rect);

// ---- popups -------------------------------------------------------------------------

// Where a popup of w x h goes next to the anchor, kept 6 pt inside the window.
Rect placePopup(AppContext& c, const Rect& anchor, double w, double h, bool alignRight, bool above);
// Records rect as the open popup's body, raises the draw layer and draws the
// card; returns the layer to give back to endPopupCard.
std::int64_t beginPopupCard(AppContext& c, const Rect& rect);
void endPopupCard(AppContext& c, std::int64_t previousLayer);
// Draws into the 22 pt wide rectangle at a row's left.
using SwatchFn = std::function<void(const Rect&)>;
bool popupMenuRow(AppContext& c, std::string_view label, std::string_view title, const Rect& row, bool selected,
                  std::string_view detail = {}, const SwatchFn& swatch = {}, bool danger = false);

// ---- decorations ------------------------------------------------------------------------

void drawDivider(AppContext& c, double x0, double x1, double y, Color color);
void drawDot(AppContext& c, Color color, double cx, double cy, double radius);
// size <= 0 means the smaller side of rect.
void drawAvatar(AppContext& c, const Rect& rect, double size = 0);
void sectionLabel(AppContext& c, std::string_view text, const Rect& rect, double align = 0);
// A value colour of alpha 0 means the theme's text colour. A value too wide
// for the card even at 60 % of its size shows `shorter` instead, when given.
void valueCard(AppContext& c, const Rect& rect, std::string_view caption, std::string_view value, Color valueColor,
               bool highlight = false, bool large = false, std::string_view shorter = {});
void captionValue(AppContext& c, const Rect& rect, std::string_view caption, std::string_view value,
                  Color valueColor);
// iconId 0 (or one naming no icon) and built-in icons draw the glyph.
void drawCategoryIcon(AppContext& c, std::int64_t iconId, std::string_view glyph, const Rect& rect, Color tint);
void categoryBadge(AppContext& c, std::int64_t iconId, std::string_view glyph, Color color, const Rect& rect);

struct PillSize {
  double width = 0;
  double textHeight = 0;
};
// Kinds "paid" and "adjusted" (exactly); rect's left edge and vertical middle place the pill.
PillSize drawPill(AppContext& c, std::string_view text, std::string_view kind, const Rect& rect);

// The glyph an icon record shows: the name after "builtin:", else "tune".
std::string iconGlyph(std::string_view url);

}  // namespace qm::app
