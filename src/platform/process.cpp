#include "platform/process.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/process_shared.h"

extern char** environ;

namespace qm::platform {

namespace detail {

bool writeAllRaw(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace detail

std::vector<char*> argvPointers(std::vector<std::string>& args) {
  std::vector<char*> p;
  for (auto& a : args) p.push_back(a.data());
  p.push_back(nullptr);
  return p;
}

namespace {

// One alternate signal stack per thread, made on first use and taken down
// when the thread ends (after which a signal runs on the ordinary stack).
struct SignalStack {
  void* memory = nullptr;
  std::size_t size = 0;

  SignalStack() {
    stack_t current{};
    // A stack someone else set up (a sanitizer's) serves as well.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const long wanted = sysconf(_SC_SIGSTKSZ);
    size = std::max<std::size_t>(64 * 1024, wanted > 0 ? std::size_t(wanted) * 4 : 0);
    memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      memory = nullptr;
      return;
    }
    stack_t s{};
    s.ss_sp = memory;
    s.ss_size = size;
    if (sigaltstack(&s, nullptr) != 0) {
      munmap(memory, size);
      memory = nullptr;
    }
  }

  ~SignalStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, size);
  }

  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;
};

std::string selfExecutable() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

// Frames of throwing and of rethrowing: the error's own frames begin after
// the last of them. The sanitizer's wrapper of __cxa_throw carries the name
// too. The address is inside the call, not after it: a call that never
// returns may be the last instruction of its procedure.
bool isThrowMachinery(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_sname) return false;
  const char* s = info.dli_sname;
  return std::strstr(s, "__cxa_throw") || std::strstr(s, "__cxa_rethrow") ||
         std::strstr(s, "rethrow_exception");
}

struct Frame {
  std::string module;
  std::uintptr_t offset = 0;  // within the module, as its line tables count
  std::string symbol;         // the module's exported name for it, if any
  std::string where;          // "procedure at file:line" when the line tables say
};

// Processor time (user and system) a child has used so far, from
// /proc/<pid>/stat; negative when it cannot be read.
double childProcessorSeconds(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = 0;
  // The program's name in parentheses may hold blanks: count from its end.
  const char* p = std::strrchr(buf, ')');
  unsigned long long user = 0, system = 0;
  if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return -1;
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// captureOutput with a limit on the child's processor time as well
// (processorMs, none when negative).
std::optional<std::string> captureOutputWithin(std::vector<std::string> args, int timeoutMs, int processorMs,
                                               std::size_t maxBytes);

// addr2line prints two lines per address: the procedure, then "file:line"
// ("??:0" or "??:?" when it does not know).
void readLineTables(const std::string& module, std::vector<Frame*>& frames, int timeoutMs, int processorMs) {
  std::vector<std::string> args = {"addr2line", "-f", "-C", "-e", module};
  for (const Frame* f : frames) args.push_back(detail::hexText(f->offset));
  const auto out = captureOutputWithin(args, timeoutMs, processorMs, std::size_t(1) << 20);
  if (!out) return;
  std::vector<std::string_view> lines;
  std::string_view rest = *out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  for (std::size_t i = 0; i < frames.size() && 2 * i + 1 < lines.size(); ++i) {
    std::string_view procedure = lines[2 * i];
    std::string_view place = lines[2 * i + 1];
    if (const std::size_t d = place.find(" (discriminator"); d != std::string_view::npos) place = place.substr(0, d);
    if (place.empty() || place.substr(0, 2) == "??") continue;
    Frame& f = *frames[i];
    const std::string name = procedure == "??" ? (f.symbol.empty() ? "??" : f.symbol) : std::string(procedure);
    f.where = name + " at " + std::string(place);
  }
}

}  // namespace

// ---- process and machine ----------------------------------------------------------

std::int64_t processId() { return std::int64_t(getpid()); }

double processorSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

void giveBackFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

std::string chooseTempFolder(const char* tmpdirVariable) {
  if (tmpdirVariable && tmpdirVariable[0] == '/') return tmpdirVariable;
  return "/tmp";
}

std::string tempFolder() { return chooseTempFolder(std::getenv("TMPDIR")); }

std::string_view osName() { return "linux"; }

std::string osVersionText() {
  utsname u{};
  if (uname(&u) != 0 || u.release[0] == 0) return "Linux";
  return std::string("Linux ") + u.release;
}

std::string_view archName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "unknown";
#endif
}

std::optional<std::string> captureOutput(std::vector<std::string> args, int timeoutMs, std::size_t maxBytes) {
  return captureOutputWithin(std::move(args), timeoutMs, -1, maxBytes);
}

namespace {

std::optional<std::string> captureOutputWithin(std::vector<std::string> args, int timeoutMs, int processorMs,
                                               std::size_t maxBytes) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  auto argv = argvPointers(args);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  bool complete = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    // With a processor limit the child's time is looked at ten times a second.
    int ready = poll(&p, 1, processorMs < 0 ? int(left) : int(std::min<long long>(left, 100)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (processorMs < 0 || childProcessorSeconds(pid) * 1000 > processorMs) break;
      continue;
    }
    char buf[4096];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    // Read to the end all the same: a program that finds its output cut off
    // may fail.
    out.append(buf, std::min(std::size_t(n), maxBytes - out.size()));
  }
  close(fds[0]);
  if (!complete) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace

// ---- fatal signals ----------------------------------------------------------------

void useSignalStack() { thread_local SignalStack stack; }

void installFatalSignalHandler(FatalSignalHandler handler) {
  useSignalStack();
  // SIGBUS: a page of a mapped file that another program cut short; SIGSYS: a
  // system call a sandbox forbids.
  constexpr int kFatal[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGSYS};
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : kFatal) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_ONSTACK;
  for (int s : kFatal) sigaction(s, &action, nullptr);
}

bool writeFileRaw(const char* path, std::span<const std::string_view> pieces) noexcept {
  // A report left by an earlier process of the same id is replaced.
  ::unlink(path);
  int fd = -1;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // The umask may have taken bits away; these are exact.
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::string_view piece : pieces) ok = ok && detail::writeAllRaw(fd, piece);
  if (::close(fd) != 0 && errno != EINTR) ok = false;
  return ok;
}

void sleepMillisecondsRaw(int milliseconds) noexcept {
  timespec left{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void raiseWithDefaultAction(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Inside the handler the signal is blocked: let it through so the process
  // ends here, not after the handler returns.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

// ---- errors and stacks ------------------------------------------------------------

__attribute__((noinline)) std::string stackTrace() {
  constexpr int kMaxFrames = 64;
  // The throw machinery sits within the innermost frames: the terminate
  // handler, its callers in the runtime, the unwinder and the throw.
  constexpr int kMachineryDepth = 16;
  void* addresses[kMaxFrames];
  const int count = backtrace(addresses, kMaxFrames);
  // The caller's frame is the one this call returns into; what lies before it
  // belongs to this function and to backtrace (and a sanitizer's wrapper of it).
  int first = 1;
  for (int i = 0; i < count; ++i) {
    if (addresses[i] == __builtin_return_address(0)) {
      first = i;
      break;
    }
  }
  for (int i = 0; i < count && i < kMachineryDepth; ++i)
    if (isThrowMachinery(static_cast<char*>(addresses[i]) - 1)) first = i + 1;

  std::vector<Frame> frames;
  for (int i = first; i < count; ++i) {
    Frame f;
    // A return address points after the call; the call's own line is wanted.
    const auto pc = reinterpret_cast<std::uintptr_t>(addresses[i]) - 1;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(pc), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) && map) {
      f.module = map->l_name && map->l_name[0] ? std::string(map->l_name) : selfExecutable();
      f.offset = pc - map->l_addr;
      if (info.dli_sname) f.symbol = detail::demangle(info.dli_sname);
    } else {
      f.offset = pc;
    }
    frames.push_back(std::move(f));
  }

  std::map<std::string, std::vector<Frame*>> byModule;
  for (Frame& f : frames)
    if (!f.module.empty()) byModule[f.module].push_back(&f);
  // Each module's symbolizer gets 5 s of processor time, however long a busy
  // machine takes to give them; the clock only stops one that waits on
  // something else, after a minute, or two for all modules.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (auto& [module, list] : byModule) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    readLineTables(module, list, int(std::min<long long>(left, 60'000)), 5000);
  }

  std::string text;
  for (const Frame& f : frames) {
    if (!text.empty()) text += '\n';
    if (!f.where.empty()) {
      text += f.where;
    } else {
      // The module's file name alone: its folder says nothing about the
      // fault and may name the user.
      const std::size_t slash = f.module.rfind('/');
      text += f.symbol.empty() ? "??" : f.symbol;
      text += " in ";
      text += f.module.empty() ? "??" : f.module.substr(slash == std::string::npos ? 0 : slash + 1);
      text += '+';
      text += detail::hexText(f.offset);
    }
  }
  return text;
}

}  // namespace qm::platform
