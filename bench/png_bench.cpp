// PNG decoding beside libpng: a large screenshot-like RGBA image, written once
// by libpng (its default filters and compression) and once by our encoder,
// decoded to 8-bit RGBA by both, and each side's pixels checked against the
// image before anything is timed.
//
// Every side takes a fresh output per call: ours returns a new image (the
// program decodes each picture once, so no caller would hand in a buffer), and
// libpng writes into a buffer allocated in the iteration, left unset as a C
// caller would. Warm runs reuse what the allocator kept; cold runs hand it back
// to the system first, and report each side's peak memory for one call.
// libpng verifies every chunk's CRC-32 and the zlib stream's Adler-32 while
// ours skips both; the "checks off" rows turn libpng's checks off (its
// low-level reader, CRC errors ignored, the Adler-32 not computed), for a
// like-for-like comparison.
//
// Much of libpng's time is zlib's inflate, so each case also runs libspng
// (Debian builds it over zlib as well; there is no libpng over libdeflate in
// Debian), with its checks on or off as the row says.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "codecs/png.h"
#include "cold_start.h"
#include "peak_memory.h"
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

const qm::codecs::Image& image();

const Bytes& file(int which) {
  static const Bytes files[2] = {libpngEncode(image()), qm::codecs::encodePng(image(), true)};
  return files[which];
}

const qm::codecs::Image& image() {
  static const qm::codecs::Image img = uiImage();
  return img;
}

void decodeOurs(benchmark::State& state, int which, bool cold) {
  const Bytes& f = file(which);
  if (qm::codecs::decodePng(f)->pixels != image().pixels) return state.SkipWithError("ours decoded wrongly");
  if (cold) qm::bench::reportPeak(state, [&] { benchmark::DoNotOptimize(qm::codecs::decodePng(f)->pixels.data()); });
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    const auto img = qm::codecs::decodePng(f);
    benchmark::DoNotOptimize(img->pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(image().pixels.size()));
}

// libpng's simplified reader, which checks everything.
bool libpngDecode(const Bytes& f, std::unique_ptr<std::uint8_t[]>& out, std::size_t& size) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, f.data(), f.size())) return false;
  pi.format = PNG_FORMAT_RGBA;
  size = PNG_IMAGE_SIZE(pi);
  out.reset(new std::uint8_t[size]);
  return png_image_finish_read(&pi, nullptr, out.get(), 0, nullptr) != 0;
}

// libpng's low-level reader with its checks off, transformed to 8-bit RGBA.
struct MemoryReader {
  const Bytes* data;
  std::size_t pos;
};
bool libpngDecodeUnchecked(const Bytes& f, std::unique_ptr<std::uint8_t[]>& out, std::size_t& size) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&f, 0};
  std::unique_ptr<png_bytep[]> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep dst, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
    if (r->pos + n > r->data->size()) png_error(p, "short file");
    std::memcpy(dst, r->data->data() + r->pos, n);
    r->pos += n;
  });
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  size = std::size_t(w) * h * 4;
  out.reset(new std::uint8_t[size]);
  rows.reset(new png_bytep[h]);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.get() + std::size_t(y) * w * 4;
  png_read_image(png, rows.get());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// A reference decoder into a fresh buffer: its pixels checked, then timed.
using ReferenceDecode = bool (*)(const Bytes&, std::unique_ptr<std::uint8_t[]>&, std::size_t&);
template <ReferenceDecode decode>
void decodeReference(benchmark::State& state, int which, bool cold) {
  const Bytes& f = file(which);
  std::unique_ptr<std::uint8_t[]> out;
  std::size_t size = 0;
  if (!decode(f, out, size) || size != image().pixels.size() ||
      std::memcmp(out.get(), image().pixels.data(), size) != 0)
    return state.SkipWithError("the reference decoded wrongly");
  if (cold)
    qm::bench::reportPeak(state, [&] {
      std::unique_ptr<std::uint8_t[]> once;
      std::size_t n = 0;
      benchmark::DoNotOptimize(decode(f, once, n));
    });
  out.reset();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    if (!decode(f, out, size)) state.SkipWithError("the reference failed");
    benchmark::DoNotOptimize(out.get());
    out.reset();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(image().pixels.size()));
}

// libspng decoding to 8-bit RGBA; unchecked turns its CRC and Adler-32
// checks off.
bool libspngDecode(const Bytes& f, bool unchecked, std::unique_ptr<std::uint8_t[]>& out, std::size_t& size) {
  spng_ctx* ctx = spng_ctx_new(unchecked ? SPNG_CTX_IGNORE_ADLER32 : 0);
  if (!ctx) return false;
  bool ok = false;
  if (!unchecked || spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE) == 0)
    if (spng_set_png_buffer(ctx, f.data(), f.size()) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
      out.reset(new std::uint8_t[size]);
      ok = spng_decode_image(ctx, out.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
  spng_ctx_free(ctx);
  return ok;
}

template <bool unchecked>
bool libspngDecodeAs(const Bytes& f, std::unique_ptr<std::uint8_t[]>& out, std::size_t& size) {
  return libspngDecode(f, unchecked, out, size);
}

void registerAll() {
  const char* note =
      "libpng and libspng verify chunk CRCs and the Adler-32 here and ours does not; see the checks-off rows";
  for (int which = 0; which < 2; ++which)
    for (const bool cold : {false, true})
      for (const bool unchecked : {false, true}) {
        const std::string name = std::string("decode png written by ") + (which == 0 ? "libpng" : "us") +
                                 (cold ? " cold" : " warm") + (unchecked ? " checks off" : "");
        if (!unchecked) qm::bench::setCaseNote(name, note);
        benchmark::RegisterBenchmark((name + "/ours").c_str(), decodeOurs, which, cold)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/libpng").c_str(),
                                     unchecked ? decodeReference<libpngDecodeUnchecked> : decodeReference<libpngDecode>,
                                     which, cold)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/libspng").c_str(),
                                     unchecked ? decodeReference<libspngDecodeAs<true>> : decodeReference<libspngDecodeAs<false>>,
                                     which, cold)
            ->Unit(benchmark::kMillisecond);
      }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return qm::bench::runWithRatios(argc, argv);
}
