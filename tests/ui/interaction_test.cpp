// Hover, press, hold, release and click under overlays and modal layers; one
// popup at a time; focus and Tab cycling. Whole frames, synthetic input.
#include "ui/interaction.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/support/ui_harness.h"
#include "ui/ids.h"
#include "ui/layout.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

// The smallest clickable item: identity from the label, then the click logic.
Interaction item(UiContext& ctx, std::string_view label, const Rect& r) {
  // The id comes from the label and the current id scope, so a test can work it out again outside
  // the frame with widgetId(*h.ctx, "A") and compare it with ctx->active or ctx->hovered.
  return buttonBehavior(ctx, widgetId(ctx, label), r, mbLeft);
}

// kA covers x 100 to 220 and kB x 300 to 420 on the same rows, so the points (150, 120) and (350,
// 120) each hit exactly one of them.
const Rect kA{100, 100, 120, 40};
const Rect kB{300, 100, 120, 40};

// Input queued between frames is seen by the next frame. The test walks one click through its
// stages: pressed and clicked each last a single frame, while held spans the frames between them.
TEST(Interaction, PressHoldReleaseClicksOnce) {
  Harness h;
  Interaction a;
  auto screen = [&](UiContext& ctx) { a = item(ctx, "A", kA); };
  h.move(150, 120);
  h.frame(screen);
  EXPECT_TRUE(a.hovered);
  EXPECT_FALSE(a.pressed);

  h.press(150, 120);
  h.frame(screen);
  EXPECT_TRUE(a.pressed);
  EXPECT_TRUE(a.held);
  EXPECT_FALSE(a.clicked);
  EXPECT_EQ(h.ctx->active, widgetId(*h.ctx, "A"));

  // No new input arrives in these three frames, so held has to come from the active id kept in the
  // context, and pressed must not repeat.
  h.frames(3, screen);
  EXPECT_TRUE(a.held);
  EXPECT_FALSE(a.pressed);

  h.release(150, 120);
  h.frame(screen);
  EXPECT_TRUE(a.clicked);
  EXPECT_FALSE(a.held);
  EXPECT_EQ(h.ctx->active, 0u);
  h.frame(screen);
  EXPECT_FALSE(a.clicked);
}

// An item owns the press from the frame it starts until the button goes up, wherever the pointer
// is. A click needs the release over the item as well, and (600, 500) is far outside kA.
TEST(Interaction, DraggingOffKeepsHeldAndReleasingAwayClicksNothing) {
  Harness h;
  Interaction a;
  auto screen = [&](UiContext& ctx) { a = item(ctx, "A", kA); };
  h.press(150, 120);
  h.frame(screen);
  h.move(600, 500);
  h.frame(screen);
  EXPECT_TRUE(a.held);
  EXPECT_FALSE(a.hovered);
  h.release(600, 500);
  h.frame(screen);
  EXPECT_FALSE(a.clicked);
  EXPECT_EQ(h.ctx->active, 0u);
}

// While A is active the pointer may cross other items without waking them, or a drag that strays
// over B would light it up or click it.
TEST(Interaction, AnotherItemIsDeafWhileOneIsActive) {
  Harness h;
  Interaction a, b;
  auto screen = [&](UiContext& ctx) {
    a = item(ctx, "A", kA);
    b = item(ctx, "B", kB);
  };
  h.press(150, 120);
  h.frame(screen);
  h.move(350, 120);
  h.frame(screen);
  EXPECT_FALSE(b.hovered);
  EXPECT_NE(h.ctx->hovered, widgetId(*h.ctx, "B"));
  // This release ends A's press but clicks nothing: the pointer has left A, and the press did not
  // begin on B.
  h.release(350, 120);
  h.frame(screen);
  EXPECT_FALSE(b.clicked);
  EXPECT_FALSE(a.clicked);
  // Once released, B reacts again.
  h.frame(screen);
  EXPECT_TRUE(b.hovered);
}

// Items are tested while they are drawn, so an item drawn before an overlay can only know of it
// from the previous frame. That is why the same screen needs two frames before the lower item
// gives way.
TEST(Interaction, OverlayDrawnLaterCoversFromTheSecondFrame) {
  Harness h;
  // The two rects share x 250 to 300 and y 100 to 140. (270, 110) lies in that strip, (150, 110)
  // in the lower rect alone.
  const Rect lower{100, 100, 200, 40};
  const Rect upper{250, 90, 200, 60};
  Interaction a, b;
  auto screen = [&](UiContext& ctx) {
    a = item(ctx, "under", lower);
    // beginOverlay returns the layer that was current, and endOverlay needs it to go back, so each
    // pair must carry its own value.
    std::int64_t prev = beginOverlay(ctx, upper);
    b = item(ctx, "over", upper);
    endOverlay(ctx, prev);
  };
  h.move(270, 110);  // in both
  h.frame(screen);
  EXPECT_TRUE(a.hovered) << "nothing is known of the overlay in its first frame";
  EXPECT_TRUE(b.hovered);
  h.frame(screen);
  EXPECT_FALSE(a.hovered);
  EXPECT_TRUE(b.hovered);
  EXPECT_EQ(h.ctx->hovered, widgetId(*h.ctx, "over"));

  // A click in the overlap goes to the upper item only.
  h.press(270, 110);
  h.frame(screen);
  h.release(270, 110);
  h.frame(screen);
  EXPECT_TRUE(b.clicked);
  EXPECT_FALSE(a.clicked);

  // Outside the overlay the lower item still works.
  h.move(150, 110);
  h.frame(screen);
  EXPECT_TRUE(a.hovered);
}

// An overlay lies over the layout it was opened from: a window that fits its
// content keeps its size while a popup in it is open.
TEST(Interaction, OverlayRestoresLayerAndTakesNoRoomInTheParentLayout) {
  Harness h;
  h.frame([&](UiContext& ctx) {
    const double parentBottom = topLayout(ctx).bottom;
    std::int64_t prev = beginOverlay(ctx, Rect{0, 0, 100, 100});
    EXPECT_EQ(currentLayer(*ctx.renderer), prev + 1);
    // The item is much taller than the overlay's 100. If the overlay shared the parent's layout,
    // this would push the parent's bottom down and the comparison below would fail.
    nextItemRect(ctx, 700);
    endOverlay(ctx, prev);
    EXPECT_EQ(currentLayer(*ctx.renderer), prev);
    EXPECT_EQ(topLayout(ctx).bottom, parentBottom);
    ASSERT_EQ(ctx.overlays.size(), 1u);
    EXPECT_EQ(ctx.overlays[0].layer, prev + 1);
  });
}

// The page button is drawn on layer 0 after the modal state is set, and no overlay rect is
// recorded, so the layer comparison alone keeps it deaf. The dialog button lies inside kA, so
// (150, 120) is over both.
TEST(Interaction, ModalLayerKeepsLowerLayersDeaf) {
  Harness h;
  Interaction below, onModal;
  auto screen = [&](UiContext& ctx) {
    // A modal window sets these when it is drawn; items drawn after it on
    // lower layers must not react.
    ctx.modalActive = true;
    ctx.modalLayer = 2;
    below = item(ctx, "page button", kA);
    setLayer(*ctx.renderer, 2);
    onModal = item(ctx, "dialog button", Rect{140, 110, 60, 20});
    setLayer(*ctx.renderer, 0);
  };
  h.move(150, 120);
  h.frame(screen);
  EXPECT_FALSE(below.hovered);
  EXPECT_TRUE(onModal.hovered);
  h.press(150, 120);
  h.frame(screen);
  h.release(150, 120);
  h.frame(screen);
  EXPECT_TRUE(onModal.clicked);
  EXPECT_FALSE(below.clicked);
}

// Here the button is drawn before the modal state is set in the frame, so it depends on the
// full-view rect that the previous frame recorded on layer 2.
TEST(Interaction, ModalWindowOverlayKeepsItemsDrawnBeforeItDeaf) {
  Harness h;
  Interaction before;
  auto screen = [&](UiContext& ctx) {
    before = item(ctx, "page button", kA);
    // The modal window's full-view overlay, as the floating window records it.
    setLayer(*ctx.renderer, 2);
    ctx.modalActive = true;
    ctx.modalLayer = 2;
    addOverlayRect(ctx, Rect{0, 0, ctx.viewWidth, ctx.viewHeight});
    setLayer(*ctx.renderer, 0);
  };
  h.move(150, 120);
  h.frame(screen);
  // The second frame is the one that counts: in the first, the button was tested before the
  // overlay had been recorded.
  h.frame(screen);
  EXPECT_FALSE(before.hovered);
}

// The clip ends at y 130 while the item reaches 140. At y 135 the pointer is in the item's rect
// but in its hidden part; at y 125 it is in both.
TEST(Interaction, ClippedPartOfAnItemIsNotHovered) {
  Harness h;
  Interaction a;
  h.move(150, 135);
  h.frame([&](UiContext& ctx) {
    pushClip(*ctx.renderer, Rect{100, 100, 120, 30});
    a = item(ctx, "row", kA);
    popClip(*ctx.renderer);
  });
  EXPECT_FALSE(a.hovered);
  h.move(150, 125);
  h.frame([&](UiContext& ctx) {
    pushClip(*ctx.renderer, Rect{100, 100, 120, 30});
    a = item(ctx, "row", kA);
    popClip(*ctx.renderer);
  });
  EXPECT_TRUE(a.hovered);
}

// The left and top edges belong to the rect, the right and bottom ones do not: x runs from 10 up
// to but not including 40, y from 20 to 60. Two rects that touch therefore never both contain a
// point on their common edge.
TEST(Interaction, RectTestsAreHalfOpen) {
  const Rect r{10, 20, 30, 40};
  EXPECT_TRUE(rectContains(r, 10, 20));
  EXPECT_TRUE(rectContains(r, 39.999, 59.999));
  EXPECT_FALSE(rectContains(r, 40, 30));
  EXPECT_FALSE(rectContains(r, 20, 60));
  EXPECT_FALSE(rectContains(r, 9.999, 30));
}

// ---- popups ----------------------------------------------------------------------

struct PopupScreen {
  Id popup = 0;
  Rect body{300, 200, 200, 150};
  Interaction behind;  // an item under the pointer, outside the popup
  Interaction inside;
  // A request for one opening: the call clears it, so a popup that was closed is not opened again
  // by the next frame.
  bool open = false;

  void operator()(UiContext& ctx) {
    popup = widgetId(ctx, "menu");
    behind = item(ctx, "behind", Rect{0, 0, 200, 100});
    if (isPopupOpen(ctx, popup)) {
      // Must be repeated in each frame that draws the popup. It is the rect against which a later
      // press is judged to be inside or outside.
      setPopupRect(ctx, body);
      std::int64_t prev = beginOverlay(ctx, body);
      inside = item(ctx, "entry", Rect{body.x, body.y, body.w, 26});
      endOverlay(ctx, prev);
    }
    // Kept after the drawing block on purpose. Moved above it, the body would already be drawn in
    // the opening frame and the popup tests would start one frame further on.
    if (open) {
      openPopup(ctx, popup, Rect{300, 170, 80, 30});
      open = false;
    }
  }
};

// Until the body has been drawn once, a press cannot be judged as outside it, so the popup stays
// and the press goes through to the item. Later the same press closes the popup and is taken
// before the item sees it.
TEST(Popups, PressOutsideClosesOnlyTwoFramesAfterOpeningAndIsSwallowed) {
  Harness h;
  PopupScreen screen;
  screen.open = true;
  h.frame(std::ref(screen));  // opened in this frame
  h.move(50, 50);
  h.press(50, 50);
  h.frame(std::ref(screen));  // the next frame: the body is not known yet
  EXPECT_TRUE(isPopupOpen(*h.ctx, screen.popup));
  EXPECT_TRUE(screen.behind.pressed) << "not swallowed while the popup stays";
  h.release(50, 50);
  h.frame(std::ref(screen));

  // The body has now been drawn in two frames, so (50, 50) is known to be outside x 300 to 500 and
  // y 200 to 350, though it is still over the item behind.
  h.press(50, 50);
  h.frame(std::ref(screen));
  EXPECT_FALSE(isPopupOpen(*h.ctx, screen.popup));
  EXPECT_FALSE(screen.behind.pressed);
  EXPECT_FALSE(screen.behind.held) << "the press never reached the item";
  // With nothing active, the release that follows has no press to complete and cannot turn into a
  // click.
  EXPECT_EQ(h.ctx->active, 0u);
  h.release(50, 50);
  h.frame(std::ref(screen));
  EXPECT_FALSE(screen.behind.clicked);
}

TEST(Popups, PressInsideKeepsItOpenAndReachesTheEntry) {
  Harness h;
  PopupScreen screen;
  screen.open = true;
  // The first frame opens the popup and the other two draw its body, so the press below is judged
  // against a known rect.
  h.frames(3, std::ref(screen));
  h.move(320, 210);
  h.press(320, 210);
  h.frame(std::ref(screen));
  h.release(320, 210);
  h.frame(std::ref(screen));
  EXPECT_TRUE(isPopupOpen(*h.ctx, screen.popup));
  EXPECT_TRUE(screen.inside.clicked);
}

// (550, 250) is outside the body, which ends at x 500. The press counts as inside only because it
// hits an overlay recorded on a layer above the popup's.
TEST(Popups, ListDrawnAboveThePopupCountsAsInside) {
  Harness h;
  PopupScreen screen;
  screen.open = true;
  const Rect submenu{500, 200, 150, 100};
  auto withSubmenu = [&](UiContext& ctx) {
    screen(ctx);
    // In the opening frame the popup is open but has no layer yet, so there is nothing to stack
    // the list on.
    if (isPopupOpen(ctx, screen.popup) && ctx.popupLayer != kNoLayer) {
      // beginOverlay goes one above the current layer, so starting from the popup's layer puts the
      // list directly over it.
      setLayer(*ctx.renderer, ctx.popupLayer);
      std::int64_t prev = beginOverlay(ctx, submenu);
      endOverlay(ctx, prev);
      setLayer(*ctx.renderer, 0);
    }
  };
  h.frames(3, withSubmenu);
  h.press(550, 250);
  h.frame(withSubmenu);
  EXPECT_TRUE(isPopupOpen(*h.ctx, screen.popup));
}

// Opening a second popup also clears the stored rect and layer. Otherwise a press would be judged
// against the body of the popup that was replaced.
TEST(Popups, OpeningOneReplacesTheOther) {
  Harness h;
  h.frame([](UiContext& ctx) {
    openPopup(ctx, 1, Rect{});
    setPopupRect(ctx, Rect{0, 0, 10, 10});
    openPopup(ctx, 2, Rect{5, 5, 5, 5});
    EXPECT_FALSE(isPopupOpen(ctx, 1));
    EXPECT_TRUE(isPopupOpen(ctx, 2));
    EXPECT_EQ(ctx.popupRect, Rect{});
    EXPECT_EQ(ctx.popupLayer, kNoLayer);
    closePopup(ctx);
    EXPECT_FALSE(isPopupOpen(ctx, 2));
  });
}

TEST(Popups, EscapeClosesThePopupOrReachesTheScreens) {
  Harness h;
  PopupScreen screen;
  screen.open = true;
  h.frames(2, std::ref(screen));
  h.key(keyEscape);
  // Escape is queued twice to show that the frame which closes the popup leaves neither press for
  // the screen.
  h.key(keyEscape);
  bool seen = true;
  h.frame([&](UiContext& ctx) {
    // Asked before the popup is drawn, so a false answer means the key was taken at the start of
    // the frame, ahead of any screen code.
    seen = keyPressed(ctx, keyEscape, 0, false);
    screen(ctx);
  });
  EXPECT_FALSE(isPopupOpen(*h.ctx, screen.popup));
  EXPECT_FALSE(seen);

  h.key(keyEscape);
  h.frame([&](UiContext& ctx) { seen = keyPressed(ctx, keyEscape, 0, false); });
  EXPECT_TRUE(seen);
}

// A popup is open only while something draws it. One left open with no body
// (its drawer is on another page, or gone) would take the next press anywhere
// as a click outside it, and Escape with it.
TEST(Popups, OneNobodyDrawsClosesAndTakesNoInput) {
  struct Case {
    const char* name;
    int drawnFrames;  // frames the body is drawn after opening, then never
  } cases[] = {{"never drawn", 0}, {"drawn, then no longer", 3}};
  for (const Case& k : cases) {
    Harness h;
    PopupScreen screen;
    screen.open = true;
    h.frame(std::ref(screen));
    h.frames(k.drawnFrames, std::ref(screen));
    Interaction behind;
    auto withoutBody = [&](UiContext& ctx) { behind = item(ctx, "behind", Rect{0, 0, 200, 100}); };
    // One frame without the body is enough for the popup to be given up by the time the press
    // arrives, in both cases.
    h.frame(withoutBody);
    h.press(50, 50);
    h.frame(withoutBody);
    EXPECT_FALSE(isPopupOpen(*h.ctx, screen.popup)) << k.name;
    EXPECT_TRUE(behind.pressed) << k.name << ": the press is not swallowed";
    h.release(50, 50);
    h.frame(withoutBody);
    EXPECT_TRUE(behind.clicked) << k.name;
    h.key(keyEscape);
    bool seen = false;
    h.frame([&](UiContext& ctx) { seen = keyPressed(ctx, keyEscape, 0, false); });
    EXPECT_TRUE(seen) << k.name;
  }
  // Opened between two frames and first drawn in the next one, a popup lives on.
  Harness h;
  PopupScreen screen;
  h.frame(std::ref(screen));
  // Opened outside a frame, the popup is found open by the very next call of the screen, which
  // draws its body at once, so it does not count as abandoned.
  openPopup(*h.ctx, widgetId(*h.ctx, "menu"), Rect{300, 170, 80, 30});
  h.frames(4, std::ref(screen));
  EXPECT_TRUE(isPopupOpen(*h.ctx, screen.popup));
}

// ---- focus -----------------------------------------------------------------------

struct Fields {
  std::vector<Id> ids{101, 102, 103};
  bool draw = true;
  void operator()(UiContext& ctx) {
    if (!draw) return;
    for (Id id : ids) addFocusable(ctx, id);
  }
};

// Tab is resolved against the fields registered in the previous frame, before the screen runs,
// which is why a frame with the fields comes before the key. Both ends wrap: 103 goes on to 101,
// and 101 goes back to 103.
TEST(Focus, TabCyclesForwardAndBackward) {
  struct Case {
    const char* name;
    Id start;
    bool backward;
    Id want;
  };
  const Case cases[] = {
      {"no focus, Tab", 0, false, 101},     {"first, Tab", 101, false, 102},
      {"last, Tab wraps", 103, false, 101}, {"no focus, Shift+Tab", 0, true, 103},
      {"first, Shift+Tab", 101, true, 103}, {"last, Shift+Tab", 103, true, 102},
      {"unknown, Tab", 555, false, 101},
  };
  for (const auto& c : cases) {
    Harness h;
    Fields fields;
    h.frame(std::ref(fields));
    setFocus(*h.ctx, c.start);
    h.frame(std::ref(fields));
    h.key(keyTab, c.backward ? modShift : 0);
    bool tabSeen = true;
    h.frame([&](UiContext& ctx) {
      // Asked before the fields are registered in this frame, so Tab must already have been taken.
      tabSeen = keyPressed(ctx, keyTab, 0, false);
      fields(ctx);
    });
    EXPECT_EQ(h.ctx->focus, c.want) << c.name;
    EXPECT_FALSE(tabSeen) << c.name;
  }
}

// With no field to move to, Tab is not consumed and a screen may still use it.
TEST(Focus, TabWithNoFieldsLastFrameStaysInTheQueue) {
  Harness h;
  h.frame(nullptr);
  h.key(keyTab);
  bool tabSeen = false;
  h.frame([&](UiContext& ctx) { tabSeen = keyPressed(ctx, keyTab, 0, false); });
  EXPECT_TRUE(tabSeen);
  EXPECT_FALSE(h.ctx->tabPressed);
}

// Id 1 stands at positions 0 and 2. Counting from the last one, Tab leads to 3; counting from the
// first, it would lead to 2.
TEST(Focus, UsesTheLastOccurrenceOfTheFocusedField) {
  Harness h;
  Fields fields;
  fields.ids = {1, 2, 1, 3};
  h.frame(std::ref(fields));
  setFocus(*h.ctx, 1);
  h.frame(std::ref(fields));
  h.key(keyTab);
  h.frame(std::ref(fields));
  EXPECT_EQ(h.ctx->focus, 3u);
}

TEST(Focus, LeftPressReleasesFocusUnlessAPopupStaysOpen) {
  Harness h;
  Fields fields;
  h.frame(std::ref(fields));
  setFocus(*h.ctx, 102);
  h.press(700, 500);
  h.frame(std::ref(fields));
  EXPECT_EQ(h.ctx->focus, 0u);
  h.release(700, 500);

  // With a popup open that the press does not close, the focus stays.
  h.frame([&](UiContext& ctx) {
    fields(ctx);
    // No body is ever drawn for popup 77, and the press comes in the very next frame, too early to
    // close it. The focus must then survive the press too.
    openPopup(ctx, 77, Rect{});
  });
  setFocus(*h.ctx, 102);
  h.press(700, 500);
  h.frame(std::ref(fields));
  EXPECT_EQ(h.ctx->focus, 102u);

  // A right press leaves the focus alone.
  closePopup(*h.ctx);
  h.press(700, 500, mbRight);
  h.frame(std::ref(fields));
  EXPECT_EQ(h.ctx->focus, 102u);
}

// The press drops the old focus before the screen runs, so a setFocus made while drawing is the
// last word. Dropped after the screen, the focus would be lost on every click into a field.
TEST(Focus, WidgetUnderThePressTakesFocusInTheSameFrame) {
  Harness h;
  Fields fields;
  h.frame(std::ref(fields));
  setFocus(*h.ctx, 101);
  h.press(150, 120);
  h.frame([&](UiContext& ctx) {
    fields(ctx);
    if (item(ctx, "field", kA).pressed) setFocus(ctx, 103);
  });
  EXPECT_EQ(h.ctx->focus, 103u);
}

}  // namespace
}  // namespace qm::ui
