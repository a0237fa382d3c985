#include "app/widgets.h"

#include <algorithm>
#include <cmath>

#include "app/imagecache.h"
#include "app/operations.h"
#include "app/widget_parts.h"
#include "base/text.h"
#include "budget/model.h"
#include "platform/icons.h"
#include "platform/theme.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/tooltip.h"

namespace qm::app {

using parts::centredSquare;
using parts::pt;

using platform::Theme;

// Contents:
//   buttons
//   popups
//   decorations

namespace {

platform::Renderer& R(AppContext& c) { return *c.ui->renderer; }

void fillRound(AppContext& c, const Rect& r, double radius, Color color) {
  if (color.a > 0) platform::fillRoundRect(R(c), r, radius, color);
}

void outlineRound(AppContext& c, const Rect& r, double radius, Color color) {
  if (color.a > 0) platform::strokeRoundRect(R(c), r, radius, 1, color);
}

// Elided to the width and drawn left-aligned, vertically centred.
void drawFitted(AppContext& c, std::string_view text, const Rect& r, double size, Color color, int weight) {
  drawTextWeighted(c, elideText(c, text, r.w, size, weight), r, size, color, 0, weight);
}

// A custom icon still loading shows its glyph; an avatar, the initials.
platform::TexturePtr customIconTexture(AppContext& c, const budget::Icon& icon) {
  return categoryIconTexture(c, icon.url).texture;
}

platform::TexturePtr avatarPicture(AppContext& c) { return avatarTexture(c); }

}  // namespace

// ---- buttons ------------------------------------------------------------------------

namespace {

struct AppButtonColors {
  Color background, activeBackground, text, outline;
};

AppButtonColors appButtonColors(const Theme& t, std::string_view style) {
  using platform::transparent;
  using platform::white;
  if (style == "primary") return {t.accent, t.accentHover, white, transparent};
  if (style == "danger") return {t.danger, t.dangerHover, white, transparent};
  if (style == "ghost") return {transparent, t.hover, t.text, transparent};
  if (style == "ghost-danger") return {transparent, t.dangerTint, t.danger, transparent};
  if (style == "link") return {transparent, transparent, t.link, transparent};
  return {t.surface, t.hover, t.text, t.borderStrong};
}

}  // namespace

bool appButton(AppContext& c, std::string_view label, std::string_view text, const Rect& rect,
               std::string_view style, std::string_view icon, bool disabled, double textSize) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  ui::Interaction in;
  if (!disabled) in = ui::buttonBehavior(u, ui::widgetId(u, label), rect);
  const bool active = in.hovered || in.held;

  AppButtonColors colors = appButtonColors(t, style);
  if (disabled) {
    colors.text = t.textMuted;
    if (style == "primary" || style == "danger") colors.background = t.track;
  }
  const double radius = pt(c, 9);
  fillRound(c, rect, radius, active ? colors.activeBackground : colors.background);
  outlineRound(c, rect, radius, colors.outline);

  const double size = textSize > 0 ? textSize : pt(c, 13);
  const double tw = measureTextWeighted(c, text, size, 600);
  double textX;
  if (icon.empty()) {
    textX = rect.x + std::max(pt(c, 6), (rect.w - tw) / 2);
  } else {
    const double side = pt(c, 15);
    const double v = std::max(pt(c, 6), (rect.w - (pt(c, 6) + side + tw)) / 2);
    platform::drawNamedIcon(R(c), icon, Rect{rect.x + v, rect.y + (rect.h - side) / 2, side, side}, colors.text);
    textX = rect.x + v + side + pt(c, 6);
  }
  if (style == "link" && in.hovered) {
    platform::fillRect(R(c), Rect{textX, rect.y + rect.h - pt(c, 7), tw, 1}, colors.text);
  }
  drawFitted(c, text, Rect{textX, rect.y, rect.x + rect.w - pt(c, 6) - textX, rect.h}, size, colors.text, 600);
  if (in.hovered) u.cursor = platform::curHand;
  return in.clicked;
}

bool iconButton(AppContext& c, std::string_view label, std::string_view icon, const Rect& rect,
                std::string_view tooltip, bool filled, bool disabled, Color tint) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  ui::Interaction in;
  if (!disabled) in = ui::buttonBehavior(u, ui::widgetId(u, label), rect);
  const bool active = in.hovered || in.held;
  const double radius = pt(c, 8);
  Color iconColor;
  if (filled) {
    fillRound(c, rect, radius, active ? t.accentHover : t.accent);
    iconColor = disabled ? t.textMuted : platform::white;
  } else {
    if (active) fillRound(c, rect, radius, t.hover);
    iconColor = disabled ? t.textMuted : tint.a > 0 ? tint : t.textSecondary;
  }
  platform::drawNamedIcon(R(c), icon, centredSquare(rect, 0.55 * std::min(rect.w, rect.h)), iconColor);
  if (in.hovered && !tooltip.empty()) ui::itemTooltip(u, tooltip);
  return in.clicked;
}

bool segmentedControl(AppContext& c, std::string_view label, std::int64_t& selected,
                      const std::vector<std::string>& labels, const Rect& rect) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  fillRound(c, rect, pt(c, 9), t.track);
  if (labels.empty()) return false;
  const double inset = pt(c, 3);
  const double w = (rect.w - 2 * inset) / double(labels.size());
  auto segment = [&](std::size_t i) { return Rect{rect.x + inset + double(i) * w, rect.y + inset, w, rect.h - 2 * inset}; };

  // Every segment's behaviour first, so the frame of a change draws the new choice throughout.
  std::vector<ui::Interaction> in(labels.size());
  bool changed = false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    in[i] = ui::buttonBehavior(u, ui::indexedId(u, label, i), segment(i));
    if (in[i].clicked && std::int64_t(i) != selected) {
      selected = std::int64_t(i);
      changed = true;
    }
  }
  const double radius = pt(c, 7);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const Rect seg = segment(i);
    const bool on = std::int64_t(i) == selected;
    if (on) {
      platform::drawShadow(R(c), seg, radius, pt(c, 4), platform::withAlpha(t.shadow, 0.12));
      fillRound(c, seg, radius, t.surface);
    } else if (in[i].hovered) {
      fillRound(c, seg, radius, t.hover);
    }
    drawTextWeighted(c, labels[i], seg, pt(c, 12.5), on ? t.text : t.textSecondary, 0.5, 600);
  }
  return changed;
}

// ---- popups -------------------------------------------------------------------------

Rect placePopup(AppContext& c, const Rect& anchor, double w, double h, bool alignRight, bool above) {
  const double W = c.ui->viewWidth, H = c.ui->viewHeight;
  const double margin = pt(c, 6);
  double x = alignRight ? anchor.x + anchor.w - w : anchor.x;
  x = std::max(std::min(x, W - w - margin), margin);  // the left margin wins in a narrow window
  h = std::min(h, H - pt(c, 12));
  double y = anchor.y + anchor.h + margin;
  if (above || H - margin < y + h) {
    y = anchor.y - margin - h;
    if (y < margin) y = std::max(margin, H - h - margin);
  }
  return Rect{std::round(x), std::round(y), std::round(w), std::round(h)};
}

std::int64_t beginPopupCard(AppContext& c, const Rect& rect) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  // The body first: it takes the layer the overlay is about to raise to, so
  // the toolkit's outside-click test knows the popup from this frame on.
  ui::setPopupRect(u, rect);
  const std::int64_t previous = ui::beginOverlay(u, rect);
  const double radius = pt(c, 12);
  platform::drawShadow(R(c), rect, radius, pt(c, 16), platform::withAlpha(t.shadow, 0.3));
  fillRound(c, rect, radius, t.surfaceRaised);
  outlineRound(c, rect, radius, t.borderStrong);
  const double inset = pt(c, 8);
  ui::popLayoutOnly(u);
  ui::pushLayout(u, Rect{rect.x + inset, rect.y + inset, rect.w - 2 * inset, rect.h - 2 * inset});
  platform::pushClip(R(c), rect);
  return previous;
}

void endPopupCard(AppContext& c, std::int64_t previousLayer) {
  platform::popClip(R(c));
  ui::endOverlay(*c.ui, previousLayer);
}

bool popupMenuRow(AppContext& c, std::string_view label, std::string_view title, const Rect& row, bool selected,
                  std::string_view detail, const SwatchFn& swatch, bool danger) {
  ui::UiContext& u = *c.ui;
  const Theme& t = u.theme;
  const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, label), row);
  if (selected) fillRound(c, row, pt(c, 8), t.selection);
  else if (in.hovered) fillRound(c, row, pt(c, 8), t.hover);
  double x = row.x + pt(c, 10);
  if (swatch) {
    swatch(Rect{x, row.y, pt(c, 22), row.h});
    x += pt(c, 28);
  }
  const Color titleColor = danger ? t.danger : t.text;
  const double w = row.x + row.w - x - pt(c, 8);
  if (!detail.empty()) {
    drawFitted(c, title, Rect{x, row.y + pt(c, 4), w, row.h / 2}, pt(c, 13), titleColor, 500);
    drawFitted(c, detail, Rect{x, row.y + row.h / 2 - pt(c, 2), w, row.h / 2}, pt(c, 11), t.textMuted, 400);
  } else {
    drawFitted(c, title, Rect{x, row.y, w, row.h}, pt(c, 13), titleColor, 500);
  }
  if (in.hovered) u.cursor = platform::curHand;
  return in.clicked;
}

// ---- decorations ------------------------------------------------------------------------

void drawDivider(AppContext& c, double x0, double x1, double y, Color color) {
  if (color.a <= 0) return;
  platform::fillRect(R(c), Rect{x0, std::round(y), x1 - x0, std::max(1.0, pt(c, 1))}, color);
}

void drawDot(AppContext& c, Color color, double cx, double cy, double radius) {
  if (color.a > 0) platform::fillCircle(R(c), cx, cy, radius, color);
}

void drawAvatar(AppContext& c, const Rect& rect, double size) {
  if (size <= 0) size = std::min(rect.w, rect.h);
  const Rect square = centredSquare(rect, size);
  if (const platform::TexturePtr picture = avatarPicture(c)) {
    platform::drawImage(R(c), *picture, square, platform::white);
    return;
  }
  platform::fillCircle(R(c), square.x + size / 2, square.y + size / 2, size / 2, c.ui->theme.accent);
  drawTextWeighted(c, userInitials(c), square, 0.42 * size, platform::white, 0.5, 600);
}

void sectionLabel(AppContext& c, std::string_view text, const Rect& rect, double align) {
  drawTextWeighted(c, base::toUpperAscii(text), rect, pt(c, 10.5), c.ui->theme.textMuted, align, 600);
}

void valueCard(AppContext& c, const Rect& rect, std::string_view caption, std::string_view value, Color valueColor,
               bool highlight, bool large, std::string_view shorter) {
  const Theme& t = c.ui->theme;
  const double radius = pt(c, 12);
  fillRound(c, rect, radius, t.surface);
  if (highlight) {
    fillRound(c, rect, radius, t.selection);
    outlineRound(c, rect, radius, t.accent);
  } else {
    outlineRound(c, rect, radius, t.border);
  }
  const double x = rect.x + pt(c, 14), w = rect.w - pt(c, 28);
  sectionLabel(c, caption, Rect{x, rect.y + pt(c, 12), w, pt(c, 14)}, 0);
  // A narrow card (a large App scale, the landscape panes) takes a smaller
  // figure rather than cutting it.
  double size = pt(c, large ? 18 : 14.5);
  double need = measureMono(c, value, size, true);
  if (need * 0.6 > w && !shorter.empty()) {
    value = shorter;
    need = measureMono(c, value, size, true);
  }
  if (need > w && need > 0) size = std::max(0.6 * size, size * w / need);
  drawTextFace(c, value, Rect{x, rect.y + pt(c, 28), w, pt(c, 24)}, size, valueColor.a > 0 ? valueColor : t.text, 0,
               true);
}

void captionValue(AppContext& c, const Rect& rect, std::string_view caption, std::string_view value,
                  Color valueColor) {
  sectionLabel(c, caption, Rect{rect.x, rect.y, rect.w, pt(c, 14)}, 0);
  drawTextFace(c, value, Rect{rect.x, rect.y + pt(c, 15), rect.w, pt(c, 22)}, pt(c, 14.5),
               valueColor.a > 0 ? valueColor : c.ui->theme.text, 0, true);
}

std::string iconGlyph(std::string_view url) {
  constexpr std::string_view prefix = "builtin:";
  if (url.starts_with(prefix)) return std::string(url.substr(prefix.size()));
  return "tune";
}

void drawCategoryIcon(AppContext& c, std::int64_t iconId, std::string_view glyph, const Rect& rect, Color tint) {
  const budget::BudgetData& data = *c.store->data;
  const std::int64_t i = budget::findIcon(data, iconId);
  if (i >= 0 && !data.icons[std::size_t(i)].url.starts_with("builtin:")) {
    if (const platform::TexturePtr picture = customIconTexture(c, data.icons[std::size_t(i)])) {
      const double k = std::min(rect.h / double(picture->height), rect.w / double(picture->width));
      const double w = k * double(picture->width), h = k * double(picture->height);
      platform::drawImage(R(c), *picture, Rect{rect.x + (rect.w - w) / 2, rect.y + (rect.h - h) / 2, w, h}, tint);
      return;
    }
  }
  platform::drawNamedIcon(R(c), glyph, rect, tint);
}

void categoryBadge(AppContext& c, std::int64_t iconId, std::string_view glyph, Color color, const Rect& rect) {
  const double side = std::min(rect.w, rect.h);
  const Rect badge = centredSquare(rect, side);
  fillRound(c, badge, 0.32 * side, platform::overlayColor(c.ui->theme, color));
  drawCategoryIcon(c, iconId, glyph, centredSquare(badge, std::round(0.62 * side)), color);
}

PillSize drawPill(AppContext& c, std::string_view text, std::string_view kind, const Rect& rect) {
  const Theme& t = c.ui->theme;
  const double size = pt(c, 9.5);
  const double tw = measureTextWeighted(c, text, size, 700);
  const platform::GlyphAtlas& atlas = atlasForWeight(c.fonts, 700);
  const double th = platform::ascentPx(atlas, size) - platform::descentPx(atlas, size);
  const double h = pt(c, 16);
  const Rect pill{rect.x, rect.y + (rect.h - h) / 2, tw + pt(c, 14), h};
  Color fill = t.track, ink = t.textSecondary;
  if (kind == "paid") {
    fill = t.successTint;
    ink = t.success;
  } else if (kind == "adjusted") {
    fill = t.warningTint;
    ink = t.warning;
  }
  fillRound(c, pill, pt(c, 8), fill);
  drawTextWeighted(c, text, pill, size, ink, 0.5, 700);
  return PillSize{pill.w, th};
}

}  // namespace qm::app
