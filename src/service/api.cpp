// The API call and the bodies of account calls.
#include "service/api.h"

#include "app/settings.h"
#include "base/errors.h"

namespace qm::service {

namespace {

// The position in this table is the endpoint number, so entries must stay in the order of the ep
// constants in api.h: epLogout is 15 and finds "auth/logout" in slot 15. A new endpoint needs its
// path at its own number and a higher kEndpointCount.
const std::string_view kPaths[kEndpointCount] = {
    "me",                 "auth/login",       "auth/signup",        "auth/forgot-password", "auth/login",
    "auth/resend-verification", "me/profile", "me/email",           "me/password",          "me/theme",
    "me/2fa/setup",       "me/2fa/enable",    "me/2fa/disable",     "me/delete",            "me/calendar-token",
    "auth/logout",        "me",               "me/avatar/upload",   "me/avatar/delete",     "me/calendar-token/off",
};

std::string domain() { return std::string(app::kServiceHost); }

// A member as text; empty when missing or not a string.
std::string textMember(const base::Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string_view endpointPath(ApiEndpoint endpoint) {
  return endpoint < kEndpointCount ? kPaths[endpoint] : std::string_view();
}

std::string_view deviceName() {
#ifdef _WIN32
  return "windows Quillmere";
#else
  return "linux Quillmere";
#endif
}

base::Json accountCallBody(ApiEndpoint endpoint, const ApiFields& fields) {
  base::Json body = base::Json::object();
  // Assignment by key means a field staged twice keeps its last value, and the keys set below
  // replace staged fields of the same name.
  for (const auto& [key, value] : fields) body[key] = value;
  body["device_name"] = deviceName();
  if (endpoint == epDeleteAccount) body["confirm"] = "DELETE";
  return body;
}

ApiResult readApiAnswer(std::string_view baseUrl, std::int64_t status, std::string_view body) {
  ApiResult r;
  r.status = status;
  std::optional<base::Json> parsed;
  try {
    parsed = base::parseJson(body);
  } catch (const base::Error&) {
  }
  const std::string noApi =
      "This server does not have the app API yet (" + std::string(baseUrl) + "/api/v1). The site needs its app update";
  // Text that failed to parse and valid JSON of another kind, such as an array, both end here as
  // not ok, even with status 200.
  if (!parsed || !parsed->is_object()) {
    if (status == 404) r.code = "no_api";
    if (status == 429) r.message = "Too many attempts: try again in a minute.";
    else if (status == 404) r.message = noApi + ".";
    else if (status < 500) r.message = "The answer from " + domain() + " was not understood (" + std::to_string(status) + ").";
    else r.message = domain() + " answered " + std::to_string(status) + ". Try again later.";
    return r;
  }
  // The object is kept for error statuses too, so r.json being set does not mean success.
  r.json = std::move(parsed);
  if (status < 200 || status > 299) {
    r.message = textMember(*r.json, "error");
    if (r.message.empty()) r.message = domain() + " answered " + std::to_string(status) + ".";
    r.code = textMember(*r.json, "code");
    // The service's own code wins. This fallback matters because applyAccountReply signs out
    // locally when epMe fails with "unauthorized".
    if (status == 401 && r.code.empty()) r.code = "unauthorized";
    if (status == 404 && r.code.empty()) {
      r.code = "no_api";
      r.message = noApi + "; until then the budget stays on this device.";
    }
    return r;
  }
  r.ok = true;
  return r;
}

ApiResult apiCall(std::string_view baseUrl, std::string_view path, std::optional<base::Json> body,
                  std::string_view token, std::int64_t timeoutMs, const HttpOptions& options) {
  base::Json object = body ? std::move(*body) : base::Json::object();
  if (!token.empty()) {
    if (!object.is_object()) throw base::ValueError("an API call's body must be a JSON object");
    // Set after the caller's keys, so it replaces a "token" already in the body.
    object["token"] = std::string(token);
  }
  const std::string address = std::string(baseUrl) + "/api/v1/" + std::string(path);
  const HttpResult http = postHttps(address, base::dumpJson(object), "application/json", timeoutMs, {}, options);
  // http.ok only says that an answer came; error statuses go on to readApiAnswer. Without an
  // answer, http.text holds the reason and status stays 0.
  if (!http.ok) {
    ApiResult r;
    r.offline = true;
    r.message = http.text.empty() ? "No connection" : http.text;
    return r;
  }
  return readApiAnswer(baseUrl, http.status, http.text);
}

}  // namespace qm::service
