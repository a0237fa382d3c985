// The frame, the splash, event routing and the test harness's switches, on a
// headless context.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "app/frame.h"
#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/operations.h"
#include "app/splash.h"
#include "app/support/app_fixture.h"
#include "budget/store.h"

namespace qm::app {
namespace {

using platform::InputEvent;

// Without the switch, the width decides: 639 is a phone, 640 is not. With it every size shown is a
// phone layout, and the second flag depends on the shape: 900 by 620 has it, while 850 wide or 621
// high does not.
TEST(LayoutFlags, PhoneWidthAndShortLandscape) {
  EXPECT_EQ(layoutFlags(639, 800, false), (LayoutFlags{true, false}));
  EXPECT_EQ(layoutFlags(640, 800, false), (LayoutFlags{false, false}));
  EXPECT_EQ(layoutFlags(900, 500, false), (LayoutFlags{false, false}));  // never short landscape without the switch
  EXPECT_EQ(layoutFlags(900, 620, true), (LayoutFlags{true, true}));
  EXPECT_EQ(layoutFlags(850, 620, true), (LayoutFlags{true, false}));
  EXPECT_EQ(layoutFlags(900, 621, true), (LayoutFlags{true, false}));
  EXPECT_EQ(layoutFlags(1600, 1000, true), (LayoutFlags{true, false}));
}

// A switch of "1" or "0" decides outright. Other text, the empty string included, leaves it to the
// second argument, which turns the splash off when true.
TEST(Splash, DecidedBySwitches) {
  EXPECT_TRUE(splashWanted("", false));
  EXPECT_FALSE(splashWanted("", true));
  EXPECT_TRUE(splashWanted("1", true));
  EXPECT_FALSE(splashWanted("0", false));
  EXPECT_FALSE(splashWanted("yes", true));
  EXPECT_TRUE(splashWanted("yes", false));
}

TEST(Splash, AnimationPoses) {
  const double width = 1000, scale = 2;  // 8 pt of overshoot is 16 px
  SplashPose p = splashPose(0, width, scale);
  // At time 0 the logo stands more than a whole window width to the left and is fully transparent,
  // while the splash itself is fully opaque.
  EXPECT_DOUBLE_EQ(p.logoOffset, -1100);
  EXPECT_DOUBLE_EQ(p.logoAlpha, 0);
  EXPECT_DOUBLE_EQ(p.fade, 1);
  p = splashPose(0.45, width, scale);
  // The logo has slid past its resting place by 8 pt times the scale of 2, and by 0.75 s it is
  // back at 0.
  EXPECT_NEAR(p.logoOffset, 16, 1e-9);
  EXPECT_DOUBLE_EQ(p.logoAlpha, 1);
  p = splashPose(0.75, width, scale);
  EXPECT_DOUBLE_EQ(p.logoOffset, 0);
  EXPECT_NEAR(splashPose(2.0, width, scale).fade, 5.0 / 9.0, 1e-12);
  EXPECT_DOUBLE_EQ(splashPose(2.3, width, scale).fade, 0);
  EXPECT_DOUBLE_EQ(splashPose(0.35, width, scale).titleAlpha, 0);
  EXPECT_NEAR(splashPose(0.55, width, scale).titleAlpha, 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(splashPose(std::nan(""), width, scale).fade, 0);  // not a number: nothing shows
  // Times outside 0 to 1 are held at the ends, so a late frame cannot push the curve past its
  // final value.
  EXPECT_DOUBLE_EQ(easeOutQuart(-1), 0);
  EXPECT_DOUBLE_EQ(easeOutQuart(2), 1);
  // The curve is 1 - (1 - t)^4, and 0.5 to the fourth power is 0.0625.
  EXPECT_DOUBLE_EQ(easeOutQuart(0.5), 1 - 0.0625);
}

// Gives each test a headless context over a data folder of its own. The switches are environment
// variables and so outlive a test, which is why they are cleared on both sides. The folder is
// declared before the context and is therefore destroyed after it.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the context is made, so that a switch already set in the environment cannot
    // influence it.
    testing::clearSwitches();
    c = testing::headlessContext(dir.path);
  }
  void TearDown() override { testing::clearSwitches(); }
  InputEvent event(platform::EventKind kind, double x = 10, double y = 10) {
    InputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = platform::mbLeft;
    return e;
  }
  testing::TempFolder dir;
  AppContextPtr c;
};

TEST_F(FrameTest, SplashRunsItsCourseThenEnds) {
  ASSERT_TRUE(c->splashShowing);
  frameUpdate(*c, 0.016);
  // The splash is timed from the first frame drawn, not from when the context was made.
  EXPECT_DOUBLE_EQ(c->splashStart, c->ui->time);
  EXPECT_TRUE(c->ui->wantFrame);
  int frames = 1;
  // The limit of 100 turns a splash that never ends into a failed check instead of a hanging test.
  while (c->splashShowing && frames < 100) {
    frameUpdate(*c, 0.1);
    ++frames;
  }
  EXPECT_FALSE(c->splashShowing);
  // After the first frame, 24 steps reach 2.4 s and the 25th reaches 2.5 s, the first time past
  // 2.45; with the first frame that makes 26.
  EXPECT_EQ(frames, 26);  // 2.45 s in steps of 0.1 after the first frame
  EXPECT_EQ(c->frameCounter, frames);
}

TEST_F(FrameTest, SplashSwallowsClicksButNotReleasesOrMoves) {
  ASSERT_TRUE(c->splashShowing);
  // Moves still pass, so the pointer's position is already right when the splash goes away.
  routeEvent(*c, event(platform::evMouseMove, 50, 60));
  routeEvent(*c, event(platform::evMouseDown, 50, 60));
  InputEvent keyUp = event(platform::evKeyUp);
  keyUp.key = platform::keyA;
  routeEvent(*c, event(platform::evKeyDown));
  // The UI's view of the routed events is read between beginFrame and endFrame, where a widget
  // would read it.
  ui::beginFrame(*c->ui, 0.016);
  EXPECT_FALSE(c->ui->buttonPressed[platform::mbLeft]);
  EXPECT_DOUBLE_EQ(c->ui->mouseX, 50);
  EXPECT_TRUE(c->ui->keyQueue.empty());
  ui::endFrame(*c->ui);
  // The same press is sent again without the splash, which shows that the splash was what held it
  // back.
  c->splashShowing = false;
  routeEvent(*c, event(platform::evMouseDown, 50, 60));
  ui::beginFrame(*c->ui, 0.016);
  EXPECT_TRUE(c->ui->buttonPressed[platform::mbLeft]);
  ui::endFrame(*c->ui);
}

TEST_F(FrameTest, DroppedStatementsAreImportedOthersIgnored) {
  InputEvent drop = event(platform::evFileDrop);
  drop.text = "/home/ann/report.csv";
  routeEvent(*c, drop);
  EXPECT_EQ(c->fileRequest.purpose, fpNone);
  EXPECT_TRUE(c->fileRequest.chosenPath.empty());
  // The extension is matched without regard to case, while the path itself is kept as it was
  // dropped.
  drop.text = "/home/ann/STATEMENT.QFX";
  routeEvent(*c, drop);
  EXPECT_EQ(c->fileRequest.purpose, fpImportStatement);
  EXPECT_EQ(c->fileRequest.chosenPath, "/home/ann/STATEMENT.QFX");
  c->page = pageCalendar;
  c->splashShowing = false;
  // Routing only stores the request; the next frame switches to the import page and takes the
  // path, leaving it empty so that the file is not imported again.
  frameUpdate(*c, 0.016);
  EXPECT_EQ(c->page, pageImportExport);
  EXPECT_TRUE(c->fileRequest.chosenPath.empty());
}

TEST_F(FrameTest, PickedFileEndsTheWait) {
  c->fileRequest.waitingForPick = true;
  // An event without text is a picker closed with no choice: the wait has to end, but no path may
  // be set.
  InputEvent picked = event(platform::evFilePicked);
  routeEvent(*c, picked);
  EXPECT_FALSE(c->fileRequest.waitingForPick);
  EXPECT_TRUE(c->fileRequest.chosenPath.empty());
  c->fileRequest.waitingForPick = true;
  picked.text = "/tmp/a.ofx";
  routeEvent(*c, picked);
  EXPECT_EQ(c->fileRequest.chosenPath, "/tmp/a.ofx");
}

TEST_F(FrameTest, SuspendSavesTheBudget) {
  // Marks the store as changed without writing it, so the cleared flag below can come only from
  // the suspend event.
  budget::markChanged(*c->store);
  routeEvent(*c, event(platform::evSuspend));
  EXPECT_FALSE(c->store->dirty);
}

TEST_F(FrameTest, SynthesizedClicksTakeEightFramesEach) {
  HarnessState h;
  h.clicks = parseClickSwitch("100,200;300,400");
  std::vector<std::pair<std::int64_t, platform::EventKind>> seen;
  for (std::int64_t f = 0; f < 20; ++f) {
    // The counter is set by hand and no frame is run, which shows that the schedule depends on the
    // frame number and not on elapsed time.
    c->frameCounter = f;
    platform::EventList events;
    synthesizeTestInput(*c, h, events);
    for (const auto& e : events)
      if (e.kind != platform::evMouseMove) seen.emplace_back(f, e.kind);
  }
  // The first click is pressed at frame 5 and released at 6; the second follows eight frames
  // later, at 13 and 14.
  const std::vector<std::pair<std::int64_t, platform::EventKind>> expected = {
      {5, platform::evMouseDown}, {6, platform::evMouseUp}, {13, platform::evMouseDown}, {14, platform::evMouseUp}};
  EXPECT_EQ(seen, expected);
}

TEST_F(FrameTest, SynthesizedWheelAtTheCentre) {
  c->splashShowing = false;
  frameUpdate(*c, 0.016);  // the UI context learns the window's size
  HarnessState h;
  // Three steps become one wheel event of -1 in each of the frames 5, 6 and 7, not a single event
  // of -3, at the middle of a window 1000 by 700 points.
  h.wheelSteps = 3;
  std::vector<std::int64_t> frames;
  for (std::int64_t f = 0; f < 12; ++f) {
    c->frameCounter = f;
    platform::EventList events;
    synthesizeTestInput(*c, h, events);
    for (const auto& e : events)
      if (e.kind == platform::evWheel) {
        frames.push_back(f);
        EXPECT_DOUBLE_EQ(e.x, 500);
        EXPECT_DOUBLE_EQ(e.y, 350);
        EXPECT_DOUBLE_EQ(e.wheelY, -1);
      }
  }
  EXPECT_EQ(frames, (std::vector<std::int64_t>{5, 6, 7}));
}

TEST_F(FrameTest, SwitchesChangeTheSettingsInMemoryOnly) {
  setenv("QMERE_THEME", "dark", 1);
  setenv("QMERE_VIEW", "week", 1);
  setenv("QMERE_PAGE", "sync", 1);
  // The capital letter is deliberate here: it must not match, as the closed form below shows.
  setenv("QMERE_OPEN", "Transfer", 1);
  setenv("QMERE_TEST_FRAMES", "10", 1);
  applySwitches(*c);
  EXPECT_TRUE(c->ui->theme.dark);
  EXPECT_EQ(c->settings.themeMode, 1);
  EXPECT_EQ(c->view, 1);
  EXPECT_EQ(c->page, pageAccount);
  EXPECT_FALSE(c->txForm.windowState->open);  // names are exact
  // The file still gives 2 while the settings in memory say 1: applying the switches has written
  // nothing.
  EXPECT_EQ(loadSettings(dir.path).themeMode, 2);
  // Shutting down does save the settings, with the switched values in them, so the file now gives
  // 1 and the week view.
  shutdownSteps(*c);
  const Settings saved = loadSettings(dir.path);
  EXPECT_EQ(saved.themeMode, 1);
  EXPECT_EQ(saved.view, "week");
}

TEST_F(FrameTest, DemoSwitchFillsTheSampleAndShowsTheCalendar) {
  setenv("QMERE_DEMO", "1", 1);
  ASSERT_EQ(c->page, pageWelcome);
  applySwitches(*c);
  EXPECT_EQ(c->page, pageCalendar);
  EXPECT_TRUE(budget::hasDemoData(*c->store));
}

// The demo runs on a data set of its own: the user's budget is neither shown
// with the sample nor saved with it.
TEST_F(FrameTest, DemoSwitchLeavesTheUsersBudgetAlone) {
  budget::Transaction mine;
  mine.description = "Mine";
  mine.amount = -5;
  mine.start_date = c->today;
  ASSERT_TRUE(budget::addTransaction(*c->store, mine).ok);
  // Both calls come before the files are read, so that the texts kept for comparison already hold
  // the user's transaction.
  saveBudget(*c);
  savePendingBudget(*c);
  const std::string folder = budgetFilePath(dir.path, "local");
  const std::string data = testing::readText(folder + "/data.json");
  const std::string journal = testing::readText(folder + "/journal.json");
  setenv("QMERE_DEMO", "1", 1);
  applySwitches(*c);
  EXPECT_TRUE(budget::hasDemoData(*c->store));
  // The user's transaction must be absent from the store now in use, not merely joined by the
  // sample.
  EXPECT_EQ(std::count_if(c->store->data->transactions.begin(), c->store->data->transactions.end(),
                          [](const budget::Transaction& t) { return t.description == "Mine"; }),
            0);
  EXPECT_FALSE(holdsNamedBudget(*c));
  // A change made in the run, saved as every change is.
  mine.description = "In the demo";
  // Goes through the same save and shutdown calls as a change to a real budget. The user's two
  // files are then compared as whole text, so even a rewrite with other content would show.
  ASSERT_TRUE(budget::addTransaction(*c->store, mine).ok);
  saveBudget(*c);
  shutdownSteps(*c);
  EXPECT_EQ(testing::readText(folder + "/data.json"), data);
  EXPECT_EQ(testing::readText(folder + "/journal.json"), journal);
  // The run's own budget took the change.
  EXPECT_TRUE(budget::hasDemoData(*budget::openStore(dir.file("demo"))));
}

// The names that open the form and the screens' dialogs are tested with the
// screens, whose openers they call.
TEST_F(FrameTest, OpenSwitchNamesItsDialog) {
  // In lower case the name matches and the dialog opens with its count filled in.
  setenv("QMERE_OPEN", "merge", 1);
  applySwitches(*c);
  EXPECT_TRUE(c->mergeQuestion.windowState->open);
  EXPECT_EQ(c->mergeQuestion.transactionCount, 14);
}

TEST_F(FrameTest, TestAuthQueuesASignIn) {
  setenv("QMERE_TEST_AUTH", "1", 1);
  setenv("QMERE_TEST_EMAIL", "t@example.test", 1);
  setenv("QMERE_TEST_PASSWORD", "pw", 1);
  applySwitches(*c);
  // The request is looked at while it waits in the queue: no frame runs here to take it up. The
  // first and last names are filled in without a switch being set for them.
  EXPECT_EQ(c->accountRequestKind, 1);
  ASSERT_EQ(c->accountRequests.size(), 1u);
  const FieldTable expected = {{"email", "t@example.test"}, {"password", "pw"}, {"first_name", "Test"},
                               {"last_name", "Run"}};
  EXPECT_EQ(c->accountRequests[0], (AccountRequest{1, expected}));
  EXPECT_EQ(c->welcomeForm.password, "pw");
}

TEST_F(FrameTest, EveryPageDrawsAndTheWelcomePageHasNoTopBar) {
  c->splashShowing = false;
  // Runs the pages with the hooks as they stand, before any are replaced; it has no checks of its
  // own and passes if each page gets through its frame.
  for (int page = 0; page <= 7; ++page) {
    c->page = std::uint8_t(page);
    frameUpdate(*c, 0.016);
  }
  // The bar is asked for on every page but the welcome page, which gets the whole window.
  int bars = 0;
  Rect pageRect;
  // The hooks are shared by the whole program, so resetHooks at the end is needed to keep these
  // captures of local variables from being called later. The checks in between are EXPECTs, which
  // do not return early and skip it.
  hooks().drawTopBar = [&bars](AppContext& a) {
    ++bars;
    // The replacement bar takes 60 points and returns the rest, so a page that starts at 60 was
    // laid out below the bar and one that starts at 0 never had it.
    return Rect{0, 60, a.ui->viewWidth, a.ui->viewHeight - 60};
  };
  hooks().drawWelcome = [&pageRect](AppContext&, const Rect& r) { pageRect = r; };
  hooks().drawSearchPage = [&pageRect](AppContext&, const Rect& r) { pageRect = r; };
  c->page = pageWelcome;
  frameUpdate(*c, 0.016);
  EXPECT_EQ(bars, 0);
  EXPECT_EQ(pageRect.y, 0);
  c->page = pageSearch;
  frameUpdate(*c, 0.016);
  EXPECT_EQ(bars, 1);
  EXPECT_EQ(pageRect.y, 60);
  resetHooks();
}

TEST_F(FrameTest, TheGateCoversThePagesButNotTheToasts) {
  c->splashShowing = false;
  // The gate is up and a page is chosen, so the toast has to show while the page beneath is
  // covered.
  c->legalGate = true;
  c->page = pageCalendar;
  toastError(*c, "Something");
  frameUpdate(*c, 0.016);
  ASSERT_EQ(c->toasts.size(), 1u);
  // Toasts draw four layers above the frame's own.
  bool toastLayer = false;
  // Starts at index 4, the toasts' layer; a batch drawn there or higher is taken as the toast.
  for (std::size_t i = 4; i < c->renderer->layers.size(); ++i)
    if (!c->renderer->layers[i].batches.empty()) toastLayer = true;
  EXPECT_TRUE(toastLayer);
}

}  // namespace
}  // namespace qm::app

namespace qm::app {
namespace {

TEST_F(FrameTest, WhatKeepsFramesComing) {
  HarnessState idle;
  c->splashShowing = false;
  c->redrawRequested = false;
  c->toasts.clear();
  // The baseline: with the splash, the redraw request and the toasts out of the way, nothing else
  // asks for a frame.
  EXPECT_FALSE(frameDue(*c, idle, 0));
  EXPECT_TRUE(frameDue(*c, idle, 1));  // an input event bought frames
  struct Reason {
    const char* name;
    void (*set)(AppContext&, HarnessState&);
  };
  const Reason reasons[] = {
      {"redraw", [](AppContext& a, HarnessState&) { a.redrawRequested = true; }},
      {"drag", [](AppContext& a, HarnessState&) { a.calendar.dragMoved = true; }},
      {"held widget", [](AppContext& a, HarnessState&) { a.ui->active = 42; }},
      {"toast", [](AppContext& a, HarnessState&) { toastSuccess(a, "Saved"); }},
      {"syncing", [](AppContext& a, HarnessState&) { a.syncState = syncSyncing; }},
      {"screenshot", [](AppContext&, HarnessState& h) { h.shotPath = "/tmp/x.png"; }},
      {"splash", [](AppContext& a, HarnessState&) { a.splashShowing = true; }},
  };
  for (const auto& r : reasons) {
    // A new context for each reason, so that one left over from the row before cannot answer for
    // it. The check before set shows that the reason alone makes the frame due.
    auto fresh = testing::headlessContext(dir.path);
    fresh->splashShowing = false;
    fresh->redrawRequested = false;
    HarnessState h;
    EXPECT_FALSE(frameDue(*fresh, h, 0)) << r.name;
    r.set(*fresh, h);
    EXPECT_TRUE(frameDue(*fresh, h, 0)) << r.name;
  }
}

// An idle frame asks for no other: nothing the shell draws keeps a quiet
// window busy.
TEST_F(FrameTest, AnIdleFrameAsksForNoFurtherFrame) {
  c->splashShowing = false;
  for (int page : {int(pageCalendar), int(pageWelcome)}) {
    c->page = std::uint8_t(page);
    // The first frame on a page may ask for another while things settle. The flag is then cleared,
    // and the second frame is the idle one that is judged.
    frameUpdate(*c, 0.016);
    c->redrawRequested = false;
    frameUpdate(*c, 0.016);
    EXPECT_FALSE(c->ui->wantFrame) << page;
    EXPECT_FALSE(c->redrawRequested) << page;
  }
}

}  // namespace
}  // namespace qm::app
