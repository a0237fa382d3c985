/*
 * Exercises the breadcrumb trail through its free functions, whose entries, total count and hook
 * are shared by all the tests here, so the fixture resets them around each one. An added text is
 * cut to at most 120 bytes on a character boundary, then compared with the newest entry. If it is
 * new it is stored, counted and announced to the hook; if not, nothing changes.
 */
#include "ui/breadcrumbs.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace qm::ui {
namespace {

class Breadcrumbs : public ::testing::Test {
 protected:
  void SetUp() override { resetBreadcrumbs(); }
  // The hooks capture a local counter by reference, so none may stay installed once its test body
  // has returned.
  void TearDown() override { resetBreadcrumbs(); }
};

TEST_F(Breadcrumbs, RepeatsOfTheNewestEntryCollapse) {
  int calls = 0;
  setBreadcrumbHook([&] { ++calls; });
  addBreadcrumb("Menu: Open");
  addBreadcrumb("Menu: Open");
  addBreadcrumb("Menu: Save");
  // Recorded again, because only the newest entry, now "Menu: Save", is compared.
  addBreadcrumb("Menu: Open");
  ASSERT_EQ(breadcrumbs().size(), 3u);
  EXPECT_EQ(breadcrumbs()[0], "Menu: Open");
  EXPECT_EQ(breadcrumbs()[2], "Menu: Open");
  EXPECT_EQ(breadcrumbCount(), 3);
  EXPECT_EQ(calls, 3);
}

TEST_F(Breadcrumbs, EmptyTextChangesNothing) {
  int calls = 0;
  setBreadcrumbHook([&] { ++calls; });
  addBreadcrumb("");
  EXPECT_TRUE(breadcrumbs().empty());
  EXPECT_EQ(breadcrumbCount(), 0);
  EXPECT_EQ(calls, 0);
}

TEST_F(Breadcrumbs, KeepsTheLastThirtyAndCountsAll) {
  // The 31st entry pushes out the first, while the count goes on past the limit.
  for (int i = 1; i <= 31; ++i) addBreadcrumb("Button: " + std::to_string(i));
  ASSERT_EQ(breadcrumbs().size(), 30u);
  EXPECT_EQ(breadcrumbs().front(), "Button: 2");
  EXPECT_EQ(breadcrumbs().back(), "Button: 31");
  EXPECT_EQ(breadcrumbCount(), 31);
}

TEST_F(Breadcrumbs, LongAsciiLabelKeepsItsFirst120Bytes) {
  std::string label = "Button: " + std::string(192, 'x');
  addBreadcrumb(label);
  ASSERT_EQ(breadcrumbs().size(), 1u);
  EXPECT_EQ(breadcrumbs()[0], label.substr(0, 120));
}

TEST_F(Breadcrumbs, CutNeverSplitsACharacter) {
  // Each case puts a multi-byte character across byte 120.
  struct Case {
    std::size_t asciiBefore;
    std::string ch;
    std::size_t wantLength;
  };
  const Case cases[] = {
      {119, "\xC3\xA9", 119},          // 2-byte char at 119..120
      {118, "\xE2\x82\xAC", 118},      // 3-byte char at 118..120
      {117, "\xF0\x9F\x98\x80", 117},  // 4-byte char at 117..120
      {116, "\xF0\x9F\x98\x80", 120},  // ends exactly at 120: kept
  };
  for (const auto& c : cases) {
    resetBreadcrumbs();
    // 119 + 2 + 40 bytes is 161, so the label is cut; keeping 120 would leave half the character,
    // hence 119.
    std::string label = std::string(c.asciiBefore, 'a') + c.ch + std::string(40, 'b');
    addBreadcrumb(label);
    ASSERT_EQ(breadcrumbs().size(), 1u);
    const std::string& got = breadcrumbs()[0];
    EXPECT_EQ(got.size(), c.wantLength) << c.asciiBefore;
    EXPECT_TRUE(base::isValidUtf8(got)) << c.asciiBefore;
    EXPECT_EQ(got, label.substr(0, c.wantLength));
  }
}

TEST_F(Breadcrumbs, AllMultiByteLabelIsCutToValidText) {
  std::string label;
  for (int i = 0; i < 60; ++i) label += "\xE2\x82\xAC";  // 180 bytes of euro signs
  addBreadcrumb(label);
  EXPECT_EQ(breadcrumbs()[0].size(), 120u);
  EXPECT_TRUE(base::isValidUtf8(breadcrumbs()[0]));
}

TEST_F(Breadcrumbs, LongLabelsDifferingOnlyPastTheCutCollapse) {
  std::string stem = "Menu: " + std::string(130, 'm');
  addBreadcrumb(stem + "first");
  // The stem is already 136 bytes, so both labels have the same first 120.
  addBreadcrumb(stem + "second");
  EXPECT_EQ(breadcrumbs().size(), 1u);
  EXPECT_EQ(breadcrumbCount(), 1);
  // The same long label twice is one entry too.
  addBreadcrumb("Button: x");
  addBreadcrumb(stem);
  addBreadcrumb(stem);
  EXPECT_EQ(breadcrumbs().size(), 3u);
}

TEST_F(Breadcrumbs, ResetEmptiesTrailCountAndHook) {
  int calls = 0;
  setBreadcrumbHook([&] { ++calls; });
  addBreadcrumb("Window: Settings");
  resetBreadcrumbs();
  // The same text counts as new after a reset, but the dropped hook leaves calls at 1.
  addBreadcrumb("Window: Settings");
  EXPECT_EQ(breadcrumbs().size(), 1u);
  EXPECT_EQ(breadcrumbCount(), 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qm::ui
