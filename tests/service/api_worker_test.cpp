#include "service/api_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "service/support/standin.h"

namespace qm::service {
namespace {

using testing::addUser;
using testing::control;
using testing::newTenant;
using testing::requestLog;
using testing::script;
using testing::standIn;

// The number comes back in the reply's number field, and ops becomes the "ops" array of the body.
ApiRequest syncRequest(const std::string& base, const std::string& token, base::Json ops, std::int64_t number) {
  ApiRequest q;
  q.kind = rkSync;
  q.url = base;
  q.token = token;
  q.json = std::move(ops);
  q.text = "";
  q.number = number;
  q.caFile = standIn().ca;
  return q;
}

// The key isn't sent: it returns as the reply's key and tells one fetch from another. With post
// set, the single field only selects the POST, as the logged body holds the token and no "post".
ApiRequest fetchRequest(const std::string& url, const std::string& key, const std::string& token, bool post) {
  ApiRequest q;
  q.kind = rkFetch;
  q.url = url;
  q.text = key;
  q.token = token;
  if (post) q.fields = {{"post", "1"}};
  q.caFile = standIn().ca;
  return q;
}

// Waits (at most 20 s) until the worker has given n replies.
std::vector<ApiReply> collect(ApiWorker& w, std::size_t n) {
  // On a timeout the list is shorter than n, so callers check its size before indexing. Batches
  // are appended as taken, which keeps the worker's order.
  std::vector<ApiReply> out;
  const double until = base::monotonicSeconds() + 20;
  while (out.size() < n && base::monotonicSeconds() < until) {
    for (auto& r : w.takeReplies()) out.push_back(std::move(r));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

// Waits (at most 20 s) until the stand-in has logged n requests of tenant t.
bool logged(const std::string& t, std::size_t n) {
  const double until = base::monotonicSeconds() + 20;
  // A request is logged even while its answer is held back, so this can return true with the call
  // still running.
  while (requestLog(t).size() < n) {
    if (base::monotonicSeconds() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The stand-in holds these answers back for 20 s: a stop that returns well
// before cut the call short instead of waiting for it.
constexpr double kHeldAnswer = 20;

TEST(PerformRequest, ASyncSendsTheOperationsAndReadsTheAnswer) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  const std::string token = addUser(t, "a@example.com");
  base::Json ops = base::parseJson(
      R"([{"seq":4,"op":"create","entity":"account","id":-1,"data":{"id":-1,"name":"Bank"}}])");
  const ApiReply r = performRequest(syncRequest(t, token, ops, 4));
  EXPECT_EQ(r.kind, rkSync);
  EXPECT_TRUE(r.result.ok) << r.result.message;
  EXPECT_EQ(r.number, 4);
  EXPECT_EQ(r.opsSent, 1);
  ASSERT_TRUE(r.sync);
  // The one created account gives one pair in slot 3, whose first half is the id -1 that the
  // operation carried.
  ASSERT_EQ(r.sync->mapping[3].size(), 1u);
  EXPECT_EQ(r.sync->mapping[3][0].first, -1);
  ASSERT_TRUE(r.sync->snapshot);
  EXPECT_EQ(r.sync->snapshot->accounts.at(0).name, "Bank");
  EXPECT_FALSE(r.result.json);  // read on the worker, not kept
  const base::Json log = requestLog(t);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/api/v1/sync");
  // Compared as text, so the order of the members and the compact form count too.
  EXPECT_EQ(log[0]["body"], R"({"ops":)" + ops.dump() + R"(,"etag":"","token":")" + token + R"("})");
}

TEST(PerformRequest, AnAccountCallCarriesItsEndpointAndFields) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  // The answer is scripted for the login path, which is where epLoginCode must go for this test to
  // see the 401.
  script(t, "/api/v1/auth/login", {{{"status", 401}, {"json", {{"error", "Code needed."}, {"code", "two_factor_required"}}}}});
  ApiRequest q;
  q.kind = rkAccount;
  q.url = t;
  q.endpoint = epLoginCode;
  q.fields = {{"email", "a@example.com"}, {"password", "pw"}, {"code", "123456"}};
  q.caFile = standIn().ca;
  const ApiReply r = performRequest(q);
  EXPECT_EQ(r.kind, rkAccount);
  EXPECT_EQ(r.endpoint, epLoginCode);
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.result.code, "two_factor_required");
  // The request supplied three fields; device_name is added after them while the body is built.
  EXPECT_EQ(requestLog(t)[0]["body"],
            R"({"email":"a@example.com","password":"pw","code":"123456","device_name":")" + std::string(deviceName()) +
                R"("})");
}

// A user without a picture is a success with an empty body, while an unknown token or a missing
// icon is a failure, so a caller must look at ok and not only at the body.
TEST(PerformRequest, PictureFetches) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  const std::string withPicture = testing::control(t, "user", {{"email", "p@example.com"}, {"avatar", true}})["tokens"][0];
  const std::string without = addUser(t, "q@example.com");
  struct Case {
    ApiRequest request;
    bool ok;
    std::size_t bodySize;
    bool png;
  } cases[] = {
      {fetchRequest(t + "/api/v1/me/avatar", "avatar:p", withPicture, true), true, 0, true},
      {fetchRequest(t + "/api/v1/me/avatar", "avatar:q", without, true), true, 0, false},
      {fetchRequest(t + "/api/v1/me/avatar", "avatar:x", "unknown", true), false, 0, false},
      {fetchRequest(standIn().base + "/icons/sample.svg", "icon:sample", "", false), true, 0, false},
      {fetchRequest(standIn().base + "/icons/none.svg", "icon:none", "", false), false, 0, false},
      {fetchRequest("https://127.3.2.1/icons/x.svg", "icon:x", "", false), false, 0, false},
  };
  for (const Case& c : cases) {
    const ApiReply r = performRequest(c.request);
    EXPECT_EQ(r.kind, rkFetch);
    EXPECT_EQ(r.key, c.request.text);
    EXPECT_EQ(r.viaPost, c.request.fields.size() == 1) << r.key;
    EXPECT_EQ(r.result.ok, c.ok) << r.key;
    if (c.png) {
      // The hex escape ends at P, which is no hex digit, so the literal is four bytes: 0x89 and
      // the letters PNG.
      EXPECT_EQ(r.body.substr(0, 4), "\x89PNG") << r.key;
    }
    else if (r.key == "icon:sample") EXPECT_EQ(r.body.substr(0, 4), "<svg");
    else EXPECT_EQ(r.body, "") << r.key;
  }
  // The avatar is asked for by POST of the token alone.
  const base::Json log = requestLog(t);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["body"], R"({"token":")" + withPicture + R"("})");
}

TEST(ApiWorker, RepliesComeBackInTheOrderQueued) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  const std::string token = addUser(t, "o@example.com");
  ApiWorker w;
  // Building a worker starts no thread; queuing requests does.
  EXPECT_FALSE(w.started());
  w.enqueue(syncRequest(t, token, base::Json::array(), 0));
  ApiRequest account;
  account.kind = rkAccount;
  account.url = t;
  account.endpoint = epMe;
  account.token = token;
  account.caFile = standIn().ca;
  w.enqueue(account);
  w.enqueue(fetchRequest(standIn().base + "/icons/sample.svg", "icon:sample", "", false));
  EXPECT_TRUE(w.started());
  const std::vector<ApiReply> replies = collect(w, 3);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].kind, rkSync);
  EXPECT_TRUE(replies[0].result.ok);
  EXPECT_EQ(replies[1].kind, rkAccount);
  EXPECT_EQ(replies[1].endpoint, epMe);
  EXPECT_TRUE(replies[1].result.ok);
  // An account reply keeps its parsed JSON, unlike a sync reply, whose result.json is left empty.
  EXPECT_EQ((*replies[1].result.json)["user"]["email"], "o@example.com");
  EXPECT_EQ(replies[2].kind, rkFetch);
  EXPECT_TRUE(replies[2].result.ok);
  // Taking replies removes them, so nothing is handed out twice.
  EXPECT_TRUE(w.takeReplies().empty());
}

TEST(ApiWorker, StoppingCutsTheRunningCallShortAndDropsTheRest) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  const std::string token = addUser(t, "s@example.com");
  script(t, "/api/v1/sync", {{{"delay_before", kHeldAnswer}, {"apply", true}}});
  ApiWorker w;
  w.enqueue(syncRequest(t, token, base::Json::array(), 0));
  // Still waiting in the queue when stop comes, as the first call is being held.
  w.enqueue(syncRequest(t, token, base::Json::array(), 0));
  ASSERT_TRUE(logged(t, 1));  // inside the first call
  const double start = base::monotonicSeconds();
  EXPECT_TRUE(w.stop());  // the thread ended, not left behind
  // The limit is 10 s, half the held time: wide enough for a slow machine, yet out of reach for a
  // stop that waits for the answer.
  EXPECT_LT(base::monotonicSeconds() - start, kHeldAnswer / 2);
  EXPECT_TRUE(w.takeReplies().empty());
  // Later requests are not carried out.
  w.enqueue(syncRequest(t, token, base::Json::array(), 0));
  // Gives a request that was wrongly carried out time to reach the log before the checks below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(w.takeReplies().empty());
  // Only the first call got through: the queued one and the late one never reached the service.
  EXPECT_EQ(requestLog(t).size(), 1u);
}

TEST(ApiWorker, AWorkerNeverStartedStopsWithoutAThread) {
  ApiWorker w;
  w.stop();
  EXPECT_FALSE(w.started());
}

TEST(ApiWorker, ReleasingTheWorkerStopsAndWaitsForIt) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  script(t, "/api/v1/sync", {{{"delay_before", kHeldAnswer}}});
  // Declared outside the block so that it outlives the worker and can be read after the destructor
  // has run.
  double start = 0;
  {
    ApiWorker w;
    w.enqueue(syncRequest(t, "tok", base::Json::array(), 0));
    ASSERT_TRUE(logged(t, 1));
    // Read as the last step of the block, so the time measured is that of the destructor alone.
    start = base::monotonicSeconds();
  }
  EXPECT_LT(base::monotonicSeconds() - start, kHeldAnswer / 2);
}

}  // namespace
}  // namespace qm::service
