#pragma once
// Inside the HTTPS calls: one hop is one request to one address and its
// answer. The call (netclient.cpp) follows redirects and words the failures
// the same way on every platform; the hop is the platform's HTTP library
// (libcurl on Linux, WinHTTP on Windows).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "service/netclient.h"

namespace qm::service::hop {

// The step a failure is reported at.
enum class Step { Connect, Send, Receive };

// The Windows HTTP layer's error numbers the sentences carry.
constexpr std::int64_t kErrTimeout = 12002;
constexpr std::int64_t kErrInternal = 12004;
constexpr std::int64_t kErrLookup = 12007;
constexpr std::int64_t kErrRefused = 12029;
constexpr std::int64_t kErrBroken = 12030;
constexpr std::int64_t kErrGarbled = 12152;
constexpr std::int64_t kErrRedirects = 12156;
constexpr std::int64_t kErrTls = 12175;
constexpr std::int64_t kErrProxy = 12180;

struct Request {
  const char* verb = "GET";
  std::string_view body;
  std::string contentType;  // POST only
  std::vector<std::string> headers;
  bool accept = true;       // "Accept: application/json"; else none
  double connectSeconds = 0;
  double stallSeconds = 0;
  std::uint64_t cap = kBodyCap;  // the body's bytes; a download's file's
  const std::string* downloadPath = nullptr;
  // A download's file, open on downloadPath since it was made; the call
  // writes through this one handle and closes it.
  std::FILE* downloadFile = nullptr;
  const HttpOptions* options = nullptr;
  bool stayOnHost = false;  // a redirect to another address ends the call
};

// What the answer's body did while it came in.
struct Body {
  const Request* request = nullptr;
  std::string text;          // not a download: the body so far
  bool tooLarge = false;
  bool fileFailed = false;
  bool started = false;       // bytes of a 200 answer reached the download
  std::uint64_t written = 0;  // bytes of the download in its file
};

// Takes a piece of the answer with the given status: kept in the text, or
// written to the download's file when the status is 200 (other answers of a
// download are dropped). False when the piece was refused: the body is over
// its cap, or the file could not take it.
bool takeBody(Body& body, long status, const char* data, std::size_t size);

struct Outcome {
  bool cancelled = false;
  std::string fatal;  // the call ends with this sentence as it stands
  bool failed = false;
  Step step = Step::Receive;
  std::int64_t number = kErrInternal;
  long status = 0;
  std::string redirect;  // the Location of a redirect, as the answer gave it
};

// Sends the request to https://host + path (path as it goes on the wire).
Outcome runHop(const Request& request, const std::string& host, const std::string& path, Body& body);

}  // namespace qm::service::hop
