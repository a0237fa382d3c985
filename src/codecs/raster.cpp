// Outline rasteriser.
//
// Invariants:
// - Every edge deposits, on each row it crosses, amounts whose sum is its
//   signed height on that row (positive running down). The running sum of a
//   row's cells from the left, up to and including a pixel, is that pixel's
//   signed coverage, so rows are independent and edges need no sorting.
// - Amounts at column width or beyond are dropped: they lie right of the
//   row's last pixel and change none of its running sums. The spare cell after
//   the last pixel therefore stays 0.
// - Geometry left of x = 0 is treated as if it ran along x = 0, which keeps
//   the winding seen by every pixel right of 0 unchanged.
// - Float-to-integer conversions happen only after a value has been checked
//   finite and clamped into the mask, so hostile coordinates (1e300, inf, nan)
//   cannot reach undefined conversions; pieces with non-finite coordinates
//   are skipped.
#include "codecs/raster.h"

#include <algorithm>
#include <cmath>

#include "base/checked.h"
#include "base/errors.h"

namespace qm::codecs {

Rasterizer newRasterizer(std::int64_t width, std::int64_t height) {
  std::int64_t cells = base::checkedAdd(base::checkedMul(width, height), 1);
  if (cells < 0 || width < 0 || height < 0) throw base::RangeError("negative rasteriser size");
  Rasterizer r;
  r.width = width;
  r.height = height;
  r.acc.assign(static_cast<std::size_t>(cells), 0.0f);
  return r;
}

void destroyRasterizer(Rasterizer& r) {
  r.acc.clear();
  r.acc.shrink_to_fit();
  r.width = 0;
  r.height = 0;
}

namespace {

void rasterLine(Rasterizer& r, double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  double dir = 1.0;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1.0;
  }
  const double xt = x0, yt = y0, xb = x1, yb = y1;
  const double slope = (xb - xt) / (yb - yt);

  // Row bounds are clamped as floats before they become integers.
  const double firstRow = std::max(std::floor(yt), 0.0);
  const double endRow = std::min(std::ceil(yb), static_cast<double>(r.height));
  if (!(firstRow < endRow)) return;
  const std::int64_t rowBegin = static_cast<std::int64_t>(firstRow);
  const std::int64_t rowEnd = static_cast<std::int64_t>(endRow);

  const std::int64_t width = r.width;
  const double widthF = static_cast<double>(width);
  double x = yt < 0 ? xt - yt * slope : xt;

  for (std::int64_t y = rowBegin; y < rowEnd; ++y) {
    const double yf = static_cast<double>(y);
    const double dy = std::min(yf + 1.0, yb) - std::max(yf, yt);
    const double xn = x + slope * dy;
    const double a = dy * dir;
    double lo = std::min(x, xn), hi = std::max(x, xn);
    x = xn;
    if (lo < 0) lo = 0;
    if (hi < 0) hi = 0;
    if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
    if (!(lo < widthF)) continue;  // floor(lo) >= width: nothing in this row
    // lo lies in [0, width) here, so truncation is its floor; hi is rounded
    // up through an integer only while it is near the mask.
    const std::int64_t i0 = static_cast<std::int64_t>(lo);
    const double fi0 = static_cast<double>(i0);
    double fi1;
    if (hi < widthF + 2) {
      const double t = static_cast<double>(static_cast<std::int64_t>(hi));
      fi1 = t + static_cast<double>(t < hi);
    } else {
      fi1 = std::ceil(hi);
    }
    float* row = r.acc.data() + y * width;
    // Columns are compared as floats: fi1 may lie far beyond the mask.
    auto put = [&](double col, double amount) {
      if (col < widthF) row[static_cast<std::int64_t>(col)] += static_cast<float>(amount);
    };

    if (fi1 <= fi0 + 1) {
      const double m = (lo + hi) / 2 - fi0;
      row[i0] += static_cast<float>(a - a * m);
      put(fi0 + 1, a * m);
      continue;
    }
    const double w = 1.0 / (hi - lo);
    const double f0 = lo - fi0;
    const double f1 = hi - fi1 + 1;
    const double first = w / 2 * (1 - f0) * (1 - f0);
    const double last = w / 2 * f1 * f1;
    row[i0] += static_cast<float>(a * first);
    if (fi1 == fi0 + 2) {
      put(fi0 + 1, a * (1 - first - last));
    } else {
      const double second = w * (1.5 - f0);
      put(fi0 + 1, a * (second - first));
      // The loop index stops at the mask's width; the amounts keep the true end.
      const double midEnd = std::min(fi1 - 2, widthF - 1);
      const float mid = static_cast<float>(a * w);
      for (std::int64_t i = i0 + 2; static_cast<double>(i) <= midEnd; ++i) row[i] += mid;
      put(fi1 - 1, a * (1 - (second + (fi1 - fi0 - 3) * w) - last));
    }
    put(fi1, a * last);
  }
}

}  // namespace

void addLine(Rasterizer& r, double x0, double y0, double x1, double y1) {
  if (y0 == y1) return;
  rasterLine(r, x0, y0, x1, y1);
}

void addQuad(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2) {
  const double ex = x0 - 2 * x1 + x2, ey = y0 - 2 * y1 + y2;
  const double dd = ex * ex + ey * ey;
  if (dd < 0.333) {
    addLine(r, x0, y0, x2, y2);
    return;
  }
  // Clamped as a float first: dd may be huge or not a number.
  double pieces = std::ceil(std::sqrt(std::sqrt(3 * dd) / 2));
  if (!(pieces >= 1)) pieces = 1;
  if (pieces > 32) pieces = 32;
  const int n = static_cast<int>(pieces);
  double px = x0, py = y0;
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double qx = u * u * x0 + 2 * u * t * x1 + t * t * x2;
    const double qy = u * u * y0 + 2 * u * t * y1 + t * t * y2;
    addLine(r, px, py, qx, qy);
    px = qx;
    py = qy;
  }
}

void addCubic(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2,
              double x3, double y3) {
  double px = x0, py = y0;
  for (int i = 1; i <= 16; ++i) {
    const double t = i * 0.0625, u = 1 - t;
    const double qx = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
    const double qy = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
    addLine(r, px, py, qx, qy);
    px = qx;
    py = qy;
  }
}

namespace {

// c >= 0 or NaN. Written so a NaN (from an odd gamma) ends as 255 or 0
// without a branch: comparisons with NaN are false.
inline std::uint8_t toByte(double c) {
  c = c < 1.0 ? c : 1.0;
  c = c > 0.0 ? c : 0.0;
  return static_cast<std::uint8_t>(static_cast<int>(c * 255 + 0.5));
}

}  // namespace

base::Bytes accumulateNonZero(const Rasterizer& r, double gamma) {
  const std::size_t w = static_cast<std::size_t>(r.width), h = static_cast<std::size_t>(r.height);
  base::Bytes out(w * h);
  const float* cell = r.acc.data();
  std::uint8_t* dst = out.data();
  if (gamma == 1.0) {
    // The common case, kept free of branches: min compiles to one instruction
    // and a NaN sum (never produced, but cheap to rule out) becomes 1. Four
    // rows run side by side so their running sums, each still added from the
    // left in order, do not wait on one another.
    auto byteOf = [](float sum) {
      float c = std::fabs(sum);
      c = c < 1.0f ? c : 1.0f;
      return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(c) * 255 + 0.5));
    };
    std::size_t y = 0;
    for (; y + 4 <= h; y += 4) {
      const float* c0 = cell + y * w;
      const float *c1 = c0 + w, *c2 = c1 + w, *c3 = c2 + w;
      std::uint8_t* d0 = dst + y * w;
      std::uint8_t *d1 = d0 + w, *d2 = d1 + w, *d3 = d2 + w;
      float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (std::size_t x = 0; x < w; ++x) {
        s0 += c0[x];
        s1 += c1[x];
        s2 += c2[x];
        s3 += c3[x];
        d0[x] = byteOf(s0);
        d1[x] = byteOf(s1);
        d2[x] = byteOf(s2);
        d3[x] = byteOf(s3);
      }
    }
    for (; y < h; ++y) {
      float sum = 0;
      for (std::size_t x = 0; x < w; ++x) {
        sum += cell[y * w + x];
        dst[y * w + x] = byteOf(sum);
      }
    }
    return out;
  }
  for (std::size_t y = 0; y < h; ++y) {
    float sum = 0;
    for (std::size_t x = 0; x < w; ++x) {
      sum += *cell++;
      const double c = static_cast<double>(std::fabs(sum));
      *dst++ = toByte(std::pow(c < 1.0 ? c : 1.0, gamma));
    }
  }
  return out;
}

base::Bytes accumulateEvenOdd(const Rasterizer& r) {
  const std::size_t w = static_cast<std::size_t>(r.width), h = static_cast<std::size_t>(r.height);
  base::Bytes out(w * h);
  const float* cell = r.acc.data();
  std::uint8_t* dst = out.data();
  for (std::size_t y = 0; y < h; ++y) {
    float sum = 0;
    for (std::size_t x = 0; x < w; ++x) {
      sum += *cell++;
      const double g = std::fmod(static_cast<double>(std::fabs(sum)), 2.0);
      *dst++ = toByte(g <= 1 ? g : 2 - g);
    }
  }
  return out;
}

}  // namespace qm::codecs
