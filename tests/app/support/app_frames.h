#pragma once
// Whole application frames (frameUpdate) on a headless context with one
// screen of the test's own drawn as the page: every hook of the modules above
// the shell is empty, so the frame holds only that screen and what the shell
// draws over it (confirm box, toasts, tooltips). Input goes through the main
// loop's routing and reaches the next frame; the clock is fixed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/context.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "platform/input.h"
#include "ui/support/widget_input.h"

namespace qm::app::testing {

struct AppFramesOptions {
  int width = 1000, height = 700;
  // "Now": 2026-03-16 12:00 in the tests' time zone, a Monday.
  double now = 1773676800;
  bool dark = false;
};

class AppFrames {
 public:
  explicit AppFrames(AppFramesOptions options = {});
  ~AppFrames();
  AppFrames(const AppFrames&) = delete;
  AppFrames& operator=(const AppFrames&) = delete;

  AppContext& app() { return *context_; }
  ui::UiContext& ui() { return *context_->ui; }

  // Drawn each frame as the page, before the shell's overlays.
  std::function<void(AppContext&)> screen;

  void frame(double elapsed = 1.0 / 60);
  void frames(int n, double elapsed = 1.0 / 60);

  void send(const platform::InputEvent& e);
  void move(double x, double y);
  void press(double x, double y, platform::MouseButton b = platform::mbLeft);
  void release(double x, double y, platform::MouseButton b = platform::mbLeft);
  // Press, a frame, release, a frame: the click is reported in the second.
  void click(double x, double y, platform::MouseButton b = platform::mbLeft);
  // Moves there and draws a frame, so that the next frame knows the hover.
  void hover(double x, double y);
  // A key press handed to the next frame, which is drawn; the key is then let go.
  void keyFrame(platform::Key k, std::uint8_t mods = 0);
  // One evText per code point, handed to the next frame (not drawn here).
  void type(std::string_view utf8);

 private:
  TempFolder folder_;
  std::unique_ptr<base::FixedClock> clock_;
  AppContextPtr context_;
};

// What the last frame drew: the quads of one colour (any mode below 0 means
// every mode), and the rectangle a rounded shape, outline, shadow or circle was
// asked for (its quad is larger by the anti-aliasing margin).
std::vector<ui::testing::Quad> drawnIn(const AppContext& c, platform::Color colour, int mode = -1);
Rect shapeRect(const ui::testing::Quad& q);
// Every field within tolerance.
bool sameRect(const Rect& a, const Rect& b, double tolerance = 0.01);
// The horizontal extent of the glyphs drawn in a colour inside area.
struct GlyphSpan {
  int count = 0;
  double x0 = 0, x1 = 0;
};
GlyphSpan glyphsIn(const AppContext& c, platform::Color colour, const Rect& area);
// The named icons drawn in a colour: quads showing a named bitmap of the faces'
// atlas page, or icons drawn as images of their own.
std::vector<ui::testing::Quad> iconsIn(const AppContext& c, platform::Color colour);
// The "name@size" key of the page bitmap a quad shows; empty for any other quad.
std::string iconKeyOf(const AppContext& c, const ui::testing::Quad& q);

}  // namespace qm::app::testing
