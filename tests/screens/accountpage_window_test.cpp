// The account page of the whole program in a real window on a virtual display
// of its own, against the stand-in service: "Copy" puts the feed address on
// the system clipboard, read back by xclip while the program runs, and the
// two-factor set-up's QR code, as the screenshot shows it, reads back with
// zbarimg as the address the service sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "base/clock.h"
#include "base/files.h"
#include "exchange/ical.h"
#include "exchange/register.h"
#include "markdown/register.h"
#include "platform/support/pictures.h"
#include "platform/support/private_display.h"
#include "platform/window.h"
#include "screens/accountpage.h"
#include "screens/register.h"
#include "service/register.h"
#include "service/support/service_testing.h"
#include "service/support/standin.h"

namespace qm::screens {

using namespace service;
namespace {

class AccountPageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
    QM_NEED_STANDIN();
    // The clipboard's owner must answer xclip: on a shared display a busy
    // owner of another test would keep it waiting. One server for the
    // program, as the window library keeps its connection.
    static platform::testing::PrivateDisplay display("1400x1000x24");
    if (!display.ok()) GTEST_SKIP() << "could not start a private virtual display";
    setenv("QMERE_CA_FILE", testing::standIn().ca.c_str(), 1);
    tenant = testing::newTenant();
    testing::control(tenant, "user",
                     {{"email", "ann@example.com"}, {"password", "pw-123456"}, {"tokens", {"tok-ann"}},
                      {"first_name", "Ann"}, {"last_name", "Lee"}});
    w = std::make_unique<app::testing::AppWindow>(app::testing::AppWindowOptions{
        .width = 1280, .height = 900, .switches = {{"QMERE_PAGE", "account"}, {"QMERE_NO_UPDATE_CHECK", "1"}}});
    app::Hooks& h = app::hooks();
    screens::registerScreens(h);
    markdown::registerMarkdown(h);
    exchange::registerExchange(h);
    registerService(h);
    app::AppContext& c = w->app();
    c.settings.server = tenant;
    c.session = app::Session{"ann@example.com", "tok-ann", 1, "Ann Lee", 1};
    app::openBudget(c, "1");
    budget::User& u = c.store->data->user;
    u.email = "ann@example.com";
    u.first_name = "Ann";
    u.last_name = "Lee";
    u.is_verified = true;
    u.calendar_token = "cal-1";
    c.page = app::pageAccount;
    recordAccountRectsForTesting(true);
    w->frames(3);
  }
  void TearDown() override {
    recordAccountRectsForTesting(false);
    w.reset();
    app::resetHooks();
    unsetenv("QMERE_CA_FILE");
  }

  // Scrolls until the widget shows whole, and gives its rectangle.
  app::Rect reveal(const char* id) {
    for (int i = 0; i < 60; ++i) {
      const auto r = accountRectForTesting(id);
      if (r && r->y > 60 && r->y + r->h < 890) {
        // Let a scroll in motion come to rest before the rectangle is used.
        w->frames(4);
        if (accountRectForTesting(id) == r) return *r;
        continue;
      }
      // The wheel scrolls what lies under the pointer.
      w->move(640, 500);
      platform::InputEvent wheel = app::testing::pointerEvent(platform::evWheel, 640, 500);
      wheel.wheelY = r && r->y <= 60 ? 2 : -2;
      w->send(wheel);
      w->frame();
    }
    ADD_FAILURE() << id << " never showed";
    return {};
  }
  void click(const char* id) {
    const app::Rect r = reveal(id);
    w->click(r.x + r.w / 2, r.y + r.h / 2);
  }

  std::unique_ptr<app::testing::AppWindow> w;
  std::string tenant;
};

TEST_F(AccountPageWindow, CopyPutsTheFeedAddressOnTheClipboard) {
  const std::string address = exchange::icalFeedUrl(w->app());
  ASSERT_EQ(address, tenant + "/ical/feed/cal-1.ics");
  click("cs-copy");
  bool toasted = false;
  for (const app::Toast& t : w->app().toasts) toasted = toasted || t.text == "Feed URL copied";
  EXPECT_TRUE(toasted);
  // xclip asks the program, which answers while it takes its window's
  // events (no drawing needed).
  // On the program's display, which is not this fixture's own when an earlier
  // test of the run opened the first window.
  const std::string display = platform::testing::windowSystemDisplay();
  ASSERT_FALSE(display.empty());
  auto read = std::async(std::launch::async, [display] {
    bool ok = false;
    // Its complaints join the output, so a failure says why.
    std::string out = testing::runCommand(
        "/usr/bin/timeout 20 /usr/bin/xclip -display '" + display + "' -o -selection clipboard 2>&1", ok);
    return ok ? out : "xclip failed: " + out;
  });
  const double until = base::monotonicSeconds() + 25;
  while (read.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
         base::monotonicSeconds() < until)
    platform::pollEvents(*w->app().window);
  EXPECT_EQ(read.get(), address);
  w->shot(platform::testing::shotPathIn("screens", "account_copy_feed"));
}

TEST_F(AccountPageWindow, TheSetUpsQrCodeReadsBackAsTheServicesAddress) {
  click("ac-2fa-setup");
  const double until = base::monotonicSeconds() + 30;
  while (!w->app().accountPage.twoFactorSetupOpen && base::monotonicSeconds() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w->frame();
  }
  ASSERT_TRUE(w->app().accountPage.twoFactorSetupOpen);
  const std::string uri = w->app().twoFactorUri;
  ASSERT_TRUE(uri.starts_with("otpauth://totp/")) << uri;
  reveal("ac-2fa-qr");
  w->frames(2);
  const std::string shot = platform::testing::shotPathIn("screens", "account_2fa_setup");
  w->shot(shot);
  bool ok = false;
  std::string read = testing::runCommand("/usr/bin/zbarimg --raw -q " + shot, ok);
  while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
  EXPECT_TRUE(ok);
  EXPECT_EQ(read, uri);
}

}  // namespace
}  // namespace qm::screens
