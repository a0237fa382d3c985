#pragma once
// Input for widget tests on top of the frame harness: typed text, whole
// clicks spread over frames, and looking up what a frame drew.
#include <functional>
#include <string_view>
#include <vector>

#include "platform/render.h"
#include "ui/support/ui_harness.h"

namespace qm::ui::testing {

using Screen = std::function<void(UiContext&)>;

// One evText event per code point.
void typeText(Harness& h, std::string_view utf8);
// Press, one frame, release, one frame (the click is reported in the second).
void click(Harness& h, const Screen& screen, double x, double y, platform::MouseButton b = platform::mbLeft);
// A key press handed to the next frame, which is drawn.
void keyFrame(Harness& h, const Screen& screen, platform::Key k, std::uint8_t mods = 0);

// The quads (six vertices each) of the last frame on a layer, in drawing order.
struct Quad {
  std::int64_t layer = 0;
  int mode = 0;
  platform::Color colour;
  float p[4] = {0, 0, 0, 0};
  float q[4] = {0, 0, 0, 0};
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounds of the quad
  double u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // bounds of its texture coordinates
};
std::vector<Quad> quads(const platform::Renderer& r);
// Quads of one colour (channels packed as the vertex stores them).
std::vector<Quad> quadsOf(const platform::Renderer& r, platform::Color c);
bool sameColour(platform::Color a, platform::Color b);

}  // namespace qm::ui::testing
