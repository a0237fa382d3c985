// Damaged and hostile font files: truncated and corrupted real fonts of every
// kind end in the one value error (or parse and draw what they can), never a
// crash, a stray exception type or unbounded work. Runs under ASan/UBSan.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "codecs/ttf.h"
#include "support/font_files.h"

namespace qm::codecs {
namespace {

// Uses a parsed font the way the program does: metrics, code points, kerning
// and outlines. Any error must be a ValueError.
void exercise(Font& font) {
  std::int64_t glyphs = std::min<std::int64_t>(font.numGlyphs, 400);
  for (std::uint64_t cp : {0x20u, 0x41u, 0x61u, 0xE9u, 0x4E2Du, 0x1F600u}) (void)glyphIndex(font, cp);
  for (std::int64_t g = 0; g < glyphs; g += 7) {
    try {
      (void)glyphOutline(font, g);
    } catch (const base::ValueError&) {
    }
    (void)advanceWidth(font, g);
    try {
      (void)pairKerning(font, g, (g * 31 + 5) % std::max<std::int64_t>(glyphs, 1));
      (void)compositeComponents(font, g);
      (void)glyphSpan(font, g);
    } catch (const base::ValueError&) {
    }
  }
  (void)glyphOutline(font, -1);
  (void)glyphOutline(font, font.numGlyphs + 10);
}

// parse + exercise; true when the font parsed.
bool tryFont(const base::Bytes& bytes, int face = 0) {
  std::shared_ptr<Font> font;
  try {
    font = parseTrueType(bytes, face);
  } catch (const base::ValueError&) {
    return false;
  }
  exercise(*font);
  return true;
}

// A collection of the given sfnt files, each face's table offsets moved to
// where its tables now lie.
base::Bytes collectionOf(const std::vector<base::Bytes>& fonts) {
  base::Bytes out = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(fonts.size())};
  out.resize(12 + 4 * fonts.size());
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    while (out.size() % 4) out.push_back(0);
    const auto base = static_cast<std::uint32_t>(out.size());
    put32(12 + 4 * f, base);
    out.insert(out.end(), fonts[f].begin(), fonts[f].end());
    const std::size_t numTables = (fonts[f][4] << 8) | fonts[f][5];
    for (std::size_t t = 0; t < numTables; ++t) {
      const std::size_t at = base + 12 + 16 * t + 8;
      put32(at, ((out[at] << 24) | (out[at + 1] << 16) | (out[at + 2] << 8) | out[at + 3]) + base);
    }
  }
  return out;
}

struct DamageCase {
  const char* label;
  std::string path;
};
std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.label; }

class FontDamage : public ::testing::TestWithParam<DamageCase> {
 protected:
  base::Bytes load() {
    if (!base::fileExists(GetParam().path)) return {};
    return base::readFileBytes(GetParam().path);
  }
};

TEST_P(FontDamage, TruncatedAnywhereFailsCleanly) {
  base::Bytes full = load();
  if (full.empty()) GTEST_SKIP() << "font not installed";
  ASSERT_TRUE(tryFont(full));
  // Every length up to 512 bytes (headers and the table directory), then
  // lengths spread over the whole file and near every table boundary.
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n < std::min<std::size_t>(full.size(), 512); n += 3) cuts.push_back(n);
  for (int i = 1; i < 120; ++i) cuts.push_back(full.size() * i / 120);
  auto font = parseTrueType(full);
  for (const auto& [tag, span] : font->tables)
    for (std::int64_t d : {-1, 0, 1, 2, 7, 55})
      if (span.offset + d > 0 && span.offset + d < static_cast<std::int64_t>(full.size()))
        cuts.push_back(static_cast<std::size_t>(span.offset + d));
  int parsed = 0;
  for (std::size_t n : cuts) {
    base::Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    parsed += tryFont(cut);
  }
  RecordProperty("parsedTruncations", parsed);
}

TEST_P(FontDamage, CorruptedBytesFailCleanly) {
  base::Bytes full = load();
  if (full.empty()) GTEST_SKIP() << "font not installed";
  auto font = parseTrueType(full);
  std::vector<TableSpan> spans;
  for (const auto& [tag, span] : font->tables)
    if (span.length > 0) spans.push_back(span);
  std::mt19937 rng(20240611);
  const std::uint8_t nasty[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
  int parsed = 0;
  for (int round = 0; round < 300; ++round) {
    base::Bytes bytes = full;
    // Hit one table's first bytes (where its counts and offsets live) or
    // anywhere in it, a few bytes at a time.
    const TableSpan& s = spans[rng() % spans.size()];
    const int hits = 1 + static_cast<int>(rng() % 4);
    for (int h = 0; h < hits; ++h) {
      std::int64_t at = s.offset + static_cast<std::int64_t>(
                                       rng() % static_cast<std::uint32_t>(round % 2 ? s.length : std::min<std::int64_t>(s.length, 64)));
      // (A WOFF file's tables lie elsewhere than in the sfnt it holds.)
      at %= static_cast<std::int64_t>(bytes.size());
      bytes[static_cast<std::size_t>(at)] = round % 3 ? nasty[rng() % 6] : static_cast<std::uint8_t>(rng());
    }
    // Now and then damage the table directory as well.
    if (round % 10 == 0) bytes[12 + rng() % 64] = static_cast<std::uint8_t>(rng());
    parsed += tryFont(bytes);
  }
  RecordProperty("parsedCorruptions", parsed);
}

TEST(FontDamageCollection, DamagedCollectionsFailCleanly) {
  const base::Bytes sans = base::readFileBytes(testing::builtinFace("IBMPlexSans-Regular.ttf"));
  const base::Bytes mono = base::readFileBytes(testing::builtinFace("IBMPlexMono-Regular.ttf"));
  const base::Bytes ttc = collectionOf({sans, mono});
  auto face1 = parseTrueType(ttc, 1);
  EXPECT_EQ(face1->familyName, "IBM Plex Mono");
  EXPECT_EQ(parseTrueType(ttc, 0)->familyName, "IBM Plex Sans");
  EXPECT_EQ(glyphOutline(*face1, glyphIndex(*face1, 'g')).contours.size(),
            glyphOutline(*parseTrueType(mono), glyphIndex(*face1, 'g')).contours.size());
  std::mt19937 rng(7);
  for (int round = 0; round < 150; ++round) {
    base::Bytes bytes = ttc;
    if (round % 2) {
      bytes.resize(rng() % bytes.size());
    } else {
      // The collection header, a face's directory, or anywhere.
      const std::size_t spots[] = {rng() % 20, 12 + sans.size() + rng() % 200, rng() % bytes.size()};
      bytes[spots[round % 3]] = static_cast<std::uint8_t>(rng());
    }
    for (int face : {0, 1, 2}) tryFont(bytes, face);
  }
}

TEST(FontDamageCollection, DamagedCidKeyedCffFailsCleanly) {
  // The CFF table of a CID-keyed face in a large collection: its header,
  // Top DICT, font dicts and FDSelect sit in the table's first bytes and in
  // its last ones.
  if (!base::fileExists(testing::kNotoCjk)) GTEST_SKIP() << "font not installed";
  const base::Bytes full = base::readFileBytes(testing::kNotoCjk);
  auto font = parseTrueType(full, 2);
  ASSERT_TRUE(font->cff);
  ASSERT_GT(font->cff->localSubrs.size(), 1u);
  const TableSpan cff = findTable(*font, "CFF ");
  std::mt19937 rng(11);
  base::Bytes bytes = full;
  for (int round = 0; round < 40; ++round) {
    std::vector<std::pair<std::size_t, std::uint8_t>> saved;
    for (int h = 0; h < 3; ++h) {
      const std::int64_t span = round % 2 ? 4096 : cff.length;
      const std::int64_t at = round % 4 == 1 ? cff.offset + cff.length - 1 - static_cast<std::int64_t>(rng() % 4096)
                                             : cff.offset + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(span));
      saved.push_back({static_cast<std::size_t>(at), bytes[static_cast<std::size_t>(at)]});
      bytes[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(rng());
    }
    tryFont(bytes, 2);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) bytes[it->first] = it->second;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealFonts, FontDamage,
    ::testing::Values(DamageCase{"PlexSans", testing::builtinFace("IBMPlexSans-Regular.ttf")},
                      DamageCase{"DejaVuKern", testing::kDejaVuSans},
                      DamageCase{"CantarellCff", testing::kCantarell},
                      DamageCase{"SourceSansCff2", testing::fontFixture("SourceSans3VF-Upright.otf")},
                      DamageCase{"FontAwesomeWoff", testing::kFontAwesomeWoff}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qm::codecs
