#pragma once
// Money amounts (doubles of currency units) rounded to cents and shown as text.
//
// Every text works from the cents of the magnitude as a whole double, rounded
// half away from zero, and writes its digits with to_chars: no amount, however
// large, infinite or not a number, is ever converted to an integer type. Not a
// number shows as zero; infinity shows as "∞" in place of the digits.
#include <string>
#include <string_view>

namespace qm::budget {

// round(x * 100) / 100, halves away from zero on the binary value of x * 100
// (1.005 gives 1.0). Not-a-number and infinities come back unchanged, as does a
// value too large to have a fraction of a cent.
double roundCents(double x);

// "-$1,234.50" / "$1,234.50"; "$0.00" for not a number. Negative below -0.004999.
std::string formatMoney(double x);
// "−$12.30" (U+2212) / "+$12.30".
std::string formatMoneySigned(double x);
// Magnitude only, no grouping: "1234.50".
std::string formatAmountPlain(double x);
// Calendar-cell text: "$999", "$1.5k", "−$46k", "$1.2M", "−$988B".
std::string formatMoneyCompact(double x);
// Why a typed text is not an amount. Only the last four have a reason worth
// a sentence of its own; the others are no amount at all.
enum class MoneyTextFault { none, notAmount, grouping, decimals, exponent, tooLarge };

// Typed text to an amount: blanks around, a sign ("-", "+" or "−") and a "$"
// in either order, digits with "," only between groups of three before the
// point, at most one "." with at most two decimals after it, and a magnitude
// below 10^12. No exponent, no other separator. A third decimal is refused,
// even a zero: "1.234" or "12.300" is as likely thousands written with a
// point as cents. Zero comes back as 0, never -0. out is meaningful only on
// none.
MoneyTextFault readMoneyText(std::string_view text, double& out);
// readMoneyText without the reason: true when the text is an amount.
bool parseMoney(std::string_view text, double& out);
// The sentence that says what to mend: "Use at most two decimals."; empty for
// none and notAmount.
std::string_view moneyFaultReason(MoneyTextFault fault);
// A refusal's sentence followed by the fault's reason, when it has one.
std::string amountRefusal(std::string_view sentence, MoneyTextFault fault);
// Grouped whole part, ".", two decimals of the magnitude: "1,234.50".
std::string moneyDigits(double x);
// "1234567" -> "1,234,567".
std::string groupThousands(std::string_view digits);

}  // namespace qm::budget
