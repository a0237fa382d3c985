/*
 * Runs a drop-down in one call per frame: the bar is drawn and its click toggles the popup, then,
 * while the popup is open, the list is placed, scrolled, drawn and read for a pick. comboBox wraps
 * comboBoxPick and narrows its answer to a real change. The scroll offset outlives the frame in
 * the ScrollState, which the wheel, the first opening and comboScrollbar all write. Rows are laid
 * out before wheel and thumb are read, so scrolling shows in the next frame.
 */
#include "ui/combo.h"

#include <algorithm>

#include "ui/breadcrumbs.h"
#include "ui/icons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/textfield.h"
#include "ui/tooltip.h"

namespace qm::ui {

using namespace platform;

bool comboBox(UiContext& ctx, Id id, std::int64_t& chosen, std::span<const std::string> items, const Rect& rect,
              bool disabled, std::string_view label) {
  // Saved because comboBoxPick overwrites chosen and also reports a pick of the row already
  // chosen.
  const std::int64_t before = chosen;
  return comboBoxPick(ctx, id, chosen, items, rect, disabled, label) >= 0 && chosen != before;
}

std::int64_t comboBoxPick(UiContext& ctx, Id id, std::int64_t& chosen, std::span<const std::string> items,
                          const Rect& rect, bool disabled, std::string_view label) {
  const double s = ctx.pixelScale;
  const double row = rowHeight(ctx);
  const double radius = cornerRadius(ctx);
  const Theme& t = ctx.theme;
  const auto count = static_cast<std::int64_t>(items.size());
  std::int64_t picked = -1;

  Interaction bar;
  if (!disabled) bar = buttonBehavior(ctx, id, rect, mbLeft);
  drawFieldBox(ctx, rect, bar.hovered, isPopupOpen(ctx, id), disabled);

  const bool valid = chosen >= 0 && chosen < count;
  // The conditional yields a temporary string, a copy of the item when valid, and the reference
  // keeps it alive to the end of the function. It therefore still holds the old text after a pick
  // changes chosen.
  const std::string& whole = valid ? items[static_cast<std::size_t>(chosen)] : std::string();
  // The text starts 6 points in and ends 24 before the right edge; the chevron begins 20 before
  // it, leaving a gap of 4.
  const std::string shown = ellipsize(whole, ctx, rect.w - 30 * s);
  drawLabel(ctx, shown, Rect{rect.x + 6 * s, rect.y, rect.w - 30 * s, rect.h},
            disabled ? t.controlTextDisabled : t.controlText, 0);
  // The full text is offered if it was cut, and not while the list is open.
  if (shown != whole && !isPopupOpen(ctx, id)) setTooltip(ctx, whole, rect);
  if (ctx.renderer) {
    drawIcon(*ctx.renderer, icChevronDown, Rect{rect.x + rect.w - 16 * s - 4 * s, rect.y + (rect.h - 16 * s) / 2, 16 * s, 16 * s},
             t.controlTextSecondary, 1);
  }

  bool justOpened = false;
  if (bar.clicked) {
    if (isPopupOpen(ctx, id)) {
      closePopup(ctx);
    } else {
      openPopup(ctx, id, rect);
      justOpened = true;
    }
  }
  if (!isPopupOpen(ctx, id)) return picked;

  const std::int64_t visible = std::min(count, kComboVisibleRows);
  const bool scrolls = count > kComboVisibleRows;
  const double v = scrolls ? t.scrollbarWidth * s : 0;
  Rect list{rect.x, rect.y + rect.h + 2 * s, std::max(rect.w, 120 * s), double(visible) * row + 8 * s};
  // With no room below, the list goes above the bar. If it would pass the top there too, it is
  // held 2 points from the top edge and may then cover the bar.
  if (list.y + list.h > ctx.viewHeight) {
    list.y = rect.y - list.h - 2 * s;
    if (list.y <= 2 * s) list.y = 2 * s;
  }
  setPopupRect(ctx, list);
  const std::int64_t previous = beginOverlay(ctx, list);
  if (ctx.renderer) {
    Renderer& r = *ctx.renderer;
    drawShadow(r, list, radius, 10 * s, withAlpha(t.shadow, 0.18));
    fillRoundRect(r, list, radius, t.popupFill);
    strokeRoundRect(r, list, radius, 1, t.popupBorder);
  }

  auto scroll = scrollState(ctx, id);
  const double maxOffset = double(std::max<std::int64_t>(0, count - kComboVisibleRows)) * row;
  // On opening, the chosen row is brought to the middle of the 12 visible ones. Row 20 of 40 gives
  // an offset of 14.5 rows, so it stands 5.5 rows down; row 3 would give -2.5 and is clamped to 0.
  if (justOpened && chosen >= 0) scroll->offset = std::clamp(double(chosen) * row - 5.5 * row, 0.0, maxOffset);
  // Clamped in every open frame, since the items may have become fewer since the offset was
  // stored.
  scroll->offset = std::clamp(scroll->offset, 0.0, maxOffset);
  const double y0 = list.y + 4 * s - scroll->offset;

  if (ctx.renderer) pushClip(*ctx.renderer, Rect{list.x + 1, list.y + 1, list.w - 2, list.h - 2});
  if (scrolls) {
    const double d = wheelScroll(ctx, id, list, 2 * row, 2 * s + v);
    scroll->offset = std::clamp(scroll->offset - d, 0.0, maxOffset);
  }
  // The loop may change chosen, so highlight and comparison use the value from before it.
  const std::int64_t before = chosen;
  for (std::int64_t i = 0; i < count; ++i) {
    const Rect rowRect{list.x + 3 * s, y0 + double(i) * row, list.w - 6 * s - v, row};
    // Rows wholly outside the list are skipped before buttonBehavior, so they cost no drawing and
    // take no clicks.
    if (rowRect.y + rowRect.h <= list.y || rowRect.y >= list.y + list.h) continue;
    Interaction in = buttonBehavior(ctx, indexedId(ctx, "cmbitem", std::uint64_t(i)), rowRect, mbLeft);
    if (ctx.renderer) {
      if (in.hovered) fillRoundRect(*ctx.renderer, rowRect, 3 * s, t.controlHoverFill);
      if (i == before) fillRoundRect(*ctx.renderer, rowRect, 3 * s, t.selectionFill);
    }
    const std::string& text = items[static_cast<std::size_t>(i)];
    drawLabel(ctx, text, Rect{rowRect.x + 6 * s, rowRect.y, rowRect.w - 8 * s, row}, t.controlText, 0);
    if (in.clicked) {
      if (i != before) {
        chosen = i;
        addBreadcrumb(label.empty() ? std::string("List") : "List: " + std::string(label));
      }
      picked = i;
      // The loop runs on after a pick instead of returning, so that the clip is popped and the
      // overlay ended below.
      closePopup(ctx);
    }
  }
  if (ctx.renderer) popClip(*ctx.renderer);
  if (scrolls) {
    // The track is exactly as high as the 12 visible rows, so comboScrollbar arrives at the same
    // greatest offset as the code above.
    comboScrollbar(ctx, id, *scroll, Rect{list.x + list.w - v - 2 * s, list.y + 4 * s, v, list.h - 8 * s},
                   double(count) * row);
  }
  endOverlay(ctx, previous);
  return picked;
}

void comboScrollbar(UiContext& ctx, Id comboId, ScrollState& st, const Rect& track, double contentHeight) {
  const double s = ctx.pixelScale;
  const double maxOffset = std::max(0.0, contentHeight - track.h);
  // The thumb takes the visible share of the track: 240 of 960 gives 60. The floor of 20 points
  // keeps it large enough to grab in long lists.
  const double thumbLength = std::max(20 * s, track.h * track.h / contentHeight);
  const double fraction = maxOffset > 0 ? st.offset / maxOffset : 0;
  const Rect thumb{track.x + 2 * s, track.y + (track.h - thumbLength) * fraction, track.w - 4 * s, thumbLength};
  const Id thumbId = indexedId(ctx, "cmbbar", comboId & 0x7fffffffu);
  Interaction in = buttonBehavior(ctx, thumbId, thumb, mbLeft);
  if (in.pressed) {
    st.dragging = true;
    st.dragStartY = ctx.mouseY;
    st.dragStartOffset = st.offset;
  }
  if (in.held && st.dragging) {
    const double span = track.h - thumbLength > 1 ? track.h - thumbLength : 1;
    // The offset is worked out from where the drag began, not added up frame by frame, so
    // overshooting an end loses nothing. With a track of 240, a thumb of 60 and a greatest offset
    // of 720, moving 45 pixels scrolls 45 / 180 * 720 = 180.
    st.offset = std::clamp((ctx.mouseY - st.dragStartY) / span * maxOffset + st.dragStartOffset, 0.0, maxOffset);
  } else if (!in.held) {
    st.dragging = false;
  }
  if (ctx.renderer) {
    fillRect(*ctx.renderer, track, ctx.theme.scrollbarTrack);
    fillRoundRect(*ctx.renderer, thumb, track.w / 2 - 2 * s,
                  (in.held || in.hovered) ? ctx.theme.scrollbarThumbActive : ctx.theme.scrollbarThumb);
  }
}

}  // namespace qm::ui
