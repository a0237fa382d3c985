// PNG decoding and encoding against outside decoders and checkers, and the
// CRC-32 against the system's zlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "codecs/png.h"
#include "support/streams.h"

using namespace qm::codecs;
using namespace qm::codecs::testing;

// ---- CRC-32 ----------------------------------------------------------------

TEST(Crc32, MatchesZlibOnEveryLengthAndAlignment) {
  const Bytes data = sampleRandom(4096, 8);
  for (std::size_t start : {0u, 1u, 3u, 7u})
    for (std::size_t n = 0; n + start <= 300; ++n) {
      const std::uint32_t want = n ? ::crc32(0, data.data() + start, uInt(n)) : 0;
      ASSERT_EQ(crc32(data, std::int64_t(start), std::int64_t(n)), want) << start << " " << n;
    }
  EXPECT_EQ(crc32(data), ::crc32(0, data.data(), uInt(data.size())));
  EXPECT_EQ(crc32(data, 100), ::crc32(0, data.data() + 100, uInt(data.size() - 100)));
  EXPECT_EQ(crc32(qm::base::asBytes("123456789")), 0xCBF43926u);  // the standard check value
  EXPECT_EQ(crc32(qm::base::asBytes("IEND")), 0xAE426082u);
}

TEST(Crc32, EmptyRangeIsZeroAndRangesOutsideAreRefused) {
  const Bytes data = {1, 2, 3};
  EXPECT_EQ(crc32({}), 0u);
  EXPECT_EQ(crc32(data, 3), 0u);
  EXPECT_EQ(crc32(data, 1, 0), 0u);
  EXPECT_THROW(crc32(data, 4), qm::base::IndexError);
  EXPECT_THROW(crc32(data, 1, 3), qm::base::IndexError);
  EXPECT_THROW(crc32(data, -1, 1), qm::base::IndexError);
}
