// The calendar in a real window, driven by synthetic input as a person drives
// it: clicks whose press and release reach one frame, shortcuts that open the
// form, dates typed in the form's date field, the window losing the focus
// while search results are open. Each run leaves pictures to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "app/support/drawn_texts.h"
#include "budget/store.h"
#include "platform/support/private_display.h"
#include "screens/register.h"
#include "screens/support/references.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::screens {
namespace {

using app::testing::AppWindow;
using app::testing::keyEvent;
using budget::Date;

class CalendarWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
    // A server of its own: on a shared one another test's window can take the
    // focus, and losing the focus lets a held button go.
    // The window system keeps its connection for the program's life: one
    // server for them all.
    static platform::testing::PrivateDisplay display("1400x1000x24");
    if (!display.ok()) GTEST_SKIP() << "could not start a private virtual display";
    screens::registerScreens(app::hooks());
    w = std::make_unique<AppWindow>(app::testing::AppWindowOptions{.switches = {{"QMERE_THEME", "light"}}});
    w->app().page = app::pageCalendar;  // past the welcome of a fresh data folder
    w->frames(2);
  }
  void TearDown() override {
    w.reset();
    app::resetHooks();
  }

  app::AppContext& c() { return w->app(); }
  ui::UiContext& u() { return *w->app().ui; }

  std::int64_t add(const char* description, double amount, Date day) {
    budget::Transaction t;
    t.description = description;
    t.amount = amount;
    t.start_date = day;
    const auto& accounts = c().store->data->accounts;
    if (!accounts.empty()) t.account = accounts.front().name;
    const auto r = budget::addTransaction(*c().store, t);
    EXPECT_TRUE(r.ok) << r.error;
    return r.id;
  }
  bool exists(std::int64_t id) { return budget::findTransaction(*c().store, id) >= 0; }
  // A key pressed and let go, handed to the next frame with the text it types.
  void tap(platform::Key k, std::string_view typed = {}, std::uint8_t mods = 0) {
    w->send(keyEvent(platform::evKeyDown, k, mods));
    w->type(typed);
    w->send(keyEvent(platform::evKeyUp, k, mods));
  }
  // Rests the pointer there for a frame: the chip under it names itself in
  // its tooltip's first line.
  std::string chipAt(double x, double y) {
    w->move(x, y);
    w->frame();
    const std::string& tip = u().tooltipCandidateText;
    return tip.substr(0, tip.find('\n'));
  }
  // The text the focused field is editing.
  std::string focusedText() {
    if (u().focus == 0) return "(no focus)";
    return ui::textEditState(u(), u().focus)->buffer;
  }

  std::unique_ptr<AppWindow> w;
};

// Two one-offs of the month view of 2026-03-16 at 1280 x 820: "Gym" on
// Wednesday the 18th and "Rent" on Friday the 20th, the first chips of their
// cells in the third week's row.
constexpr double kGymX = 620, kRentX = 990, kChipY = 490;

TEST_F(CalendarWindow, AClickWhosePressAndReleaseShareAFrameSelectsTheChipDeleteRemovesIt) {
  const std::int64_t gym = add("Gym", -40, {2026, 3, 18});
  const std::int64_t rent = add("Rent", -1200, {2026, 3, 20});
  w->frames(2);
  w->shot(testing::shotPath("window_chips"));
  ASSERT_EQ(chipAt(kGymX, kChipY), "Gym");
  ASSERT_EQ(chipAt(kRentX, kChipY), "Rent");

  // An ordinary click selects Gym.
  w->click(kGymX, kChipY);
  ASSERT_TRUE(c().selection.set);
  ASSERT_EQ(c().selection.transactionId, gym);

  // Press and release 0 ms apart, in one frame, on Rent.
  w->move(kRentX, kChipY);
  w->frame();
  w->press(kRentX, kChipY);
  w->release(kRentX, kChipY);
  w->frame();
  EXPECT_EQ(c().selection.transactionId, rent);
  EXPECT_EQ(c().selection.date, (Date{2026, 3, 20}));
  w->shot(testing::shotPath("window_zero_gap_selected"));

  tap(platform::keyDelete);
  w->frames(2);
  ASSERT_TRUE(c().confirm.window && c().confirm.window->open);
  w->shot(testing::shotPath("window_zero_gap_confirm"));
  w->click(807, 412);  // "Yes, Delete"
  w->frames(2);
  EXPECT_FALSE(exists(rent));
  EXPECT_TRUE(exists(gym));
  w->shot(testing::shotPath("window_zero_gap_deleted"));
}

TEST_F(CalendarWindow, TheShortcutThatOpensTheFormIsNotTypedIntoIt) {
  w->click(kGymX, kChipY);  // an empty day: the 18th
  auto close = [&] {
    // The first Escape ends the field's edit, the second closes the form.
    tap(platform::keyEscape);
    w->frame();
    tap(platform::keyEscape);
    w->frames(2);
    ASSERT_FALSE(c().txForm.windowState->open);
  };
  for (const auto& [key, typed] : {std::pair{platform::keyN, "n"}, {platform::keyA, "a"}, {platform::keyEqual, "="}}) {
    SCOPED_TRACE(typed);
    tap(key, typed);
    w->frame();
    ASSERT_TRUE(c().txForm.windowState && c().txForm.windowState->open);
    EXPECT_EQ(focusedText(), "");
    if (key == platform::keyN) w->shot(testing::shotPath("window_new_form_empty"));
    close();
    // Typed on at once, in the frame of the shortcut: the rest reaches the field.
    tap(key, typed);
    tap(platform::keyR, "R");
    w->type("ent");
    w->frame();
    EXPECT_EQ(focusedText(), "Rent");
    if (key == platform::keyN) w->shot(testing::shotPath("window_new_form_typed"));
    close();
  }
}

TEST_F(CalendarWindow, LosingTheFocusKeepsTheSearchTextEscapeEmptiesIt) {
  add("Rent", -1200, {2026, 3, 20});
  w->frame();
  tap(platform::keyF, {}, platform::modCtrl);
  w->frame();
  w->type("Rent");
  w->frames(2);
  ASSERT_EQ(c().calendar.toolbarSearchText, "Rent");
  ASSERT_NE(u().popupId, 0u);
  w->shot(testing::shotPath("window_search_results"));

  // The user switches to another window and back.
  platform::InputEvent lost;
  lost.kind = platform::evFocusLost;
  w->send(lost);
  w->frames(3);
  EXPECT_EQ(c().calendar.toolbarSearchText, "Rent");
  w->shot(testing::shotPath("window_search_after_focus_loss"));

  // Escape on open results still empties the search.
  w->type("s");
  w->frames(2);
  ASSERT_NE(u().popupId, 0u);
  tap(platform::keyEscape);
  w->frames(2);
  EXPECT_EQ(c().calendar.toolbarSearchText, "");
}

TEST_F(CalendarWindow, ADayMenuOpenedOverToastsTakesTheClicksOnItsRows) {
  app::toastSuccess(c(), "Saved");
  app::showToast(c(),
                 "Exported the calendar to /home/someone/Documents/Quillmere exports/2026/"
                 "quillmere-calendar-2026-03-16-for-the-family.ics",
                 0, 30);
  app::toastError(c(), "Could not read /media/usb-stick/statements/2026/march/checking-account-statement-final.qfx");
  w->frames(2);
  w->shot(testing::shotPath("window_toasts"));
  // Thursday April 2, in the last row left of the toasts: its menu opens over them.
  w->move(800, 780);
  w->frame();
  w->press(800, 780, platform::mbRight);
  w->frame();
  w->release(800, 780, platform::mbRight);
  w->frames(2);
  ASSERT_NE(u().popupId, 0u);
  w->shot(testing::shotPath("window_day_menu_over_toasts"));
  // "Open day view", over the lowest toast's text.
  w->click(960, 755);
  w->frames(2);
  EXPECT_EQ(u().popupId, 0u);
  EXPECT_EQ(c().view, 2);
  EXPECT_EQ(c().selectedDay, (Date{2026, 4, 2}));
  w->shot(testing::shotPath("window_day_menu_chosen_over_toasts"));
}

// The form opened by N on the 18th at 1280 x 820: its Add button.
constexpr double kAddX = 869, kAddY = 500;

TEST_F(CalendarWindow, TheFormSavesTheDateTypedInTheFormItShowsAndNeverTheOldOne) {
  w->click(kGymX, kChipY);  // the 18th
  auto fill = [&](const char* description, const char* amount, const char* date) {
    tap(platform::keyN, "n");
    w->frame();
    w->type(description);
    w->frame();
    tap(platform::keyTab);
    w->frame();
    w->type(amount);
    w->frame();
    tap(platform::keyTab);  // into the date box, its text selected
    w->frame();
    w->type(date);
    w->frame();
  };
  auto saved = [&](const char* description) -> const budget::Transaction* {
    for (const auto& t : c().store->data->transactions)
      if (t.description == description) return &t;
    return nullptr;
  };

  fill("Rent", "1200", "Dec 18, 2026");
  w->shot(testing::shotPath("window_form_friendly_date"));
  w->click(kAddX, kAddY);
  w->frame();
  ASSERT_NE(saved("Rent"), nullptr);
  EXPECT_EQ(saved("Rent")->start_date, (Date{2026, 12, 18}));
  EXPECT_FALSE(c().txForm.windowState->open);

  // A date it cannot take: Add saves nothing and puts the user back in the box.
  fill("Gym", "40", "Dec 40, 2026");
  w->click(kAddX, kAddY);
  w->frame();
  EXPECT_EQ(saved("Gym"), nullptr);
  EXPECT_TRUE(c().txForm.windowState->open);
  EXPECT_EQ(focusedText(), "Dec 40, 2026");
  w->shot(testing::shotPath("window_form_refused_date"));
  w->type("2026-12-19");
  w->frame();
  w->click(kAddX, kAddY);
  w->frame();
  ASSERT_NE(saved("Gym"), nullptr);
  EXPECT_EQ(saved("Gym")->start_date, (Date{2026, 12, 19}));
}

// A third decimal typed in the form is refused where it is typed: the form
// stays open with the reason in its error line, whole and left of the
// buttons at 100 and 200 %, nothing is saved, and the amount mended saves
// as typed.
TEST_F(CalendarWindow, AnAmountWithAThirdDecimalIsRefusedWithItsReason) {
  w->click(kGymX, kChipY);  // the 18th
  tap(platform::keyN, "n");
  w->frame();
  w->type("Coffee");
  w->frame();
  tap(platform::keyTab);
  w->frame();
  w->type("12.345");
  w->frame();
  tap(platform::keyEnter);
  w->frame();
  const std::string refusal = "Enter an amount (0.00 or more). Use at most two decimals.";
  EXPECT_EQ(c().txForm.errorText, refusal);
  EXPECT_TRUE(c().txForm.windowState->open);
  EXPECT_TRUE(c().store->data->transactions.empty());
  EXPECT_EQ(c().txForm.amountText, "12.345");  // as typed, to be mended

  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    c().settings.uiScale = scale;
    w->frames(2);
    app::testing::DrawnTexts drawn;
    w->frame();
    // The error line's lines, in order, make the whole sentence; each ends
    // before the Cancel button's label begins.
    const auto cancel = drawn.where("Cancel");
    ASSERT_TRUE(cancel);
    std::string joined;
    for (const app::testing::SeenText& t : drawn.all()) {
      if (refusal.find(t.text) == std::string::npos || t.text.size() < 6) continue;
      joined += (joined.empty() ? "" : " ") + t.text;
      EXPECT_LT(2 * t.x - t.left, cancel->left) << t.text;
    }
    EXPECT_EQ(joined, refusal);
    w->shot(testing::shotPath(scale == 1 ? "window_form_refused_amount" : "window_form_refused_amount_200"));
  }
  c().settings.uiScale = 1;
  w->frames(2);

  std::optional<app::testing::SeenText> typed;
  {
    app::testing::DrawnTexts drawn;
    w->frame();
    typed = drawn.where("12.345");
  }
  ASSERT_TRUE(typed);
  w->click(typed->x, typed->y);
  w->frame();
  tap(platform::keyA, {}, platform::modCtrl);
  w->type("12.34");
  w->frame();
  tap(platform::keyEnter);
  w->frame();
  ASSERT_EQ(c().store->data->transactions.size(), 1u);
  EXPECT_EQ(c().store->data->transactions.front().amount, -12.34);
  EXPECT_FALSE(c().txForm.windowState->open);
}

// The search field's clear button at 1280 x 820, shown while the field holds text.
constexpr double kClearX = 962, kClearY = 89;

TEST_F(CalendarWindow, TheSearchClearButtonEmptiesTheTextAndClosesTheResults) {
  add("Rent", -1200, {2026, 3, 20});
  auto search = [&](const char* text) {
    tap(platform::keyF, {}, platform::modCtrl);
    w->frame();
    w->type(text);
    w->frames(2);
    ASSERT_EQ(c().calendar.toolbarSearchText, text);
    ASSERT_NE(u().popupId, 0u);
  };
  search("Rent");
  w->move(kClearX, kClearY);
  w->frames(2);
  w->shot(testing::shotPath("window_search_clear_before"));
  w->click(kClearX, kClearY);
  w->frames(2);
  EXPECT_EQ(c().calendar.toolbarSearchText, "");
  EXPECT_EQ(u().popupId, 0u);
  w->shot(testing::shotPath("window_search_cleared"));
  // The button went with the text: a second click there brings nothing back.
  w->click(kClearX, kClearY);
  w->frames(2);
  EXPECT_EQ(c().calendar.toolbarSearchText, "");
  EXPECT_EQ(u().popupId, 0u);

  // Results closed by a click on the calendar leave the text; the button
  // still empties it.
  search("Ren");
  w->click(kGymX, kChipY);
  w->frames(2);
  ASSERT_EQ(u().popupId, 0u);
  ASSERT_EQ(c().calendar.toolbarSearchText, "Ren");
  w->click(kClearX, kClearY);
  w->frames(2);
  EXPECT_EQ(c().calendar.toolbarSearchText, "");
  EXPECT_EQ(u().popupId, 0u);
}

}  // namespace
}  // namespace qm::screens
