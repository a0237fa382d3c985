// The combo box: opening and closing, list size and placement, re-centring on
// the chosen row, the wheel and the scrollbar, picking, and the cut bar text.
#include "ui/combo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/breadcrumbs.h"
#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/support/widget_input.h"
#include "ui/tooltip.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

struct Combo {
  std::vector<std::string> items;
  std::int64_t chosen = -1;
  Rect rect{100, 50, 200, 32};
  std::vector<bool> results;
  std::vector<std::int64_t> picks;  // comboBoxPick's answers, when asked instead
  bool askPick = false;
  std::string label = "cmb";
  explicit Combo(int n) {
    for (int i = 0; i < n; ++i) items.push_back("Choice " + std::to_string(i));
  }
  void operator()(UiContext& ctx) {
    if (askPick) picks.push_back(comboBoxPick(ctx, widgetId(ctx, "cmb"), chosen, items, rect, false, label));
    else results.push_back(comboBox(ctx, widgetId(ctx, "cmb"), chosen, items, rect, false, label));
  }
  ScrollState& scroll(UiContext& ctx) { return *scrollState(ctx, widgetId(ctx, "cmb")); }
  void open(Harness& h) {
    testing::click(h, std::ref(*this), rect.x + 20, rect.y + 10);
    h.frame(std::ref(*this));
  }
};

TEST(ComboBox, ListHeightAndScrollbarByCount) {
  struct Case {
    int count;
    double height;
    bool bar;
  } cases[] = {{12, 12 * 26 + 8, false}, {13, 12 * 26 + 8, true}, {0, 8, false}, {3, 3 * 26 + 8, false}};
  for (const Case& c : cases) {
    Harness h;
    Combo cb(c.count);
    h.frame(std::ref(cb));
    cb.open(h);
    EXPECT_EQ(h.ctx->popupRect, (Rect{100, 84, 200, c.height})) << c.count;
    // With a scrollbar the rows are narrowed by it.
    bool thumb = !testing::quadsOf(*h.ctx->renderer, h.ctx->theme.scrollbarThumb).empty();
    EXPECT_EQ(thumb, c.bar) << c.count;
  }
}

TEST(ComboBox, OpeningCentresTheChosenRow) {
  Harness h;
  Combo cb(30);
  cb.chosen = 20;
  h.frame(std::ref(cb));
  cb.open(h);
  EXPECT_EQ(cb.scroll(*h.ctx).offset, 14.5 * 26);
  cb.chosen = 29;
  testing::click(h, std::ref(cb), 120, 60);  // close
  testing::click(h, std::ref(cb), 120, 60);  // open again
  EXPECT_EQ(cb.scroll(*h.ctx).offset, 18 * 26);  // the largest offset
  // Nothing chosen: the offset stays where it was, clamped.
  cb.chosen = -1;
  cb.scroll(*h.ctx).offset = 5 * 26;
  testing::click(h, std::ref(cb), 120, 60);
  testing::click(h, std::ref(cb), 120, 60);
  EXPECT_EQ(cb.scroll(*h.ctx).offset, 5 * 26);
}

TEST(ComboBox, WheelScrollsTwoRowsAStepOnlyBeyondTwelve) {
  for (int n : {12, 20}) {
    Harness h;
    Combo cb(n);
    h.frame(std::ref(cb));
    cb.open(h);
    h.wheel(-1, 150, 150);
    h.frame(std::ref(cb));
    EXPECT_EQ(cb.scroll(*h.ctx).offset, n > 12 ? 52 : 0) << n;
  }
}

TEST(ComboBox, PickingARowChoosesRecordsAndCloses) {
  Harness h;
  Combo cb(5);
  cb.chosen = 0;
  h.frame(std::ref(cb));
  cb.open(h);
  const double rowY = 84 + 4 + 3 * 26 + 13;
  testing::click(h, std::ref(cb), 150, rowY);
  EXPECT_EQ(cb.chosen, 3);
  EXPECT_TRUE(cb.results.back());
  EXPECT_EQ(h.ctx->popupId, 0u);
  EXPECT_EQ(breadcrumbs().back(), "List: cmb");
  // The chosen row again: closes, no trail entry, false.
  const auto count = breadcrumbCount();
  cb.open(h);
  testing::click(h, std::ref(cb), 150, rowY);
  EXPECT_FALSE(cb.results.back());
  EXPECT_EQ(h.ctx->popupId, 0u);
  EXPECT_EQ(breadcrumbCount(), count);
}

// A box whose shown row only stands nearest to its caller's value (a scale of
// 115 % shows "100%") hears the pick of that row too: only the answer
// differs from comboBox's, the choice and the trail are the same.
TEST(ComboBox, PickReportsEveryPickedRowTheChosenOneIncluded) {
  Harness h;
  Combo cb(5);
  cb.askPick = true;
  cb.chosen = 2;
  h.frame(std::ref(cb));
  cb.open(h);
  const auto rowY = [](int i) { return 84 + 4 + i * 26 + 13; };
  const auto count = breadcrumbCount();
  testing::click(h, std::ref(cb), 150, rowY(2));
  EXPECT_EQ(std::count(cb.picks.begin(), cb.picks.end(), 2), 1);
  EXPECT_EQ(cb.chosen, 2);
  EXPECT_EQ(h.ctx->popupId, 0u);
  EXPECT_EQ(breadcrumbCount(), count);
  cb.picks.clear();
  cb.open(h);
  testing::click(h, std::ref(cb), 150, rowY(4));
  EXPECT_EQ(std::count(cb.picks.begin(), cb.picks.end(), 4), 1);
  EXPECT_EQ(std::count(cb.picks.begin(), cb.picks.end(), -1), std::int64_t(cb.picks.size()) - 1);
  EXPECT_EQ(cb.chosen, 4);
  EXPECT_EQ(breadcrumbs().back(), "List: cmb");
}

// The items may be the user's own texts (a category named after a doctor):
// the trail says which control was used, by its fixed name, never what was
// picked; a combo box without a name records only its kind.
TEST(ComboBox, TheTrailNamesTheControlNeverThePickedText) {
  for (const std::string label : {"sp-cat", ""}) {
    resetBreadcrumbs();
    Harness h;
    Combo cb(3);
    cb.items[2] = "Aa therapy Dr. Jane Roe";
    cb.label = label;
    cb.chosen = 0;
    h.frame(std::ref(cb));
    cb.open(h);
    testing::click(h, std::ref(cb), 150, 84 + 4 + 2 * 26 + 13);
    ASSERT_EQ(cb.chosen, 2) << label;
    ASSERT_EQ(breadcrumbs().size(), 1u) << label;
    EXPECT_EQ(breadcrumbs().back(), label.empty() ? "List" : "List: " + label);
    EXPECT_EQ(breadcrumbs().back().find("Roe"), std::string::npos);
  }
}

TEST(ComboBox, NearTheBottomTheListOpensAbove) {
  Harness h(800, 400);
  Combo cb(5);
  cb.rect = Rect{100, 350, 200, 32};
  h.frame(std::ref(cb));
  cb.open(h);
  EXPECT_EQ(h.ctx->popupRect.y, 350 - (5 * 26 + 8) - 2);
  // No room above either: the top sits 2 below the window's top.
  Harness h2(800, 300);
  Combo big(20);
  big.rect = Rect{10, 150, 60, 32};
  h2.frame(std::ref(big));
  big.open(h2);
  EXPECT_EQ(h2.ctx->popupRect.y, 2);
  EXPECT_EQ(h2.ctx->popupRect.w, 120);  // at least 120 wide, on the bar's left edge
  EXPECT_EQ(h2.ctx->popupRect.x, 10);
}

TEST(ComboBox, ThumbDragScrollsTheWholeRange) {
  Harness h;
  Combo cb(24);
  h.frame(std::ref(cb));
  cb.open(h);
  const Rect list = h.ctx->popupRect;
  const double trackH = list.h - 8;
  const double thumbLen = std::max(20.0, trackH * trackH / (24 * 26));
  const double x = list.x + list.w - 8 - 2 + 4;
  h.press(x, list.y + 4 + 5);
  h.frame(std::ref(cb));
  h.move(x, list.y + 4 + 5 + (trackH - thumbLen));
  h.frame(std::ref(cb));
  EXPECT_NEAR(cb.scroll(*h.ctx).offset, 12 * 26, 1e-9);
  h.release(x, list.y + 4 + 5 + (trackH - thumbLen));
  h.frame(std::ref(cb));
  EXPECT_FALSE(cb.scroll(*h.ctx).dragging);
  EXPECT_NE(h.ctx->popupId, 0u) << "dragging the thumb keeps the list open";
}

TEST(ComboBox, LongChoiceIsCutAndShowsItsTooltip) {
  Harness h;
  Combo cb(1);
  cb.items[0] = "A very long account name that cannot fit in the bar";
  cb.chosen = 0;
  cb.rect.w = 120;
  h.move(130, 60);
  h.frames(40, std::ref(cb));
  EXPECT_EQ(h.ctx->tooltipCandidateText, cb.items[0]);
  // An empty bar for an index outside the items.
  cb.chosen = 7;
  h.frame(std::ref(cb));
  EXPECT_TRUE(h.ctx->tooltipCandidateText.empty() || h.ctx->tooltipCandidateText == cb.items[0]);
}

}  // namespace
}  // namespace qm::ui
