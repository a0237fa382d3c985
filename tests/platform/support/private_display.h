#pragma once
// A virtual X server of a test's own. Tests that drive the pointer and keyboard
// or own the clipboard would disturb each other on a shared display when they
// run in parallel; each gets its own server and DISPLAY while it lives.
#include <sys/types.h>

#include <string>

namespace qm::platform::testing {

class PrivateDisplay {
 public:
  // screen: the server's screen as Xvfb takes it, width x height x depth.
  explicit PrivateDisplay(const std::string& screen = "1280x1024x24");
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
  std::string savedDisplay_;
  bool hadDisplay_ = false;
};

// One server (the default screen) for the whole test program, started on first
// use. The window system connects once per program, with its first window, so
// every suite that opens windows and also talks to the display itself (Xlib
// requests, xdotool) must share it: a second server's DISPLAY would point those
// at a display the windows are not on.
const PrivateDisplay& programDisplay();

// The display the window system holds: it connects once per program, with its
// first window, so an earlier test's window keeps it on the display that was
// current then, whatever a later PrivateDisplay set. Empty before any window.
// Outside programs that must meet the program's windows (xclip) are pointed here.
std::string windowSystemDisplay();

}  // namespace qm::platform::testing
