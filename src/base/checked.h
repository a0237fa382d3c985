#pragma once
// Signed arithmetic that raises OverflowError instead of wrapping (signed
// overflow is undefined behaviour).
#include <cstdint>

#include "base/errors.h"

namespace qm::base {

inline std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw OverflowError("integer overflow");
  return r;
}
inline std::int64_t checkedSub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw OverflowError("integer overflow");
  return r;
}
inline std::int64_t checkedMul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw OverflowError("integer overflow");
  return r;
}

// Size arithmetic for allocations computed from file data.
inline std::size_t checkedSizeMul(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw OverflowError("size overflow");
  return r;
}
inline std::size_t checkedSizeAdd(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_add_overflow(a, b, &r)) throw OverflowError("size overflow");
  return r;
}

// Division rounding toward negative infinity, and its remainder (the sign of b).
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
constexpr std::int64_t floorMod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

}  // namespace qm::base
