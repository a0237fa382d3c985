// The named icons: their path data, their pictures against rsvg-convert, and
// the texture cache and quads of drawNamedIcon without GL.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "base/files.h"
#include "codecs/png.h"
#include "platform/icons.h"

namespace qm::platform {
namespace {

class Icons : public ::testing::Test {
 protected:
  void SetUp() override {
    setHeadlessGl(true);
    releaseIconCache();
    r = newRenderer();
    beginRenderFrame(*r, 800, 600);
  }
  void TearDown() override {
    releaseIconCache();
    setHeadlessGl(false);
  }
  RendererPtr r;
};

TEST(IconTable, SeventyNamesInOrderWithOnlyTheAllowedCommands) {
  const auto& table = namedIconPaths();
  const std::string allowed = "MmLlHhVvCcSsZz";
  std::set<std::string> names;
  std::size_t total = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    names.insert(std::string(table[i].name));
    if (i > 0) {
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
    for (char c : table[i].path) {
      if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') {
        EXPECT_NE(allowed.find(c), std::string::npos) << table[i].name << " uses " << c;
      }
    }
    total += table[i].path.size();
  }
  EXPECT_EQ(names.size(), 70u);
  for (const char* n : {"add", "eye", "eye_off", "settings", "warning", "wallet", "sync_done", "tour", "recur"})
    EXPECT_TRUE(names.count(n)) << n;
  EXPECT_EQ(namedIconPath("add"), "M19 13h-6v6h-2v-6H5v-2h6V5h2v6h6v2z");
  EXPECT_EQ(namedIconPath("check"), "M9 16.17 4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z");
  EXPECT_EQ(namedIconPath("no_such_icon"), "");
  EXPECT_LT(total, 16000u);
}

// Each icon's coverage beside rsvg-convert's rendering of the same path,
// filled by the nonzero rule, at 48 pixels.
TEST(IconTable, PicturesMatchRsvgConvert) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "librsvg2-bin is not installed";
  char dirTemplate[] = "/tmp/qm_icons_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const int size = 48;
  for (const auto& icon : namedIconPaths()) {
    const std::string svg = dir + "/icon.svg", png = dir + "/icon.png";
    {
      std::ofstream out(svg);
      out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
          << "<path fill-rule=\"nonzero\" d=\"" << icon.path << "\"/></svg>";
    }
    const std::string cmd = "/usr/bin/rsvg-convert -w 48 -h 48 -o " + png + " " + svg;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << icon.name;
    auto theirs = codecs::decodePng(base::readFileBytes(png));
    ASSERT_EQ(theirs->width, size);
    base::Bytes ours = rasterizeNamedIcon(icon.name, size);
    ASSERT_EQ(ours.size(), std::size_t(size * size));
    long diff = 0, ink = 0;
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const int t = theirs->pixels[i * 4 + 3];
      diff += std::abs(int(ours[i]) - t);
      ink += t;
      worst = std::max(worst, std::abs(int(ours[i]) - t));
    }
    EXPECT_GT(ink, 255 * 30) << icon.name << " draws almost nothing";
    EXPECT_LT(double(diff) / double(ink), 0.03) << icon.name;
    EXPECT_LE(worst, 100) << icon.name;
  }
  std::remove((dir + "/icon.svg").c_str());
  std::remove((dir + "/icon.png").c_str());
  rmdir(dir.c_str());
}

TEST_F(Icons, SizesShareTexturesAndCentreInTheRect) {
  drawNamedIcon(*r, "check", {10, 20, 24, 24}, black);
  drawNamedIcon(*r, "check", {10, 20, 24, 30}, black);
  EXPECT_EQ(iconCacheSize(), 1u);
  EXPECT_TRUE(iconCached("check@24"));
  ASSERT_EQ(r->vertices.size(), 12u);
  EXPECT_EQ(r->vertices[6].y, 23);  // 3 pixels above and below
  EXPECT_EQ(r->vertices[6 + 2].y, 47);
  EXPECT_EQ(r->vertices[0].q[2], float(modeTextured));
  EXPECT_EQ(r->vertices[0].a, 255);

  beginRenderFrame(*r, 800, 600);
  drawNamedIcon(*r, "check", {0, 0, 5, 5}, black);
  EXPECT_TRUE(iconCached("check@8"));
  ASSERT_EQ(r->vertices.size(), 6u);
  EXPECT_EQ(r->vertices[2].x, 5);
  EXPECT_EQ(r->vertices[2].y, 5);

  drawNamedIcon(*r, "https://example.com/icon.png", {0, 0, 24, 24}, black);
  EXPECT_EQ(iconTexture("nothing", 24), nullptr);
  EXPECT_EQ(iconCacheSize(), 2u);
  EXPECT_EQ(r->vertices.size(), 6u);
  // Each icon texture is its own batch.
  drawNamedIcon(*r, "home", {30, 0, 24, 24}, black);
  flushFrame(*r);
  EXPECT_EQ(r->lastDrawCalls, 2);
}

// Through a renderer that holds the program's faces, icons go onto their page
// and draw as coverage quads beside the text, in the same run.
TEST_F(Icons, OnTheFacesPageIconsAreCoverageQuadsOfThePage) {
  auto page = newAtlasPage(64);
  r->regularAtlas = newGlyphAtlas(
      codecs::parseTrueType(base::readFileBytes(std::string(QM_SOURCE_DIR) + "/resources/fonts/IBMPlexSans-Regular.ttf"), 0),
      page);
  drawText(*r, *r->regularAtlas, "Rent", 0, 20, 13, black);
  const std::size_t textVertices = r->vertices.size();
  drawNamedIcon(*r, "check", {10, 20, 24, 30}, rgb(0x336699));
  drawNamedIcon(*r, "check", {50, 20, 24, 24}, black);  // placed once
  drawNamedIcon(*r, "settings", {90, 20, 40, 40}, black);  // grows the page
  EXPECT_EQ(iconCacheSize(), 0u);
  EXPECT_EQ(page->named.size(), 2u);
  EXPECT_GT(page->side, 64);
  ASSERT_EQ(r->vertices.size(), textVertices + 18);
  const Vertex* v = r->vertices.data() + textVertices;
  EXPECT_EQ(v[0].q[2], float(modeGlyph));
  EXPECT_EQ(v[0].y, 23);  // centred as before: 3 pixels above and below
  EXPECT_EQ(v[2].y, 47);
  EXPECT_EQ((std::vector<int>{v[0].r, v[0].g, v[0].b, v[0].a}), (std::vector<int>{0x33, 0x66, 0x99, 255}));
  // The quad samples exactly the icon's pixels on the page, wherever it went
  // (the page grew after it was drawn: its texture then was the old one).
  for (const char* key : {"check@24", "settings@40"}) {
    const PageBox box = page->named.at(key);
    const std::string name(key, std::string_view(key).find('@'));
    const base::Bytes coverage = rasterizeNamedIcon(name, box.width);
    for (std::int64_t y = 0; y < box.height; ++y)
      for (std::int64_t x = 0; x < box.width; ++x)
        ASSERT_EQ(page->pixels[std::size_t((box.y + y) * page->side + box.x + x)],
                  coverage[std::size_t(y * box.width + x)])
            << key;
  }
  const Vertex* gear = v + 12;
  const PageBox g = page->named.at("settings@40");
  EXPECT_FLOAT_EQ(gear[0].u, float(g.x) / float(page->side));
  EXPECT_FLOAT_EQ(gear[2].v, float(g.y + g.height) / float(page->side));
  flushFrame(*r);
  EXPECT_EQ(r->lastDrawCalls, 2);  // text and icons before the growth, the gear after it

  // A page that cannot hold an icon leaves it to its own texture.
  auto full = newAtlasPage(16);
  full->maxSide = 16;
  r->regularAtlas = newGlyphAtlas(r->regularAtlas->font, full);
  beginRenderFrame(*r, 800, 600);
  drawNamedIcon(*r, "home", {0, 0, 24, 24}, black);
  EXPECT_TRUE(iconCached("home@24"));
  EXPECT_EQ(r->vertices[0].q[2], float(modeTextured));
}

TEST_F(Icons, NoIconMarkIsARingWithABar) {
  drawNoIconMark(*r, {0, 0, 10, 20}, black);
  ASSERT_EQ(r->vertices.size(), 12u);
  const Vertex& ring = r->vertices[0];
  EXPECT_EQ(ring.q[2], float(modeRing));
  EXPECT_FLOAT_EQ(ring.p[0], 5);
  EXPECT_FLOAT_EQ(ring.p[1], 10);
  EXPECT_FLOAT_EQ(ring.p[2], 4.2f);
  EXPECT_FLOAT_EQ(ring.q[1], 1.1f);
  const Vertex& bar = r->vertices[6];
  EXPECT_EQ(bar.q[2], float(modeCapsule));
  EXPECT_FLOAT_EQ(bar.p[0], 2.5f);
  EXPECT_FLOAT_EQ(bar.p[1], 7.5f);
  EXPECT_FLOAT_EQ(bar.p[2], 7.5f);
  EXPECT_FLOAT_EQ(bar.p[3], 12.5f);
}

}  // namespace
}  // namespace qm::platform
