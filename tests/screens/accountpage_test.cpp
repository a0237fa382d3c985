// The account page on headless application frames: the cards and their
// columns, the first-frame rule, what each card stages or asks, the two-factor
// card's code rules and QR texture cache, the picture upload's size rules, the
// two-factor set-up forgotten at every change of who is signed in; and, against
// the stand-in service, each card's request carried out by the service.
#include "screens/accountpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/settings.h"
#include "app/support/app_frames.h"
#include "base/base64.h"
#include "base/clock.h"
#include "base/files.h"
#include "budget/store.h"
#include "codecs/sha2.h"
#include "platform/drawn_text.h"
#include "screens/dialogs.h"
#include "service/account.h"
#include "service/api.h"
#include "service/support/device.h"
#include "service/support/service_testing.h"
#include "service/support/standin.h"
#include "service/sync.h"
#include "ui/layout.h"

namespace qm::screens {

using namespace service;
namespace {

using app::FieldTable;
using app::testing::AppFrames;

std::vector<std::string> titles(const std::vector<DrawnCard>& cards) {
  std::vector<std::string> out;
  for (const DrawnCard& k : cards) out.push_back(k.title);
  return out;
}

// Looks for the exact text among the toasts still listed, so a test that checks several cases
// clears the list before each one; otherwise a message from an earlier case would count.
bool hasToast(const app::AppContext& c, const std::string& text) {
  for (const app::Toast& t : c.toasts)
    if (t.text == text) return true;
  return false;
}

// Drives the page the way a user does: a frame draws it and records where each control landed, a
// click goes to the recorded place, and the test reads what was staged. No service runs here, so a
// staged request stays in accountRequests until clearStaged().
class AccountPageTest : public ::testing::Test {
 protected:
  explicit AccountPageTest(app::testing::AppFramesOptions options = {.width = 1000, .height = 2400})
      : f(options) {}
  // The frames reach the page through the hook, and rect() finds a control only while recording is
  // on. Recording is switched outside the fixture's own objects, so TearDown turns it off again.
  void SetUp() override {
    app::hooks().drawAccountPage = [](app::AppContext& c, const app::Rect& r) { drawAccountPage(c, r); };
    c().page = app::pageAccount;
    recordAccountRectsForTesting(true);
  }
  void TearDown() override { recordAccountRectsForTesting(false); }

  app::AppContext& c() { return f.app(); }
  app::AccountPageState& form() { return f.app().accountPage; }

  // Signs in by writing the session and the store's user directly, without a request. Clearing
  // filledIn makes the page copy the user into its form again on the next frames, so tests draw
  // first and type into form() afterwards; typing earlier would be overwritten.
  void signIn() {
    c().session = app::Session{"ann@example.com", "tok-1", 7, "Ann", 1};
    budget::User& u = c().store->data->user;
    u.first_name = "Ann";
    u.last_name = "Lee";
    u.email = "ann@example.com";
    u.is_verified = true;
    u.calendar_token = "feed-1";
    form().filledIn = false;
  }

  // A control that was not drawn fails the test but still yields a rectangle. It lies off the
  // window, so a click() that follows lands at (-99.5, -99.5) and hits no control, instead of
  // reading an empty optional.
  app::Rect rect(const char* id) {
    const auto r = accountRectForTesting(id);
    EXPECT_TRUE(r) << id << " was not drawn";
    return r.value_or(app::Rect{-100, -100, 1, 1});
  }
  // Clicks the middle of the place recorded when the control was last drawn. After a change that
  // shows, hides or moves a control, draw a frame before calling this.
  void click(const char* id) {
    const app::Rect r = rect(id);
    f.click(r.x + r.w / 2, r.y + r.h / 2);
  }
  // Expects exactly one request, so a case that follows another needs clearStaged() first. The
  // ASSERT leaves this helper alone, not the calling test. The casts to int make a failure print
  // the kind as a number rather than as a character.
  void staged(std::uint8_t kind, const FieldTable& fields) {
    ASSERT_EQ(c().accountRequests.size(), 1u);
    EXPECT_EQ(int(c().accountRequests[0].kind), int(kind));
    EXPECT_EQ(c().accountRequests[0].fields, fields);
  }
  // Staging also marks the account busy, and with no service here no reply will lift that mark, so
  // both are reset together.
  void clearStaged() {
    c().accountRequests.clear();
    c().accountBusy = false;
  }

  AppFrames f;
};

// ---- cards and columns -------------------------------------------------------------

TEST_F(AccountPageTest, CardsInOrderAndInTheirColumns) {
  const std::vector<std::string> signedOut = {"Appearance",   "Calendar Sync", "Import Transactions",
                                              "Export to OFX", "This device",   "Terms and Privacy",
                                              "Your account"};
  const std::vector<std::string> signedIn = {"Profile",         "Change Email",      "Change Password",
                                             "Appearance",      "Calendar Sync",     "Import Transactions",
                                             "Export to OFX",   "Two-Factor Authentication",
                                             "This device",     "Terms and Privacy", "Delete Account"};
  // 817 and 816 stand on either side of the width where the second column appears. A phone keeps
  // one column even at 1000, and the signed-in page, with its longer list of cards, follows the
  // same choice.
  struct Case {
    bool signedIn;
    double width;
    bool phone;
    bool twoColumns;
  } const cases[] = {
      {false, 1000, false, true}, {false, 817, false, true}, {false, 816, false, false},
      {false, 1000, true, false}, {true, 1280, false, true}, {true, 700, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + (k.phone ? " phone" : "") + (k.signedIn ? " signed in" : ""));
    c().session = app::Session{};
    if (k.signedIn) signIn();
    // The width is captured by value because the hook stays installed after this round of the
    // loop. The next test's SetUp puts the plain hook back.
    app::hooks().drawAccountPage = [w = k.width](app::AppContext& c, const app::Rect& r) {
      drawAccountPage(c, app::Rect{r.x, r.y, w, r.h});
    };
    if (k.phone) setenv("QMERE_PHONE", "1", 1);
    else unsetenv("QMERE_PHONE");
    f.frames(2);
    // Removed before the first ASSERT, which would leave the test at once and let the phone
    // setting leak into the tests after it.
    unsetenv("QMERE_PHONE");
    const std::vector<DrawnCard> cards = accountCardsForTesting();
    ASSERT_EQ(titles(cards), k.signedIn ? signedIn : signedOut);
    if (!k.twoColumns) {
      // One column: the cards share a left edge, and each starts no higher than the bottom of the
      // one before it.
      for (std::size_t i = 1; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].rect.x, cards[0].rect.x);
        EXPECT_GE(cards[i].rect.y, cards[i - 1].rect.y + cards[i - 1].rect.h);
      }
      continue;
    }
    // Left, right, left...: each column grows by itself from the same top.
    const double left = cards[0].rect.x, right = cards[1].rect.x;
    EXPECT_GT(right, left + cards[0].rect.w);
    EXPECT_EQ(cards[0].rect.y, cards[1].rect.y);
    // The card above card i in its column is card i - 2. Of the seven signed-out cards 0, 2, 4 and
    // 6 go left and 1, 3 and 5 go right, so \"This device\" (4) is checked against \"Import
    // Transactions\" (2), however tall the right column is.
    for (std::size_t i = 2; i < cards.size(); ++i) {
      EXPECT_EQ(cards[i].rect.x, i % 2 ? right : left) << cards[i].title;
      EXPECT_GE(cards[i].rect.y, cards[i - 2].rect.y + cards[i - 2].rect.h) << cards[i].title;
    }
  }
}

TEST_F(AccountPageTest, CardContentRunsFrom18InsideTheLeftEdgeTo36InsideTheRight) {
  for (const bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone" : "wide");
    if (phone) setenv("QMERE_PHONE", "1", 1);
    f.frames(2);
    unsetenv("QMERE_PHONE");
    std::optional<app::Rect> card;
    for (const DrawnCard& k : accountCardsForTesting())
      if (k.title == "Appearance") card = k.rect;
    ASSERT_TRUE(card);
    // The theme box spans the content's whole width.
    const app::Rect box = rect("ac-theme");
    // For a card at x = 100 that is 400 wide, the box runs from 118 to 464: the content is 54
    // narrower than its card.
    EXPECT_DOUBLE_EQ(box.x, card->x + 18);
    EXPECT_DOUBLE_EQ(box.x + box.w, card->x + card->w - 36);
  }
}

// The box offers the eight steps; a scale within 2 of none of them (a
// settings file edited by hand) shows the 100 entry and is left as it is.
TEST(AppScaleChoices, TheStepsAndTheOneChosen) {
  const std::vector<int> steps = {75, 90, 100, 110, 125, 150, 175, 200};
  const struct {
    double scale;
    std::int64_t selected;
  } cases[] = {
      {1.0, 2}, {1.11, 3}, {1.98, 7}, {0.75, 0},  // within 2 of a step
      {1.15, 2}, {0.5, 2}, {3.0, 2}, {1.126, 2},  // between or beyond the steps
  };
  // 1.11 is 111%, one away from 110, so entry 3; 1.98 is exactly two away from 200, so entry 7.
  // 1.126 is 112.6%, which is 2.6 away from 110 and falls back to entry 2; cutting it down to 112
  // would wrongly choose 110.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.scale);
    const AppScaleChoices got = appScaleChoices(k.scale);
    EXPECT_EQ(got.percents, steps);
    EXPECT_EQ(got.selected, k.selected);
  }
}

TEST_F(AccountPageTest, AScaleBetweenTheStepsShowsThe100Entry) {
  std::vector<std::string> drawn;
  // The observer writes into the local list, so it has to be taken off before the test ends. It is
  // removed right after the frames, which also keeps the list to what they drew.
  platform::observeDrawnText([&](std::string_view text) { drawn.emplace_back(text); });
  c().settings.uiScale = 1.15;
  f.frames(2);
  platform::observeDrawnText(nullptr);
  auto shown = [&](const char* text) { return std::find(drawn.begin(), drawn.end(), text) != drawn.end(); };
  EXPECT_TRUE(shown("100%"));
  EXPECT_FALSE(shown("115%"));
  EXPECT_DOUBLE_EQ(c().settings.uiScale, 1.15);
}

// The box shows the entry nearest a scale between its steps; picking an
// entry, the shown one included, sets the scale to that entry's.
TEST_F(AccountPageTest, PickingAScaleEntrySetsItsScaleAlsoWhenItIsTheShownOne) {
  struct Case {
    int row;
    double scale;
  } cases[] = {{2, 1.0}, {3, 1.1}};  // 75 90 [100] 110 125 150 175 200
  for (const Case& k : cases) {
    SCOPED_TRACE(k.row);
    // Set back in each round, as the round before left its picked scale behind. At 1.15 the box
    // shows 100%, so row 2 picks the entry already shown, and that must still change 1.15 to 1.0.
    c().settings.uiScale = 1.15;
    f.frames(2);
    click("ac-scale");
    const app::Rect bar = rect("ac-scale");
    // The list begins 6 scaled pixels under the bar, and the added half row aims at the middle of
    // an entry: row 3 is clicked 3.5 row heights down. The bar and the pixel scale are read after
    // the frames at 1.15, since the page's measures depend on the scale.
    f.click(bar.x + 20, bar.y + bar.h + 6 * c().ui->pixelScale + (k.row + 0.5) * ui::rowHeight(*c().ui));
    EXPECT_DOUBLE_EQ(c().settings.uiScale, k.scale);
    EXPECT_DOUBLE_EQ(app::loadSettings(c().dataFolder).uiScale, k.scale);
    // The setting and its file are checked straight after the click, the scale the interface draws
    // with after these further frames.
    f.frames(2);
    EXPECT_DOUBLE_EQ(c().ui->userScale, k.scale);
  }
}

// The same fixture in a window 600 high instead of 2400, so that the page is taller than its
// window and can scroll.
class AccountPageShortTest : public AccountPageTest {
 protected:
  AccountPageShortTest() : AccountPageTest({.width = 1000, .height = 600}) {}
};

TEST_F(AccountPageShortTest, OpeningThePageRefillsUnsavedNamesAndScrollsToTheTop) {
  signIn();
  f.frames(2);
  const double top = rect("ac-first").y;
  form().firstName = "Typed but not saved";
  form().newPassword = "half a password";
  // Scrolled down, then away to the calendar and back.
  const app::Rect first = rect("ac-first");
  // Each wheel step gets a frame of its own. The pointer stays where the first-name field was at
  // the start, which is over the page throughout.
  for (int i = 0; i < 6; ++i) {
    platform::InputEvent wheel = app::testing::pointerEvent(platform::evWheel, first.x + 10, first.y + 10);
    wheel.wheelY = -3;
    f.send(wheel);
    f.frame();
  }
  // Shows that the page really scrolled; without this the last check, that the field is back at
  // its first height, would pass on a page that never moved.
  ASSERT_LT(rect("ac-first").y, top);
  EXPECT_EQ(form().firstName, "Typed but not saved");
  // The frame drawn on the calendar between the two switches makes the return a real opening.
  // Scrolling alone, checked just above, leaves the typed name alone; opening takes the name from
  // the user again and empties the password.
  app::switchPage(c(), app::pageCalendar);
  f.frame();
  app::switchPage(c(), app::pageAccount);
  f.frame();
  EXPECT_EQ(form().firstName, "Ann");
  EXPECT_EQ(form().newPassword, "");
  EXPECT_EQ(rect("ac-first").y, top);
}

// ---- what the cards stage ------------------------------------------------------------------

TEST_F(AccountPageTest, NamesAndEmailAreStagedTrimmed) {
  signIn();
  f.frames(2);
  form().firstName = "  Ann Marie ";
  form().lastName = "\tLee ";
  click("ac-savename");
  staged(epProfile, {{"first_name", "Ann Marie"}, {"last_name", "Lee"}});
  EXPECT_TRUE(c().accountBusy);
  clearStaged();
  // Trimming takes the spaces off the ends, but the capitals are sent as typed.
  form().email = " New.Address@Example.com ";
  click("ac-saveemail");
  staged(epEmail, {{"email", "New.Address@Example.com"}});
}

TEST_F(AccountPageTest, PasswordChecksTheMatchBeforeTheLength) {
  signIn();
  f.frames(2);
  // The first pair is both different and too short, so its toast shows which check runs first. The
  // fourth differs by a trailing space, which shows that passwords are compared untrimmed. The
  // last is four letters of two bytes each: 4 × 2 = 8 passes, so the length is counted in bytes,
  // and the current password keeps its outer spaces.
  struct Case {
    const char* current;
    const char* fresh;
    const char* again;
    const char* toast;  // "" when staged
  } const cases[] = {
      {"old", "12345", "54321", "The new passwords do not match."},
      {"old", "", "", "The new password needs at least 8 characters."},
      {"old", "1234567", "1234567", "The new password needs at least 8 characters."},
      {"old", "12345678", "12345678 ", "The new passwords do not match."},
      {" old pw ", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fresh);
    clearStaged();
    c().toasts.clear();
    form().currentPassword = k.current;
    form().newPassword = k.fresh;
    form().newPasswordAgain = k.again;
    click("ac-savepw");
    if (*k.toast) {
      EXPECT_TRUE(hasToast(c(), k.toast));
      EXPECT_TRUE(c().accountRequests.empty());
      EXPECT_EQ(form().newPassword, k.fresh);  // what was typed stays
    } else {
      staged(epPassword, {{"current_password", k.current}, {"new_password", k.fresh}});
    }
  }
}

TEST_F(AccountPageTest, ThemeIsJournaledSavedAndSentOnlyWhenSignedIn) {
  for (bool in : {false, true}) {
    SCOPED_TRACE(in);
    c().session = app::Session{};
    if (in) signIn();
    clearStaged();
    c().settings.themeMode = 0;
    f.frames(2);
    // Emptied after the frames and before the click, so the entry looked for below can come from
    // this round's click alone.
    c().store->journal.clear();
    click("ac-theme");
    // The list opens under the bar: the third row is "Dark".
    const app::Rect bar = rect("ac-theme");
    f.click(bar.x + 20, bar.y + bar.h + 6 * c().ui->pixelScale + 2.5 * ui::rowHeight(*c().ui));
    // The mode is not the row's index: the third row, index 2, stores mode 1.
    EXPECT_EQ(c().settings.themeMode, 1);
    EXPECT_TRUE(c().settings.darkTheme);
    EXPECT_EQ(c().store->data->user.theme_preference, "dark");
    EXPECT_NE(budget::journalFileText(*c().store).find("\"theme_preference\":\"dark\""), std::string::npos);
    const std::string saved = base::readFile(app::budgetFilePath(c().dataFolder, c().budgetName) + "/data.json");
    EXPECT_NE(saved.find("\"dark\""), std::string::npos);
    const std::string settings = base::readFile(c().dataFolder + "/settings.json");
    EXPECT_NE(settings.find("\"themeMode\": 1"), std::string::npos) << settings;
    if (in) staged(epTheme, {{"theme", "dark"}});
    else EXPECT_TRUE(c().accountRequests.empty());
  }
}

TEST_F(AccountPageTest, TheFeedTurnsOnAtOnceAndAsksBeforeOffOrANewAddress) {
  signIn();
  // An empty token is how the feed being off is stored; the copy button is absent then. The same
  // control later asks instead of staging, because a token is there.
  c().store->data->user.calendar_token.clear();
  f.frames(2);
  EXPECT_FALSE(accountRectForTesting("cs-copy"));
  click("cs-feed");
  staged(epCalendarToken, {});
  clearStaged();

  c().store->data->user.calendar_token = "feed-2";
  f.frame();
  ASSERT_TRUE(accountRectForTesting("cs-copy"));
  click("cs-feed");
  EXPECT_TRUE(c().accountRequests.empty());
  EXPECT_TRUE(c().confirm.window && c().confirm.window->open);
  EXPECT_EQ(c().confirm.actionId, "calsync-off");
  EXPECT_TRUE(c().confirm.danger);
  // Closing the window without a pending action is how these tests decline: nothing is staged and
  // the token stays.
  c().confirm.window->open = false;
  f.frame();
  // The box shows the address until the reply removes it.
  EXPECT_EQ(c().store->data->user.calendar_token, "feed-2");

  click("cs-regen");
  EXPECT_TRUE(c().accountRequests.empty());
  EXPECT_EQ(c().confirm.actionId, "regen-token");
  EXPECT_FALSE(c().confirm.danger);
  c().confirm.window->open = false;
  c().confirm.actionId.clear();

  // Unreachable: neither the box nor a new address can be asked for.
  c().serverReachable = false;
  // The frame lets the page draw itself for the lost connection before the click. The confirm
  // window still exists from the earlier question, so its open flag can be read without a null
  // check.
  f.frame();
  click("cs-regen");
  EXPECT_FALSE(c().confirm.window->open);
}

TEST_F(AccountPageTest, DeletionOnlyWithDeleteTypedExactlyAndLogOutAsks) {
  signIn();
  f.frames(2);
  // The word is compared byte for byte: case counts and, unlike the names and the email, outer
  // spaces are not trimmed away.
  for (const char* typed : {"delete", "DELETE ", " DELETE", "DELET", ""}) {
    form().deleteConfirmation = typed;
    click("ac-delete-btn");
    EXPECT_FALSE(c().confirm.window && c().confirm.window->open) << typed;
  }
  form().deleteConfirmation = "DELETE";
  click("ac-delete-btn");
  ASSERT_TRUE(c().confirm.window && c().confirm.window->open);
  EXPECT_EQ(c().confirm.actionId, "delete-user");
  EXPECT_EQ(c().confirm.message,
            "Delete the account ann@example.com and everything in it on quillmere.app? The account's budget on this "
            "device is removed too.");
  EXPECT_TRUE(c().accountRequests.empty());  // only once the box is accepted
  c().confirm.window->open = false;
  f.frame();
  click("ac-logout");
  EXPECT_EQ(c().confirm.actionId, "logout");
  EXPECT_EQ(c().confirm.message, "Log out of ann@example.com? The budget stays on this device until you sign in again.");
}

TEST_F(AccountPageTest, TheOfxCardDefaultsItsRangeAndProposesTheFileName) {
  // The range is filled in by drawing the page, so it is read only after frames.
  f.frames(2);
  // Today is 2026-03-16: from the 1st of March to the last day of June.
  EXPECT_EQ(c().reports.exportFrom, (budget::Date{2026, 3, 1}));
  EXPECT_EQ(c().reports.exportTo, (budget::Date{2026, 6, 30}));
  // An end before the start becomes the start.
  c().reports.exportTo = budget::Date{2026, 2, 2};
  // The correction also happens while drawing: the end of 2 February lies before the start of 1
  // March and is moved up to it.
  f.frame();
  EXPECT_EQ(c().reports.exportTo, (budget::Date{2026, 3, 1}));
  const app::Rect button = rect("ie-download");
  // The small allowance takes up rounding in the scaled width.
  EXPECT_LE(button.w, app::scalePx(c(), 170) + 0.01);
  c().reports.exportTo = budget::Date{2026, 5, 31};
  click("ie-download");
  EXPECT_EQ(c().fileRequest.purpose, app::fpExportOfx);
  EXPECT_EQ(c().fileRequest.extensions, std::vector<std::string>{".ofx"});
  // The proposed name carries the start of the range; the end, 31 May here, does not appear in it.
  EXPECT_EQ(c().fileRequest.fileName, "budget-2026-03-01.ofx");
}

// ---- two-factor sign-in ------------------------------------------------------------------------

TEST_F(AccountPageTest, TheTwoFactorCodeIsSentTrimmedAndOnlyAtSixBytes) {
  signIn();
  c().twoFactorSecret = "JBFHX9CSUMMI2IFV";
  c().twoFactorUri = "otpauth://totp/Quillmere:ann%40example.com?secret=JBFHX9CSUMMI2IFV&issuer=Quillmere";
  form().twoFactorSetupOpen = true;
  f.frames(2);
  ASSERT_TRUE(accountRectForTesting("ac-2fa-qr"));
  // The length is taken after trimming: \" 123456 \" is eight bytes as typed and six as sent. The
  // last case shows that six letters are passed on too; whether a code is right is left to the
  // service.
  struct Case {
    const char* typed;
    const char* sent;  // "" for none
  } const cases[] = {
      {"12345", ""}, {"1234567", ""}, {" 123456 ", "123456"}, {"\t654321", "654321"}, {"abcdef", "abcdef"},
  };
  for (bool on : {false, true}) {
    c().store->data->user.two_factor_enabled = on;
    form().twoFactorSetupOpen = !on;
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.typed) + (on ? " disable" : " enable"));
      clearStaged();
      // Drawn after the state has changed and the busy mark is lifted, so the button for this
      // state has a recorded place before click() looks for it. The code is typed after the frame.
      f.frame();
      form().twoFactorCode = k.typed;
      click(on ? "ac-2fa-disable" : "ac-2fa-verify");
      if (*k.sent) staged(on ? epTwoFactorDisable : epTwoFactorEnable, {{"code", k.sent}});
      else EXPECT_TRUE(c().accountRequests.empty());
    }
  }
  // Cancel closes the set-up and keeps what was typed.
  c().store->data->user.two_factor_enabled = false;
  form().twoFactorSetupOpen = true;
  form().twoFactorCode = "12";
  clearStaged();
  f.frame();
  click("ac-2fa-cancel");
  EXPECT_FALSE(form().twoFactorSetupOpen);
  EXPECT_EQ(form().twoFactorCode, "12");
}

TEST_F(AccountPageTest, TheSameAddressReusesTheTextureAndANewOneDeletesTheOld) {
  const std::string a = "otpauth://totp/Quillmere:a?secret=AAAA";
  const platform::TexturePtr first = qrTexture(c(), a);
  ASSERT_TRUE(first);
  EXPECT_EQ(qrTexture(c(), a), first);
  // 4 × version + 17 modules and a margin of four on each side.
  EXPECT_EQ(first->width, first->height);
  // Version 3, for example, has 4 × 3 + 17 = 29 modules and a texture 37 wide; 37 - 8 - 17 = 12
  // divides by 4. One texel stands for one module.
  EXPECT_EQ((first->width - 8 - 17) % 4, 0);
  const platform::TexturePtr second = qrTexture(c(), a + "B");
  EXPECT_NE(second, first);
  f.frame();  // the old texture goes once the frame is drawn
  // The test still holds the pointer, so the object outlives its place in the cache, and an id of
  // 0 shows that the texture behind it was deleted.
  EXPECT_EQ(first->id, 0u);
  EXPECT_NE(second->id, 0u);
  // Too long for a symbol: nothing, and the cache stays.
  EXPECT_FALSE(qrTexture(c(), std::string(400, 'x')));
  // A failed request must not push out the texture in use: the last good address still gets the
  // same one.
  EXPECT_EQ(qrTexture(c(), a + "B"), second);
}

TEST_F(AccountPageTest, SignOutDeletionAndEverySignInForgetTheTwoFactorSetUp) {
  for (const char* event : {"sign-out", "deletion", "sign-in"}) {
    SCOPED_TRACE(event);
    signIn();
    // Signing in and opening the budget are repeated for each event, because the event before
    // changed who is signed in.
    app::openBudget(c(), "7");
    c().twoFactorSecret = "SECRETSECRET";
    c().twoFactorUri = "otpauth://totp/Quillmere:ann?secret=SECRETSECRET";
    form().twoFactorSetupOpen = true;
    form().twoFactorCode = "123";
    // Kept so that the deletion can be seen from outside after the cache has let go of it.
    const platform::TexturePtr texture = qrTexture(c(), c().twoFactorUri);
    ASSERT_TRUE(texture);
    const std::string e = event;
    if (e == "sign-out") {
      signOutLocally(c());
    } else if (e == "deletion") {
      // A successful reply made by hand, applied directly as if the service had answered the
      // deletion.
      ApiReply r;
      r.kind = rkAccount;
      r.endpoint = epDeleteAccount;
      r.result.ok = true;
      r.result.status = 200;
      r.result.json = base::Json::object();
      applyAccountReply(c(), r);
    } else {
      // The profile belongs to another user, 8 instead of 7, so a secret left over would show in
      // the wrong account.
      base::Json user = {{"id", 8}, {"email", "bo@example.com"}, {"is_verified", true}};
      readProfile(c(), user, "tok-8", false);
    }
    EXPECT_EQ(c().twoFactorSecret, "");
    EXPECT_EQ(c().twoFactorUri, "");
    EXPECT_FALSE(form().twoFactorSetupOpen);
    EXPECT_EQ(form().twoFactorCode, "");
    EXPECT_EQ(serviceState(c()).qr.texture, nullptr);
    // The cache is already empty before this frame; the texture itself is deleted as the frame
    // finishes.
    f.frame();
    EXPECT_EQ(texture->id, 0u);
  }
}

// ---- the picture -------------------------------------------------------------------------------

TEST_F(AccountPageTest, APictureIsRefusedUnreadableEmptyOrOverTwoMegabytesAndElseStagedInBase64) {
  app::testing::TempFolder dir;
  const auto file = [&](const std::string& name, std::size_t size) {
    // The bytes follow a pattern rather than being all alike, so a shifted or damaged picture
    // would differ when it is decoded and compared below.
    const std::string path = dir.path + "/" + name;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + 3) & 0xff);
    base::writeFile(path, bytes);
    return path;
  };
  struct Case {
    std::string path;
    const char* toast;  // "" when staged
  };
  std::vector<Case> cases = {
      {file("exact.png", kMaxAvatarBytes), ""},
      {file("over.png", kMaxAvatarBytes + 1), "The image is too large: 2 MB at most"},
      {file("empty.png", 0), "That file is empty"},
      {dir.path + "/missing.png", "Could not read missing.png"},
  };
#ifndef _WIN32
  // A huge file is refused by its size, a device after the limit; neither is
  // read whole.
  const std::string huge = file("huge.png", 0);
  // 64 << 30 is 64 GiB. Growing the file this way writes no data, and common Unix file systems
  // store the gap without using disk space for it.
  std::filesystem::resize_file(huge, std::uintmax_t(64) << 30);
  cases.push_back({huge, "The image is too large: 2 MB at most"});
  cases.push_back({"/dev/zero", "The image is too large: 2 MB at most"});
#endif
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    clearStaged();
    c().toasts.clear();
    // Called directly with a path, so the file dialog plays no part.
    uploadAvatar(c(), k.path);
    if (*k.toast) {
      EXPECT_TRUE(hasToast(c(), k.toast));
      EXPECT_TRUE(c().accountRequests.empty());
      continue;
    }
    ASSERT_EQ(c().accountRequests.size(), 1u);
    const app::AccountRequest& q = c().accountRequests[0];
    EXPECT_EQ(int(q.kind), int(epAvatarUpload));
    ASSERT_EQ(q.fields.size(), 2u);
    EXPECT_EQ(q.fields[0].first, "image");
    EXPECT_EQ(base::decodeBase64(q.fields[0].second), base::readFile(k.path));
    // The name sent is the file's own, without its folder.
    EXPECT_EQ(q.fields[1], (std::pair<std::string, std::string>{"name", "exact.png"}));
  }
}

// ---- against the stand-in service -----------------------------------------------------------------

class AccountPageServiceTest : public AccountPageTest {
 protected:
  // GTEST_SKIP returns from here, so the rest of the set-up and the test's body are left out, but
  // TearDown still runs. It therefore does only what is harmless when the variable was never set.
  void SetUp() override {
    AccountPageTest::SetUp();
    if (!testing::standIn().skip.empty()) GTEST_SKIP() << testing::standIn().skip;
    setenv("QMERE_CA_FILE", testing::standIn().ca.c_str(), 1);
    // A tenant of its own gives each test separate accounts and a separate request log, so counts
    // and changes do not mix between tests. The token created for the user is the one the session
    // below carries.
    tenant = testing::newTenant();
    testing::control(tenant, "user",
                     {{"email", "ann@example.com"}, {"password", "old-secret"}, {"tokens", {"tok-ann"}},
                      {"first_name", "Ann"}, {"last_name", "Lee"}});
    c().settings.server = tenant;
    c().session = app::Session{"ann@example.com", "tok-ann", 1, "Ann Lee", 1};
    app::openBudget(c(), "1");
    c().store->data->user.email = "ann@example.com";
    c().store->data->user.first_name = "Ann";
    c().store->data->user.is_verified = true;
    c().store->data->user.calendar_token = "cal-1";
    app::hooks().syncTick = syncTick;
    app::hooks().applyConfirmedAction = screens::applyConfirmedAction;
    // The first sync brings the service's data set, which refills the form:
    // let it land before a test types.
    const double until = base::monotonicSeconds() + 30;
    // The frame comes before the condition is read, because the sync is driven by the frames'
    // tick. The loop gives up after 30 seconds, so a silent service cannot hang the run.
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      f.frame();
    } while ((serviceState(c()).sync.inFlight || c().syncRequested) && base::monotonicSeconds() < until);
    f.frames(2);
  }
  void TearDown() override {
    unsetenv("QMERE_CA_FILE");
    AccountPageTest::TearDown();
  }

  // Frames until the staged request's reply has been applied.
  void settle() {
    // The first frame is drawn before the busy mark is read: after accept() the action is merely
    // pending, and a loop that looked at once would see nothing to wait for. The last frame
    // redraws the page with the reply applied, so the next click uses current places.
    const double until = base::monotonicSeconds() + 30;
    f.frame();
    while (c().accountBusy && base::monotonicSeconds() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      f.frame();
    }
    EXPECT_FALSE(c().accountBusy) << "no reply";
    f.frame();
  }
  // Accepts the confirm box that is open.
  void accept() {
    // Stands in for pressing the accept button: it closes the window and leaves the action's id
    // for a later frame to carry out, so settle() has to follow. The ASSERT ends this helper, not
    // the test.
    ASSERT_TRUE(c().confirm.window && c().confirm.window->open);
    c().confirm.window->open = false;
    c().pendingConfirmAction = c().confirm.actionId;
  }
  // What the service itself holds, to set beside the program's own copy. The old address keeps
  // finding the account after the email card is used, since the new one is held as pending.
  base::Json held() { return testing::control(tenant, "account", {{"email", "ann@example.com"}}); }

  std::string tenant;
};

TEST_F(AccountPageServiceTest, EveryCardsRequestIsCarriedOutByTheService) {
  form().firstName = " Anna ";
  form().lastName = "Lind";
  click("ac-savename");
  settle();
  EXPECT_EQ(held()["first_name"], "Anna");
  EXPECT_EQ(c().store->data->user.first_name, "Anna");
  EXPECT_EQ(form().firstName, "Anna");  // refilled from the fresh profile
  EXPECT_TRUE(hasToast(c(), "Your name has been saved."));

  form().email = "ann.new@example.com";
  click("ac-saveemail");
  settle();
  EXPECT_EQ(held()["pending_email"], "ann.new@example.com");
  EXPECT_EQ(c().store->data->user.pending_email, "ann.new@example.com");

  form().currentPassword = "wrong";
  form().newPassword = form().newPasswordAgain = "new-secret";
  click("ac-savepw");
  settle();
  EXPECT_TRUE(hasToast(c(), "The current password is not right."));
  EXPECT_EQ(form().newPassword, "new-secret");  // a failed change keeps the fields
  // Just the current password is typed again; the two new ones are still in the form from the
  // refused attempt.
  form().currentPassword = "old-secret";
  click("ac-savepw");
  settle();
  EXPECT_EQ(held()["password"], "new-secret");
  EXPECT_EQ(form().currentPassword, "");
  EXPECT_EQ(form().newPassword, "");

  // The feed: a new address after the confirm box, then off after it.
  click("cs-regen");
  accept();
  settle();
  // Read from the service instead of a fixed value, as the service makes the new token; the
  // program's copy must then match it.
  const std::string fresh = held()["calendar_token"];
  EXPECT_NE(fresh, "cal-1");
  EXPECT_EQ(c().store->data->user.calendar_token, fresh);
  c().confirm.actionId.clear();
  click("cs-feed");
  EXPECT_EQ(c().confirm.actionId, "calsync-off");
  accept();
  settle();
  EXPECT_TRUE(held()["calendar_token"].is_null());
  EXPECT_EQ(c().store->data->user.calendar_token, "");
  // Turning the feed on again asks nothing, so settle() follows the click without accept().
  click("cs-feed");
  settle();
  EXPECT_FALSE(held()["calendar_token"].is_null());

  // Two-factor: set up, enable with the code, disable.
  click("ac-2fa-setup");
  settle();
  ASSERT_TRUE(form().twoFactorSetupOpen);
  EXPECT_TRUE(c().twoFactorUri.starts_with("otpauth://totp/"));
  EXPECT_NE(c().twoFactorUri.find(c().twoFactorSecret), std::string::npos);
  form().twoFactorCode = " 123456";
  click("ac-2fa-verify");
  settle();
  EXPECT_TRUE(held()["two_factor"]);
  EXPECT_TRUE(c().store->data->user.two_factor_enabled);
  EXPECT_FALSE(form().twoFactorSetupOpen);
  // A wrong code must leave two-factor on in the service, which the following checks confirm
  // before the right code turns it off.
  form().twoFactorCode = "000000";
  click("ac-2fa-disable");
  settle();
  EXPECT_TRUE(held()["two_factor"]);
  EXPECT_TRUE(hasToast(c(), "That code is not right; try the newest one."));
  form().twoFactorCode = "123456";
  click("ac-2fa-disable");
  settle();
  EXPECT_FALSE(held()["two_factor"]);

  // Deletion, after the confirm box.
  form().deleteConfirmation = "DELETE";
  click("ac-delete-btn");
  accept();
  settle();
  EXPECT_FALSE(held()["exists"]);
  EXPECT_FALSE(app::isSignedIn(c()));
}

TEST_F(AccountPageServiceTest, ThePictureOfTwoMegabytesArrivesWholeAndOneByteMoreIsNeverSent) {
  app::testing::TempFolder dir;
  std::string bytes(kMaxAvatarBytes, '\0');
  // i * 131 alone repeats after 256 bytes. i / 7 grows by 36 or 37 over that distance, so two
  // neighbouring 256-byte blocks differ and swapping them would change the hash.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 7) & 0xff);
  base::writeFile(dir.path + "/big.png", bytes);
  base::writeFile(dir.path + "/over.png", bytes + "x");
  uploadAvatar(c(), dir.path + "/over.png");
  // The refusal happens within the call, with nothing staged, so there is no reply to wait for.
  EXPECT_FALSE(c().accountBusy);
  uploadAvatar(c(), dir.path + "/big.png");
  settle();
  const base::Json account = held();
  EXPECT_EQ(account["avatar_size"], kMaxAvatarBytes);
  EXPECT_EQ(account["avatar_sha256"], testing::toHex(codecs::sha256(base::asBytes(bytes))));
  EXPECT_EQ(account["avatar_name"], "big.png");
  // Each matching log entry adds one. Both files were offered, so a count of 1, together with the
  // name and hash above, shows that the larger one never left.
  int uploads = 0;
  for (const base::Json& entry : testing::requestLog(tenant)) uploads += entry["path"] == "/api/v1/me/avatar/upload";
  EXPECT_EQ(uploads, 1);
  EXPECT_FALSE(c().store->data->user.avatar.empty());
  // The button that removes the picture needs a frame drawn with the new picture before it can be
  // clicked.
  f.frame();
  click("ac-photo-rm");
  settle();
  EXPECT_TRUE(held()["avatar_size"].is_null());
  EXPECT_TRUE(c().store->data->user.avatar.empty());
}

}  // namespace
}  // namespace qm::screens
