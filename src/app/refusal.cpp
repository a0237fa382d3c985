#include "app/refusal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/context.h"
#include "app/main_loop.h"
#include "app/operations.h"
#include "app/resources.h"
#include "app/settings.h"
#include "app/switches.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "base/errors.h"
#include "platform/icons.h"
#include "platform/native_window.h"
#include "platform/window.h"
#include "ui/scroll.h"

namespace qm::app {

using parts::pt;

namespace {

// Asked for; the program opens no window below its least size (640 x 480).
constexpr double kRefusalWidth = 460, kRefusalHeight = 180;

// One frame of the window; true once the user has answered it. The window
// system gives no window below its least size, so the sign, the sentence and
// the button sit together in its middle rather than spread to its corners.
bool drawRefusal(AppContext& c, std::string_view sentence) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  platform::Renderer& r = *c.renderer;
  const double W = u.viewWidth, H = u.viewHeight;
  platform::fillRect(r, Rect{0, 0, W, H}, t.surface);

  const double icon = pt(c, 28), gap = pt(c, 14), margin = pt(c, 24), size = pt(c, 14);
  const double lineH = platform::lineHeightPx(atlasForWeight(c.fonts, 500), size);
  auto measure = [&](std::string_view part) { return measureTextWeighted(c, part, size, 500); };
  const auto lines = ui::wrapTextWith(sentence, std::max(pt(c, 80), W - 2 * margin - icon - gap), measure);
  double textW = 0;
  for (const std::string& line : lines) textW = std::max(textW, measure(line));
  const double textH = double(lines.size()) * lineH, rowH = std::max(icon, textH);
  const double bw = pt(c, 96), bh = pt(c, 34), between = pt(c, 24);
  const double top = std::max(margin, (H - (rowH + between + bh)) / 2);
  const double left = std::max(margin, (W - (icon + gap + textW)) / 2);
  platform::drawNamedIcon(r, "warning", Rect{left, top + (rowH - icon) / 2, icon, icon}, t.danger);
  double y = top + (rowH - textH) / 2;
  for (const std::string& line : lines) {
    drawTextWeighted(c, line, Rect{left + icon + gap, y, textW + 1, lineH}, size, t.text, 0, 500);
    y += lineH;
  }
  const bool ok = appButton(c, "refusal-ok", "OK", Rect{(W - bw) / 2, top + rowH + between, bw, bh}, "primary");
  return ok || ui::keyPressed(u, platform::keyEnter, 0, false) || ui::keyPressed(u, platform::keyKpEnter, 0, false) ||
         ui::keyPressed(u, platform::keyEscape, 0, false);
}

}  // namespace

bool showRefusalWindow(const std::string& dataFolder, std::string_view sentence) {
  // Read only: the copy that holds the folder may be writing it.
  const Settings settings = loadSettings(dataFolder);
  auto c = std::make_shared<AppContext>();
  try {
    c->window = platform::newWindow(kAppName, std::int64_t(kRefusalWidth * settings.uiScale),
                                    std::int64_t(kRefusalHeight * settings.uiScale), false);
  } catch (const base::Error&) {
    return false;  // no display: the error output has said it
  }
  startDrawing(*c, dataFolder, settings);

  const std::string shot = envText("QMERE_SHOT");
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  for (int frame = 0;; ++frame) {
    const platform::EventList events = platform::pollEvents(*c->window);
    for (const platform::InputEvent& e : events) ui::handleEvent(*c->ui, e);
    if (c->window->closeRequested) break;
    const auto now = Clock::now();
    const double elapsed = std::min(0.1, std::chrono::duration<double>(now - last).count());
    last = now;
    platform::clearNextFrame(*c->renderer, c->ui->theme.background, false);
    ui::beginFrame(*c->ui, elapsed);
    const bool answered = drawRefusal(*c, sentence);
    ui::endFrame(*c->ui);
    if (!shot.empty() && frame >= 2) {
      saveScreenshot(*c, shot);
      break;
    }
    platform::presentFrame(*c->window, *c->renderer);
    if (answered) break;
    // Nothing moves in it: a frame now and then is enough to follow the input.
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  platform::closeWindow(*c->window);
  return true;
}

void refuseStart(const std::string& dataFolder, std::string_view sentence) {
#ifdef _WIN32
  (void)dataFolder;
  platform::stopAtStart(sentence);
#else
  std::fprintf(stderr, "%.*s\n", int(sentence.size()), sentence.data());
  std::fflush(stderr);
  showRefusalWindow(dataFolder, sentence);
  std::exit(1);
#endif
}

}  // namespace qm::app
