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
// some other figure without a word. The scan reads on past a misplaced comma
// or a third decimal, so a text with several faults names the one that stops
// it being an amount at all before those the user can mend.
MoneyTextFault readMoneyText(std::string_view text, double& out) {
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
  const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  // The whole part: commas only between groups of three digits, after a
  // first group of one to three.
  std::string number;
  std::size_t group = 0, digits = 0, decimals = 0;
  bool grouped = false, badComma = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (digit(i)) {
      number += c;
      ++group;
      ++digits;
    } else if (c == ',') {
      if (grouped ? group != 3 : group == 0 || group > 3) badComma = true;
      grouped = true;
      group = 0;
    } else {
      break;
    }
  }
  if (grouped && group != 3) badComma = true;
  if (i < text.size() && text[i] == '.') {
    number += '.';
    for (++i; digit(i); ++i) {
      number += text[i];
      ++digits;
      ++decimals;
    }
    // A comma after the point, as in "1.234,50", is never a thousands comma.
    for (; i < text.size() && (text[i] == ',' || digit(i)); ++i) badComma = true;
  }
  // An exponent with its digits, to the end: a number, but not an amount.
  bool exponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (digit(j)) {
      while (digit(j)) ++j;
      exponent = true;
      i = j;
    }
  }
  if (i != text.size() || digits == 0) return MoneyTextFault::notAmount;
  if (exponent) return MoneyTextFault::exponent;
  if (badComma) return MoneyTextFault::grouping;
  if (decimals > 2) return MoneyTextFault::decimals;
  double v = 0;
  if (!qm::base::parseDecimal(number, v)) return MoneyTextFault::notAmount;
  if (!(v < 1e12)) return MoneyTextFault::tooLarge;
  // "-0" is zero: a stored -0.0 would read and draw as money out.
  out = negative && v != 0 ? -v : v;
  return MoneyTextFault::none;
}

bool parseMoney(std::string_view text, double& out) { return readMoneyText(text, out) == MoneyTextFault::none; }

std::string_view moneyFaultReason(MoneyTextFault fault) {
  switch (fault) {
    case MoneyTextFault::grouping: return "Use commas only between groups of three digits.";
    case MoneyTextFault::decimals: return "Use at most two decimals.";
    case MoneyTextFault::exponent: return "Write the amount without an exponent.";
    case MoneyTextFault::tooLarge: return "The largest amount is 999,999,999,999.99.";
    case MoneyTextFault::none:
    case MoneyTextFault::notAmount: break;
  }
  return {};
}

std::string amountRefusal(std::string_view sentence, MoneyTextFault fault) {
  std::string out(sentence);
  const std::string_view reason = moneyFaultReason(fault);
  if (!reason.empty()) out.append(" ").append(reason);
  return out;
}

}  // namespace qm::budget
