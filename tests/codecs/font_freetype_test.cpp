// The font reader against FreeType: glyph counts, code point lookups over the
// whole Unicode range the faces cover, advances and unhinted, unscaled glyph
// outlines (points, on-curve flags, contours) of every glyph of TrueType and
// CFF faces, collections and WOFF. The Windows program reads FreeType's
// answers from files its build made on the host.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/files.h"
#include "codecs/ttf.h"
#include "support/font_files.h"
#include "support/freetype_answers.h"
#ifndef _WIN32
#include "support/freetype_ask.h"
#endif

namespace qm::codecs {
namespace {

struct FtCase {
  const char* label;
  std::string path;
  int face;
  std::uint64_t lastCodePoint;
  int glyphStep;  // compare every n-th glyph of the large faces
};
std::ostream& operator<<(std::ostream& os, const FtCase& c) { return os << c.label; }

// True when a composite glyph (or one of its components) places a component
// by matching points or scales its offset: the reader simplifies both.
bool simplifiedComposite(const Font& font, std::int64_t glyph, int depth = 0) {
  if (depth > 8 || !font.hasGlyf) return false;
  const TableSpan span = glyphSpan(font, glyph);
  const auto& d = *font.data;
  if (span.length < 10 || !(d[span.offset] & 0x80)) return false;
  std::int64_t pos = span.offset + 10;
  for (;;) {
    const unsigned flags = (d[pos] << 8) | d[pos + 1];
    const std::int64_t component = (d[pos + 2] << 8) | d[pos + 3];
    if (!(flags & 0x0002) || (flags & 0x0800)) return true;
    if (simplifiedComposite(font, component, depth + 1)) return true;
    if (!(flags & 0x0020)) return false;
    pos += 4 + ((flags & 0x0001) ? 4 : 2) + ((flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0);
  }
}

// FreeType's answers: asked in process, or for the Windows program read from
// the file its build wrote on the host with the same arguments
// (tests/codecs/CMakeLists.txt names it the same way).
bool answersFor(const FtCase& c, testing::FtAnswers& answers) {
#ifdef _WIN32
  std::ostringstream name;
  name << QM_BINARY_DIR << "/tests/codecs/freetype_answers/" << c.label << "-" << c.face << "-" << c.lastCodePoint
       << "-" << c.glyphStep << ".txt";
  std::ifstream file(name.str());
  return file && testing::readFtAnswers(file, answers);
#else
  answers = testing::askFreeType(c.path, c.face, c.lastCodePoint, c.glyphStep);
  return true;
#endif
}

class FreeTypeReference : public ::testing::TestWithParam<FtCase> {};

TEST_P(FreeTypeReference, MatchesFreeType) {
  const FtCase& c = GetParam();
  if (!base::fileExists(c.path)) GTEST_SKIP() << "font not installed: " << c.path;
  testing::FtAnswers ft;
  ASSERT_TRUE(answersFor(c, ft)) << "no FreeType answers for " << c.label;
  ASSERT_TRUE(ft.opened) << "FreeType could not open " << c.path;
  const base::Bytes bytes = base::readFileBytes(c.path);
  auto font = parseTrueType(bytes, c.face);

  EXPECT_EQ(font->unitsPerEm, ft.unitsPerEm);
  EXPECT_EQ(font->numGlyphs, ft.numGlyphs);

  int shown = 0;
  std::int64_t mapped = 0;
  for (std::uint64_t cp = 0; cp <= c.lastCodePoint; ++cp) {
    const auto found = ft.charIndex.find(cp);
    const std::int64_t theirs = found == ft.charIndex.end() ? 0 : found->second;
    mapped += theirs != 0;
    if (glyphIndex(*font, cp) != theirs && shown++ < 10)
      ADD_FAILURE() << "U+" << std::hex << cp << std::dec << ": ours " << glyphIndex(*font, cp) << ", FreeType " << theirs;
  }
  EXPECT_GT(mapped, 90);

  std::int64_t compared = 0;
  ASSERT_EQ(static_cast<std::int64_t>(ft.glyphs.size()), (font->numGlyphs + c.glyphStep - 1) / c.glyphStep);
  for (const testing::FtGlyph& glyph : ft.glyphs) {
    const std::int64_t g = glyph.glyph;
    ASSERT_TRUE(glyph.advanced) << "glyph " << g;
    if (advanceWidth(*font, g) != glyph.advance && shown++ < 10)
      ADD_FAILURE() << "glyph " << g << " advance " << advanceWidth(*font, g) << " FreeType " << glyph.advance;
    if (simplifiedComposite(*font, g)) continue;
    ASSERT_TRUE(glyph.loaded) << "glyph " << g;
    // FreeType keeps contours as stored; ours leaves empty ones out.
    using Points = std::vector<OutlinePoint>;
    std::vector<Points> theirs;
    for (const auto& contour : glyph.contours) {
      Points points;
      for (const testing::FtPoint& p : contour) points.push_back({p.x, p.y, p.onCurve, p.cubic});
      theirs.push_back(points);
    }
    const Outline ours = glyphOutline(*font, g);
    // FreeType moves a glyph whose stored bounds disagree with its left side
    // bearing so that they agree (by a unit in some faces); the reader, like
    // fontTools, keeps the points where the glyph puts them. So a glyph may
    // differ by one whole shift of at most a unit, the same for all points.
    // FreeType also rounds transformed composite points, and CFF points, to
    // whole units.
    const TableSpan span = glyphSpan(*font, g);
    const bool composite = span.length > 0 && ((*font->data)[span.offset] & 0x80);
    const double tolerance = (font->cff || composite) ? 0.5 + 1e-9 : 0;
    double shiftX = 0, shiftY = 0;
    if (!ours.contours.empty() && !theirs.empty() && !ours.contours[0].empty() && !theirs[0].empty()) {
      shiftX = theirs[0][0].x - ours.contours[0][0].x;
      shiftY = theirs[0][0].y - ours.contours[0][0].y;
      const bool whole = shiftX == std::round(shiftX) && shiftY == std::round(shiftY);
      if (!whole || std::fabs(shiftX) > 1 || std::fabs(shiftY) > 1) shiftX = shiftY = 0;
    }
    // FreeType's CFF engine leaves out lines of zero length; so does this
    // comparison, on both sides.
    std::vector<Points> oursContours;
    for (Contour c : ours.contours) oursContours.emplace_back(c.begin(), c.end());
    if (font->cff) {
      for (auto* side : {&oursContours, &theirs})
        for (auto& contour : *side) {
          Points kept;
          for (const auto& p : contour)
            if (kept.empty() || !p.onCurve || !kept.back().onCurve || p.x != kept.back().x || p.y != kept.back().y)
              kept.push_back(p);
          contour = kept;
        }
    }
    bool same = oursContours.size() == theirs.size();
    for (std::size_t k = 0; same && k < theirs.size(); ++k) {
      same = oursContours[k].size() == theirs[k].size();
      for (std::size_t i = 0; same && i < theirs[k].size(); ++i) {
        const OutlinePoint& a = oursContours[k][i];
        const OutlinePoint& b = theirs[k][i];
        same = std::fabs(a.x + shiftX - b.x) <= tolerance && std::fabs(a.y + shiftY - b.y) <= tolerance &&
               a.onCurve == b.onCurve && a.cubic == b.cubic;
      }
    }
    ++compared;
    if (!same && shown++ < 10) {
      std::ostringstream msg;
      msg << "glyph " << g << ": ours " << ours.contours.size() << " contours, FreeType " << theirs.size();
      for (std::size_t k = 0; k < std::max(ours.contours.size(), theirs.size()); ++k) {
        msg << "\n  ours    ";
        if (k < ours.contours.size())
          for (const auto& p : ours.contours[k]) msg << "(" << p.x << "," << p.y << (p.onCurve ? "" : p.cubic ? "c" : "q") << ")";
        msg << "\n  theirs  ";
        if (k < theirs.size())
          for (const auto& p : theirs[k]) msg << "(" << p.x << "," << p.y << (p.onCurve ? "" : p.cubic ? "c" : "q") << ")";
      }
      ADD_FAILURE() << msg.str();
    }
  }
  EXPECT_GT(compared, 100);
  EXPECT_EQ(shown, 0) << "mismatches in " << c.label;
}

std::vector<FtCase> cases() {
  std::vector<FtCase> out = {
      {"PlexSansRegular", testing::builtinFace("IBMPlexSans-Regular.ttf"), 0, 0x2FFFF, 1},
      {"PlexSansMedium", testing::builtinFace("IBMPlexSans-Medium.ttf"), 0, 0x2FFFF, 1},
      {"PlexSansSemiBold", testing::builtinFace("IBMPlexSans-SemiBold.ttf"), 0, 0x2FFFF, 1},
      {"PlexSansBold", testing::builtinFace("IBMPlexSans-Bold.ttf"), 0, 0x2FFFF, 1},
      {"PlexMonoRegular", testing::builtinFace("IBMPlexMono-Regular.ttf"), 0, 0x2FFFF, 1},
      {"PlexMonoSemiBold", testing::builtinFace("IBMPlexMono-SemiBold.ttf"), 0, 0x2FFFF, 1},
  };
  out.push_back({"DejaVuSans", testing::kDejaVuSans, 0, 0x2FFFF, 1});
  out.push_back({"WqyZenHeiFace0", testing::kWqyZenHei, 0, 0x2FFFF, 7});
  out.push_back({"FontAwesomeWoff", testing::kFontAwesomeWoff, 0, 0x2FFFF, 1});
  out.push_back({"CantarellCff", testing::kCantarell, 0, 0x2FFFF, 1});
  out.push_back({"NotoCjkFace0", testing::kNotoCjk, 0, 0x2FFFF, 23});
  return out;
}

INSTANTIATE_TEST_SUITE_P(RealFonts, FreeTypeReference, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<FtCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qm::codecs
