#pragma once
// The whole program's state in a real window under the virtual display that
// `make test` provides: the application context built as at start-up (fonts,
// theme, settings, a budget in a fresh data folder), the clock fixed, the
// environment switches applied as the main loop applies them, frames drawn
// through OpenGL and pictures saved by the program's own screenshot routine.
// For what no start-up switch reaches: an open menu, a typed search, a dialog
// opened by clicks. The window is never narrower than 640 pixels; narrower
// layouts are tested on headless contexts (app_fixture.h).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/context.h"
#include "app/main_loop.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "platform/input.h"

namespace qm::app::testing {

struct AppWindowOptions {
  int width = 1280, height = 820;
  // QMERE_ switches set while the context is built and the switches applied,
  // e.g. {"QMERE_DEMO", "1"}, {"QMERE_THEME", "dark"}, {"QMERE_PHONE", "1"}.
  std::vector<std::pair<std::string, std::string>> switches;
  // "Now" for the whole run: 2026-03-16 12:00 in the tests' time zone.
  double now = 1773676800;
  // The splash is off unless a test asks for it.
  bool splash = false;
  // Input from the display too, for a test that drives the window with real
  // pointer and key events (xdotool) on a display of its own.
  bool displayInput = false;
};

// Whether a display is there; tests skip without one.
bool haveDisplay();

// Pointer, keyboard and focus events: a test window takes these only from the
// test, never from the display, unless its options ask for the display's.
bool isInputEvent(platform::EventKind kind);

class AppWindow {
 public:
  explicit AppWindow(AppWindowOptions options = {});
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  AppContext& app() { return *context_; }
  const std::string& dataFolder() const { return folder_.path; }
  HarnessState& harness() { return harness_; }

  // Events are routed as the main loop routes them and reach the next frame.
  void send(const platform::InputEvent& e);
  void move(double x, double y);
  void press(double x, double y, platform::MouseButton b = platform::mbLeft);
  void release(double x, double y, platform::MouseButton b = platform::mbLeft);
  // Press in one frame, release in the next: the click is reported there.
  void click(double x, double y, platform::MouseButton b = platform::mbLeft);
  void key(platform::Key k, std::uint8_t mods = 0);
  // One evText per code point, handed to the next frame.
  void type(std::string_view utf8);

  // Whole frames: the window's own events, then the frame drawn and presented.
  void frame(double elapsed = 1.0 / 30);
  void frames(int n, double elapsed = 1.0 / 30);
  // Draws a frame and saves it as PNG through the program's screenshot routine.
  void shot(const std::string& path, double elapsed = 1.0 / 30);

 private:
  void routeWindowEvents();

  TempFolder folder_;
  std::unique_ptr<base::FixedClock> clock_;
  std::shared_ptr<platform::Window> window_;
  AppContextPtr context_;
  HarnessState harness_;
  std::string savedPath_;
  bool displayInput_ = false;
};

}  // namespace qm::app::testing
