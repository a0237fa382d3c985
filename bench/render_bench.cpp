// The CPU side of one busy frame: a month view's worth of shapes and text
// (about 4 600 shapes and 4 000 glyphs, in two faces on one atlas page as the
// program has them, with a clip per day cell and a popup layer) recorded,
// planned, packed and uploaded, with the atlas warm. Beside it, the floor any
// renderer of the same frame pays: copying the bytes it uploads once ("copy"),
// and copying plus handing them to GL in one upload with the same draw calls
// ("gl_upload"). Counters: the draw calls and the bytes uploaded per frame.
// Both sides do the main loop's whole frame: ours is asked to clear first
// with reuse allowed, so it hashes the frame to compare with the one on
// screen (which differs, as in a busy frame); the floor clears the same way
// and sets the same GL state, into a buffer sized and refilled as ours is.
//
// Warm, the frame's memory is reused from the frame before, as in the
// program; cold ("_cold"), every frame starts on fresh memory (a new renderer
// for ours, a new destination and a new GL buffer for the floor), which these
// machines charge by the page. "month_frame_reused" is the main loop's idle
// frame: the same frame again, recorded, planned, packed and compared with
// the one on screen, which it leaves there without any GL call.
//
// GL runs on a window of a virtual X server the benchmark starts itself
// (Xvfb with Mesa's software driver); without one only the batching is
// measured. Mesa fills pixels on the processor, so the frame cases run with
// GL_RASTERIZER_DISCARD: they count our batching, the upload and the draw
// calls' submission, not the software rasteriser's fill, which a graphics
// card does on its own. "month_frame_drawn" draws the pixels too, for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "codecs/ttf.h"
#include "platform/glyphs.h"
#include "platform/icons.h"
#include "platform/render.h"
#include "platform/theme.h"
#include "platform/support/private_display.h"
#include "platform/window.h"
#include "ratio_report.h"

namespace {

using namespace qm::platform;

struct Scene {
  std::unique_ptr<testing::PrivateDisplay> display;  // a virtual X server for the benchmark's life
  std::shared_ptr<Window> window;
  RendererPtr renderer;
  GlyphAtlasPtr regular, bold;
  Theme theme = buildLightTheme();
  bool gl = false;
};

Scene& scene() {
  static Scene* s = [] {
    auto* sc = new Scene;
    sc->display = std::make_unique<testing::PrivateDisplay>("1600x1000x24");
    if (sc->display->ok()) {
      try {
        sc->window = newWindow("render bench", 1600, 1000, false);
        sc->gl = true;
      } catch (const std::exception&) {
      }
    }
    setHeadlessGl(!sc->gl);
    const std::string fonts = std::string(QM_SOURCE_DIR) + "/resources/fonts/";
    auto page = newAtlasPage(1024);
    sc->regular = newGlyphAtlas(qm::codecs::parseTrueType(qm::base::readFileBytes(fonts + "IBMPlexSans-Regular.ttf"), 0), page);
    sc->bold = newGlyphAtlas(qm::codecs::parseTrueType(qm::base::readFileBytes(fonts + "IBMPlexSans-SemiBold.ttf"), 0), page);
    sc->renderer = newRenderer();
    sc->renderer->regularAtlas = sc->regular;
    sc->renderer->boldAtlas = sc->bold;
    return sc;
  }();
  return *s;
}

const char* kLabels[] = {"Groceries", "Rent", "Salary", "Coffee", "Fuel", "Phone bill", "Gym", "Dinner out"};
const char* kAmounts[] = {"-$54.20", "-$1,250.00", "+$3,400.00", "-$4.50", "-$61.75", "-$39.99", "-$25.00", "-$86.40"};

// The month: 6 x 7 day cells, each with a card, a border, a day number and
// entry pills with a dot and two texts; a header, grid lines and a popup.
struct FrameCounts {
  std::int64_t glyphs = 0;
  std::int64_t shapes = 0;
};

// `variant` changes the colour of the frame's last text only.
FrameCounts drawMonth(Renderer& r, Scene& s, bool variant = false) {
  const Theme& t = s.theme;
  FrameCounts n;
  beginRenderFrame(r, 1600, 1000);
  fillRect(r, {0, 0, 1600, 1000}, t.background);
  ++n.shapes;
  for (int d = 0; d < 7; ++d) {
    n.glyphs += 3;
    drawText(r, *s.bold, "Mon", 20 + d * 225, 40, 13, t.textSecondary);
  }
  for (int cell = 0; cell < 42; ++cell) {
    const double x = 16 + (cell % 7) * 225, y = 56 + (cell / 7) * 155;
    fillRoundRect(r, {x, y, 217, 147}, t.radius, levelTint(t, cell % 4));
    strokeRoundRect(r, {x, y, 217, 147}, t.radius, 1, t.border);
    n.shapes += 2;
    const std::string day = std::to_string(cell % 31 + 1);
    drawText(r, *s.bold, day, x + 8, y + 18, 13, t.text);
    n.glyphs += std::int64_t(day.size());
    pushClip(r, {x + 2, y + 24, 213, 120});
    for (int e = 0; e < 6; ++e) {
      const double ey = y + 28 + e * 19;
      const int k = (cell + e) % 8;
      fillRoundRect(r, {x + 6, ey, 205, 17}, 4, t.selection);
      fillCircle(r, x + 14, ey + 8.5, 4, t.categoryPalette[std::size_t(k)]);
      strokeRect(r, {x + 6, ey, 205, 17}, 1, t.border);
      n.shapes += 3;
      drawText(r, *s.regular, kLabels[k], x + 22, ey + 13, 11, t.text);
      const double w = measureText(*s.regular, kAmounts[k], 11);
      drawText(r, *s.regular, kAmounts[k], x + 205 - w, ey + 13, 11, k == 2 ? t.success : t.danger);
      n.glyphs += std::int64_t(std::strlen(kLabels[k]) + std::strlen(kAmounts[k]));
    }
    // Small marks: paid ticks and separators.
    for (int m = 0; m < 10; ++m) {
      drawLineXY(r, x + 8 + m * 20, y + 144, x + 20 + m * 20, y + 144, 1, t.border);
      ++n.shapes;
    }
    for (int m = 0; m < 80; ++m) {
      fillRect(r, {x + 40 + (m % 40) * 4, y + 6 + (m / 40) * 4, 3, 3}, t.chartGrid);
      ++n.shapes;
    }
    popClip(r);
  }
  // A popup on a higher layer.
  setLayer(r, 5);
  drawShadow(r, {600, 300, 300, 360}, 9, 12, t.shadow);
  fillRoundRect(r, {600, 300, 300, 360}, 9, t.popupFill);
  n.shapes += 2;
  for (int i = 0; i < 14; ++i) {
    if (i == 3) fillRect(r, {604, 306 + i * 25.0, 292, 24}, t.controlHoverFill), ++n.shapes;
    const Color ink = variant && i == 13 ? t.danger : t.controlText;
    drawText(r, *s.regular, "Category choice in the list", 616, 323 + i * 25.0, 13, ink);
    n.glyphs += 27;
  }
  setLayer(r, 0);
  return n;
}

constexpr GLenum kRasterizerDiscard = 0x8C89;
constexpr GLenum kGlClipDistance0 = 0x3000;

void countFrame(benchmark::State& state, const Renderer& r, const FrameCounts& n) {
  state.counters["quads"] = double(r.lastVertexCount / 6);
  state.counters["glyphs"] = double(n.glyphs);
  state.counters["shapes"] = double(n.shapes);
  state.counters["draw_calls"] = double(r.lastDrawCalls);
  state.counters["bytes_uploaded"] = double(r.lastBytesUploaded);
}

// Puts on screen a frame that differs from drawMonth's only in its last
// text, as after a change at the end of a busy frame: comparing a frame with
// it reads the whole frame.
void showAlmostTheFrame(Renderer& r, Scene& s) {
  clearNextFrame(r, s.theme.background, true);
  drawMonth(r, s, true);
  flushFrame(r);
  Window none;
  presentFrame(s.window ? *s.window : none, r);
}

// One busy frame as the main loop makes it: cleared to the background with
// reuse allowed, recorded and flushed, while the screen shows another frame.
// Kept out of line so a profiler can count one frame's work.
[[gnu::noinline]] FrameCounts busyFrame(Renderer& r, Scene& s) {
  clearNextFrame(r, s.theme.background, true);
  const FrameCounts n = drawMonth(r, s);
  flushFrame(r);
  if (r.lastFrameReused) std::abort();  // the frame must be drawn
  return n;
}

void frameOurs(benchmark::State& state) {
  Scene& s = scene();
  showAlmostTheFrame(*s.renderer, s);  // warms the atlas
  FrameCounts n = busyFrame(*s.renderer, s);
  if (s.gl) glEnable(kRasterizerDiscard);
  for (auto _ : state) busyFrame(*s.renderer, s);
  if (s.gl) {
    glFinish();
    glDisable(kRasterizerDiscard);
  }
  countFrame(state, *s.renderer, n);
  state.SetLabel(s.gl ? "record + plan + GL upload and draws (Mesa)" : "record + plan only (no display)");
}

// Gives the renderer's frame memory and its GL buffer's storage back, so the
// next frame starts on fresh pages as the first frame of a run does.
void forgetFrameMemory(Renderer& r, bool gl) {
  RecordList().swap(r.recorded);
  RecordList().swap(r.packed);
  r.records = {};
  if (gl) {
    glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STREAM_DRAW);
  }
  r.bufferBytes = 0;
}

void frameOursCold(benchmark::State& state) {
  Scene& s = scene();
  Renderer& r = *s.renderer;
  showAlmostTheFrame(r, s);
  FrameCounts n = busyFrame(r, s);
  if (s.gl) glEnable(kRasterizerDiscard);
  for (auto _ : state) {
    state.PauseTiming();
    forgetFrameMemory(r, s.gl);
    state.ResumeTiming();
    busyFrame(r, s);
    if (s.gl) glFinish();
  }
  if (s.gl) glDisable(kRasterizerDiscard);
  countFrame(state, r, n);
}

void frameReused(benchmark::State& state) {
  Scene& s = scene();
  Renderer& r = *s.renderer;
  clearNextFrame(r, s.theme.background, true);
  FrameCounts n = drawMonth(r, s);
  flushFrame(r);
  Window none;
  presentFrame(s.window ? *s.window : none, r);
  for (auto _ : state) {
    clearNextFrame(r, s.theme.background, true);
    drawMonth(r, s);
    flushFrame(r);
    if (!r.lastFrameReused) state.SkipWithError("the unchanged frame was drawn");
  }
  r.clearPending = r.reuseAllowed = false;
  countFrame(state, r, n);
}

// The floor: the bytes the frame uploads, copied once.
void frameCopy(benchmark::State& state) {
  Scene& s = scene();
  drawMonth(*s.renderer, s);
  flushFrame(*s.renderer);
  const auto* data = reinterpret_cast<const unsigned char*>(s.renderer->records.data());
  std::vector<unsigned char> src(data, data + s.renderer->records.size() * sizeof(QuadRecord)), dst;
  for (auto _ : state) {
    dst.resize(src.size());
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

// The floor's frame: what a renderer that had its bytes ready would do.
[[gnu::noinline]] void floorFrame(const Renderer& r, Color clear, const std::vector<unsigned char>& src,
                                  std::vector<unsigned char>& dst, const std::vector<DrawCall>& draws,
                                  GLsizeiptr room, bool cold) {
  glViewport(0, 0, 1600, 1000);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear.r, clear.g, clear.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  dst.resize(src.size());
  std::memcpy(dst.data(), src.data(), src.size());
  glBindVertexArray(r.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
  if (cold) glBufferData(GL_ARRAY_BUFFER, room, nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(dst.size()), dst.data());
  useShader(*r.shader);
  glViewport(0, 0, 1600, 1000);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  for (GLenum k = 0; k < 4; ++k) glEnable(kGlClipDistance0 + k);
  GLuint bound = 0;
  for (const auto& d : draws) {
    if (d.texture != 0 && d.texture != bound) glBindTexture(GL_TEXTURE_2D, bound = d.texture);
    drawRecordRun(r, d.first, d.count);
  }
  for (GLenum k = 0; k < 4; ++k) glDisable(kGlClipDistance0 + k);
  glBindVertexArray(0);
}

// The floor with GL: the same bytes copied and handed to GL in one upload,
// into a buffer of the size ours keeps (made once warm, fresh each frame
// cold), after the same clear and state, drawn by the same program in the
// same calls.
void glFloor(benchmark::State& state, bool cold) {
  Scene& s = scene();
  if (!s.gl) {
    state.SkipWithError("no display");
    return;
  }
  Renderer& r = *s.renderer;
  showAlmostTheFrame(r, s);
  busyFrame(r, s);
  const auto* data = reinterpret_cast<const unsigned char*>(r.records.data());
  std::vector<unsigned char> src(data, data + r.records.size() * sizeof(QuadRecord));
  const std::vector<DrawCall> draws = r.lastPlan.draws;
  const auto bytes = GLsizeiptr(src.size());
  const GLsizeiptr room = std::max<GLsizeiptr>(bytes + bytes / 2, 64 * 1024);
  const Color clear = s.theme.background;
  std::vector<unsigned char> dst;
  glEnable(kRasterizerDiscard);
  glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, room, nullptr, GL_STREAM_DRAW);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      std::vector<unsigned char>().swap(dst);
      forgetFrameMemory(r, true);
      state.ResumeTiming();
    }
    floorFrame(r, clear, src, dst, draws, room, cold);
    if (cold) glFinish();
  }
  glFinish();
  glDisable(kRasterizerDiscard);
  r.bufferBytes = 0;  // its storage is the floor's now
}

void frameGlUpload(benchmark::State& state) { glFloor(state, false); }
void frameGlUploadCold(benchmark::State& state) { glFloor(state, true); }

void frameBatchingOnly(benchmark::State& state) {
  Scene& s = scene();
  drawMonth(*s.renderer, s);
  for (auto _ : state) {
    drawMonth(*s.renderer, s);
    benchmark::DoNotOptimize(s.renderer->recorded.data());
  }
  state.counters["records"] = double(s.renderer->recorded.size());
}

void frameDrawn(benchmark::State& state) {
  Scene& s = scene();
  if (!s.gl) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    drawMonth(*s.renderer, s);
    flushFrame(*s.renderer);
    glFinish();
  }
}

}  // namespace

BENCHMARK(frameOurs)->Name("month_frame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(frameCopy)->Name("month_frame/copy")->Unit(benchmark::kMicrosecond);
BENCHMARK(frameGlUpload)->Name("month_frame/gl_upload")->Unit(benchmark::kMicrosecond);
BENCHMARK(frameOursCold)->Name("month_frame_cold/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(frameGlUploadCold)->Name("month_frame_cold/gl_upload")->Unit(benchmark::kMicrosecond);
BENCHMARK(frameReused)->Name("month_frame_reused/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(frameCopy)->Name("month_frame_reused/copy")->Unit(benchmark::kMicrosecond);
BENCHMARK(frameDrawn)->Name("month_frame_drawn/ours")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(frameBatchingOnly)->Name("month_batching/ours")->Unit(benchmark::kMicrosecond);

// With QM_RENDER_DUMP=<file>, writes the busy frame's records in drawing
// order and its draw calls there instead, so two builds' frames can be
// compared byte for byte.
bool dumpFrame() {
  const char* path = std::getenv("QM_RENDER_DUMP");
  if (path == nullptr) return false;
  Scene& s = scene();
  showAlmostTheFrame(*s.renderer, s);
  busyFrame(*s.renderer, s);
  const Renderer& r = *s.renderer;
  std::string out(reinterpret_cast<const char*>(r.records.data()), r.records.size() * sizeof(QuadRecord));
  for (const DrawCall& d : r.lastPlan.draws) {
    out += "\ndraw " + std::to_string(d.first) + " " + std::to_string(d.count) + " " + std::to_string(d.layer) + " " +
           std::to_string(d.texture == s.regular->page->texture->id);
  }
  qm::base::writeFile(path, out);
  return true;
}

int main(int argc, char** argv) {
  if (dumpFrame()) return 0;
  for (const char* c : {"month_frame", "month_frame_cold"})
    qm::bench::setCaseNote(c, "both sides clear, set the same state and make the same draws; ours also records, "
                              "plans and hashes the frame as the main loop does");
  return qm::bench::runWithRatios(argc, argv);
}
