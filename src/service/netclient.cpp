// The HTTPS calls: the request sequence every platform shares. A call is one
// hop (netclient_hop.h: libcurl or WinHTTP) per address, redirects followed
// here, at most 10 and only to https (a POST's only on its own host);
// failures worded by the step that failed, with the Windows HTTP layer's
// error numbers.
#include "service/netclient.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "service/netclient_hop.h"

namespace qm::service {

// Cancelling itself is the HTTP library's (netclient_curl.cpp, netclient_winhttp.cpp).
CallCancel::CallCancel() = default;
CallCancel::~CallCancel() = default;

void CallCancel::attach(void* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = handle;
}

bool CallCancel::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool stillOurs = active_ != nullptr;
  active_ = nullptr;
  return stillOurs;
}

namespace {

// Set only by what the tests build; the program itself has no source of its
// own and trusts the system's certificates, whatever the environment says.
std::atomic<CaFileSource> caFileSource{nullptr};

}  // namespace

std::string caFileFromEnvironment() {
  const CaFileSource source = caFileSource.load();
  return source ? source() : std::string();
}

void setCaFileSourceForTesting(CaFileSource source) { caFileSource.store(source); }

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

bool sameHost(std::string_view a, std::string_view b) { return base::compareAsciiNoCase(a, b) == 0; }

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
    case 12157:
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

std::int64_t winHttpErrorNumber(std::uint32_t systemError) {
  switch (systemError) {
    case 10060: return 12002;  // WSAETIMEDOUT: wine's time-out
    case 10061: return 12029;  // WSAECONNREFUSED
    case 11001: return 12007;  // WSAHOST_NOT_FOUND
    case 10054: return 12030;  // WSAECONNRESET
    case 0x80090318: return 12030;  // SEC_E_INCOMPLETE_MESSAGE: the secure channel ended mid-record
    default: return std::int64_t(systemError);
  }
}

namespace hop {

bool takeBody(Body& b, long status, const char* data, std::size_t n) {
  const Request& r = *b.request;
  if (r.downloadPath && status == 200) {
    // Never more than the cap on disk: the check of the contents comes after.
    if (n > r.cap - std::min(r.cap, b.written)) {
      b.tooLarge = true;
      return false;
    }
    b.written += n;
    b.started = true;
    if (!r.downloadFile || std::fwrite(data, 1, n, r.downloadFile) != n) {
      b.fileFailed = true;
      return false;
    }
    if (r.options && r.options->onDownloadBytes) r.options->onDownloadBytes(std::string_view(data, n));
    return true;
  }
  if (r.downloadPath) return true;  // a redirect's or an error's body: not kept
  if (n > r.cap - std::min<std::uint64_t>(r.cap, b.text.size())) {
    b.tooLarge = true;
    return false;
  }
  b.text.append(data, n);
  return true;
}

}  // namespace hop

namespace {

using hop::Step;
using namespace hop;

constexpr int kMaxRedirects = 10;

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

void removeQuietly(const std::string& path) { base::removeFile(path); }

// The whole call: hops until an answer that is not a redirect to follow.
HttpResult runCall(std::string_view address, Request r) {
  const bool download = r.downloadPath != nullptr;
  // The download's one handle is closed on every way out.
  struct Closer {
    std::FILE*& file;
    ~Closer() {
      if (file) std::fclose(file);
    }
  } closer{r.downloadFile};
  UrlParts at = splitHttpsUrl(address);
  if (!at.ok) return failure("Not an https:// address: " + std::string(address));
  if (download && !r.downloadFile) {
    // Made here, new: never a file already at the path, nor one a link there leads to.
    removeQuietly(*r.downloadPath);
    r.downloadFile = base::createFileStream(*r.downloadPath);
    if (!r.downloadFile) return failure("Cannot write " + *r.downloadPath);
  }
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
  auto closeDownload = [&] {
    std::FILE* file = std::exchange(r.downloadFile, nullptr);
    return !file || std::fclose(file) == 0;
  };
  // Closed before it is removed: Windows keeps an open file.
  auto fail = [&](std::string text) {
    if (download) {
      closeDownload();
      removeQuietly(*r.downloadPath);
    }
    return failure(std::move(text));
  };

  for (int redirects = 0;;) {
    if (!isPlainHost(at.host)) return fail(sentence(Step::Connect, kErrLookup, false));
    Body b;
    b.request = &r;
    const Outcome hop = runHop(r, at.host, wirePath(at.path), b);
    if (hop.cancelled) return fail("The request was cancelled.");
    if (!hop.fatal.empty()) return fail(hop.fatal);
    if (download && b.fileFailed) return fail("Cannot write " + *r.downloadPath);
    if (b.tooLarge) return fail("The answer from " + host + " was too large.");
    if (hop.failed) return fail(sentence(hop.step, hop.number, b.started));
    if (hop.status <= 0) return fail("The answer had no status (error " + std::to_string(kErrGarbled) + ")");
    if (isRedirect(hop.status) && !hop.redirect.empty()) {
      UrlParts next = splitHttpsUrl(hop.redirect);
      // WinHTTP hands the Location on as the answer wrote it: a path alone
      // stays on this host.
      if (!next.ok && hop.redirect.front() == '/' && !hop.redirect.starts_with("//"))
        next = UrlParts{at.host, hop.redirect, true};
      const bool https = next.ok && isPlainHost(next.host);
      // A POST carries a session token or a password: whoever answers may
      // not pass it on to another host (or to plain http).
      if (r.stayOnHost && !(https && sameHost(next.host, at.host)))
        return fail("The answer from " + host + " pointed to another address; the request was not sent there.");
      // A redirect to anything but https comes back as it is.
      if (https) {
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
    if (!download) return HttpResult{true, hop.status, std::move(b.text)};
    if (hop.status != 200) {
      closeDownload();
      removeQuietly(*r.downloadPath);
      return HttpResult{true, hop.status, {}};
    }
    // An empty 200 answer still leaves the (empty) file.
    if (!closeDownload()) return fail("Cannot write " + *r.downloadPath);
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
  r.stayOnHost = true;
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
  return downloadHttps(address, nullptr, path, options);
}

HttpResult downloadHttps(std::string_view address, std::FILE* file, const std::string& path,
                         const HttpOptions& options) {
  Request r;
  r.downloadFile = file;
  r.accept = false;
  r.connectSeconds = 60;
  r.stallSeconds = 30;
  r.downloadPath = &path;
  r.cap = options.downloadCap;
  r.options = &options;
  return runCall(address, std::move(r));
}

}  // namespace qm::service
