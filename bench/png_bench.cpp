// PNG decoding beside libpng: a large screenshot-like RGBA image, written once
// by libpng (its default filters and compression) and once by our encoder,
// decoded to 8-bit RGBA by both.
#include <benchmark/benchmark.h>
#include <png.h>

#include <random>
#include <stdexcept>

#include "codecs/png.h"
#include "ratio_report.h"

namespace {

using qm::base::Bytes;

qm::codecs::Image uiImage() {
  const int w = 2400, h = 1500;
  std::mt19937 rng(11);
  qm::codecs::Image img;
  img.width = w;
  img.height = h;
  img.channels = 4;
  img.pixels.resize(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixels.data() + (std::size_t(y) * w + x) * 4;
      int r = 246, g = 247, b = 250, a = 255;
      if (y < 64) r = 30, g = 34, b = 44 + y / 3;
      if (x < 260 && y >= 64) r = 236, g = 238, b = 243;
      const bool inCard = x > 320 && x < 2300 && y > 120 && y < 1420;
      if (inCard && ((x - 320) % 282 < 2 || (y - 120) % 185 < 2)) r = g = b = 214;
      if (inCard && (y - 120) % 185 > 12 && (y - 120) % 185 < 30 && (x - 320) % 282 > 10 &&
          (x - 320) % 282 < 200 && rng() % 3 == 0)
        r = g = b = int(rng() % 90);  // glyph-like specks
      if (x > 2000 && y > 1300) a = 128 + (x + y) % 128;  // a translucent corner
      p[0] = std::uint8_t(r);
      p[1] = std::uint8_t(g);
      p[2] = std::uint8_t(b);
      p[3] = std::uint8_t(a);
    }
  return img;
}

Bytes libpngEncode(const qm::codecs::Image& img) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  pi.width = png_uint_32(img.width);
  pi.height = png_uint_32(img.height);
  pi.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&pi, nullptr, &size, 0, img.pixels.data(), 0, nullptr))
    throw std::runtime_error("libpng size");
  Bytes out(size);
  if (!png_image_write_to_memory(&pi, out.data(), &size, 0, img.pixels.data(), 0, nullptr))
    throw std::runtime_error("libpng write");
  out.resize(size);
  return out;
}

const Bytes& file(int which) {
  static const qm::codecs::Image img = uiImage();
  static const Bytes files[2] = {libpngEncode(img), qm::codecs::encodePng(img, true)};
  return files[which];
}

void decodeOurs(benchmark::State& state, int which) {
  const Bytes& f = file(which);
  std::int64_t pixels = 0;
  for (auto _ : state) {
    const auto img = qm::codecs::decodePng(f);
    pixels = std::int64_t(img->pixels.size());
    benchmark::DoNotOptimize(img->pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * pixels);
}

void decodeLibpng(benchmark::State& state, int which) {
  const Bytes& f = file(which);
  Bytes out;
  for (auto _ : state) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&pi, f.data(), f.size())) state.SkipWithError("libpng header");
    pi.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, out.data(), 0, nullptr)) state.SkipWithError("libpng read");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(out.size()));
}

}  // namespace

BENCHMARK_CAPTURE(decodeOurs, "", 0)->Name("decode png written by libpng/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeLibpng, "", 0)->Name("decode png written by libpng/libpng")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeOurs, "", 1)->Name("decode png written by us/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeLibpng, "", 1)->Name("decode png written by us/libpng")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
