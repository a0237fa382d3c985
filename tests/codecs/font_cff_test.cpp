// CFF and CFF2: INDEX and DICT reading, the table layout (font dicts,
// FDSelect, font matrix, variation store), the charstring interpreter, and
// GPOS pair kerning of fonts with CFF outlines.
#include <gtest/gtest.h>

#include <chrono>

#include "base/errors.h"
#include "codecs/cff.h"
#include "codecs/ttf.h"
#include "support/cff_builder.h"

namespace qm::codecs {
namespace {

using testing::Be;
using testing::esc;
using testing::num;
using testing::op;
using testing::Tok;

// A CffFont over raw bytes (the whole buffer is the table), for the functions
// that read INDEXes, DICTs and charstrings directly.
CffFont rawCff(base::Bytes bytes, bool cff2 = false) {
  CffFont c;
  c.tableEnd = static_cast<std::int64_t>(bytes.size());
  c.data = std::make_shared<const base::Bytes>(std::move(bytes));
  c.bytes = *c.data;
  c.isCff2 = cff2;
  return c;
}

template <class F>
std::string cffError(F&& f) {
  try {
    f();
  } catch (const CffError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong error kind: ") + e.what();
  }
  return "no error";
}

// ---- tables ------------------------------------------------------------------

TEST(CffTable, HeaderFailures) {
  EXPECT_EQ(cffError([] { parseCff(base::Bytes{1, 0, 4}, 0, 3, false, 0, 1000); }), "CFF: table too short");
  EXPECT_EQ(cffError([] { parseCff(base::Bytes{2, 0, 4, 4}, 0, 4, false, 0, 1000); }), "CFF: unexpected version 2");
  EXPECT_EQ(cffError([] { parseCff(base::Bytes{1, 0, 5, 0, 0}, 0, 5, true, 0, 1000); }), "CFF: unexpected version 1");
  // The table's length is cut to the data: 4 bytes claimed beyond a 3-byte file.
  EXPECT_EQ(cffError([] { parseCff(base::Bytes{1, 0, 4}, 0, 100, false, 0, 1000); }), "CFF: table too short");
  // A CffError is a value error: callers that catch those catch it.
  EXPECT_THROW(parseCff(base::Bytes{1, 0, 4}, 0, 3, false, 0, 1000), base::ValueError);
}

TEST(CffTable, Indexes) {
  auto c = rawCff({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(readIndex(c, 0, false).endPos, 2);
  EXPECT_TRUE(readIndex(c, 0, false).items.empty());
  auto c2 = rawCff({0, 0, 0, 0, 0, 0}, true);
  EXPECT_EQ(readIndex(c2, 0, true).endPos, 4);

  // offsets 1, 1, 4: an empty element, then 3 bytes.
  auto ok = rawCff({0, 2, 1, 1, 1, 4, 'a', 'b', 'c'});
  CffIndex idx = readIndex(ok, 0, false);
  ASSERT_EQ(idx.items.size(), 2u);
  EXPECT_EQ(idx.items[0].start, idx.items[0].end);
  EXPECT_EQ(idx.items[1].start, 6);
  EXPECT_EQ(idx.items[1].end, 9);
  EXPECT_EQ(idx.endPos, 9);

  struct Case {
    base::Bytes bytes;
    bool cff2;
    std::string message;
  } cases[] = {
      {{0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 'x'}, false, "CFF: bad offset size"},
      {{0, 1, 0, 1, 1}, false, "CFF: bad offset size"},
      {{0, 2, 1, 1, 4, 3, 'a', 'b', 'c'}, false, "CFF: bad index offsets"},
      {{0, 1, 1, 1, 9, 'a'}, false, "CFF: bad index offsets"},  // element ends beyond the table
      {{0, 3, 1, 1, 2}, false, "CFF: bad index offsets"},  // the second element runs past the end
      {{0, 3, 1}, false, "CFF: read past the table"},
      {{0, 0, 1, 0, 1, 1, 1}, true, "CFF: offset out of range"},  // count above the table's end
  };
  for (const auto& k : cases) {
    auto t = rawCff(k.bytes, k.cff2);
    EXPECT_EQ(cffError([&] { readIndex(t, 0, k.cff2); }), k.message);
  }
  // A CFF2 count over a million is refused before anything is reserved.
  base::Bytes big(1100000, 0);
  big[1] = 0x0F, big[2] = 0x42, big[3] = 0x41;  // 1000001
  auto huge = rawCff(big, true);
  EXPECT_EQ(cffError([&] { readIndex(huge, 0, true); }), "CFF: index too large");
}

TEST(CffTable, DictOperands) {
  struct Case {
    base::Bytes bytes;
    double value;
  } cases[] = {
      {{139}, 0},
      {{32}, -107},
      {{246}, 107},
      {{247, 0}, 108},
      {{250, 255}, 1131},
      {{251, 0}, -108},
      {{254, 255}, -1131},
      {{28, 255, 255}, -1},
      {{28, 0x7f, 0xff}, 32767},
      {{29, 255, 255, 255, 254}, -2},
      {{29, 0, 1, 0, 0}, 65536},
      {{30, 0x1a, 0x5f}, 1.5},
      {{30, 0x2c, 0x3f}, 0.002},
      {{30, 0xe2, 0xa5, 0xff}, -2.5},
      {{30, 0x1b, 0x2f}, 100},
      {{30, 0xff}, 0},
      {{30, 0xbb, 0xff}, 0},  // "EE" is not a number
      {{30, 0x1a, 0xa5, 0xff}, 0},  // "1..5" neither
      {{30, 0x12}, 12},       // the DICT ends before the end nibble
  };
  for (const auto& k : cases) {
    Be b;
    b.bytes(k.bytes).u8(17);
    auto c = rawCff(b.b);
    auto entries = parseDict(c, 0, static_cast<std::int64_t>(b.size()), {});
    if (k.bytes == base::Bytes{30, 0x12}) {
      // The real swallows the operator byte as nibbles 1, 1: "12" then "11".
      entries = parseDict(c, 0, 2, {});
      ASSERT_TRUE(entries.empty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, 17);
    ASSERT_EQ(entries[0].operands.size(), 1u);
    EXPECT_DOUBLE_EQ(entries[0].operands[0], k.value);
  }
}

TEST(CffTable, DictOperatorsAndLookup) {
  auto c = rawCff({139 + 5, 12, 7, 139 + 1, 139 + 2, 17, 139 + 3, 17, 31, 255, 139 + 4, 5});
  auto e = parseDict(c, 0, 12, {});
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].op, 1207);
  EXPECT_EQ(e[0].operands, std::vector<double>{5});
  EXPECT_EQ(dictOperands(e, 17), (std::vector<double>{1, 2})) << "the first of two wins";
  EXPECT_EQ(dictOperands(e, 5), std::vector<double>{4}) << "31 and 255 are skipped";
  EXPECT_TRUE(dictOperands(e, 18).empty());
}

TEST(CffTable, Cff2DictBlend) {
  // 10 20 1 2 2 blend: with one region the two deltas go, without region
  // counts (the Top DICT) nothing is dropped.
  base::Bytes bytes = {139 + 10, 139 + 20, 139 + 1, 139 + 2, 139 + 2, 23, 6};
  auto c = rawCff(bytes, true);
  auto withRegions = parseDict(c, 0, 7, [](std::int64_t) { return 1; });
  EXPECT_EQ(withRegions[0].operands, (std::vector<double>{10, 20}));
  auto top = parseDict(c, 0, 7, {});
  EXPECT_EQ(top[0].operands, (std::vector<double>{10, 20, 1, 2}));
  // The region count follows the DICT's vsindex.
  base::Bytes vs = {139 + 1, 22, 139 + 10, 139 + 20, 139 + 1, 139 + 2, 139 + 2, 23, 6};
  auto v = rawCff(vs, true);
  std::int64_t asked = -1;
  parseDict(v, 0, 9, [&](std::int64_t i) {
    asked = i;
    return 1;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cffError([] { parseDict(rawCff({23}, true), 0, 1, {}); }), "CFF: blend without a count");
  EXPECT_EQ(cffError([] { parseDict(rawCff({139 + 1, 139 + 3, 23}, true), 0, 3, [](std::int64_t) { return 1; }); }),
            "CFF: bad blend");
  EXPECT_EQ(cffError([] { parseDict(rawCff({139 - 1, 23}, true), 0, 2, {}); }), "CFF: bad blend");
  // In a CFF (not CFF2) table byte 23 is an ordinary operator.
  EXPECT_EQ(parseDict(rawCff({139 + 1, 23}), 0, 2, {})[0].op, 23);
}

TEST(CffTable, PrivateDictAndLocalSubrs) {
  testing::CffLayout s;
  s.charStrings = {testing::charstring({op(14)})};
  s.localSubrs = {testing::charstring({op(11)}), testing::charstring({op(11)})};
  auto cff = parseCff(testing::cffTable(s), 0, 1 << 20, false, 1, 1000);
  ASSERT_EQ(cff->localSubrs.size(), 1u);
  EXPECT_EQ(cff->localSubrs[0].size(), 2u);
  EXPECT_TRUE(cff->fdSelect.empty());
  EXPECT_EQ(cffGlyphCount(*cff), 1);
  // A Private DICT beyond the table, or of no size, gives no subroutines.
  auto c = rawCff({0});
  EXPECT_TRUE(readPrivate(c, {{18, {10, 5000}}}, {}).localSubrs.empty());
  EXPECT_TRUE(readPrivate(c, {{18, {0, 0}}}, {}).localSubrs.empty());
  EXPECT_TRUE(readPrivate(c, {{18, {1, -1}}}, {}).localSubrs.empty());
  EXPECT_TRUE(readPrivate(c, {{18, {1}}}, {}).localSubrs.empty());
}

TEST(CffTable, FontMatrixScale) {
  testing::CffLayout s;
  s.charStrings = {testing::charstring({num(0), num(0), op(21), num(100), num(0), op(5), num(0), num(50), op(5), op(14)})};
  // 0.001 0 0 0.001 0 0 FontMatrix
  s.topExtra = {30, 0x0a, 0x00, 0x1f, 139, 139, 30, 0x0a, 0x00, 0x1f, 139, 139, 12, 7};
  EXPECT_EQ(parseCff(testing::cffTable(s), 0, 1 << 20, false, 1, 1000)->scale, 1.0);
  auto scaled = parseCff(testing::cffTable(s), 0, 1 << 20, false, 1, 2048);
  EXPECT_DOUBLE_EQ(scaled->scale, 2.048);
  auto contours = cffGlyphContours(*scaled, 0);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_DOUBLE_EQ(contours[0][1].x, 204.8);
  EXPECT_DOUBLE_EQ(contours[0][2].y, 102.4);
}

TEST(CffTable, FdSelectFormats) {
  auto layout = [](base::Bytes fdSelect) {
    testing::CffLayout s;
    for (int i = 0; i < 10; ++i) s.charStrings.push_back(testing::charstring({op(14)}));
    s.fdLocalSubrs = {{}, {testing::charstring({op(11)})}, {}};
    s.fdSelect = std::move(fdSelect);
    return testing::cffTable(s);
  };
  // Format 3: (first 0, dict 1), (first 5, dict 2), sentinel 8.
  auto f3 = parseCff(layout({3, 0, 2, 0, 0, 1, 0, 5, 2, 0, 8}), 0, 1 << 20, false, 10, 1000);
  EXPECT_EQ(f3->fdSelect, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 2, 2, 2, 0, 0}));
  EXPECT_EQ(f3->localSubrs.size(), 3u);
  EXPECT_EQ(f3->localSubrs[1].size(), 1u);
  auto f0 = parseCff(layout({0, 2, 2, 1, 1, 0, 0, 2, 2, 1, 1}), 0, 1 << 20, false, 10, 1000);
  EXPECT_EQ(f0->fdSelect, (std::vector<std::int64_t>{2, 2, 1, 1, 0, 0, 2, 2, 1, 1}));
  Be f4;
  f4.u8(4).u32(2).u32(0).u16(2).u32(3).u16(1).u32(7);
  auto four = parseCff(layout(f4.b), 0, 1 << 20, false, 10, 1000);
  EXPECT_EQ(four->fdSelect, (std::vector<std::int64_t>{2, 2, 2, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(cffError([&] { parseCff(layout({5, 0, 0}), 0, 1 << 20, false, 10, 1000); }), "CFF: unknown FDSelect format 5");
}

TEST(CffTable, MissingTopDictOrCharStrings) {
  testing::CffLayout s;
  s.charStrings = {testing::charstring({op(14)})};
  s.withCharStrings = false;
  EXPECT_EQ(cffError([&] { parseCff(testing::cffTable(s), 0, 1 << 20, false, 1, 1000); }), "CFF: no charstrings");
  // An empty Top DICT INDEX.
  Be t;
  t.u8(1).u8(0).u8(4).u8(4).bytes(testing::cffIndex({base::toBytes("T")})).u16(0).u16(0).u16(0);
  EXPECT_EQ(cffError([&] { parseCff(t.b, 0, static_cast<std::int64_t>(t.size()), false, 1, 1000); }), "CFF: no top dict");
}

TEST(CffTable, FontDictsSharingHugeSubroutineListsAreRefused) {
  // 2000 font dicts all naming one Private DICT whose Subrs INDEX holds 65535
  // empty entries: 131 million ranges to keep. The reader stops at a fixed
  // budget far above any real font instead of allocating gigabytes.
  const int dicts = 2000;
  Be subrs;
  subrs.u16(65535).u8(1);
  for (int i = 0; i <= 65535; ++i) subrs.u8(1);
  const base::Bytes names = testing::cffIndex({base::toBytes("T")});
  const base::Bytes chars = testing::cffIndex({testing::charstring({op(14)})});
  const std::size_t topLen = 6 + 7;
  const std::size_t afterTop = 4 + names.size() + testing::cffIndex({base::Bytes(topLen)}).size();
  const std::size_t charsAt = afterTop + 2 + 2;  // empty String and global subroutine INDEXes
  const std::size_t privAt = charsAt + chars.size();
  const std::size_t fdArrayAt = privAt + 6 + subrs.size();
  Be top;
  testing::dictInt(top, static_cast<std::int32_t>(charsAt)).u8(17);
  testing::dictInt(top, static_cast<std::int32_t>(fdArrayAt)).u8(12).u8(36);
  Be fd;
  testing::dictInt(fd, 6);
  testing::dictInt(fd, static_cast<std::int32_t>(privAt)).u8(18);
  Be priv;
  testing::dictInt(priv, 6).u8(19);
  Be t;
  t.u8(1).u8(0).u8(4).u8(4).bytes(names).bytes(testing::cffIndex({top.b})).u16(0).u16(0).bytes(chars);
  t.bytes(priv.b).bytes(subrs.b).bytes(testing::cffIndex(std::vector<base::Bytes>(dicts, fd.b)));
  ASSERT_EQ(t.size(), fdArrayAt + testing::cffIndex(std::vector<base::Bytes>(dicts, fd.b)).size());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cffError([&] { parseCff(t.b, 0, static_cast<std::int64_t>(t.size()), false, 1, 1000); }),
            "CFF: too many subroutines");
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20.0);
  // Twenty such font dicts are fine.
  Be few;
  few.u8(1).u8(0).u8(4).u8(4).bytes(names).bytes(testing::cffIndex({top.b})).u16(0).u16(0).bytes(chars);
  few.bytes(priv.b).bytes(subrs.b).bytes(testing::cffIndex(std::vector<base::Bytes>(20, fd.b)));
  auto cff = parseCff(few.b, 0, static_cast<std::int64_t>(few.size()), false, 1, 1000);
  EXPECT_EQ(cff->localSubrs.size(), 20u);
  EXPECT_EQ(cff->localSubrs[19].size(), 65535u);
}

// ---- charstrings -----------------------------------------------------------------

// Runs one charstring as glyph 0 of a font with optional subroutines.
std::vector<CffContour> runCharstring(const std::vector<Tok>& toks, bool cff2 = false, std::vector<base::Bytes> localSubrs = {},
                            std::vector<base::Bytes> globalSubrs = {}) {
  Be b;
  auto place = [&](const base::Bytes& bytes) {
    ByteRange r{static_cast<std::int64_t>(b.size()), 0};
    b.bytes(bytes);
    r.end = static_cast<std::int64_t>(b.size());
    return r;
  };
  std::vector<ByteRange> locals, globals;
  const ByteRange glyph = place(testing::charstring(toks));
  for (const auto& s : localSubrs) locals.push_back(place(s));
  for (const auto& s : globalSubrs) globals.push_back(place(s));
  CffFont c = rawCff(b.b, cff2);
  c.charStrings = {glyph};
  c.localSubrs = {locals};
  c.globalSubrs = globals;
  return cffGlyphContours(c, 0);
}

using Pts = std::vector<std::array<double, 3>>;  // x, y, control
Pts pts(const CffContour& c) {
  Pts out;
  for (const auto& p : c) out.push_back({p.x, p.y, p.control ? 1.0 : 0.0});
  return out;
}

TEST(Charstring, LinesAndClosingDuplicate) {
  auto c = runCharstring({num(100), num(100), op(21), num(200), num(0), op(5), num(0), num(200), op(5), op(14)});
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(pts(c[0]), (Pts{{100, 100, 0}, {300, 100, 0}, {300, 300, 0}}));
  auto back = runCharstring({num(0), num(0), op(21), num(100), num(0), op(5), num(0), num(100), op(5), num(-100), num(-100),
                   op(5), op(14)});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].size(), 3u) << "the last point back at the start is dropped";
}

TEST(Charstring, WidthRule) {
  // 50 100 100 rmoveto: CFF drops 50 as the width; CFF2 has no width and
  // rmoveto takes its last two operands anyway.
  for (bool cff2 : {false, true}) {
    auto c = runCharstring({num(50), num(100), num(100), op(21), num(10), num(0), op(5), op(14)}, cff2);
    ASSERT_EQ(c.size(), 1u) << cff2;
    EXPECT_EQ(pts(c[0]), (Pts{{100, 100, 0}, {110, 100, 0}})) << cff2;
  }
  // hmoveto with a width: 70 30 hmoveto moves by 30.
  auto h = runCharstring({num(70), num(30), op(22), num(10), num(0), op(5), op(14)});
  EXPECT_EQ(h[0][0].x, 30);
  // endchar with the width and four accent operands: width dropped, accent
  // ignored, the contours drawn before stay.
  auto e = runCharstring({num(0), num(0), op(21), num(10), num(10), op(5), num(600), num(1), num(2), num(3), num(4), op(14)});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].size(), 2u);
}

TEST(Charstring, Curves) {
  auto c = runCharstring({num(0), num(0), op(21), num(10), num(20), num(30), num(40), num(50), num(60), op(8), op(14)});
  EXPECT_EQ(pts(c[0]), (Pts{{0, 0, 0}, {10, 20, 1}, {40, 60, 1}, {90, 120, 0}}));
  // hvcurveto with a fifth operand ends the last curve off-axis.
  auto hv = runCharstring({num(0), num(0), op(21), num(10), num(5), num(5), num(10), num(3), op(31), op(14)});
  EXPECT_EQ(pts(hv[0]), (Pts{{0, 0, 0}, {10, 0, 1}, {15, 5, 1}, {18, 15, 0}}));
  // vvcurveto with a leading dx.
  auto vv = runCharstring({num(0), num(0), op(21), num(4), num(10), num(5), num(5), num(10), op(26), op(14)});
  EXPECT_EQ(pts(vv[0]), (Pts{{0, 0, 0}, {4, 10, 1}, {9, 15, 1}, {9, 25, 0}}));
  // rcurveline: one curve then one line.
  auto rcl = runCharstring({num(0), num(0), op(21), num(1), num(1), num(1), num(1), num(1), num(1), num(5), num(0), op(24), op(14)});
  EXPECT_EQ(pts(rcl[0]), (Pts{{0, 0, 0}, {1, 1, 1}, {2, 2, 1}, {3, 3, 0}, {8, 3, 0}}));
}

TEST(Charstring, FlexEndsLevelWithItsStart) {
  struct Case {
    const char* what;
    std::vector<Tok> args;
    int op;
    bool horizontal;
  } cases[] = {
      {"hflex", {num(10), num(5), num(3), num(10), num(10), num(5), num(10)}, 34, true},
      {"hflex1", {num(10), num(2), num(5), num(3), num(10), num(10), num(5), num(-3), num(10)}, 36, true},
      {"flex1 mostly horizontal",
       {num(10), num(1), num(10), num(2), num(10), num(0), num(10), num(-1), num(10), num(-1), num(10)}, 37, true},
      {"flex1 mostly vertical",
       {num(1), num(10), num(2), num(10), num(0), num(10), num(-1), num(10), num(-1), num(10), num(10)}, 37, false},
  };
  for (const auto& k : cases) {
    std::vector<Tok> toks = {num(7), num(9), op(21)};
    toks.insert(toks.end(), k.args.begin(), k.args.end());
    toks.push_back(esc(k.op));
    toks.push_back(op(14));
    auto c = runCharstring(toks);
    ASSERT_EQ(c.size(), 1u) << k.what;
    ASSERT_EQ(c[0].size(), 7u) << k.what;
    if (k.horizontal)
      EXPECT_DOUBLE_EQ(c[0].back().y, 9) << k.what;
    else
      EXPECT_DOUBLE_EQ(c[0].back().x, 7) << k.what;
  }
  auto flex = runCharstring({num(0), num(0), op(21), num(1), num(2), num(3), num(4), num(5), num(6), num(7), num(8), num(9),
                   num(10), num(11), num(12), num(50), esc(35), op(14)});
  EXPECT_EQ(flex[0].back().x, 36);
  EXPECT_EQ(flex[0].back().y, 42);
}

TEST(Charstring, HintMasksSkipTheirBytes) {
  // Two hstem pairs and two hintmask operands: three stems, one mask byte.
  // The mask byte 0x0E (endchar) would end the glyph if it were read.
  Be body;
  body.bytes(testing::charstring({num(0), num(10), num(20), num(10), op(1), num(0), num(10), op(19)}));
  body.u8(0x0E);
  body.bytes(testing::charstring({num(0), num(0), op(21), num(5), num(5), op(5), op(14)}));
  CffFont c = rawCff(body.b);
  c.charStrings = {{0, static_cast<std::int64_t>(body.size())}};
  EXPECT_EQ(cffGlyphContours(c, 0).size(), 1u);

  // Nine stems: two mask bytes.
  std::vector<Tok> stems;
  for (int i = 0; i < 18; ++i) stems.push_back(num(i));
  stems.push_back(op(18));
  stems.push_back(op(19));
  Be nine;
  nine.bytes(testing::charstring(stems)).u8(0x0E).u8(0x0E);
  nine.bytes(testing::charstring({num(0), num(0), op(21), num(5), num(5), op(5), op(14)}));
  CffFont n = rawCff(nine.b);
  n.charStrings = {{0, static_cast<std::int64_t>(nine.size())}};
  EXPECT_EQ(cffGlyphContours(n, 0).size(), 1u);
}

TEST(Charstring, SubroutineBiasAndFailures) {
  std::vector<base::Bytes> subrs(100, testing::charstring({op(11)}));
  subrs[0] = testing::charstring({num(0), num(0), op(21), num(10), num(0), op(5), op(11)});
  auto first = runCharstring({num(-107), op(10), op(14)}, false, subrs);
  EXPECT_EQ(first.size(), 1u) << "-107 + bias 107 calls subroutine 0";
  EXPECT_TRUE(runCharstring({num(0), op(10), op(14)}, false, subrs).empty()) << "0 + 107 is out of range";
  EXPECT_TRUE(runCharstring({num(-107), op(10), op(14)}).empty()) << "no local subroutines at all";
  auto global = runCharstring({num(-107), op(29), op(14)}, false, {}, {subrs[0]});
  EXPECT_EQ(global.size(), 1u);
  EXPECT_EQ(subrBias(1239), 107);
  EXPECT_EQ(subrBias(1240), 1131);
  EXPECT_EQ(subrBias(33899), 1131);
  EXPECT_EQ(subrBias(33900), 32768);
  // Huge and non-finite subroutine numbers are just out of range.
  EXPECT_TRUE(runCharstring({num(30000), num(30000), esc(24), num(30000), esc(24), op(10), op(14)}, false, subrs).empty());
}

TEST(Charstring, ErrorsEndTheGlyphWithNoContours) {
  auto failure = [&](const std::vector<Tok>& toks, bool cff2 = false, std::vector<base::Bytes> subrs = {},
                     base::Bytes raw = {}) {
    Be b;
    b.bytes(testing::charstring(toks)).bytes(raw);
    const auto glyphEnd = static_cast<std::int64_t>(b.size());
    std::vector<ByteRange> locals;
    for (const auto& s : subrs) {
      locals.push_back({static_cast<std::int64_t>(b.size()), 0});
      b.bytes(s);
      locals.back().end = static_cast<std::int64_t>(b.size());
    }
    CffFont c = rawCff(b.b, cff2);
    c.charStrings = {{0, glyphEnd}};
    c.localSubrs = {locals};
    EXPECT_TRUE(cffGlyphContours(c, 0).empty());
    CharstringState s;
    return cffError([&] { runCharstring(c, s, 0, glyphEnd, &c.localSubrs[0], 0); });
  };
  std::vector<Tok> draw = {num(0), num(0), op(21), num(10), num(0), op(5)};
  auto with = [&](std::vector<Tok> tail) {
    std::vector<Tok> t = draw;
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
  };
  EXPECT_EQ(failure(with({num(-107), op(10)}), false, {testing::charstring({num(-107), op(10)})}),
            "CFF: subroutines nested too deep");
  std::vector<Tok> many(49, num(1));
  EXPECT_EQ(failure(with(many)), "CFF: stack overflow");
  EXPECT_EQ(failure(with({op(4)})), "CFF: stack underflow");
  EXPECT_EQ(failure(with({num(1), op(21)})), "CFF: stack underflow");
  EXPECT_EQ(failure(with({num(1), num(2), num(3), num(4), num(5), num(6), num(7), op(24)})), "CFF: stack underflow");
  EXPECT_EQ(failure(with({num(1), esc(35)})), "CFF: stack underflow");
  EXPECT_EQ(failure(with({num(1), num(-1), op(16)}), true), "CFF: bad blend");
  EXPECT_EQ(failure(draw, false, {}, {28, 1}), "CFF: read past the table");  // a number cut short
  EXPECT_EQ(failure(draw, false, {}, {12}), "CFF: read past the table");     // an escape cut short
  // 200001 tokens.
  std::vector<Tok> endless;
  for (int i = 0; i < 100001; ++i) {
    endless.push_back(num(1));
    endless.push_back(esc(18));
  }
  EXPECT_EQ(failure(endless), "CFF: charstring runs too long");
}

TEST(Charstring, StackLimitsDifferForCff2) {
  std::vector<Tok> t513(513, num(1));
  t513.push_back(op(5));  // 256 lines then the odd one left
  t513.insert(t513.begin(), {num(0), num(0), op(21)});
  EXPECT_EQ(runCharstring(t513, true).size(), 1u);
  t513.insert(t513.begin() + 3, num(1));
  EXPECT_TRUE(runCharstring(t513, true).empty());
}

TEST(Charstring, ArithmeticOperators) {
  struct Case {
    std::vector<Tok> toks;
    std::vector<double> stack;
  } cases[] = {
      {{num(3), num(0), esc(12)}, {0}},
      {{num(3), num(4), esc(12)}, {0.75}},
      {{num(-4), esc(26)}, {0}},
      {{num(16), esc(26)}, {4}},
      {{num(2), num(3), esc(11)}, {-1}},
      {{num(2), num(3), esc(28), esc(11)}, {1}},
      {{num(2), num(3), esc(10)}, {5}},
      {{num(2), num(3), esc(24)}, {6}},
      {{num(-2), esc(9)}, {2}},
      {{num(2), esc(14)}, {-2}},
      {{num(2), num(3), esc(18)}, {2}},
      {{num(2), esc(27)}, {2, 2}},
      {{num(1), num(2), esc(30)}, {}},  // an undefined escape empties the stack
  };
  for (const auto& k : cases) {
    base::Bytes bytes = testing::charstring(k.toks);
    CffFont c = rawCff(bytes);
    CharstringState s;
    runCharstring(c, s, 0, static_cast<std::int64_t>(bytes.size()), nullptr, 0);
    EXPECT_EQ(s.stack, k.stack);
  }
}

TEST(Charstring, Cff2BlendAndOpenEnd) {
  // No endchar in CFF2: the contour closes where the charstring ends.
  auto c = runCharstring({num(0), num(0), op(21), num(10), num(0), op(5), num(0), num(10), op(5)}, true);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].size(), 3u);
  // Blend at the default instance with one region: 10 20 1 2 2 blend -> 10 20.
  base::Bytes bytes = testing::charstring({num(10), num(20), num(1), num(2), num(2), op(16)});
  CffFont f = rawCff(bytes, true);
  f.regionCounts = {3, 1};
  CharstringState s;
  s.vsindex = 1;
  runCharstring(f, s, 0, static_cast<std::int64_t>(bytes.size()), nullptr, 0);
  EXPECT_EQ(s.stack, (std::vector<double>{10, 20}));
  // vsindex 0 names three regions: the same operands are too few.
  CharstringState s0;
  EXPECT_EQ(cffError([&] { runCharstring(f, s0, 0, static_cast<std::int64_t>(bytes.size()), nullptr, 0); }),
            "CFF: bad blend");
}

TEST(Charstring, GlyphOutsideTheFont) {
  CffFont c = rawCff(testing::charstring({op(14)}));
  c.charStrings = {{0, 1}};
  EXPECT_TRUE(cffGlyphContours(c, -1).empty());
  EXPECT_TRUE(cffGlyphContours(c, 1).empty());
}

// ---- the font reader with CFF outlines --------------------------------------------

TEST(CffFontFile, OutlinesAreCubicAndCountComesFromCff) {
  testing::CffLayout s;
  s.charStrings = {testing::charstring({op(14)}),
                   testing::charstring({num(0), num(0), op(21), num(10), num(20), num(30), num(40), num(50), num(60),
                                        op(8), op(14)})};
  // Without maxp the count comes from the CharStrings INDEX.
  std::vector<testing::Table> tables = {{"head", testing::headTable()},
                                        {"hhea", testing::hheaTable(800, -200, 0, 2)},
                                        {"hmtx", testing::hmtxTable({600, 600})},
                                        {"CFF ", testing::cffTable(s)}};
  auto font = parseTrueType(testing::sfnt(tables, 0x4F54544F));
  EXPECT_EQ(font->numGlyphs, 2);
  EXPECT_FALSE(font->hasGlyf);
  Outline o = glyphOutline(*font, 1);
  ASSERT_EQ(o.contours.size(), 1u);
  EXPECT_TRUE(o.contours[0][1].cubic);
  EXPECT_FALSE(o.contours[0][1].onCurve);
  EXPECT_TRUE(o.contours[0][3].onCurve);
  EXPECT_EQ(o.xMax, 90);
  EXPECT_EQ(o.yMax, 120);
  EXPECT_EQ(o.advance, 600);
  EXPECT_EQ(glyphSpan(*font, 1).length, 0) << "no glyf: no glyph records to copy";
  EXPECT_TRUE(compositeComponents(*font, 1).empty());
}

// GPOS pair kerning is read for CFF fonts without kern pairs.
std::shared_ptr<Font> gposFont(const base::Bytes& gpos) {
  testing::CffLayout s;
  for (int i = 0; i < 12; ++i) s.charStrings.push_back(testing::charstring({op(14)}));
  return parseTrueType(testing::cffFont(testing::cffTable(s), 12, {{"GPOS", gpos}}));
}

TEST(GposKerning, LookupsAndSubtables) {
  using testing::pairPos1;
  using testing::pairPos2;
  // Lookup 0: two subtables covering pair (1, 2) - only the first counts.
  // Lookup 1: pair (1, 2) again - it adds.
  // Lookup 2 (an extension): class kerning; lookup 3 is not a kern lookup.
  auto gpos = testing::gposTable(
      {{"kern", {0, 1, 2}}, {"mark", {3}}, {"kern", {0, 2}}},
      {{2, {pairPos1(0x0004, {{1, {{2, {-40}}, {3, {-10}}}}}), pairPos1(0x0004, {{1, {{2, {-999}}, {4, {-7}}}}})}},
       {2, {pairPos1(0x0004, {{1, {{2, {-5}}}}})}},
       {9, {pairPos2({5, 6}, {0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1}, 2, 2, {0, 0, 0, -25})}},
       {2, {pairPos1(0x0004, {{1, {{2, {-1000}}}}})}}});
  auto font = gposFont(gpos);
  EXPECT_EQ(font->gposLookupEnds, (std::vector<std::int64_t>{2, 3, 4})) << "lookup 0 read once";
  EXPECT_EQ(pairKerning(*font, 1, 2), -45);
  EXPECT_EQ(pairKerning(*font, 1, 3), -10);
  EXPECT_EQ(pairKerning(*font, 1, 4), -7) << "the second subtable answers when the first does not";
  EXPECT_EQ(pairKerning(*font, 6, 7), -25);
  EXPECT_EQ(pairKerning(*font, 5, 7), -25);
  EXPECT_EQ(pairKerning(*font, 6, 6), 0);
  EXPECT_EQ(pairKerning(*font, 2, 1), 0);
  EXPECT_EQ(pairKerning(*font, 100000, 1), 0);
  EXPECT_EQ(font->kernCache.count(pairKey(1, 2)), 1u);
}

TEST(GposKerning, ValueWithoutXAdvanceHidesLaterSubtables) {
  // valueFormat1 0x0001 (XPlacement only): the pair yields 0 and ends the
  // lookup; a later subtable's -50 is never seen. With XPlacement and
  // XAdvance (0x0005) the XAdvance is the second field.
  auto gpos = testing::gposTable({{"kern", {0, 1}}},
                                 {{2, {testing::pairPos1(0x0001, {{1, {{2, {33}}}}}), testing::pairPos1(0x0004, {{1, {{2, {-50}}}}})}},
                                  {2, {testing::pairPos1(0x0005, {{3, {{4, {33, -12}}}}})}}});
  auto font = gposFont(gpos);
  EXPECT_EQ(pairKerning(*font, 1, 2), 0);
  EXPECT_EQ(pairKerning(*font, 3, 4), -12);
}

TEST(GposKerning, KernTableWinsAndDamagedGposIsDropped) {
  Be kern;
  kern.u16(0).u16(1).u16(0).u16(20).u16(1).u16(1).u16(0).u16(0).u16(0).u16(1).u16(2).s16(-3);
  testing::CffLayout s;
  for (int i = 0; i < 4; ++i) s.charStrings.push_back(testing::charstring({op(14)}));
  auto gpos = testing::gposTable({{"kern", {0}}}, {{2, {testing::pairPos1(0x0004, {{1, {{2, {-40}}}}})}}});
  auto both = parseTrueType(testing::cffFont(testing::cffTable(s), 4, {{"GPOS", gpos}, {"kern", kern.b}}));
  EXPECT_TRUE(both->gposSubtables.empty());
  EXPECT_EQ(pairKerning(*both, 1, 2), -3);
  // A lookup list offset beyond the data: GPOS reading stops, the parse goes on.
  base::Bytes bad = gpos;
  bad[8] = 0xFF, bad[9] = 0xF0;
  auto dropped = parseTrueType(testing::cffFont(testing::cffTable(s), 4, {{"GPOS", bad}}));
  EXPECT_TRUE(dropped->gposSubtables.empty());
  EXPECT_TRUE(dropped->gposLookupEnds.empty());
  EXPECT_EQ(pairKerning(*dropped, 1, 2), 0);
}

}  // namespace
}  // namespace qm::codecs
