#pragma once
// CFF and CFF2 tables of OpenType fonts: where each glyph's charstring lies,
// the subroutines, the font dicts and a CFF2 variation store's region counts
// (parseCff), and the Type 2 charstring interpreter that turns one glyph into
// contours of on-curve and cubic control points (cffGlyphContours).
//
// Variable CFF2 fonts are read at their default instance: blends keep the
// default values and drop the deltas. Names, strings, charset, encoding and
// hints are never kept.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/errors.h"

namespace qm::codecs {

// Every failure of the CFF reader and the charstring interpreter; a kind of
// value error, so callers that catch value errors catch it too.
struct CffError : base::ValueError {
  explicit CffError(const std::string& text) : base::ValueError("CFF: " + text) {}
};

// Bytes [start, end) of CffFont::data.
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

struct CffIndex {
  std::vector<ByteRange> items;
  std::int64_t endPos = 0;  // just after the INDEX
};

// One DICT operator with its operands; op is the operator byte, or 1200 plus
// the second byte of an escaped (12 x) operator.
struct DictEntry {
  std::int64_t op = 0;
  std::vector<double> operands;
};

struct PrivateInfo {
  std::vector<ByteRange> localSubrs;
  std::int64_t vsindex = 0;
};

struct CffFont {
  base::ByteView bytes;                     // the whole font file, shared with its Font
  std::shared_ptr<const base::Bytes> data;  // what keeps bytes alive; null for bytes built into the program
  std::int64_t tableStart = 0;
  std::int64_t tableEnd = 0;  // min(data size, tableStart + table length); exclusive
  bool isCff2 = false;
  std::vector<ByteRange> charStrings;  // one per glyph
  std::vector<ByteRange> globalSubrs;
  std::vector<std::vector<ByteRange>> localSubrs;  // one list per font dict
  std::vector<std::int64_t> fdVsindex;             // one per font dict
  std::vector<std::int64_t> fdSelect;              // font dict per glyph; empty with one font dict
  std::vector<std::int64_t> regionCounts;          // CFF2: per item variation data
  double scale = 1.0;                              // charstring units to units per em
};

// vsindex -> region count, for blends inside DICTs; may be empty.
using RegionCountProc = std::function<std::int64_t(std::int64_t vsindex)>;

// Reads the "CFF " (isCff2 false) or "CFF2" table at [tableOffset,
// tableOffset + tableLength) of data. glyphCount is not used; unitsPerEm sets
// the scale together with the font matrix. Raises CffError.
std::shared_ptr<CffFont> parseCff(std::shared_ptr<const base::Bytes> data, std::int64_t tableOffset,
                                  std::int64_t tableLength, bool isCff2, std::int64_t glyphCount,
                                  std::int64_t unitsPerEm);
std::shared_ptr<CffFont> parseCff(base::ByteView data, std::int64_t tableOffset, std::int64_t tableLength,
                                  bool isCff2, std::int64_t glyphCount, std::int64_t unitsPerEm);
// The same over bytes that owner keeps alive (null: bytes built into the program).
std::shared_ptr<CffFont> parseCff(std::shared_ptr<const base::Bytes> owner, base::ByteView bytes,
                                  std::int64_t tableOffset, std::int64_t tableLength, bool isCff2,
                                  std::int64_t glyphCount, std::int64_t unitsPerEm);

std::int64_t cffGlyphCount(const CffFont& cff);

// The reader's building blocks, each under the one bounds rule: only bytes in
// [tableStart, tableEnd) are read, anything else raises "read past the table".
[[noreturn]] void bad(const std::string& text);
std::uint32_t readU8(const CffFont& cff, std::int64_t pos);
std::uint32_t readU16(const CffFont& cff, std::int64_t pos);
std::uint32_t readU32(const CffFont& cff, std::int64_t pos);  // above tableEnd: "offset out of range"
std::uint32_t readOffset(const CffFont& cff, std::int64_t pos, int size);
CffIndex readIndex(const CffFont& cff, std::int64_t pos, bool isCff2);
std::vector<DictEntry> parseDict(const CffFont& cff, std::int64_t start, std::int64_t end,
                                 const RegionCountProc& regionCount);
// A real number whose nibbles start at pos (just after the 30 byte); pos ends
// after the number. Malformed text reads as 0.
double parseReal(const CffFont& cff, std::int64_t& pos, std::int64_t end);
std::vector<double> dictOperands(const std::vector<DictEntry>& entries, std::int64_t op);
PrivateInfo readPrivate(const CffFont& cff, const std::vector<DictEntry>& entries,
                        const RegionCountProc& regionCount);
std::vector<ByteRange> readLocalSubrs(const CffFont& cff, const std::vector<DictEntry>& privateEntries,
                                      std::int64_t privateStart);
std::int64_t regionCount(const CffFont& cff, std::int64_t vsindex);

// ---- Charstrings -----------------------------------------------------------

struct CffPoint {
  double x = 0;
  double y = 0;
  bool control = false;  // one of the two control points of a cubic segment
};
using CffContour = std::vector<CffPoint>;  // closed implicitly

struct CharstringState {
  std::vector<double> stack;
  double x = 0;
  double y = 0;
  std::int64_t stemCount = 0;
  bool widthSeen = false;
  bool open = false;
  bool ended = false;
  std::int64_t vsindex = 0;
  std::vector<CffContour> contours;
  CffContour current;
  std::int64_t opCount = 0;
};

// The glyph's contours in font units; a glyph outside the font or whose
// charstring fails has none. Never raises.
std::vector<CffContour> cffGlyphContours(const CffFont& cff, std::int64_t glyph);

// Runs the charstring bytes [start, end) at subroutine depth depth. Raises CffError.
void runCharstring(const CffFont& cff, CharstringState& state, std::int64_t start, std::int64_t end,
                   const std::vector<ByteRange>* localSubrs, int depth);

std::int64_t subrBias(std::int64_t count);

void moveTo(CharstringState& s, double dx, double dy);
void lineTo(CharstringState& s, double dx, double dy);
void curveTo(CharstringState& s, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
void closeContour(CharstringState& s);

}  // namespace qm::codecs
