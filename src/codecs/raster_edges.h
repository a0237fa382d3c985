// The rasteriser's edges: what addLine, addQuad and addCubic deposit into
// the cells. Included by raster.cpp for every processor and by
// raster_avx2.cpp, which builds the same code with AVX2 encodings (and no
// FMA, so every product is rounded as in the plain build); the two give the
// same cells bit for bit. QM_RASTER_EDGES names the namespace of each build.
//
// Invariants:
// - Every edge deposits, on each row it crosses, amounts whose sum is its
//   signed height on that row (positive running down).
// - Amounts at column width or beyond are dropped, so the spare cell after
//   the last pixel stays 0.
// - Geometry left of x = 0 is treated as if it ran along x = 0.
// - Float-to-integer conversions happen only after a value has been checked
//   finite and clamped into the mask; pieces with non-finite coordinates are
//   skipped.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/raster.h"

#ifndef QM_RASTER_EDGES
#error "QM_RASTER_EDGES names the namespace of this build of the edges"
#endif

namespace qm::codecs::QM_RASTER_EDGES {

namespace {

// std::max, the same result for every input (NaN and signed zeros
// included), as one instruction: the compiler makes a branch of max(v, 0),
// and whether a row piece ends past its first column is a coin toss.
inline double maxOf(double a, double b) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(b), _mm_set_sd(a)));
#else
  return std::max(a, b);
#endif
}

// std::ceil, the same double for every input (signed zeros, infinities and
// NaN included), in SSE2 instructions: without SSE4.1, which rounds in one
// instruction, the compiler calls the library, and the call costs the ramp
// its registers. Below 2^52 in magnitude, truncation through an integer
// rounds up by one where it fell short; a ceiling keeps the input's sign
// (-0.5 gives -0), so that bit is copied over. From 2^52 up every double is
// an integer, and inf and NaN fail the comparison: those come back as they
// are.
inline double ceilOf(double v) {
#if defined(__SSE4_1__)
  return std::ceil(v);
#elif defined(__SSE2__) && defined(__x86_64__)
  const __m128d x = _mm_set_sd(v);
  const __m128d signBit = _mm_set_sd(-0.0);
  const __m128d t = _mm_cvtsi64_sd(_mm_setzero_pd(), _mm_cvttsd_si64(x));
  const __m128d up = _mm_add_sd(t, _mm_and_pd(_mm_cmplt_sd(t, x), _mm_set_sd(1.0)));
  const __m128d c = _mm_or_pd(up, _mm_and_pd(x, signBit));
  const __m128d small = _mm_cmplt_sd(_mm_andnot_pd(signBit, x), _mm_set_sd(0x1p52));
  return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(small, c), _mm_andnot_pd(small, x)));
#else
  return std::ceil(v);
#endif
}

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

// The cells of a mask as the inside path sees them: rows of width cells, and
// the largest x a piece's left end may take there, which keeps its first
// column inside the row.
struct InsideCells {
  float* acc;
  std::int64_t width;
  double maxX;
};

InsideCells insideCells(Rasterizer& r) {
  const double w = static_cast<double>(r.width);
  // Just below w: truncated, it gives the last column.
  return {r.acc.data(), r.width, w - w * 0x1p-52};
}

// depositRow's piece over more than two columns, out of line: the common
// path keeps its registers.
[[gnu::noinline]] void depositRowRamp(float* row, std::int64_t width, std::int64_t i0, double fi0, double lo,
                                      double hi, double a) {
  const double widthF = static_cast<double>(width);
  const double fi1 = ceilOf(hi);
  depositRamp(row, i0, fi0, fi1, lo, hi, a, 1.0 / (hi - lo),
              static_cast<std::int64_t>(std::min(fi1 - 2, widthF - 1)), [row, widthF](double col, double amount) {
                if (col < widthF) row[static_cast<std::int64_t>(col)] += static_cast<float>(amount);
              });
}

// One row's amounts for a piece that runs from x to xn across the row with
// signed height a. half is a / (2 (hi - lo)) for the piece's extent lo..hi in
// the row; a line has the same value on all its rows. Rounding in the
// callers' steps may carry x a hair past the piece's ends, and a piece may
// end on the right border: amounts for columns past the row are dropped.
//
// A piece that ends within the column after its first (nearly all of a
// glyph's) leaves amounts in three cells, worked out without a branch: with
// l and h its extent from the first column's left border, the first cell
// takes (min(h, 1) - l)^2 half plus a (1 - h) when h < 1, the third
// (min(h, 1) - l)^2 half - (h - l)^2 half plus a (h - 1) when h > 1, which
// is exactly 0 for a piece within one column, and the middle one the rest
// of a. These are the amounts of the plain formulas (one column: a (1 - m)
// and a m; two: the ramp's first and last parts). The third cell may be the
// next row's first when it takes that exact 0.
[[gnu::always_inline]] inline void depositRow(float* row, std::int64_t width, double maxX, double x, double xn,
                                              double a, double half) {
  const double lo = std::min(std::max(std::min(x, xn), 0.0), maxX);
  const double hi = std::max(x, xn);
  const std::int64_t i0 = static_cast<std::int64_t>(lo);
  const double fi0 = static_cast<double>(i0);
  const double l = lo - fi0, h = hi - fi0;
  if (h <= 2) [[likely]] {
    const double d1 = std::min(h, 1.0) - l, d2 = h - l;
    const double q1 = d1 * d1 * half, q2 = d2 * d2 * half;
    const double first = q1 + a * maxOf(1.0 - h, 0.0);
    const double last = q1 - q2 + a * maxOf(h - 1.0, 0.0);
    if (i0 + 1 + (h > 1.0) < width) [[likely]] {
      row[i0] += static_cast<float>(first);
      row[i0 + 1] += static_cast<float>(a - first - last);
      row[i0 + 2] += static_cast<float>(last);
      return;
    }
    row[i0] += static_cast<float>(first);
    if (i0 + 1 < width) row[i0 + 1] += static_cast<float>(a - first - last);
    return;
  }
  depositRowRamp(row, width, i0, fi0, lo, hi, a);
}

// depositRowPair's rows one after the other, out of line: the pair's own
// path keeps its registers.
[[gnu::noinline]] void depositRowsApart(float* row, std::int64_t width, double maxX, double xa, double xb, double xc,
                                        double a0, double a1, double half) {
  depositRow(row, width, maxX, xa, xb, a0, half);
  depositRow(row + width, width, maxX, xb, xc, a1, half);
}

// Two rows in a row, the upper from xa to xb with amount a0, the lower from
// xb to xc with a1: depositRow's amounts for both, worked out side by side in
// the two lanes of SSE2 registers with the same operations in the same order
// (each std::min and std::max written with its operands swapped, as the
// instructions take NaN and equal operands the other way). Rows whose piece
// leaves its first two columns or comes to the row's end, or an x too large
// for a 32-bit column (it truncates to a value far left of lo, so h exceeds
// 2), go through depositRow.
[[gnu::always_inline]] inline void depositRowPair(float* row, std::int64_t width, double maxX, double xa, double xb,
                                                  double xc, double a0, double a1, double half) {
#if defined(__SSE2__)
  const __m128d x = _mm_set_pd(xb, xa), xn = _mm_set_pd(xc, xb), a = _mm_set_pd(a1, a0);
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
  const __m128d lo = _mm_min_pd(_mm_set1_pd(maxX), _mm_max_pd(zero, _mm_min_pd(xn, x)));
  const __m128d hi = _mm_max_pd(xn, x);
  const __m128i i0 = _mm_cvttpd_epi32(lo);
  const __m128d fi0 = _mm_cvtepi32_pd(i0);
  const __m128d l = _mm_sub_pd(lo, fi0), h = _mm_sub_pd(hi, fi0);
  // i0 + 1 + (h > 1) < width, in doubles, which hold these integers exactly.
  const __m128d lastColumn = _mm_add_pd(_mm_add_pd(fi0, one), _mm_and_pd(_mm_cmpgt_pd(h, one), one));
  const __m128d fits =
      _mm_and_pd(_mm_cmple_pd(h, _mm_set1_pd(2.0)), _mm_cmplt_pd(lastColumn, _mm_set1_pd(static_cast<double>(width))));
  if (_mm_movemask_pd(fits) != 3) [[unlikely]]
    return depositRowsApart(row, width, maxX, xa, xb, xc, a0, a1, half);
  const __m128d halfs = _mm_set1_pd(half);
  const __m128d d1 = _mm_sub_pd(_mm_min_pd(one, h), l), d2 = _mm_sub_pd(h, l);
  const __m128d q1 = _mm_mul_pd(_mm_mul_pd(d1, d1), halfs), q2 = _mm_mul_pd(_mm_mul_pd(d2, d2), halfs);
  const __m128d first = _mm_add_pd(q1, _mm_mul_pd(a, _mm_max_pd(zero, _mm_sub_pd(one, h))));
  const __m128d last = _mm_add_pd(_mm_sub_pd(q1, q2), _mm_mul_pd(a, _mm_max_pd(zero, _mm_sub_pd(h, one))));
  const __m128d mid = _mm_sub_pd(_mm_sub_pd(a, first), last);
  const __m128 f = _mm_cvtpd_ps(first), m = _mm_cvtpd_ps(mid), e = _mm_cvtpd_ps(last);
  float* upper = row + _mm_cvtsi128_si32(i0);
  upper[0] += _mm_cvtss_f32(f);
  upper[1] += _mm_cvtss_f32(m);
  upper[2] += _mm_cvtss_f32(e);
  float* lower = row + width + _mm_cvtsi128_si32(_mm_shuffle_epi32(i0, 1));
  lower[0] += _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
  lower[1] += _mm_cvtss_f32(_mm_shuffle_ps(m, m, 1));
  lower[2] += _mm_cvtss_f32(_mm_shuffle_ps(e, e, 1));
#else
  depositRow(row, width, maxX, xa, xb, a0, half);
  depositRow(row + width, width, maxX, xb, xc, a1, half);
#endif
}

// A piece inside the mask: y0 != y1, both ends with y in [0, height] and x in
// [0, width]. The same amounts as the general path below, without its
// checks. A vertical piece leaves the same two amounts on each whole row; any
// other steps x from row to row and ends at its own end point.
[[gnu::always_inline]] inline void lineInside(const InsideCells& c, double x0, double y0, double x1, double y1) {
  // Top end first. GCC makes a branch of these selects (a line's pieces run
  // down and up in turn, a curve's mostly one way); picking by masks in SSE2
  // lanes measured slower, at 16 px by 5 %.
  const bool up = y0 > y1;
  const double dir = up ? -1.0 : 1.0;
  {
    const double xa = up ? x1 : x0, xb = up ? x0 : x1, ya = up ? y1 : y0, yb = up ? y0 : y1;
    x0 = xa;
    x1 = xb;
    y0 = ya;
    y1 = yb;
  }
  // y0 >= 0, so truncation is its floor; y1's ceiling through an integer.
  const std::int64_t rowBegin = static_cast<std::int64_t>(y0);
  std::int64_t rowEnd = static_cast<std::int64_t>(y1);
  rowEnd += static_cast<double>(rowEnd) < y1;
  float* row = c.acc + rowBegin * c.width;
  const std::int64_t width = c.width;
  const double xv = std::min(x0, c.maxX);
  const std::int64_t i = static_cast<std::int64_t>(xv);
  if (x0 == x1 && i + 1 < width) {
    const double m = xv - static_cast<double>(i);
    auto deposit = [&](float* cells, double a) {
      cells[i] += static_cast<float>(a - a * m);
      cells[i + 1] += static_cast<float>(a * m);
    };
    if (rowEnd - rowBegin == 1) return deposit(row, (y1 - y0) * dir);
    deposit(row, (static_cast<double>(rowBegin) + 1.0 - y0) * dir);
    const float left = static_cast<float>(dir - dir * m), right = static_cast<float>(dir * m);
    for (row += width; row < c.acc + (rowEnd - 1) * width; row += width) {
      row[i] += left;
      row[i + 1] += right;
    }
    return deposit(row, (y1 - static_cast<double>(rowEnd - 1)) * dir);
  }
  // The run per unit of height, inverted and halved: half of every row's
  // amounts. Kept finite for pieces all but vertical, whose rows then stay
  // within one column and take (almost) nothing from it.
  const double dx = std::fabs(x1 - x0), dy = y1 - y0;
  const double half = dir * 0.5 * std::min(dy / dx, 1e12);
  if (rowEnd - rowBegin == 1) return depositRow(row, width, c.maxX, x0, x1, dy * dir, half);
  const double slope = (x1 - x0) / dy;
  // Row j runs from xs to xe with amount a: the first from y0 down to its
  // lower border, the last from its upper border to y1, every other across
  // the whole row, x stepping by slope. Rows go two at a time.
  const double y = static_cast<double>(rowBegin) + 1.0;
  const double lastA = (y1 - static_cast<double>(rowEnd - 1)) * dir;
  const std::int64_t rows = rowEnd - rowBegin;
  double xs = x0, xe = x0 + slope * (y - y0), a = (y - y0) * dir;
  std::int64_t j = 0;
  for (; j + 2 < rows; j += 2, row += 2 * width) {
    const double xf = xe + slope;
    depositRowPair(row, width, c.maxX, xs, xe, xf, a, dir, half);
    xs = xf;
    xe = j + 3 < rows ? xf + slope : x1;
    a = j + 3 < rows ? dir : lastA;
  }
  if (j + 2 == rows) return depositRowPair(row, width, c.maxX, xs, xe, x1, a, lastA, half);
  depositRow(row, width, c.maxX, xs, xe, a, half);
}

// Whether points, and so a curve that they control, lie where lineInside
// may take its pieces: y in [0, height] and x in [0, width] of a mask with
// columns. False for any coordinate not a number.
template <std::size_t N>
[[gnu::always_inline]] inline bool pointsInside(const Rasterizer& r, const std::array<double, N>& xs,
                                                const std::array<double, N>& ys) {
  const double maxX = static_cast<double>(r.width), maxY = static_cast<double>(r.height);
#if defined(__SSE2__)
  // Each point's x and y side by side: two comparisons a point instead of
  // four, each of them false for a value not a number.
  const __m128d zero = _mm_setzero_pd(), bound = _mm_set_pd(maxY, maxX);
  __m128d inside = _mm_castsi128_pd(_mm_set1_epi32(-1));
  for (std::size_t k = 0; k < N; ++k) {
    const __m128d p = _mm_set_pd(ys[k], xs[k]);
    inside = _mm_and_pd(inside, _mm_and_pd(_mm_cmple_pd(zero, p), _mm_cmple_pd(p, bound)));
  }
  return (r.width > 0) & (_mm_movemask_pd(inside) == 3);
#else
  bool inside = r.width > 0;
  for (std::size_t k = 0; k < N; ++k) inside &= (xs[k] >= 0) & (xs[k] <= maxX) & (ys[k] >= 0) & (ys[k] <= maxY);
  return inside;
#endif
}

// The general path: pieces that reach outside the mask, or have coordinates
// that are not finite.
[[gnu::noinline]] void rasterLine(Rasterizer& r, double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const double widthF = static_cast<double>(r.width);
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

[[gnu::always_inline]] inline void line(Rasterizer& r, double x0, double y0, double x1, double y1) {
  if (y0 == y1) return;
  if (pointsInside<2>(r, {x0, x1}, {y0, y1})) [[likely]]
    lineInside(insideCells(r), x0, y0, x1, y1);
  else
    rasterLine(r, x0, y0, x1, y1);
}

}  // namespace

void drawLine(Rasterizer& r, double x0, double y0, double x1, double y1) { line(r, x0, y0, x1, y1); }

namespace {

// Where a quadratic's n pieces end, t = i / n for i = 1..n and n = 1..32, so
// that no piece waits on a division; n's row starts at n (n - 1) / 2.
constexpr int kMaxQuadPieces = 32;
constexpr auto kQuadSteps = [] {
  std::array<double, kMaxQuadPieces*(kMaxQuadPieces + 1) / 2> t{};
  std::size_t k = 0;
  for (int n = 1; n <= kMaxQuadPieces; ++n)
    for (int i = 1; i <= n; ++i) t[k++] = static_cast<double>(i) / n;
  return t;
}();

// n = ceil(sqrt(sqrt(3 dd) / 2)) is the least n with 4 n^4 >= 3 dd: one
// more than the count of bounds 4 n^4 (n = 1..31) below 3 dd, which waits on
// no square root. The last bound is infinite and never below. A value not a
// number gives 1 piece, a huge one 32.
alignas(16) constexpr auto kQuadPieceBounds = [] {
  std::array<double, kMaxQuadPieces> b{};
  for (int n = 1; n < kMaxQuadPieces; ++n) b[n - 1] = 4.0 * n * n * n * n;
  b[kMaxQuadPieces - 1] = std::numeric_limits<double>::infinity();
  return b;
}();

inline int quadPieces(double dd) {
  const double a = 3 * dd;
#if defined(__SSE2__)
  // All comparisons at once: each lane of a count takes 1 per bound below.
  const __m128d av = _mm_set1_pd(a);
  __m128i c0 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
  for (int k = 0; k < kMaxQuadPieces; k += 4) {
    c0 = _mm_sub_epi64(c0, _mm_castpd_si128(_mm_cmplt_pd(_mm_load_pd(&kQuadPieceBounds[k]), av)));
    c1 = _mm_sub_epi64(c1, _mm_castpd_si128(_mm_cmplt_pd(_mm_load_pd(&kQuadPieceBounds[k + 2]), av)));
  }
  const __m128i c = _mm_add_epi64(c0, c1);
  return _mm_cvtsi128_si32(_mm_add_epi64(c, _mm_unpackhi_epi64(c, c))) + 1;
#else
  int below = 0;
  for (double b : kQuadPieceBounds) below += b < a;
  return below + 1;
#endif
}

// The Bernstein weights of a cubic's 16 pieces' ends, each product taken in
// the order the plain formula takes it.
struct CubicWeights {
  double a, b, c, d;
};
constexpr auto kCubicWeights = [] {
  std::array<CubicWeights, 16> w{};
  for (int i = 1; i <= 16; ++i) {
    const double t = i * 0.0625, u = 1 - t;
    w[i - 1] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
  }
  return w;
}();

}  // namespace

void drawQuad(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2) {
  const double ex = x0 - 2 * x1 + x2, ey = y0 - 2 * y1 + y2;
  const double dd = ex * ex + ey * ey;
  if (dd < 0.333) return line(r, x0, y0, x2, y2);
  const int n = quadPieces(dd);
  const double* steps = kQuadSteps.data() + n * (n - 1) / 2;
  double px = x0, py = y0;
  if (pointsInside<3>(r, {x0, x1, x2}, {y0, y1, y2})) {
    // The points are weighted means of the controls, so they stay inside but
    // for rounding, which could carry y a hair past the last row.
    const InsideCells c = insideCells(r);
    const double maxY = static_cast<double>(r.height);
    for (int i = 0; i < n; ++i) {
      const double t = steps[i], u = 1 - t;
      const double qx = u * u * x0 + 2 * u * t * x1 + t * t * x2;
      const double qy = std::min(u * u * y0 + 2 * u * t * y1 + t * t * y2, maxY);
      if (qy != py) lineInside(c, px, py, qx, qy);
      px = qx;
      py = qy;
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const double t = steps[i], u = 1 - t;
    const double qx = u * u * x0 + 2 * u * t * x1 + t * t * x2;
    const double qy = u * u * y0 + 2 * u * t * y1 + t * t * y2;
    line(r, px, py, qx, qy);
    px = qx;
    py = qy;
  }
}

void drawCubic(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2,
              double x3, double y3) {
  double px = x0, py = y0;
  if (pointsInside<4>(r, {x0, x1, x2, x3}, {y0, y1, y2, y3})) {
    const InsideCells c = insideCells(r);
    const double maxY = static_cast<double>(r.height);
    for (const CubicWeights& w : kCubicWeights) {
      const double qx = w.a * x0 + w.b * x1 + w.c * x2 + w.d * x3;
      const double qy = std::min(w.a * y0 + w.b * y1 + w.c * y2 + w.d * y3, maxY);
      if (qy != py) lineInside(c, px, py, qx, qy);
      px = qx;
      py = qy;
    }
    return;
  }
  for (const CubicWeights& w : kCubicWeights) {
    const double qx = w.a * x0 + w.b * x1 + w.c * x2 + w.d * x3;
    const double qy = w.a * y0 + w.b * y1 + w.c * y2 + w.d * y3;
    line(r, px, py, qx, qy);
    px = qx;
    py = qy;
  }
}

}  // namespace qm::codecs::QM_RASTER_EDGES
