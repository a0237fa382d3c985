// The shell's calls into the modules above it go through its hook table, and a
// page's first frame is known even when the switch came from inside another
// page's drawing.
#include <gtest/gtest.h>

#include <vector>

#include "app/frame.h"
#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"

namespace qm::app {
namespace {

class HooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clearSwitches();
    resetHooks();
    c = testing::headlessContext(dir.path);
    c->splashShowing = false;
  }
  void TearDown() override {
    resetHooks();
    testing::clearSwitches();
  }
  testing::TempFolder dir;
  AppContextPtr c;
};

// What the pages saw of pageJustOpened, frame by frame.
struct Seen {
  int page;
  bool justOpened;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen;

void recordingPage(AppContext& c, int page) { seen.push_back({page, pageJustOpened(c, page)}); }

TEST_F(HooksTest, ASwitchFromInsideAPageGivesTheNewPageItsFirstFrameOnce) {
  seen.clear();
  hooks().drawCalendarPage = [](AppContext& a, const Rect&) {
    recordingPage(a, pageCalendar);
    // The toolbar's Enter: the search page opens from inside the calendar.
    if (a.frameCounter == 2) switchPage(a, pageSearch);
  };
  hooks().drawSearchPage = [](AppContext& a, const Rect&) { recordingPage(a, pageSearch); };
  switchPage(*c, pageCalendar);
  for (int i = 0; i < 6; ++i) frameUpdate(*c, 0.016);
  const std::vector<Seen> want = {{pageCalendar, true}, {pageCalendar, false}, {pageCalendar, false},
                                  {pageSearch, true},   {pageSearch, false},   {pageSearch, false}};
  EXPECT_EQ(seen, want);
}

TEST_F(HooksTest, ARestartFromInsideThePageAndTheGateBothGiveAFirstFrame) {
  seen.clear();
  static bool restarted;
  restarted = false;
  hooks().drawHelpPage = [](AppContext& a, const Rect&) {
    recordingPage(a, pageHelp);
    if (a.frameCounter == 1 && !restarted) {
      restarted = true;
      a.frameCounter = 0;  // as the help restarts its own page
    }
  };
  switchPage(*c, pageHelp);
  frameUpdate(*c, 0.016);  // first frame
  frameUpdate(*c, 0.016);  // restarts itself
  frameUpdate(*c, 0.016);  // first again
  frameUpdate(*c, 0.016);
  c->legalGate = true;  // the page is not drawn while the gate shows
  frameUpdate(*c, 0.016);
  c->legalGate = false;
  frameUpdate(*c, 0.016);
  const std::vector<Seen> want = {{pageHelp, true}, {pageHelp, false}, {pageHelp, true},
                                  {pageHelp, false}, {pageHelp, true}};
  EXPECT_EQ(seen, want);
}

TEST_F(HooksTest, ThePageDropsAreDeliveredThroughTheTable) {
  std::vector<std::string> imported;
  static std::vector<std::string>* sink;
  sink = &imported;
  hooks().importOfxFile = [](AppContext&, const std::string& path) { sink->push_back(path); };
  platform::InputEvent drop;
  drop.kind = platform::evFileDrop;
  drop.text = "/home/a/March.QFX";
  routeEvent(*c, drop);
  frameUpdate(*c, 0.016);
  EXPECT_EQ(imported, std::vector<std::string>{"/home/a/March.QFX"});
  EXPECT_EQ(c->page, pageImportExport);
}

// A module that is not there leaves its entry empty: the shell runs on, with
// the whole window for the page when there is no top bar.
TEST_F(HooksTest, EmptyEntriesDoNothing) {
  hooks() = Hooks{};
  std::vector<Rect> pageRects;
  static std::vector<Rect>* rects;
  rects = &pageRects;
  hooks().drawCalendarPage = [](AppContext&, const Rect& r) { rects->push_back(r); };
  for (int page = 0; page <= 7; ++page) {
    c->page = std::uint8_t(page);
    frameUpdate(*c, 0.016);
  }
  c->page = pageCalendar;
  frameUpdate(*c, 0.016);
  ASSERT_FALSE(pageRects.empty());
  EXPECT_EQ(pageRects.back().w, c->ui->viewWidth);
  EXPECT_EQ(pageRects.back().h, c->ui->viewHeight);
  HarnessState h = applySwitches(*c);
  shutdownSteps(*c);
  EXPECT_EQ(callHook(hooks().drawUpdateDialog, *c), "");
}

// The sync belongs to the service module: the shell only calls it, at start-up
// once the budget is open, every frame, when the system suspends, and at exit.
TEST_F(HooksTest, TheShellCallsTheSyncHooks) {
  static std::vector<std::string>* calls;
  std::vector<std::string> made;
  calls = &made;
  hooks().scheduleStartupSync = [](AppContext& a) { calls->push_back("startup " + a.budgetName); };
  hooks().syncTick = [](AppContext&) { calls->push_back("tick"); };
  hooks().flagSyncNow = [](AppContext&) { calls->push_back("now"); };
  hooks().stopSyncWorker = [](AppContext&) { calls->push_back("stop"); };
  saveSession(dir.path, Session{"ann@example.test", "token", 42, "Ann", 1});
  c = testing::headlessContext(dir.path);
  c->splashShowing = false;
  frameUpdate(*c, 0.016);
  platform::InputEvent suspend;
  suspend.kind = platform::evSuspend;
  routeEvent(*c, suspend);
  shutdownSteps(*c);
  EXPECT_EQ(made, (std::vector<std::string>{"startup 42", "tick", "now", "stop"}));
}

TEST_F(HooksTest, ResetPutsTheDefaultsBack) {
  hooks().accountStartHook = nullptr;
  hooks().drawAccountPage = [](AppContext&, const Rect&) {};
  resetHooks();
  EXPECT_TRUE(hooks().accountStartHook);
  // Every entry a module registers starts empty.
  EXPECT_FALSE(hooks().drawAccountPage);
  EXPECT_FALSE(hooks().uploadAvatar);
}

}  // namespace
}  // namespace qm::app
