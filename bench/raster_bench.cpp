// Glyph masks beside FreeType's unhinted smooth rendering: the printable ASCII
// glyphs of the built-in sans face at 16, 24 and 48 pixels. Both sides start
// from the same outline, already scaled to pixels, and produce one 8-bit
// coverage mask per glyph in memory kept from glyph to glyph, as a glyph
// atlas that copies each mask into its page keeps it: FreeType renders into a
// kept buffer, cleared for each glyph as its renderer needs, ours writes the
// mask over its spent cells. FreeType's outline loading and our font reading
// stay outside the timed loop. Each side's working cells come from its own
// store, as the program runs them: FreeType's pool on the stack, our
// accumulator reset from glyph to glyph. Warm runs reuse the memory the last
// run freed and keep the accumulator and the buffer; cold runs first hand the
// allocator's free memory back to the system and start a fresh accumulator
// and a fresh buffer.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/raster.h"
#include "cold_start.h"
#include "ratio_report.h"

namespace {

// One glyph as our rasteriser's calls: points in mask pixels, y down.
struct Segment {
  int kind;  // 1 line, 2 quadratic, 3 cubic
  double p[8];
};
struct Glyph {
  int width = 0, height = 0;
  std::vector<Segment> segments;
  FT_Outline outline{};  // FreeType's copy, moved to the mask's origin
};

struct Walk {
  Glyph* g;
  double left, top, x = 0, y = 0;
  void to(const FT_Vector* v, double& px, double& py) const {
    px = v->x / 64.0 - left;
    py = top - v->y / 64.0;
  }
};

int moveTo(const FT_Vector* v, void* u) {
  auto* w = static_cast<Walk*>(u);
  w->to(v, w->x, w->y);
  return 0;
}
int lineTo(const FT_Vector* v, void* u) {
  auto* w = static_cast<Walk*>(u);
  Segment s{1, {w->x, w->y}};
  w->to(v, s.p[2], s.p[3]);
  w->x = s.p[2];
  w->y = s.p[3];
  w->g->segments.push_back(s);
  return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* v, void* u) {
  auto* w = static_cast<Walk*>(u);
  Segment s{2, {w->x, w->y}};
  w->to(c, s.p[2], s.p[3]);
  w->to(v, s.p[4], s.p[5]);
  w->x = s.p[4];
  w->y = s.p[5];
  w->g->segments.push_back(s);
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* v, void* u) {
  auto* w = static_cast<Walk*>(u);
  Segment s{3, {w->x, w->y}};
  w->to(c1, s.p[2], s.p[3]);
  w->to(c2, s.p[4], s.p[5]);
  w->to(v, s.p[6], s.p[7]);
  w->x = s.p[6];
  w->y = s.p[7];
  w->g->segments.push_back(s);
  return 0;
}

struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Face() {
    if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType");
    const std::string path = std::string(QM_SOURCE_DIR) + "/resources/fonts/IBMPlexSans-Regular.ttf";
    if (FT_New_Face(lib, path.c_str(), 0, &face)) throw std::runtime_error("cannot open " + path);
  }
};

Face& face() {
  static Face f;
  return f;
}

std::vector<Glyph> glyphsAt(int px) {
  Face& f = face();
  FT_Set_Pixel_Sizes(f.face, 0, px);
  std::vector<Glyph> out;
  for (FT_ULong ch = 33; ch < 127; ++ch) {
    if (FT_Load_Char(f.face, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    FT_Outline& o = f.face->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_CBox(&o, &box);
    const int left = static_cast<int>(std::floor(box.xMin / 64.0));
    const int bottom = static_cast<int>(std::floor(box.yMin / 64.0));
    const int right = static_cast<int>(std::ceil(box.xMax / 64.0));
    const int top = static_cast<int>(std::ceil(box.yMax / 64.0));
    Glyph g;
    g.width = right - left;
    g.height = top - bottom;
    Walk w{&g, static_cast<double>(left), static_cast<double>(top)};
    FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
    FT_Outline_Decompose(&o, &funcs, &w);
    FT_Outline_New(f.lib, o.n_points, o.n_contours, &g.outline);
    FT_Outline_Copy(&o, &g.outline);
    FT_Outline_Translate(&g.outline, -left * 64, -bottom * 64);
    out.push_back(std::move(g));
  }
  return out;
}

template <int Pixels>
void ours(benchmark::State& state) {
  const bool cold = state.range(0) != 0;  // 1: cold
  const auto glyphs = glyphsAt(Pixels);
  qm::codecs::Rasterizer r;
  for (auto _ : state) {
    if (cold) r = qm::codecs::Rasterizer{};
    qm::bench::coldStart(state, cold);
    for (const Glyph& g : glyphs) {
      qm::codecs::resetRasterizer(r, g.width, g.height);
      for (const Segment& s : g.segments) {
        const double* p = s.p;
        if (s.kind == 1) qm::codecs::addLine(r, p[0], p[1], p[2], p[3]);
        else if (s.kind == 2) qm::codecs::addQuad(r, p[0], p[1], p[2], p[3], p[4], p[5]);
        else qm::codecs::addCubic(r, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
      }
      const std::uint8_t* mask = qm::codecs::accumulateNonZeroInPlace(r, 1.0);
      benchmark::DoNotOptimize(mask);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(glyphs.size()));
}

template <int Pixels>
void freetype(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  auto glyphs = glyphsAt(Pixels);
  FT_Library lib = face().lib;
  std::vector<unsigned char> buffer;
  for (auto _ : state) {
    if (cold) buffer = {};
    qm::bench::coldStart(state, cold);
    for (Glyph& g : glyphs) {
      const std::size_t bytes = static_cast<std::size_t>(g.width) * g.height;
      if (buffer.size() < bytes) buffer.resize(bytes);
      std::fill_n(buffer.begin(), bytes, 0);
      FT_Bitmap bm{};
      bm.rows = g.height;
      bm.width = g.width;
      bm.pitch = g.width;
      bm.buffer = buffer.data();
      bm.num_grays = 256;
      bm.pixel_mode = FT_PIXEL_MODE_GRAY;
      FT_Outline_Get_Bitmap(lib, &g.outline, &bm);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(glyphs.size()));
  for (Glyph& g : glyphs) FT_Outline_Done(lib, &g.outline);
}

}  // namespace

BENCHMARK(ours<16>)->Name("glyphs16 warm/ours")->Arg(0);
BENCHMARK(freetype<16>)->Name("glyphs16 warm/freetype")->Arg(0);
BENCHMARK(ours<24>)->Name("glyphs24 warm/ours")->Arg(0);
BENCHMARK(freetype<24>)->Name("glyphs24 warm/freetype")->Arg(0);
BENCHMARK(ours<48>)->Name("glyphs48 warm/ours")->Arg(0);
BENCHMARK(freetype<48>)->Name("glyphs48 warm/freetype")->Arg(0);
BENCHMARK(ours<16>)->Name("glyphs16 cold/ours")->Arg(1);
BENCHMARK(freetype<16>)->Name("glyphs16 cold/freetype")->Arg(1);
BENCHMARK(ours<24>)->Name("glyphs24 cold/ours")->Arg(1);
BENCHMARK(freetype<24>)->Name("glyphs24 cold/freetype")->Arg(1);
BENCHMARK(ours<48>)->Name("glyphs48 cold/ours")->Arg(1);
BENCHMARK(freetype<48>)->Name("glyphs48 cold/freetype")->Arg(1);

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
