// SVG documents rendered small (the icons' size), and path data alone.
#include "codecs/svgdoc.h"
#include "codecs/svgpath.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = qm::fuzz::textOf(data, size);
  qm::fuzz::expectOnlyOwnErrors([&] { qm::codecs::renderSvg(text, 24); });
  qm::fuzz::expectOnlyOwnErrors([&] { qm::codecs::parsePathData(text); });
  return 0;
}
