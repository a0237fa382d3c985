// Glyph atlases and text metrics on the built-in faces, without GL: bitmaps
// against FreeType's renderer, placement and growth, and measuring, caret
// placement and drawing agreeing glyph for glyph.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/glyphs.h"
#include "platform/render.h"

namespace qm::platform {
namespace {

std::string fontPath(const char* name) { return std::string(QM_SOURCE_DIR) + "/resources/fonts/" + name; }

class Glyphs : public ::testing::Test {
 protected:
  void SetUp() override {
    setHeadlessGl(true);
    bytes = base::readFileBytes(fontPath("IBMPlexSans-Regular.ttf"));
    atlas = newGlyphAtlasFromBytes(bytes, 1024);
    r = newRenderer();
    beginRenderFrame(*r, 800, 600);
  }
  void TearDown() override { setHeadlessGl(false); }

  std::int64_t glyphOf(char32_t c) { return codecs::glyphIndex(*atlas->font, c); }

  // The glyph quads a frame holds: (left x, glyph texture top) per quad.
  std::vector<float> quadLefts() const {
    std::vector<float> out;
    for (std::size_t i = 0; i < r->vertices.size(); i += 6) out.push_back(r->vertices[i].x);
    return out;
  }

  base::Bytes bytes;
  GlyphAtlasPtr atlas;
  RendererPtr r;
};

TEST_F(Glyphs, BitmapsMatchFreeTypeAndSitWhereItPlacesThem) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
  for (int size : {11, 13, 24, 57}) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)), 0);
    for (char32_t c : std::u32string(U"AgQ@&%jWy\u00e9\u20ac")) {
      const std::int64_t g = glyphOf(c);
      ASSERT_NE(g, 0);
      const AtlasGlyph& e = getGlyph(*atlas, g, size);
      ASSERT_EQ(FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
      const FT_Bitmap& bm = face->glyph->bitmap;
      // Ours carries one empty pixel of margin on every side of FreeType's box.
      EXPECT_EQ(e.width, std::int64_t(bm.width) + 2) << size << " U+" << std::hex << unsigned(c);
      EXPECT_EQ(e.height, std::int64_t(bm.rows) + 2) << size << " U+" << std::hex << unsigned(c);
      EXPECT_EQ(e.offsetX, face->glyph->bitmap_left - 1);
      EXPECT_EQ(e.offsetY, -face->glyph->bitmap_top - 1);
      EXPECT_NEAR(e.advance, double(face->glyph->linearHoriAdvance) / 65536.0, 1e-3);
      if (e.width != std::int64_t(bm.width) + 2 || e.height != std::int64_t(bm.rows) + 2) continue;
      const auto x0 = std::int64_t(std::lround(e.texLeft * atlas->width));
      const auto y0 = std::int64_t(std::lround(e.texTop * atlas->height));
      int worst = 0;
      long sum = 0, ink = 0;
      for (std::int64_t y = 0; y < e.height; ++y) {
        for (std::int64_t x = 0; x < e.width; ++x) {
          int ours = atlas->page->pixels[std::size_t((y0 + y) * atlas->width + x0 + x)];
          int theirs = 0;
          if (y >= 1 && x >= 1 && y - 1 < std::int64_t(bm.rows) && x - 1 < std::int64_t(bm.width)) {
            theirs = bm.buffer[(y - 1) * bm.pitch + (x - 1)];
          }
          worst = std::max(worst, std::abs(ours - theirs));
          sum += std::abs(ours - theirs);
          ink += theirs;
        }
      }
      // Our curves flatten to chords up to 0.29 pixel away (the rasteriser's
      // rule), FreeType's follow them closely: small glyphs differ at single
      // edge pixels, never by a shifted or missing stroke.
      EXPECT_LE(worst, 96) << size << " U+" << std::hex << unsigned(c);
      EXPECT_LT(double(sum) / double(ink), 0.10) << size << " U+" << std::hex << unsigned(c);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST_F(Glyphs, AtlasSidesMustBePositiveAndAddressable) {
  EXPECT_THROW(newGlyphAtlasFromBytes(bytes, 0), base::RangeError);
  EXPECT_THROW(newGlyphAtlasFromBytes(bytes, std::int64_t(1) << 20), base::RangeError);  // past any texture
  EXPECT_THROW(newGlyphAtlasFromBytes(bytes, std::int64_t(1) << 40), base::RangeError);
  base::Bytes notAFont(100, 7);
  EXPECT_THROW(newGlyphAtlasFromBytes(notAFont, 64), base::ValueError);
}

TEST_F(Glyphs, EmptyTextAndSpaces) {
  EXPECT_EQ(measureText(*atlas, "", 13), 0);
  EXPECT_EQ(caretIndexAt(*atlas, "", 13, 50), 0u);
  const AtlasGlyph& space = getGlyph(*atlas, glyphOf(' '), 13);
  EXPECT_EQ(space.width, 0);
  EXPECT_EQ(space.height, 0);
  EXPECT_GT(space.advance, 0);
  drawText(*r, *atlas, "a b", 10, 50, 13, black);
  EXPECT_EQ(r->vertices.size(), 12u);  // two glyph quads; the space only moves the pen
}

// The built-in faces carry no kern table, and the font services read GPOS
// kerning of CFF faces only, so kerning is checked on Debian's DejaVu Sans
// (fonts-dejavu-core), whose kern table pairs A and V.
GlyphAtlasPtr kernedAtlas() {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (access(path, R_OK) != 0) return nullptr;
  return newGlyphAtlasFromBytes(base::readFileBytes(path), 1024);
}

TEST_F(Glyphs, MeasureDrawAndKerningAgree) {
  atlas = kernedAtlas();
  if (!atlas) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const double size = 24;
  const std::int64_t a = glyphOf('A'), v = glyphOf('V');
  const double kern = kerningPx(*atlas, a, v, size);
  ASSERT_LT(kern, 0) << "the face kerns A and V";
  const double advA = getGlyph(*atlas, a, 24).advance, advV = getGlyph(*atlas, v, 24).advance;
  EXPECT_DOUBLE_EQ(measureText(*atlas, "AV", size), advA + kern + advV);

  const double drawn = drawText(*r, *atlas, "AV", 100, 50, size, black);
  EXPECT_DOUBLE_EQ(drawn, advA + kern + advV);
  auto lefts = quadLefts();
  ASSERT_EQ(lefts.size(), 2u);
  EXPECT_EQ(lefts[0], 100 + getGlyph(*atlas, a, 24).offsetX);
  EXPECT_EQ(lefts[1], std::round(100 + advA + kern) + getGlyph(*atlas, v, 24).offsetX);
  // A transparent colour draws nothing and still answers the advance.
  beginRenderFrame(*r, 800, 600);
  EXPECT_DOUBLE_EQ(drawText(*r, *atlas, "AV", 100, 50, size, withAlpha(black, 0)), drawn);
  EXPECT_TRUE(r->vertices.empty());
}

// Drawn text against the plain walk: every code point decoded, looked up in
// the font, kerned, placed and rounded by the full functions, replayed on a
// twin atlas so its small page grows at the same glyphs. Records agree byte
// for byte, as do the advances.
TEST_F(Glyphs, DrawnTextRecordsWhatThePlainWalkPlaces) {
  std::vector<base::Bytes> faces = {bytes};
  const char* kerned = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (access(kerned, R_OK) == 0) faces.push_back(base::readFileBytes(kerned));
  struct Case {
    const char* text;
    double x, baseline, size;
  } cases[] = {
      {"AVAV To Wa; fj", 100, 50, 24},
      {"caf\xC3\xA9 \xE2\x82\xAC" "12,50 \xE2\x80\x93 ok", -3.5, 10.5, 13},
      {"\xE2\x88\x91 \xE2\x8C\x98 \xF0\x9F\x98\x80 \xFF\xFE\xC3 end", 0.5, -2.5, 17.3},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1000000.5, 99.5, 31},
      {"Half pixels 0.5 1.5 2.5", 12.25, 40.49999999999999, 11.6},
  };
  for (const base::Bytes& face : faces) {
    // Small pages, so the longer texts grow them between their glyphs.
    auto drawn = newGlyphAtlasFromBytes(face, 64), plain = newGlyphAtlasFromBytes(face, 64);
    std::size_t textures = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      beginRenderFrame(*r, 800, 600);
      const Color colour = rgba(0.2, 0.4, 0.6, 0.8);
      const double advance = drawText(*r, *drawn, c.text, c.x, c.baseline, c.size, colour);

      std::vector<QuadRecord> want;
      const std::string_view text = c.text;
      const std::int64_t key = glyphSizeKey(c.size);
      const double baseline = std::round(c.baseline);
      double pen = c.x;
      std::int64_t previous = 0;
      for (std::size_t pos = 0; pos < text.size();) {
        const std::int64_t glyph = codecs::glyphIndex(*plain->font, base::decodeUtf8(text, pos));
        if (previous != 0) pen += plain->kerns ? kerningPxFully(*plain, previous, glyph, c.size) : 0.0;
        const AtlasGlyph& e = getGlyphFully(*plain, glyph, key);
        if (e.width > 0 && e.height > 0) {
          const double gx = std::round(pen) + e.offsetX, gy = baseline + e.offsetY;
          QuadRecord q{};
          q.x0 = float(gx);
          q.y0 = float(gy);
          q.x1 = float(gx + double(e.width));
          q.y1 = float(gy + double(e.height));
          q.u0 = e.texLeft;
          q.v0 = e.texTop;
          q.u1 = e.texRight;
          q.v1 = e.texBottom;
          q.r = packChannel(colour.r);
          q.g = packChannel(colour.g);
          q.b = packChannel(colour.b);
          q.a = packChannel(colour.a);
          q.shape = float(modeGlyph);
          q.clip = PixelBox{};
          want.push_back(q);
        }
        pen += e.advance;
        previous = glyph;
      }
      const double wantAdvance = pen - c.x;
      EXPECT_EQ(std::memcmp(&advance, &wantAdvance, sizeof advance), 0) << advance << " " << wantAdvance;
      ASSERT_EQ(r->recorded.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(std::memcmp(&r->recorded[i], &want[i], sizeof(QuadRecord)), 0)
            << "glyph quad " << i << ": x " << r->recorded[i].x0 << " vs " << want[i].x0 << ", u "
            << r->recorded[i].u0 << " vs " << want[i].u0;
      }
      EXPECT_EQ(drawn->page->side, plain->page->side);
      EXPECT_EQ(r->layers[0].batches.back().texture, drawn->page->texture->id);
      // The batches hold the records end to end, split where the page grew
      // and its texture was replaced.
      std::int64_t next = 0;
      for (const Batch& b : r->layers[0].batches) {
        if (b.count == 0) continue;
        EXPECT_EQ(b.first, next);
        EXPECT_EQ(b.record * 6, b.first);
        next += b.count;
      }
      EXPECT_EQ(next, std::int64_t(want.size()) * 6);
      EXPECT_EQ(r->vertices.count, next);
      textures += r->layers[0].batches.size();
    }
    EXPECT_GT(drawn->page->side, 64) << "the page grew while the texts were drawn";
    EXPECT_GT(textures, std::size(cases)) << "a text was split between two textures";
  }
}

TEST_F(Glyphs, FractionalSizesShareBitmapsButKernExactly) {
  atlas = kernedAtlas();
  if (!atlas) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const double w1 = measureText(*atlas, "AVAV", 12.4), w2 = measureText(*atlas, "AVAV", 11.6);
  for (const auto& [key, e] : atlas->glyphs) EXPECT_EQ(key.size, 12);
  const double adv = 2 * (getGlyph(*atlas, glyphOf('A'), 12).advance + getGlyph(*atlas, glyphOf('V'), 12).advance);
  const std::int64_t a = glyphOf('A'), v = glyphOf('V');
  EXPECT_DOUBLE_EQ(w1 - adv, 2 * kerningPx(*atlas, a, v, 12.4) + kerningPx(*atlas, v, a, 12.4));
  EXPECT_DOUBLE_EQ(w2 - adv, 2 * kerningPx(*atlas, a, v, 11.6) + kerningPx(*atlas, v, a, 11.6));
  EXPECT_NE(w1, w2);
  const auto made = atlas->rasterizedCount;
  measureText(*atlas, "AVAV", 12.0);
  EXPECT_EQ(atlas->rasterizedCount, made);  // every pair rasterised once
}

TEST_F(Glyphs, IllFormedUtf8DecodesAsTheEditorStepsThroughIt) {
  const double fffd = measureText(*atlas, "\xEF\xBF\xBD", 13);
  ASSERT_GT(fffd, 0);
  EXPECT_DOUBLE_EQ(measureText(*atlas, "\xE2", 13), fffd);
  EXPECT_DOUBLE_EQ(measureText(*atlas, "\x80", 13), fffd);
  // A truncated sequence never swallows the byte that ends it.
  EXPECT_DOUBLE_EQ(measureText(*atlas, "\xE2(", 13), measureText(*atlas, "\xEF\xBF\xBD(", 13));
  EXPECT_DOUBLE_EQ(measureText(*atlas, "\xE2\x82(", 13), measureText(*atlas, "\xEF\xBF\xBD(", 13));

  // Every caret position a click can give is one of the editor's steps, and
  // every step is reachable by clicking.
  const std::string texts[] = {"plain text", "caf\xC3\xA9 \xE2\x82\xAC 5", "a\xE2\x82" "b\x80" "c\xF0\x9F",
                               "\xC0\xAF x \xED\xA0\x80 y \xF4\x90\x80\x80"};
  for (const auto& t : texts) {
    std::set<std::size_t> steps{0};
    for (std::size_t p = 0; p < t.size();) {
      p = base::utf8Next(t, p);
      steps.insert(p);
    }
    std::set<std::size_t> clicked;
    const double width = measureText(*atlas, t, 13);
    for (double x = -5; x <= width + 5; x += 0.25) clicked.insert(caretIndexAt(*atlas, t, 13, x));
    EXPECT_EQ(clicked, steps) << t;
  }
}

TEST_F(Glyphs, CaretSplitsEachCharacterAtItsMiddle) {
  const std::string t = "AVo";
  const double size = 20;
  double sum = 0;
  std::int64_t previous = 0;
  std::size_t index = 0;
  for (char c : t) {
    const std::int64_t g = glyphOf(static_cast<unsigned char>(c));
    double w = getGlyph(*atlas, g, 20).advance + (previous ? kerningPx(*atlas, previous, g, size) : 0);
    EXPECT_EQ(caretIndexAt(*atlas, t, size, sum + w / 2 - 1e-9), index);
    EXPECT_EQ(caretIndexAt(*atlas, t, size, sum + w / 2), index + 1);  // exactly the middle goes right
    sum += w;
    previous = g;
    ++index;
  }
  EXPECT_EQ(caretIndexAt(*atlas, t, size, 1e9), t.size());
  EXPECT_EQ(caretIndexAt(*atlas, t, size, -1e9), 0u);
  // The caret after the whole text sits where the drawn text ends.
  EXPECT_DOUBLE_EQ(sum, drawText(*r, *atlas, t, 0, 40, size, black));
}

TEST_F(Glyphs, CenteredTextEndsAtTheRightEdge) {
  const Rect box{50, 20, 300, 40};
  drawTextCentered(*r, *atlas, "Total", box, 16, black, 1.0);
  ASSERT_EQ(r->vertices.size(), 30u);
  const Vertex& last = r->vertices[r->vertices.size() - 5];  // top-right corner of the last quad
  const AtlasGlyph& t = getGlyph(*atlas, glyphOf('l'), 16);
  // The glyph's right side bearing and its margin stay between ink and edge.
  EXPECT_NEAR(last.x, 350, t.advance);
  EXPECT_LE(last.x, 350 + 2);
  // Vertically centred: the baseline sits half the free height below the top plus the ascent.
  const double asc = ascentPx(*atlas, 16), desc = descentPx(*atlas, 16);
  EXPECT_LT(desc, 0);
  EXPECT_DOUBLE_EQ(lineHeightPx(*atlas, 16), (atlas->font->ascent - atlas->font->descent + atlas->font->lineGap) * 16 /
                                                 atlas->font->unitsPerEm);
  const double baseline = 20 + (40 - (asc - desc)) / 2 + asc;
  const AtlasGlyph& T = getGlyph(*atlas, glyphOf('T'), 16);
  EXPECT_EQ(r->vertices[0].y, std::round(baseline) + T.offsetY);
}

TEST_F(Glyphs, GrowingKeepsEveryEntryOnItsPixels) {
  auto small = newGlyphAtlasFromBytes(bytes, 64);
  struct Seen {
    std::int64_t glyph;
    base::Bytes pixels;
  };
  std::vector<Seen> seen;
  auto cut = [&](const AtlasGlyph& e) {
    base::Bytes out;
    const auto x0 = std::int64_t(std::lround(double(e.texLeft) * double(small->width)));
    const auto y0 = std::int64_t(std::lround(double(e.texTop) * double(small->height)));
    EXPECT_EQ(std::lround(double(e.texRight) * double(small->width)) - x0, e.width);
    for (std::int64_t y = 0; y < e.height; ++y)
      for (std::int64_t x = 0; x < e.width; ++x)
        out.push_back(small->page->pixels[std::size_t((y0 + y) * small->width + x0 + x)]);
    return out;
  };
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (char c : letters) {
    const std::int64_t g = glyphOf(static_cast<unsigned char>(c));
    const auto before = small->width;
    const AtlasGlyph& e = getGlyph(*small, g, 18);
    ASSERT_GT(e.width, 0);
    seen.push_back({g, cut(e)});
    if (small->width != before) {
      EXPECT_EQ(small->width, before * 2);
      EXPECT_EQ(small->page->pixels.size(), std::size_t(small->width * small->width));
    }
  }
  EXPECT_GE(small->width, 128);
  for (const auto& s : seen) EXPECT_EQ(cut(getGlyph(*small, s.glyph, 18)), s.pixels) << s.glyph;
  // Glyphs never touch each other or the top and left edges.
  for (std::int64_t x = 0; x < small->width; ++x) EXPECT_EQ(small->page->pixels[std::size_t(x)], 0);
  for (std::int64_t y = 0; y < small->height; ++y) EXPECT_EQ(small->page->pixels[std::size_t(y * small->width)], 0);
}

// Two faces filling one page: whichever of them grows it, every glyph of both
// keeps addressing its own pixels, and no two glyphs share a pixel.
TEST_F(Glyphs, FacesSharingAPageKeepTheirGlyphsThroughItsGrowth) {
  auto page = newAtlasPage(64);
  auto regular = newGlyphAtlas(atlas->font, page);
  auto bold = newGlyphAtlas(codecs::parseTrueType(base::readFileBytes(fontPath("IBMPlexSans-Bold.ttf")), 0), page);
  struct Seen {
    GlyphAtlas* owner;
    std::int64_t glyph;
    base::Bytes pixels;
  };
  std::vector<Seen> seen;
  auto box = [](const GlyphAtlas& a, const AtlasGlyph& e) {
    const auto x0 = std::int64_t(std::lround(double(e.texLeft) * double(a.width)));
    const auto y0 = std::int64_t(std::lround(double(e.texTop) * double(a.height)));
    return PageBox{x0, y0, e.width, e.height};
  };
  auto cut = [&](const GlyphAtlas& a, const AtlasGlyph& e) {
    EXPECT_EQ(a.width, page->side);
    const PageBox b = box(a, e);
    base::Bytes out;
    for (std::int64_t y = 0; y < b.height; ++y)
      for (std::int64_t x = 0; x < b.width; ++x)
        out.push_back(page->pixels[std::size_t((b.y + y) * page->side + b.x + x)]);
    return out;
  };
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij")) {
    const std::int64_t g = glyphOf(static_cast<unsigned char>(c));
    for (GlyphAtlas* a : {regular.get(), bold.get()}) {
      const AtlasGlyph& e = getGlyph(*a, g, 17);
      ASSERT_GT(e.width, 0);
      seen.push_back({a, g, cut(*a, e)});
    }
  }
  EXPECT_GE(page->side, 256);
  EXPECT_EQ(regular->rasterizedCount + bold->rasterizedCount, std::int64_t(seen.size()));
  // Grown once more through one face, with nothing new to place in the other.
  growAtlas(*bold);
  std::vector<PageBox> boxes;
  for (const auto& s : seen) {
    const AtlasGlyph& e = getGlyph(*s.owner, s.glyph, 17);
    EXPECT_EQ(cut(*s.owner, e), s.pixels) << s.glyph;
    boxes.push_back(box(*s.owner, e));
  }
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const PageBox& a = boxes[i];
      const PageBox& b = boxes[j];
      // With its margin of one pixel to the right and below, no box meets another.
      EXPECT_FALSE(a.x < b.x + b.width + 1 && b.x < a.x + a.width + 1 && a.y < b.y + b.height + 1 &&
                   b.y < a.y + a.height + 1)
          << i << " " << j;
    }
  // Text of both faces names the one texture.
  drawText(*r, *regular, "Ab", 0, 30, 17, black);
  drawText(*r, *bold, "Ab", 40, 30, 17, black);
  EXPECT_EQ(r->layers[0].batches.size(), 1u);
  EXPECT_EQ(r->layers[0].batches[0].texture, page->texture->id);
}

TEST_F(Glyphs, GlyphsTooWideOrTooLargeStayOutOfTheAtlas) {
  // A 40-pixel W is wider than a 32-pixel atlas's row: kept out, pen still advances.
  auto tiny = newGlyphAtlasFromBytes(bytes, 32);
  const AtlasGlyph& w = getGlyph(*tiny, glyphOf('W'), 40);
  EXPECT_EQ(w.width, 0);
  EXPECT_EQ(w.height, 0);
  EXPECT_GT(w.advance, 20);
  EXPECT_EQ(tiny->width, 32);
  for (auto b : tiny->page->pixels) ASSERT_EQ(b, 0);
  EXPECT_EQ(drawText(*r, *tiny, "W", 0, 40, 40, black), w.advance);
  EXPECT_TRUE(r->vertices.empty());

  // The atlas stops growing at the largest texture the context accepts.
  auto capped = newGlyphAtlasFromBytes(bytes, 64);
  capped->page->maxSide = 128;
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) getGlyph(*capped, glyphOf(static_cast<unsigned char>(c)), 30);
  EXPECT_EQ(capped->width, 128);
  EXPECT_EQ(capped->page->pixels.size(), 128u * 128u);
  EXPECT_EQ(getGlyph(*capped, glyphOf('Z'), 30).width, 0);  // did not fit any more
  EXPECT_GT(getGlyph(*capped, glyphOf('A'), 30).width, 0);

  // Beyond 4096 pixels nothing is drawn at all, and absurd sizes do not fail.
  const AtlasGlyph& huge = getGlyph(*atlas, glyphOf('H'), 6000);
  EXPECT_EQ(huge.width, 0);
  EXPECT_GT(huge.advance, 1000);
  EXPECT_NO_THROW(measureText(*atlas, "H", std::nan("")));
  EXPECT_NO_THROW(measureText(*atlas, "H", 1e300));
  EXPECT_NO_THROW(measureText(*atlas, "H", -30));
}

TEST_F(Glyphs, CubicOutlinesOfCffFacesMatchFreeType) {
  // The built-in faces are all TrueType; Debian's Cantarell (fonts-cantarell)
  // carries CFF outlines, whose cubics go through the quadratic approximation.
  const std::string path = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "fonts-cantarell is not installed";
  base::Bytes cffBytes = base::readFileBytes(path);
  auto other = newGlyphAtlasFromBytes(cffBytes, 256);
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, cffBytes.data(), FT_Long(cffBytes.size()), 0, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 40), 0);
  for (char32_t c : std::u32string(U"OgS&")) {
    const std::int64_t g = codecs::glyphIndex(*other->font, c);
    const AtlasGlyph& e = getGlyph(*other, g, 40);
    ASSERT_EQ(FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    // FreeType boxes CFF glyphs by their curves' extremes, ours by all points;
    // compare the ink where both put it.
    const auto x0 = std::int64_t(std::lround(e.texLeft * other->width));
    const auto y0 = std::int64_t(std::lround(e.texTop * other->height));
    const std::int64_t dx = face->glyph->bitmap_left - std::int64_t(e.offsetX);
    const std::int64_t dy = -face->glyph->bitmap_top - std::int64_t(e.offsetY);
    ASSERT_GE(dx, 0);
    ASSERT_GE(dy, 0);
    long sum = 0, ink = 0;
    for (std::int64_t y = 0; y < std::int64_t(bm.rows); ++y) {
      for (std::int64_t x = 0; x < std::int64_t(bm.width); ++x) {
        int theirs = bm.buffer[y * bm.pitch + x];
        int ours = other->page->pixels[std::size_t((y0 + dy + y) * other->width + x0 + dx + x)];
        sum += std::abs(ours - theirs);
        ink += theirs;
      }
    }
    EXPECT_LT(double(sum) / double(ink), 0.02) << "U+" << std::hex << unsigned(c);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace qm::platform
