#pragma once
// One call of the web service's API: a POST of a JSON object to the service
// address + "/api/v1/" + path, answered by a JSON object. Every outcome (no
// connection, an answer that is not JSON, an error status, success) becomes
// one ApiResult with a sentence ready for the user, so the layers above never
// look at HTTP. Runs on the API worker; raises nothing for network or answer
// trouble.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "service/netclient.h"

namespace qm::service {

struct ApiResult {
  bool ok = false;          // a 2xx status with a JSON object
  std::int64_t status = 0;  // 0 when no answer came
  bool offline = false;     // no answer at all: the service counts as unreachable
  std::string message;      // the sentence for the user when not ok
  std::string code;         // the service's "code", or "unauthorized" / "no_api"
  std::optional<base::Json> json;  // the answer when it was a JSON object
};

// The number of an account call. 1 and 4 share a path (4 carries a two-factor
// code); 0 and 16 both call "me" (0 is never staged).
using ApiEndpoint = std::uint8_t;
inline constexpr ApiEndpoint kEndpointCount = 20;
inline constexpr ApiEndpoint epLogin = 1, epSignup = 2, epForgotPassword = 3, epLoginCode = 4,
                             epResendVerification = 5, epProfile = 6, epEmail = 7, epPassword = 8, epTheme = 9,
                             epTwoFactorSetup = 10, epTwoFactorEnable = 11, epTwoFactorDisable = 12,
                             epDeleteAccount = 13, epCalendarToken = 14, epLogout = 15, epMe = 16,
                             epAvatarUpload = 17, epAvatarDelete = 18, epCalendarTokenOff = 19;

inline constexpr std::int64_t kAccountTimeoutMs = 30'000;
inline constexpr std::int64_t kSyncTimeoutMs = 60'000;
inline constexpr std::int64_t kFetchTimeoutMs = 20'000;

using ApiFields = std::vector<std::pair<std::string, std::string>>;

// The path of an account call; "" for a number outside the table.
std::string_view endpointPath(ApiEndpoint endpoint);

// What this device calls itself to the service.
std::string_view deviceName();

// The body of an account call: the staged fields as texts in their order,
// "device_name", and for the deletion "confirm": "DELETE". apiCall adds the token.
base::Json accountCallBody(ApiEndpoint endpoint, const ApiFields& fields);

// body: an object, or none for an empty one; the token, when not empty, is
// set as its last key "token".
ApiResult apiCall(std::string_view baseUrl, std::string_view path, std::optional<base::Json> body,
                  std::string_view token, std::int64_t timeoutMs, const HttpOptions& options = {});

// Reads an answer that came back with a status: the rules of apiCall after
// the transport (exposed so the reading can be checked without a network).
ApiResult readApiAnswer(std::string_view baseUrl, std::int64_t status, std::string_view body);

}  // namespace qm::service
