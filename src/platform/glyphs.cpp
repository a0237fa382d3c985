#include "platform/glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/checked.h"
#include "base/errors.h"
#include "base/utf8.h"
#include "codecs/raster.h"

// Invariants of a page between calls:
// - pixels holds side x side bytes and is what the GL texture holds (every
//   upload copies the same rectangle into both).
// - Placed bitmaps lie in rows from top to bottom; (cursorX, cursorY) is where
//   the next one of the current row goes, rowHeight the tallest in that row.
//   Row 0 and column 0 stay empty, and one empty pixel follows every bitmap to
//   the right and below, so filtering never mixes two of them.
// Of an atlas:
// - Every entry's texture rectangle, times the atlas's width, is its bitmap's
//   pixel rectangle. Growth doubles the page's side; each atlas halves its
//   coordinates when it next looks a glyph up (followPage), before any entry
//   leaves it.
// - The sized tables and the code-point cache only mirror the glyph table and
//   the font; an entry never moves once placed (the table is node-based).

namespace qm::platform {

namespace {

// Glyphs taller or wider than this (margin included) are never drawn.
constexpr std::int64_t kMaxGlyphSide = 4096;
// An atlas keeps the cells of glyphs up to about 256 px square for the next.
constexpr std::size_t kKeptCells = 65536;

codecs::Vec2 mid(const codecs::Vec2& a, const codecs::Vec2& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

struct PathPoint {
  codecs::Vec2 p;
  bool onCurve;
  bool cubic;
};

// A cubic as n quadratics, n from its third-difference size (at most 16).
void addCubicAsQuads(codecs::Rasterizer& r, const PathPoint& cur, const PathPoint& c1, const PathPoint& c2,
                     const PathPoint& end, double s, double left, double top) {
  auto map = [&](codecs::Vec2 v) { return codecs::Vec2{v.x * s - left, -v.y * s - top}; };
  codecs::Vec2 p0 = cur.p, p1 = c1.p, p2 = c2.p, p3 = end.p;
  double dx = p3.x - 3 * p2.x + 3 * p1.x - p0.x;
  double dy = p3.y - 3 * p2.y + 3 * p1.y - p0.y;
  double d = std::sqrt(dx * dx + dy * dy) * 0.0481125;
  int n = 1;
  while (n < 16 && d / (double(n) * n * n) > 0.02) ++n;
  for (int k = 1; k <= n; ++k) {
    double t0 = double(k - 1) / n, t1 = double(k) / n, h = (t1 - t0) / 3;
    codecs::Vec2 a = codecs::cubicPoint(p0, p1, p2, p3, t0);
    codecs::Vec2 b = codecs::cubicPoint(p0, p1, p2, p3, t1);
    codecs::Vec2 da = codecs::cubicTangent(p0, p1, p2, p3, t0);
    codecs::Vec2 db = codecs::cubicTangent(p0, p1, p2, p3, t1);
    codecs::Vec2 c{(3 * (a.x + da.x * h) + 3 * (b.x - db.x * h) - a.x - b.x) / 4,
                   (3 * (a.y + da.y * h) + 3 * (b.y - db.y * h) - a.y - b.y) / 4};
    if (k == n) b = p3;
    codecs::Vec2 ma = map(a), mc = map(c), mb = map(b);
    codecs::addQuad(r, ma.x, ma.y, mc.x, mc.y, mb.x, mb.y);
  }
}

void traceContour(codecs::Rasterizer& r, const codecs::Contour& contour, double s, double left, double top) {
  const std::size_t count = contour.size();
  if (count == 0) return;
  std::vector<PathPoint> list;
  list.reserve(count + 2);
  std::size_t first = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (contour[i].onCurve) {
      first = i;
      break;
    }
  }
  auto pt = [&](std::size_t i) {
    const auto& q = contour[i];
    return PathPoint{{q.x, q.y}, q.onCurve, q.cubic};
  };
  if (first < count) {
    for (std::size_t k = 0; k <= count; ++k) list.push_back(pt((first + k) % count));
  } else {
    codecs::Vec2 start = count == 1 ? codecs::Vec2{contour[0].x, contour[0].y}
                                    : mid({contour[0].x, contour[0].y}, {contour[1].x, contour[1].y});
    list.push_back({start, true, false});
    for (std::size_t k = 1; k < count; ++k) list.push_back(pt(k));
    list.push_back(pt(0));
    list.push_back({start, true, false});
  }
  auto map = [&](codecs::Vec2 v) { return codecs::Vec2{v.x * s - left, -v.y * s - top}; };
  const std::size_t length = list.size();
  PathPoint cur = list[0];
  std::size_t i = 0;
  while (i + 1 < length) {
    const PathPoint& next = list[i + 1];
    if (next.onCurve) {
      codecs::Vec2 a = map(cur.p), b = map(next.p);
      codecs::addLine(r, a.x, a.y, b.x, b.y);
      cur = next;
      i += 1;
    } else if (!next.cubic) {
      const PathPoint& after = list[(i + 2) % length];
      PathPoint end;
      if (after.onCurve) {
        end = after;
        i += 2;
      } else {
        end = {mid(next.p, after.p), true, false};
        i += 1;
      }
      codecs::Vec2 a = map(cur.p), c = map(next.p), b = map(end.p);
      codecs::addQuad(r, a.x, a.y, c.x, c.y, b.x, b.y);
      cur = end;
    } else {
      const PathPoint& c2 = list[(i + 2) % length];
      const PathPoint& end = i + 3 < length ? list[i + 3] : list[length - 1];
      i += 3;
      addCubicAsQuads(r, cur, next, c2, end, s, left, top);
      cur = end;
    }
  }
}

template <typename Visit>
void walkText(GlyphAtlas& atlas, std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = base::decodeUtf8(text, pos);
    std::int64_t glyph = atlasGlyphIndex(atlas, cp);
    if (!visit(glyph, start, pos)) return;
  }
}

}  // namespace

std::int64_t glyphSizeKey(double size) {
  if (!(size > -1e6)) return size < 0 ? -1000000 : 0;  // NaN gives 0
  if (size > 1e6) return 1000000;
  return static_cast<std::int64_t>(std::round(size));
}

AtlasPagePtr newAtlasPage(std::int64_t side) {
  if (side < 1) throw base::RangeError("glyph atlas side must be positive");
  const std::int64_t largest = maxTextureSide();
  if (side > largest) throw base::RangeError("glyph atlas side exceeds the largest texture");
  auto p = std::make_shared<AtlasPage>();
  p->maxSide = largest;
  p->pixels.assign(base::checkedSizeMul(static_cast<std::size_t>(side), static_cast<std::size_t>(side)), 0);
  p->side = side;
  p->texture = newTexture(side, side, GL_R8, GL_RED, GL_UNSIGNED_BYTE, p->pixels.data(), true, true);
  return p;
}

void growPage(AtlasPage& page) {
  const std::int64_t old = page.side;
  const std::int64_t side = old * 2;
  base::Bytes grown(base::checkedSizeMul(static_cast<std::size_t>(side), static_cast<std::size_t>(side)), 0);
  for (std::int64_t row = 0; row < old; ++row) {
    std::memcpy(grown.data() + row * side, page.pixels.data() + row * old, static_cast<std::size_t>(old));
  }
  TexturePtr texture = newTexture(side, side, GL_R8, GL_RED, GL_UNSIGNED_BYTE, grown.data(), true, true);
  // Quads of this frame made before the growth still name the old texture
  // with the old coordinates: it goes once the frame has been drawn.
  retireTexture(std::move(page.texture));
  page.texture = std::move(texture);
  page.pixels = std::move(grown);
  page.side = side;
}

PageBox placeBitmap(AtlasPage& page, std::int64_t width, std::int64_t height, const std::uint8_t* coverage) {
  // A bitmap the page can never hold (wider than a row, or taller than the
  // largest page allowed) stays out of it instead of spilling over.
  if (width < 1 || height < 1 || width > page.side - 2 || height > page.maxSide - 2) return {};
  std::int64_t x = page.cursorX, y = page.cursorY, rowHeight = page.rowHeight;
  if (x + width + 1 > page.side) {
    x = 1;
    y += rowHeight + 1;
    rowHeight = 0;
  }
  while (y + height + 1 > page.side) {
    if (page.side * 2 > page.maxSide) return {};  // full
    growPage(page);
  }
  for (std::int64_t row = 0; row < height; ++row) {
    std::memcpy(page.pixels.data() + (y + row) * page.side + x, coverage + row * width,
                static_cast<std::size_t>(width));
  }
  updateTexture(*page.texture, x, y, width, height, coverage, GL_UNSIGNED_BYTE);
  page.cursorX = x + width + 1;
  page.cursorY = y;
  page.rowHeight = std::max(rowHeight, height);
  return PageBox{x, y, width, height};
}

GlyphAtlasPtr newGlyphAtlas(std::shared_ptr<codecs::Font> font, AtlasPagePtr page) {
  if (!font) throw base::ValueError("glyph atlas without a font");
  if (!page) throw base::ValueError("glyph atlas without a page");
  auto a = std::make_shared<GlyphAtlas>();
  a->font = std::move(font);
  a->width = a->height = page->side;
  a->page = std::move(page);
  a->glyphOfCodePoint.assign(kCachedCodePoints, -1);
  a->kerns = !a->font->kernPairs.empty() || !a->font->gposSubtables.empty();
  return a;
}

GlyphAtlasPtr newGlyphAtlas(std::shared_ptr<codecs::Font> font, std::int64_t side) {
  if (!font) throw base::ValueError("glyph atlas without a font");
  return newGlyphAtlas(std::move(font), newAtlasPage(side));
}

GlyphAtlasPtr newGlyphAtlasFromBytes(base::ByteView fontBytes, std::int64_t side) {
  return newGlyphAtlas(codecs::parseTrueType(fontBytes, 0), side);
}

void followPage(GlyphAtlas& atlas) {
  const std::int64_t side = atlas.page->side;
  if (atlas.width == side) return;
  // Sides are powers of two apart: the factor is exact.
  const float f = static_cast<float>(double(atlas.width) / double(side));
  for (auto& [key, g] : atlas.glyphs) {
    g.texLeft *= f;
    g.texTop *= f;
    g.texRight *= f;
    g.texBottom *= f;
  }
  atlas.width = atlas.height = side;
}

void growAtlas(GlyphAtlas& atlas) {
  growPage(*atlas.page);
  followPage(atlas);
}

AtlasGlyph rasterizeGlyph(GlyphAtlas& atlas, std::int64_t glyph, std::int64_t pixelSize) {
  AtlasGlyph e;
  e.glyph = static_cast<std::uint64_t>(glyph);
  // Read where the font caches it; the font outlives this call.
  const codecs::Outline& outline = codecs::glyphOutline(*atlas.font, glyph);
  const double s = double(pixelSize) / atlas.font->unitsPerEm;
  e.advance = outline.advance * s;
  if (outline.contours.empty()) return e;

  const double fl = std::floor(outline.xMin * s) - 1, fr = std::ceil(outline.xMax * s) + 1;
  const double ft = std::floor(-outline.yMax * s) - 1, fb = std::ceil(-outline.yMin * s) + 1;
  const double fw = fr - fl, fh = fb - ft;
  if (!(fw >= 1 && fw <= kMaxGlyphSide && fh >= 1 && fh <= kMaxGlyphSide)) return e;
  const auto left = static_cast<std::int64_t>(fl), top = static_cast<std::int64_t>(ft);
  const auto width = static_cast<std::int64_t>(fw), height = static_cast<std::int64_t>(fh);
  // Not worth rasterising what the page could never hold.
  if (width > atlas.page->side - 2 || height > atlas.page->maxSide - 2) return e;

  codecs::Rasterizer& r = atlas.cells;
  codecs::resetRasterizer(r, width, height);
  for (const auto& contour : outline.contours) traceContour(r, contour, s, double(left), double(top));
  // The mask is made in the cells' memory and copied straight into the page.
  const std::uint8_t* coverage = codecs::accumulateNonZeroInPlace(r, atlas.gamma);
  const PageBox box = placeBitmap(*atlas.page, width, height, coverage);
  if (r.acc.capacity() > kKeptCells) codecs::destroyRasterizer(r);
  followPage(atlas);
  if (box.width == 0) return e;  // the page cannot hold it: the glyph only advances the pen
  ++atlas.rasterizedCount;

  e.width = width;
  e.height = height;
  e.offsetX = double(left);
  e.offsetY = double(top);
  const double side = double(atlas.page->side);
  e.texLeft = static_cast<float>(double(box.x) / side);
  e.texTop = static_cast<float>(double(box.y) / side);
  e.texRight = static_cast<float>(double(box.x + width) / side);
  e.texBottom = static_cast<float>(double(box.y + height) / side);
  return e;
}

std::int64_t atlasGlyphIndexFully(GlyphAtlas& atlas, char32_t codePoint) {
  if (codePoint >= kCachedCodePoints || atlas.glyphOfCodePoint.size() != kCachedCodePoints) {
    return codecs::glyphIndex(*atlas.font, codePoint);
  }
  std::int32_t& slot = atlas.glyphOfCodePoint[codePoint];
  if (slot < 0) {
    const std::int64_t g = codecs::glyphIndex(*atlas.font, codePoint);
    if (g < 0 || g > 0x7fffffff) return g;
    slot = static_cast<std::int32_t>(g);
  }
  return slot;
}

namespace {

// Glyph ids beyond this are looked up in the table only.
constexpr std::int64_t kMaxSizedGlyph = 65536;

SizedGlyphs& sizedTable(GlyphAtlas& atlas, std::int64_t size) {
  if (atlas.lastSized < atlas.sized.size() && atlas.sized[atlas.lastSized].size == size) {
    return atlas.sized[atlas.lastSized];
  }
  for (std::size_t i = 0; i < atlas.sized.size(); ++i) {
    if (atlas.sized[i].size == size) {
      atlas.lastSized = i;
      return atlas.sized[i];
    }
  }
  atlas.sized.push_back(SizedGlyphs{size, {}});
  atlas.lastSized = atlas.sized.size() - 1;
  return atlas.sized.back();
}

}  // namespace

const AtlasGlyph& getGlyphFully(GlyphAtlas& atlas, std::int64_t glyph, std::int64_t pixelSize) {
  if (atlas.width != atlas.page->side) followPage(atlas);
  SizedGlyphs* table = nullptr;
  if (glyph >= 0 && glyph < kMaxSizedGlyph) {
    table = &sizedTable(atlas, pixelSize);
    const auto g = static_cast<std::size_t>(glyph);
    if (g < table->byGlyph.size() && table->byGlyph[g]) return *table->byGlyph[g];
  }
  GlyphKey key{glyph, pixelSize};
  auto it = atlas.glyphs.find(key);
  if (it == atlas.glyphs.end()) {
    AtlasGlyph e = rasterizeGlyph(atlas, glyph, pixelSize);
    it = atlas.glyphs.emplace(key, e).first;
  }
  if (table) {
    const auto g = static_cast<std::size_t>(glyph);
    if (g >= table->byGlyph.size()) table->byGlyph.resize(g + 1, nullptr);
    table->byGlyph[g] = &it->second;
  }
  return it->second;
}

double kerningPxFully(GlyphAtlas& atlas, std::int64_t left, std::int64_t right, double size) {
  return codecs::pairKerning(*atlas.font, left, right) * size / atlas.font->unitsPerEm;
}

double measureText(GlyphAtlas& atlas, std::string_view text, double size) {
  const std::int64_t key = glyphSizeKey(size);
  double width = 0;
  std::int64_t previous = 0;
  walkText(atlas, text, [&](std::int64_t glyph, std::size_t, std::size_t) {
    if (previous != 0) width += kerningPx(atlas, previous, glyph, size);
    width += getGlyph(atlas, glyph, key).advance;
    previous = glyph;
    return true;
  });
  return width;
}

std::size_t caretIndexAt(GlyphAtlas& atlas, std::string_view text, double size, double x) {
  const std::int64_t key = glyphSizeKey(size);
  double sum = 0;
  std::int64_t previous = 0;
  std::size_t result = text.size();
  walkText(atlas, text, [&](std::int64_t glyph, std::size_t start, std::size_t) {
    double w = getGlyph(atlas, glyph, key).advance;
    if (previous != 0) w += kerningPx(atlas, previous, glyph, size);
    if (x < sum + w / 2) {
      result = start;
      return false;
    }
    sum += w;
    previous = glyph;
    return true;
  });
  return result;
}

double ascentPx(const GlyphAtlas& atlas, double size) { return atlas.font->ascent * size / atlas.font->unitsPerEm; }
double descentPx(const GlyphAtlas& atlas, double size) {
  return atlas.font->descent * size / atlas.font->unitsPerEm;
}
double lineHeightPx(const GlyphAtlas& atlas, double size) {
  const auto& f = *atlas.font;
  return (f.ascent - f.descent + f.lineGap) * size / f.unitsPerEm;
}

}  // namespace qm::platform
