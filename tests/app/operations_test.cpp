// The shared operations on a headless context: text, colours, labels,
// navigation, toasts, the owner's name and the welcome page.
#include <gtest/gtest.h>

#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/utf8.h"
#include "platform/theme.h"
#include "ui/interaction.h"

namespace qm::app {
namespace {

using budget::initDate;

// Calls the shared operations directly on a headless context and reads the results back from
// return values and the context's own fields; no frame is drawn. The fixture gives each test its
// own temporary folder and a context built on it, so a test may change the store, the session, the
// theme or the page without affecting the next one. Within a test state does carry over: checks
// further down often build on what the lines above left behind, so their order matters.
class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes before the context is built, so switches left by an earlier test cannot shape it.
    testing::clearSwitches();
    c = testing::headlessContext(dir.path);
  }
  // Declared before the context because members are destroyed in reverse order: the context goes
  // first, while its folder still exists.
  testing::TempFolder dir;
  AppContextPtr c;
};

TEST(Operations, FirstCharacterTakesAWholeSequence) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"anna", "A"},
      {"Zed", "Z"},
      {"7 Main", "7"},
      {"\u00e9mile", "\u00e9"},          // two bytes, left as written
      {"\u00fcber", "\u00fc"},           // not upper-cased outside a-z
      {"\U0001F600 smile", "\U0001F600"},  // four bytes
      {"{x", "{"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(firstCharacter(in), out) << in;
}

TEST_F(OperationsTest, ElideTextKeepsWholeCharacters) {
  const double size = 14;
  // Limits are taken from measured strings rather than fixed numbers, so the expectations hold
  // whatever the font's advances are.
  auto width = [&](const char* s) { return measureTextWeighted(*c, s, size, 400); };
  EXPECT_EQ(elideText(*c, "Groceries", width("Groceries"), size, 400), "Groceries");
  // An exact fit counts as fitting: the limit is the width of the shortened text itself.
  EXPECT_EQ(elideText(*c, "Groceries", width("Groce\u2026"), size, 400), "Groce\u2026");
  // A hundredth less than the next longer candidate needs, so one more letter has to go.
  EXPECT_EQ(elideText(*c, "Groceries", width("Grocer\u2026") - 0.01, size, 400), "Groce\u2026");
  // With no room for a letter and the ellipsis the result is empty, not a lone ellipsis or an
  // overflowing one.
  EXPECT_EQ(elideText(*c, "Groceries", 1, size, 400), "");
  EXPECT_EQ(elideText(*c, "G", 0.5, size, 400), "");
  // Two-byte characters: the cut never splits one.
  const std::string text = "caf\u00e9\u00e9\u00e9";
  // Every width tried is below that of the full text, so each result is either shortened or empty.
  for (double w = 1; w < width(text.c_str()); w += 1.5) {
    const std::string out = elideText(*c, text, w, size, 400);
    // The ellipsis takes three bytes in UTF-8, so a shortened result has at least three; cutting
    // them off below leaves the part kept from the text.
    EXPECT_TRUE(out.empty() || out.size() >= 3) << w;
    if (!out.empty()) {
      const std::string head = out.substr(0, out.size() - 3);
      EXPECT_EQ(text.compare(0, head.size(), head), 0);
      EXPECT_TRUE(base::isValidUtf8(head)) << head;
      EXPECT_LE(measureTextWeighted(*c, out, size, 400), w);
    }
  }
  // A heavier weight measures with its own face.
  EXPECT_NE(elideText(*c, "Groceries and more", width("Groceries a\u2026"), size, 700),
            elideText(*c, "Groceries and more", width("Groceries a\u2026"), size, 400));
}

TEST_F(OperationsTest, ColourFromHex) {
  const Color fallback{0.1f, 0.2f, 0.3f, 1};
  EXPECT_EQ(colorFromHex("#12ab3F", fallback), platform::rgb(0x12ab3f, 1));
  // In turn: no hash, five digits, a letter beyond f, seven digits, and nothing. Each must give
  // the whole fallback, never a partly read colour.
  for (const char* bad : {"12ab3F", "#12ab3", "#12ab3g", "#12ab3F0", ""})
    EXPECT_EQ(colorFromHex(bad, fallback), fallback) << bad;
}

TEST_F(OperationsTest, BalanceColourThresholds) {
  const auto& t = c->ui->theme;
  // The balance is judged as rounded to cents: -0.004 counts as 0.00 and keeps the text colour,
  // while -0.005 counts as -0.01 and turns to danger. The last argument is the level below which a
  // balance that is not negative gets the warning colour; reaching it exactly is enough to avoid
  // that.
  EXPECT_EQ(balanceColor(*c, -0.004, 0), t.text);
  EXPECT_EQ(balanceColor(*c, -0.005, 0), t.danger);
  EXPECT_EQ(balanceColor(*c, 50, 100), t.warning);
  EXPECT_EQ(balanceColor(*c, 100, 100), t.text);
  EXPECT_EQ(balanceColor(*c, 99.996, 100), t.text);  // shows as $100.00
  EXPECT_EQ(balanceColor(*c, 99.99, 100), t.warning);
}

TEST_F(OperationsTest, CategoryColoursFollowTheDarkPalette) {
  auto& cats = c->store->data->categories;
  ASSERT_FALSE(cats.empty());
  cats[0].name = "Alpha";
  cats[0].color = "#AD6351";
  cats[1].name = "Beta";
  cats[1].color = "#123456";
  EXPECT_EQ(categoryColor(*c, "Alpha"), platform::rgb(0xad6351, 1));
  EXPECT_EQ(categoryColor(*c, ""), c->ui->theme.textSecondary);
  c->settings.themeMode = 1;
  applyTheme(*c, true);
  // The same stored hex now gives entry 1 of the dark theme's palette, because #AD6351 is a colour
  // with a dark counterpart. Beta's #123456 has none and is used as stored.
  EXPECT_EQ(categoryColor(*c, "Alpha"), c->ui->theme.categoryPalette[1]);
  EXPECT_EQ(categoryColor(*c, "Beta"), platform::rgb(0x123456, 1));
}

TEST_F(OperationsTest, Labels) {
  EXPECT_EQ(tabName(0), "Calendar");
  EXPECT_EQ(tabName(6), "Welcome");
  // The first index past the end and a negative one both give empty text.
  EXPECT_EQ(tabName(7), "");
  EXPECT_EQ(tabName(-1), "");
  EXPECT_EQ(viewName(1), "week");
  EXPECT_EQ(viewName(3), "");
  c->shownYear = 2025;
  c->shownMonth = 12;
  EXPECT_EQ(monthTitle(*c), "December 2025");
  // Id 0 stands for all accounts together rather than for one in the store.
  EXPECT_EQ(accountLabel(*c, 0), "All accounts");
  const auto& acc = c->store->data->accounts.at(0);
  EXPECT_EQ(accountLabel(*c, acc.id), acc.name);
}

TEST_F(OperationsTest, SteppingTheViews) {
  struct Case {
    std::uint8_t view;
    budget::Date focus;
    std::int64_t n;
    budget::Date expectedFocus;
  };
  // View 0 steps by months, 1 by weeks and 2 by days. A month step keeps the day where it can and
  // otherwise takes the month's last one: 31 January becomes 28 February in 2025 and 29 February
  // in 2024. Three months back from March 2025 crosses into 2024.
  const Case cases[] = {
      {0, initDate(2025, 1, 31), 1, initDate(2025, 2, 28)},
      {0, initDate(2024, 1, 31), 1, initDate(2024, 2, 29)},
      {0, initDate(2025, 3, 15), -3, initDate(2024, 12, 15)},
      {1, initDate(2025, 3, 3), -1, initDate(2025, 2, 24)},
      {2, initDate(2025, 12, 31), 1, initDate(2026, 1, 1)},
  };
  for (const auto& k : cases) {
    c->view = k.view;
    goToDate(*c, k.focus);
    // Set after goToDate, so the check below speaks for stepView alone.
    c->selection.set = true;
    stepView(*c, k.n);
    EXPECT_EQ(c->focusDate, k.expectedFocus) << int(k.view) << " " << budget::toIso(k.focus);
    EXPECT_EQ(c->shownYear, k.expectedFocus.year);
    EXPECT_EQ(c->shownMonth, k.expectedFocus.month);
    EXPECT_TRUE(c->selection.set);  // navigation keeps the selection
  }
}

TEST_F(OperationsTest, ToastsRunOnTheUiClock) {
  // With the clock at 10, a success toast lasts 4 seconds and expires at 14; an error stays 6 and
  // expires at 16.
  c->ui->time = 10;
  toastSuccess(*c, "Saved");
  toastError(*c, "Could not");
  ASSERT_EQ(c->toasts.size(), 2u);
  EXPECT_EQ(c->toasts[0].kind, 1);
  EXPECT_DOUBLE_EQ(c->toasts[0].expiry, 14);
  EXPECT_EQ(c->toasts[1].kind, 2);
  EXPECT_DOUBLE_EQ(c->toasts[1].expiry, 16);
}

TEST_F(OperationsTest, TourTargetsOnlyWhileATourRuns) {
  // Without a running tour the rectangle is dropped, so the map stays empty.
  registerTourTarget(*c, "add", Rect{1, 2, 3, 4});
  EXPECT_TRUE(c->tourTargets.empty());
  c->page = pageHelp;
  startTour(*c);
  EXPECT_EQ(c->page, pageCalendar);
  EXPECT_TRUE(pageJustOpened(*c, pageCalendar));
  registerTourTarget(*c, "add", Rect{1, 2, 3, 4});
  // Registering a name again replaces its rectangle, so the latest position counts.
  registerTourTarget(*c, "add", Rect{5, 6, 7, 8});
  EXPECT_EQ(c->tourTargets.at("add"), (Rect{5, 6, 7, 8}));
}

TEST_F(OperationsTest, SwitchPageKeepsTheReturnPageThroughSideTrips) {
  ui::UiContext& u = *c->ui;
  const ui::Id popup = 77;
  c->page = pageCalendar;
  // Calendar -> Help -> Account -> Search: the return page is the calendar all along.
  struct Step {
    int to;
    std::uint8_t returnPage;
  };
  // Leaving Help or Account does not change the return page; leaving any other page used here
  // does. So Search to Reports records Search, Reports to Help records Reports, and Help to
  // Calendar still holds Reports.
  const Step steps[] = {{pageHelp, pageCalendar}, {pageAccount, pageCalendar}, {pageSearch, pageCalendar},
                        {pageReports, pageSearch}, {pageHelp, pageReports}, {pageCalendar, pageReports}};
  c->frameCounter = 9;
  for (const Step& s : steps) {
    // Each switch closes the popup and zeroes the counter, so both are set up anew for every step.
    ui::openPopup(u, popup, Rect{0, 0, 10, 10});
    c->frameCounter = 9;
    c->redrawRequested = false;
    switchPage(*c, s.to);
    EXPECT_EQ(c->page, s.to);
    EXPECT_EQ(c->returnPage, s.returnPage) << s.to;
    EXPECT_EQ(c->frameCounter, 0);
    EXPECT_TRUE(c->redrawRequested);
    EXPECT_FALSE(ui::isPopupOpen(u, popup));
  }
  // The current page again: nothing at all, the popup stays open.
  ui::openPopup(u, popup, Rect{0, 0, 10, 10});
  c->frameCounter = 5;
  c->redrawRequested = false;
  switchPage(*c, pageCalendar);
  EXPECT_EQ(c->frameCounter, 5);
  EXPECT_FALSE(c->redrawRequested);
  EXPECT_EQ(c->returnPage, pageReports);
  EXPECT_TRUE(ui::isPopupOpen(u, popup));
}

TEST_F(OperationsTest, OwnerNameAndInitials) {
  auto& user = c->store->data->user;
  EXPECT_EQ(budgetDisplayName(*c), "Local budget");
  // With neither a name nor an address the initial falls back to Q.
  EXPECT_EQ(userInitials(*c), "Q");
  c->session.email = "zoe@example.test";
  EXPECT_EQ(budgetDisplayName(*c), "zoe@example.test");
  EXPECT_EQ(userInitials(*c), "Z");
  user.first_name = "  Ann\t";
  // Surrounding blanks and tabs are trimmed, and a name takes precedence over the session's
  // address.
  EXPECT_EQ(budgetDisplayName(*c), "Ann");
  user.last_name = "lee";
  EXPECT_EQ(budgetDisplayName(*c), "Ann lee");
  EXPECT_EQ(userInitials(*c), "AL");
  user.first_name = "";
  EXPECT_EQ(userInitials(*c), "L");
  // The initial is the whole two-byte letter, not its first byte.
  user.first_name = "\u00c9lise";
  EXPECT_EQ(userInitials(*c), "\u00c9L");
}

TEST_F(OperationsTest, WelcomePageRemembersWhereTheUserCameFrom) {
  c->page = pageCalendar;
  EXPECT_EQ(openWelcome(*c, 1), pageCalendar);
  EXPECT_EQ(c->returnPage, pageCalendar);
  EXPECT_EQ(c->welcomeForm.focusField, "wl-email");
  // Help is a side trip here too: the return page set before it survives opening the welcome page.
  c->page = pageHelp;
  c->returnPage = pageReports;
  openWelcome(*c, 0);
  EXPECT_EQ(c->returnPage, pageReports);
  EXPECT_EQ(c->page, pageWelcome);
  c->welcomeForm.email = "ann@example.test";
  // The address is kept, so the focus skips to the password field.
  resetWelcomeForm(*c, 1, true);
  EXPECT_EQ(c->welcomeForm.focusField, "wl-pw");
  // Without keeping, the address is cleared, and screen 4 starts in its code field.
  resetWelcomeForm(*c, 4, false);
  EXPECT_EQ(c->welcomeForm.email, "");
  EXPECT_EQ(c->welcomeForm.focusField, "wl-code");
  // Signed in but not verified: the verification screen with the session's address.
  c->session = Session{"bo@example.test", "tok", 3, "Bo", 0};
  c->store->data->user.is_verified = false;
  // Screen 1 is asked for, but the unverified session overrides it with screen 5.
  openWelcome(*c, 1);
  EXPECT_EQ(c->welcomeForm.screen, 5);
  EXPECT_EQ(c->welcomeForm.email, "bo@example.test");
}

TEST_F(OperationsTest, SyncTooltipByState) {
  c->syncState = syncLocalOnly;
  EXPECT_EQ(syncStatusText(*c),
            "The budget is kept on this device only. Sign in to keep it on quillmere.app and on your other devices.");
  c->syncState = syncSynced;
  // Pending changes take precedence over the synced state in the text.
  c->syncPending = true;
  EXPECT_EQ(syncStatusText(*c), "Changes made here are sent when there is a connection. Click to sync now.");
  c->syncState = syncProblem;
  c->syncError = "timed out";
  EXPECT_EQ(syncStatusText(*c), "The last sync failed: timed out. Click to try again.");
  // A state outside the known ones reads like a problem, with the stored error.
  c->syncState = 9;
  EXPECT_EQ(syncStatusText(*c), "The last sync failed: timed out. Click to try again.");
}

TEST_F(OperationsTest, AccountRequestsQueueInOrder) {
  postAccountRequest(*c, 1, {{"email", "a"}, {"password", "b"}});
  postAccountRequest(*c, 2, {{"email", "c"}});
  EXPECT_TRUE(c->accountBusy);
  // This holds the kind of the latest request, while the queue keeps both, oldest first, with
  // their fields in the order given.
  EXPECT_EQ(c->accountRequestKind, 2);
  ASSERT_EQ(c->accountRequests.size(), 2u);
  EXPECT_EQ(c->accountRequests[0].kind, 1);
  EXPECT_EQ(c->accountRequests[0].fields[1].first, "password");
  EXPECT_EQ(c->accountRequests[1].kind, 2);
}

}  // namespace
}  // namespace qm::app
