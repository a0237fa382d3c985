// The font reader against fontTools on real fonts of every kind it reads:
// metrics, the chosen character map, kern-table pairs, GPOS pair kerning and
// the outline of every glyph (a seeded sample in the large CJK faces).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base/files.h"
#include "codecs/ttf.h"
#include "support/font_files.h"

namespace qm::codecs {
namespace {

using nlohmann::json;

// One row of the test table. Path, face, sample and pairs go into the script's arguments, and into
// the answer file's name on Windows, so changing one there asks for a different file. The kerned
// flag stays in this test and only sets what the pair values must look like.
struct ReferenceCase {
  const char* label;
  std::string path;
  int face;
  int sample;  // 0: every glyph
  bool pairs;   // compare GPOS pair kerning
  bool kerned;  // the font's GPOS has a kern feature
};

// GoogleTest prints a failing case through this; without it the parameter would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const ReferenceCase& c) { return os << c.label; }

// fontTools' answers: from the host's python as the test runs, or for the
// Windows program from the file its build made on the host with the same
// arguments (tests/codecs/CMakeLists.txt names it the same way).
json reference(const ReferenceCase& c) {
#ifdef _WIN32
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
  // IBMPlexSans-Regular.ttf with face 0 and sample 0 gives
  // IBMPlexSans-Regular.ttf-face0-sample0.json.
  const std::string file = c.path.substr(c.path.find_last_of('/') + 1);
  std::ostringstream name;
  name << QM_BINARY_DIR << "/tests/codecs/font_reference/" << file << "-face" << c.face << "-sample" << c.sample
       << (c.pairs ? "-pairs" : "") << ".json";
  // A null value is the failure signal on both platforms; the test asserts on it before reading
  // any key.
  if (!base::fileExists(name.str())) return json();
  return json::parse(base::readFile(name.str()));
#else
  std::ostringstream cmd;
  // The fixed seed makes a sampled case ask for the same selection on every run.
  cmd << "/usr/bin/python3 '" << testing::sourceDir() << "/tools/testing/font_reference.py' '" << c.path
      << "' --face " << c.face << " --sample " << c.sample << " --seed 7" << (c.pairs ? " --pairs" : "");
  bool ok;
  std::string out = testing::runCommand(cmd.str(), ok);
  if (!ok) return json();
  return json::parse(out);
#endif
}

// 0 on-curve... as the script writes kinds: 1 on-curve, 0 quadratic, 2 cubic.
int kindOf(const OutlinePoint& p) { return p.onCurve ? 1 : (p.cubic ? 2 : 0); }

class FontReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(FontReference, MatchesFontTools) {
  const ReferenceCase& c = GetParam();
  // Checked before asking for the reference, so that a font missing from this machine is a skip
  // and not a failed reference.
  if (!base::fileExists(c.path)) GTEST_SKIP() << "font not installed: " << c.path;
  const json ref = reference(c);
  ASSERT_FALSE(ref.is_null()) << "fontTools reference failed for " << c.path;

  auto font = parseTrueType(base::readFileBytes(c.path), c.face);

  // The reference is const, so operator[] may only name keys that exist; the optional gpos list is
  // therefore looked for with contains first.
  const json& m = ref["metrics"];
  EXPECT_EQ(font->unitsPerEm, m["unitsPerEm"].get<double>());
  EXPECT_EQ(font->ascent, m["ascent"].get<double>());
  EXPECT_EQ(font->descent, m["descent"].get<double>());
  EXPECT_EQ(font->lineGap, m["lineGap"].get<double>());
  EXPECT_EQ(font->numGlyphs, m["numGlyphs"].get<std::int64_t>());
  EXPECT_EQ(font->numberOfHMetrics, m["numberOfHMetrics"].get<std::int64_t>());
  EXPECT_EQ(font->familyName, m["familyName"].get<std::string>());
  EXPECT_EQ(font->styleName, m["styleName"].get<std::string>());
  EXPECT_EQ(font->fullName, m["fullName"].get<std::string>());
  EXPECT_EQ(font->bold, m["bold"].get<bool>());
  EXPECT_EQ(font->italic, m["italic"].get<bool>());
  EXPECT_EQ(font->hasGlyf, m["hasGlyf"].get<bool>());

  // Character map: every mapping to a real glyph, both ways.
  std::map<std::uint64_t, std::int64_t> ours, theirs;
  // Our map can hold explicit mappings to glyph 0, which would upset the size comparison, so they
  // are left out along with U+FFFF.
  for (const auto& [cp, g] : font->cmap)
    if (g != 0 && cp != 0xFFFF) ours[cp] = g;
  for (const auto& e : ref["cmap"]) theirs[e[0].get<std::uint64_t>()] = e[1].get<std::int64_t>();
  EXPECT_EQ(ours.size(), theirs.size());
  int shown = 0;
  for (const auto& [cp, g] : theirs) {
    if (glyphIndex(*font, cp) != g && shown++ < 10)
      ADD_FAILURE() << "U+" << std::hex << cp << std::dec << ": ours " << glyphIndex(*font, cp) << ", fontTools " << g;
  }
  // Glyphs that differ were counted in the loop above, so this direction only looks for code
  // points the reference lacks.
  for (const auto& [cp, g] : ours)
    if (!theirs.count(cp) && shown++ < 10) ADD_FAILURE() << "extra mapping U+" << std::hex << cp;

  // Kern table pairs.
  std::map<std::int64_t, double> kernTheirs;
  // The key holds the left glyph in its upper 32 bits and the right one in the lower, as the
  // message below takes it apart: pair 3,5 is 12884901893.
  for (const auto& e : ref["kern"])
    kernTheirs[pairKey(e[0].get<std::int64_t>(), e[1].get<std::int64_t>())] = e[2].get<double>();
  EXPECT_EQ(font->kernPairs.size(), kernTheirs.size());
  // Only the reference's pairs are looked up; a surplus pair of ours shows in the size comparison
  // above.
  for (const auto& [key, v] : kernTheirs) {
    auto it = font->kernPairs.find(key);
    if ((it == font->kernPairs.end() || it->second != v) && shown++ < 10)
      ADD_FAILURE() << "kern pair " << (key >> 32) << "," << (key & 0xffffffff) << " should be " << v;
  }

  // GPOS pair kerning (CFF fonts without a kern table).
  if (ref.contains("gpos")) {
    int nonzero = 0;
    for (const auto& e : ref["gpos"]) {
      const std::int64_t l = e[0].get<std::int64_t>(), r = e[1].get<std::int64_t>();
      const double want = e[2].get<double>();
      nonzero += want != 0;
      const double got = pairKerning(*font, l, r);
      if (got != want && shown++ < 10) ADD_FAILURE() << "pair " << l << "," << r << ": ours " << got << ", want " << want;
    }
    // Without a nonzero value, a reader that ignored GPOS would pass as well.
    if (c.kerned) {
      EXPECT_GT(nonzero, 0) << "the sample should hold kerned pairs";
    }
    if (!c.kerned) {
      EXPECT_EQ(nonzero, 0);
    }
  }

  // Outlines.
  int compared = 0;
  for (const auto& o : ref["outlines"]) {
    const std::int64_t g = o["glyph"].get<std::int64_t>();
    const Outline out = glyphOutline(*font, g);
    // The advance is checked even for a glyph whose contours are null, which is then left out of
    // the outline count.
    if (out.advance != o["advance"].get<double>() && shown++ < 10)
      ADD_FAILURE() << "glyph " << g << " advance " << out.advance << " want " << o["advance"];
    if (o["contours"].is_null()) continue;
    ++compared;
    const json& cs = o["contours"];
    // Sizes are compared before any element is indexed, and same ends both loops at the first
    // difference, so no index runs past either side.
    bool same = out.contours.size() == cs.size();
    for (std::size_t i = 0; same && i < cs.size(); ++i) {
      same = out.contours[i].size() == cs[i].size();
      for (std::size_t j = 0; same && j < cs[i].size(); ++j) {
        const OutlinePoint& p = out.contours[i][j];
        // Coordinates may differ by less than a millionth of a unit, while point kinds must match
        // exactly: 100.5 against 100.5000004 passes, against 100.501 fails.
        same = std::fabs(p.x - cs[i][j][0].get<double>()) < 1e-6 && std::fabs(p.y - cs[i][j][1].get<double>()) < 1e-6 &&
               kindOf(p) == cs[i][j][2].get<int>();
      }
    }
    if (!same && shown++ < 10) {
      std::ostringstream msg;
      msg << "glyph " << g << " differs; ours:";
      for (const auto& contour : out.contours) {
        msg << "\n  ";
        for (const auto& p : contour) msg << "(" << p.x << "," << p.y << "," << kindOf(p) << ") ";
      }
      msg << "\nfontTools: " << cs.dump();
      ADD_FAILURE() << msg.str();
    }
  }
  // Guards against a pass in which every outline was null or the list was empty.
  EXPECT_GT(compared, 0);
  // The counter is shared by the map, kerning and outline checks and rises on each mismatch,
  // printed or not: 25 mismatches give ten messages, and 25 is reported here.
  EXPECT_EQ(shown, 0) << "mismatches in " << c.label;
}

// The collections are read at faces 2 and 1, so a reader that always took the first face would be
// noticed. Labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    RealFonts, FontReference,
    ::testing::Values(
        ReferenceCase{"PlexSansRegular", testing::builtinFace("IBMPlexSans-Regular.ttf"), 0, 0, false, false},
        ReferenceCase{"PlexMonoSemiBold", testing::builtinFace("IBMPlexMono-SemiBold.ttf"), 0, 0, false, false},
        ReferenceCase{"DejaVuSansTrueTypeKern", testing::kDejaVuSans, 0, 0, false, false},
        ReferenceCase{"CantarellCff", testing::kCantarell, 0, 0, true, false},
        ReferenceCase{"NotoCjkCidCffCollection", testing::kNotoCjk, 2, 3000, true, true},
        ReferenceCase{"WqyZenHeiTrueTypeCollection", testing::kWqyZenHei, 1, 3000, false, false},
        ReferenceCase{"FontAwesomeWoff", testing::kFontAwesomeWoff, 0, 0, false, false},
        ReferenceCase{"SourceSansCff2Variable", testing::fontFixture("SourceSans3VF-Upright.otf"), 0, 0, true, true}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qm::codecs
