#pragma once
// The light and the dark theme: every colour and base size of the interface.
// Widget colours are copies of base colours made when a theme is built, so a
// widget reads its role (fieldBorder, popupFill) and never the colour behind it.
#include <array>
#include <string>
#include <string_view>

#include "platform/render.h"

namespace qm::platform {

struct Theme {
  std::string name;
  bool dark = false;

  // Base colours.
  Color background, surface, surfaceRaised, track, hover, surfaceAlt, border, borderStrong;
  Color text, textSecondary, textMuted, textOnAccent;
  Color accent, accentHover, accentPressed, link, selection, textOnPrimary;
  Color success, successStrong, danger, dangerHover, warning;
  Color successTint, dangerTint, warningTint, scrim, shadow;
  std::array<Color, 10> categoryPalette{};
  Color adjustment;

  double overlayAlpha = 0;
  std::array<double, 4> levelFractions{};
  Color chartGrid, chartLabel;

  // Widget colours.
  Color fieldFillDisabled, windowFill, windowBorder, windowTitleFill, windowTitleText;
  Color controlText, controlTextSecondary, controlTextDisabled;
  Color fieldFill, fieldBorder, fieldBorderHover, buttonSelectedFill, fieldBorderFocus;
  Color controlHoverFill, selectionFill, popupFill, popupBorder;
  Color scrollbarTrack, scrollbarThumb, scrollbarThumbActive;
  Color tooltipFill, tooltipTextColor, buttonDangerFill;

  // Sizes in points.
  double fontSize = 0, smallFontSize = 0, controlHeight = 0, rowHeight = 0, radius = 0;
  double spacing = 0, padding = 0, scrollbarWidth = 0, iconSize = 0;
};

Theme buildLightTheme();
Theme buildDarkTheme();
void deriveThemeColors(Theme& t);
Color levelTint(const Theme& t, std::int64_t level);
Color overlayColor(const Theme& t, Color c);

// The ten default category colours of a budget, in order ("#378450", ...).
const std::array<std::string_view, 10>& defaultCategoryColors();
// How a category's stored colour ("#rrggbb", any case) shows in the theme: in
// the dark theme a default colour becomes its dark counterpart; any other
// colour shows as stored. Text that is not "#" and six hexadecimal digits
// gives the theme's textSecondary.
Color categoryColor(const Theme& t, std::string_view stored);

}  // namespace qm::platform
