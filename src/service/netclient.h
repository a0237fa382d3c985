#pragma once
// Blocking HTTPS calls for the worker threads: a POST of a body, a GET, and a
// GET streamed into a file. Each call is complete in itself: its own handles,
// no connection kept for the next call, nothing retried. Every outcome is an
// HttpResult; network trouble is never raised.
//
// The request sequence is the same on every platform: port 443, certificates
// always verified, at most 10 redirects and only to https, a POST's only to
// its own host (its body carries a session token or a password; a redirect
// elsewhere ends the call unsent, while a GET and a download, whose file is
// checked against its signed digest, may follow one), and failures
// described by the step that failed (connection, sending, answer) with the
// host and the error number of the Windows HTTP layer, so users and logs see
// one set of sentences. WinHTTP carries it on Windows, libcurl elsewhere:
//  - the host is a plain DNS name or IP literal, or the call fails at the
//    connection step unsent (12007): a port or user name in it is never
//    handed on for curl to interpret;
//  - time-outs: connect within t, and a stall of t without a byte moving ends
//    the call (downloads: 60 s and 30 s);
//  - a body cut short, or one larger than the call's cap, is a failure, never
//    a partial answer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::service {

struct HttpResult {
  bool ok = false;          // an answer with a status line came back, whatever the status
  std::int64_t status = 0;  // 0 when no answer was read
  std::string text;         // ok: the body; else the sentence for the user
};

struct UrlParts {
  std::string host;
  std::string path;
  bool ok = false;
};

inline constexpr std::size_t kBodyCap = 4'000'000;
inline constexpr std::size_t kSyncBodyCap = 64'000'000;
// A download whose size is not known yet stops here.
inline constexpr std::uint64_t kDownloadCap = 1'000'000'000;

// Lets another thread end a call in progress at once: the call then fails
// with "The request was cancelled." Shared by every call of one worker.
class CallCancel {
 public:
  CallCancel();
  ~CallCancel();
  CallCancel(const CallCancel&) = delete;
  CallCancel& operator=(const CallCancel&) = delete;

  void cancel();
  bool cancelled() const { return stop_.load(); }

  // For the running call: what cancel() wakes or closes (curl's multi
  // handle, WinHTTP's request handle). detach() is false when cancel()
  // closed it already, so the call must not close it again.
  void attach(void* handle);
  bool detach();

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  void* active_ = nullptr;
};

struct HttpOptions {
  std::string caFile;                 // PEM file trusted alone; empty: the system's store
  std::size_t bodyCap = kBodyCap;     // a longer answer fails as too large
  // A download's: more bytes fail as too large before they reach the file
  // (the signed size of a release file, where it is known).
  std::uint64_t downloadCap = kDownloadCap;
  CallCancel* cancel = nullptr;
  // A download's bytes of the 200 answer, each piece once it is written to
  // the file (on the calling thread).
  std::function<void(std::string_view)> onDownloadBytes;
};

// Opens and sets up the network library, once per process, from any thread;
// the first call does it when nothing did before.
void initNetwork();

// The certificate authority of the test service (QMERE_CA_FILE), read once at
// start-up on the UI thread and handed to every request: the source the
// tests install, and the empty text (the system's store) without one. The
// program installs none, so no build of it reads the variable.
std::string caFileFromEnvironment();
using CaFileSource = std::string (*)();
void setCaFileSourceForTesting(CaFileSource source);

// "https://" (byte for byte), the host up to the first "/", the rest as the
// path ("/" when there is none).
UrlParts splitHttpsUrl(std::string_view address);

// A DNS name (letters, digits, "-" and "_" in dot-separated labels) or an IPv4
// or bracketed IPv6 literal.
bool isPlainHost(std::string_view host);
// Two host texts name one host: equal but for the case of ASCII letters.
bool sameHost(std::string_view a, std::string_view b);

// prefix + ": " + reason + " (error N)", or prefix + " (error N)" for a
// number without a reason.
std::string winHttpErrorText(std::string_view prefix, std::int64_t code);

// The error number of the sentences for a number the system gave: the
// socket numbers some WinHTTP implementations (wine's) report become the
// WinHTTP numbers they stand for (10060 a time-out, 12002); others stay.
std::int64_t winHttpErrorNumber(std::uint32_t systemError);

HttpResult postHttps(std::string_view address, std::string_view body, std::string_view contentType,
                     std::int64_t timeoutMs, const std::vector<std::string>& extraHeaders,
                     const HttpOptions& options = {});
HttpResult getHttps(std::string_view address, std::int64_t timeoutMs, const HttpOptions& options = {});
// ok with status 200 and the body in the file; any other outcome leaves no
// file at path (except a refused address, which touches nothing). The file is
// made anew (what stood at path is removed first, a link without its target)
// and created exclusively.
HttpResult downloadHttps(std::string_view address, const std::string& path, const HttpOptions& options = {});
// The same into `file`, a stream open for writing on the new file at path
// (made for this download alone), written through that one handle: nothing
// put at the name meanwhile is written instead. The call closes it, whatever
// the outcome; a refused address leaves the file as it is.
HttpResult downloadHttps(std::string_view address, std::FILE* file, const std::string& path,
                         const HttpOptions& options = {});

}  // namespace qm::service
