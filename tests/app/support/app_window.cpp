#include "app/support/app_window.h"

#include <cstdlib>

#include "app/frame.h"
#include "app/operations.h"
#include "platform/glutil.h"
#include "platform/icons.h"
#include "platform/render.h"
#include "platform/window.h"

namespace qm::app::testing {

bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

bool isInputEvent(platform::EventKind kind) {
  switch (kind) {
    case platform::evMouseMove:
    case platform::evMouseDown:
    case platform::evMouseUp:
    case platform::evDoubleClick:
    case platform::evWheel:
    case platform::evKeyDown:
    case platform::evKeyUp:
    case platform::evText:
    case platform::evFocusGained:
    case platform::evFocusLost:
    case platform::evMouseLeave:
    case platform::evScroll:
    case platform::evRotate:
      return true;
    default:
      return false;
  }
}

AppWindow::AppWindow(AppWindowOptions options) : displayInput_(options.displayInput) {
  const char* path = std::getenv("PATH");
  savedPath_ = path ? path : "";
  clearSwitches();
  for (const auto& [name, value] : options.switches) setenv(name.c_str(), value.c_str(), 1);
  if (options.splash) setenv("QMERE_SPLASH", "1", 1);
  else setenv("QMERE_SPLASH", "0", 1);
  clock_ = std::make_unique<base::FixedClock>(options.now);
  // The named icons' textures belong to one GL context: none made before
  // (headless, or in an earlier window) may be drawn in this one.
  platform::releaseIconCache();
  platform::setHeadlessGl(false);
  window_ = platform::newWindow("Quillmere test", options.width, options.height, false);
  context_ = newAppContext(window_, folder_.path);
  // The fresh data folder has accepted no terms of use: the gate stays down
  // unless the test asks for the legal page.
  if (std::getenv("QMERE_PAGE") == nullptr || std::string(std::getenv("QMERE_PAGE")) != "legal")
    context_->legalGate = false;
  harness_ = applySwitches(*context_);
}

AppWindow::~AppWindow() {
  context_.reset();
  platform::releaseIconCache();
  if (window_) platform::closeWindow(*window_);
  window_.reset();
  platform::setHeadlessGl(true);
  clearSwitches();
  setenv("PATH", savedPath_.c_str(), 1);
}

void AppWindow::send(const platform::InputEvent& e) { routeEvent(*context_, e); }

void AppWindow::move(double x, double y) { send(pointerEvent(platform::evMouseMove, x, y)); }

void AppWindow::press(double x, double y, platform::MouseButton b) {
  move(x, y);
  send(pointerEvent(platform::evMouseDown, x, y, b));
}

void AppWindow::release(double x, double y, platform::MouseButton b) {
  send(pointerEvent(platform::evMouseUp, x, y, b));
}

void AppWindow::click(double x, double y, platform::MouseButton b) {
  press(x, y, b);
  frame();
  release(x, y, b);
  frame();
}

void AppWindow::key(platform::Key k, std::uint8_t mods) { send(keyEvent(platform::evKeyDown, k, mods)); }

void AppWindow::type(std::string_view utf8) {
  for (const platform::InputEvent& e : textEvents(utf8)) send(e);
}

void AppWindow::routeWindowEvents() {
  // The test is the only source of input: a pointer, key or focus event the
  // display sends (a window of a test running beside this one opening over
  // it, taking the focus, or the pointer moved there) would land between a
  // synthetic press and its release and undo the click.
  for (const platform::InputEvent& e : platform::pollEvents(*window_))
    if (displayInput_ || !isInputEvent(e.kind)) routeEvent(*context_, e);
}

void AppWindow::frame(double elapsed) {
  routeWindowEvents();
  drawFrame(*context_, elapsed);
  platform::presentFrame(*window_, *context_->renderer);
  savePendingBudget(*context_);  // as the main loop saves a change before further input
}

void AppWindow::frames(int n, double elapsed) {
  for (int i = 0; i < n; ++i) frame(elapsed);
}

void AppWindow::shot(const std::string& path, double elapsed) {
  routeWindowEvents();
  drawFrame(*context_, elapsed);
  saveScreenshot(*context_, path);
  platform::presentFrame(*window_, *context_->renderer);
}

}  // namespace qm::app::testing
