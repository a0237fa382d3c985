// The calendar's key table: order, conditions and modifiers.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/context.h"
#include "app/hooks.h"
#include "app/support/app_fixture.h"
#include "budget/support/store_support.h"
#include "screens/calendar_keys.h"
#include "ui/context.h"
#include "ui/ids.h"

namespace qm::screens {
namespace {

using namespace platform;
using K = CalendarKey;

// Checks the calendar's keys at two levels. The table test hands calendarKeyFor a made-up input, a
// list of presses and two selection flags, and compares the one action it returns. The context
// tests send key events through the toolkit, run calendarKeys between the start and end of a
// frame, and read the effect from the app context: selected day, shown month, view or focus.
// Events must be handed over before the frame begins, or that frame would not see them.
struct Press {
  Key key;
  std::uint8_t mods;
};

// Takes the presses by value and copies them into the callback, so the input doesn't depend on the
// caller's list.
CalendarKey run(std::vector<Press> presses, bool occurrence, bool day) {
  CalendarKeyInput in;
  // A press matches when it holds every modifier in mods and none in without. Others are let
  // through: asked for A with both masks 0, a Ctrl+A press matches too, while a without mask of
  // modCtrl would turn it away.
  in.pressed = [presses](Key k, std::uint8_t mods, std::uint8_t without) {
    for (const Press& p : presses)
      if (p.key == k && (p.mods & mods) == mods && (p.mods & without) == 0) return true;
    return false;
  };
  // The two flags are independent, so a row can set an occurrence without a day, or a day without
  // an occurrence, to show which of them a key depends on.
  in.occurrenceSelected = occurrence;
  in.daySelected = day;
  return calendarKeyFor(in);
}

TEST(CalendarKeys, TableRowsAndConditions) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    bool occurrence;
    bool day;
    CalendarKey expected;
  };
  // Where two keys are pressed, the list order is not what decides: Escape is given before Left,
  // yet Left wins by its place in the table. Enter with nothing selected fails its condition and
  // lets M through. Modifiers belong to a press, not to the frame, so a plain N can stand beside
  // Ctrl+C.
  const Case cases[] = {
      {"left", {{keyLeft, 0}}, false, false, K::dayBack},
      {"right", {{keyRight, 0}}, false, false, K::dayForward},
      {"up", {{keyUp, 0}}, false, false, K::weekBack},
      {"down", {{keyDown, 0}}, false, false, K::weekForward},
      {"page up", {{keyPageUp, 0}}, false, false, K::stepBack},
      {"page down", {{keyPageDown, 0}}, false, false, K::stepForward},
      {"home", {{keyHome, 0}}, false, false, K::today},
      {"t", {{keyT, 0}}, false, false, K::today},
      {"escape", {{keyEscape, 0}}, true, true, K::clear},
      {"enter on an occurrence", {{keyEnter, 0}}, true, true, K::editOccurrence},
      {"enter on a day", {{keyEnter, 0}}, false, true, K::openDay},
      {"enter with nothing selected", {{keyEnter, 0}}, false, false, K::none},
      {"keypad enter is not enter", {{keyKpEnter, 0}}, true, true, K::none},
      {"delete", {{keyDelete, 0}}, true, false, K::deleteOccurrence},
      {"backspace", {{keyBackspace, 0}}, true, false, K::deleteOccurrence},
      {"delete without an occurrence", {{keyDelete, 0}}, false, true, K::none},
      {"equals", {{keyEqual, 0}}, false, false, K::newTransaction},
      {"shifted equals is plus", {{keyEqual, modShift}}, false, false, K::newTransaction},
      {"keypad plus", {{keyKpAdd, 0}}, false, false, K::newTransaction},
      {"n", {{keyN, 0}}, false, false, K::newTransaction},
      {"a", {{keyA, 0}}, false, false, K::newTransaction},
      {"ctrl+a like a", {{keyA, modCtrl}}, false, false, K::newTransaction},
      {"ctrl+n like n", {{keyN, modCtrl}}, false, false, K::newTransaction},
      {"p", {{keyP, 0}}, true, false, K::togglePaid},
      {"ctrl+p like p", {{keyP, modCtrl}}, true, false, K::togglePaid},
      {"p without an occurrence", {{keyP, 0}}, false, true, K::none},
      {"m", {{keyM, 0}}, false, false, K::monthView},
      {"w", {{keyW, 0}}, false, false, K::weekView},
      {"d", {{keyD, 0}}, false, false, K::dayView},
      {"ctrl+d duplicates", {{keyD, modCtrl}}, true, false, K::duplicate},
      {"ctrl+d without an occurrence does nothing", {{keyD, modCtrl}}, false, true, K::none},
      {"ctrl+x", {{keyX, modCtrl}}, true, false, K::cut},
      {"x alone", {{keyX, 0}}, true, false, K::none},
      {"ctrl+c", {{keyC, modCtrl}}, true, false, K::copy},
      {"ctrl+c without an occurrence", {{keyC, modCtrl}}, false, true, K::none},
      {"ctrl+v on a day", {{keyV, modCtrl}}, false, true, K::paste},
      {"ctrl+v without a day", {{keyV, modCtrl}}, true, false, K::none},
      {"ctrl+f", {{keyF, modCtrl}}, false, false, K::focusSearch},
      {"f alone", {{keyF, 0}}, false, false, K::none},
      {"ctrl+b on a day", {{keyB, modCtrl}}, false, true, K::balanceForm},
      {"ctrl+b without a day", {{keyB, modCtrl}}, false, false, K::none},
      // One action per frame: the earlier row wins.
      {"left before escape", {{keyEscape, 0}, {keyLeft, 0}}, false, false, K::dayBack},
      {"t before p", {{keyP, 0}, {keyT, 0}}, true, false, K::today},
      {"enter before delete", {{keyDelete, 0}, {keyEnter, 0}}, true, false, K::editOccurrence},
      {"a later row when the earlier fails", {{keyEnter, 0}, {keyM, 0}}, false, false, K::monthView},
      {"n before ctrl+c", {{keyN, 0}, {keyC, modCtrl}}, true, false, K::newTransaction},
  };
  // EXPECT rather than ASSERT, so one failing row doesn't hide the rest; the name tells which it
  // was.
  for (const Case& c : cases)
    EXPECT_EQ(run(c.presses, c.occurrence, c.day), c.expected) << c.name;
}

// Runs the keys against a real context and toolkit state. SetUp builds a fresh context each time
// it is called, and one test below calls it again between its cases.
class CalendarKeysInContext : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testing::clearSwitches();
    app::resetHooks();
    c = app::testing::headlessContext(dir.path);
    c->today = budget::testing::d("2026-03-10");
    // Shown month and focus date are set to agree with today, so a change of month in a test comes
    // from the key alone.
    c->shownYear = 2026;
    c->shownMonth = 3;
    c->focusDate = budget::testing::d("2026-03-10");
  }
  // One frame in which the key is pressed and the calendar's keys run.
  void press(Key k, std::uint8_t mods = 0) {
    // The key goes down before the frame begins and up only after it ends, so this frame sees a
    // held key and the next press starts from a released one.
    ui::handleEvent(*c->ui, app::testing::keyEvent(evKeyDown, k, mods));
    ui::beginFrame(*c->ui, 0.016);
    calendarKeys(*c);
    ui::endFrame(*c->ui);
    ui::handleEvent(*c->ui, app::testing::keyEvent(evKeyUp, k, mods));
  }
  // Declared before the context, so it is destroyed after it.
  app::testing::TempFolder dir;
  app::AppContextPtr c;
};

TEST_F(CalendarKeysInContext, RightOnTheMonthsLastDayShowsTheNextMonth) {
  c->selectedDay = budget::testing::d("2026-03-31");
  c->daySelected = true;
  // One day on from March 31 is April 1, and the shown month has to follow the selection out of
  // March.
  press(keyRight);
  EXPECT_TRUE(budget::sameDate(c->selectedDay, budget::testing::d("2026-04-01")));
  EXPECT_EQ(c->shownMonth, 4);
  // A week back from April 1 is March 25, which brings the shown month back as well.
  press(keyUp);
  EXPECT_TRUE(budget::sameDate(c->selectedDay, budget::testing::d("2026-03-25")));
  EXPECT_EQ(c->shownMonth, 3);
}

TEST_F(CalendarKeysInContext, SilentWhileSomethingElseHasTheKeys) {
  struct Case {
    const char* name;
    // Puts the context into the state that should silence the keys, just before W is pressed.
    std::function<void(app::AppContext&)> open;
  };
  // Window states are created on first use, so a null pointer gets one here before it is marked
  // open.
  auto window = [](app::WindowStatePtr& w) {
    if (!w) w = std::make_shared<ui::WindowState>();
    w->open = true;
  };
  const Case cases[] = {
      {"a focused text field", [](app::AppContext& a) { a.ui->focus = ui::widgetId(*a.ui, "tb-search"); }},
      {"an open popup", [](app::AppContext& a) { a.ui->popupId = ui::widgetId(*a.ui, "ctxday"); }},
      // Drawn in the frame before: seen as the last frame's modal window.
      {"a modal window", [](app::AppContext& a) { a.ui->modalWindow = 7; }},
      {"the form", [&](app::AppContext& a) { window(a.txForm.windowState); }},
      {"the balance dialog", [&](app::AppContext& a) { window(a.balanceForm.windowState); }},
      {"the adjust dialog", [&](app::AppContext& a) { window(a.adjustForm.windowState); }},
      {"the move dialog", [&](app::AppContext& a) { window(a.moveForm.windowState); }},
      {"the series question", [&](app::AppContext& a) { window(a.recurringQuestion.windowState); }},
      {"the confirm box", [&](app::AppContext& a) { window(a.confirm.window); }},
      {"the category manager", [&](app::AppContext& a) { window(a.categoryManager.windowState); }},
      {"the account manager", [&](app::AppContext& a) { window(a.accountManager.windowState); }},
  };
  for (const Case& k : cases) {
    // Called by hand for a fresh context: a focus or window left from the case before would
    // silence the keys and let this case pass for the wrong reason.
    SetUp();
    k.open(*c);
    press(keyW);
    // View 0 is the month, and W would have made it 1.
    EXPECT_EQ(c->view, 0) << k.name;
  }
  // The counter-check: with nothing open the same W does switch to the week, so the silence above
  // came from what each case opened.
  SetUp();
  EXPECT_FALSE(calendarKeysSilent(*c));
  press(keyW);
  EXPECT_EQ(c->view, 1);
}

// Keys typed faster than frames are drawn: Ctrl is down at the letter's press
// and up again before the frame that reads them.
TEST_F(CalendarKeysInContext, ACtrlLetGoWithinTheFrameStillCountsForItsLetter) {
  // Feeds all four events before a single frame. By the time the keys are read Ctrl is up again,
  // so only the modifiers stored with the letter's own press can tell Ctrl+D from D.
  auto chord = [&](Key k) {
    for (const platform::InputEvent& e :
         {app::testing::keyEvent(evKeyDown, keyCtrl, modCtrl), app::testing::keyEvent(evKeyDown, k, modCtrl),
          app::testing::keyEvent(evKeyUp, k, modCtrl), app::testing::keyEvent(evKeyUp, keyCtrl, 0)})
      ui::handleEvent(*c->ui, e);
    ui::beginFrame(*c->ui, 0.016);
    calendarKeys(*c);
    ui::endFrame(*c->ui);
  };
  // Comes before Ctrl+F on purpose: once the search field has the focus the calendar's keys are
  // silent, and this check would pass whatever D did. Taken for a plain D, the chord would switch
  // to the day view.
  chord(keyD);
  EXPECT_EQ(c->view, 0) << "Ctrl+D without a selected occurrence is not D";
  chord(keyF);
  // The focus is compared with the id made from the search field's name, so no toolbar needs to be
  // drawn.
  EXPECT_EQ(c->ui->focus, ui::widgetId(*c->ui, "tb-search"));
}

}  // namespace
}  // namespace qm::screens
