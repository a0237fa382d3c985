// Scroll areas moved by the wheel, a dragged thumb, touch scrolling and
// scrollIntoView; the touch-scroll hit test; word wrap.
#include "ui/scroll.h"

#include <gtest/gtest.h>

#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/support/ui_harness.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

// An area with `items` rows of 52 px (60 with the spacing at scale 1).
struct AreaScreen {
  std::string name = "list";
  Rect rect{100, 100, 300, 200};
  int items = 10;
  double itemHeight = 52;
  Rect content;
  std::vector<Rect> rows;
  // Runs after the rows are placed and while the area is still open, so a callback can read rows
  // of the current frame and add items inside the same scroll area.
  std::function<void(UiContext&)> inside;

  void operator()(UiContext& ctx) {
    // The area hands back its content rectangle before a row is laid out, so whether a scrollbar
    // takes width is decided from an earlier frame's height. That is why the tests run two or more
    // frames before checking it.
    content = beginScrollArea(ctx, name, rect, ctx.theme.surface, true);
    rows.clear();
    for (int i = 0; i < items; ++i) rows.push_back(nextItemRect(ctx, itemHeight));
    if (inside) inside(ctx);
    endScrollArea(ctx, name);
  }
  // The id is built from the seed current at the call, so between frames this finds an area opened
  // at the root. An area nested in another has the outer id mixed in and needs the longer form
  // used in the nested test.
  std::shared_ptr<ScrollState> state(UiContext& ctx) { return scrollState(ctx, widgetId(ctx, "scroll" + name)); }
};

// A touch scroll carries its distance in pixels, negative to move further down: -30 raises the
// offset by 30. A repeat of 0 marks the first event of a gesture and 1 its continuation, which
// decides whether the target area is chosen anew.
InputEvent touchScroll(double x, double y, double pixels, bool first) {
  InputEvent e;
  e.kind = evScroll;
  e.x = x;
  e.y = y;
  e.wheelY = pixels;
  e.repeat = first ? 0 : 1;
  return e;
}

TEST(ScrollArea, ShortContentHasNoScrollbarAndFullWidth) {
  Harness h;
  AreaScreen area;
  area.items = 3;
  h.frames(3, std::ref(area));
  EXPECT_EQ(area.content, area.rect);
  // Three rows of 52 + 8 make 180, which fits in the 200 px area, so there is nothing to scroll
  // and the wheel step below must leave the offset at 0.
  EXPECT_EQ(area.state(*h.ctx)->contentHeight, 180);
  EXPECT_EQ(area.state(*h.ctx)->offset, 0);
  h.wheel(-3, 200, 150);
  h.frame(std::ref(area));
  EXPECT_EQ(area.state(*h.ctx)->offset, 0);
}

TEST(ScrollArea, ContentJustHalfAPixelTallerHasNoScrollbar) {
  Harness h;
  AreaScreen area;
  area.items = 1;
  area.itemHeight = 200.5 - 8;  // content height 200.5 with the spacing
  h.frames(2, std::ref(area));
  EXPECT_EQ(area.content.w, 300);
  // A tenth of a pixel more passes the half pixel of tolerance, and the scrollbar then takes 8 px
  // of the width: 300 - 8 = 292.
  area.itemHeight = 200.6 - 8;
  h.frames(2, std::ref(area));
  EXPECT_EQ(area.content.w, 292);
}

TEST(ScrollArea, ContentIsLaidOutShiftedByTheOffset) {
  Harness h;
  AreaScreen area;
  h.frames(2, std::ref(area));
  area.state(*h.ctx)->offset = 70;
  h.frame(std::ref(area));
  // Row 0 starts at the area's top minus the offset, 100 - 70 = 30; the content rectangle itself
  // stays at y 100.
  EXPECT_EQ(area.rows[0].y, 30);
  EXPECT_EQ(area.rows[0].w, 292);
  EXPECT_EQ(area.content, (Rect{100, 100, 292, 200}));
  // The enclosing frame ends at the area's bottom edge.
  h.frame([&](UiContext& ctx) {
    area(ctx);
    EXPECT_EQ(topLayout(ctx).bottom, 300);
  });
}

TEST(ScrollArea, OffsetIsClampedWhenContentShrinks) {
  Harness h;
  AreaScreen area;
  h.frames(2, std::ref(area));
  // The largest offset for ten rows: 600 of content less the 200 visible.
  area.state(*h.ctx)->offset = 400;
  area.items = 5;  // 300 high: at most 100 of scrolling
  h.frames(2, std::ref(area));
  EXPECT_EQ(area.state(*h.ctx)->offset, 100);
}

TEST(ScrollArea, OneWheelStepScrolls40PointsAtEveryScale) {
  for (double scale : {1.0, 2.0}) {
    Harness h(800, 600, scale);
    AreaScreen area;
    area.items = 40;
    h.frames(2, std::ref(area));
    h.wheel(-1, 200, 150);
    h.frame(std::ref(area));
    // The offset is in pixels while a wheel step is in points, so one step is 40 at scale 1 and 80
    // at scale 2.
    EXPECT_EQ(area.state(*h.ctx)->offset, 40 * scale) << scale;
    // Two steps up go twice as far as the one step down, so without the clamp the offset would end
    // at -40 at scale 1.
    h.wheel(2, 200, 150);
    h.frame(std::ref(area));
    EXPECT_EQ(area.state(*h.ctx)->offset, 0) << "clamped at the top";
  }
}

TEST(ScrollArea, WheelOutsideTheAreaDoesNothing) {
  Harness h;
  AreaScreen area;
  h.frames(2, std::ref(area));
  h.wheel(-1, 600, 500);
  h.frame(std::ref(area));
  EXPECT_EQ(area.state(*h.ctx)->offset, 0);
}

TEST(ScrollArea, NestedAreaTakesTheWheelFirst) {
  Harness h;
  AreaScreen outer;
  outer.items = 1;  // the inner area then lies wholly inside the outer one
  AreaScreen inner;
  inner.name = "inner";
  inner.rect = Rect{100, 300, 280, 100};
  outer.inside = [&](UiContext& ctx) {
    // The outer layout places the inner area, replacing the rectangle set above. After one row of
    // 60 it starts at y 160 and ends at 260, inside the outer area's 100 to 300.
    inner.rect = nextItemRect(ctx, 100);
    inner(ctx);
    for (int i = 0; i < 8; ++i) nextItemRect(ctx, 52);
  };
  h.frames(3, std::ref(outer));
  ASSERT_GT(outer.state(*h.ctx)->contentHeight, 200);
  // The inner id is mixed on top of the outer area's id, not on the root seed, so inner.state()
  // called between frames would look up a different state.
  auto innerState = [&] { return scrollState(*h.ctx, mixId(mixId(kRootSeed, "scrolllist"), "scrollinner")); };
  ASSERT_GT(innerState()->contentHeight, 100);
  // Copied while both offsets are 0, so the wheel is aimed at the inner area where the last frame
  // drew it.
  const Rect r = inner.rect;
  h.wheel(-1, r.x + 20, r.y + 20);
  h.frame(std::ref(outer));
  EXPECT_EQ(innerState()->offset, 40);
  EXPECT_EQ(outer.state(*h.ctx)->offset, 0);
  // Over the outer area only, the outer one moves.
  h.wheel(-1, 120, 110);
  h.frame(std::ref(outer));
  EXPECT_EQ(outer.state(*h.ctx)->offset, 40);
  EXPECT_EQ(innerState()->offset, 40);
}

TEST(ScrollArea, WheelIsLeftToAnOpenPopup) {
  Harness h;
  AreaScreen area;
  h.frames(2, std::ref(area));
  // No widget of the screen owns this id and nothing draws the popup; being open is enough to keep
  // the wheel from the area.
  openPopup(*h.ctx, 99, Rect{});
  h.wheel(-1, 200, 150);
  h.frame(std::ref(area));
  EXPECT_EQ(area.state(*h.ctx)->offset, 0);
}

TEST(ScrollArea, DraggingTheThumbAcrossTheTrackScrollsTopToBottom) {
  Harness h;
  AreaScreen area;  // 600 of content in 200: thumb a third of the area
  h.frames(2, std::ref(area));
  // The thumb is 200 / 600 of the 200 px track, about 66.7 px, which leaves 133.3 px of travel for
  // 400 px of scrolling.
  const double t = 200.0 / 600 * 200;
  // The bar occupies the area's last 8 px, from x 392 to 400, so 395 lies on the thumb.
  const double thumbX = 100 + 300 - 8 + 2 + 1;
  h.move(thumbX, 110);
  h.press(thumbX, 110);
  h.frame(std::ref(area));
  EXPECT_TRUE(area.state(*h.ctx)->dragging);
  // Half of the thumb's travel must give half of the scroll range, 200. The thirds in the thumb
  // height do not come out exactly, hence the small tolerance.
  h.move(thumbX, 110 + (200 - t) / 2);
  h.frame(std::ref(area));
  EXPECT_NEAR(area.state(*h.ctx)->offset, 200, 1e-9);
  // Dragged far past the end and away from the bar: clamped at the bottom.
  h.move(thumbX + 300, 110 + (200 - t) * 3);
  h.frame(std::ref(area));
  EXPECT_EQ(area.state(*h.ctx)->offset, 400);
  // The drag is measured from where the thumb was pressed, so coming back from far beyond the end
  // lands on the bottom again instead of carrying the overshoot along.
  h.move(thumbX, 110 + (200 - t));
  h.frame(std::ref(area));
  EXPECT_NEAR(area.state(*h.ctx)->offset, 400, 1e-9);
  h.release(thumbX, 110 + (200 - t));
  h.frame(std::ref(area));
  EXPECT_FALSE(area.state(*h.ctx)->dragging);
  EXPECT_NEAR(area.state(*h.ctx)->offset, 400, 1e-9);
}

TEST(ScrollArea, ThumbHasAMinimumHeight) {
  Harness h;
  AreaScreen area;
  area.items = 200;  // 12000 high: a third would be 3.3 px
  h.frames(2, std::ref(area));
  // Find the thumb: the rounded rectangle drawn right of the content.
  bool found = false;
  // The headless renderer keeps the frame's vertices. The shape's mode is stored as a float, so it
  // is rounded before comparing, and x above 390 picks out shapes at the scrollbar, which starts
  // at 392.
  for (const Vertex& v : h.ctx->renderer->vertices) {
    if (int(v.q[2] + 0.5) == modeRoundRect && v.p[0] > 390) {
      EXPECT_EQ(v.p[3] * 2, 24.0f);  // the shape's half height
      found = true;
      break;
    }
  }
  // Without this check the test would pass even if no thumb had been drawn, since the loop would
  // then compare nothing.
  EXPECT_TRUE(found);
}

TEST(ScrollArea, ItemScrolledOutOfTheClipIsNotHovered) {
  Harness h;
  AreaScreen area;
  Interaction hidden;
  area.inside = [&](UiContext& ctx) {
    hidden = buttonBehavior(ctx, widgetId(ctx, "row0"), area.rows[0]);
  };
  h.frames(2, std::ref(area));
  area.state(*h.ctx)->offset = 100;  // row 0 now at y 0..52, above the area
  h.move(150, 30);
  h.frame(std::ref(area));
  // Confirms that the pointer at y 30 really is within the row, so the missing hover comes from
  // the clip and not from a miss.
  EXPECT_EQ(area.rows[0].y, 0);
  EXPECT_FALSE(hidden.hovered);
}

TEST(ScrollArea, DialogAreasOpenAtTheTop) {
  Harness h;
  AreaScreen area;
  h.frames(2, std::ref(area));
  area.state(*h.ctx)->offset = 150;
  h.frame([&](UiContext& ctx) {
    PanelFrame panel;
    // A panel that has just opened makes the areas inside it drop the offset kept from an earlier
    // showing, here 150. The panel is pushed and popped within the frame so that the stack is
    // balanced before the frame ends.
    panel.justOpened = true;
    ctx.panelStack.push_back(panel);
    area(ctx);
    ctx.panelStack.pop_back();
  });
  EXPECT_EQ(area.state(*h.ctx)->offset, 0);
}

TEST(TouchScroll, GestureStaysWithTheAreaWhereItBegan) {
  Harness h;
  AreaScreen a;
  a.items = 20;
  AreaScreen b;
  b.name = "other";
  b.rect = Rect{450, 100, 300, 200};
  b.items = 20;
  // Area a spans x 100 to 400 and b 450 to 750, so x 200 is over a and x 500 over b.
  auto screen = [&](UiContext& ctx) {
    a(ctx);
    b(ctx);
  };
  h.frames(2, screen);
  h.send(touchScroll(200, 150, -30, true));
  h.frame(screen);
  EXPECT_EQ(a.state(*h.ctx)->offset, 30);
  h.send(touchScroll(500, 150, -20, false));  // the finger moved over b
  h.frame(screen);
  EXPECT_EQ(a.state(*h.ctx)->offset, 50);
  EXPECT_EQ(b.state(*h.ctx)->offset, 0);
  h.send(touchScroll(500, 150, -25, true));  // a new gesture over b
  h.frame(screen);
  EXPECT_EQ(a.state(*h.ctx)->offset, 50);
  EXPECT_EQ(b.state(*h.ctx)->offset, 25);
  EXPECT_EQ(h.ctx->mouseX, kNoPointer) << "a touch scroll leaves no pointer";
}

TEST(TouchScroll, HitTestUsesLastFramesRegionsAndOverlays) {
  Harness h;
  AreaScreen area;
  const Rect popup{250, 150, 300, 100};
  bool withPopup = false;
  auto screen = [&](UiContext& ctx) {
    area(ctx);
    if (withPopup) {
      // The returned value has to be handed back to endOverlay, which closes the overlay begun
      // here.
      std::int64_t prev = beginOverlay(ctx, popup);
      endOverlay(ctx, prev);
    }
  };
  h.frames(2, screen);
  struct Case {
    double x, y;
    bool want;
  };
  const Case open[] = {
      {200, 150, true},   // in the area
      {396, 150, false},  // over the scrollbar inset
      {600, 150, false},  // outside
  };
  for (const auto& c : open) EXPECT_EQ(touchScrollHitTest(*h.ctx, c.x, c.y), c.want) << c.x;
  withPopup = true;
  h.frame(screen);
  // The point lies in both the area and the popup's 250 to 550 by 150 to 250, and the popup wins;
  // the next point is in the area but left of and above the popup.
  EXPECT_FALSE(touchScrollHitTest(*h.ctx, 300, 200)) << "covered by the popup";
  EXPECT_TRUE(touchScrollHitTest(*h.ctx, 200, 120));
}

TEST(ScrollIntoView, BringsARectBelowUpWithAMargin) {
  Harness h;
  AreaScreen area;
  h.frames(2, std::ref(area));
  bool asked = false;
  area.inside = [&](UiContext& ctx) {
    // The rows of this frame are already placed with the old offset, so the change shows in a
    // later frame, which is why another frame must be requested.
    scrollIntoView(ctx, area.rows[6]);  // at content y 360..412, below the area
    asked = ctx.wantFrame;
  };
  h.frame(std::ref(area));
  // Its bottom (100 + 412) goes 12 px above the visible bottom (300).
  EXPECT_EQ(area.state(*h.ctx)->offset, 100 + 412 + 12 - 300);
  EXPECT_TRUE(asked);
  // With the offset at 224, row 0 is laid out at 100 - 224 = -124, and bringing it back into view
  // ends at offset 0.
  area.inside = [&](UiContext& ctx) { scrollIntoView(ctx, area.rows[0]); };
  h.frame(std::ref(area));
  EXPECT_EQ(area.state(*h.ctx)->offset, 0) << "a rect above scrolls back down to it, clamped";
}

TEST(ScrollIntoView, TooTallOrAlreadyVisibleRectsChangeNothing) {
  Harness h;
  AreaScreen area;
  h.frames(2, std::ref(area));
  area.state(*h.ctx)->offset = 60;
  area.inside = [&](UiContext& ctx) {
    scrollIntoView(ctx, Rect{100, 100, 50, 190});  // 190 + 12 > 200
    scrollIntoView(ctx, Rect{100, 150, 50, 40});   // visible
  };
  h.frame(std::ref(area));
  EXPECT_EQ(area.state(*h.ctx)->offset, 60);
  // With no scroll area open there is nothing to move, and the call has to return without touching
  // an area's state.
  h.frame([](UiContext& ctx) { scrollIntoView(ctx, Rect{0, 5000, 10, 10}); });  // no area open
}

TEST(ScrollIntoView, RespectsTheBottomInset) {
  Harness h(800, 600);
  h.window->bottomInset = 350;  // only 250 px usable: the area's lower part is covered
  AreaScreen area;
  h.frames(2, std::ref(area));
  area.inside = [&](UiContext& ctx) { scrollIntoView(ctx, area.rows[2]); };  // 220..272
  h.frame(std::ref(area));
  // The row ends at 272 and with its margin at 284, which would fit the area's bottom at 300. The
  // covered part lowers the limit to 600 - 350 = 250, so the offset becomes 34.
  EXPECT_EQ(area.state(*h.ctx)->offset, 100 + 172 + 12 - 250);
}

// ---- word wrap -----------------------------------------------------------------

TEST(WrapText, Cases) {
  // Ten units per byte make the widths easy to count: "alpha beta" is 10 bytes and exactly fills a
  // width of 100, which still counts as fitting.
  auto perByte = [](std::string_view t) { return 10.0 * double(t.size()); };
  struct Case {
    const char* text;
    double width;
    std::vector<std::string> want;
  };
  // A word wider than the line stays whole, an empty text gives one empty line, and a final
  // newline gives an empty last line. Byte 0x01 holds words together: the 12 bytes of "see the
  // link" joined by it measure 120 and stay on one line even at width 30.
  const Case cases[] = {
      {"alpha beta gamma", 100, {"alpha beta", "gamma"}},
      {"alpha beta gamma", 160, {"alpha beta gamma"}},
      {"one\n\ntwo", 100, {"one", "", "two"}},
      {"", 100, {""}},
      {"a enormousword b", 50, {"a", "enormousword", "b"}},
      {"two  spaces", 200, {"two  spaces"}},
      {"ends\n", 100, {"ends", ""}},
      {"see\x01the\x01link now", 110, {"see\x01the\x01link", "now"}},
      {"see\x01the\x01link", 30, {"see\x01the\x01link"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapTextWith(c.text, c.width, perByte), c.want) << c.text;
}

TEST(WrapText, NonBreakingByteIsMeasuredAsASpace) {
  std::vector<std::string> measured;
  auto record = [&](std::string_view t) {
    measured.emplace_back(t);
    // A width of zero makes everything fit, so the last text measured is the whole line, with byte
    // 0x01 shown to the measure as a space.
    return 0.0;
  };
  wrapTextWith("a\x01z b", 100, record);
  ASSERT_FALSE(measured.empty());
  EXPECT_EQ(measured.back(), "a z b");
}

TEST(WrapText, RealFontLinesFitTheirWidth) {
  Harness h;
  h.frame(nullptr);
  UiContext& ctx = *h.ctx;
  const std::string text =
      "Recurring transactions repeat on the days their rule names; moving one occurrence leaves the others "
      "where they were.";
  for (double width : {80.0, 150.0, 300.0}) {
    auto lines = wrapText(text, ctx, width, 0);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const auto& line : lines) {
      // A line without a space is a single word, which is kept whole and may exceed the width, so
      // the limit is checked on lines of several words.
      if (line.find(' ') != std::string::npos) {
        EXPECT_LE(labelWidth(ctx, line), width) << line;
      }
      joined += (joined.empty() ? "" : " ") + line;
    }
    // The text has single spaces and no newlines, so joining the lines with one space must restore
    // it exactly if no word was lost or repeated.
    EXPECT_EQ(joined, text);
  }
}

}  // namespace
}  // namespace qm::ui
