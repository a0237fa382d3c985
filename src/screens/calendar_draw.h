#pragma once
// Small drawing pieces the screens share (the calendar's, the reports', the top bar).
#include <string>
#include <string_view>

#include "app/operations.h"
#include "app/widget_parts.h"
#include "budget/money.h"
#include "platform/render.h"

namespace qm::screens::draw {

using app::AppContext;
using app::parts::pt;
using platform::Color;
using platform::Rect;

inline platform::Renderer& R(AppContext& c) { return *c.ui->renderer; }
inline const platform::Theme& T(const AppContext& c) { return c.ui->theme; }

inline void fillRound(AppContext& c, const Rect& r, double radius, Color color) {
  if (color.a > 0) platform::fillRoundRect(R(c), r, radius, color);
}

inline Color faded(Color color, double alpha) { return platform::withAlpha(color, color.a * alpha); }

// Text elided to the box's width and drawn in it.
inline void fittedText(AppContext& c, std::string_view text, const Rect& box, double size, Color color,
                       int weight, double align = 0) {
  app::drawTextWeighted(c, app::elideText(c, text, box.w, size, weight), box, size, color, align, weight);
}

// A signed figure in the colour of money in or out, as its text shows it: a
// figure that shows as zero is neither, whatever the sign of its zero.
inline Color signedFigureColor(const AppContext& c, double amount) {
  const double cents = budget::roundCents(amount);
  return cents > 0 ? T(c).success : cents < 0 ? T(c).danger : T(c).text;
}

inline std::string isoOf(const budget::Date& d) { return budget::toIso(d); }

}  // namespace qm::screens::draw
