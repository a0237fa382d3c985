// Building the application context, opening and saving budgets, and starting
// with budget files that cannot be read.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/context.h"
#include "app/main_loop.h"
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
  for (const auto& w : {c->confirm.window, c->txForm.windowState, c->balanceForm.windowState, c->adjustForm.windowState,
                        c->moveForm.windowState, c->recurringQuestion.windowState, c->mergeQuestion.windowState,
                        c->categoryManager.windowState, c->accountManager.windowState, c->fileChooserWindow,
                        c->fileReplaceWindow})
    EXPECT_TRUE(w);
  EXPECT_FALSE(c->updateDialog);
  // Start-up saved the seeded budget and the settings naming it.
  EXPECT_TRUE(fs::exists(budgetFile("local", "data.json")));
  EXPECT_EQ(loadSettings(dir.path).lastBudget, "local");
  EXPECT_FALSE(c->store->data->categories.empty());
}

// A budget file's version: a save moves a new file onto it, so its inode
// changes even within one tick of the clock.
std::pair<ino_t, std::int64_t> versionOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// With nothing changed, neither the start, a suspend, nor the exit writes
// the budget: its files keep their inode and modification time.
TEST_F(ContextTest, StartSuspendAndExitWithNothingChangedWriteNoBudgetFile) {
  shutdownSteps(*testing::headlessContext(dir.path));  // the first start seeds and saves the defaults
  const auto versions = [&] {
    return std::pair{versionOf(budgetFile("local", "data.json")), versionOf(budgetFile("local", "journal.json"))};
  };
  const auto saved = versions();
  ASSERT_NE(saved.first.first, ino_t(0));
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(versions(), saved);
  platform::InputEvent suspend;
  suspend.kind = platform::evSuspend;
  routeEvent(*c, suspend);
  EXPECT_EQ(versions(), saved);
  EXPECT_TRUE(shutdownSteps(*c));
  EXPECT_EQ(versions(), saved);
  // A change is written at the exit.
  auto changed = testing::headlessContext(dir.path);
  budget::setTheme(*changed->store, "dark");
  EXPECT_TRUE(shutdownSteps(*changed));
  EXPECT_NE(versions().first, saved.first);
  EXPECT_NE(versions().second, saved.second);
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

// The budget read ahead is the one the start opens, taken as it was read (the
// program holds its data folder, so the files cannot change meanwhile); a
// reading of another budget is not taken for it.
TEST_F(ContextTest, ABudgetReadAheadIsTakenOnlyWhenItIsTheOneOpened) {
  std::size_t demo = 0;
  {
    auto c = testing::headlessContext(dir.path);
    budget::fillDemoBudget(*c->store, c->today);
    demo = c->store->data->transactions.size();
    saveBudget(*c);
    savePendingBudget(*c);
  }
  ASSERT_GT(demo, 0u);
  const std::string demoData = readText(budgetFile("local", "data.json"));
  const std::string demoJournal = readText(budgetFile("local", "journal.json"));
  // Read ahead, then the files changed behind it: the start takes what was read.
  BudgetReading reading = startReadingBudget(dir.path);
  EXPECT_EQ(reading.folder, dir.file("budgets/local"));
  reading.store.wait();
  writeText(budgetFile("local", "data.json"), "{\"transactions\":[]}");
  writeText(budgetFile("local", "journal.json"), "[]");
  auto local = newAppContext(testing::headlessWindow(), dir.path, std::move(reading));
  EXPECT_EQ(local->budgetName, "local");
  EXPECT_EQ(local->store->data->transactions.size(), demo);
  local.reset();
  writeText(budgetFile("local", "data.json"), demoData);
  writeText(budgetFile("local", "journal.json"), demoJournal);
  // Read ahead for the local budget, but the start opens the signed-in user's.
  reading = startReadingBudget(dir.path);
  signIn(7);
  auto user = newAppContext(testing::headlessWindow(), dir.path, std::move(reading));
  EXPECT_EQ(user->budgetName, "7");
  EXPECT_EQ(user->store->folder, dir.file("budgets/7"));
  EXPECT_TRUE(user->store->data->transactions.empty());
  EXPECT_TRUE(user->toasts.empty());
}

// A save killed before its moves leaves temporaries beside the last pair; a
// start that changes nothing writes nothing, so the start itself removes
// them, and the pair stays as it was.
TEST_F(ContextTest, AStartRemovesTheTemporariesOfASaveCutShort) {
  {
    auto c = testing::headlessContext(dir.path);
    budget::fillDemoBudget(*c->store, c->today);
    saveBudget(*c);
    savePendingBudget(*c);
  }
  const std::string data = readText(budgetFile("local", "data.json"));
  const std::string journal = readText(budgetFile("local", "journal.json"));
  for (const bool both : {false, true}) {
    SCOPED_TRACE(both ? "cut before the moves" : "cut while writing the journal");
    writeText(budgetFile("local", "journal.json.tmp"), journal.substr(0, journal.size() / 2));
    if (both) writeText(budgetFile("local", "data.json.tmp"), data);
    auto c = testing::headlessContext(dir.path);
    EXPECT_EQ(base::listDirectory(dir.file("budgets/local")), (std::vector<std::string>{"data.json", "journal.json"}));
    EXPECT_EQ(readText(budgetFile("local", "data.json")), data);
    EXPECT_EQ(readText(budgetFile("local", "journal.json")), journal);
  }
}

TEST_F(ContextTest, DamagedJournalSignedOutKeepsTheReadableData) {
  {
    auto c = testing::headlessContext(dir.path);
    budget::fillDemoBudget(*c->store, c->today);
    saveBudget(*c);
    savePendingBudget(*c);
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

// Valid JSON of the wrong shape is no budget: opened as empty, the start-up
// save would have written the emptiness over the user's transactions.
TEST_F(ContextTest, AWrongShapedDataFileIsKeptByteForByte) {
  for (const std::string text : {"[{\"id\":1}]", "null", "\"text\"", "{\"transactions\":{\"id\":1}}",
                                 "{\"accounts\":7,\"transactions\":[{\"id\":-1}]}"}) {
    TempFolder fresh;
    writeText(fresh.file("budgets/local/data.json"), text);
    auto c = testing::headlessContext(fresh.path);
    EXPECT_EQ(readText(fresh.file("budgets/local/data.json.damaged")), text);
    ASSERT_EQ(c->toasts.size(), 1u) << text;
    EXPECT_NE(c->toasts[0].text.find("data.json.damaged"), std::string::npos) << c->toasts[0].text;
    EXPECT_NE(readText(fresh.file("budgets/local/data.json")), text);
  }
}

// The operations of the journal after a recovery: a create of every record of
// the data set, and nothing about records it lacks.
void expectJournalOfTheDataSet(const budget::Store& store) {
  const budget::BudgetData& d = *store.data;
  std::multiset<std::pair<int, std::int64_t>> creates, records;
  for (const auto& op : store.journal) {
    if (op.entity == budget::EntityKind::Prefs) continue;
    EXPECT_EQ(op.op, budget::OpKind::Create);
    creates.insert({int(op.entity), op.id});
  }
  for (const auto& r : d.accounts) records.insert({int(budget::EntityKind::Account), r.id});
  for (const auto& r : d.categories) records.insert({int(budget::EntityKind::Category), r.id});
  for (const auto& r : d.transactions) records.insert({int(budget::EntityKind::Transaction), r.id});
  for (const auto& r : d.transaction_adjustments) records.insert({int(budget::EntityKind::Adjustment), r.id});
  for (const auto& r : d.running_total_adjustments) records.insert({int(budget::EntityKind::Anchor), r.id});
  EXPECT_EQ(creates, records);
}

// A data file that holds nothing of a budget, or entries that are not records,
// goes aside with its journal: opened as an empty budget beside the old
// journal, the journal would keep creates of records the budget lacks, and a
// second set of defaults would follow them.
TEST_F(ContextTest, ADataFileOfNoBudgetGoesAsideWithItsJournal) {
  for (const std::string text : {"{}", "{\"transactions\":[1,2,3]}"}) {
    TempFolder fresh;
    {
      auto c = testing::headlessContext(fresh.path);
      budget::fillDemoBudget(*c->store, c->today);
      saveBudget(*c);
      savePendingBudget(*c);
    }
    const std::string journal = readText(fresh.file("budgets/local/journal.json"));
    writeText(fresh.file("budgets/local/data.json"), text);
    auto c = testing::headlessContext(fresh.path);
    EXPECT_EQ(readText(fresh.file("budgets/local/data.json.damaged")), text);
    EXPECT_EQ(readText(fresh.file("budgets/local/journal.json.damaged")), journal) << text;
    ASSERT_EQ(c->toasts.size(), 1u) << text;
    EXPECT_NE(c->toasts[0].text.find("data.json.damaged, journal.json.damaged"), std::string::npos)
        << c->toasts[0].text;
    expectJournalOfTheDataSet(*budget::openStore(fresh.file("budgets/local")));
  }
}

TEST_F(ContextTest, ADamagedDataFileTakesItsJournalAsideWithIt) {
  {
    auto c = testing::headlessContext(dir.path);
    budget::fillDemoBudget(*c->store, c->today);
    saveBudget(*c);
    savePendingBudget(*c);
  }
  // An earlier recovery's files take the first suffix.
  writeText(budgetFile("local", "journal.json.damaged"), "older");
  const std::string journal = readText(budgetFile("local", "journal.json"));
  writeText(budgetFile("local", "data.json"), "{\"accounts\": [");
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(readText(budgetFile("local", "data.json.damaged-2")), "{\"accounts\": [");
  EXPECT_EQ(readText(budgetFile("local", "journal.json.damaged-2")), journal);
  EXPECT_EQ(readText(budgetFile("local", "journal.json.damaged")), "older");
  expectJournalOfTheDataSet(*c->store);
  const auto reopened = budget::openStore(dir.file("budgets/local"));
  expectJournalOfTheDataSet(*reopened);
  EXPECT_TRUE(reopened->data->transactions.empty());
}

TEST_F(ContextTest, ADamagedJournalAloneLeavesTheBudgetWithAJournalOfItsRecords) {
  {
    auto c = testing::headlessContext(dir.path);
    budget::fillDemoBudget(*c->store, c->today);
    saveBudget(*c);
    savePendingBudget(*c);
  }
  const std::string data = readText(budgetFile("local", "data.json"));
  writeText(budgetFile("local", "journal.json"), "{\"not\": \"a list\"}");
  auto c = testing::headlessContext(dir.path);
  EXPECT_EQ(readText(budgetFile("local", "journal.json.damaged")), "{\"not\": \"a list\"}");
  EXPECT_FALSE(base::fileExists(budgetFile("local", "data.json.damaged")));
  ASSERT_EQ(c->toasts.size(), 1u);
  EXPECT_NE(c->toasts[0].text.find("the budget itself is unharmed"), std::string::npos) << c->toasts[0].text;
  EXPECT_FALSE(c->store->data->transactions.empty());
  expectJournalOfTheDataSet(*budget::openStore(dir.file("budgets/local")));
}

mode_t fileModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A budget is personal financial data: its files are the owner's alone, also
// those an earlier build left readable by others, and a tighter mode the user
// chose is kept by the next save.
TEST_F(ContextTest, TheDataFolderIsPrivateWhateverTheUmask) {
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
    TempFolder fresh;
    const mode_t old = ::umask(mask);
    {
      auto c = testing::headlessContext(fresh.file("data"));
      persistSettings(*c);
    }
    ::umask(old);
    for (const char* f : {"data/settings.json", "data/budgets/local/data.json", "data/budgets/local/journal.json"})
      EXPECT_EQ(fileModeOf(fresh.file(f)), mode_t(0600)) << f << " umask " << mask;
    for (const char* f : {"data", "data/budgets", "data/budgets/local"})
      EXPECT_EQ(fileModeOf(fresh.file(f)), mode_t(0700)) << f << " umask " << mask;
  }
  auto c = testing::headlessContext(dir.path);
  struct Case {
    std::string path;
    mode_t before, after;
  };
  const Case cases[] = {
      {budgetFile("local", "data.json"), 0644, 0600},  {budgetFile("local", "journal.json"), 0640, 0600},
      {dir.file("settings.json"), 0666, 0600},         {dir.file("session.json"), 0604, 0600},
  };
  const Case tighter[] = {
      {budgetFile("local", "data.json"), 0400, 0400},
      {dir.file("settings.json"), 0440, 0400},
      {dir.file("session.json"), 0400, 0400},
  };
  auto saveAll = [&] {
    budget::markChanged(*c->store);
    saveBudget(*c);
    savePendingBudget(*c);
    persistSettings(*c);
    saveSession(dir.path, Session{"a@b.test", "t", 1, "A", 0});
  };
  saveSession(dir.path, Session{"a@b.test", "t", 1, "A", 0});
  auto check = [&](const auto& table) {
    for (const Case& f : table) ::chmod(f.path.c_str(), f.before);
    saveAll();
    for (const Case& f : table) EXPECT_EQ(fileModeOf(f.path), f.after) << f.path << " was " << std::oct << f.before;
  };
  check(cases);
  check(tighter);
}

TEST_F(ContextTest, ABudgetNotSavedAtExitIsSaidAndFailsTheExitStatus) {
  auto c = testing::headlessContext(dir.path);
  writeText(dir.file("blocker"), "a file where a folder should be");
  c->store->folder = dir.file("blocker/budget");
  budget::fillDemoBudget(*c->store, c->today);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(shutdownSteps(*c));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("Could not save the budget: ", 0), 0u) << said;
  auto fine = testing::headlessContext(dir.path);
  EXPECT_TRUE(shutdownSteps(*fine));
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
  budget::markChanged(*c->store);
  saveBudget(*c);
  savePendingBudget(*c);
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
  EXPECT_TRUE(c->toasts.empty());  // written, and failing, after the next frame
  EXPECT_FALSE(savePendingBudget(*c));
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
