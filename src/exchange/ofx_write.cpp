// The planned transactions of a range as an OFX 2.2 bank statement in XML
// form: every occurrence one STMTTRN, and the closing balance.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "budget/ledger.h"
#include "budget/money.h"
#include "budget/ledger_prepared.h"
#include "exchange/ofx.h"
#include "exchange/outside_text.h"

namespace qm::exchange {

namespace {

// Rounded to cents first, so the type agrees with the written figure; a zero
// (-0.0, -0.004) and a non-finite amount are written 0.00, a credit.
struct WrittenAmount {
  std::string text;
  bool credit = true;
};

WrittenAmount writtenAmount(double amount) {
  const double cents = budget::roundCents(amount);
  if (!std::isfinite(cents) || cents == 0) return {"0.00", true};
  char buf[400];
  const auto end = std::to_chars(buf, buf + sizeof buf, cents, std::chars_format::fixed, 2).ptr;
  return {std::string(buf, end), cents > 0};
}

}  // namespace

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<OfxExportRow> ofxExportRows(const budget::BudgetData& data, const Date& from, const Date& to) {
  const budget::PreparedLedger ledger = budget::prepareLedger(data);
  std::vector<OfxExportRow> rows;
  std::vector<budget::Occurrence> occurrences;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const budget::Transaction& t = data.transactions[i];
    if (ledger.series[i].transfer) continue;
    const auto own = ledger.adjustmentsOf(i);
    occurrences.clear();
    budget::appendOccurrences(ledger.series[i], own, from, to, occurrences);
    for (const budget::Occurrence& o : occurrences) {
      // A moved occurrence keeps the day it was planned for: its FITID must
      // not change when the user moves it between two exports.
      Date original = o.date;
      if (o.adjustment_id != 0) {
        for (const budget::TransactionAdjustment* a : own) {
          if (a->id == o.adjustment_id) {
            original = a->original_date;
            break;
          }
        }
      }
      rows.push_back(OfxExportRow{o.date, o.amount, t.description,
                                  std::to_string(t.id) + "-" + budget::toCompactDate(original)});
    }
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const OfxExportRow& a, const OfxExportRow& b) { return budget::cmpDate(a.date, b.date) < 0; });
  std::unordered_set<std::string> used;
  for (OfxExportRow& r : rows) {
    if (used.insert(r.fitid).second) continue;
    for (int n = 2;; ++n) {
      std::string next = r.fitid + "-" + std::to_string(n);
      if (used.insert(next).second) {
        r.fitid = std::move(next);
        break;
      }
    }
  }
  return rows;
}

std::string exportOfx(const budget::BudgetData& data, const Date& from, const Date& to,
                      std::string_view serverStamp) {
  std::string out;
  auto line = [&](int indent, std::string_view text) {
    if (!out.empty()) out += '\n';
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
  };
  auto element = [&](int indent, std::string_view name, std::string_view value) {
    line(indent, "<");
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += '>';
  };
  line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
  line(0, R"(<?OFX OFXHEADER="200" VERSION="220" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>)");
  line(0, "<OFX>");
  line(2, "<SIGNONMSGSRSV1>");
  line(4, "<SONRS>");
  line(6, "<STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>");
  element(6, "DTSERVER", serverStamp.empty() ? std::string_view("20000101000000") : serverStamp);
  element(6, "LANGUAGE", "ENG");
  line(4, "</SONRS>");
  line(2, "</SIGNONMSGSRSV1>");
  line(2, "<BANKMSGSRSV1>");
  line(4, "<STMTTRNRS>");
  element(6, "TRNUID", "1001");
  line(6, "<STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>");
  line(6, "<STMTRS>");
  element(8, "CURDEF", "USD");
  line(8, "<BANKACCTFROM>");
  element(10, "BANKID", "000000000");
  element(10, "ACCTID", "Quillmere");
  element(10, "ACCTTYPE", "CHECKING");
  line(8, "</BANKACCTFROM>");
  line(8, "<BANKTRANLIST>");
  element(10, "DTSTART", budget::toCompactDate(from));
  element(10, "DTEND", budget::toCompactDate(to));
  for (const OfxExportRow& r : ofxExportRows(data, from, to)) {
    const WrittenAmount amount = writtenAmount(r.amount);
    line(10, "<STMTTRN>");
    element(12, "TRNTYPE", amount.credit ? "CREDIT" : "DEBIT");
    element(12, "DTPOSTED", budget::toCompactDate(r.date));
    element(12, "TRNAMT", amount.text);
    element(12, "FITID", r.fitid);
    // XML takes no control characters; the name is written whole, on one
    // line: SGML-based readers drop a tab or line break in a value outright,
    // which would join the words around it.
    std::string name = cleanOutsideText(r.name);
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
    element(12, "NAME", escapeXml(name));
    line(10, "</STMTTRN>");
  }
  line(8, "</BANKTRANLIST>");
  line(8, "<LEDGERBAL>");
  element(10, "BALAMT", writtenAmount(budget::balanceAt(data, to, 0)).text);
  element(10, "DTASOF", budget::toCompactDate(to));
  line(8, "</LEDGERBAL>");
  line(6, "</STMTRS>");
  line(4, "</STMTTRNRS>");
  line(2, "</BANKMSGSRSV1>");
  line(0, "</OFX>");
  return out;
}

}  // namespace qm::exchange
