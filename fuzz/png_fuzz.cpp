// PNG decoding at the bound pictures from outside are decoded with, and at the
// default largest side when the declared picture is small.
//
// At the default a 60-byte file may declare 128 million pixels: the decoder
// then makes and fills a 512 MB picture, seconds of work that follow the
// header, not the data (tests/codecs/data/png-declares-65536x2048.png). That
// is the default's price and why outside pictures pass their own bound, so the
// default is only tried when every header-like run in the input declares at
// most kDefaultArea pixels; it still sees the longest sides and their passes.
#include <algorithm>
#include <cstring>

#include "codecs/png.h"
#include "fuzz_input.h"

namespace {

constexpr std::uint32_t kOutsideSide = 1024;
constexpr std::uint64_t kDefaultArea = std::uint64_t(1) << 22;

std::uint32_t big32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The largest width x height after any "IHDR" in the input: the decoder's own
// header is one of them, so this is never below what it will make.
std::uint64_t largestDeclaredArea(const std::uint8_t* data, std::size_t size) {
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i + 12 <= size; ++i)
    if (std::memcmp(data + i, "IHDR", 4) == 0)
      largest = std::max(largest, std::uint64_t(big32(data + i + 4)) * big32(data + i + 8));
  return largest;
}

void decodeWithin(qm::base::ByteView input, std::uint32_t maxSide) {
  qm::fuzz::expectOnlyOwnErrors([&] {
    const auto image = qm::codecs::decodePng(input, {}, maxSide);
    if (image && (image->width > static_cast<int>(maxSide) || image->height > static_cast<int>(maxSide) ||
                  image->channels != 4 ||
                  image->pixels.size() != std::size_t(image->width) * std::size_t(image->height) * 4))
      __builtin_trap();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm::fuzz::bytesOf(data, size);
  decodeWithin(input, kOutsideSide);
  if (largestDeclaredArea(data, size) <= kDefaultArea) decodeWithin(input, 65536);
  return 0;
}
