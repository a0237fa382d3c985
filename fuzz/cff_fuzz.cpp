// A CFF or CFF2 table on its own (a CFF2 table starts with major version 2),
// then every glyph's charstring.
#include "codecs/cff.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm::fuzz::bytesOf(data, size);
  const bool isCff2 = size > 0 && data[0] == 2;
  qm::fuzz::expectOnlyOwnErrors([&] {
    const auto cff = qm::codecs::parseCff(input, 0, static_cast<std::int64_t>(size), isCff2, 0, 1000);
    const std::int64_t count = qm::codecs::cffGlyphCount(*cff);
    for (std::int64_t g = 0; g < count; ++g)
      qm::fuzz::expectOnlyOwnErrors([&] { qm::codecs::cffGlyphContours(*cff, g); });
  });
  return 0;
}
