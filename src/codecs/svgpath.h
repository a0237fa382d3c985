#pragma once
// SVG path data: the command language of a path's "d" attribute, read into
// commands and traced onto a Rasterizer under an affine transform. Nothing here
// raises: malformed data gives whatever part of it can be read.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "codecs/raster.h"

namespace qm::codecs {

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f), as SVG's matrix().
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

Affine identityAffine();
Affine makeAffine(double a, double b, double c, double d, double e, double f);
Affine scaleAffine(double s);
struct AffinePoint {
  double x, y;
};
AffinePoint applyAffine(const Affine& m, double x, double y);
// m·n: applies n first, then m.
Affine multiplyAffine(const Affine& m, const Affine& n);

struct PathCommand {
  std::uint8_t letter = 0;  // as written, any ASCII letter
  std::vector<double> numbers;
};

// One cubic piece; it starts where the previous one ended.
struct CubicSegment {
  double c1x, c1y, c2x, c2y, x, y;
};

struct ArcEllipse {
  double cx, rx, cosPhi, ry, sinPhi, cy;
};

struct EllipsePoint {
  double x, y, dx, dy;  // the point and its derivative by the angle
};

std::vector<PathCommand> parsePathData(std::string_view text);
void tracePath(Rasterizer& r, std::string_view text, const Affine& m);

std::vector<CubicSegment> arcToCubics(double x1, double y1, double rx, double ry, double angle, bool largeArc,
                                      bool sweep, double x2, double y2);
EllipsePoint ellipseAt(double angle, const ArcEllipse& e);
double vectorAngle(double ux, double uy, double vx, double vy);

// A whole decimal token ("-1.5e3", "2.", ".5") to the nearest double; values
// beyond the double range become ±infinity or ±0 as a correctly rounded
// conversion gives them. No value when the token is not of that form.
std::optional<double> decimalToDouble(std::string_view token);

}  // namespace qm::codecs
