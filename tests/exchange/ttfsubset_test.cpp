// The TrueType subsetter: which glyphs are kept, the file's layout and
// checksums, and real fonts checked by fontTools.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"
#include "codecs/support/font_files.h"
#include "exchange/support/test_font.h"
#include "exchange/ttfsubset.h"

namespace qm::exchange {
namespace {

std::uint32_t be32(const base::Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t be16(const base::Bytes& b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }

struct Record {
  std::string tag;
  std::uint32_t checksum, offset, length;
};

std::vector<Record> directory(const base::Bytes& file) {
  std::vector<Record> out;
  for (std::uint32_t i = 0; i < be16(file, 4); ++i) {
    const std::size_t r = 12 + 16 * i;
    out.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(r), file.begin() + static_cast<std::ptrdiff_t>(r) + 4),
                   be32(file, r + 4), be32(file, r + 8), be32(file, r + 12)});
  }
  return out;
}

const Record& find(const std::vector<Record>& dir, const std::string& tag) {
  for (const Record& r : dir)
    if (r.tag == tag) return r;
  throw std::runtime_error("no table " + tag);
}

TEST(SfntChecksum, PadsTheLastWord) {
  const std::pair<base::Bytes, std::uint32_t> cases[] = {
      {{}, 0},
      {{0, 0, 0, 1}, 1},
      {{1}, 0x01000000},
      {{0, 10, 0, 20, 0, 30}, 0x000A0014 + 0x001E0000},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}, 1},  // wraps modulo 2^32
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(sfntChecksum(bytes), want) << bytes.size();
}

TEST(CollectGlyphs, KeepsGlyphZeroAndComponentsToAnyDepth) {
  auto font = testing::testFont();
  const std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> cases[] = {
      {{}, {0}},
      {{57, 36, 36}, {0, 36, 57}},
      {{100}, {0, 36, 100, 101, 102, 103}},  // 100 = [36, 101], 101 = [102, 103]
      {{101, 100, 102}, {0, 36, 100, 101, 102, 103}},
      {{200, -1, 5000}, {0}},  // 200 is the glyph count
      {{199, 0}, {0, 199}},
  };
  for (const auto& [requested, want] : cases) EXPECT_EQ(collectGlyphs(*font, requested), want);
}

TEST(SubsetTrueType, DirectoryOrderAndSearchFields) {
  struct Case {
    bool hinting;
    std::vector<std::string> tags;
    std::uint32_t searchRange, entrySelector, rangeShift;
  };
  const Case cases[] = {
      {true, {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"}, 128, 3, 16},
      {false, {"glyf", "head", "hhea", "hmtx", "loca", "maxp"}, 64, 2, 32},
  };
  for (const Case& c : cases) {
    const base::Bytes file = subsetTrueType(*testing::testFont({.hinting = c.hinting}), {36});
    EXPECT_EQ(be32(file, 0), 0x00010000u);
    EXPECT_EQ(be16(file, 4), c.tags.size());
    EXPECT_EQ(be16(file, 6), c.searchRange);
    EXPECT_EQ(be16(file, 8), c.entrySelector);
    EXPECT_EQ(be16(file, 10), c.rangeShift);
    std::vector<std::string> tags;
    for (const Record& r : directory(file)) tags.push_back(r.tag);
    EXPECT_EQ(tags, c.tags);
  }
}

TEST(SubsetTrueType, LayoutChecksumsAndGlyphBytes) {
  const base::Bytes source = testing::testFontBytes();
  auto font = codecs::parseTrueType(source);
  const base::Bytes file = subsetTrueType(*font, {100, 57});
  const auto dir = directory(file);
  std::uint32_t expectedOffset = 12 + 16 * static_cast<std::uint32_t>(dir.size());
  for (const Record& r : dir) {
    EXPECT_EQ(r.offset, expectedOffset) << r.tag;
    EXPECT_EQ(r.offset % 4, 0u) << r.tag;
    base::Bytes data(file.begin() + r.offset, file.begin() + r.offset + r.length);
    if (r.tag == "head") std::fill(data.begin() + 8, data.begin() + 12, 0);
    EXPECT_EQ(r.checksum, sfntChecksum(data)) << r.tag;
    expectedOffset += (r.length + 3) / 4 * 4;
  }
  EXPECT_EQ(file.size(), expectedOffset);
  EXPECT_EQ(sfntChecksum(file), 0xB1B0AFBAu);
  EXPECT_EQ(find(dir, "cvt ").length, 6u);  // unpadded, checksummed padded

  // head: checksum adjustment set, long loca offsets; the rest as in the source.
  const Record& head = find(dir, "head");
  const codecs::TableSpan srcHead = font->tables.find("head")->second;
  for (std::uint32_t i = 0; i < head.length; ++i) {
    if (i >= 8 && i < 12) continue;
    const std::uint8_t want = i == 50 ? 0 : i == 51 ? 1 : source[static_cast<std::size_t>(srcHead.offset) + i];
    EXPECT_EQ(file[head.offset + i], want) << "head byte " << i;
  }
  for (const char* tag : {"hhea", "maxp", "hmtx", "fpgm", "prep"}) {
    const codecs::TableSpan src = font->tables.find(tag)->second;
    const Record& r = find(dir, tag);
    EXPECT_TRUE(std::equal(file.begin() + r.offset, file.begin() + r.offset + r.length,
                           source.begin() + src.offset, source.begin() + src.offset + src.length))
        << tag;
  }

  // loca: 201 long offsets, multiples of 4; kept glyphs hold their source
  // bytes, all others nothing.
  const Record& loca = find(dir, "loca");
  const Record& glyf = find(dir, "glyf");
  ASSERT_EQ(loca.length, 201u * 4);
  const std::vector<std::int64_t> kept = {0, 36, 57, 100, 101, 102, 103};
  for (std::int64_t g = 0; g < 200; ++g) {
    const std::uint32_t from = be32(file, loca.offset + 4 * g), to = be32(file, loca.offset + 4 * g + 4);
    EXPECT_EQ(from % 4, 0u);
    const codecs::TableSpan span = codecs::glyphSpan(*font, g);
    if (std::find(kept.begin(), kept.end(), g) == kept.end()) {
      EXPECT_EQ(from, to) << g;
      continue;
    }
    ASSERT_EQ(to - from, (span.length + 3) / 4 * 4) << g;
    EXPECT_TRUE(std::equal(source.begin() + span.offset, source.begin() + span.offset + span.length,
                           file.begin() + glyf.offset + from))
        << g;
  }
  EXPECT_EQ(be32(file, loca.offset + 4 * 200), glyf.length);
}

TEST(SubsetTrueType, GlyphsOutsideTheFileAreWrittenEmpty) {
  base::Bytes bytes = testing::testFontBytes();
  auto font = codecs::parseTrueType(bytes);
  // Point glyph 57's loca entry far past the end of the file.
  const codecs::TableSpan loca = font->tables.find("loca")->second;
  auto damaged = std::make_shared<base::Bytes>(bytes);
  testing::put32(*damaged, static_cast<std::size_t>(loca.offset) + 4 * 57, 0x00FFFFF0);
  auto broken = codecs::parseTrueType(std::shared_ptr<const base::Bytes>(damaged));
  const base::Bytes file = subsetTrueType(*broken, {57, 36});
  const auto dir = directory(file);
  const Record& l = find(dir, "loca");
  EXPECT_EQ(be32(file, l.offset + 4 * 57), be32(file, l.offset + 4 * 58));
  EXPECT_LT(be32(file, l.offset + 4 * 36), be32(file, l.offset + 4 * 37));
  EXPECT_EQ(sfntChecksum(file), 0xB1B0AFBAu);
}

TEST(SubsetTrueType, MissingOrShortHeadRaises) {
  auto font = testing::testFont();
  const codecs::TableSpan head = font->tables.find("head")->second;
  font->tables.set("head", {head.offset, 51});
  EXPECT_THROW(subsetTrueType(*font, {}), base::IndexError);
  font->tables.set("head", {0, 0});
  EXPECT_THROW(subsetTrueType(*font, {}), base::IndexError);
}

// ---- Real fonts, read back by fontTools ---------------------------------------------------

struct RealFont {
  const char* label;
  std::string path;
};

std::vector<RealFont> realFonts() {
  return {{"Plex Sans Regular", testing::builtinFace("IBMPlexSans-Regular.ttf")},
          {"Plex Sans Medium", testing::builtinFace("IBMPlexSans-Medium.ttf")},
          {"Plex Sans SemiBold", testing::builtinFace("IBMPlexSans-SemiBold.ttf")},
          {"Plex Sans Bold", testing::builtinFace("IBMPlexSans-Bold.ttf")},
          {"Plex Mono Regular", testing::builtinFace("IBMPlexMono-Regular.ttf")},
          {"Plex Mono SemiBold", testing::builtinFace("IBMPlexMono-SemiBold.ttf")},
          {"DejaVu Sans", testing::kDejaVuSans}};
}

// Text of a report: accents (composites in DejaVu Sans), dashes and arrows.
constexpr const char* kSampleText =
    "Budget Report March 2024 \xE2\x80\x93 Groceries, Rent & Utilities \xE2\x86\x92 Savings: $1,234.56 "
    "caf\xC3\xA9 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m \xC3\x84pfel \xC3\xB1 \xC5\x93 \xC7\xBA \xE1\xBA\xBF ()[]{}#%";

TEST(SubsetTrueType, RealFontsReadBackByFontTools) {
#ifdef _WIN32
  GTEST_SKIP() << "fontTools runs on the Linux host; the Linux tests compare with it";
#endif
  const std::string dir = ::testing::TempDir() + "qm-subset-" + std::to_string(::getpid());
  base::makeDirs(dir);
  for (const RealFont& f : realFonts()) {
    SCOPED_TRACE(f.label);
    if (!base::fileExists(f.path)) GTEST_SKIP() << "font not installed: " << f.path;
    auto font = codecs::parseTrueType(base::readFileBytes(f.path));
    std::vector<std::int64_t> glyphs;
    std::string args;
    std::size_t pos = 0;
    const std::string_view text = kSampleText;
    while (pos < text.size()) {
      const std::int64_t g = codecs::glyphIndex(*font, base::decodeUtf8(text, pos));
      glyphs.push_back(g);
      args += " " + std::to_string(g);
    }
    const base::Bytes subset = subsetTrueType(*font, glyphs);
    const std::string out = dir + "/subset.ttf";
    base::writeFile(out, base::toString(subset));
    bool ok = false;
    const std::string report = testing::runCommand(
        "/usr/bin/python3 '" + testing::sourceDir() + "/tools/testing/subset_check.py' '" + f.path + "' '" + out + "'" +
            args,
        ok);
    ASSERT_TRUE(ok) << report;
    const auto j = nlohmann::json::parse(report);
    EXPECT_EQ(j["fileSum"].get<std::uint32_t>(), 0xB1B0AFBAu);
    EXPECT_EQ(j["numGlyphs"][0], j["numGlyphs"][1]);
    EXPECT_TRUE(j["hmtxSame"].get<bool>());
    EXPECT_EQ(j["kept"].get<std::vector<std::int64_t>>(), collectGlyphs(*font, glyphs));
    EXPECT_TRUE(j["wrong"].empty()) << j["wrong"].dump();
    EXPECT_GE(j["tables"].size(), 6u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm::exchange
