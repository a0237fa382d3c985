/*
 * Fills a report with fixed figures, so that tests can expect exact text and numbers. Small
 * helpers each build one register row, total or recurring row, and sampleReport puts them together
 * with the statistics and the daily series. Nothing is computed from a ledger: a changed amount
 * has to be carried by hand into the balances and totals that go with it.
 */
#pragma once
// A small report record written out by hand for the PDF and workbook tests:
// March 2024 with Current Balance, a balance line crossing zero, both totals
// tables, a register with every kind of row (transfer, no account, no category,
// no amount, an adjustment) and recurring series with and without an end.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/context.h"
#include "budget/dates.h"
#include "codecs/support/font_files.h"
#include "codecs/ttf.h"
#include "base/files.h"

namespace qm::testing {

// An empty string stands for no category, account or transfer target. The amount is set on the row
// only, not on its transaction.
inline budget::RegisterRow registerRow(const char* date, const char* description, const char* category,
                                       const char* account, const char* transferTo, double amount, double balance) {
  budget::Transaction t;
  t.description = description;
  t.category = category;
  t.account = account;
  t.transfer_to_account = transferTo;
  budget::RegisterRow r;
  r.transaction = std::make_shared<const budget::Transaction>(std::move(t));
  r.date = budget::parseIso(date);
  r.has_amount = true;
  r.amount = amount;
  r.balance = balance;
  r.sequence = 1;
  return r;
}

inline budget::RegisterRow balanceRow(const char* date, const char* description, double balance) {
  budget::RegisterRow r;
  r.date = budget::parseIso(date);
  const std::string label = description;
  // The label alone picks the kind and must match exactly; any other text throws, so a misspelt
  // name stops the test instead of giving a row of the wrong kind.
  r.kind = label == "Starting Balance"     ? budget::RegisterRowKind::starting
           : label == "Closing Balance"    ? budget::RegisterRowKind::closing
           : label == "Balance Adjustment" ? budget::RegisterRowKind::adjustment
                                           : throw std::invalid_argument("no balance row is named " + label);
  r.is_balance_row = true;
  r.has_amount = r.kind == budget::RegisterRowKind::starting;
  r.balance = balance;
  return r;
}

inline void addTotal(budget::CategoryTotals& totals, const std::string& key, double income, double expenses,
                     std::int64_t count) {
  // The index is taken before the push, when the size is still the new entry's position: the first
  // key gets 0. Add each key once, as a second call appends another entry.
  totals.index.emplace(key, totals.entries.size());
  totals.entries.push_back({key, budget::CategoryTotal{income, expenses, count}});
}

inline budget::RecurringRow recurringRow(const char* description, double amount, const char* category,
                                         const char* account, std::int64_t count, double total) {
  budget::RecurringRow r;
  budget::Transaction t;
  t.description = description;
  t.amount = amount;
  t.category = category;
  t.account = account;
  t.is_recurring = true;
  r.transaction = std::make_shared<const budget::Transaction>(std::move(t));
  r.occurrence_count = count;
  r.total = total;
  return r;
}

inline app::ReportData sampleReport() {
  app::ReportData r;
  r.from = budget::parseIso("2024-03-01");
  r.to = budget::parseIso("2024-03-31");
  r.cache_key = "2024-03-01|2024-03-31|0|7";
  budget::MonthStats& s = r.stats;
  s.opening = 1250.5;
  s.has_current = true;
  s.current = 812.25;
  s.closing = -120.75;
  s.minimum = -340;
  s.maximum = 2410.1;
  s.average = 905.33;
  s.income = 3200;
  s.expenses = 4571.25;
  s.net = -1371.25;
  double balance = 1250.5;
  for (int d = 1; d <= 31; ++d) {
    // The line falls below zero on the 14th (352.5 - 640 = -287.5), is lifted to 1312.5 on the
    // 15th and crosses again on the 28th (436 - 640 = -204).
    balance += d == 15 ? 1600 : (d % 7 == 0 ? -640 : -21.5);
    r.series.push_back({budget::Date{2024, 3, d}, balance});
    r.month_net.push_back(-1371.25);
  }
  std::vector<budget::RegisterRow> rows = {
      balanceRow("2024-02-29", "Starting Balance", 1250.5),
      registerRow("2024-03-01", "Groceries at the corner shop with a description far too long for its column",
                  "Groceries", "Checking", "", -84.3, 1166.2),
      registerRow("2024-03-02", "Move to savings", "", "Checking", "Savings", -500, 666.2),
      registerRow("2024-03-05", "Cash found", "", "", "", 20, 686.2),
      balanceRow("2024-03-10", "Balance Adjustment", 700),
      registerRow("2024-03-15", "Salary", "Income", "Checking", "", 3200, 3900),
      registerRow("2024-03-20", "Rent \xE2\x80\x93 March", "Rent", "Checking", "", -1800, 2100),
      balanceRow("2024-03-31", "Closing Balance", -120.75),
  };
  // Position 3 is "Cash found", so a row inserted above it shifts this. Its amount stays 20; only
  // the flag says there is none.
  rows[3].has_amount = false;  // a row without an amount
  r.register_rows = std::move(rows);
  addTotal(r.category_totals, "Groceries", 0, 84.3, 1);
  addTotal(r.category_totals, "Uncategorized", 20, 500, 2);
  addTotal(r.category_totals, "Income", 3200, 0, 1);
  addTotal(r.category_totals, "Rent", 0, 1800, 1);
  // Checking's expenses take in the transfer: 84.3 + 500 + 1800 = 2384.3, over four rows with the
  // salary.
  addTotal(r.account_totals, "Checking", 3200, 2384.3, 4);
  addTotal(r.account_totals, "Uncategorized", 20, 0, 1);
  // A count of -1 with a total of 0 marks the series without an end; Gym ends after 7, and 7 x
  // -45.5 = -318.5.
  r.recurring_rows = {recurringRow("Salary", 3200, "Income", "Checking", -1, 0),
                      recurringRow("Gym", -45.5, "", "Credit Card", 7, -318.5)};
  return r;
}

// Each file is parsed once per test program and the font is shared by later callers. If parsing
// throws, the slot stays empty and the next call tries again.
inline std::shared_ptr<codecs::Font> builtinFont(const char* file) {
  static std::map<std::string, std::shared_ptr<codecs::Font>> cache;
  auto& font = cache[file];
  if (!font) font = codecs::parseTrueType(base::readFileBytes(builtinFace(file)));
  return font;
}

}  // namespace qm::testing
