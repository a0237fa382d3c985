/*
 * Draws the small line icons of the user interface from shapes given in a unit box, so one design
 * serves any size. drawIcon fits a square into the target rectangle, fills an IconPainter with its
 * origin, side, colour and stroke, and hands it to design, which picks the shapes for the kind.
 * The painter's methods scale positions and radii by the side, but take line widths as they are,
 * already in output units.
 */
#include "ui/icons.h"

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace qm::ui {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Renderer;

namespace {

// Maps the unit box (0,0 top left, 1,1 bottom right) onto the icon's square.
struct IconPainter {
  double x = 0, side = 0, y = 0;
  Renderer* renderer = nullptr;
  Color colour;
  double stroke = 1;
  std::vector<Point> points;  // unit-box points gathered by arcs

  Point map(Point p) const { return {x + p.x * side, y + p.y * side}; }

  void line(Point p, Point q, double width) { platform::drawLine(*renderer, map(p), map(q), width, colour); }
  void ring(Point c, double r, double width) {
    Point m = map(c);
    platform::strokeCircle(*renderer, m.x, m.y, r * side, width, colour);
  }
  void outlineBox(double u, double v, double w, double h, double width) {
    Point m = map({u, v});
    platform::strokeRoundRect(*renderer, Rect{m.x, m.y, w * side, h * side}, 0.04 * side, width, colour);
  }
  void filledBox(double u, double v, double w, double h) {
    Point m = map({u, v});
    platform::fillRoundRect(*renderer, Rect{m.x, m.y, w * side, h * side}, 0.03 * side, colour);
  }
  void polyline(std::span<const Point> pts, bool closed, double width) {
    // The points are mapped into a copy, so callers can pass constant unit-box arrays.
    std::vector<Point> mapped;
    mapped.reserve(pts.size());
    for (const Point& p : pts) mapped.push_back(map(p));
    platform::drawPolyline(*renderer, mapped, width, colour, closed);
  }
};

// iconName indexes this table by the kind's value, so the order must follow IconKind. A kind added
// without a name here would get an empty string.
constexpr std::array<std::string_view, icKindCount> kNames = {
    "icNone",  "icUndo",  "icRedo",  "icCut",         "icCopy",         "icPaste",       "icDelete",     "icPlus",
    "icMinus", "icClose", "icCheck", "icChevronDown", "icChevronRight", "icChevronUp", "icChevronLeft",
};

// The hook of undo and redo: 11 points on a circle of radius 0.17, from its
// top round one side to its bottom.
std::vector<Point> hook(double cu, double direction) {
  std::vector<Point> pts;
  for (int i = 0; i <= 10; ++i) {
    // With y pointing down, -pi / 2 is the top of the circle. Direction 1 passes the right side
    // and -1 the left. For cu = 0.6 and direction 1 the arc starts at (0.6, 0.45), just where the
    // shaft of the undo arrow ends, passes (0.77, 0.62) and ends at (0.6, 0.79).
    double a = -std::numbers::pi / 2 + direction * i * std::numbers::pi / 10;
    pts.push_back({cu + 0.17 * std::cos(a), 0.62 + 0.17 * std::sin(a)});
  }
  return pts;
}

void chevron(IconPainter& p, Point a, Point b, Point c) {
  const Point pts[] = {a, b, c};
  p.polyline(pts, false, 1.4 * p.stroke);
}

// Coordinates are in the unit box. Icons made of few strokes use a multiple of the stroke width to
// look as heavy as the denser ones.
void design(IconPainter& p, IconKind kind) {
  const double s = p.stroke;
  switch (kind) {
    case icUndo:
      p.line({0.2, 0.45}, {0.6, 0.45}, s);
      p.line({0.2, 0.45}, {0.38, 0.27}, s);
      p.line({0.2, 0.45}, {0.38, 0.63}, s);
      p.polyline(hook(0.6, 1), false, s);
      break;
    case icRedo:
      p.line({0.8, 0.45}, {0.4, 0.45}, s);
      p.line({0.8, 0.45}, {0.62, 0.27}, s);
      p.line({0.8, 0.45}, {0.62, 0.63}, s);
      p.polyline(hook(0.4, -1), false, s);
      break;
    case icCut:
      p.ring({0.3, 0.75}, 0.13, s);
      p.ring({0.7, 0.75}, 0.13, s);
      p.line({0.38, 0.65}, {0.75, 0.12}, s);
      p.line({0.62, 0.65}, {0.25, 0.12}, s);
      break;
    case icCopy:
      p.outlineBox(0.15, 0.15, 0.5, 0.55, s);
      p.outlineBox(0.35, 0.33, 0.5, 0.55, s);
      break;
    case icPaste:
      p.outlineBox(0.18, 0.2, 0.55, 0.65, s);
      p.filledBox(0.33, 0.12, 0.25, 0.14);
      p.outlineBox(0.42, 0.42, 0.45, 0.48, s);
      break;
    case icDelete: {
      p.line({0.2, 0.25}, {0.8, 0.25}, s);
      p.line({0.4, 0.25}, {0.4, 0.14}, s);
      p.line({0.4, 0.14}, {0.6, 0.14}, s);
      p.line({0.6, 0.14}, {0.6, 0.25}, s);
      // Closed, so the can's top edge lies on the lid line at 0.25, and the sides taper towards
      // the bottom.
      const Point can[] = {{0.26, 0.25}, {0.74, 0.25}, {0.68, 0.88}, {0.32, 0.88}};
      p.polyline(can, true, s);
      p.line({0.43, 0.38}, {0.45, 0.75}, s);
      p.line({0.57, 0.38}, {0.55, 0.75}, s);
      break;
    }
    case icPlus:
      p.line({0.2, 0.5}, {0.8, 0.5}, 1.3 * s);
      p.line({0.5, 0.2}, {0.5, 0.8}, 1.3 * s);
      break;
    case icMinus:
      p.line({0.2, 0.5}, {0.8, 0.5}, 1.3 * s);
      break;
    case icClose:
      p.line({0.25, 0.25}, {0.75, 0.75}, 1.3 * s);
      p.line({0.75, 0.25}, {0.25, 0.75}, 1.3 * s);
      break;
    case icCheck: {
      const Point pts[] = {{0.18, 0.52}, {0.4, 0.74}, {0.82, 0.3}};
      p.polyline(pts, false, 1.6 * s);
      break;
    }
    case icChevronDown:
      chevron(p, {0.25, 0.38}, {0.5, 0.63}, {0.75, 0.38});
      break;
    case icChevronUp:
      chevron(p, {0.25, 0.62}, {0.5, 0.37}, {0.75, 0.62});
      break;
    case icChevronRight:
      chevron(p, {0.38, 0.25}, {0.63, 0.5}, {0.38, 0.75});
      break;
    case icChevronLeft:
      chevron(p, {0.62, 0.25}, {0.37, 0.5}, {0.62, 0.75});
      break;
    // A kind without a design draws nothing.
    default:
      break;
  }
}

}  // namespace

double iconStroke(double side, double weight) {
  // The stroke grows with the icon once 0.085 * side passes 1, at a side of about 11.8, and never
  // gets thinner than weight. At weight 1, a side of 24 gives 2.04 and a side of 10 gives 1.
  const double f = 0.085 * side;
  return f > 1 ? weight * f : weight;
}

void drawIcon(Renderer& r, IconKind kind, const Rect& rect, Color colour, double weight) {
  if (kind == icNone || kind >= icKindCount) return;
  IconPainter p;
  p.side = std::isnan(rect.h) ? rect.w : std::min(rect.w, rect.h);
  // Centres the square in the rectangle: at 40 by 24 the side is 24, x moves right by 8 and y
  // stays.
  p.x = rect.x + (rect.w - p.side) / 2;
  p.y = rect.y + (rect.h - p.side) / 2;
  p.renderer = &r;
  p.colour = colour;
  p.stroke = iconStroke(p.side, weight);
  design(p, kind);
}

std::string_view iconName(IconKind kind) {
  // An out-of-range kind gives an empty view; the other results point to string literals, so
  // callers may keep them.
  if (kind >= icKindCount) return {};
  return kNames[kind];
}

}  // namespace qm::ui
