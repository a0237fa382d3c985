#include "base/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace qm::base {
namespace {

// Halves away from zero by definition: the nearer of floor and ceil, the one
// farther from zero on a tie.
// Not the C library's round, which is wrong on Windows builds: mingw-w64's
// gives 1 for the double just below 0.5.
double halvesAwayFromZero(double v) {
  if (!std::isfinite(v)) return v;
  const double lo = std::floor(v), hi = std::ceil(v);
  const double below = v - lo, above = hi - v;
  const double r = below < above ? lo : above < below ? hi : v < 0 ? lo : hi;
  return std::copysign(r, v);
}

// Bit for bit, the sign of zero included: around every half, at the
// ends of the exact integer range, and over random values of every magnitude.
TEST(Rounding, RandomValuesAndCentsRoundAsTheLibraryDoes) {
  const double twoTo52 = 4503599627370496.0;
  std::vector<double> values = {0.0,  -0.0, 0.5,  -0.5, 1.5,  -1.5, 2.5,  -2.5, 0.49999999999999994,
                                -0.49999999999999994, 0.3, -0.3, 1e-300, -1e-300, 28.999999999999996,
                                twoTo52 - 0.5, -(twoTo52 - 0.5), twoTo52 - 1.5, twoTo52, -twoTo52,
                                twoTo52 + 1, 2 * twoTo52 + 2, 1e300, -1e300,
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min()};
  for (double v : {0.5, 1.5, 1234567.5, twoTo52 / 2 + 0.5}) {
    for (const double s : {1.0, -1.0}) {
      values.push_back(s * std::nextafter(v, 0.0));
      values.push_back(s * std::nextafter(v, 1e308));
    }
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, 8);
    if (!std::isfinite(v)) continue;
    values.push_back(v);
    // Cents of typical amounts, and values near the integer range's end.
    values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 2000000001) - 1000000000) / 100 * 100);
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 8)) * (i % 2 ? 1 : -1) /
                     std::ldexp(1.0, 1 + static_cast<int>(rng() % 8)));
  }
  for (const double v : values) {
    const double want = halvesAwayFromZero(v), got = roundHalfAway(v);
    ASSERT_TRUE(want == got && std::signbit(want) == std::signbit(got)) << std::hexfloat << v << " gave " << got;
  }
}

// Every half and its neighbours, bit for bit (signed zeros too).
TEST(Rounding, HalvesAwayFromZeroAsTheLibraryDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                                -0.49999999999999994, 0.3, -0.3, 4503599627370495.5, -4503599627370495.5,
                                4503599627370496.0, 9007199254740993.0, 1e300, -1e300, inf, -inf,
                                std::numeric_limits<double>::denorm_min(), 2147483648.5, -2147483648.5,
                                9.2233720368547758e18, -9.2233720368547758e18, 100.49999999999999, 99.5};
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double scale = std::ldexp(1.0, int(seed >> 58) - 8);  // 2^-8 .. 2^55
    values.push_back((double(seed >> 11) / 9007199254740992.0 - 0.5) * scale);
    values.push_back(std::floor(values.back()) + 0.5);
  }
  for (double v : values) {
    const double want = halvesAwayFromZero(v), got = roundHalfAway(v);
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << v << " gives " << got << ", not " << want;
  }
  EXPECT_TRUE(std::isnan(roundHalfAway(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace qm::base
