// The report workbook read back by openpyxl: the five sheets in order, every
// cell's value, type, number format, bold and colour, and the column widths;
// then the workbook's edge cases on the cells themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "app/support/app_fixture.h"
#include "base/files.h"
#include "codecs/zip.h"
#include "codecs/support/font_files.h"
#include "screens/reports.h"
#include "screens/support/report_fixture.h"

namespace qm::screens {

using namespace exchange;
namespace {

using nlohmann::json;

// Eight hex digits with the opacity first. The other three bytes are the PDF's red scaled to 255:
// 0.741 gives 189, or BD, and 0.22 gives 56, or 38.
constexpr const char* kRedArgb = "FFBD3838";
// The PDF's green in the same form: 0.129, 0.463 and 0.235 give 33, 118 and 60, or 21, 76 and 3C.
constexpr const char* kGreenArgb = "FF21763C";
// Two sections split by the semicolon: the first is for zero and above, the second for negatives,
// so -120.75 shows as -$120.75 in red through the format even when the cell's font has no colour
// of its own.
constexpr const char* kMoneyFormat = "\"$\"#,##0.00;[Red]\\-\"$\"#,##0.00";

// One expected cell: 't' text, 'b' bold text, 'h' header, 'n' number, 'm'
// money, 'M' bold money; colour only for money.
struct Want {
  // Decides more than the value's type: the number format and the bold flag the reader must report
  // follow from it as well.
  char kind;
  json value;
  // Null is a check too: the font must then have no colour or plain black.
  const char* colour = nullptr;
};
using Rows = std::vector<std::vector<Want>>;

// Widths run from column A. A row's place in the list is its row number less one, so a blank row
// has to stand as an empty list.
struct SheetWant {
  const char* name;
  std::vector<double> widths;
  Rows rows;
};

Want t(const char* s) { return {'t', s}; }
Want b(const char* s) { return {'b', s}; }
Want h(const char* s) { return {'h', s}; }
Want n(double v) { return {'n', v}; }
Want m(double v, const char* colour = nullptr) { return {'m', v, colour}; }
Want M(double v) { return {'M', v}; }

// Figures as the sample report has them, to the cent. The Checking net is 3200 - 2384.3 = 815.7,
// where 2384.3 is 84.3 + 500 + 1800, and it has no colour, unlike the Summary's disposable income.
// The "Cash found" row has an empty amount although its 20 counts in the totals.
std::vector<SheetWant> expectedSheets() {
  return {
      {"Summary",
       {28, 18},
       {{b("Financial Report"), t("March 1, 2024 \xE2\x80\x93 March 31, 2024")},
        {t("Account"), t("All accounts")},
        {},
        {h("Metric"), h("Value")},
        {t("Opening Balance"), m(1250.5)},
        {t("Current Balance"), m(812.25)},
        {t("Closing Balance"), m(-120.75)},
        {t("Minimum Balance"), m(-340, kRedArgb)},
        {t("Average Daily Balance"), m(905.33)},
        {t("Maximum Balance"), m(2410.1, kGreenArgb)},
        {t("Total Income"), m(3200, kGreenArgb)},
        {t("Total Expenses"), m(4571.25, kRedArgb)},
        {t("Disposable Income"), m(-1371.25, kRedArgb)}}},
      {"Transactions",
       {12, 40, 18, 18, 14, 16},
       {{h("Date"), h("Description"), h("Category"), h("Account"), h("Amount"), h("Running Total")},
        {t("2024-02-29"), b("Starting Balance"), t(""), t(""), t(""), M(1250.5)},
        {t("2024-03-01"), t("Groceries at the corner shop with a description far too long for its column"),
         t("Groceries"), t("Checking"), m(-84.3, kRedArgb), m(1166.2)},
        {t("2024-03-02"), t("Move to savings"), t(""), t("Checking \xE2\x86\x92 Savings"), m(-500, kRedArgb), m(666.2)},
        {t("2024-03-05"), t("Cash found"), t(""), t(""), t(""), m(686.2)},
        {t("2024-03-10"), b("Balance Adjustment"), t(""), t(""), t(""), M(700)},
        {t("2024-03-15"), t("Salary"), t("Income"), t("Checking"), m(3200, kGreenArgb), m(3900)},
        {t("2024-03-20"), t("Rent \xE2\x80\x93 March"), t("Rent"), t("Checking"), m(-1800, kRedArgb), m(2100)},
        {t("2024-03-31"), b("Closing Balance"), t(""), t(""), t(""), M(-120.75)}}},
      {"Categories",
       {28, 14, 14, 10},
       {{h("Category"), h("Income"), h("Expenses"), h("Count")},
        {t("Groceries"), m(0, kGreenArgb), m(84.3, kRedArgb), n(1)},
        {t("Uncategorized"), m(20, kGreenArgb), m(500, kRedArgb), n(2)},
        {t("Income"), m(3200, kGreenArgb), m(0, kRedArgb), n(1)},
        {t("Rent"), m(0, kGreenArgb), m(1800, kRedArgb), n(1)}}},
      {"Accounts",
       {28, 14, 14, 14, 10},
       {{h("Account"), h("Income"), h("Expenses"), h("Net"), h("Count")},
        {t("Checking"), m(3200, kGreenArgb), m(2384.3, kRedArgb), m(3200 - 2384.3), n(4)},
        {t("Uncategorized"), m(20, kGreenArgb), m(0, kRedArgb), m(20), n(1)}}},
      {"Recurring",
       {36, 14, 18, 18, 12, 14},
       {{h("Description"), h("Amount"), h("Category"), h("Account"), h("Remaining"), h("Total Left")},
        {t("Salary"), m(3200, kGreenArgb), t("Income"), t("Checking"), t("Ongoing"), t("")},
        {t("Gym"), m(-45.5, kRedArgb), t(""), t("Credit Card"), n(7), m(-318.5)}}},
  };
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  // A single quote can't stand inside a single-quoted shell word, so each one closes the word,
  // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Saves the report's workbook as the program does (rows made while it is
// written) and reads it back with openpyxl: every cell as wanted.
void expectOpenpyxlReads(const app::ReportData& report, const std::vector<SheetWant>& want) {
  // In a folder of its own: the working folder may be the source tree.
  const app::testing::TempFolder folder;
  const std::string file = folder.file("exchange_report_check.xlsx");
  base::writeFile(file, base::toString(buildXlsx(reportWorkbook(report, "All accounts", true))));
  bool ok = false;
  // Standard error is joined to the output so that a failing script's message shows up in the
  // assertion below.
  const std::string out = qm::testing::runCommand(
      "/usr/bin/python3 " + quoted(qm::testing::sourceDir() + "/tools/testing/xlsx_read.py") + " " + quoted(file) + " 2>&1",
      ok);
  // A failed ASSERT leaves only this function; the calling test carries on with its next
  // statement.
  ASSERT_TRUE(ok) << out;
  const json sheets = json::parse(out);
  ASSERT_EQ(sheets.size(), want.size());
  for (std::size_t s = 0; s < want.size(); ++s) {
    const SheetWant& w = want[s];
    const json& got = sheets[s];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(got["name"], w.name);
    // Keyed by row and column, both from 1. Each cell is an array: row, column, value, type,
    // number format, bold, font colour, fill.
    std::map<std::pair<int, int>, json> cells;
    for (const json& c : got["cells"]) cells[{c[0].get<int>(), c[1].get<int>()}] = c;
    // Counts the expected cells that were present, to be held against the number read once the
    // rows are done.
    std::size_t found = 0;
    for (std::size_t r = 0; r < w.rows.size(); ++r) {
      for (std::size_t k = 0; k < w.rows[r].size(); ++k) {
        const Want& cell = w.rows[r][k];
        SCOPED_TRACE("row " + std::to_string(r + 1) + " column " + std::to_string(k + 1));
        const auto it = cells.find({static_cast<int>(r + 1), static_cast<int>(k + 1)});
        const bool emptyText = cell.kind == 't' && cell.value == "";
        // An empty text may be missing from the file altogether. It is then not counted, which
        // keeps the two totals equal.
        if (emptyText && it == cells.end()) continue;
        ASSERT_NE(it, cells.end());
        ++found;
        const json& c = it->second;
        const bool text = cell.kind == 't' || cell.kind == 'b' || cell.kind == 'h';
        if (emptyText) {
          // A present but empty cell can read back as null or as an empty string.
          EXPECT_TRUE(c[2].is_null() || c[2] == "") << c;
        }
        else if (text) EXPECT_EQ(c[2], cell.value);
        else EXPECT_NEAR(c[2].get<double>(), cell.value.get<double>(), 1e-9) << c;
        // An empty text that is present must still be typed as a string, not as a number.
        EXPECT_EQ(c[3], text ? "s" : "n");
        EXPECT_EQ(c[4], text ? "General" : cell.kind == 'n' ? "#,##0.00" : kMoneyFormat);
        EXPECT_EQ(c[5].get<bool>(), cell.kind == 'b' || cell.kind == 'h' || cell.kind == 'M');
        if (cell.kind == 'h') {
          EXPECT_EQ(c[6], "FFFFFFFF");
          EXPECT_EQ(c[7], "solid");
        } else if (cell.colour) {
          EXPECT_EQ(c[6], cell.colour);
        } else {
          EXPECT_TRUE(c[6].is_null() || c[6] == "FF000000") << c;
        }
      }
    }
    // Each expected position is looked up once, so equal counts mean the sheet has no cell outside
    // the expected ones.
    EXPECT_EQ(found, cells.size()) << "cells beyond those expected";
    // openpyxl gives 1 as the last row even of a sheet without cells, hence the lower bound.
    EXPECT_EQ(got["maxRow"], std::max<std::size_t>(w.rows.size(), 1));
    ASSERT_EQ(got["widths"].size(), w.widths.size());
    for (std::size_t k = 0; k < w.widths.size(); ++k)
      EXPECT_EQ(got["widths"][xlsxColumnName(static_cast<std::int64_t>(k))], w.widths[k]) << k;
  }
}

TEST(ReportXlsx, OpenpyxlReadsEveryCellAsTheReportHasIt) {
#ifdef _WIN32
  GTEST_SKIP() << "openpyxl runs in the Linux host's python; the Linux tests read the workbook with it";
#endif
  expectOpenpyxlReads(qm::testing::sampleReport(), expectedSheets());
}

// The report with every money figure off by less than half a cent, as sums
// of binary fractions come out (2667.920044): the workbook's cells hold the
// figures to the cent, as the PDF shows them.
app::ReportData offByLessThanHalfACent(double by) {
  app::ReportData r = qm::testing::sampleReport();
  budget::MonthStats& m = r.stats;
  // The pointers reach into r through m, so the report's own figures change.
  for (double* x : {&m.opening, &m.current, &m.closing, &m.minimum, &m.maximum, &m.average, &m.income, &m.expenses,
                    &m.net})
    *x += by;
  std::vector<budget::RegisterRow> rows = r.register_rows.formed();
  // Rows that show no amount are shifted as well; their amount cell must stay empty all the same.
  for (budget::RegisterRow& row : rows) {
    row.amount += by;
    row.balance += by;
  }
  r.register_rows = std::move(rows);
  for (budget::CategoryTotals* totals : {&r.category_totals, &r.account_totals})
    for (auto& entry : totals->entries) {
      // Income and expenses move by the same amount, so a net taken as their difference stays put:
      // 815.7 for Checking. Zero totals move too and must come back as zero.
      entry.second.income += by;
      entry.second.expenses += by;
    }
  for (budget::RecurringRow& row : r.recurring_rows) {
    // The row shares a const transaction, so a changed copy takes its place and other holders keep
    // the old figures.
    budget::Transaction t = *row.transaction;
    t.amount += by;
    row.transaction = std::make_shared<const budget::Transaction>(std::move(t));
    row.total += by;
  }
  return r;
}

TEST(ReportXlsx, OpenpyxlReadsEveryMoneyCellToTheCent) {
#ifdef _WIN32
  GTEST_SKIP() << "openpyxl runs in the Linux host's python; the Linux tests read the workbook with it";
#endif
  // 1250.5049 and 1250.4951 both round to 1250.50. The cells are compared within 1e-9, so even the
  // smallest shift would fail if it reached the file.
  for (const double by : {0.0049, -0.0049, 0.000044}) {
    SCOPED_TRACE(by);
    expectOpenpyxlReads(offByLessThanHalfACent(by), expectedSheets());
  }
  // Less than half a cent below zero is $0.00 in the PDF: neither negative
  // nor red here.
  app::ReportData r = qm::testing::sampleReport();
  r.stats.net = -0.0049;
  std::vector<SheetWant> want = expectedSheets();
  // The last Summary row is Disposable Income and its last cell the value. Zero counts as not
  // negative, so it is green.
  want[0].rows.back().back() = m(0, kGreenArgb);
  expectOpenpyxlReads(r, want);
  const XlsxWorkbook wb = reportWorkbook(r, "All accounts");
  const XlsxCell& net = wb.sheets[0].rows.back().back();
  EXPECT_EQ(net.number, 0);
  // Rounding -0.0049 can give negative zero, which equals 0 in the comparison above and in the
  // reader's; only the sign bit tells them apart.
  EXPECT_FALSE(std::signbit(net.number));
}

TEST(ReportXlsx, SummaryHasEightMetricsWithoutCurrentBalance) {
  app::ReportData r = qm::testing::sampleReport();
  r.stats.has_current = false;
  r.stats.net = 12.5;
  const XlsxWorkbook wb = reportWorkbook(r, "Savings");
  const XlsxSheet& s = wb.sheets[0];
  // Title, account, blank and header rows, then the eight metrics.
  ASSERT_EQ(s.rows.size(), 12u);  // metrics in rows 5 to 12
  EXPECT_EQ(s.rows[1][1].text, "Savings");
  EXPECT_TRUE(s.rows[2].empty());
  EXPECT_EQ(s.rows[4][0].text, "Opening Balance");
  // With Current Balance left out, the later metrics move up a row instead of leaving a gap.
  EXPECT_EQ(s.rows[5][0].text, "Closing Balance");
  // A positive disposable income is green in the workbook.
  EXPECT_EQ(s.rows[11][0].text, "Disposable Income");
  EXPECT_TRUE(s.rows[11][1].coloured);
  EXPECT_EQ(xlsxColourText(s.rows[11][1].colour), kGreenArgb);
  r.stats.has_current = true;
  EXPECT_EQ(reportWorkbook(r, "Savings").sheets[0].rows.size(), 13u);  // rows 5 to 13
}

TEST(ReportXlsx, EmptyRegisterAndRecurringKeepOnlyTheirHeaders) {
  app::ReportData r = qm::testing::sampleReport();
  r.register_rows.clear();
  r.recurring_rows.clear();
  r.category_totals = {};
  r.account_totals = {};
  const XlsxWorkbook wb = reportWorkbook(r, "All accounts");
  ASSERT_EQ(wb.sheets.size(), 5u);
  // Starts past the Summary, whose rows don't come from the lists emptied here.
  for (std::size_t s = 1; s < 5; ++s) {
    ASSERT_EQ(wb.sheets[s].rows.size(), 1u) << wb.sheets[s].name;
    for (const XlsxCell& cell : wb.sheets[s].rows[0]) EXPECT_TRUE(cell.header);
  }
  // Every register row has six cells, a row without an amount included.
  const XlsxWorkbook full = reportWorkbook(qm::testing::sampleReport(), "All accounts");
  for (const auto& row : full.sheets[1].rows) EXPECT_EQ(row.size(), 6u);
  // Row 4 counting the header as 0 is "Cash found", and column 4 is Amount. The cell is an empty
  // text, not a number, so it doesn't show as $0.00.
  const XlsxCell& noAmount = full.sheets[1].rows[4][4];
  EXPECT_EQ(noAmount.kind, XlsxCellKind::text);
  EXPECT_EQ(noAmount.text, "");
}

// Unpacks the package into contents by member name, so a comparison ignores the members' order and
// a mismatch shows which one differs.
std::map<std::string, std::string> members(const base::Bytes& package) {
  std::map<std::string, std::string> out;
  for (const auto& e : codecs::unzipBytes(package)) out[e.name] = base::toString(e.data);
  return out;
}

// The workbook the program saves makes its rows while it is written; it must
// be the workbook of the sheets held as cells, for full and empty reports.
TEST(ReportXlsx, RowsMadeAsWrittenGiveTheHeldWorkbook) {
  app::ReportData full = qm::testing::sampleReport();
  // Copied before anything is cleared, so full keeps its rows.
  app::ReportData empty = full;
  empty.register_rows.clear();
  empty.recurring_rows.clear();
  empty.category_totals = {};
  empty.account_totals = {};
  // Also drops a Summary row, so that sheet is compared at both of its lengths.
  empty.stats.has_current = false;
  for (const app::ReportData* r : {&full, &empty}) {
    // The ampersand is special in XML, so both ways of writing must escape it alike.
    const base::Bytes held = buildXlsx(reportWorkbook(*r, "Checking & Savings"));
    const base::Bytes made = buildXlsx(reportWorkbook(*r, "Checking & Savings", true));
    EXPECT_EQ(made.size(), held.size());
    EXPECT_EQ(members(made), members(held));
  }
}

}  // namespace
}  // namespace qm::screens
