// Inflate beside zlib and libdeflate, and deflate beside zlib at levels 1, 6
// and 9. Corpora: the project's own source text, machine code (this program),
// and PNG image data (the filtered scanlines of a UI-like screenshot). Every
// decoder gets the same zlib-written stream. Speeds are per uncompressed byte.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "codecs/deflate.h"
#include "codecs/png.h"
#include "ratio_report.h"

namespace {

using qm::base::Bytes;

Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes sourceText() {
  Bytes out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(QM_SOURCE_DIR) + "/src")) {
    const auto ext = e.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    const Bytes b = readFile(e.path());
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Bytes machineCode() {
  Bytes b = readFile("/proc/self/exe");
  if (b.size() > 8'000'000) b.resize(8'000'000);
  return b;
}

// A 1600 x 1000 screenshot-like RGBA image: flat panels, borders, gradients
// and glyph-like specks, as scanlines with the Sub filter (as the encoder
// writes them).
Bytes pngScanlines() {
  const int w = 1600, h = 1000;
  std::mt19937 rng(7);
  qm::codecs::Image img;
  img.width = w;
  img.height = h;
  img.channels = 4;
  img.pixels.resize(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixels.data() + (std::size_t(y) * w + x) * 4;
      std::uint8_t r = 246, g = 247, b = 250;
      if (y < 56) r = 32, g = 36, b = std::uint8_t(48 + y / 4);
      if (x > 200 && x < 1400 && y > 100 && y < 900 && ((x - 200) % 171 == 0 || (y - 100) % 133 == 0))
        r = g = b = 220;
      if (x > 200 && x < 1400 && y > 100 && y < 900 && (rng() % 23 == 0) && (y - 100) % 133 < 20)
        r = g = b = std::uint8_t(rng() % 120);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  Bytes lines;
  lines.reserve(std::size_t(h) * (w * 4 + 1));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = img.pixels.data() + std::size_t(y) * w * 4;
    lines.push_back(1);
    for (int i = 0; i < w * 4; ++i) lines.push_back(std::uint8_t(src[i] - (i >= 4 ? src[i - 4] : 0)));
  }
  return lines;
}

const Bytes& corpus(int which) {
  static const Bytes text = sourceText();
  static const Bytes code = machineCode();
  static const Bytes png = pngScanlines();
  return which == 0 ? text : which == 1 ? code : png;
}

Bytes zlibCompressRef(const Bytes& in, int level) {
  uLongf n = compressBound(uLong(in.size()));
  Bytes out(n);
  if (compress2(out.data(), &n, in.data(), uLong(in.size()), level) != Z_OK) throw std::runtime_error("compress2");
  out.resize(n);
  return out;
}

const Bytes& compressed(int which) {
  static const Bytes z[3] = {zlibCompressRef(corpus(0), 6), zlibCompressRef(corpus(1), 6),
                             zlibCompressRef(corpus(2), 6)};
  return z[which];
}

// ---- Inflate -------------------------------------------------------------------

void inflateOurs(benchmark::State& state, int which) {
  const Bytes& z = compressed(which);
  const auto n = std::int64_t(corpus(which).size());
  for (auto _ : state) benchmark::DoNotOptimize(qm::codecs::inflate(z, true, {}, n));
  state.SetBytesProcessed(state.iterations() * n);
}

void inflateOursReused(benchmark::State& state, int which) {
  const Bytes& z = compressed(which);
  const auto n = std::int64_t(corpus(which).size());
  Bytes out;
  for (auto _ : state) {
    qm::codecs::inflateInto(out, z, true, {}, n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

void inflateZlib(benchmark::State& state, int which) {
  const Bytes& z = compressed(which);
  Bytes out(corpus(which).size());
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    if (uncompress(out.data(), &n, z.data(), uLong(z.size())) != Z_OK) state.SkipWithError("zlib failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(out.size()));
}

void inflateLibdeflate(benchmark::State& state, int which) {
  const Bytes& z = compressed(which);
  Bytes out(corpus(which).size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t got = 0;
    if (libdeflate_zlib_decompress(d, z.data(), z.size(), out.data(), out.size(), &got) != LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(state.iterations() * std::int64_t(out.size()));
}

// ---- Deflate -------------------------------------------------------------------

void deflateOurs(benchmark::State& state, int which, int level) {
  const Bytes& in = corpus(which);
  std::size_t size = 0;
  for (auto _ : state) {
    const Bytes z = qm::codecs::zlibCompress(in, level);
    size = z.size();
    benchmark::DoNotOptimize(z.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(in.size()));
  state.counters["ratio"] = double(size) / double(in.size());
}

void deflateZlib(benchmark::State& state, int which, int level) {
  const Bytes& in = corpus(which);
  std::size_t size = 0;
  for (auto _ : state) {
    const Bytes z = zlibCompressRef(in, level);
    size = z.size();
    benchmark::DoNotOptimize(z.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(in.size()));
  state.counters["ratio"] = double(size) / double(in.size());
}

}  // namespace

BENCHMARK_CAPTURE(inflateOurs, "inflate text/ours", 0)->Name("inflate text/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateOursReused, "", 0)->Name("inflate text reused/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateZlib, "", 0)->Name("inflate text/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateLibdeflate, "", 0)->Name("inflate text/libdeflate")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateOurs, "", 1)->Name("inflate machine code/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateZlib, "", 1)->Name("inflate machine code/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateLibdeflate, "", 1)->Name("inflate machine code/libdeflate")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateOurs, "", 2)->Name("inflate png data/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateZlib, "", 2)->Name("inflate png data/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inflateLibdeflate, "", 2)->Name("inflate png data/libdeflate")->Unit(benchmark::kMillisecond);

#define QM_DEFLATE_CASE(label, which, level)                                                       \
  BENCHMARK_CAPTURE(deflateOurs, "", which, level)->Name(label "/ours")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(deflateZlib, "", which, level)->Name(label "/zlib")->Unit(benchmark::kMillisecond)

QM_DEFLATE_CASE("deflate text level 1", 0, 1);
QM_DEFLATE_CASE("deflate text level 6", 0, 6);
QM_DEFLATE_CASE("deflate text level 9", 0, 9);
QM_DEFLATE_CASE("deflate machine code level 1", 1, 1);
QM_DEFLATE_CASE("deflate machine code level 6", 1, 6);
QM_DEFLATE_CASE("deflate machine code level 9", 1, 9);
QM_DEFLATE_CASE("deflate png data level 1", 2, 1);
QM_DEFLATE_CASE("deflate png data level 6", 2, 6);
QM_DEFLATE_CASE("deflate png data level 9", 2, 9);

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
