/*
 * Pins the light and dark themes to agreed values. Both themes are built afresh in each test: one
 * checks which widget colours repeat a base colour, one the tints made from a level or an overlay
 * colour, and one the step from a stored category text to a drawn colour.
 */
#include <gtest/gtest.h>

#include "platform/theme.h"

namespace qm::platform {
namespace {

TEST(Themes, WidgetColoursFollowTheirBaseColours) {
  for (const Theme& t : {buildLightTheme(), buildDarkTheme()}) {
    EXPECT_EQ(t.accentPressed, t.accentHover) << t.name;
    EXPECT_EQ(t.textOnAccent, white);
    EXPECT_EQ(t.fieldBorder, t.borderStrong);
    EXPECT_EQ(t.tooltipFill, t.text);
    EXPECT_EQ(t.tooltipTextColor, t.surface);
    EXPECT_EQ(t.popupFill, t.surfaceRaised);
    EXPECT_EQ(t.scrollbarTrack, transparent);
    EXPECT_EQ(t.fieldBorderFocus, t.accent);
    EXPECT_EQ(t.fontSize, 13);
    EXPECT_EQ(t.iconSize, 18);
  }
  Theme light = buildLightTheme(), dark = buildDarkTheme();
  EXPECT_EQ(light.name, "Light");
  EXPECT_FALSE(light.dark);
  EXPECT_EQ(dark.name, "Dark");
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(light.scrollbarThumb, rgb(0xCED1D5));
  EXPECT_EQ(dark.scrollbarThumb, rgb(0x3F4348));
  EXPECT_EQ(dark.shadow, rgb(0x000000, 0.6));
  EXPECT_EQ(light.scrim, rgb(0x0F162C, 0.4));
}

TEST(Themes, LevelTintsClampTheLevel) {
  Theme light = buildLightTheme();
  Color c = levelTint(light, 0);
  EXPECT_NEAR(c.r, 0.9916, 1e-4);
  EXPECT_NEAR(c.g, 0.9941, 1e-4);
  EXPECT_NEAR(c.b, 0.9972, 1e-4);
  // Levels outside 0 to 3 take the nearest end: -2 gives the tint of 0, and 7 that of 3.
  EXPECT_EQ(levelTint(light, -2), levelTint(light, 0));
  EXPECT_EQ(levelTint(light, 7), levelTint(light, 3));
  EXPECT_NE(levelTint(light, 3), levelTint(light, 2));
  // The alpha passed in is replaced: 0 goes in, 0.22 comes out, and the colour channels stay.
  Color o = overlayColor(buildDarkTheme(), withAlpha(rgb(0x123456), 0));
  EXPECT_EQ(o, rgb(0x123456, 0.22f));
}

TEST(Themes, DarkThemeMapsDefaultCategoryColours) {
  Theme light = buildLightTheme(), dark = buildDarkTheme();
  struct Case {
    const char* stored;
    Color inLight, inDark;
  } cases[] = {
      {"#AD6351", rgb(0xAD6351), rgb(0xCE816E)},  // entry 1 in upper case
      {"#ad6352", rgb(0xAD6352), rgb(0xAD6352)},  // one digit off: as stored
      {"#378450", rgb(0x378450), rgb(0x57A26D)},
      {"#868d95", rgb(0x868D95), rgb(0x9AA0AD)},
      {"teal", light.textSecondary, dark.textSecondary},
  };
  // The match ignores case but is otherwise exact. Text that is no colour, such as "teal", falls
  // back to the theme's own secondary text colour.
  for (const auto& c : cases) {
    EXPECT_EQ(categoryColor(light, c.stored), c.inLight) << c.stored;
    EXPECT_EQ(categoryColor(dark, c.stored), c.inDark) << c.stored;
  }
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(categoryColor(light, defaultCategoryColors()[i]), light.categoryPalette[i]);
}

}  // namespace
}  // namespace qm::platform
