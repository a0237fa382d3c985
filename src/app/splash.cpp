/*
 * Decides whether the start animation shows, works out its pose for a given moment and paints it
 * over the frame. splashEnabled has to run first; drawSplash then takes its start time from the UI
 * clock on its first call and clears splashShowing when the time is up. splashPose keeps no state,
 * so any moment can be computed alone.
 */
#include "app/splash.h"

#include <algorithm>
#include <cmath>

#include "app/operations.h"
#include "app/switches.h"
#include "platform/render.h"

namespace qm::app {

namespace {
// std::clamp would hand NaN back, so it is turned into 0 first.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

// Fast at first, slow at the end: halfway through, 1 - 0.5^4 is already 0.9375.
double easeOutQuart(double t) {
  const double c = clamp01(t);
  return 1 - std::pow(1 - c, 4);
}

bool splashWanted(const std::string& splashSwitch, bool harnessOrExport) {
  if (splashSwitch == "0") return false;
  if (splashSwitch == "1") return true;
  return !harnessOrExport;
}

void splashEnabled(AppContext& c) {
  const bool harness = !envText("QMERE_SHOT").empty() || !envText("QMERE_EXPORT").empty() ||
                       !envText("QMERE_TEST_FRAMES").empty() || !envText("QMERE_TEST_AUTH").empty();
  c.splashShowing = splashWanted(envText("QMERE_SPLASH"), harness);
  // Negative means not started: the clock begins with the first drawn frame, so loading time does
  // not eat into the animation.
  c.splashStart = -1;
}

SplashPose splashPose(double t, double windowWidth, double pixelScale) {
  SplashPose pose;
  if (t <= kSplashOpaqueUntil) pose.fade = 1;
  else {
    // At t = 2.025 this is 1 - 0.225 / 0.45 = 0.5; it reaches 0 at 2.25, before kSplashDuration
    // ends.
    pose.fade = 1 - (t - kSplashOpaqueUntil) / kSplashFade;
    if (!(pose.fade > 0)) pose.fade = 0;
  }
  const double overshoot = 8 * pixelScale;
  const double p = t / kLogoSlide;
  // The first 0.45 s run from 1.1 window widths left of centre to the overshoot, the next 0.3 s
  // back to 0. Both branches give the overshoot at p = 0.6, so the logo does not jump.
  if (p < 0.6) {
    const double e = easeOutQuart(p / 0.6);
    pose.logoOffset = -1.1 * windowWidth * (1 - e) + overshoot * e;
  } else if (p < 1) {
    const double c = clamp01((p - 0.6) / 0.4);
    pose.logoOffset = overshoot * std::pow(1 - c, 4);
  } else {
    pose.logoOffset = 0;
  }
  pose.logoAlpha = clamp01(p / 0.6);
  pose.titleAlpha = clamp01((t - 0.35) / 0.4);
  return pose;
}

void drawSplash(AppContext& c) {
  if (!c.splashShowing) return;
  ui::UiContext& u = *c.ui;
  if (c.splashStart < 0) c.splashStart = u.time;
  const double t = u.time - c.splashStart;
  if (t >= kSplashDuration) {
    c.splashShowing = false;
    c.redrawRequested = true;
    return;
  }
  u.wantFrame = true;
  platform::Renderer& r = *c.renderer;
  const std::int64_t layer = platform::currentLayer(r);
  // At least layer 30, even from a negative layer; the old one is restored at the end.
  platform::setLayer(r, std::max<std::int64_t>(layer, 0) + 30);

  const double windowWidth = u.viewWidth;
  const SplashPose pose = splashPose(t, windowWidth, u.pixelScale);
  const double d = pose.fade;
  platform::fillRect(r, Rect{0, 0, u.viewWidth, u.windowHeight}, platform::withAlpha(u.theme.background, d));

  const double g = scalePx(c, 112), gap = scalePx(c, 14), size = scalePx(c, 21.5);
  const double m = platform::lineHeightPx(*c.fonts.sans700, size);
  const double top = (u.viewHeight - (g + gap + m)) / 2;
  const Rect logo{(windowWidth - g) / 2 + pose.logoOffset, top, g, g};
  if (c.logo) {
    platform::drawImage(r, *c.logo, logo, platform::withAlpha(platform::white, pose.logoAlpha * d));
  } else {
    platform::fillRoundRect(r, logo, scalePx(c, 22), platform::withAlpha(u.theme.accent, pose.logoAlpha * d));
  }
  const double a = pose.titleAlpha;
  if (d * a > 0) {
    // The title rises while it fades in: at a = 0.5 it sits 3 scaled pixels below its final place.
    drawTextWeighted(c, kAppName, Rect{pose.logoOffset, top + g + gap + (1 - a) * scalePx(c, 6), windowWidth, m},
                     size, platform::withAlpha(u.theme.text, d * a), 0.5, 700);
  }
  platform::setLayer(r, layer);
}

}  // namespace qm::app
