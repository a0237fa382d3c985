// The outline rasteriser against FreeType's unhinted rendering, the control
// for glyphs and cubic shapes (the Windows build has no FreeType to link).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "codecs/raster.h"
#include "codecs/ttf.h"

namespace qm::codecs {
namespace {

using base::Bytes;

struct FeedPoint {
  double x, y;
};

// ---------------------------------------------------------------------------
// FreeType's unhinted rendering as the control. Its smooth renderer is an
// exact-area rasteriser too (gamma 1), so two checks:
// - glyphs first flattened to polygons on FreeType's 1/64 pixel grid, given to
//   both renderers as the same line segments: the masks agree to rounding;
// - glyphs as curves: the masks differ only where the flattening differs. Our
//   quadratics use n = ceil(sqrt(sqrt(3 dd) / 2)) pieces, whose chords stray
//   up to 1 / (2 sqrt 3) ~ 0.29 pixel from the curve (~74 levels at one
//   pixel), so that bounds the worst pixel; the mean stays small.

struct FtLib {
  FT_Library lib = nullptr;
  FtLib() { FT_Init_FreeType(&lib); }
  ~FtLib() { FT_Done_FreeType(lib); }
};

// Walks an outline (26.6 pixels, y up) into our rasteriser with the mask's
// top left corner at pixel (left, top). With `polygon` set, curves are cut
// into our own pieces with their points snapped to 1/64 pixel, and the same
// points are collected as an all-line outline for FreeType.
struct Feed {
  Rasterizer* r;
  double left, top;
  bool polygon = false;
  double curX = 0, curY = 0;  // in 26.6 units when polygon is set
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;

  FeedPoint map(double x, double y) const { return {x / 64.0 - left, top - y / 64.0}; }
  void lineTo(double x, double y) {
    if (polygon) {
      x = std::round(x);
      y = std::round(y);
      points.push_back({static_cast<FT_Pos>(x), static_cast<FT_Pos>(y)});
      tags.push_back(FT_CURVE_TAG_ON);
    }
    FeedPoint a = map(curX, curY), b = map(x, y);
    addLine(*r, a.x, a.y, b.x, b.y);
    curX = x;
    curY = y;
  }
  void moveTo(double x, double y) {
    closeContour();
    curX = x;
    curY = y;
    if (polygon) {
      points.push_back({static_cast<FT_Pos>(x), static_cast<FT_Pos>(y)});
      tags.push_back(FT_CURVE_TAG_ON);
    }
  }
  void closeContour() {
    if (polygon && !points.empty() && (ends.empty() || ends.back() != short(points.size() - 1)))
      ends.push_back(static_cast<short>(points.size() - 1));
  }
};

int ftMove(const FT_Vector* to, void* user) {
  static_cast<Feed*>(user)->moveTo(to->x, to->y);
  return 0;
}
int ftLine(const FT_Vector* to, void* user) {
  static_cast<Feed*>(user)->lineTo(to->x, to->y);
  return 0;
}
int ftConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* f = static_cast<Feed*>(user);
  if (f->polygon) {
    const double x0 = f->curX, y0 = f->curY;
    const double ex = (x0 - 2.0 * c->x + to->x) / 64, ey = (y0 - 2.0 * c->y + to->y) / 64;
    const double dd = ex * ex + ey * ey;
    const int n = dd < 0.333 ? 1 : std::clamp(static_cast<int>(std::ceil(std::sqrt(std::sqrt(3 * dd) / 2))), 1, 32);
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / n, u = 1 - t;
      f->lineTo(u * u * x0 + 2 * u * t * c->x + t * t * to->x, u * u * y0 + 2 * u * t * c->y + t * t * to->y);
    }
    return 0;
  }
  FeedPoint a = f->map(f->curX, f->curY), q = f->map(c->x, c->y), b = f->map(to->x, to->y);
  addQuad(*f->r, a.x, a.y, q.x, q.y, b.x, b.y);
  f->curX = to->x;
  f->curY = to->y;
  return 0;
}
int ftCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* f = static_cast<Feed*>(user);
  FeedPoint a = f->map(f->curX, f->curY), p = f->map(c1->x, c1->y), q = f->map(c2->x, c2->y), b = f->map(to->x, to->y);
  addCubic(*f->r, a.x, a.y, p.x, p.y, q.x, q.y, b.x, b.y);
  f->curX = to->x;
  f->curY = to->y;
  return 0;
}

Bytes rasteriseOutline(FT_Outline* outline, int w, int h, double left, double top, bool evenOdd,
                       Feed* polygon = nullptr) {
  Rasterizer r = newRasterizer(w, h);
  Feed local{};
  Feed& feed = polygon ? *polygon : local;
  feed.r = &r;
  feed.left = left;
  feed.top = top;
  FT_Outline_Funcs funcs{ftMove, ftLine, ftConic, ftCubic, 0, 0};
  EXPECT_EQ(FT_Outline_Decompose(outline, &funcs, &feed), 0);
  feed.closeContour();
  // Decomposition closes every contour itself.
  return evenOdd ? accumulateEvenOdd(r) : accumulateNonZero(r);
}

struct DiffStats {
  int maxDiff = 0;
  double sumDiff = 0, inkOurs = 0, inkRef = 0;
  std::size_t pixels = 0;
  void add(const Bytes& a, const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const int d = std::abs(int(a[i]) - int(b[i]));
      maxDiff = std::max(maxDiff, d);
      sumDiff += d;
      inkOurs += a[i];
      inkRef += b[i];
    }
    pixels += n;
  }
  double mean() const { return pixels ? sumDiff / pixels : 0; }
};

std::vector<std::uint8_t> renderWithFreeType(FT_Library lib, FT_Outline* outline, int w, int h) {
  std::vector<std::uint8_t> ref(static_cast<std::size_t>(w) * h);
  FT_Bitmap bm{};
  bm.rows = h;
  bm.width = w;
  bm.pitch = w;
  bm.buffer = ref.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  EXPECT_EQ(FT_Outline_Get_Bitmap(lib, outline, &bm), 0);
  return ref;
}

std::string fontPath(const char* file) { return std::string(QM_SOURCE_DIR) + "/resources/fonts/" + file; }

const char* const kFaces[] = {"IBMPlexSans-Regular.ttf", "IBMPlexSans-Bold.ttf", "IBMPlexMono-Regular.ttf"};
const int kSizes[] = {9, 16, 24, 48, 120};
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

TEST(RasterVsFreeType, GlyphsFlattenedToPolygonsAgreeToRounding) {
  FtLib ft;
  for (const char* file : kFaces) {
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(ft.lib, fontPath(file).c_str(), 0, &face), 0) << file;
    for (int px : kSizes) {
      FT_Set_Pixel_Sizes(face, 0, px);
      DiffStats stats;
      for (FT_ULong ch = 33; ch < 127; ++ch) {
        ASSERT_EQ(FT_Load_Char(face, ch, kLoadFlags), 0);
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        const int left = static_cast<int>(std::floor(box.xMin / 64.0)) - 1;
        const int bottom = static_cast<int>(std::floor(box.yMin / 64.0)) - 1;
        const int w = static_cast<int>(std::ceil(box.xMax / 64.0)) + 1 - left;
        const int h = static_cast<int>(std::ceil(box.yMax / 64.0)) + 1 - bottom;
        Feed poly{};
        poly.polygon = true;
        Bytes ours = rasteriseOutline(&face->glyph->outline, w, h, left, bottom + h, false, &poly);
        FT_Outline outline{};
        outline.n_contours = static_cast<short>(poly.ends.size());
        outline.n_points = static_cast<short>(poly.points.size());
        outline.points = poly.points.data();
        outline.tags = poly.tags.data();
        outline.contours = poly.ends.data();
        FT_Outline_Translate(&outline, -left * 64, -bottom * 64);
        auto ref = renderWithFreeType(ft.lib, &outline, w, h);
        DiffStats one;
        one.add(ours, ref.data(), ref.size());
        EXPECT_LE(one.maxDiff, 2) << file << " " << px << "px '" << char(ch) << "'";
        stats.add(ours, ref.data(), ref.size());
      }
      EXPECT_LE(stats.mean(), 0.25) << file << " " << px << "px";
    }
    FT_Done_Face(face);
  }
}

TEST(RasterVsFreeType, GlyphMasksCloseToUnhintedRendering) {
  FtLib ft;
  for (const char* file : kFaces) {
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(ft.lib, fontPath(file).c_str(), 0, &face), 0) << file;
    for (int px : kSizes) {
      FT_Set_Pixel_Sizes(face, 0, px);
      DiffStats stats;
      for (FT_ULong ch = 33; ch < 127; ++ch) {
        ASSERT_EQ(FT_Load_Char(face, ch, kLoadFlags), 0);
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int w = bm.width, h = bm.rows, left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
        std::vector<std::uint8_t> ref;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ref.push_back(bm.buffer[y * bm.pitch + x]);
        ASSERT_EQ(FT_Load_Char(face, ch, kLoadFlags), 0);
        Bytes ours = rasteriseOutline(&face->glyph->outline, w, h, left, top, false);
        DiffStats one;
        one.add(ours, ref.data(), ref.size());
        EXPECT_LE(one.maxDiff, 82) << file << " " << px << "px '" << char(ch) << "'";
        stats.add(ours, ref.data(), ref.size());
      }
      EXPECT_LE(stats.mean(), 2.5) << file << " " << px << "px";
      // Chords lie inside convex arcs, so we lose a little ink; not much.
      EXPECT_NEAR(stats.inkOurs / stats.inkRef, 1.0, 0.03) << file << " " << px << "px";
    }
    FT_Done_Face(face);
  }
}

// The whole road of a glyph: our font reader's outline (TrueType quadratics,
// CFF cubics), scaled and flipped into a mask as the glyph atlas does, against
// FreeType's unhinted rendering of the same glyph. Same tolerance as above.
void walkOutline(Rasterizer& r, const Outline& o, double scale, double left, double top) {
  auto px = [&](const OutlinePoint& p) { return FeedPoint{p.x * scale - left, top - p.y * scale}; };
  for (const Contour& c : o.contours) {
    const std::size_t n = c.size();
    if (n < 2) continue;
    // Start at an on-curve point, or at the midpoint of two quadratic controls.
    std::size_t first = 0;
    while (first < n && !c[first].onCurve) ++first;
    FeedPoint start;
    std::size_t i;
    if (first < n) {
      start = px(c[first]);
      i = first + 1;
    } else {
      const FeedPoint a = px(c[0]), b = px(c[1]);
      start = {(a.x + b.x) / 2, (a.y + b.y) / 2};
      first = 0;
      i = 1;
    }
    FeedPoint cur = start;
    std::vector<OutlinePoint> pending;
    for (std::size_t k = 0; k <= n; ++k, ++i) {
      const OutlinePoint& p = c[i % n];
      const bool closing = k == n;
      if (p.onCurve || closing) {
        const FeedPoint end = closing ? start : px(p);
        if (pending.empty()) {
          addLine(r, cur.x, cur.y, end.x, end.y);
        } else if (pending.size() == 2 && pending[0].cubic) {
          const FeedPoint a = px(pending[0]), b = px(pending[1]);
          addCubic(r, cur.x, cur.y, a.x, a.y, b.x, b.y, end.x, end.y);
        } else {
          for (std::size_t q = 0; q < pending.size(); ++q) {
            const FeedPoint ctl = px(pending[q]);
            FeedPoint to = end;
            if (q + 1 < pending.size()) {
              const FeedPoint nx = px(pending[q + 1]);
              to = {(ctl.x + nx.x) / 2, (ctl.y + nx.y) / 2};
            }
            addQuad(r, cur.x, cur.y, ctl.x, ctl.y, to.x, to.y);
            cur = to;
          }
        }
        cur = end;
        pending.clear();
        if (closing) break;
      } else {
        pending.push_back(p);
      }
    }
  }
}

TEST(RasterVsFreeType, GlyphsFromOurFontReader) {
  FtLib ft;
  const std::string files[] = {fontPath("IBMPlexSans-Regular.ttf"), "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"};
  for (const std::string& file : files) {
    ASSERT_TRUE(base::fileExists(file)) << file << " (tools/install-deps installs it)";
    const Bytes bytes = base::readFileBytes(file);
    auto font = parseTrueType(bytes);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(ft.lib, file.c_str(), 0, &face), 0) << file;
    for (int px : {16, 24, 48}) {
      FT_Set_Pixel_Sizes(face, 0, px);
      DiffStats stats;
      for (FT_ULong ch = 33; ch < 127; ++ch) {
        ASSERT_EQ(FT_Load_Char(face, ch, kLoadFlags), 0);
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int w = bm.width, h = bm.rows;
        std::vector<std::uint8_t> ref;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ref.push_back(bm.buffer[y * bm.pitch + x]);
        Rasterizer r = newRasterizer(w, h);
        walkOutline(r, glyphOutline(*font, glyphIndex(*font, ch)), px / font->unitsPerEm, face->glyph->bitmap_left,
                    face->glyph->bitmap_top);
        const Bytes ours = accumulateNonZero(r);
        DiffStats one;
        one.add(ours, ref.data(), ref.size());
        EXPECT_LE(one.maxDiff, 82) << file << " " << px << "px '" << char(ch) << "'";
        stats.add(ours, ref.data(), ref.size());
      }
      EXPECT_LE(stats.mean(), 2.5) << file << " " << px << "px";
      EXPECT_NEAR(stats.inkOurs / stats.inkRef, 1.0, 0.03) << file << " " << px << "px";
    }
    FT_Done_Face(face);
  }
}

// Random closed cubic contours, nonzero and even-odd, against FreeType's
// renderer given the same outline. Cubics are always 16 pieces, fine enough
// for these 48-pixel shapes.
TEST(RasterVsFreeType, RandomCubicShapes) {
  FtLib ft;
  std::mt19937 rng(5);
  const int w = 48, h = 48;
  DiffStats stats;
  for (int k = 0; k < 200; ++k) {
    const int segments = 2 + static_cast<int>(rng() % 4);
    std::vector<FT_Vector> pts;
    std::vector<char> tags;
    auto coord = [&] { return static_cast<FT_Pos>(rng() % (w * 64 + 1)); };
    for (int s = 0; s < segments; ++s) {
      pts.push_back({coord(), coord()});
      tags.push_back(FT_CURVE_TAG_ON);
      for (int c = 0; c < 2; ++c) {
        pts.push_back({coord(), coord()});
        tags.push_back(FT_CURVE_TAG_CUBIC);
      }
    }
    short last = static_cast<short>(pts.size() - 1);
    const bool evenOdd = k % 2;
    FT_Outline outline{};
    outline.n_contours = 1;
    outline.n_points = static_cast<short>(pts.size());
    outline.points = pts.data();
    outline.tags = tags.data();
    outline.contours = &last;
    outline.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    auto ref = renderWithFreeType(ft.lib, &outline, w, h);
    Bytes ours = rasteriseOutline(&outline, w, h, 0, h, evenOdd);
    DiffStats one;
    one.add(ours, ref.data(), ref.size());
    EXPECT_LE(one.maxDiff, 48) << "shape " << k;
    stats.add(ours, ref.data(), ref.size());
  }
  EXPECT_LE(stats.mean(), 0.5);
}

}  // namespace
}  // namespace qm::codecs
