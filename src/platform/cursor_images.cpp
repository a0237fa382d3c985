/*
 * Draws mouse cursors as 32 by 32 RGBA images. drawCursorImage picks a shape, which is a yes/no
 * test on offsets from the centre. render runs that test on the pixels, painting the inside black
 * and a one-pixel rim white, and leaves the rest transparent.
 */
#include "platform/cursor_images.h"

#include <cmath>
#include <functional>

namespace qm::platform {

namespace {

constexpr int kSize = 32;
constexpr int kCentre = 15;  // shapes are centred on this pixel, the hot spot

// A double-headed arrow along the u axis, in pixels from the centre.
bool doubleArrow(double u, double v) {
  constexpr double kLength = 12, kHead = 6, kShaft = 1.2;
  double au = std::abs(u), av = std::abs(v);
  if (au > kLength) return false;
  // The head tapers to the tip: half-width 6.5 at au = 6, 0.5 at au = 12.
  if (au >= kLength - kHead) return av <= kLength - au + 0.5;
  return av <= kShaft;
}

bool hourglass(double dx, double dy) {
  double ax = std::abs(dx), ay = std::abs(dy);
  if (ay > 12) return false;
  if (ay >= 10) return ax <= 9;  // the caps
  return ax <= 1 + ay * 0.75;
}

CursorImage render(const std::function<bool(double, double)>& inside) {
  CursorImage img;
  img.width = kSize;
  img.height = kSize;
  img.hotX = kCentre;
  img.hotY = kCentre;
  img.rgba.assign(kSize * kSize * 4, 0);
  auto filled = [&](int x, int y) {
    // The rim search below asks for coordinates of -1 and 32, which count as empty.
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return false;
    return inside(x - kCentre, y - kCentre);
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t* p = &img.rgba[(y * kSize + x) * 4];
      if (filled(x, y)) {
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
        continue;
      }
      // A pixel outside the shape joins the rim if one of its eight neighbours is inside.
      bool touches = false;
      for (int oy = -1; oy <= 1 && !touches; ++oy) {
        for (int ox = -1; ox <= 1 && !touches; ++ox) touches = filled(x + ox, y + oy);
      }
      if (touches) {
        p[0] = p[1] = p[2] = 255;
        p[3] = 255;
      }
    }
  }
  return img;
}

}  // namespace

CursorImage drawCursorImage(CursorKind kind) {
  const double r = std::sqrt(0.5);
  switch (kind) {
    case curSizeAll:
      return render([](double dx, double dy) { return doubleArrow(dx, dy) || doubleArrow(dy, dx); });
    case curSizeNWSE:
      // Scaling by r keeps lengths true: offset (5, 5) gives u of about 7.07 and v = 0.
      return render([r](double dx, double dy) { return doubleArrow((dx + dy) * r, (dx - dy) * r); });
    case curSizeNESW:
      return render([r](double dx, double dy) { return doubleArrow((dx - dy) * r, (dx + dy) * r); });
    case curWait:
      return render(hourglass);
    // Other kinds skip render, so no pixels are drawn.
    default:
      return {};
  }
}

}  // namespace qm::platform
