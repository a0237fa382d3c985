// The file chooser pictured through the real window and the OpenGL renderer:
// a save request over a folder of statements with one row selected and
// another under the pointer, then the question that a save onto an existing
// file asks, in the light and the dark theme, wide and in the phone layout.
// Each variant's two scenes are put side by side and compared with the
// reference in tests/app/data (see app/support/pictures.h).
//
// The folder is named relative to a fresh working folder, so the pictures do
// not depend on where the test's files live.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/file_requests.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "app/support/pictures.h"
#include "base/files.h"
#include "platform/support/private_display.h"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

// Makes the folder the pictures show, in a fresh working folder that is left
// again at the end.
class PictureFolder {
 public:
  PictureFolder() {
    old_ = fs::current_path();
    fs::current_path(t_.path);
    fs::create_directories("Household/2025");
    fs::create_directories("Household/Receipts");
    const char* files[] = {"plan.ics", "March statement.ofx", "summer-holiday-and-every-booking-we-made-for-it-in-one-long-name.ics",
                           "dentist.ics", "notes.txt"};
    for (const char* f : files) testing::writeText(std::string("Household/") + f, "x");
  }
  ~PictureFolder() { fs::current_path(old_); }

 private:
  testing::TempFolder t_;
  fs::path old_;
};

codecs::ImagePtr shoot(testing::AppWindow& w, const std::string& name) {
  const std::string path = testing::shotPath(name);
  w.shot(path);
  return codecs::decodePng(base::readFileBytes(path));
}

codecs::ImagePtr sideBySide(const codecs::Image& a, const codecs::Image& b) {
  auto out = codecs::newImage(int(a.width + b.width), int(std::max(a.height, b.height)), 4);
  for (std::int64_t y = 0; y < a.height; ++y)
    std::copy_n(a.pixels.data() + std::size_t(y * a.width) * 4, std::size_t(a.width) * 4,
                out->pixels.data() + std::size_t(y * out->width) * 4);
  for (std::int64_t y = 0; y < b.height; ++y)
    std::copy_n(b.pixels.data() + std::size_t(y * b.width) * 4, std::size_t(b.width) * 4,
                out->pixels.data() + std::size_t(y * out->width + a.width) * 4);
  return out;
}

void pictureChooserLayout(bool phone) {
  static platform::testing::PrivateDisplay display("1024x800x24");
  if (!display.ok()) GTEST_SKIP() << "could not start a private virtual display";
  PictureFolder folder;
  std::vector<std::pair<std::string, std::string>> switches = {{"QMERE_THEME", "light"}};
  if (phone) switches.push_back({"QMERE_PHONE", "1"});
  testing::AppWindow w({.width = phone ? 640 : 900, .height = phone ? 760 : 620, .switches = switches});
  AppContext& c = w.app();
  hooks() = Hooks{};
  c.page = pageCalendar;
  w.frames(2);
  for (const bool dark : {false, true}) {
    const std::string variant = std::string(phone ? "phone_" : "") + (dark ? "dark" : "light");
    SCOPED_TRACE(variant);
    c.settings.themeMode = dark ? 1 : 0;
    applyTheme(c, true);
    c.fileRequest.folder = "Household";
    chooseFile(c, fpExportCalendar, {".ics"}, "plan", "");
    w.frames(2);
    ASSERT_TRUE(c.fileChooserWindow->open);
    EXPECT_EQ(c.phoneLayout, phone);
    // Rows: 2025, Receipts, dentist.ics, plan.ics, summer-...; the fourth
    // selected, the third under the pointer.
    const Rect r = c.fileChooserWindow->rect;
    const double rowX = r.x + 12 + 40, firstRow = r.y + 44 + 40 + 15;
    w.click(rowX, firstRow + 3 * 30);
    w.move(rowX, firstRow + 2 * 30);
    w.frame();
    const auto chooser = shoot(w, "chooser_" + variant);
    // The button takes plan.ics, which is there: the question.
    const double okX = r.x + r.w - 12 - 45, okY = r.y + r.h - 12 - 40 + 16;
    w.click(okX, okY);
    w.frames(2);
    EXPECT_TRUE(c.fileReplaceWindow->open);
    const auto question = shoot(w, "chooser_replace_" + variant);
    testing::compareWithReference(*sideBySide(*chooser, *question), "tests/app/data", "file_chooser_" + variant);
    closeFileChooser(c);
    w.frame();
  }
  resetHooks();
}

TEST(FileChooserPictures, BothThemesWide) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  pictureChooserLayout(false);
}

TEST(FileChooserPictures, BothThemesOnThePhone) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  pictureChooserLayout(true);
}

}  // namespace
}  // namespace qm::app
