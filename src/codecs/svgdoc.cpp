// SVG documents to coverage masks.
//
// Invariants:
// - The XML parser never expands entities declared in a document type
//   declaration (pugixml does not read them at all), so a small document
//   cannot grow into a large one.
// - The element tree is walked with an explicit stack, so nesting depth costs
//   heap, not call stack.
// - Each filled shape gets its own rasteriser, accumulated and merged into the
//   canvas by maximum, then freed: memory stays at one canvas and one
//   rasteriser whatever the number of shapes, and shapes never erase each
//   other.
#include "codecs/svgdoc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "base/checked.h"

namespace qm::codecs {

namespace {

// parseTransform repeats this set with a comma added, so a change here belongs there too.
constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// The result is a view into the caller's text and lives no longer than that text. Text made only
// of trimmed characters gives an empty view.
std::string_view strip(std::string_view s, std::string_view chars = kWhitespace) {
  const std::size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length counts characters of the source text, sign and underscores included, so a caller can
// step on by it: "1_000" gives 1000 with length 5.
struct NumberRead {
  double value;
  std::size_t length;
};

// Reads a decimal number at `pos` as far as it goes: sign, digits (single
// underscores between digits allowed), point, digits, exponent; or the words
// inf, infinity and nan in any case. An exponent letter must be followed by a
// digit (after an optional sign), else nothing is read, unless the letter is
// the text's last character, which is then ignored.
std::optional<NumberRead> readNumber(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size();
  std::size_t i = pos;
  // Collects the number without its underscores, in the form decimalToDouble accepts; that
  // function takes no underscore and would refuse the whole token.
  std::string clean;
  if (i < n && (s[i] == '+' || s[i] == '-')) clean += s[i++];
  const bool negative = !clean.empty() && clean[0] == '-';
  // Compares without moving i, which is why the returns below add the word's length themselves.
  // Setting bit 0x20 turns an ASCII capital into its small letter, so w must be given in small
  // letters.
  auto word = [&](std::string_view w) {
    if (n - i < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if ((s[i + k] | 0x20) != w[k]) return false;
    return true;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The longer word is tried first: "infinity" also starts with "inf", and would otherwise count
  // as three characters read instead of eight.
  if (word("infinity")) return NumberRead{negative ? -inf : inf, i + 8 - pos};
  if (word("inf")) return NumberRead{negative ? -inf : inf, i + 3 - pos};
  if (word("nan")) return NumberRead{std::numeric_limits<double>::quiet_NaN(), i + 3 - pos};

  auto digits = [&] {
    std::size_t count = 0;
    while (i < n) {
      if (isDigit(s[i])) {
        clean += s[i++];
        // An underscore is stepped over only between two digits, so "1__0" stops after the 1 and
        // "5_" leaves the underscore unread.
        ++count;
      } else if (s[i] == '_' && count > 0 && i + 1 < n && isDigit(s[i + 1])) {
        ++i;
      } else {
        break;
      }
    }
    return count;
  };
  const std::size_t whole = digits();
  std::size_t fraction = 0;
  // A point needs a digit on at least one side: "5." and ".5" are numbers, while a point alone
  // stays unread and leads to the empty result below.
  if (i < n && s[i] == '.' && (whole > 0 || (i + 1 < n && isDigit(s[i + 1])))) {
    clean += s[i++];
    fraction = digits();
  }
  if (whole + fraction == 0) return std::nullopt;
  if (i < n && (s[i] == 'e' || s[i] == 'E') && i + 1 < n) {
    std::size_t k = i + 1;
    if (s[k] == '+' || s[k] == '-') ++k;
    if (k >= n || !isDigit(s[k])) return std::nullopt;
    clean += 'e';
    if (s[i + 1] == '-') clean += '-';
    i = k;
    digits();
  }
  // The sign and exponent go along in clean, so values out of range come back as infinity or zero,
  // as decimalToDouble decides, and not as a failure.
  const std::optional<double> v = decimalToDouble(clean);
  if (!v) return std::nullopt;
  return NumberRead{*v, i - pos};
}

// Writes the shortest text that reads back as the same double, so a shape loses no precision on
// its way through path text. Large or tiny values may take exponent form, such as 1e+20, which
// parsePathData reads as one number.
std::string formatNumber(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The match is exact and case-sensitive. renderSvgNode tests it before it looks at children, so a
// listed tag hides its whole subtree, including shapes that would be drawn elsewhere.
bool skippedTag(std::string_view tag) {
  static constexpr std::string_view kSkipped[] = {
      "defs",    "mask",   "desc",    "title",    "style",          "symbol",
      "marker",  "pattern", "clipPath", "metadata", "linearGradient", "radialGradient"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), tag) != std::end(kSkipped);
}

}  // namespace

// ---------------------------------------------------------------------------
// Attribute values

std::vector<double> parseNumberList(std::string_view text) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '+' || c == '-' || c == '.' || isDigit(c)) {
      if (const auto r = readNumber(text, i)) {
        out.push_back(r->value);
        i += r->length;
        continue;
      }
    }
    ++i;
  }
  return out;
}

// A missing attribute reads as empty text in pugixml and so gives the fallback, as does text that
// does not start with a number. What follows the number is ignored: "120px" gives 120.
double attrNumber(const pugi::xml_node& element, const char* name, double fallback) {
  const std::string_view text = strip(element.attribute(name).value());
  if (text.empty()) return fallback;
  const auto r = readNumber(text, 0);
  return r ? r->value : fallback;
}

// The attribute of that name wins over the style list, and within the list the first declaration
// of the name wins. An empty result means "not set", which callers rely on to fall back to an
// inherited or default value.
std::string svgProperty(const pugi::xml_node& element, std::string_view name) {
  const std::string key(name);
  const std::string_view direct = strip(element.attribute(key.c_str()).value());
  if (!direct.empty()) return std::string(direct);
  std::string_view style = element.attribute("style").value();
  while (true) {
    const std::size_t semi = style.find(';');
    // When no semicolon is left, semi is npos and the piece is the whole rest, so a last
    // declaration without a closing semicolon is read too.
    const std::string_view piece = style.substr(0, semi);
    const std::size_t colon = piece.find(':');
    if (colon != std::string_view::npos && strip(piece.substr(0, colon)) == name)
      return std::string(strip(piece.substr(colon + 1)));
    if (semi == std::string_view::npos) break;
    style.remove_prefix(semi + 1);
  }
  return {};
}

// Multiplies the functions from left to right, so the rightmost one acts on a point first:
// "translate(10,0) scale(2)" takes x = 3 to 2·3 + 10 = 16. An unknown name or too few numbers
// counts as the identity, and an unclosed parenthesis ends the list with what was read before it.
Affine parseTransform(std::string_view text) {
  Affine result = identityAffine();
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t open = text.find('(', p);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find(')', open);
    if (close == std::string_view::npos) break;
    // Commas between functions end up in front of the next name, so they are trimmed along with
    // the spaces.
    const std::string_view name = strip(text.substr(p, open - p), " \t\n\v\f\r,");
    const std::vector<double> v = parseNumberList(text.substr(open + 1, close - open - 1));
    Affine t = identityAffine();
    if (name == "translate" && !v.empty()) {
      t = {1, 0, 0, 1, v[0], v.size() >= 2 ? v[1] : 0.0};
    } else if (name == "scale" && !v.empty()) {
      // One number scales both axes; translate above takes a missing second number as 0 instead.
      t = {v[0], 0, 0, v.size() >= 2 ? v[1] : v[0], 0, 0};
    } else if (name == "rotate" && !v.empty()) {
      const double a = v[0] * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
      t = {cs, sn, -sn, cs, 0, 0};
      if (v.size() >= 3) {
        // Turns about the point (v[1], v[2]): the rightmost factor moves that point to the origin,
        // the rotation follows, and the leftmost factor moves it back.
        t = multiplyAffine(multiplyAffine({1, 0, 0, 1, v[1], v[2]}, t), {1, 0, 0, 1, -v[1], -v[2]});
      }
    } else if (name == "skewX" && !v.empty()) {
      t = {1, 0, std::tan(v[0] * M_PI / 180), 1, 0, 0};
    } else if (name == "skewY" && !v.empty()) {
      t = {1, std::tan(v[0] * M_PI / 180), 0, 1, 0, 0};
    } else if (name == "matrix" && v.size() >= 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    result = multiplyAffine(result, t);
    p = close + 1;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Shapes

std::string shapeToPath(const pugi::xml_node& element) {
  const std::string_view tag = element.name();
  auto num = [&](const char* name, double fallback = 0) { return attrNumber(element, name, fallback); };
  std::string out;
  auto put = [&](std::string_view cmd, std::initializer_list<double> values) {
    out += cmd;
    for (double v : values) {
      out += ' ';
      out += formatNumber(v);
    }
    out += ' ';
  };

  if (tag == "path") return element.attribute("d").value();
  if (tag == "rect") {
    const double x = num("x"), y = num("y"), w = num("width"), h = num("height");
    if (w <= 0 || h <= 0) return {};
    // -1 stands for "not given", and a negative radius in the file is treated the same way. A
    // missing radius copies the other before either is limited to half its side: width 10, height
    // 40 and rx 8 give ry 8, then rx 5 and ry 8. Limiting first would make ry 5.
    double rx = num("rx", -1), ry = num("ry", -1);
    if (rx < 0 && ry < 0) {
      rx = ry = 0;
    } else if (rx < 0) {
      rx = ry;
    } else if (ry < 0) {
      ry = rx;
    }
    // A half side that is not a number leaves its radius as it was.
    if (w / 2 < rx) rx = w / 2;
    if (h / 2 < ry) ry = h / 2;
    if (rx <= 0 || ry <= 0) {
      put("M", {x, y});
      put("h", {w});
      put("v", {h});
      put("h", {-w});
      out += 'z';
      return out;
    }
    const double iw = w - 2 * rx, ih = h - 2 * ry;
    // Starts just right of the top left corner and goes round by the top, right, bottom and left
    // sides, with a quarter arc after each. The steps are relative and cancel out, so the outline
    // ends where it began.
    put("M", {x + rx, y});
    put("h", {iw});
    put("a", {rx, ry, 0, 0, 1, rx, ry});
    put("v", {ih});
    put("a", {rx, ry, 0, 0, 1, -rx, ry});
    put("h", {-iw});
    put("a", {rx, ry, 0, 0, 1, -rx, -ry});
    put("v", {-ih});
    put("a", {rx, ry, 0, 0, 1, rx, -ry});
    out += 'z';
    return out;
  }
  if (tag == "circle" || tag == "ellipse") {
    const double cx = num("cx"), cy = num("cy");
    double rx, ry;
    if (tag == "circle") {
      rx = ry = num("r");
    } else {
      rx = num("rx");
      ry = num("ry");
    }
    if (rx <= 0 || ry <= 0) return {};
    put("M", {cx - rx, cy});
    // Two half turns, from the leftmost point to the rightmost and back, because arcToCubics gives
    // nothing for an arc whose ends coincide.
    put("a", {rx, ry, 0, 1, 0, 2 * rx, 0});
    put("a", {rx, ry, 0, 1, 0, -2 * rx, 0});
    out += 'z';
    return out;
  }
  if (tag == "polygon" || tag == "polyline") {
    const std::vector<double> v = parseNumberList(element.attribute("points").value());
    // At least two points are needed. An odd number at the end is dropped by the loop: five
    // numbers make two points.
    if (v.size() <= 3) return {};
    put("M", {v[0], v[1]});
    for (std::size_t i = 2; i + 1 < v.size(); i += 2) put("L", {v[i], v[i + 1]});
    if (tag == "polygon") out += 'z';
    return out;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Rendering

void renderSvgNode(const pugi::xml_node& node, const Affine& transform, const std::string& inheritedFill,
                   SvgTarget& target) {
  // A node waiting to be drawn, with what its parent hands down: the product of the transforms
  // above it and the fill in force there.
  struct Pending {
    pugi::xml_node node;
    Affine transform;
    std::string fill;
  };
  std::vector<Pending> stack{{node, transform, inheritedFill}};
  // The canvas must already hold a byte for each pixel of a target.size square, as renderSvg
  // arranges; the merge below does not check it.
  SvgCanvas& canvas = *target.canvas;
  while (!stack.empty()) {
    // Taken out by value because pushing children may move the stack's memory, which would leave a
    // reference into it dangling.
    Pending item = std::move(stack.back());
    stack.pop_back();
    const pugi::xml_node& el = item.node;
    if (el.type() != pugi::node_element) continue;
    if (skippedTag(el.name())) continue;

    Affine m = item.transform;
    const char* transformText = el.attribute("transform").value();
    // The element's own transform goes on the right, so it acts on the shape's points before the
    // parents' transforms do.
    if (*transformText) m = multiplyAffine(item.transform, parseTransform(transformText));
    std::string fill = svgProperty(el, "fill");
    if (fill.empty()) fill = item.fill;
    // Leaving here also leaves out the children, which are pushed only at the end of the loop
    // body, so a hidden group hides all it contains.
    if (svgProperty(el, "display") == "none") continue;
    if (svgProperty(el, "visibility") == "hidden") continue;

    const std::string path = shapeToPath(el);
    // Only the word "none" stops a fill; an unset fill is still empty here and is painted. A group
    // without a path reaches the children below just the same.
    if (!path.empty() && fill != "none") {
      Rasterizer r = newRasterizer(target.size, target.size);
      tracePath(r, path, m);
      const base::Bytes shape =
          svgProperty(el, "fill-rule") == "evenodd" ? accumulateEvenOdd(r) : accumulateNonZero(r, 1.0);
      for (std::size_t i = 0; i < shape.size(); ++i) canvas.coverage[i] = std::max(canvas.coverage[i], shape[i]);
      // Set even when the shape left no coverage, for instance outside the canvas; renderSvg then
      // returns a blank mask instead of an empty result.
      canvas.drawn = true;
      destroyRasterizer(r);
    }

    // Children go on the stack last first, so they come off in document order.
    const std::size_t mark = stack.size();
    for (pugi::xml_node child = el.first_child(); child; child = child.next_sibling())
      stack.push_back({child, m, fill});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

// Parses the text, fits the picture's box into the square, then lets renderSvgNode paint into a
// canvas shared through the target. Each early return gives the empty result that means "no
// picture".
base::Bytes renderSvg(std::string_view text, std::int64_t size) {
  if (size <= 0) return {};
  pugi::xml_document doc;
  // parse_default leaves out parse_doctype: declarations are skipped, never
  // expanded.
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto)) return {};
  const pugi::xml_node root = doc.document_element();
  if (!root || std::strcmp(root.name(), "svg") != 0) return {};

  double minX = 0, minY = 0;
  double vw = attrNumber(root, "width", 0), vh = attrNumber(root, "height", 0);
  const std::vector<double> box = parseNumberList(root.attribute("viewBox").value());
  // Only a viewBox of exactly four numbers replaces the width and height; otherwise those two
  // attributes stand, with the origin at 0.
  if (box.size() == 4) {
    minX = box[0];
    minY = box[1];
    vw = box[2];
    vh = box[3];
  }
  if (vw <= 0 || vh <= 0) return {};
  const double sz = static_cast<double>(size);
  const double s = sz / std::max(vw, vh);  // a side that is not a number yields to the other
  // Scales the longer side to the full square and centres the shorter one. A 200 by 100 box at
  // size 64 has s = 0.32, so it is 64 wide and 32 high and moves down by (64 - 32)·0.5 = 16.
  // Subtracting minX·s and minY·s brings the box's own corner to that place.
  const Affine fit{s, 0, 0, s, (sz - vw * s) * 0.5 - minX * s, (sz - vh * s) * 0.5 - minY * s};

  SvgTarget target{size, std::make_shared<SvgCanvas>()};
  target.canvas->coverage.assign(base::checkedSizeMul(static_cast<std::size_t>(size), static_cast<std::size_t>(size)),
                                 0);
  // The root goes through the same walk as any element, so a transform, fill or display on it
  // applies to the whole picture.
  renderSvgNode(root, fit, std::string(), target);
  if (!target.canvas->drawn) return {};
  return target.canvas->coverage;
}

}  // namespace qm::codecs
