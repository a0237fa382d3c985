// What the system file dialog is given: its behaviour bits for opening and
// saving, and the filter list as the one NUL-separated text it reads.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_dialog.h"

namespace qm::platform {
namespace {

using namespace std::string_literals;

TEST(FileDialog, SavingAsksBeforeReplacingOpeningNeedsTheFile) {
  EXPECT_EQ(fileDialogFlags(true), 0x8080Au);
  EXPECT_EQ(fileDialogFlags(false), 0x81808u);
  EXPECT_TRUE(fileDialogFlags(true) & kAskBeforeOverwrite);
  EXPECT_FALSE(fileDialogFlags(true) & kFileMustExist);
  EXPECT_TRUE(fileDialogFlags(false) & kFileMustExist);
  EXPECT_FALSE(fileDialogFlags(false) & kAskBeforeOverwrite);
}

TEST(FileDialog, FilterTextShowsEachLabelWithItsPatterns) {
  EXPECT_EQ(fileDialogFilterText({{"OFX, QFX", "*.ofx;*.qfx"}, {"All files", "*.*"}}),
            "OFX, QFX (*.ofx;*.qfx)\0*.ofx;*.qfx\0All files (*.*)\0*.*\0\0"s);
  EXPECT_EQ(fileDialogFilterText({{"All files", "*.*"}}), "All files (*.*)\0*.*\0\0"s);
  EXPECT_EQ(fileDialogFilterText({}), "\0"s);
}

}  // namespace
}  // namespace qm::platform
