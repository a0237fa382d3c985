// An account reply from the service applied to the application context, as
// the sync tick does on the UI thread. The input gives the endpoint, the
// outcome and the answer's JSON; the context is fresh, signed out or signed in
// through a good sign-in reply first. Nothing may escape, and afterwards: the
// wait is over, the reply is named for the frame, the saved session is the
// one in memory, and the open budget is the signed-in account's own (or the
// one kept on this device when signed out).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/context.h"
#include "app/operations.h"
#include "app/settings.h"
#include "base/json.h"
#include "fuzz_input.h"
#include "platform/glutil.h"
#include "platform/window.h"
#include "service/account.h"
#include "service/api_worker.h"

namespace {

qm::service::ApiReply reply(std::uint8_t endpoint, bool ok, std::optional<qm::base::Json> json) {
  qm::service::ApiReply r;
  r.kind = qm::service::rkAccount;
  r.endpoint = endpoint;
  r.result.ok = ok;
  r.result.status = ok ? 200 : 400;
  r.result.json = std::move(json);
  if (!ok) r.result.message = "Refused.";
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t endpoint = data[0] % qm::service::kEndpointCount;
  const std::uint8_t flags = data[1];
  std::optional<qm::base::Json> json;
  try {
    qm::base::Json parsed = qm::base::parseJson(qm::fuzz::textOf(data + 2, size - 2));
    if (parsed.is_object()) json = std::move(parsed);
  } catch (const qm::base::Error&) {
  }

  const std::string& folder = qm::fuzz::freshFolder("account");
  qm::platform::setHeadlessGl(true);
  auto window = std::make_shared<qm::platform::Window>();
  window->width = 1000;
  window->height = 700;
  window->scale = 1;
  qm::app::AppContextPtr c = qm::app::newAppContext(window, folder);
  if (flags & 4) {
    qm::base::Json login = qm::base::Json::object();
    login["token"] = "session-token";
    login["user"] = qm::base::Json::object({{"id", 7}, {"email", "someone@example.com"}});
    qm::service::applyAccountReply(*c, reply(qm::service::epLogin, true, login));
    qm::fuzz::require(qm::app::isSignedIn(*c), "a good sign-in did not sign in");
  }

  qm::service::ApiReply r = reply(endpoint, flags & 1, json);
  r.result.offline = !r.result.ok && (flags & 2);
  if (flags & 8)
    r.result.code = "unauthorized";
  else if (flags & 16)
    r.result.code = "two_factor_required";
  qm::app::postAccountRequest(*c, endpoint, {});
  c->accountRequests.clear();  // as the tick sends it
  c->accountInFlight = 1;
  qm::service::applyAccountReply(*c, r);

  qm::fuzz::require(!c->accountBusy && c->accountInFlight == 0, "the wait goes on after the last reply");
  qm::fuzz::require(c->lastReplyEndpoint == endpoint, "the reply is not named for the frame");
  qm::fuzz::require(c->serverReachable == !r.result.offline, "reachability");
  qm::fuzz::require(c->store != nullptr, "no budget open");
  const qm::app::Session saved = qm::app::loadSession(folder);
  if (qm::app::isSignedIn(*c)) {
    qm::fuzz::require(c->session.user_id > 0, "signed in without an account number");
    qm::fuzz::require(saved.token == c->session.token && saved.user_id == c->session.user_id,
                      "the saved session differs");
    qm::fuzz::require(c->store->folder == qm::app::budgetFilePath(folder, std::to_string(c->session.user_id)),
                      "the open budget is not the account's");
  } else {
    qm::fuzz::require(saved.token.empty(), "a session saved while signed out");
    qm::fuzz::require(c->store->folder == qm::app::budgetFilePath(folder, "local"),
                      "the open budget is not the one kept on this device");
  }
  c.reset();
  return 0;
}
