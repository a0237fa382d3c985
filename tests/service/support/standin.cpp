/*
 * Finds the local web service the tests talk to, or starts one, and drives it over HTTPS.
 * standIn() settles this once per process: it takes the service named in the state file if the
 * build gives one and it is usable, else it calls startOwn(), and keeps the addresses or the skip
 * reason in one shared StandIn. The other helpers build on that result: newTenant() makes an
 * address under its base, and control() posts there trusting its authority. requestLog(),
 * addUser() and script() are thin calls of control(), so a failure in them is reported there.
 */
#include "service/support/standin.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "service/netclient.h"
#include "service/support/ca_switch.h"

#ifndef _WIN32
// POSIX leaves it to the program to declare this variable; startOwn() copies it for the child.
extern char** environ;
#endif

namespace qm::service::testing {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, without an error.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The state a service wrote, when it is there and its process lives.
bool readState(const std::string& path, StandIn& out) {
  if (path.empty() || !fs::exists(path)) return false;
  base::Json state;
  try {
    state = base::parseJson(readWhole(path));
  } catch (const base::Error&) {
    // Text that does not parse, such as a file cut off halfway, counts as no state, so the caller
    // can go on to start a service.
    return false;
  }
  if (!state.is_object()) return false;
  // A recorded skip reason is a valid state: the result is true with the addresses left empty, and
  // standIn() then does not try to start a service itself.
  if (state.contains("skip")) {
    out.skip = state["skip"].get<std::string>();
    return true;
  }
  const auto pid = state.value("pid", std::int64_t(0));
#ifdef _WIN32
  // A process of the host: not to be seen from here.
  if (pid <= 0) return false;
#else
  // Signal 0 delivers nothing and only asks whether the process can be signalled. Zero and
  // negative numbers must be ruled out first, because kill() takes them as process groups and
  // could succeed without any such process.
  if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
#endif
  out.base = state.value("base", "");
  out.ca = state.value("ca", "");
  out.untrusted = state.value("untrusted", "");
  out.wrongName = state.value("wrongname", "");
  out.second = state.value("second", "");
  // Only base is required; the other addresses may be missing and then stay empty.
  return !out.base.empty();
}

#ifdef _WIN32
// WinHTTP trusts only the system's store: the service's authority goes into
// the machine's root store (of the wine prefix the tests run in).
std::string trustAuthority(const std::string& caFile) {
  const std::string pem = readWhole(caFile);
  DWORD size = 0;
  // With no buffer given, this call only works out the decoded size; the second call fills the
  // buffer.
  if (!::CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr))
    return "cannot read the authority " + caFile;
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                         nullptr);
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return "cannot open the machine's root store (error " + std::to_string(::GetLastError()) + ")";
  // Replacing an existing entry lets later runs add the same certificate again without an error.
  const BOOL added = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  // Read before the store is closed, since that call may overwrite the thread's last error.
  const DWORD error = ::GetLastError();
  ::CertCloseStore(store, 0);
  return added ? std::string() : "cannot add the authority to the root store (error " + std::to_string(error) + ")";
}

StandIn startOwn() {
  StandIn s;
  s.skip = "no stand-in service: run the test program under CTest, whose fixture starts one";
  return s;
}
#else
// A service of this program's own: it stops when its standard input, held
// open here until the program ends, closes.
StandIn startOwn() {
  StandIn s;
  // The process id in the name keeps test programs running at the same time from sharing a state
  // file.
  const fs::path folder = fs::temp_directory_path() / ("qm-standin-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string state = (folder / "state.json").string();
  const std::string script = std::string(QM_SOURCE_DIR) + "/tools/testing/standin_service.py";
  // The pipe in feeds the child's standard input and out carries its standard output; index 0 is
  // the reading end, 1 the writing end.
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) {
    s.skip = "could not start the stand-in service (no pipe)";
    return s;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not hold the writing end of its own input: it would then never see the end of
  // input when this program ends, and would not stop.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string dir = folder.string();
  const char* argv[] = {"/usr/bin/python3", script.c_str(), "--watch-stdin", "--idle", "900",
                        "--dir",            dir.c_str(),    "--state",       state.c_str(), nullptr};
  // The service runs the system's openssl, whatever PATH a test has set.
  std::vector<std::string> env;
  // The comparison includes the equals sign, so a variable such as PATH_INFO is kept. The old PATH
  // is left out so that the one added below is the only one.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "PATH=") env.emplace_back(*e);
  env.emplace_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, because growing the vector could move the
  // strings they point into.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // posix_spawn returns the error number itself, with 0 for success.
  if (rc != 0) {
    s.skip = "could not start /usr/bin/python3 for the stand-in service";
    return s;
  }
  // in[1] stays open for the life of this program.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // Output may come in pieces, so reading goes on until a whole line is there. The 60 seconds
  // apply to each wait, not to the whole start.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 60'000) > 0) {
    char buf[512];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // Zero means the output has closed, for instance because the child ended. This shows only
    // because the parent has closed its own copy of out[1].
    if (n <= 0) break;
    line.append(buf, std::size_t(n));
  }
  ::close(out[0]);
  // The reason keeps its prefix and loses the line end: "skip: no port" and a newline gives "skip:
  // no port".
  if (line.rfind("skip:", 0) == 0) {
    s.skip = line.substr(0, line.find('\n'));
    return s;
  }
  // The line only tells that the service has got this far; the addresses come from the state file,
  // which must be written by then.
  if (!readState(state, s)) s.skip = "the stand-in service did not start: " + line;
  return s;
}
#endif

}  // namespace

// Threads that ask at the same time wait for the first call and get the same finished result. A
// failed start is kept as well, so later calls return its skip reason and do not try again.
const StandIn& standIn() {
  static StandIn s;
  static std::once_flag once;
  std::call_once(once, [] {
    initNetwork();
    // The tests that point the code at the service name its authority in
    // QMERE_CA_FILE, as they take it from here.
    listenToCaFileSwitch();
#ifdef _WIN32
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::SetEnvironmentVariableA(name, nullptr);
#else
    // Writes to a connection the service has reset must not end the program.
    ::signal(SIGPIPE, SIG_IGN);
    // A proxy could not reach this machine's loopback address. Cleared before startOwn() copies
    // the environment, so the child does not get them either.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
#endif
#ifdef QM_STANDIN_STATE
    if (readState(QM_STANDIN_STATE, s)) {
#ifdef _WIN32
      // An empty text from trustAuthority() means success and leaves skip empty; an error text
      // becomes the reason to skip.
      if (s.skip.empty()) s.skip = trustAuthority(s.ca);
#endif
      return;
    }
    // readState() can fail after filling some fields, as with a state that has a ca but no base,
    // so those are cleared.
    s = StandIn{};
#endif
    s = startOwn();
  });
  return s;
}

HttpOptions trustStandIn() {
  HttpOptions o;
  o.caFile = standIn().ca;
  return o;
}

std::string newTenant() {
  static std::mt19937_64 rng(std::random_device{}());
  static std::mutex mutex;
  // The generator is shared by all threads and is not made for calls at the same time.
  std::lock_guard<std::mutex> lock(mutex);
  char name[17];
  // Sixteen hexadecimal digits and the ending zero fill the 17 characters: the number 42 gives
  // 000000000000002a.
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(rng()));
  return standIn().base + "/t/" + name;
}

base::Json control(const std::string& tenant, const std::string& route, const base::Json& body) {
  HttpOptions options;
  options.caFile = standIn().ca;
  options.bodyCap = kSyncBodyCap;
  const HttpResult r =
      postHttps(tenant + "/_control/" + route, base::dumpJson(body), "application/json", 20'000, {}, options);
  if (!r.ok || r.status != 200) {
    // This marks the test as failed but does not end it, so callers go on with an empty object and
    // must cope with missing keys.
    ADD_FAILURE() << "control " << route << " failed: " << r.status << " " << r.text;
    return base::Json::object();
  }
  return base::parseJson(r.text);
}

// After a failed call the missing key reads as null, which has size 0 and no entries to loop over.
base::Json requestLog(const std::string& tenant) { return control(tenant, "log", base::Json::object())["requests"]; }

std::string addUser(const std::string& tenant, const std::string& email, bool verified) {
  base::Json body = {{"email", email}, {"verified", verified}};
  const base::Json made = control(tenant, "user", body);
  // The first token is returned, or an empty text when the call failed.
  return made.contains("tokens") ? made["tokens"][0].get<std::string>() : std::string();
}

void script(const std::string& tenant, const std::string& path, const base::Json& answers) {
  control(tenant, "script", base::Json{{"path", path}, {"answers", answers}});
}

}  // namespace qm::service::testing
