#include "base/rounding.h"
#include "base/text.h"
#include "budget/money.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "base/numtext.h"

namespace qm::budget {

namespace {

constexpr const char* kMinus = "\xE2\x88\x92";  // U+2212 MINUS SIGN
constexpr const char* kInfinity = "\xE2\x88\x9E";  // U+221E

// Decimal text of a finite, non-negative double that has no fraction.
std::string wholeText(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

// round(a * 100) for a finite a >= 0, as decimal digits (at least three, so the
// last two are the cents).
std::string centsDigits(double a) {
  const double c = a * 100;
  std::string s = std::isfinite(c) ? wholeText(base::roundHalfAway(c)) : wholeText(a) + "00";
  while (s.size() < 3) s.insert(s.begin(), '0');
  return s;
}

// Whole part and cents of |x|, without grouping; "∞" for an infinity and the
// digits of zero for not a number.
bool splitCents(double x, std::string& whole, std::string& cents) {
  if (std::isinf(x)) return false;
  const std::string digits = centsDigits(std::isnan(x) ? 0.0 : std::fabs(x));
  whole = digits.substr(0, digits.size() - 2);
  cents = digits.substr(digits.size() - 2);
  return true;
}

}  // namespace

double roundCents(double x) {
  const double c = x * 100;
  if (!std::isfinite(c)) return x;
  return base::roundHalfAway(c) / 100;
}

std::string groupThousands(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string moneyDigits(double x) {
  std::string whole, cents;
  if (!splitCents(x, whole, cents)) return kInfinity;
  return groupThousands(whole) + "." + cents;
}

std::string formatMoney(double x) {
  if (std::isnan(x)) return "$0.00";
  return (x < -0.004999 ? "-$" : "$") + moneyDigits(x);
}

std::string formatMoneySigned(double x) {
  return std::string(x < -0.004999 ? kMinus : "+") + "$" + moneyDigits(x);
}

std::string formatAmountPlain(double x) {
  std::string whole, cents;
  if (!splitCents(x, whole, cents)) return kInfinity;
  return whole + "." + cents;
}

std::string formatMoneyCompact(double x) {
  const std::string prefix = x < -0.5 ? std::string(kMinus) + "$" : "$";
  if (std::isnan(x)) return "$0";
  const double a = std::fabs(x);
  if (std::isinf(a)) return prefix + kInfinity;
  if (a < 1000) return prefix + wholeText(base::roundHalfAway(a));
  // Thousands up to a million, then millions, billions and trillions, each
  // written the same way: one decimal below ten of the unit, whole units from
  // ten on ("$1000k" and "$1000M" stay as they round).
  struct Unit {
    double size;
    const char* letter;
  };
  static constexpr Unit kUnits[] = {{1e3, "k"}, {1e6, "M"}, {1e9, "B"}, {1e12, "T"}};
  std::size_t i = 0;
  while (i + 1 < std::size(kUnits) && a >= kUnits[i + 1].size) ++i;
  const Unit& u = kUnits[i];
  if (a < 10 * u.size) {
    // Fixed notation with one decimal rounds the exact binary value, an exact
    // tie going to the even digit (1250 gives 1.2k).
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, a / u.size, std::chars_format::fixed, 1);
    return prefix + std::string(buf, r.ptr) + u.letter;
  }
  return prefix + wholeText(base::roundHalfAway(a / u.size)) + u.letter;
}

// The whole text must read as one amount: what a float reader would also
// take ("1e3"), or what another country writes ("1.234,50"), must not become
// some other figure without a word.
bool parseMoney(std::string_view text, double& out) {
  text = qm::base::trimAsciiSpace(text);
  const std::string_view minus = kMinus;
  std::size_t i = 0;
  bool hasSign = false, negative = false, dollar = false;
  // A sign and a "$", each at most once, in either order.
  for (int k = 0; k < 2; ++k) {
    if (!hasSign && i < text.size() && (text[i] == '-' || text[i] == '+')) {
      hasSign = true;
      negative = text[i++] == '-';
    } else if (!hasSign && text.substr(i, minus.size()) == minus) {
      hasSign = negative = true;
      i += minus.size();
    } else if (!dollar && i < text.size() && text[i] == '$') {
      dollar = true;
      ++i;
    }
  }
  // The whole part: commas only between groups of three digits, after a
  // first group of one to three.
  std::string number;
  std::size_t group = 0, digits = 0;
  bool grouped = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      number += c;
      ++group;
      ++digits;
    } else if (c == ',') {
      if (grouped ? group != 3 : group == 0 || group > 3) return false;
      grouped = true;
      group = 0;
    } else {
      break;
    }
  }
  if (grouped && group != 3) return false;
  if (i < text.size() && text[i] == '.') {
    number += '.';
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      number += text[i];
      ++digits;
    }
  }
  if (i != text.size() || digits == 0) return false;
  double v = 0;
  if (!qm::base::parseDecimal(number, v) || !(v < 1e12)) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace qm::budget
