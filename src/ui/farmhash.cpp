/*
 * Hashes the long inputs that farmHash64 passes on, 65 bytes or more. Three 64-bit words and two
 * pairs carry the state through the 64-byte blocks; a last round with its own multiplier takes in
 * the final 64 bytes and the length, and hashLen16 folds the whole state into one word.
 */
#include "ui/farmhash.h"

#include <utility>

// The block loop for inputs longer than 64 bytes, whose last block is the
// final 64 bytes of the input (it may overlap the previous block).

namespace qm::ui::farmhash_detail {
namespace {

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

std::uint64_t hashLongInput(const unsigned char* s, std::size_t len) {
  constexpr U64 seed = 81;
  U64 x = seed;
  U64 y = seed * k1 + 113;
  U64 z = shiftMix(y * k2 + 113) * k2;
  std::pair<U64, U64> v{0, 0}, w{0, 0};
  x = x * k2 + fetch64(s);

  // For len 65, end is s + 64 and last64 is s + 1; for len 128 they are both s + 64. The loop
  // tests after the block, so len must exceed 64 or s would step past end.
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

  // k1 is odd and the added term even, so mul stays odd and multiplying by it loses no bits modulo
  // 2^64.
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

}  // namespace qm::ui::farmhash_detail
