#pragma once
// Module sha2: SHA-256 and SHA-512 (FIPS 180-4) over a whole byte string, and
// SHA-256 over bytes that arrive in pieces.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace qm::codecs {

qm::base::Bytes sha256(qm::base::ByteView data);     // 32 bytes
std::string sha256Hex(qm::base::ByteView data);      // 64 lower-case hex digits
qm::base::Bytes sha512(qm::base::ByteView data);     // 64 bytes

// SHA-256 of a stream: start, add the bytes in pieces of any size (empty ones
// too), finish. The digest equals sha256 of all the pieces joined.
struct Sha256Stream {
  std::array<std::uint32_t, 8> state{};
  std::array<std::uint8_t, 64> pending{};  // the start of a block not yet complete
  std::size_t pendingSize = 0;
  std::uint64_t length = 0;                 // bytes added so far
};
Sha256Stream sha256Start();
void sha256Add(Sha256Stream& stream, qm::base::ByteView data);
qm::base::Bytes sha256Finish(const Sha256Stream& stream);  // 32 bytes
std::string sha256FinishHex(const Sha256Stream& stream);   // 64 lower-case hex digits

// One compression of the block at `offset` (64 or 128 bytes, big-endian words)
// into `state`, always by the portable rounds. A block that does not lie
// inside `data` raises IndexError.
void sha256Block(std::array<std::uint32_t, 8>& state, qm::base::ByteView data, std::size_t offset);
void sha512Block(std::array<std::uint64_t, 8>& state, qm::base::ByteView data, std::size_t offset);

// SHA-256 and SHA-512 by each block function this processor runs
// ("portable" always; "sha" for SHA-256, "avx2" and "avx512" for SHA-512
// where present), so tests can hold every path to the same digests; sha256
// and sha512 take the fastest. An unknown or absent path raises ValueError.
std::vector<std::string> sha256Paths();
qm::base::Bytes sha256On(const std::string& path, qm::base::ByteView data);
std::vector<std::string> sha512Paths();
qm::base::Bytes sha512On(const std::string& path, qm::base::ByteView data);

}  // namespace qm::codecs
