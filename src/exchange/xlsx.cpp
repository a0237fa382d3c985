// Workbook writer. Cell formats (the styles part's cellXfs, by index):
//   0 text, 1 bold text, 2 number, 3 bold number (built-in format 4, two
//   decimals with separators), 4 money, 5 bold money (custom format 164,
//   dollars, negatives red), 6 header text (bold white on blue), then per money
//   colour i 7 + 2i money and 8 + 2i bold money in that colour.
// Texts pass the cleaner for outside formats before escaping, since XML
// refuses control characters and U+FFFE/U+FFFF outright.
#include "exchange/xlsx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "base/numtext.h"
#include "codecs/zip.h"
#include "exchange/outside_text.h"

namespace qm::exchange {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kStylesType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

static_assert(sizeof(XlsxText) == 16 && sizeof(XlsxCell) == 32, "cell fields packed as declared");

constexpr double kDefaultWidth = 14;
constexpr int kLevel = 6;  // every member deflated at this level

// Part text in a buffer of its own that grows without zero-filling, reused
// from sheet to sheet. A sheet is a million small pieces: each is one copy
// into room made ahead, and a short one is copied by a few fixed-size moves
// instead of a call.
class PartText {
 public:
  PartText() = default;
  PartText(const PartText&) = delete;
  PartText& operator=(const PartText&) = delete;

  void clear() { used_ = 0; }
  void reserve(std::size_t n) {
    if (n > capacity_) regrow(n);
  }
  std::size_t size() const { return used_; }
  std::string_view view() const { return {data_.get(), used_}; }

  void put(std::string_view text) {
    const std::size_t n = text.size();
    if (capacity_ - used_ < n) regrow(std::max(used_ + n, 2 * capacity_));
    char* to = data_.get() + used_;
    const char* from = text.data();
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
    used_ += n;
  }
  void put(char c) {
    if (capacity_ == used_) regrow(std::max<std::size_t>(256, 2 * capacity_));
    data_[used_++] = c;
  }

 private:
  void regrow(std::size_t n) {
    std::unique_ptr<char[]> bigger(new char[n]);
    if (used_) std::memcpy(bigger.get(), data_.get(), used_);
    data_ = std::move(bigger);
    capacity_ = n;
  }
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

void putEscapedClean(PartText& out, std::string_view text) {
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&apos;"; break;
      default: continue;
    }
    out.put(text.substr(done, i - done));
    out.put(entity);
    done = i + 1;
  }
  out.put(text.substr(done));
}

// Plain printable ASCII, the usual case, skips the cleaner and its copy.
void putEscaped(PartText& out, std::string_view raw) {
  const bool printableAscii = std::all_of(raw.begin(), raw.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (printableAscii)
    putEscapedClean(out, raw);
  else
    putEscapedClean(out, cleanOutsideText(raw));
}

std::string escaped(std::string_view raw) {
  PartText out;
  putEscaped(out, raw);
  return std::string(out.view());
}

// A figure under 10^9 comes straight from its millionths rounded, unless the
// product's rounding (at most 1/16 of a millionth below 10^15) could move it
// across a half; every other figure takes the general conversion.
void putNumberText(PartText& out, double value) {
  if (!std::isfinite(value)) {
    out.put('0');
    return;
  }
  const double magnitude = std::fabs(value * 1e6);
  const double whole = std::floor(magnitude);
  const double fraction = magnitude - whole;
  if (!(magnitude < 1e15) || std::fabs(fraction - 0.5) < 0.125) {
    out.put(base::trimmedFixed(value, 6));
    return;
  }
  const auto millionths = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  std::uint64_t units = millionths / 1000000;
  auto part = static_cast<std::uint32_t>(millionths % 1000000);
  if (part != 0) {
    int digits = 6;
    while (part % 10 == 0) part /= 10, --digits;
    while (digits-- > 0) *--p = static_cast<char>('0' + part % 10), part /= 10;
    *--p = '.';
  }
  do *--p = static_cast<char>('0' + units % 10), units /= 10;
  while (units != 0);
  // A negative figure keeps its sign even where it rounds to zero ("-0").
  if (std::signbit(value)) *--p = '-';
  out.put(std::string_view(p, static_cast<std::size_t>(end - p)));
}

// A money colour's place in `colours`; with `grow`, a colour not seen before
// is added, so colours end up in order of first appearance as the sheets are
// written; without, an unknown colour takes the plain money format.
int formatIndex(const XlsxCell& cell, std::vector<std::uint32_t>& colours, bool grow) {
  switch (cell.kind) {
    case XlsxCellKind::text:
      return cell.header ? 6 : cell.bold ? 1 : 0;
    case XlsxCellKind::number:
      return cell.bold ? 3 : 2;
    case XlsxCellKind::money:
      break;
  }
  if (cell.coloured) {
    const auto it = std::find(colours.begin(), colours.end(), cell.colour);
    if (it != colours.end()) return 7 + 2 * static_cast<int>(it - colours.begin()) + (cell.bold ? 1 : 0);
    if (grow) {
      colours.push_back(cell.colour);
      return 7 + 2 * static_cast<int>(colours.size() - 1) + (cell.bold ? 1 : 0);
    }
  }
  return cell.bold ? 5 : 4;
}

void appendFont(std::string& out, bool bold, std::string_view colour) {
  out += "<font>";
  if (bold) out += "<b/>";
  out += "<sz val=\"11\"/>";
  if (!colour.empty()) {
    out += "<color rgb=\"";
    out += colour;
    out += "\"/>";
  }
  out += "<name val=\"Calibri\"/></font>";
}

void appendXf(std::string& out, int numFmt, int font, int fill, const char* flags) {
  out += "<xf numFmtId=\"" + std::to_string(numFmt) + "\" fontId=\"" + std::to_string(font) + "\" fillId=\"" +
         std::to_string(fill) + "\" borderId=\"0\"" + flags + "/>";
}

}  // namespace

XlsxText::XlsxText(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 16) {
    if (n) std::memcpy(bytes_, text.data(), n);
    setInline(n);
    return;
  }
  if (n > 0xFFFFFFFFu) throw std::length_error("cell text too long");
  char* p = new char[n];
  std::memcpy(p, text.data(), n);
  const auto size = static_cast<std::uint32_t>(n);
  std::memcpy(bytes_, &p, sizeof p);
  std::memcpy(bytes_ + 8, &size, 4);
  bytes_[15] = kOnHeap;
}

XlsxCell xlsxTextCell(std::string_view text, bool bold, bool header) {
  XlsxCell cell;
  cell.kind = XlsxCellKind::text;
  cell.text = XlsxText(text);
  cell.bold = bold;
  cell.header = header;
  return cell;
}

XlsxCell xlsxNumberCell(double value, bool bold) {
  XlsxCell cell;
  cell.kind = XlsxCellKind::number;
  cell.number = value;
  cell.bold = bold;
  return cell;
}

XlsxCell xlsxMoneyCell(double value, bool bold, std::optional<std::uint32_t> colour) {
  XlsxCell cell;
  cell.kind = XlsxCellKind::money;
  cell.number = value;
  cell.bold = bold;
  cell.colour = colour.value_or(0);
  cell.coloured = colour.has_value();
  return cell;
}

std::string xlsxColourText(std::uint32_t argb) {
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, argb >>= 4) out[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[argb & 15];
  return out;
}

std::string xlsxNumberText(double value) {
  PartText out;
  putNumberText(out, value);
  return std::string(out.view());
}

std::string xlsxColumnName(std::int64_t index) {
  if (index < 0) return {};
  std::string out;
  std::int64_t n = index;
  while (true) {
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    if (n / 26 == 0) break;
    n = n / 26 - 1;
  }
  return out;
}

namespace {

// With a sink, the text so far is handed to it and let go after every row
// that leaves at least kSheetPiece bytes, so only about that much is held.
constexpr std::size_t kSheetPiece = std::size_t(1) << 14;
using PieceSink = std::function<void(base::ByteView)>;

// One sheet's text, row by row. Each cell's opening "<c r=\"" + column
// letters is the same in every row, and each format's attribute the same in
// every cell, so both are made once.
class SheetWriter {
 public:
  SheetWriter(PartText& out, std::vector<std::uint32_t>& colours, bool growColours, const PieceSink* sink)
      : out_(out), colours_(colours), grow_(growColours), sink_(sink) {}

  void begin(const XlsxSheet& sheet, std::size_t columns, std::size_t estimate) {
    out_.reserve(out_.size() + (sink_ ? std::min(estimate, 2 * kSheetPiece) : estimate));
    out_.put(kDeclaration);
    out_.put("<worksheet xmlns=\"");
    out_.put(kMainNs);
    out_.put("\">");
    if (columns > 0) {
      out_.put("<cols>");
      for (std::size_t c = 1; c <= columns; ++c) {
        const std::string n = std::to_string(c);
        out_.put("<col min=\"" + n + "\" max=\"" + n + "\" width=\"");
        putNumberText(out_, c - 1 < sheet.columnWidths.size() ? sheet.columnWidths[c - 1] : kDefaultWidth);
        out_.put("\" customWidth=\"1\"/>");
      }
      out_.put("</cols>");
    }
    cellStarts_.resize(columns);
    for (std::size_t c = 0; c < columns; ++c)
      cellStarts_[c] = "<c r=\"" + xlsxColumnName(static_cast<std::int64_t>(c));
    out_.put("<sheetData>");
  }

  void row(std::span<const XlsxCell> cells) {
    if (cells.size() > cellStarts_.size()) throw std::invalid_argument("a row has more cells than its sheet has columns");
    const std::string number = std::to_string(++rows_);
    out_.put("<row r=\"");
    out_.put(number);
    out_.put("\">");
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const XlsxCell& cell = cells[c];
      out_.put(cellStarts_[c]);
      out_.put(number);
      out_.put('"');
      const std::string_view style = styleText(formatIndex(cell, colours_, grow_));
      if (cell.kind == XlsxCellKind::text) {
        out_.put(" t=\"inlineStr\"");
        out_.put(style);
        out_.put("><is><t xml:space=\"preserve\">");
        putEscaped(out_, cell.text);
        out_.put("</t></is></c>");
      } else if (!std::isfinite(cell.number)) {
        // An error value keeps a figure that is not a number out of sums.
        out_.put(style);
        out_.put(" t=\"e\"><v>#NUM!</v></c>");
      } else {
        out_.put(style);
        out_.put("><v>");
        putNumberText(out_, cell.number);
        out_.put("</v></c>");
      }
    }
    out_.put("</row>");
    if (sink_ && out_.size() >= kSheetPiece) {
      (*sink_)(base::asBytes(out_.view()));
      out_.clear();
    }
  }

  void end() { out_.put("</sheetData></worksheet>"); }

 private:
  std::string_view styleText(int index) {
    const auto i = static_cast<std::size_t>(index);
    while (styles_.size() <= i) styles_.push_back(" s=\"" + std::to_string(styles_.size()) + "\"");
    return styles_[i];
  }

  PartText& out_;
  std::vector<std::uint32_t>& colours_;
  const bool grow_;
  const PieceSink* sink_;
  std::vector<std::string> cellStarts_;
  std::vector<std::string> styles_;
  std::size_t rows_ = 0;
};

void putSheetXml(PartText& out, const XlsxSheet& sheet, std::vector<std::uint32_t>& colours, bool growColours,
                 const PieceSink* sink = nullptr) {
  SheetWriter writer(out, colours, growColours, sink);
  if (sheet.makeRows) {
    if (!sheet.rows.empty()) throw std::invalid_argument("a sheet has both rows and a maker of rows");
    writer.begin(sheet, sheet.columnWidths.size(), 2 * kSheetPiece);
    sheet.makeRows([&writer](std::span<const XlsxCell> cells) { writer.row(cells); });
  } else {
    std::size_t longest = 0, estimate = 256 + 32 * sheet.rows.size();
    for (const auto& row : sheet.rows) {
      longest = std::max(longest, row.size());
      for (const XlsxCell& cell : row) estimate += 64 + cell.text.size();
    }
    writer.begin(sheet, longest, estimate);
    for (const auto& row : sheet.rows) writer.row(row);
  }
  writer.end();
}

}  // namespace

std::string xlsxSheetXml(const XlsxSheet& sheet, const std::vector<std::uint32_t>& colours) {
  PartText out;
  std::vector<std::uint32_t> known = colours;
  putSheetXml(out, sheet, known, false);
  return std::string(out.view());
}

std::string xlsxStylesXml(const std::vector<std::uint32_t>& colours) {
  const std::size_t n = colours.size();
  std::string out = kDeclaration;
  out += "<styleSheet xmlns=\"";
  out += kMainNs;
  out +=
      "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
      "formatCode=\"&quot;$&quot;#,##0.00;[Red]\\-&quot;$&quot;#,##0.00\"/></numFmts>";
  out += "<fonts count=\"" + std::to_string(3 + 2 * n) + "\">";
  appendFont(out, false, {});
  appendFont(out, true, {});
  appendFont(out, true, "FFFFFFFF");
  for (const std::uint32_t c : colours) {
    const std::string text = xlsxColourText(c);
    appendFont(out, false, text);
    appendFont(out, true, text);
  }
  out +=
      "</fonts><fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
      "patternType=\"gray125\"/></fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF2A68B7\"/>"
      "<bgColor indexed=\"64\"/></patternFill></fill></fills><borders count=\"1\"><border><left/><right/><top/>"
      "<bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
      "fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  out += "<cellXfs count=\"" + std::to_string(7 + 2 * n) + "\">";
  appendXf(out, 0, 0, 0, "");
  appendXf(out, 0, 1, 0, " applyFont=\"1\"");
  appendXf(out, 4, 0, 0, " applyNumberFormat=\"1\"");
  appendXf(out, 4, 1, 0, " applyNumberFormat=\"1\" applyFont=\"1\"");
  appendXf(out, 164, 0, 0, " applyNumberFormat=\"1\"");
  appendXf(out, 164, 1, 0, " applyNumberFormat=\"1\" applyFont=\"1\"");
  appendXf(out, 0, 2, 2, " applyFont=\"1\" applyFill=\"1\"");
  for (std::size_t i = 0; i < n; ++i) {
    appendXf(out, 164, static_cast<int>(3 + 2 * i), 0, " applyNumberFormat=\"1\" applyFont=\"1\"");
    appendXf(out, 164, static_cast<int>(4 + 2 * i), 0, " applyNumberFormat=\"1\" applyFont=\"1\"");
  }
  out +=
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  return out;
}

base::Bytes buildXlsx(const XlsxWorkbook& workbook) {
  // Money colours are listed as the sheets meet them; the styles part, which
  // lists their formats, comes after the sheets.
  std::vector<std::uint32_t> colours;
  // Each sheet's text is deflated into the archive as it is written, a piece
  // at a time through one buffer kept for all of them, so the text is never
  // held whole: a sheet of 20 000 cells would take 300 fresh pages.
  codecs::ZipWriter zip;
  PartText part;
  std::string overrides, sheets, relationships;
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    const std::string k = std::to_string(i + 1);
    overrides += "<Override PartName=\"/xl/worksheets/sheet" + k +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    sheets += "<sheet name=\"" + escaped(workbook.sheets[i].name) + "\" sheetId=\"" + k + "\" r:id=\"rId" + k + "\"/>";
    relationships += "<Relationship Id=\"rId" + k + "\" Type=\"" + kWorksheetType + "\" Target=\"worksheets/sheet" + k +
                     ".xml\"/>";
    zip.addMade("xl/worksheets/sheet" + k + ".xml", kLevel, [&](const PieceSink& give) {
      part.clear();
      putSheetXml(part, workbook.sheets[i], colours, true, &give);
      give(base::asBytes(part.view()));
      part.clear();
    });
  }
  // The small parts go through the same deflater as the sheets: one of their
  // own would take its tables' 80 pages fresh.
  const auto add = [&zip](std::string_view name, std::string_view text) {
    zip.addMade(name, kLevel, [text](const PieceSink& give) { give(base::asBytes(text)); });
  };
  add("[Content_Types].xml",
      std::string(kDeclaration) + "<Types xmlns=\"" + kContentTypesNs +
          "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
          "PartName=\"/xl/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>" +
          overrides + "</Types>");
  add("_rels/.rels", std::string(kDeclaration) + "<Relationships xmlns=\"" + kPackageRelNs +
                         "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeDocumentType +
                         "\" Target=\"xl/workbook.xml\"/></Relationships>");
  add("xl/workbook.xml", std::string(kDeclaration) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
                             "\"><sheets>" + sheets + "</sheets></workbook>");
  add("xl/_rels/workbook.xml.rels", std::string(kDeclaration) + "<Relationships xmlns=\"" + kPackageRelNs +
                                        "\"><Relationship Id=\"rIdS\" Type=\"" + kStylesType +
                                        "\" Target=\"styles.xml\"/>" + relationships + "</Relationships>");
  add("xl/styles.xml", xlsxStylesXml(colours));
  return zip.finish();
}

}  // namespace qm::exchange
