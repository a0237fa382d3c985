// Generated workbooks against outside readers: openpyxl (names, values,
// types, number formats, fonts, the header fill, widths), xmllint on every
// part and unzip -t on the package; LibreOffice, where it is installed,
// converts every sheet to CSV and the values must come back. Each test leaves
// its workbook beside the build as exchange_xlsx_check_<test>.xlsx: the tests
// run at the same time, so one shared name would be written while read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "codecs/support/font_files.h"
#include "codecs/zip.h"
#include "exchange/outside_text.h"
#include "exchange/xlsx.h"

namespace qm::exchange {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Colours hold alpha in the top byte, then red, green and blue. Both are opaque, so the reader has
// to give them back as FFBD3838 and FF21763C.
constexpr std::uint32_t kRed = 0xFFBD3838;
constexpr std::uint32_t kGreen = 0xFF21763C;
// The format as a reader returns it, with the XML escapes undone. The part before the semicolon
// formats positive figures and zero, the part after it negatives: -1875.25 shows as -$1,875.25 in
// red.
constexpr const char* kMoneyFormat = "\"$\"#,##0.00;[Red]\\-\"$\"#,##0.00";

// Wraps a text in single quotes for the shell, where nothing but a single quote is special. Each
// quote inside closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The cells that all checks compare against. Only "Wide" may have as many widths as its longest
// row has cells, since SetUp demands exactly one such sheet: "Summary" lists 2 widths for up to 5
// cells, "Texts" lists none and "Empty" has no rows.
XlsxWorkbook sampleWorkbook() {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  XlsxWorkbook wb;
  XlsxSheet summary;
  summary.name = "Summary";
  summary.columnWidths = {32, 16};
  summary.rows = {
      {xlsxTextCell("Budget Report", true), xlsxTextCell("")},
      {},
      {xlsxTextCell("Figure", false, true), xlsxTextCell("Amount", false, true)},
      {xlsxTextCell("Opening balance"), xlsxMoneyCell(1234.5)},
      {xlsxTextCell("Income"), xlsxMoneyCell(2500, false, kGreen)},
      {xlsxTextCell("Expenses"), xlsxMoneyCell(-1875.25, false, kRed)},
      {xlsxTextCell("Net", true), xlsxMoneyCell(624.75, true, kGreen)},
      {xlsxTextCell("Worst day", true), xlsxMoneyCell(-99.99, true, kRed)},
      {xlsxTextCell("Days"), xlsxNumberCell(31), xlsxNumberCell(2.5, true)},
      {},
      {xlsxTextCell("Not a number"), xlsxMoneyCell(nan), xlsxNumberCell(inf), xlsxMoneyCell(-inf, true, kRed)},
      // Past the millionths shortcut, a negative zero and half a cent.
      {xlsxTextCell("Extremes"), xlsxMoneyCell(4503599627370495.5), xlsxMoneyCell(-123456789012.35, false, kRed),
       xlsxNumberCell(-0.0), xlsxMoneyCell(0.005)},
  };
  XlsxSheet texts;
  texts.name = "Texts & \"Quotes\" <1>";
  texts.rows = {
      {xlsxTextCell("Rent & Utilities"), xlsxTextCell("a < b > c"), xlsxTextCell("\"quoted\" 'single'")},
      {xlsxTextCell("  leading and trailing  "), xlsxTextCell("caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x93 \xE2\x86\x92 \xE2\x82\xAC")},
      {xlsxTextCell("control\x01 char\x1F and\r\nCR LF\rlone CR"), xlsxTextCell("U+FFFE\xEF\xBF\xBE gone"),
       xlsxTextCell("tab\tkept")},
      // Four-byte characters, a combining mark, right-to-left text, a joined
      // emoji, and texts a reader could take for a formula or an escape.
      {xlsxTextCell("\xF0\x9F\x8F\xA0 \xE5\xAE\xB6\xE8\xB3\x83 e\xCC\x81 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "
                    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"),
       xlsxTextCell("=SUM(A1:A2)"), xlsxTextCell("back\\slash &amp; ]]>")},
      {},
      {},
      {xlsxTextCell("after two empty rows")},
  };
  XlsxSheet wide;
  wide.name = "Wide";
  std::vector<XlsxCell> header, values;
  for (int c = 0; c < 30; ++c) {
    header.push_back(xlsxTextCell("Col " + std::to_string(c + 1), false, true));
    // The kinds take turns by column: c = 0 is a number, c = 1 the red money -10.25, c = 2 the
    // text t2, and c = 4 the bold green money -41. All these figures are exact in binary, so they
    // can be compared for equality.
    values.push_back(c % 3 == 0   ? xlsxNumberCell(c * 1.5)
                     : c % 3 == 1 ? xlsxMoneyCell(c * -10.25, c % 2 == 0, c % 4 == 1 ? kRed : kGreen)
                                  : xlsxTextCell("t" + std::to_string(c)));
    // Widths run from 8 to 22.5 in halves, which doubles hold exactly, so the check of widths
    // needs no tolerance.
    wide.columnWidths.push_back(8 + c * 0.5);
  }
  wide.rows = {header, values};
  XlsxSheet empty;
  empty.name = "Empty";
  wb.sheets = {summary, texts, wide, empty};
  return wb;
}

// The value openpyxl should give a cell, as JSON.
json expectedValue(const XlsxCell& cell) {
  // The expected text goes through the same cleaning as cell texts get on their way out, so
  // control characters and carriage returns in the sample do not count as differences.
  if (cell.kind == XlsxCellKind::text) return cleanOutsideText(cell.text);
  // NaN and both infinities share one error value; the sign of an infinity is lost.
  if (!std::isfinite(cell.number)) return "#NUM!";
  return cell.number;
}

// googletest makes a new fixture for each test, so every test builds and writes its own package
// and may change wb_ without touching another test.
class XlsxOutsideCheck : public ::testing::Test {
 protected:
  // The package is written with every sheet whose widths cover its longest
  // row made a row at a time, as large sheets are written; wb_ keeps the
  // cells the checks expect.
  void SetUp() override {
    wb_ = sampleWorkbook();
    // A copy, because the loop below moves rows out of the sheets it converts while wb_ has to
    // keep them for the comparisons.
    XlsxWorkbook written = wb_;
    int made = 0;
    for (XlsxSheet& sheet : written.sheets) {
      std::size_t longest = 0;
      for (const auto& row : sheet.rows) longest = std::max(longest, row.size());
      // A sheet made a row at a time takes its columns from its list of widths, so only a list
      // that matches the longest row gives the same columns. The test for 0 keeps out "Empty",
      // whose 0 widths would otherwise match its 0 cells.
      if (longest == 0 || longest != sheet.columnWidths.size()) continue;
      // The rows move into the closure, which then owns them for as long as the sheet's maker
      // exists.
      sheet.makeRows = [rows = std::move(sheet.rows)](const XlsxRowSink& give) {
        for (const auto& row : rows) give(row);
      };
      // A sheet that has both a maker and held rows is refused by buildXlsx with
      // std::invalid_argument, so the list has to be certainly empty here.
      sheet.rows.clear();
      ++made;
    }
    // A fatal failure in SetUp keeps the test's body from running, so no check goes on with a
    // workbook that left the row-at-a-time path unused.
    ASSERT_EQ(made, 1) << "the wide sheet is written a row at a time";
    bytes_ = buildXlsx(written);
    base::writeFile(file_, base::toString(bytes_));
  }
  XlsxWorkbook wb_;
  base::Bytes bytes_;
  // The path is relative, so the file lands in the directory the test runs in. googletest sets the
  // current test before it constructs the fixture, so the name is known here.
  const std::string file_ =
      std::string("exchange_xlsx_check_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xlsx";
};

TEST_F(XlsxOutsideCheck, OpenpyxlReadsWhatWasWritten) {
  bool ok = false;
  // Errors are joined to the output so that a failure shows them. On success the script may
  // therefore print nothing but its JSON, or the parse below throws.
  const std::string out = testing::runCommand(
      "/usr/bin/python3 " + quoted(testing::sourceDir() + "/tools/testing/xlsx_read.py") + " " + quoted(file_) + " 2>&1",
      ok);
  ASSERT_TRUE(ok) << out;
  const json sheets = json::parse(out);
  ASSERT_EQ(sheets.size(), wb_.sheets.size());
  for (std::size_t s = 0; s < wb_.sheets.size(); ++s) {
    const XlsxSheet& sheet = wb_.sheets[s];
    const json& got = sheets[s];
    SCOPED_TRACE(sheet.name);
    EXPECT_EQ(got["name"], cleanOutsideText(sheet.name));
    std::map<std::pair<int, int>, json> cells;
    // Each cell arrives as an array: row and column counted from 1, value, type, number format,
    // bold, font colour, fill pattern and fill colour. Keyed by position, cells can be missing or
    // come in any order.
    for (const json& c : got["cells"]) cells[{c[0].get<int>(), c[1].get<int>()}] = c;
    std::size_t longest = 0;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      longest = std::max(longest, sheet.rows[r].size());
      for (std::size_t k = 0; k < sheet.rows[r].size(); ++k) {
        const XlsxCell& cell = sheet.rows[r][k];
        const auto it = cells.find({static_cast<int>(r + 1), static_cast<int>(k + 1)});
        // An empty text may be left out by the reader altogether, as with the one beside "Budget
        // Report"; if it is listed, its formats are still checked below.
        if (cell.kind == XlsxCellKind::text && cell.text.empty() && it == cells.end()) continue;
        ASSERT_NE(it, cells.end()) << "row " << r + 1 << " column " << k + 1;
        const json& c = it->second;
        SCOPED_TRACE("cell " + xlsxColumnName(static_cast<std::int64_t>(k)) + std::to_string(r + 1));
        const bool error = cell.kind != XlsxCellKind::text && !std::isfinite(cell.number);
        if (cell.kind == XlsxCellKind::text && cell.text.empty())
          EXPECT_TRUE(c[2].is_null() || c[2] == "") << c;
        else
          EXPECT_EQ(c[2], expectedValue(cell)) << c;
        EXPECT_EQ(c[3], cell.kind == XlsxCellKind::text ? "s" : error ? "e" : "n");
        EXPECT_EQ(c[4], cell.kind == XlsxCellKind::text     ? "General"
                        : cell.kind == XlsxCellKind::number ? "#,##0.00"
                                                            : kMoneyFormat);
        // The header flag counts for text cells only, and a header is bold even where its own bold
        // flag is false.
        const bool header = cell.kind == XlsxCellKind::text && cell.header;
        EXPECT_EQ(c[5].get<bool>(), cell.bold || header);
        // Header text is white whatever the cell's own colour, and a colour of its own counts only
        // on a money cell. An empty string here means that no colour is expected.
        const std::string colour = header ? "FFFFFFFF" : cell.kind == XlsxCellKind::money && cell.coloured ? xlsxColourText(cell.colour) : "";
        if (colour.empty())
          EXPECT_TRUE(c[6].is_null() || c[6] == "FF000000") << c;
        else
          EXPECT_EQ(c[6], colour);
        EXPECT_EQ(c[7], header ? json("solid") : json(nullptr));
        if (header) {
          EXPECT_EQ(c[8], "FF2A68B7");
        }
      }
    }
    // Columns past the listed widths get 14: "Summary" lists 2 widths but has a row of 5 cells, so
    // C to E are 14 wide. The fallback of -1 makes a missing column fail.
    for (std::size_t k = 0; k < longest; ++k) {
      const double want = k < sheet.columnWidths.size() ? sheet.columnWidths[k] : 14;
      EXPECT_EQ(got["widths"].value(xlsxColumnName(static_cast<std::int64_t>(k)), -1.0), want) << k;
    }
    // No column may have a width beyond the longest row, so "Empty" must come back with none.
    EXPECT_EQ(got["widths"].size(), longest);
  }
}

TEST_F(XlsxOutsideCheck, EveryPartIsWellFormedXmlAndTheArchiveTests) {
  // The process id keeps runs at the same time apart, and clearing the directory first removes
  // what an earlier process with that id may have left.
  const std::string dir = ::testing::TempDir() + "qm-xlsx-parts-" + std::to_string(::getpid());
  fs::remove_all(dir);
  std::size_t parts = 0;
  for (const auto& e : codecs::unzipBytes(bytes_)) {
    const fs::path path = fs::path(dir) / e.name;
    // Part names contain directories, such as xl/worksheets/sheet1.xml, which must exist before
    // the file is written.
    fs::create_directories(path.parent_path());
    base::writeFile(path.string(), base::toString(e.data));
    bool ok = false;
    const std::string out = testing::runCommand("xmllint --noout " + quoted(path.string()) + " 2>&1", ok);
    // xmllint with --noout prints nothing for a sound part, so even a warning with a successful
    // exit fails the check.
    EXPECT_TRUE(ok && out.empty()) << e.name << ": " << out;
    ++parts;
  }
  // One part for each sheet and five fixed ones: content types, package relationships, workbook,
  // workbook relationships and styles. The four sample sheets make 9.
  EXPECT_EQ(parts, wb_.sheets.size() + 5);
  fs::remove_all(dir);
  bool ok = false;
  const std::string out = testing::runCommand("unzip -t " + quoted(file_) + " 2>&1", ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
}

// Fields of CSV text (quotes doubled inside quoted fields, line breaks kept).
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  // One open row stands ready from the start, so rows.back() is valid even for empty text.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  // This flag hides the function of the same name within the parser.
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote is one quote and takes both characters, so it has to be tried before the
      // closing quote: "a""b" gives a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field), field.clear();
    } else if (c == '\n') {
      rows.back().push_back(field), field.clear();
      // Each line break opens the next row at once, so a blank line is a row with one empty field,
      // and text ending in a line break leaves a row with no fields.
      rows.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
  }
  // Text may end without a line break. The test on the row keeps a last empty field, so "a," gives
  // two fields; the next line drops the unused row after a final break.
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// LibreOffice's CSV writes a raw number with at most 15 significant digits
// (4503599627370495.5 as 4.5035996273705E+015): a field holds a value when
// both agree to that many digits, zero's sign aside.
std::string fifteenDigits(double v) {
  char buf[40];
  // Adding 0.0 turns a negative zero into a positive one and changes no other figure, so -0 and 0
  // print alike.
  std::snprintf(buf, sizeof buf, "%.15g", v + 0.0);
  return buf;
}

// The whole field has to be a number. Without the test for empty, strtod would read a missing
// field as 0 and it would pass for a cell that holds zero.
bool fieldHolds(const std::string& field, double value) {
  char* end = nullptr;
  const double read = std::strtod(field.c_str(), &end);
  return !field.empty() && *end == 0 && fifteenDigits(read) == fifteenDigits(value);
}

TEST_F(XlsxOutsideCheck, LibreOfficeConvertsEverySheetToTheSameValues) {
  bool found = false;
  testing::runCommand("command -v soffice >/dev/null 2>&1", found);
  if (!found) GTEST_SKIP() << "LibreOffice (soffice) is not installed: the CSV conversion check is skipped";
  const std::string dir = ::testing::TempDir() + "qm-xlsx-csv-" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Plain sheet names, so the CSV files' names are known.
  for (std::size_t s = 0; s < wb_.sheets.size(); ++s) wb_.sheets[s].name = "Sheet" + std::to_string(s + 1);
  base::writeFile(dir + "/book.xlsx", base::toString(buildXlsx(wb_)));
  // Token 9 false: raw values, not as shown; token 12 -1: every sheet to a file of its own.
  bool ok = false;
  // HOME points into the scratch directory so that soffice keeps its profile there and shares none
  // with another running instance. The codes 44 and 34 are the comma and the double quote that
  // parseCsv splits on.
  const std::string out = testing::runCommand(
      "cd " + quoted(dir) + " && HOME=" + quoted(dir) +
          " soffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,"
          "false,-1' book.xlsx 2>&1",
      ok);
  ASSERT_TRUE(ok) << out;
  for (const XlsxSheet& sheet : wb_.sheets) {
    const std::string csv = dir + "/book-" + sheet.name + ".csv";
    ASSERT_TRUE(base::fileExists(csv)) << csv << "\n" << out;
    const auto rows = parseCsv(base::readFile(csv));
    for (std::size_t r = 0; r < sheet.rows.size(); ++r)
      for (std::size_t k = 0; k < sheet.rows[r].size(); ++k) {
        const XlsxCell& cell = sheet.rows[r][k];
        // Rows and fields that the CSV leaves out read as empty, which suits an empty text cell
        // and fails for every other kind.
        const std::string field = r < rows.size() && k < rows[r].size() ? rows[r][k] : "";
        SCOPED_TRACE(sheet.name + " " + xlsxColumnName(static_cast<std::int64_t>(k)) + std::to_string(r + 1));
        if (cell.kind == XlsxCellKind::text) {
          EXPECT_EQ(field, cleanOutsideText(cell.text));
        } else if (!std::isfinite(cell.number)) {
          EXPECT_TRUE(field.find('#') != std::string::npos || field.rfind("Err:", 0) == 0) << field;
        } else {
          EXPECT_TRUE(fieldHolds(field, cell.number)) << field << " for " << fifteenDigits(cell.number);
          // A cent more is another value wherever the cents are among the 15 digits.
          if (std::fabs(cell.number) < 1e12) {
            // Below 10^12 at most 12 digits stand before the point, so both decimals fit into 15:
            // 123456789012.35 has 14 digits. This shows that the comparison above is not too
            // loose.
            EXPECT_FALSE(fieldHolds(field, cell.number + 0.01)) << field;
          }
        }
      }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qm::exchange
