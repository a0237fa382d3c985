// Floating windows: placement one frame after opening, fitting small screens
// and coming back, dragging within the screen, resizing, the close button and
// Escape, the layers of stacked modal windows, and the content area with its
// scrolling, footer and measured height.
#include "ui/floating_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ui/breadcrumbs.h"
#include "ui/buttons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/support/widget_input.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

struct Dialog {
  std::string name = "dlg";
  std::string title = "Details";
  std::shared_ptr<WindowState> state = std::make_shared<WindowState>();
  double width = 400, height = 300;
  bool modal = true, closable = true, resizable = false;
  int rows = 2;
  bool footer = false;
  int footerButtons = 2;
  bool shown = false;
  std::int64_t layerInside = -1, layerAfter = -1;
  Rect content;
  std::vector<std::string> clicked;
  void operator()(UiContext& ctx) {
    shown = floatingWindow(ctx, name, title, state, width, height, modal, closable, resizable, true);
    if (shown) {
      layerInside = currentLayer(*ctx.renderer);
      content = contentRect(ctx);
      for (int i = 0; i < rows; ++i) {
        if (textButton(ctx, name + " row " + std::to_string(i))) clicked.push_back(std::to_string(i));
      }
      if (footer) {
        beginWindowFooter(ctx, 0);
        static const double widths[] = {-1, -1, -1, -1};
        beginColumns(ctx, controlHeight(ctx), std::span<const double>(widths, std::size_t(footerButtons)));
        for (int i = 0; i < footerButtons; ++i) textButton(ctx, "Footer button number " + std::to_string(i));
        endColumns(ctx);
      }
      endWindow(ctx);
    }
    layerAfter = currentLayer(*ctx.renderer);
  }
};

TEST(FloatingWindow, ShowsCentredOneFrameAfterOpening) {
  Harness h(1000, 700);
  Dialog d;
  d.state->open = true;
  h.frame(std::ref(d));
  EXPECT_TRUE(d.shown);
  EXPECT_EQ(d.state->rect, (Rect{300, 160, 400, 300}));  // 40 % of the free height
  EXPECT_TRUE(h.ctx->wantFrame);
  EXPECT_EQ(breadcrumbs().back(), "Window: Details");
  // Its first frame is drawn under an empty clip: nothing shows.
  for (const auto& b : h.ctx->renderer->layers[2].batches) {
    if (b.count > 0) {
      EXPECT_TRUE(b.clipped && b.clip.w == 0 && b.clip.h == 0);
    }
  }
  h.frame(std::ref(d));
  bool visible = false;
  for (const auto& b : h.ctx->renderer->layers[2].batches) visible |= b.count > 0 && b.clip.w > 0;
  EXPECT_TRUE(visible);
}

TEST(FloatingWindow, NarrowScreenFitsAndWideningRecentresOverFourFrames) {
  Harness h(1000, 700);
  Dialog d;
  d.width = 600;
  d.rows = 6;
  d.state->open = true;
  h.frames(3, std::ref(d));
  h.window->width = 400;  // available width 384
  h.frames(2, std::ref(d));
  EXPECT_TRUE(d.state->fitted);
  EXPECT_EQ(d.state->rect.w, 384);
  EXPECT_EQ(d.state->rect.x, 8);
  // Narrower content grows taller: at least the measured content.
  EXPECT_GE(d.state->rect.h, std::ceil(32 + d.state->contentHeight + 24));
  h.window->width = 1000;
  h.frame(std::ref(d));
  EXPECT_FALSE(d.state->fitted);
  EXPECT_EQ(d.state->rect, (Rect{200, 160, 600, 300}));
  EXPECT_EQ(d.state->recentreFrames, 3);
  h.frames(3, std::ref(d));
  EXPECT_EQ(d.state->recentreFrames, 0);
}

// A window that fits is centred for the screen it is shown on: when the
// screen changes size while it is open, and when it opens again after the
// screen changed while it was closed.
TEST(FloatingWindow, StaysCentredWhenTheScreenChangesSize) {
  struct Case {
    const char* name;
    bool resizable;
    bool closedMeanwhile;
    double from, to;
  };
  const Case cases[] = {
      {"fixed, narrower while open", false, false, 820, 700},
      {"fixed, narrower while open, 760", false, false, 820, 760},
      {"fixed, wider while open", false, false, 700, 1000},
      {"fixed, narrower while closed", false, true, 820, 730},
      {"resizable, narrower while open", true, false, 820, 700},
      {"resizable, wider while closed", true, true, 700, 1000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h(int(k.from), 700);
    Dialog d;
    d.width = 580;
    d.resizable = k.resizable;
    d.state->open = true;
    h.frames(2, std::ref(d));
    ASSERT_EQ(d.state->rect.x, std::round((k.from - 580) / 2));
    if (k.closedMeanwhile) {
      d.state->open = false;
      h.frame(std::ref(d));
    }
    h.window->width = std::int64_t(k.to);
    h.window->height = 500;
    h.frame(std::ref(d));
    d.state->open = true;
    h.frames(2, std::ref(d));
    EXPECT_EQ(d.state->rect.w, 580);
    EXPECT_EQ(d.state->rect.x, std::round((k.to - 580) / 2));
    EXPECT_EQ(d.state->rect.y, std::round((500 - 300) * 0.4));
  }
}

TEST(FloatingWindow, DraggingStaysOnScreenAndStopsRecentring) {
  Harness h(1000, 700);
  Dialog d;
  d.state->open = true;
  h.frames(2, std::ref(d));
  const Rect r = d.state->rect;
  h.press(r.x + 50, r.y + 10);
  h.frame(std::ref(d));
  h.move(-500, -500);
  h.frame(std::ref(d));
  EXPECT_EQ(d.state->rect.x, 0);
  EXPECT_EQ(d.state->rect.y, 0);
  EXPECT_TRUE(d.state->movedByUser);
  h.move(2000, 2000);
  h.frame(std::ref(d));
  EXPECT_EQ(d.state->rect.x, 600);
  EXPECT_EQ(d.state->rect.y, 400);
  h.release(2000, 2000);
  h.frame(std::ref(d));
  EXPECT_FALSE(d.state->dragging);
  // The last 36 points of the title bar are not a drag handle.
  h.press(600 + 400 - 20, 400 + 10);
  h.frame(std::ref(d));
  EXPECT_FALSE(d.state->dragging);
  h.move(0, 0);
  h.release(0, 0);
  h.frame(std::ref(d));
  // Where the user put it, when the screen changes size: not centred again,
  // only kept on the screen.
  h.window->width = 1200;
  h.frames(2, std::ref(d));
  EXPECT_EQ(d.state->rect.x, 600);
  h.window->width = 900;
  h.frames(2, std::ref(d));
  EXPECT_EQ(d.state->rect.x, 500);
}

TEST(FloatingWindow, CloseButtonAndEscapeClose) {
  Harness h(1000, 700);
  Dialog d;
  d.state->open = true;
  h.frames(2, std::ref(d));
  const Rect r = d.state->rect;
  testing::click(h, std::ref(d), r.x + r.w - 18, r.y + 16);
  EXPECT_FALSE(d.state->open);
  EXPECT_EQ(breadcrumbs().back(), "Button: icClose");
  d.state->open = true;
  h.frames(2, std::ref(d));
  std::size_t escapesLeft = 99;
  auto screen = [&](UiContext& ctx) {
    d(ctx);
    escapesLeft = std::count_if(ctx.keyQueue.begin(), ctx.keyQueue.end(), [](const KeyPress& k) { return k.key == keyEscape; });
  };
  h.key(keyEscape, modShift);
  h.frame(screen);
  EXPECT_FALSE(d.state->open);
  EXPECT_EQ(escapesLeft, 0u) << "no later handler of the frame sees the Escape";
}

TEST(FloatingWindow, ResizeGripKeepsItsLimits) {
  Harness h(1000, 700);
  Dialog d;
  d.resizable = true;
  d.state->open = true;
  h.frames(2, std::ref(d));
  const Rect r = d.state->rect;
  h.press(r.x + r.w - 5, r.y + r.h - 5);
  h.frame(std::ref(d));
  h.move(r.x + r.w + 100, r.y + r.h + 50);
  h.frame(std::ref(d));
  EXPECT_EQ(d.state->rect.w, 505);  // the grip keeps where it was taken
  EXPECT_EQ(d.state->rect.h, 355);
  EXPECT_EQ(h.ctx->cursor, curSizeNWSE);
  h.move(0, 0);  // smaller than half the requested size: held at the limits
  h.frame(std::ref(d));
  EXPECT_EQ(d.state->rect.w, 200);
  EXPECT_EQ(d.state->rect.h, 150);
  h.move(5000, 5000);
  h.frame(std::ref(d));
  EXPECT_EQ(d.state->rect.w, 1000 - r.x);
  EXPECT_EQ(d.state->rect.h, 700 - r.y);
}

// Two modal windows in one frame: the second draws above the first and its
// backdrop blocks the first; each end returns to the layer its window began on.
TEST(ModalWindows, SecondStacksAboveTheFirstAndOwnsTheInput) {
  Harness h(1000, 700);
  Dialog a, b;
  a.name = "a";
  b.name = "b";
  b.width = 300;
  b.height = 200;
  a.state->open = b.state->open = true;
  std::int64_t beforeA = -1, between = -1;
  auto screen = [&](UiContext& ctx) {
    beforeA = currentLayer(*ctx.renderer);
    a(ctx);
    between = currentLayer(*ctx.renderer);
    b(ctx);
  };
  h.frames(3, screen);
  EXPECT_EQ(beforeA, 0);
  EXPECT_EQ(a.layerInside, 2);
  EXPECT_EQ(between, 0) << "the first window's end restores its starting layer";
  // The second one's backdrop (modal layer + 2 of the first, plus 1) covers
  // the first window's layer 2; the window itself is one above its backdrop.
  EXPECT_EQ(h.ctx->modalLayer, 4);
  EXPECT_EQ(b.layerInside, 5);
  EXPECT_EQ(b.layerAfter, 0);
  EXPECT_EQ(h.ctx->modalWindow, widgetId(*h.ctx, "winb"));

  // A row of the second window is clickable; one of the first (outside the
  // second's rect) is not.
  const Rect bc = b.content;
  testing::click(h, screen, bc.x + 10, bc.y + 10);
  EXPECT_EQ(b.clicked, (std::vector<std::string>{"0"}));
  const Rect ac = a.content;
  testing::click(h, screen, ac.x + 10, ac.y + 10);
  EXPECT_TRUE(a.clicked.empty());

  // Escape closes only the topmost one of the previous frame.
  h.key(keyEscape);
  h.frame(screen);
  EXPECT_FALSE(b.state->open);
  EXPECT_TRUE(a.state->open);
  h.frames(2, screen);
  testing::click(h, screen, ac.x + 10, ac.y + 10);
  EXPECT_EQ(a.clicked, (std::vector<std::string>{"0"}));
}

TEST(ModalWindows, AWindowOnARaisedLayerReturnsThere) {
  Harness h(1000, 700);
  Dialog d;
  d.modal = false;
  d.state->open = true;
  h.frames(2, [&](UiContext& ctx) {
    setLayer(*ctx.renderer, 4);
    d(ctx);
  });
  EXPECT_EQ(d.layerInside, 5);
  EXPECT_EQ(d.layerAfter, 4);
}

// Tab and Shift+Tab under modal windows: a page field drawn before the
// windows and one after them on the page's layer, two fields in a modal
// window and, above it, a second modal window with one field or none.
struct TabScreen {
  static constexpr Id pageBefore = 11, pageAfter = 12, first = 21, second = 22, top = 31;
  std::shared_ptr<WindowState> lower = std::make_shared<WindowState>();
  std::shared_ptr<WindowState> upper = std::make_shared<WindowState>();
  bool upperHasField = true;
  void operator()(UiContext& ctx) {
    addFocusable(ctx, pageBefore);
    if (floatingWindow(ctx, "lower", "Lower", lower, 400, 300, true, true, false, true)) {
      addFocusable(ctx, first);
      addFocusable(ctx, second);
      endWindow(ctx);
    }
    if (floatingWindow(ctx, "upper", "Upper", upper, 300, 200, true, true, false, true)) {
      if (upperHasField) addFocusable(ctx, top);
      endWindow(ctx);
    }
    addFocusable(ctx, pageAfter);
  }
};

TEST(ModalWindows, TabStaysInTheTopmostModalWindow) {
  using S = TabScreen;
  struct Case {
    const char* name;
    int windows;  // 0: none, 1: the lower one, 2: both
    bool upperHasField;
    Id start;
    bool backward;
    Id want;
    bool tabLeft;  // the Tab press still in the queue for the screens
  };
  const Case cases[] = {
      {"no window, no focus, Tab", 0, true, 0, false, S::pageBefore, false},
      {"no window, no focus, Shift+Tab", 0, true, 0, true, S::pageAfter, false},
      {"no window, first page field, Tab", 0, true, S::pageBefore, false, S::pageAfter, false},
      {"window, no focus, Tab", 1, true, 0, false, S::first, false},
      {"window, no focus, Shift+Tab", 1, true, 0, true, S::second, false},
      {"window, first field, Tab", 1, true, S::first, false, S::second, false},
      {"window, second field, Tab wraps", 1, true, S::second, false, S::first, false},
      {"window, first field, Shift+Tab wraps", 1, true, S::first, true, S::second, false},
      {"window, second field, Shift+Tab", 1, true, S::second, true, S::first, false},
      {"window, page field behind it, Tab", 1, true, S::pageBefore, false, S::first, false},
      {"window, page field behind it, Shift+Tab", 1, true, S::pageAfter, true, S::second, false},
      {"two windows, lower field, Tab", 2, true, S::first, false, S::top, false},
      {"two windows, top field, Tab", 2, true, S::top, false, S::top, false},
      {"two windows, top field, Shift+Tab", 2, true, S::top, true, S::top, false},
      {"top window without fields, Tab", 2, false, S::first, false, S::first, true},
      {"top window without fields, Shift+Tab", 2, false, 0, true, 0, true},
  };
  for (const Case& c : cases) {
    Harness h(1000, 700);
    TabScreen screen;
    screen.lower->open = c.windows >= 1;
    screen.upper->open = c.windows >= 2;
    screen.upperHasField = c.upperHasField;
    h.frames(2, std::ref(screen));
    setFocus(*h.ctx, c.start);
    h.frame(std::ref(screen));
    ASSERT_EQ(h.ctx->focus, c.start) << c.name;
    h.key(keyTab, c.backward ? modShift : 0);
    bool tabSeen = !c.tabLeft;
    h.frame([&](UiContext& ctx) {
      tabSeen = keyPressed(ctx, keyTab, 0, false);
      screen(ctx);
    });
    EXPECT_EQ(h.ctx->focus, c.want) << c.name;
    EXPECT_EQ(tabSeen, c.tabLeft) << c.name;
  }
}

TEST(WindowContent, TallContentScrollsWithTheFooterKeptAtTheBottom) {
  Harness h(1000, 700);
  Dialog d;
  d.rows = 20;
  d.footer = true;
  d.state->open = true;
  h.frames(3, std::ref(d));
  UiContext& ctx = *h.ctx;
  const Rect r = d.state->rect;
  EXPECT_GT(d.state->contentHeight, r.h);
  auto st = scrollState(ctx, widgetId(ctx, "scrollwindlg"));
  EXPECT_GT(st->contentHeight, st->viewport.h);
  const double footer = controlHeight(ctx) + 2 * spacing(ctx);
  EXPECT_EQ(d.state->footerHeight, footer);
  // The separator line over the footer.
  const double top = r.y + 32 + padding(ctx) + (r.h - 32 - 2 * padding(ctx)) - footer;
  bool line = false;
  for (const auto& q : testing::quadsOf(*ctx.renderer, ctx.theme.windowBorder)) line |= q.y0 == top && q.y1 == top + 1;
  EXPECT_TRUE(line);
  // Scrolled down, then reopened: back at the top.
  h.wheel(-5, r.x + 50, r.y + 100);
  h.frame(std::ref(d));
  EXPECT_GT(st->offset, 0);
  d.state->open = false;
  h.frames(2, std::ref(d));
  d.state->open = true;
  h.frames(2, std::ref(d));
  EXPECT_EQ(st->offset, 0);
}

TEST(WindowContent, FitWindowHeightFollowsTheMeasuredContent) {
  Harness h(1000, 700);
  Dialog d;
  d.rows = 2;
  d.state->open = true;
  EXPECT_EQ(fitWindowHeight(*h.ctx, *d.state, 500), 500);
  h.frame([&](UiContext& ctx) {
    d.height = fitWindowHeight(ctx, *d.state, 500);
    d(ctx);
  });
  EXPECT_EQ(d.height, 500);
  const double content = d.state->contentHeight;
  EXPECT_EQ(content, 2 * (32 + 8));
  h.frame([&](UiContext& ctx) {
    d.height = fitWindowHeight(ctx, *d.state, 500);
    d(ctx);
  });
  EXPECT_EQ(d.height, std::ceil(32 + content + 2 * 12));
  EXPECT_EQ(d.state->rect.h, d.height);
}

TEST(WindowContent, AFieldKeepsItsIdentityWhenTheWindowStartsScrolling) {
  Harness h(1000, 700);
  Dialog d;
  d.rows = 1;
  d.state->open = true;
  Id inside = 0;
  auto screen = [&](UiContext& ctx) {
    if (!floatingWindow(ctx, d.name, d.title, d.state, 400, 300, true, true, false, true)) return;
    for (int i = 0; i < d.rows; ++i) nextItemRect(ctx, 40);
    inside = widgetId(ctx, "field");
    endWindow(ctx);
  };
  h.frames(2, screen);
  const Id small = inside;
  d.rows = 30;
  h.frames(3, screen);
  EXPECT_TRUE(scrollState(*h.ctx, widgetId(*h.ctx, "scrollwindlg"))->contentHeight > 0);
  EXPECT_EQ(inside, small);
}

TEST(WindowContent, StackedFooterGrowsAndShrinksBack) {
  Harness h(1000, 700);
  Dialog d;
  d.footer = true;
  d.footerButtons = 4;
  d.width = 900;
  d.resizable = true;
  d.state->open = true;
  h.frames(3, std::ref(d));
  const double normal = controlHeight(*h.ctx) + 2 * spacing(*h.ctx);
  EXPECT_EQ(d.state->footerHeight, normal);
  h.window->width = 330;  // the four buttons no longer fit in one row
  h.frames(4, std::ref(d));
  EXPECT_GT(d.state->footerHeight, normal);
  h.window->width = 1000;
  h.frames(4, std::ref(d));
  EXPECT_EQ(d.state->footerHeight, normal);
}

TEST(WindowContent, FocusLabelGivesTheFocusInsideTheWindow) {
  Harness h(1000, 700);
  Dialog d;
  d.state->open = true;
  d.state->focusLabel = "amount";
  Id want = 0;
  h.frame([&](UiContext& ctx) {
    if (floatingWindow(ctx, d.name, d.title, d.state, 400, 300, true, true, false, true)) {
      want = widgetId(ctx, "amount");
      endWindow(ctx);
    }
  });
  EXPECT_EQ(h.ctx->focus, want);
  EXPECT_TRUE(d.state->focusLabel.empty());
}

TEST(FloatingWindow, TinyScreenLeavesANewWindowHidden) {
  Harness h(150, 100);
  Dialog d;
  d.state->open = true;
  h.frame(std::ref(d));
  EXPECT_FALSE(d.shown);
  EXPECT_FALSE(d.state->placed);
}

}  // namespace
}  // namespace qm::ui
