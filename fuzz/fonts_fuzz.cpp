// Font files: every face of a collection, WOFF unwrapped, then every glyph's
// outline and the kerning of a few pairs (which reads GPOS lazily).
#include <algorithm>

#include "codecs/ttf.h"
#include "fuzz_input.h"

namespace {

void exerciseFont(qm::base::ByteView bytes, std::int64_t face) {
  qm::fuzz::expectOnlyOwnErrors([&] {
    const auto font = qm::codecs::parseTrueType(bytes, face);
    const std::int64_t count = qm::codecs::glyphCount(*font);
    // A face that claims tens of thousands of glyphs whose records lie past
    // the end of its file fails each with an error of its own, and the
    // sanitizers make every raise cost tens of microseconds: the failures
    // after the first thousand take the same path again.
    int failed = 0;
    for (std::int64_t g = 0; g < count && failed < 1000; ++g) {
      bool read = false;
      qm::fuzz::expectOnlyOwnErrors([&] {
        qm::codecs::glyphOutline(*font, g);
        read = true;
      });
      failed += !read;
    }
    const std::int64_t pairs[] = {0, 1, 2, 3, count / 2, count - 1, count};
    for (const std::int64_t a : pairs)
      for (const std::int64_t b : pairs) qm::fuzz::expectOnlyOwnErrors([&] { qm::codecs::pairKerning(*font, a, b); });
  });
}

// The number of faces a collection header claims, a few at most.
std::int64_t claimedFaces(qm::base::ByteView bytes) {
  if (bytes.size() < 12 || bytes[0] != 't' || bytes[1] != 't' || bytes[2] != 'c' || bytes[3] != 'f') return 1;
  const std::uint32_t n = (std::uint32_t(bytes[8]) << 24) | (std::uint32_t(bytes[9]) << 16) |
                          (std::uint32_t(bytes[10]) << 8) | bytes[11];
  return std::min<std::int64_t>(n, 4) + 1;  // one past the end as well
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm::fuzz::bytesOf(data, size);
  const std::int64_t faces = claimedFaces(input);
  for (std::int64_t face = 0; face < faces; ++face) exerciseFont(input, face);
  qm::fuzz::expectOnlyOwnErrors([&] {
    const qm::base::Bytes sfnt = qm::codecs::woffToSfnt(input);
    exerciseFont(sfnt, 0);
  });
  return 0;
}
