// The workbook writer's texts: numbers, column letters, worksheet and styles
// parts, and the package's members, byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <stdexcept>

#include "codecs/zip.h"
#include "exchange/support/random_numbers.h"
#include "exchange/xlsx.h"

namespace qm::exchange {
namespace {

// Strings rather than character arrays, so that the expected parts below can be joined to them
// with +.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

TEST(XlsxNumberText, Cases) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {14, "14"},
      {2.5, "2.5"},
      {0.0000001, "0"},
      {0.1 + 0.2, "0.3"},
      {1234.5, "1234.5"},
      {-1234.56, "-1234.56"},
      {-0.0000001, "-0"},
      {-0.0, "-0"},
      {0, "0"},
      {1e15, "1000000000000000"},
      {0.0000006, "0.000001"},
      {0.0000004, "0"},
      {nan, "0"},
      {inf, "0"},
      {-inf, "0"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(xlsxNumberText(value), want) << value;
}

TEST(XlsxNumberText, EqualsTheCLibrarysFixedConversionOnRandomDoubles) {
  // The fixed seed makes every run try the same figures, so a failure can be repeated.
  std::mt19937_64 rng(23);
  for (int i = 0; i < 20000; ++i) {
    const double v = testing::randomDouble(rng, i);
    // The C library's %.6f with its trailing zeros cut is the reference. ASSERT stops at the first
    // difference instead of printing thousands.
    ASSERT_EQ(xlsxNumberText(v), testing::trimmedPrintf("%.6f", v)) << v;
  }
}

// Figures of every size up to 10^9 at and around every kind of millionth:
// whole, on a half, just either side of a half and of the margin where the
// product's rounding might matter, trailing zeros, negatives rounding to zero.
TEST(XlsxNumberText, EqualsTheCLibrarysFixedConversionAroundMillionths) {
  std::mt19937_64 rng(61);
  // These are fractions of a millionth. Close to 10^15 millionths doubles lie 0.125 apart, so
  // there 0.37 becomes 0.375 and 0.4999 becomes 0.5; smaller figures keep them nearly as written.
  const double fractions[] = {0, 0.1, 0.37, 0.38, 0.4999, 0.5, 0.5001, 0.62, 0.63, 0.9, 0.9999};
  for (int i = 0; i < 40000; ++i) {
    // The limits count millionths, so the four sizes reach up to 0.00002, 1000, 10^8 and 10^9.
    const std::uint64_t limit = i % 4 == 0 ? 20 : i % 4 == 1 ? 1000000000 : i % 4 == 2 ? 100000000000000 : 1000000000000000;
    // Every fifth figure takes any fraction at all, the others one from the list.
    const double millionths = double(rng() % limit) + (i % 5 == 0 ? std::uniform_real_distribution<double>(0, 1)(rng)
                                                                  : fractions[rng() % std::size(fractions)]);
    const double v = (i % 2 ? -1 : 1) * millionths / 1e6;
    // The neighbours one representable step away on either side catch a rounding decided by the
    // last bit. The product and the quotient move the same digits to other places, up to 10^12.
    for (const double w : {v, std::nextafter(v, -INFINITY), std::nextafter(v, INFINITY), v * 1000, v / 100})
      ASSERT_EQ(xlsxNumberText(w), testing::trimmedPrintf("%.6f", w)) << w;
  }
}

// Texts of every length around the 15 bytes kept in place, copied, moved and
// assigned both ways between in-place and heap texts: the sanitizers see any
// text freed twice, leaked or read after it was let go.
TEST(XlsxText, EveryLengthSurvivesCopiesMovesAndAssignments) {
  // The text at index n has exactly n bytes; the picks by index further down rely on that.
  std::vector<std::string> texts;
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string t(n, 'a');
    // Every third byte is a zero byte, the first included, so a text whose length was measured up
    // to its first zero byte would come out empty.
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>(i % 3 == 0 ? '\0' : 'a' + static_cast<char>(i % 26));
    texts.push_back(t);
  }
  for (const std::string& a : texts) {
    const XlsxText made(a);
    ASSERT_EQ(made.size(), a.size());
    EXPECT_EQ(made.view(), a);
    EXPECT_EQ(made.empty(), a.empty());
    XlsxText copy = made;
    EXPECT_EQ(copy.view(), a);
    XlsxText moved = std::move(copy);
    EXPECT_EQ(moved.view(), a);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    // The lengths on either side of the limit: 15 is the longest text kept in place and 16 the
    // shortest on the heap, with 3 and 40 well inside each kind. Assigned to and from every
    // length, they cover all four pairings.
    for (const std::string& b : {texts[3], texts[15], texts[16], texts[40]}) {
      XlsxText other(b);
      // Copy assignment, which has to let go of the text that was there and leave its source
      // usable, since moved is read again in the next round.
      other = moved;
      EXPECT_EQ(other.view(), a);
      // Move assignment from a temporary, back from the length of a to that of b.
      other = XlsxText(b);
      EXPECT_EQ(other.view(), b);
      // Assigning a text to itself must not free its bytes before they are copied.
      other = other;
      EXPECT_EQ(other.view(), b);
    }
  }
  std::vector<XlsxCell> cells;
  // No space is reserved, so the vector grows several times and has to carry the cells over to new
  // storage each time.
  for (const std::string& a : texts) cells.push_back(xlsxTextCell(a));
  // Erasing the first cell shifts each of the others down by one assignment, heap texts onto
  // in-place ones included. That leaves 40 cells, with cell i holding the text of length i + 1.
  cells.erase(cells.begin());
  for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i].text, texts[i + 1]) << i;
}

TEST(XlsxColourText, EightUpperCaseHexDigitsAlphaFirst) {
  // The cases cover what a plain hex conversion gets wrong: leading zeros have to stay, as in
  // 0A0B0C0D, and a value with the top bit set must not be taken for a negative number.
  const std::pair<std::uint32_t, const char*> cases[] = {{0xFF21763C, "FF21763C"}, {0, "00000000"},
                                                         {0xFFFFFFFF, "FFFFFFFF"}, {0x0A0B0C0D, "0A0B0C0D"},
                                                         {0x80000001, "80000001"}};
  for (const auto& [argb, want] : cases) EXPECT_EQ(xlsxColourText(argb), want) << argb;
}

// The letters have no zero digit, so Z at 25 is followed by AA at 26. One letter covers 26 columns
// and two cover 676 more, which puts ZZ at 701 and AAA at 702. XFD is the last column a worksheet
// can have, and a negative index gives an empty text.
TEST(XlsxColumnName, BijectiveBase26) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, "A"},    {25, "Z"},    {26, "AA"},  {27, "AB"},
                                                        {51, "AZ"},  {52, "BA"},   {701, "ZZ"}, {702, "AAA"},
                                                        {16383, "XFD"}, {-1, ""}};
  for (const auto& [index, want] : cases) EXPECT_EQ(xlsxColumnName(index), want) << index;
}

TEST(XlsxSheetXml, EmptySheets) {
  XlsxSheet none;
  EXPECT_EQ(xlsxSheetXml(none, {}), kDecl + "<worksheet xmlns=\"" + kMain + "\"><sheetData></sheetData></worksheet>");
  XlsxSheet blank;
  // Two rows without cells: each still gets its row element, so the rows after an empty one would
  // keep their numbers.
  blank.rows.resize(2);
  // The width given here must not appear. Columns of a sheet with held rows are counted from its
  // longest row, and with no cells the cols element is left out.
  blank.columnWidths = {30};
  EXPECT_EQ(xlsxSheetXml(blank, {}), kDecl + "<worksheet xmlns=\"" + kMain +
                                         "\"><sheetData><row r=\"1\"></row><row r=\"2\"></row></sheetData></worksheet>");
}

TEST(XlsxSheetXml, CellsFormatsAndColumns) {
  XlsxSheet sheet;
  // Two widths for a longest row of six cells, so columns 3 to 6 are expected at the default of
  // 14.
  sheet.columnWidths = {30, 12.5};
  sheet.rows = {
      {xlsxTextCell("Date", false, true), xlsxTextCell("A & <B> \"q\" 'x'", true, true)},
      {},
      {xlsxTextCell("  edge  "), xlsxTextCell("bold", true), xlsxNumberCell(3), xlsxNumberCell(1234.5, true),
       xlsxMoneyCell(-7.25), xlsxMoneyCell(9, true)},
      {xlsxMoneyCell(1, false, 0xFF21763C), xlsxMoneyCell(2, true, 0xFF21763C), xlsxMoneyCell(3, false, 0xFFBD3838),
       xlsxMoneyCell(4, true, 0xFF000000)},
  };
  XlsxCell numberHeader = xlsxNumberCell(5, true);
  numberHeader.header = true;  // only text cells have a header format
  // The second row was empty until now, so this cell becomes A2. It is written with format 3, bold
  // number, and not with the header's 6.
  sheet.rows[1].push_back(numberHeader);
  // The place in this list sets a colour's format: 7 plus twice its index, and one more if bold.
  // Red at index 0 has 7 and 8, green at index 1 has 9 and 10. Black is not listed, so the bold
  // cell D4 falls back to 5, the bold money format without a colour.
  const std::string xml = xlsxSheetXml(sheet, {0xFFBD3838, 0xFF21763C});
  EXPECT_EQ(xml,
            kDecl + "<worksheet xmlns=\"" + kMain +
                "\"><cols><col min=\"1\" max=\"1\" width=\"30\" customWidth=\"1\"/>"
                "<col min=\"2\" max=\"2\" width=\"12.5\" customWidth=\"1\"/>"
                "<col min=\"3\" max=\"3\" width=\"14\" customWidth=\"1\"/>"
                "<col min=\"4\" max=\"4\" width=\"14\" customWidth=\"1\"/>"
                "<col min=\"5\" max=\"5\" width=\"14\" customWidth=\"1\"/>"
                "<col min=\"6\" max=\"6\" width=\"14\" customWidth=\"1\"/></cols><sheetData>"
                "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" s=\"6\"><is><t xml:space=\"preserve\">Date</t></is></c>"
                "<c r=\"B1\" t=\"inlineStr\" s=\"6\"><is><t xml:space=\"preserve\">A &amp; &lt;B&gt; &quot;q&quot; "
                "&apos;x&apos;</t></is></c></row>"
                "<row r=\"2\"><c r=\"A2\" s=\"3\"><v>5</v></c></row>"
                "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\" s=\"0\"><is><t xml:space=\"preserve\">  edge  </t></is></c>"
                "<c r=\"B3\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">bold</t></is></c>"
                "<c r=\"C3\" s=\"2\"><v>3</v></c><c r=\"D3\" s=\"3\"><v>1234.5</v></c>"
                "<c r=\"E3\" s=\"4\"><v>-7.25</v></c><c r=\"F3\" s=\"5\"><v>9</v></c></row>"
                "<row r=\"4\"><c r=\"A4\" s=\"9\"><v>1</v></c><c r=\"B4\" s=\"10\"><v>2</v></c>"
                "<c r=\"C4\" s=\"7\"><v>3</v></c><c r=\"D4\" s=\"5\"><v>4</v></c></row>"
                "</sheetData></worksheet>");
}

TEST(XlsxSheetXml, TwentyEighthCellOfRowTen) {
  XlsxSheet sheet;
  sheet.rows.resize(10);
  // Index 27 is the first try here of a two-letter column together with a two-digit row. The value
  // equals the index, so the last cell has to read 27 at AB10.
  for (int i = 0; i < 28; ++i) sheet.rows[9].push_back(xlsxNumberCell(i));
  const std::string xml = xlsxSheetXml(sheet, {});
  EXPECT_NE(xml.find("<c r=\"AB10\" s=\"2\"><v>27</v></c></row>"), std::string::npos);
  EXPECT_NE(xml.find("<col min=\"28\" max=\"28\" width=\"14\" customWidth=\"1\"/></cols>"), std::string::npos);
}

// The cell keeps the format it would have had, here 2, 5 and 7, and gains the type e with the text
// #NUM!. Writing the figure's own text would put a believable 0 in the sheet.
TEST(XlsxSheetXml, FiguresThatAreNoNumbersBecomeErrorValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  XlsxSheet sheet;
  sheet.rows = {{xlsxNumberCell(nan), xlsxMoneyCell(inf, true), xlsxMoneyCell(-inf, false, 0xFF21763C)}};
  EXPECT_NE(xlsxSheetXml(sheet, {0xFF21763C})
                .find("<row r=\"1\"><c r=\"A1\" s=\"2\" t=\"e\"><v>#NUM!</v></c><c r=\"B1\" s=\"5\" t=\"e\">"
                      "<v>#NUM!</v></c><c r=\"C1\" s=\"7\" t=\"e\"><v>#NUM!</v></c></row>"),
            std::string::npos);
}

TEST(XlsxSheetXml, TextsLoseWhatXmlForbids) {
  XlsxSheet sheet;
  // The literals are split because a hex escape runs on for as long as hex digits follow: b after
  // \x01 and f after \xBE would be swallowed. The control character, U+FFFE and U+0085 are
  // dropped, both CR LF and a lone CR become LF, and the tab stays. A byte that is no valid UTF-8
  // becomes U+FFFD.
  sheet.rows = {{xlsxTextCell("a\x01" "b\r\nc\rd\te\xEF\xBF\xBE" "f\xC2\x85" "g"), xlsxTextCell("bad \xE9 byte")}};
  const std::string xml = xlsxSheetXml(sheet, {});
  EXPECT_NE(xml.find(">ab\nc\nd\tefg</t>"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">bad \xEF\xBF\xBD byte</t>"), std::string::npos) << xml;
}

// Short pieces of text are copied by fixed-size moves chosen by length:
// texts of every length up to 40, and texts cut by an entity at every point,
// come out whole.
TEST(XlsxSheetXml, TextsOfEveryShortLengthComeOutWhole) {
  // The characters differ from each other, so a piece that is cut short, repeated or shifted shows
  // up. There are 46 of them, enough for the longest text of 40.
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  std::vector<std::pair<std::string, std::string>> cases;  // cell text, escaped
  for (std::size_t n = 0; n <= 40; ++n) cases.emplace_back(letters.substr(0, n), letters.substr(0, n));
  // The second group always has 40 letters around one ampersand, with n before it and 40 - n after
  // it, so the pieces on both sides take every length from 0 to 40.
  for (std::size_t n = 0; n <= 40; ++n)
    cases.emplace_back(letters.substr(0, n) + "&" + letters.substr(n, 40 - n),
                       letters.substr(0, n) + "&amp;" + letters.substr(n, 40 - n));
  XlsxSheet sheet;
  // One case to a row, so that row r + 1 in the XML belongs to case r.
  for (const auto& [text, escaped] : cases) sheet.rows.push_back({xlsxTextCell(text)});
  const std::string xml = xlsxSheetXml(sheet, {});
  for (std::size_t r = 0; r < cases.size(); ++r) {
    const std::string row = std::to_string(r + 1);
    // The text is searched for with its tags on both sides, so a byte lost or added at either end
    // is noticed as well.
    const std::string want = "<row r=\"" + row + "\"><c r=\"A" + row +
                             "\" t=\"inlineStr\" s=\"0\"><is><t xml:space=\"preserve\">" + cases[r].second +
                             "</t></is></c></row>";
    EXPECT_NE(xml.find(want), std::string::npos) << want;
  }
}

// Three fonts are fixed (plain, bold, bold white for headers) and each colour adds a plain and a
// bold one, which makes 7 for two colours. Seven cell formats are fixed and each colour adds two,
// which makes 11. The position in cellXfs is the s number that cells refer to, so the order here
// and in the sheet writer has to change together.
TEST(XlsxStylesXml, TwoColours) {
  EXPECT_EQ(
      xlsxStylesXml({0xFFBD3838, 0xFF21763C}),
      kDecl + "<styleSheet xmlns=\"" + kMain +
          "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
          "formatCode=\"&quot;$&quot;#,##0.00;[Red]\\-&quot;$&quot;#,##0.00\"/></numFmts>"
          "<fonts count=\"7\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
          "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>"
          "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font>"
          "<font><sz val=\"11\"/><color rgb=\"FFBD3838\"/><name val=\"Calibri\"/></font>"
          "<font><b/><sz val=\"11\"/><color rgb=\"FFBD3838\"/><name val=\"Calibri\"/></font>"
          "<font><sz val=\"11\"/><color rgb=\"FF21763C\"/><name val=\"Calibri\"/></font>"
          "<font><b/><sz val=\"11\"/><color rgb=\"FF21763C\"/><name val=\"Calibri\"/></font></fonts>"
          "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
          "<fill><patternFill patternType=\"gray125\"/></fill>"
          "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF2A68B7\"/><bgColor indexed=\"64\"/></patternFill>"
          "</fill></fills>"
          "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
          "<cellXfs count=\"11\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
          "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" applyFont=\"1\"/>"
          "<xf numFmtId=\"4\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
          "<xf numFmtId=\"4\" fontId=\"1\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\"/>"
          "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
          "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\"/>"
          "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"2\" borderId=\"0\" applyFont=\"1\" applyFill=\"1\"/>"
          "<xf numFmtId=\"164\" fontId=\"3\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\"/>"
          "<xf numFmtId=\"164\" fontId=\"4\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\"/>"
          "<xf numFmtId=\"164\" fontId=\"5\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\"/>"
          "<xf numFmtId=\"164\" fontId=\"6\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\"/>"
          "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
          "</styleSheet>");
  // Without colours only the fixed fonts and formats remain, so cells can rely on formats 0 to 6
  // in every workbook.
  EXPECT_NE(xlsxStylesXml({}).find("<fonts count=\"3\">"), std::string::npos);
  EXPECT_NE(xlsxStylesXml({}).find("<cellXfs count=\"7\">"), std::string::npos);
}

// Unpacks a package into a map from part name to text. The map sorts by name, so a test that cares
// about the order in the archive passes a vector, which gets the names as they are stored.
std::map<std::string, std::string> members(const base::Bytes& package, std::vector<std::string>* order = nullptr) {
  std::map<std::string, std::string> out;
  for (const auto& e : codecs::unzipBytes(package)) {
    out[e.name] = base::toString(e.data);
    if (order) order->push_back(e.name);
  }
  return out;
}

TEST(BuildXlsx, WorkbookWithoutSheets) {
  std::vector<std::string> order;
  const auto m = members(buildXlsx({}), &order);
  // The five parts that every package has, in archive order. With sheets, their parts come before
  // these.
  EXPECT_EQ(order, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml"}));
  EXPECT_EQ(m.at("xl/workbook.xml"),
            kDecl + "<workbook xmlns=\"" + kMain +
                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets></sheets>"
                "</workbook>");
  // The styles relationship has an id outside the rId1, rId2 series, which belongs to the sheets,
  // so its id stays the same however many sheets there are.
  EXPECT_EQ(m.at("xl/_rels/workbook.xml.rels"),
            kDecl +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                "Target=\"styles.xml\"/></Relationships>");
  EXPECT_EQ(m.at("_rels/.rels"),
            kDecl +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  EXPECT_EQ(m.at("xl/styles.xml"), xlsxStylesXml({}));
}

TEST(BuildXlsx, SheetsColoursAndParts) {
  XlsxWorkbook wb;
  wb.sheets.resize(2);
  wb.sheets[0].name = "Summary & <Totals>";
  // Red is met first, in the first sheet, and green only in the second, where red comes again. A
  // colour takes its place when first met and is not added twice.
  wb.sheets[0].rows = {{xlsxTextCell("x"), xlsxMoneyCell(1, false, 0xFFBD3838)}};
  // The control character has to go from sheet names too; the workbook part below expects "Tab
  // two".
  wb.sheets[1].name = "Tab\x01 two";
  wb.sheets[1].rows = {{xlsxNumberCell(1), xlsxMoneyCell(-1, true, 0xFF21763C), xlsxMoneyCell(-1, true, 0xFFBD3838)}};
  // Text and number cells never add colours.
  XlsxCell coloured = xlsxTextCell("t");
  coloured.colour = 0xFF123456;
  coloured.coloured = true;
  // If this text cell's colour were collected, the styles would have a third colour and the
  // comparison with the list of two would fail.
  wb.sheets[1].rows[0].push_back(coloured);
  std::vector<std::string> order;
  const auto m = members(buildXlsx(wb), &order);
  EXPECT_EQ(order, (std::vector<std::string>{"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                                             "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml"}));
  // The list in the order of first meeting. It is complete only after the last sheet, and the
  // styles part follows the sheets in the archive.
  const std::vector<std::uint32_t> colours = {0xFFBD3838, 0xFF21763C};
  EXPECT_EQ(m.at("xl/styles.xml"), xlsxStylesXml(colours));
  // The single-part functions were checked byte for byte above, so here they serve as the
  // reference; what is tested is that both sheets are given the list for the whole workbook and
  // not one of their own.
  EXPECT_EQ(m.at("xl/worksheets/sheet1.xml"), xlsxSheetXml(wb.sheets[0], colours));
  EXPECT_EQ(m.at("xl/worksheets/sheet2.xml"), xlsxSheetXml(wb.sheets[1], colours));
  EXPECT_EQ(m.at("[Content_Types].xml"),
            kDecl +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
                "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
                "PartName=\"/xl/styles.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/><Override "
                "PartName=\"/xl/worksheets/sheet1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/><Override "
                "PartName=\"/xl/worksheets/sheet2.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>");
  EXPECT_EQ(m.at("xl/workbook.xml"),
            kDecl + "<workbook xmlns=\"" + kMain +
                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
                "name=\"Summary &amp; &lt;Totals&gt;\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Tab two\" "
                "sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
  EXPECT_EQ(m.at("xl/_rels/workbook.xml.rels"),
            kDecl +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                "Target=\"styles.xml\"/><Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet2.xml\"/></Relationships>");
  // Bold red money is format 8, bold green 10.
  EXPECT_NE(m.at("xl/worksheets/sheet2.xml").find("<c r=\"B1\" s=\"10\"><v>-1</v></c><c r=\"C1\" s=\"8\">"),
            std::string::npos);
}

// The sheet made a row at a time from `held`'s rows, its columns those of
// its longest row. Each row is copied into one set of cells that the next
// row overwrites, so a writer that kept a row past its hand-over reads the
// wrong cells; `calls` counts the maker's calls.
XlsxSheet madeAsWritten(const XlsxSheet& held, int* calls = nullptr) {
  XlsxSheet made;
  made.name = held.name;
  made.columnWidths = held.columnWidths;
  std::size_t longest = 0;
  for (const auto& row : held.rows) longest = std::max(longest, row.size());
  // Made sheets take their columns from the widths alone, so the list is brought to the longest
  // row's length: missing widths get 14, the default of a held sheet, and surplus ones are
  // dropped. "Large" lists 3 widths and ends up with 7.
  made.columnWidths.resize(longest, 14);
  // The closure has its own copy of the rows, so it can run more than once and does not depend on
  // held. The counter is kept as a pointer and must outlive every build of the sheet.
  made.makeRows = [rows = held.rows, calls](const XlsxRowSink& give) {
    if (calls) ++*calls;
    // One vector serves all rows, so the storage behind a given row holds the next one as soon as
    // the writer has returned.
    std::vector<XlsxCell> cells;
    for (const auto& row : rows) {
      cells.assign(row.begin(), row.end());
      give(cells);
      // The new text is longer than the 15 bytes kept in place, so it also replaces any heap text
      // the writer might still point to, and it does so after the last row as well.
      for (XlsxCell& cell : cells) cell = xlsxTextCell("overwritten after its row was given, a long text");
    }
  };
  return made;
}

// Rows of every kind of cell: texts short and long (past the 15 bytes kept in
// place), with entities, accents and characters XML forbids; numbers, money
// in several colours, figures that are no numbers; rows of every length.
std::vector<std::vector<XlsxCell>> randomRows(std::mt19937_64& rng, std::size_t count, std::size_t columns) {
  // The pieces mix plain words with characters that need an entity, accented and other multi-byte
  // ones, and two that XML forbids, so joined texts are cut at varying points.
  const char* pieces[] = {"Rent", " & ", "caf\xC3\xA9", "<b>", "\"q\"", "'", "\x01", "Groceries at the corner",
                          "\xE2\x86\x92", " ", "\xEF\xBF\xBE", "12"};
  const std::uint32_t colours[] = {0xFFBD3838, 0xFF21763C, 0, 0xFF123456, 0x80FFFFFF};
  std::vector<std::vector<XlsxCell>> rows(count);
  for (std::size_t r = 0; r < count; ++r) {
    // Rows 5, 22, 39 and so on are empty; the others have up to two cells fewer than columns. The
    // subtraction is unsigned, so columns must be at least 2 or the count wraps round.
    const std::size_t n = r % 17 == 5 ? 0 : columns - rng() % 3;
    for (std::size_t c = 0; c < n; ++c) {
      const bool bold = rng() % 4 == 0;
      // Of five equal chances two give text and one each gives a number, money without a colour
      // and money with one.
      switch (rng() % 5) {
        case 0: case 1: {
          std::string text;
          // Joins none to five pieces, so empty texts occur too.
          for (std::size_t k = rng() % 6; k > 0; --k) text += pieces[rng() % std::size(pieces)];
          rows[r].push_back(xlsxTextCell(text, bold, rng() % 9 == 0));
          break;
        }
        case 2: rows[r].push_back(xlsxNumberCell(testing::randomDouble(rng, static_cast<int>(r + c)), bold)); break;
        // About one in fifty is NaN; the rest are whole cents from -1000.00 to 999.99.
        case 3: rows[r].push_back(xlsxMoneyCell(rng() % 50 ? (double(rng() % 200000) - 100000) / 100 : std::numeric_limits<double>::quiet_NaN(), bold)); break;
        default:
          // The choice of colours moves on every 40 rows: rows 0 to 39 use the first two, rows 40
          // to 79 the second and third. The last colour can first turn up at row 120, so a long
          // sheet keeps meeting new colours well after its beginning.
          rows[r].push_back(xlsxMoneyCell((double(rng() % 200000) - 100000) / 100, bold,
                                          colours[(r / 40 + rng() % 2) % std::size(colours)]));
      }
    }
  }
  return rows;
}

// Sheets whose rows are made while the package is written give the members
// (and the archive's size, so its packed bytes' length) of the same sheets
// held as cells: colours first met in a made sheet keep their places in the
// styles, a sheet longer than a piece of text crosses pieces, empty rows and
// sheets stay as they are.
TEST(BuildXlsx, RowsMadeAsWrittenGiveTheHeldWorkbook) {
  std::mt19937_64 rng(59);
  // The fields are name, rows, widths and maker; an empty maker means the rows are held. 3000 rows
  // of up to 7 cells make this the sheet that is long enough to cross pieces of text.
  XlsxSheet large{"Large", randomRows(rng, 3000, 7), {12, 30, 9.5}, {}};
  XlsxSheet small{"Small", randomRows(rng, 12, 3), {}, {}};
  XlsxSheet colourless{"Plain", {{xlsxTextCell("a"), xlsxNumberCell(2)}, {}, {xlsxMoneyCell(3)}}, {20, 5}, {}};
  // Its green occurs in no other sheet here, so the order of colours in the styles depends on
  // where this sheet stands in the workbook.
  XlsxSheet coloured{"Coloured", {{xlsxMoneyCell(1, false, 0xFF00FF00), xlsxMoneyCell(2, true, 0xFFBD3838)}}, {}, {}};
  XlsxSheet emptyRows{"Empty rows", {{}, {}, {}}, {}, {}};
  // No rows at all, unlike the sheet before it, whose three rows have no cells.
  XlsxSheet empty{"Empty", {}, {}, {}};
  // Which sheets are made as written: every one, some, none.
  const std::vector<std::vector<XlsxSheet>> cases = {
      {large},
      {colourless, coloured, small},
      {coloured, large, small, emptyRows, empty},
      {small, large, colourless},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    XlsxWorkbook held{cases[k]};
    // The package built from held cells is the reference, and every pattern below has to match it.
    const auto want = members(buildXlsx(held));
    const std::size_t wantSize = buildXlsx(held).size();
    // Bit s says whether sheet s is made as written: 0b10101 takes the first, third and fifth.
    // Bits past the last sheet are masked off when calls are counted, so a workbook with one sheet
    // expects 1, 1 and 0 calls, and one with three sheets expects 3, 2 and 1.
    for (const int pattern : {0b11111, 0b10101, 0b01010}) {
      SCOPED_TRACE("case " + std::to_string(k) + " pattern " + std::to_string(pattern));
      XlsxWorkbook made;
      // Shared by all makers of this workbook and starting from 0 for each pattern.
      int calls = 0;
      for (std::size_t s = 0; s < held.sheets.size(); ++s) {
        if (pattern >> s & 1)
          made.sheets.push_back(madeAsWritten(held.sheets[s], &calls));
        else
          made.sheets.push_back(held.sheets[s]);
      }
      const base::Bytes bytes = buildXlsx(made);
      EXPECT_EQ(bytes.size(), wantSize);
      const auto got = members(bytes);
      // The loop below goes through the expected parts only, so an extra part would show up
      // nowhere but in this count.
      ASSERT_EQ(got.size(), want.size());
      for (const auto& [name, text] : want) EXPECT_EQ(got.at(name), text) << name;
      // Every sheet packs smaller than its text, so each maker runs once.
      EXPECT_EQ(calls, std::popcount(static_cast<unsigned>(pattern) & ((1u << held.sheets.size()) - 1)));
    }
  }
}

TEST(BuildXlsx, RowsMadeAsWrittenKeepToTheirColumns) {
  XlsxWorkbook wb;
  // The reference stays valid because no sheet is added after this one; the later steps change the
  // same sheet in place.
  XlsxSheet& sheet = wb.sheets.emplace_back();
  sheet.columnWidths = {10, 10};
  // The first row fits the two widths and the second has a third cell. The cols element stands
  // before the rows in the XML, so a column found while rows are being written comes too late and
  // the build has to fail.
  sheet.makeRows = [](const XlsxRowSink& give) {
    const XlsxCell row[3] = {xlsxNumberCell(1), xlsxNumberCell(2), xlsxNumberCell(3)};
    give(std::span(row, 2));
    give(row);
  };
  EXPECT_THROW(buildXlsx(wb), std::invalid_argument);
  // Rows held and made at once would be two sheets in one.
  sheet.makeRows = [](const XlsxRowSink& give) { give({}); };
  // The maker is replaced by one that gives a single empty row, so the held row beside it is the
  // only reason left to refuse the workbook.
  sheet.rows = {{xlsxNumberCell(1)}};
  EXPECT_THROW(buildXlsx(wb), std::invalid_argument);
  // A made sheet has the columns its widths list, however short its rows.
  sheet.rows.clear();
  // With the held row gone the same sheet is accepted. Both columns appear although its only row
  // is empty, whereas a held sheet without cells leaves out cols.
  EXPECT_EQ(xlsxSheetXml(sheet, {}),
            kDecl + "<worksheet xmlns=\"" + kMain +
                "\"><cols><col min=\"1\" max=\"1\" width=\"10\" customWidth=\"1\"/><col min=\"2\" max=\"2\" "
                "width=\"10\" customWidth=\"1\"/></cols><sheetData><row r=\"1\"></row></sheetData></worksheet>");
}

// A colour held as a number has no empty value: the flag, not the value,
// says whether a money cell has one, so transparent black is still a colour.
TEST(XlsxColourText, ColourZeroIsAColourOfItsOwn) {
  XlsxWorkbook wb;
  wb.sheets.resize(1);
  // Two cells have the colour 0, plain and bold, around one without a colour. Taking 0 for "none"
  // would give A1 and C1 the formats 4 and 5 in place of 7 and 8.
  wb.sheets[0].rows = {{xlsxMoneyCell(1, false, 0u), xlsxMoneyCell(2), xlsxMoneyCell(3, true, 0u)}};
  const auto m = members(buildXlsx(wb));
  // The colour list has the one entry 0, written as 00000000, and the two cells that use it share
  // that entry.
  EXPECT_EQ(m.at("xl/styles.xml"), xlsxStylesXml({0u}));
  EXPECT_NE(m.at("xl/styles.xml").find("<color rgb=\"00000000\"/>"), std::string::npos);
  EXPECT_NE(m.at("xl/worksheets/sheet1.xml")
                .find("<c r=\"A1\" s=\"7\"><v>1</v></c><c r=\"B1\" s=\"4\"><v>2</v></c>"
                      "<c r=\"C1\" s=\"8\"><v>3</v></c>"),
            std::string::npos);
}

}  // namespace
}  // namespace qm::exchange
