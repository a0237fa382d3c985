#pragma once

#include <cmath>
#include <cstdint>

namespace qm::base {

// std::round without the library call: halves away from zero, the sign of zero
// kept, not-a-number and infinities unchanged. The ledger rounds tens of
// thousands of sums a frame and the renderer every glyph's pen. Below 2^52 the
// integer part and the rest after it are exact; from 2^52 on every double is
// whole. The step is selected without branches (pens land anywhere in a pixel).
inline double roundHalfAway(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;
  const double whole = static_cast<double>(static_cast<std::int64_t>(v));
  const double rest = v - whole;
  const double up = rest >= 0.5 ? 1.0 : 0.0, down = rest <= -0.5 ? 1.0 : 0.0;
  return std::copysign(whole + up - down, v);  // -0.3 rounds to -0
}

}  // namespace qm::base
