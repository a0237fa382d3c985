// Account replies applied on the UI thread, the budget chosen at sign-in, the
// merge and removal of the budget kept on this device, and the account calls
// answered by the stand-in service.
#include "service/account.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "base/files.h"
#include "budget/store.h"
#include "service/support/device.h"
#include "service/support/standin.h"
#include "service/sync.h"

namespace qm::service {
namespace {

using app::AppContextPtr;
using base::Json;
using testing::control;
using testing::oneOff;
using testing::requestLog;

// Builds an answer as the service would give it. A status of 0 means the usual one, 200 for a
// success and 400 for a refusal; pass a status only where the code under test looks at another,
// such as 401.
ApiReply reply(ApiEndpoint ep, bool ok, Json json = Json::object(), std::string code = {},
               std::string message = {}, std::int64_t status = 0) {
  ApiReply r;
  r.kind = rkAccount;
  r.endpoint = ep;
  r.result.ok = ok;
  r.result.status = status ? status : (ok ? 200 : 400);
  r.result.code = std::move(code);
  r.result.message = std::move(message);
  r.result.json = std::move(json);
  return r;
}

// A call that never reached the service: it has no status, code or JSON, only the offline mark and
// the connection's error text.
ApiReply offline(ApiEndpoint ep) {
  ApiReply r;
  r.kind = rkAccount;
  r.endpoint = ep;
  r.result.offline = true;
  r.result.message = "Could not connect to 127.3.2.1.";
  return r;
}

Json profile(std::int64_t id, const std::string& email, bool verified) {
  return Json{{"id", id},          {"email", email},       {"display_name", "Ann Lee"}, {"first_name", "Ann"},
              {"last_name", "Lee"}, {"is_verified", verified}, {"two_factor_enabled", false},
              {"calendar_token", "cal-tok"}, {"theme_preference", "dark"}};
}

// The token is made from the account number, so account 7 gets "tok-7" and a test can tell whose
// session is open.
ApiReply signedIn(ApiEndpoint ep, std::int64_t id, bool verified, const std::string& email = "ann@example.com") {
  return reply(ep, true, Json{{"token", "tok-" + std::to_string(id)}, {"user", profile(id, email, verified)}});
}

// Matches the whole text; use toastStartingWith where the end of the toast is an error text that
// the test cannot know.
bool hasToast(const app::AppContext& c, const std::string& text) {
  for (const app::Toast& t : c.toasts)
    if (t.text == text) return true;
  return false;
}

// Returns the first match in full, or an empty string when there is none, so comparing with ""
// tests for presence as well as absence.
std::string toastStartingWith(const app::AppContext& c, const std::string& lead) {
  for (const app::Toast& t : c.toasts)
    if (t.text.starts_with(lead)) return t.text;
  return {};
}

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testing::clearSwitches();
    c = app::testing::headlessContext(folder.path);
  }
  // The write failure is set through a free function and outlives the fixture. Clearing it here
  // keeps a test that stops early at an ASSERT from making the saves of later tests fail.
  void TearDown() override { base::failSyncedWritesUnderForTesting(""); }

  std::string budgetFolder(const std::string& name) const { return app::budgetFilePath(folder.path, name); }
  // Looks for the data file and not just the folder, since a folder alone does not show that a
  // budget was saved.
  bool budgetOnDisk(const std::string& name) const {
    return base::fileExists(base::joinPath(budgetFolder(name), "data.json"));
  }
  // The budget kept on this device, with transactions and a balance anchor
  // the user made and a demonstration transaction.
  void fillLocal(int transactions) {
    // Amounts run -10, -11 and so on. With the sample added below, fillLocal(2) leaves three
    // transactions, of which two are the user's; the counts expected in the tests depend on this.
    for (int i = 0; i < transactions; ++i) ASSERT_TRUE(budget::addTransaction(*c->store, oneOff("Bill " + std::to_string(i), -10 - i)).ok);
    addDemo();
    budget::setBalanceOn(*c->store, budget::initDate(2026, 3, 1), 1200, 0);
    app::saveBudget(*c);
    // Follows saveBudget so that the files are on disk before a test reads them or signs in over
    // them.
    app::savePendingBudget(*c);
  }
  // A reply answers a request that is on its way: the staged ones are sent
  // first, as the sync tick does.
  void apply(const ApiReply& r) {
    // Moves the count of staged requests to those in flight before the reply comes in. A test that
    // applies a reply without staging anything adds 0 here, which is how most of these tests work.
    c->accountInFlight += int(c->accountRequests.size());
    c->accountRequests.clear();
    applyAccountReply(*c, r);
    app::savePendingBudget(*c);  // as the main loop does once the next frame is drawn
  }
  // A transaction of the sample budget (the store's changes never make one).
  void addDemo() {
    ASSERT_TRUE(budget::addTransaction(*c->store, oneOff("Sample", -5)).ok);
    // The flag is set straight on the stored transaction just added, which is the last one, and
    // saved afterwards so that the budget on disk carries it too.
    c->store->data->transactions.back().is_demo = true;
    app::saveBudget(*c);
  }

  app::testing::TempFolder folder;
  AppContextPtr c;
};

// ---- the reply fields and the welcome form ------------------------------------------

TEST_F(AccountTest, EveryReplyEndsTheWaitAndSaysWhatItWas) {
  // Staging a real request first gives the reply a wait to end. The old error and notice are
  // planted to show that a reply clears what an earlier one left.
  app::postAccountRequest(*c, epForgotPassword, {{"email", "a@example.com"}});
  c->welcomeForm.error = "old";
  c->welcomeForm.notice = "old";
  apply(reply(epForgotPassword, true, Json{{"message", "A link is on its way."}}));
  EXPECT_FALSE(c->accountBusy);
  EXPECT_EQ(c->accountRequestKind, 0);
  EXPECT_EQ(c->lastReplyEndpoint, epForgotPassword);
  EXPECT_TRUE(c->lastReplyOk);
  EXPECT_EQ(c->lastReplyMessage, "A link is on its way.");
  EXPECT_EQ(c->welcomeForm.error, "");
  EXPECT_TRUE(c->serverReachable);
  EXPECT_TRUE(c->redrawRequested);

  // The offline text goes to the error field with a lead naming the service, and the message field
  // stays empty. The welcome form shows the same error, and the notice of the reply before is
  // gone.
  apply(offline(epLogin));
  EXPECT_FALSE(c->lastReplyOk);
  EXPECT_FALSE(c->serverReachable);
  EXPECT_EQ(c->lastReplyMessage, "");
  EXPECT_EQ(c->lastReplyError, "No connection to quillmere.app: Could not connect to 127.3.2.1.");
  EXPECT_EQ(c->welcomeForm.error, c->lastReplyError);
  EXPECT_EQ(c->welcomeForm.notice, "");
}

// What a reply that is not a sign-in does to the form and the toasts.
TEST_F(AccountTest, RepliesByEndpoint) {
  // One reply and what it should leave behind. The texts are compared exactly, so an empty string
  // claims that nothing is shown in that place, not that the test does not care.
  struct Case {
    const char* name;
    ApiReply r;
    int screenBefore;
    int screen;            // expected afterwards
    const char* error;     // welcome form
    const char* notice;
    const char* toast;     // "" for none
    const char* focus;
  };
  const Json withMessage{{"message", "Done."}};
  // The code two_factor_required appears twice on purpose. As the answer to the password it moves
  // the form from screen 1 to 4 without an error; as the answer to a code it stays on 4 and shows
  // the message. Endpoint 0 does nothing visible even with a message, and a success without a
  // message raises no toast.
  const Case cases[] = {
      {"forgot ok", reply(epForgotPassword, true, withMessage), 3, 1, "", "Done.", "", "wl-pw"},
      {"forgot refused", reply(epForgotPassword, false, {}, "", "Too many attempts."), 3, 3, "Too many attempts.", "", "", ""},
      {"resend ok", reply(epResendVerification, true, withMessage), 5, 5, "", "Done.", "", ""},
      {"resend refused", reply(epResendVerification, false, {}, "", "No."), 5, 5, "No.", "", "", ""},
      {"sign-in refused", reply(epLogin, false, {}, "invalid_credentials", "Wrong password."), 1, 1, "Wrong password.", "", "", ""},
      {"sign-in asks a code", reply(epLogin, false, {}, "two_factor_required", "Enter the code."), 1, 4, "", "", "", "wl-code"},
      {"code refused", reply(epLoginCode, false, {}, "two_factor_required", "That code is not right."), 4, 4,
       "That code is not right.", "", "", ""},
      {"sign-up refused", reply(epSignup, false, {}, "email_taken", "Taken."), 2, 2, "Taken.", "", "", ""},
      {"password ok", reply(epPassword, true, Json{{"message", "Password changed."}}), 0, 0, "", "", "Password changed.", ""},
      {"password ok, no message", reply(epPassword, true), 0, 0, "", "", "", ""},
      {"theme refused", reply(epTheme, false, {}, "", "No theme."), 0, 0, "", "", "No theme.", ""},
      {"delete refused", reply(epDeleteAccount, false, {}, "", "Not now."), 0, 0, "", "", "Not now.", ""},
      {"me refused", reply(epMe, false, {}, "", "Server trouble."), 5, 5, "Server trouble.", "", "", ""},
      {"profile ok", reply(epProfile, true, Json{{"message", "Saved."}}), 0, 0, "", "", "Saved.", ""},
      {"calendar token refused", reply(epCalendarToken, false, {}, "", "No token."), 0, 0, "", "", "No token.", ""},
      {"none", reply(0, true, withMessage), 0, 0, "", "", "", ""},
  };
  // All cases run on one context, so toasts and form are put back before each; otherwise a toast
  // of one case would be counted in the next.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->toasts.clear();
    app::resetWelcomeForm(*c, k.screenBefore, false);
    c->welcomeForm.email = "kept@example.com";
    // Typed values are planted to see which survive: the email is kept in each case, while the
    // code must be emptied when the form first asks for one.
    c->welcomeForm.code = "654321";
    c->welcomeForm.lastCode = "654321";
    c->welcomeForm.focusField.clear();
    apply(k.r);
    EXPECT_EQ(c->welcomeForm.screen, k.screen);
    EXPECT_EQ(c->welcomeForm.error, k.error);
    EXPECT_EQ(c->welcomeForm.notice, k.notice);
    EXPECT_EQ(c->welcomeForm.focusField, k.focus);
    EXPECT_EQ(c->welcomeForm.email, "kept@example.com");
    // Only the password's answer that leads to the code screen gets here. Both code fields must be
    // empty, because a leftover lastCode equal to the new code would keep it from being sent by
    // itself.
    if (k.r.endpoint == epLogin && !k.r.result.ok && k.screen == 4) {
      EXPECT_EQ(c->welcomeForm.code, "");
      EXPECT_EQ(c->welcomeForm.lastCode, "");
      EXPECT_TRUE(c->twoFactorRequired);
    }
    if (*k.toast) {
      ASSERT_EQ(c->toasts.size(), 1u);
      EXPECT_EQ(c->toasts[0].text, k.toast);
      // Kind 1 goes with a successful reply and kind 2 with a refused one.
      EXPECT_EQ(c->toasts[0].kind, k.r.result.ok ? 1 : 2);
    } else {
      EXPECT_TRUE(c->toasts.empty());
    }
    EXPECT_FALSE(app::isSignedIn(*c));
  }
}

// The secret is replaced only by a set-up that succeeds. An unrelated success and a refused set-up
// both leave it, so the user can still finish with the one on screen.
TEST_F(AccountTest, TwoFactorSetUpKeepsItsSecretUntilTheNextOne) {
  apply(reply(epTwoFactorSetup, true, Json{{"secret", "JBSWY3DP"}, {"uri", "otpauth://totp/x?secret=JBSWY3DP"}}));
  EXPECT_EQ(c->twoFactorSecret, "JBSWY3DP");
  EXPECT_EQ(c->twoFactorUri, "otpauth://totp/x?secret=JBSWY3DP");
  apply(reply(epPassword, true));
  EXPECT_EQ(c->twoFactorSecret, "JBSWY3DP");
  apply(reply(epTwoFactorSetup, false, {}, "", "No."));
  EXPECT_EQ(c->twoFactorSecret, "JBSWY3DP");
  EXPECT_EQ(toastStartingWith(*c, "No."), "No.");
}

// A sign-in answer without a positive account number or without a token is
// not a sign-in: accounts would share budgets/0.
TEST_F(AccountTest, ASignInAnswerWithoutAnAccountNumberOrTokenIsRefused) {
  // Each answer lacks one thing: the number is absent, zero, negative, a string or a fraction, the
  // token is absent or empty, or there is no user at all. The string "7" must not be converted to
  // a number, nor 7.5 cut down to 7.
  const Json cases[] = {
      Json{{"token", "t"}, {"user", Json{{"email", "a@example.com"}, {"is_verified", true}}}},
      Json{{"token", "t"}, {"user", Json{{"id", 0}, {"email", "a@example.com"}}}},
      Json{{"token", "t"}, {"user", Json{{"id", -4}, {"email", "a@example.com"}}}},
      Json{{"token", "t"}, {"user", Json{{"id", "7"}, {"email", "a@example.com"}}}},
      Json{{"token", "t"}, {"user", Json{{"id", 7.5}, {"email", "a@example.com"}}}},
      Json{{"user", profile(7, "a@example.com", true)}},
      Json{{"token", ""}, {"user", profile(7, "a@example.com", true)}},
      Json{{"token", "t"}},
  };
  // The rule holds for all three ways in, so every answer is tried with each. No pass signs in, so
  // none needs a sign-out after it; the checks for the session file and for budgets/0 would show a
  // slip in any earlier pass too.
  for (ApiEndpoint ep : {epLogin, epSignup, epLoginCode}) {
    for (const Json& answer : cases) {
      SCOPED_TRACE(base::dumpJson(answer));
      app::resetWelcomeForm(*c, 1, false);
      apply(reply(ep, true, answer));
      EXPECT_FALSE(c->lastReplyOk);
      // The 200 in the text is the status that reply() gives a success: the service said yes, but
      // the answer is treated as a failure.
      EXPECT_EQ(c->welcomeForm.error, "The answer from quillmere.app was not understood (200).");
      EXPECT_EQ(c->welcomeForm.screen, 1);
      EXPECT_FALSE(app::isSignedIn(*c));
      EXPECT_FALSE(base::fileExists(base::joinPath(folder.path, "session.json")));
      EXPECT_FALSE(base::fileExists(budgetFolder("0")));
      EXPECT_EQ(c->budgetName, "local");
    }
  }
}

// ---- signing in: which budget opens ---------------------------------------------------------

TEST_F(AccountTest, AVerifiedSignInSavesTheSessionOpensTheAccountsBudgetAndGoesToTheCalendar) {
  c->page = app::pageWelcome;
  app::resetWelcomeForm(*c, 1, false);
  apply(signedIn(epLogin, 7, true));
  EXPECT_EQ(c->session.user_id, 7);
  EXPECT_EQ(c->session.token, "tok-7");
  EXPECT_EQ(c->session.email, "ann@example.com");
  EXPECT_EQ(c->session.display_name, "Ann Lee");
  // 1.6e9 seconds after 1970 falls in September 2020, so a stamp left at zero or taken from the
  // time since start-up fails.
  EXPECT_GT(c->session.signed_in_at, 1.6e9);
  // Reads the session back from the folder, so this covers what the next start would find and not
  // just the one in memory.
  EXPECT_EQ(app::loadSession(folder.path), c->session);
  struct stat st{};
  ASSERT_EQ(::stat(base::joinPath(folder.path, "session.json").c_str(), &st), 0);
  // The mask keeps the permission bits alone. The file holds the token, so only its owner may read
  // or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(c->budgetName, "7");
  EXPECT_TRUE(budgetOnDisk("7"));
  const budget::User& u = c->store->data->user;
  EXPECT_EQ(u.first_name, "Ann");
  EXPECT_EQ(u.calendar_token, "cal-tok");
  EXPECT_EQ(u.theme_preference, "dark");
  EXPECT_TRUE(u.is_verified);
  // The profile is journaled, so the service hears of it too.
  ASSERT_FALSE(c->store->journal.empty());
  EXPECT_EQ(c->store->journal.back().entity, budget::EntityKind::Prefs);
  EXPECT_EQ(c->syncState, app::syncSynced);
  EXPECT_EQ(c->page, app::pageCalendar);
  EXPECT_EQ(c->frameCounter, 0);
  EXPECT_TRUE(c->syncRequested);
  EXPECT_TRUE(hasToast(*c, "Signed in as ann@example.com"));
  EXPECT_EQ(c->welcomeForm.screen, 0);
  EXPECT_FALSE(c->mergeQuestion.windowState->open);
}

TEST_F(AccountTest, AnUnverifiedSignUpLandsOnTheVerifyScreenWithTheNoticeTheMailCalls) {
  for (const bool sent : {true, false}) {
    SCOPED_TRACE(sent);
    c->page = app::pageWelcome;
    // Each pass uses an account number of its own. With the same one, the second sign-up would
    // find the folder of the first already there, which is a different path.
    ApiReply r = signedIn(epSignup, sent ? 11 : 12, false, "new@example.com");
    (*r.result.json)["verification_sent"] = sent;
    apply(r);
    EXPECT_EQ(c->welcomeForm.screen, 5);
    EXPECT_EQ(c->welcomeForm.email, "new@example.com");
    EXPECT_EQ(c->welcomeForm.notice, sent ? "Check your inbox for the verification link."
                                          : "The verification email could not be sent yet; try Send the link again "
                                            "in a moment.");
    EXPECT_EQ(c->page, app::pageWelcome);
    EXPECT_EQ(c->syncState, app::syncVerifyEmail);
    EXPECT_FALSE(c->syncRequested);
    // Goes back to the device's budget with nobody signed in, so the second pass starts where the
    // first did.
    signOutLocally(*c);
  }
}

// The open budget belongs to account 5 and not to the device, so there is nothing to offer for
// merging. Reading budget 5 from disk at the end shows that its last change was written before the
// switch to 6.
TEST_F(AccountTest, ASignInOverAnotherAccountsBudgetOpensTheNewAccountsWithoutAnOffer) {
  apply(signedIn(epLogin, 5, true));
  ASSERT_EQ(c->budgetName, "5");
  ASSERT_TRUE(budget::addTransaction(*c->store, oneOff("Five's", -1)).ok);
  app::saveBudget(*c);
  apply(signedIn(epLogin, 6, true, "six@example.com"));
  EXPECT_EQ(c->budgetName, "6");
  EXPECT_TRUE(c->store->data->transactions.empty());
  EXPECT_FALSE(c->mergeQuestion.windowState->open);
  EXPECT_EQ(budget::openStore(budgetFolder("5"))->data->transactions.size(), 1u);
}

// The sample transaction alone does not count as the user's data. Neither a sign-in nor a sign-up
// takes the budget over then: the account's opens empty and the local folder stays.
TEST_F(AccountTest, ADeviceBudgetWithoutUserDataIsLeftWithoutAnOffer) {
  addDemo();
  for (const ApiEndpoint ep : {epLogin, epSignup}) {
    apply(signedIn(ep, ep == epLogin ? 7 : 8, true));
    EXPECT_EQ(c->budgetName, ep == epLogin ? "7" : "8");
    EXPECT_FALSE(c->mergeQuestion.windowState->open);
    EXPECT_TRUE(budgetOnDisk("local"));
    EXPECT_TRUE(c->store->data->transactions.empty());
    signOutLocally(*c);
  }
}

TEST_F(AccountTest, ASignInOverADeviceBudgetWithDataOpensTheAccountsAndAsksWithItsCounts) {
  fillLocal(3);
  apply(signedIn(epLogin, 7, true));
  EXPECT_EQ(c->budgetName, "7");
  EXPECT_TRUE(c->mergeQuestion.windowState->open);
  EXPECT_EQ(c->mergeQuestion.transactionCount, 3);  // the demonstration one is not counted
  EXPECT_EQ(c->mergeQuestion.balanceCount, 1);
  EXPECT_TRUE(budgetOnDisk("local"));
}

// A sign-up is the one case where the device's budget becomes the account's: the local folder
// disappears, no question is asked, and the sample goes along, which makes three transactions for
// fillLocal(2).
TEST_F(AccountTest, ASignUpMakesTheDeviceBudgetTheNewAccountsAndJournalsAllOfIt) {
  fillLocal(2);
  const std::string localData = budget::dataFileText(*c->store);
  apply(signedIn(epSignup, 9, false));
  EXPECT_EQ(c->budgetName, "9");
  EXPECT_FALSE(c->mergeQuestion.windowState->open);
  EXPECT_FALSE(base::fileExists(budgetFolder("local")));
  const budget::Store& s = *c->store;
  ASSERT_EQ(s.data->transactions.size(), 3u);
  for (const budget::Transaction& t : s.data->transactions) EXPECT_LT(t.id, 0);
  // The service knows nothing of a new account's transactions, so each needs a create in the
  // journal; one that lacked it would stay on this device. Three transactions must give three
  // creates.
  std::int64_t creates = 0;
  for (const budget::JournalOp& op : s.journal)
    if (op.op == budget::OpKind::Create && op.entity == budget::EntityKind::Transaction) ++creates;
  EXPECT_EQ(creates, 3);
  // What is on disk is what is open.
  const budget::StorePtr back = budget::openStore(budgetFolder("9"));
  EXPECT_EQ(budget::dataFileText(*back), budget::dataFileText(s));
  EXPECT_EQ(budget::journalFileText(*back), budget::journalFileText(s));
  // The open budget's name is checked in memory and again from the saved settings, since the
  // folder it named before the take-over no longer exists.
  EXPECT_EQ(c->settings.lastBudget, "9");
  EXPECT_EQ(app::loadSettings(folder.path).lastBudget, "9");
}

TEST_F(AccountTest, ASignUpWhoseAccountFolderExistsOpensItAndKeepsTheDeviceBudget) {
  fillLocal(1);
  {
    // The account's folder is written before the sign-up. The inner scope releases this store
    // first, so the sign-up opens the folder from disk with no second store on it.
    const budget::StorePtr other = budget::newStore(budgetFolder("9"));
    ASSERT_TRUE(budget::addTransaction(*other, oneOff("Already there", -3)).ok);
    budget::saveStore(*other);
  }
  apply(signedIn(epSignup, 9, true));
  EXPECT_EQ(c->budgetName, "9");
  // One transaction, and it is the one already there: the device's bill was neither added to the
  // folder nor written over it.
  ASSERT_EQ(c->store->data->transactions.size(), 1u);
  EXPECT_EQ(c->store->data->transactions[0].description, "Already there");
  EXPECT_TRUE(budgetOnDisk("local"));
  EXPECT_FALSE(c->mergeQuestion.windowState->open);
}

// A take-over that cannot be written keeps the device's budget and goes on as
// a sign-in.
TEST_F(AccountTest, ATakeOverThatCannotBeWrittenKeepsTheDeviceBudgetAndOffersTheMerge) {
  // The take-over fails at its first synced write under the account's folder. The sign-up then
  // goes the way of a sign-in: the account's budget opens empty, the local file keeps its exact
  // text, and the question counts the two bills without the sample.
  fillLocal(2);
  const std::string localText = base::readFile(base::joinPath(budgetFolder("local"), "data.json"));
  base::failSyncedWritesUnderForTesting(base::joinPath(budgetFolder("9"), ""));
  apply(signedIn(epSignup, 9, true));
  // Ends the failure before the checks, because the save at the end of the test must be able to
  // write the same folder.
  base::failSyncedWritesUnderForTesting("");
  EXPECT_EQ(c->budgetName, "9");
  EXPECT_EQ(base::readFile(base::joinPath(budgetFolder("local"), "data.json")), localText);
  EXPECT_TRUE(c->store->data->transactions.empty());
  EXPECT_TRUE(c->mergeQuestion.windowState->open);
  EXPECT_EQ(c->mergeQuestion.transactionCount, 2);
  EXPECT_NE(toastStartingWith(*c, "Could not make the budget kept on this device the account's budget: "), "");
  // The account's budget saves once its folder can be written.
  app::saveBudget(*c);
  app::savePendingBudget(*c);
  EXPECT_TRUE(budgetOnDisk("9"));
}

// A damaged budget of the account opens empty with its files set aside,
// instead of ending the program at the sign-in.
TEST_F(AccountTest, ADamagedAccountBudgetOpensEmptyAndTheFirstSyncBringsIt) {
  // The damaged file must be in place before the sign-in, which is what opens the folder.
  // Afterwards it is found under a name ending in .damaged, so its content is not lost.
  base::makeDirs(budgetFolder("7"));
  app::testing::writeText(base::joinPath(budgetFolder("7"), "data.json"), "{not json");
  ASSERT_NO_THROW(apply(signedIn(epLogin, 7, true)));
  EXPECT_EQ(c->budgetName, "7");
  EXPECT_TRUE(app::isSignedIn(*c));
  EXPECT_TRUE(c->store->data->transactions.empty());
  EXPECT_TRUE(base::fileExists(base::joinPath(budgetFolder("7"), "data.json.damaged")));
  EXPECT_NE(toastStartingWith(*c, "The budget could not be read, so it is brought from your account"), "");
  EXPECT_TRUE(c->syncRequested);
}

// ---- the profile ---------------------------------------------------------------------------

TEST_F(AccountTest, AProfileVerifiedMeanwhileMovesOnOnceAndTheThemeStays) {
  apply(signedIn(epSignup, 4, false));
  ASSERT_EQ(c->welcomeForm.screen, 5);
  // Puts page, sync request and toasts back to a known state, so whatever the checks below find
  // was caused by the profile replies.
  c->page = app::pageWelcome;
  c->syncRequested = false;
  c->toasts.clear();
  Json user = profile(4, "ann@example.com", false);
  // The refresh brings another theme than the stored "dark". The check further down expects "dark"
  // to stay while the first name from the same reply is taken.
  user["theme_preference"] = "light";
  apply(reply(epMe, true, Json{{"user", user}}));
  EXPECT_EQ(c->page, app::pageWelcome);
  EXPECT_TRUE(c->toasts.empty());
  // The change from unverified to verified is what moves the page and asks for a sync. The first
  // reply was unverified and did nothing, and the last repeats the verified profile and must do
  // nothing again, or each refresh would pull the user back to the calendar.
  user["is_verified"] = true;
  user["first_name"] = "Annie";
  apply(reply(epMe, true, Json{{"user", user}}));
  EXPECT_EQ(c->page, app::pageCalendar);
  EXPECT_TRUE(c->syncRequested);
  EXPECT_EQ(c->syncState, app::syncSynced);
  EXPECT_TRUE(hasToast(*c, "Email verified: the budget now syncs with quillmere.app"));
  EXPECT_EQ(c->store->data->user.first_name, "Annie");
  EXPECT_EQ(c->store->data->user.theme_preference, "dark");  // a refresh leaves the theme alone
  EXPECT_EQ(budget::openStore(budgetFolder("4"))->data->user.first_name, "Annie");
  c->toasts.clear();
  c->syncRequested = false;
  c->page = app::pageWelcome;
  apply(reply(epMe, true, Json{{"user", user}}));
  EXPECT_EQ(c->page, app::pageWelcome);
  EXPECT_FALSE(c->syncRequested);
  EXPECT_TRUE(c->toasts.empty());
}

TEST_F(AccountTest, ARefusedSessionOnTheProfileSignsOutAndOtherCallsRefreshTheProfile) {
  apply(signedIn(epLogin, 4, true));
  // A reply to another call that carries a user refreshes the stored profile as well as raising
  // its toast.
  apply(reply(epEmail, true, Json{{"message", "Check the new address."}, {"user", [] {
                                    Json u = profile(4, "ann@example.com", true);
                                    u["pending_email"] = "new@example.com";
                                    return u;
                                  }()}}));
  EXPECT_EQ(c->store->data->user.pending_email, "new@example.com");
  EXPECT_TRUE(hasToast(*c, "Check the new address."));
  // The status is given because reply() would otherwise make this refusal a 400. An unauthorized
  // answer about the profile means that the session is over, so the app signs out and the device's
  // budget opens.
  apply(reply(epMe, false, {}, "unauthorized", "Please sign in again.", 401));
  EXPECT_FALSE(app::isSignedIn(*c));
  EXPECT_EQ(c->budgetName, "local");
  EXPECT_TRUE(hasToast(*c, "Signed out"));
}

// ---- signing out and deleting the account -----------------------------------------------------

TEST_F(AccountTest, SigningOutForgetsTheSessionAndOpensTheDeviceBudget) {
  apply(signedIn(epLogin, 7, true));
  c->page = app::pageAccount;
  // A sync still waiting belongs to the account that is leaving, so signing out must drop it; the
  // account's budget itself stays on disk.
  c->syncPending = true;
  c->welcomeForm.email = "typed@example.com";
  signOutLocally(*c);
  EXPECT_FALSE(app::isSignedIn(*c));
  EXPECT_FALSE(base::fileExists(base::joinPath(folder.path, "session.json")));
  EXPECT_EQ(c->budgetName, "local");
  EXPECT_EQ(c->syncState, app::syncLocalOnly);
  EXPECT_FALSE(c->syncPending);
  EXPECT_EQ(c->page, app::pageCalendar);
  EXPECT_EQ(c->welcomeForm.email, "");
  EXPECT_TRUE(hasToast(*c, "Signed out"));
  EXPECT_TRUE(budgetOnDisk("7"));
  // A log-out's reply signs out whatever the service said.
  apply(signedIn(epLogin, 7, true));
  // Even a 500 ends the session here, so trouble at the service cannot keep the user signed in.
  apply(reply(epLogout, false, {}, "", "Server trouble.", 500));
  EXPECT_FALSE(app::isSignedIn(*c));
}

TEST_F(AccountTest, DeletingTheAccountRemovesOnlyItsOwnBudget) {
  fillLocal(1);
  apply(signedIn(epLogin, 7, true));
  ASSERT_TRUE(budgetOnDisk("7"));
  apply(reply(epDeleteAccount, true, Json{{"message", "Deleted."}}));
  EXPECT_FALSE(app::isSignedIn(*c));
  EXPECT_FALSE(base::fileExists(base::joinPath(folder.path, "session.json")));
  EXPECT_FALSE(base::fileExists(budgetFolder("7")));
  EXPECT_TRUE(budgetOnDisk("local"));
  EXPECT_EQ(c->budgetName, "local");
  // Deleting leads to the first welcome screen, unlike signing out, which leads to the calendar.
  EXPECT_EQ(c->page, app::pageWelcome);
  EXPECT_EQ(c->welcomeForm.screen, 0);
  EXPECT_TRUE(hasToast(*c, "Your account has been deleted"));

  // Signed in while the device's budget is the open one: it stays.
  apply(signedIn(epLogin, 8, true));
  // Opens the device's budget while account 8 is still signed in. What is deleted must follow the
  // session's account and not the open budget: folder 8 goes, and the two local transactions, one
  // bill and the sample, stay.
  app::openBudget(*c, "local");
  ASSERT_EQ(c->store->data->transactions.size(), 2u);
  apply(reply(epDeleteAccount, true));
  EXPECT_TRUE(budgetOnDisk("local"));
  EXPECT_EQ(c->store->data->transactions.size(), 2u);
  EXPECT_FALSE(base::fileExists(budgetFolder("8")));
}

// ---- the budget kept on this device ---------------------------------------------------------------

TEST_F(AccountTest, MergedToastCountsInTheRightNumber) {
  EXPECT_EQ(mergedText(0), "Merged 0 transactions into your account");
  EXPECT_EQ(mergedText(1), "Merged 1 transaction into your account");
  EXPECT_EQ(mergedText(2), "Merged 2 transactions into your account");
  EXPECT_EQ(mergedText(31), "Merged 31 transactions into your account");
}

TEST_F(AccountTest, MergingAddsTheDeviceBudgetSavesAndOnlyThenRemovesIt) {
  fillLocal(2);
  apply(signedIn(epLogin, 7, true));
  // The sign-in before has already asked for a sync and raised toasts. Clearing both makes the
  // checks below speak for the merge alone.
  c->syncRequested = false;
  c->toasts.clear();
  mergeLocalBudget(*c);
  EXPECT_EQ(c->budgetName, "7");
  // The sample transaction stays behind.
  EXPECT_EQ(c->store->data->transactions.size(), 2u);
  // Read from disk without a save by the test: the merge must have written the account's budget
  // itself before it removed the local folder, or a failure between the two could lose the
  // transactions.
  EXPECT_EQ(budget::openStore(budgetFolder("7"))->data->transactions.size(), 2u);
  EXPECT_FALSE(base::fileExists(budgetFolder("local")));
  EXPECT_TRUE(c->syncRequested);
  EXPECT_TRUE(hasToast(*c, "Merged 2 transactions into your account"));
}

TEST_F(AccountTest, AMergeThatCannotBeSavedKeepsTheDeviceBudget) {
  fillLocal(2);
  apply(signedIn(epLogin, 7, true));
  c->toasts.clear();
  // A folder where the save's temporary file goes.
  base::makeDirs(base::joinPath(budgetFolder("7"), "data.json.tmp"));
  mergeLocalBudget(*c);
  EXPECT_TRUE(budgetOnDisk("local"));
  // Three are the two bills and the sample, so the device's budget is whole. The user is told of
  // the failed save and must not see a toast saying that the merge worked.
  EXPECT_EQ(budget::openStore(budgetFolder("local"))->data->transactions.size(), 3u);
  EXPECT_EQ(toastStartingWith(*c, "Merged"), "");
  EXPECT_NE(toastStartingWith(*c, "Could not save the budget: "), "");
}

TEST_F(AccountTest, RemovingTheDeviceBudgetSaysWhetherItWentAndNeverTouchesTheOpenOne) {
  fillLocal(1);
  apply(signedIn(epLogin, 7, true));
  c->toasts.clear();
  // Fails one removal only, so the same call succeeds when it is repeated below. The first attempt
  // must say that it failed and leave the budget where it was.
  base::failNextRemoveTreeForTesting();
  discardLocalBudget(*c);
  EXPECT_TRUE(budgetOnDisk("local"));
  EXPECT_EQ(toastStartingWith(*c, "The budget kept"), "");
  EXPECT_NE(toastStartingWith(*c, "Could not remove the budget kept on this device: "), "");
  c->toasts.clear();
  discardLocalBudget(*c);
  EXPECT_FALSE(base::fileExists(budgetFolder("local")));
  EXPECT_TRUE(hasToast(*c, "The budget kept on this device was removed"));
  c->toasts.clear();
  discardLocalBudget(*c);  // already gone: removed all the same
  EXPECT_TRUE(hasToast(*c, "The budget kept on this device was removed"));

  // With the device's budget on screen, neither choice touches it.
  signOutLocally(*c);
  // The sign-out has opened the device's budget again, and it is filled afresh because the removal
  // above took the old one. Two transactions are the bill and the sample.
  fillLocal(1);
  mergeLocalBudget(*c);
  discardLocalBudget(*c);
  EXPECT_TRUE(budgetOnDisk("local"));
  EXPECT_EQ(c->store->data->transactions.size(), 2u);
}

// ---- against the stand-in service ----------------------------------------------------------------

class AccountServiceTest : public testing::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    // A skip inside the base class ends only that function, not this one, so it has to be asked
    // for before going on.
    if (IsSkipped()) return;
    c = app::testing::headlessContext(folder.path);
    c->settings.server = tenant;
  }

  // Stages a request and ticks until its reply is applied.
  void call(ApiEndpoint ep, const app::FieldTable& fields) {
    app::postAccountRequest(*c, ep, fields);
    waitForReply(ep);
  }
  // Each tick both sends what is staged and applies what has come back, so the loop drives the
  // whole exchange on this thread. After 20 seconds it records a failure and returns, so a lost
  // reply fails the test instead of hanging it.
  void waitForReply(ApiEndpoint ep) {
    const double until = base::monotonicSeconds() + 20;
    while (base::monotonicSeconds() < until) {
      syncTick(*c);
      if (!c->accountBusy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no reply to endpoint " << int(ep);
  }
  base::Json account(const std::string& email) { return control(tenant, "account", {{"email", email}}); }

  app::testing::TempFolder folder;
  AppContextPtr c;
};

// The password is sent again with each code. A wrong code stays on the code screen with an error,
// and the service counts one login at the end, so neither the password alone nor the wrong code
// counted as one.
TEST_F(AccountServiceTest, SignInWithATwoFactorCode) {
  control(tenant, "user", {{"email", "q@example.com"}, {"password", "secret-22"}, {"two_factor", true}});
  app::resetWelcomeForm(*c, 1, false);
  call(epLogin, {{"email", "q@example.com"}, {"password", "secret-22"}});
  EXPECT_EQ(c->welcomeForm.screen, 4);
  EXPECT_EQ(c->welcomeForm.focusField, "wl-code");
  call(epLoginCode, {{"email", "q@example.com"}, {"password", "secret-22"}, {"code", "111111"}});
  EXPECT_EQ(c->welcomeForm.screen, 4);
  EXPECT_EQ(c->welcomeForm.error, "That code is not right; try the newest one.");
  EXPECT_FALSE(app::isSignedIn(*c));
  call(epLoginCode, {{"email", "q@example.com"}, {"password", "secret-22"}, {"code", "123456"}});
  EXPECT_TRUE(app::isSignedIn(*c));
  EXPECT_TRUE(c->store->data->user.two_factor_enabled);
  EXPECT_EQ(c->page, app::pageCalendar);
  EXPECT_EQ(account("q@example.com")["logins"], 1);
}

TEST_F(AccountServiceTest, SignUpVerifyResendForgotLogOutAndDelete) {
  control(tenant, "options", {{"verify_at_me", true}});
  c->page = app::pageWelcome;
  call(epSignup, {{"email", "n@example.com"}, {"password", "long-enough"}, {"first_name", "Nia"}, {"last_name", "Moss"}});
  ASSERT_TRUE(app::isSignedIn(*c));
  EXPECT_EQ(c->welcomeForm.screen, 5);
  EXPECT_EQ(c->welcomeForm.notice, "Check your inbox for the verification link.");
  EXPECT_EQ(c->store->data->user.first_name, "Nia");
  call(epResendVerification, {{"email", "n@example.com"}});
  EXPECT_EQ(c->welcomeForm.notice, "A new verification link is on its way.");
  call(epMe, {});
  EXPECT_TRUE(c->store->data->user.is_verified);
  EXPECT_EQ(c->page, app::pageCalendar);
  call(epForgotPassword, {{"email", "n@example.com"}});
  EXPECT_EQ(c->welcomeForm.notice, "If an account uses that address, a link to set a new password is on its way.");

  // Log-out through the tick: the service ends the token too.
  c->logoutRequested = true;
  // One tick turns the flag into a request on its way. The app stays signed in until the reply is
  // applied, and the service then has no session left for the account.
  syncTick(*c);
  ASSERT_TRUE(c->accountBusy);
  waitForReply(epLogout);
  EXPECT_FALSE(app::isSignedIn(*c));
  EXPECT_EQ(account("n@example.com")["sessions"], 0);

  call(epLogin, {{"email", "n@example.com"}, {"password", "long-enough"}});
  ASSERT_TRUE(app::isSignedIn(*c));
  // Kept before the deletion, which clears the session that holds the number; the folder check
  // needs it afterwards.
  const std::string id = std::to_string(c->session.user_id);
  call(epDeleteAccount, {});
  EXPECT_FALSE(app::isSignedIn(*c));
  EXPECT_FALSE(account("n@example.com")["exists"]);
  EXPECT_FALSE(base::fileExists(app::budgetFilePath(folder.path, id)));
  bool deleteSent = false;
  for (const base::Json& entry : requestLog(tenant)) deleteSent = deleteSent || entry["path"] == "/api/v1/me/delete";
  EXPECT_TRUE(deleteSent);
}

TEST_F(AccountServiceTest, ALogOutWhileTheServiceIsAwaySignsOutAtOnce) {
  control(tenant, "user", {{"email", "z@example.com"}, {"password", "pw-123456"}});
  call(epLogin, {{"email", "z@example.com"}, {"password", "pw-123456"}});
  ASSERT_TRUE(app::isSignedIn(*c));
  c->settings.server = testing::kRefused;
  // A failed connection is not a refusal: the app marks the service as out of reach but keeps the
  // session.
  call(epMe, {});
  EXPECT_FALSE(c->serverReachable);
  EXPECT_TRUE(app::isSignedIn(*c));
  EXPECT_TRUE(c->welcomeForm.error.starts_with("No connection to quillmere.app: ")) << c->welcomeForm.error;
  const base::Json sessions = account("z@example.com")["sessions"];
  c->logoutRequested = true;
  // With the service known to be away, the tick signs out at once instead of waiting for a
  // request. The session count there stays the same, because the service never hears of it.
  syncTick(*c);
  EXPECT_FALSE(c->accountBusy);
  EXPECT_FALSE(app::isSignedIn(*c));
  EXPECT_EQ(account("z@example.com")["sessions"], sessions);
}

}  // namespace
}  // namespace qm::service
