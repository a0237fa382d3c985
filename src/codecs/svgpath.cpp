// SVG path data.
//
// Invariants:
// - Tokenising never fails: every byte is either part of a letter, part of a
//   number token, or skipped, and the scan always moves forward.
// - Numbers are context-free except an arc's two flags, which the path
//   grammar makes single characters so that they may be packed together.
// - Relative offsets, reflections and arcs are worked out in path space; only
//   the points handed to the rasteriser pass through the transform.
// - Values may be huge or not numbers ("1e999"); they flow through as doubles
//   and the rasteriser drops pieces that are not finite, so nothing here
//   converts a double to an integer except the arc's piece count, which is
//   clamped first.
#include "codecs/svgpath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace qm::codecs {

// Empty braces take Affine's member defaults, a = d = 1 and the rest 0, so the identity depends on
// those defaults staying as they are.
Affine identityAffine() { return {}; }
Affine makeAffine(double a, double b, double c, double d, double e, double f) { return {a, b, c, d, e, f}; }
Affine scaleAffine(double s) { return {s, 0, 0, s, 0, 0}; }

AffinePoint applyAffine(const Affine& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// The last two sums carry n's offset through m before adding m's own. With m doubling and n moving
// by (5, 0), e is 2·5 + 0 = 10, so x = 1 goes to 12, the same as 2·(1 + 5).
Affine multiplyAffine(const Affine& m, const Affine& n) {
  return {m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d,       m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Checks the token's form by hand before converting, and notes its magnitude on the way, because
// std::from_chars reports overflow and underflow with the same error.
std::optional<double> decimalToDouble(std::string_view token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  // The conversion starts after the sign, since std::from_chars refuses a leading plus; the sign
  // is put back at the end.
  const std::size_t body = i;
  // Decimal magnitude of the first significant digit, for values out of range.
  long long leadingExp = 0;
  bool significant = false, anyDigit = false;
  for (; i < token.size() && isDigit(token[i]); ++i) {
    anyDigit = true;
    if (significant || token[i] != '0') {
      significant = true;
      // Counts the whole digits from the first nonzero one: "123" gives 3. Zeros right after the
      // point count downwards instead, so "0.5" gives 0 and "0.001" gives -2. The value before its
      // exponent is thus below 10 to this power and at least a tenth of that.
      ++leadingExp;
    }
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && isDigit(token[i]); ++i) {
      anyDigit = true;
      if (!significant) {
        if (token[i] != '0') significant = true;
        else --leadingExp;
      }
    }
  }
  if (!anyDigit) return std::nullopt;
  long long exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) expNegative = token[i++] == '-';
    if (i >= token.size() || !isDigit(token[i])) return std::nullopt;
    // The cap keeps a very long run of exponent digits from overflowing the integer, and is still
    // far outside what a double can hold.
    for (; i < token.size() && isDigit(token[i]); ++i) exponent = std::min(exponent * 10 + (token[i] - '0'), 1000000000LL);
    if (expNegative) exponent = -exponent;
  }
  // The token must be used up, so "1.5px" has no value here; callers cut the number out first.
  if (i != token.size()) return std::nullopt;

  double value = 0;
  const char* first = token.data() + body;
  const char* last = token.data() + token.size();
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // "12e-400" has 2 - 400 = -398 and becomes 0, while "0.001e400" has -2 + 400 = 398 and becomes
    // infinity.
    value = significant && leadingExp + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != last) {
    return std::nullopt;
  }
  // Negating after the conversion keeps the sign of zero, so "-0" and a tiny negative value give
  // -0.
  return negative ? -value : value;
}

// ---------------------------------------------------------------------------
// Tokenising

std::vector<PathCommand> parsePathData(std::string_view text) {
  std::vector<PathCommand> out;
  std::optional<PathCommand> open;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char ch = text[i];
    // An exponent's e never arrives here after a number, because the number scan below takes it
    // in; a letter met here starts a command whether or not SVG knows it.
    if (isLetter(ch)) {
      if (open) out.push_back(std::move(*open));
      open = PathCommand{static_cast<std::uint8_t>(ch), {}};
      ++i;
      continue;
    }
    if (!(ch == '+' || ch == '-' || ch == '.' || isDigit(ch))) {
      ++i;
      continue;
    }
    // An arc's flags are the single characters 0 and 1 and may touch what
    // follows ("a7 7 0 100 14" is the flags 1 and 0, then 0 and 14;
    // "01.5.5" is 0, 1, .5 and .5). Any other flag text ("-1", "2") is read
    // as a number, and any value but 0 is true.
    if (open && (open->letter == 'A' || open->letter == 'a') && (ch == '0' || ch == '1')) {
      // An arc takes seven numbers, and one letter may carry several arcs, so the position is
      // counted modulo 7. Places 3 and 4 are the flags.
      const std::size_t slot = open->numbers.size() % 7;
      if (slot == 3 || slot == 4) {
        open->numbers.push_back(ch == '1' ? 1.0 : 0.0);
        ++i;
        continue;
      }
    }
    const std::size_t start = i;
    std::size_t j = i;
    if (text[j] == '+' || text[j] == '-') ++j;
    bool point = false;
    while (j < n && (isDigit(text[j]) || text[j] == '.')) {
      if (text[j] == '.') {
        // A second point starts a new number, as a sign does: "1.5.5" is 1.5 and .5, and "10-5" is
        // 10 and -5.
        if (point) break;
        point = true;
      }
      ++j;
    }
    const std::size_t mantissaEnd = j;
    bool marker = false, expSign = false;
    std::size_t expDigits = 0;
    if (j < n && (text[j] == 'e' || text[j] == 'E')) {
      marker = true;
      ++j;
      if (j < n && (text[j] == '+' || text[j] == '-')) {
        expSign = true;
        ++j;
      }
      while (j < n && isDigit(text[j])) {
        ++j;
        ++expDigits;
      }
    }

    std::optional<double> value;
    const std::string_view mantissa = text.substr(start, mantissaEnd - start);
    const bool mantissaDigits = std::any_of(mantissa.begin(), mantissa.end(), isDigit);
    const bool loneSign = mantissa.size() == 1 && (mantissa[0] == '+' || mantissa[0] == '-');
    // A lone sign, or a number broken off after its exponent's sign such as "5e-", adds nothing to
    // the command, though its characters are still passed over.
    if (loneSign || (marker && expSign && expDigits == 0)) {
      value = std::nullopt;
    } else if (!mantissaDigits) {
      value = 0.0;  // "." or "-.": a point without digits reads as 0
    } else if (marker && expDigits == 0) {
      value = decimalToDouble(mantissa);  // a dangling exponent marker is ignored
    } else {
      value = decimalToDouble(text.substr(start, j - start));
    }
    // Numbers before the first letter have no command to belong to and are dropped.
    if (value && open) open->numbers.push_back(*value);
    // j is past start for each token that can begin here; the maximum states outright that the
    // loop cannot stand still.
    i = std::max(j, start + 1);
  }
  if (open) out.push_back(std::move(*open));
  return out;
}

// ---------------------------------------------------------------------------
// Arcs

double vectorAngle(double ux, double uy, double vx, double vy) {
  const double dot = ux * vx + uy * vy;
  const double len = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
  double a = std::acos(std::clamp(dot / (len + 1e-12), -1.0, 1.0));
  if (ux * vy - uy * vx < 0) a = -a;
  return a;
}

// Takes the point (rx·cos t, ry·sin t) on the upright ellipse, turns it by phi and moves it to the
// centre. The derivative is turned alike but has no centre term. On an ellipse that is not a
// circle, t is this parameter and generally not the direction in which the point lies.
EllipsePoint ellipseAt(double t, const ArcEllipse& e) {
  const double ct = std::cos(t), st = std::sin(t);
  return {e.cx + e.rx * e.cosPhi * ct - e.ry * e.sinPhi * st, e.cy + e.rx * e.sinPhi * ct + e.ry * e.cosPhi * st,
          -e.rx * e.cosPhi * st - e.ry * e.sinPhi * ct, -e.rx * e.sinPhi * st + e.ry * e.cosPhi * ct};
}

std::vector<CubicSegment> arcToCubics(double x1, double y1, double rx, double ry, double angle, bool largeArc,
                                      bool sweep, double x2, double y2) {
  // Coinciding ends fix no ellipse, so the arc is left out; shapeToPath therefore draws a circle
  // as two arcs.
  if (x1 == x2 && y1 == y2) return {};
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // A straight line written as a cubic, with its handles on its own two ends, so callers need no
  // separate case.
  if (rx == 0 || ry == 0) return {{x1, y1, x2, y2, x2, y2}};
  const double phi = angle * M_PI / 180;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx = (x1 - x2) * 0.5, dy = (y1 - y2) * 0.5;
  // Half the chord, turned into the ellipse's own axes. In this frame the chord's midpoint is the
  // origin and the two ends are (x1p, y1p) and its opposite.
  const double x1p = cosPhi * dx + sinPhi * dy;
  const double y1p = cosPhi * dy - sinPhi * dx;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  // Radii too small to reach both ends grow together until they just do. Ends 20 apart with both
  // radii 5 give lambda = 100/25 = 4, so each radius doubles to 10.
  if (lambda > 1) {
    const double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  double num = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
  // After such growth the exact result is 0, and rounding may put it slightly below, where the
  // square root would give a NaN.
  if (num < 0) num = 0;
  double coef = std::sqrt(num / (rx2 * y1p * y1p + ry2 * x1p * x1p + 1e-12));
  // Two ellipses of this size pass through both ends, with centres on opposite sides of the chord;
  // the flags choose one by this sign.
  if (largeArc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  // The centre is turned back into path axes and moved by the chord's midpoint. The values follow
  // ArcEllipse's field order, where cy comes last.
  ArcEllipse e{cosPhi * cxp - sinPhi * cyp + (x1 + x2) * 0.5, rx, cosPhi, ry, sinPhi,
               sinPhi * cxp + cosPhi * cyp + (y1 + y2) * 0.5};
  // The start and end seen from the centre, each axis divided by its radius, so the angles are
  // measured on a unit circle.
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = vectorAngle(1, 0, ux, uy);
  double delta = vectorAngle(ux, uy, vx, vy);
  // vectorAngle gives the shorter way round, while the sweep flag fixes the direction. With sweep
  // set, -π/2 becomes 3π/2; without it, π/2 becomes -3π/2.
  if (!sweep && delta > 0) delta -= 2 * M_PI;
  if (sweep && delta < 0) delta += 2 * M_PI;

  // At most four quarter turns; clamped as a float so a NaN cannot reach the
  // conversion.
  double pieces = std::ceil(std::fabs(delta) / (M_PI / 2) - 1e-6);
  // Written as a negation because comparisons with a NaN are false, so a NaN ends up as one piece
  // too.
  if (!(pieces >= 1)) pieces = 1;
  if (pieces > 4) pieces = 4;
  const int n = static_cast<int>(pieces);
  const double step = delta / n;
  const double tanHalf = std::tan(step / 2);
  // The handle length as a factor of the derivative, about 0.549 for a quarter turn. It takes its
  // sign from the step, so a backward arc gets its handles pointing backward.
  const double alpha = std::sin(step) * (std::sqrt(4 + 3 * tanHalf * tanHalf) - 1) / 3;
  std::vector<CubicSegment> out;
  out.reserve(n);
  double ta = theta1;
  for (int i = 0; i < n; ++i) {
    const double tb = ta + step;
    const EllipsePoint pa = ellipseAt(ta, e), pb = ellipseAt(tb, e);
    // The first handle goes forward along the tangent at the piece's start and the second goes
    // back from its end, so neighbouring pieces join smoothly.
    out.push_back({pa.x + alpha * pa.dx, pa.y + alpha * pa.dy, pb.x - alpha * pb.dx, pb.y - alpha * pb.dy, pb.x, pb.y});
    ta = tb;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tracing

namespace {

// The state carried from one command to the next, all in path space: the current point, the start
// of the subpath and the last control point. prev holds the last command as a capital and tells
// whether that control point may be reflected.
struct Tracer {
  Rasterizer& r;
  const Affine& m;
  double curX = 0, curY = 0, startX = 0, startY = 0, ctrlX = 0, ctrlY = 0;
  char prev = ' ';

  // Both ends are transformed only for the rasteriser; the current point stays untransformed,
  // since later relative offsets are added to it.
  void line(double x, double y) {
    const AffinePoint a = applyAffine(m, curX, curY), b = applyAffine(m, x, y);
    addLine(r, a.x, a.y, b.x, b.y);
    curX = x;
    curY = y;
  }
  void quad(double qx, double qy, double x, double y) {
    const AffinePoint a = applyAffine(m, curX, curY), q = applyAffine(m, qx, qy), b = applyAffine(m, x, y);
    addQuad(r, a.x, a.y, q.x, q.y, b.x, b.y);
    curX = x;
    curY = y;
  }
  // Leaves the current point alone, so an arc can chain its pieces from a start of its own; cubic
  // moves the point afterwards.
  void cubicFrom(double sx, double sy, double c1x, double c1y, double c2x, double c2y, double x, double y) {
    const AffinePoint a = applyAffine(m, sx, sy), p = applyAffine(m, c1x, c1y), q = applyAffine(m, c2x, c2y),
                      b = applyAffine(m, x, y);
    addCubic(r, a.x, a.y, p.x, p.y, q.x, q.y, b.x, b.y);
  }
  void cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    cubicFrom(curX, curY, c1x, c1y, c2x, c2y, x, y);
    curX = x;
    curY = y;
  }

  void run(const PathCommand& cmd) {
    const char letter = static_cast<char>(cmd.letter);
    const bool rel = letter >= 'a' && letter <= 'z';
    const char up = rel ? static_cast<char>(letter - 'a' + 'A') : letter;
    const std::vector<double>& v = cmd.numbers;
    // Whole division drops an unfinished group at the end: "L 1 2 3" draws to (1, 2) and ignores
    // the 3.
    auto groups = [&](std::size_t size) { return size ? v.size() / size : 0; };
    // Offsets of a relative segment are taken from the point where it starts.
    const auto ax = [&](double x) { return rel ? curX + x : x; };
    const auto ay = [&](double y) { return rel ? curY + y : y; };

    switch (up) {
      case 'M':
        for (std::size_t g = 0; g < groups(2); ++g) {
          const double x = ax(v[2 * g]), y = ay(v[2 * g + 1]);
          // Only the first pair moves and opens a subpath; further pairs are lines. "m 10 10 5 0"
          // moves to (10, 10) and draws to (15, 10).
          if (g == 0) {
            curX = startX = x;
            curY = startY = y;
          } else {
            line(x, y);
          }
        }
        break;
      case 'L':
        for (std::size_t g = 0; g < groups(2); ++g) line(ax(v[2 * g]), ay(v[2 * g + 1]));
        break;
      case 'H':
        for (double x : v) line(ax(x), curY);
        break;
      case 'V':
        for (double y : v) line(curX, ay(y));
        break;
      case 'C':
        for (std::size_t g = 0; g < groups(6); ++g) {
          const double* p = &v[6 * g];
          // All points of the segment are worked out before the curve is drawn, because drawing
          // moves the current point that ax and ay measure from.
          const double x1 = ax(p[0]), y1 = ay(p[1]), x2 = ax(p[2]), y2 = ay(p[3]), x = ax(p[4]), y = ay(p[5]);
          cubic(x1, y1, x2, y2, x, y);
          ctrlX = x2;
          ctrlY = y2;
        }
        break;
      case 'S':
        for (std::size_t g = 0; g < groups(4); ++g) {
          const double* p = &v[4 * g];
          double x1 = curX, y1 = curY;
          // Mirrors the last control point through the current point: at (10, 0) with a control at
          // (8, 3) it gives (12, -3). After any command but a cubic curve, the first handle stays
          // on the current point.
          if (prev == 'C' || prev == 'S') {
            x1 = 2 * curX - ctrlX;
            y1 = 2 * curY - ctrlY;
          }
          const double x2 = ax(p[0]), y2 = ay(p[1]), x = ax(p[2]), y = ay(p[3]);
          cubic(x1, y1, x2, y2, x, y);
          ctrlX = x2;
          ctrlY = y2;
          // Set within the loop so that the second group of one command reflects the first, even
          // when a different command came before.
          prev = 'S';
        }
        // Returns past the shared assignment below, so a command without a full group leaves prev
        // as it was.
        return;
      case 'Q':
        for (std::size_t g = 0; g < groups(4); ++g) {
          const double* p = &v[4 * g];
          const double x1 = ax(p[0]), y1 = ay(p[1]), x = ax(p[2]), y = ay(p[3]);
          quad(x1, y1, x, y);
          ctrlX = x1;
          ctrlY = y1;
        }
        break;
      case 'T':
        for (std::size_t g = 0; g < groups(2); ++g) {
          double x1 = curX, y1 = curY;
          if (prev == 'Q' || prev == 'T') {
            x1 = 2 * curX - ctrlX;
            y1 = 2 * curY - ctrlY;
          }
          const double x = ax(v[2 * g]), y = ay(v[2 * g + 1]);
          quad(x1, y1, x, y);
          // The mirrored point becomes the control that the next group mirrors in turn, so a run
          // of these carries on from the first control.
          ctrlX = x1;
          ctrlY = y1;
          prev = 'T';
        }
        return;
      case 'A':
        for (std::size_t g = 0; g < groups(7); ++g) {
          const double* p = &v[7 * g];
          const double x = ax(p[5]), y = ay(p[6]);
          double sx = curX, sy = curY;
          for (const CubicSegment& s : arcToCubics(curX, curY, p[0], p[1], p[2], p[3] != 0, p[4] != 0, x, y)) {
            cubicFrom(sx, sy, s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
            sx = s.x;
            sy = s.y;
          }
          // Takes the end as written and not the last piece's computed end, so rounding in the arc
          // does not build up over later relative commands.
          curX = x;
          curY = y;
        }
        break;
      case 'Z':
        // Also makes the subpath's start the current point, so a relative command after the close
        // is measured from there.
        line(startX, startY);
        break;
      default:
        return;  // not a path command: skipped with its numbers
    }
    prev = up;
  }
};

}  // namespace

// A fresh Tracer for each path starts at (0, 0) with nothing to reflect, so a leading relative
// move is measured from the origin and nothing carries over between shapes.
void tracePath(Rasterizer& r, std::string_view text, const Affine& m) {
  Tracer t{r, m};
  for (const PathCommand& cmd : parsePathData(text)) t.run(cmd);
}

}  // namespace qm::codecs
