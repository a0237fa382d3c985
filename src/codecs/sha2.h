#pragma once
// Module sha2: SHA-256 and SHA-512 (FIPS 180-4) over a whole byte string.
#include <array>
#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace qm::codecs {

qm::base::Bytes sha256(qm::base::ByteView data);     // 32 bytes
std::string sha256Hex(qm::base::ByteView data);      // 64 lower-case hex digits
qm::base::Bytes sha512(qm::base::ByteView data);     // 64 bytes

// One compression of the block at `offset` (64 or 128 bytes, big-endian words)
// into `state`, always by the portable rounds. A block that does not lie
// inside `data` raises IndexError.
void sha256Block(std::array<std::uint32_t, 8>& state, qm::base::ByteView data, std::size_t offset);
void sha512Block(std::array<std::uint64_t, 8>& state, qm::base::ByteView data, std::size_t offset);

}  // namespace qm::codecs
