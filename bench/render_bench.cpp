// The CPU side of one busy frame: a month view's worth of shapes and text
// (about 4 600 shapes and 4 000 glyphs, in two faces on one atlas page as the
// program has them, with a clip per day cell and a popup layer) recorded,
// planned, packed and uploaded, with the atlas warm. Beside it, the floor any
// renderer of the same frame pays: copying the bytes it uploads once ("copy"),
// and copying plus handing them to GL in one upload with the same draw calls
// ("gl_upload"). Counters: the draw calls and the bytes uploaded per frame.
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

FrameCounts drawMonth(Renderer& r, Scene& s) {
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
    drawText(r, *s.regular, "Category choice in the list", 616, 323 + i * 25.0, 13, t.controlText);
    n.glyphs += 27;
  }
  setLayer(r, 0);
  return n;
}

constexpr GLenum kRasterizerDiscard = 0x8C89;

void countFrame(benchmark::State& state, const Renderer& r, const FrameCounts& n) {
  state.counters["quads"] = double(r.lastVertexCount / 6);
  state.counters["glyphs"] = double(n.glyphs);
  state.counters["shapes"] = double(n.shapes);
  state.counters["draw_calls"] = double(r.lastDrawCalls);
  state.counters["bytes_uploaded"] = double(r.lastBytesUploaded);
}

void frameOurs(benchmark::State& state) {
  Scene& s = scene();
  FrameCounts n = drawMonth(*s.renderer, s);  // warms the atlas
  flushFrame(*s.renderer);
  if (s.gl) glEnable(kRasterizerDiscard);
  for (auto _ : state) {
    drawMonth(*s.renderer, s);
    flushFrame(*s.renderer);
  }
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
  FrameCounts n = drawMonth(r, s);
  flushFrame(r);
  if (s.gl) glEnable(kRasterizerDiscard);
  for (auto _ : state) {
    state.PauseTiming();
    forgetFrameMemory(r, s.gl);
    state.ResumeTiming();
    drawMonth(r, s);
    flushFrame(r);
    if (s.gl) glFinish();
  }
  if (s.gl) glDisable(kRasterizerDiscard);
  countFrame(state, r, n);
}

void frameReused(benchmark::State& state) {
  Scene& s = scene();
  Renderer& r = *s.renderer;
  FrameCounts n = drawMonth(r, s);
  clearNextFrame(r, s.theme.background, true);
  flushFrame(r);
  r.presentedHash = r.frameHash;  // as presentFrame leaves it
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

// The floor with GL: the same bytes copied, uploaded at once and drawn by the
// same program in the same calls. Cold, into fresh memory and a fresh buffer.
void glFloor(benchmark::State& state, bool cold) {
  Scene& s = scene();
  if (!s.gl) {
    state.SkipWithError("no display");
    return;
  }
  Renderer& r = *s.renderer;
  drawMonth(r, s);
  flushFrame(r);
  const auto* data = reinterpret_cast<const unsigned char*>(r.records.data());
  std::vector<unsigned char> src(data, data + r.records.size() * sizeof(QuadRecord));
  const std::vector<DrawCall> draws = r.lastPlan.draws;
  std::vector<unsigned char> dst;
  glEnable(kRasterizerDiscard);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      std::vector<unsigned char>().swap(dst);
      forgetFrameMemory(r, true);
      state.ResumeTiming();
    }
    dst.resize(src.size());
    std::memcpy(dst.data(), src.data(), src.size());
    glBindVertexArray(r.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(dst.size()), dst.data(), GL_STREAM_DRAW);
    useShader(*r.shader);
    for (const auto& d : draws) {
      if (d.texture) glBindTexture(GL_TEXTURE_2D, d.texture);
      drawRecordRun(r, d.first, d.count);
    }
    glBindVertexArray(0);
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

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
