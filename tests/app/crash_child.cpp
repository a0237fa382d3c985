// A program that ends the way the crash reporter must survive: it starts as
// the real program does (the top level's handler, then the reporter in the
// given data folder), leaves breadcrumbs that hold the home folder, an e-mail
// address, the user's and the computer's names and ill-formed UTF-8, and then
// ends by the named mode.
//   qm_crash_child <mode> <data folder>
// On Windows the modes up to "error" (no named pipes there).
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/crash.h"
#include "base/errors.h"
#include "platform/process.h"
#include "ui/breadcrumbs.h"
#ifdef _WIN32
#include "base/utf8.h"
#include "platform/desktop.h"
#endif

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
// As UTF-8: the narrow environment would spoil letters outside the code page.
std::string home() { return qm::platform::environmentVariable("USERPROFILE").value_or(""); }
// The names the test gives the machine, so the report can be searched for them.
std::string userName() { return qm::platform::environmentVariable("USERNAME").value_or("test.user"); }
std::string computerName() { return qm::platform::environmentVariable("COMPUTERNAME").value_or("crashbox"); }
#else
constexpr char kSeparator = '/';
std::string home() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}
std::string userName() { return "test.user"; }
std::string computerName() { return "crashbox"; }
#endif

void leaveBreadcrumbs() {
  qm::ui::addBreadcrumb("Opened " + home() + kSeparator + "Documents" + kSeparator + "budget.json");
  qm::ui::addBreadcrumb("Mail test.user@example.com");
  qm::ui::addBreadcrumb("Button: " + userName() + " on " + computerName());
  qm::ui::addBreadcrumb("List: caf\xe9");
}

#ifndef _WIN32
// A page of a mapped file that another program cut short: reading it faults
// with SIGBUS.
__attribute__((noinline, no_sanitize("address", "undefined"))) void readPastACutMapping(const std::string& folder) {
  const std::string path = folder + "/mapped";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, 1 << 16) != 0) return;
  void* pages = mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, fd, 0);
  if (pages == MAP_FAILED || ftruncate(fd, 0) != 0) return;
  volatile const char* bytes = static_cast<const char*>(pages);
  (void)bytes[1 << 12];
}

// Each step numbered, so a torn trail would show as a gap.
[[noreturn]] void addBreadcrumbsForever() {
  for (long i = 0;; ++i) qm::ui::addBreadcrumb("Button: step " + std::to_string(i) + " for test.user");
}

#endif

// The sanitizers would report these writes themselves; the point is the signal.
__attribute__((noinline, no_sanitize("address", "undefined"))) void writeThroughNull() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

// Unbounded as far as the compiler can tell, so it stays a real recursion.
volatile int recursionLimit = -1;

__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  if (depth == recursionLimit) return 0;
  return recurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void levelThree() {
  throw qm::base::IoError("could not read " + home() + kSeparator + "budget.json");
}
__attribute__((noinline)) void levelTwo() {
  levelThree();
  std::puts("not reached");
}
__attribute__((noinline)) void levelOne() {
  levelTwo();
  std::puts("not reached");
}

#ifndef _WIN32
// The thread that claimed the report is held just before it writes it, in
// the open of a pipe ("hold" in the data folder) that nobody reads yet. Once
// the claim has surely happened, this thread goes on adding breadcrumbs,
// which must not reach that report, then faults too. The test opens the pipe
// only after it has seen this thread's standard-error line, so the report is
// written only when this thread waits for the writer.
std::atomic<bool> aboutToClaim{false};
char holdPath[4096];

// Safe in a signal handler: an open that waits for the pipe's reader.
void holdUntilTheTestReads() {
  const int fd = open(holdPath, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

// Or, instead of faulting, this thread lets an error go unhandled, saying
// "throwing" first.
[[noreturn]] void crashWhileTheReportIsWritten(bool throwInstead) {
  while (!aboutToClaim.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 200; ++i) {
    qm::ui::addBreadcrumb("Button: step " + std::to_string(i) + " for test.user");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (throwInstead) {
    std::fputs("throwing\n", stderr);
    levelOne();
  }
  writeThroughNull();
  std::abort();
}

void onWorker(void (*work)()) {
  std::thread([work] {
    qm::platform::useSignalStack();
    work();
  }).detach();
}

#endif

}  // namespace

#ifdef _WIN32
#define QM_CHILD_MAIN run  // wmain below passes the arguments on as UTF-8
#else
#define QM_CHILD_MAIN main
#endif

int QM_CHILD_MAIN(int argc, char** argv) {
  std::set_terminate(qm::app::stopOnUncaughtError);
  if (argc != 3) {
    std::fprintf(stderr, "usage: qm_crash_child <mode> <data folder>\n");
    return 2;
  }
  const std::string mode = argv[1];
  qm::app::installCrashReporter(argv[2], "1.1.0");
  leaveBreadcrumbs();

  if (mode == "exit") return 0;
  if (mode == "null-write") writeThroughNull();
  if (mode == "abort") std::abort();
  if (mode == "fpe") std::raise(SIGFPE);
  if (mode == "trap") __builtin_trap();
  if (mode == "recursion") return recurse(0);
  if (mode == "error") levelOne();
#ifndef _WIN32
  if (mode == "bus") readPastACutMapping(argv[2]);
  if (mode == "bad-call") std::raise(SIGSYS);
  if (mode == "full-trail") {
    // Every byte a control character: the longest JSON a trail can take.
    for (int i = 0; i < 30; ++i) qm::ui::addBreadcrumb(std::string(1, char('A' + i)) + std::string(119, '\x01'));
    std::abort();
  }
  if (mode == "worker-fault") {
    onWorker([] {
      std::this_thread::sleep_for(std::chrono::microseconds(std::random_device()() % 20000));
      writeThroughNull();
    });
    addBreadcrumbsForever();
  }
  if (mode == "worker-error") {
    onWorker([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      levelOne();
    });
    addBreadcrumbsForever();
  }
  if (mode == "two-faults") {
    static std::atomic<bool> go{false};
    for (int i = 0; i < 2; ++i) {
      onWorker([] {
        while (!go.load()) {
        }
        writeThroughNull();
      });
    }
    go.store(true);
    addBreadcrumbsForever();
  }
  if (mode == "fault-while-writing" || mode == "error-while-writing" || mode == "throw-while-writing") {
    const std::string pipe = std::string(argv[2]) + "/hold";
    if (pipe.size() >= sizeof holdPath || mkfifo(pipe.c_str(), 0600) != 0) return 3;
    pipe.copy(holdPath, pipe.size());
    qm::app::setReportHoldForTesting(holdUntilTheTestReads);
    if (mode != "error-while-writing") {
      onWorker([] {
        aboutToClaim.store(true);
        writeThroughNull();
      });
    } else {
      onWorker([] {
        aboutToClaim.store(true);
        qm::app::reportException({"qm::base::IoError", "first", ""});
      });
    }
    crashWhileTheReportIsWritten(mode == "throw-while-writing");
  }
  // A link planted where the report goes, leading to a file of the user's
  // ("victim" in the data folder), which must stay as it was.
  if (mode == "fault-over-link" || mode == "error-over-link") {
    const std::string report = std::string(argv[2]) + "/crash-reports/crash-" + std::to_string(getpid()) + ".json";
    if (symlink((std::string(argv[2]) + "/victim").c_str(), report.c_str()) != 0) return 3;
    if (mode == "error-over-link") levelOne();
    writeThroughNull();
  }
  if (mode == "report-then-fault") {
    qm::app::reportException({"qm::base::IoError", "first", ""});
    writeThroughNull();
  }
#endif
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}

#ifdef _WIN32
// The data folder may hold any letter: the arguments as UTF-16, passed on as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.push_back(qm::base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]))));
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return run(argc, pointers.data());
}
#endif
