// The renderer's CPU half without GL: batches, layers, clips, colour packing
// and the quads every primitive appends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "platform/glutil.h"
#include "platform/render.h"
#include "platform/window.h"

namespace qm::platform {
namespace {

// Each test runs against its own renderer with an 800 by 600 frame already begun, so a test can
// record shapes at once. A test that needs several frames calls beginRenderFrame again on the same
// renderer, which empties the recording but keeps what outlives a frame, such as the last
// statistics and the frame on screen.
class HeadlessRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switch has to be on before newRenderer runs, because building the renderer without it
    // would need a real GL context.
    setHeadlessGl(true);
    r = newRenderer();
    beginRenderFrame(*r, 800, 600);
  }
  // The switch is global rather than part of the renderer, so it is put back for tests that run
  // later in the same process.
  void TearDown() override { setHeadlessGl(false); }

  // The quad corners of vertex block k (six vertices per quad).
  Rect quadRect(std::size_t k) const {
    // Corners 0 and 2 of the six are opposite ends of the diagonal, top left and bottom right,
    // which is enough to rebuild the rectangle. The index k * 6 holds only while the shapes before
    // block k are quads, since a polygon triangle takes three vertices. The at() calls throw if
    // the block was never recorded.
    const Vertex& a = r->vertices.at(k * 6);
    const Vertex& c = r->vertices.at(k * 6 + 2);
    return Rect{a.x, a.y, double(c.x) - a.x, double(c.y) - a.y};
  }
  // The mode travels as a float in the third q parameter, so it is converted back before it is
  // compared with the mode constants.
  int modeOf(std::size_t k) const { return int(r->vertices.at(k * 6).q[2]); }
  // A frame with polygon triangles would give a misleading count here, as two triangles also make
  // six vertices.
  std::size_t quads() const { return r->vertices.size() / 6; }

  RendererPtr r;
};

// The result runs from the larger of the near edges to the smaller of the far ones. In the first
// case x goes from max(0, 5) = 5 to min(10, 15) = 10, a width of 5. In the disjoint case it would
// go from 20 to 10, and the width of -10 becomes 0 while the corner stays at 20.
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
  // Passing 600 as the bottom and 0 as the top makes y grow downwards as window pixels do, so
  // pixel (0, 0) lands at (-1, 1), the top left of clip space.
  Mat4 m = orthoMatrix(0, 800, 600, 0, -1, 1);
  // The matrix is stored column by column, so the translation sits in elements 12 and 13. The
  // point is taken as (x, y, 0, 1), and w needs no division because element 15 is 1.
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
  // In a 4 by 4 array the diagonal elements are 0, 5, 10 and 15, the multiples of five.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

// Truncation shows in 0.999, which gives 254.7 and packs to 254, and in 0.5, which gives 127.5 and
// packs to 127. Only a full 1.0 or more reaches 255. NaN has to be caught as well, since
// converting it to an integer is undefined in C++.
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
  // Red goes from 0 to 1, so t = 1.5 overshoots to 1.5, while alpha is 1 at both ends and stays
  // there. Values out of range are left for packChannel to clamp.
  Color m = mixColor(black, white, 1.5);  // t is not clamped
  EXPECT_FLOAT_EQ(m.r, 1.5f);
  EXPECT_FLOAT_EQ(m.a, 1.0f);
  // Darkening by 0.5 takes 0.8 to 0.4. Lightening moves a channel towards 1 by that share of the
  // distance left: 0.4 + (1 - 0.4) * 0.5 = 0.7. Alpha keeps its 0.3.
  EXPECT_FLOAT_EQ(darken(rgba(0.8, 0.4, 0.2, 0.3), 0.5).r, 0.4f);
  EXPECT_FLOAT_EQ(lighten(rgba(0.8, 0.4, 0.2, 0.3), 0.5).g, 0.7f);
  EXPECT_FLOAT_EQ(lighten(rgba(0.8, 0.4, 0.2, 0.3), 0.5).a, 0.3f);
}

// The four-lane packing against packChannel, channel by channel, over values
// at and around every edge of the clamp, in every position of the word.
TEST(Colors, PackedWordsHoldEachChannelAsPackChannelPacksIt) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.0f, -0.0f, 1.0f, 0.5f, 0.999f, std::nextafter(1.0f, 0.0f), std::nextafter(0.0f, 1.0f),
                          -0.1f, 1.2f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 1.0f / 255.0f,
                          std::numeric_limits<float>::denorm_min(), 3e38f, -3e38f, 0.2f, 0.7f};
  const std::size_t n = std::size(values);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < n; ++k) {
      // Red and green run through every pair of values. The blue index covers the whole list as k
      // runs, and the alpha index covers it as i runs because 7 shares no factor with the 18
      // values. A list of another length could lose that cover for alpha.
      const Color c{values[i], values[k], values[(i + k) % n], values[(i * 7 + k * 3 + 1) % n]};
      const std::uint32_t w = packColor(c);
      std::uint8_t b[4];
      // Copying the bytes out checks their order in memory, red first, whatever the byte order of
      // the machine. Shifting the word would test something else.
      std::memcpy(b, &w, 4);
      EXPECT_EQ(b[0], packChannel(c.r)) << i << " " << k;
      EXPECT_EQ(b[1], packChannel(c.g)) << i << " " << k;
      EXPECT_EQ(b[2], packChannel(c.b)) << i << " " << k;
      EXPECT_EQ(b[3], packChannel(c.a)) << i << " " << k;
    }
  }
}

// The second frame records no shape, so its flush leaves the numbers of the first one standing.
// The vertex count is that of the expanded view, six per quad, although the upload is a single
// 72-byte record.
TEST_F(HeadlessRender, EmptyFrameKeepsThePreviousStatistics) {
  fillRect(*r, {0, 0, 10, 10}, white);
  flushFrame(*r);
  EXPECT_EQ(r->lastDrawCalls, 1);
  EXPECT_EQ(r->lastVertexCount, 6);
  EXPECT_EQ(r->lastBytesUploaded, 72);  // one record per quad
  beginRenderFrame(*r, 800, 600);
  flushFrame(*r);
  EXPECT_EQ(r->lastDrawCalls, 1);
  EXPECT_EQ(r->lastVertexCount, 6);
}

// The batches a frame records, layer by layer: 0 stands for the white texture.
std::vector<std::vector<GLuint>> recordedTextures(const Renderer& r) {
  std::vector<std::vector<GLuint>> out;
  for (const auto& l : r.layers) {
    // A layer gets its list even when nothing was drawn on it, so the outer size also checks how
    // many layers exist. Batches that never received a shape are left out.
    out.emplace_back();
    for (const auto& b : l.batches)
      if (b.count > 0) out.back().push_back(b.texture == r.whiteTextureId ? 0 : b.texture);
  }
  return out;
}

TEST_F(HeadlessRender, BatchesSplitOnTextureLayerClipAndKind) {
  Texture other;
  other.id = 777;
  struct Case {
    const char* name;
    // Plain function pointers are enough here because the scenes capture nothing; what they need
    // comes in as arguments.
    void (*draw)(Renderer&, const Texture&);
    std::vector<std::vector<GLuint>> batches;
  };
  const Point tri[3] = {{0, 0}, {10, 0}, {0, 10}};
  // A lambda that captured the array could not convert to the function pointer in Case. A static
  // variable can be used without a capture, so the scenes reach the points through this one.
  static const Point* triangle = tri;
  const Case cases[] = {
      {"two rectangles share one batch",
       [](Renderer& r, const Texture&) {
         fillRect(r, {0, 0, 5, 5}, white);
         // Rounded and plain rectangles differ in the mode and parameters each shape carries, not
         // in the batch key, and neither do their colours split the batch.
         fillRoundRect(r, {10, 0, 20, 20}, 4, black);
       },
       {{0}}},
      {"a textured quad between two rectangles gives three",
       [](Renderer& r, const Texture& t) {
         fillRect(r, {0, 0, 5, 5}, white);
         drawImage(r, t, {0, 0, 5, 5}, white);
         fillRect(r, {0, 0, 5, 5}, white);
       },
       {{0, 777, 0}}},
      {"layer 1, layer 0, layer 1 gives three",
       [](Renderer& r, const Texture& t) {
         // A batch is one contiguous range of the recording. The image drawn on layer 0 lies
         // between the two rectangles of layer 1, so the second cannot extend the first one's
         // batch. The expected lists are ordered by layer, which puts 777 first although it was
         // drawn second.
         setLayer(r, 1);
         fillRect(r, {0, 0, 5, 5}, white);
         setLayer(r, 0);
         drawImage(r, t, {0, 0, 5, 5}, white);
         setLayer(r, 1);
         fillRect(r, {0, 0, 5, 5}, white);
       },
       {{777}, {0, 0}}},
      {"same clip shares, a changed clip splits",
       [](Renderer& r, const Texture&) {
         pushClip(r, {0, 0, 50, 50});
         fillRect(r, {0, 0, 5, 5}, white);
         fillRect(r, {5, 0, 5, 5}, white);
         pushClip(r, {0, 0, 20, 20});
         fillRect(r, {0, 0, 5, 5}, white);
         // The pop restores the clip of the first batch, but the shape drawn under the inner clip
         // now stands between, so a third batch starts.
         popClip(r);
         fillRect(r, {0, 0, 5, 5}, white);
       },
       {{0, 0, 0}}},
      {"a clip pushed and popped without drawing keeps the batch",
       [](Renderer& r, const Texture&) {
         pushClip(r, {0, 0, 50, 50});
         fillRect(r, {0, 0, 5, 5}, white);
         // Changes of clip or layer alone do not close a batch; the state is compared when the
         // next shape arrives. The trip to layer 2 still creates layers 1 and 2, hence the two
         // empty lists expected.
         pushClip(r, {10, 10, 5, 5});
         popClip(r);
         setLayer(r, 2);
         setLayer(r, 0);
         fillRect(r, {5, 0, 5, 5}, white);
       },
       {{0}, {}, {}}},
      {"an equal clip pushed again shares the batch",
       [](Renderer& r, const Texture&) {
         pushClip(r, {0, 0, 50, 50});
         fillRect(r, {0, 0, 5, 5}, white);
         // Nested clips are intersected, and intersecting a rectangle with itself leaves it
         // unchanged, so the second shape finds the same clip as the first. The last one is drawn
         // with no clip and needs a new batch.
         pushClip(r, {0, 0, 50, 50});
         fillRect(r, {5, 0, 5, 5}, white);
         popClip(r);
         popClip(r);
         fillRect(r, {5, 0, 5, 5}, white);  // unclipped now
       },
       {{0, 0}}},
      {"polygon triangles are a batch of their own",
       [](Renderer& r, const Texture&) {
         fillRect(r, {0, 0, 5, 5}, white);
         fillPolygon(r, std::span<const Point>(triangle, 3), black);
         // This polygon has another colour but joins the batch of the one before. The rectangles
         // around them split off because a batch holds either quads or triangles.
         fillPolygon(r, std::span<const Point>(triangle, 3), white);
         fillRect(r, {0, 0, 5, 5}, white);
       },
       {{0, 0, 0}}},
  };
  for (const auto& c : cases) {
    beginRenderFrame(*r, 800, 600);
    c.draw(*r, other);
    EXPECT_EQ(recordedTextures(*r), c.batches) << c.name;
  }
}

// Asking for layer 3 creates layers 0 to 3. The limit kMaxLayers is itself out of range, and a
// rejected index leaves the current layer as it was.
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
  const DrawPlan& plan = r->lastPlan;
  ASSERT_EQ(plan.draws.size(), 2u);
  EXPECT_EQ(plan.draws[0].layer, 0);
  EXPECT_EQ(plan.draws[1].layer, 3);
  ASSERT_EQ(plan.segments.size(), 2u);
  // Segments point into the recording in vertices. The layer 0 rectangle was recorded second, so
  // it starts at vertex 6, and the layer 3 one starts at 0. The plan reverses them by layer, and
  // the records follow the plan.
  EXPECT_EQ(plan.segments[0].first, 6);
  EXPECT_EQ(plan.segments[1].first, 0);
  EXPECT_EQ(r->records[0].x0, 5);  // uploaded in drawing order
  EXPECT_EQ(r->records[1].x0, 0);
}

TEST(ClipBoxes, CoverEveryPixelTheClipTouches) {
  // Near edges round down and far edges round up: 10.5 gives 10, and 10.5 + 100 = 110.5 gives 111.
  // A far edge never falls before the near one, so negative sizes make an empty box. Coordinates
  // are limited to the range of a signed 16-bit integer, and a NaN x gives 0 for both x edges
  // without disturbing y.
  struct Case {
    Rect clip;
    PixelBox want;
  } cases[] = {
      {{10.5, 20.2, 100, 50}, {10, 20, 111, 71}},        // a scissor of (10, 529, 101, 51) on 600 rows
      {{0, 0, 800, 600}, {0, 0, 800, 600}},
      {{3, 4, 0, 0}, {3, 4, 3, 4}},                      // nothing inside
      {{50, 50, -10, -10}, {50, 50, 50, 50}},            // negative sizes keep nothing either
      {{-1e300, -1e300, 2e300, 2e300}, {-32768, -32768, 32767, 32767}},
      {{std::nan(""), 0, 10, 10}, {0, 0, 0, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(clipPixelBox(c.clip), c.want) << c.clip.x << " " << c.clip.w;
}

TEST_F(HeadlessRender, ClipsTravelWithTheirShapes) {
  pushClip(*r, {10.5, 20.2, 100, 50});
  fillRect(*r, {0, 0, 5, 5}, white);
  // Disjoint nested clips give an empty box; a clip belongs to its layer.
  pushClip(*r, {0, 0, 10, 10});
  pushClip(*r, {50, 50, 10, 10});
  // The box is already empty after the second push: the outer clip begins at x = 10.5 and the
  // inner one ends at 10. A further push cannot widen it again.
  EXPECT_EQ(currentClip(*r).w, 0);
  fillRect(*r, {0, 0, 5, 5}, white);
  setLayer(*r, 1);
  EXPECT_EQ(currentClip(*r), (Rect{0, 0, 800, 600}));
  fillRect(*r, {0, 0, 5, 5}, white);
  flushFrame(*r);
  // The shape under the empty clip is recorded like the others and carries a box whose two x edges
  // are equal. The shape on layer 1, whose clip is the whole frame, carries the default box.
  ASSERT_EQ(r->records.size(), 3u);
  EXPECT_EQ(r->records[0].clip, (PixelBox{10, 20, 111, 71}));
  EXPECT_EQ(r->records[1].clip.x1, r->records[1].clip.x0);
  EXPECT_EQ(r->records[2].clip, PixelBox{});
  // One run per layer however the clips change.
  EXPECT_EQ(r->lastDrawCalls, 2);
}

TEST_F(HeadlessRender, RecordsCarryQuadsAndTriangles) {
  Texture t;
  t.id = 9;
  drawImage(*r, t, {1, 2, 30, 40}, rgba(1, 0.5, 0, 0.25), 0.1, 0.2, 0.3, 0.4);
  pushQuad(*r, 0, 0, 4, 4, white, 1, 2, 3, 4, 5, 6, 20, r->whiteTextureId, 0, 0, 1, 1);  // an unknown mode
  pushQuad(*r, 0, 0, 4, 4, white, 0, 0, 0, 0, 0, 0, modeRing, r->whiteTextureId, 0, 0, 1, 1);
  const Point tri[3] = {{7, 8}, {17, 8}, {7, 28}};
  fillPolygon(*r, tri, black);
  flushFrame(*r);
  ASSERT_EQ(r->records.size(), 4u);
  const QuadRecord& img = r->records[0];
  // A record keeps two corners rather than a size: x1 is 1 + 30 = 31 and y1 is 2 + 40 = 42.
  EXPECT_EQ((std::vector<float>{img.x0, img.y0, img.x1, img.y1}), (std::vector<float>{1, 2, 31, 42}));
  EXPECT_FLOAT_EQ(img.u0, 0.1f);
  EXPECT_FLOAT_EQ(img.v1, 0.4f);
  // These are the truncated channels: 0.5 gives 127.5 and becomes 127, and 0.25 gives 63.75 and
  // becomes 63.
  EXPECT_EQ((std::vector<int>{img.r, img.g, img.b, img.a}), (std::vector<int>{255, 127, 0, 63}));
  EXPECT_EQ(img.shape, float(modeTextured));
  EXPECT_EQ(r->records[1].shape, 0.0f);  // draws the colour, as mode 0 does
  EXPECT_EQ(r->records[1].p[3], 4.0f);
  EXPECT_EQ(r->records[1].qy, 6.0f);
  EXPECT_EQ(r->records[2].shape, float(modeRing));
  const QuadRecord& t3 = r->records[3];
  // Triangles are told from quads by 8 added to the mode. Their three corners fill x0, y0, x1, y1
  // and then u0, v0, so the texture fields hold the position of the third corner.
  EXPECT_EQ(t3.shape, 8.0f);  // a triangle in mode 0
  EXPECT_EQ((std::vector<float>{t3.x0, t3.y0, t3.x1, t3.y1, t3.u0, t3.v0}), (std::vector<float>{7, 8, 17, 8, 7, 28}));
}

// Plans for scenes of cells: each case draws into a fresh frame; the draws
// are listed as (layer, texture, records), texture 0 for runs that sample none.
TEST_F(HeadlessRender, PlansMergeRunsWithinALayerOnly) {
  Texture page, photo, other;
  page.id = 50;
  photo.id = 60;
  other.id = 70;
  // The expected lists compare these three numbers of a draw call; the count is in records, not
  // vertices.
  struct Draw {
    std::int64_t layer;
    std::int64_t texture;
    std::int64_t count;
    bool operator==(const Draw&) const = default;
  };
  struct Case {
    const char* name;
    std::function<void(Renderer&)> draw;
    std::vector<Draw> want;
  };
  // A cell: a card, a clipped line of "text" on the page texture over a pill.
  auto cell = [&](Renderer& rr, double x) {
    fillRoundRect(rr, {x, 0, 90, 50}, 6, white);
    drawImage(rr, page, {x + 4, 4, 10, 10}, black);  // the day number
    pushClip(rr, {x + 2, 20, 86, 28});
    fillRoundRect(rr, {x + 4, 22, 80, 12}, 3, black);
    pushQuad(rr, x + 6, 24, x + 16, 32, white, 0, 0, 0, 0, 0, 0, modeGlyph, page.id, 0, 0, 1, 1);
    popClip(rr);
  };
  const Case cases[] = {
      {"cells with their clips merge into one run", [&](Renderer& rr) { for (int i = 0; i < 6; ++i) cell(rr, i * 100); },
       {{0, 50, 6 * 4}}},
      {"shapes alone need no texture", [&](Renderer& rr) {
         fillRect(rr, {0, 0, 5, 5}, white);
         strokeCircle(rr, 20, 20, 5, 1, black);
       }, {{0, 0, 2}}},
      {"never across a layer", [&](Renderer& rr) {
         // The two cells on layer 0 meet in one run of 2 * 4 = 8 records although layer 1 was
         // recorded between them. The cell on layer 1 stays apart despite its equal texture.
         cell(rr, 0);
         setLayer(rr, 1);
         cell(rr, 0);
         setLayer(rr, 0);
         cell(rr, 100);
       }, {{0, 50, 8}, {1, 50, 4}}},
      {"an image under later text keeps its place between the runs", [&](Renderer& rr) {
         cell(rr, 0);
         drawImage(rr, photo, {0, 0, 50, 50}, white);  // over the first cell
         // The pill covers rows 22 to 34 and the day number rows 4 to 14, so the pill can move
         // back past the number into the photo's run, making three records there. The number and
         // the glyph lie over the photo or over that card and pill, so they need a second page run
         // after it.
         cell(rr, 0);                                 // and again over the photo
       },
       // The second card and pill sample nothing and follow the photo in its run.
       {{0, 50, 4}, {0, 60, 3}, {0, 50, 2}}},
      {"images beside the text let the text of every cell run together", [&](Renderer& rr) {
         for (int i = 0; i < 4; ++i) {
           cell(rr, i * 100);
           // Each avatar overlaps the card of its own cell but no number, glyph or later cell.
           // Later cells can therefore move back past it into the page run, 4 * 4 = 16 records,
           // and the four avatars gather behind them.
           drawImage(rr, photo, {i * 100.0 + 60, 2, 20, 10}, white);  // an avatar in each cell's corner
         }
       }, {{0, 50, 16}, {0, 60, 4}}},
      {"two images of different textures never share a run", [&](Renderer& rr) {
         drawImage(rr, photo, {0, 0, 10, 10}, white);
         drawImage(rr, other, {20, 0, 10, 10}, white);
         // This image overlaps nothing, so it moves back past the other texture and joins the
         // first photo.
         drawImage(rr, photo, {40, 0, 10, 10}, white);
       }, {{0, 60, 2}, {0, 70, 1}}},
      {"the white texture read by an image quad is kept", [&](Renderer& rr) {
         pushQuad(rr, 0, 0, 9, 9, white, 0, 0, 0, 0, 0, 0, modeGlyph, page.id, 0, 0, 1, 1);
         // An image quad really reads its texture, so white must be bound here, unlike for a plain
         // shape with the same texture id. All three quads cover the same rectangle, so none may
         // pass another and three runs remain.
         drawImage(rr, *rr.whiteTexture, {0, 0, 9, 9}, black);
         pushQuad(rr, 0, 0, 9, 9, white, 0, 0, 0, 0, 0, 0, modeGlyph, page.id, 0, 0, 1, 1);
       }, {{0, 50, 1}, {0, r->whiteTextureId, 1}, {0, 50, 1}}},
  };
  for (const auto& c : cases) {
    beginRenderFrame(*r, 800, 600);
    c.draw(*r);
    flushFrame(*r);
    std::vector<Draw> got;
    for (const DrawCall& d : r->lastPlan.draws) got.push_back({d.layer, d.texture, d.count});
    EXPECT_EQ(got, c.want) << c.name;
    // Without merging: one draw call per batch, in call order within each layer.
    const DrawPlan inOrder = planDraws(*r, false);
    std::size_t batches = 0;
    for (const auto& l : r->layers)
      for (const auto& b : l.batches) batches += b.count > 0;
    // With merging off each draw has exactly one segment, so the draws and segments can be read
    // with the same index below.
    EXPECT_EQ(inOrder.draws.size(), batches) << c.name;
    for (std::size_t i = 1; i < inOrder.segments.size(); ++i) {
      // Positions in the recording rise only within a layer. From one layer to the next they may
      // fall, as when a lower layer was drawn later.
      if (inOrder.draws[i].layer == inOrder.draws[i - 1].layer) {
        EXPECT_GT(inOrder.segments[i].first, inOrder.segments[i - 1].first) << c.name;
      }
    }
  }
}

TEST_F(HeadlessRender, BatchesMoveBackOverAFewRunsAtMost) {
  std::vector<Texture> images(kPlanLookback + 2);
  // With n one below the limit there are kPlanLookback runs before the last page image, and the
  // page run is the oldest of those still looked at, so the image joins it and n + 1 draws result.
  // One more image run pushes it out of reach and gives n + 2.
  for (std::size_t n : {kPlanLookback - 1, kPlanLookback}) {
    beginRenderFrame(*r, 800, 600);
    Texture page;
    page.id = 1000;
    drawImage(*r, page, {0, 0, 10, 10}, white);
    for (std::size_t i = 0; i < n; ++i) {
      // Different ids keep the images from merging with each other, and their spacing, with the
      // last page image on a row of its own, rules out overlap as the reason for a refused move.
      images[i].id = GLuint(2000 + i);
      drawImage(*r, images[i], {20.0 + 20 * double(i), 0, 10, 10}, white);
    }
    drawImage(*r, page, {0, 20, 10, 10}, white);
    flushFrame(*r);
    // The first run is among the last kPlanLookback runs only while fewer
    // image runs follow it.
    EXPECT_EQ(r->lastPlan.draws.size(), n + (n < kPlanLookback ? 1 : 2)) << n;
  }
}

// The main loop's frames: each one cleared, flushed and presented.
TEST_F(HeadlessRender, AFrameEqualToTheOneOnScreenIsNotDrawnAgain) {
  Window w;
  Texture image;
  image.id = 31;
  // The defaults describe an ordinary frame, so an entry in the table names just what differs from
  // it. Designated initialisers have to keep the order of these fields. The field reused is the
  // expected outcome; the rest is input.
  struct Frame {
    const char* name;
    Color fill = black;
    Color background = white;
    std::int64_t width = 800;
    bool mayReuse = true;
    bool touchTexture = false;
    bool present = true;
    bool reused = false;
  };
  const Frame frames[] = {
      {.name = "the first frame"},
      {.name = "the same again", .reused = true},
      {.name = "and again", .reused = true},
      {.name = "another colour", .fill = white},
      {.name = "the first colour, no longer on screen", .fill = black},
      {.name = "unchanged", .reused = true},
      {.name = "another background", .background = black},
      {.name = "the first background", .background = white},
      {.name = "a wider window", .width = 801},
      {.name = "as before", .width = 801, .reused = true},
      {.name = "a texture changed", .width = 801, .touchTexture = true},
      {.name = "a screenshot or a repaint is due", .width = 801, .mayReuse = false},
      {.name = "unchanged since", .width = 801, .reused = true},
      {.name = "flushed, never presented", .fill = white, .width = 801, .present = false},
      {.name = "what is still on screen", .width = 801, .reused = true},
  };
  // The order of the entries matters, since each frame is compared with the one presented last and
  // not with any older one. That is why going back to the first colour draws again, and why a
  // frame flushed but not presented leaves the earlier one to be matched.
  for (const Frame& f : frames) {
    clearNextFrame(*r, f.background, f.mayReuse);
    if (f.touchTexture) {
      const std::uint8_t px[4] = {1, 2, 3, 4};
      // The texture's id and the shapes stay the same here, so the records alone could not show
      // the change. An update to a texture must itself prevent the reuse.
      updateTexture(*r->whiteTexture, 0, 0, 1, 1, px, GL_UNSIGNED_BYTE);
    }
    beginRenderFrame(*r, f.width, 600);
    fillRect(*r, {10, 10, 50, 50}, f.fill);
    drawImage(*r, image, {100, 10, 20, 20}, white);
    flushFrame(*r);
    EXPECT_EQ(r->lastFrameReused, f.reused) << f.name;
    // The rectangle samples nothing and joins the image's run, so a drawn frame is one call and
    // two records of 72 bytes. A reused frame reports zeros, unlike an empty one, which keeps the
    // older numbers.
    EXPECT_EQ(r->lastDrawCalls, f.reused ? 0 : 1) << f.name;
    EXPECT_EQ(r->lastBytesUploaded, f.reused ? 0 : 2 * 72) << f.name;
    // Presenting is the step that makes the flushed frame the one later frames are compared with.
    if (f.present) presentFrame(w, *r);
  }
  // A clear asked for and never flushed is what gets presented.
  clearNextFrame(*r, white, true);
  presentFrame(w, *r);
  EXPECT_FALSE(r->clearPending);
  // Zero means there is no frame to compare with, since the screen now shows a bare clear.
  EXPECT_EQ(r->presentedHash, 0u);
  // Frames outside the main loop are never compared.
  beginRenderFrame(*r, 801, 600);
  fillRect(*r, {10, 10, 50, 50}, black);
  drawImage(*r, image, {100, 10, 20, 20}, white);
  flushFrame(*r);
  // The shapes and the size equal the last frame of the table, but clearNextFrame was not called
  // for this frame, so no hash was made for it.
  EXPECT_FALSE(r->lastFrameReused);
  EXPECT_EQ(r->frameHash, 0u);
}

// The comparison with the frame on screen reads every byte of the records:
// frames of one to nine records, each record changed in turn in its first
// word, its colour or its clip box (the record's last bytes), are drawn again
// rather than reused.
TEST_F(HeadlessRender, AChangeAnywhereInTheRecordsDrawsTheFrameAgain) {
  Window w;
  enum Change { none, position, colour, clip };
  // Draws, flushes and presents one frame and returns whether it was reused. Passing -1 as the
  // changed index matches no record and gives the plain frame.
  auto frame = [&](int records, int changed, Change change) {
    clearNextFrame(*r, white, true);
    beginRenderFrame(*r, 800, 600);
    for (int k = 0; k < records; ++k) {
      const bool here = k == changed;
      // The clip contains the whole shape, which ends before x = 90 and y = 61, so no pixel would
      // change. The frame must still be drawn again, because records are compared and not their
      // visible result.
      if (here && change == clip) pushClip(*r, {0, 0, 700, 500});
      // The shift is far below a pixel but still survives in a float at these positions, which
      // stay under 40, so it changes the record's first word.
      const double x = 10 + 3 * k + (here && change == position ? 0.0001 : 0);
      fillRect(*r, {x, 10, 50, 50}, here && change == colour ? rgba(0, 0, 1.0 / 255, 1) : black);
      if (here && change == clip) popClip(*r);
    }
    flushFrame(*r);
    const bool reused = r->lastFrameReused;
    presentFrame(w, *r);
    return reused;
  };
  for (int records = 1; records <= 9; ++records) {
    for (int k = 0; k < records; ++k) {
      for (Change change : {position, colour, clip}) {
        // The round before left a changed frame on screen, so the plain one is drawn first to
        // replace it. The second call proves that it is matched; without that, the redraw expected
        // after the change would show nothing.
        frame(records, -1, none);
        ASSERT_TRUE(frame(records, -1, none)) << records;
        EXPECT_FALSE(frame(records, k, change)) << records << " records, record " << k << ", change " << change;
      }
    }
  }
}

// The frame on screen is kept as it was drawn: gathered out of call order
// when its plan moved a batch back, and without the shapes recorded after it
// was presented (enough of them to move the frame's memory).
TEST_F(HeadlessRender, TheFrameOnScreenIsComparedAsItWasDrawn) {
  Window w;
  Texture page, image;
  page.id = 41;
  image.id = 42;
  // The second page image joins the first one's run: the records are gathered.
  auto gathered = [&](Color last) {
    clearNextFrame(*r, white, true);
    beginRenderFrame(*r, 800, 600);
    drawImage(*r, page, {0, 0, 10, 10}, white);
    drawImage(*r, image, {20, 0, 10, 10}, white);
    drawImage(*r, page, {0, 20, 10, 10}, last);
    flushFrame(*r);
    // A batch that moves back leaves the recording in another order than the drawing. The records
    // are then a reordered copy, here page, page, image, instead of the recording itself.
    EXPECT_NE(r->records.data(), r->recorded.data());
    return r->lastFrameReused;
  };
  EXPECT_FALSE(gathered(white));
  presentFrame(w, *r);
  EXPECT_TRUE(gathered(white));
  EXPECT_FALSE(gathered(black));
  presentFrame(w, *r);
  EXPECT_TRUE(gathered(black));
  // The reused frame before this one was not presented, and the comparison still works: a reused
  // flush leaves the stored frame as it was.
  EXPECT_TRUE(gathered(black));

  // These two rectangles are recorded in the order they are drawn, so nothing has to be moved, in
  // contrast to the frames above.
  auto inOrder = [&](double x) {
    clearNextFrame(*r, white, true);
    beginRenderFrame(*r, 800, 600);
    fillRect(*r, {x, 10, 50, 50}, black);
    fillRect(*r, {x, 70, 50, 50}, black);
    flushFrame(*r);
    return r->lastFrameReused;
  };
  EXPECT_FALSE(inOrder(10));
  presentFrame(w, *r);
  // No new frame is begun, so these shapes are appended behind the presented ones. What is
  // remembered of the screen must cover just the first two records and must not depend on where
  // the recording's memory was.
  for (int k = 0; k < 40000; ++k) fillRect(*r, {double(k % 700), 200, 5, 5}, black);
  EXPECT_TRUE(inOrder(10));
  EXPECT_FALSE(inOrder(11));
  presentFrame(w, *r);
  // Shapes added to the presented frame and flushed with it are drawn.
  fillRect(*r, {300, 300, 5, 5}, black);
  clearNextFrame(*r, white, true);
  flushFrame(*r);
  EXPECT_FALSE(r->lastFrameReused);
  presentFrame(w, *r);
  // The frame on screen now has a third shape, so the two rectangles that matched it before are no
  // longer equal to it.
  EXPECT_FALSE(inOrder(11));
}

TEST_F(HeadlessRender, PrimitiveQuadsModesAndParameters) {
  struct Case {
    const char* name;
    void (*draw)(Renderer&);
    // The quad is the area drawn, usually larger than the shape to leave room for soft edges. For
    // rectangles p holds the centre and half the size, and q the corner radius and the line width
    // or blur. A line puts its two ends in p and half its width in q, so its quad grows by 2 + 1 =
    // 3.
    Rect quad;
    int mode;
    float p[4];
    float q[2];
  };
  // A radius is limited to half the shorter side, so 50 on a 40 by 20 rectangle becomes 10; the
  // shadow keeps its 50. A filled circle is a rounded rectangle whose half sizes equal its radius.
  // Up to a radius of 0.5 the shape is a plain fill with no growth.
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
  // An alpha of zero or below counts as invisible, and the early exit saves the vertices. Images
  // and polygons have no such exit: six vertices for the image, then three more for the triangle.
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
  // A dash and a gap make a period of 10, so dashes start at 0 and 10. The second would end at 16
  // and is cut at 15, the end of the line. Vertex 6 is the first of the second quad, and p[0] and
  // p[2] are the x of a dash's two ends.
  drawDashedLine(*r, {0, 10}, {15, 10}, 2, white, 6, 4);
  ASSERT_EQ(quads(), 2u);
  EXPECT_FLOAT_EQ(r->vertices[0].p[0], 0);
  EXPECT_FLOAT_EQ(r->vertices[0].p[2], 6);
  EXPECT_FLOAT_EQ(r->vertices[6].p[0], 10);
  EXPECT_FLOAT_EQ(r->vertices[6].p[2], 15);
  beginRenderFrame(*r, 800, 600);
  // A line of no length gives no dash, not even a dot.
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
  // Dash and gap add up to 1, so a line of kMaxDashes pixels needs exactly that many dashes. One
  // pixel more passes the limit and falls back to one solid line.
  drawDashedLine(*r, {0, 0}, {double(kMaxDashes), 0}, 1, white, 0.5, 0.5);
  EXPECT_EQ(quads(), std::size_t(kMaxDashes));
  beginRenderFrame(*r, 800, 600);
  drawDashedLine(*r, {0, 0}, {double(kMaxDashes) + 1, 0}, 1, white, 0.5, 0.5);
  EXPECT_EQ(quads(), 1u);
  beginRenderFrame(*r, 800, 600);
  // The dash lengths are valid here but the line has no usable length, so nothing is drawn, not
  // even the solid line.
  drawDashedLine(*r, {0, 0}, {nan, 0}, 1, white, 6, 4);
  EXPECT_EQ(quads(), 0u);
}

TEST_F(HeadlessRender, PolylinesAndPolygons) {
  const Point one[1] = {{1, 1}};
  drawPolyline(*r, one, 2, white, true);
  EXPECT_EQ(quads(), 0u);
  const Point two[2] = {{1, 1}, {9, 9}};
  // Closing adds a segment from the last point to the first, so two points give a second line from
  // 9 back to 1. A single point gives none, closed or not.
  drawPolyline(*r, two, 2, white, true);  // there and back
  ASSERT_EQ(quads(), 2u);
  EXPECT_FLOAT_EQ(r->vertices[6].p[0], 9);
  EXPECT_FLOAT_EQ(r->vertices[6].p[2], 1);
  beginRenderFrame(*r, 800, 600);
  const Point square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Each triangle of the fan starts at the first point, so vertices 3 to 5 are (0, 0), (10, 10)
  // and (0, 10). Fewer than three points enclose no area and add nothing.
  fillPolygon(*r, square, white);
  EXPECT_EQ(r->vertices.size(), 6u);  // a fan of two triangles
  EXPECT_EQ(r->vertices[3].x, 0);
  EXPECT_EQ(r->vertices[4].x, 10);
  EXPECT_EQ(r->vertices[5].y, 10);
  fillPolygon(*r, std::span<const Point>(square, 2), white);
  EXPECT_EQ(r->vertices.size(), 6u);
}

// Quads and polygon triangles recorded in turn, on two layers: the vertex
// view reads each batch's shapes where the batch says they are, and the
// upload holds them layer by layer.
TEST_F(HeadlessRender, VerticesAndRecordsFollowMixedKindsAndLayers) {
  const Point fan[4] = {{100, 0}, {110, 0}, {110, 10}, {100, 10}};  // two triangles
  const Point tri[3] = {{200, 0}, {210, 0}, {200, 10}};
  fillRect(*r, {1, 2, 3, 4}, white);
  fillPolygon(*r, fan, black);
  setLayer(*r, 1);
  fillRect(*r, {5, 6, 7, 8}, black);
  setLayer(*r, 0);
  fillPolygon(*r, tri, white);
  fillRect(*r, {9, 10, 11, 12}, white);
  // The vertex view keeps call order over both layers: rectangle 0 to 5, fan 6 to 11, the layer 1
  // rectangle 12 to 17, triangle 18 to 20, last rectangle 21 to 26.
  ASSERT_EQ(r->vertices.size(), 6u * 3 + 3 * 3);
  struct Want {
    std::size_t layer;
    std::vector<float> xs;  // the first corner's x of each shape in the batch
  };
  // The fan's two triangles both begin at its first point, hence 100 twice. The later triangle is
  // a batch of its own although it is of the same kind and layer, because the layer 1 rectangle
  // was recorded between them.
  const Want want[] = {{0, {1}}, {0, {100, 100}}, {0, {200}}, {0, {9}}, {1, {5}}};
  std::vector<Want> got;
  for (std::size_t li = 0; li < r->layers.size(); ++li) {
    for (const Batch& b : r->layers[li].batches) {
      if (b.count == 0) continue;
      got.push_back({li, {}});
      // A batch counts vertices, so the step from shape to shape depends on its kind; reading
      // triangles by six would skip every other one.
      const std::int64_t step = b.triangles ? 3 : 6;
      for (std::int64_t i = b.first; i < b.first + b.count; i += step) got.back().xs.push_back(r->vertices[std::size_t(i)].x);
    }
  }
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].layer, want[i].layer) << i;
    EXPECT_EQ(got[i].xs, want[i].xs) << i;
  }
  // The triangle's corners and a quad's last corner.
  EXPECT_EQ((std::vector<float>{r->vertices[18].x, r->vertices[19].x, r->vertices[20].y}), (std::vector<float>{200, 210, 10}));
  // Vertex 26 is the bottom left corner of the last rectangle, at y = 10 + 12 = 22.
  EXPECT_EQ(r->vertices[26].y, 22);
  flushFrame(*r);
  std::vector<float> uploaded;
  // The added 1000 marks triangles, so one list checks both the order and the kind. The layer 1
  // rectangle, x0 = 5, was recorded in the middle and comes last.
  for (const QuadRecord& q : r->records) uploaded.push_back(q.x0 + (q.shape >= 8 ? 1000 : 0));
  EXPECT_EQ(uploaded, (std::vector<float>{1, 1100, 1100, 1200, 9, 5}));
}

}  // namespace
}  // namespace qm::platform
