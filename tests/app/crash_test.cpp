// Crash reports written by real crashes: each case starts qm_crash_child (the
// reporter installed as at start-up, breadcrumbs holding the home folder, an
// address, the user's and the computer's names and ill-formed UTF-8) in a
// fresh data folder with its own HOME, USER and HOSTNAME, lets it end by a
// signal or an unhandled error, and reads what it left with jq, Debian's
// python3 json module and grep.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/app_fixture.h"
#include "base/json.h"

extern char** environ;

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempFolder;

const std::string kUser = "test.user";
const std::string kComputer = "crashbox";
const std::string kAddress = "test.user@example.com";
// The breadcrumbs of every child, as the report must show them.
const std::vector<std::string> kTrail = {"Opened ~/<path>.json", "Mail <email>", "Button: <user> on <computer>",
                                         "List: caf\xEF\xBF\xBD"};

const std::vector<std::string> kSignalKeys = {"format",  "format_version", "id",      "app_version", "os",
                                              "os_version", "arch",        "install", "gpu",         "started",
                                              "context", "trail",          "kind",    "error_type",  "message"};
const std::vector<std::string> kErrorKeys = {"format",  "format_version", "id",      "app_version", "os",
                                             "os_version", "arch",        "install", "gpu",         "started",
                                             "time",    "context",        "trail",   "kind",        "error_type",
                                             "message", "stack"};

bool isLowerHex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A frame in the program's own sources: "<procedure> at <file>:<line>", the
// file named from the checkout's root whatever folder the checkout is in.
::testing::AssertionResult isOwnFrame(const std::string& line, const std::string& procedure, const std::string& file) {
  const std::string head = procedure + " at " + file + ":";
  const std::string_view number = std::string_view(line).substr(std::min(line.size(), head.size()));
  if (line.rfind(head, 0) == 0 && !number.empty() &&
      number.find_first_not_of("0123456789") == std::string_view::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << line << "\" is not \"" << head << "<line>\"";
}

// "yyyy-MM-ddTHH:mm:ssZ"
bool isIsoUtc(std::string_view s) {
  constexpr std::string_view shape = "0000-00-00T00:00:00Z";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (shape[i] == '0' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != shape[i]) return false;
  return true;
}

struct ChildRun {
  int pid = 0;
  int status = 0;
  std::string out, err;
};

std::string withExtra(const char* name, const std::string& extra) {
  const char* v = std::getenv(name);
  return std::string(name) + "=" + (v && *v ? std::string(v) + ":" : "") + extra;
}

// Given the child's process id while it runs; returns a descriptor to read
// from once it has ended, or -1.
using Watcher = std::function<int(int pid)>;

// Runs a program with the given environment, its output in files of folder.
// A watcher's descriptor is read to its end into *watched after the program ends.
ChildRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& folder,
                    const Watcher& watcher = nullptr, std::string* watched = nullptr) {
  const std::string outPath = folder + "/run.out", errPath = folder + "/run.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ChildRun r;
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << args[0];
    return r;
  }
  r.pid = pid;
  const int fd = watcher ? watcher(pid) : -1;
  while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
  }
  if (fd >= 0) {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) watched->append(buf, std::size_t(n));
    close(fd);
  }
  r.out = readText(outPath);
  r.err = readText(errPath);
  return r;
}

std::vector<std::string> inheritedEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// A fresh machine for one child: its home folder, names and data folder.
struct ChildMachine {
  TempFolder t;
  std::string home = t.file("home/" + kUser);
  std::string data = home + "/.local/share/Quillmere";
  std::string reports = data + "/crash-reports";
  std::string path = "/usr/bin:/bin";  // PATH with line tables

  ChildMachine() { fs::create_directories(home); }

  ChildRun run(const std::string& mode, bool withLineTables = true, const Watcher& watcher = nullptr,
               std::string* watched = nullptr) {
    // Dumping cores of fifty crashes would only fill the disk.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::vector<std::string> env;
    for (const auto& e : inheritedEnvironment()) {
      const std::string name = e.substr(0, e.find('='));
      if (name == "HOME" || name == "USER" || name == "USERNAME" || name == "HOSTNAME" || name == "COMPUTERNAME" ||
          name == "PATH" || name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS")
        continue;
      env.push_back(e);
    }
    env.push_back("HOME=" + home);
    env.push_back("USER=" + kUser);
    env.push_back("HOSTNAME=" + kComputer);
    env.push_back(withLineTables ? "PATH=" + path : "PATH=/nonexistent");
    // The sanitizers leave these signals to the program under test.
    const std::string handOver = "handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:handle_sigbus=0";
    env.push_back(withExtra("ASAN_OPTIONS", handOver));
    env.push_back(withExtra("UBSAN_OPTIONS", handOver));
    return runProgram({QM_CRASH_CHILD, mode, data}, env, t.path, watcher, watched);
  }

  std::vector<std::string> reportFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(reports, ec)) names.push_back(entry.path().filename().string());
    return names;
  }

  std::string tool(const std::vector<std::string>& args) {
    const ChildRun r = runProgram(args, {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"}, t.path);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << args[0] << " " << args[1] << ": " << r.err;
    return r.out;
  }
};

std::string jsonList(const std::vector<std::string>& items) {
  base::Json j = base::Json::array();
  for (const auto& s : items) j.push_back(s);
  return base::dumpJson(j);
}

// What every report must satisfy: one file named by the child's process id,
// readable by jq and by python's json module, its members in order, and
// nothing personal in it. Returns the report read back.
base::Json checkReport(ChildMachine& m, const ChildRun& r, const std::vector<std::string>& keys) {
  const std::vector<std::string> files = m.reportFiles();
  EXPECT_EQ(files, std::vector<std::string>{"crash-" + std::to_string(r.pid) + ".json"}) << r.err;
  if (files.size() != 1) return {};
  const std::string path = m.reports + "/" + files[0];
  EXPECT_EQ(m.tool({"/usr/bin/jq", "-c", "keys_unsorted", path}), jsonList(keys) + "\n");
  m.tool({"/usr/bin/python3", "-c", "import json, sys; json.load(open(sys.argv[1], encoding='utf-8'))", path});
  const ChildRun grep = runProgram({"/usr/bin/grep", "-F", "-e", m.home, "-e", kUser, "-e", kComputer, "-e", kAddress,
                               path},
                              {"LC_ALL=C"}, m.t.path);
  EXPECT_TRUE(WIFEXITED(grep.status) && WEXITSTATUS(grep.status) == 1) << "personal text in the report: " << grep.out;

  const base::Json j = base::parseJson(readText(path));
  EXPECT_EQ(j["format"], "qmere-crash-report");
  EXPECT_EQ(j["app_version"], "1.1.0");
  EXPECT_EQ(j["os"], "linux");
  EXPECT_EQ(j["os_version"].get<std::string>().rfind("Linux ", 0), 0u);
  EXPECT_EQ(j["arch"], "amd64");
  EXPECT_EQ(j["install"], "");
  EXPECT_EQ(j["gpu"], "");
  EXPECT_EQ(j["context"], base::Json::object());
  const std::string id = j.value("id", "");
  EXPECT_TRUE(id.size() == 32 && isLowerHex(id)) << id;
  EXPECT_TRUE(isIsoUtc(j.value("started", ""))) << j.value("started", "");
  return j;
}

bool killedBy(const ChildRun& r, int signal) { return WIFSIGNALED(r.status) && WTERMSIG(r.status) == signal; }

std::string signalLine(const std::string& name, const std::string& message) {
  return "Quillmere: " + name + ": " + message + "\n";
}

// A signal report: one line and a line feed, the signal's name and message.
base::Json checkSignalReport(ChildMachine& m, const ChildRun& r, const std::string& name, const std::string& message) {
  const base::Json j = checkReport(m, r, kSignalKeys);
  const std::vector<std::string> files = m.reportFiles();
  if (files.size() == 1) {
    const std::string text = readText(m.reports + "/" + files[0]);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(j.value("kind", ""), "signal");
  EXPECT_EQ(j.value("error_type", ""), name);
  EXPECT_EQ(j.value("message", ""), message);
  EXPECT_NE(r.err.find(signalLine(name, message)), std::string::npos) << r.err;
  return j;
}

std::vector<std::string> trailOf(const base::Json& j) {
  std::vector<std::string> trail;
  if (j.contains("trail"))
    for (const auto& e : j["trail"]) trail.push_back(e.get<std::string>());
  return trail;
}

// Entries the child adds in a loop, numbered: at the end of the trail they
// must come in unbroken order, whatever the moment of the crash.
void expectStepsInOrder(const std::vector<std::string>& trail) {
  constexpr std::string_view head = "Button: step ", tail = " for <user>";
  long previous = -1;
  for (const std::string& entry : trail) {
    const std::string_view e = entry;
    const bool isStep = e.size() > head.size() + tail.size() && e.substr(0, head.size()) == head &&
                        e.substr(e.size() - tail.size()) == tail;
    if (!isStep) {
      EXPECT_EQ(previous, -1) << "a fixed entry after the steps: " << entry;
      continue;
    }
    const long n = std::stol(std::string(e.substr(head.size(), e.size() - head.size() - tail.size())));
    if (previous >= 0) {
      EXPECT_EQ(n, previous + 1) << jsonList(trail);
    }
    previous = n;
  }
}

std::vector<std::string> stackLines(const base::Json& j) {
  std::vector<std::string> lines;
  std::string stack = j.value("stack", "");
  std::size_t start = 0;
  while (start <= stack.size() && !stack.empty()) {
    const std::size_t end = stack.find('\n', start);
    lines.push_back(stack.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(CrashReports, EndingNormallyLeavesTheFolderAndNoReport) {
  ChildMachine m;
  const ChildRun r = m.run("exit");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
  EXPECT_TRUE(fs::is_directory(m.reports));
  EXPECT_TRUE(m.reportFiles().empty());
}

TEST(CrashReports, EachFatalSignalLeavesAOneLineReport) {
  struct Case {
    const char* mode;
    int signal;
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"null-write", SIGSEGV, "SIGSEGV", "Illegal storage access (attempt to read from nil?)"},
      {"abort", SIGABRT, "SIGABRT", "Abnormal termination"},
      {"fpe", SIGFPE, "SIGFPE", "Arithmetic error"},
      {"trap", SIGILL, "SIGILL", "Illegal operation"},
      // Reported from the alternate signal stack: the thread's own is used up.
      {"recursion", SIGSEGV, "SIGSEGV", "Illegal storage access (attempt to read from nil?)"},
      // A read past the end of a mapped file another program cut short, and a
      // system call a sandbox forbids.
      {"bus", SIGBUS, "SIGBUS", "Bus error"},
      {"bad-call", SIGSYS, "SIGSYS", "Bad system call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ChildMachine m;
    const ChildRun r = m.run(c.mode);
    EXPECT_TRUE(killedBy(r, c.signal)) << r.status << " " << r.err;
    const base::Json j = checkSignalReport(m, r, c.name, c.message);
    EXPECT_EQ(trailOf(j), kTrail);
  }
}

TEST(CrashReports, UnhandledErrorReportsTheThrowSiteAndExitsWithOne) {
  ChildMachine m;
  const ChildRun r = m.run("error");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status << " " << r.err;
  EXPECT_NE(r.err.find("Quillmere stopped: could not read " + m.home + "/budget.json\n"), std::string::npos) << r.err;
  const base::Json j = checkReport(m, r, kErrorKeys);
  const std::vector<std::string> files = m.reportFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string text = readText(m.reports + "/" + files[0]);
  EXPECT_EQ(text.rfind("{\n  \"format\": \"qmere-crash-report\",\n", 0), 0u) << "pretty-printed";
  EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
  EXPECT_EQ(j["kind"], "exception");
  EXPECT_EQ(j["error_type"], "qm::base::IoError");
  EXPECT_EQ(j["message"], "could not read ~/<path>.json");
  EXPECT_TRUE(isIsoUtc(j.value("time", ""))) << j.value("time", "");
  EXPECT_EQ(trailOf(j), kTrail);
  // Three calls deep: the thrower first, then its callers, each from the
  // line tables.
  const std::vector<std::string> lines = stackLines(j);
  ASSERT_GE(lines.size(), 4u) << j.value("stack", "");
  const std::string child = "tests/app/crash_child.cpp";
  EXPECT_TRUE(isOwnFrame(lines[0], "(anonymous namespace)::levelThree()", child));
  EXPECT_TRUE(isOwnFrame(lines[1], "(anonymous namespace)::levelTwo()", child));
  EXPECT_TRUE(isOwnFrame(lines[2], "(anonymous namespace)::levelOne()", child));
  EXPECT_TRUE(isOwnFrame(lines[3], "main", child));
}

// On a machine too busy to give the symbolizer its processor soon, the report
// waits for the line tables rather than for a time: here addr2line idles on
// the child's own module for longer than a module's symbolizer once got on
// the clock (5 s).
TEST(CrashReports, ASlowSymbolizerStillGivesTheLineTables) {
  ChildMachine m;
  const std::string bin = m.t.file("slow-bin");
  fs::create_directories(bin);
  {
    std::ofstream script(bin + "/addr2line");
    script << "#!/bin/sh\n"
              "case \"$*\" in *qm_crash_child*) : > \"$0.idled\"; sleep 7 ;; esac\n"
              "exec /usr/bin/addr2line \"$@\"\n";
  }
  fs::permissions(bin + "/addr2line", fs::perms::owner_all);
  m.path = bin + ":/usr/bin:/bin";
  const ChildRun r = m.run("error");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status << " " << r.err;
  EXPECT_TRUE(fs::exists(bin + "/addr2line.idled"));
  const base::Json j = checkReport(m, r, kErrorKeys);
  const std::vector<std::string> lines = stackLines(j);
  ASSERT_GE(lines.size(), 4u) << j.value("stack", "");
  EXPECT_TRUE(isOwnFrame(lines[0], "(anonymous namespace)::levelThree()", "tests/app/crash_child.cpp"));
  EXPECT_TRUE(isOwnFrame(lines[3], "main", "tests/app/crash_child.cpp"));
}

TEST(CrashReports, WithoutLineTablesTheStackGivesModuleAndOffset) {
  ChildMachine m;
  const ChildRun r = m.run("error", false);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.err;
  const base::Json j = checkReport(m, r, kErrorKeys);
  const std::vector<std::string> lines = stackLines(j);
  ASSERT_GE(lines.size(), 4u) << j.value("stack", "");
  const std::string head = "?? in qm_crash_child+0x";
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_TRUE(lines[i].rfind(head, 0) == 0 && isLowerHex(std::string_view(lines[i]).substr(head.size())))
        << lines[i];
}

TEST(CrashReports, ErrorLeavingAWorkerThread) {
  ChildMachine m;
  const ChildRun r = m.run("worker-error");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.err;
  const base::Json j = checkReport(m, r, kErrorKeys);
  EXPECT_EQ(j.value("message", ""), "could not read ~/<path>.json");
  const std::vector<std::string> lines = stackLines(j);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(isOwnFrame(lines[0], "(anonymous namespace)::levelThree()", "tests/app/crash_child.cpp"));
  // The trail as the UI thread had last published it, anonymised once.
  const std::vector<std::string> trail = trailOf(j);
  EXPECT_FALSE(trail.empty());
  expectStepsInOrder(trail);
}

// A race shows only now and then: each case runs several times, each report
// whole and its trail unbroken.
void expectWholeReportsOfRacingFaults(const char* mode) {
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    ChildMachine m;
    const ChildRun r = m.run(mode);
    EXPECT_TRUE(killedBy(r, SIGSEGV)) << r.status << " " << r.err;
    const base::Json j = checkSignalReport(m, r, "SIGSEGV", "Illegal storage access (attempt to read from nil?)");
    const std::vector<std::string> trail = trailOf(j);
    EXPECT_GE(trail.size(), 4u);
    expectStepsInOrder(trail);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(CrashReports, WorkerFaultWhileTheTrailGrows) { expectWholeReportsOfRacingFaults("worker-fault"); }

TEST(CrashReports, TwoThreadsFaultingAtOnceWriteOneWholeReport) { expectWholeReportsOfRacingFaults("two-faults"); }

// The first thread to crash is held just before it writes its report, in the
// open of a pipe that nobody reads. Meanwhile the UI thread adds
// breadcrumbs, then faults as well, or lets an error go unhandled. Only once
// its standard-error line is out (and, for the error, a little later: its
// line comes before the stack is taken, which without line tables is quick)
// does this test open the pipe. The report is written only when the second
// thread waits for the writer instead of ending the process at once, and it
// must hold the trail as it was at the first crash.
TEST(CrashReports, SecondCrashWaitsUntilTheReportIsWritten) {
  const std::string faultLine = signalLine("SIGSEGV", "Illegal storage access (attempt to read from nil?)");
  struct Case {
    const char* mode;
    const char* kind;  // of the report, the first crash's
    std::string trigger;
    int delayMs;
  };
  const Case cases[] = {
      {"fault-while-writing", "signal", faultLine, 0},
      {"error-while-writing", "exception", faultLine, 0},
      {"throw-while-writing", "signal", "throwing\n", 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ChildMachine m;
    std::string held;
    const ChildRun r = m.run(c.mode, false, [&](int) {
      const std::string pipe = m.data + "/hold";
      const std::string errPath = m.t.path + "/run.err";
      for (int waited = 0; waited < 20000; waited += 5) {
        usleep(5000);
        if (readText(errPath).find(c.trigger) == std::string::npos) continue;
        usleep(useconds_t(c.delayMs) * 1000);
        return open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      }
      return -1;
    }, &held);
    // The first crash's signal, or the top level's exit once the report is out.
    EXPECT_TRUE(killedBy(r, SIGSEGV) || (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1))
        << r.status << " " << r.err;
    const std::string report = readText(m.reports + "/crash-" + std::to_string(r.pid) + ".json");
    ASSERT_FALSE(report.empty()) << r.err;
    EXPECT_EQ(report.back(), '\n');
    const base::Json j = base::parseJson(report);
    EXPECT_EQ(j.value("kind", ""), c.kind);
    // What the UI thread added after the claim never reached the buffer being written.
    EXPECT_EQ(trailOf(j), kTrail);
  }
}

// A link planted where the report goes (on a shared or synced data folder,
// say) leading to a file of the user's: the report replaces the link, and the
// file it led to keeps its bytes and its mode, on both ways of writing.
TEST(CrashReports, ALinkAtTheReportsNameIsReplacedNotFollowed) {
  struct Case {
    const char* mode;
    std::vector<std::string> keys;
  };
  const Case cases[] = {{"fault-over-link", kSignalKeys}, {"error-over-link", kErrorKeys}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ChildMachine m;
    fs::create_directories(m.reports);
    const std::string victim = m.data + "/victim";
    { std::ofstream(victim) << "the user's own file"; }
    fs::permissions(victim, fs::perms(0644));
    const ChildRun r = m.run(c.mode);
    EXPECT_TRUE(killedBy(r, SIGSEGV) || (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1)) << r.err;
    EXPECT_EQ(readText(victim), "the user's own file");
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all, fs::perms(0644));
    const std::string report = m.reports + "/crash-" + std::to_string(r.pid) + ".json";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(report))) << r.err;
    EXPECT_EQ(fs::status(report).permissions() & fs::perms::all, fs::perms(0600));
    checkReport(m, r, c.keys);
  }
}

TEST(CrashReports, FaultAfterAnErrorReportWritesNoSecondReport) {
  ChildMachine m;
  const ChildRun r = m.run("report-then-fault");
  EXPECT_TRUE(killedBy(r, SIGSEGV)) << r.err;
  // The error report stands (its empty stack left out); the signal only says so on standard error.
  std::vector<std::string> keys = kErrorKeys;
  keys.pop_back();
  const base::Json j = checkReport(m, r, keys);
  EXPECT_EQ(j.value("kind", ""), "exception");
  EXPECT_EQ(j.value("message", ""), "first");
  EXPECT_NE(r.err.find(signalLine("SIGSEGV", "Illegal storage access (attempt to read from nil?)")),
            std::string::npos);
}

TEST(CrashReports, LongestPossibleTrailStillFitsThePrefix) {
  ChildMachine m;
  const ChildRun r = m.run("full-trail");
  EXPECT_TRUE(killedBy(r, SIGABRT)) << r.err;
  const base::Json j = checkSignalReport(m, r, "SIGABRT", "Abnormal termination");
  const std::vector<std::string> trail = trailOf(j);
  ASSERT_EQ(trail.size(), 30u);
  for (std::size_t i = 0; i < trail.size(); ++i)
    EXPECT_EQ(trail[i], std::string(1, char('A' + i)) + std::string(119, '\x01')) << i;
}

}  // namespace
}  // namespace qm::app
