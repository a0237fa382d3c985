// The guided tour in whole frames on a headless context, the targets
// registered by the test's own screen: demonstration data added once and
// removed at the end, the card's place and buttons, the dimmed window with its
// gap, the keys, the phone layout and other pages; a run ended during a tour
// leaves no demonstration record behind.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/operations.h"
#include "app/settings.h"
#include "app/support/app_frames.h"
#include "app/support/app_window.h"
#include "base/files.h"
#include "codecs/png.h"
#include "app/tour.h"
#include "app/widgets.h"
#include "budget/sample.h"
#include "platform/render.h"

namespace qm::app {
namespace {

using testing::AppFrames;
using testing::AppFramesOptions;
using testing::drawnIn;
using testing::sameRect;
using testing::shapeRect;

std::int64_t demoRecords(const AppContext& c) {
  const budget::BudgetData& d = *c.store->data;
  std::int64_t n = 0;
  for (const auto& t : d.transactions) n += t.is_demo;
  for (const auto& a : d.transaction_adjustments) n += a.is_demo;
  for (const auto& r : d.running_total_adjustments) n += r.is_demo;
  return n;
}

// The card: the one rounded fill of the raised surface that is not a button
// (Back is drawn on the surface colour, which may be the same).
Rect cardOf(AppFrames& f) {
  std::vector<Rect> found;
  for (const auto& q : drawnIn(f.app(), f.ui().theme.surfaceRaised, platform::modeRoundRect))
    if (std::abs(shapeRect(q).h - 32) > 0.01) found.push_back(shapeRect(q));
  return found.size() == 1 ? found[0] : Rect{};
}

class Tour : public ::testing::Test {
 protected:
  explicit Tour(AppFramesOptions options = {}) : f(options) {}

  const platform::Theme& theme() { return f.ui().theme; }
  platform::Color dim() { return platform::withAlpha(theme().scrim, 0.45); }
  Rect card() { return cardOf(f); }
  std::vector<Rect> dimmed() {
    std::vector<Rect> out;
    for (const auto& q : drawnIn(f.app(), dim(), platform::modeFill)) out.push_back(Rect{q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0});
    return out;
  }
  // The card's buttons, 32 high at its foot: Next in the accent, Back on the surface.
  std::vector<Rect> buttons(platform::Color fill) {
    std::vector<Rect> out;
    for (const auto& q : drawnIn(f.app(), fill, platform::modeRoundRect))
      if (std::abs(shapeRect(q).h - 32) < 0.01) out.push_back(shapeRect(q));
    return out;
  }
  Rect next() {
    auto b = buttons(theme().accent);
    return b.size() == 1 ? b[0] : Rect{};
  }
  void clickIn(const Rect& r) { f.click(r.x + r.w / 2, r.y + r.h / 2); }
  // The first card's frame adds the sample; then the given step shows.
  void start(std::int64_t step = 0) {
    startTour(f.app());
    f.frame();
    f.app().tourStep = step;
    f.frame();
  }

  AppFrames f;
};

TEST_F(Tour, FirstCardAddsTheSampleOnceOverAFullyDimmedWindow) {
  ASSERT_EQ(demoRecords(f.app()), 0);
  start();
  const std::int64_t added = demoRecords(f.app());
  EXPECT_GT(added, 0);
  f.frames(3);
  EXPECT_EQ(demoRecords(f.app()), added);

  EXPECT_EQ(dimmed(), (std::vector<Rect>{Rect{0, 0, 1000, 700}}));
  const Rect c = card();
  EXPECT_EQ(c.w, 420);
  EXPECT_NEAR(c.x, (1000 - 420) / 2.0, 0.01);
  EXPECT_NEAR(c.y, (700 - c.h) / 2, 0.01);
  // Next and no Back on the first card; Back from the second on.
  EXPECT_EQ(next().w, 90);
  EXPECT_TRUE(buttons(theme().surface).empty());
  clickIn(next());
  EXPECT_EQ(f.app().tourStep, 1);
  f.frame();
  EXPECT_EQ(buttons(theme().surface).size(), 1u);
}

TEST_F(Tour, EndingRemovesEveryDemonstrationRecordAlsoEarlierOnes) {
  budget::fillDemoBudget(*f.app().store, f.app().today);
  const std::int64_t before = demoRecords(f.app());
  start();
  EXPECT_EQ(demoRecords(f.app()), before);  // nothing added over what is there
  f.keyFrame(platform::keyEscape);
  EXPECT_EQ(f.app().tourStep, -1);
  EXPECT_EQ(demoRecords(f.app()), 0);
  EXPECT_TRUE(f.app().store->data->user.has_completed_tour);
  EXPECT_FALSE(f.app().store->dirty);  // saved
}

TEST_F(Tour, AnchorsWithoutTransactionsAreRemovedToo) {
  start();
  // The user deleted every demonstration transaction; the sample's anchors stay.
  std::vector<std::int64_t> ids;
  for (const auto& t : f.app().store->data->transactions)
    if (t.is_demo) ids.push_back(t.id);
  for (auto id : ids) budget::deleteTransaction(*f.app().store, id);
  ASSERT_GT(demoRecords(f.app()), 0);
  endTour(f.app());
  EXPECT_EQ(demoRecords(f.app()), 0);
}

TEST_F(Tour, FinishAndRightOnTheLastCardEndOnTheNextFrame) {
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Right" : "Finish");
    start(10);
    if (byKey) {
      f.keyFrame(platform::keyRight);
    } else {
      clickIn(next());
    }
    EXPECT_EQ(f.app().tourStep, 11);
    EXPECT_GT(card().w, 0);  // the card stayed up for that frame
    EXPECT_GT(demoRecords(f.app()), 0);
    f.frame();
    EXPECT_EQ(f.app().tourStep, -1);
    EXPECT_EQ(demoRecords(f.app()), 0);
    EXPECT_TRUE(f.app().store->data->user.has_completed_tour);
    EXPECT_EQ(card().w, 0);
    EXPECT_TRUE(dimmed().empty());
  }
}

TEST_F(Tour, KeysStepForwardOnlyAndBackIsAButton) {
  start(3);
  f.keyFrame(platform::keyEnter);
  EXPECT_EQ(f.app().tourStep, 4);
  f.keyFrame(platform::keyLeft);
  EXPECT_EQ(f.app().tourStep, 4);
  f.frame();
  clickIn(buttons(theme().surface).at(0));
  EXPECT_EQ(f.app().tourStep, 3);
}

TEST_F(Tour, SkipEndsFromAnyStep) {
  start(5);
  const Rect c = card();
  // Skip tour is a ghost button: only its label shows, at the card's lower left.
  clickIn(Rect{c.x + 20, c.y + c.h - 46, 100, 32});
  EXPECT_EQ(f.app().tourStep, -1);
  EXPECT_EQ(demoRecords(f.app()), 0);
  EXPECT_TRUE(f.app().store->data->user.has_completed_tour);
}

TEST_F(Tour, OtherPagesHideTheTourWithoutChangingTheStep) {
  start(4);
  switchPage(f.app(), pageSearch);
  f.frame();
  EXPECT_EQ(card().w, 0);
  EXPECT_TRUE(dimmed().empty());
  EXPECT_EQ(f.app().tourStep, 4);
  switchPage(f.app(), pageCalendar);
  f.frame();
  EXPECT_GT(card().w, 0);
  EXPECT_EQ(f.app().tourStep, 4);
}

TEST_F(Tour, PhoneLayoutEndsTheTourWithAToast) {
  start();
  ASSERT_GT(demoRecords(f.app()), 0);
  ::setenv("QMERE_PHONE", "1", 1);
  f.frame();
  EXPECT_EQ(f.app().tourStep, -1);
  EXPECT_EQ(demoRecords(f.app()), 0);
  ASSERT_EQ(f.app().toasts.size(), 1u);
  EXPECT_EQ(f.app().toasts[0].text, "The tour is for wider screens; the Help page explains everything.");
  EXPECT_EQ(f.app().toasts[0].kind, 0);
}

// The gap around the target and the card's place beside it.
TEST_F(Tour, GapAroundTheTargetAndCardBelowIt) {
  const Rect target{300, 100, 200, 40};
  f.screen = [&](AppContext& c) { registerTourTarget(c, "add", target); };
  start(3);  // "Add a transaction"
  const Rect gap{294, 94, 212, 52};
  EXPECT_EQ(dimmed(), (std::vector<Rect>{Rect{0, 0, 1000, 94}, Rect{0, 146, 1000, 554}, Rect{0, 94, 294, 52},
                                         Rect{506, 94, 494, 52}}));
  const auto outline = drawnIn(f.app(), theme().accent, platform::modeRoundRectOutline);
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_TRUE(sameRect(shapeRect(outline[0]), gap));
  EXPECT_TRUE(sameRect(card(), Rect{190, 156, 420, card().h}));
}

TEST_F(Tour, ClicksUnderTheTourDoNothingEvenInTheGap) {
  int clicks = 0;
  const Rect target{300, 100, 200, 40};
  f.screen = [&](AppContext& c) {
    registerTourTarget(c, "add", target);
    if (appButton(c, "page-add", "Add", target, "primary")) ++clicks;
  };
  start(3);
  f.frame();
  clickIn(target);
  clickIn(Rect{20, 600, 10, 10});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(f.app().tourStep, 3);
}

struct Placement {
  const char* what;
  int width, height;
  Rect target;
  double x, y;  // expected; y < 0: the card's top above the target by 16
};

class TourPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(TourPlacement, CardStaysInsideTheWindow) {
  const Placement& p = GetParam();
  AppFrames f(AppFramesOptions{p.width, p.height});
  f.screen = [&](AppContext& c) { registerTourTarget(c, "today", p.target); };
  startTour(f.app());
  f.app().tourStep = 1;
  f.frame();
  const Rect c = cardOf(f);
  ASSERT_GT(c.w, 0);
  EXPECT_NEAR(c.x, p.x, 0.01);
  if (p.y >= 0) {
    EXPECT_NEAR(c.y, p.y, 0.01);
  } else {
    EXPECT_NEAR(c.y + c.h, p.target.y - 16, 0.01);
  }
  EXPECT_GE(c.x, 12);
  EXPECT_LE(c.x + c.w, p.width - 12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TourPlacement,
    ::testing::Values(Placement{"left edge", 1000, 700, Rect{0, 80, 40, 40}, 12, 136},
                      Placement{"right edge", 1000, 700, Rect{960, 80, 40, 40}, 1000 - 420 - 12, 136},
                      Placement{"near the bottom", 1000, 700, Rect{400, 600, 100, 40}, 240, -1},
                      Placement{"window too short", 1000, 200, Rect{400, 40, 100, 40}, 240, 12},
                      Placement{"narrow window", 700, 700, Rect{650, 80, 40, 40}, 700 - 420 - 12, 136}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(TourText, LastCardPointsToHelpAndTheServiceDomain) {
  const TourStep last = tourStepAt(kTourSteps - 1);
  EXPECT_EQ(last.target, "sync");
  EXPECT_EQ(last.body,
            "With a free " + std::string(kServiceHost) +
                " account the budget syncs to the site and your other devices, and works offline in between. That is "
                "the tour: drag transactions between days, open Help for the keyboard shortcuts, and enjoy.");
  for (std::int64_t i = 0; i < kTourSteps; ++i) EXPECT_EQ(tourStepAt(i).body.find("press ?"), std::string::npos);
}

// The program ended during a tour: the sample goes before the last save, and a
// start after a run that could not save (killed) removes what it left.
TEST_F(Tour, ShutdownDuringATourRemovesTheSample) {
  start(2);
  ASSERT_GT(demoRecords(f.app()), 0);
  EXPECT_TRUE(shutdownSteps(f.app()));
  EXPECT_EQ(demoRecords(f.app()), 0);
  EXPECT_FALSE(f.app().store->data->user.has_completed_tour);
}

TEST_F(Tour, PlainStartRemovesASampleLeftBehind) {
  budget::fillDemoBudget(*f.app().store, f.app().today);
  saveBudget(f.app());
  applySwitches(f.app());
  EXPECT_EQ(demoRecords(f.app()), 0);
  f.frame();  // the removal is saved after the first frame
  EXPECT_FALSE(f.app().store->dirty);
}

// Pictures of the card in both themes through the real window: the first card
// centred over the dimmed window, and a card below a target with its gap.
TEST(TourPictures, CardsInBothThemes) {
  if (!testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  const std::string dir = std::string(QM_BINARY_DIR) + "/tests/app/shots";
  base::makeDirs(dir);
  const Rect target{420, 120, 160, 44};
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    testing::AppWindow w({.width = 1000, .height = 700,
                          .switches = {{"QMERE_TOUR", "0"}, {"QMERE_THEME", theme}}});
    auto page = hooks().drawCalendarPage;
    hooks().drawCalendarPage = [&](AppContext& c, const Rect& rect) {
      if (page) page(c, rect);
      platform::fillRoundRect(*c.renderer, target, 8, c.ui->theme.accent);
      registerTourTarget(c, "add", target);
    };
    w.frame();
    for (int step : {0, 3, 10}) {
      w.app().tourStep = step;
      const std::string path = dir + "/tour_step" + std::to_string(step + 1) + "_" + theme + ".png";
      w.shot(path);
      const auto image = codecs::decodePng(base::readFileBytes(path));
      // The card's surface shows inside its right margin: centred without a
      // target, else below the target.
      const int x = 700, y = step == 3 ? 120 + 44 + 16 + 20 : 350;
      const std::uint8_t* px = &image->pixels[std::size_t(4 * (y * 1000 + x))];
      const platform::Color s = w.app().ui->theme.surfaceRaised;
      EXPECT_NEAR(px[0], s.r * 255, 2) << step;
      EXPECT_NEAR(px[1], s.g * 255, 2) << step;
    }
    resetHooks();
  }
}

}  // namespace
}  // namespace qm::app
