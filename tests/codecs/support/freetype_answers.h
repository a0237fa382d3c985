#pragma once
// What FreeType says of one face, as the font reader's tests compare with it:
// its size and glyph count, its character map up to a last code point, and
// for every n-th glyph the advance and the unhinted, unscaled outline. Kept
// as plain text, so that a program of the Linux host can write the answers
// the Windows test program reads (Debian has no FreeType for the cross build).
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qm::testing {

struct FtPoint {
  double x = 0, y = 0;
  bool onCurve = true, cubic = false;
};

struct FtGlyph {
  std::int64_t glyph = 0;
  std::int64_t advance = 0;
  bool advanced = false;  // FT_Get_Advance succeeded
  bool loaded = false;    // FT_Load_Glyph succeeded
  std::vector<std::vector<FtPoint>> contours;  // as stored, empty ones left out
};

struct FtAnswers {
  bool opened = false;  // the face opened and has a Unicode map
  std::int64_t unitsPerEm = 0, numGlyphs = 0;
  std::map<std::uint64_t, std::int64_t> charIndex;  // code points FreeType maps to a glyph
  std::vector<FtGlyph> glyphs;
};

inline void writeFtAnswers(std::ostream& out, const FtAnswers& a) {
  out << "face " << a.opened << " " << a.unitsPerEm << " " << a.numGlyphs << "\n";
  out << "map " << a.charIndex.size() << "\n";
  for (const auto& [cp, g] : a.charIndex) out << cp << " " << g << "\n";
  out << "glyphs " << a.glyphs.size() << "\n";
  for (const FtGlyph& g : a.glyphs) {
    out << g.glyph << " " << g.advanced << " " << g.advance << " " << g.loaded << " " << g.contours.size() << "\n";
    for (const auto& contour : g.contours) {
      out << contour.size();
      for (const FtPoint& p : contour) out << " " << p.x << " " << p.y << " " << (p.onCurve ? 1 : p.cubic ? 2 : 0);
      out << "\n";
    }
  }
}

// False when the text is cut short or is not answers.
inline bool readFtAnswers(std::istream& in, FtAnswers& a) {
  std::string word;
  std::size_t n = 0;
  if (!(in >> word >> a.opened >> a.unitsPerEm >> a.numGlyphs) || word != "face") return false;
  if (!(in >> word >> n) || word != "map") return false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t cp = 0;
    std::int64_t g = 0;
    if (!(in >> cp >> g)) return false;
    a.charIndex[cp] = g;
  }
  if (!(in >> word >> n) || word != "glyphs") return false;
  a.glyphs.resize(n);
  for (FtGlyph& g : a.glyphs) {
    std::size_t contours = 0;
    if (!(in >> g.glyph >> g.advanced >> g.advance >> g.loaded >> contours)) return false;
    g.contours.resize(contours);
    for (auto& contour : g.contours) {
      std::size_t points = 0;
      if (!(in >> points)) return false;
      contour.resize(points);
      for (FtPoint& p : contour) {
        int kind = 0;
        if (!(in >> p.x >> p.y >> kind)) return false;
        p.onCurve = kind == 1;
        p.cubic = kind == 2;
      }
    }
  }
  return true;
}

}  // namespace qm::testing
