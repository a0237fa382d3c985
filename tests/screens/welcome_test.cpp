// The welcome page driven by input: the e-mail test, the order and words of
// the form checks, the request each submit stages, the code screen's own
// submit and the Escape rules.
#include "screens/welcome.h"

#include <gtest/gtest.h>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "budget/store.h"
#include "screens/support/welcome_choices.h"
#include "ui/context.h"

namespace qm::screens {
namespace {

using app::FieldTable;
using app::testing::AppFrames;

budget::Transaction rent() {
  budget::Transaction t;
  t.description = "Rent";
  t.amount = -900;
  t.start_date = budget::initDate(2026, 3, 14);
  t.account = "Checking";
  return t;
}

TEST(LooksLikeEmail, Cases) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"a@b.c", true},          {"ann.lee@mail.example.com", true}, {"a@b.", false},
      {"a@bc.", true},          {"@b.c", false},                    {"ab@cdef", false},
      {"a@.bc", false},         {"a b@c.d", false},                 {"a@b.c ", false},
      {"a@b", false},           {"ab@c.", false},                   {"", false},
      {"a@b.c.d", true},        {"a.b@c", false},                   {"x@@y.z", true},
  };
  for (const auto& k : cases) EXPECT_EQ(looksLikeEmail(k.text), k.ok) << k.text;
}

class WelcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::hooks().drawWelcome = [](app::AppContext& c, const app::Rect& r) { drawWelcome(c, r); };
    c().page = app::pageWelcome;
  }
  void TearDown() override { app::resetHooks(); }
  app::AppContext& c() { return f.app(); }
  app::WelcomeForm& w() { return f.app().welcomeForm; }

  // Focuses a field of the current screen and presses Enter in it.
  void enterIn(const char* field) {
    w().focusField = field;
    f.frames(2);
    f.keyFrame(platform::keyEnter);
    f.frame();
  }
  void staged(std::uint8_t kind, const FieldTable& fields) {
    ASSERT_EQ(c().accountRequests.size(), 1u);
    EXPECT_EQ(c().accountRequests[0].kind, kind);
    EXPECT_EQ(c().accountRequests[0].fields, fields);
    EXPECT_TRUE(c().accountBusy);
  }

  AppFrames f;
};

// The card's content runs from 28 inside its left edge to 56 inside its right
// one: "Sign in" (at most 280 wide) is centred in that run, and fills it where
// the run is narrower.
TEST_F(WelcomeTest, ContentRunsFrom28InsideTheLeftEdgeTo56InsideTheRight) {
  struct Case {
    int width;
    bool fills;  // the run is narrower than the button's 280
  };
  for (const Case k : {Case{1000, false}, Case{420, false}, Case{300, true}}) {
    SCOPED_TRACE(k.width);
    app::hooks().drawWelcome = [k](app::AppContext& c, const app::Rect& r) {
      drawWelcome(c, app::Rect{r.x, r.y, double(k.width), r.h});
    };
    f.frames(2);
    const platform::Theme& t = f.ui().theme;
    // The card is the widest outline in the border colour; "Sign in" is filled in the accent colour.
    app::Rect card;
    for (const auto& q : app::testing::drawnIn(c(), t.border, platform::modeRoundRectOutline)) {
      const app::Rect r = app::testing::shapeRect(q);
      if (r.w > card.w) card = r;
    }
    const auto filled = app::testing::drawnIn(c(), t.accent, platform::modeRoundRect);
    ASSERT_EQ(filled.size(), 1u);
    const app::Rect button = app::testing::shapeRect(filled[0]);
    const double left = card.x + 28, right = card.x + card.w - 56;
    ASSERT_GT(card.w, 200);
    if (k.fills) {
      EXPECT_NEAR(button.x, left, 0.5);
      EXPECT_NEAR(button.x + button.w, right, 0.5);
    } else {
      EXPECT_NEAR(button.w, 280, 0.5);
      EXPECT_NEAR(button.x + button.w / 2, (left + right) / 2, 0.5);
    }
    // The app's name, centred in the same run.
    const auto name = app::testing::glyphsIn(c(), t.text, app::Rect{card.x, card.y, card.w, 140});
    ASSERT_GT(name.count, 0);
    EXPECT_NEAR((name.x0 + name.x1) / 2, (left + right) / 2, 2);
  }
}

TEST(WelcomeFit, TheHeadGivesWayBeforeTheChoicesLeaveTheWindow) {
  // With a gap of 8 after each row: the whole head takes 192 points under the
  // card's top, the introduction (40) 66, the choices 146; the head without
  // the logo 90, without the tagline too 62.
  const struct {
    double page;
    bool phone;
    WelcomeFit fit;
  } cases[] = {
      {56 + 192 + 66 + 146, false, {56, true, true, true}},
      {56 + 192 + 66 + 146 - 1, false, {12, false, true, true}},
      {24 + 192 + 66 + 146, true, {24, true, true, true}},  // 32 less above the card on the phone
      {12 + 90 + 66 + 146, false, {12, false, true, true}},
      {12 + 90 + 66 + 146 - 1, false, {12, false, true, false}},
      {12 + 90 + 146, false, {12, false, true, false}},
      {12 + 90 + 146 - 1, false, {8, false, false, false}},
      {100, false, {8, false, false, false}},  // nothing fits: the least head
  };
  for (const auto& k : cases) EXPECT_EQ(welcomeFit(k.page, 40, k.phone, 8), k.fit) << k.page;
}

// The landing's three choices are on screen without scrolling at every App
// scale the settings offer, on windows from the smallest the program opens
// (640 x 480) to a large one, tall and short.
TEST(WelcomeChoices, OnScreenAtEveryScaleOnEveryWindow) {
  const std::pair<int, int> windows[] = {{640, 480},  {800, 600},   {1024, 600},  {1024, 768},
                                         {1280, 720}, {1280, 820},  {1366, 768},  {1600, 1000},
                                         {640, 900},  {1920, 480},  {1920, 1080}};
  recordWelcomeRectsForTesting(true);
  for (const auto& [width, height] : windows) {
    AppFrames f({.width = width, .height = height});
    app::hooks().drawWelcome = [](app::AppContext& c, const app::Rect& r) { drawWelcome(c, r); };
    app::AppContext& c = f.app();
    c.page = app::pageWelcome;
    for (const double scale : {0.75, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(scale));
      c.settings.uiScale = scale;
      f.frames(2);
      EXPECT_EQ(testing::welcomeChoicesOffScreen(c), "");
    }
    app::resetHooks();
  }
  recordWelcomeRectsForTesting(false);
}

TEST_F(WelcomeTest, FormChecksInOrderAndTheRequestsTheyStage) {
  struct Case {
    int screen;
    const char* email;
    const char* password;
    const char* again;
    bool agreed;
    const char* error;  // "" when a request is staged
  } const cases[] = {
      {1, "ann", "pw", "", false, "Enter your email address."},
      {1, "  Ann@Example.COM ", "", "", false, "Enter your password."},
      {1, "  Ann@Example.COM\t", " pass word ", "", false, ""},
      {3, "ann@", "", "", false, "Enter your email address."},
      {3, " Ann@Example.com", "", "", false, ""},
      {2, "ann@x", "short", "other", false, "Enter a valid email address."},
      // Length before match before terms; bytes, not characters.
      {2, "ann@example.com", "1234567", "7654321", false, "The password needs at least 8 characters."},
      {2, "ann@example.com", "12345678", "1234567X", false, "The passwords do not match."},
      {2, "ann@example.com", "12345678", "12345678", false, "Please agree to the Terms of Use and the Privacy Policy."},
      {2, "Ann@Example.com ", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.email) + " / " + k.password);
    app::resetWelcomeForm(c(), k.screen, false);
    c().accountRequests.clear();
    c().accountBusy = false;
    w().email = k.email;
    w().password = k.password;
    w().passwordAgain = k.again;
    w().agreedToTerms = k.agreed;
    w().firstName = " Ann ";
    w().lastName = "Lee";
    w().error = "stale";
    enterIn(k.screen == 1 ? "wl-pw" : k.screen == 2 ? "wl-pw2" : "wl-email");
    EXPECT_EQ(w().error, k.error);
    EXPECT_EQ(w().email, k.email);  // the form keeps what was typed
    if (*k.error) {
      EXPECT_TRUE(c().accountRequests.empty());
      continue;
    }
    if (k.screen == 1) staged(1, {{"email", "ann@example.com"}, {"password", " pass word "}});
    if (k.screen == 3) staged(3, {{"email", "ann@example.com"}});
    if (k.screen == 2)
      staged(2, {{"email", "ann@example.com"},
                 {"password", k.password},
                 {"first_name", "Ann"},
                 {"last_name", "Lee"}});
  }
}

TEST_F(WelcomeTest, WhileBusyEnterStagesNothing) {
  for (int screen : {1, 2, 3, 4}) {
    app::resetWelcomeForm(c(), screen, false);
    w().email = "ann@example.com";
    w().password = w().passwordAgain = "12345678";
    w().agreedToTerms = true;
    w().code = "123456";
    w().lastCode = "123456";
    c().accountRequests.clear();
    c().accountBusy = true;
    enterIn(screen == 1 ? "wl-pw" : screen == 2 ? "wl-pw2" : screen == 3 ? "wl-email" : "wl-code");
    EXPECT_TRUE(c().accountRequests.empty()) << screen;
    EXPECT_EQ(w().error, "") << screen;
  }
}

TEST_F(WelcomeTest, TheSixthCharacterOfTheCodeSendsItOncePerCode) {
  app::resetWelcomeForm(c(), 1, false);
  w().email = " Ann@Example.com";
  w().password = "secret pw";
  app::resetWelcomeForm(c(), 4, true);
  w().password = "secret pw";  // kept from the sign-in screen in the real flow
  f.frames(2);                 // the code field takes the focus
  f.type(" 12345");
  f.frames(2);
  EXPECT_TRUE(c().accountRequests.empty());
  f.type("6 ");
  f.frames(2);
  staged(4, {{"email", "ann@example.com"}, {"password", "secret pw"}, {"code", "123456"}});
  EXPECT_EQ(w().lastCode, "123456");
  // The service refuses it: the same code is not sent again by itself.
  c().accountRequests.clear();
  c().accountBusy = false;
  f.frames(3);
  EXPECT_TRUE(c().accountRequests.empty());
  // A changed code is.
  f.keyFrame(platform::keyBackspace);
  f.keyFrame(platform::keyBackspace);
  f.frame();
  EXPECT_TRUE(c().accountRequests.empty());
  f.type("7");
  f.frames(2);
  staged(4, {{"email", "ann@example.com"}, {"password", "secret pw"}, {"code", "123457"}});
  // While busy a sixth character waits.
  c().accountRequests.clear();
  f.keyFrame(platform::keyBackspace);
  f.type("8");
  f.frames(2);
  EXPECT_TRUE(c().accountRequests.empty());
}

TEST_F(WelcomeTest, AShortCodeSubmittedSaysItHasSixDigits) {
  app::resetWelcomeForm(c(), 4, false);
  w().code = "12345";
  enterIn("wl-code");
  EXPECT_EQ(w().error, "The code has 6 digits.");
  EXPECT_EQ(w().lastCode, "12345");
  EXPECT_TRUE(c().accountRequests.empty());
}

TEST_F(WelcomeTest, EscapeByScreen) {
  struct Case {
    int screen;
    bool transaction;  // the budget holds one
    bool busy;
    int screenAfter;
    bool calendar;     // the calendar page opened
    bool emailKept;
  } const cases[] = {
      {0, false, false, 0, false, true},  {0, true, false, 0, true, true},   {0, true, true, 0, false, true},
      {1, false, false, 0, false, false}, {2, false, false, 0, false, false}, {3, false, false, 1, false, true},
      {4, false, false, 1, false, true},  {5, false, false, 5, false, true},  {3, false, true, 3, false, true},
      {9, false, false, 9, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.screen << " " << k.transaction << " " << k.busy);
    c().store->data->transactions.clear();
    if (k.transaction) {
      ASSERT_TRUE(budget::addTransaction(*c().store, rent()).ok);
    }
    c().page = app::pageWelcome;
    app::resetWelcomeForm(c(), k.screen, false);
    w().email = "ann@example.com";
    w().focusField.clear();
    c().accountBusy = k.busy;
    f.frame();
    f.keyFrame(platform::keyEscape);
    EXPECT_EQ(w().screen, k.screenAfter);
    EXPECT_EQ(c().page, k.calendar ? app::pageCalendar : app::pageWelcome);
    EXPECT_EQ(w().email, k.emailKept ? "ann@example.com" : "");
  }
}

}  // namespace
}  // namespace qm::screens
