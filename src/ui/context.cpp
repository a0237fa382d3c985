/*
 * Turns window events into per-frame input and runs the frame cycle around the widgets.
 * handleEvent either applies an event through takeEvent or queues it; beginFrame resets what is
 * gathered per frame and keeps last frame's overlays and focus order for comparison; endFrame
 * settles focus and text input, clears the momentary input and replays the queued events. That
 * replay has to come after the clearing, because it already fills the input of the next frame. The
 * key functions search and edit the queues between those two calls.
 */
#include "ui/context.h"

#include <algorithm>
#include <cmath>

#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::ui {

using namespace platform;

UiContextPtr newUiContext(std::shared_ptr<Window> window, RendererPtr renderer, GlyphAtlasPtr regularFont,
                          GlyphAtlasPtr boldFont) {
  auto ctx = std::make_shared<UiContext>();
  ctx->renderer = std::move(renderer);
  ctx->window = std::move(window);
  ctx->theme = buildLightTheme();
  ctx->regularFont = std::move(regularFont);
  ctx->boldFont = std::move(boldFont);
  // Without a window the context still works, at a scale of 1 and, in beginFrame, with a view of
  // zero size.
  ctx->pixelScale = ctx->window ? ctx->window->scale : 1.0;
  ctx->userScale = 1.0;
  ctx->popupLayer = kNoLayer;
  if (ctx->renderer) {
    ctx->renderer->regularAtlas = ctx->regularFont;
    ctx->renderer->boldAtlas = ctx->boldFont;
  }
  if (ctx->window) {
    std::weak_ptr<UiContext> weak = ctx;
    setTouchScrollTest(*ctx->window, [weak](double x, double y) {
      auto c = weak.lock();
      // Once the context is gone the lock gives null and the test answers false.
      return c && touchScrollHitTest(*c, x, y);
    });
  }
  return ctx;
}

// ---- event intake -----------------------------------------------------------

namespace {

// Events that change where the input after them goes.
bool redirectsInput(const InputEvent& e) {
  if (e.kind == evMouseDown) return true;
  if (e.kind != evKeyDown) return false;
  // Modifiers are not looked at, so Shift+Tab counts as well.
  return e.key == keyTab || e.key == keyEnter || e.key == keyKpEnter || e.key == keyEscape;
}

bool waitsForNextFrame(const UiContext& ctx, const InputEvent& e) {
  if (ctx.inputClosed) return true;
  // A press is placed where the pointer is when the frame draws, by the widget
  // under it, after keys may have been read elsewhere: only its own release
  // shares its frame; a move, a key, a modifier let go would come before it.
  if (ctx.pressTaken)
    return !(e.kind == evDoubleClick || (e.kind == evMouseUp && e.x == ctx.mouseX && e.y == ctx.mouseY));
  // Typing a, Tab, b in one go: the a is taken, the Tab waits because input was taken before it,
  // and the b queues behind it. A Tab that comes first is taken at once, and text after it may
  // share its frame.
  return ctx.inputTaken && redirectsInput(e);
}

void takeEvent(UiContext& ctx, const InputEvent& e) {
  const int b = e.button;
  // Guards the fixed-size button arrays; an event with another button number still moves the
  // pointer and updates the modifiers.
  const bool buttonOk = b >= 0 && b < kButtonSlots;
  switch (e.kind) {
    case evMouseMove:
      ctx.mouseX = e.x;
      ctx.mouseY = e.y;
      break;
    case evMouseDown: {
      ctx.mouseX = e.x;
      ctx.mouseY = e.y;
      if (buttonOk) {
        ctx.buttonDown[b] = true;
        // Down and pressed are kept apart so that a press and release within one frame are both
        // seen, although buttonDown is false again by then.
        ctx.buttonPressed[b] = true;
        // Both tests are strict; times are UI time, so a stall between two
        // presses counts at most one capped step per frame drawn.
        double dist = std::hypot(ctx.mouseX - ctx.lastPressX, ctx.mouseY - ctx.lastPressY);
        // Presses at 10.0 and 10.2 close together make a double click. The stored time is then set
        // to 0, so a third at 10.3 measures 10.3 seconds and starts a new pair instead of making a
        // second double click.
        if (ctx.time - ctx.lastPressTime[b] < 0.35 && dist < 4 * ctx.pixelScale) {
          ctx.buttonDoubleClicked[b] = true;
          ctx.lastPressTime[b] = 0;
        } else {
          ctx.lastPressTime[b] = ctx.time;
        }
      }
      // Stored after the distance test, which needs the previous place. The place is shared by the
      // buttons, whereas the time is kept per button.
      ctx.lastPressX = ctx.mouseX;
      ctx.lastPressY = ctx.mouseY;
      ctx.modifiers = e.mods;
      break;
    }
    case evMouseUp:
      ctx.mouseX = e.x;
      ctx.mouseY = e.y;
      if (buttonOk) {
        ctx.buttonDown[b] = false;
        ctx.buttonReleased[b] = true;
      }
      ctx.modifiers = e.mods;
      break;
    case evDoubleClick:
      if (buttonOk) ctx.buttonDoubleClicked[b] = true;
      break;
    case evWheel:
      ctx.wheelStepsX += e.wheelX;
      ctx.wheelStepsY += e.wheelY;
      ctx.modifiers = e.mods;
      break;
    case evKeyDown:
      ctx.keyQueue.push_back(KeyPress{e.key, e.mods, e.repeat});
      // Remembers how much text was queued before this press; consumeKeystroke uses it to find the
      // characters the press typed.
      ctx.keyTextAt.push_back(ctx.charQueue.size());
      if (e.key < kKeySlots) ctx.keysHeld[e.key] = true;
      ctx.modifiers = e.mods;
      if (e.key == keyTab) {
        ctx.tabPressed = true;
        ctx.tabBackward = (e.mods & modShift) != 0;
      }
      break;
    case evKeyUp:
      if (e.key < kKeySlots) ctx.keysHeld[e.key] = false;
      ctx.modifiers = e.mods;
      break;
    case evText:
      ctx.charQueue.push_back(static_cast<char32_t>(e.rune));
      break;
    case evFocusLost:
      // The releases may go to another window, so buttons and keys are let go here; otherwise they
      // would stay held after the focus returns.
      ctx.buttonDown.fill(false);
      ctx.keysHeld.fill(false);
      ctx.popupId = 0;
      break;
    case evMouseLeave:
      ctx.mouseX = kNoPointer;
      ctx.mouseY = kNoPointer;
      break;
    case evDpiChanged:
      ctx.pixelScale = e.scale * ctx.userScale;
      break;
    case evScroll:
      ctx.touchScrollX = e.x;
      ctx.touchScrollY = e.y;
      // A touch drag moves the pointer out of reach of the widgets, so they do not hover under the
      // finger; its place is kept in touchScrollX and touchScrollY instead.
      ctx.mouseX = kNoPointer;
      ctx.mouseY = kNoPointer;
      // A repeat of 0 drops the owner of the drag, while later events of the same drag keep it.
      if (e.repeat == 0) ctx.touchScrollOwner = 0;
      ctx.touchScrollDelta += e.wheelY;
      break;
    case evRotate:
      ctx.mouseX = e.x;
      ctx.mouseY = e.y;
      break;
    default:
      break;
  }
  if (e.kind == evKeyDown || e.kind == evText || e.kind == evMouseDown) ctx.inputTaken = true;
  if (e.kind == evMouseDown) ctx.pressTaken = true;
  // Enter and Escape act while the frame draws: what follows them waits.
  if (e.kind == evKeyDown && (e.key == keyEnter || e.key == keyKpEnter || e.key == keyEscape)) ctx.inputClosed = true;
}

}  // namespace

void handleEvent(UiContext& ctx, const InputEvent& e) {
  if (!ctx.heldEvents.empty() || waitsForNextFrame(ctx, e)) {
    ctx.heldEvents.push_back(e);
    return;
  }
  takeEvent(ctx, e);
}

// ---- frame cycle --------------------------------------------------------------

void beginFrame(UiContext& ctx, double dt) {
  ctx.time += dt;
  ctx.dt = dt;
  ctx.frame += 1;

  std::int64_t width = ctx.window ? ctx.window->width : 0;
  std::int64_t height = ctx.window ? ctx.window->height : 0;
  std::int64_t inset = ctx.window ? ctx.window->bottomInset : 0;
  // The inset may cover at most three quarters of the window: with a height of 800 an inset of 700
  // becomes 600 and leaves a view of 200. Negative insets count as 0.
  inset = std::clamp<std::int64_t>(inset, 0, std::max<std::int64_t>(0, (3 * height) / 4));
  ctx.viewWidth = double(width);
  ctx.windowHeight = double(height);
  ctx.viewHeight = double(height - inset);

  ctx.scrollAreaStack.clear();

  // A new focus or a changed view height starts a countdown of 8 frames, during which endFrame
  // keeps asking for another frame.
  if (ctx.focus != 0 && (ctx.focus != ctx.settledFocus || ctx.viewHeight != ctx.settledHeight)) {
    ctx.focusSettleFrames = 8;
  } else if (ctx.focus == 0) {
    ctx.focusSettleFrames = 0;
  }
  ctx.settledFocus = ctx.focus;
  ctx.settledHeight = ctx.viewHeight;

  ctx.pixelScale = (ctx.window ? ctx.window->scale : 1.0) * ctx.userScale;

  if (ctx.renderer) beginRenderFrame(*ctx.renderer, width, height);

  ctx.layoutStack.clear();
  ctx.idStack.clear();
  ctx.columnGroupCount.clear();
  ctx.stackedRows = 0;
  // The root layout covers the view without the inset, so it has to follow the size computed above
  // and the clearing of the stack.
  pushLayout(ctx, Rect{0, 0, ctx.viewWidth, ctx.viewHeight});

  // Last frame's overlays stay readable while this frame gathers its own; swapping reuses the
  // storage of both lists. The focus lists below work the same way.
  ctx.overlaysLast.swap(ctx.overlays);
  ctx.overlays.clear();

  ctx.cursor = curArrow;
  ctx.hoveredLast = ctx.hovered;
  ctx.hovered = 0;
  ctx.modalActive = false;
  ctx.wantFrame = false;
  ctx.modalWindowLast = ctx.modalWindow;
  ctx.modalWindow = 0;
  ctx.modalLayer = 0;
  ctx.textInputWanted = false;

  ctx.focusOrderLast.swap(ctx.focusOrder);
  ctx.focusOrder.clear();
  ctx.focusModalLast.swap(ctx.focusModal);
  ctx.focusModal.clear();

  startFrameInteraction(ctx);
}

void endFrame(UiContext& ctx) {
  if (ctx.focusSettleFrames > 0) {
    ctx.wantFrame = true;
    ctx.focusSettleFrames -= 1;
  }

  // A focused widget that registered last frame but not in this one has gone;
  // an identity given the focus that never registered keeps it.
  if (ctx.focus != 0) {
    auto has = [&](const std::vector<Id>& v) { return std::find(v.begin(), v.end(), ctx.focus) != v.end(); };
    // Being absent from this frame is not enough: the focus is dropped if the widget was in last
    // frame's list, so one focused before its first drawing is not lost.
    if (!has(ctx.focusOrder) && has(ctx.focusOrderLast)) ctx.focus = 0;
  }

  // A widget can ask for text input without having the focus; otherwise it follows the focus. The
  // window is told of changes, and a restart is passed on if input was already on and stays on.
  if (ctx.textInputWanted) {
    if (!ctx.textInputOn) {
      ctx.textInputOn = true;
      if (ctx.window) setTextInput(*ctx.window, true);
    } else if (ctx.textInputRestart) {
      if (ctx.window) restartTextInput(*ctx.window);
    }
  } else {
    bool want = ctx.focus != 0;
    if (want != ctx.textInputOn) {
      ctx.textInputOn = want;
      if (ctx.window) setTextInput(*ctx.window, want);
    } else if (want && ctx.textInputRestart) {
      if (ctx.window) restartTextInput(*ctx.window);
    }
  }
  ctx.textInputRestart = false;

  if (ctx.hoveredLast != ctx.hovered) ctx.hoverSince = ctx.time;

  // Done at the end of the frame, so the active widget could still see the release while it was
  // drawn.
  if (!ctx.buttonDown[mbLeft] && !ctx.buttonDown[mbMiddle] && !ctx.buttonDown[mbRight]) ctx.active = 0;

  ctx.buttonPressed.fill(false);
  ctx.buttonReleased.fill(false);
  ctx.buttonDoubleClicked.fill(false);

  ctx.scrollRegions.swap(ctx.nextScrollRegions);
  ctx.nextScrollRegions.clear();
  ctx.wheelStepsX = ctx.wheelStepsY = 0;
  ctx.touchScrollDelta = 0;

  // Copied rather than swapped, because the next beginFrame still turns this list into
  // overlaysLast.
  ctx.touchOverlays = ctx.overlays;

  ctx.keyQueue.clear();
  ctx.charQueue.clear();
  ctx.keyTextAt.clear();

  // The held events go to the next frame, as far as they may share one, and
  // that frame is drawn without waiting for more input.
  ctx.inputTaken = ctx.pressTaken = ctx.inputClosed = false;
  if (!ctx.heldEvents.empty()) {
    std::vector<InputEvent> held;
    // Moved into a local list first, since handleEvent appends to heldEvents again. From a held
    // Tab, b, Tab the first two are taken and the second Tab waits one more frame.
    held.swap(ctx.heldEvents);
    for (const InputEvent& e : held) handleEvent(ctx, e);
    ctx.wantFrame = true;
  }

  if (ctx.window) setCursor(*ctx.window, ctx.cursor);
  if (ctx.renderer) flushFrame(*ctx.renderer);
}

// ---- keys ------------------------------------------------------------------------

bool keyPressed(const UiContext& ctx, Key key, std::uint8_t mods, bool exact) {
  for (const KeyPress& k : ctx.keyQueue) {
    if (k.key != key) continue;
    // With Ctrl asked for, Ctrl+Shift matches unless exact is set; mods of 0 without exact accepts
    // any modifiers.
    if (exact ? k.mods == mods : (k.mods & mods) == mods) return true;
  }
  return false;
}

void consumeKey(UiContext& ctx, Key key) {
  // Presses queued without their place in the text (by hand) keep none.
  if (ctx.keyTextAt.size() != ctx.keyQueue.size()) ctx.keyTextAt.assign(ctx.keyQueue.size(), ctx.charQueue.size());
  // Closes the gaps in place and moves both lists in step, so the remaining presses keep their
  // order and their places in the text.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ctx.keyQueue.size(); ++i) {
    if (ctx.keyQueue[i].key == key) continue;
    ctx.keyQueue[kept] = ctx.keyQueue[i];
    ctx.keyTextAt[kept] = ctx.keyTextAt[i];
    ++kept;
  }
  ctx.keyQueue.resize(kept);
  ctx.keyTextAt.resize(kept);
}

void consumeKeystroke(UiContext& ctx, Key key) {
  // If the places do not match the presses, it is unknown which text belongs to the key, so the
  // text is left alone and just the presses go.
  if (ctx.keyTextAt.size() == ctx.keyQueue.size()) {
    // Last first, so the places of the earlier presses still hold.
    for (std::size_t i = ctx.keyQueue.size(); i-- > 0;) {
      if (ctx.keyQueue[i].key != key) continue;
      const std::size_t end = i + 1 < ctx.keyQueue.size() ? ctx.keyTextAt[i + 1] : ctx.charQueue.size();
      const std::size_t to = std::min(end, ctx.charQueue.size());
      const std::size_t from = std::min(ctx.keyTextAt[i], to);
      ctx.charQueue.erase(ctx.charQueue.begin() + std::ptrdiff_t(from), ctx.charQueue.begin() + std::ptrdiff_t(to));
      // Later places move back by what was erased. With presses F and G at 0 and 1 and the text
      // fg, consuming F removes the f and moves G to 0.
      for (std::size_t j = i + 1; j < ctx.keyTextAt.size(); ++j) ctx.keyTextAt[j] -= to - from;
    }
  }
  consumeKey(ctx, key);
}

// Either source is enough: the modifiers of the latest event that carried them, or the key itself
// still being held.
bool shiftDown(const UiContext& ctx) { return (ctx.modifiers & modShift) != 0 || ctx.keysHeld[keyShift]; }

bool ctrlDown(const UiContext& ctx) { return (ctx.modifiers & modCtrl) != 0 || ctx.keysHeld[keyCtrl]; }

// Takes effect in this frame's endFrame, which clears the flag even if text input was off.
void requestTextInputRestart(UiContext& ctx) { ctx.textInputRestart = true; }

}  // namespace qm::ui
