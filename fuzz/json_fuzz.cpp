// The JSON reader under every file and answer the program reads; what it
// accepts it must write back and read again to the same value.
#include "base/json.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::fuzz::expectOnlyOwnErrors([&] {
    const qm::base::Json value = qm::base::parseJson(qm::fuzz::textOf(data, size));
    const std::string again = value.dump();
    if (qm::base::parseJson(again).dump() != again) __builtin_trap();
  });
  return 0;
}
