#pragma once
// Module xlsx: a workbook of typed cells (text, plain number, money) written
// as an Office Open XML spreadsheet package (.xlsx, transitional schemas) in
// memory. Every part is built as one line of text and handed to the zip
// writer; nothing touches the file system.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace qm::exchange {

enum class XlsxCellKind : std::uint8_t { text = 0, number = 1, money = 2 };

// A cell's text in 16 bytes: up to 15 bytes in place, a longer one on the
// heap (its address and a 32-bit size). The caller's cells are most of the
// fresh pages a workbook touches, and a std::string alone takes 32 bytes.
class XlsxText {
 public:
  XlsxText() noexcept { setInline(0); }
  XlsxText(std::string_view text);
  XlsxText(const char* text) : XlsxText(std::string_view(text)) {}
  XlsxText(const std::string& text) : XlsxText(std::string_view(text)) {}
  XlsxText(const XlsxText& other) : XlsxText(other.view()) {}
  XlsxText(XlsxText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.setInline(0);
  }
  XlsxText& operator=(XlsxText other) noexcept {
    char mine[sizeof bytes_];
    std::memcpy(mine, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, mine, sizeof bytes_);
    return *this;
  }
  ~XlsxText() {
    if (onHeap()) delete[] heapData();
  }

  std::string_view view() const noexcept {
    if (onHeap()) {
      std::uint32_t n;
      std::memcpy(&n, bytes_ + 8, 4);
      return {heapData(), n};
    }
    return {bytes_, static_cast<std::size_t>(bytes_[15])};
  }
  operator std::string_view() const noexcept { return view(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  friend bool operator==(const XlsxText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  static constexpr char kOnHeap = -1;  // in the last byte; an inline text keeps its length there
  bool onHeap() const noexcept { return bytes_[15] == kOnHeap; }
  char* heapData() const noexcept {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  void setInline(std::size_t n) noexcept { bytes_[15] = static_cast<char>(n); }
  alignas(8) char bytes_[16];
};

// text serves text cells, number number and money cells; header (white bold
// on blue) only text cells; colour (alpha, red, green, blue, a byte each, such
// as 0xFF21763C; written as its eight hex digits) only money cells, and only
// when coloured is set. The colour is held as a number rather than its text,
// so a cell takes 32 bytes.
struct XlsxCell {
  XlsxText text;
  double number = 0;
  std::uint32_t colour = 0;
  XlsxCellKind kind = XlsxCellKind::text;
  bool bold = false;
  bool header = false;
  bool coloured = false;
};

// Takes one row of a sheet being written; the cells are written out before
// it returns, so the caller may reuse them for the next row.
using XlsxRowSink = std::function<void(std::span<const XlsxCell>)>;
using XlsxRowMaker = std::function<void(const XlsxRowSink&)>;

// Row i is spreadsheet row i + 1, cell j column j + 1; rows may differ in
// length and be empty. Column j's width (in character units) is
// columnWidths[j], 14 past the list.
//
// A sheet too large to hold as cells sets makeRows instead of filling rows:
// the package is then written while makeRows hands its rows, in order, to the
// sink it is given, so no more than one row is held at a time. It may be
// called more than once and must give the same rows each time. Such a sheet
// has the columns columnWidths lists (those of the longest row otherwise); a
// longer row raises std::invalid_argument, and so does a sheet with both.
struct XlsxSheet {
  std::string name;
  std::vector<std::vector<XlsxCell>> rows;
  std::vector<double> columnWidths;
  XlsxRowMaker makeRows;
};

struct XlsxWorkbook {
  std::vector<XlsxSheet> sheets;  // in tab order
};

XlsxCell xlsxTextCell(std::string_view text, bool bold = false, bool header = false);
XlsxCell xlsxNumberCell(double value, bool bold = false);
XlsxCell xlsxMoneyCell(double value, bool bold = false, std::optional<std::uint32_t> colour = std::nullopt);

// Fixed notation with six decimals, trailing zeros and point removed ("14",
// "2.5", "0.3"; "-0" for a negative value that rounds to zero). Independent of
// the C locale. A value that is not finite gives "0" (cells holding one are
// written as the error #NUM! instead).
std::string xlsxNumberText(double value);

// Column letters of a column index from 0: "A", "Z", "AA", "ZZ", "AAA".
std::string xlsxColumnName(std::int64_t index);

// A colour's eight upper-case hex digits, alpha first: 0xFF21763C gives
// "FF21763C".
std::string xlsxColourText(std::uint32_t argb);

// The worksheet part of one sheet and the styles part, given the workbook's
// money colours in order of first appearance.
std::string xlsxSheetXml(const XlsxSheet& sheet, const std::vector<std::uint32_t>& colours);
std::string xlsxStylesXml(const std::vector<std::uint32_t>& colours);

// The package's bytes. Raises what the zip writer raises.
base::Bytes buildXlsx(const XlsxWorkbook& workbook);

}  // namespace qm::exchange
