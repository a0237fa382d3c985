// PNG decoding at the default largest side, and at the small one the
// picture caches use.
#include "codecs/png.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm::fuzz::bytesOf(data, size);
  for (const std::uint32_t maxSide : {65536u, 1024u}) {
    qm::fuzz::expectOnlyOwnErrors([&] {
      const auto image = qm::codecs::decodePng(input, {}, maxSide);
      if (image && (image->width > static_cast<int>(maxSide) || image->height > static_cast<int>(maxSide)))
        __builtin_trap();
    });
  }
  return 0;
}
