// The renderer on a real GL 3.3 context (a private virtual display with
// Mesa): GL utilities, the frame's GL calls, and scenes read back with
// glReadPixels beside reference images under tests/platform/data/render.
//
// Reference tolerance: every channel of every pixel within 6 of the
// reference, except at most 0.2 % of the pixels, which may differ by up to 64
// (anti-aliased edges where drivers round differently); the comparison and
// QM_UPDATE_REFERENCES are platform/support/pictures.h's, and each run's
// image is left under tests/platform/shots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "base/errors.h"
#include "base/files.h"
#include "codecs/png.h"
#include "platform/gl.h"
#include "platform/glutil.h"
#include "platform/glyphs.h"
#include "platform/native_window.h"
#include "platform/icons.h"
#include "platform/render.h"
#include "platform/support/pictures.h"
#include "platform/support/private_display.h"
#include "platform/theme.h"
#include "platform/window.h"

namespace qm::platform {
namespace {

std::string sourcePath(const std::string& rel) { return testing::sourceFile(rel); }

// Counters for wrapped GL entry points.
int gUniformLookups = 0;
int gTextureDeletes = 0;
int gGlCalls = 0;
GLint (*gRealGetUniformLocation)(GLuint, const GLchar*) = nullptr;
void (*gRealDeleteTextures)(GLsizei, const GLuint*) = nullptr;
void (*gRealBufferData)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;
void (*gRealDrawArrays)(GLenum, GLint, GLsizei, GLsizei) = nullptr;
void (*gRealUseProgram)(GLuint) = nullptr;

GLint countingGetUniformLocation(GLuint p, const GLchar* n) {
  ++gUniformLookups;
  return gRealGetUniformLocation(p, n);
}
void countingDeleteTextures(GLsizei n, const GLuint* t) {
  ++gTextureDeletes;
  gRealDeleteTextures(n, t);
}
void countingBufferData(GLenum a, GLsizeiptr b, const void* c, GLenum d) {
  ++gGlCalls;
  gRealBufferData(a, b, c, d);
}
void countingDrawArrays(GLenum a, GLint b, GLsizei c, GLsizei d) {
  ++gGlCalls;
  gRealDrawArrays(a, b, c, d);
}
void (*gRealDrawArraysBased)(GLenum, GLint, GLsizei, GLsizei, GLuint) = nullptr;
void countingDrawArraysBased(GLenum a, GLint b, GLsizei c, GLsizei d, GLuint e) {
  ++gGlCalls;
  gRealDrawArraysBased(a, b, c, d, e);
}
void countingUseProgram(GLuint p) {
  ++gGlCalls;
  gRealUseProgram(p);
}
void (*gRealClear)(GLbitfield) = nullptr;
void countingClear(GLbitfield b) {
  ++gGlCalls;
  gRealClear(b);
}
void (*gRealBufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*) = nullptr;
void countingBufferSubData(GLenum a, GLintptr b, GLsizeiptr c, const void* d) {
  ++gGlCalls;
  gRealBufferSubData(a, b, c, d);
}

// Counts, while it lives, the calls that draw a frame: clears, uploads,
// program binds and draws (gGlCalls, zeroed at the start).
struct CountedFrameCalls {
  CountedFrameCalls() {
    gRealBufferData = glBufferData;
    gRealBufferSubData = glBufferSubData;
    gRealDrawArrays = glDrawArraysInstanced;
    gRealDrawArraysBased = glDrawArraysInstancedBaseInstance;
    gRealUseProgram = glUseProgram;
    gRealClear = glClear;
    glBufferData = countingBufferData;
    glBufferSubData = countingBufferSubData;
    glDrawArraysInstanced = countingDrawArrays;
    if (gRealDrawArraysBased) glDrawArraysInstancedBaseInstance = countingDrawArraysBased;
    glUseProgram = countingUseProgram;
    glClear = countingClear;
    gGlCalls = 0;
  }
  ~CountedFrameCalls() {
    glBufferData = gRealBufferData;
    glBufferSubData = gRealBufferSubData;
    glDrawArraysInstanced = gRealDrawArrays;
    glDrawArraysInstancedBaseInstance = gRealDrawArraysBased;
    glUseProgram = gRealUseProgram;
    glClear = gRealClear;
  }
  CountedFrameCalls(const CountedFrameCalls&) = delete;
  CountedFrameCalls& operator=(const CountedFrameCalls&) = delete;
};

class GlRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no virtual X server (Debian xvfb)";
    const testing::PrivateDisplay& display = testing::programDisplay();
    ASSERT_TRUE(display.ok()) << "could not start a virtual X server";
    setHeadlessGl(false);
    releaseIconCache();
    window = newWindow("qm render test", 640, 480, false);
    ASSERT_EQ(window->width, 640);
    ASSERT_EQ(window->height, 480);
  }
  void TearDown() override {
    releaseIconCache();
    if (window) closeWindow(*window);
  }

  // The framebuffer as an RGBA image, rows from the top.
  codecs::ImagePtr readBack() {
    glFinish();
    auto img = codecs::newImage(int(window->width), int(window->height), 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(window->width), GLsizei(window->height), GL_RGBA, GL_UNSIGNED_BYTE,
                 img->pixels.data());
    codecs::flipRows(*img);
    for (std::size_t i = 3; i < img->pixels.size(); i += 4) img->pixels[i] = 255;
    return img;
  }

  const std::uint8_t* pixel(const codecs::Image& img, int x, int y) {
    return img.pixels.data() + (std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4;
  }

  void clear(Color c) {
    glViewport(0, 0, GLsizei(window->width), GLsizei(window->height));
    glClearColor(c.r, c.g, c.b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // What each of two renderers' recorded frames shows on a white screen.
  std::pair<codecs::ImagePtr, codecs::ImagePtr> showBoth(Renderer& first, Renderer& second) {
    clear(white);
    flushFrame(first);
    auto shown = readBack();
    clear(white);
    flushFrame(second);
    return {shown, readBack()};
  }

  void compareWithReference(const codecs::Image& img, const std::string& name) {
    testing::compareWithReferenceFile(img, sourcePath("tests/platform/data/render/" + name + ".png"),
                                      testing::shotPathIn("platform", "render_" + name));
  }

  std::shared_ptr<Window> window;
};

TEST_F(GlRender, UniformLocationsAreAskedOnce) {
  auto s = newShader(rendererVertexSource(), rendererFragmentSource());
  gRealGetUniformLocation = glGetUniformLocation;
  glGetUniformLocation = countingGetUniformLocation;
  gUniformLookups = 0;
  const GLint proj = uniformLocation(*s, "uProj");
  EXPECT_GE(proj, 0);
  EXPECT_EQ(uniformLocation(*s, "uProj"), proj);
  EXPECT_EQ(uniformLocation(*s, "uMissing"), -1);
  EXPECT_EQ(uniformLocation(*s, "uMissing"), -1);
  glGetUniformLocation = gRealGetUniformLocation;
  EXPECT_EQ(gUniformLookups, 2);
  ASSERT_EQ(s->uniforms.size(), 2u);
  EXPECT_EQ(s->uniforms[0].first, "uProj");
  EXPECT_EQ(s->uniforms[1].second, -1);
}

TEST_F(GlRender, ShaderErrorsCarryTheLogAndTheWholeSource) {
  const std::string bad = "#version 330 core\nout vec4 fragColor;\nvoid main() { fragColor = nope; }\n";
  try {
    newShader(rendererVertexSource(), bad);
    FAIL() << "a broken shader compiled";
  } catch (const base::Error& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("Shader compile error:\n", 0), 0u) << m;
    const std::string tail = "\n--- source ---\n" + bad;
    ASSERT_GE(m.size(), tail.size());
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail);
  }
  // Compiles alone, but a program needs a main function to link.
  const std::string noMain = "#version 330 core\nout vec4 fragColor;\nvoid paint() { fragColor = vec4(1.0); }\n";
  try {
    newShader(rendererVertexSource(), noMain);
    FAIL() << "a stage without main linked";
  } catch (const base::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Shader link error: ", 0), 0u) << e.what();
  }
}

TEST_F(GlRender, TexturesOfOddWidthUploadAndDeleteOnce) {
  // 13 single-byte pixels per row: only an unpack alignment of 1 reads them right.
  std::vector<std::uint8_t> bytes(13 * 5);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + 3);
  auto t = newTexture(13, 5, GL_R8, GL_RED, GL_UNSIGNED_BYTE, bytes.data(), false, true);
  std::vector<std::uint8_t> block(3 * 2, 250);
  updateTexture(*t, 10, 3, 3, 2, block.data(), GL_UNSIGNED_BYTE);
  for (int y = 3; y < 5; ++y)
    for (int x = 10; x < 13; ++x) bytes[std::size_t(y * 13 + x)] = 250;
  std::vector<std::uint8_t> back(13 * 5 * 4);
  glBindTexture(GL_TEXTURE_2D, t->id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(back[i * 4], bytes[i]) << i;
  EXPECT_THROW(newTexture(std::int64_t(1) << 32, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr, true, true),
               base::RangeError);

  gRealDeleteTextures = glDeleteTextures;
  glDeleteTextures = countingDeleteTextures;
  gTextureDeletes = 0;
  deleteTexture(*t);
  deleteTexture(*t);
  glDeleteTextures = gRealDeleteTextures;
  EXPECT_EQ(gTextureDeletes, 1);
  EXPECT_EQ(t->id, 0u);
}

// A software driver builds its pixel code again for each texture format a
// frame samples: glyph pages (one channel) and images (four) are stored alike,
// and a one-channel texel still reads as GL gives it, (v, 0, 0, 1), also after
// an update. One channel is sent in bands of rows: the wide case takes several.
TEST_F(GlRender, TexturesOfOneAndFourChannelsAreStoredInOneFormat) {
  struct Case {
    GLenum internal;
    GLenum format;
    std::size_t channels;
    std::size_t width;
    std::size_t height;
  };
  for (const Case& c : {Case{GL_R8, GL_RED, 1, 7, 3}, Case{GL_RGBA8, GL_RGBA, 4, 7, 3},
                        Case{GL_R8, GL_RED, 1, 300, 130}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.width) + " wide");
    const std::size_t w = c.width, h = c.height;
    std::vector<std::uint8_t> bytes(w * h * c.channels);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 11 + 5);
    auto t = newTexture(std::int64_t(w), std::int64_t(h), c.internal, c.format, GL_UNSIGNED_BYTE, bytes.data(),
                        true, true);
    // The right half below the first row, each byte its own.
    const std::size_t bx = w / 2, bw = w - bx, bh = h - 1;
    std::vector<std::uint8_t> block(bw * bh * c.channels);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::uint8_t(i * 7 + 200);
    updateTexture(*t, std::int64_t(bx), 1, std::int64_t(bw), std::int64_t(bh), block.data(), GL_UNSIGNED_BYTE);
    for (std::size_t y = 0; y < bh; ++y)
      for (std::size_t k = 0; k < bw * c.channels; ++k)
        bytes[((y + 1) * w + bx) * c.channels + k] = block[y * bw * c.channels + k];
    glBindTexture(GL_TEXTURE_2D, t->id);
    GLint stored = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &stored);
    EXPECT_EQ(stored, GLint(GL_RGBA8));
    std::vector<std::uint8_t> back(w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (std::size_t i = 0; i < w * h; ++i) {
      const std::uint8_t* texel = back.data() + i * 4;
      const std::uint8_t* sent = bytes.data() + i * c.channels;
      const std::array<std::uint8_t, 4> want =
          c.channels == 1 ? std::array<std::uint8_t, 4>{sent[0], 0, 0, 255}
                          : std::array<std::uint8_t, 4>{sent[0], sent[1], sent[2], sent[3]};
      const std::array<std::uint8_t, 4> got{texel[0], texel[1], texel[2], texel[3]};
      ASSERT_EQ(got, want) << "texel " << i % w << ", " << i / w;
    }
    deleteTexture(*t);
  }
}

TEST_F(GlRender, AnEmptyFrameMakesNoGlCall) {
  auto r = newRenderer();
  beginRenderFrame(*r, 640, 480);
  int empty = 0, drawn = 0;
  {
    CountedFrameCalls counted;
    flushFrame(*r);
    empty = gGlCalls;
    fillRect(*r, {0, 0, 5, 5}, white);
    drawImage(*r, *r->whiteTexture, {0, 0, 5, 5}, white);
    setLayer(*r, 2);
    fillRect(*r, {0, 0, 5, 5}, white);
    flushFrame(*r);
    drawn = gGlCalls;
  }
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(drawn, 2 + 1 + 2);  // the buffer made and filled, the program, one draw per batch
  EXPECT_EQ(r->lastDrawCalls, 2);
}

// The main loop's idle frames: one equal to the frame on screen makes no GL
// call at all, not even the clear, and is not presented again.
TEST_F(GlRender, AFrameOnScreenAlreadyMakesNoGlCall) {
  auto r = newRenderer();
  auto frame = [&](Color fill) {
    clearNextFrame(*r, white, !windowNeedsRepaint(*window));
    beginRenderFrame(*r, 640, 480);
    fillRect(*r, {10, 10, 20, 20}, fill);
    {
      CountedFrameCalls counted;
      flushFrame(*r);
    }
    auto img = readBack();
    presentFrame(*window, *r);
    return std::pair<int, std::array<int, 3>>{gGlCalls, {pixel(*img, 15, 15)[0], pixel(*img, 15, 15)[1], pixel(*img, 15, 15)[2]}};
  };
  EXPECT_TRUE(windowNeedsRepaint(*window));  // nothing shown yet
  auto first = frame(rgb(0xFF0000));
  EXPECT_EQ(first.first, 1 + 2 + 1 + 1);  // clear, the buffer made and filled, program, one draw
  EXPECT_EQ(first.second, (std::array<int, 3>{255, 0, 0}));
  EXPECT_FALSE(windowNeedsRepaint(*window));
  auto again = frame(rgb(0xFF0000));
  EXPECT_EQ(again.first, 0);
  EXPECT_TRUE(r->lastFrameReused);
  auto changed = frame(rgb(0x0000FF));
  EXPECT_EQ(changed.first, 1 + 1 + 1 + 1);  // the buffer only filled
  EXPECT_EQ(changed.second, (std::array<int, 3>{0, 0, 255}));
}

// Shapes alone sample nothing, yet draw with an image-format texture bound:
// with none bound, as a texture upload leaves it, a software driver builds
// one more variant of the pixel code (at a cost of tens of milliseconds).
GLbitfield gClearedBuffers = 0;
void recordingClear(GLbitfield b) {
  gClearedBuffers |= b;
  gRealClear(b);
}

// Nothing is drawn with a depth or stencil test, so a frame clears the colour
// alone: clearing the depth buffer as well makes a software driver fault in
// and fill a second window-sized buffer, first of all in the first frame.
TEST_F(GlRender, FramesClearTheColourAlone) {
  auto r = newRenderer();
  struct RecordedClears {
    RecordedClears() {
      gRealClear = glClear;
      glClear = recordingClear;
      gClearedBuffers = 0;
    }
    ~RecordedClears() { glClear = gRealClear; }
  } recorded;
  // A frame with shapes, then one that is only the clear.
  clearNextFrame(*r, white, false);
  beginRenderFrame(*r, 640, 480);
  fillRect(*r, {10, 10, 20, 20}, rgb(0xFF0000));
  flushFrame(*r);
  presentFrame(*window, *r);
  clearNextFrame(*r, black, false);
  beginRenderFrame(*r, 640, 480);
  presentFrame(*window, *r);
  EXPECT_EQ(gClearedBuffers, GL_COLOR_BUFFER_BIT);
}

TEST_F(GlRender, AFrameOfShapesAloneDrawsWithATextureBound) {
  auto r = newRenderer();
  const std::uint8_t grey[4] = {9, 9, 9, 255};
  auto image = newTexture(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, grey, true, true);
  // Once just after an upload, once after a frame that drew the image.
  for (const bool afterUpload : {true, false}) {
    SCOPED_TRACE(afterUpload);
    if (!afterUpload) {
      beginRenderFrame(*r, 640, 480);
      drawImage(*r, *image, {0, 0, 5, 5}, rgb(0xFFFFFF));
      flushFrame(*r);
    }
    beginRenderFrame(*r, 640, 480);
    fillRect(*r, {10, 10, 20, 20}, rgb(0xFF0000));
    setLayer(*r, 1);
    fillRoundRect(*r, {40, 10, 20, 20}, 4, rgb(0x00FF00));
    flushFrame(*r);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    ASSERT_NE(bound, 0);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GLint(GL_RGBA8));
  }
}

TEST_F(GlRender, ShapesCoverExactlyTheirPixels) {
  auto r = newRenderer();
  clear(white);
  beginRenderFrame(*r, 640, 480);
  fillRect(*r, {10, 10, 20, 20}, rgb(0xFF0000));
  fillRect(*r, {40, 10, 20, 20}, rgb(0x0000FF, 0.5));  // half over white
  fillRoundRect(*r, {70.5, 10, 40, 40}, 20, black);    // a circle whose left edge halves column 70
  pushClip(*r, {120, 10, 10.5, 20});
  fillRect(*r, {110, 10, 40, 20}, rgb(0x00FF00));
  popClip(*r);
  setLayer(*r, 1);
  fillRect(*r, {150, 10, 20, 20}, rgb(0x0000FF));
  setLayer(*r, 0);
  fillRect(*r, {150, 10, 20, 20}, rgb(0xFF0000));  // drawn first, under the blue
  flushFrame(*r);
  auto img = readBack();
  auto px = [&](int x, int y) {
    const std::uint8_t* p = pixel(*img, x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(10, 10), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(29, 29), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(30, 30), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(px(9, 15), (std::array<int, 3>{255, 255, 255}));
  auto half = px(50, 20);
  EXPECT_NEAR(half[0], 128, 2);
  EXPECT_NEAR(half[2], 255, 1);
  EXPECT_EQ(px(90, 30), (std::array<int, 3>{0, 0, 0}));        // the centre
  EXPECT_EQ(px(71, 11), (std::array<int, 3>{255, 255, 255}));  // outside the round corner
  EXPECT_NEAR(px(70, 30)[0], 128, 6);                          // half covered
  EXPECT_EQ(px(69, 30)[0], 255);
  EXPECT_EQ(px(71, 30)[0], 0);
  // The clip (120..130.5) lets the partly covered column 130 through, not 131.
  EXPECT_EQ(px(119, 20), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(px(120, 20), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(px(130, 20), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(px(131, 20), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(px(160, 20), (std::array<int, 3>{0, 0, 255}));
}

// What GL holds must be what the atlas and the icon cache think they uploaded,
// also after the atlas has grown and replaced its texture.
TEST_F(GlRender, AtlasAndIconTexturesHoldTheirCpuPixels) {
  auto atlas = newGlyphAtlasFromBytes(base::readFileBytes(sourcePath("resources/fonts/IBMPlexSans-Bold.ttf")), 64);
  const GLuint first = atlas->page->texture->id;
  measureText(*atlas, "The quick brown fox jumps over 13 lazy dogs", 21);
  ASSERT_GT(atlas->width, 64);
  EXPECT_NE(atlas->page->texture->id, first);
  const auto side = std::size_t(atlas->width);
  std::vector<std::uint8_t> back(side * side * 4);
  glBindTexture(GL_TEXTURE_2D, atlas->page->texture->id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < side * side; ++i) differ += back[i * 4] != atlas->page->pixels[i];
  EXPECT_EQ(differ, 0u);

  for (int size : {8, 18, 37}) {
    auto t = iconTexture("settings", size);
    ASSERT_TRUE(t);
    base::Bytes coverage = rasterizeNamedIcon("settings", size);
    std::vector<std::uint8_t> rgba(std::size_t(size * size * 4));
    glBindTexture(GL_TEXTURE_2D, t->id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      ASSERT_EQ(rgba[i * 4], 255);
      ASSERT_EQ(rgba[i * 4 + 3], coverage[i]) << size << " at " << i;
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Text drawn before the atlas grows in the same frame still shows: its quads
// sample the texture they were made for until the frame is on screen.
TEST_F(GlRender, TextDrawnBeforeTheAtlasGrowsStillShows) {
  auto r = newRenderer();
  auto atlas = newGlyphAtlasFromBytes(base::readFileBytes(sourcePath("resources/fonts/IBMPlexSans-Regular.ttf")), 64);
  clear(white);
  beginRenderFrame(*r, 640, 480);
  drawText(*r, *atlas, "Hi", 20, 60, 30, black);
  const GLuint before = atlas->page->texture->id;
  measureText(*atlas, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz", 30);  // grows the atlas
  ASSERT_NE(atlas->page->texture->id, before);
  drawText(*r, *atlas, "Hi", 20, 120, 30, black);
  flushFrame(*r);
  auto img = readBack();
  auto ink = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 15; x < 80; ++x) n += pixel(*img, x, y)[0] < 128;
    return n;
  };
  const int early = ink(30, 70), late = ink(90, 130);
  EXPECT_GT(late, 50);
  EXPECT_EQ(early, late);
}

TEST_F(GlRender, ShadowsFadeOutwardAndAHardShadowHasCleanEdges) {
  auto r = newRenderer();
  clear(white);
  beginRenderFrame(*r, 640, 480);
  drawShadow(*r, {100, 100, 100, 60}, 0, 8, black);
  drawShadow(*r, {300, 100, 100, 60}, 0, 0, black);  // no blur at all
  flushFrame(*r);
  auto img = readBack();
  auto v = [&](int x, int y) { return int(pixel(*img, x, y)[0]); };
  // Deep inside the full colour, at the edge a quarter (half faded, squared),
  // beyond the blur nothing.
  EXPECT_EQ(v(150, 130), 0);
  EXPECT_NEAR(v(99, 130), 255 - 255 / 4, 24);
  EXPECT_EQ(v(91, 130), 255);
  for (int x = 92; x < 150; ++x) EXPECT_LE(v(x + 1, 130), v(x, 130)) << x;
  for (int x = 296; x < 404; ++x) {
    const int want = (x >= 300 && x < 400) ? 0 : 255;
    EXPECT_EQ(v(x, 130), want) << x;
  }
}

TEST_F(GlRender, TextInkStaysInsideItsMeasuredBox) {
  auto r = newRenderer();
  auto atlas = newGlyphAtlasFromBytes(base::readFileBytes(sourcePath("resources/fonts/IBMPlexSans-Regular.ttf")), 1024);
  clear(white);
  beginRenderFrame(*r, 640, 480);
  const std::string text = "Budget 2026: 1,234.56 \xE2\x82\xAC";
  const double width = drawText(*r, *atlas, text, 20, 100, 24, black);
  flushFrame(*r);
  auto img = readBack();
  int minX = 640, maxX = -1, minY = 480, maxY = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (pixel(*img, x, y)[0] < 250) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  ASSERT_GE(maxX, 0) << "no ink";
  EXPECT_NEAR(width, measureText(*atlas, text, 24), 1e-9);
  EXPECT_GE(minX, 20);
  EXPECT_LE(minX, 24);
  EXPECT_LE(maxX, 20 + width);
  EXPECT_GE(maxX, 20 + width - 4);
  EXPECT_GE(minY, 100 - ascentPx(*atlas, 24) - 1);
  EXPECT_LE(maxY, 100 - descentPx(*atlas, 24) + 1);
}

// One scene of everything the renderer draws, in a theme's colours.
void drawScene(Renderer& r, const Theme& t, std::vector<GlyphAtlasPtr>& faces, const Texture& image) {
  beginRenderFrame(r, 640, 480);
  fillRect(r, {0, 0, 640, 480}, t.background);
  drawShadow(r, {20, 20, 280, 200}, t.radius, 12, t.shadow);
  fillRoundRect(r, {20, 20, 280, 200}, t.radius, t.surface);
  strokeRoundRect(r, {20, 20, 280, 200}, t.radius, 1, t.border);
  drawTextCentered(r, *faces[3], "Groceries", {32, 28, 256, 28}, 16, t.text, 0);
  drawTextCentered(r, *faces[0], "-$1,204.50", {32, 28, 256, 28}, 16, t.danger, 1);
  fillRoundRect(r, {32, 64, 120, 28}, 14, t.accent);
  drawTextCentered(r, *faces[1], "Save", {32, 64, 120, 28}, 13, t.textOnPrimary, 0.5);
  fillRoundRect(r, {164, 64, 120, 28}, t.radius, t.fieldFill);
  strokeRoundRect(r, {164, 64, 120, 28}, t.radius, 1.5, t.fieldBorderFocus);
  drawText(r, *faces[0], "Amount", 174, 83, 13, t.textSecondary);
  strokeRect(r, {32, 104, 60, 40}, 2, t.warning);
  fillCircle(r, 122, 124, 18, t.success);
  strokeCircle(r, 168, 124, 16, 3, t.link);
  for (int i = 0; i < 10; ++i) fillCircle(r, 204 + (i % 5) * 18, 112 + (i / 5) * 22, 7, t.categoryPalette[std::size_t(i)]);
  drawLineXY(r, 32, 160, 288, 172, 2, t.text);
  drawDashedLine(r, {32, 184}, {288, 184}, 2, t.accent, 6, 4);
  const Point zig[5] = {{32, 210}, {80, 194}, {128, 210}, {176, 194}, {224, 210}};
  drawPolyline(r, zig, 3, t.successStrong, false);
  const Point tri[3] = {{250, 196}, {288, 196}, {269, 214}};
  fillPolygon(r, tri, t.adjustment);

  // Icons in the tint of the text, and the no-icon mark.
  const char* names[] = {"add", "search", "home", "eye", "settings", "warning", "sync", "wallet", "food", "car"};
  for (int i = 0; i < 10; ++i) drawNamedIcon(r, names[i], {330.0 + i * 30, 24, 24, 24}, t.text);
  for (int i = 0; i < 4; ++i) drawNamedIcon(r, "check_circle", {330.0 + i * 40, 60, 12.0 + i * 8, 12.0 + i * 8}, t.success);
  drawNoIconMark(r, {500, 60, 24, 24}, t.textMuted);
  drawImage(r, image, {540, 56, 64, 64}, white);
  drawImage(r, image, {330, 100, 32, 32}, withAlpha(t.accent, 0.8));

  // Text in the six faces and at several sizes.
  const char* sample = "Rent & utilities \xE2\x80\x94 Mar 3";
  double y = 250;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    drawText(r, *faces[f], sample, 24, y, 11 + 3 * double(f), t.text);
    y += 16 + 3 * double(f);
  }
  // A clipped layer above: a tooltip cut by its clip.
  setLayer(r, 10);
  pushClip(r, {400, 300, 150, 40});
  drawShadow(r, {400, 300, 200, 40}, 6, 6, t.shadow);
  fillRoundRect(r, {400, 300, 200, 40}, 6, t.tooltipFill);
  drawText(r, *faces[0], "Clipped tooltip text that runs on", 410, 325, 13, t.tooltipTextColor);
  popClip(r);
  setLayer(r, 0);
  fillRect(r, {380, 320, 60, 60}, levelTint(t, 3));  // under the tooltip whatever the order
  flushFrame(r);
}

std::vector<GlyphAtlasPtr> sixFaces(const AtlasPagePtr& shared) {
  std::vector<GlyphAtlasPtr> faces;
  for (const char* f : {"IBMPlexSans-Regular.ttf", "IBMPlexSans-Medium.ttf", "IBMPlexSans-SemiBold.ttf",
                        "IBMPlexSans-Bold.ttf", "IBMPlexMono-Regular.ttf", "IBMPlexMono-SemiBold.ttf"}) {
    auto font = codecs::parseTrueType(base::readFileBytes(sourcePath(std::string("resources/fonts/") + f)), 0);
    faces.push_back(shared ? newGlyphAtlas(font, shared) : newGlyphAtlas(font, 1024));
  }
  return faces;
}

// A 4 x 4 image: colour stripes over a transparent corner.
TexturePtr stripedImage() {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      pixels.push_back(std::uint8_t(x * 80));
      pixels.push_back(std::uint8_t(y * 80));
      pixels.push_back(200);
      pixels.push_back(x == 0 && y == 0 ? 0 : 255);
    }
  return newTexture(4, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), false, true);
}

// The scene as the program draws it (six faces and the icons on one page) and
// with an atlas per face and a texture per icon: the same picture, and the
// draw calls each needs, which must not grow past these bounds.
TEST_F(GlRender, ScenesMatchTheirReferencesInBothThemes) {
  struct Setup {
    const char* name;
    bool sharedPage;
    std::int64_t maxDrawCalls;
  } setups[] = {{"one page", true, 3}, {"a page per face", false, 25}};
  auto image = stripedImage();
  for (const Setup& s : setups) {
    releaseIconCache();
    auto r = newRenderer();
    std::vector<GlyphAtlasPtr> faces = sixFaces(s.sharedPage ? newAtlasPage(1024) : nullptr);
    if (s.sharedPage) r->regularAtlas = faces[0];
    for (const Theme& t : {buildLightTheme(), buildDarkTheme()}) {
      clear(t.background);
      drawScene(*r, t, faces, *image);
      EXPECT_LE(r->lastDrawCalls, s.maxDrawCalls) << s.name;
      auto img = readBack();
      compareWithReference(*img, "scene_" + t.name);
      // The tooltip's clip ends at x = 550 even though its box runs on.
      const Color bg = t.background;
      const std::uint8_t* outside = pixel(*img, 580, 320);
      EXPECT_NEAR(outside[0], int(bg.r * 255 + 0.5), 1) << s.name;
      const std::uint8_t* under = pixel(*img, 420, 330);  // tooltip over the tinted square
      EXPECT_NEAR(under[0], int(t.tooltipFill.r * 255 + 0.5), 2) << s.name;
    }
  }
}

// Pictures that must be the same may still differ this much: Mesa's software
// drivers may keep a tile's blend at a finer precision until they write it
// back, so where draw calls end can change the rounding by one step.
constexpr int kRounding = 1;

// How many channel values of two read-backs lie more than `allowed` apart.
std::size_t valuesApart(const codecs::Image& want, const codecs::Image& got, int allowed) {
  std::size_t differ = 0;
  for (std::size_t i = 0; i < want.pixels.size(); ++i) differ += std::abs(want.pixels[i] - got.pixels[i]) > allowed;
  return differ;
}

// Everything the renderer draws, at random places, sizes, colours, clips and
// layers, with text of two faces on one page, a face of its own and two images.
// With an outer clip, every layer draws under it.
void drawRandomScene(Renderer& r, std::mt19937& rng, const std::vector<GlyphAtlasPtr>& faces,
                     const std::vector<TexturePtr>& images, int shapes, bool clips, const Rect* outerClip = nullptr) {
  std::uniform_real_distribution<double> pos(-20, 620), len(1, 120), unit(0, 1);
  auto colour = [&] { return rgba(unit(rng), unit(rng), unit(rng), 0.3 + 0.7 * unit(rng)); };
  const char* words[] = {"Rent", "Groceries 12", "-$54.20", "Salary", "\xE2\x82\xAC 9"};
  beginRenderFrame(r, 640, 480);
  for (std::int64_t l = 2; outerClip && l >= 0; --l) {
    setLayer(r, l);
    pushClip(r, *outerClip);
  }
  for (int i = 0; i < shapes; ++i) {
    if (i % 40 == 0) setLayer(r, std::int64_t(rng() % 3));
    if (clips && i % 15 == 0) {
      if (rng() % 3 == 0) popClip(r);
      else pushClip(r, {pos(rng), pos(rng) * 0.75, len(rng) * 3, len(rng) * 2});
    }
    const Rect rect{pos(rng), pos(rng) * 0.75, len(rng), len(rng)};
    switch (rng() % 12) {
      case 0: fillRect(r, rect, colour()); break;
      case 1: fillRoundRect(r, rect, len(rng) / 4, colour()); break;
      case 2: strokeRoundRect(r, rect, len(rng) / 4, 1 + unit(rng) * 3, colour()); break;
      case 3: drawShadow(r, rect, 6, 1 + unit(rng) * 10, colour()); break;
      case 4: fillCircle(r, rect.x, rect.y, rect.w / 3, colour()); break;
      case 5: strokeCircle(r, rect.x, rect.y, rect.w / 3, 2, colour()); break;
      case 6: drawLineXY(r, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, 1 + unit(rng) * 4, colour()); break;
      case 7: {
        const Point tri[4] = {{rect.x, rect.y}, {rect.x + rect.w, rect.y}, {rect.x + rect.w, rect.y + rect.h},
                              {rect.x, rect.y + rect.h * 0.7}};
        fillPolygon(r, tri, colour());
        break;
      }
      case 8:
      case 9:
      case 10: drawText(r, *faces[rng() % faces.size()], words[rng() % 5], rect.x, rect.y, 9 + unit(rng) * 20, colour()); break;
      default: drawImage(r, *images[rng() % images.size()], rect, withAlpha(white, 0.5 + unit(rng) / 2)); break;
    }
  }
}

TEST_F(GlRender, MergedPlansDrawWhatTheCallsDescribeInOrder) {
  auto page = newAtlasPage(1024);
  auto faces = sixFaces(page);
  faces.resize(2);
  faces.push_back(newGlyphAtlas(codecs::parseTrueType(
                                    base::readFileBytes(sourcePath("resources/fonts/IBMPlexMono-Regular.ttf")), 0),
                                512));
  const std::vector<TexturePtr> images = {stripedImage(), stripedImage()};
  auto r = newRenderer();
  std::mt19937 rng(42);
  for (int scene = 0; scene < 6; ++scene) {
    const bool clips = scene % 2 == 1;
    drawRandomScene(*r, rng, faces, images, 300, clips);
    clear(white);
    const DrawPlan inOrder = planDraws(*r, false);
    const std::size_t calls = inOrder.draws.size();
    flushFramePlanned(*r, inOrder);
    auto want = readBack();
    clear(white);
    flushFrame(*r);
    auto got = readBack();
    EXPECT_LT(std::size_t(r->lastDrawCalls) * 3, calls) << "scene " << scene;
    const std::size_t differ = valuesApart(*want, *got, kRounding);
    EXPECT_EQ(differ, 0u) << "scene " << scene << ", " << r->lastDrawCalls << " draw calls for " << calls;
  }
}

// Contexts without base instances draw each run by pointing the record
// attributes at its records: the same pictures, frame after frame, as draw
// calls that start their instances at a record.
TEST_F(GlRender, RunsDrawTheSamePicturesWithoutBaseInstances) {
  auto page = newAtlasPage(1024);
  auto faces = sixFaces(page);
  faces.resize(2);
  const std::vector<TexturePtr> images = {stripedImage(), stripedImage()};
  auto based = newRenderer();
  if (!based->baseInstance) GTEST_SKIP() << "the context has no base instances: it draws one way only";
  auto pointed = newRenderer();
  pointed->baseInstance = false;
  std::mt19937 rngA(7), rngB(7);
  for (int scene = 0; scene < 4; ++scene) {
    const bool clips = scene % 2 == 0;
    drawRandomScene(*based, rngA, faces, images, 300, clips);
    drawRandomScene(*pointed, rngB, faces, images, 300, clips);
    const auto [want, got] = showBoth(*based, *pointed);
    ASSERT_GT(based->lastDrawCalls, 2) << "scene " << scene;
    EXPECT_EQ(pointed->lastDrawCalls, based->lastDrawCalls) << "scene " << scene;
    const std::size_t differ = valuesApart(*want, *got, 0);
    EXPECT_EQ(differ, 0u) << "scene " << scene << ", " << based->lastDrawCalls << " draw calls";
  }
}

// The fragment stage works every mode out for every pixel and picks one; this
// is each mode written on its own, branch by branch, as the plain statement
// of what the modes draw.
constexpr std::string_view kModeByModeFragment = R"(#version 330 core
in vec2 vPos;
in vec2 vUV;
in vec4 vColor;
flat in vec4 vP;
flat in vec4 vQ;
uniform sampler2D uTex;
out vec4 fragColor;
float rrectSdf(vec2 p, vec2 hs, float r) {
  vec2 q = abs(p) - hs + vec2(r, r);
  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}
float segSdf(vec2 p, vec2 a, vec2 b) {
  vec2 pa = p - a;
  vec2 ba = b - a;
  float h = clamp(dot(pa, ba) / max(dot(ba, ba), 0.000001), 0.0, 1.0);
  return length(pa - ba * h);
}
float edge(float lo, float hi, float d) { return 1.0 - smoothstep(lo, hi, d); }
void main() {
  int mode = int(vQ.z + 0.5);
  vec4 col = vColor;
  vec4 texel = texture(uTex, vUV);
  float hw = vQ.y / 2.0;
  float box = rrectSdf(vPos - vP.xy, vP.zw, vQ.x);
  if (mode == 1) {
    fragColor = vec4(col.rgb, col.a * texel.r);
  } else if (mode == 4) {
    fragColor = texel * col;
  } else if (mode == 2) {
    fragColor = vec4(col.rgb, col.a * edge(-0.5, 0.5, box));
  } else if (mode == 3) {
    fragColor = vec4(col.rgb, col.a * edge(hw - 0.5, hw + 0.5, abs(box + hw)));
  } else if (mode == 5) {
    fragColor = vec4(col.rgb, col.a * edge(-0.5, 0.5, segSdf(vPos, vP.xy, vP.zw) - vQ.x));
  } else if (mode == 6) {
    float blur = max(vQ.y, 0.0001);
    float k = edge(-blur, blur, box);
    fragColor = vec4(col.rgb, col.a * k * k);
  } else if (mode == 7) {
    fragColor = vec4(col.rgb, col.a * edge(-0.5, 0.5, abs(length(vPos - vP.xy) - vP.z) - hw));
  } else {
    fragColor = col;
  }
}
)";

TEST_F(GlRender, EveryModeDrawsWhatItDrawsOnItsOwn) {
  auto page = newAtlasPage(1024);
  auto faces = sixFaces(page);
  faces.resize(3);
  const std::vector<TexturePtr> images = {stripedImage(), stripedImage()};
  auto ours = newRenderer();
  auto plain = newRenderer();
  plain->shader = newShader(rendererVertexSource(), kModeByModeFragment);
  // Mesa's software driver rounds both alike; another driver may round the
  // two programs' arithmetic apart by one step.
  const bool software = window->native->glRenderer.find("llvmpipe") != std::string::npos;
  const int allowed = software ? 0 : kRounding;
  std::mt19937 rngA(11), rngB(11);
  for (int scene = 0; scene < 4; ++scene) {
    const bool clips = scene % 2 == 1;
    drawRandomScene(*ours, rngA, faces, images, 400, clips);
    drawRandomScene(*plain, rngB, faces, images, 400, clips);
    const auto [want, got] = showBoth(*plain, *ours);
    const std::size_t differ = valuesApart(*want, *got, allowed);
    EXPECT_EQ(differ, 0u) << "scene " << scene;
  }
}

// A clip keeps exactly the pixels of its box, as a scissor of that box would:
// what is inside is what the unclipped shapes draw there, outside nothing.
TEST_F(GlRender, ClipsKeepExactlyTheirPixelBoxes) {
  auto page = newAtlasPage(1024);
  auto faces = sixFaces(page);
  const std::vector<TexturePtr> images = {stripedImage()};
  auto r = newRenderer();
  const Rect clipRects[] = {{100.5, 80.25, 301.5, 207.7}, {0, 0, 640, 480}, {-50, 200.9, 300, 1000}, {320, 240, 0.4, 90}};
  for (std::size_t k = 0; k < std::size(clipRects); ++k) {
    std::mt19937 rng(7 + unsigned(k));
    drawRandomScene(*r, rng, faces, images, 150, false);
    clear(white);
    flushFrame(*r);
    auto whole = readBack();
    rng.seed(7 + unsigned(k));
    drawRandomScene(*r, rng, faces, images, 150, false, &clipRects[k]);
    clear(white);
    flushFrame(*r);
    auto cut = readBack();
    const PixelBox box = clipPixelBox(clipRects[k]);
    std::size_t wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool inside = x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1;
        const std::uint8_t* a = pixel(*cut, x, y);
        const std::uint8_t* b = pixel(*whole, x, y);
        for (int c = 0; c < 3; ++c) wrong += inside ? std::abs(a[c] - b[c]) > kRounding : a[c] != 255;
      }
    EXPECT_EQ(wrong, 0u) << "clip " << k;
  }
}

}  // namespace
}  // namespace qm::platform
