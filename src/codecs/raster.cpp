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
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One row's amounts for a piece that runs from lo (in column fi0) to hi
// (rounded up to fi1 > fi0 + 1), with signed height a and ramp step w: parts
// of the first and last columns and an even step in between. put takes the
// columns that may lie past the row; the middle ones run up to midEnd.
template <class Put>
inline void depositRamp(float* row, std::int64_t i0, double fi0, double fi1, double lo, double hi, double a,
                        double w, std::int64_t midEnd, Put put) {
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
    const float mid = static_cast<float>(a * w);
    for (std::int64_t i = i0 + 2; i <= midEnd; ++i) row[i] += mid;
    put(fi1 - 1, a * (1 - (second + (fi1 - fi0 - 3) * w) - last));
  }
  put(fi1, a * last);
}

// A piece that lies inside the mask, with room for the cell right of its
// rightmost pixel: the same amounts as the general path below, without its
// clamps. Each row's cells take the signed area the piece leaves in them:
// one or two cells where it stays within a column, else a ramp over the
// columns it crosses.
void rasterLineInside(Rasterizer& r, double xt, double yt, double xb, double yb, double dir) {
  const double slope = (xb - xt) / (yb - yt);
  // Below width - 1, so a piece within one column still has its right cell.
  const double maxX = static_cast<double>(r.width - 1) - 1e-6;
  // A whole row's run across the columns is |slope|; its inverse is the
  // ramp's step, worked out at the first row the piece crosses in full.
  double rowStep = 0;
  const std::int64_t rowBegin = static_cast<std::int64_t>(yt);
  // yb lies in [0, height]: its ceiling through an integer, without a call.
  std::int64_t rowEnd = static_cast<std::int64_t>(yb);
  rowEnd += static_cast<double>(rowEnd) < yb;
  const std::int64_t width = r.width;
  float* row = r.acc.data() + rowBegin * width;
  double x = xt;
  for (std::int64_t y = rowBegin; y < rowEnd; ++y, row += width) {
    const double yf = static_cast<double>(y);
    const double dy = std::min(yf + 1.0, yb) - std::max(yf, yt);
    const double xn = x + slope * dy;
    const double a = dy * dir;
    // Rounding in the steps may carry x a hair past the ends; the clamps keep
    // every column inside the row.
    const double lo = std::max(std::min(x, xn), 0.0);
    const double hi = std::max(std::min(std::max(x, xn), maxX), lo);
    x = xn;
    const std::int64_t i0 = static_cast<std::int64_t>(lo);
    const double fi0 = static_cast<double>(i0);
    std::int64_t i1 = static_cast<std::int64_t>(hi);
    i1 += static_cast<double>(i1) < hi;
    if (i1 <= i0 + 1) {
      const double m = (lo + hi) / 2 - fi0;
      row[i0] += static_cast<float>(a - a * m);
      row[i0 + 1] += static_cast<float>(a * m);
      continue;
    }
    const double fi1 = static_cast<double>(i1);
    if (dy == 1.0 && rowStep == 0) rowStep = 1.0 / std::fabs(slope);
    const double w = dy == 1.0 ? rowStep : 1.0 / (hi - lo);
    depositRamp(row, i0, fi0, fi1, lo, hi, a, w, i1 - 2, [row](double col, double amount) {
      row[static_cast<std::int64_t>(col)] += static_cast<float>(amount);
    });
  }
}

void rasterLine(Rasterizer& r, double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  double dir = 1.0;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1.0;
  }
  // Written so a NaN (from inf - inf in a caller) takes the general path.
  const double widthF = static_cast<double>(r.width);
  if (y0 >= 0 && y1 <= static_cast<double>(r.height) && std::min(x0, x1) >= 0 &&
      std::max(x0, x1) < widthF - 1) {
    rasterLineInside(r, x0, y0, x1, y1, dir);
    return;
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
    // The loop index stops at the mask's width; the amounts keep the true end.
    // min(fi1 - 2, width - 1) lies in [i0, width - 1]: it converts safely.
    depositRamp(row, i0, fi0, fi1, lo, hi, a, 1.0 / (hi - lo),
                static_cast<std::int64_t>(std::min(fi1 - 2, widthF - 1)), put);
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

// The common case, kept free of branches: min compiles to one instruction and
// a NaN sum (never produced, but cheap to rule out) becomes 1.
inline std::uint8_t byteOf(float sum) {
  float c = std::fabs(sum);
  c = c < 1.0f ? c : 1.0f;
  return static_cast<std::uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
}

// One row's running sum turned into bytes. With SSE2 four cells at a time:
// each group's own running sum by two shifted adds, then the sum of the cells
// before it. The order of the additions differs from the plain loop's by
// rounding only.
void coverageRow(const float* cell, std::uint8_t* dst, std::size_t w) {
  std::size_t x = 0;
  float sum = 0;
#if defined(__SSE2__)
  const __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 carry = _mm_setzero_ps();
  for (; x + 4 <= w; x += 4) {
    __m128 v = _mm_loadu_ps(cell + x);
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
    v = _mm_add_ps(v, carry);
    carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    // min takes its second operand when the first is NaN.
    const __m128 c = _mm_min_ps(_mm_and_ps(v, magnitude), one);
    __m128i n = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
    n = _mm_packs_epi32(n, n);
    n = _mm_packus_epi16(n, n);
    const std::int32_t four = _mm_cvtsi128_si32(n);
    std::memcpy(dst + x, &four, 4);
  }
  sum = _mm_cvtss_f32(carry);
#endif
  for (; x < w; ++x) {
    sum += cell[x];
    dst[x] = byteOf(sum);
  }
}

}  // namespace

base::Bytes accumulateNonZero(const Rasterizer& r, double gamma) {
  const std::size_t w = static_cast<std::size_t>(r.width), h = static_cast<std::size_t>(r.height);
  base::Bytes out(w * h);
  const float* cell = r.acc.data();
  std::uint8_t* dst = out.data();
  if (gamma == 1.0) {
    for (std::size_t y = 0; y < h; ++y) coverageRow(cell + y * w, dst + y * w, w);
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
