// Module ed25519.
//
// Invariants:
//  - A field element is eight 32-bit limbs, least significant first. Between
//    operations it holds any value below 2^256 congruent to the element
//    modulo p = 2^255 - 19; `canonical` brings it below p, and only equality,
//    the zero test, the sign (parity) of x, subtraction and the encoding need
//    that form.
//  - Addition and multiplication fold what lies above bit 256 back in with
//    the factor 38 (2^256 = 2·p + 38), repeating until nothing is left over,
//    so their results always fit eight limbs.
//  - Points are extended coordinates (X, Y, Z, T) with x = X/Z, y = Y/Z and
//    x·y = T/Z on -x² + y² = 1 + d·x²·y².
//  - Scalars (S, the hash, L) are 32 or 64 little-endian bytes; only S < L and
//    the reduction of the hash modulo L are done on them, bit by bit.
#include "service/ed25519.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "codecs/sha2.h"

namespace qm::service {

using qm::base::Bytes;
using qm::base::ByteView;

namespace {

// ---- field elements modulo p -------------------------------------------------------

struct Fe {
  std::array<std::uint32_t, 8> v{};
};

constexpr Fe kP{{0xffffffed, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff}};

Fe feSmall(std::uint32_t n) {
  Fe r;
  r.v[0] = n;
  return r;
}

// a >= b as 256-bit integers.
bool atLeast(const Fe& a, const Fe& b) {
  for (int i = 7; i >= 0; --i)
    if (a.v[std::size_t(i)] != b.v[std::size_t(i)]) return a.v[std::size_t(i)] > b.v[std::size_t(i)];
  return true;
}

// a - b with the borrow out of bit 256 dropped.
Fe subRaw(const Fe& a, const Fe& b, std::uint32_t* borrowOut = nullptr) {
  Fe r;
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    std::int64_t d = std::int64_t(a.v[i]) - std::int64_t(b.v[i]) - borrow;
    borrow = d < 0;
    r.v[i] = std::uint32_t(d + (borrow << 32));
  }
  if (borrowOut) *borrowOut = std::uint32_t(borrow);
  return r;
}

// Adds carry · 38 at limb 0 and propagates, as long as bit 256 overflows.
void foldCarry(Fe& r, std::uint64_t carry) {
  while (carry) {
    std::uint64_t c = carry * 38;
    carry = 0;
    for (std::size_t i = 0; i < 8 && c; ++i) {
      c += r.v[i];
      r.v[i] = std::uint32_t(c);
      c >>= 32;
    }
    carry = c;
  }
}

Fe canonical(Fe a) {
  // Below 2^256 means below 2·p + 38, so at most two subtractions.
  while (atLeast(a, kP)) a = subRaw(a, kP);
  return a;
}

Fe add(const Fe& a, const Fe& b) {
  Fe r;
  std::uint64_t c = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    c += std::uint64_t(a.v[i]) + b.v[i];
    r.v[i] = std::uint32_t(c);
    c >>= 32;
  }
  foldCarry(r, c);
  return r;
}

Fe sub(const Fe& a, const Fe& b) {
  std::uint32_t borrow = 0;
  Fe r = subRaw(canonical(a), canonical(b), &borrow);
  if (borrow) {
    // Wrapped to a - b + 2^256; adding p and dropping the carry leaves a - b + p.
    std::uint64_t c = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      c += std::uint64_t(r.v[i]) + kP.v[i];
      r.v[i] = std::uint32_t(c);
      c >>= 32;
    }
  }
  return r;
}

Fe mul(const Fe& a, const Fe& b) {
  std::uint32_t t[16] = {};
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t c = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      c += std::uint64_t(a.v[i]) * b.v[j] + t[i + j];
      t[i + j] = std::uint32_t(c);
      c >>= 32;
    }
    t[i + 8] = std::uint32_t(c);
  }
  Fe r;
  std::uint64_t c = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    c += std::uint64_t(t[i]) + std::uint64_t(t[i + 8]) * 38;
    r.v[i] = std::uint32_t(c);
    c >>= 32;
  }
  foldCarry(r, c);
  return r;
}

Fe sqr(const Fe& a) { return mul(a, a); }

// a^e, e as eight limbs, right to left over all 256 bits.
Fe pow(const Fe& a, const Fe& e) {
  Fe result = feSmall(1), base = a;
  for (std::size_t bit = 0; bit < 256; ++bit) {
    if ((e.v[bit / 32] >> (bit % 32)) & 1) result = mul(result, base);
    base = sqr(base);
  }
  return result;
}

constexpr Fe kPMinus2{{0xffffffeb, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                       0x7fffffff}};
// (p - 5) / 8 = 2^252 - 3, the exponent of the square-root candidate.
constexpr Fe kSqrtExponent{{0xfffffffd, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                            0x0fffffff}};
// (p - 1) / 4 = 2^253 - 5.
constexpr Fe kQuarterExponent{{0xfffffffb, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                               0xffffffff, 0x1fffffff}};

Fe invert(const Fe& a) { return pow(a, kPMinus2); }

bool equal(const Fe& a, const Fe& b) { return canonical(a).v == canonical(b).v; }
bool isZero(const Fe& a) { return equal(a, Fe{}); }
int parity(const Fe& a) { return int(canonical(a).v[0] & 1); }

Fe feFromBytes(const std::uint8_t* b) {
  Fe r;
  for (std::size_t i = 0; i < 8; ++i)
    r.v[i] = std::uint32_t(b[4 * i]) | std::uint32_t(b[4 * i + 1]) << 8 | std::uint32_t(b[4 * i + 2]) << 16 |
             std::uint32_t(b[4 * i + 3]) << 24;
  return r;
}

void feToBytes(const Fe& a, std::uint8_t* out) {
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 4; ++j) out[4 * i + j] = std::uint8_t(a.v[i] >> (8 * j));
}

// ---- points -----------------------------------------------------------------------

struct Point {
  Fe x, y, z, t;
};

struct Constants {
  Fe d, d2, sqrtMinusOne;
  Point base;
};

const Constants& constants();

Point neutral() { return Point{Fe{}, feSmall(1), feSmall(1), Fe{}}; }

Point addPoints(const Point& p, const Point& q, const Fe& d2) {
  const Fe a = mul(sub(p.y, p.x), sub(q.y, q.x));
  const Fe b = mul(add(p.y, p.x), add(q.y, q.x));
  const Fe c = mul(mul(p.t, d2), q.t);
  const Fe d = mul(add(p.z, p.z), q.z);
  const Fe e = sub(b, a), f = sub(d, c), g = add(d, c), h = add(b, a);
  return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point doublePoint(const Point& p) {
  const Fe a = sqr(p.x);
  const Fe b = sqr(p.y);
  const Fe zz = sqr(p.z);
  const Fe c = add(zz, zz);
  const Fe h = add(a, b);
  const Fe e = sub(h, sqr(add(p.x, p.y)));
  const Fe g = sub(a, b);
  const Fe f = add(c, g);
  return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

// [n]P for n as 32 little-endian bytes: always 256 doublings.
Point scalarMultiply(const std::uint8_t* n, const Point& p, const Fe& d2) {
  Point acc = neutral();
  for (int i = 31; i >= 0; --i) {
    for (int bit = 7; bit >= 0; --bit) {
      acc = doublePoint(acc);
      if ((n[i] >> bit) & 1) acc = addPoints(acc, p, d2);
    }
  }
  return acc;
}

std::array<std::uint8_t, 32> encodePoint(const Point& p) {
  const Fe zInv = invert(p.z);
  const Fe x = canonical(mul(p.x, zInv));
  const Fe y = canonical(mul(p.y, zInv));
  std::array<std::uint8_t, 32> out;
  feToBytes(y, out.data());
  out[31] = std::uint8_t((out[31] & 0x7f) | (x.v[0] & 1) << 7);
  return out;
}

// RFC 8032, 5.1.3. False when the bytes encode no point canonically.
bool decodePoint(const std::uint8_t* bytes, const Fe& d, const Fe& sqrtMinusOne, Point& out) {
  Fe y = feFromBytes(bytes);
  const int sign = bytes[31] >> 7;
  y.v[7] &= 0x7fffffff;
  if (atLeast(y, kP)) return false;
  const Fe yy = sqr(y);
  const Fe u = sub(yy, feSmall(1));
  const Fe v = add(mul(d, yy), feSmall(1));
  const Fe v3 = mul(sqr(v), v);
  const Fe v7 = mul(sqr(v3), v);
  Fe x = mul(mul(u, v3), pow(mul(u, v7), kSqrtExponent));
  const Fe vxx = mul(v, sqr(x));
  if (!equal(vxx, u)) {
    if (!equal(vxx, sub(Fe{}, u))) return false;
    x = mul(x, sqrtMinusOne);
  }
  if (isZero(x) && sign == 1) return false;
  if (parity(x) != sign) x = sub(Fe{}, x);
  out = Point{x, y, feSmall(1), mul(x, y)};
  return true;
}

const Constants& constants() {
  static const Constants k = [] {
    Constants c;
    c.d = mul(sub(Fe{}, feSmall(121665)), invert(feSmall(121666)));
    c.d2 = add(c.d, c.d);
    c.sqrtMinusOne = pow(feSmall(2), kQuarterExponent);
    std::uint8_t by[32];
    feToBytes(canonical(mul(feSmall(4), invert(feSmall(5)))), by);
    decodePoint(by, c.d, c.sqrtMinusOne, c.base);
    return c;
  }();
  return k;
}

// ---- scalars ----------------------------------------------------------------------

// L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// a < L for 32 little-endian bytes, compared from the most significant end.
bool belowL(const std::uint8_t* a) {
  for (int i = 31; i >= 0; --i)
    if (a[i] != kL[i]) return a[i] < kL[i];
  return false;
}

// The 512-bit little-endian number modulo L by long division, one bit at a
// time from the top: double, add the bit, subtract L when not below it.
std::array<std::uint8_t, 32> reduceModL(const std::uint8_t* wide) {
  const Fe l = feFromBytes(kL);
  Fe r;
  for (int bit = 511; bit >= 0; --bit) {
    std::uint32_t carry = (wide[bit / 8] >> (bit % 8)) & 1;
    for (std::size_t i = 0; i < 8; ++i) {
      const std::uint32_t next = r.v[i] >> 31;
      r.v[i] = r.v[i] << 1 | carry;
      carry = next;
    }
    // r was below L < 2^253, so 2r + 1 fits and one subtraction suffices.
    if (atLeast(r, l)) r = subRaw(r, l);
  }
  std::array<std::uint8_t, 32> out;
  feToBytes(r, out.data());
  return out;
}

}  // namespace

void initEd25519() { constants(); }

bool ed25519KeyUsable(ByteView publicKey) {
  if (publicKey.size() != 32) return false;
  const Constants& k = constants();
  Point a;
  if (!decodePoint(publicKey.data(), k.d, k.sqrtMinusOne, a)) return false;
  // The cofactor clears the small-order part: [8]A is neutral only when A
  // has small order.
  std::uint8_t eight[32] = {8};
  return encodePoint(scalarMultiply(eight, a, k.d2)) != encodePoint(neutral());
}

bool ed25519Verify(ByteView message, ByteView signature, ByteView publicKey) {
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  const std::uint8_t* rBytes = signature.data();
  const std::uint8_t* sBytes = signature.data() + 32;
  if (!belowL(sBytes)) return false;
  const Constants& k = constants();
  Point a, r;
  if (!decodePoint(publicKey.data(), k.d, k.sqrtMinusOne, a)) return false;
  if (!decodePoint(rBytes, k.d, k.sqrtMinusOne, r)) return false;

  Bytes hashed;
  hashed.reserve(64 + message.size());
  hashed.insert(hashed.end(), rBytes, rBytes + 32);
  hashed.insert(hashed.end(), publicKey.begin(), publicKey.end());
  hashed.insert(hashed.end(), message.begin(), message.end());
  const Bytes h = qm::codecs::sha512(hashed);
  const auto kScalar = reduceModL(h.data());

  const auto left = encodePoint(scalarMultiply(sBytes, k.base, k.d2));
  const auto right = encodePoint(addPoints(r, scalarMultiply(kScalar.data(), a, k.d2), k.d2));
  return left == right;
}

}  // namespace qm::service
