#pragma once
// OFX statements written out for the import tests: one STMTTRN per line, in
// the SGML form banks send (no end tags inside the transactions).
#include <cstdio>
#include <string>
#include <vector>

namespace qm::exchange::testing {

struct StatementLine {
  std::string date;  // YYYYMMDD
  double amount = 0;
  std::string name;
};

inline std::string statementText(const std::vector<StatementLine>& lines) {
  std::string s = "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n";
  int n = 0;
  for (const StatementLine& l : lines) {
    char amount[64];
    std::snprintf(amount, sizeof amount, "%.2f", l.amount);
    s += "<STMTTRN><TRNTYPE>OTHER<DTPOSTED>" + l.date + "120000<TRNAMT>" + amount + "<FITID>F" +
         std::to_string(++n) + "<NAME>" + l.name + "\n";
  }
  return s + "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
}

// Twelve rows of spring 2024: a monthly salary (a series), a card payment the
// budget already holds (a duplicate), one near it (a possible duplicate) and
// one-off shop payments.
inline std::vector<StatementLine> springStatement() {
  return {{"20240105", 2500, "SALARY ACME"},      {"20240205", 2500, "SALARY ACME"},
          {"20240305", 2500, "SALARY ACME"},      {"20240110", -42.10, "CORNER GROCER"},
          {"20240112", -18.00, "CINEMA"},         {"20240120", -64.99, "HARDWARE STORE"},
          {"20240214", -55.00, "FLOWER SHOP"},    {"20240301", -900.00, "RENT PAYMENT"},
          {"20240303", -880.00, "RENT PAYMNT"},   {"20240311", -7.25, "COFFEE HOUSE"},
          {"20240315", -120.40, "GAS AND POWER"}, {"20240320", -33.30, "BOOKSHOP"}};
}

}  // namespace qm::exchange::testing
