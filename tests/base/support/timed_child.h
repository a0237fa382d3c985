#pragma once
// A piece of a test run in a child process under an alarm: a call that hangs
// (an open waiting on a pipe) or runs away (a read of a device that never
// ends) fails the test instead of holding the whole run, and a fault ends the
// child, not the test program. POSIX only. The piece reports by its exit
// code (gtest's checks inside it would be lost with the child).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace qm::testing {

struct ChildEnd {
  int code = -1;   // the exit code, when it exited
  int signal = 0;  // the signal that ended it (SIGALRM: out of time), else 0
  bool exitedWith(int c) const { return signal == 0 && code == c; }
  std::string text() const {
    return signal ? std::string("ended by ") + ::strsignal(signal) : "exited with " + std::to_string(code);
  }
};

// Runs body in a child given `seconds` to end; its result is the exit code
// (124 when it threw).
inline ChildEnd runInChild(unsigned seconds, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(seconds);
    int code = 124;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  ChildEnd end;
  if (pid < 0) return end;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

}  // namespace qm::testing
