// The HTTPS calls over libcurl.
//
// Each hop of a call (the request, then each redirect followed) is one easy
// handle driven by a multi handle of its own, so that the call's thread waits
// in curl_multi_poll, where CallCancel can wake it, and so that the stall
// limit is measured here: curl's own low-speed check averages over several
// seconds, which lets a stall after a burst run seconds past the limit.
//
// The step a failure is reported at follows what the transfer had done, as
// seen by the debug callback: nothing sent yet is the connection step, TLS
// records out but the request not fully sent is the sending step, anything
// later is the answer.
#include "service/netclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/clock.h"
#include "base/errors.h"

namespace qm::service {

// ---- cancelling ------------------------------------------------------------------------

CallCancel::CallCancel() = default;
CallCancel::~CallCancel() = default;

void CallCancel::cancel() {
  stop_.store(true);
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_) curl_multi_wakeup(static_cast<CURLM*>(active_));
}

void CallCancel::attach(void* multiHandle) {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = multiHandle;
}

void CallCancel::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = nullptr;
}

// ---- set-up, addresses and sentences ------------------------------------------------------

void initNetwork() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)code;  // a failure shows in every call as the library not being available
}

std::string caFileFromEnvironment() {
  const char* value = std::getenv("QMERE_CA_FILE");
  return value ? std::string(value) : std::string();
}

UrlParts splitHttpsUrl(std::string_view address) {
  constexpr std::string_view scheme = "https://";
  if (address.substr(0, scheme.size()) != scheme) return {};
  const std::string_view rest = address.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return UrlParts{std::string(rest), "/", true};
  return UrlParts{std::string(rest.substr(0, slash)), std::string(rest.substr(slash)), true};
}

namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool isHex(char ch) { return isDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }
bool isAlnum(char ch) { return isDigit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

bool isDnsName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char ch : label)
      if (!isAlnum(ch) && ch != '-' && ch != '_') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool isIpv6Literal(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  int colons = 0;
  for (char ch : inner) {
    if (ch == ':') ++colons;
    else if (!isHex(ch) && ch != '.') return false;
  }
  return colons >= 2 && colons <= 7;
}

}  // namespace

bool isPlainHost(std::string_view host) {
  // A dotted IPv4 literal is also a DNS name by these rules, so one test serves both.
  return isDnsName(host) || isIpv6Literal(host);
}

std::string winHttpErrorText(std::string_view prefix, std::int64_t code) {
  const char* reason = nullptr;
  switch (code) {
    case 12002: reason = "it took too long (timed out)"; break;
    case 12007: reason = "the name could not be looked up (no internet connection?)"; break;
    case 12029: reason = "the connection could not be made"; break;
    case 12030:
    case 12031: reason = "the connection broke off"; break;
    case 12037:
    case 12038:
    case 12044:
    case 12045:
    case 12057:
    case 12169:
    case 12175:
    case 12179:
      reason = "the secure connection failed (the computer's date and time, or a network that inspects secure "
               "connections?)";
      break;
    case 12152: reason = "the answer was not understood"; break;
    case 12166:
    case 12167:
    case 12178:
    case 12180: reason = "the proxy settings could not be used"; break;
    default: break;
  }
  std::string out(prefix);
  if (reason) out += std::string(": ") + reason;
  return out + " (error " + std::to_string(code) + ")";
}

namespace {

// ---- one hop --------------------------------------------------------------------------

enum class Step { Connect, Send, Receive };

constexpr std::int64_t kErrTimeout = 12002;
constexpr std::int64_t kErrInternal = 12004;
constexpr std::int64_t kErrLookup = 12007;
constexpr std::int64_t kErrRefused = 12029;
constexpr std::int64_t kErrBroken = 12030;
constexpr std::int64_t kErrRedirects = 12156;
constexpr std::int64_t kErrGarbled = 12152;
constexpr std::int64_t kErrTls = 12175;
constexpr std::int64_t kErrProxy = 12180;
constexpr int kMaxRedirects = 10;

struct Request {
  const char* verb = "GET";
  std::string_view body;
  std::string contentType;  // POST only
  std::vector<std::string> headers;
  bool accept = true;       // "Accept: application/json"; else curl's default is removed
  double connectSeconds = 0;
  double stallSeconds = 0;
  std::size_t cap = kBodyCap;
  const std::string* downloadPath = nullptr;
  const HttpOptions* options = nullptr;
};

// What one hop did, as the callbacks saw it.
struct Hop {
  const Request* request = nullptr;
  CURL* easy = nullptr;
  bool tlsOut = false;
  bool requestOut = false;
  std::size_t bodyOut = 0;
  double lastProgress = 0;
  std::string body;
  bool tooLarge = false;
  std::FILE* file = nullptr;
  bool fileFailed = false;
  bool bodyStarted = false;  // bytes of a 200 answer reached the download
};

int onDebug(CURL*, curl_infotype type, char*, size_t size, void* user) {
  Hop& h = *static_cast<Hop*>(user);
  switch (type) {
    case CURLINFO_SSL_DATA_OUT: h.tlsOut = true; break;
    case CURLINFO_HEADER_OUT: h.requestOut = true; break;
    case CURLINFO_DATA_OUT: h.bodyOut += size; break;
    default: break;
  }
  if (type != CURLINFO_TEXT && size > 0) h.lastProgress = base::monotonicSeconds();
  return 0;
}

long responseCode(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Hop& h = *static_cast<Hop*>(user);
  const std::size_t n = size * count;
  if (h.request->downloadPath && responseCode(h.easy) == 200) {
    h.bodyStarted = true;
    if (!h.file) h.file = std::fopen(h.request->downloadPath->c_str(), "wb");
    if (!h.file || std::fwrite(data, 1, n, h.file) != n) {
      h.fileFailed = true;
      return 0;
    }
    if (h.request->options && h.request->options->onDownloadBytes) {
      h.request->options->onDownloadBytes(std::string_view(data, n));
    }
    return n;
  }
  if (h.request->downloadPath) return n;  // a redirect's or an error's body: not kept
  if (n > h.request->cap - std::min(h.request->cap, h.body.size())) {
    h.tooLarge = true;
    return 0;
  }
  h.body.append(data, n);
  return n;
}

struct HopResult {
  CURLcode code = CURLE_OK;
  bool stalled = false;
  bool cancelled = false;
  long status = 0;
  std::string redirect;
};

HopResult runHop(Hop& h, const std::string& url) {
  const Request& r = *h.request;
  const HttpOptions& o = *r.options;
  HopResult out;
  CURL* easy = curl_easy_init();
  if (!easy) {
    out.code = CURLE_FAILED_INIT;
    return out;
  }
  h.easy = easy;
  curl_slist* headers = nullptr;
  const bool post = std::string_view(r.verb) == "POST";
  if (post) headers = curl_slist_append(headers, ("Content-Type: " + r.contentType).c_str());
  headers = curl_slist_append(headers, r.accept ? "Accept: application/json" : "Accept:");
  for (const auto& line : r.headers) headers = curl_slist_append(headers, line.c_str());
  // curl waits for "100 Continue" before a large body; servers that never send
  // it would stall the request.
  headers = curl_slist_append(headers, "Expect:");

  CURLcode set = CURLE_OK;
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(easy, option, value);
  };
  opt(CURLOPT_URL, url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, "https");
  opt(CURLOPT_PATH_AS_IS, 1L);
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_USERAGENT, "Quillmere");
  opt(CURLOPT_HTTPHEADER, headers);
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.caFile.empty()) {
    opt(CURLOPT_CAINFO, o.caFile.c_str());
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  opt(CURLOPT_CONNECTTIMEOUT_MS, long(r.connectSeconds * 1000));
  opt(CURLOPT_VERBOSE, 1L);
  opt(CURLOPT_DEBUGFUNCTION, onDebug);
  opt(CURLOPT_DEBUGDATA, &h);
  // An answer that announces more than the cap is refused before its body.
  if (!r.downloadPath) opt(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.cap));
  opt(CURLOPT_WRITEFUNCTION, onBody);
  opt(CURLOPT_WRITEDATA, &h);
  if (post) {
    opt(CURLOPT_POST, 1L);
    opt(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
    opt(CURLOPT_POSTFIELDS, r.body.data() ? r.body.data() : "");
  } else {
    opt(CURLOPT_HTTPGET, 1L);
  }
  if (set != CURLE_OK) {
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    out.code = set;
    out.status = -1;  // the request could not be made up
    return out;
  }

  CURLM* multi = curl_multi_init();
  if (!multi || curl_multi_add_handle(multi, easy) != CURLM_OK) {
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    out.code = CURLE_OUT_OF_MEMORY;
    return out;
  }
  if (o.cancel) o.cancel->attach(multi);
  h.lastProgress = base::monotonicSeconds();
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      out.code = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      int left = 0;
      out.code = CURLE_GOT_NOTHING;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) out.code = msg->data.result;
      break;
    }
    if (o.cancel && o.cancel->cancelled()) {
      out.cancelled = true;
      break;
    }
    // Before the connection is up, curl's connect limit rules (downloads
    // allow it longer than a stall).
    const double idle = base::monotonicSeconds() - h.lastProgress;
    if (h.tlsOut && idle >= r.stallSeconds) {
      out.stalled = true;
      out.code = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    const double wait = h.tlsOut ? r.stallSeconds - idle : 1.0;
    curl_multi_poll(multi, nullptr, 0, int(std::clamp(wait * 1000 + 1, 1.0, 1000.0)), nullptr);
  }
  if (o.cancel) o.cancel->detach();
  if (out.code == CURLE_OK && !out.cancelled) {
    out.status = responseCode(easy);
    char* location = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) out.redirect = location;
  } else if (h.request->downloadPath) {
    h.bodyStarted = h.bodyStarted || responseCode(easy) == 200;
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  h.easy = nullptr;
  return out;
}

// ---- failures ----------------------------------------------------------------------------

struct Failure {
  Step step = Step::Receive;
  std::int64_t number = kErrInternal;
};

Failure classify(CURLcode code, const Hop& h) {
  Step phase = Step::Receive;
  if (!h.tlsOut) phase = Step::Connect;
  else if (!h.requestOut || h.bodyOut < h.request->body.size()) phase = Step::Send;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return {Step::Connect, kErrLookup};
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return {Step::Connect, kErrProxy};
    case CURLE_COULDNT_CONNECT: return {Step::Connect, kErrRefused};
    case CURLE_OPERATION_TIMEDOUT: return {phase, kErrTimeout};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED: return {Step::Send, kErrTls};
    case CURLE_SEND_ERROR: return {Step::Send, kErrBroken};
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return {phase == Step::Connect ? Step::Send : phase, kErrBroken};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_UNSUPPORTED_PROTOCOL: return {Step::Receive, kErrGarbled};
    default: return {phase, kErrInternal};
  }
}

// The path as it goes on the wire: bytes a URL cannot carry are escaped, the
// rest (escapes already present included) passes as it is.
std::string wirePath(std::string_view path) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 0x20 || b >= 0x7F || ch == '"' || ch == '#' || ch == '<' || ch == '>' || ch == '\\' || ch == '^' ||
        ch == '`' || ch == '{' || ch == '|' || ch == '}') {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpResult failure(std::string text) { return HttpResult{false, 0, std::move(text)}; }

void removeQuietly(const std::string& path) { std::remove(path.c_str()); }

// The whole call: hops until an answer that is not a redirect to follow.
HttpResult runCall(std::string_view address, Request r) {
  const bool download = r.downloadPath != nullptr;
  UrlParts at = splitHttpsUrl(address);
  if (!at.ok) return failure("Not an https:// address: " + std::string(address));
  const std::string host = at.host;
  auto sentence = [&](Step step, std::int64_t number, bool bodyStarted) {
    const std::string n = std::to_string(number);
    switch (step) {
      case Step::Connect:
        return download ? "Cannot reach " + host + " (error " + n + ")" : winHttpErrorText("Cannot reach " + host, number);
      case Step::Send:
        return download ? "No connection to " + host + " (error " + n + ")"
                        : winHttpErrorText("No connection to " + host, number);
      case Step::Receive:
        if (download && bodyStarted) return "The download from " + host + " broke off (error " + n + ")";
        return download ? "No answer from " + host + " (error " + n + ")" : winHttpErrorText("No answer from " + host, number);
    }
    return std::string();
  };
  auto fail = [&](std::string text) {
    if (download) removeQuietly(*r.downloadPath);
    return failure(std::move(text));
  };

  for (int redirects = 0;;) {
    if (!isPlainHost(at.host)) return fail(sentence(Step::Connect, kErrLookup, false));
    Hop h;
    h.request = &r;
    const HopResult hop = runHop(h, "https://" + at.host + wirePath(at.path));
    if (h.file && std::fclose(h.file) != 0) h.fileFailed = true;
    if (hop.cancelled) return fail("The request was cancelled.");
    if (hop.code == CURLE_FAILED_INIT) return fail("The network library is not available (error 2)");
    if (hop.status == -1) return fail("Cannot open the request (error " + std::to_string(int(hop.code)) + ")");
    if (download && h.fileFailed) return fail("Cannot write " + *r.downloadPath);
    if (h.tooLarge || hop.code == CURLE_FILESIZE_EXCEEDED) return fail("The answer from " + host + " was too large.");
    if (hop.code != CURLE_OK) {
      const Failure f = classify(hop.code, h);
      return fail(sentence(f.step, f.number, h.bodyStarted));
    }
    if (hop.status <= 0) return fail("The answer had no status (error " + std::to_string(kErrGarbled) + ")");
    if (isRedirect(hop.status) && !hop.redirect.empty()) {
      const UrlParts next = splitHttpsUrl(hop.redirect);
      // A redirect to anything but https comes back as it is.
      if (next.ok && isPlainHost(next.host)) {
        if (redirects == kMaxRedirects) return fail(sentence(Step::Receive, kErrRedirects, false));
        ++redirects;
        at = next;
        if (hop.status != 307 && hop.status != 308 && std::string_view(r.verb) == "POST") {
          r.verb = "GET";
          r.body = std::string_view();
        }
        continue;
      }
    }
    if (!download) return HttpResult{true, hop.status, std::move(h.body)};
    if (hop.status != 200) {
      removeQuietly(*r.downloadPath);
      return HttpResult{true, hop.status, {}};
    }
    if (!h.file) {
      // An empty 200 answer still makes the file.
      std::FILE* f = std::fopen(r.downloadPath->c_str(), "wb");
      if (!f || std::fclose(f) != 0) return fail("Cannot write " + *r.downloadPath);
    }
    return HttpResult{true, 200, {}};
  }
}

double timeoutSeconds(std::int64_t timeoutMs) {
  if (timeoutMs > std::numeric_limits<std::int32_t>::max() || timeoutMs < std::numeric_limits<std::int32_t>::min())
    throw base::RangeError("time-out out of range: " + std::to_string(timeoutMs) + " ms");
  return double(std::max<std::int64_t>(timeoutMs, 1000)) / 1000.0;
}

}  // namespace

HttpResult postHttps(std::string_view address, std::string_view body, std::string_view contentType,
                     std::int64_t timeoutMs, const std::vector<std::string>& extraHeaders,
                     const HttpOptions& options) {
  Request r;
  r.verb = "POST";
  r.body = body.data() ? body : std::string_view("", 0);
  r.contentType = contentType;
  r.headers = extraHeaders;
  r.connectSeconds = r.stallSeconds = timeoutSeconds(timeoutMs);
  r.cap = options.bodyCap;
  r.options = &options;
  return runCall(address, std::move(r));
}

HttpResult getHttps(std::string_view address, std::int64_t timeoutMs, const HttpOptions& options) {
  Request r;
  r.connectSeconds = r.stallSeconds = timeoutSeconds(timeoutMs);
  r.cap = options.bodyCap;
  r.options = &options;
  return runCall(address, std::move(r));
}

HttpResult downloadHttps(std::string_view address, const std::string& path, const HttpOptions& options) {
  Request r;
  r.accept = false;
  r.connectSeconds = 60;
  r.stallSeconds = 30;
  r.downloadPath = &path;
  r.options = &options;
  return runCall(address, std::move(r));
}

}  // namespace qm::service
