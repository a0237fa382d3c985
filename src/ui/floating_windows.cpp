/*
 * Runs a floating window through one frame: floatingWindow places and fits it, draws its frame,
 * handles dragging, resizing and closing, and opens the content; the caller draws the content and
 * perhaps a footer; endWindow unwinds it. A PanelFrame on ctx.panelStack links these calls within
 * the frame, while WindowState lasts between frames. The content and footer heights measured in
 * one frame decide scrolling and size in the next, so a change in content takes effect a frame
 * late. Ids, layouts and clips are popped in the reverse of the order they were pushed, which is
 * why the calls must stay balanced.
 */
#include "ui/floating_windows.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/breadcrumbs.h"
#include "ui/buttons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::ui {

using namespace platform;

// Contents:
//   placement and fitting
//   floatingWindow
//   content, footer and end

namespace {

std::string named(std::string_view prefix, std::string_view name) {
  std::string s(prefix);
  s += name;
  return s;
}

// Without a renderer the layer reads as 0 and layerTo does nothing, so the layout and input code
// also runs with no drawing target.
std::int64_t layerNow(const UiContext& ctx) { return ctx.renderer ? currentLayer(*ctx.renderer) : 0; }
void layerTo(UiContext& ctx, std::int64_t layer) {
  if (ctx.renderer) setLayer(*ctx.renderer, std::max<std::int64_t>(0, layer));
}

// Bounds first, the upper one winning when they cross (a window larger than
// the screen stays anchored at the top left).
double bounded(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The layer a window began on, kept beside its scroll state so that its end
// can return there whatever was drawn inside it.
struct WindowLayerState : WidgetState {
  std::int64_t beganOn = 0;
};

// The key mixes a suffix into scrollId so that this state has a slot apart from the one scrollId
// itself names. An empty slot, or one holding another state type, is given a fresh state.
std::shared_ptr<WindowLayerState> layerState(UiContext& ctx, Id scrollId) {
  auto& slot = ctx.states[mixId(scrollId, "\x01layer")];
  auto st = std::dynamic_pointer_cast<WindowLayerState>(slot);
  if (!st) {
    st = std::make_shared<WindowLayerState>();
    slot = st;
  }
  return st;
}

// The inner max keeps the upper bound from going below 0, which std::clamp requires. A window
// larger than the view therefore lands at 0 and overhangs on the right or at the bottom.
void clampOnScreen(const UiContext& ctx, Rect& r) {
  r.x = std::clamp(r.x, 0.0, std::max(0.0, ctx.viewWidth - r.w));
  r.y = std::clamp(r.y, 0.0, std::max(0.0, ctx.viewHeight - r.h));
}

// ---- placement and fitting ---------------------------------------------------------

void fitResizable(UiContext& ctx, WindowState& ws) {
  // While ws.fitted is set, the size is worked out afresh from savedRect each time, so repeated
  // shrinking never compounds. With s = 1, a view 500 wide and a saved width of 600, availW is 484
  // and the window becomes 484 wide at x = 8.
  const double s = ctx.pixelScale;
  const double availW = ctx.viewWidth - 16 * s, availH = ctx.viewHeight - 16 * s;
  Rect& r = ws.rect;
  if (r.w > availW || ws.fitted) {
    if (!ws.fitted) {
      ws.savedRect = r;
      ws.fitted = true;
    }
    // Both dimensions must fit before the saved rectangle, position included, comes back; the
    // caller then clamps it to the screen.
    if (ws.savedRect.w <= availW && ws.savedRect.h <= availH) {
      r = ws.savedRect;
      ws.fitted = false;
    } else {
      r.w = std::min(ws.savedRect.w, std::max(availW, 200 * s));
      r.h = std::min(ws.savedRect.h, std::max(availH, 120 * s));
      r.x = std::round((ctx.viewWidth - r.w) * 0.5);
      if (!ws.movedByUser) r.y = std::max(8 * s, std::round((ctx.viewHeight - r.h) * 0.4));
    }
  }
  // Too much height alone does not enter the fitted state: the window is just made lower, and no
  // rectangle is saved to restore.
  if (r.h > availH) r.h = std::max(availH, 120 * s);
  if (r.w > availW) r.w = std::max(availW, 200 * s);
}

void fitFixed(UiContext& ctx, WindowState& ws, double width, double height) {
  const double s = ctx.pixelScale;
  const double availW = ctx.viewWidth - 16 * s, availH = ctx.viewHeight - 16 * s;
  Rect& r = ws.rect;
  const bool over = width > availW;
  // Read before r.w is overwritten; the last branch needs the old width to notice that the asked
  // size has changed.
  const double widthBefore = r.w;
  r.w = over ? std::max(availW, 200 * s) : width;
  double h = height;
  if (over && ws.contentHeight > 0) {
    // A window narrowed below its asked width may need more height for the same content, so it
    // grows to hold what was measured last: title bar, content, padding above and below, and
    // footer. It never gets lower than asked here; the limit of the view is applied next.
    h = std::max(height, std::ceil(32 * s + ws.contentHeight + 2 * padding(ctx) + ws.footerHeight));
  }
  if (h > availH) h = std::max(availH, 120 * s);
  r.h = h;
  auto recentre = [&] {
    if (ws.movedByUser) return;
    r.x = std::round((ctx.viewWidth - r.w) * 0.5);
    r.y = std::round((ctx.viewHeight - r.h) * 0.4);
  };
  if (over) {
    // When the window is too wide, x is centred even after the user moved it, and only y keeps the
    // user's choice.
    r.x = std::round((ctx.viewWidth - r.w) * 0.5);
    if (!ws.movedByUser) r.y = std::max(8 * s, std::round((ctx.viewHeight - r.h) * 0.4));
    ws.fitted = true;
  } else if (ws.fitted) {
    // The screen settles over a few frames after it widens: re-centre in four.
    ws.fitted = false;
    ws.recentreFrames = 3;
    recentre();
  } else if (ws.recentreFrames > 0) {
    ws.recentreFrames -= 1;
    recentre();
  } else if (r.w != widthBefore) {
    // Asked at another size since it was placed (the App scale changed while
    // it was closed): centred again rather than left where the old size was.
    recentre();
  }
}

// The title fill is taller than the 32 * s bar by the corner radius, so its rounded lower corners
// fall below the bar's bottom line. The label ends 48 * s before the right edge, clear of the
// close button, which starts at 30 * s.
void drawFrame(UiContext& ctx, const Rect& r, std::string_view title) {
  const double s = ctx.pixelScale;
  const Theme& t = ctx.theme;
  if (ctx.renderer) {
    Renderer& rd = *ctx.renderer;
    drawShadow(rd, r, 6 * s, 20 * s, t.shadow);
    fillRoundRect(rd, r, 6 * s, t.windowFill);
    strokeRoundRect(rd, r, 6 * s, 1, t.windowBorder);
    fillRoundRect(rd, Rect{r.x, r.y, r.w, 38 * s}, 6 * s, t.windowTitleFill);
    fillRect(rd, Rect{r.x, r.y + 32 * s - 1, r.w, 1}, t.windowBorder);
  }
  drawLabel(ctx, title, Rect{r.x + 12 * s, r.y, r.w - 60 * s, 32 * s}, t.windowTitleText, 0, fontSize(ctx), true);
}

void beginContent(UiContext& ctx, std::string_view name, const std::shared_ptr<WindowState>& ws, Id scrollId,
                  bool justOpened) {
  const double s = ctx.pixelScale;
  const double pad = padding(ctx);
  const Rect r = ws->rect;
  PanelFrame p;
  p.name = std::string(name);
  p.window = ws;
  p.contentX = r.x + pad;
  p.contentY = r.y + 32 * s + pad;
  p.contentWidth = r.w - 2 * pad;
  p.innerHeight = r.h - 32 * s - 2 * pad;
  p.justOpened = justOpened;
  p.scrollId = scrollId;
  p.fitted = ws->fitted;
  // The footer height is the one recorded in the previous frame, as this frame's footer has not
  // been drawn yet. The floor of 20 * s keeps the area from vanishing in a very low window.
  const double contentHeight = std::max(20 * s, p.innerHeight - ws->footerHeight);
  const Rect area{p.contentX, p.contentY, p.contentWidth, contentHeight};

  if (justOpened) {
    auto st = scrollState(ctx, scrollId);
    st->offset = 0;
    st->dragging = false;
  }
  // Decided from the last measurement. The half pixel of slack keeps rounding from turning
  // scrolling on for content that just fits; after a fresh placement contentHeight is 0, so the
  // measuring frame never scrolls.
  p.scrolling = ws->contentHeight > contentHeight + 0.5;
  if (p.scrolling) {
    const Rect visible = beginScrollArea(ctx, named("win", name), area, transparent, false);
    p.contentRect = Rect{area.x, topLayout(ctx).rect.y, visible.w, contentHeight};
  } else {
    // Without a footer the clip reaches through the padding to the window's bottom edge; with one
    // it stops where the footer starts. For s = 1, pad 12, height 200 and a footer of 40, it ends
    // 44 + 104 = 148 below the window's top, the same value beginWindowFooter gets for its top.
    const double bottomPad = ws->footerHeight > 0 ? 0 : pad;
    if (ctx.renderer) {
      pushClip(*ctx.renderer, Rect{r.x + 1, r.y + 32 * s, r.w - 2, area.y + contentHeight + bottomPad - r.y - 32 * s});
    }
    pushLayout(ctx, area);
    pushId(ctx, named("scrollwin", name));
    p.contentRect = area;
  }
  pushId(ctx, named("win", name));
  // Resolved after the window's ids are pushed, so the label is looked up among the window's own
  // widgets, and cleared so that focus is set once.
  if (!ws->focusLabel.empty()) {
    setFocus(ctx, widgetId(ctx, ws->focusLabel));
    ws->focusLabel.clear();
  }
  ctx.panelStack.push_back(std::move(p));
}

// Ends the content of the innermost panel and measures it.
void closeContent(UiContext& ctx, PanelFrame& p) {
  // Undoes beginContent in reverse, so p.scrolling must still hold the value chosen there: the two
  // branches pushed different things. The height stored here feeds fitWindowHeight and the next
  // frame's scrolling decision.
  popId(ctx);
  if (p.scrolling) {
    endScrollArea(ctx, named("win", p.name));
    p.window->contentHeight = scrollState(ctx, p.scrollId)->contentHeight;
  } else {
    popId(ctx);
    LayoutFrame f = popLayoutOnly(ctx);
    if (ctx.renderer) popClip(*ctx.renderer);
    p.window->contentHeight = std::max(f.bottom, f.nextY) - f.rect.y;
  }
}

}  // namespace

// ---- floatingWindow -------------------------------------------------------------------

bool floatingWindow(UiContext& ctx, std::string_view name, std::string_view title,
                    const std::shared_ptr<WindowState>& state, double width, double height, bool modal,
                    bool closable, bool resizable, bool dim) {
  // A null state counts as closed. Nothing has been pushed at either return of false, which is why
  // endWindow must not follow one.
  if (!state || !state->open) return false;
  WindowState& ws = *state;
  const double s = ctx.pixelScale;
  const double uiW = ctx.viewWidth, usableH = ctx.viewHeight;

  // In a view too small to be useful, an unplaced window waits instead of being centred badly, and
  // one already placed is drawn where it was, neither fitted nor clamped.
  const bool big = uiW >= 160 * s && usableH >= 120 * s;
  if (!big && (!ws.placed || ws.rect.w <= 0)) return false;
  if (big && (!ws.placed || ws.rect.w <= 0)) {
    addBreadcrumb(named("Window: ", title));
    // Of the free height, 40% goes above the window: with 800 available and a height of 300, y is
    // 200 and 300 remain below.
    ws.rect = Rect{std::round((uiW - width) * 0.5), std::round((usableH - height) * 0.4), width, height};
    ws.placed = true;
    ws.placedForWidth = uiW;
    ws.placedForHeight = ctx.windowHeight;
    if (resizable) ws.fitted = false;
    ws.contentHeight = 0;
  }
  if (big) {
    if (resizable) fitResizable(ctx, ws);
    else fitFixed(ctx, ws, width, height);
    // The window changed size since the dialog was centred in it (while the
    // dialog was open or closed): centred again, unless the user (or the
    // caller) placed it. An on-screen keyboard's share of the height moves
    // nothing.
    if (ws.placedForWidth > 0 && (ws.placedForWidth != uiW || ws.placedForHeight != ctx.windowHeight) &&
        !ws.movedByUser && !ws.fitted) {
      ws.rect.x = std::round((uiW - ws.rect.w) * 0.5);
      ws.rect.y = std::round((usableH - ws.rect.h) * 0.4);
      ws.placedForWidth = uiW;
      ws.placedForHeight = ctx.windowHeight;
    }
    clampOnScreen(ctx, ws.rect);
  }

  // Frames count from 1, so 0 means never drawn (also in the program's first frame).
  const bool justOpened = ws.lastFrame == 0 || ws.lastFrame != ctx.frame - 1;
  if (justOpened) ctx.wantFrame = true;  // show it next frame without waiting for input
  // A frame that does not get here leaves a gap in the count, so the next call treats the window
  // as just opened: hidden for one frame and scrolled back to the top.
  ws.lastFrame = ctx.frame;

  const Id id = widgetId(ctx, named("win", name));
  const Id scrollId = widgetId(ctx, named("scrollwin", name));
  const std::int64_t base = layerNow(ctx);
  // Recorded before the modal branch raises the layer, as endWindow returns to this value.
  layerState(ctx, scrollId)->beganOn = base;
  if (modal) {
    // A second modal window of the frame goes above the first one's window.
    const std::int64_t L = ctx.modalActive ? std::max(base, ctx.modalLayer + 2) : base;
    // Starting from base 0, the first modal window has its backdrop on layer 1 and itself on 2. A
    // second one in the same frame gets L = 1 + 2 = 3, so backdrop 4 and window 5, which covers
    // the first window too.
    layerTo(ctx, L + 1);
    const Rect screen{0, 0, uiW, ctx.windowHeight};
    // The dimming waits until the window itself is visible, but the overlay rectangle below is
    // added from the first frame.
    if (!justOpened && dim && ctx.renderer) fillRect(*ctx.renderer, screen, rgba(0, 0, 0, 0.25));
    addOverlayRect(ctx, screen);
    ctx.modalActive = true;
    ctx.modalLayer = L + 1;
    ctx.modalWindow = id;
  }
  beginOverlay(ctx, ws.rect);  // the window's own layer: L + 2 when modal, base + 1 otherwise
  // This empty clip hides the measuring frame. It stays pushed through the caller's content until
  // endWindow pops it, guided by justOpened in the PanelFrame.
  if (justOpened && ctx.renderer) pushClip(*ctx.renderer, Rect{0, 0, 0, 0});

  drawFrame(ctx, ws.rect, title);

  // Title bar drag; the close button and the grip are outside its area.
  Rect& r = ws.rect;
  Interaction drag = buttonBehavior(ctx, widgetId(ctx, named("windrag", name)), Rect{r.x, r.y, r.w - 36 * s, 32 * s});
  if (drag.pressed) {
    ws.dragging = true;
    ws.grabOffsetX = ctx.mouseX - r.x;
    ws.grabOffsetY = ctx.mouseY - r.y;
  }
  if (ws.dragging && ctx.buttonDown[mbLeft]) {
    const double nx = ctx.mouseX - ws.grabOffsetX, ny = ctx.mouseY - ws.grabOffsetY;
    // Only a real change of position counts as a move; a plain click on the title bar leaves
    // automatic centring in force.
    if (nx != r.x || ny != r.y) ws.movedByUser = true;
    r.x = nx;
    r.y = ny;
    if (big) clampOnScreen(ctx, r);
  }
  if (!ctx.buttonDown[mbLeft]) ws.dragging = false;

  if (resizable) {
    const Rect grip{r.x + r.w - 16 * s, r.y + r.h - 16 * s, 16 * s, 16 * s};
    Interaction in = buttonBehavior(ctx, widgetId(ctx, named("wingrip", name)), grip);
    if (in.pressed) {
      // Here the offsets run from the mouse to the bottom right corner, so the corner does not
      // jump to the pointer when the grip is pressed.
      ws.grabOffsetX = r.x + r.w - ctx.mouseX;
      ws.grabOffsetY = r.y + r.h - ctx.mouseY;
    }
    Color colour = ctx.theme.controlTextSecondary;
    if (in.held) {
      // The least width is 200 * s or half the asked width, whichever is larger, and the most is
      // what remains to the right of r.x. Asked at 600 in a view of 1000 with r.x = 100, it ranges
      // from 300 to 900.
      r.w = bounded(ctx.mouseX + ws.grabOffsetX - r.x, std::max(200 * s, width * 0.5), std::max(200 * s, uiW - r.x));
      r.h = bounded(ctx.mouseY + ws.grabOffsetY - r.y, std::max(120 * s, height * 0.5),
                    std::max(120 * s, usableH - r.y));
      ctx.cursor = curSizeNWSE;
      colour = ctx.theme.accent;
    } else if (in.hovered) {
      ctx.cursor = curSizeNWSE;
    }
    if (ctx.renderer) {
      for (int i = 1; i <= 3; ++i) {
        drawLineXY(*ctx.renderer, r.x + r.w - 4 * i * s, r.y + r.h - 3 * s, r.x + r.w - 3 * s, r.y + r.h - 4 * i * s, 1,
                   colour);
      }
    }
  }

  if (closable && button(ctx, widgetId(ctx, named("winclose", name)), {},
                         Rect{r.x + r.w - 30 * s, r.y + 4 * s, 24 * s, 24 * s}, bsGhost, icClose)) {
    // The function still goes on and returns true, so the content is drawn and endWindow is due in
    // this frame; the next call returns false.
    ws.open = false;
  }

  if (modal && keyPressed(ctx, keyEscape, 0, false) && (ctx.modalWindowLast == 0 || ctx.modalWindowLast == id)) {
    ws.open = false;
    // Consumed so that one key press does not also close another window drawn later in the frame.
    consumeKey(ctx, keyEscape);
  }

  popLayout(ctx);
  beginContent(ctx, name, state, scrollId, justOpened);
  return true;
}

// ---- content, footer and end ------------------------------------------------------------

double fitWindowHeight(UiContext& ctx, const WindowState& ws, double maxHeight) {
  if (ws.contentHeight <= 0) return maxHeight;
  const double s = ctx.pixelScale;
  // The inverse of the height sums in beginContent. With s = 1, content 200, padding 12 and footer
  // 40 this gives 296; there 296 - 32 - 24 - 40 leaves exactly 200, so nothing scrolls.
  return std::min(maxHeight, std::ceil(32 * s + ws.contentHeight + 2 * padding(ctx) + ws.footerHeight));
}

void beginWindowFooter(UiContext& ctx, double height) {
  // A second call for the same window does nothing, because the content may be closed only once.
  if (ctx.panelStack.empty() || ctx.panelStack.back().footerBegun) return;
  PanelFrame& p = ctx.panelStack.back();
  closeContent(ctx, p);
  WindowState& ws = *p.window;
  const double sp = spacing(ctx);
  if (height <= 0) height = controlHeight(ctx) + 2 * sp;
  // minFooterHeight comes from endWindow's measurement in an earlier frame and makes room for
  // buttons that did not fit the asked height.
  const double footer = std::max(height, ws.minFooterHeight);
  ws.footerHeight = footer;
  ws.footerRows = ctx.stackedRows;
  const double top = p.contentY + p.innerHeight - footer;
  if (p.scrolling && ctx.renderer) fillRect(*ctx.renderer, Rect{p.contentX, top, p.contentWidth, 1}, ctx.theme.windowBorder);
  pushLayout(ctx, Rect{p.contentX, top + sp, p.contentWidth, footer - sp});
  pushId(ctx, named("winfooter", p.name));
  p.footerBegun = true;
}

void endWindow(UiContext& ctx) {
  if (ctx.panelStack.empty()) {
    // Unbalanced call: undo what a window would have pushed.
    popId(ctx);
    popLayoutOnly(ctx);
    const std::int64_t layer = layerNow(ctx);
    // A modal window sits two layers above its start, backdrop and window, and any other sits one
    // above.
    layerTo(ctx, layer - ((ctx.modalActive && layer >= ctx.modalLayer + 1) ? 2 : 1));
    return;
  }
  PanelFrame p = std::move(ctx.panelStack.back());
  ctx.panelStack.pop_back();
  WindowState& ws = *p.window;
  if (p.footerBegun) {
    popId(ctx);
    LayoutFrame f = popLayoutOnly(ctx);
    // The footer's layout starts one spacing below the footer's top, so that spacing is added back
    // to get the full height.
    const double measured = std::ceil(spacing(ctx) + std::max(f.nextY, f.bottom) - f.rect.y);
    // stackedRows having grown since the footer began means rows were stacked inside it.
    // Otherwise, unless the window is fitted, the minimum drops to 0 and the footer returns to its
    // asked height.
    ws.minFooterHeight = (ws.fitted || ctx.stackedRows > ws.footerRows) ? measured : 0;
  } else {
    closeContent(ctx, p);
    // Gives the space back when a window stops drawing a footer.
    ws.footerHeight = 0;
  }
  if (p.justOpened && ctx.renderer) popClip(*ctx.renderer);
  // Set outright instead of stepping down, so layers raised by the content do not leak into what
  // is drawn next.
  layerTo(ctx, layerState(ctx, p.scrollId)->beganOn);
}

Rect contentRect(UiContext& ctx) {
  if (ctx.panelStack.empty()) return layoutRect(ctx);
  // Stays the content's rectangle even while the footer is being drawn.
  return ctx.panelStack.back().contentRect;
}

}  // namespace qm::ui
