#pragma once
// The splash: for 2.45 s after start the page background, the logo sliding in
// from the left with a small overshoot and the program's name fading in below
// it, then a fade-out. Drawn last in every frame, over everything.
#include "app/context.h"

namespace qm::app {

inline constexpr double kSplashDuration = 2.45;
inline constexpr double kSplashOpaqueUntil = 1.8;
inline constexpr double kSplashFade = 0.45;
inline constexpr double kLogoSlide = 0.75;

// QMERE_SPLASH "0" or "1" decides; otherwise the harness and export switches
// turn it off. Sets splashStart to -1.
void splashEnabled(AppContext& c);
bool splashWanted(const std::string& splashSwitch, bool harnessOrExport);
void drawSplash(AppContext& c);
double easeOutQuart(double t);

// The animation at time t, for drawing and for tests.
struct SplashPose {
  double fade = 1;         // d: the whole splash's opacity
  double logoOffset = 0;   // v, pixels
  double logoAlpha = 0;    // w
  double titleAlpha = 0;   // a
};
SplashPose splashPose(double t, double windowWidth, double pixelScale);

}  // namespace qm::app
