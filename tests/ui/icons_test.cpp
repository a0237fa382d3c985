// The vector icon set: the square box inside any rect, the stroke rule, the
// designs' line widths and end points, and the names the trail records.
#include "ui/icons.h"

#include <gtest/gtest.h>

#include "platform/glutil.h"
#include "ui/support/widget_input.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::quads;

RendererPtr headlessRenderer() {
  setHeadlessGl(true);
  auto r = newRenderer();
  beginRenderFrame(*r, 400, 400);
  return r;
}

TEST(Icons, BoxIsTheSmallerSideCentredInTheRect) {
  struct Case {
    Rect rect;
    double x, y, side;
  } cases[] = {
      {{10, 30, 100, 20}, 50, 30, 20},  // wide: 40 px in from the left
      {{10, 30, 20, 100}, 10, 70, 20},  // tall: 40 px down from the top
      {{0, 0, 16, 16}, 0, 0, 16},
  };
  for (const Case& c : cases) {
    auto r = headlessRenderer();
    drawIcon(*r, icClose, c.rect, black, 1);
    auto q = quads(*r);
    ASSERT_EQ(q.size(), 2u);
    // The first stroke of icClose runs (0.25, 0.25) to (0.75, 0.75) of the box.
    EXPECT_NEAR(q[0].p[0], c.x + 0.25 * c.side, 1e-4);
    EXPECT_NEAR(q[0].p[1], c.y + 0.25 * c.side, 1e-4);
    EXPECT_NEAR(q[0].p[2], c.x + 0.75 * c.side, 1e-4);
    EXPECT_NEAR(q[0].p[3], c.y + 0.75 * c.side, 1e-4);
  }
}

TEST(Icons, StrokeIsOnePixelUntilTheBoxOutgrowsIt) {
  EXPECT_NEAR(iconStroke(16, 1), 1.36, 1e-12);
  EXPECT_EQ(iconStroke(11, 1), 1.0);  // 0.935 is not greater than 1
  EXPECT_NEAR(iconStroke(32, 1), 2.72, 1e-12);
  EXPECT_EQ(iconStroke(8, 2), 2.0);

  // Capsules keep half their width in q[0].
  struct Case {
    IconKind kind;
    double factor;
  } cases[] = {{icClose, 1.3}, {icCheck, 1.6}, {icChevronDown, 1.4}, {icChevronUp, 1.4}, {icCut, 1.0}};
  for (const Case& c : cases) {
    auto r = headlessRenderer();
    drawIcon(*r, c.kind, Rect{0, 0, 16, 16}, black, 1);
    for (const auto& q : quads(*r)) {
      const double width = q.mode == modeRing ? q.q[1] : 2 * q.q[0];
      EXPECT_NEAR(width, 1.36 * c.factor, 1e-5) << iconName(c.kind);
    }
  }
}

TEST(Icons, EveryDrawnMemberEmitsItsPrimitivesAndNoneEmitsNothing) {
  struct Case {
    IconKind kind;
    std::size_t quads;
  } cases[] = {
      {icNone, 0}, {icUndo, 13}, {icRedo, 13}, {icCut, 4},         {icCopy, 2},        {icPaste, 3},
      {icDelete, 10}, {icClose, 2}, {icCheck, 2}, {icChevronDown, 2}, {icChevronUp, 2},
  };
  for (const Case& c : cases) {
    auto r = headlessRenderer();
    drawIcon(*r, c.kind, Rect{5, 5, 24, 24}, black, 1);
    EXPECT_EQ(quads(*r).size(), c.quads) << iconName(c.kind);
  }
  auto r = headlessRenderer();
  drawIcon(*r, icNone, Rect{0, 0, 100, 100}, black, 1);
  EXPECT_TRUE(r->vertices.empty());
}

TEST(Icons, UndoHookRunsFromTheTopRoundTheRightSide) {
  auto r = headlessRenderer();
  drawIcon(*r, icUndo, Rect{0, 0, 100, 100}, black, 1);
  auto q = quads(*r);
  ASSERT_EQ(q.size(), 13u);
  // Pieces 3..12 join the 11 hook points: (60, 45) at the top to (60, 79) at the bottom, via x = 77.
  EXPECT_NEAR(q[3].p[0], 60, 1e-3);
  EXPECT_NEAR(q[3].p[1], 45, 1e-3);
  EXPECT_NEAR(q[12].p[2], 60, 1e-3);
  EXPECT_NEAR(q[12].p[3], 79, 1e-3);
  EXPECT_NEAR(q[7].p[2], 77, 1e-3);  // point 5 at angle 0
}

TEST(Icons, LayerAndClipAreLeftAsTheyWere) {
  auto r = headlessRenderer();
  setLayer(*r, 3);
  pushClip(*r, Rect{0, 0, 50, 50});
  drawIcon(*r, icPaste, Rect{0, 0, 20, 20}, black, 1);
  EXPECT_EQ(currentLayer(*r), 3);
  EXPECT_EQ(currentClip(*r), (Rect{0, 0, 50, 50}));
  for (const auto& q : quads(*r)) EXPECT_EQ(q.layer, 3);
}

TEST(Icons, NamesAreTheMembersSpelling) {
  EXPECT_EQ(iconName(icClose), "icClose");
  EXPECT_EQ(iconName(icNone), "icNone");
  EXPECT_EQ(iconName(icChevronDown), "icChevronDown");
  EXPECT_EQ(iconName(icDelete), "icDelete");
  EXPECT_EQ(iconName(static_cast<IconKind>(200)), "");
  EXPECT_EQ(iconName(icKindCount), "");
}

}  // namespace
}  // namespace qm::ui
