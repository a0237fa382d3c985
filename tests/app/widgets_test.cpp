// The application's widget kit driven through whole frames with synthetic
// input: button styles and states, icon buttons, segmented controls, popup
// placement and cards, popup rows, and the decorations.
#include <gtest/gtest.h>

#include <optional>

#include "app/operations.h"
#include "app/support/app_frames.h"
#include "app/widgets.h"
#include "platform/icons.h"
#include "platform/theme.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"

namespace qm::app {
namespace {

using platform::Color;
using platform::Theme;
using testing::AppFrames;
using testing::drawnIn;
using testing::iconsIn;
using testing::glyphsIn;
using testing::iconKeyOf;
using testing::sameRect;
using testing::shapeRect;

// The fills (rounded or not) drawn exactly over rect, of any colour.
std::vector<Color> fillsOver(const AppContext& c, const Rect& rect) {
  // The two modes keep their rectangle in different places: a rounded fill is read through
  // shapeRect, a plain one from its corner coordinates. Colours come back in the order of the
  // renderer's quads, which the highlighted value card relies on when it reads fills[1].
  std::vector<Color> out;
  for (const auto& q : ui::testing::quads(*c.renderer)) {
    if (q.mode == platform::modeRoundRect && sameRect(shapeRect(q), rect)) out.push_back(q.colour);
    if (q.mode == platform::modeFill && sameRect(Rect{q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0}, rect))
      out.push_back(q.colour);
  }
  return out;
}

// Stops at the first outline that matches, so it tells whether there is one and its colour, not
// how many there are.
std::optional<Color> outlineOver(const AppContext& c, const Rect& rect) {
  for (const auto& q : ui::testing::quads(*c.renderer))
    if (q.mode == platform::modeRoundRectOutline && sameRect(shapeRect(q), rect)) return q.colour;
  return std::nullopt;
}

// ---- appButton ------------------------------------------------------------------------

using ThemeColour = Color Theme::*;

// Colours are held as pointers to Theme members, not as values, so one table serves the light and
// the dark theme: t.*sc.text is looked up in whichever theme the frame uses.
struct StyleCase {
  std::string style;
  ThemeColour background;  // null: none
  ThemeColour active;      // null: none
  ThemeColour text;        // null: white
  ThemeColour outline;     // null: none
};

const StyleCase kStyles[] = {
    {"primary", &Theme::accent, &Theme::accentHover, nullptr, nullptr},
    {"danger", &Theme::danger, &Theme::dangerHover, nullptr, nullptr},
    {"secondary", &Theme::surface, &Theme::hover, &Theme::text, &Theme::borderStrong},
    {"ghost", nullptr, &Theme::hover, &Theme::text, nullptr},
    {"ghost-danger", nullptr, &Theme::dangerTint, &Theme::danger, nullptr},
    {"link", nullptr, nullptr, &Theme::link, nullptr},
    // Anything else, other capitals too, is secondary.
    {"", &Theme::surface, &Theme::hover, &Theme::text, &Theme::borderStrong},
    {"Primary", &Theme::surface, &Theme::hover, &Theme::text, &Theme::borderStrong},
    {"DANGER", &Theme::surface, &Theme::hover, &Theme::text, &Theme::borderStrong},
    {"outline", &Theme::surface, &Theme::hover, &Theme::text, &Theme::borderStrong},
};

// Each style goes through idle, hovered, held, released and disabled on one AppFrames. The order
// matters, because every step starts from the pointer position and click count the step before
// left.
TEST(AppButton, StylesStatesAndClicks) {
  for (bool dark : {false, true}) {
    AppFrames f({.dark = dark});
    const Theme& t = f.ui().theme;
    for (const StyleCase& sc : kStyles) {
      SCOPED_TRACE((dark ? "dark " : "light ") + sc.style);
      const Rect rect{100, 100, 160, 36};
      bool disabled = false;
      int clicks = 0;
      // The id carries the style, so the rows do not share one. The lambda captures by reference:
      // setting disabled further down takes effect with the next frame, and the screen must be
      // replaced before a frame runs in the next iteration, when these locals are gone.
      f.screen = [&](AppContext& c) { clicks += appButton(c, "save" + sc.style, "Save", rect, sc.style, {}, disabled); };
      // Checks the last frame drawn. A null bg demands that no fill at all covers the button, not
      // merely one of another colour. A failed ASSERT leaves only this lambda, so the later states
      // are still tried.
      auto check = [&](ThemeColour bg, Color text, const char* state) {
        SCOPED_TRACE(state);
        const auto fills = fillsOver(f.app(), rect);
        if (bg) {
          ASSERT_EQ(fills.size(), 1u);
          EXPECT_TRUE(ui::testing::sameColour(fills[0], t.*bg));
        } else {
          EXPECT_TRUE(fills.empty());
        }
        const auto outline = outlineOver(f.app(), rect);
        // The outline depends on the style alone: it is expected in the same colour in every
        // state, disabled included.
        ASSERT_EQ(outline.has_value(), sc.outline != nullptr);
        if (outline) {
          EXPECT_TRUE(ui::testing::sameColour(*outline, t.*sc.outline));
        }
        // Counting the four glyphs of "Save" by colour checks text and colour at once, since
        // glyphs in another colour are not counted.
        EXPECT_EQ(glyphsIn(f.app(), text, rect).count, 4);
      };
      const Color text = sc.text ? t.*sc.text : platform::white;

      // The previous style's last click left the pointer at 150,118, inside the button; without
      // moving it away the first frame would not be idle.
      f.move(10, 10);
      f.frame();
      check(sc.background, text, "idle");
      EXPECT_EQ(f.ui().cursor, platform::curArrow);
      // hover runs a frame of its own, so the check can follow directly; after move, press and
      // release the test asks for the frame itself.
      f.hover(150, 118);
      check(sc.active, text, "hovered");
      EXPECT_EQ(f.ui().cursor, platform::curHand);
      f.press(150, 118);
      f.frame();
      check(sc.active, text, "held");
      f.release(150, 118);
      f.frame();
      // Read after the press, the held frame and the release, so a button that reported a click on
      // every held frame would fail here.
      EXPECT_EQ(clicks, 1);

      disabled = true;
      f.hover(150, 119);
      // Disabled primary and danger buttons trade their fill for the track colour, while the
      // others keep their idle look: surface for secondary, nothing for ghost. The comparison is
      // exact, so "Primary" counts as unfilled here, in line with its secondary row in the table.
      // The pointer is over the button, so this also shows that the hover fill is gone.
      const bool filled = sc.style == "primary" || sc.style == "danger";
      check(filled ? &Theme::track : sc.background, t.textMuted, "disabled");
      EXPECT_EQ(f.ui().cursor, platform::curArrow);
      f.click(150, 118);
      EXPECT_EQ(clicks, 1);
    }
  }
}

TEST(AppButton, TooLongTextIsShortenedFromSixPointsIn) {
  AppFrames f;
  const Rect rect{100, 100, 90, 34};
  const std::string text = "Delete every transaction of this account";
  f.screen = [&](AppContext& c) { appButton(c, "long", text, rect, "secondary"); };
  f.frame();
  const auto span = glyphsIn(f.app(), f.ui().theme.text, rect);
  // The room for text is the width less six on each side, 90 - 12 = 78, at the size and weight the
  // button draws with. The ellipsis check makes sure that the label really is too long; otherwise
  // the span checks below would prove little.
  const std::string shown = elideText(f.app(), text, 90 - 12, 13, 600);
  ASSERT_TRUE(shown.ends_with("\u2026"));
  EXPECT_LT(shown.size(), text.size());
  EXPECT_NEAR(span.x0, 106, 2.0);  // the first glyph's own bearing aside
  // The right padding ends at 100 + 90 - 6 = 184, with one pixel allowed for rounding.
  EXPECT_LE(span.x1, 100 + 90 - 6 + 1);
}

TEST(AppButton, IconAndTextAreCentredTogether) {
  AppFrames f;
  const Rect rect{100, 100, 200, 34};
  f.screen = [&](AppContext& c) { appButton(c, "add", "Add", rect, "primary", "add"); };
  f.frame();
  const double tw = measureTextWeighted(f.app(), "Add", 13, 600);
  // Icon (15), gap (6) and label are centred as one block, and v is the space left of it. With a
  // label 27 wide, v = (200 - 48) / 2 = 76, so the icon starts at 176 and the text at 176 + 21 =
  // 197.
  const double v = (200 - (6 + 15 + tw)) / 2;
  const auto icons = iconsIn(f.app(), platform::white);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_NEAR(icons[0].x0, std::round(100 + v), 1);
  EXPECT_NEAR(icons[0].x1 - icons[0].x0, 15, 0.01);
  const auto span = glyphsIn(f.app(), platform::white, rect);
  EXPECT_NEAR(span.x0, 100 + v + 21, 2.0);
}

TEST(AppButton, LinkUnderlineOnlyWhileHovered) {
  AppFrames f;
  const Rect rect{100, 100, 120, 28};
  f.screen = [&](AppContext& c) { appButton(c, "manage", "Manage", rect, "link"); };
  auto underlines = [&] {
    int n = 0;
    // The underline is picked out by shape as well as colour: a plain fill one pixel high at y =
    // 121, seven above the bottom edge at 128.
    for (const auto& q : drawnIn(f.app(), f.ui().theme.link, platform::modeFill))
      if (q.y1 - q.y0 == 1 && q.y0 == 100 + 28 - 7) ++n;
    return n;
  };
  f.frame();
  EXPECT_EQ(underlines(), 0);
  f.hover(150, 110);
  EXPECT_EQ(underlines(), 1);
  EXPECT_TRUE(fillsOver(f.app(), rect).empty());
  EXPECT_FALSE(outlineOver(f.app(), rect).has_value());
}

// ---- iconButton -------------------------------------------------------------------------

TEST(IconButton, PlainFilledDisabledAndTint) {
  struct Case {
    bool filled, disabled, tinted;
    ThemeColour fill;     // when hovered; null: none
    ThemeColour icon;     // null: white
  };
  // The third row sets both disabled and tinted: the muted colour wins over the tint. The last row
  // shows that a disabled filled button keeps its plain accent under the pointer instead of
  // turning to accentHover.
  const Case cases[] = {
      {false, false, false, &Theme::hover, &Theme::textSecondary},
      {false, false, true, &Theme::hover, &Theme::success},
      {false, true, true, nullptr, &Theme::textMuted},
      {true, false, false, &Theme::accentHover, nullptr},
      {true, true, false, &Theme::accent, &Theme::textMuted},
  };
  AppFrames f;
  const Theme& t = f.ui().theme;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.filled << k.disabled << k.tinted);
    const Rect rect{50, 50, 40, 32};
    int clicks = 0;
    f.screen = [&](AppContext& c) {
      // A transparent tint stands for no tint: the untinted rows expect the button's usual icon
      // colours, not an invisible icon.
      clicks += iconButton(c, "del", "delete", rect, "Delete", k.filled, k.disabled,
                           k.tinted ? c.ui->theme.success : platform::transparent);
    };
    // All rows share one id and rectangle, and the click of the row before left the pointer on the
    // button. Going out first makes every row begin with the pointer coming in from outside.
    f.hover(300, 300);
    f.hover(70, 66);
    const auto fills = fillsOver(f.app(), rect);
    if (k.fill) {
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_TRUE(ui::testing::sameColour(fills[0], t.*k.fill));
    } else {
      EXPECT_TRUE(fills.empty());
    }
    const auto icons = iconsIn(f.app(), k.icon ? t.*k.icon : platform::white);
    ASSERT_EQ(icons.size(), 1u);
    // The rectangle is not square so that the sides can be told apart: 0.55 * 32 = 17.6, where the
    // wider side would give 22.
    EXPECT_NEAR(icons[0].x1 - icons[0].x0, 0.55 * 32, 0.01);  // of the smaller side
    f.click(70, 66);
    EXPECT_EQ(clicks, k.disabled ? 0 : 1);
    // Unlike appButton, an icon button leaves the arrow cursor alone even when it is enabled and
    // under the pointer.
    EXPECT_EQ(f.ui().cursor, platform::curArrow);
  }
}

TEST(IconButton, TooltipOnlyWhileHovered) {
  AppFrames f;
  std::string tooltip = "Delete";
  std::vector<std::string> seen;
  // Records the tooltip text once per frame, right after the button has run, so the sequence of
  // frames can be compared as a whole at the end.
  f.screen = [&](AppContext& c) {
    iconButton(c, "del", "delete", Rect{50, 50, 32, 32}, tooltip);
    seen.push_back(c.ui->tooltipText);
  };
  f.hover(300, 300);
  f.hover(60, 60);
  f.frame();
  tooltip.clear();
  f.frame();
  // One entry per frame: pointer away, first frame over the button, second frame over it, and the
  // frame after the text was emptied. The tooltip therefore comes one frame after the pointer, and
  // an empty text clears it although the pointer has not moved.
  EXPECT_EQ(seen, (std::vector<std::string>{"", "", "Delete", ""}));
}

// ---- segmentedControl --------------------------------------------------------------------

TEST(SegmentedControl, SelectionAndItsShape) {
  AppFrames f;
  const Theme& t = f.ui().theme;
  std::int64_t selected = 0;
  int changes = 0;
  std::vector<std::string> labels = {"Month", "Week", "Day"};
  const Rect rect{100, 100, 306, 36};
  f.screen = [&](AppContext& c) { changes += segmentedControl(c, "view", selected, labels, rect); };
  f.frame();
  // Segments (306 - 6) / 3 = 100 wide, 30 high, from 103.
  auto surfaceSegments = [&] {
    // The selected segment is the one rounded fill in the surface colour, so the size of this list
    // is also the number of segments shown as selected.
    std::vector<Rect> out;
    for (const auto& q : drawnIn(f.app(), t.surface, platform::modeRoundRect)) out.push_back(shapeRect(q));
    return out;
  };
  ASSERT_EQ(surfaceSegments().size(), 1u);
  EXPECT_TRUE(sameRect(surfaceSegments()[0], Rect{103, 103, 100, 30}));
  // "Month" is selected and drawn in the main text colour, "Week" beside it in the secondary one.
  EXPECT_EQ(glyphsIn(f.app(), t.text, Rect{103, 103, 100, 30}).count, 5);
  EXPECT_EQ(glyphsIn(f.app(), t.textSecondary, Rect{203, 103, 100, 30}).count, 4);

  // A click on the segment already selected must not report a change, or callers would react to a
  // choice that is none.
  f.click(150, 118);  // the selected one
  EXPECT_EQ(changes, 0);
  // x = 350 lies in the third segment, 303 to 403, so selected becomes index 2.
  f.click(350, 118);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(selected, 2);
  ASSERT_EQ(surfaceSegments().size(), 1u);
  EXPECT_TRUE(sameRect(surfaceSegments()[0], Rect{303, 103, 100, 30}));

  // With no labels there is no segment to hit: a click inside the control reports nothing, and the
  // track is still drawn over the whole rectangle.
  labels.clear();
  f.click(150, 118);
  EXPECT_EQ(changes, 1);
  const auto fills = fillsOver(f.app(), rect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(ui::testing::sameColour(fills[0], t.track));
}

// ---- placePopup --------------------------------------------------------------------------

TEST(PlacePopup, PlacementRules) {
  // The flags right and above are wishes. Above is also used when there is no room below, and when
  // neither side fits the popup is pushed back inside the window. It keeps six pixels from the
  // anchor and from the window's edges.
  struct Case {
    const char* what;
    double viewW, viewH;
    Rect anchor;
    double w, h;
    bool right, above;
    Rect want;
  };
  // Below means anchor bottom plus six: 100 + 30 + 6 = 136. A bottom edge at 494 + 200 = 694 = 700
  // - 6 still fits; one pixel more flips the popup to 459 - 6 - 200 = 253. A height of 600 fits on
  // neither side, so it ends at the lower margin: 694 - 600 = 94. A height of 900 is cut to 700 -
  // 12 = 688, but a width too large is kept and the left margin wins. Rounding comes after the
  // sum: 100.3 + 30.4 + 6 = 136.7 gives 137.
  const Case cases[] = {
      {"below, left-aligned", 1000, 700, {100, 100, 200, 30}, 240, 200, false, false, {100, 136, 240, 200}},
      {"right-aligned", 1000, 700, {100, 100, 200, 30}, 240, 200, true, false, {60, 136, 240, 200}},
      {"asked above though it fits below", 1000, 700, {100, 300, 200, 30}, 240, 200, false, true, {100, 94, 240, 200}},
      {"no room below", 1000, 700, {100, 600, 200, 30}, 240, 200, false, false, {100, 394, 240, 200}},
      {"fits exactly below", 1000, 700, {100, 458, 200, 30}, 240, 200, false, false, {100, 494, 240, 200}},
      {"one pixel short below", 1000, 700, {100, 459, 200, 30}, 240, 200, false, false, {100, 253, 240, 200}},
      {"above would leave the top", 1000, 700, {100, 150, 200, 30}, 240, 600, false, true, {100, 94, 240, 600}},
      {"taller than the window", 1000, 700, {100, 300, 200, 30}, 240, 900, false, false, {100, 6, 240, 688}},
      {"kept off the right edge", 1000, 700, {900, 100, 80, 30}, 240, 100, false, false, {754, 136, 240, 100}},
      {"kept off the left edge", 1000, 700, {-50, 100, 80, 30}, 240, 100, false, false, {6, 136, 240, 100}},
      {"window narrower than the popup", 200, 700, {100, 100, 80, 30}, 240, 100, false, false, {6, 136, 240, 100}},
      {"rounded to whole pixels", 1000, 700, {100.4, 100.3, 50, 30.4}, 240.6, 99.5, false, false,
       {100, 137, 241, 100}},
  };
  AppFrames f;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // placePopup takes the window's size from the ui state, and no frame runs in this loop, so
    // each case sets it directly.
    f.ui().viewWidth = k.viewW;
    f.ui().viewHeight = k.viewH;
    const Rect got = placePopup(f.app(), k.anchor, k.w, k.h, k.right, k.above);
    EXPECT_TRUE(sameRect(got, k.want)) << got.x << "," << got.y << " " << got.w << "x" << got.h;
  }
}

TEST(PlacePopup, LengthsFollowTheUiScale) {
  AppFrames f;
  f.ui().pixelScale = 2;
  f.ui().viewWidth = 2000;
  f.ui().viewHeight = 1400;
  // At scale 2 the gap and margin grow from 6 to 12, giving y = 100 + 40 + 12 = 152. The popup's
  // own width and height are taken as given, not scaled again.
  const Rect got = placePopup(f.app(), Rect{1900, 100, 50, 40}, 300, 200, false, false);
  EXPECT_TRUE(sameRect(got, Rect{2000 - 300 - 12, 152, 300, 200}));
}

// ---- popup cards and rows ------------------------------------------------------------------

TEST(PopupCard, RecordsTheBodyOnTheLayerItDrawsOn) {
  AppFrames f;
  const ui::Id id = ui::widgetId(f.ui(), "card");
  const Rect card{200, 150, 260, 180};
  // Starting at -1 makes the test fail if the body never runs, since layerInside would then not be
  // layerBefore + 1.
  std::int64_t layerInside = -1, layerAfter = -1, layerBefore = -1;
  Rect frameInside;
  f.screen = [&](AppContext& c) {
    if (!ui::isPopupOpen(*c.ui, id)) return;
    layerBefore = platform::currentLayer(*c.renderer);
    // beginPopupCard hands back the layer that was current; endPopupCard needs it to return there,
    // or whatever is drawn afterwards would stay on the popup's layer.
    const std::int64_t previous = beginPopupCard(c, card);
    layerInside = platform::currentLayer(*c.renderer);
    frameInside = ui::layoutRect(*c.ui);
    EXPECT_EQ(c.ui->popupLayer, layerInside);
    EXPECT_TRUE(sameRect(c.ui->popupRect, card));
    endPopupCard(c, previous);
    layerAfter = platform::currentLayer(*c.renderer);
  };
  ui::openPopup(f.ui(), id, Rect{200, 120, 10, 10});
  EXPECT_EQ(f.ui().popupLayer, ui::kNoLayer);  // unset until the body is recorded
  f.frame();
  EXPECT_EQ(layerInside, layerBefore + 1);
  EXPECT_EQ(layerAfter, layerBefore);
  // The layout inside the card is inset by 8 on each side: 260 - 16 = 244 wide and 180 - 16 = 164
  // high.
  EXPECT_TRUE(sameRect(frameInside, Rect{208, 158, 244, 164}));
  const Theme& t = f.ui().theme;
  const auto fill = drawnIn(f.app(), t.surfaceRaised, platform::modeRoundRect);
  ASSERT_EQ(fill.size(), 1u);
  // The card's background has to be on the popup's own layer, together with the body recorded
  // there.
  EXPECT_EQ(fill[0].layer, layerInside);
  EXPECT_TRUE(sameRect(shapeRect(fill[0]), card));
  EXPECT_EQ(drawnIn(f.app(), t.borderStrong, platform::modeRoundRectOutline).size(), 1u);
  const auto shadow = drawnIn(f.app(), platform::withAlpha(t.shadow, 0.3), platform::modeShadow);
  ASSERT_EQ(shadow.size(), 1u);
  EXPECT_FLOAT_EQ(shadow[0].q[1], 16);  // blur

  // A press inside the card keeps it open; one outside closes it.
  f.click(300, 200);
  EXPECT_TRUE(ui::isPopupOpen(f.ui(), id));
  f.click(700, 600);
  EXPECT_FALSE(ui::isPopupOpen(f.ui(), id));
}

TEST(PopupMenuRow, LinesSwatchSelectionAndClick) {
  AppFrames f;
  const Theme& t = f.ui().theme;
  const Rect row{100, 100, 240, 34};
  bool selected = false, danger = false, withDetail = true, withSwatch = true;
  Rect swatchRect;
  int clicks = 0;
  f.screen = [&](AppContext& c) {
    // An empty SwatchFn means a row without a swatch. The one set here draws nothing and only
    // notes the rectangle it was given.
    SwatchFn swatch;
    if (withSwatch) swatch = [&](const Rect& r) { swatchRect = r; };
    clicks += popupMenuRow(c, "row", "Groceries", row, selected, withDetail ? "Food and household" : "", swatch,
                           danger);
  };
  f.frame();
  // The swatch gets a slot 22 wide, 10 in from the left, over the full row height. The title
  // follows 6 after it: 110 + 22 + 6 = 138.
  EXPECT_TRUE(sameRect(swatchRect, Rect{110, 100, 22, 34}));
  EXPECT_TRUE(fillsOver(f.app(), row).empty());
  // Title in the upper half from x + 38, second line below it.
  auto title = glyphsIn(f.app(), t.text, Rect{100, 100, 240, 21});
  EXPECT_EQ(title.count, 9);
  EXPECT_NEAR(title.x0, 138, 2);
  // 16 letters, as the two spaces of "Food and household" draw no glyph. This strip overlaps the
  // title's between 115 and 121; the colour keeps the two lines apart.
  EXPECT_EQ(glyphsIn(f.app(), t.textMuted, Rect{100, 115, 240, 19}).count, 16);

  withDetail = false;
  withSwatch = false;
  danger = true;
  selected = true;
  f.hover(200, 110);
  title = glyphsIn(f.app(), t.danger, row);
  EXPECT_EQ(title.count, 9);
  // Without a swatch its slot is not kept free: the title moves left to the 10 pixel padding.
  EXPECT_NEAR(title.x0, 110, 2);
  EXPECT_EQ(f.ui().cursor, platform::curHand);
  auto fills = fillsOver(f.app(), row);
  ASSERT_EQ(fills.size(), 1u);
  // The row is both selected and hovered, yet has a single fill: the selection colour replaces the
  // hover colour instead of lying under it.
  EXPECT_TRUE(ui::testing::sameColour(fills[0], t.selection));
  // The pointer still rests on the row, so dropping the selection alone must bring out the hover
  // fill.
  selected = false;
  f.frame();
  fills = fillsOver(f.app(), row);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(ui::testing::sameColour(fills[0], t.hover));
  f.click(200, 110);
  EXPECT_EQ(clicks, 1);
}

// ---- decorations ---------------------------------------------------------------------------

TEST(Decorations, DividerOnTheRoundedRowAtLeastOnePixel) {
  AppFrames f;
  const Color ink = platform::rgb(0x123456);
  f.screen = [&](AppContext& c) { drawDivider(c, 10, 210, 50.6, ink); };
  f.frame();
  auto lines = drawnIn(f.app(), ink, platform::modeFill);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].y0, 51);
  EXPECT_EQ(lines[0].y1, 52);
  EXPECT_EQ(lines[0].x0, 10);
  EXPECT_EQ(lines[0].x1, 210);
  // At half scale a line one unit thick would be half a pixel; it has to stay a whole pixel or it
  // could fade or vanish.
  f.app().settings.uiScale = 0.5;
  f.frame();
  lines = drawnIn(f.app(), ink, platform::modeFill);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].y1 - lines[0].y0, 1);
}

TEST(Decorations, PillKindsAndSize) {
  struct Case {
    const char* kind;
    ThemeColour fill, ink;
  };
  // The kind is matched exactly, so "PAID" and "Adjusted" get the neutral colours, just like an
  // empty kind.
  const Case cases[] = {{"paid", &Theme::successTint, &Theme::success},
                        {"adjusted", &Theme::warningTint, &Theme::warning},
                        {"PAID", &Theme::track, &Theme::textSecondary},
                        {"Adjusted", &Theme::track, &Theme::textSecondary},
                        {"", &Theme::track, &Theme::textSecondary}};
  AppFrames f;
  const Theme& t = f.ui().theme;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    PillSize size;
    // The width passed is 0 because the pill takes its width from its text and returns it, so that
    // a caller can place what follows.
    f.screen = [&](AppContext& c) { size = drawPill(c, "PAID", k.kind, Rect{100, 100, 0, 40}); };
    f.frame();
    const double tw = measureTextWeighted(f.app(), "PAID", 9.5, 700);
    EXPECT_DOUBLE_EQ(size.width, tw + 14);
    EXPECT_GT(size.textHeight, 9);
    const auto fill = drawnIn(f.app(), t.*k.fill, platform::modeRoundRect);
    ASSERT_EQ(fill.size(), 1u);
    // The pill is 16 high and centred in the 40 given: 100 + (40 - 16) / 2 = 112. Its width is the
    // text's plus 14.
    EXPECT_TRUE(sameRect(shapeRect(fill[0]), Rect{100, 112, tw + 14, 16}));
    EXPECT_EQ(glyphsIn(f.app(), t.*k.ink, shapeRect(fill[0])).count, 4);
  }
}

TEST(Decorations, SectionLabelIsUpperCase) {
  AppFrames f;
  f.screen = [&](AppContext& c) { sectionLabel(c, "Income \xC3\xA9t\xC3\xA9", Rect{100, 100, 300, 14}, 0); };
  f.frame();
  const auto span = glyphsIn(f.app(), f.ui().theme.textMuted, Rect{100, 100, 300, 14});
  // Only ASCII letters are raised: the t becomes T while the two-byte letters around it stay
  // small. The comparison is by width, so it depends on measuring at the size and weight the label
  // is drawn with.
  const double want = measureTextWeighted(f.app(), "INCOME \xC3\xA9T\xC3\xA9", 10.5, 600);
  EXPECT_NEAR(span.x1 - span.x0, want, 2);
}

TEST(Decorations, ValueCardsAndCaptions) {
  AppFrames f;
  const Theme& t = f.ui().theme;
  bool highlight = false;
  const Rect card{100, 100, 200, 64};
  f.screen = [&](AppContext& c) {
    valueCard(c, card, "Income", "$1,250.00", platform::transparent, highlight, true);
    captionValue(c, Rect{400, 100, 200, 40}, "Net", "-$5.00", c.ui->theme.danger);
  };
  f.frame();
  auto fills = fillsOver(f.app(), card);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(ui::testing::sameColour(fills[0], t.surface));
  EXPECT_TRUE(ui::testing::sameColour(*outlineOver(f.app(), card), t.border));
  // The card's content starts 14 in from each side, leaving 200 - 28 = 172. All nine characters of
  // the amount draw a glyph, so a shortened amount would change the count.
  EXPECT_EQ(glyphsIn(f.app(), t.text, Rect{114, 128, 172, 24}).count, 9);
  EXPECT_EQ(glyphsIn(f.app(), t.textMuted, Rect{114, 112, 172, 14}).count, 6);
  EXPECT_EQ(glyphsIn(f.app(), t.danger, Rect{400, 115, 200, 22}).count, 6);
  highlight = true;
  f.frame();
  fills = fillsOver(f.app(), card);
  // The highlight is laid over the surface fill as a second one, so the order of the fills matters
  // here; the outline turns from border to accent.
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_TRUE(ui::testing::sameColour(fills[1], t.selection));
  EXPECT_TRUE(ui::testing::sameColour(*outlineOver(f.app(), card), t.accent));
}

TEST(Decorations, AvatarFallsBackToInitialsOnTheAccentCircle) {
  AppFrames f;
  f.app().store->data->user.first_name = "ann";
  f.app().store->data->user.last_name = "Lee";
  f.screen = [&](AppContext& c) { drawAvatar(c, Rect{100, 100, 60, 40}); };
  f.frame();
  const auto circle = drawnIn(f.app(), f.ui().theme.accent, platform::modeRoundRect);
  ASSERT_EQ(circle.size(), 1u);
  // The circle is as large as the smaller side allows and centred along the other: 100 + (60 - 40)
  // / 2 = 110.
  EXPECT_TRUE(sameRect(shapeRect(circle[0]), Rect{110, 100, 40, 40}));
  // One initial for each name. The count alone does not tell whether the small "a" was raised to a
  // capital.
  EXPECT_EQ(glyphsIn(f.app(), platform::white, Rect{110, 100, 40, 40}).count, 2);
}

TEST(Decorations, CategoryIconsShowTheirGlyphUntilAPictureIsThere) {
  AppFrames f;
  auto& icons = f.app().store->data->icons;
  // The cases rely on these two entries alone: 7 has a web address, 8 a builtin glyph, while 0 and
  // 99 match no entry and must fall back to the glyph passed in.
  icons.clear();
  icons.push_back(budget::Icon{.id = 7, .name = "Bus", .url = "https://example.org/bus.svg"});
  icons.push_back(budget::Icon{.id = 8, .name = "Cart", .url = "builtin:cart"});
  const Color tint = platform::rgb(0x378450);
  struct Case {
    std::int64_t id;
    const char* glyph;
    const char* drawn;
  };
  for (const Case& k : {Case{7, "tune", "tune@20"}, Case{8, "cart", "cart@20"}, Case{0, "food", "food@20"},
                        Case{99, "home", "home@20"}}) {
    SCOPED_TRACE(k.drawn);
    // Drops the icons kept from the case before, so that each case has to produce its own. The
    // expected key is the glyph's name and its pixel size, 20 as in the rectangle.
    platform::releaseIconCache();
    f.screen = [&](AppContext& c) { drawCategoryIcon(c, k.id, k.glyph, Rect{100, 100, 20, 20}, tint); };
    f.frame();
    const auto shown = iconsIn(f.app(), tint);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(iconKeyOf(f.app(), shown[0]), k.drawn);
  }
}

TEST(Decorations, CategoryBadgeIsTheIconOnATintedSquare) {
  AppFrames f;
  const Color colour = platform::rgb(0x378450);
  f.screen = [&](AppContext& c) { categoryBadge(c, 0, "food", colour, Rect{100, 100, 40, 22}); };
  f.frame();
  // The square takes the category's colour passed through overlayColor for the theme, and the icon
  // the colour itself, so each can be found by its own colour.
  const auto square = drawnIn(f.app(), platform::overlayColor(f.ui().theme, colour), platform::modeRoundRect);
  ASSERT_EQ(square.size(), 1u);
  // The square's side is the smaller one, 22, centred across the width: 100 + (40 - 22) / 2 = 109.
  EXPECT_TRUE(sameRect(shapeRect(square[0]), Rect{109, 100, 22, 22}));
  EXPECT_FLOAT_EQ(square[0].q[0], float(0.32 * 22));
  const auto icon = iconsIn(f.app(), colour);
  ASSERT_EQ(icon.size(), 1u);
  EXPECT_EQ(icon[0].x1 - icon[0].x0, 14);  // round(0.62 * 22)
}

}  // namespace
}  // namespace qm::app
