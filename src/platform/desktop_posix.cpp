// The desktop calls on Linux: POSIX processes, xdg-open and GNOME's theme.
#include "platform/desktop.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/utf8.h"
#include "platform/native_window.h"
#include "platform/window.h"
#include "platform/process.h"

extern char** environ;

namespace qm::platform {

void startDetached(const std::vector<std::string>& args, const std::string& workingFolder) {
  if (args.empty()) throw OsError("could not start a program: none given");
  std::vector<std::string> copy = args;
  auto argv = argvPointers(copy);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw OsError("could not start " + args[0] + ": " + std::strerror(rc));
  // Reap it whenever it ends; the handler may run as long as the browser.
  std::thread([pid] {
    useSignalStack();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool runsSuccessfully(const std::vector<std::string>& argv, int timeoutMs) {
  return captureOutput(argv, timeoutMs, 0).has_value();
}

std::string runningProgramPath() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

bool canWriteInFolder(const std::string& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void openUrl(std::string_view address) {
  if (!isOpenableUrl(address)) {
    throw base::ValueError("only web and e-mail addresses (http, https, mailto) can be opened");
  }
  startDetached({"xdg-open", std::string(address)});
}

std::optional<std::string> chooseHomeDir(const char* homeVariable, const char* passwordHome) {
  std::string home;
  if (homeVariable && homeVariable[0] == '/') {
    home = homeVariable;
  } else if (passwordHome && passwordHome[0] == '/') {
    home = passwordHome;
  } else {
    return std::nullopt;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home != "/") home += '/';
  return home;
}

std::optional<std::string> findHomeDir() {
  std::string passwordHome;
  bool found = false;
  passwd entry{};
  passwd* result = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir) {
    passwordHome = result->pw_dir;
    found = true;
  }
  return chooseHomeDir(std::getenv("HOME"), found ? passwordHome.c_str() : nullptr);
}

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string homeDir() {
  auto home = findHomeDir();
  if (!home) {
    failStart(
        "no home folder: HOME is not an absolute path and the password database names none");
  }
  return *home;
}

bool colorSchemeIsDark(std::string_view out) {
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.remove_suffix(1);
  return out == "'prefer-dark'";
}

bool systemUsesDarkMode() {
  auto out = captureOutput({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, 1000);
  return out && colorSchemeIsDark(*out);
}

std::string dconfStamp() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string user =
      (config && config[0] == '/' ? std::string(config) + "/" : homeDir() + ".config/") + "dconf/user";
  std::string stamp;
  for (const std::string& path : {user, std::string("/etc/dconf/db")}) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      stamp += "-;";
      continue;
    }
    // dconf replaces a database by renaming a new file over it.
    stamp += std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
             "." + std::to_string(st.st_mtim.tv_nsec) + ";";
  }
  return stamp;
}

bool rememberedDarkMode(DarkModeAnswer& last, const std::string& stamp, std::chrono::steady_clock::time_point now,
                        bool (*ask)()) {
  if (last.known && last.stamp == stamp && now - last.askedAt < kDarkModeReask) return last.dark;
  last.dark = ask();
  last.known = true;
  last.stamp = stamp;
  last.askedAt = now;
  return last.dark;
}

namespace {

// The desktop's answer, looked at every two seconds on a thread of its own:
// the query starts a program that may take up to its one-second time-out,
// which a frame must never wait for. The first question is asked on that
// thread too, as soon as the watcher is made, so the program can open its
// window meanwhile; only a caller that comes before the first answer waits
// for it. The thread is joined when the program ends.
struct ThemeWatcher {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable answered;
  bool stop = false;
  std::atomic<bool> ready{false};  // set under lock with the first answer
  std::atomic<bool> dark{false};
  DarkModeAnswer last;  // the worker's own
  std::thread worker;

  ThemeWatcher() {
    worker = std::thread([this] {
      useSignalStack();
      const bool first = ask();
      std::unique_lock<std::mutex> held(lock);
      dark = first;
      ready = true;
      answered.notify_all();
      while (!wake.wait_for(held, std::chrono::milliseconds(2000), [this] { return stop; })) {
        held.unlock();
        dark = ask();
        held.lock();
      }
    });
  }
  bool ask() { return rememberedDarkMode(last, dconfStamp(), std::chrono::steady_clock::now(), systemUsesDarkMode); }
  bool current() {
    if (!ready) {
      std::unique_lock<std::mutex> held(lock);
      answered.wait(held, [this] { return ready.load(); });
    }
    return dark;
  }
  ~ThemeWatcher() {
    {
      std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    wake.notify_all();
    worker.join();
  }
};

ThemeWatcher& themeWatcher() {
  static ThemeWatcher watcher;
  return watcher;
}

}  // namespace

void watchSystemTheme() { themeWatcher(); }

bool lastSystemThemeAnswer() {
  // The first call waits for the first answer, so the first frame has the right theme.
  return themeWatcher().current();
}

}  // namespace qm::platform
