// The parts of the native window layer that every window system shares.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/native_window.h"

namespace qm::platform {

namespace {
const auto moduleStart = std::chrono::steady_clock::now();
}  // namespace

PixelSize windowPixelSize(std::int64_t widthPoints, std::int64_t heightPoints, double scale) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (widthPoints <= 0 || heightPoints <= 0 || widthPoints > kMax || heightPoints > kMax) {
    throw base::RangeError("window size out of range");
  }
  if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
  double w = std::trunc(static_cast<double>(widthPoints) * scale);
  double h = std::trunc(static_cast<double>(heightPoints) * scale);
  if (w > static_cast<double>(kMax) || h > static_cast<double>(kMax)) {
    throw base::RangeError("window size out of range");
  }
  return {std::max<std::int64_t>(640, static_cast<std::int64_t>(w)),
          std::max<std::int64_t>(480, static_cast<std::int64_t>(h))};
}

double gestureClock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - moduleStart).count();
}

void failStart(std::string_view message) { stopAtStart("Quillmere cannot start: " + std::string(message)); }

void stopAtStart(std::string_view sentence) {
  std::fprintf(stderr, "%.*s\n", int(sentence.size()), sentence.data());
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace qm::platform
