// Statements in and out of the demo budget, through the program's own file
// steps: the OFX export read by libofx's ofxdump and python3-ofxparse, the
// same file imported back, a windows-1252 statement imported, and a statement
// too large to read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "budget/sample.h"
#include "screens/iepage.h"
#include "exchange/ofx.h"
#include "screens/support/exchange_app.h"
#include "exchange/support/ofxdump.h"
#include "exchange/support/outside_tools.h"

namespace qm::screens {
namespace {

using namespace exchange;
using namespace exchange::testing;
using qm::screens::testing::ExchangeApp;

class DemoStatements : public ExchangeApp {
 protected:
  void SetUp() override {
    ExchangeApp::SetUp();
    budget::fillDemoBudget(*c_->store, c_->today);
  }

  // The demo's export as the settings page saves it (the card's default range).
  std::string exportDemo() {
    const std::string path = out_.file("demo.ofx");
    exportOfxFile(*c_, path);
    return path;
  }
  OfxRange range() const { return ofxDefaultRange(c_->today); }
};

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const auto a = text.find(open);
  if (a == std::string::npos) return "<missing>";
  const auto b = text.find(close, a + open.size());
  return text.substr(a + open.size(), b - a - open.size());
}

TEST_F(DemoStatements, OfxdumpAndOfxparseReadTheExportWhole) {
  const std::string path = exportDemo();
  const auto rows = ofxExportRows(*c_->store->data, range().from, range().to);
  ASSERT_GT(rows.size(), 10u);
  if (haveTool("/usr/bin/ofxdump")) {
    int status = -1;
    const auto dumped = ofxdumpTransactions(path, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(dumped.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(dumped[i].date, rows[i].date) << i;
      EXPECT_EQ(dumped[i].amount, budget::roundCents(rows[i].amount)) << i;
      EXPECT_EQ(dumped[i].fitid, rows[i].fitid) << i;
      EXPECT_EQ(dumped[i].name, rows[i].name) << i;
    }
  }
  if (haveTool(kPython)) {
    const CommandResult r =
        runCommand(std::string(kPython) + " " + shellQuoted(toolScript("ofx_reference.py")) + " " + shellQuoted(path));
    ASSERT_EQ(r.status, 0);
    const base::Json theirs = base::parseJson(r.out).at(0);
    ASSERT_TRUE(theirs.is_array()) << theirs.dump();
    ASSERT_EQ(theirs.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(theirs[i]["date"].get<std::string>(), budget::toIso(rows[i].date)) << i;
      EXPECT_EQ(std::strtod(theirs[i]["amount"].get<std::string>().c_str(), nullptr), budget::roundCents(rows[i].amount))
          << i;
      EXPECT_EQ(theirs[i]["fitid"].get<std::string>(), rows[i].fitid) << i;
      EXPECT_EQ(theirs[i]["payee"].get<std::string>(), rows[i].name) << i;
    }
  }
  // The closing balance is the calendar's, all accounts, at the end of the range.
  const std::string text = base::readFile(path);
  EXPECT_EQ(std::strtod(between(text, "<BALAMT>", "</BALAMT>").c_str(), nullptr),
            budget::roundCents(budget::balanceAt(*c_->store->data, range().to, 0)));
  EXPECT_EQ(between(text, "<DTASOF>", "</DTASOF>"), budget::toCompactDate(range().to));
}

// Nothing of the demo's own export is new to it: every row, the adjusted
// Lunch included, is a duplicate and unselected, and confirming adds nothing.
TEST_F(DemoStatements, ReimportingTheExportMarksEveryRowADuplicate) {
  const std::string path = exportDemo();
  const std::int64_t before = c_->store->change_count;
  importOfxFile(*c_, path);
  const app::ImportReview& review = c_->importReview;
  ASSERT_EQ(review.error, "");
  ASSERT_EQ(review.stage, 1);
  ASSERT_GT(review.rows.size(), 10u);
  bool lunch = false;
  for (const app::ImportRow& row : review.rows) {
    EXPECT_EQ(row.status, "duplicate") << budget::toIso(row.date) << " " << row.description << " " << row.amount;
    EXPECT_FALSE(row.selected) << row.description;
    lunch = lunch || (row.description == "Lunch" && row.amount == -15.4);
  }
  EXPECT_TRUE(lunch);
  EXPECT_EQ(review.counts.duplicate_count, static_cast<std::int64_t>(review.rows.size()));
  EXPECT_EQ(c_->store->change_count, before);
}

TEST_F(DemoStatements, AWindows1252StatementKeepsEveryLetter) {
  const std::string path = out_.file("bank.ofx");
  writeBytes(path,
             "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
             "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n"
             "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\r\n"
             "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240105<TRNAMT>-12.50<FITID>A\xba" "1<NAME>CAF\xc9 M\xdcLLER"
             "<MEMO>Cr\xe8me br\xfbl\xe9" "e\r\n"
             "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240106<TRNAMT>-3.00<FITID>A2<NAME>\x84Stra\xdf" "e\x93 \x80 3\r\n"
             "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n");
  importOfxFile(*c_, path);
  const app::ImportReview& review = c_->importReview;
  ASSERT_EQ(review.error, "");
  ASSERT_EQ(review.rows.size(), 2u);
  EXPECT_EQ(review.rows[0].description, "CAF\xc3\x89 M\xc3\x9cLLER - Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e");
  EXPECT_EQ(review.rows[0].fitid, "A\xc2\xba" "1");
  EXPECT_EQ(review.rows[1].description, "\xe2\x80\x9eStra\xc3\x9f" "e\xe2\x80\x9c \xe2\x82\xac 3");
}

// A statement over the largest the import reads is not read at all: the page
// says so, and the review and the budget stay as they were.
TEST_F(DemoStatements, AStatementTooLargeToReadLeavesAMessage) {
  const std::string path = out_.file("huge.ofx");
  writeBytes(path, "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kLargestStatementBytes + 1)), 0);  // sparse: no disk used
  const std::int64_t before = c_->store->change_count;
  const std::size_t transactions = c_->store->data->transactions.size();
  importOfxFile(*c_, path);
  EXPECT_EQ(c_->importReview.error, "huge.ofx is too large to import: a statement may hold up to 64 MB.");
  EXPECT_EQ(c_->importReview.stage, 0);
  EXPECT_TRUE(c_->importReview.rows.empty());
  EXPECT_EQ(c_->store->change_count, before);
  EXPECT_EQ(c_->store->data->transactions.size(), transactions);

  // One byte less is read (and holds no statement).
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kLargestStatementBytes)), 0);
  importOfxFile(*c_, path);
  EXPECT_EQ(c_->importReview.error, "No transactions were found in huge.ofx. Is it an OFX or QFX file?");
}

}  // namespace
}  // namespace qm::screens
