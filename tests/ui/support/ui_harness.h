#pragma once
// Drives a UI context frame by frame without a display: a window record with
// no native window behind it, and the renderer and glyph atlases in headless
// mode, whose vertices and layers stay readable after each frame.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/input.h"
#include "ui/context.h"

namespace qm::ui::testing {

// Regular and bold faces of the program's own font, loaded once per run.
platform::GlyphAtlasPtr regularAtlas();
platform::GlyphAtlasPtr boldAtlas();

struct Harness {
  std::shared_ptr<platform::Window> window;
  UiContextPtr ctx;
  double step = 1.0 / 60;

  explicit Harness(double width = 800, double height = 600, double scale = 1.0);
  ~Harness();

  // One whole frame: beginFrame, the screen, endFrame.
  void frame(const std::function<void(UiContext&)>& screen);
  // n frames of the same screen.
  void frames(int n, const std::function<void(UiContext&)>& screen);

  void send(const platform::InputEvent& e);
  void move(double x, double y);
  void press(double x, double y, platform::MouseButton b = platform::mbLeft);
  void release(double x, double y, platform::MouseButton b = platform::mbLeft);
  void wheel(double steps, double x, double y);
  void key(platform::Key k, std::uint8_t mods = 0);
  void keyUp(platform::Key k, std::uint8_t mods = 0);
};

// A real window and the OpenGL renderer under the virtual display `make test`
// provides, with glyph atlases of their own; skipped without a display.
class RealWindowTest : public ::testing::Test {
 protected:
  RealWindowTest(std::string title, int width, int height)
      : title_(std::move(title)), width_(width), height_(height) {}
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<platform::Window> window;
  UiContextPtr ctx;

 private:
  std::string title_;
  int width_, height_;
};

}  // namespace qm::ui::testing
