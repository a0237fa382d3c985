#include "ui/farmhash.h"

#include <bit>
#include <cstring>
#include <utility>

// All arithmetic is modulo 2^64 on unsigned values; loads are little-endian
// whatever the host, so a label hashes the same everywhere. Inputs of 0..16,
// 17..32 and 33..64 bytes take closed forms; longer ones run a 64-byte block
// loop whose last block is the final 64 bytes of the input (it may overlap the
// previous block).

namespace qm::ui {
namespace {

using U64 = std::uint64_t;

constexpr U64 k0 = 0xc3a5c85c97cb3127ULL;
constexpr U64 k1 = 0xb492b66fbe98f273ULL;
constexpr U64 k2 = 0x9ae16a3b2f90404fULL;

U64 fetch64(const unsigned char* p) {
  U64 v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

U64 fetch32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

U64 rotate(U64 v, int s) { return s == 0 ? v : (v >> s) | (v << (64 - s)); }

U64 shiftMix(U64 v) { return v ^ (v >> 47); }

U64 hashLen16(U64 u, U64 v, U64 mul) {
  U64 a = (u ^ v) * mul;
  a ^= a >> 47;
  U64 b = (v ^ a) * mul;
  b ^= b >> 47;
  return b * mul;
}

U64 hashLen0to16(const unsigned char* s, std::size_t len) {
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

U64 hashLen17to32(const unsigned char* s, std::size_t len) {
  U64 mul = k2 + len * 2;
  U64 a = fetch64(s) * k1;
  U64 b = fetch64(s + 8);
  U64 c = fetch64(s + len - 8) * mul;
  U64 d = fetch64(s + len - 16) * k2;
  return hashLen16(rotate(a + b, 43) + rotate(c, 30) + d, a + rotate(b + k2, 18) + c, mul);
}

U64 hashLen33to64(const unsigned char* s, std::size_t len) {
  U64 mul = k2 + len * 2;
  U64 a = fetch64(s) * k2;
  U64 b = fetch64(s + 8);
  U64 c = fetch64(s + len - 8) * mul;
  U64 d = fetch64(s + len - 16) * k2;
  U64 y = rotate(a + b, 43) + rotate(c, 30) + d;
  U64 z = hashLen16(y, a + rotate(b + k2, 18) + c, mul);
  U64 e = fetch64(s + 16) * mul;
  U64 f = fetch64(s + 24);
  U64 g = (y + fetch64(s + len - 32)) * mul;
  U64 h = (z + fetch64(s + len - 24)) * mul;
  return hashLen16(rotate(e + f, 43) + rotate(g, 30) + h, e + rotate(f + a, 18) + g, mul);
}

std::pair<U64, U64> weakHashLen32WithSeeds(const unsigned char* s, U64 a, U64 b) {
  U64 w = fetch64(s), x = fetch64(s + 8), y = fetch64(s + 16), z = fetch64(s + 24);
  a += w;
  b = rotate(b + a + z, 21);
  U64 c = a;
  a += x;
  a += y;
  b += rotate(a, 44);
  return {a + z, b + c};
}

}  // namespace

std::uint64_t farmHash64(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t len = bytes.size();
  if (len <= 16) return hashLen0to16(s, len);
  if (len <= 32) return hashLen17to32(s, len);
  if (len <= 64) return hashLen33to64(s, len);

  constexpr U64 seed = 81;
  U64 x = seed;
  U64 y = seed * k1 + 113;
  U64 z = shiftMix(y * k2 + 113) * k2;
  std::pair<U64, U64> v{0, 0}, w{0, 0};
  x = x * k2 + fetch64(s);

  const unsigned char* end = s + ((len - 1) / 64) * 64;
  const unsigned char* last64 = end + ((len - 1) & 63) - 63;
  do {
    x = rotate(x + y + v.first + fetch64(s + 8), 37) * k1;
    y = rotate(y + v.second + fetch64(s + 48), 42) * k1;
    x ^= w.second;
    y += v.first + fetch64(s + 40);
    z = rotate(z + w.first, 33) * k1;
    v = weakHashLen32WithSeeds(s, v.second * k1, x + w.first);
    w = weakHashLen32WithSeeds(s + 32, z + w.second, y + fetch64(s + 16));
    std::swap(z, x);
    s += 64;
  } while (s != end);

  U64 mul = k1 + ((z & 0xff) << 1);
  s = last64;
  w.first += ((len - 1) & 63);
  v.first += w.first;
  w.first += v.first;
  x = rotate(x + y + v.first + fetch64(s + 8), 37) * mul;
  y = rotate(y + v.second + fetch64(s + 48), 42) * mul;
  x ^= w.second * 9;
  y += v.first * 9 + fetch64(s + 40);
  z = rotate(z + w.first, 33) * mul;
  v = weakHashLen32WithSeeds(s, v.second * mul, x + w.first);
  w = weakHashLen32WithSeeds(s + 32, z + w.second, y + fetch64(s + 16));
  std::swap(z, x);
  return hashLen16(hashLen16(v.first, w.first, mul) + shiftMix(y) * k0 + z,
                   hashLen16(v.second, w.second, mul) + x, mul);
}

}  // namespace qm::ui
