#pragma once
// Small pieces the application's widgets share: points to pixels, identities
// made of a prefix and the widget's label, and rectangles inset or centred.
#include <string>
#include <string_view>

#include "app/operations.h"

namespace qm::app::parts {

inline double pt(const AppContext& c, double points) { return scalePx(c, points); }

inline std::string named(std::string_view prefix, std::string_view label) {
  std::string s(prefix);
  s += label;
  return s;
}

inline Rect inset(const Rect& r, double d) { return Rect{r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

inline Rect centredSquare(const Rect& r, double side) {
  return Rect{r.x + (r.w - side) / 2, r.y + (r.h - side) / 2, side, side};
}

}  // namespace qm::app::parts
