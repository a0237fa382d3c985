// Building the application context, opening and saving budgets, and starting
// with budget files that cannot be read.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/context.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/files.h"
#include "budget/sample.h"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempFolder;
using testing::writeText;

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clearSwitches(); }
  TempFolder dir;
  std::string budgetFile(const std::string& budget, const std::string& file) const {
    return dir.file("budgets/" + budget + "/" + file);
  }
  void signIn(std::int64_t userId) { saveSession(dir.path, Session{"ann@example.test", "token", userId, "Ann", 1}); }
};

TEST_F(ContextTest, FirstStartShowsWelcomeOnTheLocalBudget) {
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(c->page, pageWelcome);
  EXPECT_EQ(c->budgetName, "local");
  EXPECT_EQ(c->tourStep, -1);
  EXPECT_TRUE(c->tourTargets.empty());
  EXPECT_EQ(c->view, 0);
  EXPECT_TRUE(c->splashShowing);
  EXPECT_EQ(c->splashStart, -1);
  EXPECT_EQ(c->syncState, syncLocalOnly);
  EXPECT_TRUE(c->logo);
  EXPECT_TRUE(c->toasts.empty());
  for (const auto& w : {c->confirm.window, c->txForm.window, c->balanceForm.window, c->adjustForm.window,
                        c->moveForm.window, c->recurringQuestion.window, c->mergeQuestion.window,
                        c->categoryManager.window, c->accountManager.window, c->fileChooserWindow})
    EXPECT_TRUE(w);
  EXPECT_FALSE(c->updateDialog);
  // Start-up saved the seeded budget and the settings naming it.
  EXPECT_TRUE(fs::exists(budgetFile("local", "data.json")));
  EXPECT_EQ(loadSettings(dir.path).lastBudget, "local");
  EXPECT_FALSE(c->store->data->categories.empty());
}

TEST_F(ContextTest, SecondStartOpensTheCalendarInTheSavedView) {
  testing::headlessContext(dir.path);
  Settings s = loadSettings(dir.path);
  s.view = "day";
  saveSettings(dir.path, s);
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(c->page, pageCalendar);
  EXPECT_EQ(c->view, 2);
}

TEST_F(ContextTest, SignedInOpensTheUsersBudgetNotTheWelcomePage) {
  signIn(42);
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(c->budgetName, "42");
  EXPECT_EQ(c->page, pageCalendar);
  EXPECT_EQ(c->syncState, syncSynced);
  EXPECT_TRUE(c->syncRequested);
  EXPECT_TRUE(fs::exists(budgetFile("42", "data.json")));
  EXPECT_FALSE(fs::exists(budgetFile("local", "data.json")));
}

TEST_F(ContextTest, AnEmptyTokenCountsAsSignedOut) {
  saveSession(dir.path, Session{"ann@example.test", "", 42, "Ann", 1});
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(c->budgetName, "local");
}

TEST_F(ContextTest, SplashSwitches) {
  setenv("QMERE_SHOT", "/tmp/x.png", 1);
  EXPECT_FALSE(testing::headlessContext(dir.path)->splashShowing);
  setenv("QMERE_SPLASH", "1", 1);
  EXPECT_TRUE(testing::headlessContext(dir.path)->splashShowing);
  setenv("QMERE_SPLASH", "yes", 1);
  EXPECT_FALSE(testing::headlessContext(dir.path)->splashShowing);
  setenv("QMERE_SPLASH", "0", 1);
  unsetenv("QMERE_SHOT");
  EXPECT_FALSE(testing::headlessContext(dir.path)->splashShowing);
}

// A damaged data.json must not keep the user out, nor be overwritten.
TEST_F(ContextTest, DamagedDataFileIsKeptAsideAndTheProgramStarts) {
  writeText(budgetFile("local", "data.json"), "{\"accounts\": [");
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(readText(budgetFile("local", "data.json.damaged")), "{\"accounts\": [");
  EXPECT_EQ(c->budgetName, "local");
  EXPECT_EQ(c->page, pageCalendar);  // not a first start: the user had a budget
  EXPECT_FALSE(c->store->data->accounts.empty());  // signed out: a fresh budget with defaults
  ASSERT_EQ(c->toasts.size(), 1u);
  EXPECT_EQ(c->toasts[0].kind, 2);
  EXPECT_NE(c->toasts[0].text.find("data.json.damaged"), std::string::npos) << c->toasts[0].text;
  EXPECT_GT(c->toasts[0].expiry, 2.45 + 5);  // outlasts the splash
  // A second damaged start keeps the first copy too.
  writeText(budgetFile("local", "data.json"), "garbage");
  testing::headlessContext(dir.path);
  EXPECT_EQ(readText(budgetFile("local", "data.json.damaged")), "{\"accounts\": [");
  EXPECT_EQ(readText(budgetFile("local", "data.json.damaged-2")), "garbage");
}

TEST_F(ContextTest, DamagedJournalSignedOutKeepsTheReadableData) {
  {
    auto c = testing::headlessContext(dir.path);
    budget::fillDemoBudget(*c->store, c->today);
    saveBudget(*c);
  }
  const std::size_t transactions = [&] {
    return budget::openStore(dir.file("budgets/local"))->data->transactions.size();
  }();
  ASSERT_GT(transactions, 0u);
  writeText(budgetFile("local", "journal.json"), "[{");
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(readText(budgetFile("local", "journal.json.damaged")), "[{");
  EXPECT_EQ(c->store->data->transactions.size(), transactions);
  ASSERT_EQ(c->toasts.size(), 1u);
}

// Signed in, defaults seeded and journaled into an empty budget would be
// uploaded over the account's real budget by the first sync.
TEST_F(ContextTest, DamagedFileSignedInOpensEmptyWithoutDefaults) {
  signIn(7);
  writeText(budgetFile("7", "data.json"), "{\"accounts\": []}");
  writeText(budgetFile("7", "journal.json"), "not json");
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(c->budgetName, "7");
  EXPECT_TRUE(c->store->data->accounts.empty());
  EXPECT_TRUE(c->store->data->categories.empty());
  EXPECT_EQ(budget::pendingOpCount(*c->store), 0);
  EXPECT_FALSE(c->syncPending);
  EXPECT_EQ(readText(budgetFile("7", "journal.json.damaged")), "not json");
  EXPECT_EQ(readText(budgetFile("7", "data.json.damaged")), "{\"accounts\": []}");
  ASSERT_EQ(c->toasts.size(), 1u);
  EXPECT_NE(c->toasts[0].text.find("brought from your account"), std::string::npos);
}

TEST_F(ContextTest, FailedOpenBudgetKeepsNameAndStoreTogether) {
  auto c = testing::headlessContext(dir.path);
  const auto store = c->store;
  writeText(budgetFile("99", "data.json"), "{");
  EXPECT_THROW(openBudget(*c, "99"), base::Error);
  EXPECT_EQ(c->budgetName, "local");
  EXPECT_EQ(c->store, store);
  EXPECT_EQ(loadSettings(dir.path).lastBudget, "local");
  EXPECT_EQ(readText(budgetFile("99", "data.json")), "{");  // an explicit open moves nothing aside
}

TEST_F(ContextTest, OpenBudgetTakesTheOwnersThemeAndResetsTheCalendar) {
  auto c = testing::headlessContext(dir.path);
  c->store->data->user.theme_preference = "dark";
  saveBudget(*c);
  c->shownYear = 1999;
  c->selection.set = true;
  openBudget(*c, "local");
  EXPECT_EQ(c->settings.themeMode, 1);
  EXPECT_TRUE(c->settings.darkTheme);
  EXPECT_TRUE(c->ui->theme.dark);
  EXPECT_EQ(loadSettings(dir.path).themeMode, 2);  // in memory only until the settings are saved again
  EXPECT_EQ(c->shownYear, c->today.year);
  EXPECT_FALSE(c->selection.set);
  EXPECT_TRUE(c->daySelected);
}

TEST_F(ContextTest, SaveFailureIsAToastAndTheBudgetStays) {
  auto c = testing::headlessContext(dir.path);
  writeText(dir.file("blocker"), "a file where a folder should be");
  c->store->folder = dir.file("blocker/budget");
  budget::fillDemoBudget(*c->store, c->today);
  const std::size_t before = c->store->data->transactions.size();
  const std::int64_t pending = saveBudget(*c);
  EXPECT_EQ(pending, budget::pendingOpCount(*c->store));
  EXPECT_TRUE(c->syncPending);
  ASSERT_FALSE(c->toasts.empty());
  EXPECT_EQ(c->toasts.back().text.rfind("Could not save the budget: ", 0), 0u) << c->toasts.back().text;
  EXPECT_EQ(c->toasts.back().kind, 2);
  EXPECT_EQ(c->store->data->transactions.size(), before);
}

TEST_F(ContextTest, ApplyThemeOnlyRebuildsOnChange) {
  auto c = testing::headlessContext(dir.path);
  c->settings.themeMode = 1;
  applyTheme(*c, false);
  EXPECT_TRUE(c->ui->theme.dark);
  c->redrawRequested = false;
  c->ui->theme.name = "marker";
  applyTheme(*c, false);  // already dark: nothing rebuilt, no redraw
  EXPECT_EQ(c->ui->theme.name, "marker");
  EXPECT_FALSE(c->redrawRequested);
  applyTheme(*c, true);
  EXPECT_NE(c->ui->theme.name, "marker");
  EXPECT_TRUE(c->redrawRequested);
  c->settings.themeMode = 2;  // the system answers light here
  applyTheme(*c, false);
  EXPECT_FALSE(c->ui->theme.dark);
  EXPECT_FALSE(c->settings.darkTheme);
}

}  // namespace
}  // namespace qm::app
