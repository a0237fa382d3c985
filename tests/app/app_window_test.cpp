// The application-level window fixture: the whole program's state in a real
// window, driven by synthetic input, pictured by the screenshot routine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "app/support/pictures.h"
#include "base/files.h"
#include "codecs/png.h"
#include "platform/icons.h"
#include "platform/support/private_display.h"

namespace qm::app {
namespace {

// Mean brightness of a picture, 0..255.
double meanBrightness(const codecs::Image& im) {
  double sum = 0;
  for (std::size_t i = 0; i + 2 < im.pixels.size(); i += std::size_t(im.channels))
    sum += 0.299 * im.pixels[i] + 0.587 * im.pixels[i + 1] + 0.114 * im.pixels[i + 2];
  return sum / (double(im.width) * double(im.height));
}

TEST(AppWindow, DrawsTheDemoBudgetInEitherThemeAndSavesThePicture) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  for (const char* theme : {"light", "dark"}) {
    testing::AppWindow w({.width = 900, .height = 640, .switches = {{"QMERE_DEMO", "1"}, {"QMERE_THEME", theme}}});
    EXPECT_EQ(w.app().page, pageCalendar);
    EXPECT_EQ(w.app().today, (Date{2026, 3, 16}));
    w.frames(3);
    const std::string path = testing::shotPath(std::string("fixture_calendar_") + theme);
    w.shot(path);
    const auto image = codecs::decodePng(base::readFileBytes(path));
    EXPECT_EQ(image->width, 900);
    EXPECT_EQ(image->height, 640);
    if (std::string(theme) == "light") {
      EXPECT_GT(meanBrightness(*image), 160);
    } else {
      EXPECT_LT(meanBrightness(*image), 96);
    }
  }
}

TEST(AppWindow, ClicksReachThePageAndThePhoneSwitchGivesThePhoneLayout) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  // A server of its own: on the shared one a window of a test running beside
  // this one can take the focus between the press and the frame, and losing
  // the focus lets the button go.
  platform::testing::PrivateDisplay display("1024x1000x24");
  if (!display.ok()) GTEST_SKIP() << "could not start a private virtual display";
  testing::AppWindow w({.width = 640, .height = 900, .switches = {{"QMERE_PHONE", "1"}, {"QMERE_DEMO", "1"}}});
  w.frame();
  EXPECT_TRUE(w.app().phoneLayout);
  testing::AppWindow wide({.switches = {{"QMERE_DEMO", "1"}}});
  wide.frame();
  EXPECT_FALSE(wide.app().phoneLayout);
  // Clicks go through the UI context: the press is seen in one frame, the
  // release in the next.
  wide.press(400, 300);
  wide.frame();
  EXPECT_TRUE(wide.app().ui->buttonDown[platform::mbLeft]);
  wide.release(400, 300);
  wide.frame();
  EXPECT_FALSE(wide.app().ui->buttonDown[platform::mbLeft]);
  wide.shot(testing::shotPath("fixture_after_click"));
}

TEST(AppWindow, ThePointerTheDisplayMovesLeavesTheTestsPressInPlace) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  // By its full name: the window's switches leave the test a PATH of their own.
  if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no xdotool";
  // Its own server, so moving the real pointer disturbs no test beside it.
  platform::testing::PrivateDisplay display("1024x1000x24");
  if (!display.ok()) GTEST_SKIP() << "could not start a private virtual display";
  struct Case {
    const char* name;
    int x, y;
  };
  // Into the window elsewhere (enter and motion), and out of it (leave).
  for (const Case& k : {Case{"inside", 40, 30}, Case{"outside", 1000, 980}}) {
    SCOPED_TRACE(k.name);
    testing::AppWindow w({.width = 640, .height = 480, .switches = {{"QMERE_DEMO", "1"}}});
    w.frames(2);
    w.press(300, 200);
    const std::string move = "/usr/bin/xdotool mousemove --sync " + std::to_string(k.x) + " " + std::to_string(k.y);
    ASSERT_EQ(std::system(move.c_str()), 0);
    w.frames(3);
    EXPECT_EQ(w.app().ui->mouseX, 300);
    EXPECT_EQ(w.app().ui->mouseY, 200);
    EXPECT_TRUE(w.app().ui->buttonDown[platform::mbLeft]);
    w.release(300, 200);
    w.frame();
  }
}

TEST(AppWindow, ASecondWindowDrawsTheNamedIconsAsTheFirst) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  // Icon textures cached for the first window's GL context mean nothing in
  // the second's: the same page must come out the same.
  auto picture = [](const std::string& name) {
    testing::AppWindow w({.width = 640, .height = 480, .switches = {}});
    w.app().page = pageCalendar;
    hooks() = Hooks{};
    hooks().drawCalendarPage = [](AppContext& c, const Rect&) {
      const char* const names[] = {"check", "delete", "calendar", "home"};
      for (int i = 0; i < 4; ++i)
        platform::drawNamedIcon(*c.renderer, names[i], Rect{40.0 + 120 * i, 40, 96, 96}, c.ui->theme.text);
    };
    w.frames(2);
    const std::string path = testing::shotPath(name);
    w.shot(path);
    resetHooks();
    return codecs::decodePng(base::readFileBytes(path));
  };
  const auto first = picture("fixture_icons_first");
  const auto second = picture("fixture_icons_second");
  ASSERT_EQ(first->pixels.size(), second->pixels.size());
  EXPECT_TRUE(first->pixels == second->pixels);
}

}  // namespace
}  // namespace qm::app
