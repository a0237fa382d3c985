// SVG path data and SVG documents: tokenising, every path command in both
// forms, arcs, transforms, the document rules, hostile input, and rsvg-convert
// as the control for real icons and for shapes using every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "codecs/raster.h"
#include "codecs/svgdoc.h"
#include "codecs/svgpath.h"
#include "support/source_tree.h"

namespace qm::codecs {
namespace {

namespace fs = std::filesystem;
using base::Bytes;

// ---------------------------------------------------------------------------
// Tokenising

struct TokenCase {
  const char* text;
  std::vector<std::pair<char, std::vector<double>>> want;
};

TEST(SvgPathTokens, Table) {
  const TokenCase cases[] = {
      {"", {}},
      {"10 20 30", {}},
      {"M0,0L10-5", {{'M', {0, 0}}, {'L', {10, -5}}}},
      {"M.5.5", {{'M', {0.5, 0.5}}}},
      {"m1e2 -1E-1", {{'m', {100, -0.1}}}},
      {"M1e 2", {{'M', {1, 2}}}},          // dangling exponent marker: the mantissa alone
      {"M1e+ 2", {{'M', {2}}}},            // marker and sign without a digit: no number
      {"M- 3 + 4", {{'M', {3, 4}}}},       // lone signs give nothing
      {"M. -. 7", {{'M', {0, 0, 7}}}},     // a point without digits reads as 0
      {"5 5 M0 0", {{'M', {0, 0}}}},       // numbers before the first letter are dropped
      // Flags are one character each when packed; a flag written apart is a
      // whole number, and packing means nothing outside the flags' places.
      {"A1 1 0 0150 7", {{'A', {1, 1, 0, 0, 1, 50, 7}}}},
      {"a7 7 0 100 14A7 7 0 008 1", {{'a', {7, 7, 0, 1, 0, 0, 14}}, {'A', {7, 7, 0, 0, 0, 8, 1}}}},
      {"a1 1 0 -1 2 3 4 1 1 0 1 10 5 6", {{'a', {1, 1, 0, -1, 2, 3, 4, 1, 1, 0, 1, 1, 0, 5, 6}}}},
      {"a.75.75 0 01.752.752", {{'a', {0.75, 0.75, 0, 0, 1, 0.752, 0.752}}}},
      {"a1 1 0 0.5 1", {{'a', {1, 1, 0, 0, 0.5, 1}}}},
      {"A 10 20 30 0 1 40 50 L 0150 11", {{'A', {10, 20, 30, 0, 1, 40, 50}}, {'L', {150, 11}}}},
      {"A 0150 0 0 11 1", {{'A', {150, 0, 0, 1, 1, 1}}}},
      {"M0 0 B 1 2 e 3", {{'M', {0, 0}}, {'B', {1, 2}}, {'e', {3}}}},
      {"M 1\t2\n,3;4 \x80\xff 5", {{'M', {1, 2, 3, 4, 5}}}},
      {"z M 1-2.5.5e1", {{'z', {}}, {'M', {1, -2.5, 5}}}},
  };
  for (const TokenCase& c : cases) {
    const auto got = parsePathData(c.text);
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].letter, static_cast<std::uint8_t>(c.want[i].first)) << c.text;
      EXPECT_EQ(got[i].numbers, c.want[i].second) << c.text;
    }
  }
  const auto huge = parsePathData("M1e999 -1e999 1e-999 -0");
  ASSERT_EQ(huge.size(), 1u);
  ASSERT_EQ(huge[0].numbers.size(), 4u);
  EXPECT_EQ(huge[0].numbers[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(huge[0].numbers[1], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(huge[0].numbers[2], 0.0);
  EXPECT_TRUE(std::signbit(huge[0].numbers[3]));
}

// ---------------------------------------------------------------------------
// Tracing: the rasteriser's cells after tracePath equal those of the stated
// calls made by hand.

using Draw = std::function<void(Rasterizer&)>;

Cells cellsOf(const std::string& path, const Affine& m = identityAffine()) {
  Rasterizer r = newRasterizer(40, 40);
  tracePath(r, path, m);
  return r.acc;
}
Cells cellsOf(const Draw& draw) {
  Rasterizer r = newRasterizer(40, 40);
  draw(r);
  return r.acc;
}

TEST(SvgPathTrace, CommandsDrawTheStatedSegments) {
  struct Case {
    const char* path;
    Draw draw;
  };
  const Case cases[] = {
      {"", [](Rasterizer&) {}},
      {"M 10 10 20 20", [](Rasterizer& r) { addLine(r, 10, 10, 20, 20); }},
      {"m 10 10 20 20", [](Rasterizer& r) { addLine(r, 10, 10, 30, 30); }},
      {"M0 0L10 3 10", [](Rasterizer& r) { addLine(r, 0, 0, 10, 3); }},
      {"5 5 M0 0 L 5 5", [](Rasterizer& r) { addLine(r, 0, 0, 5, 5); }},
      {"M0 0 B 1 2 L 3 4", [](Rasterizer& r) { addLine(r, 0, 0, 3, 4); }},
      {"M2 3 H 9 V 12 h -4 v 5", [](Rasterizer& r) {
         addLine(r, 2, 3, 9, 3);
         addLine(r, 9, 3, 9, 12);
         addLine(r, 9, 12, 5, 12);
         addLine(r, 5, 12, 5, 17);
       }},
      {"M1 1 C 10 1 10 20 1 20 S 20 30 30 30", [](Rasterizer& r) {
         addCubic(r, 1, 1, 10, 1, 10, 20, 1, 20);
         addCubic(r, 1, 20, -8, 20, 20, 30, 30, 30);  // C's second control point reflected
       }},
      {"M1 1 c 9 0 9 19 0 19 s 19 10 29 10", [](Rasterizer& r) {
         addCubic(r, 1, 1, 10, 1, 10, 20, 1, 20);
         addCubic(r, 1, 20, -8, 20, 20, 30, 30, 30);
       }},
      {"M1 1 L 5 5 S 20 30 30 30", [](Rasterizer& r) {
         addLine(r, 1, 1, 5, 5);
         addCubic(r, 5, 5, 5, 5, 20, 30, 30, 30);  // after L: the current point
       }},
      {"M1 1 S 5 20 10 10 15 2 20 30", [](Rasterizer& r) {
         addCubic(r, 1, 1, 1, 1, 5, 20, 10, 10);
         addCubic(r, 10, 10, 15, 0, 15, 2, 20, 30);  // the second segment reflects the first
       }},
      {"M2 2 Q 20 2 20 20 T 38 38", [](Rasterizer& r) {
         addQuad(r, 2, 2, 20, 2, 20, 20);
         addQuad(r, 20, 20, 20, 38, 38, 38);
       }},
      {"M2 2 q 18 0 18 18 t 18 18", [](Rasterizer& r) {
         addQuad(r, 2, 2, 20, 2, 20, 20);
         addQuad(r, 20, 20, 20, 38, 38, 38);
       }},
      {"M2 2 T 10 30 20 2", [](Rasterizer& r) {
         addQuad(r, 2, 2, 2, 2, 10, 30);
         addQuad(r, 10, 30, 18, 58, 20, 2);
       }},
      {"M2 2 C 5 5 9 9 10 10 T 20 30", [](Rasterizer& r) {
         addCubic(r, 2, 2, 5, 5, 9, 9, 10, 10);
         addQuad(r, 10, 10, 10, 10, 20, 30);  // after C: the current point
       }},
      {"M 5 5 L 20 5 L 20 20 Z l 5 0", [](Rasterizer& r) {
         addLine(r, 5, 5, 20, 5);
         addLine(r, 20, 5, 20, 20);
         addLine(r, 20, 20, 5, 5);
         addLine(r, 5, 5, 10, 5);  // measured from the subpath start
       }},
      {"M 5 5 L 20 30 M 30 5 L 35 30", [](Rasterizer& r) {  // a new M does not close
         addLine(r, 5, 5, 20, 30);
         addLine(r, 30, 5, 35, 30);
       }},
      {"M 5 5 L 20 30 z 7 8", [](Rasterizer& r) {
         addLine(r, 5, 5, 20, 30);
         addLine(r, 20, 30, 5, 5);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(cellsOf(c.path), cellsOf(c.draw)) << c.path;
}

TEST(SvgPathTrace, PointsPassThroughTheTransform) {
  const Affine m = makeAffine(2, 0.5, -0.25, 1.5, 3, 4);
  auto at = [&](double x, double y) { return applyAffine(m, x, y); };
  auto expected = cellsOf([&](Rasterizer& r) {
    auto a = at(1, 1), b = at(10, 2), c = at(12, 15), d = at(3, 14);
    addQuad(r, a.x, a.y, b.x, b.y, c.x, c.y);
    addLine(r, c.x, c.y, d.x, d.y);
    addLine(r, d.x, d.y, a.x, a.y);
  });
  EXPECT_EQ(cellsOf("M1 1 Q10 2 12 15 l-9 -1 z", m), expected);
}

TEST(SvgPathTrace, ArcsUseTheirPiecesAndEndExactlyAtTheGivenPoint) {
  auto expected = cellsOf([](Rasterizer& r) {
    double x = 5, y = 20;
    for (const CubicSegment& s : arcToCubics(5, 20, 15, 15, 0, false, true, 35, 20)) {
      addCubic(r, x, y, s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
      x = s.x;
      y = s.y;
    }
    addLine(r, 35, 20, 35, 30);  // from the given end point
  });
  EXPECT_EQ(cellsOf("M5 20 A 15 15 0 0 1 35 20 V 30"), expected);
  // Relative form offsets only the end point; any non-zero flag counts as 1.
  EXPECT_EQ(cellsOf("M5 20 a 15 15 0 0 2 30 0 v 10"), expected);
  EXPECT_EQ(cellsOf("M5 20 a 15 15 0 01 30 0 v 10"), expected);
  EXPECT_EQ(cellsOf("M5 20 a 15 15 0 -0 -1 30 0 v 10"), expected);
}

TEST(SvgPathTrace, RandomPathDataNeverMisbehaves) {
  // Random command letters and numbers of every size, signs and exponents,
  // traced at a skewed transform: no crash, no undefined conversion (the
  // sanitizer build traps those), no cell that is not finite.
  std::mt19937 rng(21);
  const char* tokens[] = {"M", "m", "L", "l", "H", "h", "V", "v", "C", "c", "S", "s", "Q", "q", "T", "t", "A",
                          "a", "Z", "z", "e", "E", "1e999", "-1e999", "1e-999", "1e308", "-7", ".5", "0", "1",
                          "01", "100", "3.25", "-.", ",", " ", "+", "9e18", "2.5e-3", "x"};
  const Affine m = makeAffine(1.5, 0.25, -0.5, 1.25, 3, -2);
  for (int k = 0; k < 2000; ++k) {
    std::string d;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      d += tokens[rng() % (sizeof tokens / sizeof *tokens)];
      if (rng() % 3) d += ' ';
    }
    Rasterizer r = newRasterizer(32, 32);
    tracePath(r, d, m);
    for (float c : r.acc) ASSERT_TRUE(std::isfinite(c)) << d;
    (void)accumulateEvenOdd(r);
  }
}

// ---------------------------------------------------------------------------
// Arcs

TEST(SvgArcs, PieceCountsAndDegenerateCases) {
  EXPECT_TRUE(arcToCubics(3, 4, 5, 5, 0, false, true, 3, 4).empty());
  const auto line = arcToCubics(1, 2, 0, 5, 0, false, true, 7, 8);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].c1x, 1);
  EXPECT_EQ(line[0].c1y, 2);
  EXPECT_EQ(line[0].c2x, 7);
  EXPECT_EQ(line[0].y, 8);
  EXPECT_EQ(arcToCubics(0, 0, 10, 10, 0, false, true, 20, 0).size(), 2u);   // half circle
  EXPECT_EQ(arcToCubics(10, 0, 10, 10, 0, false, true, 0, 10).size(), 1u);  // quarter
  EXPECT_EQ(arcToCubics(10, 0, 10, 10, 0, true, false, 0, 10).size(), 3u);  // 3/4 turn
  // Radii too small to reach: enlarged to a half ellipse through both ends.
  const auto grown = arcToCubics(0, 0, 1, 1, 0, false, true, 20, 0);
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_NEAR(grown[0].x, 10, 1e-4);
  EXPECT_NEAR(std::fabs(grown[0].y), 10, 1e-4);
}

TEST(SvgArcs, PiecesFollowTheEllipse) {
  // Random arcs, mapped into the ellipse's own frame (rotated back by the
  // x-axis angle and divided by the radii), lie on a circle: its radius is 1,
  // or more when the radii had to grow. Every piece's end and midpoint must
  // sit on that circle, the turn must go the way of the sweep flag, and it
  // must exceed a half turn exactly when the large-arc flag asks (a grown
  // ellipse gives a half turn).
  std::mt19937 rng(3);
  auto uni = [&](double lo, double hi) { return lo + (hi - lo) * (rng() / 4294967296.0); };
  for (int k = 0; k < 500; ++k) {
    const double x1 = uni(-50, 50), y1 = uni(-50, 50), x2 = uni(-50, 50), y2 = uni(-50, 50);
    const double rx = uni(1, 60), ry = uni(1, 60), angle = uni(-360, 360);
    const bool large = rng() & 1, sweep = rng() & 1;
    const auto pieces = arcToCubics(x1, y1, rx, ry, angle, large, sweep, x2, y2);
    ASSERT_FALSE(pieces.empty());
    ASSERT_LE(pieces.size(), 4u);
    // The angles carry an error of about 1.4e-6 radian from the 1e-12 that
    // keeps vectorAngle away from a division by zero; the exact end point is
    // used by tracePath anyway.
    EXPECT_NEAR(pieces.back().x, x2, 5e-3);
    EXPECT_NEAR(pieces.back().y, y2, 5e-3);

    const double phi = angle * M_PI / 180, c = std::cos(phi), s = std::sin(phi);
    auto frame = [&](double x, double y) { return std::pair{(c * x + s * y) / rx, (-s * x + c * y) / ry}; };
    std::vector<std::pair<double, double>> pts{frame(x1, y1)};
    double sx = x1, sy = y1;
    for (const auto& p : pieces) {
      pts.push_back(frame(0.125 * sx + 0.375 * p.c1x + 0.375 * p.c2x + 0.125 * p.x,
                          0.125 * sy + 0.375 * p.c1y + 0.375 * p.c2y + 0.125 * p.y));
      pts.push_back(frame(p.x, p.y));
      sx = p.x;
      sy = p.y;
    }
    // Centre: on the chord's bisector, at the distance giving radius R, where
    // R = max(1, half chord). Of the two candidates take the one the first
    // midpoint agrees with.
    const auto [ax, ay] = pts.front();
    const auto [bx, by] = pts.back();
    const double mx = (ax + bx) / 2, my = (ay + by) / 2, half = std::hypot(bx - ax, by - ay) / 2;
    const double radius = std::max(1.0, half), h = std::sqrt(std::max(0.0, radius * radius - half * half));
    const double nx = -(by - ay) / (2 * half), ny = (bx - ax) / (2 * half);
    double best = 1e300, cx = 0, cy = 0;
    for (int side : {-1, 1}) {
      const double ox = mx + side * h * nx, oy = my + side * h * ny;
      const double err = std::fabs(std::hypot(pts[1].first - ox, pts[1].second - oy) - radius);
      if (err < best) {
        best = err;
        cx = ox;
        cy = oy;
      }
    }
    double turn = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // The pieces' control arms (alpha = sin d (sqrt(4 + 3 tan^2(d/2)) - 1) / 3)
      // keep the end tangents exact and pull a quarter turn's middle in by 0.2%.
      EXPECT_NEAR(std::hypot(pts[i].first - cx, pts[i].second - cy), radius, 2.5e-3 * radius) << k << " point " << i;
      if (i) {
        double d = std::atan2(pts[i].second - cy, pts[i].first - cx) -
                   std::atan2(pts[i - 1].second - cy, pts[i - 1].first - cx);
        if (d > M_PI) d -= 2 * M_PI;
        if (d < -M_PI) d += 2 * M_PI;
        turn += d;
      }
    }
    EXPECT_EQ(turn > 0, sweep) << k;
    if (half < 1 - 1e-9) {
      EXPECT_EQ(std::fabs(turn) > M_PI, large) << k;
    } else {
      EXPECT_NEAR(std::fabs(turn), M_PI, 1e-6) << k;
    }
  }
}

TEST(SvgArcs, VectorAngleAndEllipseAt) {
  EXPECT_NEAR(vectorAngle(1, 0, 0, 1), M_PI / 2, 1e-12);
  EXPECT_NEAR(vectorAngle(1, 0, 0, -1), -M_PI / 2, 1e-12);
  // The 1e-12 joins the product of the lengths, so opposite vectors fall short
  // of a half turn by sqrt(2e-12).
  EXPECT_NEAR(vectorAngle(1, 0, -1, 0), M_PI - std::sqrt(2e-12), 1e-9);
  EXPECT_EQ(vectorAngle(0, 0, 1, 0), M_PI / 2);  // zero vector: acos(0)
  const ArcEllipse e{10, 4, std::cos(0.3), 2, std::sin(0.3), -5};
  const EllipsePoint p = ellipseAt(0.7, e);
  EXPECT_NEAR(p.x, 10 + 4 * std::cos(0.3) * std::cos(0.7) - 2 * std::sin(0.3) * std::sin(0.7), 1e-12);
  EXPECT_NEAR(p.y, -5 + 4 * std::sin(0.3) * std::cos(0.7) + 2 * std::cos(0.3) * std::sin(0.7), 1e-12);
  const double h = 1e-6;
  EXPECT_NEAR(p.dx, (ellipseAt(0.7 + h, e).x - ellipseAt(0.7 - h, e).x) / (2 * h), 1e-6);
  EXPECT_NEAR(p.dy, (ellipseAt(0.7 + h, e).y - ellipseAt(0.7 - h, e).y) / (2 * h), 1e-6);
}

// ---------------------------------------------------------------------------
// Transforms

TEST(SvgTransforms, ListsComposeRightToLeft) {
  struct Case {
    const char* text;
    double x, y, wantX, wantY;
  };
  const Case cases[] = {
      {"translate(10) scale(2)", 1, 1, 12, 2},
      {"rotate(90 5 5)", 5, 0, 10, 5},
      {"rotate(90, 5)", 1, 0, 0, 1},  // two numbers: the plain rotation
      {"translate(3,4)", 1, 1, 4, 5},
      {"scale(2 3)", 1, 1, 2, 3},
      {"matrix(1 2 3 4 5 6)", 1, 1, 9, 12},
      {"skewX(45)", 0, 2, 2, 2},
      {"skewY(45)", 2, 0, 2, 2},
      {" , scale(2),translate(1 1)", 0, 0, 2, 2},
      {"bogus(3) translate(1)", 0, 0, 1, 0},  // unknown name: identity
      {"matrix(1 2 3) translate(1)", 0, 0, 1, 0},  // too few numbers: identity
      {"translate(5", 1, 1, 1, 1},
      {"", 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const AffinePoint p = applyAffine(parseTransform(c.text), c.x, c.y);
    EXPECT_NEAR(p.x, c.wantX, 1e-12) << c.text;
    EXPECT_NEAR(p.y, c.wantY, 1e-12) << c.text;
  }
  const Affine m = makeAffine(1, 2, 3, 4, 5, 6), n = makeAffine(-1, 0.5, 2, 1, 7, -3);
  const AffinePoint viaBoth = applyAffine(multiplyAffine(m, n), 2, 3);
  const AffinePoint nFirst = applyAffine(n, 2, 3);
  const AffinePoint thenM = applyAffine(m, nFirst.x, nFirst.y);
  EXPECT_DOUBLE_EQ(viaBoth.x, thenM.x);
  EXPECT_DOUBLE_EQ(viaBoth.y, thenM.y);
  const Affine sc = scaleAffine(3);
  EXPECT_EQ(applyAffine(sc, 2, 5).y, 15);
}

// ---------------------------------------------------------------------------
// Attribute values

pugi::xml_node element(pugi::xml_document& doc, const std::string& xml) {
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  return doc.document_element();
}

TEST(SvgValues, NumbersAndProperties) {
  struct NumberCase {
    const char* text;
    double want;  // default is -7
  };
  const NumberCase numbers[] = {
      {"24px", 24}, {"100%", 100}, {"10em", -7}, {"2ex", -7}, {"  12  ", 12}, {"", -7},
      {"1e", 1},    {"1e+", -7},   {"1e3", 1000}, {"-.5", -0.5}, {"1_000", 1000}, {"1__0", 1},
      {"_1", -7},   {"+3.", 3},    {".", -7},     {"abc", -7},    {"1.5.5", 1.5},  {"Infinity", INFINITY},
      {"-inf", -INFINITY},
  };
  for (const NumberCase& c : numbers) {
    pugi::xml_document doc;
    auto el = element(doc, std::string("<a w='") + c.text + "'/>");
    EXPECT_EQ(attrNumber(el, "w", -7), c.want) << c.text;
  }
  {
    pugi::xml_document doc;
    EXPECT_TRUE(std::isnan(attrNumber(element(doc, "<a w='NaN'/>"), "w", -7)));
  }
  EXPECT_EQ(parseNumberList("10-5,3.5.5 1e2x(7)"), (std::vector<double>{10, -5, 3.5, 0.5, 100, 7}));
  EXPECT_EQ(parseNumberList("10em 2"), (std::vector<double>{2}));
  EXPECT_EQ(parseNumberList(". - +"), std::vector<double>{});

  pugi::xml_document doc;
  auto el = element(doc,
                    "<a fill=' ' stroke='red' style='stroke:blue; fill :  none ; fill: red;x;display:none' "
                    "opacity='  '/>");
  EXPECT_EQ(svgProperty(el, "fill"), "none");  // the first declaration in style wins
  EXPECT_EQ(svgProperty(el, "stroke"), "red");  // the attribute beats style
  EXPECT_EQ(svgProperty(el, "display"), "none");
  EXPECT_EQ(svgProperty(el, "opacity"), "");
  EXPECT_EQ(svgProperty(el, "x"), "");
}

TEST(SvgValues, ShapesToPathData) {
  struct Case {
    const char* xml;
    const char* path;
  };
  const Case cases[] = {
      {"<rect x='1' y='2' width='3' height='4'/>", "M 1 2 h 3 v 4 h -3 z"},
      {"<rect width='0' height='4'/>", ""},
      {"<rect width='10' height='4' rx='1'/>",
       "M 1 0 h 8 a 1 1 0 0 1 1 1 v 2 a 1 1 0 0 1 -1 1 h -8 a 1 1 0 0 1 -1 -1 v -2 a 1 1 0 0 1 1 -1 z"},
      {"<rect width='10' height='4' rx='9' ry='1'/>",
       "M 5 0 h 0 a 5 1 0 0 1 5 1 v 2 a 5 1 0 0 1 -5 1 h -0 a 5 1 0 0 1 -5 -1 v -2 a 5 1 0 0 1 5 -1 z"},
      {"<rect width='10' height='4' rx='-1' ry='0'/>", "M 0 0 h 10 v 4 h -10 z"},
      {"<circle cx='5' cy='6' r='2.5'/>", "M 2.5 6 a 2.5 2.5 0 1 0 5 0 a 2.5 2.5 0 1 0 -5 0 z"},
      {"<circle r='0'/>", ""},
      {"<ellipse cx='5' cy='6' rx='3' ry='1'/>", "M 2 6 a 3 1 0 1 0 6 0 a 3 1 0 1 0 -6 0 z"},
      {"<polygon points='0,0 10'/>", ""},
      {"<polygon points='0,0 10,0 10'/>", "M 0 0 L 10 0 z"},
      {"<polygon points='0,0 10,0 10,10 5'/>", "M 0 0 L 10 0 L 10 10 z"},
      {"<polyline points='0,0 10,0 10,10'/>", "M 0 0 L 10 0 L 10 10 "},
      {"<path d=' M0 0 L1 1 '/>", " M0 0 L1 1 "},
      {"<line x1='0' y1='0' x2='5' y2='5'/>", ""},
      {"<g/>", ""},
      {"<rect width='0.1' height='1e21'/>", "M 0 0 h 0.1 v 1e+21 h -0.1 z"},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    EXPECT_EQ(shapeToPath(element(doc, c.xml)), c.path) << c.xml;
  }
}

// ---------------------------------------------------------------------------
// Documents

int countNonZero(const Bytes& m) { return static_cast<int>(std::count_if(m.begin(), m.end(), [](auto v) { return v; })); }

Bytes squareMask(int size, double x0, double y0, double x1, double y1) {
  Rasterizer r = newRasterizer(size, size);
  addLine(r, x0, y0, x1, y0);
  addLine(r, x1, y0, x1, y1);
  addLine(r, x1, y1, x0, y1);
  addLine(r, x0, y1, x0, y0);
  return accumulateNonZero(r);
}

TEST(SvgDocuments, EmptyResults) {
  const char* docs[] = {
      "",
      "not xml at all",
      "<svg viewBox='0 0 10 10'><rect width='5' height='5'/>",  // unclosed
      "<svg:svg xmlns:svg='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='5' height='5'/></svg:svg>",
      "<SVG viewBox='0 0 10 10'><rect width='5' height='5'/></SVG>",
      "<svg width='2em' height='2em'><rect width='5' height='5'/></svg>",
      "<svg viewBox='0 0 0 10'><rect width='5' height='5'/></svg>",
      "<svg viewBox='0 0 10 10' fill='none'><rect width='5' height='5' stroke='red'/></svg>",
      "<svg viewBox='0 0 10 10'><rect width='0' height='5'/><circle r='0'/></svg>",
      "<svg viewBox='0 0 10 10'><polygon points='0,0 10'/></svg>",
      "<svg viewBox='0 0 10 10'><defs><rect width='5' height='5'/></defs></svg>",
      "<svg viewBox='0 0 10 10'><g display='none'><rect width='5' height='5' display='inline'/></g></svg>",
      "<svg viewBox='0 0 10 10'><g style='visibility:hidden'><rect width='5' height='5' "
      "visibility='visible'/></g></svg>",
      "<svg viewBox='0 0 10 10'><path style='fill: none' d='M0 0h5v5h-5z'/></svg>",
      "<svg viewBox='0 0 10 10'><line x1='0' y1='0' x2='9' y2='9'/></svg>",
  };
  for (const char* d : docs) EXPECT_TRUE(renderSvg(d, 16).empty()) << d;
  EXPECT_TRUE(renderSvg("<svg viewBox='0 0 10 10'><rect width='5' height='5'/></svg>", 0).empty());
  EXPECT_TRUE(renderSvg("<svg viewBox='0 0 10 10'><rect width='5' height='5'/></svg>", -4).empty());
}

TEST(SvgDocuments, ViewBoxFit) {
  // viewBox only: scale 64/24, no offset.
  Bytes m = renderSvg("<svg viewBox='0 0 24 24'><rect x='3' y='6' width='9' height='12'/></svg>", 64);
  EXPECT_EQ(m, squareMask(64, 8, 16, 32, 48));
  // Three numbers in viewBox: ignored, width and height decide.
  m = renderSvg("<svg viewBox='0 0 24' width='32' height='32'><rect width='16' height='16'/></svg>", 64);
  EXPECT_EQ(m, squareMask(64, 0, 0, 32, 32));
  // 100 × 50 without a view box at 64: scale 0.64, centred with 16 empty rows
  // above and below, the full width filled.
  m = renderSvg("<svg width='100' height='50'><rect width='100' height='50'/></svg>", 64);
  EXPECT_EQ(m, squareMask(64, 0, 16, 64, 48));
  // The view box's origin is moved to the corner.
  m = renderSvg("<svg viewBox='-10 -10 20 20'><rect x='-5' y='-5' width='10' height='10'/></svg>", 20);
  EXPECT_EQ(m, squareMask(20, 5, 5, 15, 15));
  // A shape wholly outside the view box, or one of no area, still counts as
  // drawn.
  m = renderSvg("<svg viewBox='0 0 10 10'><polygon points='0,0 10,0 10'/></svg>", 16);
  EXPECT_EQ(m, Bytes(256, 0));
  m = renderSvg("<svg viewBox='0 0 10 10'><rect x='50' y='50' width='5' height='5'/></svg>", 16);
  EXPECT_EQ(m, Bytes(256, 0));
}

TEST(SvgDocuments, FillInheritanceVisibilityAndRules) {
  const std::string box = "d='M2 2h12v12h-12zM5 5h6v6h-6z'";
  struct Case {
    std::string svg;
    Bytes want;
  };
  const Bytes outer = squareMask(16, 2, 2, 14, 14);
  Bytes ring = outer;
  {
    const Bytes inner = squareMask(16, 5, 5, 11, 11);
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<std::uint8_t>(ring[i] - inner[i]);
  }
  const Case cases[] = {
      {"<svg viewBox='0 0 16 16' fill='none'><g><path fill='red' " + box + "/></g></svg>", outer},
      {"<svg viewBox='0 0 16 16'><path fill-rule='evenodd' " + box + "/></svg>", ring},
      {"<svg viewBox='0 0 16 16'><path style='fill-rule:evenodd' " + box + "/></svg>", ring},
      {"<svg viewBox='0 0 16 16'><g fill-rule='evenodd'><path " + box + "/></g></svg>", outer},  // not inherited
      {"<svg viewBox='0 0 16 16'><path style='fill:none' fill='red' " + box + "/></svg>", outer},
      {"<svg viewBox='0 0 16 16'><g fill='none'><g fill='url(#x)'><path " + box + "/></g></g></svg>", outer},
      {"<svg viewBox='0 0 16 16'><rect x='2' y='2' width='12' height='12'><rect x='50' width='1' height='1' "
       "fill='none'/></rect></svg>",
       outer},
      // Maximum, not a sum: the overlap stays at the larger coverage.
      {"<svg viewBox='0 0 16 16'><rect x='2' y='2' width='12' height='12'/><rect x='2' y='2' width='12' "
       "height='12'/><rect x='2.5' y='2.5' width='4' height='4' opacity='0.5'/></svg>",
       outer},
  };
  for (const Case& c : cases) EXPECT_EQ(renderSvg(c.svg, 16), c.want) << c.svg;

  // Half-covered pixels combine by maximum.
  Bytes half = renderSvg("<svg viewBox='0 0 4 1' width='4'><rect x='0.5' width='1' height='1'/>"
                         "<rect x='0.5' width='1' height='1'/></svg>",
                         4);
  const Bytes expect = renderSvg("<svg viewBox='0 0 4 1'><rect x='0.5' width='1' height='1'/></svg>", 4);
  EXPECT_EQ(half, expect);
  EXPECT_EQ(*std::max_element(half.begin(), half.end()), 64);  // a quarter of a pixel, twice
}

TEST(SvgDocuments, TransformsNestAndSvgElementsAreGroups) {
  Bytes m = renderSvg(
      "<svg viewBox='0 0 20 20' transform='translate(2 0)'><svg x='100' viewBox='0 0 1 1'>"
      "<g transform='translate(10) scale(2)'><rect x='1' y='1' width='2' height='3'/></g></svg></svg>",
      20);
  EXPECT_EQ(m, squareMask(20, 14, 2, 18, 8));
  m = renderSvg("<svg viewBox='0 0 20 20'><rect transform='rotate(90 5 5)' x='5' y='0' width='4' height='2'/></svg>",
                20);
  EXPECT_EQ(countNonZero(m), 8);
  EXPECT_EQ(m[8 * 20 + 8], 255);  // (5,0)-(9,2) turns about (5,5) into (8,5)-(10,9)
  EXPECT_EQ(m[5 * 20 + 9], 255);
}

TEST(SvgDocuments, HostileInputStaysBoundedAndQuiet) {
  // Deep nesting: walked without recursion; the shape at the bottom is drawn.
  std::string deep = "<svg viewBox='0 0 8 8'>";
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  deep += "<rect width='4' height='4'/>";
  for (int i = 0; i < 100000; ++i) deep += "</g>";
  deep += "</svg>";
  EXPECT_EQ(renderSvg(deep, 8), squareMask(8, 0, 0, 4, 4));

  // Entities declared in a DTD are not expanded.
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'M0 0h8v8h-8z'>";
  laughs += "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>";
  laughs += "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'><!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>]>";
  laughs += "<svg viewBox='0 0 8 8'><path d='&e;'/></svg>";
  const Bytes l = renderSvg(laughs, 8);
  EXPECT_TRUE(l.empty() || l == Bytes(64, 0));

  // Huge, infinite and non-numbers in every place that takes a number.
  const char* values[] = {"1e999", "-1e999", "nan", "inf", "-inf", "1e300", "9e18", "-9.3e18"};
  for (const char* v : values) {
    const std::string s(v);
    const std::string doc =
        "<svg viewBox='0 0 " + s + " 10' width='" + s + "'><rect x='" + s + "' width='5' height='" + s +
        "' rx='" + s + "'/><circle r='" + s + "' cx='" + s + "'/><ellipse rx='3' ry='" + s +
        "'/><polygon points='0 0 " + s + " 3 4 " + s + "'/><path transform='rotate(" + s + ") scale(" + s +
        ")' d='M0 0L" + s + " 5 Q 1 " + s + " 3 3 C 1 2 " + s + " 4 5 6 A " + s + " 3 " + s + " 1 1 " + s +
        " 2 T " + s + " 9 z'/></svg>";
    (void)renderSvg(doc, 32);
    const std::string doc2 = "<svg viewBox='0 0 10 10'><g transform='matrix(" + s + " 0 0 1 0 " + s +
                             ")'><rect width='5' height='5'/></g><path d='M " + s + " 1 h 3 v " + s +
                             " a 2 2 0 0 1 " + s + " " + s + " z'/></svg>";
    (void)renderSvg(doc2, 32);
  }

  // Random damage to a real-looking document never crashes.
  const std::string base =
      "<svg viewBox='0 0 16 16'><g transform='rotate(10 8 8)'><path d='M8 1a7 7 0 1 0 0 14A7 7 0 0 0 8 1zm0 "
      "2c.5 0 1 .5 1 1v4.5l3 1.7-.8 1.3L7 9V4c0-.5.5-1 1-1z' fill-rule='evenodd'/><rect x='1' y='1' width='3' "
      "height='3' rx='1'/><circle cx='12' cy='12' r='2'/></g></svg>";
  std::mt19937 rng(17);
  const std::string alphabet = "<>/='\" -.e0123456789MmLlHhVvCcSsQqTtAaZz(),;:";
  for (int k = 0; k < 400; ++k) {
    std::string s = base;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0: s[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: s.erase(at, 1 + rng() % 8); break;
        default: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
      }
      if (s.empty()) s = "x";
    }
    const Bytes out = renderSvg(s, 24);
    EXPECT_TRUE(out.empty() || out.size() == 24u * 24u);
  }
}

#ifndef _WIN32
// The outside checker runs on the Linux host only.
// ---------------------------------------------------------------------------
// rsvg-convert as the control

const char* const kPython = "/usr/bin/python3";
const char* const kRsvg = "/usr/bin/rsvg-convert";

struct SvgScratch {
  fs::path path;
  SvgScratch() {
    path = fs::temp_directory_path() / ("qm-svg-" + std::to_string(::getpid()));
    fs::create_directories(path);
  }
  ~SvgScratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string readFileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Alpha channels of the files rendered by rsvg-convert at size × size.
std::vector<Bytes> rsvgAlpha(const std::vector<std::string>& files, int size, const SvgScratch& tmp) {
  const fs::path list = tmp.path / "list.txt", out = tmp.path / ("alpha-" + std::to_string(size));
  {
    std::ofstream f(list);
    for (const auto& file : files) f << file << "\n";
  }
  const std::string source = qm::testing::sourceDir();
  const std::string cmd = std::string(kPython) + " " + source + "/tools/testing/svg_alpha.py " +
                          std::to_string(size) + " '" + list.string() + "' '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string data = readFileText(out);
  std::vector<Bytes> result;
  const std::size_t n = static_cast<std::size_t>(size) * size;
  EXPECT_EQ(data.size(), n * files.size());
  for (std::size_t i = 0; i + 1 <= files.size() && (i + 1) * n <= data.size(); ++i)
    result.emplace_back(data.begin() + i * n, data.begin() + (i + 1) * n);
  return result;
}

bool haveTools() { return fs::exists(kPython) && fs::exists(kRsvg); }

struct Compare {
  int maxDiff = 0;
  int over64 = 0;  // pixels off by more than a quarter
  double meanDiff = 0;
};
Compare compare(const Bytes& a, const Bytes& b) {
  Compare c;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    c.maxDiff = std::max(c.maxDiff, d);
    c.over64 += d > 64;
    sum += d;
  }
  c.meanDiff = a.empty() ? 0 : sum / a.size();
  return c;
}

// Solid-fill symbolic icons, leaving out the features this renderer ignores
// on purpose (opacity, strokes, clipping, masks, reuse) and style sheets.
std::vector<std::string> adwaitaIcons() {
  std::vector<std::string> files;
  const fs::path root = "/usr/share/icons/Adwaita/scalable";
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.size() < 13 || name.substr(name.size() - 13) != "-symbolic.svg") continue;
    const std::string text = readFileText(entry.path());
    bool plain = true;
    for (const char* word : {"opacity", "stroke", "clip-path", "mask", "<use", "<style", "class=", "filter",
                             "<image", "<text", "rgba", "visibility", "display"})
      if (text.find(word) != std::string::npos) plain = false;
    if (plain) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SvgVsRsvg, SymbolicIcons) {
  ASSERT_TRUE(haveTools()) << "rsvg-convert or python3 missing (tools/install-deps installs them)";
  const auto files = adwaitaIcons();
  ASSERT_FALSE(files.empty()) << "adwaita-icon-theme missing (tools/install-deps installs it)";
  ASSERT_GE(files.size(), 100u);
  SvgScratch tmp;
  for (int size : {24, 64}) {
    const auto ref = rsvgAlpha(files, size, tmp);
    ASSERT_EQ(ref.size(), files.size());
    double sumMean = 0;
    int worst = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Bytes ours = renderSvg(readFileText(files[i]), size);
      ASSERT_EQ(ours.size(), ref[i].size()) << files[i];
      const Compare c = compare(ours, ref[i]);
      EXPECT_LE(c.maxDiff, size == 24 ? 100 : 64) << files[i] << " at " << size;
      EXPECT_LE(c.meanDiff, 3.0) << files[i] << " at " << size;
      sumMean += c.meanDiff;
      worst = std::max(worst, c.maxDiff);
    }
    EXPECT_LE(sumMean / files.size(), size == 24 ? 1.0 : 0.4) << "at " << size;
  }
}

// Every path command in both forms, arcs of every flag combination and
// rotation, the basic shapes, transforms and fill rules, drawn by both.
TEST(SvgVsRsvg, EveryCommandAndShape) {
  ASSERT_TRUE(haveTools()) << "rsvg-convert or python3 missing (tools/install-deps installs them)";
  const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 48 48'>";
  const std::vector<std::string> bodies = {
      "<path d='M4 4 L44 8 L40 44 L8 40 Z'/>",
      "<path d='m4 4 l40 4 l-4 36 l-32 -4 z'/>",
      "<path d='M4 4 H44 V20 H24 V44 H4 Z'/>",
      "<path d='M4 4 h40 v16 h-20 v24 h-20 z'/>",
      "<path d='M4 24 C4 4 44 4 44 24 S 4 44 4 24 Z'/>",
      "<path d='M4 24 c0 -20 40 -20 40 0 s -40 20 -40 0 z'/>",
      "<path d='M4 24 Q24 -8 44 24 T 4 24 Z'/>",
      "<path d='M4 24 q20 -32 40 0 t -40 0 z'/>",
      "<path d='M4 24 Q14 4 24 24 T44 24 L44 44 L4 44 Z'/>",
      "<path d='M4 24 q10 -20 20 0 t20 0 t-20 10 v10 h-20 z'/>",
      "<path d='M4 24 S 14 4 24 24 L 24 44 Z'/>",
      "<path d='M8 24 A16 16 0 0 1 40 24 Z'/>",
      "<path d='M8 24 A16 16 0 0 0 40 24 Z'/>",
      "<path d='M8 24 A16 10 30 1 1 40 24 Z'/>",
      "<path d='M8 24 A16 10 -60 1 0 40 28 Z'/>",
      "<path d='M8 24 a16 10 45 1 0 32 4 z'/>",
      "<path d='M8 24 a4 4 0 1 1 32 0 z'/>",  // radii grown to fit
      "<path d='M6 30 a6 9 20 0 1 12 -4 6 9 20 1 0 12 4 6 9 20 0 1 12 -4 z'/>",
      "<path d='M24 4a20 20 0 100 40 20 20 0 100-40zm0 8a12 12 0 110 24 12 12 0 110-24z' fill-rule='evenodd'/>",
      "<path d='M24 4a20 20 0 100 40 20 20 0 100-40zm0 8a12 12 0 100 24 12 12 0 100-24z'/>",
      "<path d='M4 4h40v40h-40zM12 12h24v24h-24z' fill-rule='evenodd'/>",
      "<rect x='6' y='8' width='36' height='30' rx='8'/>",
      "<rect x='6' y='8' width='36' height='30' rx='30' ry='6'/>",
      "<circle cx='24' cy='24' r='18'/>",
      "<ellipse cx='24' cy='24' rx='20' ry='9' transform='rotate(30 24 24)'/>",
      "<polygon points='24,2 30,18 46,18 33,28 38,45 24,35 10,45 15,28 2,18 18,18'/>",
      "<polygon points='24,2 38,45 2,18 46,18 10,45' fill-rule='evenodd'/>",
      "<polygon points='24,2 38,45 2,18 46,18 10,45'/>",
      "<g transform='translate(24 24) rotate(20) scale(1.5 0.8) skewX(15)'><rect x='-10' y='-10' width='20' "
      "height='20'/></g>",
      "<g transform='matrix(0.8 0.3 -0.2 0.9 6 2)'><path d='M4 4 L40 10 L30 40 Z'/></g>",
      "<g transform='skewY(20)'><circle cx='20' cy='16' r='12'/></g>",
      "<rect x='10' y='10' width='10' height='10'/><circle cx='30' cy='30' r='10'/><path d='M2 46 L46 46 L24 30z'/>",
  };
  SvgScratch tmp;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const fs::path f = tmp.path / ("shape" + std::to_string(i) + ".svg");
    std::ofstream(f) << head << bodies[i] << "</svg>";
    files.push_back(f.string());
  }
  for (int size : {24, 64}) {
    const auto ref = rsvgAlpha(files, size, tmp);
    ASSERT_EQ(ref.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Bytes ours = renderSvg(head + bodies[i] + "</svg>", size);
      ASSERT_EQ(ours.size(), ref[i].size()) << bodies[i];
      const Compare c = compare(ours, ref[i]);
      // Quadratics are cut coarsely (chords up to 0.29 pixel off the curve),
      // which bounds most pixels; a pixel where a shape crosses or touches
      // itself mixes winding counts in one area sum and may be off further.
      EXPECT_LE(c.maxDiff, 128) << bodies[i] << " at " << size;
      EXPECT_LE(c.over64, 2) << bodies[i] << " at " << size;
      EXPECT_LE(c.meanDiff, size == 24 ? 2.0 : 1.0) << bodies[i] << " at " << size;
    }
  }
}

#endif

}  // namespace
}  // namespace qm::codecs
