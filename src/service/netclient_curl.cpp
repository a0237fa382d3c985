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
//
// libcurl is opened on the first call rather than linked: loading it and the
// thirty-odd libraries it needs took 15-30 ms of every start, before main,
// for calls that come later and on worker threads. Without it every call
// fails as the library not being available.
#include "service/netclient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/clock.h"
#include "base/errors.h"
#include "service/netclient_hop.h"

namespace qm::service {

// ---- set-up ---------------------------------------------------------------------------

namespace {

#define QM_CURL_CALLS(X)                                                                              \
  X(global_init) X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_cleanup) X(slist_append)         \
  X(slist_free_all) X(multi_init) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)        \
  X(multi_poll) X(multi_wakeup) X(multi_info_read) X(multi_cleanup)

struct Curl {
#define QM_CURL_FIELD(name) decltype(&::curl_##name) name = nullptr;
  QM_CURL_CALLS(QM_CURL_FIELD)
#undef QM_CURL_FIELD
  bool ready = false;  // opened, every call found, set up
};

// Opened and set up once, by whichever thread calls first; kept open for the
// life of the process. The library's set-up is safe beside other threads
// (this one is built thread-safe) as long as no other thread uses it yet, and
// none can before this returns.
const Curl& curl() {
  static const Curl lib = [] {
    Curl c;
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return c;
    bool found = true;
#define QM_CURL_LOAD(name)                                                          \
  c.name = reinterpret_cast<decltype(c.name)>(::dlsym(handle, "curl_" #name)); \
  found = found && c.name != nullptr;
    QM_CURL_CALLS(QM_CURL_LOAD)
#undef QM_CURL_LOAD
    c.ready = found && c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return c;
  }();
  return lib;
}

}  // namespace

void initNetwork() { curl(); }

// ---- cancelling ------------------------------------------------------------------------

void CallCancel::cancel() {
  stop_.store(true);
  std::lock_guard<std::mutex> lock(mutex_);
  // A call is active only once the library is set up.
  if (active_) curl().multi_wakeup(static_cast<CURLM*>(active_));
}

namespace hop {

namespace {

// What one hop did, as the callbacks saw it.
struct Hop {
  const Request* request = nullptr;
  Body* body = nullptr;
  CURL* easy = nullptr;
  bool tlsOut = false;
  bool requestOut = false;
  std::size_t bodyOut = 0;
  double lastProgress = 0;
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
  curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Hop& h = *static_cast<Hop*>(user);
  const std::size_t n = size * count;
  return takeBody(*h.body, responseCode(h.easy), data, n) ? n : 0;
}

struct HopResult {
  CURLcode code = CURLE_OK;
  bool stalled = false;
  bool cancelled = false;
  long status = 0;
  std::string redirect;
};

HopResult runEasy(Hop& h, const std::string& url) {
  const Request& r = *h.request;
  const HttpOptions& o = *r.options;
  HopResult out;
  const Curl& lib = curl();
  CURL* easy = lib.ready ? lib.easy_init() : nullptr;
  if (!easy) {
    out.code = CURLE_FAILED_INIT;
    return out;
  }
  h.easy = easy;
  curl_slist* headers = nullptr;
  const bool post = std::string_view(r.verb) == "POST";
  if (post) headers = lib.slist_append(headers, ("Content-Type: " + r.contentType).c_str());
  headers = lib.slist_append(headers, r.accept ? "Accept: application/json" : "Accept:");
  for (const auto& line : r.headers) headers = lib.slist_append(headers, line.c_str());
  // curl waits for "100 Continue" before a large body; servers that never send
  // it would stall the request.
  headers = lib.slist_append(headers, "Expect:");

  CURLcode set = CURLE_OK;
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = lib.easy_setopt(easy, option, value);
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
    lib.slist_free_all(headers);
    lib.easy_cleanup(easy);
    out.code = set;
    out.status = -1;  // the request could not be made up
    return out;
  }

  CURLM* multi = lib.multi_init();
  if (!multi || lib.multi_add_handle(multi, easy) != CURLM_OK) {
    if (multi) lib.multi_cleanup(multi);
    lib.slist_free_all(headers);
    lib.easy_cleanup(easy);
    out.code = CURLE_OUT_OF_MEMORY;
    return out;
  }
  if (o.cancel) o.cancel->attach(multi);
  h.lastProgress = base::monotonicSeconds();
  for (;;) {
    int running = 0;
    if (lib.multi_perform(multi, &running) != CURLM_OK) {
      out.code = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      int left = 0;
      out.code = CURLE_GOT_NOTHING;
      while (CURLMsg* msg = lib.multi_info_read(multi, &left))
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
    lib.multi_poll(multi, nullptr, 0, int(std::clamp(wait * 1000 + 1, 1.0, 1000.0)), nullptr);
  }
  if (o.cancel) o.cancel->detach();
  if (out.code == CURLE_OK && !out.cancelled) {
    out.status = responseCode(easy);
    char* location = nullptr;
    if (lib.easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) out.redirect = location;
  } else if (h.request->downloadPath) {
    h.body->started = h.body->started || responseCode(easy) == 200;
  }
  lib.multi_remove_handle(multi, easy);
  lib.multi_cleanup(multi);
  lib.slist_free_all(headers);
  lib.easy_cleanup(easy);
  h.easy = nullptr;
  return out;
}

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

}  // namespace

Outcome runHop(const Request& r, const std::string& host, const std::string& path, Body& body) {
  Hop h;
  h.request = &r;
  h.body = &body;
  const HopResult hop = runEasy(h, "https://" + host + path);
  Outcome out;
  out.cancelled = hop.cancelled;
  if (hop.code == CURLE_FAILED_INIT) {
    out.fatal = "The network library is not available (error 2)";
  } else if (hop.status == -1) {
    out.fatal = "Cannot open the request (error " + std::to_string(int(hop.code)) + ")";
  } else if (hop.code == CURLE_FILESIZE_EXCEEDED) {
    body.tooLarge = true;
  } else if (hop.code != CURLE_OK) {
    const Failure f = classify(hop.code, h);
    out.failed = true;
    out.step = f.step;
    out.number = f.number;
  }
  out.status = hop.status;
  out.redirect = hop.redirect;
  return out;
}

}  // namespace hop

}  // namespace qm::service
