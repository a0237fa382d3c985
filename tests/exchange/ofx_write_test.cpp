// The OFX statement writer: its text, its amounts and FITIDs, and the files
// read back by xmllint, libofx's ofxdump, python3-ofxparse and parseOfx.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "exchange/ofx.h"
#include "exchange/outside_text.h"
#include "exchange/support/ofxdump.h"
#include "exchange/support/outside_tools.h"
#include "exchange/support/records.h"

namespace qm::exchange {
namespace {

using namespace testing;

TEST(EscapeXml, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      // Quotes stay as they are: element text needs no entity for them, and
      // libofx drops the characters written as &quot; and &apos;.
      {"Tom & Jerry <3 > \"x\" 'y'", "Tom &amp; Jerry &lt;3 &gt; \"x\" 'y'"},
      {"Bob's \"Rent\"", "Bob's \"Rent\""},
      {"&amp;", "&amp;amp;"},  // an entity already there is escaped again
      {"plain", "plain"},
      {"", ""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(escapeXml(in), want) << in;
}

TEST(ExportOfx, WholeText) {
  budget::BudgetData data;
  data.transactions.push_back(transaction(-3, "Fish & Chips", -45.5, {2024, 3, 9}));
  data.transactions.push_back(transaction(8, "Refund", 0, {2024, 3, 2}));
  const std::string want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<?OFX OFXHEADER=\"200\" VERSION=\"220\" SECURITY=\"NONE\" OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n"
      "<OFX>\n"
      "  <SIGNONMSGSRSV1>\n"
      "    <SONRS>\n"
      "      <STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>\n"
      "      <DTSERVER>20240301120000</DTSERVER>\n"
      "      <LANGUAGE>ENG</LANGUAGE>\n"
      "    </SONRS>\n"
      "  </SIGNONMSGSRSV1>\n"
      "  <BANKMSGSRSV1>\n"
      "    <STMTTRNRS>\n"
      "      <TRNUID>1001</TRNUID>\n"
      "      <STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>\n"
      "      <STMTRS>\n"
      "        <CURDEF>USD</CURDEF>\n"
      "        <BANKACCTFROM>\n"
      "          <BANKID>000000000</BANKID>\n"
      "          <ACCTID>Quillmere</ACCTID>\n"
      "          <ACCTTYPE>CHECKING</ACCTTYPE>\n"
      "        </BANKACCTFROM>\n"
      "        <BANKTRANLIST>\n"
      "          <DTSTART>20240301</DTSTART>\n"
      "          <DTEND>20240331</DTEND>\n"
      "          <STMTTRN>\n"
      "            <TRNTYPE>CREDIT</TRNTYPE>\n"
      "            <DTPOSTED>20240302</DTPOSTED>\n"
      "            <TRNAMT>0.00</TRNAMT>\n"
      "            <FITID>8-20240302</FITID>\n"
      "            <NAME>Refund</NAME>\n"
      "          </STMTTRN>\n"
      "          <STMTTRN>\n"
      "            <TRNTYPE>DEBIT</TRNTYPE>\n"
      "            <DTPOSTED>20240309</DTPOSTED>\n"
      "            <TRNAMT>-45.50</TRNAMT>\n"
      "            <FITID>-3-20240309</FITID>\n"
      "            <NAME>Fish &amp; Chips</NAME>\n"
      "          </STMTTRN>\n"
      "        </BANKTRANLIST>\n"
      "        <LEDGERBAL>\n"
      "          <BALAMT>-45.50</BALAMT>\n"
      "          <DTASOF>20240331</DTASOF>\n"
      "        </LEDGERBAL>\n"
      "      </STMTRS>\n"
      "    </STMTTRNRS>\n"
      "  </BANKMSGSRSV1>\n"
      "</OFX>";
  EXPECT_EQ(exportOfx(data, {2024, 3, 1}, {2024, 3, 31}, "20240301120000"), want);
}

TEST(ExportOfx, EmptyStampAndEmptyStatement) {
  const std::string text = exportOfx(budget::BudgetData{}, {2024, 3, 1}, {2024, 2, 1}, "");
  EXPECT_NE(text.find("<DTSERVER>20000101000000</DTSERVER>"), std::string::npos);
  EXPECT_EQ(text.find("<STMTTRN>"), std::string::npos);
  EXPECT_NE(text.find("<DTSTART>20240301</DTSTART>\n          <DTEND>20240201</DTEND>\n        </BANKTRANLIST>"),
            std::string::npos);
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const auto a = text.find(open);
  if (a == std::string::npos) return "<missing>";
  const auto b = text.find(close, a + open.size());
  return text.substr(a + open.size(), b - a - open.size());
}

// The amount is rounded to cents first; the type follows the written figure,
// and every zero is a credit of 0.00.
TEST(ExportOfx, AmountsAndTypes) {
  const struct {
    double amount;
    const char *text, *type;
  } cases[] = {
      {-45.5, "-45.50", "DEBIT"},
      {0, "0.00", "CREDIT"},
      {-0.0, "0.00", "CREDIT"},
      {-0.004, "0.00", "CREDIT"},
      {0.004, "0.00", "CREDIT"},
      {-0.005, "-0.01", "DEBIT"},
      {0.995, "1.00", "CREDIT"},
      {1234567.891, "1234567.89", "CREDIT"},
      {-0.1 - 0.2, "-0.30", "DEBIT"},
      {std::numeric_limits<double>::quiet_NaN(), "0.00", "CREDIT"},
      {std::numeric_limits<double>::infinity(), "0.00", "CREDIT"},
      {-std::numeric_limits<double>::infinity(), "0.00", "CREDIT"},
  };
  for (const auto& c : cases) {
    budget::BudgetData data;
    data.transactions.push_back(transaction(1, "x", c.amount, {2024, 3, 9}));
    const std::string text = exportOfx(data, {2024, 3, 1}, {2024, 3, 31}, "1");
    EXPECT_EQ(between(text, "<TRNAMT>", "</TRNAMT>"), c.text) << c.amount;
    EXPECT_EQ(between(text, "<TRNTYPE>", "</TRNTYPE>"), c.type) << c.amount;
  }
}

// The statement is of all accounts, where a transfer moves no money: it is
// left out, as the all-accounts report leaves it out, so the rows add up to
// the change of the closing balance. LEDGERBAL is the calendar's balance of
// all accounts at the end of the range, anchors included.
TEST(ExportOfx, TransfersLeftOutAndTheClosingBalanceIsTheCalendars) {
  budget::BudgetData data;
  data.accounts.push_back(budget::Account{});
  data.accounts[0].id = 1;
  data.accounts[0].name = "Checking";
  data.accounts.push_back(budget::Account{});
  data.accounts[1].id = 2;
  data.accounts[1].name = "Savings";
  data.transactions.push_back(transaction(1, "Pay", 2000, {2024, 3, 1}));
  data.transactions[0].account = "Checking";
  data.transactions.push_back(transaction(2, "To savings", -500, {2024, 3, 5}));
  data.transactions[1].account = "Checking";
  data.transactions[1].transfer_to_account = "Savings";
  data.transactions.push_back(transaction(3, "Rent", -900.25, {2024, 3, 6}));
  data.transactions[2].account = "Checking";
  const Date from{2024, 3, 1}, to{2024, 3, 31};

  const auto rows = ofxExportRows(data, from, to);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Pay");
  EXPECT_EQ(rows[1].name, "Rent");
  std::string text = exportOfx(data, from, to, "1");
  EXPECT_EQ(text.find("To savings"), std::string::npos);
  EXPECT_EQ(between(text, "<BALAMT>", "</BALAMT>"), "1099.75");
  EXPECT_EQ(between(text, "<DTASOF>", "</DTASOF>"), "20240331");

  // Anchors of all accounts fix the balance; an account's own anchor does not.
  for (const auto& [account, day, amount, want] :
       {std::tuple{std::int64_t{0}, Date{2024, 3, 20}, 5000.0, "5000.00"},
        std::tuple{std::int64_t{0}, Date{2024, 3, 31}, -12.5, "-12.50"},
        std::tuple{std::int64_t{2}, Date{2024, 3, 31}, 77.0, "1099.75"}}) {
    budget::BudgetData anchored = data;
    budget::RunningTotalAdjustment a;
    a.id = 50;
    a.account_id = account;
    a.date = day;
    a.amount = amount;
    anchored.running_total_adjustments.push_back(a);
    text = exportOfx(anchored, from, to, "1");
    EXPECT_EQ(between(text, "<BALAMT>", "</BALAMT>"), want) << budget::toIso(day) << " " << account;
  }
}

std::string rowsText(const std::vector<OfxExportRow>& rows) {
  std::string s;
  for (const OfxExportRow& r : rows) s += budget::toIso(r.date) + " " + r.fitid + " " + r.name + "\n";
  return s;
}

TEST(OfxExportRows, OccurrencesInDateOrderWithStableFitids) {
  budget::BudgetData data;
  data.transactions.push_back(monthlyTransaction(5, "Rent", -900, {2023, 11, 3}));
  data.transactions.push_back(transaction(6, "Shop", -20, {2024, 2, 3}));
  data.transactions.push_back(transaction(7, "Late", -1, {2024, 5, 1}));
  // The February rent moved to the 10th, the April one deleted.
  budget::TransactionAdjustment moved = adjustment(11, 5, {2024, 2, 3});
  moved.new_date = {2024, 2, 10};
  budget::TransactionAdjustment deleted = adjustment(12, 5, {2024, 4, 3});
  deleted.is_deleted = true;
  data.transaction_adjustments = {moved, deleted};
  const std::string want =
      "2024-01-03 5-20240103 Rent\n"
      "2024-02-03 6-20240203 Shop\n"
      "2024-02-10 5-20240203 Rent\n"  // keeps the day it was planned for
      "2024-03-03 5-20240303 Rent\n"
      "2024-05-01 7-20240501 Late\n";
  EXPECT_EQ(rowsText(ofxExportRows(data, {2024, 1, 1}, {2024, 5, 1})), want);

  // A later range holds the same FITIDs for the same occurrences, so a reader
  // that skips FITIDs it has seen drops nothing new.
  const auto later = ofxExportRows(data, {2024, 3, 1}, {2024, 6, 30});
  EXPECT_EQ(rowsText(later),
            "2024-03-03 5-20240303 Rent\n2024-05-01 7-20240501 Late\n2024-05-03 5-20240503 Rent\n"
            "2024-06-03 5-20240603 Rent\n");
}

TEST(OfxExportRows, RepeatsInOneFileGetNumbered) {
  budget::BudgetData data;
  for (int i = 0; i < 3; ++i) data.transactions.push_back(transaction(0, "Unsaved " + std::to_string(i), -1, {2024, 1, 5}));
  data.transactions.push_back(transaction(0, "Another day", -1, {2024, 1, 6}));
  EXPECT_EQ(rowsText(ofxExportRows(data, {2024, 1, 1}, {2024, 1, 31})),
            "2024-01-05 0-20240105 Unsaved 0\n2024-01-05 0-20240105-2 Unsaved 1\n"
            "2024-01-05 0-20240105-3 Unsaved 2\n2024-01-06 0-20240106 Another day\n");
}

TEST(ExportOfx, TwoExportsDifferOnlyInTheStamp) {
  budget::BudgetData data;
  data.transactions.push_back(monthlyTransaction(5, "Rent", -900, {2023, 11, 3}));
  data.transactions.push_back(transaction(6, "Shop", -20, {2024, 2, 3}));
  std::string a = exportOfx(data, {2024, 1, 1}, {2024, 4, 30}, "20240101000000");
  const std::string b = exportOfx(data, {2024, 1, 1}, {2024, 4, 30}, "20240202000000");
  EXPECT_NE(a, b);
  a.replace(a.find("20240101000000"), 14, "20240202000000");
  EXPECT_EQ(a, b);
}

// Budget texts may hold control characters (pasted text, a statement of a
// single-byte charset imported long ago); XML refuses them.
TEST(ExportOfx, DropsControlCharactersFromNames) {
  budget::BudgetData data;
  data.transactions.push_back(transaction(1, "Bell\x07 tab\t line\r\nnul\x01\xef\xbf\xbe end", -1, {2024, 1, 5}));
  const std::string text = exportOfx(data, {2024, 1, 1}, {2024, 1, 31}, "1");
  EXPECT_EQ(between(text, "<NAME>", "</NAME>"), "Bell tab  line nul end");
}

// ---------------------------------------------------------------------------
// The files read back by the outside readers
// ---------------------------------------------------------------------------

budget::BudgetData plannedBudget(bool ascii) {
  budget::BudgetData data;
  // One name holds control characters, which XML refuses, and one tabs and
  // line breaks, which some readers drop.
  std::vector<std::string> names = {"Rent", "Salary & Bonus", "A < B > C", "Fish 'n' Chips \"Deluxe\"",
                                    "Grocery Store #12", "Utilities; water, power", "Gym\x01 bell\x07",
                                    "Tab\there, line\nbreak\r\nand\rend \\ slash"};
  if (!ascii) {
    names.push_back("Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac \xf0\x9f\x98\x80");
    names.push_back("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe5\x90\x8d\xe5\x89\x8d");
  }
  std::string longName;
  for (int i = 0; i < 30; ++i) longName += "Long name " + std::to_string(i) + " ";
  names.push_back(longName);
  std::int64_t id = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const double amount = (i % 3 == 1 ? 1 : -1) * (10.0 * static_cast<double>(i) + 0.25 * static_cast<double>(i % 4));
    data.transactions.push_back(i % 2 == 0 ? monthlyTransaction(id--, names[i], amount, {2024, 1, static_cast<std::int64_t>(1 + i)})
                                           : transaction(static_cast<std::int64_t>(100 + i), names[i], amount,
                                                    {2024, 2, static_cast<std::int64_t>(1 + i)}));
  }
  data.transactions.push_back(transaction(200, "Nothing", 0, {2024, 2, 20}));
  return data;
}

// The name as the file holds it (on one line), less the blanks around it that
// readers trim.
std::string written(const std::string& name) {
  std::string text = cleanOutsideText(name);
  for (char& c : text)
    if (c == '\t' || c == '\n') c = ' ';
  return std::string(base::trimAsciiSpace(text));
}

struct Written {
  budget::BudgetData data;
  std::vector<OfxExportRow> rows;
  std::string path;
};

Written writeStatement(const TempDir& dir, bool ascii) {
  Written w{plannedBudget(ascii), {}, dir / (ascii ? "ascii.ofx" : "wide.ofx")};
  const Date from{2024, 1, 1}, to{2024, 4, 30};
  w.rows = ofxExportRows(w.data, from, to);
  writeBytes(w.path, exportOfx(w.data, from, to, "20240315123456"));
  return w;
}

TEST(ExportOfxReference, XmllintAcceptsIt) {
  if (!haveTool("/usr/bin/xmllint")) GTEST_SKIP() << "no xmllint";
  TempDir dir;
  for (bool ascii : {true, false}) {
    const Written w = writeStatement(dir, ascii);
    EXPECT_EQ(runCommand("/usr/bin/xmllint --noout " + shellQuoted(w.path) + " 2>&1").status, 0) << w.path;
  }
}

TEST(ExportOfxReference, ParseOfxReadsItBack) {
  TempDir dir;
  const Written w = writeStatement(dir, false);
  const auto rows = parseOfx(readBytes(w.path));
  ASSERT_EQ(rows.size(), w.rows.size());
  ASSERT_GT(rows.size(), 20u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].date, w.rows[i].date);
    EXPECT_EQ(rows[i].amount, w.rows[i].amount);
    EXPECT_EQ(rows[i].fitid, w.rows[i].fitid);
    EXPECT_EQ(rows[i].description, written(w.rows[i].name));
  }
}

// libofx reads the statement without a complaint (exit 0), names with quotes
// whole; it keeps the first 96 bytes or so of a name.
TEST(ExportOfxReference, OfxdumpListsEveryTransaction) {
  if (!haveTool("/usr/bin/ofxdump")) GTEST_SKIP() << "no ofxdump";
  TempDir dir;
  const Written w = writeStatement(dir, false);
  int status = -1;
  const auto dumped = ofxdumpTransactions(w.path, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(dumped.size(), w.rows.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const OfxExportRow& r = w.rows[i];
    EXPECT_EQ(dumped[i].date, r.date) << i;
    EXPECT_EQ(dumped[i].amount, r.amount) << i;
    EXPECT_EQ(dumped[i].fitid, r.fitid) << i;
    const std::string name = written(r.name);
    if (name.size() <= 96) {
      EXPECT_EQ(dumped[i].name, name) << i;
    } else {
      EXPECT_GE(dumped[i].name.size(), 96u) << i;
      EXPECT_TRUE(name.starts_with(dumped[i].name)) << i << " " << dumped[i].name;
    }
  }
}

// ofxparse reads an XML statement as ASCII.
TEST(ExportOfxReference, OfxparseReadsItBack) {
  if (!haveTool(kPython)) GTEST_SKIP() << "no python3";
  TempDir dir;
  const Written w = writeStatement(dir, true);
  const CommandResult r =
      runCommand(std::string(kPython) + " " + shellQuoted(toolScript("ofx_reference.py")) + " " + shellQuoted(w.path));
  ASSERT_EQ(r.status, 0);
  const base::Json theirs = base::parseJson(r.out).at(0);
  ASSERT_TRUE(theirs.is_array()) << theirs.dump();
  ASSERT_EQ(theirs.size(), w.rows.size());
  for (std::size_t i = 0; i < w.rows.size(); ++i) {
    const OfxExportRow& row = w.rows[i];
    EXPECT_EQ(theirs[i]["date"].get<std::string>(), budget::toIso(row.date)) << i;
    EXPECT_EQ(std::strtod(theirs[i]["amount"].get<std::string>().c_str(), nullptr), row.amount) << i;
    EXPECT_EQ(theirs[i]["fitid"].get<std::string>(), row.fitid) << i;
    EXPECT_EQ(theirs[i]["payee"].get<std::string>(), written(row.name)) << i;
  }
}

}  // namespace
}  // namespace qm::exchange
