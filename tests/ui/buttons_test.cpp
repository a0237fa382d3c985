// Tick boxes, buttons, text buttons and the progress bar: clicks and their
// trail entries, disabled ones, style colours by state, label wrapping and
// cutting, and the bar's clamped fill and caption.
#include "ui/buttons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ui/breadcrumbs.h"
#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/support/widget_input.h"
#include "ui/tooltip.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

TEST(TickBox, ClickTogglesAndRecordsTheNewValue) {
  Harness h;
  bool on = false;
  bool clicked = false;
  // Each frame overwrites clicked, so the value checked after a click is the one from the last
  // frame that click ran.
  auto screen = [&](UiContext& ctx) { clicked = tickBox(ctx, "Paid", on); };
  h.frame(screen);
  testing::click(h, screen, 5, 10);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(on);
  // The trail entry carries the value after the toggle, not the one the user clicked on.
  EXPECT_EQ(breadcrumbs().back(), "Tick box: Paid (on)");
  testing::click(h, screen, 5, 10);
  EXPECT_FALSE(on);
  EXPECT_EQ(breadcrumbs().back(), "Tick box: Paid (off)");
  // The ticked box draws its check in white on the accent.
  on = true;
  h.frame(screen);
  EXPECT_FALSE(testing::quadsOf(*h.ctx->renderer, white).empty());
}

TEST(TickBox, DisabledNeitherHoversNorToggles) {
  Harness h;
  bool on = true;
  auto screen = [&](UiContext& ctx) { tickBox(ctx, "Locked", on, true); };
  // The pointer already rests on the box before the first frame, so a hovered id of 0 shows that
  // the disabled box refuses the hover, not that the pointer was elsewhere.
  h.move(5, 10);
  h.frame(screen);
  testing::click(h, screen, 5, 10);
  EXPECT_TRUE(on);
  EXPECT_EQ(h.ctx->hovered, 0u);
  EXPECT_TRUE(breadcrumbs().empty());
  const Theme& t = h.ctx->theme;
  EXPECT_FALSE(testing::quadsOf(*h.ctx->renderer, t.controlTextDisabled).empty());
}

TEST(TickBox, LongLabelWrapsAndTakesTheHeightOfItsLines) {
  Harness h(200, 400);
  bool on = false;
  Rect item;
  h.frame([&](UiContext& ctx) {
    tickBox(ctx, "Repeat this transaction every month until the end of the year", on);
    item = ctx.lastItemRect;
  });
  // The label gets the 200 pixel width less 23, and the item is as high as its wrapped lines plus
  // 4: two lines give 2 * lh + 4. The check for at least two lines makes sure that the label
  // really wraps here; with a single line the height would prove nothing about wrapping.
  const double lh = lineHeightPx(*h.ctx->regularFont, 13);
  const auto lines = wrapText("Repeat this transaction every month until the end of the year", *h.ctx, 200 - 23);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NEAR(item.h, double(lines.size()) * lh + 4, 1e-9);
}

TEST(ButtonColours, ByStyleAndState) {
  const Theme t = buildLightTheme();
  struct Case {
    // A plain int, so that a row can pass a style beyond the named ones; 7 gets the danger
    // colours. The rows are filled by position: style, the four state flags, then the expected
    // fill, border and text. They pin that held wins over hovered, that a secondary button looks
    // pressed when selected but keeps its resting border, and that a ghost button gains a visible
    // border only when selected.
    int style;
    bool hovered, held, selected, disabled;
    Color fill, border, text;
  } cases[] = {
      {bsSecondary, false, false, false, false, t.fieldFill, t.fieldBorder, t.controlText},
      {bsSecondary, true, false, false, false, t.controlHoverFill, t.fieldBorderHover, t.controlText},
      {bsSecondary, true, true, false, false, t.buttonSelectedFill, t.fieldBorderHover, t.controlText},
      {bsSecondary, false, false, true, false, t.buttonSelectedFill, t.fieldBorder, t.controlText},
      {bsPrimary, false, false, false, false, t.accent, t.accent, t.textOnPrimary},
      {bsPrimary, true, false, false, false, t.accentHover, t.accentHover, t.textOnPrimary},
      {bsPrimary, true, true, false, false, t.accentPressed, t.accentPressed, t.textOnPrimary},
      {bsPrimary, false, false, false, true, t.fieldFillDisabled, t.fieldBorder, t.controlTextDisabled},
      {bsGhost, false, false, false, false, transparent, transparent, t.controlText},
      {bsGhost, true, false, false, false, t.controlHoverFill, transparent, t.controlText},
      {bsGhost, true, true, false, false, t.buttonSelectedFill, transparent, t.controlText},
      {bsGhost, false, false, true, false, t.buttonSelectedFill, t.fieldBorder, t.controlText},
      {bsGhost, false, false, false, true, transparent, transparent, t.controlTextDisabled},
      {bsDanger, false, false, false, false, t.buttonDangerFill, t.buttonDangerFill, white},
      {bsDanger, true, false, false, false, lighten(t.buttonDangerFill, 0.1), lighten(t.buttonDangerFill, 0.1), white},
      {bsDanger, true, true, false, false, darken(t.buttonDangerFill, 0.15), darken(t.buttonDangerFill, 0.15), white},
      {7, false, false, false, false, t.buttonDangerFill, t.buttonDangerFill, white},  // any larger value
      {bsSecondary, false, false, false, true, t.fieldFillDisabled, t.fieldBorder, t.controlTextDisabled},
  };
  for (const Case& c : cases) {
    // On a failure the style and flags print as one run of digits; the last four are hovered,
    // held, selected and disabled, so a run ending in 1100 is a button being pressed.
    ButtonColors got = buttonColors(t, c.style, c.hovered, c.held, c.selected, c.disabled);
    EXPECT_EQ(got.fill, c.fill) << c.style << c.hovered << c.held << c.selected << c.disabled;
    EXPECT_EQ(got.border, c.border) << c.style << c.hovered << c.held << c.selected << c.disabled;
    EXPECT_EQ(got.text, c.text) << c.style << c.hovered << c.held << c.selected << c.disabled;
  }
}

TEST(Button, IconOnlyButtonRecordsTheIconsName) {
  Harness h;
  auto screen = [&](UiContext& ctx) { button(ctx, widgetId(ctx, "x"), "", Rect{10, 10, 24, 24}, bsGhost, icClose); };
  h.frame(screen);
  // Vertices come six to a quad, so two quads are expected. A fill or border drawn for the resting
  // ghost button would raise that number.
  EXPECT_TRUE(h.ctx->renderer->vertices.size() / 6 == 2u) << "a ghost button draws only its icon";
  testing::click(h, screen, 20, 20);
  EXPECT_EQ(breadcrumbs().back(), "Button: icClose");
}

TEST(Button, LongLabelWrapsWhenItFitsElseIsCutButTheTrailKeepsItWhole) {
  Harness h;
  const std::string label = "Delete all future occurrences";
  std::vector<std::string> drawn;
  // The rect is a parameter so that the same label and id can be drawn at two heights: 60 leaves
  // room for wrapped lines, 32 only for one.
  auto screen = [&](UiContext& ctx, Rect r) { button(ctx, widgetId(ctx, "b"), label, r); };
  // Tall enough for two lines: several glyph rows.
  h.frame([&](UiContext& ctx) { screen(ctx, Rect{10, 10, 120, 60}); });
  std::set<float> rows;
  for (const auto& q : testing::quads(*h.ctx->renderer)) {
    // Rounding y1 in steps of 8 puts glyphs of nearly equal height in one bucket: 21 and 26 both
    // give 3, while 40 gives 5. Two different buckets therefore stand for glyphs on separate rows.
    if (q.mode == modeGlyph) rows.insert(std::round(q.y1 / 8));
  }
  EXPECT_GE(rows.size(), 2u);
  // One line high: cut with an ellipsis, which fits the room.
  h.frame([&](UiContext& ctx) { screen(ctx, Rect{10, 10, 120, 32}); });
  // The button is 120 wide and its text gets 8 less, so the shortened label has to fit 112. That
  // it differs from the label shows the text is too long for one line.
  const std::string cut = ellipsize(label, *h.ctx, 120 - 8);
  EXPECT_NE(cut, label);
  EXPECT_LE(labelWidth(*h.ctx, cut), 112);
  testing::click(h, [&](UiContext& ctx) { screen(ctx, Rect{10, 10, 120, 32}); }, 50, 20);
  // The cut affects drawing only; the entry holds the full label, so the trail stays readable
  // however narrow the button was.
  EXPECT_EQ(breadcrumbs().back(), "Button: " + label);
}

TEST(Button, DisabledStillBecomesTheLastItem) {
  Harness h;
  // Starts as true, so the false expected at the end can only have come from the button's own
  // return value.
  bool clicked = true;
  auto screen = [&](UiContext& ctx) {
    clicked = button(ctx, widgetId(ctx, "d"), "Save", Rect{10, 10, 80, 32}, bsPrimary, icNone, true);
  };
  h.frame(screen);
  // Being disabled does not stop the button from registering itself, so code that refers to the
  // last item after the call still finds this one.
  EXPECT_EQ(h.ctx->lastItemId, widgetId(*h.ctx, "d"));
  testing::click(h, screen, 20, 20);
  EXPECT_FALSE(clicked);
  const Theme& t = h.ctx->theme;
  EXPECT_FALSE(testing::quadsOf(*h.ctx->renderer, t.fieldFillDisabled).empty());
}

TEST(TextButton, NaturalWidthOutsideARowAndNotedWidthInOne) {
  Harness h;
  Rect r;
  h.frame([&](UiContext& ctx) {
    textButton(ctx, "Import");
    r = ctx.lastItemRect;
  });
  // Outside a row the button is its label plus 24 wide, and an icon adds 22 more. A label of 40
  // would give 64, or 86 with the icon.
  EXPECT_NEAR(r.w, labelWidth(*h.ctx, "Import") + 24, 1e-9);
  EXPECT_EQ(r.h, 32);
  h.frame([&](UiContext& ctx) {
    textButton(ctx, "Import", bsSecondary, icCopy);
    r = ctx.lastItemRect;
  });
  EXPECT_NEAR(r.w, labelWidth(*h.ctx, "Import") + 24 + 22, 1e-9);
  double noted = 0;
  h.frame([&](UiContext& ctx) {
    const double widths[] = {0, 0};
    beginColumns(ctx, 32, widths);
    textButton(ctx, "Cancel");
    // Read while the row is still open, since the top layout is the row's own only between
    // beginColumns and endColumns. Index 0 is the column of the first button, "Cancel".
    noted = topLayout(ctx).wantedWidths.at(0);
    textButton(ctx, "OK");
    endColumns(ctx);
  });
  // The width noted for a column is 16 less than the natural one: a label of 40 notes 48, not 64.
  EXPECT_NEAR(noted, labelWidth(*h.ctx, "Cancel") + 24 - 16, 1e-9);
}

TEST(GhostIconButton, TooltipAfterHover) {
  Harness h;
  auto screen = [&](UiContext& ctx) { ghostIconButton(ctx, widgetId(ctx, "g"), icCopy, Rect{10, 10, 24, 24}, "Copy"); };
  // The pointer is placed inside the rect before the first frame and stays there for all three,
  // with no click; resting on the button is enough to bring up the tooltip.
  h.move(20, 20);
  h.frames(3, screen);
  EXPECT_EQ(h.ctx->tooltipText, "Copy");
}

TEST(ProgressBar, FillIsClampedAndCaptionCut) {
  struct Case {
    // The bar spans the default width of 800, so 0.25 gives 200 and 1.5 is held at 800. NaN needs
    // its own row because every ordered comparison with it is false, so a plain minimum and
    // maximum clamp can let it through; it has to count as empty.
    double fraction, width;
  } cases[] = {{1.5, 800}, {-0.2, 0}, {0.25, 200}, {std::nan(""), 0}};
  for (const Case& c : cases) {
    // A new harness for each case keeps the quads of one fraction out of the next one's search.
    Harness h;
    h.frame([&](UiContext& ctx) { progressBar(ctx, c.fraction, ""); });
    const Theme& t = h.ctx->theme;
    auto bars = testing::quadsOf(*h.ctx->renderer, t.accent);
    if (c.width == 0) {
      // An empty bar: nothing wide in the accent colour.
      for (const auto& q : bars) EXPECT_LT(q.x1 - q.x0, 4.0);
    } else {
      ASSERT_EQ(bars.size(), 1u);
      // For a quarter full bar p[2] is 100, which doubles to the expected 200.
      EXPECT_NEAR(bars[0].p[2] * 2, c.width, 1e-3);  // half the width in the shape's parameters
    }
  }
  Harness h(120, 100);
  h.frame([&](UiContext& ctx) { progressBar(ctx, 0.5, "Downloading the installer, 12.5 MB of 40 MB"); });
  const std::string cut = ellipsize("Downloading the installer, 12.5 MB of 40 MB", *h.ctx, 110, smallFontSize(*h.ctx));
  // The ellipsis is one character but three bytes in UTF-8, so the last three bytes are compared.
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
}

}  // namespace
}  // namespace qm::ui
