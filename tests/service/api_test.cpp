#include "service/api.h"

#include <gtest/gtest.h>

#include "service/support/standin.h"

namespace qm::service {
namespace {

using testing::addUser;
using testing::newTenant;
using testing::requestLog;
using testing::script;
using testing::standIn;
using testing::trustStandIn;

// Nothing connects to this base; readApiAnswer only quotes it, with /api/v1 added, in the no_api
// sentences.
const char* const kBase = "https://example.test";

// ---- reading an answer ----------------------------------------------------------------------

TEST(ReadApiAnswer, StatusAndBodyMakeOneResult) {
  // A 404 gets this short sentence when its body is not a JSON object, such as an HTML page.
  const std::string noApiShort =
      "This server does not have the app API yet (https://example.test/api/v1). The site needs its app update.";
  // A 404 whose JSON object has no code gets the long sentence, and the server's own error text is
  // dropped: "Nothing here" never reaches the message.
  const std::string noApiLong =
      "This server does not have the app API yet (https://example.test/api/v1). The site needs its app update; "
      "until then the budget stays on this device.";
  struct Case {
    std::int64_t status;
    const char* body;
    // Success needs both a success status and a JSON object: 200 with [1,2] fails, and so does 302
    // with an object.
    bool ok;
    // A string code from the server wins, so a 404 with "gone" stays "gone". Without one, 401
    // gives "unauthorized" and 404 gives "no_api". The number 7 as a code counts as none.
    const char* code;
    // A string error is passed on as it is, apart from the 404 without a code. The number 5 as an
    // error is ignored, which leaves "answered 403."
    std::string message;
    // Tells whether a parsed object is kept, which does not depend on ok: 429 with {} fails but
    // still has its json.
    bool json;
  } cases[] = {
      {200, R"({"a":1})", true, "", "", true},
      {201, "{}", true, "", "", true},
      {200, "", false, "", "The answer from quillmere.app was not understood (200).", false},
      {200, "[1,2]", false, "", "The answer from quillmere.app was not understood (200).", false},
      {200, "\"text\"", false, "", "The answer from quillmere.app was not understood (200).", false},
      {200, "{\"a\":", false, "", "The answer from quillmere.app was not understood (200).", false},
      {204, "", false, "", "The answer from quillmere.app was not understood (204).", false},
      {400, "<html>", false, "", "The answer from quillmere.app was not understood (400).", false},
      {429, "<html>", false, "", "Too many attempts: try again in a minute.", false},
      {404, "<html>Not Found</html>", false, "no_api", noApiShort, false},
      {500, "", false, "", "quillmere.app answered 500. Try again later.", false},
      {502, "<html>bad gateway</html>", false, "", "quillmere.app answered 502. Try again later.", false},
      {404, R"({"error":"Nothing here"})", false, "no_api", noApiLong, true},
      {404, R"({"error":"Gone","code":"gone"})", false, "gone", "Gone", true},
      {429, R"({"error":"Slow down."})", false, "", "Slow down.", true},
      {429, R"({})", false, "", "quillmere.app answered 429.", true},
      {401, R"({"error":"Wrong password."})", false, "unauthorized", "Wrong password.", true},
      {401, R"({"error":"Code needed.","code":"two_factor_required"})", false, "two_factor_required", "Code needed.",
       true},
      {403, R"({"error":5,"code":7})", false, "", "quillmere.app answered 403.", true},
      {302, R"({"error":"Moved"})", false, "", "Moved", true},
  };
  for (const Case& c : cases) {
    const ApiResult r = readApiAnswer(kBase, c.status, c.body);
    // All rows share one loop, so the status and body are printed to show which row failed.
    const std::string what = std::to_string(c.status) + " " + c.body;
    EXPECT_EQ(r.ok, c.ok) << what;
    EXPECT_EQ(r.status, c.status) << what;
    // A status means that a server answered, so even a 502 is not offline.
    EXPECT_FALSE(r.offline) << what;
    EXPECT_EQ(r.code, c.code) << what;
    EXPECT_EQ(r.message, c.ok ? "" : c.message) << what;
    EXPECT_EQ(r.json.has_value(), c.json) << what;
  }
}

TEST(AccountCallBody, FieldsThenDeviceNameThenConfirm) {
  EXPECT_EQ(base::dumpJson(accountCallBody(epEmail, {{"email", "new@example.com"}})),
            R"({"email":"new@example.com","device_name":")" + std::string(deviceName()) + R"("})");
  // With no fields the body starts at device_name; confirm follows it for this call, while the
  // email and signup bodies have none.
  EXPECT_EQ(base::dumpJson(accountCallBody(epDeleteAccount, {})),
            R"({"device_name":")" + std::string(deviceName()) + R"(","confirm":"DELETE"})");
  // The fields' own order stays, whatever it is.
  EXPECT_EQ(base::dumpJson(accountCallBody(epSignup, {{"password", "p"}, {"email", "e"}})),
            R"({"password":"p","email":"e","device_name":")" + std::string(deviceName()) + R"("})");
}

TEST(EndpointPath, TheTableOfAccountCalls) {
  EXPECT_EQ(endpointPath(0), "me");
  EXPECT_EQ(endpointPath(epLogin), "auth/login");
  // Two calls can share a path, so a path does not identify its call.
  EXPECT_EQ(endpointPath(epLoginCode), "auth/login");
  EXPECT_EQ(endpointPath(epTwoFactorSetup), "me/2fa/setup");
  EXPECT_EQ(endpointPath(epLogout), "auth/logout");
  EXPECT_EQ(endpointPath(epMe), "me");
  EXPECT_EQ(endpointPath(epCalendarTokenOff), "me/calendar-token/off");
  // A number without an entry gives an empty path.
  EXPECT_EQ(endpointPath(20), "");
}

// ---- calls against the stand-in ---------------------------------------------------------------

TEST(ApiCall, TheBodyAsSentWithTheTokenLastOrAbsent) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  // Two answers are queued for this path, one for each of the next two calls.
  script(t, "/api/v1/me/email", {{{"json", {{"ok", true}}}}, {{"json", {{"ok", true}}}}});
  const ApiResult with = apiCall(t, "me/email", accountCallBody(epEmail, {{"email", "n@example.com"}}), "tok-1",
                                 kAccountTimeoutMs, trustStandIn());
  EXPECT_TRUE(with.ok);
  EXPECT_EQ(with.status, 200);
  // The next line dereferences the optional, so the test has to stop here if it is empty.
  ASSERT_TRUE(with.json);
  EXPECT_EQ((*with.json)["ok"], true);
  // No body and an empty token still send an object, logged below as {} without a token key.
  const ApiResult without = apiCall(t, "me/email", std::nullopt, "", kAccountTimeoutMs, trustStandIn());
  EXPECT_TRUE(without.ok);
  // The token goes in first, with another key after it, so that replacing it in place looks
  // different from appending it.
  base::Json keeps = base::Json::object();
  keeps["token"] = "old";
  keeps["after"] = 1;
  // The result is ignored because only the logged body matters; this path has no scripted answer,
  // yet the request is logged.
  apiCall(t, "me/other", keeps, "new", kAccountTimeoutMs, trustStandIn());

  const base::Json log = requestLog(t);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["path"], "/api/v1/me/email");
  EXPECT_EQ(log[0]["body"],
            R"({"email":"n@example.com","device_name":")" + std::string(deviceName()) + R"(","token":"tok-1"})");
  EXPECT_EQ(log[1]["body"], "{}");
  // A token key already present keeps its place.
  EXPECT_EQ(log[2]["body"], R"({"token":"new","after":1})");
  // Starts false so that a missing header fails too.
  bool json = false;
  for (const auto& h : log[0]["headers"])
    if (h[0] == "Content-Type") json = h[1] == "application/json";
  EXPECT_TRUE(json);
}

// Runs the status and body rules again through a whole request, with the tenant's URL quoted in
// the 404 sentences.
TEST(ApiCall, ScriptedAnswersBecomeResults) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  struct Case {
    base::Json answer;
    bool ok;
    std::int64_t status;
    const char* code;
    std::string message;
  } cases[] = {
      {{{"status", 502}, {"body", "<html>Bad Gateway</html>"}}, false, 502, "", "quillmere.app answered 502. Try again later."},
      {{{"status", 404}, {"body", "<html>Not Found</html>"}}, false, 404, "no_api",
       "This server does not have the app API yet (" + t + "/api/v1). The site needs its app update."},
      {{{"status", 404}, {"json", {{"error", "x"}}}}, false, 404, "no_api",
       "This server does not have the app API yet (" + t +
           "/api/v1). The site needs its app update; until then the budget stays on this device."},
      {{{"status", 401}, {"json", {{"error", "Sign in again."}}}}, false, 401, "unauthorized", "Sign in again."},
      {{{"status", 204}}, false, 204, "", "The answer from quillmere.app was not understood (204)."},
      {{{"status", 200}, {"body", "{broken"}, {"content_type", "application/json"}}, false, 200, "",
       "The answer from quillmere.app was not understood (200)."},
      {{{"status", 200}, {"json", {1, 2}}}, false, 200, "", "The answer from quillmere.app was not understood (200)."},
      {{{"status", 429}}, false, 429, "", "Too many attempts: try again in a minute."},
      {{{"status", 500}, {"json", {{"error", "Database down."}, {"code", "db"}}}}, false, 500, "db", "Database down."},
  };
  for (const Case& c : cases) {
    // Each turn queues one answer and the call below uses it up, so the same path serves every
    // row.
    script(t, "/api/v1/x", base::Json::array({c.answer}));
    // No user was added, yet "tok" is not refused: the scripted answer decides the result.
    const ApiResult r = apiCall(t, "x", std::nullopt, "tok", kAccountTimeoutMs, trustStandIn());
    EXPECT_EQ(r.ok, c.ok) << c.answer.dump();
    EXPECT_EQ(r.status, c.status) << c.answer.dump();
    EXPECT_FALSE(r.offline) << c.answer.dump();
    EXPECT_EQ(r.code, c.code) << c.answer.dump();
    EXPECT_EQ(r.message, c.message) << c.answer.dump();
  }
}

TEST(ApiCall, NoAnswerIsOfflineWithTheClientsSentence) {
  QM_NEED_STANDIN();
  const ApiResult refused = apiCall("https://127.3.2.1", "sync", std::nullopt, "tok", 2000, trustStandIn());
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.offline);
  // Zero stands for no HTTP status at all.
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.message, "Cannot reach 127.3.2.1: the connection could not be made (error 12029)");
  EXPECT_EQ(refused.code, "");
  EXPECT_FALSE(refused.json);

  const std::string t = newTenant();
  // The offline sentences name only the host, not the whole URL.
  const std::string host = splitHttpsUrl(standIn().base).host;
  // The first answer is too big for apiCall to accept, the second breaks off partway; the calls
  // below rely on this order.
  script(t, "/api/v1/sync", {{{"fill", 4'000'001}}, {{"json", {{"a", 1}}}, {"reset_mid", true}}});
  const ApiResult large = apiCall(t, "sync", std::nullopt, "tok", kAccountTimeoutMs, trustStandIn());
  // Offline also covers an answer that began to arrive but could not be used.
  EXPECT_TRUE(large.offline);
  EXPECT_EQ(large.message, "The answer from " + host + " was too large.");
  const ApiResult cut = apiCall(t, "sync", std::nullopt, "tok", kAccountTimeoutMs, trustStandIn());
  EXPECT_TRUE(cut.offline);
  EXPECT_EQ(cut.message, "No answer from " + host + ": the connection broke off (error 12030)");
}

TEST(ApiCall, AnUnknownTokenIsUnauthorized) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  addUser(t, "a@example.com");
  base::Json body = {{"ops", base::Json::array()}, {"etag", ""}};
  const ApiResult r = apiCall(t, "sync", body, "not-a-session", kSyncTimeoutMs, trustStandIn());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.code, "unauthorized");
}

}  // namespace
}  // namespace qm::service
