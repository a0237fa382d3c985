#pragma once
// 64-bit FarmHash (the farmhashna variant, no seed) over a byte string. The UI
// hashes widget labels with it; only equality of the results matters, but the
// values are the published ones so identities stay stable across builds.
//
// All arithmetic is modulo 2^64 on unsigned values; loads are little-endian
// whatever the host, so a label hashes the same everywhere. Inputs of 0..16,
// 17..32 and 33..64 bytes take closed forms, here so that the caller hashing
// a label runs them in place; longer ones run a 64-byte block loop
// (farmhash.cpp).
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qm::ui {

namespace farmhash_detail {

using U64 = std::uint64_t;

inline constexpr U64 k0 = 0xc3a5c85c97cb3127ULL;
inline constexpr U64 k1 = 0xb492b66fbe98f273ULL;
inline constexpr U64 k2 = 0x9ae16a3b2f90404fULL;

inline U64 fetch64(const unsigned char* p) {
  U64 v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline U64 fetch32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline U64 rotate(U64 v, int s) { return s == 0 ? v : (v >> s) | (v << (64 - s)); }

inline U64 shiftMix(U64 v) { return v ^ (v >> 47); }

inline U64 hashLen16(U64 u, U64 v, U64 mul) {
  U64 a = (u ^ v) * mul;
  a ^= a >> 47;
  U64 b = (v ^ a) * mul;
  b ^= b >> 47;
  return b * mul;
}

inline U64 hashLen0to16(const unsigned char* s, std::size_t len) {
  if (len >= 8) {
    U64 mul = k2 + len * 2;
    U64 a = fetch64(s) + k2;
    U64 b = fetch64(s + len - 8);
    U64 c = rotate(b, 37) * mul + a;
    U64 d = (rotate(a, 25) + b) * mul;
    return hashLen16(c, d, mul);
  }
  if (len >= 4) {
    U64 mul = k2 + len * 2;
    U64 a = fetch32(s);
    return hashLen16(len + (a << 3), fetch32(s + len - 4), mul);
  }
  if (len > 0) {
    std::uint32_t a = s[0], b = s[len >> 1], c = s[len - 1];
    std::uint32_t y = a + (b << 8);
    std::uint32_t z = std::uint32_t(len) + (c << 2);
    return shiftMix(U64(y) * k2 ^ U64(z) * k0) * k2;
  }
  return k2;
}

inline U64 hashLen17to32(const unsigned char* s, std::size_t len) {
  U64 mul = k2 + len * 2;
  U64 a = fetch64(s) * k1;
  U64 b = fetch64(s + 8);
  U64 c = fetch64(s + len - 8) * mul;
  U64 d = fetch64(s + len - 16) * k2;
  return hashLen16(rotate(a + b, 43) + rotate(c, 30) + d, a + rotate(b + k2, 18) + c, mul);
}

inline U64 hashLen33to64(const unsigned char* s, std::size_t len) {
  U64 mul = k2 + len * 2;
  U64 a = fetch64(s) * k2;
  U64 b = fetch64(s + 8);
  U64 c = fetch64(s + len - 8) * mul;
  U64 d = fetch64(s + len - 16) * k2;
  U64 y = rotate(a + b, 43) + rotate(c, 30) + d;
  // z = hashLen16(y, v) ends in a multiplication by mul, and h is
  // (z + w) * mul: modulo 2^64 that is zb * mul^2 + w * mul, one
  // multiplication fewer on the longest chain, everything else beside it.
  U64 v = a + rotate(b + k2, 18) + c;
  U64 za = (y ^ v) * mul;
  za ^= za >> 47;
  U64 zb = (v ^ za) * mul;
  zb ^= zb >> 47;
  U64 e = fetch64(s + 16) * mul;
  U64 f = fetch64(s + 24);
  U64 g = (y + fetch64(s + len - 32)) * mul;
  U64 rest = rotate(e + f, 43) + rotate(g, 30) + fetch64(s + len - 24) * mul;
  return hashLen16(zb * (mul * mul) + rest, e + rotate(f + a, 18) + g, mul);
}

// Inputs of 65 bytes and more.
std::uint64_t hashLongInput(const unsigned char* s, std::size_t len);

}  // namespace farmhash_detail

inline std::uint64_t farmHash64(std::string_view bytes) {
  using namespace farmhash_detail;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t len = bytes.size();
  if (len <= 16) return hashLen0to16(s, len);
  if (len <= 32) return hashLen17to32(s, len);
  if (len <= 64) return hashLen33to64(s, len);
  return hashLongInput(s, len);
}

}  // namespace qm::ui
