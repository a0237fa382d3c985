// The sfnt reader on small fonts built byte by byte: the failure messages,
// collections, metrics and names, character-map subtables, kerning, glyf
// outlines with composites, the subsetting accessors and WOFF 1.0.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string_view>
#include <tuple>

#include "base/errors.h"
#include "base/files.h"
#include "codecs/ttf.h"
#include "support/font_files.h"
#include "support/sfnt_builder.h"

namespace qm::codecs {
namespace {

using testing::Be;
using testing::P;
using testing::Table;

std::string parseError(const base::Bytes& bytes, std::int64_t face = 0) {
  try {
    parseTrueType(bytes, face);
  } catch (const base::ValueError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong error kind: ") + e.what();
  }
  return "parsed";
}

base::Bytes squareGlyph() { return testing::simpleGlyph({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}); }
base::Bytes minimalFont() { return testing::sfnt(testing::trueTypeTables({{}, squareGlyph()})); }

// A collection of faceCount faces whose face 0 is a minimal font.
base::Bytes collection(std::uint32_t declaredFaces) {
  Be c;
  c.tag("ttcf").u32(0x00010000).u32(declaredFaces).u32(16);
  c.bytes(testing::sfnt(testing::trueTypeTables({{}, squareGlyph()}), 0x00010000, 16));
  return c.b;
}

// ---- failures ---------------------------------------------------------------

TEST(FontFile, FailureMessages) {
  auto withTables = [](std::function<void(std::vector<Table>&)> change) {
    auto t = testing::trueTypeTables({{}, squareGlyph()});
    change(t);
    return testing::sfnt(t);
  };
  auto erase = [](std::vector<Table>& t, const std::string& tag) {
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Table& x) { return x.tag == tag; }), t.end());
  };
  // The head record (the first) claims one byte more than the file holds.
  base::Bytes headPastEnd = minimalFont();
  const std::uint32_t headOffset = (headPastEnd[20] << 24) | (headPastEnd[21] << 16) | (headPastEnd[22] << 8) | headPastEnd[23];
  testing::put32(headPastEnd, 24, static_cast<std::uint32_t>(headPastEnd.size()) - headOffset + 1);

  base::Bytes shortDirectory = minimalFont();
  shortDirectory.resize(12 + 16 * 3);

  struct Case {
    const char* what;
    base::Bytes bytes;
    std::int64_t face;
    std::string message;
  } cases[] = {
      {"11 bytes", base::Bytes(11, 0), 0, "not a font file (too short)"},
      {"11 bytes of WOFF", base::toBytes("wOFF0000000"), 0, "not a font file (too short)"},
      {"WOFF 2", base::toBytes("wOF2000000000000"), 0, "WOFF2 fonts are not supported"},
      {"43-byte WOFF", base::toBytes(std::string("wOFF") + std::string(39, '\0')), 0, "not a WOFF font"},
      {"face 1 of a single font", minimalFont(), 1, "not a font collection"},
      {"face -1 of a collection", collection(1), -1, "the collection has no face -1"},
      {"face 4096 of 10000 declared", collection(10000), 4096, "the collection has no face 4096"},
      {"face offset table beyond the data", collection(2), 1, "damaged font file"},
      {"directory beyond the data", shortDirectory, 0, "damaged font file"},
      {"head one byte past the end", headPastEnd, 0, "not a TrueType font (missing head/hhea/hmtx)"},
      {"no hmtx", withTables([&](auto& t) { erase(t, "hmtx"); }), 0, "not a TrueType font (missing head/hhea/hmtx)"},
      {"short head", withTables([](auto& t) { t[0].data.resize(53); }), 0, "damaged font file"},
      {"short hhea", withTables([](auto& t) { t[1].data.resize(35); }), 0, "damaged font file"},
      {"no outlines", withTables([&](auto& t) { erase(t, "loca"); }), 0,
       "the font has no outlines Quillmere can draw (bitmap or colour glyphs only)"},
      {"no metrics", withTables([](auto& t) { t[1].data = testing::hheaTable(800, -200, 0, 0); }), 0,
       "damaged font file (horizontal metrics)"},
      {"hmtx too short", withTables([](auto& t) { t[1].data = testing::hheaTable(800, -200, 0, 3); }), 0,
       "damaged font file (horizontal metrics)"},
      {"bad CFF", withTables([&](auto& t) { erase(t, "glyf"); testing::setTable(t, "CFF ", {2, 0, 4, 1}); }), 0,
       "CFF: unexpected version 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseError(c.bytes, c.face), c.message) << c.what;
}

TEST(FontFile, SharedBytesParseAlikeWithoutACopy) {
  auto bytes = std::make_shared<const base::Bytes>(base::readFileBytes(testing::builtinFace("IBMPlexSans-Regular.ttf")));
  auto shared = parseTrueType(bytes);
  auto copied = parseTrueType(*bytes);
  EXPECT_EQ(shared->data, bytes);
  EXPECT_NE(copied->data, bytes);
  EXPECT_EQ(shared->fullName, copied->fullName);
  EXPECT_EQ(shared->numGlyphs, copied->numGlyphs);
  ASSERT_EQ(shared->cmap.size(), copied->cmap.size());
  EXPECT_TRUE(std::equal(shared->cmap.begin(), shared->cmap.end(), copied->cmap.begin()));
  const auto& a = glyphOutline(*shared, glyphIndex(*shared, 'g'));
  const auto& b = glyphOutline(*copied, glyphIndex(*copied, 'g'));
  ASSERT_EQ(a.contours.size(), b.contours.size());
  for (std::size_t k = 0; k < a.contours.size(); ++k) EXPECT_EQ(a.contours[k].size(), b.contours[k].size());
  // Bytes built into the program are read in place, with nothing to keep alive.
  auto builtIn = parseBuiltInTrueType(*bytes);
  EXPECT_EQ(builtIn->bytes.data(), bytes->data());
  EXPECT_FALSE(builtIn->data);
  EXPECT_EQ(builtIn->fullName, copied->fullName);
  EXPECT_TRUE(std::equal(builtIn->cmap.begin(), builtIn->cmap.end(), copied->cmap.begin(), copied->cmap.end()));
  EXPECT_EQ(glyphOutline(*builtIn, glyphIndex(*builtIn, 'g')).contours.size(), a.contours.size());
  // The checks of the byte-view form hold, a missing buffer included.
  EXPECT_THROW(parseTrueType(std::shared_ptr<const base::Bytes>{}), base::ValueError);
  auto woff2 = std::make_shared<const base::Bytes>(minimalFont());
  auto w = std::const_pointer_cast<base::Bytes>(woff2);
  std::copy_n("wOF2", 4, w->begin());
  try {
    parseTrueType(woff2);
    ADD_FAILURE() << "parsed";
  } catch (const base::ValueError& e) {
    EXPECT_STREQ(e.what(), "WOFF2 fonts are not supported");
  }
}

TEST(FontFile, CollectionFacesAndLimits) {
  // A collection's table offsets count from the start of the collection.
  auto font = parseTrueType(collection(1), 0);
  EXPECT_EQ(font->numGlyphs, 2);
  EXPECT_EQ(glyphOutline(*font, 1).contours.size(), 1u);
  // 10000 declared faces are taken as 4096: face 4095 is asked of the file
  // (whose offset table lies beyond this small file), face 4096 is not.
  EXPECT_EQ(parseError(collection(10000), 4095), "damaged font file (read past the end)");
}

// ---- metrics and names ----------------------------------------------------------

TEST(FontFile, VerticalMetricsRules) {
  struct Case {
    const char* what;
    std::int32_t hheaAscent;
    base::Bytes os2;
    double ascent, descent, lineGap;
  } cases[] = {
      {"no OS/2", 800, {}, 800, -200, 10},
      {"typographic bit and values", 800, testing::os2Table(0x80, 700, -300, 50, 900, 250), 700, -300, 50},
      {"typographic bit, ascender 0", 800, testing::os2Table(0x80, 0, -300, 50, 900, 250), 800, -200, 10},
      {"hhea ascent 0: win values", 0, testing::os2Table(0, 700, -300, 50, 900, 300), 900, -300, 10},
      {"OS/2 shorter than 78 bytes", 0, base::Bytes(77, 0), 0, -200, 10},
  };
  for (const auto& c : cases) {
    auto t = testing::trueTypeTables({{}, squareGlyph()});
    t[1].data = testing::hheaTable(c.hheaAscent, -200, 10, 2);
    if (!c.os2.empty()) t.push_back({"OS/2", c.os2});
    auto font = parseTrueType(testing::sfnt(t));
    EXPECT_EQ(font->ascent, c.ascent) << c.what;
    EXPECT_EQ(font->descent, c.descent) << c.what;
    EXPECT_EQ(font->lineGap, c.lineGap) << c.what;
  }
}

TEST(FontFile, UnitsPerEmZeroMeansThousand) {
  auto t = testing::trueTypeTables({{}, squareGlyph()});
  t[0].data = testing::headTable(0);
  EXPECT_EQ(parseTrueType(testing::sfnt(t))->unitsPerEm, 1000);
}

TEST(FontFile, NamePriorityAndStyleFlags) {
  using testing::NameRecord;
  using testing::utf16be;
  auto t = testing::trueTypeTables({{}, squareGlyph()});
  t[0].data = testing::headTable(1000, 1, /*macStyle italic*/ 2);
  t.push_back({"OS/2", testing::os2Table(0x20, 0, 0, 0, 0, 0)});
  t.push_back({"name", testing::nameTable({
                           {1, 0, 0, 1, base::toBytes("Mac Family")},
                           {3, 1, 0x407, 1, utf16be(u"German Family")},
                           {0, 3, 0, 1, utf16be(u"Unicode Family")},
                           {3, 1, 0x409, 1, utf16be(u"English Family")},
                           {0, 3, 0, 2, utf16be(u"First")},
                           {0, 4, 0, 2, utf16be(u"Second")},
                           {3, 1, 0x409, 4, {}},  // empty: skipped
                           {3, 1, 0x409, 4, utf16be(u"Full \xD83D\xDE00 \xD800x")},
                           {3, 1, 0x409, 6, utf16be(u"PostScript")},
                       })});
  auto font = parseTrueType(testing::sfnt(t));
  EXPECT_EQ(font->familyName, "English Family");
  EXPECT_EQ(font->styleName, "First");
  // A surrogate pair is one code point; an unpaired surrogate becomes U+FFFD.
  EXPECT_EQ(font->fullName, "Full \xF0\x9F\x98\x80 \xEF\xBF\xBDx");
  EXPECT_TRUE(font->bold);    // OS/2 fsSelection bit 5
  EXPECT_TRUE(font->italic);  // head macStyle bit 1

  // Without a name table the names stay empty and the style flags false,
  // whatever OS/2 and head say.
  t.pop_back();
  auto bare = parseTrueType(testing::sfnt(t));
  EXPECT_EQ(bare->familyName, "");
  EXPECT_EQ(bare->fullName, "");
  EXPECT_FALSE(bare->bold);
  EXPECT_FALSE(bare->italic);
}

TEST(FontFile, FullNameFallsBackToFamily) {
  auto t = testing::trueTypeTables({{}, squareGlyph()});
  t.push_back({"name", testing::nameTable({{3, 1, 0x409, 1, testing::utf16be(u"Fam")}})});
  EXPECT_EQ(parseTrueType(testing::sfnt(t))->fullName, "Fam");
}

TEST(FontFile, AdvanceWidthBeyondFullMetricsTakesTheLast) {
  auto t = testing::trueTypeTables({{}, squareGlyph(), squareGlyph()});
  t[1].data = testing::hheaTable(800, -200, 0, 2);
  t[3].data = testing::hmtxTable({300, 650});
  auto font = parseTrueType(testing::sfnt(t));
  EXPECT_EQ(advanceWidth(*font, 0), 300);
  EXPECT_EQ(advanceWidth(*font, 1), 650);
  EXPECT_EQ(advanceWidth(*font, 2), 650);
  EXPECT_EQ(glyphAdvance(*font, 40), 650);  // not checked against the glyph count
}

// ---- character map -------------------------------------------------------------------

struct CmapSub {
  std::uint32_t platform, encoding;
  base::Bytes data;
};
base::Bytes cmapTable(const std::vector<CmapSub>& subs) {
  Be c;
  c.u16(0).u16(static_cast<std::uint32_t>(subs.size()));
  std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(subs.size());
  for (const auto& s : subs) {
    c.u16(s.platform).u16(s.encoding).u32(offset);
    offset += static_cast<std::uint32_t>(s.data.size());
  }
  for (const auto& s : subs) c.bytes(s.data);
  return c.b;
}
struct Seg {
  std::uint32_t start, end;
  std::int32_t delta;
  std::vector<std::uint32_t> glyphs;  // non-empty: idRangeOffset into these
};
base::Bytes format4(const std::vector<Seg>& segs) {
  const auto n = static_cast<std::uint32_t>(segs.size());
  Be f;
  f.u16(4).u16(0).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
  for (const auto& s : segs) f.u16(s.end);
  f.u16(0);
  for (const auto& s : segs) f.u16(s.start);
  for (const auto& s : segs) f.s16(s.delta);
  // Glyph arrays follow the idRangeOffset array, in segment order.
  std::uint32_t arrayAt = 2 * n;  // from the first idRangeOffset entry to the end of that array
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t entryToEnd = 2 * (n - k);
    f.u16(segs[k].glyphs.empty() ? 0 : entryToEnd + (arrayAt - 2 * n));
    arrayAt += 2 * static_cast<std::uint32_t>(segs[k].glyphs.size());
  }
  for (const auto& s : segs)
    for (auto g : s.glyphs) f.u16(g);
  return f.b;
}
base::Bytes format12(const std::vector<std::array<std::uint32_t, 3>>& groups, std::uint32_t format = 12) {
  Be f;
  f.u16(format).u16(0).u32(16 + 12 * static_cast<std::uint32_t>(groups.size())).u32(0);
  f.u32(static_cast<std::uint32_t>(groups.size()));
  for (const auto& g : groups) f.u32(g[0]).u32(g[1]).u32(g[2]);
  return f.b;
}
base::Bytes format0(std::uint8_t forA) {
  Be f;
  f.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) f.u8(i == 'A' ? forA : 0);
  return f.b;
}

std::shared_ptr<Font> fontWithCmap(const base::Bytes& cmap) {
  auto t = testing::trueTypeTables({{}, squareGlyph()});
  t.push_back({"cmap", cmap});
  return parseTrueType(testing::sfnt(t));
}

TEST(CharacterMap, SubtableChoiceByScore) {
  // 'A' maps to a different glyph in every subtable, naming the one chosen.
  auto a = [](std::int32_t glyph) { return format4({{'A', 'A', glyph - 'A', {}}, {0xFFFF, 0xFFFF, 1, {}}}); };
  auto a12 = [](std::uint32_t glyph) { return format12({{'A', 'A', glyph}}); };
  struct Case {
    const char* what;
    std::vector<CmapSub> subs;
    std::int64_t glyph;
  } cases[] = {
      {"(3,1) format 4 over (0,3) format 4", {{0, 3, a(10)}, {3, 1, a(11)}}, 11},
      {"(3,10) format 12 over both", {{0, 3, a(10)}, {3, 1, a(11)}, {3, 10, a12(12)}}, 12},
      {"two (3,1): the first", {{3, 1, a(13)}, {3, 1, a(14)}}, 13},
      {"(0,4) format 12 over (0,3) format 4", {{0, 3, a(10)}, {0, 4, a12(15)}}, 15},
      {"format 0 over an unknown format", {{3, 1, format12({{'A', 'A', 5}}, 8)}, {1, 0, format0(16)}}, 16},
      {"all score 0: the first", {{3, 1, format12({{'A', 'A', 5}}, 8)}, {3, 1, a12(7)}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(glyphIndex(*fontWithCmap(cmapTable(c.subs)), 'A'), c.glyph) << c.what;
}

TEST(CharacterMap, Format4Segments) {
  auto font = fontWithCmap(cmapTable(
      {{3, 1, format4({{0x41, 0x42, 1, {}},              // delta: U+0041 -> 0x42
                       {0x61, 0x63, 0, {7, 0, 9}},        // glyph array; 0 stays unmapped
                       {0x100, 0x100, -1, {}},             // 0xFFFF + 0x100 wraps to 0xFF
                       {0x200, 0x1FF, 5, {}},              // end below start: skipped
                       {0xFFF0, 0xFFFF, 16, {}}})}}));     // U+FFFF itself never mapped
  EXPECT_EQ(glyphIndex(*font, 0x41), 0x42);
  EXPECT_EQ(glyphIndex(*font, 0x42), 0x43);
  EXPECT_EQ(glyphIndex(*font, 0x61), 7);
  EXPECT_EQ(glyphIndex(*font, 0x62), 0);
  EXPECT_FALSE(font->cmap.count(0x62));
  EXPECT_EQ(glyphIndex(*font, 0x63), 9);
  EXPECT_EQ(glyphIndex(*font, 0x100), 0xFF);
  EXPECT_EQ(glyphIndex(*font, 0xFFFE), (0xFFFE + 16) & 0xFFFF);
  EXPECT_FALSE(font->cmap.count(0xFFFF));
}

TEST(CharacterMap, Format4LookupsBeforeAndAfterExpansionAgree) {
  // A format-4 subtable in order is searched where it lies until the map is
  // iterated or counted, which expands it; both must give the same glyphs.
  Be pastEnd;  // the second segment's glyph array lies beyond the file
  pastEnd.u16(4).u16(0).u16(0).u16(4).u16(0).u16(0).u16(0);
  pastEnd.u16(0x41).u16(0xFFFF).u16(0).u16(0x41).u16(0xFFFF).s16(0).s16(1).u16(0xFFF0).u16(0);
  struct Case {
    const char* what;
    std::shared_ptr<Font> font;
  } cases[] = {
      {"deltas, glyph arrays, wrap, U+FFFF",
       fontWithCmap(cmapTable({{3, 1, format4({{0x20, 0x20, 3, {}},
                                               {0x41, 0x42, 1, {}},
                                               {0x61, 0x66, -0x50, {7, 0, 9, 0xFFFF, 1, 0}},
                                               {0x100, 0x100, -1, {}},
                                               {0x101, 0x2FF, 0x10, {}},
                                               {0xFFF0, 0xFFFF, 16, {}}})}}))},
      {"glyph array past the end", fontWithCmap(cmapTable({{3, 1, pastEnd.b}}))},
      {"segments out of order", fontWithCmap(cmapTable({{3, 1, format4({{0x61, 0x62, 1, {}},
                                                                         {0x41, 0x70, 2, {}},
                                                                         {0xFFFF, 0xFFFF, 1, {}}})}}))},
      {"built-in face", parseTrueType(base::readFileBytes(testing::builtinFace("IBMPlexSans-Regular.ttf")))},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> before;
    for (std::uint64_t cp = 0; cp <= 0x10000; ++cp) before.push_back(c.font->cmap.get(cp));
    std::size_t mapped = 0;
    for (const auto& [cp, g] : c.font->cmap) {
      ASSERT_LE(cp, 0x10000u) << c.what;
      EXPECT_EQ(g, before[cp]) << c.what << " U+" << std::hex << cp;
      ++mapped;
    }
    EXPECT_EQ(mapped, static_cast<std::size_t>(std::count_if(before.begin(), before.end(), [](auto g) { return g >= 0; })))
        << c.what;
    for (std::uint64_t cp = 0; cp <= 0x10000; ++cp) ASSERT_EQ(c.font->cmap.get(cp), before[cp]) << c.what << " " << cp;
  }
  EXPECT_EQ(glyphIndex(*cases[0].font, 0x63), 9 - 0x50 + 0x10000) << "a glyph array value takes the delta";
}

TEST(CharacterMap, ReadsPastTheEnd) {
  // A format-4 glyph array entry beyond the file maps nothing and the parse
  // goes on; a format-12 group beyond it fails the parse with the one message.
  Be f4;
  f4.u16(4).u16(0).u16(0).u16(4).u16(0).u16(0).u16(0);
  f4.u16(0x41).u16(0xFFFF).u16(0).u16(0x41).u16(0xFFFF).s16(0).s16(1).u16(0xFFF0).u16(0);
  auto font = fontWithCmap(cmapTable({{3, 1, f4.b}}));
  EXPECT_FALSE(font->cmap.count(0x41));
  Be f12;
  f12.u16(12).u16(0).u32(28).u32(0).u32(1000);  // 1000 groups declared, none present
  auto t = testing::trueTypeTables({{}, squareGlyph()});
  t.push_back({"cmap", cmapTable({{3, 10, f12.b}})});
  EXPECT_EQ(parseError(testing::sfnt(t)), "damaged font file (read past the end)");
  // Format 13 stops at the first group that does not fit.
  Be f13;
  f13.u16(13).u16(0).u32(28).u32(0).u32(1000).u32(0x41).u32(0x42).u32(3);
  EXPECT_EQ(glyphIndex(*fontWithCmap(cmapTable({{3, 10, f13.b}})), 0x42), 3);
}

TEST(CharacterMap, Formats6_10_12_13) {
  Be f6;
  f6.u16(6).u16(0).u16(0).u16(0x30).u16(3).u16(4).u16(0).u16(6);
  EXPECT_EQ(glyphIndex(*fontWithCmap(cmapTable({{3, 1, f6.b}, {1, 0, format0(1)}})), 0x30), 0)
      << "format 6 under (3,1) scores 0, format 0 wins";
  auto f6font = fontWithCmap(cmapTable({{3, 1, f6.b}}));
  EXPECT_EQ(glyphIndex(*f6font, 0x30), 4);
  EXPECT_FALSE(f6font->cmap.count(0x31));
  EXPECT_EQ(glyphIndex(*f6font, 0x32), 6);

  Be f10;
  f10.u16(10).u16(0).u32(26).u32(0).u32(0x10000).u32(3).u16(8).u16(9).u16(10);
  auto f10font = fontWithCmap(cmapTable({{3, 1, f10.b}}));
  EXPECT_EQ(glyphIndex(*f10font, 0x10002), 10);

  // Format 12 keeps glyph 0 for an explicit mapping; huge groups are skipped.
  auto f12 = fontWithCmap(cmapTable({{3, 10, format12({{0x20, 0x21, 0}, {0x1F600, 0x1F602, 40}, {0x30000, 0x40001, 3}, {9, 8, 1}})}}));
  EXPECT_TRUE(f12->cmap.count(0x20));
  EXPECT_EQ(glyphIndex(*f12, 0x20), 0);
  EXPECT_EQ(glyphIndex(*f12, 0x21), 1);
  EXPECT_EQ(glyphIndex(*f12, 0x1F602), 42);
  EXPECT_FALSE(f12->cmap.count(0x30000));
  EXPECT_EQ(codePointsOfGlyph(*f12, 0), std::vector<std::uint64_t>{0x20});

  // Format 13: one glyph per group, glyph 0 groups skipped.
  auto f13 = fontWithCmap(cmapTable({{3, 10, format12({{0x100, 0x102, 5}, {0x200, 0x201, 0}}, 13)}}));
  EXPECT_EQ(glyphIndex(*f13, 0x101), 5) << "(3,10) format 13 scores 0 but is the only record";
  EXPECT_EQ(glyphIndex(*f13, 0x102), 5);
  EXPECT_FALSE(f13->cmap.count(0x200));
}

TEST(CharacterMap, SymbolFontsAlsoMapLatin1) {
  auto font = fontWithCmap(cmapTable({{3, 0, format4({{0xF041, 0xF042, 5 - 0xF041, {}}, {0x42, 0x42, 9 - 0x42, {}},
                                                        {0xFFFF, 0xFFFF, 1, {}}})}}));
  EXPECT_EQ(glyphIndex(*font, 0x41), 5);
  EXPECT_EQ(glyphIndex(*font, 0x42), 9) << "a direct mapping is kept";
  EXPECT_EQ(glyphIndex(*font, 0xF041), 5);
}

TEST(CharacterMap, OverlappingHostileSegmentsStayBounded) {
  // 3000 segments each covering almost all of the BMP would be 200 million
  // lookups; the visit budget stops the reader long before that.
  std::vector<Seg> segs(3000, Seg{0, 0xFFFE, 1, {}});
  segs.push_back({0xFFFF, 0xFFFF, 1, {}});
  const auto t0 = std::chrono::steady_clock::now();
  auto font = fontWithCmap(cmapTable({{3, 1, format4(segs)}}));
  EXPECT_EQ(glyphIndex(*font, 0x41), 0x42);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 30.0);
}

TEST(CharacterMap, HostileFormat12GroupsStayBounded) {
  // 16 groups over the Basic Multilingual Plane with glyph ids past 16 bits,
  // then 64 groups of 65537 code points past U+10FFFF: all take the map's
  // slow way, and the visit budget of two million stops the reader.
  std::vector<std::array<std::uint32_t, 3>> groups;
  for (std::uint32_t k = 0; k < 16; ++k) groups.push_back({0x41, 0xFFFE, 0x10000 + k});
  for (std::uint32_t k = 0; k < 64; ++k) groups.push_back({0x200000 + k * 0x20000, 0x200000 + k * 0x20000 + 65536, 1});
  const auto t0 = std::chrono::steady_clock::now();
  auto font = fontWithCmap(cmapTable({{3, 10, format12(groups)}}));
  const std::size_t bmp = 0xFFFE - 0x41 + 1;
  EXPECT_EQ(font->cmap.size(), bmp + ((std::size_t{2} << 20) - 16 * bmp));
  EXPECT_EQ(glyphIndex(*font, 0x41), 0x10000 + 15) << "the last group for a code point wins";
  EXPECT_EQ(glyphIndex(*font, 0x200005), 6);
  EXPECT_EQ(glyphIndex(*font, 0x200000 + 63 * 0x20000), 0) << "the budget ran out before the last groups";
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 30.0);
}

// The map against a plain ordered map under random runs and single stores,
// with code points past U+10FFFF and glyph ids past 16 bits (which take the
// slow way) mixed in, some replacing earlier mappings either way.
TEST(CharacterMap, CodePointMapAgreesWithAPlainMap) {
  std::mt19937_64 rng(77);
  for (int round = 0; round < 60; ++round) {
    CodePointMap map;
    std::map<std::uint64_t, std::int64_t> model;
    auto pickCp = [&]() -> std::uint64_t {
      switch (rng() % 5) {
        case 0: return rng() % 0x100;
        case 1: return 0xFF00 + rng() % 0x200;
        case 2: return 0x10FF80 + rng() % 0x100;  // straddles U+10FFFF
        case 3: return rng() % 0x110000;
        default: return rng() % 0x100000000ull;
      }
    };
    auto pickGlyph = [&] {
      switch (rng() % 6) {
        case 0: return std::int64_t{0};
        case 1: return std::int64_t{0xFFFE};
        case 2: return std::int64_t{0xFFFF} + static_cast<std::int64_t>(rng() % 3);
        case 3: return static_cast<std::int64_t>(rng() % 0x100000000ull);
        default: return static_cast<std::int64_t>(rng() % 2000);
      }
    };
    const int steps = 1 + static_cast<int>(rng() % 40);
    for (int step = 0; step < steps; ++step) {
      const std::uint64_t first = pickCp();
      if (rng() % 3 == 0) {
        const std::int64_t g = pickGlyph();
        map.set(first, g);
        model[first] = g;
        continue;
      }
      const std::uint64_t last = first + rng() % 300;
      const std::int64_t base = pickGlyph();
      const std::uint64_t skipEvery = 2 + rng() % 7;
      auto glyphOf = [&](std::uint64_t c) { return c % skipEvery == 0 ? std::int64_t{-1} : base + static_cast<std::int64_t>(c - first); };
      map.setRun(first, last, glyphOf);
      for (std::uint64_t c = first; c <= last; ++c)
        if (glyphOf(c) >= 0) model[c] = glyphOf(c);
    }
    ASSERT_EQ(map.size(), model.size()) << "round " << round;
    std::map<std::uint64_t, std::int64_t> iterated;
    for (const auto& [cp, g] : map) EXPECT_TRUE(iterated.emplace(cp, g).second) << "U+" << std::hex << cp << " twice";
    EXPECT_EQ(iterated, model) << "round " << round;
    for (const auto& [cp, g] : model) {
      ASSERT_EQ(map.get(cp), g) << "round " << round << " U+" << std::hex << cp;
      ASSERT_NE(map.find(cp), map.end());
      EXPECT_EQ((*map.find(cp)).second, g);
    }
    for (int k = 0; k < 200; ++k) {
      const std::uint64_t cp = pickCp();
      EXPECT_EQ(map.count(cp), model.count(cp));
      if (!model.count(cp)) {
        EXPECT_EQ(map.get(cp), -1);
      }
    }
  }
}

// ---- kerning ------------------------------------------------------------------------

base::Bytes kernTable(std::uint32_t version, const std::vector<std::vector<std::array<int, 3>>>& subtables,
                      std::uint32_t coverage = 0x0001) {
  Be k;
  k.u16(version).u16(static_cast<std::uint32_t>(subtables.size()));
  for (const auto& pairs : subtables) {
    k.u16(0).u16(14 + 6 * static_cast<std::uint32_t>(pairs.size())).u16(coverage);
    k.u16(static_cast<std::uint32_t>(pairs.size())).u16(0).u16(0).u16(0);
    for (const auto& p : pairs) k.u16(p[0]).u16(p[1]).s16(p[2]);
  }
  return k.b;
}

TEST(Kerning, KernTableSubtables) {
  auto withKern = [](const base::Bytes& kern) {
    auto t = testing::trueTypeTables({{}, squareGlyph(), squareGlyph()});
    t.push_back({"kern", kern});
    return parseTrueType(testing::sfnt(t));
  };
  auto font = withKern(kernTable(0, {{{1, 2, -50}, {2, 1, 30}}, {{1, 2, -70}}}));
  EXPECT_EQ(pairKerning(*font, 1, 2), -70) << "the later subtable wins";
  EXPECT_EQ(pairKerning(*font, 2, 1), 30);
  EXPECT_EQ(pairKerning(*font, 1, 1), 0);
  EXPECT_EQ(pairKerning(*font, 70000, 1), 0);
  EXPECT_TRUE(withKern(kernTable(1, {{{1, 2, -50}}}))->kernPairs.empty()) << "version 1 reads nothing";
  EXPECT_TRUE(withKern(kernTable(0, {{{1, 2, -50}}}, 0x0100))->kernPairs.empty()) << "format 1 is not read";
  EXPECT_TRUE(withKern(kernTable(0, {{{1, 2, -50}}}, 0x0000))->kernPairs.empty()) << "vertical is not read";
}

TEST(Kerning, TrueTypeFontsIgnoreGpos) {
  // The built-in faces kern through GPOS only, and glyf fonts never read it.
  auto font = parseTrueType(base::readFileBytes(testing::builtinFace("IBMPlexSans-Regular.ttf")));
  EXPECT_GT(findTable(*font, "GPOS").length, 0);
  EXPECT_TRUE(font->gposSubtables.empty());
  EXPECT_EQ(pairKerning(*font, glyphIndex(*font, 'A'), glyphIndex(*font, 'V')), 0);
}

// GPOS behaviours on a small CFF font are in font_cff_test.cpp.

// ---- glyf outlines ----------------------------------------------------------------------

struct Component {
  std::uint32_t glyph;
  std::uint32_t flags;  // beyond words/xy/more, which are set here
  int dx, dy;
  std::vector<int> transform;  // F2Dot14 raw values
};
base::Bytes compositeGlyph(const std::vector<Component>& comps) {
  Be g;
  g.s16(-1).s16(0).s16(0).s16(0).s16(0);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const auto& c = comps[i];
    std::uint32_t flags = c.flags | 0x0001 | 0x0002 | (i + 1 < comps.size() ? 0x0020 : 0);
    g.u16(flags).u16(c.glyph).s16(c.dx).s16(c.dy);
    for (int v : c.transform) g.s16(v);
  }
  return g.b;
}

std::vector<std::vector<std::array<double, 3>>> points(const Outline& o) {
  std::vector<std::vector<std::array<double, 3>>> out;
  for (const auto& c : o.contours) {
    out.emplace_back();
    for (const auto& p : c) out.back().push_back({p.x, p.y, p.onCurve ? 1.0 : 0.0});
  }
  return out;
}

TEST(GlyfOutline, SimpleGlyphs) {
  // glyph 1: endPts 2, 2, 5 (an empty middle contour), a repeated flag
  // (0x09 with count 3 = 4 points), one-byte, 16-bit and same-as-before
  // coordinates (x coordinates first, then y).
  Be glyph;
  glyph.s16(3).s16(0).s16(0).s16(0).s16(0).u16(2).u16(2).u16(5).u16(0);
  glyph.u8(0x01 | 0x02 | 0x04 | 0x10 | 0x20).u8(0x00).u8(0x09 | 0x10 | 0x20).u8(3);
  glyph.u8(10).s16(-30);   // x: 10, -20, then same
  glyph.u8(20).s16(100);   // y: 20, 120, then same
  // glyph 2: a space (no data); glyph 3: two quadratic controls in a row.
  auto quad = testing::simpleGlyph({{{0, 0}, {50, 100, false}, {100, 100, false}, {150, 0}}});
  auto font = parseTrueType(testing::sfnt(testing::trueTypeTables({{}, glyph.b, {}, quad})));

  Outline o = glyphOutline(*font, 1);
  ASSERT_EQ(o.contours.size(), 2u);
  EXPECT_EQ(points(o)[0], (std::vector<std::array<double, 3>>{{10, 20, 1}, {-20, 120, 0}, {-20, 120, 1}}));
  EXPECT_EQ(o.contours[1].size(), 3u);
  EXPECT_EQ(o.xMin, -20);
  EXPECT_EQ(o.yMax, 120);

  Outline space = glyphOutline(*font, 2);
  EXPECT_TRUE(space.contours.empty());
  EXPECT_EQ(space.xMin, 0);
  EXPECT_EQ(space.yMax, 0);
  EXPECT_EQ(space.advance, 500);

  Outline q = glyphOutline(*font, 3);
  EXPECT_EQ(points(q), (std::vector<std::vector<std::array<double, 3>>>{
                           {{0, 0, 1}, {50, 100, 0}, {100, 100, 0}, {150, 0, 1}}}));
  EXPECT_EQ(q.yMax, 100) << "bounds include control points";
  EXPECT_FALSE(q.contours[0][1].cubic);

  for (std::int64_t bad : {-1, 4, 1000}) EXPECT_TRUE(glyphOutline(*font, bad).contours.empty());
}

TEST(GlyfOutline, GlyphEndingAtTheEndOfTheFile) {
  // The glyph's flags and coordinates run up to the last byte of the file, or
  // leave a few bytes after them: the outline is the same either way.
  Be glyph;
  glyph.s16(2).s16(0).s16(0).s16(0).s16(0).u16(2).u16(5).u16(2).u8(0).u8(0);  // two instruction bytes
  glyph.u8(0x01 | 0x02 | 0x04 | 0x10 | 0x20).u8(0x00).u8(0x09 | 0x10 | 0x20).u8(3);
  glyph.u8(10).s16(-30);
  glyph.u8(20).s16(100);
  ASSERT_EQ(glyph.b.size() % 4, 0u);  // no padding after it in the file
  const std::vector<std::array<double, 3>> first{{10, 20, 1}, {-20, 120, 0}, {-20, 120, 1}};
  for (std::size_t extra = 0; extra <= 8; ++extra) {
    base::Bytes g = glyph.b;
    g.resize(g.size() + extra, 0);
    auto tables = testing::trueTypeTables({{}, g});
    std::stable_partition(tables.begin(), tables.end(), [](const auto& t) { return t.tag != "glyf"; });
    const base::Bytes file = testing::sfnt(tables);
    auto font = parseTrueType(file);
    const TableSpan glyf = findTable(*font, "glyf");
    ASSERT_LT(static_cast<std::int64_t>(file.size()) - (glyf.offset + glyf.length), 4);
    if (extra == 0) {
      ASSERT_EQ(glyf.offset + glyf.length, static_cast<std::int64_t>(file.size()));
    }
    const Outline& o = glyphOutline(*font, 1);
    ASSERT_EQ(o.contours.size(), 2u) << extra;
    EXPECT_EQ(points(o)[0], first) << extra;
    EXPECT_EQ(points(o)[1], (std::vector<std::array<double, 3>>{{-20, 120, 1}, {-20, 120, 1}, {-20, 120, 1}}))
        << extra;
  }
}

TEST(GlyfOutline, CompositeTransforms) {
  auto base = testing::simpleGlyph({{{200, 40}, {10, 0}, {0, 0, false}}});
  auto font = parseTrueType(testing::sfnt(testing::trueTypeTables({
      {},
      base,
      compositeGlyph({{1, 0x0008, 100, 0, {0x2000}}}),                // scale 0.5, offset (100, 0)
      compositeGlyph({{1, 0x0080, 0, 0, {0, 0x4000, -0x4000, 0}}}),   // (a b c d) = (0 1 -1 0)
      compositeGlyph({{1, 0x0040, 0, 0, {0x4000, -0x4000}}, {2, 0, 5, 5, {}}}),  // x/y scale; then nested
  })));
  auto scaled = glyphOutline(*font, 2).contours[0];
  EXPECT_EQ(scaled[0].x, 200);
  EXPECT_EQ(scaled[0].y, 20);
  auto rotated = glyphOutline(*font, 3).contours[0];
  EXPECT_EQ(rotated[1].x, 0);
  EXPECT_EQ(rotated[1].y, 10);
  EXPECT_FALSE(rotated[2].onCurve);
  auto two = glyphOutline(*font, 4);
  ASSERT_EQ(two.contours.size(), 2u);
  EXPECT_EQ(two.contours[0][0].y, -40);
  EXPECT_EQ(two.contours[1][0].x, 205);
  EXPECT_EQ(two.contours[1][0].y, 25);
  EXPECT_EQ(compositeComponents(*font, 4), (std::vector<std::int64_t>{1, 2}));
}

TEST(GlyfOutline, CoordinatesBeyondSixteenBitsComeOutWhole) {
  // Deltas of 16 bits add up to coordinates that 16 bits no longer hold, on
  // their own or moved by a component's offset: the outline keeps them.
  struct Case {
    const char* what;
    std::int64_t glyph;
    std::vector<std::array<double, 2>> want;
  };
  auto far = testing::simpleGlyph({{{30000, -30000}, {60000, -60000}, {40000, -40000}}});
  auto near = testing::simpleGlyph({{{30000, 0}, {5000, 5}, {-25000, 0}}});
  auto font = parseTrueType(testing::sfnt(testing::trueTypeTables({
      {},
      far,
      near,
      compositeGlyph({{2, 0, 10000, -5000, {}}}),
      compositeGlyph({{2, 0, -10000, 0, {}}, {1, 0, 1, 1, {}}}),
      compositeGlyph({{1, 0, -27233, 27232, {}}}),  // back inside 16 bits, at both ends
  })));
  const Case cases[] = {
      {"a simple glyph", 1, {{30000, -30000}, {60000, -60000}, {40000, -40000}}},
      {"an offset past 32767", 3, {{40000, -5000}, {15000, -4995}, {-15000, -5000}}},
      {"an offset past -32768, then a far glyph", 4,
       {{20000, 0}, {-5000, 5}, {-35000, 0}, {30001, -29999}, {60001, -59999}, {40001, -39999}}},
      {"a far glyph moved back", 5, {{2767, -2768}, {32767, -32768}, {12767, -12768}}},
  };
  for (const Case& c : cases) {
    const Outline& o = glyphOutline(*font, c.glyph);
    std::vector<std::array<double, 2>> got;
    for (const Contour contour : o.contours)
      for (const OutlinePoint p : contour) got.push_back({p.x, p.y});
    EXPECT_EQ(got, c.want) << c.what;
    std::array<double, 2> low = got.at(0), high = low;
    for (const auto& p : got)
      for (int axis : {0, 1}) low[axis] = std::min(low[axis], p[axis]), high[axis] = std::max(high[axis], p[axis]);
    EXPECT_EQ(std::tie(o.xMin, o.yMin, o.xMax, o.yMax), std::tie(low[0], low[1], high[0], high[1])) << c.what;
  }
}

TEST(GlyfOutline, AComponentPlacedByItsOffsetCostsWhatATransformedOneDoes) {
  // The same composite twice: its components placed by offsets alone, and
  // with a scale of exactly 1 written out. Both give the same outline and
  // charge the font the same work (each component, each glyph's points and
  // contour ends read, its points handed out), and both come out empty once
  // the font's work is spent.
  auto square = squareGlyph();
  auto triangle = testing::simpleGlyph({{{0, 0}, {100, 0}, {50, 80}}, {{10, 10}, {20, 10}, {15, 20}}});
  const std::vector<Component> plain{{1, 0, 10, 20, {}}, {2, 0, 300, 0, {}}, {9, 0, 0, 0, {}}};
  std::vector<Component> scaled = plain;
  for (Component& c : scaled) {
    c.flags = 0x0008;
    c.transform = {0x4000};
  }
  const base::Bytes file =
      testing::sfnt(testing::trueTypeTables({{}, square, triangle, compositeGlyph(plain), compositeGlyph(scaled)}));
  auto byOffset = parseTrueType(file);
  auto byScale = parseTrueType(file);
  const Outline& a = glyphOutline(*byOffset, 3);
  const Outline& b = glyphOutline(*byScale, 4);
  EXPECT_EQ(a.contours, b.contours);
  EXPECT_EQ(std::tie(a.xMin, a.yMin, a.xMax, a.yMax), std::tie(b.xMin, b.yMin, b.xMax, b.yMax));
  const std::int64_t squarePoints = static_cast<std::int64_t>(glyphOutline(*parseTrueType(file), 1).contours.pointCount());
  // Three components (the last names no glyph), then per glyph its points and
  // ends, then its points again.
  EXPECT_EQ(byOffset->outlineWork, 3 + (squarePoints + 1) + squarePoints + (6 + 2) + 6);
  EXPECT_EQ(byOffset->outlineWork, byScale->outlineWork);

  // Nearly spent beforehand, the work leaves both empty.
  for (const std::int64_t glyph : {3, 4}) {
    auto spent = parseTrueType(file);
    spent->outlineWork = outlineWorkLimit(*spent) - 5;
    EXPECT_TRUE(glyphOutline(*spent, glyph).contours.empty()) << glyph;
  }
}

TEST(GlyfOutline, PackedPointsKeepEveryValueExactly) {
  // Whole numbers of 16 bits are kept in a few bytes a point; anything else
  // (a fraction, -0, a value past 16 bits, infinity, not a number) keeps the
  // list whole. Either way every coordinate reads back bit for bit.
  struct Case {
    const char* what;
    double x, y;
    bool packed;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{"whole numbers at the ends of 16 bits", -32768, 32767, true},
                        {"zero", 0, 0, true},
                        {"a fraction", 100.5, 3, false},
                        {"minus zero", -0.0, 3, false},
                        {"one past the top", 32768, 0, false},
                        {"one past the bottom", 0, -32769, false},
                        {"infinity", inf, 0, false},
                        {"not a number", 0, nan, false}};
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (const Case& c : cases) {
    ContourList from;
    from.addPoint({1, 2, true, false});
    from.addPoint({c.x, c.y, false, true});
    from.endContour();
    from.addPoint({-7, 8, false, false});
    from.endContour();
    ContourList kept;
    const ContourList::Bounds bounds = kept.keepCompact(from);
    EXPECT_EQ(kept.packed(), c.packed) << c.what;
    ASSERT_EQ(kept.size(), 2u) << c.what;
    ASSERT_EQ(kept[0].size(), 2u) << c.what;
    const OutlinePoint p = kept[0][1];
    EXPECT_EQ(bits(p.x), bits(c.x)) << c.what;
    EXPECT_EQ(bits(p.y), bits(c.y)) << c.what;
    EXPECT_TRUE(!p.onCurve && p.cubic) << c.what;
    EXPECT_TRUE(kept[1][0].x == -7 && kept[1][0].y == 8 && !kept[1][0].onCurve && !kept[1][0].cubic) << c.what;
    EXPECT_EQ(bounds.xMin, std::min({1.0, c.x, -7.0})) << c.what;
    // A copy keeps the values, and a list built on from one is made whole.
    ContourList copy = kept;
    EXPECT_EQ(bits(copy[0][1].x), bits(c.x)) << c.what;
    copy.addPoint({5, 5, true, false});
    copy.endContour();
    EXPECT_FALSE(copy.packed()) << c.what;
    EXPECT_EQ(bits(copy[0][1].y), bits(c.y)) << c.what;
    EXPECT_EQ(copy[2][0].x, 5) << c.what;
  }
}

TEST(GlyfOutline, CompactPointsKeepTheirKindsAndTheWidestRanges) {
  // Lists of each mix of point kinds, and coordinates spanning all of 16
  // bits on both axes, read back as they were made, packed.
  using Pts = std::vector<OutlinePoint>;
  struct Case {
    const char* what;
    Pts points;
  };
  const Case cases[] = {
      {"quadratic controls", {{0, 0, true, false}, {50, 100, false, false}, {100, 0, true, false}}},
      {"cubic controls", {{0, 0, true, false}, {10, 90, false, true}, {90, 90, false, true}, {100, 0, true, false}}},
      {"both kinds of control", {{0, 0, true, false}, {10, 90, false, true}, {90, 90, false, false}}},
      {"an on-curve point marked cubic", {{0, 0, true, true}, {10, 90, false, false}, {90, 90, true, false}}},
      {"the widest ranges",
       {{-32768, 32767, true, false}, {32767, -32768, false, true}, {0, 0, false, false}, {-1, 1, true, true}}},
      {"one point", {{-5, 7, false, false}}},
  };
  for (const Case& c : cases) {
    ContourList from;
    for (const OutlinePoint& p : c.points) from.addPoint(p);
    from.endContour();
    ContourList kept;
    kept.keepCompact(from);
    EXPECT_TRUE(kept.packed()) << c.what;
    ASSERT_EQ(kept.pointCount(), c.points.size()) << c.what;
    const ContourList copy = kept;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      const OutlinePoint want = c.points[i];
      for (const OutlinePoint got : {kept.point(i), kept[0][i], copy[0][i]}) {
        EXPECT_TRUE(got.x == want.x && got.y == want.y && got.onCurve == want.onCurve && got.cubic == want.cubic)
            << c.what << ", point " << i;
      }
    }
    EXPECT_EQ(kept, from) << c.what;
  }
}

TEST(GlyfOutline, AGlyphReadsTheSameWhateverBoundsItsHeaderGives) {
  // A simple glyph's header gives its bounds, which a reader may size its
  // room from; a header that is wrong (too small, inverted, empty) changes
  // nothing in the outline or its bounds.
  const base::Bytes plain = testing::simpleGlyph({{{-120, 40}, {300, -200, false}, {310, 700}}, {{5, 5}, {6, 9}}});
  const auto withHeader = [&](std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    base::Bytes g = plain;
    Be header;
    header.s16(x0).s16(y0).s16(x1).s16(y1);
    std::copy(header.b.begin(), header.b.end(), g.begin() + 2);
    return g;
  };
  auto font = parseTrueType(testing::sfnt(testing::trueTypeTables({
      {},
      withHeader(-120, -200, 310, 700),  // as it should be
      withHeader(-100, -200, 310, 700),  // a point left of it
      withHeader(-120, -200, 300, 700),  // right of it
      withHeader(-120, -100, 310, 700),  // below it
      withHeader(-120, -200, 310, 600),  // above it
      withHeader(310, 700, -120, -200),  // inverted
      withHeader(0, 0, 0, 0),
      withHeader(-32768, -32768, 32767, 32767),
  })));
  const std::vector<std::array<double, 3>> want = {{-120, 40, 1}, {300, -200, 0}, {310, 700, 1}, {5, 5, 1}, {6, 9, 1}};
  for (std::int64_t glyph = 1; glyph <= 8; ++glyph) {
    const Outline& o = glyphOutline(*font, glyph);
    std::vector<std::array<double, 3>> got;
    for (const Contour contour : o.contours)
      for (const OutlinePoint p : contour) got.push_back({p.x, p.y, p.onCurve ? 1.0 : 0.0});
    EXPECT_EQ(got, want) << glyph;
    EXPECT_EQ(o.contours.size(), 2u) << glyph;
    EXPECT_EQ(std::tie(o.xMin, o.yMin, o.xMax, o.yMax), std::make_tuple(-120.0, -200.0, 310.0, 700.0)) << glyph;
  }
}

TEST(GlyfOutline, SelfReferencesAreBoundedNotErrors) {
  // A composite naming itself k times would cost k^8 component visits under a
  // depth limit alone; the outline budget ends it quickly with no contours.
  std::vector<Component> self(12, Component{1, 0, 1, 1, {}});
  auto font = parseTrueType(testing::sfnt(testing::trueTypeTables({{}, compositeGlyph(self)})));
  const auto t0 = std::chrono::steady_clock::now();
  Outline o = glyphOutline(*font, 1);
  EXPECT_TRUE(o.contours.empty());
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);

  // One self-reference beside a real component: components more than 8
  // levels below the glyph are dropped, the 8 squares above them stay.
  auto chain = parseTrueType(testing::sfnt(testing::trueTypeTables({{}, squareGlyph(), compositeGlyph({{1, 0, 0, 0, {}}, {2, 0, 1000, 0, {}}})})));
  EXPECT_EQ(glyphOutline(*chain, 2).contours.size(), 8u);
}

TEST(GlyfOutline, ComponentsOfLargeGlyphsAreBounded) {
  // 4096 components placed by offsets alone, each naming a glyph of 65 535
  // points that cost no coordinate bytes: a composite of a few kilobytes
  // claiming 268 million points stops where its budget ends, not after
  // reading them all.
  Be big;
  const int points = 65535;
  big.s16(1).s16(0).s16(0).s16(0).s16(0).u16(points - 1).u16(0);
  for (int left = points; left > 0; left -= 256) big.u8(0x01 | 0x08 | 0x10 | 0x20).u8(std::min(left, 256) - 1);
  // Room for the longest coordinates the flags could have asked for, so the
  // points are read the fast way.
  big.bytes(base::Bytes(4 * points + 2, 0));
  auto font = parseTrueType(testing::sfnt(testing::trueTypeTables(
      {{}, big.b, compositeGlyph(std::vector<Component>(4096, Component{1, 0, 0, 0, {}}))})));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(glyphOutline(*font, 2).contours.empty());
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  EXPECT_EQ(glyphOutline(*font, 1).contours.pointCount(), std::size_t{points});
}

TEST(GlyfOutline, FallingBackEndPointsAreBounded) {
  // endPtsOfContours 60000, 0, 60000, 0 ... make every other contour cover
  // the same points again; the points handed out are charged too.
  Be g;
  const int n = 30001;
  g.s16(n).s16(0).s16(0).s16(0).s16(0);
  for (int i = 0; i < n; ++i) g.u16(i % 2 ? 0 : 60000);
  g.u16(0);
  for (int i = 0; i < 60001; ++i) g.u8(0x01 | 0x10 | 0x20);  // all at (0, 0), nothing read
  auto font = parseTrueType(testing::sfnt(testing::trueTypeTables({{}, g.b})));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(glyphOutline(*font, 1).contours.empty());
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
}

// Outlines every glyph of every face (damaged glyphs skipped) and returns the
// points they hold in all, with each face's work beside its limit.
struct FontWork {
  std::int64_t points = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> workAndLimit;
};
FontWork outlineEveryGlyph(const base::Bytes& bytes) {
  FontWork w;
  for (std::int64_t face = 0; face < 8; ++face) {
    std::shared_ptr<Font> font;
    try {
      font = parseTrueType(bytes, face);
    } catch (const base::ValueError&) {
      continue;
    }
    for (std::int64_t g = 0; g < glyphCount(*font); ++g) {
      try {
        w.points += static_cast<std::int64_t>(glyphOutline(*font, g).contours.pointCount());
      } catch (const base::ValueError&) {
      }
    }
    w.workAndLimit.emplace_back(font->outlineWork, outlineWorkLimit(*font));
  }
  return w;
}

TEST(GlyfOutline, SharedCompositesAreBoundedPerFont) {
  // Glyph 3 nests glyph 1 (250 points) 8 x 8 times: 16 000 points, a fair
  // glyph on its own. Glyphs 4 to 299 are each one component naming glyph 3,
  // so a file of a few kilobytes claims 4.8 million points; the font's work
  // limit stops that.
  std::vector<P> ring;
  for (int i = 0; i < 250; ++i) ring.push_back({i, i % 7});
  const int glyphs = 300;
  std::vector<base::Bytes> records = {{}, testing::simpleGlyph({ring}),
                                      compositeGlyph(std::vector<Component>(8, Component{1, 0, 0, 0, {}})),
                                      compositeGlyph(std::vector<Component>(8, Component{2, 0, 0, 0, {}}))};
  while (records.size() < glyphs) records.push_back(compositeGlyph({{3, 0, 0, 0, {}}}));
  const auto t = testing::trueTypeTables(records);
  auto font = parseTrueType(testing::sfnt(t));
  ASSERT_EQ(glyphCount(*font), glyphs);
  // Within the limit every glyph is whole.
  EXPECT_EQ(glyphOutline(*font, 3).contours.pointCount(), 16000u);
  EXPECT_EQ(glyphOutline(*font, 4).contours.pointCount(), 16000u);

  std::int64_t points = 0;
  for (std::int64_t g = 0; g < glyphs; ++g) points += static_cast<std::int64_t>(glyphOutline(*font, g).contours.pointCount());
  const std::int64_t limit = outlineWorkLimit(*font);
  EXPECT_LT(limit, 300000) << "a limit from the file's size";
  EXPECT_LE(font->outlineWork, limit);
  EXPECT_LE(points, limit);
  // Spent, the limit leaves the glyphs outlined after that empty.
  EXPECT_TRUE(glyphOutline(*font, glyphs - 1).contours.empty());
  // Read again on a cleared cache, each glyph comes out as it did, and the
  // font pays nothing more.
  const std::int64_t work = font->outlineWork;
  font->outlineCache.clear();
  EXPECT_EQ(glyphOutline(*font, 4).contours.pointCount(), 16000u);
  EXPECT_TRUE(glyphOutline(*font, glyphs - 1).contours.empty());
  EXPECT_EQ(font->outlineWork, work);
}

TEST(GlyfOutline, RereadingTheSameGlyphsNeverSpendsTheFont) {
  // A long session rebuilds its glyph atlas many times (scale and theme
  // changes): every rebuild must get the outlines the first one got, never
  // blank glyphs from a font whose work was counted over its whole life.
  auto font = parseTrueType(base::readFileBytes(testing::builtinFace("IBMPlexSans-Regular.ttf")));
  std::vector<std::int64_t> glyphs;
  for (char32_t c = 0x20; c <= 0xFF; ++c)
    if (c < 0x7F || c >= 0xA0) glyphs.push_back(glyphIndex(*font, c));
  std::vector<Outline> first;
  std::size_t points = 0;
  for (auto g : glyphs) {
    first.push_back(glyphOutline(*font, g));
    points += first.back().contours.pointCount();
  }
  ASSERT_GT(points, 5000u);
  for (int round = 1; round < 1000; ++round) {
    font->outlineCache.clear();
    for (std::size_t k = 0; k < glyphs.size(); ++k)
      ASSERT_EQ(glyphOutline(*font, glyphs[k]).contours, first[k].contours) << "round " << round << ", glyph " << glyphs[k];
  }
}

TEST(GlyfOutline, HostileCollectionIsBoundedPerFont) {
  // A fuzzed two-face collection whose first face claims 7 936 glyphs over
  // a glyf table of 1 002 bytes; unbounded it handed out 1.2 million points.
  const base::Bytes bytes =
      base::readFileBytes(testing::sourceDir() + "/tests/fuzz/fonts/711d7758a39866a04bb83cef2d66c36457b91073");
  const FontWork w = outlineEveryGlyph(bytes);
  ASSERT_FALSE(w.workAndLimit.empty());
  for (const auto& [work, limit] : w.workAndLimit) {
    EXPECT_LE(work, limit);
    EXPECT_LT(work, 250000);
  }
  EXPECT_LT(w.points, 250000);
}

TEST(GlyfOutline, RealFontsStayFarBelowTheWorkLimit) {
  // Every glyph of a real font costs under one unit of work per byte of the
  // file, an eighth of the limit, so the limit never changes one of them.
  for (const std::string& path : {testing::builtinFace("IBMPlexSans-Regular.ttf"),
                                 testing::builtinFace("IBMPlexMono-Regular.ttf"), std::string(testing::kDejaVuSans)}) {
    if (!base::fileExists(path)) continue;
    const base::Bytes bytes = base::readFileBytes(path);
    const FontWork w = outlineEveryGlyph(bytes);
    ASSERT_EQ(w.workAndLimit.size(), 1u) << path;
    EXPECT_GT(w.workAndLimit[0].first, 0) << path;
    EXPECT_LT(w.workAndLimit[0].first, static_cast<std::int64_t>(bytes.size())) << path;
  }
}

TEST(GlyfOutline, DamagedGlyphDataRaisesAndCachesNothing) {
  auto t = testing::trueTypeTables({{}, squareGlyph()});
  // loca's last entry points far past glyf.
  Be loca;
  loca.u32(0).u32(0).u32(0x00100000);
  t[5].data = loca.b;
  t[4].data = {0x00, 0x05};  // 5 contours, then nothing
  auto font = parseTrueType(testing::sfnt(t));
  EXPECT_THROW(glyphOutline(*font, 1), base::ValueError);
  EXPECT_FALSE(font->outlineCache.count(1));

  // A component placed by its offset alone, naming a glyph the font counts
  // but whose loca entry lies past the end of the file (loca comes last).
  auto component = testing::trueTypeTables({{}, squareGlyph(), compositeGlyph({{1, 0, 0, 0, {}}, {40, 0, 0, 0, {}}})});
  testing::setTable(component, "maxp", testing::maxpTable(4000));
  ASSERT_EQ(component.back().tag, "loca");
  auto named = parseTrueType(testing::sfnt(component));
  EXPECT_THROW(glyphOutline(*named, 2), base::ValueError);
  EXPECT_FALSE(named->outlineCache.count(2));
}

TEST(GlyfOutline, CachedOutlineIsServedAgain) {
  auto font = parseTrueType(minimalFont());
  Outline a = glyphOutline(*font, 1);
  font->outlineCache[1].advance = 1234;  // only the cache can answer this
  EXPECT_EQ(glyphOutline(*font, 1).advance, 1234);
  EXPECT_EQ(a.advance, 500);
}

// Cached outlines live in memory the font frees all at once; a copy must own
// its points, surviving the cache being cleared and the font being dropped.
TEST(GlyfOutline, CopiesOutliveTheCacheAndTheFont) {
  auto font = parseTrueType(base::readFileBytes(testing::builtinFace("IBMPlexSans-Regular.ttf")));
  std::vector<std::int64_t> glyphs;
  for (char32_t c : std::u32string_view(U"gB%\u00c5\u00e9")) glyphs.push_back(glyphIndex(*font, c));
  std::vector<Outline> copies;
  std::vector<std::vector<std::vector<std::pair<double, double>>>> seen;
  for (auto g : glyphs) {
    const Outline& cached = glyphOutline(*font, g);
    copies.push_back(cached);
    EXPECT_EQ(copies.back().contours, cached.contours);
    auto& contours = seen.emplace_back();
    for (Contour c : cached.contours) {
      auto& pts = contours.emplace_back();
      for (const OutlinePoint& p : c) pts.emplace_back(p.x, p.y);
    }
  }
  // A composite's contours follow its components in order: A's two, then
  // the ring's two.
  EXPECT_EQ(copies[3].contours.size(), 4u);
  font->outlineCache.clear();
  for (auto g : glyphs) glyphOutline(*font, g);  // reuses the freed memory
  font.reset();
  for (std::size_t k = 0; k < copies.size(); ++k) {
    ASSERT_EQ(copies[k].contours.size(), seen[k].size());
    std::size_t total = 0;
    for (std::size_t c = 0; c < seen[k].size(); ++c) {
      ASSERT_EQ(copies[k].contours[c].size(), seen[k][c].size());
      for (std::size_t i = 0; i < seen[k][c].size(); ++i) {
        EXPECT_EQ(copies[k].contours[c][i].x, seen[k][c][i].first);
        EXPECT_EQ(copies[k].contours[c][i].y, seen[k][c][i].second);
      }
      total += seen[k][c].size();
    }
    EXPECT_EQ(copies[k].contours.pointCount(), total);
  }
}

TEST(GlyfOutline, CubicPointAndTangent) {
  Vec2 p0{0, 0}, p1{10, 40}, p2{50, 40}, p3{80, 0};
  EXPECT_EQ(cubicPoint(p0, p1, p2, p3, 0).x, 0);
  EXPECT_EQ(cubicPoint(p0, p1, p2, p3, 1).x, 80);
  Vec2 mid = cubicPoint(p0, p1, p2, p3, 0.5);
  EXPECT_DOUBLE_EQ(mid.x, (0 + 3 * 10 + 3 * 50 + 80) / 8.0);
  EXPECT_DOUBLE_EQ(mid.y, (0 + 3 * 40 + 3 * 40 + 0) / 8.0);
  Vec2 d0 = cubicTangent(p0, p1, p2, p3, 0);
  EXPECT_EQ(d0.x, 30);
  EXPECT_EQ(d0.y, 120);
  Vec2 d1 = cubicTangent(p0, p1, p2, p3, 1);
  EXPECT_EQ(d1.x, 90);
  EXPECT_EQ(d1.y, -120);
}

// ---- subsetting accessors ----------------------------------------------------------------

TEST(SubsetTables, Accessors) {
  // glyph 3: components 1 (16-bit arguments, x and y scale) and 2 (byte
  // arguments); the second is found 12 bytes after the first.
  Be comp;
  comp.s16(-1).zeros(8);
  comp.u16(0x0001 | 0x0002 | 0x0040 | 0x0020).u16(1).s16(0).s16(0).s16(0x4000).s16(0x4000);
  comp.u16(0x0002).u16(2).u8(0).u8(0);
  auto t = testing::trueTypeTables({{}, squareGlyph(), squareGlyph(), comp.b});
  auto font = parseTrueType(testing::sfnt(t));
  EXPECT_EQ(compositeComponents(*font, 3), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(compositeComponents(*font, 1).empty());
  EXPECT_TRUE(compositeComponents(*font, 4).empty());
  EXPECT_EQ(glyphCount(*font), 4);
  const TableSpan glyf = findTable(*font, "glyf");
  EXPECT_EQ(glyphSpan(*font, 0).offset, glyf.offset);
  EXPECT_EQ(glyphSpan(*font, 0).length, 0);
  EXPECT_EQ(glyphSpan(*font, 1).offset, glyf.offset);
  EXPECT_EQ(glyphSpan(*font, 1).length, static_cast<std::int64_t>(squareGlyph().size()));
  EXPECT_EQ(glyphSpan(*font, 4).length, 0);
  EXPECT_EQ(glyphSpan(*font, 4).offset, 0);
  EXPECT_EQ(glyphSpan(*font, -1).offset, 0);
  EXPECT_EQ(findTable(*font, "GPOS").offset, 0);
  EXPECT_EQ(findTable(*font, "GPOS").length, 0);
  HeadBounds hb = headBounds(*font);
  EXPECT_EQ(hb.xMin, -10);
  EXPECT_EQ(hb.yMin, -20);
  EXPECT_EQ(hb.xMax, 500);
  EXPECT_EQ(hb.yMax, 800);

}

TEST(SubsetTables, CodePointsOfGlyph) {
  auto font = fontWithCmap(cmapTable({{3, 1, format4({{0x20, 0x20, 1 - 0x20, {}}, {0x41, 0x41, 2 - 0x41, {}},
                                                        {0xA0, 0xA0, 1 - 0xA0, {}}, {0xFFFF, 0xFFFF, 1, {}}})}}));
  auto cps = codePointsOfGlyph(*font, 1);
  std::sort(cps.begin(), cps.end());
  EXPECT_EQ(cps, (std::vector<std::uint64_t>{0x20, 0xA0}));
  EXPECT_EQ(codePointsOfGlyph(*font, 2), std::vector<std::uint64_t>{0x41});
  EXPECT_TRUE(codePointsOfGlyph(*font, 0).empty());
}

// ---- WOFF --------------------------------------------------------------------------------

struct WoffTable {
  std::string tag;
  base::Bytes data;
  bool compress = false;
  std::uint32_t checksum = 0;
};
base::Bytes woff(const std::vector<WoffTable>& tables, std::uint32_t flavor = 0x00010000) {
  Be w;
  w.tag("wOFF").u32(flavor).u32(0).u16(static_cast<std::uint32_t>(tables.size())).u16(0).zeros(28);
  std::vector<base::Bytes> stored;
  for (const auto& t : tables) {
    if (!t.compress) {
      stored.push_back(t.data);
      continue;
    }
    uLongf n = compressBound(static_cast<uLong>(t.data.size()));
    base::Bytes z(n);
    compress2(z.data(), &n, t.data.data(), static_cast<uLong>(t.data.size()), 9);
    z.resize(n);
    stored.push_back(z.size() < t.data.size() ? z : t.data);
  }
  std::uint32_t offset = 44 + 20 * static_cast<std::uint32_t>(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    w.tag(tables[i].tag).u32(offset).u32(static_cast<std::uint32_t>(stored[i].size()));
    w.u32(static_cast<std::uint32_t>(tables[i].data.size())).u32(tables[i].checksum);
    offset += static_cast<std::uint32_t>((stored[i].size() + 3) & ~std::size_t{3});
  }
  for (const auto& s : stored) {
    w.bytes(s);
    while (w.size() % 4) w.u8(0);
  }
  return w.b;
}

TEST(Woff, LayoutOfTheRebuiltSfnt) {
  auto out = woffToSfnt(woff({{"aaaa", base::Bytes(5, 1), false, 0x11111111},
                              {"bbbb", base::Bytes(8, 2), false, 0x22222222},
                              {"cccc", base::Bytes(4, 3), false, 0x33333333}},
                             0x4F54544F));
  ASSERT_EQ(out.size(), 80u);
  Be want;
  want.u32(0x4F54544F).u16(3).u16(32).u16(1).u16(16);
  want.tag("aaaa").u32(0x11111111).u32(60).u32(5);
  want.tag("bbbb").u32(0x22222222).u32(68).u32(8);
  want.tag("cccc").u32(0x33333333).u32(76).u32(4);
  want.bytes(base::Bytes(5, 1)).zeros(3).bytes(base::Bytes(8, 2)).bytes(base::Bytes(4, 3));
  EXPECT_EQ(out, want.b);
}

TEST(Woff, CompressedTablesInflateAndTheFontParses) {
  auto tables = testing::trueTypeTables({{}, squareGlyph()});
  std::vector<WoffTable> wt;
  for (auto& t : tables) wt.push_back({t.tag, t.data, t.data.size() > 20});
  auto font = parseTrueType(woff(wt));
  EXPECT_EQ(font->numGlyphs, 2);
  EXPECT_EQ(glyphOutline(*font, 1).contours[0].size(), 4u);
  // The tables come back byte for byte.
  EXPECT_EQ(base::Bytes(font->data->begin() + findTable(*font, "glyf").offset,
                        font->data->begin() + findTable(*font, "glyf").offset + findTable(*font, "glyf").length),
            tables[4].data);
}

TEST(Woff, MatchesTheSameFontAsTrueType) {
  if (!base::fileExists(testing::kFontAwesomeWoff) || !base::fileExists(testing::kFontAwesomeTtf))
    GTEST_SKIP() << "font not installed";
  auto fromWoff = parseTrueType(base::readFileBytes(testing::kFontAwesomeWoff));
  auto fromTtf = parseTrueType(base::readFileBytes(testing::kFontAwesomeTtf));
  for (const auto& [tag, span] : fromTtf->tables) {
    TableSpan w = findTable(*fromWoff, tag);
    ASSERT_EQ(w.length, span.length) << tag;
    EXPECT_TRUE(std::equal(fromWoff->data->begin() + w.offset, fromWoff->data->begin() + w.offset + w.length,
                           fromTtf->data->begin() + span.offset))
        << tag;
  }
}

TEST(Woff, FailureMessages) {
  auto tables = testing::trueTypeTables({{}, squareGlyph()});
  std::vector<WoffTable> wt;
  for (auto& t : tables) wt.push_back({t.tag, t.data, t.data.size() > 20});
  base::Bytes good = woff(wt);
  auto patched = [&](std::size_t at, std::uint32_t v) {
    base::Bytes b = good;
    testing::put32(b, at, v);
    return b;
  };
  const std::size_t entry = 44;  // first directory entry: tag, offset, compLength, origLength
  auto u32at = [&](std::size_t at) {
    return static_cast<std::uint32_t>((good[at] << 24) | (good[at + 1] << 16) | (good[at + 2] << 8) | good[at + 3]);
  };
  std::size_t compressedEntry = 0;
  std::uint32_t compressedOrig = 0;
  for (std::size_t i = 0; i < tables.size() && !compressedEntry; ++i)
    if (u32at(entry + 20 * i + 8) < u32at(entry + 20 * i + 12)) {
      compressedEntry = entry + 20 * i;
      compressedOrig = u32at(entry + 20 * i + 12);
    }
  ASSERT_NE(compressedEntry, 0u) << "the fixture should hold a compressed table";
  base::Bytes noTables = good;
  noTables[12] = noTables[13] = 0;
  base::Bytes tooMany = good;
  tooMany[12] = 0x02, tooMany[13] = 0x01;  // 513
  base::Bytes shortDir(good.begin(), good.begin() + 44 + 20 * 5);
  struct Case {
    const char* what;
    base::Bytes bytes;
    std::string message;
  } cases[] = {
      {"no tables", noTables, "damaged WOFF font"},
      {"513 tables", tooMany, "damaged WOFF font"},
      {"directory beyond the input", shortDir, "damaged WOFF font"},
      {"table above 64 MiB", patched(entry + 12, (64u << 20) + 1), "damaged WOFF table"},
      {"table beyond the input", patched(entry + 4, static_cast<std::uint32_t>(good.size()) - 4), "damaged WOFF table"},
      // A compressed table that claims one byte more inflates short.
      {"inflates to another length", patched(compressedEntry + 12, compressedOrig + 1), "damaged WOFF table"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseError(c.bytes), c.message) << c.what;
  EXPECT_THROW(woffToSfnt(base::toBytes("wOFF")), base::ValueError);
  try {
    woffToSfnt(base::toBytes(std::string("OTTO") + std::string(60, '\0')));
    ADD_FAILURE();
  } catch (const base::ValueError& e) {
    EXPECT_STREQ(e.what(), "not a WOFF font");
  }
}

TEST(Woff, ManyLargeTablesAreRefusedBeforeInflating) {
  // 512 tables that each claim 60 MiB would ask for 30 GiB.
  std::vector<WoffTable> wt(512, WoffTable{"xxxx", base::Bytes(4, 0)});
  base::Bytes w = woff(wt);
  for (std::size_t i = 0; i < 512; ++i) {
    testing::put32(w, 44 + 20 * i + 12, 60u << 20);
  }
  EXPECT_EQ(parseError(w), "damaged WOFF font");
}

}  // namespace
}  // namespace qm::codecs
