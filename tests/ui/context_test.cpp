// The frame cycle and event intake, driven by synthetic events.
#include "ui/context.h"

#include <gtest/gtest.h>

#include "ui/support/ui_harness.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

// The steps of 0.25 have exact binary values, so three of them sum to exactly 0.75 and the clock
// can be compared with EXPECT_EQ rather than a tolerance.
TEST(Frame, ClockAndCounterAdvanceByTheGivenSteps) {
  Harness h;
  h.step = 0.25;
  h.frames(3, nullptr);
  EXPECT_EQ(h.ctx->time, 0.75);
  EXPECT_EQ(h.ctx->dt, 0.25);
  EXPECT_EQ(h.ctx->frame, 3);
}

// In a window 600 high the inset takes effect only between 0 and 450: 450 leaves 150, 10000 leaves
// the same 150, and -20 counts as 0. windowHeight keeps the full 600 in each case.
TEST(Frame, ViewSizeFollowsTheWindowLessItsClampedInset) {
  struct Case {
    std::int64_t inset;
    double wantHeight;
  };
  const Case cases[] = {{0, 600}, {100, 500}, {450, 150}, {10000, 150}, {-20, 600}};
  for (const auto& c : cases) {
    Harness h(800, 600);
    h.window->bottomInset = c.inset;
    h.frame(nullptr);
    EXPECT_EQ(h.ctx->viewWidth, 800);
    EXPECT_EQ(h.ctx->windowHeight, 600);
    EXPECT_EQ(h.ctx->viewHeight, c.wantHeight) << c.inset;
  }
}

// The user's factor of 2 stays in force when the window's own scale changes: 1.5 * 2 gives 3.0,
// then 1.25 * 2 gives 2.5. The second value is checked with no frame in between, so the event
// itself must update pixelScale.
TEST(Frame, PixelScaleIsWindowScaleTimesUserScale) {
  Harness h(800, 600, 1.5);
  h.ctx->userScale = 2;
  h.frame(nullptr);
  EXPECT_EQ(h.ctx->pixelScale, 3.0);
  InputEvent dpi;
  dpi.kind = evDpiChanged;
  dpi.scale = 1.25;
  h.send(dpi);
  EXPECT_EQ(h.ctx->pixelScale, 2.5);
}

// Presses at UI times t1 and t2 (exactly representable steps) and positions.
struct PressCase {
  const char* name;
  double gap;  // seconds between the presses
  double dx;   // distance in units of pixelScale
  bool wantDouble;
};

// A second press counts only if it is close in both time and place: 0.3 s and 3 px pass, while
// 0.35 s at the same spot or exactly 4 px after 0.1 s fails.
TEST(Frame, DoubleClickNeedsBothTestsStrictly) {
  const PressCase cases[] = {
      {"0.3 s, 3 px", 0.3, 3, true},
      {"0.35 s", 0.35, 0, false},
      {"exactly 4 px", 0.1, 4, false},
      {"0.5 s", 0.5, 0, false},
  };
  for (const auto& c : cases) {
    Harness h(800, 600, 1.5);
    // A long first step moves the clock off 0, the value lastPressTime is also reset to after a
    // double click.
    h.step = 1.0;
    h.frame(nullptr);  // UI time 1.0
    const double s = h.ctx->pixelScale;
    h.press(100, 100);
    h.release(100, 100);
    EXPECT_FALSE(h.ctx->buttonDoubleClicked[mbLeft]) << c.name;
    h.step = c.gap;
    h.frame(nullptr);
    // The distance grows with the pixel scale: at 1.5, a dx of 3 moves the pointer 4.5 and a dx of
    // 4 moves it 6. The flag is read before the next frame, since the end of a frame clears it.
    h.press(100 + c.dx * s, 100);
    EXPECT_EQ(h.ctx->buttonDoubleClicked[mbLeft], c.wantDouble) << c.name;
  }
}

// The presses fall at UI times 1.0, 1.25 and 1.35. The third is only 0.1 s after the second and at
// the same spot, so it would count as a double click if the second had left its time behind.
TEST(Frame, ThirdQuickPressIsNotAnotherDoubleClick) {
  Harness h;
  h.step = 1.0;
  h.frame(nullptr);
  h.press(50, 50);
  h.release(50, 50);
  h.step = 0.25;
  h.frame(nullptr);
  h.press(50, 50);
  h.release(50, 50);
  bool second = false;
  // The flag has to be read inside the frame, because it is already cleared when h.frame returns.
  h.frame([&](UiContext& ctx) { second = ctx.buttonDoubleClicked[mbLeft]; });
  EXPECT_TRUE(second);
  EXPECT_EQ(h.ctx->lastPressTime[mbLeft], 0);
  h.step = 0.1;
  h.frame(nullptr);
  h.press(50, 50);
  EXPECT_FALSE(h.ctx->buttonDoubleClicked[mbLeft]);
}

// The right press comes 0.125 s after the left one at the same point, near enough for a double
// click had both been the same button.
TEST(Frame, DoubleClickIsKeptPerButton) {
  Harness h;
  h.step = 1.0;
  h.frame(nullptr);
  h.press(50, 50, mbLeft);
  h.step = 0.125;
  h.frame(nullptr);
  h.press(50, 50, mbRight);
  EXPECT_FALSE(h.ctx->buttonDoubleClicked[mbRight]);
  // A double click reported by the window sets the flag directly, with no earlier press of that
  // button.
  InputEvent e;
  e.kind = evDoubleClick;
  e.button = mbMiddle;
  h.send(e);
  EXPECT_TRUE(h.ctx->buttonDoubleClicked[mbMiddle]);
  h.frame(nullptr);
  EXPECT_FALSE(h.ctx->buttonDoubleClicked[mbMiddle]);  // cleared by endFrame
}

// Without exact, the modifiers asked for must be present and others may be too: Ctrl+Shift+A
// answers to Ctrl+A. With exact, the two sets must be equal. Asking for a modifier that was not
// held fails either way.
TEST(Frame, KeyPressedWithAndWithoutExactModifiers) {
  Harness h;
  h.key(keyA, modCtrl | modShift);
  h.key(keyB, 0);
  struct Case {
    Key key;
    std::uint8_t mods;
    bool exact;
    bool want;
  };
  const Case cases[] = {
      {keyA, modCtrl, false, true},           {keyA, modCtrl, true, false},
      {keyA, modCtrl | modShift, true, true}, {keyA, modAlt, false, false},
      {keyB, 0, true, true},                  {keyB, modCtrl, false, false},
      {keyC, 0, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keyPressed(*h.ctx, c.key, c.mods, c.exact), c.want) << int(c.key) << " " << int(c.mods);
  // Consuming drops the presses of that key from the queue and leaves those of other keys. The
  // held state is separate: it outlasts the frame and ends with the key-up event.
  consumeKey(*h.ctx, keyA);
  EXPECT_FALSE(keyPressed(*h.ctx, keyA, 0, false));
  EXPECT_TRUE(keyPressed(*h.ctx, keyB, 0, false));
  EXPECT_TRUE(h.ctx->keysHeld[keyA]);  // consuming a press does not release the key
  h.frame(nullptr);
  EXPECT_TRUE(h.ctx->keyQueue.empty());
  EXPECT_TRUE(h.ctx->keysHeld[keyB]);
  h.keyUp(keyB);
  EXPECT_FALSE(h.ctx->keysHeld[keyB]);
}

TEST(Frame, AConsumedKeystrokeTakesTheTextItTypedAndNoOther) {
  // Each press's text follows it: "x", then N typing "n", then "R" typed by
  // its own press and "ent" typed without one (an input method's text).
  Harness h;
  auto text = [&](char32_t r) {
    InputEvent t;
    t.kind = evText;
    t.rune = r;
    h.send(t);
  };
  h.key(keyX, 0);
  text(U'x');
  h.key(keyN, 0);
  text(U'n');
  h.key(keyR, modShift);
  // The loop also visits the literal's terminating zero, which the test on r keeps out of the
  // queue.
  for (char32_t r : U"Rent") if (r) text(r);
  h.key(keyN, 0);  // a second press of N in the frame, its text lost on the way
  // Both presses of N go, but only the "n" that followed the first; the "n" in "Rent" belongs to
  // R's press. Removing it moves the start of R's text from index 1 + 1 = 2 to 1.
  consumeKeystroke(*h.ctx, keyN);
  EXPECT_EQ(std::u32string(h.ctx->charQueue.begin(), h.ctx->charQueue.end()), U"xRent");
  EXPECT_FALSE(keyPressed(*h.ctx, keyN, 0, false));
  EXPECT_TRUE(keyPressed(*h.ctx, keyX, 0, false));
  EXPECT_TRUE(keyPressed(*h.ctx, keyR, 0, false));
  // The places of the presses left still hold: R's text goes with R.
  consumeKeystroke(*h.ctx, keyR);
  // All of "Rent" goes, since text without a press of its own counts with the press before it.
  EXPECT_EQ(std::u32string(h.ctx->charQueue.begin(), h.ctx->charQueue.end()), U"x");
}

// Either source is enough: Shift is held as a key with no modifier bits, and Ctrl is set as a
// modifier bit with no Ctrl key pressed.
TEST(Frame, ShiftAndCtrlFromModifiersOrHeldKeys) {
  Harness h;
  EXPECT_FALSE(shiftDown(*h.ctx));
  h.key(keyShift, 0);
  EXPECT_TRUE(shiftDown(*h.ctx));
  EXPECT_FALSE(ctrlDown(*h.ctx));
  h.press(10, 10);
  h.ctx->modifiers = modCtrl;
  EXPECT_TRUE(ctrlDown(*h.ctx));
}

TEST(Frame, TypedCharactersLastOneFrame) {
  Harness h;
  InputEvent t;
  t.kind = evText;
  t.rune = 0x20AC;
  h.send(t);
  std::vector<char32_t> seen;
  // The queue is copied during the frame, as it is emptied by the time the next one runs.
  h.frame([&](UiContext& ctx) { seen = ctx.charQueue; });
  EXPECT_EQ(seen, std::vector<char32_t>{U'\u20AC'});
  h.frame([&](UiContext& ctx) { EXPECT_TRUE(ctx.charQueue.empty()); });
}

// The wheel event's own position (500, 500) is ignored, so hover stays where the last move put it.
TEST(Frame, WheelKeepsThePointerAndMouseLeaveRemovesIt) {
  Harness h;
  h.move(120, 80);
  InputEvent w;
  w.kind = evWheel;
  w.x = 500;
  w.y = 500;
  w.wheelY = -2;
  w.wheelX = 1;
  h.send(w);
  EXPECT_EQ(h.ctx->mouseX, 120);
  EXPECT_EQ(h.ctx->mouseY, 80);
  EXPECT_EQ(h.ctx->wheelStepsY, -2);
  EXPECT_EQ(h.ctx->wheelStepsX, 1);
  h.frame(nullptr);
  EXPECT_EQ(h.ctx->wheelStepsY, 0);

  InputEvent leave;
  leave.kind = evMouseLeave;
  h.send(leave);
  EXPECT_EQ(h.ctx->mouseX, kNoPointer);
  EXPECT_EQ(h.ctx->mouseY, kNoPointer);
  Interaction in;
  // The button covers the whole 800 by 600 window, so only a pointer that is truly gone leaves it
  // unhovered.
  h.frame([&](UiContext& ctx) { in = buttonBehavior(ctx, 5, Rect{0, 0, 800, 600}); });
  EXPECT_FALSE(in.hovered);
}

// Buttons, held keys and the popup are dropped as soon as the event arrives; the active widget is
// released only by the next frame.
TEST(Frame, FocusLossEndsADragAndClosesThePopup) {
  Harness h;
  const Rect r{10, 10, 100, 30};
  h.move(20, 20);
  h.press(20, 20);
  h.key(keyShift);
  h.frame([&](UiContext& ctx) {
    buttonBehavior(ctx, 9, r);
    openPopup(ctx, 1234, r);
  });
  EXPECT_EQ(h.ctx->active, 9u);
  InputEvent lost;
  lost.kind = evFocusLost;
  h.send(lost);
  EXPECT_FALSE(h.ctx->buttonDown[mbLeft]);
  EXPECT_FALSE(h.ctx->keysHeld[keyShift]);
  EXPECT_EQ(h.ctx->popupId, 0u);
  EXPECT_EQ(h.ctx->active, 9u);  // until the frame ends
  h.frame(nullptr);
  EXPECT_EQ(h.ctx->active, 0u);
}

// Text input is switched on once, when it is first wanted, and not again on later frames. A field
// that was registered with addFocusable and then is not drawn loses both the focus and the text
// input.
TEST(Frame, FocusedWidgetThatStopsBeingDrawnLosesFocusAndTextInput) {
  Harness h;
  const Id field = 4242;
  bool draw = true;
  auto screen = [&](UiContext& ctx) {
    if (draw) {
      addFocusable(ctx, field);
      if (isFocused(ctx, field)) ctx.textInputWanted = true;
    }
  };
  h.frame(screen);
  setFocus(*h.ctx, field);
  const std::int64_t before = h.window->textInputCount;
  h.frame(screen);
  EXPECT_TRUE(h.ctx->textInputOn);
  EXPECT_EQ(h.window->textInputCount, before + 1);
  h.frame(screen);
  EXPECT_EQ(h.window->textInputCount, before + 1) << "already on: not turned on again";
  draw = false;
  h.frame(screen);
  EXPECT_EQ(h.ctx->focus, 0u);
  EXPECT_FALSE(h.ctx->textInputOn);
}

// Identity 99 is never passed to addFocusable, so its absence from a frame does not count as a
// widget that vanished.
TEST(Frame, FocusGivenToAnUnregisteredIdentityIsKept) {
  Harness h;
  h.frame(nullptr);
  setFocus(*h.ctx, 99);
  h.frames(2, nullptr);
  EXPECT_EQ(h.ctx->focus, 99u);
  EXPECT_TRUE(h.ctx->textInputOn) << "a focus with no field asks for text input";
}

TEST(Frame, TextInputRestartIsPassedOnOnceWhileFocused) {
  Harness h;
  const Id field = 7;
  auto screen = [&](UiContext& ctx) {
    addFocusable(ctx, field);
    ctx.textInputWanted = isFocused(ctx, field);
  };
  h.frame(screen);
  setFocus(*h.ctx, field);
  h.frame(screen);
  // Text input is already on here, so any further count comes from the restart alone.
  const std::int64_t before = h.window->textInputCount;
  h.frame([&](UiContext& ctx) {
    screen(ctx);
    requestTextInputRestart(ctx);
  });
  EXPECT_EQ(h.window->textInputCount, before + 1);
  EXPECT_FALSE(h.ctx->textInputRestart);
  h.frame(screen);
  EXPECT_EQ(h.window->textInputCount, before + 1);
}

// Twelve frames are run, more than the eight expected, so the count also shows that the asking
// stops.
TEST(Frame, FocusChangeAsksForEightSettlingFrames) {
  Harness h;
  h.frame(nullptr);
  setFocus(*h.ctx, 5);
  int asked = 0;
  for (int i = 0; i < 12; ++i) {
    h.frame(nullptr);
    if (h.ctx->wantFrame) ++asked;
  }
  EXPECT_EQ(asked, 8);
  // A change of the usable height settles again.
  h.window->bottomInset = 100;
  h.frame(nullptr);
  EXPECT_TRUE(h.ctx->wantFrame);
}

// The screen's choice reaches the window within the same frame, and a frame that chooses nothing
// falls back to the arrow, so a widget must set its cursor on each frame it wants it.
TEST(Frame, CursorGoesToTheWindowAndResetsEachFrame) {
  Harness h;
  h.frame([](UiContext& ctx) { ctx.cursor = curHand; });
  EXPECT_EQ(h.window->cursor, curHand);
  h.frame(nullptr);
  EXPECT_EQ(h.window->cursor, curArrow);
}

TEST(Frame, RendererFrameIsOpenedAtTheWindowSizeAndFlushed) {
  Harness h(640, 480);
  h.frame([](UiContext& ctx) { fillRect(*ctx.renderer, Rect{0, 0, 10, 10}, black); });
  EXPECT_EQ(h.ctx->renderer->viewportWidth, 640);
  EXPECT_EQ(h.ctx->renderer->viewportHeight, 480);
  // One filled rectangle is two triangles, hence six vertices.
  EXPECT_EQ(h.ctx->renderer->lastVertexCount, 6);
  EXPECT_EQ(h.ctx->renderer->regularAtlas, testing::regularAtlas());
  EXPECT_EQ(h.ctx->renderer->boldAtlas, testing::boldAtlas());
}

}  // namespace
}  // namespace qm::ui
