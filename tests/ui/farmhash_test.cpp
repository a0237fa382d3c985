// Label hashing against the system's FarmHash library (farmhashna, the
// variant our identities use), over every length class of the algorithm.
#include "ui/farmhash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace farmhashna {
// Exported by the system's libfarmhash; its public header does not declare
// the per-variant functions.
std::uint64_t Hash64(const char* s, std::size_t len);
}  // namespace farmhashna

namespace qm::ui {
namespace {

TEST(FarmHash, EmptyLabelIsTheAlgorithmsConstant) {
  EXPECT_EQ(farmHash64(""), 0x9ae16a3b2f90404fULL);
}

// Pinned values (one per length class: 1, 4, 15, 23, 47 and 77 bytes).
TEST(FarmHash, PinnedValuesOfEachLengthClass) {
  struct Case {
    std::string label;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"a", 0xb3454265b6df75e3ULL},
      {"Save", 0xa169128e88ccf3b9ULL},
      {"Button: Save as", 0xa5a518fcce12db06ULL},
      {"Tick box: Weekends (on)", 0x18f79e954b167b1dULL},
      {"Window: Running balance of the checking account", 0x420d3f1fe24e2f05ULL},
      {"Menu: Export the planned transactions as an iCalendar file for other programs", 0x5970dbc39b1952bfULL},
  };
  for (const auto& c : cases) EXPECT_EQ(farmHash64(c.label), c.want) << c.label;
}

TEST(FarmHash, MatchesLibraryAtEveryLengthUpTo300) {
  std::mt19937_64 rng(12345);
  for (std::size_t len = 0; len <= 300; ++len) {
    for (int rep = 0; rep < 8; ++rep) {
      std::string s(len, '\0');
      for (auto& ch : s) ch = static_cast<char>(rng() & 0xff);
      ASSERT_EQ(farmHash64(s), farmhashna::Hash64(s.data(), s.size())) << "length " << len;
    }
  }
}

TEST(FarmHash, MatchesLibraryOnLabelsAroundClassBoundaries) {
  // Lengths at the edges of 0-16, 17-32, 33-64 and the 64-byte block loop,
  // where an off-by-one in a tail fetch would show.
  const std::size_t lengths[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                                 127, 128, 129, 191, 192, 193, 1000, 4096};
  for (std::size_t len : lengths) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += static_cast<char>('A' + (i * 7) % 26);
    EXPECT_EQ(farmHash64(s), farmhashna::Hash64(s.data(), s.size())) << "length " << len;
  }
}

TEST(FarmHash, HighBytesAreUnsigned) {
  // UTF-8 labels: bytes above 0x7f must not be sign-extended in the short forms.
  for (const std::string s : {"\xE2\x80\xA6", "\xFF", "\xC3\xA9t\xC3\xA9", "\x80\x80\x80\x80\x80"}) {
    EXPECT_EQ(farmHash64(s), farmhashna::Hash64(s.data(), s.size()));
  }
}

}  // namespace
}  // namespace qm::ui
