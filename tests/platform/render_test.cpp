// The renderer's CPU half without GL: batches, layers, clips, colour packing
// and the quads every primitive appends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "platform/glutil.h"
#include "platform/render.h"

namespace qm::platform {
namespace {

class HeadlessRender : public ::testing::Test {
 protected:
  void SetUp() override {
    setHeadlessGl(true);
    r = newRenderer();
    beginRenderFrame(*r, 800, 600);
  }
  void TearDown() override { setHeadlessGl(false); }

  // The quad corners of vertex block k (six vertices per quad).
  Rect quadRect(std::size_t k) const {
    const Vertex& a = r->vertices.at(k * 6);
    const Vertex& c = r->vertices.at(k * 6 + 2);
    return Rect{a.x, a.y, double(c.x) - a.x, double(c.y) - a.y};
  }
  int modeOf(std::size_t k) const { return int(r->vertices.at(k * 6).q[2]); }
  std::size_t quads() const { return r->vertices.size() / 6; }

  RendererPtr r;
};

TEST(Rects, IntersectNeverGivesNegativeSizes) {
  struct Case {
    Rect a, b, want;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}},    // touching at an edge
      {{0, 0, 10, 10}, {20, 30, 5, 5}, {20, 30, 0, 0}},  // disjoint: the larger corner
      {{0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(intersectRect(c.a, c.b), c.want);
}

TEST(Matrices, OrthoMapsPixelCornersToClipSpace) {
  Mat4 m = orthoMatrix(0, 800, 600, 0, -1, 1);
  auto apply = [&](double x, double y) {
    return std::pair<double, double>{m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]};
  };
  EXPECT_NEAR(apply(0, 0).first, -1, 1e-6);
  EXPECT_NEAR(apply(0, 0).second, 1, 1e-6);
  EXPECT_NEAR(apply(800, 600).first, 1, 1e-6);
  EXPECT_NEAR(apply(800, 600).second, -1, 1e-6);
  EXPECT_FLOAT_EQ(m.m[10], -1);
  EXPECT_FLOAT_EQ(m.m[15], 1);
  Mat4 id = identityMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

TEST(Colors, ChannelsPackByTruncationAfterClamping) {
  struct Case {
    float v;
    int want;
  } cases[] = {{1.2f, 255}, {-0.1f, 0}, {0.999f, 254}, {0.5f, 127}, {1.0f, 255},
               {0.0f, 0},   {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(packChannel(c.v), c.want) << c.v;
  Color c = rgb(0x2A68B7, 0.5);
  EXPECT_FLOAT_EQ(c.r, 0x2A / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0xB7 / 255.0f);
  EXPECT_FLOAT_EQ(c.a, 0.5f);
  Color m = mixColor(black, white, 1.5);  // t is not clamped
  EXPECT_FLOAT_EQ(m.r, 1.5f);
  EXPECT_FLOAT_EQ(m.a, 1.0f);
  EXPECT_FLOAT_EQ(darken(rgba(0.8, 0.4, 0.2, 0.3), 0.5).r, 0.4f);
  EXPECT_FLOAT_EQ(lighten(rgba(0.8, 0.4, 0.2, 0.3), 0.5).g, 0.7f);
  EXPECT_FLOAT_EQ(lighten(rgba(0.8, 0.4, 0.2, 0.3), 0.5).a, 0.3f);
}

TEST_F(HeadlessRender, EmptyFrameKeepsThePreviousStatistics) {
  fillRect(*r, {0, 0, 10, 10}, white);
  flushFrame(*r);
  EXPECT_EQ(r->lastDrawCalls, 1);
  EXPECT_EQ(r->lastVertexCount, 6);
  EXPECT_EQ(r->lastBytesUploaded, 6 * 52);
  beginRenderFrame(*r, 800, 600);
  flushFrame(*r);
  EXPECT_EQ(r->lastDrawCalls, 1);
  EXPECT_EQ(r->lastVertexCount, 6);
}

TEST_F(HeadlessRender, BatchesSplitOnTextureLayerAndClip) {
  Texture other;
  other.id = 777;
  struct Case {
    const char* name;
    void (*draw)(Renderer&, const Texture&);
    std::vector<GLuint> textures;  // of the draw calls, 0 standing for white
  };
  const Case cases[] = {
      {"two rectangles share one batch",
       [](Renderer& r, const Texture&) {
         fillRect(r, {0, 0, 5, 5}, white);
         fillRoundRect(r, {10, 0, 20, 20}, 4, black);
       },
       {0}},
      {"a textured quad between two rectangles gives three",
       [](Renderer& r, const Texture& t) {
         fillRect(r, {0, 0, 5, 5}, white);
         drawImage(r, t, {0, 0, 5, 5}, white);
         fillRect(r, {0, 0, 5, 5}, white);
       },
       {0, 777, 0}},
      {"layer 1, layer 0, layer 1 gives three, layer 0 first",
       [](Renderer& r, const Texture& t) {
         setLayer(r, 1);
         fillRect(r, {0, 0, 5, 5}, white);
         setLayer(r, 0);
         drawImage(r, t, {0, 0, 5, 5}, white);
         setLayer(r, 1);
         fillRect(r, {0, 0, 5, 5}, white);
       },
       {777, 0, 0}},
      {"same clip shares, a changed clip splits",
       [](Renderer& r, const Texture&) {
         pushClip(r, {0, 0, 50, 50});
         fillRect(r, {0, 0, 5, 5}, white);
         fillRect(r, {5, 0, 5, 5}, white);
         pushClip(r, {0, 0, 20, 20});
         fillRect(r, {0, 0, 5, 5}, white);
         popClip(r);
         fillRect(r, {0, 0, 5, 5}, white);
       },
       {0, 0, 0}},
      {"a clip pushed and popped without drawing keeps the batch",
       [](Renderer& r, const Texture&) {
         pushClip(r, {0, 0, 50, 50});
         fillRect(r, {0, 0, 5, 5}, white);
         pushClip(r, {10, 10, 5, 5});
         popClip(r);
         setLayer(r, 2);
         setLayer(r, 0);
         fillRect(r, {5, 0, 5, 5}, white);
       },
       {0}},
      {"an equal clip pushed again shares the batch",
       [](Renderer& r, const Texture&) {
         pushClip(r, {0, 0, 50, 50});
         fillRect(r, {0, 0, 5, 5}, white);
         pushClip(r, {0, 0, 50, 50});
         fillRect(r, {5, 0, 5, 5}, white);
         popClip(r);
         popClip(r);
         fillRect(r, {5, 0, 5, 5}, white);  // unclipped now
       },
       {0, 0}},
      {"empty layers draw nothing",
       [](Renderer& r, const Texture&) {
         setLayer(r, 3);
         setLayer(r, 0);
         fillRect(r, {0, 0, 5, 5}, white);
       },
       {0}},
  };
  for (const auto& c : cases) {
    beginRenderFrame(*r, 800, 600);
    c.draw(*r, other);
    flushFrame(*r);
    std::vector<GLuint> got;
    for (const auto& d : r->lastDraws) got.push_back(d.texture == r->whiteTextureId ? 0 : d.texture);
    EXPECT_EQ(got, c.textures) << c.name;
    EXPECT_EQ(r->lastDrawCalls, static_cast<std::int64_t>(c.textures.size())) << c.name;
  }
}

TEST_F(HeadlessRender, LayersAreCreatedEmptyUpToTheIndex) {
  setLayer(*r, 3);
  EXPECT_EQ(r->layers.size(), 4u);
  EXPECT_EQ(currentLayer(*r), 3);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(r->layers[i].batches.empty());
  EXPECT_THROW(setLayer(*r, -1), base::RangeError);
  EXPECT_THROW(setLayer(*r, kMaxLayers), base::RangeError);
  EXPECT_EQ(currentLayer(*r), 3);
  // The layer-0 shape drawn last is still drawn first.
  fillRect(*r, {0, 0, 1, 1}, white);
  setLayer(*r, 0);
  fillRect(*r, {5, 5, 1, 1}, black);
  flushFrame(*r);
  ASSERT_EQ(r->lastDraws.size(), 2u);
  EXPECT_EQ(r->lastDraws[0].first, 6);
  EXPECT_EQ(r->lastDraws[1].first, 0);
}

TEST_F(HeadlessRender, ClipsNestAndBecomeScissorBoxesCoveringEdgePixels) {
  EXPECT_EQ(currentClip(*r), (Rect{0, 0, 800, 600}));
  popClip(*r);  // harmless on an empty stack
  pushClip(*r, {10.5, 20.2, 100, 50});
  fillRect(*r, {0, 0, 5, 5}, white);
  beginRenderFrame(*r, 800, 600);
  pushClip(*r, {10.5, 20.2, 100, 50});
  fillRect(*r, {0, 0, 5, 5}, white);
  flushFrame(*r);
  ASSERT_EQ(r->lastDraws.size(), 1u);
  const DrawCall& d = r->lastDraws[0];
  EXPECT_TRUE(d.scissor);
  EXPECT_EQ(d.scissorX, 10);
  EXPECT_EQ(d.scissorY, 529);
  EXPECT_EQ(d.scissorW, 101);
  EXPECT_EQ(d.scissorH, 51);

  // Disjoint nested clips give an empty box; a clip belongs to its layer.
  beginRenderFrame(*r, 800, 600);
  pushClip(*r, {0, 0, 10, 10});
  pushClip(*r, {50, 50, 10, 10});
  EXPECT_EQ(currentClip(*r).w, 0);
  fillRect(*r, {0, 0, 5, 5}, white);
  setLayer(*r, 1);
  EXPECT_EQ(currentClip(*r), (Rect{0, 0, 800, 600}));
  fillRect(*r, {0, 0, 5, 5}, white);
  flushFrame(*r);
  ASSERT_EQ(r->lastDraws.size(), 2u);
  EXPECT_TRUE(r->lastDraws[0].scissor);
  EXPECT_EQ(r->lastDraws[0].scissorW, 0);
  EXPECT_EQ(r->lastDraws[0].scissorH, 0);
  EXPECT_FALSE(r->lastDraws[1].scissor);
}

TEST_F(HeadlessRender, ClipsFarOutsideStayInsideGlRange) {
  pushClip(*r, {-1e300, -1e300, 2e300, 2e300});
  fillRect(*r, {0, 0, 5, 5}, white);
  flushFrame(*r);
  ASSERT_EQ(r->lastDraws.size(), 1u);
  EXPECT_LE(r->lastDraws[0].scissorX, 0);
  EXPECT_GE(r->lastDraws[0].scissorW, 800);
}

TEST_F(HeadlessRender, PrimitiveQuadsModesAndParameters) {
  struct Case {
    const char* name;
    void (*draw)(Renderer&);
    Rect quad;
    int mode;
    float p[4];
    float q[2];
  };
  const Case cases[] = {
      {"fillRoundRect radius 0.5 is a plain fill", [](Renderer& r) { fillRoundRect(r, {10, 20, 40, 20}, 0.5, white); },
       {10, 20, 40, 20}, modeFill, {0, 0, 0, 0}, {0, 0}},
      {"fillRoundRect radius 0.6 grows by one", [](Renderer& r) { fillRoundRect(r, {10, 20, 40, 20}, 0.6, white); },
       {9, 19, 42, 22}, modeRoundRect, {30, 30, 20, 10}, {0.6f, 0}},
      {"a large radius is limited to a pill", [](Renderer& r) { fillRoundRect(r, {10, 20, 40, 20}, 50, white); },
       {9, 19, 42, 22}, modeRoundRect, {30, 30, 20, 10}, {10, 0}},
      {"strokeRoundRect limits likewise",
       [](Renderer& r) { strokeRoundRect(r, {10, 20, 40, 20}, 50, 2, white); }, {9, 19, 42, 22},
       modeRoundRectOutline, {30, 30, 20, 10}, {10, 2}},
      {"strokeRect has square corners", [](Renderer& r) { strokeRect(r, {10, 20, 40, 20}, 3, white); },
       {9, 19, 42, 22}, modeRoundRectOutline, {30, 30, 20, 10}, {0, 3}},
      {"drawShadow grows by the blur", [](Renderer& r) { drawShadow(r, {10, 20, 40, 20}, 50, 8, white); },
       {2, 12, 56, 36}, modeShadow, {30, 30, 20, 10}, {50, 8}},
      {"fillCircle", [](Renderer& r) { fillCircle(r, 50, 60, 10, white); }, {39, 49, 22, 22}, modeRoundRect,
       {50, 60, 10, 10}, {10, 0}},
      {"a tiny circle is a square", [](Renderer& r) { fillCircle(r, 50, 60, 0.5, white); }, {49.5, 59.5, 1, 1},
       modeFill, {0, 0, 0, 0}, {0, 0}},
      {"strokeCircle", [](Renderer& r) { strokeCircle(r, 50, 60, 10, 2, white); }, {37, 47, 26, 26}, modeRing,
       {50, 60, 10, 0}, {0, 2}},
      {"drawLine", [](Renderer& r) { drawLine(r, {10, 40}, {30, 20}, 4, white); }, {7, 17, 26, 26}, modeCapsule,
       {10, 40, 30, 20}, {2, 0}},
  };
  for (const auto& c : cases) {
    beginRenderFrame(*r, 800, 600);
    c.draw(*r);
    ASSERT_EQ(quads(), 1u) << c.name;
    EXPECT_EQ(quadRect(0), c.quad) << c.name;
    EXPECT_EQ(modeOf(0), c.mode) << c.name;
    const Vertex& v = r->vertices[0];
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v.p[k], c.p[k]) << c.name << " P" << k;
    EXPECT_FLOAT_EQ(v.q[0], c.q[0]) << c.name;
    EXPECT_FLOAT_EQ(v.q[1], c.q[1]) << c.name;
    EXPECT_EQ(v.q[3], 0.0f);
    // The six corners: two triangles sharing the diagonal, texture corners matching.
    const float xs[6] = {0, 1, 1, 0, 1, 0}, ys[6] = {0, 0, 1, 0, 1, 1};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(r->vertices[i].u, xs[i]);
      EXPECT_EQ(r->vertices[i].v, ys[i]);
    }
  }
}

TEST_F(HeadlessRender, TransparentColoursDrawNothingExceptImagesAndPolygons) {
  const Color clear = withAlpha(white, 0);
  fillRect(*r, {0, 0, 5, 5}, clear);
  fillRoundRect(*r, {0, 0, 5, 5}, 2, clear);
  strokeRoundRect(*r, {0, 0, 5, 5}, 2, 1, withAlpha(white, -1));
  strokeRect(*r, {0, 0, 5, 5}, 1, clear);
  drawShadow(*r, {0, 0, 5, 5}, 2, 4, clear);
  fillCircle(*r, 5, 5, 3, clear);
  strokeCircle(*r, 5, 5, 3, 1, clear);
  drawLine(*r, {0, 0}, {5, 5}, 1, clear);
  drawDashedLine(*r, {0, 0}, {50, 5}, 1, clear, 6, 4);
  const Point pts[3] = {{0, 0}, {10, 0}, {0, 10}};
  drawPolyline(*r, pts, 1, clear, true);
  EXPECT_TRUE(r->vertices.empty());
  Texture t;
  t.id = 5;
  drawImage(*r, t, {0, 0, 5, 5}, clear);
  EXPECT_EQ(r->vertices.size(), 6u);
  fillPolygon(*r, pts, clear);
  EXPECT_EQ(r->vertices.size(), 9u);
}

TEST_F(HeadlessRender, DashesCoverTheirSpansAndEndAtB) {
  drawDashedLine(*r, {0, 10}, {15, 10}, 2, white, 6, 4);
  ASSERT_EQ(quads(), 2u);
  EXPECT_FLOAT_EQ(r->vertices[0].p[0], 0);
  EXPECT_FLOAT_EQ(r->vertices[0].p[2], 6);
  EXPECT_FLOAT_EQ(r->vertices[6].p[0], 10);
  EXPECT_FLOAT_EQ(r->vertices[6].p[2], 15);
  beginRenderFrame(*r, 800, 600);
  drawDashedLine(*r, {4, 4}, {4, 4}, 2, white, 6, 4);
  EXPECT_EQ(quads(), 0u);
}

TEST_F(HeadlessRender, DashLengthsThatCannotProgressDrawOneSolidLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double dash, gap;
  } cases[] = {{0, 0}, {3, -3}, {-2, 1}, {-5, 2}, {nan, 4}, {6, nan}, {inf, 4}, {6, inf}, {1e-12, 0}, {0, 5}};
  for (const auto& c : cases) {
    beginRenderFrame(*r, 800, 600);
    drawDashedLine(*r, {0, 0}, {300, 0}, 2, white, c.dash, c.gap);
    ASSERT_EQ(quads(), 1u) << c.dash << " " << c.gap;
    EXPECT_FLOAT_EQ(r->vertices[0].p[0], 0);
    EXPECT_FLOAT_EQ(r->vertices[0].p[2], 300);
  }
  // The largest count still dashed, and one more piece than that.
  beginRenderFrame(*r, 800, 600);
  drawDashedLine(*r, {0, 0}, {double(kMaxDashes), 0}, 1, white, 0.5, 0.5);
  EXPECT_EQ(quads(), std::size_t(kMaxDashes));
  beginRenderFrame(*r, 800, 600);
  drawDashedLine(*r, {0, 0}, {double(kMaxDashes) + 1, 0}, 1, white, 0.5, 0.5);
  EXPECT_EQ(quads(), 1u);
  beginRenderFrame(*r, 800, 600);
  drawDashedLine(*r, {0, 0}, {nan, 0}, 1, white, 6, 4);
  EXPECT_EQ(quads(), 0u);
}

TEST_F(HeadlessRender, PolylinesAndPolygons) {
  const Point one[1] = {{1, 1}};
  drawPolyline(*r, one, 2, white, true);
  EXPECT_EQ(quads(), 0u);
  const Point two[2] = {{1, 1}, {9, 9}};
  drawPolyline(*r, two, 2, white, true);  // there and back
  ASSERT_EQ(quads(), 2u);
  EXPECT_FLOAT_EQ(r->vertices[6].p[0], 9);
  EXPECT_FLOAT_EQ(r->vertices[6].p[2], 1);
  beginRenderFrame(*r, 800, 600);
  const Point square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  fillPolygon(*r, square, white);
  EXPECT_EQ(r->vertices.size(), 6u);  // a fan of two triangles
  EXPECT_EQ(r->vertices[3].x, 0);
  EXPECT_EQ(r->vertices[4].x, 10);
  EXPECT_EQ(r->vertices[5].y, 10);
  fillPolygon(*r, std::span<const Point>(square, 2), white);
  EXPECT_EQ(r->vertices.size(), 6u);
}

}  // namespace
}  // namespace qm::platform
