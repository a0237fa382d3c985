#include "service/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <thread>

#include "app/main_loop.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "base/files.h"
#include "budget/store.h"
#include "service/account.h"
#include "service/support/device.h"
#include "service/support/standin.h"

namespace qm::service {
namespace {

using app::AppContext;
using app::AppContextPtr;
using testing::addUser;
using testing::control;
using testing::newTenant;
using testing::requestLog;
using testing::script;
using testing::Device;
using testing::kRefused;
using testing::oneOff;
using testing::standIn;

class SyncTest : public testing::StandInTest {
 protected:
  std::unique_ptr<Device> device(const std::string& email, const std::string& token, std::int64_t userId = 7) {
    return std::make_unique<Device>(tenant, token, email, userId);
  }
  base::Json serviceData(const std::string& email) { return control(tenant, "data", {{"email", email}}); }
  base::Json lastSyncBody() {
    const base::Json log = requestLog(tenant);
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if ((*it)["path"] == "/api/v1/sync") return base::parseJson((*it)["body"].get<std::string>());
    return nullptr;
  }
};

// The device's data set in the form the store writes, for comparing whole budgets.
std::string dataText(const budget::BudgetData& d) { return base::dumpJson(budget::budgetDataToJson(d)); }
std::string serviceText(const base::Json& data) { return dataText(*budget::readBudgetData(data)); }

// ---- one sync -------------------------------------------------------------------------------

TEST_F(SyncTest, ThePendingJournalGoesUpAndTheSnapshotComesBack) {
  const std::string token = control(tenant, "user", {{"email", "a@example.com"}})["tokens"][0];
  auto d = device("a@example.com", token);
  const budget::CreateResult added = budget::addTransaction(d->store(), oneOff("Rent", -900));
  ASSERT_TRUE(added.ok);
  ASSERT_LT(added.id, 0);
  const base::Json payload = budget::uploadPayload(d->store());
  std::int64_t highest = 0;
  for (const auto& op : d->store().journal) highest = std::max(highest, op.seq);

  d->syncNow();
  const base::Json sent = lastSyncBody();
  EXPECT_EQ(sent["ops"], payload);
  EXPECT_EQ(sent["etag"], "");
  EXPECT_EQ(sent["token"], token);
  // Acknowledged, mapped and replaced by the service's copy.
  EXPECT_EQ(budget::pendingOpCount(d->store()), 0);
  EXPECT_EQ(d->store().upload_seq, 0);
  ASSERT_EQ(d->store().data->transactions.size(), 1u);
  EXPECT_GT(d->store().data->transactions[0].id, 0);
  const base::Json service = serviceData("a@example.com");
  EXPECT_EQ(dataText(*d->store().data), serviceText(service["data"]));
  EXPECT_EQ(d->store().etag, service["etag"]);
  EXPECT_EQ(d->c->syncState, app::syncSynced);
  EXPECT_FALSE(d->c->syncPending);
  EXPECT_TRUE(d->c->serverReachable);
  EXPECT_EQ(d->schedule().changeBaseline, d->store().change_count);
  EXPECT_GT(highest, 0);
  // Saved: the budget on disk is the one in memory.
  const budget::StorePtr reread = budget::openStore(d->store().folder);
  EXPECT_EQ(dataText(*reread->data), dataText(*d->store().data));
  EXPECT_EQ(reread->etag, d->store().etag);
}

TEST_F(SyncTest, UnchangedKeepsTheDataAndTakesTheEtag) {
  const std::string token = addUser(tenant, "u@example.com");
  auto d = device("u@example.com", token);
  d->syncNow();
  const std::string etag = d->store().etag;
  const std::string before = dataText(*d->store().data);
  d->store().last_sync = 0;
  d->syncNow();
  EXPECT_EQ(lastSyncBody()["etag"], etag);
  EXPECT_EQ(d->store().etag, etag);
  EXPECT_EQ(dataText(*d->store().data), before);
  EXPECT_GT(d->store().last_sync, 0);
}

TEST_F(SyncTest, ChangesMadeWhileTheSyncIsOutStayAndHoldBackTheSnapshot) {
  const std::string token = addUser(tenant, "w@example.com");
  auto d = device("w@example.com", token);
  d->syncNow();
  budget::addTransaction(d->store(), oneOff("Sent", -1));
  script(tenant, "/api/v1/sync", {{{"apply", true}, {"delay_before", 0.5}}});
  flagSyncNow(*d->c);
  runSyncScheduler(*d->c);
  ASSERT_TRUE(d->schedule().inFlight);
  const std::int64_t sentUpTo = d->store().upload_seq;
  // Made while the request is out: a later sequence number.
  const budget::CreateResult late = budget::addTransaction(d->store(), oneOff("Late", -2));
  while (!d->applyReplies()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(budget::pendingOpCount(d->store()), 1);
  EXPECT_GT(d->store().journal[0].seq, sentUpTo);
  EXPECT_EQ(d->store().journal[0].id, late.id);
  // Not adopted (the late record is still here), and another sync is asked for.
  EXPECT_TRUE(d->c->syncRequested);
  EXPECT_EQ(d->store().data->transactions.back().description, "Late");
  EXPECT_TRUE(d->c->syncPending);
  d->syncNow();
  EXPECT_EQ(budget::pendingOpCount(d->store()), 0);
  EXPECT_EQ(dataText(*d->store().data), serviceText(serviceData("w@example.com")["data"]));
}

// ---- answers that are not a success -----------------------------------------------------------

TEST_F(SyncTest, NoAnswerIsOfflineAndKeepsTheJournal) {
  const std::string token = addUser(tenant, "o@example.com");
  auto d = device("o@example.com", token);
  budget::addTransaction(d->store(), oneOff("Kept", -3));
  const std::int64_t pending = budget::pendingOpCount(d->store());
  d->c->settings.server = kRefused;
  d->syncNow();
  EXPECT_EQ(d->c->syncState, app::syncOffline);
  EXPECT_FALSE(d->c->serverReachable);
  EXPECT_EQ(d->c->syncError, "Cannot reach 127.3.2.1: the connection could not be made (error 12029)");
  EXPECT_EQ(d->schedule().retryDelay, 120);
  EXPECT_EQ(budget::pendingOpCount(d->store()), pending);
  EXPECT_EQ(d->store().upload_seq, 0);  // the upload ended: its operations are ordinary again
  d->syncNow();
  EXPECT_EQ(d->schedule().retryDelay, 240);
  // Back online, the same operations go up.
  d->c->settings.server = tenant;
  d->syncNow();
  EXPECT_EQ(d->c->syncState, app::syncSynced);
  EXPECT_EQ(d->schedule().retryDelay, 60);
  EXPECT_EQ(budget::pendingOpCount(d->store()), 0);
}

TEST_F(SyncTest, ErrorAnswersEndTheUploadAndChangeNothing) {
  const std::string token = addUser(tenant, "e@example.com");
  auto d = device("e@example.com", token);
  budget::addTransaction(d->store(), oneOff("Kept", -3));
  const std::string journal = budget::journalFileText(d->store());
  const std::string data = dataText(*d->store().data);
  struct Case {
    base::Json answer;
    std::uint8_t state;
    std::string error;
    double retry;
  } cases[] = {
      {{{"status", 500}, {"json", {{"error", "Database down."}}}}, app::syncProblem, "Database down.", 120},
      {{{"status", 502}, {"body", "<html>Bad Gateway</html>"}}, app::syncProblem,
       "quillmere.app answered 502. Try again later.", 240},
      {{{"status", 429}}, app::syncProblem, "Too many attempts: try again in a minute.", 480},
      {{{"status", 200}, {"body", "{not json"}}, app::syncProblem,
       "The answer from quillmere.app was not understood (200).", 900},
      {{{"status", 200}, {"json", {1, 2}}}, app::syncProblem, "The answer from quillmere.app was not understood (200).",
       900},
      {{{"fill", 64'000'001}}, app::syncOffline, "The answer from 127.0.0.", 900},
  };
  for (const Case& c : cases) {
    script(tenant, "/api/v1/sync", base::Json::array({c.answer}));
    d->syncNow();
    EXPECT_EQ(d->c->syncState, c.state) << c.answer.dump().substr(0, 80);
    EXPECT_EQ(d->c->syncError.substr(0, c.error.size()), c.error);
    EXPECT_EQ(d->schedule().retryDelay, c.retry);
    EXPECT_EQ(d->store().upload_seq, 0);
    EXPECT_EQ(budget::journalFileText(d->store()), journal);
    EXPECT_EQ(dataText(*d->store().data), data);
  }
}

TEST_F(SyncTest, AnAnswerOfLargeSizeIsStillASync) {
  // Past 4 000 000 bytes (about 12 000 transactions) a sync must still succeed.
  const std::string token = addUser(tenant, "l@example.com");
  auto d = device("l@example.com", token);
  script(tenant, "/api/v1/sync", {{{"fill", 5'000'000}, {"json", {{"unchanged", true}, {"etag", "big"}}}}});
  d->syncNow();
  EXPECT_EQ(d->c->syncState, app::syncSynced);
  EXPECT_EQ(d->store().etag, "big");
}

TEST_F(SyncTest, AnUnverifiedAddressStopsTheSyncUntilVerified) {
  const std::string token = addUser(tenant, "v@example.com");
  control(tenant, "verify", {{"email", "v@example.com"}, {"verified", false}});
  auto d = device("v@example.com", token);
  budget::addTransaction(d->store(), oneOff("Kept", -3));
  d->syncNow();
  EXPECT_EQ(d->c->syncState, app::syncVerifyEmail);
  EXPECT_FALSE(d->store().data->user.is_verified);
  EXPECT_EQ(d->schedule().retryDelay, 60);
  EXPECT_GT(budget::pendingOpCount(d->store()), 0);
  // Not journaled: the service's profile decides.
  for (const auto& op : d->store().journal) EXPECT_NE(op.entity, budget::EntityKind::Prefs);
  // The scheduler now keeps the state and starts nothing.
  flagSyncNow(*d->c);
  runSyncScheduler(*d->c);
  EXPECT_FALSE(d->schedule().inFlight);
  EXPECT_FALSE(d->c->syncRequested);
}

TEST_F(SyncTest, ARefusedSessionSignsOutToTheSignInScreen) {
  addUser(tenant, "r@example.com");
  auto d = device("r@example.com", "a-token-the-service-forgot");
  d->syncNow();
  EXPECT_FALSE(app::isSignedIn(*d->c));
  EXPECT_EQ(d->c->page, app::pageWelcome);
  EXPECT_EQ(d->c->welcomeForm.screen, 1);
  EXPECT_EQ(d->c->welcomeForm.email, "r@example.com");
  EXPECT_EQ(d->c->welcomeForm.focusField, "wl-pw");
  ASSERT_FALSE(d->c->toasts.empty());
  EXPECT_EQ(d->c->toasts.back().text, "quillmere.app no longer accepts this sign-in. Sign in again.");
  EXPECT_EQ(d->c->toasts.back().kind, 2);
  EXPECT_EQ(d->schedule().retryDelay, 60);
}

// ---- what a successful answer holds ------------------------------------------------------------

TEST_F(SyncTest, AnOkAnswerThatCarriedNothingEndsTheUpload) {
  const std::string token = addUser(tenant, "n@example.com");
  auto d = device("n@example.com", token);
  d->syncNow();
  const std::string data = dataText(*d->store().data);
  const std::string etag = d->store().etag;
  script(tenant, "/api/v1/sync", {{{"json", base::Json::object()}}});
  d->syncNow();
  EXPECT_EQ(d->c->syncState, app::syncSynced);
  EXPECT_EQ(d->store().upload_seq, 0);
  EXPECT_EQ(dataText(*d->store().data), data);
  EXPECT_EQ(d->store().etag, etag);
  // With operations sent, the same answer acknowledges them.
  budget::addTransaction(d->store(), oneOff("Acknowledged", -4));
  script(tenant, "/api/v1/sync", {{{"json", base::Json::object()}, {"apply", true}}});
  d->syncNow();
  EXPECT_EQ(budget::pendingOpCount(d->store()), 0);
}

TEST_F(SyncTest, MappingEntriesThatAreNotLocalToServerAreSkipped) {
  const std::string token = addUser(tenant, "m@example.com");
  auto d = device("m@example.com", token);
  d->syncNow();
  const budget::CreateResult a = budget::addTransaction(d->store(), oneOff("A", -1));
  const budget::CreateResult b = budget::addTransaction(d->store(), oneOff("B", -2));
  // A synced account would move, and "b" would land on id 0, if these counted.
  const std::int64_t account = d->store().data->accounts.at(0).id;
  ASSERT_GT(account, 0);
  base::Json mapping = {{"transaction", {{std::to_string(a.id), 501}, {std::to_string(b.id), 0}, {"x", 7}}},
                        {"account", {{std::to_string(account), 999}}}};
  script(tenant, "/api/v1/sync", {{{"json", {{"mapping", mapping}, {"unchanged", true}, {"etag", "e"}}}}});
  d->syncNow();
  const auto& tx = d->store().data->transactions;
  EXPECT_EQ(tx[tx.size() - 2].id, 501);
  EXPECT_EQ(tx.back().id, b.id);
  EXPECT_EQ(d->store().data->accounts.at(0).id, account);
}

TEST_F(SyncTest, ASnapshotWithoutAThemeKeepsTheOneInUse) {
  const std::string token = addUser(tenant, "t@example.com");
  auto d = device("t@example.com", token);
  d->syncNow();
  d->store().data->user.theme_preference = "dark";
  base::Json snapshot = {{"accounts", {{{"id", 5}, {"name", "Bank"}}}},
                         {"user", {{"is_verified", true}, {"first_name", "Tess"}}}};
  script(tenant, "/api/v1/sync", {{{"json", {{"snapshot", snapshot}, {"etag", "s1"}}}}});
  d->syncNow();
  EXPECT_EQ(d->store().data->user.theme_preference, "dark");
  EXPECT_EQ(d->store().data->user.first_name, "Tess");
  EXPECT_EQ(d->store().etag, "s1");
  // A snapshot that names its theme brings it.
  snapshot["user"]["theme_preference"] = "light";
  script(tenant, "/api/v1/sync", {{{"json", {{"snapshot", snapshot}, {"etag", "s2"}}}}});
  d->syncNow();
  EXPECT_EQ(d->store().data->user.theme_preference, "light");
}

// A snapshot is taken by the rules a budget file is opened by: lists that are
// not lists would empty the budget, and the next start would refuse what a
// save of it holds. The budget stays as it is and the sync says why.
TEST_F(SyncTest, ASnapshotOfAnotherShapeIsRefusedAndTheBudgetKept) {
  const std::string token = addUser(tenant, "z@example.com");
  auto d = device("z@example.com", token);
  d->syncNow();
  ASSERT_FALSE(d->store().data->accounts.empty());
  const std::string before = dataText(*d->store().data);
  const std::string etag = d->store().etag;
  d->c->accountPage.filledIn = true;
  base::Json snapshot = {{"accounts", {{"id", 1}}}, {"categories", "none"}, {"transactions", 5},
                         {"user", {{"is_verified", true}}}};
  script(tenant, "/api/v1/sync", {{{"json", {{"snapshot", snapshot}, {"etag", "s"}}}}});
  d->syncNow();
  EXPECT_EQ(dataText(*d->store().data), before);
  EXPECT_EQ(d->store().etag, etag);
  EXPECT_TRUE(d->c->accountPage.filledIn);
  EXPECT_EQ(d->c->syncState, app::syncProblem);
  EXPECT_EQ(app::syncStatusText(*d->c),
            "The last sync failed: the service's copy of the budget cannot be taken: \"accounts\" is not a list. "
            "Click to try again.");
  // The budget on disk opens as the one in memory.
  EXPECT_EQ(dataText(*budget::openStore(d->store().folder)->data), before);
}

TEST_F(SyncTest, AnAnswerForABudgetNoLongerOpenIsDropped) {
  const std::string token = addUser(tenant, "b@example.com");
  auto d = device("b@example.com", token);
  d->syncNow();
  base::Json answer = {{"json", {{"snapshot", {{"accounts", base::Json::array()}}}}}, {"delay_before", 0.5}};
  script(tenant, "/api/v1/sync", base::Json::array({answer}));
  flagSyncNow(*d->c);
  runSyncScheduler(*d->c);
  ASSERT_TRUE(d->schedule().inFlight);
  // Signed out meanwhile: the device's own budget opens.
  d->c->session = app::Session{};
  app::openBudget(*d->c, "local");
  budget::addTransaction(d->store(), oneOff("Local", -5));
  const std::string journal = budget::journalFileText(d->store());
  const std::string data = dataText(*d->store().data);
  while (!d->applyReplies()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(d->schedule().inFlight);
  EXPECT_EQ(budget::journalFileText(d->store()), journal);
  EXPECT_EQ(dataText(*d->store().data), data);
}

// ---- many syncs -------------------------------------------------------------------------------

TEST_F(SyncTest, TwoDevicesEditingAtRandomConverge) {
  control(tenant, "user", {{"email", "two@example.com"}, {"tokens", {"phone", "laptop"}}});
  Device phone(tenant, "phone", "two@example.com", 9);
  Device laptop(tenant, "laptop", "two@example.com", 9);
  Device* devices[] = {&phone, &laptop};
  std::mt19937_64 rng(20260314);
  auto pick = [&](std::size_t n) { return n ? std::size_t(rng() % n) : 0; };
  for (int round = 0; round < 24; ++round) {
    for (Device* d : devices) {
      budget::Store& s = d->store();
      for (int k = int(pick(4)); k > 0; --k) {
        auto& tx = s.data->transactions;
        switch (pick(5)) {
          case 0:
          case 1: budget::addTransaction(s, oneOff("T" + std::to_string(rng() % 1000), -double(pick(500)))); break;
          case 2:
            if (!tx.empty()) budget::deleteTransaction(s, tx[pick(tx.size())].id);
            break;
          case 3:
            if (!tx.empty()) {
              budget::Transaction edited = tx[pick(tx.size())];
              edited.amount -= 1;
              budget::updateTransaction(s, edited.id, edited, false, {}, false);
            }
            break;
          default:
            if (!s.data->accounts.empty())
              budget::setBalanceOn(s, budget::initDate(2026, 1, 1 + int(pick(28))), double(pick(1000)),
                                   s.data->accounts[pick(s.data->accounts.size())].id);
            break;
        }
      }
      app::saveBudget(*d->c);
      // Now and then a device works offline for a while.
      d->c->settings.server = pick(4) == 0 ? kRefused : tenant;
      if (pick(3) != 0) d->syncNow();
    }
  }
  for (Device* d : devices) d->c->settings.server = tenant;
  phone.syncNow();
  laptop.syncNow();
  phone.syncNow();
  const base::Json service = serviceData("two@example.com");
  for (Device* d : devices) {
    EXPECT_EQ(budget::pendingOpCount(d->store()), 0);
    EXPECT_EQ(dataText(*d->store().data), serviceText(service["data"]));
    EXPECT_EQ(d->store().etag, service["etag"]);
  }
  EXPECT_GT(service["data"]["transactions"].size(), 5u);
}

// The names of one list, sorted: the categories or accounts of a budget as a
// user reads them down the screen.
std::vector<std::string> namesOf(const base::Json& list) {
  std::vector<std::string> names;
  for (const auto& r : list) names.push_back(r.value("name", std::string()));
  std::sort(names.begin(), names.end());
  return names;
}
template <class Records>
std::vector<std::string> namesOf(const Records& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  std::sort(names.begin(), names.end());
  return names;
}

// A second device signing in to an account whose budget lives on the service
// seeds its empty account budget before it has heard from the service. After
// the syncs every device and the service hold each category and account once,
// and what the second device did to its seeded records before its first sync
// stays with the records of those names.
TEST_F(SyncTest, ASecondDeviceSigningInDoesNotDoubleTheDefaultRecords) {
  struct Case {
    const char* name;
    bool mergeLocal;       // a budget kept on the device merges into the account's
    bool mergeAfterSync;   // ... after the first sync rather than before it
  };
  const Case cases[] = {
      {"fresh sign-in", false, false},
      {"merge before the first sync", true, false},
      {"merge after the first sync", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string email = std::string("pair-") + (k.mergeLocal ? (k.mergeAfterSync ? "late" : "early") : "fresh") +
                              "@example.com";
    control(tenant, "user", {{"email", email}, {"tokens", {"first", "second"}}});
    Device a(tenant, "first", email, 21);
    ASSERT_TRUE(budget::addTransaction(a.store(), oneOff("Rent", -900)).ok);
    // A seeded record the first device changed: the second device's untouched
    // copy of it must not undo that.
    const budget::Category utilities =
        a.store().data->categories[std::size_t(budget::findCategoryByName(*a.store().data, "Utilities"))];
    ASSERT_TRUE(budget::updateCategory(a.store(), utilities.id, "Utilities", "#0a0b0c", utilities.icon_id, true).ok);
    // Seeded records the first device renamed or removed stay so.
    const budget::BudgetData& first = *a.store().data;
    const budget::Account checking = first.accounts[std::size_t(budget::findAccountByName(first, "Checking"))];
    ASSERT_TRUE(budget::updateAccount(a.store(), checking.id, "Main account", checking.account_type).ok);
    ASSERT_TRUE(budget::deleteCategory(a.store(), first.categories[std::size_t(budget::findCategoryByName(first, "Other"))].id));
    a.syncNow();
    const base::Json afterA = serviceData(email)["data"];
    const std::vector<std::string> categories = namesOf(afterA["categories"]);
    const std::vector<std::string> accounts = namesOf(afterA["accounts"]);
    ASSERT_EQ(categories.size(), 10u);
    ASSERT_EQ(accounts.size(), 7u);
    ASSERT_TRUE(std::find(accounts.begin(), accounts.end(), "Main account") != accounts.end());

    Device b(tenant, "second", email, 21);
    budget::Store& s = b.store();
    // Made before the first sync, against the seeded records.
    budget::Transaction coffee = oneOff("Coffee", -4);
    coffee.account = "Savings";
    coffee.category = "Groceries";
    ASSERT_TRUE(budget::addTransaction(s, coffee).ok);
    const std::int64_t savings = s.data->accounts[std::size_t(budget::findAccountByName(*s.data, "Savings"))].id;
    budget::setBalanceOn(s, budget::initDate(2026, 3, 1), 250, savings);
    const budget::Category groceries = s.data->categories[std::size_t(budget::findCategoryByName(*s.data, "Groceries"))];
    ASSERT_TRUE(budget::updateCategory(s, groceries.id, "Groceries", "#123456", groceries.icon_id, false).ok);

    std::vector<std::string> wantCategories = categories;
    std::vector<std::string> wantAccounts = accounts;
    if (k.mergeLocal) {
      budget::StorePtr local = budget::newStore(app::budgetFilePath(b.c->dataFolder, "local"));
      budget::ensureDefaults(*local);
      budget::Transaction kept = oneOff("Kept locally", -12);
      kept.account = "Cash";
      kept.category = "Pets";
      ASSERT_TRUE(budget::createCategory(*local, "Pets", "#654321", 0).ok);
      ASSERT_TRUE(budget::addTransaction(*local, kept).ok);
      budget::saveStore(*local);
      wantCategories.push_back("Pets");
      if (k.mergeAfterSync) {
        // Merged into the account's own records, the device's budget adds
        // what they lack by name: its Checking and Other among them.
        wantCategories.push_back("Other");
        wantAccounts.push_back("Checking");
      }
      std::sort(wantCategories.begin(), wantCategories.end());
      std::sort(wantAccounts.begin(), wantAccounts.end());
      if (k.mergeAfterSync) b.syncNow();
      mergeLocalBudget(*b.c);
    }
    b.syncNow();
    a.syncNow();
    b.syncNow();

    const base::Json service = serviceData(email)["data"];
    EXPECT_EQ(namesOf(service["categories"]), wantCategories);
    EXPECT_EQ(namesOf(service["accounts"]), wantAccounts);
    for (Device* d : {&a, &b}) {
      const budget::BudgetData& data = *d->store().data;
      EXPECT_EQ(namesOf(data.categories), wantCategories);
      EXPECT_EQ(namesOf(data.accounts), wantAccounts);
      EXPECT_EQ(budget::pendingOpCount(d->store()), 0);
      EXPECT_EQ(dataText(data), serviceText(service));
      const auto coffeeHere = std::find_if(data.transactions.begin(), data.transactions.end(),
                                           [](const budget::Transaction& t) { return t.description == "Coffee"; });
      ASSERT_NE(coffeeHere, data.transactions.end());
      EXPECT_EQ(coffeeHere->account, "Savings");
      const std::int64_t savingsHere = budget::findAccountByName(data, "Savings");
      ASSERT_GE(savingsHere, 0);
      ASSERT_EQ(data.running_total_adjustments.size(), 1u);
      EXPECT_EQ(data.running_total_adjustments[0].account_id, data.accounts[std::size_t(savingsHere)].id);
      const std::int64_t groceriesHere = budget::findCategoryByName(data, "Groceries");
      ASSERT_GE(groceriesHere, 0);
      EXPECT_EQ(data.categories[std::size_t(groceriesHere)].color, "#123456");
      const budget::Category& utilitiesHere =
          data.categories[std::size_t(budget::findCategoryByName(data, "Utilities"))];
      EXPECT_EQ(utilitiesHere.color, "#0a0b0c");
      EXPECT_TRUE(utilitiesHere.hidden);
    }
  }
}

// The preferences of a budget as its user reads them, accounts by name.
std::string prefsOf(const budget::BudgetData& d) {
  auto named = [&d](std::int64_t id) {
    const std::int64_t i = budget::findAccount(d, id);
    return i >= 0 ? d.accounts[std::size_t(i)].name : id ? "unknown " + std::to_string(id) : std::string("none");
  };
  return "selected " + named(d.user.selected_account_id) + ", default " + named(d.user.default_account_id) +
         ", theme " + d.user.theme_preference + ", tour " + (d.user.has_completed_tour ? "done" : "not done");
}

// A second device signing in holds a fresh budget's preferences until it hears
// from the service: they must not go up over what the first device chose, nor
// come back to it. A preference chosen on the second device before its first
// sync still goes up, naming the same account everywhere.
TEST_F(SyncTest, ASecondDeviceSigningInKeepsThePreferencesChosenOnTheFirst) {
  struct Case {
    const char* name;
    const char* defaultThere;      // a seeded account the second device makes its default first
    const char* madeAndSelected;   // an account the second device makes and selects first
    const char* want;              // the preferences everywhere after the syncs
  };
  const std::string chosen = "selected Savings, default Credit Card, theme dark, tour done";
  const Case cases[] = {
      {"nothing chosen on the second device", nullptr, nullptr, chosen.c_str()},
      {"a seeded account made the default there", "Cash", nullptr,
       "selected Savings, default Cash, theme dark, tour done"},
      {"an account made there and selected", nullptr, "Wallet",
       "selected Wallet, default Credit Card, theme dark, tour done"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string email = "prefs-" + std::to_string(++n) + "@example.com";
    const std::string token = "prefs-first-" + std::to_string(n);
    control(tenant, "user", {{"email", email}, {"password", "long-enough"}, {"tokens", {token}}});
    auto servicePrefs = [&] { return prefsOf(*budget::readBudgetData(serviceData(email)["data"])); };
    auto accountId = [](const budget::Store& s, const char* name) {
      const std::int64_t i = budget::findAccountByName(*s.data, name);
      return i >= 0 ? s.data->accounts[std::size_t(i)].id : 0;
    };

    Device a(tenant, token, email, 31);
    budget::setSelectedAccount(a.store(), accountId(a.store(), "Savings"));
    budget::setDefaultAccount(a.store(), accountId(a.store(), "Credit Card"));
    budget::setTheme(a.store(), "dark");
    budget::setTourCompleted(a.store(), true);
    a.syncNow();
    ASSERT_EQ(prefsOf(*a.store().data), chosen);
    ASSERT_EQ(servicePrefs(), chosen);

    Device b(tenant, email, Device::ByLogin{"long-enough"});
    budget::Store& s = b.store();
    ASSERT_NE(accountId(s, "Cash"), 0) << "the second device's budget is seeded";
    if (k.defaultThere) budget::setDefaultAccount(s, accountId(s, k.defaultThere));
    if (k.madeAndSelected) {
      const budget::CreateResult made = budget::createAccount(s, k.madeAndSelected, "cash");
      ASSERT_TRUE(made.ok) << made.error;
      budget::setSelectedAccount(s, made.id);
    }
    b.syncNow();
    EXPECT_EQ(servicePrefs(), k.want);
    EXPECT_EQ(prefsOf(*s.data), k.want);
    a.syncNow();
    EXPECT_EQ(prefsOf(*a.store().data), k.want);
    b.syncNow();
    const base::Json service = serviceData(email)["data"];
    EXPECT_EQ(prefsOf(*budget::readBudgetData(service)), k.want);
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(budget::pendingOpCount(d->store()), 0);
      EXPECT_EQ(dataText(*d->store().data), serviceText(service));
    }
  }
}

// Values a user can type go to the service and come back as they went: the
// service's copy reads as the device's budget, every record keeps each field
// but its id (amounts with their sign), and another device of the account and
// the next start read the same budget.
TEST_F(SyncTest, AwkwardValuesComeBackFromTheServiceAsTheyWent) {
  using namespace std::string_literals;
  control(tenant, "user", {{"email", "odd@example.com"}, {"tokens", {"phone", "laptop"}}});
  Device phone(tenant, "phone", "odd@example.com", 9);
  phone.syncNow();
  struct Case {
    std::string text;
    double amount;
    const char* date;
  };
  const Case cases[] = {
      {"\xF0\x9F\x92\xB0 Savings \xF4\x8F\xBF\xBF", 0.1, "2024-02-29"},
      {"Cafe\xCC\x81 nai\xCC\x88ve", 0.3, "2000-02-29"},
      {"\xD7\xA9\xD7\x9B\xD7\xA8 \xD8\xA7\xD9\x84\xD8\xA5\xD9\x8A\xD8\xAC\xD8\xA7\xD8\xB1", 0.1 + 0.2, "1900-02-28"},
      {R"(say "hi" \ C:\path\ \u0041 \")", 1e-7, "0001-01-01"},
      {"tab\there\nnew\r\x01\x1F\x7F end\0nul"s, -0.0, "9999-12-31"},
      {"\xEF\xBB\xBF" "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xEF\xBF\xBF", 123456789.99, "1970-01-01"},
      {std::string(70000, 'x') + "\xE2\x82\xAC", -999999999999.99, "2024-12-31"},
      {"tiny", 5e-324, "2023-01-01"},
      {"huge", 1.7976931348623157e308, "2025-01-01"},
  };
  budget::Store& s = phone.store();
  double sum = 0;
  for (const Case& c : cases) {
    const std::string name = c.text.substr(0, 40);
    const budget::CreateResult account = budget::createAccount(s, name, "savings");
    ASSERT_TRUE(account.ok) << account.error;
    ASSERT_TRUE(budget::createCategory(s, name + " category", "#A0b0C0", 0).ok);
    budget::Transaction t = oneOff(c.text, c.amount);
    t.start_date = budget::parseIso(c.date);
    t.account = name;
    t.category = name + " category";
    t.is_recurring = true;
    t.recurring_period = "nth_1_months";
    t.has_end_date = true;
    t.end_date = budget::parseIso("9999-12-31");
    const budget::CreateResult added = budget::addTransaction(s, t);
    ASSERT_TRUE(added.ok) << added.error;
    ASSERT_TRUE(budget::setOccurrenceAmount(s, added.id, t.start_date, c.amount, true, 0));
    ASSERT_NE(budget::moveOccurrence(s, added.id, t.start_date, budget::parseIso("2024-02-29"), 0), 0);
    budget::setBalanceOn(s, t.start_date, c.amount, account.id);
    sum += c.amount;
  }
  budget::setBalanceOn(s, budget::parseIso("2024-02-29"), sum, 0);
  const budget::BudgetData typed = *s.data;
  phone.syncNow();

  EXPECT_EQ(budget::pendingOpCount(s), 0);
  const budget::BudgetData& synced = *s.data;
  EXPECT_TRUE(dataText(synced) == serviceText(serviceData("odd@example.com")["data"]));
  ASSERT_EQ(synced.transactions.size(), typed.transactions.size());
  ASSERT_EQ(synced.transaction_adjustments.size(), typed.transaction_adjustments.size());
  ASSERT_EQ(synced.running_total_adjustments.size(), typed.running_total_adjustments.size());
  ASSERT_EQ(synced.accounts.size(), typed.accounts.size());
  for (std::size_t i = 0; i < typed.accounts.size(); ++i) {
    budget::Account a = synced.accounts[i];
    a.id = typed.accounts[i].id;
    EXPECT_EQ(a, typed.accounts[i]) << i;
  }
  // The service gives new ids in the order it took the records.
  auto sameBut = [](auto record, const auto& was, auto&&... fields) {
    record.id = was.id;
    ((record.*fields = was.*fields), ...);
    return record == was && std::signbit(record.amount) == std::signbit(was.amount);
  };
  for (std::size_t i = 0; i < typed.transactions.size(); ++i) {
    EXPECT_TRUE(sameBut(synced.transactions[i], typed.transactions[i])) << i;
    EXPECT_GT(synced.transactions[i].id, 0);
  }
  for (std::size_t i = 0; i < typed.transaction_adjustments.size(); ++i) {
    const auto& a = synced.transaction_adjustments[i];
    EXPECT_EQ(budget::findTransaction(synced, a.transaction_id),
              budget::findTransaction(typed, typed.transaction_adjustments[i].transaction_id)) << i;
    EXPECT_TRUE(sameBut(a, typed.transaction_adjustments[i], &budget::TransactionAdjustment::transaction_id)) << i;
  }
  for (std::size_t i = 0; i < typed.running_total_adjustments.size(); ++i) {
    const auto& r = synced.running_total_adjustments[i];
    EXPECT_EQ(budget::findAccount(synced, r.account_id),
              budget::findAccount(typed, typed.running_total_adjustments[i].account_id)) << i;
    EXPECT_TRUE(sameBut(r, typed.running_total_adjustments[i], &budget::RunningTotalAdjustment::account_id)) << i;
  }

  // Long texts make a failure's print of whole budgets useless: compared as truths.
  const std::string syncedText = dataText(synced);
  EXPECT_TRUE(dataText(*budget::openStore(s.folder)->data) == syncedText);
  // The other device seeds its own defaults before it first hears of the
  // service's budget; the records made on the phone reach it as they are.
  Device laptop(tenant, "laptop", "odd@example.com", 9);
  laptop.syncNow();
  const budget::BudgetData& other = *laptop.store().data;
  EXPECT_TRUE(other.transactions == synced.transactions);
  EXPECT_TRUE(other.transaction_adjustments == synced.transaction_adjustments);
  EXPECT_TRUE(other.running_total_adjustments == synced.running_total_adjustments);
  phone.syncNow();
  EXPECT_TRUE(dataText(*laptop.store().data) == dataText(*phone.store().data));
}

// What the service may send that the program cannot hold is taken as the
// reader documents it: an unpaired surrogate as U+FFFD, "NaN" as not a number,
// a float past the double range as infinity. Saved so, it opens again as taken.
// An answer that is no JSON at all (a bare NaN) changes nothing, on disk neither.
TEST_F(SyncTest, ValuesTheProgramCannotHoldAreTakenAsDocumentedOrRefused) {
  const std::string token = addUser(tenant, "nan@example.com");
  auto d = device("nan@example.com", token);
  d->syncNow();
  const std::string record =
      R"({"id":4611686018427387903,"start_date":"2024-02-29","amount":%s,)"
      R"("description":"a\ud800b\udc00\u0000c\ud83d\udcb0","account":"\uDBFF\uDFFF\ud800\u0041"})";
  int answers = 0;
  auto answer = [&](const std::string& amount) {
    std::string r = record;
    r.replace(r.find("%s"), 2, amount);
    return R"({"etag":"e)" + std::to_string(++answers) + R"(","snapshot":{"transactions":[)" + r +
           R"(],"user":{"is_verified":true}}})";
  };
  auto scriptBody = [&](const std::string& body) {
    script(tenant, "/api/v1/sync", {{{"body", body}, {"content_type", "application/json"}}});
  };

  scriptBody(answer("1.5"));
  d->syncNow();
  const std::string folder = d->store().folder;
  ASSERT_EQ(d->store().data->transactions.size(), 1u);
  EXPECT_EQ(d->store().etag, "e1");

  const struct {
    const char* amount;
    bool taken;
    double value;
  } cases[] = {
      {R"("NaN")", true, std::numeric_limits<double>::quiet_NaN()},
      {R"("-INF")", true, -std::numeric_limits<double>::infinity()},
      {"1e400", true, std::numeric_limits<double>::infinity()},
      {"-1e400", true, -std::numeric_limits<double>::infinity()},
      {"-0.0", true, -0.0},
      {"NaN", false, 0},
      {"nan", false, 0},
      {"Infinity", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    const std::string before = base::readFile(base::joinPath(folder, "data.json"));
    const std::string etag = d->store().etag;
    scriptBody(answer(c.amount));
    d->syncNow();
    const std::string after = base::readFile(base::joinPath(folder, "data.json"));
    if (!c.taken) {
      EXPECT_EQ(d->c->syncState, app::syncProblem);
      EXPECT_EQ(d->store().etag, etag);
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_EQ(d->store().etag, "e" + std::to_string(answers));
    ASSERT_EQ(d->store().data->transactions.size(), 1u);
    const budget::Transaction& t = d->store().data->transactions[0];
    EXPECT_EQ(t.id, 4611686018427387903);
    EXPECT_EQ(t.description, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" + std::string(1, '\0') + "c\xF0\x9F\x92\xB0");
    EXPECT_EQ(t.account, "\xF4\x8F\xBF\xBF\xEF\xBF\xBD" "A");
    EXPECT_EQ(toIso(t.start_date), "2024-02-29");
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(t.amount));
    } else {
      EXPECT_EQ(t.amount, c.value);
      EXPECT_EQ(std::signbit(t.amount), std::signbit(c.value));
    }
    const budget::StorePtr reread = budget::openStore(folder);
    EXPECT_EQ(dataText(*reread->data), dataText(*d->store().data));
  }
}

// A change to an occurrence made before its series was split off goes to the
// service ahead of the new series: it must still arrive on that series.
TEST_F(SyncTest, AChangedOccurrenceFollowsItsSeriesSplitBeforeTheSync) {
  const std::string token = addUser(tenant, "split@example.com");
  auto d = device("split@example.com", token);
  budget::Transaction rent = oneOff("Rent", -900);
  rent.start_date = budget::parseIso("2024-01-31");
  rent.is_recurring = true;
  rent.recurring_period = "nth_1_months";
  const std::int64_t local = budget::addTransaction(d->store(), rent).id;
  d->syncNow();
  ASSERT_EQ(d->store().data->transactions.size(), 1u);
  const std::int64_t id = d->store().data->transactions[0].id;
  ASSERT_GT(id, 0);
  ASSERT_NE(id, local);
  // The 29 February occurrence paid, then the series from January on changed.
  ASSERT_TRUE(budget::setOccurrencePaid(d->store(), id, budget::parseIso("2024-02-29"), true, 0));
  budget::Transaction edited = d->store().data->transactions[0];
  edited.amount = -950.5;
  const budget::CreateResult split =
      budget::updateTransaction(d->store(), id, edited, true, budget::parseIso("2024-02-29"), true);
  ASSERT_TRUE(split.ok) << split.error;
  ASSERT_LT(split.id, 0);
  const std::string before = dataText(*d->store().data);
  d->syncNow();

  const budget::BudgetData& synced = *d->store().data;
  EXPECT_EQ(dataText(synced), serviceText(serviceData("split@example.com")["data"]));
  ASSERT_EQ(synced.transactions.size(), 2u);
  ASSERT_EQ(synced.transaction_adjustments.size(), 1u);
  const budget::TransactionAdjustment& paid = synced.transaction_adjustments[0];
  EXPECT_EQ(paid.transaction_id, synced.transactions[1].id) << before;
  EXPECT_EQ(synced.transactions[1].amount, -950.5);
  EXPECT_TRUE(paid.is_paid);
  EXPECT_EQ(toIso(paid.original_date), "2024-02-29");
}

TEST_F(SyncTest, ARunKilledBetweenSendAndReplyConvergesWithoutDuplicates) {
  const std::string token = addUser(tenant, "k@example.com");
  auto d = std::make_unique<Device>(tenant, token, "k@example.com", 11);
  d->syncNow();
  const std::size_t accounts = d->store().data->accounts.size();
  for (int i = 0; i < 5; ++i) budget::addTransaction(d->store(), oneOff("Item " + std::to_string(i), -i));
  budget::createCategory(d->store(), "Killed", "#112233", 0);
  app::saveBudget(*d->c);
  app::savePendingBudget(*d->c);  // the frame after the changes is on screen
  // The service takes the upload, but its answer never arrives: the program ends first.
  script(tenant, "/api/v1/sync", {{{"apply", true}, {"delay_before", 30}}});
  const std::size_t logged = requestLog(tenant).size();
  flagSyncNow(*d->c);
  runSyncScheduler(*d->c);
  ASSERT_TRUE(d->schedule().inFlight);
  const double until = base::monotonicSeconds() + 10;
  while (requestLog(tenant).size() <= logged && base::monotonicSeconds() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double start = base::monotonicSeconds();
  d->restart(tenant, token, "k@example.com", 11);
  // The service holds its answer for 30 s: a restart that waited the transfer out would take that long, one
  // that cut it short takes only the program's own start, which a loaded machine can stretch past a second or two.
  EXPECT_LT(base::monotonicSeconds() - start, 10.0);
  EXPECT_GT(budget::pendingOpCount(d->store()), 0);
  // One more change to a record the service already has, before the next sync.
  budget::Transaction edited = d->store().data->transactions.back();
  edited.description = "Item edited";
  budget::updateTransaction(d->store(), edited.id, edited, false, {}, false);
  d->syncNow();
  const base::Json service = serviceData("k@example.com");
  EXPECT_EQ(service["data"]["transactions"].size(), 5u);
  EXPECT_EQ(service["data"]["accounts"].size(), accounts);
  std::size_t killed = 0;
  for (const auto& c : service["data"]["categories"]) killed += c["name"] == "Killed";
  EXPECT_EQ(killed, 1u);
  EXPECT_EQ(service["data"]["transactions"].back()["description"], "Item edited");
  EXPECT_EQ(dataText(*d->store().data), serviceText(service["data"]));
  EXPECT_EQ(budget::pendingOpCount(d->store()), 0);
}

// ---- the store's part, without the network ---------------------------------------------------

TEST(ApplySyncAnswer, AHeldBackSnapshotStillMapsWhatStaysPending) {
  budget::StorePtr s = budget::newStore("");
  budget::ensureDefaults(*s);
  budget::dropAcknowledged(*s, INT64_MAX);
  const std::int64_t local = budget::addTransaction(*s, oneOff("Sent", -1)).id;
  const std::int64_t number = budget::beginUpload(*s);
  // Made while the upload was out: refers to the record the answer maps.
  budget::TransactionAdjustment paid;
  paid.transaction_id = local;
  paid.original_date = paid.new_date = budget::initDate(2026, 3, 14);
  paid.is_paid = true;
  budget::upsertAdjustment(*s, paid);
  SyncReply answer;
  answer.mapping[0] = {{local, 500}};
  answer.snapshot = budget::newBudgetData();
  answer.etag = "new";
  EXPECT_EQ(applySyncAnswer(*s, answer, 1, number), Adoption::HeldBack);
  ASSERT_EQ(s->journal.size(), 1u);
  EXPECT_EQ(s->journal[0].data.json()["transaction_id"], 500);
  EXPECT_EQ(s->data->transactions.at(0).id, 500);
  EXPECT_EQ(s->data->transaction_adjustments.at(0).transaction_id, 500);
  EXPECT_EQ(s->etag, "");
  // Once nothing is pending, the snapshot replaces the data set whole.
  const std::int64_t next = budget::beginUpload(*s);
  answer.mapping = {};
  EXPECT_EQ(applySyncAnswer(*s, answer, 1, next), Adoption::Adopted);
  EXPECT_TRUE(s->data->transactions.empty());
  EXPECT_EQ(s->etag, "new");
  EXPECT_EQ(s->upload_seq, 0);
}

budget::StorePtr syncedStore(const std::string& folder) {
  budget::StorePtr s = budget::newStore(folder);
  budget::ensureDefaults(*s);
  budget::dropAcknowledged(*s, INT64_MAX);
  return s;
}

SyncReply answerIn(const std::string& file) {
  return readSyncReply(base::parseJson(base::readFile(std::string(QM_SOURCE_DIR) + "/" + file)));
}

// A sync that brings nothing (no operation went, the service's copy is the
// one held) is no reason to write the budget; a new version tag is kept.
TEST(ApplySyncAnswer, AnAnswerThatBringsNothingWritesNoFile) {
  app::testing::TempFolder folder;
  budget::StorePtr s = syncedStore(folder.path);
  SyncReply answer;
  answer.unchanged = true;
  answer.etag = "v1";
  {
    base::FixedClock clock(1000);
    ASSERT_EQ(applySyncAnswer(*s, answer, 0, 0), Adoption::None);
    budget::saveStore(*s);
  }
  const std::string data = base::readFile(folder.file("data.json"));
  {
    base::FixedClock clock(2000);
    ASSERT_EQ(applySyncAnswer(*s, answer, 0, 0), Adoption::None);
    EXPECT_EQ(s->last_sync, 2000);
    budget::saveStore(*s);
  }
  EXPECT_EQ(base::readFile(folder.file("data.json")), data);
  answer.etag = "v2";
  ASSERT_EQ(applySyncAnswer(*s, answer, 0, 0), Adoption::None);
  budget::saveStore(*s);
  const budget::StorePtr back = budget::openStore(folder.path);
  EXPECT_EQ(back->etag, "v2");
  EXPECT_EQ(back->last_sync, s->last_sync);
}

// A snapshot may carry local ids (a copy of a budget made on a device): the
// next record made here must not take one of them.
TEST(ApplySyncAnswer, AdoptedLocalIdsAreNotHandedOutAgain) {
  for (const char* file : {"tests/service/data/sync-answer-snapshot-negative-ids.json",
                           "fuzz/corpus/sync_reply/snapshot.json"}) {
    budget::StorePtr s = syncedStore("");
    ASSERT_EQ(applySyncAnswer(*s, answerIn(file), 0, 0), Adoption::Adopted) << file;
    const std::int64_t lowest = budget::lowestIdInData(*s->data);
    ASSERT_LT(lowest, 0) << file;
    const budget::CreateResult rent = budget::createCategory(*s, "Rent now", "", 0);
    ASSERT_TRUE(rent.ok) << file;
    EXPECT_LT(rent.id, lowest) << file;
    ASSERT_TRUE(budget::updateCategory(*s, rent.id, "Housing now", "", 0, false).ok);
    EXPECT_EQ(s->data->categories.front().name, answerIn(file).snapshot->categories.front().name) << file;
  }
}

// An answer that cannot be taken as it is changes nothing: the budget, its
// journal (sent again with the next sync, as after a lost answer) and its etag.
TEST(ApplySyncAnswer, AnAnswerThatCannotBeTakenLeavesTheBudgetAndItsJournal) {
  struct Case {
    std::string answer;
    const char* why;
  };
  const auto finding = [](const char* name) {
    return base::readFile(std::string(QM_SOURCE_DIR) + "/tests/service/data/" + name);
  };
  const Case cases[] = {
      {finding("sync-answer-snapshot-id-below-range.json"), "a number in it is out of range"},
      {finding("sync-answer-snapshot-icon-ref-below-range.json"), "a number in it is out of range"},
      {R"({"snapshot":{"transaction_adjustments":[{"id":1,"transaction_id":-9223372036854775808}]}})",
       "a number in it is out of range"},
      {R"({"snapshot":{}})", "it does not hold a budget"},
      {R"({"snapshot":{"transactions":[1,2,3]}})", "\"transactions\" holds an entry that is not a record"},
      {R"({"snapshot":{"accounts":{"id":1}},"etag":"x"})", "\"accounts\" is not a list"},
      {R"({"snapshot":{"categories":[{"id":5,"name":"a"},{"id":5,"name":"b"}]}})",
       "two records of one kind share an id"},
      // Read, a record without a whole-number id would get id 0, by which no
      // change finds it.
      {R"({"snapshot":{"accounts":[{"id":3,"name":"Savings"},{"name":"Checking"}]}})",
       "\"accounts\" holds a record whose id is not a whole number"},
      {R"({"snapshot":{"categories":[{"id":"7","name":"Rent"}]}})",
       "\"categories\" holds a record whose id is not a whole number"},
      {R"({"snapshot":{"transactions":[{"id":1.5,"description":"x","amount":-1,"start_date":"2024-01-01"}]}})",
       "\"transactions\" holds a record whose id is not a whole number"},
      {R"({"snapshot":{"transaction_adjustments":[{"id":9007199254740992.0,"transaction_id":1}]}})",
       "\"transaction_adjustments\" holds a record whose id is not a whole number"},
      {R"({"snapshot":{"running_total_adjustments":[{"id":null,"account_id":1,"amount":5}]}})",
       "\"running_total_adjustments\" holds a record whose id is not a whole number"},
      {R"({"snapshot":{"icons":[{"id":true,"name":"cart"}]}})", "\"icons\" holds a record whose id is not a whole number"},
      {R"({"snapshot":{"accounts":[{"id":18446744073709551615,"name":"Checking"}]}})",
       "a number in it is out of range"},
  };
  for (const Case& c : cases) {
    app::testing::TempFolder folder;
    budget::StorePtr s = syncedStore(folder.path);
    const std::int64_t local = budget::addTransaction(*s, oneOff("Sent", -1)).id;
    const std::int64_t number = budget::beginUpload(*s);
    s->etag = "old";
    budget::saveStore(*s);
    const std::string data = budget::dataFileText(*s), journal = budget::journalFileText(*s);
    SyncReply answer = readSyncReply(base::parseJson(c.answer));
    answer.mapping[0] = {{local, 900}};
    std::string why;
    EXPECT_EQ(applySyncAnswer(*s, answer, 1, number, &why), Adoption::Refused) << c.answer;
    EXPECT_EQ(why, std::string("the service's copy of the budget cannot be taken: ") + c.why) << c.answer;
    EXPECT_EQ(budget::dataFileText(*s), data) << c.answer;
    EXPECT_EQ(budget::journalFileText(*s), journal) << c.answer;
    EXPECT_EQ(s->upload_seq, 0) << c.answer;
    // What the next start reads is what it was.
    budget::saveStore(*s);
    EXPECT_EQ(budget::dataFileText(*budget::openStore(folder.path)), data) << c.answer;
  }
}

TEST(ApplySyncAnswer, AMappingThatGivesTwoRecordsOneIdIsRefused) {
  budget::StorePtr s = syncedStore("");
  budget::Transaction fromService = oneOff("From the service", -5);
  fromService.id = 900;
  s->data->transactions.push_back(fromService);
  const std::int64_t a = budget::addTransaction(*s, oneOff("A", -1)).id;
  const std::int64_t b = budget::addTransaction(*s, oneOff("B", -2)).id;
  const std::int64_t number = budget::beginUpload(*s);
  const std::string data = budget::dataFileText(*s), journal = budget::journalFileText(*s);
  const IdPairs refused[] = {{{a, 900}}, {{a, 901}, {b, 901}}, {{a, 901}, {b, 901}, {-77, 900}}};
  for (const IdPairs& pairs : refused) {
    SyncReply answer;
    answer.mapping[0] = pairs;
    std::string why;
    EXPECT_EQ(applySyncAnswer(*s, answer, 1, number, &why), Adoption::Refused) << pairs.size();
    EXPECT_EQ(why, "the service gave one id to two records");
    EXPECT_EQ(budget::dataFileText(*s), data);
    EXPECT_EQ(budget::journalFileText(*s), journal);
    budget::beginUpload(*s);
  }
  // Pairs of ids no record carries change nothing, and a record mapped away
  // frees its id for another.
  SyncReply answer;
  answer.mapping[0] = {{a, 901}, {b, 902}, {-77, 901}};
  EXPECT_EQ(applySyncAnswer(*s, answer, 1, number), Adoption::None);
  EXPECT_EQ(s->data->transactions.at(1).id, 901);
  EXPECT_EQ(s->data->transactions.at(2).id, 902);
  EXPECT_TRUE(s->journal.empty());
}

// ---- the scheduler, on a clock the test sets --------------------------------------------------

class SchedulerTest : public ::testing::Test {
 protected:
  app::testing::TempFolder folder;
  AppContextPtr c;
  std::optional<base::FixedClock> clock;
  double now = 1'800'000'000;

  void SetUp() override {
    app::testing::clearSwitches();
    clock.emplace(now);
    c = app::testing::headlessContext(folder.path);
    c->session = app::Session{"s@example.com", "tok", 5, "s", now};
    // Requests go nowhere: these tests look only at when a sync starts.
    c->settings.server = kRefused;
    app::openBudget(*c, "5");
    c->store->data->user.is_verified = true;
    scheduleStartupSync(*c);
  }
  void TearDown() override {
    c.reset();
    clock.reset();
  }

  void at(double t) {
    now = t;
    clock.emplace(now);
  }
  SyncSchedule& s() { return serviceState(*c).sync; }
  // One tick of the scheduler: whether it started a sync. A started sync is
  // then taken as finished, without an answer.
  bool tick() {
    const bool before = s().inFlight;
    runSyncScheduler(*c);
    const bool started = !before && s().inFlight;
    if (started) {
      s().inFlight = false;
      budget::endUpload(*c->store);
    }
    return started;
  }
  void succeeded() {
    c->syncState = app::syncSynced;
    s().lastSyncSuccess = now;
    budget::dropAcknowledged(*c->store, INT64_MAX);
    s().changeBaseline = c->store->change_count;
  }
};

// The demo's records are a data set of the run's own: signed in and
// verified, no sync carries them to the account.
TEST_F(SchedulerTest, TheDemoRunNeverSyncs) {
  ASSERT_TRUE(canSync(*c));
  setenv("QMERE_DEMO", "1", 1);
  app::applySwitches(*c);
  app::testing::clearSwitches();
  c->store->data->user.is_verified = true;
  EXPECT_FALSE(canSync(*c));
  flagSyncNow(*c);
  EXPECT_FALSE(tick());
}

TEST_F(SchedulerTest, SignedInAndVerifiedTheFirstTickSyncsAtOnce) {
  EXPECT_TRUE(c->syncRequested);
  EXPECT_TRUE(tick());
  EXPECT_FALSE(c->syncRequested);
  EXPECT_EQ(s().lastSyncStart, now);
  EXPECT_EQ(c->syncState, app::syncSyncing);
  EXPECT_FALSE(tick());
}

TEST_F(SchedulerTest, AChangeSyncsThreeSecondsAfterItWasFirstSeen) {
  tick();
  succeeded();
  at(now + 5);
  EXPECT_FALSE(tick());
  budget::addTransaction(*c->store, oneOff("New", -1));
  EXPECT_FALSE(tick());
  EXPECT_EQ(s().firstChangeAt, now);
  const double seen = now;
  at(seen + 3);
  EXPECT_FALSE(tick());  // more than 3 s, not 3 s
  at(seen + 3.01);
  EXPECT_TRUE(tick());
  EXPECT_EQ(s().firstChangeAt, 0);
  // Still pending and not acknowledged: the next tick sees it again.
  EXPECT_FALSE(tick());
  EXPECT_EQ(s().firstChangeAt, now);
}

TEST_F(SchedulerTest, WhileASyncIsOutNothingElseStartsButFramesKeepComing) {
  runSyncScheduler(*c);
  ASSERT_TRUE(s().inFlight);
  c->redrawRequested = false;
  at(now + 1000);
  runSyncScheduler(*c);
  EXPECT_TRUE(c->redrawRequested);
  EXPECT_EQ(s().lastSyncStart, now - 1000);
  // The flag is taken all the same (the sync under way carries the changes).
  flagSyncNow(*c);
  runSyncScheduler(*c);
  EXPECT_FALSE(c->syncRequested);
  EXPECT_EQ(s().lastSyncStart, now - 1000);
  s().inFlight = false;
}

TEST_F(SchedulerTest, FailuresRetryAfterTheGrowingDelay) {
  // The last success is recent, so only the retry rule applies.
  c->settings.syncMinutes = 5;
  tick();
  s().lastSyncSuccess = now;
  c->syncState = app::syncOffline;
  s().retryDelay = 120;
  const double start = s().lastSyncStart;
  at(start + 120);
  EXPECT_FALSE(tick());
  at(start + 120.5);
  EXPECT_TRUE(tick());
  s().lastSyncSuccess = now;
  c->syncState = app::syncProblem;
  s().retryDelay = 240;
  at(now + 200);
  EXPECT_FALSE(tick());
  at(now + 41);
  EXPECT_TRUE(tick());
}

TEST_F(SchedulerTest, OfflineLongAfterTheLastSuccessTriesEveryMinute) {
  c->settings.syncMinutes = 5;
  tick();
  s().lastSyncSuccess = now - 600;
  c->syncState = app::syncOffline;
  s().retryDelay = 900;
  const double start = s().lastSyncStart;
  at(start + 60);
  EXPECT_FALSE(tick());
  at(start + 60.5);
  EXPECT_TRUE(tick());
  at(now + 61);
  EXPECT_TRUE(tick());
}

TEST_F(SchedulerTest, ThePeriodicInterval) {
  struct Case {
    std::int64_t minutes;
    double interval;
  } cases[] = {{0, 60}, {1, 60}, {-3, 60}, {2, 120}, {10, 600}};
  for (const Case& k : cases) {
    c->settings.syncMinutes = k.minutes;
    c->syncRequested = true;
    tick();
    succeeded();
    const double base = now;
    at(base + k.interval);
    EXPECT_FALSE(tick()) << k.minutes;
    at(base + k.interval + 0.5);
    EXPECT_TRUE(tick()) << k.minutes;
  }
}

TEST_F(SchedulerTest, NoSyncWithoutAVerifiedAccountBudget) {
  // Signed in with the device's own budget open: the flag is dropped every tick.
  app::openBudget(*c, "local");
  c->store->data->user.is_verified = true;
  c->syncState = app::syncSynced;
  flagSyncNow(*c);
  EXPECT_FALSE(tick());
  EXPECT_FALSE(c->syncRequested);
  EXPECT_EQ(c->syncState, app::syncSynced);
  // Unverified.
  app::openBudget(*c, "5");
  c->store->data->user.is_verified = false;
  flagSyncNow(*c);
  EXPECT_FALSE(tick());
  EXPECT_EQ(c->syncState, app::syncVerifyEmail);
  // Signed out.
  c->session = app::Session{};
  EXPECT_FALSE(tick());
  EXPECT_EQ(c->syncState, app::syncLocalOnly);
}

}  // namespace
}  // namespace qm::service
