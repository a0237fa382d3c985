// Outline rasteriser: hand-checked masks, exact pixel areas of random
// polygons computed independently here, flattening counts and hostile
// coordinates (FreeType as the control: raster_freetype_test.cpp).
#include "codecs/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"

namespace qm::codecs {
namespace {

using base::Bytes;

struct Pt {
  double x, y;
};

std::vector<int> row(const Bytes& m, std::int64_t w, std::int64_t y) {
  return {m.begin() + y * w, m.begin() + (y + 1) * w};
}

void addPolygon(Rasterizer& r, const std::vector<Pt>& p, bool closed = true) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) addLine(r, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
  if (closed && p.size() > 1) addLine(r, p.back().x, p.back().y, p[0].x, p[0].y);
}

std::vector<Pt> rectangle(double x0, double y0, double x1, double y1, bool clockwise = true) {
  std::vector<Pt> p{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (!clockwise) std::reverse(p.begin(), p.end());
  return p;
}

// ---------------------------------------------------------------------------
// Hand-checked masks

TEST(RasterMasks, SquareFillsItsPixelsWithEitherRuleAndWinding) {
  for (bool cw : {true, false}) {
    Rasterizer r = newRasterizer(4, 4);
    addPolygon(r, rectangle(1, 1, 3, 3, cw));
    for (const Bytes& m : {accumulateNonZero(r), accumulateEvenOdd(r)}) {
      ASSERT_EQ(m.size(), 16u);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
          EXPECT_EQ(m[y * 4 + x], inside ? 255 : 0) << x << "," << y << " cw=" << cw;
        }
    }
  }
}

TEST(RasterMasks, HalfCoveredPixelsAndGamma) {
  Rasterizer r = newRasterizer(4, 2);
  addPolygon(r, rectangle(0.5, 0, 1.5, 2));
  EXPECT_EQ(row(accumulateNonZero(r), 4, 0), (std::vector<int>{128, 128, 0, 0}));
  EXPECT_EQ(row(accumulateNonZero(r, 2.2), 4, 1), (std::vector<int>{55, 55, 0, 0}));
  EXPECT_EQ(row(accumulateEvenOdd(r), 4, 1), (std::vector<int>{128, 128, 0, 0}));
}

TEST(RasterMasks, OverlapsByRuleAndWinding) {
  struct Case {
    bool sameWinding;
    int nonZero, evenOdd;
  };
  for (const Case& c : {Case{true, 255, 0}, Case{false, 0, 0}}) {
    Rasterizer r = newRasterizer(6, 1);
    addPolygon(r, rectangle(0, 0, 4, 1));
    addPolygon(r, rectangle(2, 0, 6, 1, c.sameWinding));
    auto nz = accumulateNonZero(r), eo = accumulateEvenOdd(r);
    EXPECT_EQ(nz[0], 255);
    EXPECT_EQ(eo[5], 255);
    EXPECT_EQ(nz[2], c.nonZero);
    EXPECT_EQ(nz[3], c.nonZero);
    EXPECT_EQ(eo[2], c.evenOdd);
    EXPECT_EQ(eo[3], c.evenOdd);
  }
}

TEST(RasterMasks, OpenEdgeFillsToTheEndOfEachRow) {
  Rasterizer r = newRasterizer(5, 5);
  addLine(r, 2.5, 0, 2.5, 4);
  auto m = accumulateNonZero(r);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(row(m, 5, y), (std::vector<int>{0, 0, 128, 255, 255})) << y;
  EXPECT_EQ(row(m, 5, 4), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(RasterMasks, ShapePastTheRightEdgeStaysOnItsRows) {
  Rasterizer r = newRasterizer(3, 3);
  addPolygon(r, rectangle(1, 0, 9, 2));
  auto m = accumulateNonZero(r);
  EXPECT_EQ(row(m, 3, 0), (std::vector<int>{0, 255, 255}));
  EXPECT_EQ(row(m, 3, 1), (std::vector<int>{0, 255, 255}));
  EXPECT_EQ(row(m, 3, 2), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(r.acc.back(), 0.0f);
}

TEST(RasterMasks, ClippingAtTheBorders) {
  // Wholly left of x = 0: nothing. Partly above, below or left: clipped.
  Rasterizer left = newRasterizer(4, 4);
  addPolygon(left, rectangle(-5, 0, -1, 4));
  EXPECT_EQ(accumulateNonZero(left), Bytes(16, 0));

  Rasterizer r = newRasterizer(4, 4);
  addPolygon(r, rectangle(-3, -2, 1.5, 6));
  auto m = accumulateNonZero(r);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(row(m, 4, y), (std::vector<int>{255, 128, 0, 0})) << y;
}

TEST(RasterMasks, EmptyAndDegenerateSizes) {
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    Rasterizer r = newRasterizer(w, h);
    EXPECT_EQ(r.acc.size(), 1u);
    addPolygon(r, rectangle(-1, -1, 3, 3));
    EXPECT_TRUE(accumulateNonZero(r).empty());
    EXPECT_TRUE(accumulateEvenOdd(r).empty());
  }
  EXPECT_THROW(newRasterizer(-2, 3), base::RangeError);
  EXPECT_THROW(newRasterizer(std::numeric_limits<std::int64_t>::max(), 2), base::OverflowError);
  EXPECT_THROW(newRasterizer(std::numeric_limits<std::int64_t>::max(), 1), base::OverflowError);
}

TEST(RasterMasks, ResetAccumulatorKeepsNothingOfTheLastShape) {
  // One accumulator through sizes that shrink, grow past its memory and
  // collapse: each time it must hold what a fresh one holds.
  const std::pair<int, int> sizes[] = {{9, 7}, {4, 3}, {3, 4}, {12, 10}, {0, 6}, {6, 0}, {5, 5}};
  Rasterizer reused = newRasterizer(2, 2);
  for (auto [w, h] : sizes) {
    resetRasterizer(reused, w, h);
    Rasterizer fresh = newRasterizer(w, h);
    EXPECT_EQ(reused.acc, fresh.acc) << w << "x" << h;
    EXPECT_EQ(reused.width, w);
    EXPECT_EQ(reused.height, h);
    for (Rasterizer* r : {&reused, &fresh}) {
      addPolygon(*r, rectangle(0.3, 0.6, w - 0.2, h - 0.4));
      addQuad(*r, 0.5, 0.5, w + 4.0, h / 2.0, 0.5, h - 0.5);
    }
    EXPECT_EQ(accumulateNonZero(reused), accumulateNonZero(fresh)) << w << "x" << h;
  }
  EXPECT_THROW(resetRasterizer(reused, -2, 3), base::RangeError);
  EXPECT_THROW(resetRasterizer(reused, std::numeric_limits<std::int64_t>::max(), 2), base::OverflowError);
  EXPECT_EQ(reused.width, 5);
  EXPECT_EQ(reused.acc.size(), 26u);
}

// A glyph atlas draws glyph after glyph, mostly each larger than any before
// at first: the accumulator takes its memory once for glyph-sized shapes
// instead of once per new largest shape, and a large shape gets only what it
// needs.
TEST(RasterMasks, GrowingShapesReallocateRarely) {
  Rasterizer r;
  const float* first = nullptr;
  int moves = 0;
  for (int side = 1; side <= 64; ++side) {
    resetRasterizer(r, side, side);
    if (r.acc.data() != first) ++moves, first = r.acc.data();
    ASSERT_EQ(r.acc.size(), std::size_t(side * side + 1));
  }
  EXPECT_EQ(moves, 1);
  resetRasterizer(r, 3000, 3000);
  EXPECT_EQ(r.acc.capacity(), std::size_t(3000 * 3000 + 1));
}

// Room for a 64-pixel square comes from one block kept for the whole run,
// held by one accumulator at a time: a second at once, or a larger shape,
// takes memory of its own, and the block serves the next accumulator once
// its holder lets it go or outgrows it. Whichever memory they hold, the
// accumulators draw alike.
TEST(RasterMasks, OneAccumulatorAtATimeHoldsTheKeptCells) {
  std::optional<Rasterizer> first(newRasterizer(20, 30));
  const float* kept = first->acc.data();
  Rasterizer second = newRasterizer(20, 30);
  EXPECT_NE(second.acc.data(), kept);
  for (Rasterizer* r : {&*first, &second}) {
    addQuad(*r, 0.5, 0.5, 25, 10, 3, 29.5);
    addLine(*r, 3, 29.5, 0.5, 0.5);
  }
  EXPECT_EQ(accumulateNonZero(*first), accumulateNonZero(second));
  Rasterizer copy = *first;  // a copy never shares the block
  EXPECT_NE(copy.acc.data(), kept);
  EXPECT_EQ(copy.acc, first->acc);
  // Blocks of the same size held meanwhile would take memory freed to the heap.
  std::vector<std::vector<float>> held;
  const auto holdFreed = [&] { held.emplace_back(CellAllocator::kKeptCells); };
  first.reset();
  holdFreed();
  Rasterizer third = newRasterizer(64, 64);
  EXPECT_EQ(third.acc.data(), kept);
  resetRasterizer(third, 65, 65);  // outgrown: the block is free again
  EXPECT_NE(third.acc.data(), kept);
  holdFreed();
  Rasterizer fourth = newRasterizer(1, 1);
  EXPECT_EQ(fourth.acc.data(), kept);
  destroyRasterizer(fourth);
  holdFreed();
  EXPECT_EQ(newRasterizer(3, 3).acc.data(), kept);
}

TEST(RasterMasks, AccumulationLeavesCellsUnchanged) {
  Rasterizer r = newRasterizer(7, 7);
  addQuad(r, 0.5, 0.5, 9, 3, 2, 6.5);
  addLine(r, 2, 6.5, 0.5, 0.5);
  auto before = r.acc;
  auto a = accumulateNonZero(r);
  auto b = accumulateEvenOdd(r);
  EXPECT_EQ(r.acc, before);
  EXPECT_EQ(accumulateNonZero(r), a);
  destroyRasterizer(r);
  EXPECT_TRUE(r.acc.empty());
}

// ---------------------------------------------------------------------------
// Exact areas. The reference below shares no code with the rasteriser: each
// pixel's coverage is the signed area of the polygon clipped to the pixel's
// square (Sutherland-Hodgman), which integrates the winding number exactly.

double signedArea(const std::vector<Pt>& p) {
  double s = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Pt& a = p[i];
    const Pt& b = p[(i + 1) % p.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2;
}

template <class Inside, class Cross>
std::vector<Pt> clipHalf(const std::vector<Pt>& in, Inside inside, Cross cross) {
  std::vector<Pt> out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Pt& a = in[i];
    const Pt& b = in[(i + 1) % in.size()];
    const bool ia = inside(a), ib = inside(b);
    if (ia) out.push_back(a);
    if (ia != ib) out.push_back(cross(a, b));
  }
  return out;
}

double pixelCoverage(const std::vector<Pt>& poly, double px, double py) {
  auto atX = [](double x) {
    return [x](const Pt& a, const Pt& b) { return Pt{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  };
  auto atY = [](double y) {
    return [y](const Pt& a, const Pt& b) { return Pt{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  };
  auto p = clipHalf(poly, [&](const Pt& q) { return q.x >= px; }, atX(px));
  p = clipHalf(p, [&](const Pt& q) { return q.x <= px + 1; }, atX(px + 1));
  p = clipHalf(p, [&](const Pt& q) { return q.y >= py; }, atY(py));
  p = clipHalf(p, [&](const Pt& q) { return q.y <= py + 1; }, atY(py + 1));
  return p.size() < 3 ? 0.0 : signedArea(p);
}

// The rasteriser's stated treatment of geometry left of x = 0: each edge, cut
// at whole rows, runs straight between its cut points with x raised to 0.
std::vector<Pt> foldLeftOfZero(const std::vector<Pt>& poly) {
  std::vector<Pt> out;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Pt a = poly[i], b = poly[(i + 1) % poly.size()];
    out.push_back({std::max(a.x, 0.0), a.y});
    if (a.y == b.y) continue;
    const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    std::vector<double> cuts;
    for (double y = std::floor(lo) + 1; y < hi; y += 1) cuts.push_back(y);
    if (a.y > b.y) std::reverse(cuts.begin(), cuts.end());
    for (double y : cuts) {
      const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
      out.push_back({std::max(x, 0.0), y});
    }
  }
  return out;
}

Bytes exactMask(const std::vector<Pt>& poly, int w, int h) {
  const auto folded = foldLeftOfZero(poly);
  Bytes m(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double c = std::min(std::fabs(pixelCoverage(folded, x, y)), 1.0);
      m[y * w + x] = static_cast<std::uint8_t>(c * 255 + 0.5);
    }
  return m;
}

// Star-shaped polygons are simple, so nonzero and even-odd agree with the area.
std::vector<Pt> randomStar(std::mt19937& rng, double cxLo, double cxHi, double cyLo, double cyHi) {
  auto uni = [&](double lo, double hi) { return lo + (hi - lo) * (rng() / 4294967296.0); };
  const double cx = uni(cxLo, cxHi), cy = uni(cyLo, cyHi);
  const int n = 3 + static_cast<int>(rng() % 12);
  std::vector<double> angles;
  for (int i = 0; i < n; ++i) angles.push_back(uni(0, 2 * M_PI));
  std::sort(angles.begin(), angles.end());
  std::vector<Pt> p;
  for (double t : angles) {
    const double rad = uni(1.5, 14);
    p.push_back({cx + rad * std::cos(t), cy + rad * std::sin(t)});
  }
  if (rng() & 1) std::reverse(p.begin(), p.end());
  return p;
}

// The two masks the coverage paths are held equal on, w × h: a star and a
// quad drawn as usual, and cells set directly — mostly sums in about ±1, one
// in `oneIn` a value from `special` (past 1, negative, signed zeros, NaN…).
struct ShapeAndCells {
  Rasterizer shape, cells;
};
ShapeAndCells shapeAndCells(std::mt19937& rng, int w, int h, unsigned oneIn, const std::vector<float>& special) {
  ShapeAndCells m{newRasterizer(w, h), newRasterizer(w, h)};
  addPolygon(m.shape, randomStar(rng, 0, w, 0, h));
  addQuad(m.shape, 0.25, 0.5, w * 1.5, h / 2.0, 0.75, h - 0.5);
  for (std::size_t i = 0; i + 1 < m.cells.acc.size(); ++i)
    m.cells.acc[i] = rng() % oneIn ? static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 997.0f
                     : special.size() == 1 ? special[0]
                                           : special[rng() % special.size()];
  return m;
}

int maxDiff(const Bytes& a, const Bytes& b) {
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

TEST(RasterExactArea, RandomPolygonsInsideTheMask) {
  std::mt19937 rng(7);
  const int w = 40, h = 32;
  for (int k = 0; k < 300; ++k) {
    auto poly = randomStar(rng, 14, 26, 14, 18);
    Rasterizer r = newRasterizer(w, h);
    addPolygon(r, poly);
    const Bytes want = exactMask(poly, w, h);
    ASSERT_LE(maxDiff(accumulateNonZero(r), want), 1) << "polygon " << k;
    ASSERT_LE(maxDiff(accumulateEvenOdd(r), want), 1) << "polygon " << k;
  }
}

TEST(RasterExactArea, RandomPolygonsCrossingEveryBorder) {
  std::mt19937 rng(11);
  const int w = 24, h = 20;
  for (int k = 0; k < 400; ++k) {
    auto poly = randomStar(rng, -10, 34, -10, 30);
    Rasterizer r = newRasterizer(w, h);
    addPolygon(r, poly);
    ASSERT_LE(maxDiff(accumulateNonZero(r), exactMask(poly, w, h)), 1) << "polygon " << k;
  }
}

TEST(RasterExactArea, OpenContoursFillToTheEndOfTheRow) {
  // An open contour keeps its row sums after its last edge, which is the
  // contour closed by a vertical edge beyond the right border.
  std::mt19937 rng(23);
  const int w = 30, h = 30;
  for (int k = 0; k < 200; ++k) {
    auto poly = randomStar(rng, -4, 34, 4, 26);
    poly.pop_back();
    Rasterizer r = newRasterizer(w, h);
    addPolygon(r, poly, /*closed=*/false);
    auto closed = poly;
    closed.push_back({w + 5.0, poly.back().y});
    closed.push_back({w + 5.0, poly.front().y});
    ASSERT_LE(maxDiff(accumulateNonZero(r), exactMask(closed, w, h)), 1) << "contour " << k;
  }
}

// Every way of turning cells into bytes gives the plain way's bytes: widths
// around the groups of four and eight and their tails, cells from shapes and
// cells set directly to sums past 1, negative, signed zeros and NaN.
TEST(RasterMasks, EveryCoveragePathGivesTheSameBytes) {
  const std::vector<std::string> paths = accumulateNonZeroPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "plain");
  std::mt19937 rng(31);
  const std::vector<float> special = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e30f, -1e30f, 1e-30f,
                                      std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity()};
  for (int w = 1; w <= 41; ++w)
    for (const int h : {1, 3, 17}) {
      const ShapeAndCells m = shapeAndCells(rng, w, h, 4, special);
      for (const Rasterizer* r : {&m.shape, &m.cells}) {
        const Bytes want = accumulateNonZero(*r, 1.0);
        for (const std::string& path : paths)
          ASSERT_EQ(accumulateNonZeroOn(path, *r), want) << path << " " << w << "x" << h;
      }
    }
  Rasterizer r = newRasterizer(2, 2);
  EXPECT_THROW(accumulateNonZeroOn("no such path", r), base::ValueError);
}

// The mask written over the cells is the copied mask, with and without
// gamma, for widths around the vector groups and cells past 1, negative and
// NaN; a reset after it draws the next shape from clean cells.
TEST(RasterMasks, MaskMadeInPlaceIsTheCopiedMask) {
  std::mt19937 rng(57);
  for (int w = 1; w <= 41; ++w)
    for (const int h : {1, 2, 3, 17})
      for (const double gamma : {1.0, 1.8}) {
        ShapeAndCells m = shapeAndCells(rng, w, h, 8, {std::numeric_limits<float>::quiet_NaN()});
        for (Rasterizer* r : {&m.shape, &m.cells}) {
          const Bytes want = accumulateNonZero(*r, gamma);
          const std::uint8_t* got = accumulateNonZeroInPlace(*r, gamma);
          ASSERT_EQ(Bytes(got, got + want.size()), want) << w << "x" << h << " gamma " << gamma;
        }
      }
  Rasterizer r = newRasterizer(6, 6);
  addPolygon(r, rectangle(1, 1, 5, 5));
  accumulateNonZeroInPlace(r);
  resetRasterizer(r, 6, 6);
  addPolygon(r, rectangle(2, 2, 4, 4));
  Rasterizer fresh = newRasterizer(6, 6);
  addPolygon(fresh, rectangle(2, 2, 4, 4));
  const std::uint8_t* again = accumulateNonZeroInPlace(r);
  EXPECT_EQ(Bytes(again, again + 36), accumulateNonZero(fresh));
}

// Every way of depositing edges leaves the plain way's cells, bit for bit
// (memcmp, so a -0 for a +0 shows): lines, quadratics and cubics inside the
// mask, across every border, over many columns of a row (the ramp), a hair
// from integer coordinates, and at hostile coordinates.
TEST(RasterMasks, EveryEdgePathLeavesTheSameCells) {
  const std::vector<std::string> paths = edgePaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "plain");
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> odd = {inf, -inf, nan, 1e300, -1e300, 1e19, 9.3e18, -0.0, 0x1p52, 0x1p52 + 1};
  std::mt19937 rng(47);
  for (int k = 0; k < 300; ++k) {
    const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 70);
    // Coordinates mostly inside, some past the borders, some whole or a
    // hair from whole, a few hostile.
    std::vector<double> v(8 * 6);
    for (double& c : v) {
      const int pick = static_cast<int>(rng() % 20);
      const double span = std::max(w, h);
      c = std::uniform_real_distribution<double>(0, span)(rng);
      if (pick < 4) c = std::uniform_real_distribution<double>(-span, 2 * span)(rng);
      else if (pick < 7) c = std::round(c);
      else if (pick < 9) c = std::nextafter(std::round(c), pick == 7 ? inf : -inf);
      else if (pick == 9 && k % 4 == 0) c = odd[rng() % odd.size()];
    }
    std::vector<Cells> cells;
    for (const std::string& path : paths) {
      const EdgeFunctions e = edgesOn(path);
      Rasterizer r = newRasterizer(w, h);
      for (std::size_t i = 0; i + 8 <= v.size(); i += 8) {
        const double* p = v.data() + i;
        e.line(r, p[0], p[1], p[2], p[3]);
        e.line(r, 0, p[1], w * (p[2] - p[0]), p[3]);  // wide pieces: the ramp
        e.quad(r, p[0], p[1], p[2], p[3], p[4], p[5]);
        e.cubic(r, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
      }
      cells.push_back(r.acc);
    }
    for (std::size_t i = 1; i < paths.size(); ++i)
      ASSERT_EQ(std::memcmp(cells[i].data(), cells[0].data(), cells[0].size() * sizeof(float)), 0)
          << paths[i] << " case " << k << " " << w << "x" << h;
  }
  // The public calls take one of the paths.
  Rasterizer a = newRasterizer(9, 7), b = newRasterizer(9, 7);
  addQuad(a, 0.5, 0.25, 12, 3.5, 1.25, 6.75);
  edgesOn("plain").quad(b, 0.5, 0.25, 12, 3.5, 1.25, 6.75);
  EXPECT_EQ(a.acc, b.acc);
  EXPECT_THROW(edgesOn("no such path"), base::ValueError);
}

// ---------------------------------------------------------------------------
// Flattening: a curve deposits exactly what its stated line pieces deposit.

Cells linesOf(const std::vector<Pt>& pts, int w, int h) {
  Rasterizer r = newRasterizer(w, h);
  addPolygon(r, pts, false);
  return r.acc;
}

std::vector<Pt> quadPoints(Pt p0, Pt p1, Pt p2, int n) {
  std::vector<Pt> pts{p0};
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    pts.push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  return pts;
}

TEST(RasterCurves, QuadraticPieceCounts) {
  struct Case {
    Pt p0, p1, p2;
    int pieces;
  };
  // dd = |p0 - 2 p1 + p2|^2.
  const Case cases[] = {
      {{1, 1}, {5, 5}, {9, 9}, 1},            // dd = 0: control point on the chord's midpoint
      {{1, 1}, {5.288, 5}, {9, 9}, 1},        // dd = 0.3318, just below 0.333
      {{1, 1}, {5.5, 5}, {9, 9}, 1},          // dd = 1: 3 dd below 4, the bound for one piece
      {{1, 1}, {5.6, 5}, {9, 9}, 2},          // dd = 1.44: 3 dd just past it
      {{0, 0}, {5, 5}, {10, 0}, 3},           // dd = 100
      {{1, 2}, {5, 10}, {9, 2}, 4},           // dd = 256
      {{1, 2}, {551, 10}, {1, 18}, 31},       // dd = 1100^2: below the last bound, 4 * 31^4
      {{1, 2}, {561, 10}, {1, 18}, 32},       // dd = 1120^2: past it
      {{0, 0}, {30000, 9}, {0, 18}, 32},      // very bent: capped
  };
  for (const Case& c : cases) {
    const int n = c.pieces;
    Rasterizer r = newRasterizer(24, 24);
    addQuad(r, c.p0.x, c.p0.y, c.p1.x, c.p1.y, c.p2.x, c.p2.y);
    EXPECT_EQ(r.acc, linesOf(quadPoints(c.p0, c.p1, c.p2, n), 24, 24)) << n;
  }
}

TEST(RasterCurves, CubicIsSixteenPieces) {
  Pt p[4] = {{1, 1}, {20, 3}, {-4, 14}, {15, 19}};
  std::vector<Pt> pts{p[0]};
  for (int i = 1; i <= 16; ++i) {
    const double t = i * 0.0625, u = 1 - t;
    auto f = [&](double a, double b, double c, double d) {
      return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    };
    pts.push_back({f(p[0].x, p[1].x, p[2].x, p[3].x), f(p[0].y, p[1].y, p[2].y, p[3].y)});
  }
  Rasterizer r = newRasterizer(24, 24);
  addCubic(r, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
  EXPECT_EQ(r.acc, linesOf(pts, 24, 24));
}

TEST(RasterCurves, HorizontalCurvesAddNothing) {
  Rasterizer r = newRasterizer(8, 8);
  addLine(r, 0, 3, 7, 3);
  EXPECT_EQ(r.acc, Cells(65, 0.0f));
  addQuad(r, 0, 3, 4, 3, 8, 3);
  addQuad(r, 0, 3, 4, 3, 0, 3);
  addCubic(r, 0, 5, 3, 5, 9, 5, 2, 5);
  // The curves' pieces may tilt by a rounding error; no pixel may show it.
  EXPECT_EQ(accumulateNonZero(r), Bytes(64, 0));
  EXPECT_EQ(accumulateEvenOdd(r), Bytes(64, 0));
}

// ---------------------------------------------------------------------------
// Hostile coordinates: nothing raises, nothing converts out of range (the
// sanitizer build traps that), and runs far outside the mask cost nothing.

TEST(RasterHostile, NonFiniteAndHugeCoordinates) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double big[] = {inf, -inf, nan, 1e300, -1e300, 1e19, -1e19, 9.3e18};
  Rasterizer r = newRasterizer(16, 16);
  for (double v : big) {
    addLine(r, v, 0, 3, 8);
    addLine(r, 3, v, 5, 9);
    addLine(r, 1, 1, v, v);
    addLine(r, 2, 2, 5, v);
    addQuad(r, 1, 1, v, 3, 5, 9);
    addQuad(r, v, v, 2, 3, 5, 9);
    addCubic(r, 1, 1, v, 3, 5, v, 7, 9);
  }
  for (float c : r.acc) ASSERT_TRUE(std::isfinite(c));
  (void)accumulateNonZero(r);
  (void)accumulateEvenOdd(r);
  (void)accumulateNonZero(r, nan);
  (void)accumulateNonZero(r, -3);
}

TEST(RasterHostile, PieceRunningFarPastTheRightEdge) {
  // A piece from inside the mask to x = 1e15: were the column loop to run to
  // the piece's end this would never finish.
  Rasterizer r = newRasterizer(10, 4);
  addLine(r, 2, 0, 1e15, 4);
  addLine(r, 1e15, 4, 1e15, 0);
  addLine(r, 1e15, 0, 2, 0);
  auto m = accumulateNonZero(r);
  // Each row's piece is 2.5e14 columns wide; inside the mask the cover is tiny.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(row(m, 10, y)[0], 0);
  EXPECT_EQ(r.acc.back(), 0.0f);

  // A thin wedge with an edge to x = 1e12: pixels right of the start are full.
  Rasterizer s = newRasterizer(10, 2);
  addLine(s, 3, 0, 3, 2);
  addLine(s, 1e12, 2, 1e12, 0);
  EXPECT_EQ(row(accumulateNonZero(s), 10, 0), (std::vector<int>{0, 0, 0, 255, 255, 255, 255, 255, 255, 255}));
}

}  // namespace
}  // namespace qm::codecs
