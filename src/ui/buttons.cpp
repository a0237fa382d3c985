/*
 * Draws the clickable controls and the progress bar anew in each frame: a call measures its label,
 * gets a rect, reads the pointer through buttonBehavior, paints and reports the click. textButton
 * and ghostIconButton both end in button, which takes its colours from buttonColors and lays out
 * icon and text. textButton measures the wrapped label before it asks the layout for a rect, so
 * its spacing figures have to agree with those in button. Nothing is kept here between calls; what
 * lasts lives in the UiContext or in the caller's bool.
 */
#include "ui/buttons.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <string>

#include "ui/breadcrumbs.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/tooltip.h"

namespace qm::ui {

using namespace platform;

namespace {

bool inRow(UiContext& ctx) { return topLayout(ctx).rowMode; }
bool rowStacked(UiContext& ctx) { return topLayout(ctx).rowMode && topLayout(ctx).stacked; }

}  // namespace

// ---- tick box -------------------------------------------------------------------

bool tickBox(UiContext& ctx, std::string_view label, bool& value, bool disabled, bool wrap) {
  const double s = ctx.pixelScale;
  // The "chk" prefix makes the identity text differ from that of a textButton with the same label,
  // which passes the bare label.
  const Id id = widgetId(ctx, std::string("chk") + std::string(label));
  const double box = 16 * s, gap = 7 * s;
  // Cells standing side by side keep one line unless the caller asks for wrapping; outside a row,
  // or in a stacked one, the label may grow downwards.
  const bool mayWrap = wrap || !inRow(ctx) || rowStacked(ctx);
  if (inRow(ctx) && !label.empty()) noteColumnWidth(ctx, labelWidth(ctx, label) + box + gap);

  const double lineHeight = lineHeightPx(*ctx.regularFont, fontSize(ctx));
  double height = rowHeight(ctx);
  std::vector<std::string> lines;
  if (mayWrap && labelWidth(ctx, label) > availableWidth(ctx) - box - gap) {
    lines = wrapText(label, ctx, availableWidth(ctx) - box - gap);
    if (lines.size() >= 2) height = double(lines.size()) * lineHeight + 4 * s;
    else lines.clear();
  }
  const Rect item = nextItemRect(ctx, height, 0);
  Interaction in;
  // A disabled box keeps the default Interaction, with all flags false, so it can neither look
  // hovered nor flip the value.
  if (!disabled) in = buttonBehavior(ctx, id, item, mbLeft);

  const Theme& t = ctx.theme;
  // With one line the box is centred in the item; with several it is centred on the first line. At
  // a scale of 1 and a line height of 18 that puts it (4 + 18 - 16) / 2 = 3 below the top.
  const Rect boxRect{item.x, lines.empty() ? item.y + (item.h - box) / 2 : item.y + (4 * s + lineHeight - box) / 2,
                     box, box};
  if (ctx.renderer) {
    Renderer& r = *ctx.renderer;
    if (value) {
      Color fill = disabled ? t.controlTextDisabled : in.held ? t.accentPressed : in.hovered ? t.accentHover : t.accent;
      fillRoundRect(r, boxRect, 3 * s, fill);
      drawIcon(r, icCheck, Rect{boxRect.x + s, boxRect.y + s, box - 2 * s, box - 2 * s}, white, 1);
    } else {
      fillRoundRect(r, boxRect, 3 * s, disabled ? t.fieldFillDisabled : t.fieldFill);
      strokeRoundRect(r, boxRect, 3 * s, 1, in.hovered ? t.fieldBorderHover : t.fieldBorder);
    }
  }
  const Color colour = disabled ? t.controlTextDisabled : t.controlText;
  if (!lines.empty()) {
    if (ctx.renderer) {
      const double ascent = ascentPx(*ctx.regularFont, fontSize(ctx));
      for (std::size_t i = 0; i < lines.size(); ++i) {
        drawText(*ctx.renderer, *ctx.regularFont, lines[i], item.x + box + gap,
                 item.y + 3 * s + ascent + double(i) * lineHeight, fontSize(ctx), colour);
      }
    }
  } else {
    drawLabel(ctx, label, Rect{item.x + box + gap, item.y, item.w - box - gap, item.h}, colour, 0);
  }
  // The flip comes after the drawing, so this frame still shows the old state and the next one the
  // new. The trail entry follows the flip and therefore names the new state.
  if (in.clicked) {
    value = !value;
    addBreadcrumb("Tick box: " + std::string(label) + (value ? " (on)" : " (off)"));
  }
  return in.clicked;
}

// ---- buttons ----------------------------------------------------------------------

ButtonColors buttonColors(const Theme& t, int style, bool hovered, bool held, bool selected, bool disabled) {
  // Negative styles fall back to secondary; bsDanger and larger values reach the default case.
  if (style < 0) style = bsSecondary;
  switch (style) {
    case bsSecondary:
      if (disabled) return {t.fieldFillDisabled, t.fieldBorder, t.controlTextDisabled};
      // The order of the tests is the priority: disabled beats held and selected, which beat
      // hovered. Hovering still shows on a selected button through its border.
      if (held || selected) return {t.buttonSelectedFill, hovered ? t.fieldBorderHover : t.fieldBorder, t.controlText};
      if (hovered) return {t.controlHoverFill, t.fieldBorderHover, t.controlText};
      return {t.fieldFill, t.fieldBorder, t.controlText};
    case bsPrimary:
      if (disabled) return {t.fieldFillDisabled, t.fieldBorder, t.controlTextDisabled};
      if (held) return {t.accentPressed, t.accentPressed, t.textOnPrimary};
      if (hovered) return {t.accentHover, t.accentHover, t.textOnPrimary};
      return {t.accent, t.accent, t.textOnPrimary};
    case bsGhost:
      if (disabled) {
        // A ghost button has no fill at rest, so a disabled one that is selected keeps the fill
        // and border to show which choice stands.
        if (selected) return {t.buttonSelectedFill, t.fieldBorder, t.controlTextDisabled};
        return {transparent, transparent, t.controlTextDisabled};
      }
      if (held) return {t.buttonSelectedFill, selected ? t.fieldBorder : transparent, t.controlText};
      if (selected) return {t.buttonSelectedFill, t.fieldBorder, t.controlText};
      if (hovered) return {t.controlHoverFill, transparent, t.controlText};
      return {transparent, transparent, t.controlText};
    default: {
      if (disabled) return {t.fieldFillDisabled, t.fieldBorder, t.controlTextDisabled};
      Color fill = t.buttonDangerFill;
      if (held) fill = darken(fill, 0.15);
      else if (hovered) fill = lighten(fill, 0.10);
      return {fill, fill, white};
    }
  }
}

bool button(UiContext& ctx, Id id, std::string_view label, const Rect& rect, int style, IconKind icon,
            bool disabled, bool selected) {
  const double s = ctx.pixelScale;
  Interaction in;
  // buttonBehavior is skipped for a disabled button, so the last item is recorded here; otherwise
  // a tooltip asked for right after would find the item before this one.
  if (disabled) {
    ctx.lastItemRect = rect;
    ctx.lastItemId = id;
  } else {
    in = buttonBehavior(ctx, id, rect, mbLeft);
  }
  const ButtonColors c = buttonColors(ctx.theme, style, in.hovered, in.held, selected, disabled);
  const double radius = cornerRadius(ctx);
  if (ctx.renderer) {
    fillRoundRect(*ctx.renderer, rect, radius, c.fill);
    if (c.border.a > 0) strokeRoundRect(*ctx.renderer, rect, radius, 1, c.border);
  }

  const double iconSize = ctx.theme.iconSize * s;
  const bool hasIcon = icon != icNone;
  const double iconPart = hasIcon ? iconSize + 4 * s : 0;
  // The text gets the width less 8 points of margin and the icon with its gap. A 100 wide button
  // without an icon at a scale of 1 leaves 92.
  const double room = rect.w - 8 * s - iconPart;
  const double lineHeight = lineHeightPx(*ctx.regularFont, fontSize(ctx));
  std::vector<std::string> lines;
  std::string one(label);
  if (!label.empty() && labelWidth(ctx, label) > room) {
    lines = wrapText(label, ctx, std::max(room, 0.0));
    // Wrapped lines are used if there are at least two and they fit the height with 4 points to
    // spare; otherwise the label is cut to one line. Two lines of 18 need 40 at a scale of 1, so a
    // 36 high rect gets the ellipsis.
    if (lines.size() < 2 || double(lines.size()) * lineHeight + 4 * s > rect.h) {
      lines.clear();
      one = ellipsize(label, ctx, std::max(room, 0.0));
    }
  }
  double contentWidth = 0;
  if (!lines.empty()) {
    for (const auto& l : lines) contentWidth = std::max(contentWidth, labelWidth(ctx, l));
  } else if (!label.empty()) {
    contentWidth = labelWidth(ctx, one);
  }
  const double both = (hasIcon && !label.empty()) ? 4 * s : 0;
  // Icon, gap and text are centred as one block, with the widest line standing for the text. An
  // icon alone has no gap and sits exactly in the middle.
  double x = rect.x + (rect.w - (contentWidth + (hasIcon ? iconSize : 0) + both)) / 2;
  if (hasIcon) {
    if (ctx.renderer) drawIcon(*ctx.renderer, icon, Rect{x, rect.y + (rect.h - iconSize) / 2, iconSize, iconSize}, c.text, 1);
    x += iconSize + 4 * s;
  }
  if (!lines.empty()) {
    const double top = rect.y + (rect.h - double(lines.size()) * lineHeight) / 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The lines share one box as wide as the widest of them and are centred within it, so the
      // block stays beside the icon.
      drawLabel(ctx, lines[i], Rect{x, top + double(i) * lineHeight, contentWidth, lineHeight}, c.text, 0.5);
    }
  } else if (!label.empty()) {
    drawLabel(ctx, one, Rect{x, rect.y, rect.w - (x - rect.x), rect.h}, c.text, 0);
  }
  if (in.hovered && !disabled) ctx.cursor = curArrow;
  if (in.clicked) {
    // Icon-only buttons pass an empty label, so the icon's name identifies them in the trail.
    addBreadcrumb("Button: " + (label.empty() ? std::string(iconName(icon)) : std::string(label)));
  }
  return in.clicked;
}

bool textButton(UiContext& ctx, std::string_view label, int style, IconKind icon, double width, bool disabled) {
  const double s = ctx.pixelScale;
  const Id id = widgetId(ctx, label);
  const bool hasIcon = icon != icNone;
  const double natural = labelWidth(ctx, label) + 24 * s + (hasIcon ? 22 * s : 0);
  const bool row = inRow(ctx);
  // Outside a row the button takes its natural width but not more than is available, with a floor
  // of 40 points: natural 200 in 150 gives 150, in 10 gives 40. In a row a width of 0 goes on to
  // the layout unchanged.
  if (width <= 0 && !row) width = std::min(natural, std::max(availableWidth(ctx), 40 * s));
  // The column is told the label plus 8 points and the icon part, the least width at which button
  // keeps the label on one line.
  if (row && !label.empty()) noteColumnWidth(ctx, natural - 16 * s);

  double height = controlHeight(ctx);
  if (!row || rowStacked(ctx)) {
    // A stacked cell is measured against the full width of the layout, since the width passed in
    // may still be 0 there.
    const double frameWidth = rowStacked(ctx) ? topLayout(ctx).rect.w : width;
    const double room = frameWidth - 8 * s - (hasIcon ? 18 * s + 4 * s : 0);
    if (!label.empty() && labelWidth(ctx, label) > room) {
      const auto lines = wrapText(label, ctx, std::max(room, 0.0));
      if (lines.size() >= 2) {
        const double lineHeight = lineHeightPx(*ctx.regularFont, fontSize(ctx));
        // The 8 points added here exceed the 4 that button demands when it tests whether the lines
        // fit, so the height reserved lets the wrapped label through.
        height = std::max(height, double(lines.size()) * lineHeight + 8 * s);
      }
    }
  }
  const Rect rect = nextItemRect(ctx, height, width);
  return button(ctx, id, label, rect, style, icon, disabled, false);
}

bool ghostIconButton(UiContext& ctx, Id id, IconKind icon, const Rect& rect, std::string_view tooltip, bool selected,
                     bool disabled) {
  const bool clicked = button(ctx, id, {}, rect, bsGhost, icon, disabled, selected);
  // Must follow button: itemTooltip is handed neither a rect nor an identity and depends on the
  // item drawn last.
  if (!tooltip.empty()) itemTooltip(ctx, tooltip);
  return clicked;
}

// ---- progress bar -------------------------------------------------------------------

void progressBar(UiContext& ctx, double fraction, std::string_view caption) {
  const double s = ctx.pixelScale;
  const Rect item = nextItemRect(ctx, 16 * s, 0);
  // NaN is caught first because clamp would let it through into the fill's width. Other values are
  // limited, so 1.7 fills the bar and -1 leaves it empty.
  const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  const Theme& t = ctx.theme;
  if (ctx.renderer) {
    Renderer& r = *ctx.renderer;
    fillRoundRect(r, item, 3 * s, t.scrollbarTrack);
    fillRoundRect(r, Rect{item.x, item.y, f * item.w, item.h}, 3 * s, t.accent);
    strokeRoundRect(r, item, 3 * s, 1, t.fieldBorder);
  }
  if (!caption.empty()) {
    // The caption is cut 10 points short of the bar, which leaves 5 on either side once it is
    // centred.
    const double size = smallFontSize(ctx);
    drawLabel(ctx, ellipsize(caption, ctx, item.w - 10 * s, size), item, t.controlText, 0.5, size);
  }
}

}  // namespace qm::ui
