// Compression round trips. The first four bytes choose a level, the level of
// a restarted stream, how the input is cut into pieces and whether the rest
// is repeated (each copy with one byte changed, so the input can pass
// the stream's buffer and the window while staying a small file); the rest is
// the unit. Every stream must inflate back with our inflater and the system
// zlib's, and the stream made of the pieces must be the whole input's.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/deflate.h"
#include "codecs/png.h"
#include "fuzz_input.h"

namespace {

using qm::base::Bytes;
using qm::base::ByteView;
using qm::fuzz::require;

constexpr std::size_t kMaxInput = std::size_t(1) << 20;

std::uint64_t nextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Bytes repeated(ByteView unit, unsigned copies) {
  Bytes data;
  if (unit.empty()) return data;
  copies = unsigned(std::min<std::size_t>(copies, kMaxInput / unit.size()));
  data.reserve(unit.size() * copies);
  for (unsigned c = 0; c < copies; ++c) {
    const std::size_t start = data.size();
    data.insert(data.end(), unit.begin(), unit.end());
    if (c > 0) data[start + std::size_t(c) * 2654435761u % unit.size()] ^= std::uint8_t(c | 1);
  }
  return data;
}

// Piece sizes from 0 to `largest`, covering `total`.
std::vector<std::size_t> cuts(std::size_t total, std::size_t largest, std::uint64_t seed) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = 0; at < total;) {
    const std::size_t n = std::min<std::size_t>(total - at, nextRandom(seed) % (largest + 1));
    sizes.push_back(n);
    at += n;
  }
  return sizes;
}

void writePieces(qm::codecs::DeflateStream& stream, ByteView data, const std::vector<std::size_t>& sizes,
                 std::size_t count) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < count && k < sizes.size(); ++k) {
    stream.write(data.subspan(at, sizes[k]));
    at += sizes[k];
  }
}

bool endsWith(const Bytes& out, std::size_t from, const Bytes& want) {
  return out.size() - from == want.size() && std::equal(want.begin(), want.end(), out.begin() + std::ptrdiff_t(from));
}

// The system zlib's raw inflate; the whole stream must be used and end.
bool zlibInflatesTo(const Bytes& raw, ByteView want) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  Bytes out(want.size() + 1);
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = uInt(raw.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int status = inflate(&z, Z_FINISH);
  const bool ok = status == Z_STREAM_END && z.avail_in == 0 && z.total_out == want.size() &&
                  std::equal(want.begin(), want.end(), out.begin());
  inflateEnd(&z);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return 0;
  const int level = bytes[0] % 10;
  const int restartLevel = bytes[1] % 10;
  const std::size_t largestPiece = std::size_t(1) << (bytes[2] & 15);
  const bool leaveUnfinished = bytes[2] & 16;
  // Most inputs stay as they are: a long one costs as much as hundreds of short ones.
  const unsigned copies = bytes[3] >= 0xC0 ? 1u + (bytes[3] - 0xC0u) * 4 : 1u;
  const Bytes data = repeated(ByteView(bytes + 4, std::min(size - 4, kMaxInput)), copies);
  const ByteView view(data);

  const Bytes raw = qm::codecs::deflateData(view, level);
  require(qm::codecs::inflate(raw, false) == data, "deflateData inflates back with our inflater");
  for (const std::string& path : qm::codecs::inflatePaths())
    require(qm::codecs::inflateOn(path, raw, false) == data, "deflateData inflates back on every inflate path");
  require(zlibInflatesTo(raw, view), "deflateData inflates back with the system zlib");

  std::uint64_t seed = 0;
  std::memcpy(&seed, bytes, 4);
  const std::vector<std::size_t> sizes = cuts(data.size(), largestPiece, seed);
  Bytes out = {0xA5};  // a stream goes after what its output holds
  qm::codecs::DeflateStream stream(out, level);
  writePieces(stream, view, sizes, sizes.size());
  stream.finish();
  require(out.front() == 0xA5 && endsWith(out, 1, raw), "the stream of pieces is deflateData's");

  const Bytes again = restartLevel == level ? raw : qm::codecs::deflateData(view, restartLevel);
  if (leaveUnfinished) {
    stream.restart(level == 9 ? 1 : 9);
    writePieces(stream, view, sizes, sizes.size() / 2);
  }
  const std::size_t mark = out.size();
  stream.restart(restartLevel);
  writePieces(stream, view, sizes, sizes.size());
  stream.finish();
  require(endsWith(out, mark, again), "the restarted stream is deflateData's");

  const Bytes wrapped = qm::codecs::zlibCompress(view, level);
  const uLong want = adler32(adler32(0, nullptr, 0), data.data(), uInt(data.size()));
  require(wrapped.size() == raw.size() + 6 && std::equal(raw.begin(), raw.end(), wrapped.begin() + 2),
          "zlibCompress wraps deflateData's stream");
  Bytes back(data.size() + 1);
  uLongf backSize = back.size();
  require(uncompress(back.data(), &backSize, wrapped.data(), wrapped.size()) == Z_OK && backSize == data.size() &&
              std::equal(data.begin(), data.end(), back.begin()),
          "zlibCompress inflates back with the system zlib");
  const std::uint32_t trailer = std::uint32_t(wrapped[wrapped.size() - 4]) << 24 |
                                std::uint32_t(wrapped[wrapped.size() - 3]) << 16 |
                                std::uint32_t(wrapped[wrapped.size() - 2]) << 8 | wrapped[wrapped.size() - 1];
  require(trailer == want, "zlibCompress's Adler-32 is the system zlib's");
  require(qm::codecs::adler32(view) == want, "adler32 is the system zlib's");
  // Also from an odd start, so a vector path meets an unaligned head.
  const ByteView tail = view.empty() ? view : view.subspan(1);
  const uLong wantTail = adler32(adler32(0, nullptr, 0), tail.data(), uInt(tail.size()));
  for (const std::string& path : qm::codecs::adler32Paths()) {
    require(qm::codecs::adler32On(path, view) == want, "every Adler-32 path gives the system zlib's value");
    require(qm::codecs::adler32On(path, tail) == wantTail, "every Adler-32 path gives the system zlib's value");
  }
  return 0;
}
