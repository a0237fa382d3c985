/*
 * Feeds made-up input events to a UI context and runs its frames, either headless or in a real
 * window. Events go to the context as soon as they are sent, and a following frame lets the screen
 * act on them. The headless mode is a process-wide switch that has to be set before atlases,
 * renderers and windows are made; the real-window fixture turns it off and back on again.
 */
#include "ui/support/ui_harness.h"

#include <cstdlib>
#include <string>

#include "base/files.h"
#include "platform/glutil.h"
#include "platform/glyphs.h"
#include "platform/render.h"
#include "platform/window.h"
#include "ui/breadcrumbs.h"

namespace qm::ui::testing {

using namespace platform;

namespace {

std::string fontPath(const char* name) {
  const char* env = std::getenv("QM_SOURCE_DIR");
  // An empty variable counts as unset and falls back to the path built in at compile time.
  std::string root = env && *env ? env : QM_SOURCE_DIR;
  return root + "/resources/fonts/" + name;
}

GlyphAtlasPtr loadAtlas(const char* name, bool headless = true) {
  setHeadlessGl(headless);
  base::Bytes bytes = base::readFileBytes(fontPath(name));
  return newGlyphAtlasFromBytes(bytes, 1024);
}

}  // namespace

GlyphAtlasPtr regularAtlas() {
  // Loaded on the first call and then shared by the harnesses of the run, so the font file is read
  // once.
  static GlyphAtlasPtr a = loadAtlas("IBMPlexSans-Regular.ttf");
  return a;
}

GlyphAtlasPtr boldAtlas() {
  static GlyphAtlasPtr a = loadAtlas("IBMPlexSans-Bold.ttf");
  return a;
}

Harness::Harness(double width, double height, double scale) {
  setHeadlessGl(true);
  // Breadcrumbs outlive a context, so they are cleared here and in the destructor to keep one
  // test's trail out of the next.
  resetBreadcrumbs();
  window = std::make_shared<Window>();
  window->width = static_cast<std::int64_t>(width);
  window->height = static_cast<std::int64_t>(height);
  window->scale = scale;
  ctx = newUiContext(window, newRenderer(), regularAtlas(), boldAtlas());
}

Harness::~Harness() { resetBreadcrumbs(); }

void Harness::frame(const std::function<void(UiContext&)>& screen) {
  beginFrame(*ctx, step);
  if (screen) screen(*ctx);
  endFrame(*ctx);
}

void Harness::frames(int n, const std::function<void(UiContext&)>& screen) {
  for (int i = 0; i < n; ++i) frame(screen);
}

void Harness::send(const InputEvent& e) { handleEvent(*ctx, e); }

void Harness::move(double x, double y) {
  InputEvent e;
  e.kind = evMouseMove;
  e.x = x;
  e.y = y;
  send(e);
}

void Harness::press(double x, double y, MouseButton b) {
  InputEvent e;
  e.kind = evMouseDown;
  e.x = x;
  e.y = y;
  e.button = b;
  send(e);
}

void Harness::release(double x, double y, MouseButton b) {
  InputEvent e;
  e.kind = evMouseUp;
  e.x = x;
  e.y = y;
  e.button = b;
  send(e);
}

void Harness::wheel(double steps, double x, double y) {
  // The wheel event is sent without a position, so the pointer has to be over the target first.
  move(x, y);
  InputEvent e;
  e.kind = evWheel;
  e.wheelY = steps;
  send(e);
}

void Harness::key(Key k, std::uint8_t mods) {
  InputEvent e;
  e.kind = evKeyDown;
  e.key = k;
  e.mods = mods;
  send(e);
}

void Harness::keyUp(Key k, std::uint8_t mods) {
  InputEvent e;
  e.kind = evKeyUp;
  e.key = k;
  e.mods = mods;
  send(e);
}

void RealWindowTest::SetUp() {
  const char* display = std::getenv("DISPLAY");
  // The skip returns from here with window and ctx still null; TearDown runs even so and has to
  // cope with that.
  if (!display || !*display) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
  setHeadlessGl(false);
  window = newWindow(title_, width_, height_, false);
  ctx = newUiContext(window, newRenderer(), loadAtlas("IBMPlexSans-Regular.ttf", false),
                     loadAtlas("IBMPlexSans-Bold.ttf", false));
}

void RealWindowTest::TearDown() {
  // The context is let go while its window is still open, and headless mode is restored last for
  // the tests that follow.
  ctx.reset();
  if (window) closeWindow(*window);
  window.reset();
  setHeadlessGl(true);
}

}  // namespace qm::ui::testing
