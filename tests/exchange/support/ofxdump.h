#pragma once
// The statement transactions as libofx's ofxdump lists them. ofxdump prints
// one "ofx_proc_transaction():" block per STMTTRN with the posting time in
// UTC, the amount with two decimals, the FITID, the name and the memo, each
// on a line of its own.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "budget/dates.h"
#include "exchange/support/outside_tools.h"

namespace qm::exchange::testing {

struct DumpedTransaction {
  budget::Date date;
  double amount = 0;
  std::string fitid, name, memo;
};

inline budget::Date dumpedDate(const std::string& text) {
  // "Fri Jan  5 10:59:00 2024 UTC"
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::istringstream in(text);
  std::string weekday, month, time, zone;
  std::int64_t day = 0, year = 0;
  in >> weekday >> month >> day >> time >> year >> zone;
  for (int m = 0; m < 12; ++m)
    if (month == months[m]) return budget::Date{year, m + 1, day};
  return {};
}

// Runs ofxdump over the file; its exit status goes to `status` when given (it
// lists the transactions of a statement it reports as broken all the same). It
// prints times in the local time zone, which is UTC for it here.
inline std::vector<DumpedTransaction> ofxdumpTransactions(const std::string& path, int* status = nullptr) {
  const CommandResult r = runCommand("TZ=UTC /usr/bin/ofxdump " + shellQuoted(path) + " 2>/dev/null");
  if (status) *status = r.status;
  std::vector<DumpedTransaction> out;
  std::istringstream lines(r.out);
  bool inTransaction = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ofx_proc_", 0) == 0) {
      inTransaction = line.rfind("ofx_proc_transaction", 0) == 0;
      if (inTransaction) out.emplace_back();
      continue;
    }
    if (!inTransaction) continue;
    const auto field = [&](const char* label, std::string& value) {
      const std::string prefix = std::string("    ") + label + ": ";
      if (line.rfind(prefix, 0) != 0) return false;
      value = line.substr(prefix.size());
      return true;
    };
    std::string value;
    if (field("Date posted", value)) out.back().date = dumpedDate(value);
    else if (field("Total money amount", value)) out.back().amount = std::strtod(value.c_str(), nullptr);
    else if (field("Financial institution's ID for this transaction", value)) out.back().fitid = value;
    else if (field("Name of payee or transaction description", value)) out.back().name = value;
    else if (field("Extra transaction information (memo)", value)) out.back().memo = value;
  }
  return out;
}

}  // namespace qm::exchange::testing
