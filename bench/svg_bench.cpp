// Icons beside librsvg: the solid-fill symbolic icons of the system's Adwaita
// theme, each parsed and rendered whole at 24 and 64 pixels per iteration
// (document text in, pixels out) by both. Both sides take their pixels fresh
// per icon (ours a new mask, librsvg a new surface), so warm runs reuse what the
// allocator kept on both; cold runs first hand it back to the system. Their
// agreement in pixels is the comparison tests' business.
#include <benchmark/benchmark.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/svgdoc.h"
#include "cold_start.h"
#include "ratio_report.h"

namespace {

namespace fs = std::filesystem;

// The same choice as the comparison tests: no opacity, strokes, clipping,
// masks, reuse or style sheets.
const std::vector<std::string>& icons() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> paths, out;
    const fs::path root = "/usr/share/icons/Adwaita/scalable";
    if (!fs::exists(root)) throw std::runtime_error("adwaita-icon-theme is not installed");
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string n = e.path().filename().string();
      if (e.is_regular_file() && n.size() > 13 && n.substr(n.size() - 13) == "-symbolic.svg")
        paths.push_back(e.path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string t = ss.str();
      bool plain = true;
      for (const char* w : {"opacity", "stroke", "clip-path", "mask", "<use", "<style", "class=", "filter",
                            "<image", "<text", "rgba", "visibility", "display"})
        if (t.find(w) != std::string::npos) plain = false;
      if (plain) out.push_back(t);
    }
    return out;
  }();
  return texts;
}

template <int size, bool cold>
void ours(benchmark::State& state) {
  const auto& texts = icons();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    for (const auto& t : texts) {
      auto mask = qm::codecs::renderSvg(t, size);
      benchmark::DoNotOptimize(mask.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

template <int size, bool cold>
void librsvg(benchmark::State& state) {
  const auto& texts = icons();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    for (const auto& t : texts) {
      GError* error = nullptr;
      RsvgHandle* h =
          rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(t.data()), t.size(), &error);
      if (!h) {
        g_clear_error(&error);
        continue;
      }
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
      cairo_t* cr = cairo_create(surface);
      const RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
      rsvg_handle_render_document(h, cr, &viewport, &error);
      g_clear_error(&error);
      cairo_surface_flush(surface);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
      g_object_unref(h);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

}  // namespace

BENCHMARK(ours<24, false>)->Name("icons24 warm/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(librsvg<24, false>)->Name("icons24 warm/librsvg")->Unit(benchmark::kMillisecond);
BENCHMARK(ours<64, false>)->Name("icons64 warm/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(librsvg<64, false>)->Name("icons64 warm/librsvg")->Unit(benchmark::kMillisecond);
BENCHMARK(ours<24, true>)->Name("icons24 cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(librsvg<24, true>)->Name("icons24 cold/librsvg")->Unit(benchmark::kMillisecond);
BENCHMARK(ours<64, true>)->Name("icons64 cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(librsvg<64, true>)->Name("icons64 cold/librsvg")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
