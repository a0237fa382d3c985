#pragma once
// A device for the sync tests: a headless application context in a data
// folder of its own, signed in to an account of the stand-in service and
// showing the account's budget.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "budget/store.h"
#include "service/account.h"
#include "service/support/standin.h"
#include "service/sync.h"

namespace qm::service::testing {

// Nothing listens there: a request to it fails at once with no answer.
inline const char* const kRefused = "https://127.3.2.1";

inline budget::Transaction oneOff(const std::string& description, double amount) {
  budget::Transaction t;
  t.description = description;
  t.amount = amount;
  t.start_date = budget::initDate(2026, 3, 14);
  t.account = "Checking";
  return t;
}

// One device: a headless application context in a data folder of its own,
// signed in to an account of the stand-in and showing the account's budget.
struct Device {
  app::testing::TempFolder folder;
  app::AppContextPtr c;

  Device(const std::string& server, const std::string& token, const std::string& email, std::int64_t userId) {
    c = app::testing::headlessContext(folder.path);
    signIn(server, token, email, userId);
  }

  // Signed in as a user does it: the welcome form's login, whose answer opens
  // the account's budget and takes the profile into it. Nothing syncs yet.
  struct ByLogin {
    std::string password;
  };
  Device(const std::string& server, const std::string& email, const ByLogin& login) {
    c = app::testing::headlessContext(folder.path);
    c->settings.server = server;
    app::postAccountRequest(*c, epLogin, {{"email", email}, {"password", login.password}});
    syncTick(*c);  // sends it; signed out, no sync starts
    const double until = base::monotonicSeconds() + 30;
    while (!app::isSignedIn(*c) && base::monotonicSeconds() < until) {
      for (const ApiReply& r : serviceState(*c).worker.takeReplies())
        if (r.kind == rkAccount) applyAccountReply(*c, r);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(app::isSignedIn(*c)) << "the login did not come back";
  }

  // The same data folder opened again, as after a restart.
  void restart(const std::string& server, const std::string& token, const std::string& email, std::int64_t userId) {
    c.reset();
    c = app::testing::headlessContext(folder.path);
    signIn(server, token, email, userId);
  }

  void signIn(const std::string& server, const std::string& token, const std::string& email, std::int64_t userId) {
    c->session = app::Session{email, token, userId, email, 1};
    c->settings.server = server;
    app::openBudget(*c, std::to_string(userId));
    c->store->data->user.is_verified = true;
    scheduleStartupSync(*c);
  }

  budget::Store& store() { return *c->store; }
  SyncSchedule& schedule() { return serviceState(*c).sync; }

  // Applies the replies that came back; true when one did.
  bool applyReplies() {
    bool any = false;
    for (const ApiReply& r : serviceState(*c).worker.takeReplies()) {
      if (r.kind == rkSync) applySyncReply(*c, r);
      app::savePendingBudget(*c);  // as the main loop does once the next frame is drawn
      any = true;
    }
    return any;
  }

  // Syncs now and applies everything that follows from it (a snapshot held
  // back by new changes asks for another sync at once).
  void syncNow() {
    flagSyncNow(*c);
    const double until = base::monotonicSeconds() + 30;
    for (;;) {
      applyReplies();
      if (!schedule().inFlight && !c->syncRequested) return;
      if (!schedule().inFlight) runSyncScheduler(*c);
      ASSERT_LT(base::monotonicSeconds(), until) << "the sync did not come back";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

// Tests of whole syncs: each has a tenant of the stand-in service of its own
// and trusts the service's authority, as QMERE_CA_FILE makes the program do.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standIn().skip.empty()) GTEST_SKIP() << standIn().skip;
    app::testing::clearSwitches();
    setenv("QMERE_CA_FILE", standIn().ca.c_str(), 1);
    tenant = newTenant();
  }
  void TearDown() override { unsetenv("QMERE_CA_FILE"); }

  std::string tenant;
};

}  // namespace qm::service::testing
