// Popup lists and menus: placement against the view's edges, the first frame's
// default size then the measured one, arrow strips and their scrolling,
// choosing an item, disabled items, context menus and the scroll reset.
#include "ui/menus.h"

#include <gtest/gtest.h>

#include "ui/breadcrumbs.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/support/widget_input.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

struct Menu {
  std::string label = "m";
  int items = 3;
  std::vector<std::string> chosen;
  std::vector<bool> enabled;
  std::string shortcut;
  bool open = false;
  void operator()(UiContext& ctx) {
    open = contextMenu(ctx, label, 0, false);
    if (!open) return;
    for (int i = 0; i < items; ++i) {
      const std::string name = "Item " + std::to_string(i);
      const bool on = i < int(enabled.size()) ? enabled[std::size_t(i)] : true;
      if (menuItem(ctx, name, shortcut, on, i == 1, icCopy)) chosen.push_back(name);
      if (i == 0) menuSeparator(ctx);
    }
    endMenu(ctx);
  }
  Id id(UiContext& ctx) { return widgetId(ctx, "ctx" + label); }
};

// Centre of item i (0-based, counting no separator) of the open menu.
double itemY(UiContext& ctx, int i) {
  const double row = rowHeight(ctx) + 2;
  double y = ctx.popupRect.y + 4 + i * (row + 1) + row / 2;
  if (i >= 1) y += 7 + 1;  // the separator after the first item
  return y;
}

TEST(PopupList, FirstFrameIsSixtyHighThenFitsItsItems) {
  Harness h;
  Menu m;
  h.frame(std::ref(m));
  openContextMenu(*h.ctx, "m", Point{100, 100});
  h.frame(std::ref(m));
  EXPECT_EQ(h.ctx->popupRect, (Rect{100, 100, 200, 60}));
  h.frame(std::ref(m));
  const double row = rowHeight(*h.ctx) + 2;
  // Three rows and the separator 1 apart, the spacing after the last row, 8 of padding.
  EXPECT_EQ(h.ctx->popupRect.h, 3 * row + 7 + 3 * 1 + spacing(*h.ctx) + 8);
  auto st = popupState(*h.ctx, m.id(*h.ctx));
  EXPECT_EQ(st->contentHeight, h.ctx->popupRect.h);
  EXPECT_FALSE(h.ctx->popupOverflow);
}

// An idle window draws only when asked: the frame that measures a new size must
// ask for the next, or the box stays at its first guess until the next input.
TEST(PopupList, AsksForAFrameOnlyWhenItsMeasuredSizeChanges) {
  Harness h;
  Menu m;
  h.frame(std::ref(m));
  openContextMenu(*h.ctx, "m", Point{100, 100});
  h.frame(std::ref(m));
  EXPECT_TRUE(h.ctx->wantFrame);
  h.frame(std::ref(m));
  EXPECT_FALSE(h.ctx->wantFrame);
  m.items = 5;
  h.frame(std::ref(m));
  EXPECT_TRUE(h.ctx->wantFrame);
  h.frame(std::ref(m));
  EXPECT_FALSE(h.ctx->wantFrame);
  m.shortcut = "Ctrl+Shift+Alt+F12";
  h.frame(std::ref(m));
  EXPECT_TRUE(h.ctx->wantFrame);
}

TEST(PopupList, NearTheEdgesItMovesInside) {
  struct Case {
    Point at;
    double wantX, wantY;
  } cases[] = {
      {{700, 100}, 800 - 200 - 2, 100},  // ends 2 before the right edge
      {{100, 580}, 100, 600 - 60 - 2},   // ends 2 above the bottom
      {{10, 10}, 10, 10},
  };
  for (const Case& c : cases) {
    Harness h;
    Menu m;
    h.frame(std::ref(m));
    openContextMenu(*h.ctx, "m", c.at);
    h.frame(std::ref(m));
    EXPECT_EQ(h.ctx->popupRect.x, c.wantX);
    EXPECT_EQ(h.ctx->popupRect.y, c.wantY);
  }
  // A list taller than the view starts 2 below the top.
  Harness h(800, 200);
  Menu m;
  m.items = 30;
  h.frame(std::ref(m));
  openContextMenu(*h.ctx, "m", Point{100, 150});
  h.frames(2, std::ref(m));
  EXPECT_EQ(h.ctx->popupRect.y, 2);
  EXPECT_EQ(h.ctx->popupRect.h, 196);
}

TEST(PopupList, ChoosingAnItemRecordsItAndCloses) {
  Harness h;
  Menu m;
  h.frame(std::ref(m));
  openContextMenu(*h.ctx, "m", Point{100, 100});
  h.frames(3, std::ref(m));
  const double sizeBefore = popupState(*h.ctx, m.id(*h.ctx))->contentHeight;
  testing::click(h, std::ref(m), 150, itemY(*h.ctx, 2));
  EXPECT_EQ(m.chosen, (std::vector<std::string>{"Item 2"}));
  EXPECT_EQ(h.ctx->popupId, 0u);
  EXPECT_EQ(breadcrumbs().back(), "Menu: Item 2");
  EXPECT_EQ(popupState(*h.ctx, m.id(*h.ctx))->contentHeight, sizeBefore);
  h.frame(std::ref(m));
  EXPECT_FALSE(m.open);
}

TEST(PopupList, DisabledItemsCannotBeChosenButShowTheirShortcut) {
  Harness h;
  Menu m;
  m.enabled = {true, true, false};
  m.shortcut = "Ctrl+K";
  h.frame(std::ref(m));
  openContextMenu(*h.ctx, "m", Point{100, 100});
  h.frames(3, std::ref(m));
  testing::click(h, std::ref(m), 150, itemY(*h.ctx, 2));
  EXPECT_TRUE(m.chosen.empty());
  EXPECT_NE(h.ctx->popupId, 0u);
  // Shortcuts are all drawn in the secondary colour (3 of them), disabled or not;
  // the checked item draws its tick in the accent colour.
  const Theme& t = h.ctx->theme;
  std::size_t shortcutGlyphs = 0;
  for (const auto& q : testing::quadsOf(*h.ctx->renderer, t.controlTextSecondary)) shortcutGlyphs += q.mode == modeGlyph;
  EXPECT_EQ(shortcutGlyphs, 3u * 6u);
  EXPECT_FALSE(testing::quadsOf(*h.ctx->renderer, t.accent).empty());
  // Width: label and shortcut measured.
  const double want = 26 + labelWidth(*h.ctx, "Item 0") + 14 + labelWidth(*h.ctx, "Ctrl+K", smallFontSize(*h.ctx)) + 18 + 8;
  EXPECT_NEAR(popupState(*h.ctx, m.id(*h.ctx))->contentWidth, want, 1e-9);
}

TEST(PopupList, OverflowShowsArrowStripsThatScroll) {
  Harness h(800, 300);
  Menu m;
  m.items = 30;
  h.frame(std::ref(m));
  openContextMenu(*h.ctx, "m", Point{100, 20});
  h.frames(3, std::ref(m));
  UiContext& ctx = *h.ctx;
  EXPECT_EQ(ctx.popupRect.h, 300 - 4);
  EXPECT_EQ(ctx.popupScroll, 0);
  // At the top the up arrow is disabled, the down arrow live.
  const Theme& t = ctx.theme;
  EXPECT_EQ(testing::quadsOf(*ctx.renderer, t.controlTextDisabled).size(), 2u);
  // Resting on the bottom strip scrolls 14 rows a second, 42 with the button held.
  const Rect R = ctx.popupRect;
  h.move(150, R.y + R.h - 5);
  h.frame(std::ref(m));
  h.frame(std::ref(m));
  const double row = rowHeight(ctx);
  EXPECT_NEAR(ctx.popupScroll, 2 * 14 * row / 60, 1e-9);
  EXPECT_TRUE(ctx.wantFrame);
  const double before = ctx.popupScroll;
  h.press(150, R.y + R.h - 5);
  h.frame(std::ref(m));
  EXPECT_NEAR(ctx.popupScroll - before, 3 * 14 * row / 60, 1e-9);
  h.release(150, R.y + R.h - 5);
  // The wheel scrolls two rows a step.
  h.wheel(-1, 150, R.y + 100);
  h.frame(std::ref(m));
  EXPECT_NEAR(ctx.popupScroll - before, 3 * 14 * row / 60 + 2 * row, 1e-9);
  // Items under a strip cannot be chosen.
  testing::click(h, std::ref(m), 150, R.y + 5);
  EXPECT_TRUE(m.chosen.empty());
}

TEST(ContextMenu, OpensOnARightPressOverTheLastItemOnly) {
  Harness h;
  bool open = false;
  auto screen = [&](UiContext& ctx) {
    buttonBehavior(ctx, widgetId(ctx, "row"), Rect{10, 10, 200, 30});
    open = contextMenu(ctx, "row", 0, true);
    if (open) {
      menuItem(ctx, "Edit");
      endMenu(ctx);
    }
  };
  h.frame(screen);
  testing::click(h, screen, 50, 20);  // left: nothing
  EXPECT_FALSE(open);
  h.press(50, 20, mbRight);
  h.frame(screen);
  EXPECT_TRUE(open);
  EXPECT_EQ(h.ctx->popupAnchor, (Rect{50, 20, 1, 1}));
}

TEST(ContextMenu, EntriesOfTwoMenusNeverShareIds) {
  Harness h;
  Id a = 0, b = 0;
  h.frame([&](UiContext& ctx) {
    openContextMenu(ctx, "one", Point{0, 0});
    contextMenu(ctx, "one", 0, false);
    a = widgetId(ctx, "miDelete");
    endMenu(ctx);
    openContextMenu(ctx, "two", Point{0, 0});
    contextMenu(ctx, "two", 0, false);
    b = widgetId(ctx, "miDelete");
    endMenu(ctx);
  });
  EXPECT_NE(a, b);
}

TEST(ResetScroll, BringsAnAreaBackToItsTop) {
  Harness h;
  auto area = [&](UiContext& ctx) {
    beginScrollArea(ctx, "list", Rect{0, 0, 200, 100}, transparent, false);
    for (int i = 0; i < 20; ++i) nextItemRect(ctx, 30);
    endScrollArea(ctx, "list");
  };
  h.frames(2, area);
  h.wheel(-3, 50, 50);
  h.frame(area);
  auto st = scrollState(*h.ctx, widgetId(*h.ctx, "scrolllist"));
  ASSERT_GT(st->offset, 0);
  st->dragging = true;
  resetScroll(*h.ctx, "list");
  EXPECT_EQ(st->offset, 0);
  EXPECT_FALSE(st->dragging);
  resetScroll(*h.ctx, "never drawn");
  EXPECT_EQ(scrollState(*h.ctx, widgetId(*h.ctx, "scrollnever drawn"))->offset, 0);
}

}  // namespace
}  // namespace qm::ui
