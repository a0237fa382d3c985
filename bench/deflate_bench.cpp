// Inflate beside zlib and libdeflate, and deflate beside zlib at levels 1, 6
// and 9, on real data found on the system: a few MB of text (the editor's and
// the system's manuals, else the project's own sources), of machine code (this
// program and the shared libraries it runs with), and of PNG image data (the
// filtered scanlines of the system's own PNG pictures, else a screenshot-like
// image made here). Every decoder gets the same zlib-written stream, and each
// side's output is checked before anything is timed. Speeds are per
// uncompressed byte.
//
// Warm rows reuse memory on every side: the references decode into one buffer
// kept across iterations and ours into one kept the same way (inflateInto).
// Cold rows hand freed memory back to the system before each iteration and
// every side takes its output buffer fresh in the iteration (ours through
// inflate, which clears its output a step at a time just ahead of decoding
// into it), with each side's peak memory for one call. Either way every page
// of a fresh output is faulted in once, which is most of a cold row's time. zlib and libdeflate verify the zlib stream's Adler-32 and ours does
// not, so the "raw" rows decode the bare deflate stream on every side, with no
// checksum anywhere: that is the like-for-like comparison.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/deflate.h"
#include "codecs/png.h"
#include "codecs/zip.h"
#include "cold_start.h"
#include "peak_memory.h"
#include "ratio_report.h"

namespace {

namespace fs = std::filesystem;
using qm::base::Bytes;

constexpr std::size_t kCorpusBytes = 4'000'000;

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files under `roots` whose names end with `suffix`, sorted, so a machine
// always builds the same corpus.
std::vector<fs::path> filesEndingWith(const std::vector<std::string>& roots, const std::string& suffix) {
  std::vector<fs::path> out;
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          it->is_regular_file(ec))
        out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void appendUpTo(Bytes& out, const Bytes& more) {
  const std::size_t n = std::min(more.size(), kCorpusBytes - out.size());
  out.insert(out.end(), more.begin(), more.begin() + std::ptrdiff_t(n));
}

// Where each corpus came from, printed before the runs.
std::string gSources[3];

Bytes realText() {
  gSources[0] = "the system's manuals (.txt under /usr/share)";
  Bytes out;
  for (const auto& p : filesEndingWith({"/usr/share/vim", "/usr/share/doc", "/usr/share/common-licenses"}, ".txt")) {
    if (out.size() >= kCorpusBytes) break;
    appendUpTo(out, readFile(p));
  }
  if (out.size() >= kCorpusBytes / 2) return out;
  out.clear();
  gSources[0] = "the project's sources";
  for (const auto& p : filesEndingWith({std::string(QM_SOURCE_DIR) + "/src"}, ".cpp")) {
    if (out.size() >= kCorpusBytes) break;
    appendUpTo(out, readFile(p));
  }
  return out;
}

// This program and the shared libraries mapped into it.
Bytes machineCode() {
  std::vector<std::string> paths = {"/proc/self/exe"};
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> seen;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash == std::string::npos || line.find(".so") == std::string::npos) continue;
    if (seen.insert(line.substr(slash)).second) paths.push_back(line.substr(slash));
  }
  gSources[1] = "this program and " + std::to_string(paths.size() - 1) + " shared libraries";
  Bytes out;
  for (const auto& p : paths) {
    if (out.size() >= kCorpusBytes) break;
    appendUpTo(out, readFile(p));
  }
  return out;
}

// The zlib data of a PNG file's IDAT chunks, inflated: its filtered scanlines.
Bytes scanlinesOf(const Bytes& png) {
  static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return {};
  Bytes idat;
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::size_t len = std::size_t(png[pos]) << 24 | std::size_t(png[pos + 1]) << 16 |
                            std::size_t(png[pos + 2]) << 8 | png[pos + 3];
    if (pos + 12 + len > png.size()) return {};
    if (std::memcmp(png.data() + pos + 4, "IDAT", 4) == 0)
      idat.insert(idat.end(), png.begin() + std::ptrdiff_t(pos + 8), png.begin() + std::ptrdiff_t(pos + 8 + len));
    pos += 12 + len;
  }
  z_stream z{};
  if (idat.empty() || inflateInit(&z) != Z_OK) return {};
  Bytes out(idat.size() * 4 + 4096);
  z.next_in = idat.data();
  z.avail_in = uInt(idat.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + z.total_out;
    z.avail_out = uInt(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
  }
  out.resize(rc == Z_STREAM_END ? z.total_out : 0);
  inflateEnd(&z);
  return out;
}

// A 1600 x 1000 screenshot-like RGBA image as Sub-filtered scanlines, for
// systems without PNG pictures of their own.
Bytes madeScanlines() {
  const int w = 1600, h = 1000;
  std::mt19937 rng(7);
  Bytes px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      std::uint8_t r = 246, g = 247, b = 250;
      if (y < 56) r = 32, g = 36, b = std::uint8_t(48 + y / 4);
      if (x > 200 && x < 1400 && y > 100 && y < 900 && ((x - 200) % 171 == 0 || (y - 100) % 133 == 0))
        r = g = b = 220;
      if (x > 200 && x < 1400 && y > 100 && y < 900 && (rng() % 23 == 0) && (y - 100) % 133 < 20)
        r = g = b = std::uint8_t(rng() % 120);
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  Bytes lines;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = px.data() + std::size_t(y) * w * 4;
    lines.push_back(1);
    for (int i = 0; i < w * 4; ++i) lines.push_back(std::uint8_t(src[i] - (i >= 4 ? src[i - 4] : 0)));
  }
  return lines;
}

Bytes pngData() {
  Bytes out;
  int pictures = 0;
  for (const auto& p : filesEndingWith({"/usr/share"}, ".png")) {
    if (out.size() >= kCorpusBytes) break;
    std::error_code ec;
    if (fs::file_size(p, ec) < 16'384) continue;  // icons too small to say much
    // At most 256 KB of any one picture, so no single one sets the figure.
    Bytes lines = scanlinesOf(readFile(p));
    if (lines.size() > 262'144) lines.resize(262'144);
    pictures += !lines.empty();
    appendUpTo(out, lines);
  }
  if (out.size() >= kCorpusBytes / 2) {
    gSources[2] = std::to_string(pictures) + " of the system's PNG pictures";
    return out;
  }
  gSources[2] = "a screenshot-like picture made here";
  return madeScanlines();
}

const Bytes& corpus(int which) {
  static const Bytes text = realText();
  static const Bytes code = machineCode();
  static const Bytes png = pngData();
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

// The bare deflate stream inside a zlib stream: no header, no Adler-32.
qm::base::ByteView rawOf(const Bytes& z) { return qm::base::ByteView(z.data() + 2, z.size() - 6); }

// ---- Inflate -------------------------------------------------------------------
// Each decoder: (input stream, output buffer, output capacity) -> bytes written,
// or -1 on failure.

enum class Form { zlibStream, raw };

struct ZlibInflater {
  z_stream z{};
  explicit ZlibInflater(Form form) {
    if (inflateInit2(&z, form == Form::raw ? -15 : 15) != Z_OK) throw std::runtime_error("inflateInit2");
  }
  ~ZlibInflater() { inflateEnd(&z); }
  std::int64_t run(qm::base::ByteView in, std::uint8_t* out, std::size_t cap) {
    inflateReset(&z);
    z.next_in = const_cast<std::uint8_t*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out;
    z.avail_out = uInt(cap);
    return inflate(&z, Z_FINISH) == Z_STREAM_END ? std::int64_t(z.total_out) : -1;
  }
};

struct LibdeflateInflater {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Form form;
  explicit LibdeflateInflater(Form f) : form(f) {}
  ~LibdeflateInflater() { libdeflate_free_decompressor(d); }
  std::int64_t run(qm::base::ByteView in, std::uint8_t* out, std::size_t cap) {
    size_t got = 0;
    const auto rc = form == Form::raw ? libdeflate_deflate_decompress(d, in.data(), in.size(), out, cap, &got)
                                      : libdeflate_zlib_decompress(d, in.data(), in.size(), out, cap, &got);
    return rc == LIBDEFLATE_SUCCESS ? std::int64_t(got) : -1;
  }
};

qm::base::ByteView streamOf(int which, Form form) {
  return form == Form::raw ? rawOf(compressed(which)) : qm::base::ByteView(compressed(which));
}

void inflateOurs(benchmark::State& state, int which, Form form, bool cold) {
  const Bytes& want = corpus(which);
  const auto in = streamOf(which, form);
  const bool zlib = form == Form::zlibStream;
  const auto n = std::int64_t(want.size());
  if (qm::codecs::inflate(in, zlib, {}, n) != want) return state.SkipWithError("ours decoded wrongly");
  if (cold) {
    qm::bench::reportPeak(state, [&] { benchmark::DoNotOptimize(qm::codecs::inflate(in, zlib, {}, n).data()); });
    for (auto _ : state) {
      qm::bench::coldStart(state, true);
      const Bytes out = qm::codecs::inflate(in, zlib, {}, n);
      benchmark::DoNotOptimize(out.data());
    }
  } else {
    Bytes out;
    for (auto _ : state) {
      qm::codecs::inflateInto(out, in, zlib, {}, n);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * n);
}

template <typename Decoder>
void inflateReference(benchmark::State& state, int which, Form form, bool cold) {
  const Bytes& want = corpus(which);
  const auto in = streamOf(which, form);
  Decoder dec(form);
  {
    Bytes check(want.size());
    if (dec.run(in, check.data(), check.size()) != std::int64_t(want.size()) || check != want)
      return state.SkipWithError("reference decoded wrongly");
  }
  if (cold) {
    // A fresh buffer per call, left unset as a C caller would leave it.
    qm::bench::reportPeak(state, [&] {
      std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[want.size()]);
      benchmark::DoNotOptimize(dec.run(in, out.get(), want.size()));
    });
    for (auto _ : state) {
      qm::bench::coldStart(state, true);
      std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[want.size()]);
      if (dec.run(in, out.get(), want.size()) < 0) state.SkipWithError("reference failed");
      benchmark::DoNotOptimize(out.get());
    }
  } else {
    Bytes out(want.size());
    for (auto _ : state) {
      if (dec.run(in, out.data(), out.size()) < 0) state.SkipWithError("reference failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(want.size()));
}

// ---- Deflate -------------------------------------------------------------------
// Both sides return a new buffer per call (ours' interface; zlib into one
// allocated at compressBound), so both allocate alike, warm or cold.

void deflateOurs(benchmark::State& state, int which, int level, bool cold) {
  const Bytes& in = corpus(which);
  const Bytes first = qm::codecs::zlibCompress(in, level);
  {
    Bytes back(in.size());
    uLongf n = uLongf(back.size());
    if (uncompress(back.data(), &n, first.data(), uLong(first.size())) != Z_OK || n != in.size() || back != in)
      return state.SkipWithError("zlib does not read ours back");
  }
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    const Bytes z = qm::codecs::zlibCompress(in, level);
    benchmark::DoNotOptimize(z.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(in.size()));
  state.counters["ratio"] = double(first.size()) / double(in.size());
}

void deflateZlib(benchmark::State& state, int which, int level, bool cold) {
  const Bytes& in = corpus(which);
  std::size_t size = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    const Bytes z = zlibCompressRef(in, level);
    size = z.size();
    benchmark::DoNotOptimize(z.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(in.size()));
  state.counters["ratio"] = double(size) / double(in.size());
}

const char* kCorpusNames[3] = {"text", "machine code", "png data"};

// ---- Zip reading -----------------------------------------------------------------
// An archive of the three corpora, deflated at level 6. Ours reads it whole
// (directory, each member inflated into a buffer of the size the directory
// gives, CRC-32 checked); the reference inflates the same members with zlib into
// buffers of the same sizes and checks their CRC-32 with zlib's. Both take
// fresh buffers per member, as a reader handing out members must.

struct Member {
  Bytes raw;  // bare deflate stream
  std::size_t size;
  std::uint32_t crc;
};

const std::vector<Member>& members() {
  static const std::vector<Member> m = [] {
    std::vector<Member> out;
    for (int which = 0; which < 3; ++which)
      out.push_back({qm::codecs::deflateRaw(corpus(which), 6), corpus(which).size(),
                     std::uint32_t(crc32(0, corpus(which).data(), uInt(corpus(which).size())))});
    return out;
  }();
  return m;
}

const Bytes& archive() {
  static const Bytes a = [] {
    std::vector<qm::codecs::ZipEntry> entries;
    for (int which = 0; which < 3; ++which) entries.push_back({kCorpusNames[which], corpus(which)});
    return qm::codecs::zipBytes(entries, 6);
  }();
  return a;
}

std::int64_t corpusBytes() { return std::int64_t(corpus(0).size() + corpus(1).size() + corpus(2).size()); }

void unzipOurs(benchmark::State& state, bool cold) {
  const auto got = qm::codecs::unzipBytes(archive());
  for (int which = 0; which < 3; ++which)
    if (got.size() != 3 || got[std::size_t(which)].data != corpus(which)) return state.SkipWithError("ours read wrongly");
  if (cold) qm::bench::reportPeak(state, [&] { benchmark::DoNotOptimize(qm::codecs::unzipBytes(archive()).data()); });
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    const auto entries = qm::codecs::unzipBytes(archive());
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(state.iterations() * corpusBytes());
}

void unzipZlib(benchmark::State& state, bool cold) {
  ZlibInflater dec(Form::raw);
  const auto readAll = [&] {
    std::vector<std::unique_ptr<std::uint8_t[]>> outs;
    for (const Member& m : members()) {
      outs.emplace_back(new std::uint8_t[m.size]);
      if (dec.run(m.raw, outs.back().get(), m.size) != std::int64_t(m.size) ||
          crc32(0, outs.back().get(), uInt(m.size)) != m.crc)
        return false;
    }
    return true;
  };
  if (!readAll()) return state.SkipWithError("zlib read wrongly");
  if (cold) qm::bench::reportPeak(state, [&] { benchmark::DoNotOptimize(readAll()); });
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    if (!readAll()) state.SkipWithError("zlib failed");
  }
  state.SetBytesProcessed(state.iterations() * corpusBytes());
}



void registerAll() {
  const char* adlerNote =
      "zlib and libdeflate verify the Adler-32 here and ours does not; the raw rows compare with no checksum "
      "on any side";
  for (int which = 0; which < 3; ++which) {
    for (const bool cold : {false, true})
      for (const Form form : {Form::zlibStream, Form::raw}) {
        const std::string name = std::string("inflate ") + kCorpusNames[which] + (cold ? " cold" : " warm") +
                                 (form == Form::raw ? " raw" : "");
        if (form == Form::zlibStream) qm::bench::setCaseNote(name, adlerNote);
        benchmark::RegisterBenchmark((name + "/ours").c_str(), inflateOurs, which, form, cold)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/zlib").c_str(), inflateReference<ZlibInflater>, which, form, cold)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/libdeflate").c_str(), inflateReference<LibdeflateInflater>, which,
                                     form, cold)
            ->Unit(benchmark::kMillisecond);
      }
  }
  for (const bool cold : {false, true}) {
    const std::string name = std::string("unzip three members") + (cold ? " cold" : " warm");
    benchmark::RegisterBenchmark((name + "/ours").c_str(), unzipOurs, cold)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/zlib").c_str(), unzipZlib, cold)->Unit(benchmark::kMillisecond);
  }
  for (int which = 0; which < 3; ++which)
    for (const int level : {1, 6, 9})
      for (const bool cold : {false, true}) {
        const std::string name = std::string("deflate ") + kCorpusNames[which] + " level " + std::to_string(level) +
                                 (cold ? " cold" : " warm");
        benchmark::RegisterBenchmark((name + "/ours").c_str(), deflateOurs, which, level, cold)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/zlib").c_str(), deflateZlib, which, level, cold)
            ->Unit(benchmark::kMillisecond);
      }
}

}  // namespace

int main(int argc, char** argv) {
  for (int which = 0; which < 3; ++which)
    std::printf("%s: %.1f MB from %s, zlib level 6 makes it %.1f%%\n", kCorpusNames[which],
                double(corpus(which).size()) / 1e6, gSources[which].c_str(),
                100.0 * double(compressed(which).size()) / double(corpus(which).size()));
  registerAll();
  return qm::bench::runWithRatios(argc, argv);
}
