/*
 * Runs application frames without a display and reads back what they drew. Input is routed into
 * the context first and a following frame acts on it, so a test sends events, calls frame, then
 * inspects the renderer's quads by colour, mode or icon. The hooks and the environment are shared
 * by the whole process: the constructor resets both and the destructor does so again.
 */
#include "app/support/app_frames.h"

#include <algorithm>
#include <cmath>

#include "app/frame.h"
#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/operations.h"
#include "platform/glyphs.h"
#include "platform/render.h"
#include "platform/theme.h"

namespace qm::app::testing {

AppFrames::AppFrames(AppFramesOptions options) {
  clearSwitches();
  clock_ = std::make_unique<base::FixedClock>(options.now);
  context_ = newAppContext(headlessWindow(options.width, options.height), folder_.path);
  context_->splashShowing = false;
  context_->legalGate = false;
  context_->page = pageCalendar;
  context_->ui->theme = options.dark ? platform::buildDarkTheme() : platform::buildLightTheme();
  hooks() = Hooks{};
  // The hook holds this and looks at screen on each call, so a test may set or replace screen
  // after construction; until then the page stays empty.
  hooks().drawCalendarPage = [this](AppContext& c, const Rect&) {
    if (screen) screen(c);
  };
}

AppFrames::~AppFrames() {
  // The context goes first, while the hooks are still in place; folder_ is a member and so is
  // removed only after this body.
  context_.reset();
  resetHooks();
  clearSwitches();
}

// A budget changed in a frame is saved after it, as the main loop saves it
// before taking further input.
void AppFrames::frame(double elapsed) {
  frameUpdate(*context_, elapsed);
  savePendingBudget(*context_);
}

void AppFrames::frames(int n, double elapsed) {
  for (int i = 0; i < n; ++i) frame(elapsed);
}

void AppFrames::send(const platform::InputEvent& e) { routeEvent(*context_, e); }

void AppFrames::move(double x, double y) { send(pointerEvent(platform::evMouseMove, x, y)); }

void AppFrames::press(double x, double y, platform::MouseButton b) {
  move(x, y);
  send(pointerEvent(platform::evMouseDown, x, y, b));
}

void AppFrames::release(double x, double y, platform::MouseButton b) {
  send(pointerEvent(platform::evMouseUp, x, y, b));
}

void AppFrames::click(double x, double y, platform::MouseButton b) {
  press(x, y, b);
  frame();
  release(x, y, b);
  frame();
}

void AppFrames::hover(double x, double y) {
  move(x, y);
  frame();
}

void AppFrames::keyFrame(platform::Key k, std::uint8_t mods) {
  send(keyEvent(platform::evKeyDown, k, mods));
  frame();
  send(keyEvent(platform::evKeyUp, k, mods));
}

void AppFrames::type(std::string_view utf8) {
  for (const platform::InputEvent& e : textEvents(utf8)) send(e);
}

std::vector<ui::testing::Quad> drawnIn(const AppContext& c, platform::Color colour, int mode) {
  std::vector<ui::testing::Quad> out;
  for (const ui::testing::Quad& q : ui::testing::quadsOf(*c.renderer, colour))
    if (mode < 0 || q.mode == mode) out.push_back(q);
  return out;
}

Rect shapeRect(const ui::testing::Quad& q) {
  // p holds the centre and then the half sizes: {50, 40, 20, 10} gives x 30, y 30, width 40,
  // height 20.
  return Rect{double(q.p[0]) - q.p[2], double(q.p[1]) - q.p[3], 2.0 * q.p[2], 2.0 * q.p[3]};
}

bool sameRect(const Rect& a, const Rect& b, double tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.w - b.w) <= tolerance &&
         std::abs(a.h - b.h) <= tolerance;
}

std::string iconKeyOf(const AppContext& c, const ui::testing::Quad& q) {
  if (q.mode != platform::modeGlyph || !c.renderer->regularAtlas || !c.renderer->regularAtlas->page) return {};
  const platform::AtlasPage& page = *c.renderer->regularAtlas->page;
  // The tolerance is a quarter of a texel, enough for float rounding but less than a one-texel
  // shift. On a page of side 512, a box at x 64 with width 16 matches u0 0.125 and u1 0.15625.
  const double s = double(page.side), e = 0.25 / s;
  for (const auto& [key, box] : page.named)
    if (std::abs(q.u0 - box.x / s) < e && std::abs(q.v0 - box.y / s) < e &&
        std::abs(q.u1 - (box.x + box.width) / s) < e && std::abs(q.v1 - (box.y + box.height) / s) < e)
      return key;
  return {};
}

std::vector<ui::testing::Quad> iconsIn(const AppContext& c, platform::Color colour) {
  std::vector<ui::testing::Quad> out;
  for (const ui::testing::Quad& q : drawnIn(c, colour))
    if (q.mode == platform::modeTextured || !iconKeyOf(c, q).empty()) out.push_back(q);
  return out;
}

GlyphSpan glyphsIn(const AppContext& c, platform::Color colour, const Rect& area) {
  GlyphSpan span;
  for (const ui::testing::Quad& q : drawnIn(c, colour, platform::modeGlyph)) {
    // Named icons on the atlas page are drawn in glyph mode too, and would otherwise widen the
    // text's extent.
    if (!iconKeyOf(c, q).empty()) continue;
    const double cx = (q.x0 + q.x1) / 2, cy = (q.y0 + q.y1) / 2;
    // The glyph's centre decides, and the right and bottom edges are excluded, so areas sharing an
    // edge never count the same glyph twice.
    if (cx < area.x || cx >= area.x + area.w || cy < area.y || cy >= area.y + area.h) continue;
    // The first glyph sets both ends, since the initial 0 would otherwise win the minimum. Glyphs
    // at 10 to 18 and 20 to 27 give 10 to 27.
    span.x0 = span.count == 0 ? q.x0 : std::min(span.x0, q.x0);
    span.x1 = span.count == 0 ? q.x1 : std::max(span.x1, q.x1);
    span.count += 1;
  }
  return span;
}

}  // namespace qm::app::testing
