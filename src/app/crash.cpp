#include "app/crash.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <typeinfo>

#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/numtext.h"
#include "budget/dates.h"
#include "codecs/sha2.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "ui/breadcrumbs.h"

namespace qm::app {

namespace {

// ---- what the signal path reads ----------------------------------------------------

constexpr std::size_t kPathCapacity = 4096;
// The fixed members take well under 4096 bytes; a trail byte takes at most
// six in JSON (a control character as \u00XX), each entry three more for its
// quotes and comma.
constexpr std::size_t kPrefixCapacity = 4096 + ui::kBreadcrumbLimit * (ui::kBreadcrumbBytes * 6 + 3);

struct PrefixBuffer {
  std::size_t length = 0;
  char bytes[kPrefixCapacity];
};

// Static storage: made before main, never freed, so a thread that faults
// while the program ends still finds them.
char reportPathBytes[kPathCapacity];
PrefixBuffer prefixBuffers[2];
std::atomic<PrefixBuffer*> publishedPrefix{nullptr};
std::atomic<bool> reported{false};
std::atomic<bool> written{false};
std::atomic<void (*)()> reportHold{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<PrefixBuffer*>::is_always_lock_free &&
                  std::atomic<void (*)()>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

constexpr int kLoserWaitMs = 2000;
constexpr int kLoserStepMs = 10;

// ---- what the UI thread keeps ------------------------------------------------------

struct ReporterState {
  std::string folder;  // empty until installed
  std::string path;
  CrashReport base;
  std::vector<std::pair<std::string, std::string>> context;  // nothing adds to it yet
  AnonymizeNames names;
  std::thread::id uiThread;
};

// Never destroyed: an error on a worker may still reach the reporter while
// the program's static objects are being torn down.
ReporterState& state() {
  static ReporterState* s = new ReporterState;
  return *s;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Lines split at LF, CR or CR LF.
std::size_t lineCount(std::string_view text) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') ++lines;
  }
  return lines;
}

// The base report completed with an error's texts and the given trail, not
// yet anonymised.
CrashReport errorReport(std::string_view kind, std::string_view errorType, std::string_view message,
                        std::string_view stack, std::vector<std::string> trail) {
  const ReporterState& s = state();
  CrashReport r = s.base;
  r.kind = kind;
  r.error_type = errorType;
  r.message = message;
  if (lineCount(trimBlanks(stack)) >= 2) r.stack = stack;
  r.trail = std::move(trail);
  r.context = s.context;
  r.time = budget::formatIsoUtc(base::nowSeconds());
  return r;
}

// The trail as the published prefix holds it, already anonymised: the one
// copy another thread may read while the UI thread goes on.
std::vector<std::string> publishedTrail() {
  std::vector<std::string> trail;
  const PrefixBuffer* prefix = publishedPrefix.load();
  if (!prefix || prefix->length == 0) return trail;
  const base::Json j = base::parseJson(std::string(prefix->bytes, prefix->length) + "}");
  for (const base::Json& entry : j.at("trail")) trail.push_back(entry.get<std::string>());
  return trail;
}

// Another thread has begun the report: ending the process now would cut it
// short. Safe inside a signal handler.
void waitUntilWritten() {
  for (int waited = 0; waited < kLoserWaitMs && !written.load(); waited += kLoserStepMs)
    platform::sleepMillisecondsRaw(kLoserStepMs);
}

std::string stripTrailingSeparators(std::string text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

}  // namespace

// ---- names and small facts ----------------------------------------------------------

std::string crashFileName(const std::string& folder, std::int64_t processId) {
  return base::joinPath(folder, "crash-" + std::to_string(processId) + ".json");
}

std::string makeReportId() {
  const std::string text = base::shortestDouble(base::nowSeconds()) + "|" + std::to_string(platform::processId()) +
                           "|" + base::shortestDouble(platform::processorSeconds()) + "|" + platform::tempFolder();
  return codecs::sha256Hex(base::asBytes(text)).substr(0, 32);
}

std::string chooseHostName(const char* computerName, const char* hostNameVariable, const std::string* etcHostname) {
  if (computerName && computerName[0]) return computerName;
  if (hostNameVariable && hostNameVariable[0]) return hostNameVariable;
  if (etcHostname) return std::string(trimBlanks(*etcHostname));
  return {};
}

std::string hostName() {
  std::string file;
  bool readable = true;
  try {
    // A host name is at most 64 bytes; the file may hold comments.
    file = base::readPlainFile("/etc/hostname", 4096);
  } catch (const base::Error&) {
    readable = false;
  }
  const std::optional<std::string> computer = platform::environmentVariable("COMPUTERNAME");
  const std::optional<std::string> host = platform::environmentVariable("HOSTNAME");
  return chooseHostName(computer ? computer->c_str() : nullptr, host ? host->c_str() : nullptr,
                        readable ? &file : nullptr);
}

std::string_view signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
#ifdef SIGBUS
    case SIGBUS: return "SIGBUS";
    case SIGSYS: return "SIGSYS";
#endif
    default: return "SIGNAL";
  }
}

std::string_view signalMessage(int signal) {
  switch (signal) {
    case SIGSEGV: return "Illegal storage access (attempt to read from nil?)";
    case SIGABRT: return "Abnormal termination";
    case SIGFPE: return "Arithmetic error";
    case SIGILL: return "Illegal operation";
#ifdef SIGBUS
    case SIGBUS: return "Bus error";
    case SIGSYS: return "Bad system call";
#endif
    default: return "Unknown signal";
  }
}

// ---- building and writing -----------------------------------------------------------

CrashReport sanitizeReport(const CrashReport& report, const AnonymizeNames& names) {
  CrashReport r = report;
  r.message = anonymize(report.message, names);
  r.gpu = anonymize(report.gpu, names);
  r.stack = anonymize(trimStackPaths(report.stack), names);
  for (std::string& entry : r.trail) entry = anonymize(entry, names);
  for (auto& [name, value] : r.context) value = anonymize(value, names);
  return r;
}

base::Json crashReportJson(const CrashReport& r) {
  base::Json j = base::Json::object();
  j["format"] = "qmere-crash-report";
  j["format_version"] = 1;
  j["id"] = r.id;
  j["app_version"] = r.app_version;
  j["os"] = r.os;
  j["os_version"] = r.os_version;
  j["arch"] = r.arch;
  j["install"] = r.install;
  j["gpu"] = r.gpu;
  j["started"] = r.started;
  if (!r.time.empty()) j["time"] = r.time;
  base::Json context = base::Json::object();
  for (const auto& [name, value] : r.context) context[name] = value;
  j["context"] = std::move(context);
  base::Json trail = base::Json::array();
  for (const std::string& entry : r.trail) trail.push_back(entry);
  j["trail"] = std::move(trail);
  const std::pair<const char*, const std::string*> optional[] = {
      {"kind", &r.kind},   {"error_type", &r.error_type},   {"message", &r.message},
      {"stack", &r.stack}, {"description", &r.description}, {"email", &r.email}};
  for (const auto& [key, value] : optional)
    if (!value->empty()) j[key] = *value;
  return j;
}

bool writeCrashReport(const std::string& path, const CrashReport& report) {
  try {
    base::makeDirs(base::folderOfPath(path));
    base::writeFileSynced(path, base::dumpJson(crashReportJson(report), 2) + "\n", 0600);
    return true;
  } catch (...) {
    return false;
  }
}

CrashReport buildCrashReport(std::string_view kind, std::string_view errorType, std::string_view message,
                             std::string_view stack) {
  const auto& crumbs = ui::breadcrumbs();
  return sanitizeReport(errorReport(kind, errorType, message, stack, {crumbs.begin(), crumbs.end()}),
                        state().names);
}

// ---- installation and the hooks ----------------------------------------------------

void installCrashReporter(const std::string& dataFolder, std::string_view version) {
  ReporterState& s = state();
  const std::string folder = base::joinPath(dataFolder, "crash-reports");
  const std::string path = crashFileName(folder, platform::processId());

  AnonymizeNames names;
  names.home = stripTrailingSeparators(platform::findHomeDir().value_or(""));
  if (auto user = platform::environmentVariable("USERNAME")) names.user = *user;
  else if (auto login = platform::environmentVariable("USER")) names.user = *login;
  names.computer = hostName();

  CrashReport base;
  base.id = makeReportId();
  base.app_version = version;
  base.os = platform::osName();
  base.os_version = platform::osVersionText();
  base.arch = platform::archName();
  base.started = budget::formatIsoUtc(base::nowSeconds());

  try {
    base::makeDirs(folder);
  } catch (const base::Error&) {
    // Made again when a report is written.
  }

  // A path too long for the signal path's buffer leaves signals unreported;
  // errors still use the full path.
  if (path.size() < kPathCapacity) std::memcpy(reportPathBytes, path.c_str(), path.size() + 1);
  s.names = std::move(names);
  s.base = std::move(base);
  s.path = path;
  s.uiThread = std::this_thread::get_id();
  s.folder = folder;
  refreshCrashPrefix();

  ui::setBreadcrumbHook(refreshCrashPrefix);
  platform::installFatalSignalHandler(onFatalSignal);
}

void refreshCrashPrefix() {
  const ReporterState& s = state();
  if (s.folder.empty() || reported.load()) return;
  try {
    CrashReport r = s.base;
    const auto& crumbs = ui::breadcrumbs();
    r.trail.assign(crumbs.begin(), crumbs.end());
    r.context = s.context;
    std::string text = base::dumpJson(crashReportJson(sanitizeReport(r, s.names)));
    text.pop_back();  // the closing brace: the error's members follow the trail
    if (text.size() > kPrefixCapacity) return;
    PrefixBuffer* next = publishedPrefix.load() == &prefixBuffers[0] ? &prefixBuffers[1] : &prefixBuffers[0];
    // Once a report has begun, the published buffer may be in a handler's
    // hands and the other one is never published again: touch neither.
    if (reported.load()) return;
    std::memcpy(next->bytes, text.data(), text.size());
    next->length = text.size();
    publishedPrefix.store(next);
  } catch (...) {
    // The previous prefix stays.
  }
}

void onFatalSignal(int signal) {
  const std::string_view name = signalName(signal);
  const std::string_view message = signalMessage(signal);
  const std::string_view line[] = {"Quillmere: ", name, ": ", message, "\n"};
  const bool first = !reported.exchange(true);
  if (first) {
    const PrefixBuffer* prefix = publishedPrefix.load();
    if (void (*hold)() = reportHold.load()) hold();
    if (reportPathBytes[0] != 0 && prefix && prefix->length > 0) {
      const std::string_view pieces[] = {std::string_view(prefix->bytes, prefix->length),
                                         R"(,"kind":"signal","error_type":")",
                                         name,
                                         R"(","message":")",
                                         message,
                                         "\"}\n"};
      platform::writeFileRaw(reportPathBytes, pieces);
    }
    written.store(true);
  }
  platform::writeStandardErrorRaw(line);
  if (!first) waitUntilWritten();
  platform::raiseWithDefaultAction(signal);
}

void reportException(const UncaughtError& error) {
  if (reported.exchange(true)) return;
  try {
    const ReporterState& s = state();
    CrashReport report;
    if (std::this_thread::get_id() == s.uiThread) {
      report = buildCrashReport("exception", error.type, error.message, error.stack);
    } else {
      // The trail belongs to the UI thread, which may be adding to it.
      report = sanitizeReport(errorReport("exception", error.type, error.message, error.stack, {}), s.names);
      report.trail = publishedTrail();
    }
    if (void (*hold)() = reportHold.load()) hold();
    writeCrashReport(s.path, report);
  } catch (...) {
    // Nothing is written; the top level still says what stopped the program.
  }
  written.store(true);
}

void setReportHoldForTesting(void (*hold)()) { reportHold.store(hold); }

void onUnhandledError(const UncaughtError* error) {
  try {
    if (reported.load()) waitUntilWritten();
    else if (error && !state().folder.empty()) reportException(*error);
  } catch (...) {
  }
}

void stopOnUncaughtError() {
  const std::exception_ptr error = std::current_exception();
  if (!error) std::abort();
  UncaughtError facts;
  bool known = false;
  try {
    facts.stack = platform::stackTrace();
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      facts.type = platform::typeName(typeid(e));
      facts.message = e.what();
      known = true;
    } catch (...) {
      facts.type = platform::currentExceptionTypeName();
    }
  } catch (...) {
  }
  onUnhandledError(&facts);
  std::fprintf(stderr, "Quillmere stopped: %s\n", known ? facts.message.c_str() : "unknown error");
  std::fflush(nullptr);
  // Exit at once: other threads may still run, and the static objects are
  // not to be torn down under them.
  std::_Exit(1);
}

}  // namespace qm::app
