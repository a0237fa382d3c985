#pragma once
// 64-bit FarmHash (the farmhashna variant, no seed) over a byte string. The UI
// hashes widget labels with it; only equality of the results matters, but the
// values are the published ones so identities stay stable across builds.
#include <cstdint>
#include <string_view>

namespace qm::ui {

std::uint64_t farmHash64(std::string_view bytes);

}  // namespace qm::ui
