// Labels and links: hover texts, which link wins at one offset, links kept
// whole or split across lines and clickable on both pieces, distinct ids for
// repeated link texts, cut labels with their tooltip, empty labels in rows.
#include "ui/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/support/widget_input.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

// A web address is shown as it is, a target starting with # loses that sign, and the remaining
// targets, even an empty one, are taken as folders.
TEST(Links, HoverTextByTarget) {
  EXPECT_EQ(linkHoverText("https://example.org/help"), "https://example.org/help");
  EXPECT_EQ(linkHoverText("#import"), "import");
  EXPECT_EQ(linkHoverText("C:/Users/me/Documents"), "Open the folder");
  EXPECT_EQ(linkHoverText(""), "Open the folder");
}

// "help page" and "help" both begin at offset 8, and the one listed first is used. An empty text
// would match at every offset, so it has to be skipped or its target would win everywhere.
TEST(Links, FirstListedWinsAtTheSameOffsetAndEmptyTextsAreIgnored) {
  Harness h;
  const InlineLink links[] = {{"", "#nothing"}, {"help page", "#help"}, {"help", "#short"}};
  std::string clicked;
  auto screen = [&](UiContext& ctx) {
    std::string r = drawLinkLine(ctx, "See the help page now", 10, 100, 13, black, links, "t");
    // The target is returned only for the frame of the click. Other frames return an empty string,
    // which must not wipe the recorded result.
    if (!r.empty()) clicked = r;
  };
  h.frame(screen);
  const double x = 10 + measureText(*h.ctx->regularFont, "See the ", 13);
  const double w = measureText(*h.ctx->regularFont, "help page", 13);
  // Three pixels before the end of "help page" is inside "page", where the shorter link "help"
  // would not reach.
  testing::click(h, screen, x + w - 3, 95);
  EXPECT_EQ(clicked, "#help");
  // Hovered: the hand cursor and an underline in the accent colour.
  h.frame(screen);
  EXPECT_EQ(h.ctx->cursor, curHand);
  bool underline = false;
  for (const auto& q : testing::quadsOf(*h.ctx->renderer, h.ctx->theme.accent)) {
    // The underline is recognised as a filled quad exactly as wide as the link; the glyphs have
    // another mode.
    underline |= q.mode == modeFill && std::abs(q.x1 - q.x0 - w) < 0.01;
  }
  EXPECT_TRUE(underline);
}

TEST(Links, RepeatedLinkTextsAreSeparateItems) {
  Harness h;
  const InlineLink links[] = {{"here", "https://a.example"}};
  std::vector<Id> ids;
  auto screen = [&](UiContext& ctx) {
    drawLinkLine(ctx, "here and here", 0, 50, 13, black, links, "p");
  };
  h.frame(screen);
  const double second = measureText(*h.ctx->regularFont, "here and ", 13);
  h.move(second + 3, 45);
  h.frame(screen);
  // The id is built from the word link, the caller's scope "p", the link text and the offset in
  // the line. "here and " is 9 characters, so the second link gets index 9 and the first 0;
  // without the offset they would share one id.
  EXPECT_EQ(h.ctx->hovered, indexedId(*h.ctx, "linkphere", 9));
  h.move(3, 45);
  h.frame(screen);
  EXPECT_EQ(h.ctx->hovered, indexedId(*h.ctx, "linkphere", 0));
}

TEST(LinkParagraph, ALinkThatFitsIsNeverSplit) {
  Harness h(200, 400);
  const std::string link = "open the import page";
  const InlineLink links[] = {{link, "#import"}};
  // A paragraph whose plain word wrap would break the link between lines.
  std::string text;
  // The prefix grows by " x" until plain wrapping at 200 cuts the link in two. Searching for such
  // a text keeps the test independent of the font's exact widths.
  for (std::string prefix = "Then"; prefix.size() < 60; prefix += " x") {
    bool whole = false;
    for (const auto& line : wrapText(prefix + " " + link + " to continue", *h.ctx, 200)) {
      whole |= line.find(link) != std::string::npos;
    }
    if (!whole) {
      text = prefix + " " + link + " to continue";
      break;
    }
  }
  // Without a text that plain wrapping breaks, the check below would prove nothing.
  ASSERT_FALSE(text.empty());
  h.frame([&](UiContext& ctx) { linkParagraph(ctx, text, false, 0, links); });
  // Glyph bottoms of one line differ by the descenders only, a few pixels.
  std::vector<double> bottoms;
  for (const auto& q : testing::quadsOf(*h.ctx->renderer, h.ctx->theme.accent)) {
    if (q.mode == modeGlyph) bottoms.push_back(q.y1);
  }
  ASSERT_FALSE(bottoms.empty());
  const auto [lo, hi] = std::minmax_element(bottoms.begin(), bottoms.end());
  EXPECT_LT(*hi - *lo, 8.0);
}

// The link is wider than the 120 pixels of the view, so it has to be split, and each piece must
// still lead to the same target.
TEST(LinkParagraph, ALinkWiderThanTheLineSplitsAndBothPiecesClick) {
  Harness h(120, 400);
  const std::string text = "Read the complete guide to importing statements today";
  const InlineLink links[] = {{"complete guide to importing statements", "#guide"}};
  std::string clicked;
  auto screen = [&](UiContext& ctx) {
    std::string r = linkParagraph(ctx, text, true, 0, links);
    if (!r.empty()) clicked = r;
  };
  h.frame(screen);
  std::map<double, double> firstXByRow;  // baseline -> leftmost accent glyph
  for (const auto& q : testing::quadsOf(*h.ctx->renderer, h.ctx->theme.accent)) {
    if (q.mode != modeGlyph) continue;
    // Rows are told apart by the rounded bottom of their glyphs. Letters with descenders get a key
    // of their own, so one line may yield several keys, and each is clicked in turn.
    double row = std::round(q.y1);
    auto it = firstXByRow.find(row);
    if (it == firstXByRow.end() || q.x0 < it->second) firstXByRow[row] = q.x0;
  }
  ASSERT_GE(firstXByRow.size(), 2u);
  for (auto [row, x] : firstXByRow) {
    // Cleared so that each row has to deliver its own click instead of passing on the last one's
    // result.
    clicked.clear();
    testing::click(h, screen, x + 2, row - 4);
    EXPECT_EQ(clicked, "#guide") << "row at " << row;
  }
}

TEST(TextLabel, CutLabelShowsItsWholeTextAsTooltip) {
  Harness h;
  const std::string text = "Opening balance of the checking account on the first day";
  auto screen = [&](UiContext& ctx) { textLabel(ctx, text, 150); };
  h.move(20, 10);
  // The pointer rests on the label for 40 frames. The short label below gets just as many, so its
  // empty tooltip is not for want of time.
  h.frames(40, screen);
  EXPECT_EQ(h.ctx->tooltipText, text);
  Harness fits;
  fits.move(20, 10);
  fits.frames(40, [&](UiContext& ctx) { textLabel(ctx, "Short", 150); });
  EXPECT_TRUE(fits.ctx->tooltipText.empty());
}

TEST(TextLabel, LongLabelWrapsToItsLines) {
  Harness h(160, 400);
  Rect item;
  h.frame([&](UiContext& ctx) {
    textLabel(ctx, "Your budget is saved on this computer and synchronised when you sign in");
    item = ctx.lastItemRect;
  });
  const double lh = lineHeightPx(*h.ctx->regularFont, 13);
  const auto lines = wrapText("Your budget is saved on this computer and synchronised when you sign in", *h.ctx, 160);
  // The height is that of the wrapped lines plus 4, but never less than a row of 26.
  EXPECT_NEAR(item.h, std::max(26.0, double(lines.size()) * lh + 4), 1e-9);
}

// Two cells of 80 and the gap of 8 need 168 of the 100 available, so the row is stacked. The empty
// label must still use up its cell, or the next item would land in the wrong one, yet it takes no
// line and draws nothing.
TEST(TextLabel, EmptyLabelInAStackedRowOnlyPassesACell) {
  Harness h(100, 400);
  int cellAfter = -1;
  double nextYBefore = 0, nextYAfter = 0;
  h.frame([&](UiContext& ctx) {
    const double widths[] = {80, 80};  // more than the frame: stacked at once
    beginColumns(ctx, 26, widths);
    nextYBefore = topLayout(ctx).rowTop;
    textLabel(ctx, "");
    cellAfter = topLayout(ctx).cell;
    nextYAfter = topLayout(ctx).rowTop;
    endColumns(ctx);
  });
  EXPECT_EQ(cellAfter, 1);
  EXPECT_EQ(nextYAfter, nextYBefore);
  EXPECT_TRUE(h.ctx->renderer->vertices.empty());
}

TEST(TextLabel, OneLineWithLinksReportsTheClick) {
  Harness h;
  const InlineLink links[] = {{"terms", "https://example.org/terms"}};
  std::string clicked;
  auto screen = [&](UiContext& ctx) {
    std::string r = textLabel(ctx, "Read the terms", 300, 0, false, false, links);
    if (!r.empty()) clicked = r;
  };
  h.frame(screen);
  // The label starts at x 0, so the width of the words before the link plus 5 lands inside
  // "terms"; y 13 is the middle of a 26 pixel row.
  const double x = measureText(*h.ctx->regularFont, "Read the ", 13) + 5;
  testing::click(h, screen, x, 13);
  EXPECT_EQ(clicked, "https://example.org/terms");
}

}  // namespace
}  // namespace qm::ui
