// Every way this processor has of computing a checksum gives the portable
// way's result: on Windows too, where the compiler's handling of 256-bit
// values on the stack decides whether the vector paths may run at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "codecs/deflate.h"
#include "codecs/png.h"
#include "codecs/sha2.h"
#include "support/streams.h"

namespace qm::codecs {
namespace {

using base::ByteView;
using base::Bytes;

#if defined(__x86_64__)
bool processorHasAvx2() { return __builtin_cpu_supports("avx2"); }
#else
bool processorHasAvx2() { return false; }
#endif

// Lengths around the vector step (32), the reduction chunk (5536) and the
// hash blocks, from every alignment within a vector.
std::vector<std::size_t> lengths() {
  std::vector<std::size_t> out = {127, 128, 129, 5535, 5536, 5537, 5568, 11072, 40'000};
  for (std::size_t n = 0; n <= 70; ++n) out.push_back(n);
  return out;
}

TEST(ProcessorPaths, EveryAdler32PathGivesTheScalarResult) {
  const std::vector<std::string> paths = adler32Paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "scalar");
  // An AVX2 processor takes the AVX2 path, on every system.
  const bool hasAvx2 = std::find(paths.begin(), paths.end(), "avx2") != paths.end();
  EXPECT_EQ(hasAvx2, processorHasAvx2());
  const Bytes r = testing::sampleRandom(41'000, 7);
  for (const std::string& path : paths) {
    for (std::size_t start = 0; start < 32; ++start)
      for (const std::size_t n : lengths()) {
        const ByteView v(r.data() + start, n);
        ASSERT_EQ(adler32On(path, v), adler32On("scalar", v)) << path << " " << start << " " << n;
      }
    for (const std::uint8_t b : {0x00, 0xFF}) {
      const Bytes same(300'001, b);
      EXPECT_EQ(adler32On(path, same), adler32On("scalar", same)) << path << " " << int(b);
    }
  }
  // The known value of the classic example.
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(adler32(ByteView(reinterpret_cast<const std::uint8_t*>(wiki.data()), wiki.size())), 0x11E60398u);
  EXPECT_EQ(adler32(ByteView(r.data(), r.size())), adler32On("scalar", ByteView(r.data(), r.size())));
}

TEST(ProcessorPaths, EveryCrc32AndSha512PathGivesThePortableResult) {
  const Bytes r = testing::sampleRandom(20'000, 11);
  const std::vector<std::string> crcPaths = crc32Paths(), shaPaths = sha512Paths();
  ASSERT_FALSE(crcPaths.empty());
  ASSERT_FALSE(shaPaths.empty());
  for (std::size_t start = 0; start < 32; start += 3)
    for (const std::size_t n : lengths()) {
      if (start + n > r.size()) continue;
      const ByteView v(r.data() + start, n);
      for (const std::string& path : crcPaths)
        ASSERT_EQ(crc32On(path, v), crc32On(crcPaths.front(), v)) << path << " " << start << " " << n;
      for (const std::string& path : shaPaths)
        ASSERT_EQ(sha512On(path, v), sha512On(shaPaths.front(), v)) << path << " " << start << " " << n;
    }
}

}  // namespace
}  // namespace qm::codecs
