#pragma once
// Font files: plain sfnt fonts with TrueType (glyf/loca) or PostScript ("CFF ",
// "CFF2") outlines, one face of a collection (ttcf) and WOFF 1.0, parsed into
// a Font that serves metrics, glyph ids, kerning and glyph outlines. WOFF 2.0
// is refused.
//
// Every malformed input ends in qm::base::ValueError (CffError, a kind of it,
// for the CFF table); a read past the end of the font's bytes anywhere raises
// it with kFontReadPastEnd.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "codecs/cff.h"

namespace qm::codecs {

inline constexpr const char* kFontReadPastEnd = "damaged font file (read past the end)";

struct TableSpan {
  std::int64_t offset = 0;  // from the start of Font::data
  std::int64_t length = 0;
};

// A point of a glyph outline in font units, y up. onCurve/cubic tell the kind:
// on-curve (true, false), quadratic control (false, false), cubic control
// (false, true). Two quadratic controls in a row keep their implied midpoint
// implicit.
struct OutlinePoint {
  double x = 0;
  double y = 0;
  bool onCurve = true;
  bool cubic = false;
};
using Contour = std::vector<OutlinePoint>;  // closed implicitly

struct Outline {
  std::vector<Contour> contours;
  double advance = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // all points, controls included; 0 when empty
};

// A pair key: left glyph id << 32 | right glyph id.
inline std::int64_t pairKey(std::int64_t left, std::int64_t right) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(left) << 32) |
                                   (static_cast<std::uint64_t>(right) & 0xffffffffu));
}

struct Font {
  std::shared_ptr<const base::Bytes> data;  // sfnt bytes every offset refers to
  std::unordered_map<std::string, TableSpan> tables;
  double unitsPerEm = 1000;
  double ascent = 0;
  double descent = 0;  // negative below the baseline
  double lineGap = 0;
  std::int64_t numGlyphs = 0;
  std::int64_t indexToLocFormat = 0;
  std::int64_t numberOfHMetrics = 0;
  std::unordered_map<std::uint64_t, std::int64_t> cmap;  // code point -> glyph id
  std::unordered_map<std::int64_t, double> kernPairs;    // kern table pairs by pair key
  std::unordered_map<std::int64_t, Outline> outlineCache;
  std::string familyName;
  std::string styleName;
  std::string fullName;
  bool bold = false;
  bool italic = false;
  bool hasGlyf = false;
  std::shared_ptr<CffFont> cff;  // set when the outlines come from CFF or CFF2
  std::vector<std::int64_t> gposSubtables;   // offsets of GPOS pair-adjustment subtables
  std::vector<std::int64_t> gposLookupEnds;  // per kerning lookup: gposSubtables count after it
  std::unordered_map<std::int64_t, double> kernCache;  // GPOS results by pair key

  // Spans of the tables read for every glyph, looked up once at parse time.
  TableSpan glyfTable, locaTable, hmtxTable;
};

// Parses a font file; faceIndex picks the face of a collection and must be 0
// for any other file. Raises ValueError.
std::shared_ptr<Font> parseTrueType(base::ByteView bytes, std::int64_t faceIndex = 0);

// The sfnt file a WOFF 1.0 file holds. Raises ValueError.
base::Bytes woffToSfnt(base::ByteView bytes);

// Advance width in font units; ids at or past numberOfHMetrics take the last one.
double advanceWidth(const Font& font, std::int64_t glyph);

// ---- Character map and kerning ----------------------------------------------

// The glyph of a code point, 0 when it has none.
std::int64_t glyphIndex(const Font& font, std::uint64_t codePoint);

// Horizontal adjustment in font units between two glyphs (negative: closer).
double pairKerning(Font& font, std::int64_t left, std::int64_t right);

// ---- Glyph outlines -----------------------------------------------------------

// The glyph's outline, read once and then served from the font's cache. A glyph
// the font lacks has no contours. Raises ValueError when the glyph data runs
// past the end of the font.
Outline glyphOutline(Font& font, std::int64_t glyph);

struct Vec2 {
  double x = 0;
  double y = 0;
};
Vec2 cubicPoint(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t);
Vec2 cubicTangent(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t);

// (offset, length) of a glyph's record in data; (0, 0) without glyf and loca.
TableSpan glyphLocation(const Font& font, std::int64_t glyph);

// ---- Tables for subsetting ------------------------------------------------------

std::int64_t glyphCount(const Font& font);
double glyphAdvance(const Font& font, std::int64_t glyph);
TableSpan glyphSpan(const Font& font, std::int64_t glyph);
std::vector<std::int64_t> compositeComponents(const Font& font, std::int64_t glyph);
TableSpan findTable(const Font& font, const std::string& tag);

struct HeadBounds {
  std::int64_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
HeadBounds headBounds(const Font& font);
std::vector<std::uint64_t> codePointsOfGlyph(const Font& font, std::int64_t glyph);

}  // namespace qm::codecs
