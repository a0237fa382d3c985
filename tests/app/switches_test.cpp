// The grammars of the environment switches.
#include <gtest/gtest.h>

#include "app/switches.h"

namespace qm::app {
namespace {

// A bad width drops both numbers, but a bad height keeps the width: "abcx700" gives 1280 by 820,
// "1000xabc" gives 1000 by 820. The flag is true whenever a default stands in. Text after a second
// x is ignored.
TEST(WindowSwitch, SizesAndFallbacks) {
  struct Case {
    const char* text;
    WindowRequest expected;
  };
  const Case cases[] = {
      {"", {1280, 820, true}},
      {"1024x700", {1024, 700, false}},
      {"1024X700", {1280, 820, true}},  // capital X is no separator
      {"1024x700x5", {1024, 700, false}},
      {"1000xabc", {1000, 820, true}},
      {"abcx700", {1280, 820, true}},
      {"x700", {1280, 820, true}},
      {"1024x", {1024, 820, true}},
      {" 1024x700", {1280, 820, true}},  // not trimmed
      // Sizes the window layer would refuse count as not whole numbers.
      {"0x700", {1280, 820, true}},
      {"-5x700", {1280, 820, true}},
      {"1024x0", {1024, 820, true}},
      {"1024x-1", {1024, 820, true}},
      {"16385x700", {1280, 820, true}},
      {"16384x16384", {16384, 16384, false}},
      {"1x1", {1, 1, false}},
      {"99999999999999999999x700", {1280, 820, true}},
  };
  // The text is printed on failure because the loop alone would not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(parseWindowSwitch(c.text), c.expected) << c.text;
}

TEST(Numbers, WholeAndDecimal) {
  EXPECT_EQ(parseWholeNumber("10"), 10);
  EXPECT_EQ(parseWholeNumber("-3"), -3);
  EXPECT_EQ(parseWholeNumber("+7"), 7);
  // The last number is one past the largest signed 64-bit value, so overflow yields nothing rather
  // than a clamped result.
  for (const char* bad : {"", " 1", "1 ", "1.0", "+-1", "--1", "0x10", "1e3", "9223372036854775808", "+"})
    EXPECT_EQ(parseWholeNumber(bad), std::nullopt) << bad;
  EXPECT_EQ(parseDecimal("100.5"), 100.5);
  EXPECT_EQ(parseDecimal("-2e1"), -20.0);
  // 1e400 is beyond the range of a double and is refused like a written "inf".
  for (const char* bad : {"", "abc", "1,5", "inf", "nan", "1e400", "1.5x"})
    EXPECT_EQ(parseDecimal(bad), std::nullopt) << bad;
}

// Steps and point fail separately: "many@1,2" keeps the point with 0 steps, while a point without
// exactly two numbers becomes -1, -1 and the steps stay.
TEST(WheelSwitch, StepsAndPoint) {
  EXPECT_EQ(parseWheelSwitch("3"), (WheelRequest{3, -1, -1}));
  EXPECT_EQ(parseWheelSwitch(" 3 @ 100 , 200 "), (WheelRequest{3, 100, 200}));
  EXPECT_EQ(parseWheelSwitch("2@100"), (WheelRequest{2, -1, -1}));
  EXPECT_EQ(parseWheelSwitch("2@100,abc"), (WheelRequest{2, -1, -1}));
  EXPECT_EQ(parseWheelSwitch("2@1,2,3"), (WheelRequest{2, -1, -1}));
  EXPECT_EQ(parseWheelSwitch("many@1,2"), (WheelRequest{0, 1, 2}));
  EXPECT_EQ(parseWheelSwitch(""), (WheelRequest{0, -1, -1}));
}

TEST(ClickSwitch, PairsSeparatedBySemicolons) {
  EXPECT_EQ(parseClickSwitch("100,200;300,400"), (std::vector<ClickPoint>{{100, 200}, {300, 400}}));
  // Of the five pieces, the empty one, "x,1" and "1,2,3" are dropped without losing the good ones
  // around them.
  EXPECT_EQ(parseClickSwitch(" 1.5 , 2 ;;x,1;1,2,3;7,8"), (std::vector<ClickPoint>{{1.5, 2}, {7, 8}}));
  EXPECT_TRUE(parseClickSwitch("").empty());
}

// Page 0 is a real page, so an unknown name must give nullopt and not 0.
TEST(PageAndViewSwitches, ExactNamesOnly) {
  EXPECT_EQ(pageForSwitch("calendar"), 0);
  EXPECT_EQ(pageForSwitch("import"), 3);
  EXPECT_EQ(pageForSwitch("sync"), 5);
  EXPECT_EQ(pageForSwitch("account"), 5);
  EXPECT_EQ(pageForSwitch("welcome"), 6);
  EXPECT_EQ(pageForSwitch("legal"), std::nullopt);
  EXPECT_EQ(pageForSwitch("Calendar"), std::nullopt);
  EXPECT_EQ(viewForSwitch("week"), 1);
  EXPECT_EQ(viewForSwitch("year"), std::nullopt);
}

}  // namespace
}  // namespace qm::app
