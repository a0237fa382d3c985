// Tooltips after their delay on the UI clock, placement and drawing layer.
#include "ui/tooltip.h"

#include <gtest/gtest.h>

#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/support/ui_harness.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

bool drawnOnLayer(const UiContext& ctx, std::int64_t layer) {
  const Renderer& r = *ctx.renderer;
  if (layer >= std::int64_t(r.layers.size())) return false;
  for (const Batch& b : r.layers[std::size_t(layer)].batches)
    if (b.count > 0) return true;
  return false;
}

// A button with a tooltip, as widgets make them; the screen then draws the
// tooltip near the end of the frame.
struct TipScreen {
  Rect rect{100, 100, 120, 30};
  std::string text = "Adds a transaction";
  bool shown = false;
  void operator()(UiContext& ctx) {
    buttonBehavior(ctx, widgetId(ctx, "Add"), rect);
    setTooltip(ctx, text, rect);
    drawTooltip(ctx);
    shown = drawnOnLayer(ctx, kTooltipLayer);
    EXPECT_TRUE(ctx.tooltipText.empty()) << "a tooltip lasts one frame";
  }
};

// Frame index (from 1) of the first frame showing the tooltip, 0 if none in n.
int firstShown(Harness& h, TipScreen& screen, int n) {
  for (int i = 1; i <= n; ++i) {
    h.frame(std::ref(screen));
    if (screen.shown) return i;
  }
  return 0;
}

TEST(Tooltips, ShowAfterMoreThanTheDelay) {
  Harness h;
  h.step = 0.125;  // exact steps: 0.375 s after the request is not enough, 0.5 s is
  TipScreen screen;
  h.move(150, 110);
  EXPECT_EQ(firstShown(h, screen, 10), 5);
  h.frame(std::ref(screen));
  EXPECT_TRUE(screen.shown) << "stays while the pointer rests";
}

TEST(Tooltips, LeavingAndComingBackRestartsTheDelay) {
  Harness h;
  h.step = 0.125;
  TipScreen screen;
  h.move(150, 110);
  ASSERT_EQ(firstShown(h, screen, 10), 5);
  h.move(500, 400);
  h.frame(std::ref(screen));
  EXPECT_FALSE(screen.shown);
  h.move(150, 110);
  EXPECT_EQ(firstShown(h, screen, 10), 5);
}

TEST(Tooltips, MovingItemNeverGetsItsTooltip) {
  Harness h;
  h.step = 0.125;
  TipScreen screen;
  h.move(150, 110);
  for (int i = 0; i < 12; ++i) {
    screen.rect.x = 100 + i;
    h.frame(std::ref(screen));
    EXPECT_FALSE(screen.shown) << i;
  }
}

TEST(Tooltips, ChangingTextRestartsTheDelay) {
  Harness h;
  h.step = 0.125;
  TipScreen screen;
  h.move(150, 110);
  h.frames(3, std::ref(screen));
  screen.text = "Another text";
  EXPECT_EQ(firstShown(h, screen, 10), 5);
}

TEST(Tooltips, HoldingTheLeftButtonHidesIt) {
  Harness h;
  h.step = 0.125;
  TipScreen screen;
  h.move(150, 110);
  ASSERT_EQ(firstShown(h, screen, 10), 5);
  h.press(150, 110);
  h.frames(3, std::ref(screen));
  EXPECT_FALSE(screen.shown);
  h.release(150, 110);
  h.frame(std::ref(screen));
  h.frames(5, std::ref(screen));
  EXPECT_TRUE(screen.shown);
}

TEST(Tooltips, HoverChangeRestartsTheDelayForItemTooltips) {
  Harness h;
  h.step = 0.125;
  bool shown = false;
  auto screen = [&](UiContext& ctx) {
    buttonBehavior(ctx, widgetId(ctx, "A"), Rect{0, 0, 100, 30});
    itemTooltip(ctx, "first");
    buttonBehavior(ctx, widgetId(ctx, "B"), Rect{100, 0, 100, 30});
    itemTooltip(ctx, "second");
    drawTooltip(ctx);
    shown = drawnOnLayer(ctx, kTooltipLayer);
  };
  h.move(50, 10);
  int first = 0;
  for (int i = 1; i <= 10 && !first; ++i) {
    h.frame(screen);
    if (shown) first = i;
  }
  // Hovered from frame 1 (hoverSince = 0.125); granted from frame 2 on; drawn
  // once more than 0.45 s have passed since the hover began.
  EXPECT_EQ(first, 5);
  h.move(150, 10);
  h.frame(screen);
  EXPECT_FALSE(shown);
}

TEST(Tooltips, BoxSizeAndPlacement) {
  Harness h(800, 600, 2.0);
  h.frame(nullptr);
  UiContext& ctx = *h.ctx;
  const double s = 2.0;
  struct Case {
    const char* text;
    double mx, my;
    double wantH;
    bool leftOfEdge, above;
  };
  const Case cases[] = {
      {"One line", 100, 100, 22 * s, false, false},
      {"Two\nlines", 100, 100, 44 * s, false, false},
      {"Three\n\nlines", 100, 100, 3 * 17 * s + 10 * s, false, false},
      {"Near the right edge of the window", 790, 100, 22 * s, true, false},
      {"Near the bottom", 100, 590, 22 * s, false, true},
  };
  for (const auto& c : cases) {
    ctx.mouseX = c.mx;
    ctx.mouseY = c.my;
    ctx.tooltipText = c.text;
    TooltipBox tb = tooltipBox(ctx);
    EXPECT_EQ(tb.box.h, c.wantH) << c.text;
    EXPECT_EQ(tb.fontSize, smallFontSize(ctx) + 1);
    double widest = 0;
    for (const auto& line : tb.lines) widest = std::max(widest, labelWidth(ctx, line, tb.fontSize));
    EXPECT_EQ(tb.box.w, 16 * s + widest);
    if (c.leftOfEdge) {
      EXPECT_EQ(tb.box.x + tb.box.w, 800 - 4 * s) << c.text;
    } else {
      EXPECT_EQ(tb.box.x, c.mx + 12 * s) << c.text;
    }
    if (c.above) {
      EXPECT_EQ(tb.box.y, c.my - tb.box.h - 6 * s) << c.text;
    } else {
      EXPECT_EQ(tb.box.y, c.my + 18 * s) << c.text;
    }
  }
  ctx.tooltipText.clear();
}

// A popup or window drawn over the widget that asks keeps its controls in
// sight: the box goes above the pointer, else left or right of the widget,
// else it is not shown. A widget inside the popup, or a popup away from the
// box, leaves the box where it always goes.
TEST(Tooltips, NeverOverAPopupAboveTheWidgetThatAsked) {
  enum Where { below, above, leftOfWidget, rightOfWidget, hidden };
  struct Case {
    const char* name;
    Rect widget;
    double mx, my;
    Rect popup;
    bool inside;  // the widget is drawn in the popup
    Where where;
  };
  const Case cases[] = {
      {"popup under the pointer", {600, 100, 120, 30}, 650, 115, {400, 140, 380, 300}, false, above},
      {"no room above", {600, 6, 120, 30}, 650, 12, {610, 42, 150, 300}, false, leftOfWidget},
      {"no room above nor left", {100, 6, 120, 30}, 150, 12, {40, 42, 170, 300}, false, rightOfWidget},
      {"no room anywhere", {600, 6, 120, 30}, 650, 12, {0, 40, 800, 300}, false, hidden},
      {"widget in the popup", {420, 150, 100, 30}, 450, 160, {400, 140, 380, 300}, true, below},
      {"popup elsewhere", {100, 100, 120, 30}, 150, 115, {500, 300, 200, 200}, false, below},
  };
  const std::string text = "Balance";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    h.step = 0.125;
    TooltipBox tb;
    bool asked = false, shown = false;
    const auto screen = [&](UiContext& ctx) {
      const auto widget = [&] {
        buttonBehavior(ctx, widgetId(ctx, "chip"), k.widget);
        setTooltip(ctx, text, k.widget);
      };
      if (!k.inside) widget();
      const std::int64_t previous = beginOverlay(ctx, k.popup);
      if (k.inside) widget();
      endOverlay(ctx, previous);
      asked = !ctx.tooltipText.empty();
      if (asked) tb = tooltipBox(ctx);
      drawTooltip(ctx);
      shown = drawnOnLayer(ctx, kTooltipLayer);
    };
    h.move(k.mx, k.my);
    h.frames(8, screen);
    ASSERT_TRUE(asked);
    const double w = 16 + labelWidth(*h.ctx, text, smallFontSize(*h.ctx) + 1), hh = 22;
    EXPECT_EQ(shown, k.where != hidden);
    EXPECT_EQ(tb.shown, k.where != hidden);
    if (k.where == hidden) continue;
    const double x = k.where == leftOfWidget    ? k.widget.x - w - 6
                     : k.where == rightOfWidget ? k.widget.x + k.widget.w + 6
                                                : k.mx + 12;
    const double y = k.where == above ? k.my - hh - 6 : k.my + 18;
    EXPECT_EQ(tb.box.x, x);
    EXPECT_EQ(tb.box.y, y);
  }
}

TEST(Tooltips, BoxShadowAndTextAreDrawnOnTheTooltipLayer) {
  Harness h;
  h.step = 0.125;
  TipScreen screen;
  h.move(150, 110);
  ASSERT_EQ(firstShown(h, screen, 10), 5);
  const Renderer& r = *h.ctx->renderer;
  const Theme& theme = h.ctx->theme;
  TooltipBox tb;
  h.frame([&](UiContext& ctx) {
    screen(ctx);
    ctx.tooltipText = screen.text;
    tb = tooltipBox(ctx);
    ctx.tooltipText.clear();
  });
  bool shadow = false, box = false;
  int glyphs = 0;
  for (const Batch& b : r.layers[kTooltipLayer].batches) {
    for (std::int64_t i = b.first; i < b.first + b.count; ++i) {
      const Vertex& v = r.vertices[std::size_t(i)];
      const int mode = int(v.q[2] + 0.5);
      if (mode == modeShadow) {
        shadow = true;
        EXPECT_EQ(v.a, packChannel(0.2f));
      } else if (mode == modeRoundRect) {
        box = true;
        EXPECT_EQ(v.r, packChannel(theme.text.r));
        EXPECT_EQ(v.g, packChannel(theme.text.g));
      } else if (mode == modeGlyph) {
        ++glyphs;
        EXPECT_EQ(v.r, packChannel(theme.surface.r));
        EXPECT_GE(v.x, tb.box.x);
        EXPECT_LE(v.x, tb.box.x + tb.box.w);
        EXPECT_GE(v.y, tb.box.y);
        EXPECT_LE(v.y, tb.box.y + tb.box.h);
      }
    }
  }
  EXPECT_TRUE(shadow);
  EXPECT_TRUE(box);
  EXPECT_GT(glyphs, 0);
}

TEST(Tooltips, DrawingReturnsToTheCallersLayer) {
  Harness h;
  h.step = 0.125;
  TipScreen screen;
  h.move(150, 110);
  h.frames(6, [&](UiContext& ctx) {
    setLayer(*ctx.renderer, 3);
    screen(ctx);
    EXPECT_EQ(currentLayer(*ctx.renderer), 3);
  });
  EXPECT_TRUE(screen.shown);
}

}  // namespace
}  // namespace qm::ui
