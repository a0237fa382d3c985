// Inflate, raw and zlib-wrapped, with an output limit so a bomb ends in the
// reader's own stop rather than in the fuzzer's memory limit.
#include "codecs/png.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t kMaxOutput = 16 << 20;
  const auto input = qm::fuzz::bytesOf(data, size);
  for (const bool zlib : {false, true}) {
    qm::fuzz::expectOnlyOwnErrors([&] {
      const auto out = qm::codecs::inflate(input, zlib, {}, 0, kMaxOutput);
      if (static_cast<std::int64_t>(out.size()) > kMaxOutput + 1) __builtin_trap();
    });
  }
  return 0;
}
