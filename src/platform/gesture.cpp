/*
 * Classifies finger contacts into one gesture at a time and queues the mouse, wheel and rotate
 * events it stands for. Contacts enter through gestureDown, touchMoved and gestureUp, which update
 * the stored points first and then act on the phase in GestureState. Events gather in two lists
 * there: what the next gestureTick returns, and what waits one tick longer, so that a press and
 * its release reach the UI in different frames. replayLastMove runs before gestureTick, because
 * two-finger steps are made only in the replay. Flings, long presses and the closing leave event
 * depend on time and come from gestureTick itself.
 */
#include "platform/gesture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm::platform {

// Thresholds, in pixels at scale 1 and in seconds.
namespace {
constexpr double kSlop = 12;               // a finger moving less is still a press
constexpr double kLongPress = 0.55;        // holding longer is a right click
// Measured from lift to lift, not from lift to touch.
constexpr double kDoubleTapTime = 0.35;
constexpr double kDoubleTapDistance = 30;
constexpr double kFlingStartSpeed = 150;   // slower lifts just stop
constexpr double kFlingRecent = 0.1;       // the last step must be this fresh to fling
constexpr double kFlingStopSpeed = 20;
constexpr double kFlingCatchSpeed = 75;    // a touch on a faster fling only stops it
constexpr double kFlingDecay = 0.4;        // time constant of exp(-dt / 0.4)
// The most time one tick may advance a fling, so a stalled frame does not throw the content far.
constexpr double kFlingMaxStep = 0.05;
constexpr double kPinchStep = 1.15;        // one wheel step per 15 % of distance
// Relative to the last stepped distance: 0.01 is one percent.
constexpr double kPinchDeadband = 0.01;
// In radians, about 11.5 degrees.
constexpr double kRotateDeadZone = 0.2;

// Sets fromTouch, which gestureEvent leaves at its default; button changes and the pointer moves
// around them are built here.
InputEvent pointerEvent(EventKind kind, double x, double y, MouseButton button = mbNone) {
  InputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.button = button;
  e.fromTouch = 1;
  return e;
}

InputEvent gestureEvent(EventKind kind, double x, double y) {
  InputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

// Scrolls are reported at the anchor, not at the finger, so a scroll keeps its target while the
// finger travels. A repeat of 0 opens a scroll; its later steps and the fling carry 1.
void emitScroll(GestureState& g, double delta, std::uint8_t repeat) {
  InputEvent e = gestureEvent(evScroll, g.anchorX, g.anchorY);
  e.wheelY = delta;
  e.repeat = repeat;
  g.events.push_back(e);
}

// Emits the distance since the last step and updates the smoothed speed. For example, 10 pixels in
// 0.01 s is 1000 px/s; with an earlier speed of 500 the result is 0.6 * 1000 + 0.4 * 500 = 800.
void scrollStepTo(GestureState& g, double y, double time) {
  double delta = y - g.lastScrollY;
  if (delta == 0) return;
  g.lastScrollY = y;
  emitScroll(g, delta, 1);
  double dt = time - g.lastMoveTime;
  // Steps closer together than 0.1 ms still scroll, but give no speed: dividing by so small a time
  // would produce a wild value.
  if (dt > 0.0001) {
    double v = delta / dt;
    // Zero means no speed has been measured yet, so the first one is taken whole.
    if (g.velocity != 0) v = 0.6 * v + 0.4 * g.velocity;
    g.velocity = v;
    g.lastMoveTime = time;
  }
}

// An id that is not down gives (0, 0) instead of adding an entry to the map.
TouchPoint storedPoint(const GestureState& g, std::int64_t id) {
  auto it = g.touches.find(id);
  return it == g.touches.end() ? TouchPoint{} : it->second;
}

bool isPairMember(const GestureState& g, std::int64_t id) {
  return id == g.pairFirst || id == g.pairSecond;
}

// Starts the middle-button drag from the primary finger and the given one. The pair must be set
// before the span and angle are read, since both look it up in the state. A drag's left button has
// to be released by the caller beforehand.
void startTwoFinger(GestureState& g, std::int64_t secondId) {
  g.phase = gpTwoFinger;
  g.pendingCountdown = 2;
  g.pairFirst = g.primaryId;
  g.pairSecond = secondId;
  TwoFingerSpan span = twoFingerSpan(g);
  g.lastDistance = span.distance;
  g.centreX = span.centreX;
  g.centreY = span.centreY;
  g.lastAngle = twoFingerAngle(g);
  g.rotationAccum = 0;
  g.rotating = 0;
  g.events.push_back(pointerEvent(evMouseMove, span.centreX, span.centreY));
  g.events.push_back(pointerEvent(evMouseDown, span.centreX, span.centreY, mbMiddle));
}

// Makes one frame's move, zoom and rotation from the stored points of the pair. A distance of 0
// means that a finger of the pair is gone, and nothing is emitted.
void twoFingerStep(GestureState& g) {
  TwoFingerSpan span = twoFingerSpan(g);
  if (span.distance <= 0) return;
  double cx = span.centreX, cy = span.centreY;
  g.events.push_back(pointerEvent(evMouseMove, cx, cy));

  // Small changes accumulate against the last stepped distance until they pass
  // the deadband, so a slow pinch still zooms.
  double r = span.distance / g.lastDistance;
  if (std::abs(r - 1) > kPinchDeadband) {
    InputEvent e = gestureEvent(evWheel, cx, cy);
    // The logarithm makes steps add up: 100 to 115 pixels is 1 step, 100 to 132.25 is 2, and
    // moving back gives the same amounts with a minus sign.
    e.wheelY = std::log(r) / std::log(kPinchStep);
    g.events.push_back(e);
    g.lastDistance = span.distance;
  }
  g.centreX = cx;
  g.centreY = cy;

  double a = twoFingerAngle(g);
  double delta = a - g.lastAngle;
  // atan2 jumps at half a turn. From 3.1 to -3.1 the raw difference is -6.2; adding a full turn
  // gives the real change of about 0.08.
  if (delta > std::numbers::pi) delta -= 2 * std::numbers::pi;
  if (delta < -std::numbers::pi) delta += 2 * std::numbers::pi;
  g.lastAngle = a;
  if (g.rotating) {
    if (delta != 0) {
      InputEvent e = gestureEvent(evRotate, cx, cy);
      e.wheelX = delta;
      e.repeat = 1;
      g.events.push_back(e);
    }
    return;
  }
  // A dead zone keeps a pinch from rotating by accident; the rotation starts
  // from its edge, so the content does not jump by the zone's width.
  g.rotationAccum += delta;
  // An accumulated 0.25 opens the rotation with 0.05 and repeat 0; from then on each change is
  // sent whole with repeat 1.
  if (std::abs(g.rotationAccum) > kRotateDeadZone) {
    g.rotating = 1;
    InputEvent e = gestureEvent(evRotate, cx, cy);
    e.wheelX = g.rotationAccum > 0 ? g.rotationAccum - kRotateDeadZone
                                   : g.rotationAccum + kRotateDeadZone;
    e.repeat = 0;
    g.events.push_back(e);
  }
}

// Acts on a position that touchMoved has already stored. A fresh move asks for a replay at the
// next frame and the replay clears that request, so resting fingers cause no further steps.
void gestureMove(GestureState& g, std::int64_t id, double x, double y, bool replay, double time) {
  g.lastMovedId = id;
  g.replayPending = replay ? 0 : 1;
  const double s = g.scale;
  switch (g.phase) {
    case gpPressed: {
      if (id != g.primaryId) return;
      double dx = x - g.startX, dy = y - g.startY;
      // At scale 1.5 the finger must travel more than 18 pixels to leave the press.
      if (std::hypot(dx, dy) <= kSlop * s) return;
      // An exact diagonal counts as vertical. The test is asked about the touch-down point, and
      // without a test every swipe becomes a drag.
      if (std::abs(dy) >= std::abs(dx) && g.scrollTest && g.scrollTest(g.startX, g.startY)) {
        g.phase = gpScrolling;
        g.scrollSource = 1;
        g.velocity = 0;
        g.anchorX = g.startX;
        g.anchorY = g.startY;
        g.lastMoveTime = time;
        // Count from the edge of the slop, so the content does not jump by the
        // distance the finger travelled before the decision.
        g.lastScrollY = y > g.startY ? g.startY + kSlop * s : g.startY - kSlop * s;
        // A zero step with repeat 0 announces the scroll before its first real distance.
        emitScroll(g, 0, 0);
        // lastMoveTime was just set to this same time, so this step scrolls without giving a
        // speed; measuring begins with the next move.
        scrollStepTo(g, y, time);
        return;
      }
      g.phase = gpDragging;
      g.pendingCountdown = 2;
      g.events.push_back(pointerEvent(evMouseMove, g.startX, g.startY));
      g.events.push_back(pointerEvent(evMouseDown, g.startX, g.startY, mbLeft));
      // The press is seen a frame before the first move, so the UI can settle
      // what was pressed before anything is dragged.
      g.holdActive = 1;
      g.held.push_back(pointerEvent(evMouseMove, x, y));
      return;
    }
    // While the press waits for its frame, moves queue behind it in held; sent straight to events,
    // they would arrive together with the press.
    case gpDragging:
      if (id != g.primaryId) return;
      (g.holdActive ? g.held : g.events).push_back(pointerEvent(evMouseMove, x, y));
      return;
    case gpScrolling:
      // One finger scrolls at each of its moves. Two fingers wait for the replay, when both
      // positions are up to date, and follow their centre.
      if (g.scrollSource == 1) {
        if (id == g.primaryId) scrollStepTo(g, y, time);
      } else if (replay) {
        scrollStepTo(g, twoFingerSpan(g).centreY, time);
      }
      return;
    case gpTwoFinger:
      if (replay) twoFingerStep(g);
      return;
    default:
      return;
  }
}

}  // namespace

// Negative values mark "no finger" and "no earlier tap". scrollTest starts empty and is for the
// caller to set.
GestureState initGestureState(double scale) {
  GestureState g;
  g.scale = scale;
  g.primaryId = -1;
  g.lastTapTime = -1;
  return g;
}

TwoFingerSpan twoFingerSpan(const GestureState& g) {
  auto a = g.touches.find(g.pairFirst);
  auto b = g.touches.find(g.pairSecond);
  if (g.pairFirst == g.pairSecond || a == g.touches.end() || b == g.touches.end()) return {};
  TwoFingerSpan span;
  span.centreX = (a->second.x + b->second.x) / 2;
  span.centreY = (a->second.y + b->second.y) / 2;
  // The floor of 1 keeps the ratio in twoFingerStep from dividing by zero when both contacts
  // report the same point.
  span.distance = std::max(1.0, std::hypot(b->second.x - a->second.x, b->second.y - a->second.y));
  return span;
}

// A second finger to the right of the first gives 0, one straight below it gives pi / 2.
double twoFingerAngle(const GestureState& g) {
  TouchPoint a = storedPoint(g, g.pairFirst);
  TouchPoint b = storedPoint(g, g.pairSecond);
  return std::atan2(b.y - a.y, b.x - a.x);
}

// The first finger opens a press. A second one turns that press, or a running drag, into a
// two-finger gesture; in the other phases it changes nothing but the stored points.
void gestureDown(GestureState& g, std::int64_t id, double x, double y, double time) {
  g.touches[id] = {x, y};
  if (g.touches.size() == 1) {
    g.primaryId = id;
    g.phase = gpPressed;
    g.startX = x;
    g.startY = y;
    g.downTime = time;
    // Must be read before the speed is cleared on the next line. The flag later suppresses both
    // the click and the long press of this touch.
    g.flingWasStopped = std::abs(g.flingVelocity) > kFlingCatchSpeed * g.scale;
    g.flingVelocity = 0;
    // A leave still due from the previous gesture would otherwise arrive in the middle of this
    // press.
    g.leaveCountdown = 0;
    g.pendingCountdown = 0;
    g.events.push_back(pointerEvent(evMouseMove, x, y));
    return;
  }
  if (g.touches.size() != 2) return;  // a third finger is only tracked
  if (g.phase == gpPressed) {
    // The pair is fixed here for every two-finger gesture, so its figures never
    // depend on which other fingers happen to be down.
    g.pairFirst = g.primaryId;
    g.pairSecond = id;
    TwoFingerSpan span = twoFingerSpan(g);
    if (g.scrollTest && g.scrollTest(span.centreX, span.centreY)) {
      g.phase = gpScrolling;
      g.anchorX = span.centreX;
      g.anchorY = span.centreY;
      g.scrollSource = 2;
      g.velocity = 0;
      g.lastScrollY = span.centreY;
      g.lastMoveTime = time;
      emitScroll(g, 0, 0);
      return;
    }
    startTwoFinger(g, id);
  } else if (g.phase == gpDragging) {
    TouchPoint p = storedPoint(g, g.primaryId);
    // The left button goes up before startTwoFinger presses the middle one, so the two are never
    // down together.
    g.events.push_back(pointerEvent(evMouseUp, p.x, p.y, mbLeft));
    startTwoFinger(g, id);
  }
}

// The point is stored first because the two-finger figures are read from the map. A contact
// without a recorded touch-down is ignored.
void touchMoved(GestureState& g, std::int64_t id, double x, double y, bool replay, double time) {
  auto it = g.touches.find(id);
  if (it == g.touches.end()) return;
  it->second = {x, y};
  gestureMove(g, id, x, y, replay, time);
}

void gestureUp(GestureState& g, std::int64_t id, double x, double y, double time) {
  auto it = g.touches.find(id);
  if (it == g.touches.end()) return;
  it->second = {x, y};
  const double s = g.scale;
  if (g.phase == gpPressed && id == g.primaryId) {
    // A touch that caught a fling gives no click; the pointer just leaves at the next tick.
    if (g.flingWasStopped) {
      g.pendingCountdown = 1;
    } else {
      // The click lands where the finger touched down, which is what the user
      // aimed at; the lift point has drifted.
      g.events.push_back(pointerEvent(evMouseMove, g.startX, g.startY));
      g.events.push_back(pointerEvent(evMouseDown, g.startX, g.startY, mbLeft));
      // Lifts at 1.00 s and 1.30 s pair up, being 0.30 s apart. The pair then forgets its time, so
      // a third tap at 1.50 s is a single one again.
      bool isDouble = g.lastTapTime >= 0 && time - g.lastTapTime < kDoubleTapTime &&
                      std::hypot(g.startX - g.lastTapX, g.startY - g.lastTapY) <
                          kDoubleTapDistance * s;
      if (isDouble) {
        g.events.push_back(pointerEvent(evDoubleClick, g.startX, g.startY, mbLeft));
        g.lastTapTime = -1;
      } else {
        g.lastTapTime = time;
        g.lastTapX = g.startX;
        g.lastTapY = g.startY;
      }
      g.held.push_back(pointerEvent(evMouseUp, g.startX, g.startY, mbLeft));
      g.pendingCountdown = 3;
    }
    g.phase = gpEnded;
  } else if (g.phase == gpDragging && id == g.primaryId) {
    // The press has not gone out yet, so the last move and the release join the queue behind it.
    if (g.holdActive) {
      g.held.push_back(pointerEvent(evMouseMove, x, y));
      g.held.push_back(pointerEvent(evMouseUp, x, y, mbLeft));
      g.pendingCountdown = 3;
    } else {
      g.events.push_back(pointerEvent(evMouseMove, x, y));
      g.events.push_back(pointerEvent(evMouseUp, x, y, mbLeft));
    }
    g.phase = gpEnded;
  } else if (g.phase == gpScrolling && (id == g.primaryId || g.scrollSource == 2)) {
    // A finger that rests for 0.1 s before lifting does not fling, although its last speed is
    // still stored.
    if (time - g.lastMoveTime < kFlingRecent && std::abs(g.velocity) >= kFlingStartSpeed * s) {
      g.flingVelocity = g.velocity;
      // The fling's clock starts at the last move, so its first tick also covers the time since
      // then.
      g.lastFlingTime = g.lastMoveTime;
    }
    g.phase = gpEnded;
  } else if (g.phase == gpTwoFinger && isPairMember(g, id)) {
    // Released at the centre of the last step, since one finger of the pair is now leaving.
    g.events.push_back(pointerEvent(evMouseUp, g.centreX, g.centreY, mbMiddle));
    g.phase = gpEnded;
  }
  g.touches.erase(id);
  // Until the last finger lifts, gpEnded stays and the remaining fingers start nothing. Only then
  // does the countdown to the leave event begin.
  if (g.touches.empty()) {
    g.phase = gpIdle;
    g.primaryId = -1;
    if (g.pendingCountdown > 0) {
      g.leaveCountdown = g.pendingCountdown;
      g.pendingCountdown = 0;
    }
  }
}

// Releases whichever button the phase holds down, so the UI is not left with a stuck press. A
// finger still in gpPressed produces no click, and a running fling stops.
void cancelGesture(GestureState& g) {
  if (g.phase == gpDragging) {
    auto it = g.touches.find(g.primaryId);
    TouchPoint p = it == g.touches.end() ? TouchPoint{g.startX, g.startY} : it->second;
    g.events.push_back(pointerEvent(evMouseUp, p.x, p.y, mbLeft));
  } else if (g.phase == gpTwoFinger) {
    g.events.push_back(pointerEvent(evMouseUp, g.centreX, g.centreY, mbMiddle));
  }
  g.flingVelocity = 0;
  g.touches.clear();
  g.phase = gpIdle;
  g.primaryId = -1;
}

// Feeds the last moved finger's stored position through touchMoved again. One replay is enough for
// both fingers, as the pair's figures come from the map; a finger lifted since then is skipped.
void replayLastMove(GestureState& g, double time) {
  if (!g.replayPending) return;
  auto it = g.touches.find(g.lastMovedId);
  if (it == g.touches.end()) return;
  TouchPoint p = it->second;
  touchMoved(g, g.lastMovedId, p.x, p.y, true, time);
}

EventList gestureTick(GestureState& g, double time) {
  const double s = g.scale;
  if (g.flingVelocity != 0) {
    double dt = std::clamp(time - g.lastFlingTime, 0.0, kFlingMaxStep);
    g.lastFlingTime = time;
    if (dt > 0) {
      // The step uses the speed before the decay. At 1000 px/s and 0.02 s it scrolls 20 pixels and
      // leaves about 951 px/s.
      double step = g.flingVelocity * dt;
      g.flingVelocity *= std::exp(-dt / kFlingDecay);
      if (std::abs(g.flingVelocity) < kFlingStopSpeed * s) g.flingVelocity = 0;
      emitScroll(g, step, 1);
    }
  }
  // Fires while the finger is still down; moving on to gpEnded keeps the later lift from adding a
  // click.
  if (g.phase == gpPressed && time - g.downTime > kLongPress && !g.flingWasStopped) {
    g.events.push_back(pointerEvent(evMouseMove, g.startX, g.startY));
    g.events.push_back(pointerEvent(evMouseDown, g.startX, g.startY, mbRight));
    g.held.push_back(pointerEvent(evMouseUp, g.startX, g.startY, mbRight));
    g.phase = gpEnded;
    g.pendingCountdown = 2;
  }
  // After a tap the count is 3: the first tick returns the press, the second the release, the
  // third the leave.
  if (g.leaveCountdown > 0) {
    --g.leaveCountdown;
    if (g.leaveCountdown == 0) g.events.push_back(gestureEvent(evMouseLeave, 0, 0));
  }
  EventList out = std::move(g.events);
  // Held events come first in the next tick's list, and moves arriving from now on are added after
  // them.
  g.events = std::move(g.held);
  g.held.clear();
  g.holdActive = 0;
  return out;
}

}  // namespace qm::platform
