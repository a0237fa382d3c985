/*
 * Reads the texts of the program's switches into numbers, a window size, wheel steps, click points
 * and page or view indices. Wheel and click texts are cut by splitAt, trimmed by stripBlanks and
 * read by the number parsers, which accept only a complete number. Malformed text raises no error
 * here: the result is empty, keeps defaults or lacks the bad piece. The pieces are views into the
 * caller's text, which must outlive them.
 */
#include "base/text.h"
#include "app/switches.h"
#include "platform/desktop.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qm::app {

namespace {

// Gives at least one piece, so pieces[0] always exists: empty text yields one empty piece, and
// "a;;b" yields "a", "" and "b".
std::vector<std::string_view> splitAt(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
  // A plus sign may lead, but not before a minus.
  if (!text.empty() && text.front() == '+') {
    // std::from_chars does not accept a leading plus, so it is removed here. Without the next
    // check "+-5" would then read as -5.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so "12px" is refused; a value too large for 64 bits is
  // reported through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseDecimal(std::string_view text) {
  // A plus sign may lead, but not before a minus.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars also reads "inf" and "nan", which would be useless as coordinates.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string_view stripBlanks(std::string_view text) {
  while (!text.empty() && base::isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && base::isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string envText(const char* name) {
  return platform::environmentVariable(name).value_or("");
}

WindowRequest parseWindowSwitch(std::string_view text) {
  WindowRequest r;
  // With an "x" present splitAt gives at least two pieces, which makes pieces[1] below valid.
  if (text.find('x') == std::string_view::npos) return r;
  const auto pieces = splitAt(text, 'x');
  auto side = [](std::string_view piece) -> std::optional<std::int64_t> {
    auto n = parseWholeNumber(piece);
    if (!n || *n < 1 || *n > kMaxWindowSide) return std::nullopt;
    return n;
  };
  const auto width = side(pieces[0]);
  if (!width) return r;
  // Stored before the height is read: a good width with a bad height keeps the width, while height
  // and maximised stay at their defaults.
  r.width = *width;
  const auto height = side(pieces[1]);
  if (!height) return r;
  r.height = *height;
  r.maximised = false;
  return r;
}

WheelRequest parseWheelSwitch(std::string_view text) {
  WheelRequest r;
  const auto pieces = splitAt(text, '@');
  // "3@100,200" gives 3 steps at x 100, y 200. With "3@100" the steps count but the position keeps
  // its default, since x and y are taken only together.
  r.steps = parseWholeNumber(stripBlanks(pieces[0])).value_or(0);
  if (pieces.size() >= 2) {
    const auto parts = splitAt(pieces[1], ',');
    if (parts.size() == 2) {
      const auto x = parseDecimal(stripBlanks(parts[0]));
      const auto y = parseDecimal(stripBlanks(parts[1]));
      if (x && y) {
        r.x = *x;
        r.y = *y;
      }
    }
  }
  return r;
}

std::vector<ClickPoint> parseClickSwitch(std::string_view text) {
  std::vector<ClickPoint> points;
  if (text.empty()) return points;
  for (std::string_view piece : splitAt(text, ';')) {
    const auto parts = splitAt(piece, ',');
    // Bad pieces are skipped one by one: "10,20;;x,5;30,40" gives the points 10,20 and 30,40.
    if (parts.size() != 2) continue;
    const auto x = parseDecimal(stripBlanks(parts[0]));
    const auto y = parseDecimal(stripBlanks(parts[1]));
    if (x && y) points.push_back({*x, *y});
  }
  return points;
}

std::optional<int> pageForSwitch(std::string_view text) {
  // Names match exactly, case included, so "Help" gives nothing.
  if (text == "calendar") return 0;
  if (text == "search") return 1;
  if (text == "reports") return 2;
  if (text == "import") return 3;
  if (text == "help") return 4;
  if (text == "account" || text == "sync") return 5;
  if (text == "welcome") return 6;
  return std::nullopt;
}

std::optional<int> viewForSwitch(std::string_view text) {
  // The same three names settingsFromObject accepts for the view.
  if (text == "month") return 0;
  if (text == "week") return 1;
  if (text == "day") return 2;
  return std::nullopt;
}

}  // namespace qm::app
