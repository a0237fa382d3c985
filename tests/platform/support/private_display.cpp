#include "platform/support/private_display.h"

#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>

// The window library's one X11 accessor the tests need, declared here: its
// native header asks for the RandR headers besides.
extern "C" ::Display* glfwGetX11Display(void);

namespace qm::platform::testing {

PrivateDisplay::PrivateDisplay(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::string fd = std::to_string(fds[1]);
  // -noreset: what a test puts on the display (resources, keyboard map) stays
  // when its own short connection closes.
  std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", screen,
                                   "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec. The server goes with the test
    // program even when the program dies without cleaning up.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    pid_ = 0;
    close(fds[0]);
    return;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return;
  if (const char* d = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    savedDisplay_ = d;
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
  if (!name_.empty()) {
    if (hadDisplay_) {
      setenv("DISPLAY", savedDisplay_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

const PrivateDisplay& programDisplay() {
  static PrivateDisplay display;
  return display;
}

std::string windowSystemDisplay() {
  // Before the window system starts it answers nothing, with an error of its
  // own that nobody reads.
  ::Display* d = glfwGetX11Display();
  return d ? std::string(DisplayString(d)) : std::string();
}

}  // namespace qm::platform::testing
