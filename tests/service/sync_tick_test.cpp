// The per-frame tick: staged account requests, the log-out request, the
// replies, and the module wired into the shell through its hook table.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/frame.h"
#include "app/hooks.h"
#include "app/imagecache.h"
#include "app/main_loop.h"
#include "app/operations.h"
#include "base/files.h"
#include "codecs/png.h"
#include "service/register.h"
#include "service/support/device.h"
#include "service/support/standin.h"
#include "service/sync.h"

namespace qm::service {
namespace {

std::mutex gDecodeMutex;
std::vector<std::thread::id> gDecodeThreads;

void noteDecodeThread() {
  std::lock_guard<std::mutex> lock(gDecodeMutex);
  gDecodeThreads.push_back(std::this_thread::get_id());
}

// The threads that decoded pictures since the last call.
std::vector<std::thread::id> decodeThreads() {
  std::lock_guard<std::mutex> lock(gDecodeMutex);
  return std::exchange(gDecodeThreads, {});
}

using testing::addUser;
using testing::control;
using testing::Device;
using testing::kRefused;
using testing::newTenant;
using testing::oneOff;
using testing::requestLog;
using testing::script;
using testing::standIn;

class TickTest : public testing::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    if (!IsSkipped()) token = addUser(tenant, "tick@example.com");
  }
  void TearDown() override {
    StandInTest::TearDown();
    app::resetHooks();
  }

  // Ticks until the log of the service holds n requests and every reply is in.
  void tickUntil(app::AppContext& c, std::size_t n) {
    const double until = base::monotonicSeconds() + 20;
    while (base::monotonicSeconds() < until) {
      syncTick(c);
      if (requestLog(tenant).size() >= n && !serviceState(c).sync.inFlight && !c.accountBusy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the requests did not all come back";
  }

  std::string token;
};

TEST_F(TickTest, StagedAccountRequestsGoOutOnceEachInTheOrderStaged) {
  Device d(tenant, token, "tick@example.com", 3);
  d.syncNow();
  requestLog(tenant);
  control(tenant, "log", {{"clear", true}});
  app::postAccountRequest(*d.c, 1, {{"email", "a@example.com"}, {"password", "pw"}});
  app::postAccountRequest(*d.c, 5, {{"email", "a@example.com"}});
  EXPECT_TRUE(d.c->accountBusy);
  syncTick(*d.c);
  EXPECT_TRUE(d.c->accountRequests.empty());
  tickUntil(*d.c, 2);
  const base::Json log = requestLog(tenant);
  ASSERT_EQ(log.size(), 2u);
  const std::string device(deviceName());
  EXPECT_EQ(log[0]["path"], "/api/v1/auth/login");
  EXPECT_EQ(log[0]["body"], R"({"email":"a@example.com","password":"pw","device_name":")" + device +
                                R"(","token":")" + token + R"("})");
  EXPECT_EQ(log[1]["path"], "/api/v1/auth/resend-verification");
  // Each reply ends the wait for it.
  EXPECT_FALSE(d.c->accountBusy);
  EXPECT_EQ(d.c->accountRequestKind, 0);
  for (int i = 0; i < 5; ++i) syncTick(*d.c);
  EXPECT_EQ(requestLog(tenant).size(), 2u);
}

// Requests queue; the pages wait until the reply to the last one is in, not
// only the first.
TEST_F(TickTest, TheWaitLastsUntilTheLastReply) {
  Device d(tenant, token, "tick@example.com", 3);
  d.syncNow();
  script(tenant, "/api/v1/auth/resend-verification",
         base::Json::array({{{"delay_before", 1}, {"json", {{"message", "Sent."}}}}}));
  app::postAccountRequest(*d.c, 9, {{"theme", "dark"}});
  app::postAccountRequest(*d.c, 5, {{"email", "a@example.com"}});
  syncTick(*d.c);
  std::vector<std::pair<int, bool>> seen;  // each reply's endpoint, and whether the wait went on
  const double until = base::monotonicSeconds() + 20;
  while (seen.size() < 2 && base::monotonicSeconds() < until) {
    syncTick(*d.c);
    if (d.c->lastReplyEndpoint != 0) seen.emplace_back(d.c->lastReplyEndpoint, d.c->accountBusy);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{9, true}, {5, false}}));
  EXPECT_EQ(d.c->accountInFlight, 0);
  // A request staged while another is out keeps the wait too.
  app::postAccountRequest(*d.c, 9, {{"theme", "light"}});
  syncTick(*d.c);
  app::postAccountRequest(*d.c, 9, {{"theme", "dark"}});
  tickUntil(*d.c, 0);
  EXPECT_FALSE(d.c->accountBusy);
  EXPECT_EQ(d.c->accountRequestKind, 0);
}

TEST_F(TickTest, EachTickStartsWithNoReplyOfThisFrame) {
  Device d(tenant, token, "tick@example.com", 3);
  d.c->lastReplyEndpoint = 16;
  syncTick(*d.c);
  EXPECT_EQ(d.c->lastReplyEndpoint, 0);
}

TEST_F(TickTest, ALogOutAsksTheServiceWhenItAnswersElseSignsOutHere) {
  Device d(tenant, token, "tick@example.com", 3);
  d.syncNow();
  control(tenant, "log", {{"clear", true}});
  app::saveSession(d.folder.path, d.c->session);
  d.c->logoutRequested = true;
  syncTick(*d.c);
  EXPECT_FALSE(d.c->logoutRequested);
  ASSERT_EQ(d.c->accountRequests.size(), 1u);
  EXPECT_EQ(d.c->accountRequests[0].kind, epLogout);
  EXPECT_TRUE(app::isSignedIn(*d.c));
  // The stand-in knows no log-out route: an error answer signs out all the same.
  tickUntil(*d.c, 1);
  const base::Json log = requestLog(tenant);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/api/v1/auth/logout");
  EXPECT_EQ(log[0]["body"], R"({"device_name":")" + std::string(deviceName()) + R"(","token":")" + token + R"("})");
  EXPECT_FALSE(app::isSignedIn(*d.c));
  EXPECT_TRUE(app::loadSession(d.folder.path).token.empty());

  Device away(kRefused, token, "tick@example.com", 4);
  away.c->serverReachable = false;
  away.c->logoutRequested = true;
  syncTick(*away.c);
  EXPECT_FALSE(app::isSignedIn(*away.c));
  EXPECT_TRUE(away.c->accountRequests.empty());
}

TEST_F(TickTest, ARepliedFrameAsksForARedrawAndNamesTheReplyForThatFrameOnly) {
  Device d(tenant, token, "tick@example.com", 3);
  d.syncNow();
  control(tenant, "log", {{"clear", true}});
  app::postAccountRequest(*d.c, 9, {{"theme", "dark"}});
  syncTick(*d.c);
  const double until = base::monotonicSeconds() + 20;
  bool replied = false;
  while (!replied && base::monotonicSeconds() < until) {
    d.c->redrawRequested = false;
    syncTick(*d.c);
    replied = !d.c->accountBusy;
    if (!replied) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(replied);
  EXPECT_TRUE(d.c->redrawRequested);
  EXPECT_EQ(d.c->lastReplyEndpoint, 9);
  d.c->redrawRequested = false;
  syncTick(*d.c);
  EXPECT_EQ(d.c->lastReplyEndpoint, 0);
  EXPECT_FALSE(d.c->redrawRequested);  // nothing came back, nothing is on its way
}

TEST_F(TickTest, AtExitTheWorkerStopsAtOnceAndALateReplyIsNeverApplied) {
  Device d(tenant, token, "tick@example.com", 3);
  d.syncNow();
  budget::addTransaction(d.store(), oneOff("Unsent", -1));
  script(tenant, "/api/v1/sync", {{{"apply", true}, {"delay_before", 20}}});
  flagSyncNow(*d.c);
  syncTick(*d.c);
  ASSERT_TRUE(d.schedule().inFlight);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double start = base::monotonicSeconds();
  stopSyncWorker(*d.c);
  EXPECT_LT(base::monotonicSeconds() - start, 1.0);
  syncTick(*d.c);
  EXPECT_TRUE(d.schedule().inFlight);  // its reply never came
  EXPECT_EQ(budget::pendingOpCount(d.store()), 1);
}

// The avatar and an icon asked for by the drawing code: fetched, decoded and
// written to their folders on the worker, so the tick only uploads pixels; a
// later run reads the kept files there too, and a damaged one goes and is
// fetched afresh.
TEST_F(TickTest, PicturesAreDecodedAndKeptOnTheWorker) {
  const std::string pictured =
      control(tenant, "user", {{"email", "pic@example.com"}, {"avatar", true}})["tokens"][0];
  const std::string icon = standIn().base + "/icons/sample.svg";
  app::releaseImageCaches();
  app::watchPictureDecodesForTesting(noteDecodeThread);
  decodeThreads();
  Device d(tenant, pictured, "pic@example.com", 3);
  auto tickUntilStored = [&] {
    const double until = base::monotonicSeconds() + 20;
    for (;;) {
      d.c->store->data->user.avatar = "avatar.png";
      app::avatarTexture(*d.c);
      app::categoryIconTexture(*d.c, icon);
      const app::CacheEntry* a = app::avatarEntry("avatar.png");
      const app::CacheEntry* i = app::iconEntry(icon);
      if (a && i && a->state > app::cacheRequested && i->state > app::cacheRequested) return;
      if (base::monotonicSeconds() > until) return ADD_FAILURE() << "the pictures did not come back";
      syncTick(*d.c);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  tickUntilStored();
  EXPECT_EQ(app::avatarEntry("avatar.png")->state, app::cacheLoaded);
  EXPECT_EQ(app::iconEntry(icon)->state, app::cacheLoaded);
  EXPECT_EQ(app::iconEntry(icon)->width, 64);
  const std::string avatarFile = app::avatarFilePath(*d.c, "avatar.png");
  const std::string iconFile = app::iconFilePath(*d.c, icon);
  EXPECT_EQ(base::readFile(avatarFile).substr(0, 4), "\x89PNG");
  EXPECT_EQ(base::readFile(iconFile).substr(0, 4), "<svg");
  std::vector<std::thread::id> threads = decodeThreads();
  EXPECT_EQ(threads.size(), 2u);
  for (const std::thread::id& t : threads) EXPECT_NE(t, std::this_thread::get_id());

  // A later run: the avatar from its file without a fetch; the damaged icon
  // file goes and the icon comes from the service again.
  base::writeFile(iconFile, "<svg damaged");
  app::releaseImageCaches();
  d.restart(tenant, pictured, "pic@example.com", 3);
  control(tenant, "log", {{"clear", true}});
  tickUntilStored();
  EXPECT_EQ(app::avatarEntry("avatar.png")->state, app::cacheLoaded);
  EXPECT_EQ(app::iconEntry(icon)->state, app::cacheLoaded);
  for (const base::Json& request : requestLog(tenant)) EXPECT_NE(request["path"], "/api/v1/me/avatar");
  EXPECT_EQ(base::readFile(iconFile).substr(0, 5), "<svg ");
  threads = decodeThreads();
  EXPECT_EQ(threads.size(), 3u);  // the avatar's file, the damaged file, the fetched icon
  for (const std::thread::id& t : threads) EXPECT_NE(t, std::this_thread::get_id());
  app::watchPictureDecodesForTesting(nullptr);
  app::releaseImageCaches();
}

// A sync may take up to a minute to answer: the avatar an earlier run kept
// shows meanwhile.
TEST_F(TickTest, AKeptPictureDoesNotWaitForASync) {
  Device d(tenant, token, "tick@example.com", 3);
  d.syncNow();
  app::releaseImageCaches();
  base::makeDirs(app::avatarFolder(*d.c));
  auto image = codecs::newImage(4, 4, 4);
  const base::Bytes png = codecs::encodePng(*image, true);
  base::writeFile(app::avatarFilePath(*d.c, "kept.png"), std::string(png.begin(), png.end()));
  d.c->store->data->user.avatar = "kept.png";
  budget::addTransaction(d.store(), oneOff("Unsent", -1));
  script(tenant, "/api/v1/sync", {{{"apply", true}, {"delay_before", 20}}});
  flagSyncNow(*d.c);
  syncTick(*d.c);
  ASSERT_TRUE(d.schedule().inFlight);
  const double until = base::monotonicSeconds() + 10;
  while (!app::avatarTexture(*d.c) && base::monotonicSeconds() < until) {
    syncTick(*d.c);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(app::avatarTexture(*d.c), nullptr);
  EXPECT_TRUE(d.schedule().inFlight);
  stopSyncWorker(*d.c);
  app::releaseImageCaches();
}

TEST_F(TickTest, FramesOfTheShellSyncThroughTheRegisteredHooks) {
  registerService(app::hooks());
  app::testing::TempFolder folder;
  app::saveSession(folder.path, app::Session{"tick@example.com", token, 3, "Tick", 1});
  // Verified as far as the budget on disk knows.
  {
    budget::StorePtr s = budget::openStore(app::budgetFilePath(folder.path, "3"));
    s->data->user.is_verified = true;
    budget::markChanged(*s);
    budget::saveStore(*s);
  }
  setenv("QMERE_SERVER", tenant.c_str(), 1);
  app::AppContextPtr c = app::testing::headlessContext(folder.path);
  c->splashShowing = false;
  EXPECT_TRUE(c->syncRequested);  // asked for at start-up
  budget::addTransaction(*c->store, oneOff("Framed", -7));
  const double until = base::monotonicSeconds() + 20;
  bool done = false;
  while (!done && base::monotonicSeconds() < until) {
    app::frameUpdate(*c, 0.016);
    done = c->syncState == app::syncSynced && budget::pendingOpCount(*c->store) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  unsetenv("QMERE_SERVER");
  ASSERT_TRUE(done);
  bool framed = false;
  for (const auto& t : c->store->data->transactions) framed = framed || (t.description == "Framed" && t.id > 0);
  EXPECT_TRUE(framed);
  app::shutdownSteps(*c);
}

}  // namespace
}  // namespace qm::service
