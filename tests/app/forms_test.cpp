// Form layout and fields through whole frames: columns (stacked on the phone
// layout), captions, section headers, buttons sized to their labels, dialog
// sizes, the footer paragraph, the money field and the check field.
#include <gtest/gtest.h>

#include "app/forms.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "ui/floating_windows.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/labels.h"
#include "ui/layout.h"
#include "ui/textedit.h"

namespace qm::app {
namespace {

using testing::AppFrames;
using testing::drawnIn;
using testing::glyphsIn;
using testing::sameRect;
using testing::shapeRect;

// The glyph quads of a colour drawn inside area, as boxes in drawing order.
std::vector<std::vector<double>> glyphBoxes(AppFrames& f, platform::Color ink, const Rect& area) {
  // A glyph belongs to the area that holds its centre, so one whose quad hangs over the edge still
  // counts. The right and bottom bounds are open, which gives a centre on a shared edge to one of
  // two neighbouring areas.
  std::vector<std::vector<double>> out;
  for (const auto& q : drawnIn(f.app(), ink, platform::modeGlyph)) {
    const double cx = (q.x0 + q.x1) / 2, cy = (q.y0 + q.y1) / 2;
    if (cx >= area.x && cx < area.x + area.w && cy >= area.y && cy < area.y + area.h)
      out.push_back({q.x0, q.y0, q.x1, q.y1});
  }
  return out;
}

// Whether the last frame drew, in area, the glyphs that text alone draws there.
void expectText(AppFrames& f, platform::Color ink, const Rect& area, std::string_view text, double size,
                int weight) {
  // The boxes must be taken before the screen is replaced and the next frame drawn. The test's own
  // screen is gone afterwards, so a call to this belongs at the end of a test.
  const auto got = glyphBoxes(f, ink, area);
  f.screen = [&](AppContext& c) { drawTextWeighted(c, text, area, size, ink, 0, weight); };
  f.frame();
  EXPECT_EQ(got, glyphBoxes(f, ink, area)) << text;
}

// A phone-sized window (below 640 points) or a desktop one.
testing::AppFramesOptions phone() { return {.width = 360, .height = 500}; }

TEST(LayoutColumns, RowsAndStacks) {
  struct Case {
    const char* what;
    bool phoneLayout;
    std::int64_t n;
    double height, gap;
    bool stack;
    // Three columns in 300 with gaps of 12 are (300 - 2 * 12) / 3 = 92 wide and start at 0, 104
    // and 208; two unstacked ones are (300 - 12) / 2 = 144.
    std::vector<Rect> want;  // x, y, w, h relative to an area at (20, 50) 300 wide
    // The bottom of the last row plus one spacing: 54 + 8 = 62 for a single row, and 68 + 54 + 8 =
    // 130 for the stacked pair, whose second row starts at 68.
    double cursorAfter;      // relative to the area's top
  };
  // Control height 32 and spacing 8 in the theme's metrics: the default row is 54.
  const Case cases[] = {
      {"three columns", false, 3, 0, 12, true,
       {{0, 0, 92, 54}, {104, 0, 92, 54}, {208, 0, 92, 54}}, 62},
      {"given height, no gap", false, 2, 40, 0, true, {{0, 0, 150, 40}, {150, 0, 150, 40}}, 48},
      {"phone, stacked", true, 2, 0, 12, true, {{0, 0, 300, 54}, {0, 68, 300, 54}}, 130},
      {"phone, one column adds no spacing", true, 1, 0, 12, true, {{0, 0, 300, 54}}, 62},
      {"phone, not stacked", true, 2, 0, 12, false, {{0, 0, 144, 54}, {156, 0, 144, 54}}, 62},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    AppFrames f(k.phoneLayout ? phone() : testing::AppFramesOptions{});
    std::vector<Rect> got;
    double cursor = 0;
    f.screen = [&](AppContext& c) {
      // A failed ASSERT here returns from the lambda alone; got then stays empty and the size
      // check after the frame stops the test.
      ASSERT_EQ(c.phoneLayout, k.phoneLayout);
      beginArea(c, Rect{20, 50, 300, 400});
      got = layoutColumns(c, k.n, k.height, k.gap, k.stack);
      // Read before endArea, while the area's own layout is still the current one.
      cursor = ui::cursorY(*c.ui);
      endArea(c);
    };
    f.frame();
    // The expected rectangles are worked out from these two metrics, so a changed theme fails here
    // with a clear cause.
    ASSERT_EQ(ui::controlHeight(f.ui()), 32);
    ASSERT_EQ(ui::spacing(f.ui()), 8);
    // Must stop the test on a mismatch, because the loop indexes want by the size of got.
    ASSERT_EQ(got.size(), k.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Rect& w = k.want[i];
      // The table is relative to the area, so its origin of (20, 50) is added back.
      EXPECT_TRUE(sameRect(got[i], Rect{20 + w.x, 50 + w.y, w.w, w.h}))
          << i << ": " << got[i].x << "," << got[i].y << " " << got[i].w << "x" << got[i].h;
    }
    EXPECT_DOUBLE_EQ(cursor, 50 + k.cursorAfter);
  }
}

TEST(LayoutColumns, ThreeColumnsShareTheRowLessTheGaps) {
  AppFrames f;
  std::vector<Rect> got;
  f.screen = [&](AppContext& c) {
    // 400 less two gaps of 12 does not divide by three: each column is 125.33 wide. Columns
    // rounded to whole points would miss either this width or the right edge at 400.
    beginArea(c, Rect{0, 0, 400, 100});
    got = layoutColumns(c, 3, 0, 12, false);
    endArea(c);
  };
  f.frame();
  ASSERT_EQ(got.size(), 3u);
  for (const Rect& r : got) EXPECT_DOUBLE_EQ(r.w, (400.0 - 24) / 3);
  EXPECT_DOUBLE_EQ(got[2].x + got[2].w, 400);
}

TEST(DialogSize, NarrowWindowRule) {
  struct Case {
    bool phoneLayout;
    double w, h;
    DialogSize want;
  };
  AppFrames desk, ph(phone());
  // Each window runs one frame before dialogSize is asked, so that its context has taken in the
  // window's size and layout.
  desk.frame();
  ph.frame();
  // The desktop keeps the size asked for. In the 360 by 500 phone window the width becomes 360 - 8
  // = 352 even when 300 was asked for, while the height is cut to 500 - 16 = 484 only if it is
  // larger, so 200 stays.
  for (const Case& k : {Case{false, 520, 600, {520, 600}}, Case{true, 520, 600, {352, 484}},
                        Case{true, 300, 200, {352, 200}}}) {
    AppFrames& f = k.phoneLayout ? ph : desk;
    const DialogSize got = dialogSize(f.app(), k.w, k.h);
    EXPECT_DOUBLE_EQ(got.w, k.want.w);
    EXPECT_DOUBLE_EQ(got.h, k.want.h);
  }
}

TEST(FieldCaption, PhoneCaptionsAreUpperCaseAndSmaller) {
  for (bool onPhone : {false, true}) {
    SCOPED_TRACE(onPhone);
    AppFrames f(onPhone ? phone() : testing::AppFramesOptions{});
    double returned = 0, top = 0;
    f.screen = [&](AppContext& c) {
      beginArea(c, Rect{20, 50, 300, 400});
      returned = fieldCaption(c, "Amount");
      // Asks where a control of height 32 would go next, to show that the returned position and
      // the layout's own cursor agree.
      top = ui::nextItemRect(*c.ui, 32).y;
      endArea(c);
    };
    f.frame();
    // A caption row of 18 and the spacing of 8, less 4 that draw the field closer to its caption:
    // 50 + 22 = 72.
    EXPECT_DOUBLE_EQ(returned, 50 + 18 + 8 - 4);
    EXPECT_DOUBLE_EQ(top, returned);
    // Upper-casing keeps the number of letters, so six glyphs are right for both layouts; the
    // comparison below tells the two apart.
    EXPECT_EQ(glyphsIn(f.app(), f.ui().theme.textSecondary, Rect{20, 50, 300, 18}).count, 6);
    if (onPhone) expectText(f, f.ui().theme.textSecondary, Rect{20, 50, 300, 18}, "AMOUNT", 11, 600);
    else expectText(f, f.ui().theme.textSecondary, Rect{20, 50, 300, 18}, "Amount", 12, 600);
  }
}

TEST(SectionHeader, TakesASixteenPointRow) {
  AppFrames f;
  double after = 0;
  f.screen = [&](AppContext& c) {
    beginArea(c, Rect{20, 50, 300, 400});
    sectionHeader(c, "Repeat");
    after = ui::cursorY(*c.ui);
    endArea(c);
  };
  f.frame();
  // The row of 16 and the usual spacing of 8 put the next item at 74; unlike a field caption,
  // nothing is taken off.
  EXPECT_DOUBLE_EQ(after, 50 + 16 + 8);
  EXPECT_EQ(glyphsIn(f.app(), f.ui().theme.textMuted, Rect{20, 50, 300, 16}).count, 6);
  expectText(f, f.ui().theme.textMuted, Rect{20, 50, 300, 16}, "REPEAT", 10.5, 600);
}

TEST(LayoutButton, LabelWidthStackedRestOfTheRowInARow) {
  AppFrames f;
  Rect save, add, row, fixed;
  int clicks = 0;
  // Finds the button by its fill, the first rounded rectangle in the accent colour, which is
  // expected to be the primary button's. With none drawn it gives an empty Rect, so the comparison
  // fails.
  auto buttonAt = [&](const std::string& label) {
    for (const auto& q : drawnIn(f.app(), f.ui().theme.accent, platform::modeRoundRect)) return shapeRect(q);
    (void)label;
    return Rect{};
  };
  f.screen = [&](AppContext& c) {
    beginArea(c, Rect{20, 50, 400, 400});
    // Adds up over frames: a frame without a click adds nothing, so the total at the end is the
    // number of clicks reported.
    clicks += layoutButton(c, "save", "Save", "primary");
    // lastItemRect is overwritten by the next item, so it has to be copied straight after the
    // button it belongs to.
    save = c.ui->lastItemRect;
    layoutButton(c, "add", "Add", "secondary", "add");
    add = c.ui->lastItemRect;
    layoutButton(c, "wide", "Wide", "secondary", "", 180);
    fixed = c.ui->lastItemRect;
    // A width of -1 takes what is left of the row: 400 - 120 - 8 = 272, starting at 20 + 120 + 8 =
    // 148.
    const double widths[] = {120, -1};
    ui::beginColumns(*c.ui, ui::controlHeight(*c.ui), widths);
    layoutButton(c, "cancel", "Cancel", "secondary");
    layoutButton(c, "apply", "Apply", "secondary");
    row = c.ui->lastItemRect;
    ui::endColumns(*c.ui);
    endArea(c);
  };
  f.frame();
  // The label's width at size 13 and weight 600 plus 28 of padding; the height is 34, two more
  // than the theme's control height. An icon, as on the Add button, widens it by a further 22.
  EXPECT_TRUE(sameRect(save, Rect{20, 50, measureTextWeighted(f.app(), "Save", 13, 600) + 28, 34}));
  EXPECT_TRUE(sameRect(buttonAt("save"), save));
  EXPECT_DOUBLE_EQ(add.w, measureTextWeighted(f.app(), "Add", 13, 600) + 28 + 22);
  EXPECT_DOUBLE_EQ(fixed.w, 180);
  EXPECT_DOUBLE_EQ(row.x, 20 + 120 + 8);
  EXPECT_DOUBLE_EQ(row.w, 400 - 120 - 8);
  EXPECT_DOUBLE_EQ(row.h, 34);
  // Five points inside the button's corner. The click drives the frames it needs by itself, so the
  // count can be read at once.
  f.click(save.x + 5, save.y + 5);
  EXPECT_EQ(clicks, 1);
}

// A dialog whose footer is a paragraph; records what the layout held.
struct FooterDialog {
  // Kept outside the draw call so that the window's rectangle and footer height carry over from
  // one frame to the next; the tests run two frames before they read them.
  std::shared_ptr<ui::WindowState> window = std::make_shared<ui::WindowState>();
  std::string text;
  platform::Color colour = platform::transparent;
  double indent = 0, reserve = 0;
  Rect footerFrame;
  double cursor = 0;
  FooterDialog() { window->open = true; }
  void draw(AppContext& c) {
    // A window that is not drawn is left without endWindow, and the recorded values keep what the
    // last drawn frame gave them.
    if (!ui::floatingWindow(*c.ui, "fd", "Footer", window, 480, 300, true, true, false, true)) return;
    ui::textLabel(*c.ui, "Body");
    paragraph(c, text, colour, indent, reserve);
    // Read between paragraph and endWindow, while the footer's layout is open; this is the place
    // where a dialog would lay out its buttons.
    footerFrame = ui::layoutRect(*c.ui);
    cursor = ui::cursorY(*c.ui);
    ui::endWindow(*c.ui);
  }
};

TEST(Paragraph, EmptyTextStillMakesAFooterForTheButtons) {
  AppFrames f;
  FooterDialog d;
  f.screen = [&](AppContext& c) { d.draw(c); };
  f.frames(2);
  // One control of 32 with 8 above and below, 48 in all, even though there is no text to measure.
  EXPECT_DOUBLE_EQ(d.window->footerHeight, 32 + 2 * 8);
  // The control sits centred: inner height minus the control height, halved, is 0.
  EXPECT_DOUBLE_EQ(d.cursor, d.footerFrame.y);
  EXPECT_DOUBLE_EQ(d.footerFrame.y + d.footerFrame.h, d.window->rect.y + d.window->rect.h - 12);
}

TEST(Paragraph, WrappedNoteBesideTheReservedWidth) {
  AppFrames f;
  FooterDialog d;
  d.text = "Changes to this repeating transaction apply to every occurrence from the one you picked onwards.";
  d.indent = 10;
  d.reserve = 200;
  d.colour = platform::rgb(0x8E44AD);
  f.screen = [&](AppContext& c) { d.draw(c); };
  f.frames(2);
  const Rect frame = d.footerFrame;
  // The text starts at 22, the indent of 10 and 12 more; the reserved 200 and another 12 come off
  // the right. What remains is the width the note may wrap in.
  const double wrap = frame.w - 22 - 200 - 12;
  std::vector<double> lineTops;
  const auto glyphs = drawnIn(f.app(), d.colour, platform::modeGlyph);
  // Stops here if nothing was drawn, since left and right would otherwise keep their starting
  // values and the checks below would mislead.
  ASSERT_FALSE(glyphs.empty());
  double right = 0, left = 1e9;
  for (const auto& q : glyphs) {
    left = std::min(left, q.x0);
    right = std::max(right, q.x1);
  }
  // Glyph quads do not start and end exactly at the pen position, hence the small tolerances on
  // both edges.
  EXPECT_NEAR(left, frame.x + 22, 2);
  EXPECT_LE(right, frame.x + 22 + wrap + 1);
  // Three lines of 16 pt make the footer 48 + 16 high; the control is centred in it.
  const double n = (d.window->footerHeight - 16) / 16;
  EXPECT_GE(n, 3);
  EXPECT_DOUBLE_EQ(d.window->footerHeight, n * 16 + 16);
  // With three lines the control of 32 sits (48 - 32) / 2 = 8 below the top of the footer.
  EXPECT_DOUBLE_EQ(d.cursor, frame.y + (n * 16 - 32) / 2);
}

TEST(Paragraph, NoRoomToWrapDrawsNoText) {
  AppFrames f;
  FooterDialog d;
  d.text = "A note";
  d.colour = platform::rgb(0x8E44AD);
  f.screen = [&](AppContext& c) { d.draw(c); };
  f.frames(2);
  // The text has six characters, but the space draws no glyph.
  EXPECT_EQ(drawnIn(f.app(), d.colour, platform::modeGlyph).size(), 5u);
  // The limit itself counts as no room: at 40 the text is dropped and the footer goes back to the
  // 48 of an empty paragraph. The frame width comes from the two frames already drawn.
  d.reserve = d.footerFrame.w - 12 - 40;  // a wrap width of exactly 40 pt
  f.frame();
  EXPECT_TRUE(drawnIn(f.app(), d.colour, platform::modeGlyph).empty());
  EXPECT_DOUBLE_EQ(d.window->footerHeight, 48);
}

TEST(MoneyField, DollarSignTypingAndSelectAll) {
  AppFrames f;
  std::string amount = "12.50";
  std::vector<int> results;
  const Rect field{100, 100, 160, 32};
  f.screen = [&](AppContext& c) {
    const int r = moneyField(c, "amount", amount, field, "0.00");
    // Frames that report nothing are left out, so the single teEnter expected at the end also
    // shows that typing by itself reports no result.
    if (r != ui::teNone) results.push_back(r);
  };
  f.frame();
  // The box starts 18 pt in; the sign sits left of it.
  const auto sign = glyphsIn(f.app(), f.ui().theme.textSecondary, Rect{100, 100, 18, 32});
  EXPECT_EQ(sign.count, 1);
  EXPECT_NEAR(sign.x0, 108, 2);
  const auto box = drawnIn(f.app(), f.ui().theme.fieldFill, platform::modeRoundRect);
  ASSERT_FALSE(box.empty());
  // The sign's 18 points come off the field's left side: 100 + 18 = 118, and 160 - 18 = 142 wide.
  EXPECT_TRUE(sameRect(shapeRect(box[0]), Rect{118, 100, 142, 32}));

  // A double click selects the whole text, so typing replaces it.
  f.click(200, 116);
  f.click(200, 116);
  f.type("1,250.00");
  f.frame();
  f.keyFrame(platform::keyEnter);
  EXPECT_EQ(amount, "1,250.00");
  EXPECT_EQ(results, std::vector<int>{ui::teEnter});
}

TEST(CheckField, TogglesAndWrapsItsLabel) {
  AppFrames f;
  bool paid = false, disabled = false;
  int toggles = 0;
  Rect item;
  f.screen = [&](AppContext& c) {
    beginArea(c, Rect{20, 50, 160, 400});
    // The label is too long for 160 points. The return value counts a toggle, and paid is changed
    // in place.
    toggles += checkField(c, "Mark every occurrence of this transaction as paid", paid, disabled);
    item = c.ui->lastItemRect;
    endArea(c);
  };
  f.frame();
  EXPECT_GT(item.h, ui::rowHeight(f.ui()));  // wrapped onto more lines
  // Five points in from the left edge and eight below the top, which is the check box beside the
  // first line of the label.
  f.click(25, item.y + 8);
  EXPECT_TRUE(paid);
  EXPECT_EQ(toggles, 1);
  // The screen captures disabled by reference, so the next frame draws the field disabled and the
  // same click changes neither paid nor the count.
  disabled = true;
  f.click(25, item.y + 8);
  EXPECT_TRUE(paid);
  EXPECT_EQ(toggles, 1);
}

}  // namespace
}  // namespace qm::app
