/*
 * Loads a font file into memory, opens one face with FreeType and copies what it reports into a
 * plain FtAnswers. The character map is filled first, then the sampled glyphs, with advances and
 * outlines in font units. A face that does not open or has no Unicode map returns the defaults,
 * with opened false.
 */
#pragma once
// Asks FreeType about a face (support/freetype_answers.h): the Linux test
// program in process, and the host program that writes the answers the
// Windows test program reads (tools/testing/freetype_answers.cpp).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "freetype_answers.h"

namespace qm::testing {

// Every glyphStep-th glyph from 0; code points 0 to lastCodePoint.
inline FtAnswers askFreeType(const std::string& path, int faceIndex, std::uint64_t lastCodePoint, int glyphStep) {
  FtAnswers a;
  std::ifstream file(path, std::ios::binary);
  // FreeType reads from this buffer without copying it, so it must outlive the face.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return a;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), faceIndex, &face) != 0 ||
      FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return a;
  }
  a.opened = true;
  a.unitsPerEm = face->units_per_EM;
  a.numGlyphs = face->num_glyphs;
  // Index 0 means no glyph, so such code points are left out.
  for (std::uint64_t cp = 0; cp <= lastCodePoint; ++cp)
    if (const FT_UInt g = FT_Get_Char_Index(face, static_cast<FT_ULong>(cp))) a.charIndex[cp] = g;
  // glyphStep must be positive for the loop to end; 3 over 10 glyphs takes 0, 3, 6 and 9.
  for (std::int64_t g = 0; g < a.numGlyphs; g += glyphStep) {
    FtGlyph& out = a.glyphs.emplace_back();
    out.glyph = g;
    FT_Fixed advance = 0;
    out.advanced = FT_Get_Advance(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE, &advance) == 0;
    out.advance = advance;
    out.loaded = FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0;
    if (!out.loaded) continue;
    const FT_Outline& ft = face->glyph->outline;
    for (int k = 0, start = 0; k < ft.n_contours; ++k) {
      std::vector<FtPoint> contour;
      // contours[k] is the contour's last point, inclusive: ends 3 and 7 give points 0 to 3, then
      // 4 to 7.
      for (int i = start; i <= ft.contours[k]; ++i) {
        const char tag = FT_CURVE_TAG(ft.tags[i]);
        contour.push_back({static_cast<double>(ft.points[i].x), static_cast<double>(ft.points[i].y),
                           tag == FT_CURVE_TAG_ON, tag == FT_CURVE_TAG_CUBIC});
      }
      start = ft.contours[k] + 1;
      if (!contour.empty()) out.contours.push_back(contour);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return a;
}

}  // namespace qm::testing
