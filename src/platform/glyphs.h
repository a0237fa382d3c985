#pragma once
// Glyph atlases and text metrics. Glyph bitmaps are rasterised on first use,
// keyed by (glyph, whole pixel size), into a single-channel texture, the atlas
// page, shelf-packed row by row with one empty pixel around every glyph so
// linear filtering never bleeds a neighbour in. The page doubles its side when
// a row no longer fits below the last one, never beyond the GL maximum texture
// size; a glyph that cannot be placed becomes an ink-less entry that only
// advances the pen.
//
// A page may be shared: the program's faces and its named icons all fill one
// page, so text of every weight, icons and shapes sample one texture and a
// frame draws in a handful of calls. An atlas made with a side gets a page of
// its own.
//
// Text is walked with the program's one UTF-8 decoder, so measuring, caret
// placement, drawing and the text editor all see the same code points: one
// U+FFFD per ill-formed sequence.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "codecs/raster.h"
#include "codecs/ttf.h"
#include "platform/glutil.h"

namespace qm::platform {

struct AtlasGlyph {
  std::uint64_t glyph = 0;
  float texLeft = 0, texTop = 0, texRight = 0, texBottom = 0;
  std::int64_t width = 0, height = 0;  // 0 x 0 without ink or when refused
  double offsetX = 0, offsetY = 0;     // bitmap top-left from the pen, y down; whole numbers
  double advance = 0;                  // pixels at the entry's whole size, unrounded
};

struct GlyphKey {
  std::int64_t glyph = 0;
  std::int64_t size = 0;
  bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.glyph) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.size) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

// Code points below this have their glyph ids cached in the atlas (Latin,
// Greek, Cyrillic, punctuation, currency signs and arrows).
inline constexpr char32_t kCachedCodePoints = 0x2200;

// The placed glyphs of one whole size by glyph id, pointing into the glyph
// table (whose entries never move), so text walks skip the hashing.
struct SizedGlyphs {
  std::int64_t size = 0;
  std::vector<const AtlasGlyph*> byGlyph;
};

// A bitmap's place on a page, in pixels; 0 x 0 when it was refused.
struct PageBox {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

struct AtlasPage {
  TexturePtr texture;       // GL_R8, linear, clamped
  std::int64_t side = 0;    // width and height
  std::int64_t maxSide = 0; // growth stops here (the GL maximum texture size)
  std::int64_t cursorX = 1, cursorY = 1, rowHeight = 0;
  base::Bytes pixels;       // CPU copy, side x side, rows from the top
  std::unordered_map<std::string, PageBox> named;  // bitmaps placed by name, such as "check@24"
};
using AtlasPagePtr = std::shared_ptr<AtlasPage>;

struct GlyphAtlas {
  std::shared_ptr<codecs::Font> font;
  AtlasPagePtr page;
  // The page side the entries' texture coordinates are for; every lookup
  // brings them up to date after another atlas of the page grew it.
  std::int64_t width = 0, height = 0;
  std::unordered_map<GlyphKey, AtlasGlyph, GlyphKeyHash> glyphs;
  double gamma = 1.0;
  std::int64_t rasterizedCount = 0;    // glyph bitmaps made so far
  // Lookup caches; they only mirror the font and the glyph table.
  std::vector<std::int32_t> glyphOfCodePoint;  // -1 until asked
  std::vector<SizedGlyphs> sized;
  std::size_t lastSized = 0;
  bool kerns = false;  // the font has any kerning pair at all
  // Cells reused from glyph to glyph; memory beyond a large glyph's is let go.
  codecs::Rasterizer cells;
};
using GlyphAtlasPtr = std::shared_ptr<GlyphAtlas>;

// The side must be positive and no larger than the largest texture
// (RangeError otherwise).
AtlasPagePtr newAtlasPage(std::int64_t side);
// Places a w x h coverage bitmap (rows from the top) with its one-pixel
// margin, growing the page as needed; a box of 0 x 0 when it cannot fit.
PageBox placeBitmap(AtlasPage& page, std::int64_t width, std::int64_t height, const std::uint8_t* coverage);
// Doubles the side, keeping every placed bitmap on its pixels.
void growPage(AtlasPage& page);

// An atlas with a page of its own, or on a shared page.
GlyphAtlasPtr newGlyphAtlas(std::shared_ptr<codecs::Font> font, std::int64_t side);
GlyphAtlasPtr newGlyphAtlas(std::shared_ptr<codecs::Font> font, AtlasPagePtr page);
// Parses the font bytes (face 0) and makes its atlas; raises ValueError for
// data that is not a font.
GlyphAtlasPtr newGlyphAtlasFromBytes(base::ByteView fontBytes, std::int64_t side);

// The entry of a glyph at a whole size, rasterised and placed on first use.
// Text walks look glyphs up thousands of times a frame: a glyph of the size
// looked up last, placed already, is found inline; getGlyphFully does the rest.
const AtlasGlyph& getGlyphFully(GlyphAtlas& atlas, std::int64_t glyph, std::int64_t pixelSize);
inline const AtlasGlyph& getGlyph(GlyphAtlas& atlas, std::int64_t glyph, std::int64_t pixelSize) {
  if (atlas.width == atlas.page->side && atlas.lastSized < atlas.sized.size()) {
    const SizedGlyphs& t = atlas.sized[atlas.lastSized];
    const auto g = static_cast<std::uint64_t>(glyph);
    if (t.size == pixelSize && g < t.byGlyph.size() && t.byGlyph[g]) return *t.byGlyph[g];
  }
  return getGlyphFully(atlas, glyph, pixelSize);
}
// The font's glyph for a code point (0 when none), through the atlas's cache:
// inline once the code point has been asked for.
std::int64_t atlasGlyphIndexFully(GlyphAtlas& atlas, char32_t codePoint);
inline std::int64_t atlasGlyphIndex(GlyphAtlas& atlas, char32_t codePoint) {
  if (codePoint < kCachedCodePoints && atlas.glyphOfCodePoint.size() == kCachedCodePoints) {
    const std::int32_t slot = atlas.glyphOfCodePoint[codePoint];
    if (slot >= 0) return slot;
  }
  return atlasGlyphIndexFully(atlas, codePoint);
}
AtlasGlyph rasterizeGlyph(GlyphAtlas& atlas, std::int64_t glyph, std::int64_t pixelSize);
// Grows the atlas's page.
void growAtlas(GlyphAtlas& atlas);
// Rescales the entries' texture coordinates to the page's side.
void followPage(GlyphAtlas& atlas);

// A text size to the whole size whose bitmaps it uses: nearest, halves away
// from zero; sizes beyond a million pixels (or not numbers) are clamped.
std::int64_t glyphSizeKey(double size);

double kerningPxFully(GlyphAtlas& atlas, std::int64_t left, std::int64_t right, double size);
inline double kerningPx(GlyphAtlas& atlas, std::int64_t left, std::int64_t right, double size) {
  return atlas.kerns ? kerningPxFully(atlas, left, right, size) : 0;
}
double measureText(GlyphAtlas& atlas, std::string_view text, double size);
std::size_t caretIndexAt(GlyphAtlas& atlas, std::string_view text, double size, double x);
double ascentPx(const GlyphAtlas& atlas, double size);
double descentPx(const GlyphAtlas& atlas, double size);
double lineHeightPx(const GlyphAtlas& atlas, double size);

}  // namespace qm::platform
