#include "base/utf8.h"

#include <gtest/gtest.h>

using namespace qm::base;

TEST(Utf8, DecodesWellFormedSequencesOfEveryLength) {
  const std::string s = "a\xC3\xA9\xE2\x88\x92\xF0\x9F\x98\x80";
  EXPECT_EQ(utf8ToUtf32(s), (std::u32string{U'a', 0xE9, 0x2212, 0x1F600}));
  EXPECT_TRUE(isValidUtf8(s));
  EXPECT_EQ(utf8Length(s), 4u);
}

TEST(Utf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"\x80", U"\uFFFD"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},              // overlong lead byte
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},    // overlong three-byte form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},    // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x88", U"\uFFFD"},                    // truncated at the end
      {"\xE2\x88x", U"\uFFFDx"},                  // truncated before ASCII
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"\xFF", U"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf32(c.in), c.out) << c.in;
    EXPECT_FALSE(isValidUtf8(c.in));
    EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.in)));
  }
}

TEST(Utf8, EncodingRefusesSurrogatesAndOutOfRange) {
  EXPECT_EQ(encodeUtf8(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(encodeUtf8(0x110000), "\xEF\xBF\xBD");
  EXPECT_EQ(encodeUtf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

TEST(Utf8, StepsBetweenBoundaries) {
  const std::string s = "a\xC3\xA9\xE2\x88\x92z";
  EXPECT_EQ(utf8Next(s, 0), 1u);
  EXPECT_EQ(utf8Next(s, 1), 3u);
  EXPECT_EQ(utf8Next(s, 3), 6u);
  EXPECT_EQ(utf8Prev(s, 6), 3u);
  EXPECT_EQ(utf8Prev(s, 3), 1u);
  EXPECT_EQ(utf8Prev(s, 1), 0u);
  EXPECT_EQ(utf8Prev(s, 0), 0u);
  const std::string bad = "a\x80\x80";
  EXPECT_EQ(utf8Prev(bad, 3), 2u);
}

TEST(Utf16, ConvertsBothWaysWithReplacementForBrokenText) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case both[] = {
      {"", u""},
      {"plain", u"plain"},
      {"Z\xC3\xBCrich \xE2\x82\xAC", u"Z\u00FCrich \u20AC"},
      {"\xF0\x9F\x98\x80!", u"\xD83D\xDE00!"},  // outside the basic plane: a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},     // the last code point
  };
  for (const Case& c : both) {
    EXPECT_EQ(qm::base::utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(qm::base::utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  // Bytes that do not decode, and halves of a pair without their partner.
  EXPECT_EQ(qm::base::utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(qm::base::utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(qm::base::utf16ToUtf8(u"a\xD83D" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(qm::base::utf16ToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}
