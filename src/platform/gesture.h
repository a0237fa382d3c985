#pragma once
// Touch contacts turned into the mouse, wheel and gesture events the UI already
// understands: a tap clicks, a drag drags with the left button, a long press is a
// right click, a vertical swipe over a scrollable area scrolls (and flings), two
// fingers make a middle-button drag with pinch and rotation, or a two-finger
// scroll.
//
// Distances are client pixels times the window's DPI scale; times are seconds
// of one monotonic clock. The machine is fed by the window layer and stepped
// once per frame; it knows nothing of the system, so tests drive it with
// synthetic contacts and times.
#include <cstdint>
#include <functional>
#include <map>

#include "platform/input.h"

namespace qm::platform {

enum GesturePhase : std::uint8_t {
  gpIdle = 0,       // no finger
  gpPressed = 1,    // one finger down, not yet classified
  gpDragging = 2,   // synthesised left-button drag
  gpScrolling = 3,  // touch scroll by one or two fingers
  gpTwoFinger = 4,  // middle-button drag with pinch and rotate
  gpEnded = 5,      // the result is out; remaining fingers are only tracked
};

struct TouchPoint {
  double x = 0;
  double y = 0;
};

using ScrollTest = std::function<bool(double x, double y)>;

struct GestureState {
  double scale = 1;
  std::map<std::int64_t, TouchPoint> touches;
  std::int64_t primaryId = -1;
  GesturePhase phase = gpIdle;
  double startX = 0, startY = 0;
  double downTime = 0;
  double centreX = 0, centreY = 0;
  double lastDistance = 0;
  std::int64_t pairFirst = 0, pairSecond = 0;
  double lastAngle = 0;
  double rotationAccum = 0;
  std::uint8_t rotating = 0;
  EventList events;  // for the current pump
  EventList held;    // for the next pump
  ScrollTest scrollTest;
  double anchorX = 0, anchorY = 0;
  double lastScrollY = 0;
  std::int64_t scrollSource = 0;  // 1 one finger, 2 two fingers
  double lastMoveTime = 0;
  double velocity = 0;       // smoothed scroll speed, pixels per second
  double flingVelocity = 0;  // 0 when no fling runs
  double lastFlingTime = 0;
  std::uint8_t flingWasStopped = 0;
  std::int64_t lastMovedId = 0;
  std::uint8_t replayPending = 0;
  double lastTapTime = -1;
  double lastTapX = 0, lastTapY = 0;
  std::int64_t leaveCountdown = 0;
  std::int64_t pendingCountdown = 0;
  std::uint8_t holdActive = 0;
};

GestureState initGestureState(double scale);

void gestureDown(GestureState& g, std::int64_t id, double x, double y, double time);
void touchMoved(GestureState& g, std::int64_t id, double x, double y, bool replay, double time);
void gestureUp(GestureState& g, std::int64_t id, double x, double y, double time);
// The system took the contacts away (cancelled touch, lost capture or focus).
void cancelGesture(GestureState& g);

// Once per frame, in this order: two-finger steps are computed once per frame
// from the latest positions, however many contact moves arrived.
void replayLastMove(GestureState& g, double time);
EventList gestureTick(GestureState& g, double time);

struct TwoFingerSpan {
  double centreX = 0, centreY = 0;
  double distance = 0;  // at least 1 when both fingers are down; 0 otherwise
};

// Centre and distance of the gesture's finger pair, from their stored points. A
// third finger never enters the figures.
TwoFingerSpan twoFingerSpan(const GestureState& g);
// Angle of the pair (y down), radians; a lifted finger counts as (0, 0).
double twoFingerAngle(const GestureState& g);

}  // namespace qm::platform
