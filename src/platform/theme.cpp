/*
 * Builds the light and dark colour themes and answers colour queries against a finished one. Each
 * builder sets the base colours by hand, then has deriveThemeColors fill the control, window and
 * popup colours from them, along with sizes that are the same in both themes. The query functions
 * only read the theme they are given. Category colours arrive as "#rrggbb" text, and the dark
 * theme swaps the built-in ones for its own palette by position, so the default table and both
 * palettes must keep one order.
 */
#include "platform/theme.h"

#include <algorithm>
#include <cstdint>

namespace qm::platform {

namespace {

// The index of an entry here is also its index in Theme::categoryPalette.
constexpr std::array<std::string_view, 10> kDefaultCategoryColors = {
    "#378450", "#ad6351", "#ad7b3d", "#4378ad", "#2e828b", "#8160a5", "#a55d96", "#368c74", "#657b3d", "#868d95"};

// Accepts exactly '#' and six hex digits in either case. On failure it returns false and leaves
// out untouched.
bool parseHexColor(std::string_view s, std::uint32_t& out) {
  if (s.size() != 7 || s[0] != '#') return false;
  std::uint32_t v = 0;
  for (char c : s.substr(1)) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Six digits fill at most 24 bits, so v cannot overflow; "#378450" ends as 0x378450.
    v = v * 16 + std::uint32_t(d);
  }
  out = v;
  return true;
}

}  // namespace

const std::array<std::string_view, 10>& defaultCategoryColors() { return kDefaultCategoryColors; }

// Reads only base colours that it does not itself write, so it must run after they are set, and
// running it again changes nothing. Whatever a caller gave the fields assigned here is replaced.
void deriveThemeColors(Theme& t) {
  t.textOnAccent = white;
  t.textOnPrimary = white;
  t.accentPressed = t.accentHover;
  t.fieldFillDisabled = t.background;
  t.windowFill = t.surface;
  t.windowBorder = t.border;
  t.windowTitleFill = t.surfaceRaised;
  t.windowTitleText = t.text;
  t.controlText = t.text;
  t.controlTextSecondary = t.textSecondary;
  t.controlTextDisabled = t.textMuted;
  t.fieldFill = t.surface;
  t.fieldBorder = t.borderStrong;
  t.fieldBorderHover = t.textMuted;
  t.buttonSelectedFill = t.selection;
  t.fieldBorderFocus = t.accent;
  t.controlHoverFill = t.hover;
  t.selectionFill = t.selection;
  t.popupFill = t.surfaceRaised;
  t.popupBorder = t.borderStrong;
  t.scrollbarTrack = transparent;
  t.scrollbarThumbActive = t.textMuted;
  // Tooltips invert the theme: dark with light text in the light theme, light with dark text in
  // the dark one.
  t.tooltipFill = t.text;
  t.tooltipTextColor = t.surface;
  t.buttonDangerFill = t.danger;
  t.fontSize = 13;
  t.smallFontSize = 11;
  t.controlHeight = 32;
  t.rowHeight = 26;
  t.radius = 9;
  t.spacing = 8;
  t.padding = 12;
  t.scrollbarWidth = 8;
  t.iconSize = 18;
}

Theme buildLightTheme() {
  Theme t;
  t.name = "Light";
  t.dark = false;
  t.background = rgb(0xF9FAFC);
  t.surface = rgb(0xFFFFFF);
  t.surfaceRaised = rgb(0xFFFFFF);
  t.track = rgb(0xEDEFF1);
  t.hover = rgb(0xF2F4F6);
  t.surfaceAlt = rgb(0xF9FAFC);
  t.border = rgb(0xE3E5E7);
  t.borderStrong = rgb(0xDBDEE2);
  t.text = rgb(0x23272C);
  t.textSecondary = rgb(0x5F646A);
  t.textMuted = rgb(0x8D939A);
  t.textOnAccent = rgb(0xFFFFFF);
  t.accent = rgb(0x2A68B7);
  t.accentHover = rgb(0x1059AC);
  t.accentPressed = rgb(0x1059AC);
  t.link = rgb(0x2A68B7);
  t.selection = rgb(0xE2F0FF);
  t.textOnPrimary = rgb(0xFFFFFF);
  t.success = rgb(0x21763C);
  t.successStrong = rgb(0x09672E);
  t.danger = rgb(0xBD3838);
  t.dangerHover = rgb(0xAC262A);
  t.warning = rgb(0xAA6A00);
  t.successTint = rgb(0xECF9EE);
  t.dangerTint = rgb(0xFFF4F2);
  t.warningTint = rgb(0xFFF6E3);
  t.scrim = rgb(0x0F162C, 0.4);
  t.shadow = rgb(0x141E3C, 0.28);
  const std::uint32_t palette[10] = {0x378450, 0xAD6351, 0xAD7B3D, 0x4378AD, 0x2E828B,
                                     0x8160A5, 0xA55D96, 0x368C74, 0x657B3D, 0x868D95};
  // These ten values equal kDefaultCategoryColors, which is why categoryColor needs no palette
  // lookup for a light theme.
  for (int i = 0; i < 10; ++i) t.categoryPalette[std::size_t(i)] = rgb(palette[i]);
  t.adjustment = rgb(0x6E6D94);
  t.overlayAlpha = 0.13;
  t.levelFractions = {0.01, 0.02, 0.04, 0.06};
  t.chartGrid = rgb(0x141E3C, 0.06);
  t.chartLabel = rgb(0x606469);
  t.scrollbarThumb = rgb(0xCED1D5);
  // Comes after the base colours because it copies their values; a base colour changed later would
  // not reach the derived fields.
  deriveThemeColors(t);
  return t;
}

Theme buildDarkTheme() {
  Theme t;
  t.name = "Dark";
  t.dark = true;
  t.background = rgb(0x101316);
  t.surface = rgb(0x1C1E22);
  t.surfaceRaised = rgb(0x23272B);
  t.track = rgb(0x0B0D11);
  t.hover = rgb(0x2B2E33);
  t.surfaceAlt = rgb(0x16191C);
  t.border = rgb(0x303338);
  t.borderStrong = rgb(0x393D44);
  t.text = rgb(0xDBDEE3);
  t.textSecondary = rgb(0xA1A5AB);
  t.textMuted = rgb(0x767B80);
  t.textOnAccent = rgb(0xFFFFFF);
  t.accent = rgb(0x4687DB);
  t.accentHover = rgb(0x5897E9);
  t.accentPressed = rgb(0x5897E9);
  t.link = rgb(0x7AADF2);
  t.selection = rgb(0x182E4B);
  t.textOnPrimary = rgb(0xFFFFFF);
  t.success = rgb(0x62BB78);
  t.successStrong = rgb(0x73CB87);
  t.danger = rgb(0xF2716A);
  t.dangerHover = rgb(0xFF8179);
  t.warning = rgb(0xE5A14B);
  t.successTint = rgb(0x152318);
  t.dangerTint = rgb(0x2C1A18);
  t.warningTint = rgb(0x2E1E0A);
  t.scrim = rgb(0x000000, 0.55);
  t.shadow = rgb(0x000000, 0.6);
  const std::uint32_t palette[10] = {0x57A26D, 0xCE816E, 0xCD995C, 0x6197CD, 0x4FA0A9,
                                     0x9F7DC5, 0xC67BB6, 0x57AA92, 0x83995B, 0x9AA0AD};
  // Entry i is the dark counterpart of default colour i, so reordering one list alone would
  // recolour categories.
  for (int i = 0; i < 10; ++i) t.categoryPalette[std::size_t(i)] = rgb(palette[i]);
  t.adjustment = rgb(0xA0A0C9);
  t.overlayAlpha = 0.22;
  t.levelFractions = {0.02, 0.04, 0.07, 0.09};
  t.chartGrid = rgb(0xFFFFFF, 0.06);
  t.chartLabel = rgb(0x9AA0AD);
  t.scrollbarThumb = rgb(0x3F4348);
  deriveThemeColors(t);
  return t;
}

Color levelTint(const Theme& t, std::int64_t level) {
  // Levels outside 0 to 3 take the nearest end, which keeps the index within the four fractions:
  // level 7 uses the last, 0.06 in the light theme.
  const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(level, 0, 3));
  return mixColor(t.surface, t.accent, t.levelFractions[i]);
}

Color overlayColor(const Theme& t, Color c) { return withAlpha(c, t.overlayAlpha); }

// Text that does not parse, the empty string included, gives the secondary text colour.
Color categoryColor(const Theme& t, std::string_view stored) {
  std::uint32_t value = 0;
  if (!parseHexColor(stored, value)) return t.textSecondary;
  if (t.dark) {
    for (std::size_t i = 0; i < kDefaultCategoryColors.size(); ++i) {
      std::uint32_t d = 0;
      parseHexColor(kDefaultCategoryColors[i], d);
      // Compares numbers rather than text, so letter case does not matter: "#4378AD" matches entry
      // 3 and becomes 0x6197CD in the dark theme.
      if (d == value) return t.categoryPalette[i];
    }
  }
  // A custom colour is used as stored, in the dark theme too.
  return rgb(value);
}

}  // namespace qm::platform
