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
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/checked.h"
#include "base/errors.h"
#include "codecs/processor_paths.h"

#define QM_RASTER_EDGES edgesPlain
#include "codecs/raster_edges.h"
#undef QM_RASTER_EDGES

namespace qm::codecs {

namespace {

alignas(64) float keptCells[CellAllocator::kKeptCells];
std::atomic<bool> keptCellsTaken{false};

}  // namespace

float* CellAllocator::allocate(std::size_t n) {
  if (n <= kKeptCells && !keptCellsTaken.exchange(true, std::memory_order_acquire)) return keptCells;
  return std::allocator<float>().allocate(n);
}

void CellAllocator::deallocate(float* p, std::size_t n) noexcept {
  if (p == keptCells) keptCellsTaken.store(false, std::memory_order_release);
  else std::allocator<float>().deallocate(p, n);
}

Rasterizer newRasterizer(std::int64_t width, std::int64_t height) {
  Rasterizer r;
  resetRasterizer(r, width, height);
  return r;
}

void resetRasterizer(Rasterizer& r, std::int64_t width, std::int64_t height) {
  std::int64_t cells = base::checkedAdd(base::checkedMul(width, height), 1);
  if (cells < 0 || width < 0 || height < 0) throw base::RangeError("negative rasteriser size");
  // Shapes grow and shrink from call to call (a glyph atlas draws every
  // glyph through one accumulator): room for a 64-pixel square first, then
  // doubling, so a run of ever larger shapes reallocates a few times, not
  // once per shape, and touches few fresh pages.
  const auto need = static_cast<std::size_t>(cells);
  if (need > r.acc.capacity()) {
    // Doubling stops at 2^20 cells, so a large picture is not given twice
    // the memory it needs.
    constexpr std::size_t kFirstRoom = CellAllocator::kKeptCells, kDoublingLimit = std::size_t(1) << 20;
    std::size_t room = std::max(need, kFirstRoom);
    if (need < kDoublingLimit) room = std::max(room, std::min(2 * r.acc.capacity(), kDoublingLimit));
    r.acc.clear();
    r.acc.reserve(room);
  }
  r.acc.assign(need, 0.0f);
  r.width = width;
  r.height = height;
}

void destroyRasterizer(Rasterizer& r) {
  r.acc.clear();
  r.acc.shrink_to_fit();
  r.width = 0;
  r.height = 0;
}

// AVX2 paths only outside Windows: GCC there spills 256-bit values to stack
// slots aligned to 16 bytes with aligned moves, which fault.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define QM_RASTER_X86 1
// The edges built for AVX2, in raster_avx2.cpp.
namespace edgesAvx2 {
void drawLine(Rasterizer& r, double x0, double y0, double x1, double y1);
void drawQuad(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2);
void drawCubic(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3);
}  // namespace edgesAvx2
#endif

namespace {

// Read once before main. A shape drawn by a constructor that runs before this
// one sees false and takes the plain path: the same cells, a little slower.
const bool kHaveAvx2 = [] {
#ifdef QM_RASTER_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}();

#ifdef QM_RASTER_X86
bool haveAvx2() { return kHaveAvx2; }
#endif

ProcessorPaths<EdgeFunctions> edgePathList() {
  ProcessorPaths<EdgeFunctions> out{{"plain", {edgesPlain::drawLine, edgesPlain::drawQuad, edgesPlain::drawCubic}}};
#ifdef QM_RASTER_X86
  if (haveAvx2()) out.push_back({"avx2", {edgesAvx2::drawLine, edgesAvx2::drawQuad, edgesAvx2::drawCubic}});
#endif
  return out;
}

}  // namespace

// Direct calls behind a branch that always goes the same way: a glyph is a
// few dozen short edges, and a call through a pointer showed at 16 px.
#ifdef QM_RASTER_X86
#define QM_RASTER_EDGE_CALL(fn, ...) \
  (haveAvx2() ? edgesAvx2::fn(__VA_ARGS__) : edgesPlain::fn(__VA_ARGS__))
#else
#define QM_RASTER_EDGE_CALL(fn, ...) edgesPlain::fn(__VA_ARGS__)
#endif

void addLine(Rasterizer& r, double x0, double y0, double x1, double y1) {
  QM_RASTER_EDGE_CALL(drawLine, r, x0, y0, x1, y1);
}

void addQuad(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2) {
  QM_RASTER_EDGE_CALL(drawQuad, r, x0, y0, x1, y1, x2, y2);
}

void addCubic(Rasterizer& r, double x0, double y0, double x1, double y1, double x2, double y2, double x3,
              double y3) {
  QM_RASTER_EDGE_CALL(drawCubic, r, x0, y0, x1, y1, x2, y2, x3, y3);
}

std::vector<std::string> edgePaths() { return processorPathNames(edgePathList()); }

EdgeFunctions edgesOn(const std::string& path) { return processorPath(edgePathList(), path, "edge"); }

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

// The cells after the last whole group of a row, one at a time from the
// group sums' carry.
inline void coverageTail(const float* cell, std::uint8_t* dst, std::size_t x, std::size_t w, float sum) {
  for (; x < w; ++x) {
    sum += cell[x];
    dst[x] = byteOf(sum);
  }
}

// Rows of running sums turned into bytes. With SSE2 four cells at a time:
// each group's own running sum by two shifted adds, then the sum of the cells
// before it (the carry). The order of the additions differs from the plain
// loop's by rounding only, and every path keeps this order, so they give the
// same bytes. The next carry is the carry plus the group's own total, the
// same addition as the group's last lane, which keeps the loop's chain to one
// add per group.
using CoverageRows = void (*)(const float* cells, std::uint8_t* dst, std::size_t w, std::size_t h);

#if defined(__SSE2__)
// Four cells: their own running sum by two shifted adds, then the carry.
inline void coverageGroupOfFour(const float* cells, std::uint8_t* dst, __m128& carry) {
  const __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 v = _mm_loadu_ps(cells);
  v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
  v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
  const __m128 total = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
  v = _mm_add_ps(v, carry);
  carry = _mm_add_ps(total, carry);
  // min takes its second operand when the first is NaN.
  const __m128 c = _mm_min_ps(_mm_and_ps(v, magnitude), one);
  __m128i n = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
  n = _mm_packs_epi32(n, n);
  n = _mm_packus_epi16(n, n);
  const std::int32_t four = _mm_cvtsi128_si32(n);
  std::memcpy(dst, &four, 4);
}
#endif

void coverageRowsPlain(const float* cells, std::uint8_t* dst, std::size_t w, std::size_t h) {
  for (std::size_t y = 0; y < h; ++y, cells += w, dst += w) {
    std::size_t x = 0;
    float sum = 0;
#if defined(__SSE2__)
    __m128 carry = _mm_setzero_ps();
    for (; x + 4 <= w; x += 4) coverageGroupOfFour(cells + x, dst + x, carry);
    sum = _mm_cvtss_f32(carry);
#endif
    coverageTail(cells, dst, x, w, sum);
  }
}

#ifdef QM_RASTER_X86
// Eight cells at a time: the two groups' own sums side by side, the upper
// group's carry the lower's plus the lower's total, then one group of four
// when four or more cells are left.
__attribute__((target("avx2"))) void coverageRowsAvx2(const float* cells, std::uint8_t* dst, std::size_t w,
                                                      std::size_t h) {
  const __m256 one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  for (std::size_t y = 0; y < h; ++y, cells += w, dst += w) {
    std::size_t x = 0;
    __m128 carry = _mm_setzero_ps();
    for (; x + 8 <= w; x += 8) {
      __m256 v = _mm256_loadu_ps(cells + x);
      v = _mm256_add_ps(v, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(v), 4)));
      v = _mm256_add_ps(v, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(v), 8)));
      const __m256 total = _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
      const __m128 upperCarry = _mm_add_ps(_mm256_castps256_ps128(total), carry);
      v = _mm256_add_ps(v, _mm256_insertf128_ps(_mm256_castps128_ps256(carry), upperCarry, 1));
      carry = _mm_add_ps(_mm256_extractf128_ps(total, 1), upperCarry);
      const __m256 c = _mm256_min_ps(_mm256_and_ps(v, magnitude), one);
      const __m256i n = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), half));
      __m128i b = _mm_packs_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1));
      b = _mm_packus_epi16(b, b);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), b);
    }
    if (x + 4 <= w) {
      coverageGroupOfFour(cells + x, dst + x, carry);
      x += 4;
    }
    coverageTail(cells, dst, x, w, _mm_cvtss_f32(carry));
  }
}
#endif

ProcessorPaths<CoverageRows> coveragePaths() {
  ProcessorPaths<CoverageRows> out{{"plain", coverageRowsPlain}};
#ifdef QM_RASTER_X86
  if (haveAvx2()) out.emplace_back("avx2", coverageRowsAvx2);
#endif
  return out;
}

CoverageRows bestCoverageRows() {
#ifdef QM_RASTER_X86
  if (haveAvx2()) return coverageRowsAvx2;
#endif
  return coverageRowsPlain;
}

// Writes the bytes at dst, which may be the cells' own memory: every path
// loads a cell before it stores the byte at the same index, and the byte of
// cell i lies at or before the cell's first byte, so no cell is written over
// before it is read.
void coverageInto(const float* cell, std::uint8_t* dst, std::size_t w, std::size_t h, double gamma,
                  CoverageRows rows) {
  if (gamma == 1.0) {
    rows(cell, dst, w, h);
    return;
  }
  for (std::size_t y = 0; y < h; ++y) {
    float sum = 0;
    for (std::size_t x = 0; x < w; ++x) {
      sum += *cell++;
      const double c = static_cast<double>(std::fabs(sum));
      *dst++ = toByte(std::pow(c < 1.0 ? c : 1.0, gamma));
    }
  }
}

base::Bytes coverageOver(const Rasterizer& r, double gamma, CoverageRows rows) {
  const std::size_t w = static_cast<std::size_t>(r.width), h = static_cast<std::size_t>(r.height);
  base::Bytes out(w * h);
  coverageInto(r.acc.data(), out.data(), w, h, gamma, rows);
  return out;
}

}  // namespace

base::Bytes accumulateNonZero(const Rasterizer& r, double gamma) { return coverageOver(r, gamma, bestCoverageRows()); }

const std::uint8_t* accumulateNonZeroInPlace(Rasterizer& r, double gamma) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(r.acc.data());
  coverageInto(r.acc.data(), bytes, static_cast<std::size_t>(r.width), static_cast<std::size_t>(r.height), gamma,
               bestCoverageRows());
  return bytes;
}

std::vector<std::string> accumulateNonZeroPaths() { return processorPathNames(coveragePaths()); }

base::Bytes accumulateNonZeroOn(const std::string& path, const Rasterizer& r) {
  return coverageOver(r, 1.0, processorPath(coveragePaths(), path, "coverage"));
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
