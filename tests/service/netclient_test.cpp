#include "service/netclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "service/api.h"
#include "service/support/standin.h"

namespace qm::service {
namespace {

using testing::control;
using testing::newTenant;
using testing::requestLog;
using testing::script;
using testing::standIn;
using testing::trustStandIn;
using testing::StandIn;
namespace fs = std::filesystem;

const std::string kTlsWords =
    ": the secure connection failed (the computer's date and time, or a network that inspects secure "
    "connections?)";
#ifdef _WIN32
// wine's WinHTTP gives both bad certificates (unknown authority, wrong name)
// as the secure channel's error.
const std::string kTlsNumber = "12157";
#else
// One number covers an unknown authority and a wrong name alike, and the download sentences use it
// too.
const std::string kTlsNumber = "12175";
#endif
// These strings are built at start-up in the order they stand in the file, so this one has to stay
// below the two it joins.
const std::string kTlsReason = kTlsWords + " (error " + kTlsNumber + ")";

// For calls whose test is not about time-outs: a stall of a few seconds is
// possible on a loaded machine, and none of these waits when it passes.
constexpr std::int64_t kPatientMs = 30'000;

std::string hostOf(const std::string& base) { return splitHttpsUrl(base).host; }
std::string mainHost() { return hostOf(standIn().base); }

// The path below the tenant that a request of the log went to.
std::string loggedPath(const base::Json& entry) { return entry["path"].get<std::string>(); }

std::string header(const base::Json& entry, const std::string& name) {
  for (const auto& h : entry["headers"])
    if (h[0].get<std::string>() == name) return h[1].get<std::string>();
  return "<none>";
}

// Binary mode keeps Windows from changing line ends. A file that cannot be opened reads as an
// empty string, so a comparison with expected contents also fails when the file is missing.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own for one test, removed with its contents when the test's scope ends, also
// after a failed ASSERT. Process id and clock ticks together keep test programs running at the
// same time out of each other's folders.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("qm-net-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    // Both calls below report through the error code, because an exception leaving a destructor
    // would end the whole test program.
    std::error_code ec;
    // The owner gets full access back first, since a folder without write permission could not be
    // emptied. Only the top folder is changed, not what lies below it.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  std::string file(const char* name) const { return (path / name).string(); }
};

// ---- addresses and sentences, without the network ---------------------------------------

TEST(SplitHttpsUrl, HostAndPathFromTheFirstSlash) {
  struct Case {
    const char* address;
    const char* host;
    const char* path;
    bool ok;
  } cases[] = {
      {"https://quillmere.app", "quillmere.app", "/", true},
      {"https://quillmere.app/", "quillmere.app", "/", true},
      {"https://quillmere.app/api/v1/sync?x=1&y=/2", "quillmere.app", "/api/v1/sync?x=1&y=/2", true},
      {"https://host:8443/a", "host:8443", "/a", true},
      {"https://", "", "/", true},
      {"http://quillmere.app/", "", "", false},
      {"HTTPS://quillmere.app/", "", "", false},
      {"https:/quillmere.app", "", "", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    const UrlParts p = splitHttpsUrl(c.address);
    EXPECT_EQ(p.ok, c.ok) << c.address;
    EXPECT_EQ(p.host, c.host) << c.address;
    EXPECT_EQ(p.path, c.path) << c.address;
  }
}

// A port is refused even behind a bracketed address, and an IPv6 address passes only inside
// brackets: "[::1]" is good, "::1" is not. Empty labels ("a..b"), a hyphen at a label's edge and
// bytes outside ASCII are refused as well.
TEST(IsPlainHost, NamesAndLiteralsOnly) {
  for (const char* good : {"quillmere.app", "localhost", "127.0.0.2", "a-b.c_d.example", "[::1]", "[fe80::1:2]",
                           "[::ffff:127.0.0.1]", "xn--bcher-kva.example"})
    EXPECT_TRUE(isPlainHost(good)) << good;
  for (const char* bad : {"", "host:443", "user@host", "host/", "a..b", ".a", "a.", "-a.b", "a-.b", "ho st",
                          "[::1]:443", "[zz::1]", "::1", "h\xc3\xa9.example", "host?x", "host#x", "[]"})
    EXPECT_FALSE(isPlainHost(bad)) << bad;
}

// The sentence is the caller's prefix, then a reason if the number has one, then the number. A
// number without a known reason leaves the reason out: 1 gives "P (error 1)".
TEST(WinHttpErrorText, ReasonsByNumber) {
  struct Case {
    std::int64_t code;
    const char* text;
  } cases[] = {
      {12002, "P: it took too long (timed out) (error 12002)"},
      {12007, "P: the name could not be looked up (no internet connection?) (error 12007)"},
      {12029, "P: the connection could not be made (error 12029)"},
      {12030, "P: the connection broke off (error 12030)"},
      {12031, "P: the connection broke off (error 12031)"},
      {12152, "P: the answer was not understood (error 12152)"},
      {12180, "P: the proxy settings could not be used (error 12180)"},
      {12166, "P: the proxy settings could not be used (error 12166)"},
      {12156, "P (error 12156)"},
      {1, "P (error 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(winHttpErrorText("P", c.code), c.text);
  // All of these share one wording, so only the number at the end tells them apart.
  for (std::int64_t tls : {12037, 12038, 12044, 12045, 12057, 12157, 12169, 12175, 12179})
    EXPECT_EQ(winHttpErrorText("P", tls), "P" + kTlsWords + " (error " + std::to_string(tls) + ")");
}

// Socket and secure channel errors are turned into WinHTTP's own numbers so that the sentences
// above fit them: 10061 becomes 12029, "the connection could not be made". A number without an
// entry passes unchanged, as 5 does. The input is unsigned because 0x80090318 does not fit a
// signed 32-bit value.
TEST(WinHttpErrorNumber, WhatSomeImplementationsReportInstead) {
  struct Case {
    std::uint32_t system;
    std::int64_t number;
  } cases[] = {
      {10060, 12002},       // a socket's time-out
      {10061, 12029},       // refused
      {11001, 12007},       // no such host
      {10054, 12030},       // reset
      {0x80090318, 12030},  // the secure channel cut mid-record
      {12002, 12002},       {12157, 12157}, {12175, 12175}, {5, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(winHttpErrorNumber(c.system), c.number) << c.system;
}

TEST(PostHttps, RefusesAnythingButHttpsUnsent) {
  for (const char* address : {"http://127.0.0.2/", "HTTPS://127.0.0.2/", "ftp://x"}) {
    const HttpResult r = postHttps(address, "{}", "application/json", 1000, {});
    EXPECT_FALSE(r.ok);
    // Status 0 means that no answer came. Any answer, even a 500, carries its own status.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, std::string("Not an https:// address: ") + address);
  }
  EXPECT_EQ(getHttps("http://x", 1000).text, "Not an https:// address: http://x");
}

TEST(PostHttps, AHostThatIsNoPlainNameFailsAtTheConnectionStepUnsent) {
  const HttpResult r = postHttps("https://127.0.0.2:443/api", "{}", "application/json", 1000, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text,
            "Cannot reach 127.0.0.2:443: the name could not be looked up (no internet connection?) (error 12007)");
  EXPECT_EQ(getHttps("https://me@127.0.0.2/", 1000).text,
            "Cannot reach me@127.0.0.2: the name could not be looked up (no internet connection?) (error 12007)");
}

TEST(PostHttps, ATimeOutBeyond32BitsIsAProgrammingError) {
  // The cast comes before the shift so that it is done in 64 bits: 2147483648 is one more than a
  // signed 32-bit number holds. In the next line the low 32 bits of the value are all zero, so a
  // bare narrowing would turn it into a harmless-looking 0.
  EXPECT_THROW(postHttps("https://127.0.0.2/", "", "text/plain", std::int64_t(1) << 31, {}), base::RangeError);
  EXPECT_THROW(getHttps("https://127.0.0.2/", -(std::int64_t(1) << 32)), base::RangeError);
}

// ---- against the stand-in service ----------------------------------------------------------

TEST(PostHttps, AnyStatusWithItsBodyIsAnAnswer) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  // Three answers queued on one path are used up in order, one for each request, whichever method
  // asks: the two POSTs get 500 and 204, the GET gets 429.
  script(t, "/s", {{{"status", 500}, {"body", "<p>broken</p>"}},
                   {{"status", 204}},
                   {{"status", 429}, {"json", {{"error", "slow"}}}}});
  const HttpResult a = postHttps(t + "/s", "x", "text/plain", kPatientMs, {}, trustStandIn());
  // ok says that a whole answer arrived, not that the service agreed. Callers have to look at the
  // status as well.
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.text, "<p>broken</p>");
  const HttpResult b = postHttps(t + "/s", "x", "text/plain", kPatientMs, {}, trustStandIn());
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.status, 204);
  EXPECT_EQ(b.text, "");
  const HttpResult c = getHttps(t + "/s", kPatientMs, trustStandIn());
  EXPECT_EQ(c.status, 429);
  EXPECT_EQ(c.text, R"({"error": "slow"})");
}

TEST(PostHttps, SendsItsHeadersAndBodyAsGiven) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  std::string body(300'000, 'b');  // large enough that curl would wait for "100 Continue"
  body[0] = '{';
  script(t, "/p", {{{"status", 200}, {"body", "ok"}}});
  // An ASSERT, because the log entries read below exist only if this request went through.
  ASSERT_TRUE(postHttps(t + "/p", body, "application/x-test", kPatientMs, {"X-One: 1", "X-Two: two"}, trustStandIn()).ok);
  script(t, "/g", {{{"status", 200}, {"body", "ok"}}});
  ASSERT_TRUE(getHttps(t + "/g?a=1&b=/c", kPatientMs, trustStandIn()).ok);
  const base::Json log = requestLog(t);
  ASSERT_EQ(log.size(), 2u);
  const base::Json& post = log[0];
  EXPECT_EQ(post["method"], "POST");
  EXPECT_EQ(loggedPath(post), "/p");
  EXPECT_EQ(post["body"], body);
  EXPECT_EQ(header(post, "Content-Type"), "application/x-test");
  EXPECT_EQ(header(post, "Accept"), "application/json");
  EXPECT_EQ(header(post, "User-Agent"), "Quillmere");
  EXPECT_EQ(header(post, "X-One"), "1");
  EXPECT_EQ(header(post, "X-Two"), "two");
  // curl adds "Expect: 100-continue" by itself to large bodies, so its absence shows that the
  // client switches it off.
  EXPECT_EQ(header(post, "Expect"), "<none>");
  const base::Json& get = log[1];
  EXPECT_EQ(get["method"], "GET");
  EXPECT_EQ(loggedPath(get), "/g?a=1&b=/c");
  EXPECT_EQ(header(get, "Accept"), "application/json");
  EXPECT_EQ(header(get, "Content-Type"), "<none>");
  EXPECT_EQ(get["body"], "");
}

TEST(GetHttps, BytesAUrlCannotCarryAreEscapedOthersPass) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  // Nothing is scripted for this path and the answer is ignored, as only the logged request
  // counts. The spaces become %20 in path and query and the two bytes of the accented letter
  // become %C3%A9, while "%41" stays and is not escaped again to "%2541".
  getHttps(t + "/a b/%41\xc3\xa9?q=x y", kPatientMs, trustStandIn());
  const base::Json log = requestLog(t);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(loggedPath(log[0]), "/a%20b/%41%C3%A9?q=x%20y");
}

TEST(PostHttps, FailuresOfTheConnectionAndTheAnswer) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  const std::string host = mainHost();
  // The time-out for every case is 1000 ms, and the stalls last 2.5 s, so a stalled call has to
  // end well before the service goes on. A connection that is reset and one that is closed early
  // give the same sentence.
  struct Case {
    const char* name;
    base::Json answer;
    std::string text;
  } cases[] = {
      {"timed out before the headers", {{"delay_before", 2.5}, {"json", base::Json::object()}},
       "No answer from " + host + ": it took too long (timed out) (error 12002)"},
      {"timed out mid-body", {{"delay_mid", 2.5}, {"json", {{"a", std::string(1000, 'x')}}}},
       "No answer from " + host + ": it took too long (timed out) (error 12002)"},
      {"reset mid-body", {{"reset_mid", true}, {"json", {{"a", std::string(100'000, 'x')}}}},
       "No answer from " + host + ": the connection broke off (error 12030)"},
      {"closed mid-body", {{"cut_mid", true}, {"json", {{"a", std::string(1000, 'x')}}}},
       "No answer from " + host + ": the connection broke off (error 12030)"},
      {"over the cap", {{"fill", 4'000'001}}, "The answer from " + host + " was too large."},
  };
  for (const Case& c : cases) {
    script(t, "/f", base::Json::array({c.answer}));
    const double start = base::monotonicSeconds();
    const HttpResult r = postHttps(t + "/f", "{}", "application/json", 1000, {}, trustStandIn());
    const double took = base::monotonicSeconds() - start;
    EXPECT_FALSE(r.ok) << c.name;
    // This holds for the mid-body cases too: a status that came with the headers is dropped when
    // the body does not arrive whole.
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
    // The stall limit holds from the last byte, not from a speed averaged over seconds.
    EXPECT_LT(took, 2.2) << c.name;
  }
}

TEST(PostHttps, AnAnswerWithoutLengthEndsWithTheConnectionAndKeepsTheCap) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  // Without an announced length the size cannot be judged from the headers, so the cap has to be
  // kept by counting bytes as they come. 4,000,001 is one byte past the default.
  script(t, "/f", {{{"fill", 100'000}, {"no_length", true}}, {{"fill", 4'000'001}, {"no_length", true}}});
  const HttpResult whole = postHttps(t + "/f", "{}", "application/json", kPatientMs, {}, trustStandIn());
  EXPECT_TRUE(whole.ok) << whole.text;
  EXPECT_EQ(whole.text.size(), 100'000u);
  const HttpResult over = postHttps(t + "/f", "{}", "application/json", kPatientMs, {}, trustStandIn());
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.text, "The answer from " + mainHost() + " was too large.");
}

TEST(PostHttps, TheCapIsTheCallers) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  // The first answer is exactly the default cap, which still passes. The other two are read under
  // kSyncBodyCap, and show that it lets 5,000,000 bytes through and stops 64,000,001.
  script(t, "/f", {{{"fill", 4'000'000}}, {{"fill", 5'000'000}}, {{"fill", 64'000'001}}});
  const HttpResult exact = postHttps(t + "/f", "{}", "application/json", kPatientMs, {}, trustStandIn());
  EXPECT_TRUE(exact.ok);
  EXPECT_EQ(exact.text.size(), 4'000'000u);
  // A copy, so the larger cap holds only for the calls that are given it.
  HttpOptions sync = trustStandIn();
  sync.bodyCap = kSyncBodyCap;
  const HttpResult large = postHttps(t + "/f", "{}", "application/json", kPatientMs, {}, sync);
  EXPECT_TRUE(large.ok);
  EXPECT_EQ(large.text.size(), 5'000'000u);
  const HttpResult huge = postHttps(t + "/f", "{}", "application/json", kPatientMs, {}, sync);
  EXPECT_FALSE(huge.ok);
  EXPECT_EQ(huge.text, "The answer from " + mainHost() + " was too large.");
}

TEST(PostHttps, ShortTimeOutsAreUsedAsOneSecond) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  // Zero does not mean "wait for ever": it is raised to a second like 500 is.
  for (std::int64_t ms : {0, 500}) {
    script(t, "/slow", {{{"delay_before", 2.5}, {"body", "late"}}});
    const double start = base::monotonicSeconds();
    const HttpResult r = postHttps(t + "/slow", "", "text/plain", ms, {}, trustStandIn());
    const double took = base::monotonicSeconds() - start;
    EXPECT_FALSE(r.ok);
    // A time-out of 500 ms taken literally would end the call at about 0.5 s and fail here. The
    // upper bound lies below the 2.5 s delay, so the late answer cannot have ended the wait.
    EXPECT_GT(took, 0.9) << ms;
    EXPECT_LT(took, 2.2) << ms;
  }
}

TEST(PostHttps, CertificatesAreAlwaysVerified) {
  QM_NEED_STANDIN();
  const StandIn& s = standIn();
  // Neither the unknown authority nor the wrong name passes, and without the
  // test authority the system's store does not know the service either.
  struct Case {
    std::string address;
    HttpOptions options;
  };
  std::vector<Case> cases = {{s.untrusted + "/", trustStandIn()}, {s.wrongName + "/", trustStandIn()}};
#ifndef _WIN32
  // On Windows the system's store is the only one, and the tests put the
  // test authority there.
  cases.push_back({s.base + "/", HttpOptions{}});
#endif
  for (const Case& c : cases) {
    const HttpResult r = postHttps(c.address, "{}", "application/json", kPatientMs, {}, c.options);
    EXPECT_FALSE(r.ok) << c.address;
    // An unknown authority and a wrong name read the same to the user, and the host named is the
    // one of the address called.
    EXPECT_EQ(r.text, "No connection to " + hostOf(c.address) + kTlsReason) << c.address;
  }
}

TEST(PostHttps, ARefusedConnection) {
  QM_NEED_STANDIN();  // for the loopback set-up the other tests rely on
  // Nothing listens on this loopback address.
  const HttpResult r = postHttps("https://127.3.2.1/x", "{}", "application/json", kPatientMs, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Cannot reach 127.3.2.1: the connection could not be made (error 12029)");
}

TEST(PostHttps, ANameThatDoesNotResolve) {
  // The ending ".invalid" is reserved and never resolves in the public name system.
  const HttpResult r = getHttps("https://no-such-host.invalid/", kPatientMs);
  // Without a working name service the lookup may run into its time-out instead of an answer. That
  // says nothing about the sentence under test, so the test is skipped and not failed.
  if (r.text.find("(error 12002)") != std::string::npos) GTEST_SKIP() << "the name service did not answer in time";
  EXPECT_EQ(r.text,
            "Cannot reach no-such-host.invalid: the name could not be looked up (no internet connection?) (error 12007)");
}

TEST(PostHttps, RedirectsOnlyToHttpsAndAtMostTen) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  const std::string host = mainHost();
  // 302 turns the POST into a GET; 307 keeps it with its body.
  script(t, "/a", {{{"status", 302}, {"redirect", t + "/b"}}});
  script(t, "/b", {{{"body", "at b"}}});
  HttpResult r = postHttps(t + "/a", "payload", "text/plain", kPatientMs, {}, trustStandIn());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.text, "at b");
  script(t, "/c", {{{"status", 307}, {"redirect", t + "/d"}}});
  script(t, "/d", {{{"body", "at d"}}});
  r = postHttps(t + "/c", "payload", "text/plain", kPatientMs, {}, trustStandIn());
  EXPECT_EQ(r.text, "at d");
  base::Json log = requestLog(t);
  // The four entries are /a, /b, /c and /d in the order they were asked for, so 1 and 3 are the
  // requests made by following a redirect.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1]["method"], "GET");
  EXPECT_EQ(log[1]["body"], "");
  EXPECT_EQ(log[3]["method"], "POST");
  EXPECT_EQ(log[3]["body"], "payload");

  // A redirect to plain http comes back as it is.
  const std::string plain = "http://" + host + "/t/x";
  script(t, "/e", {{{"status", 301}, {"redirect", plain}, {"body", "moved"}}});
  r = getHttps(t + "/e", kPatientMs, trustStandIn());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.text, "moved");

  // Ten redirects are followed; the eleventh fails the call.
  script(t, "/loop", {{{"status", 302}, {"redirect", t + "/loop"}, {"repeat", 10}}, {{"body", "done"}}});
  // Eleven requests in all: ten are answered with 302 and the last one with "done".
  r = getHttps(t + "/loop", kPatientMs, trustStandIn());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "done");
  script(t, "/loop", {{{"status", 302}, {"redirect", t + "/loop"}, {"repeat", 11}}});
  r = getHttps(t + "/loop", kPatientMs, trustStandIn());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "No answer from " + host + " (error 12156)");
}

// A POST carries a session token or a password: an answer that points it at
// another address ends the call, and nothing reaches the other host. A GET
// and a download (whose file is checked against its signed digest) may go
// there.
TEST(PostHttps, ACredentialNeverLeavesItsHost) {
  QM_NEED_STANDIN();
  if (standIn().second.empty()) GTEST_SKIP() << "the stand-in service has no second host";
  const std::string t = newTenant();
  const std::string host = mainHost();
  const std::string second = hostOf(standIn().second);
  // The same tenant on the other host.
  const std::string there = standIn().second + t.substr(standIn().base.size());
  const std::string refused = "The answer from " + host + " pointed to another address; the request was not sent there.";
  const std::string token = "token-that-stays-home";
  const std::string body = "{\"token\":\"" + token + "\"}";
  struct Case {
    int status;
    std::string to;
  };
  const Case cases[] = {
      {307, there + "/b"},
      {308, there + "/b"},
      {302, there + "/b"},
      {301, there + "/b"},
      {303, there + "/b"},
      // Another scheme or port on the same host is another address too.
      {307, "http://" + host + t.substr(8 + host.size()) + "/b"},
      {307, "https://" + host + ":8443" + t.substr(8 + host.size()) + "/b"},
  };
  for (const Case& k : cases) {
    script(t, "/a", {{{"status", k.status}, {"redirect", k.to}}});
    script(t, "/b", {{{"body", "reached"}}});
    const HttpResult r = postHttps(t + "/a", body, "application/json", kPatientMs, {}, trustStandIn());
    EXPECT_FALSE(r.ok) << k.status << " " << k.to;
    EXPECT_EQ(r.status, 0) << k.to;
    EXPECT_EQ(r.text, refused) << k.to;
    const base::Json log = requestLog(t);
    // The tenant's log covers both hosts, as the GET and the download further down show, so a
    // single entry proves that nothing was sent on.
    ASSERT_EQ(log.size(), 1u) << k.status << " " << k.to;
    EXPECT_EQ(header(log[0], "Host"), host);
    // Empties the log, so that the next round can expect exactly one entry again.
    control(t, "reset", base::Json::object());
  }

  // The sync, as the program sends it: the token stays home, and the call
  // is offline with the sentence.
  script(t, "/api/v1/sync", {{{"status", 307}, {"redirect", there + "/api/v1/sync"}}});
  const ApiResult sync = apiCall(t, "sync", base::Json::object(), token, kPatientMs, trustStandIn());
  EXPECT_TRUE(sync.offline);
  EXPECT_EQ(sync.message, refused);
  base::Json log = requestLog(t);
  ASSERT_EQ(log.size(), 1u);
  // Shows that the first request did carry the token. Without it the refusal would prove nothing
  // about credentials.
  EXPECT_NE(log[0]["body"].get<std::string>().find(token), std::string::npos);
  control(t, "reset", base::Json::object());

  // On its own host a POST still follows, as written or as a path alone.
  for (const std::string& to : {t + "/b", t.substr(8 + host.size()) + "/b"}) {
    script(t, "/a", {{{"status", 307}, {"redirect", to}}});
    script(t, "/b", {{{"body", "reached"}}});
    const HttpResult r = postHttps(t + "/a", body, "application/json", kPatientMs, {}, trustStandIn());
    EXPECT_EQ(r.text, "reached") << to;
  }
  log = requestLog(t);
  // Two rounds of two requests each. Entry 3 is the followed request of the round whose redirect
  // was a path alone, and it still has the full body.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3]["body"], body);

  // A GET and a download follow to the other host.
  script(t, "/g", {{{"status", 302}, {"redirect", there + "/file"}}});
  script(t, "/file", {{{"body", "on the other host"}}});
  EXPECT_EQ(getHttps(t + "/g", kPatientMs, trustStandIn()).text, "on the other host");
  TempDir dir;
  script(t, "/d", {{{"status", 302}, {"redirect", there + "/file"}}});
  script(t, "/file", {{{"body", "release bytes"}}});
  const HttpResult download = downloadHttps(t + "/d", dir.file("f.bin"), trustStandIn());
  EXPECT_TRUE(download.ok) << download.text;
  EXPECT_EQ(readWhole(dir.file("f.bin")), "release bytes");
  log = requestLog(t);
  // The log was not reset since the four entries above: 4 and 5 belong to the GET, 6 and 7 to the
  // download. The second of each pair is the one that went to the other host.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(header(log[5], "Host"), second);
  EXPECT_EQ(header(log[7], "Host"), second);
}

TEST(PostHttps, CancellingEndsTheCallAtOnce) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  constexpr double kAnswerDelay = 10;
  script(t, "/slow", {{{"delay_before", kAnswerDelay}, {"body", "late"}}});
  // Declared before the future on purpose of lifetime: the options hold only a pointer to it, and
  // locals go in reverse order. If an ASSERT below leaves the test early, the future's destructor
  // waits for the worker while the cancel object and the options still exist.
  CallCancel cancel;
  HttpOptions o = trustStandIn();
  o.cancel = &cancel;
  auto call = std::async(std::launch::async, [&] { return postHttps(t + "/slow", "", "text/plain", 30'000, {}, o); });
  // Cancelled while the request waits at the service for its answer.
  const double until = base::monotonicSeconds() + 60;
  // Polls until the request shows up in the log, since cancelling earlier would only test a call
  // that was never sent. The limit of 60 s turns a request that never arrives into a failed test
  // instead of a hang.
  while (requestLog(t).empty() && base::monotonicSeconds() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(requestLog(t).size(), 1u);
  cancel.cancel();
  const HttpResult r = call.get();
#ifndef _WIN32
  // Ended before the service began its answer, however slow the machine
  // (wine's WinHTTP goes on waiting in a call whose handle was closed, until
  // the answer or its time-out).
  EXPECT_FALSE(requestLog(t)[0].value("answering", false));
#endif
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "The request was cancelled.");
  // A cancelled worker makes no further calls.
  EXPECT_EQ(postHttps(t + "/x", "", "text/plain", 1000, {}, o).text, "The request was cancelled.");
}

// ---- downloads -------------------------------------------------------------------------------

TEST(DownloadHttps, TheBodyGoesToTheFile) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  TempDir dir;
  script(t, "/file", {{{"fill", 200'000}, {"headers", {{"Content-Type", "application/octet-stream"}}}}});
  const HttpResult r = downloadHttps(t + "/file", dir.file("f.bin"), trustStandIn());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  // The bytes go to the file, so on success the text stays empty.
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(fs::file_size(dir.file("f.bin")), 200'000u);
  const base::Json log = requestLog(t);
  ASSERT_EQ(log.size(), 1u);
  // Unlike postHttps and getHttps, which ask for application/json, a download names no type.
  EXPECT_EQ(header(log[0], "Accept"), "<none>");
  // An empty answer still makes the (empty) file.
  script(t, "/empty", {{{"body", ""}}});
  EXPECT_TRUE(downloadHttps(t + "/empty", dir.file("e.bin"), trustStandIn()).ok);
  EXPECT_TRUE(fs::exists(dir.file("e.bin")));
}

TEST(DownloadHttps, AnythingButSuccessLeavesNoFile) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  const std::string host = mainHost();
  TempDir dir;
  const std::string path = dir.file("f.bin");
  // Puts an old file at the name before each step, so that its absence afterwards shows that the
  // download took it away. The temporary stream is closed at the end of the statement, before the
  // download starts.
  auto stale = [&] { std::ofstream(path) << "old"; };

  stale();
  HttpResult r = downloadHttps(t + "/missing", path, trustStandIn());
  // A 404 is an answer, so ok is true although there is no file. A caller has to check the status
  // too before it opens the download.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(fs::exists(path));

  stale();
  script(t, "/broken", {{{"fill", 300'000}, {"reset_mid", true}}});
  r = downloadHttps(t + "/broken", path, trustStandIn());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "The download from " + host + " broke off (error 12030)");
  EXPECT_FALSE(fs::exists(path));

  stale();
  r = downloadHttps("https://127.3.2.1/file", path, trustStandIn());
  // Download sentences carry the number without the reason in words: postHttps adds "the
  // connection could not be made" for the same 12029.
  EXPECT_EQ(r.text, "Cannot reach 127.3.2.1 (error 12029)");
  EXPECT_FALSE(fs::exists(path));

  stale();
  r = downloadHttps(standIn().untrusted + "/file", path, trustStandIn());
  EXPECT_EQ(r.text, "No connection to " + hostOf(standIn().untrusted) + " (error " + kTlsNumber + ")");
  EXPECT_FALSE(fs::exists(path));

  // A refused address touches nothing.
  stale();
  r = downloadHttps("http://" + host + "/file", path, trustStandIn());
  EXPECT_EQ(r.text, "Not an https:// address: http://" + host + "/file");
  EXPECT_EQ(readWhole(path), "old");
}

#ifndef _WIN32
// A link at the download's name (planted by anyone who may write to the
// folder) leads the bytes nowhere: a download by path makes its file anew,
// and one into a file already made writes through the stream that made it,
// whatever was put at the name since. The file a link leads to keeps its
// contents.
TEST(DownloadHttps, NoDownloadWritesThroughALinkAtItsName) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  TempDir dir;
  script(t, "/file", {{{"fill", 70'000}}});
  const std::string victim = dir.file("victim");
  std::ofstream(victim) << "the user's own file";

  const std::string path = dir.file("f.bin");
  fs::create_symlink(victim, path);
  HttpResult r = downloadHttps(t + "/file", path, trustStandIn());
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(readWhole(victim), "the user's own file");
  // The link itself was replaced by a regular file, which is why the bytes are found at the path
  // and not in the victim.
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(fs::file_size(path), 70'000u);

  std::string made;
  std::FILE* file = base::createUniqueStream(dir.path, ".download", 0644, made);
  ASSERT_NE(file, nullptr);
  // On POSIX systems a file whose name is removed lives on while a stream has it open. The link
  // put at the name next would therefore catch only a download that opened the name again.
  fs::remove(made);
  fs::create_symlink(victim, made);
  r = downloadHttps(t + "/file", file, made, trustStandIn());
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(readWhole(victim), "the user's own file");
}
#endif

// A server cannot fill the disk before the contents are checked: past the
// cap the download fails, and no byte beyond it was written.
TEST(DownloadHttps, NoMoreThanTheCapReachesTheFile) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  TempDir dir;
  const std::string path = dir.file("f.bin");
  struct Case {
    std::uint64_t cap;
    bool ok;
  };
  // 299,999 is one byte too few for the 300,000 that are sent, and 300,000 fits exactly, so the
  // cap itself is still allowed.
  for (const Case k : {Case{100'000, false}, Case{299'999, false}, Case{300'000, true}}) {
    script(t, "/file", {{{"fill", 300'000}}});
    HttpOptions o = trustStandIn();
    o.downloadCap = k.cap;
    std::uint64_t seen = 0;
    // Counts what the download hands on while it runs. The file is gone after a failure, so this
    // is how the test can tell that the cap held up to then.
    o.onDownloadBytes = [&](std::string_view bytes) { seen += bytes.size(); };
    const HttpResult r = downloadHttps(t + "/file", path, o);
    EXPECT_EQ(r.ok, k.ok) << k.cap;
    EXPECT_LE(seen, k.cap);
    if (k.ok) {
      EXPECT_EQ(fs::file_size(path), 300'000u);
    } else {
      EXPECT_EQ(r.text, "The answer from " + mainHost() + " was too large.");
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

TEST(DownloadHttps, AFileThatCannotBeWritten) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  TempDir dir;
  // The folders above the file do not exist, and the download does not make them.
  const std::string path = dir.file("no/such/folder/f.bin");
  script(t, "/file", {{{"fill", 1000}}});
  const HttpResult r = downloadHttps(t + "/file", path, trustStandIn());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.text, "Cannot write " + path);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace qm::service
