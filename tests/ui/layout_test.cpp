/*
 * Pins down the arithmetic of the layout: scaled metrics, items stacked in a frame, rows of
 * columns with their fallback to stacked lines, and the cutting and aligning of labels. A typical
 * test pushes a frame of known size, takes item rects from it and compares them with numbers
 * worked out by hand; at scale 1 the gap between items is 8. Within a row, beginColumns fixes the
 * cells, each nextItemRect or skipColumn uses up one, and endColumns moves the cursor below the
 * row. Widths noted for cells take effect only in the next frame, so those tests draw one screen
 * twice with the same harness.
 */
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "ui/ids.h"
#include "ui/support/ui_harness.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

// Each metric is its size at scale 1 times the scale, rounded to whole pixels with halves going
// up, except the corner radius, which keeps its fraction: 9 at scale 1.25 is 11.25.
TEST(Metrics, ScaledAndRoundedHalvesAwayFromZero) {
  struct Case {
    double scale;
    double font, small, control, row, radius, space, pad;
  };
  const Case cases[] = {
      {1.0, 13, 11, 32, 26, 9, 8, 12},
      {1.5, 20, 17, 48, 39, 13.5, 12, 18},  // 19.5 -> 20, 16.5 -> 17
      {1.25, 16, 14, 40, 33, 11.25, 10, 15},  // 16.25, 13.75, 32.5 -> 33
  };
  for (const auto& c : cases) {
    Harness h(800, 600, c.scale);
    h.frame(nullptr);
    const UiContext& ctx = *h.ctx;
    EXPECT_EQ(fontSize(ctx), c.font) << c.scale;
    EXPECT_EQ(smallFontSize(ctx), c.small) << c.scale;
    EXPECT_EQ(controlHeight(ctx), c.control) << c.scale;
    EXPECT_EQ(rowHeight(ctx), c.row) << c.scale;
    EXPECT_EQ(cornerRadius(ctx), c.radius) << c.scale;
    EXPECT_EQ(spacing(ctx), c.space) << c.scale;
    EXPECT_EQ(padding(ctx), c.pad) << c.scale;
  }
}

// The first item ends at 50 + 20 = 70 and the gap puts the second at 78; that one ends at 108 and
// leaves the cursor at 116. The frame's bottom follows the cursor, so it includes the gap after
// the last item, and addSpacing adds its 4 to that.
TEST(Layout, StackedItemsAndSpacing) {
  Harness h;
  h.frame([](UiContext& ctx) {
    pushLayout(ctx, Rect{10, 50, 300, 400});
    Rect a = nextItemRect(ctx, 20);
    // With a width given the item takes 120; without one, as above, it fills the frame's 300.
    Rect b = nextItemRect(ctx, 30, 120);
    EXPECT_EQ(a, (Rect{10, 50, 300, 20}));
    EXPECT_EQ(b, (Rect{10, 78, 120, 30}));
    EXPECT_EQ(cursorY(ctx), 116);
    EXPECT_EQ(topLayout(ctx).bottom, 116);
    addSpacing(ctx, 4);
    EXPECT_EQ(topLayout(ctx).bottom, 120);
    LayoutFrame f = popLayout(ctx);
    EXPECT_EQ(f.bottom, 120);
    EXPECT_EQ(topLayout(ctx).bottom, 120) << "the parent grows to the child's bottom";
  });
}

// Guards against a gap left at 8 when the rest is scaled. At 1.5 the gap is 12 and the control 48,
// so the row starts at 60, the second cell at x 112 with a width of 388, and the cursor ends at 60
// + 39 + 12 = 111.
TEST(Layout, RowsAndColumnsUseTheScaledSpacing) {
  for (double scale : {1.5, 2.0}) {
    Harness h(1000, 800, scale);
    h.frame([&](UiContext& ctx) {
      const double sp = spacing(ctx);
      EXPECT_EQ(sp, std::round(8 * scale));
      pushLayout(ctx, Rect{0, 0, 500, 400});
      Rect a = nextItemRect(ctx, controlHeight(ctx));
      const double widths[] = {100, -1};
      beginColumns(ctx, rowHeight(ctx), widths);
      Rect b = nextItemRect(ctx, 0);
      Rect c = nextItemRect(ctx, 0);
      endColumns(ctx);
      EXPECT_EQ(a.h, std::round(32 * scale));
      EXPECT_EQ(b.y, a.h + sp);
      EXPECT_EQ(c.x, 100 + sp);
      EXPECT_EQ(c.w, 500 - 100 - sp);
      EXPECT_EQ(cursorY(ctx), a.h + sp + rowHeight(ctx) + sp);
    });
  }
}

// Unlike popLayout, this leaves the parent's bottom where it was, even though the child was filled
// far beyond its own height.
TEST(Layout, PopLayoutOnlyLeavesTheParent) {
  Harness h;
  h.frame([](UiContext& ctx) {
    pushLayout(ctx, Rect{0, 0, 100, 100});
    nextItemRect(ctx, 500);
    popLayoutOnly(ctx);
    EXPECT_EQ(topLayout(ctx).bottom, 0);
  });
}

// The indent moves the left edge in and takes the same amount off the width, 800 - 24 = 776. It
// must be undone with an equal unindent, or what follows in the frame stays narrow.
TEST(Layout, IndentNarrowsTheFrame) {
  Harness h;
  h.frame([](UiContext& ctx) {
    indent(ctx, 24);
    EXPECT_EQ(nextItemRect(ctx, 10), (Rect{24, 0, 776, 10}));
    unindent(ctx, 24);
    EXPECT_EQ(availableWidth(ctx), 800);
  });
}

// Positive widths are pixels, negative ones are shares of the rest. From 500, the fixed 100 and
// two gaps of 8 leave 384 for 1 + 3 shares, so 96 and 288, starting at x 108 and 212.
TEST(Columns, FixedAndWeightedWidths) {
  Harness h;
  h.frame([](UiContext& ctx) {
    pushLayout(ctx, Rect{0, 0, 500, 400});
    const double widths[] = {100, -1, -3};
    beginColumns(ctx, 30, widths);
    Rect a = nextItemRect(ctx, 0);
    // Measured from the second cell's left edge to the end of the frame, 500 - 108, and not the
    // cell's own width of 96.
    EXPECT_EQ(availableWidth(ctx), 392);
    Rect b = nextItemRect(ctx, 20);
    Rect c = nextItemRect(ctx, 40);
    endColumns(ctx);
    EXPECT_EQ(a, (Rect{0, 0, 100, 30}));
    // Items are centred on the line of 30: a height of 20 starts at (30 - 20) / 2 = 5, and a
    // height of 40 at -5. The overhang does not count towards the cursor, which ends at 30 + 8 =
    // 38.
    EXPECT_EQ(b, (Rect{108, 5, 96, 20}));
    EXPECT_EQ(c, (Rect{212, -5, 288, 40})) << "a taller item overhangs the line equally";
    EXPECT_EQ(cursorY(ctx), 38);
    EXPECT_EQ(ctx.stackedRows, 0);
  });
}

// Fixed widths cannot shrink, so a row needing 266 of 200 is stacked at once, with no frame drawn
// too wide first. Each cell then gets a line of its own at the frame's full width.
TEST(Columns, OverfullFixedWidthsStackAtOnce) {
  Harness h;
  h.frame([](UiContext& ctx) {
    pushLayout(ctx, Rect{0, 0, 200, 400});
    const double widths[] = {100, 100, 50};  // 100 + 8 + 100 + 8 + 50 > 200.5
    beginColumns(ctx, 30, widths);
    EXPECT_TRUE(topLayout(ctx).stacked);
    EXPECT_EQ(ctx.stackedRows, 1);
    Rect a = nextItemRect(ctx, 0);
    Rect b = nextItemRect(ctx, 50);  // taller than the line: the line grows
    Rect c = nextItemRect(ctx, 10);  // shorter: centred on its line
    endColumns(ctx);
    EXPECT_EQ(a, (Rect{0, 0, 200, 30}));
    EXPECT_EQ(b, (Rect{0, 38, 200, 50}));
    // The second line starts at 38 and grew to 50, so the third starts at 38 + 50 + 8 = 96. Its
    // item of 10 is centred in the minimum line height of 30, and the cursor moves on by the
    // line's height, not the item's.
    EXPECT_EQ(c, (Rect{0, 96 + 10, 200, 10}));
    EXPECT_EQ(cursorY(ctx), 96 + 30 + 8);
  });
}

// 168 less the fixed 120 and the gap leaves 40 for the flexible cell, which is too narrow. The
// first cell then has a line to itself and both cells take the full 168.
TEST(Columns, NarrowFlexibleCellMovesUnderAFirstCellOfItsOwn) {
  Harness h;
  h.frame([](UiContext& ctx) {
    pushLayout(ctx, Rect{0, 0, 168, 400});  // the flexible cell would get 40
    const double widths[] = {120, -1};
    beginColumns(ctx, 30, widths);
    EXPECT_TRUE(topLayout(ctx).firstCellAlone);
    Rect a = nextItemRect(ctx, 0);
    Rect b = nextItemRect(ctx, 0);
    endColumns(ctx);
    EXPECT_EQ(a, (Rect{0, 0, 168, 30}));
    EXPECT_EQ(b, (Rect{0, 38, 168, 30}));
    EXPECT_EQ(cursorY(ctx), 76);
  });
  // With room enough the row stays on one line.
  h.frame([](UiContext& ctx) {
    pushLayout(ctx, Rect{0, 0, 400, 400});
    const double widths[] = {120, -1};
    beginColumns(ctx, 30, widths);
    EXPECT_FALSE(topLayout(ctx).firstCellAlone);
    nextItemRect(ctx, 0);
    EXPECT_EQ(nextItemRect(ctx, 0), (Rect{128, 0, 272, 30}));
    endColumns(ctx);
  });
}

// The wanted widths are known only after the row has been laid out, so the first frame still shows
// two cells of (300 - 8) / 2 = 146 and asks for another frame. The second finds the stored 200,
// stacks the row and, since the same widths were noted again, asks for no more; otherwise the
// window would keep redrawing.
TEST(Columns, WantedWidthTooLargeStacksTheRowFromTheNextFrame) {
  Harness h;
  std::vector<Rect> got;
  bool wantFrame = false;
  auto screen = [&](UiContext& ctx) {
    got.clear();
    pushLayout(ctx, Rect{0, 0, 300, 400});
    const double widths[] = {-1, -1};
    beginColumns(ctx, 30, widths);
    // Noted before nextItemRect, because the width belongs to the current cell and taking the rect
    // moves on to the next one.
    noteColumnWidth(ctx, 200);  // the first cell's button wants 200 of 146
    got.push_back(nextItemRect(ctx, 0));
    noteColumnWidth(ctx, 50);
    got.push_back(nextItemRect(ctx, 0));
    endColumns(ctx);
    wantFrame = ctx.wantFrame;
  };
  h.frame(screen);
  EXPECT_TRUE(wantFrame);
  EXPECT_EQ(got[0], (Rect{0, 0, 146, 30}));
  EXPECT_EQ(h.ctx->stackedRows, 0);
  h.frame(screen);
  EXPECT_EQ(h.ctx->stackedRows, 1);
  EXPECT_FALSE(wantFrame) << "the widths did not change";
  EXPECT_EQ(got[0], (Rect{0, 0, 300, 30}));
  EXPECT_EQ(got[1], (Rect{0, 38, 300, 30}));
}

// Stored widths are found again through the group's id, so it must be the same in each frame. It
// comes from the id scope and the row's number in it, which keeps two rows in one scope, and rows
// inside "dialog", apart.
TEST(Columns, GroupsKeepTheirIdentityPerScopeAndOrder) {
  Harness h;
  std::vector<Id> ids;
  auto screen = [&](UiContext& ctx) {
    ids.clear();
    for (int i = 0; i < 2; ++i) {
      beginColumns(ctx, 20, {});
      ids.push_back(topLayout(ctx).groupId);
      endColumns(ctx);
    }
    pushId(ctx, "dialog");
    beginColumns(ctx, 20, {});
    ids.push_back(topLayout(ctx).groupId);
    endColumns(ctx);
    popId(ctx);
  };
  h.frame(screen);
  std::vector<Id> first = ids;
  h.frame(screen);
  EXPECT_EQ(ids, first);
  EXPECT_EQ(first[0], indexedId(*h.ctx, std::string_view("\x01row", 4), 0));
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[2], first[0]);
}

TEST(Columns, SkipColumnLeavesAnEmptyCell) {
  Harness h;
  h.frame([](UiContext& ctx) {
    // 316 is exactly three cells of 100 and two gaps of 8, so the row just fits and is not
    // stacked.
    pushLayout(ctx, Rect{0, 0, 316, 400});
    const double widths[] = {100, 100, 100};
    beginColumns(ctx, 30, widths);
    skipColumn(ctx);
    EXPECT_EQ(nextItemRect(ctx, 0).x, 108);
    endColumns(ctx);
  });
}

// A row that notes no width drops its entry instead of keeping an old one that could stack it for
// no reason. Dropping it is a change, so another frame is asked for.
TEST(Columns, EmptyWantedWidthsForgetTheStoredOnes) {
  Harness h;
  bool noted = true;
  bool wantFrame = false;
  auto screen = [&](UiContext& ctx) {
    beginColumns(ctx, 20, {});
    if (noted) noteColumnWidth(ctx, 10);
    endColumns(ctx);
    wantFrame = ctx.wantFrame;
  };
  h.frame(screen);
  EXPECT_EQ(h.ctx->columnWidths.size(), 1u);
  noted = false;
  h.frame(screen);
  EXPECT_TRUE(wantFrame);
  EXPECT_TRUE(h.ctx->columnWidths.empty());
}

// ---- labels ----------------------------------------------------------------------

TEST(Ellipsize, FitsOrEndsInAnEllipsisWithinTheWidth) {
  Harness h;
  UiContext& ctx = *h.ctx;
  h.frame(nullptr);
  const std::string text = "Transfer to the joint savings account for the holidays";
  const double full = labelWidth(ctx, text);
  // A text exactly as wide as the room is not cut; one pixel less and it is.
  EXPECT_EQ(ellipsize(text, ctx, full, 0), text);
  for (double width : {full - 1, full / 2, 60.0, 25.0}) {
    std::string got = ellipsize(text, ctx, width, 0);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.substr(got.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(labelWidth(ctx, got), width) << width;
    // As long as possible: one more character would not fit.
    std::string prefix = got.substr(0, got.size() - 3);
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    // The text is plain ASCII, so one more byte is one more character.
    std::string longer = text.substr(0, prefix.size() + 1) + "\xE2\x80\xA6";
    EXPECT_GT(labelWidth(ctx, longer), width) << width;
  }
  // When not even the ellipsis fits, it is still returned alone, so the result may be wider than
  // asked.
  EXPECT_EQ(ellipsize(text, ctx, 1, 0), "\xE2\x80\xA6");
}

TEST(Ellipsize, CutsWholeCharacters) {
  // Ten pixels per byte, so a cut inside a two-byte character would fit.
  auto measure = [](std::string_view t) { return 10.0 * double(t.size()); };
  const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // four é, 80 px
  struct Case {
    double width;
    std::string want;
  };
  const Case cases[] = {
      {80, text},
      {79, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},  // 40 + 30 = 70; a third é would be 90
      {59, "\xC3\xA9\xE2\x80\xA6"},
      {40, "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    std::string got = ellipsizeWith(text, c.width, measure);
    EXPECT_EQ(got, c.want) << c.width;
    EXPECT_TRUE(base::isValidUtf8(got));
  }
}

// Alignment is the share of the free room put on the left: 0 starts the text at 100, 0.5 leaves
// half of 300 - w before it, 1 ends it at 400. The outermost vertices are compared within 3
// pixels, as a glyph need not fill its advance width.
TEST(Labels, DrawLabelPlacesTextByAlignment) {
  Harness h;
  const Rect r{100, 50, 300, 40};
  auto glyphSpan = [&](double align) {
    double minX = 1e9, maxX = -1e9;
    h.frame([&](UiContext& ctx) { drawLabel(ctx, "Budget", r, ctx.theme.text, align, 0, false); });
    for (const Vertex& v : h.ctx->renderer->vertices) {
      minX = std::min<double>(minX, v.x);
      maxX = std::max<double>(maxX, v.x);
    }
    return std::pair{minX, maxX};
  };
  auto left = glyphSpan(0);
  auto centre = glyphSpan(0.5);
  auto right = glyphSpan(1);
  const double w = labelWidth(*h.ctx, "Budget");
  EXPECT_NEAR(left.first, 100, 3);
  EXPECT_NEAR(centre.first, 100 + (300 - w) / 2, 3);
  EXPECT_NEAR(right.second, 400, 3);
  EXPECT_GT(labelWidth(*h.ctx, "Budget", 0, true), 0);
  EXPECT_NE(labelWidth(*h.ctx, "Budget", 0, true), w) << "bold is measured in the bold face";
}

}  // namespace
}  // namespace qm::ui
