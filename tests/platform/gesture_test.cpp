/*
 * Feeds made-up finger contacts to the gesture recogniser and checks the mouse, scroll, wheel and
 * rotate events that come out. Contacts enter a GestureState through gestureDown, touchMoved and
 * gestureUp, and pump plays one frame and collects the events due. No clock is read: each call
 * carries its own time, which runs forward within a state. Which events share a pump is part of
 * what is checked, so an added or dropped pump changes the expected lists. Where no scrollTest is
 * set, the tests expect swipes to drag and two fingers to hold the middle button.
 */
#include "platform/gesture.h"

#include <gtest/gtest.h>

#include "platform/support/event_print.h"

#include <cmath>
#include <numbers>

namespace qm::platform {

namespace {

// One frame: the last move is replayed first, then the tick hands over the events. A pump can
// yield events without any new contact before it, since clicks and drags are spread over several
// frames.
EventList pump(GestureState& g, double t) {
  replayLastMove(g, t);
  return gestureTick(g, t);
}

using testing::eventKinds;

// The button defaults to mbNone, so a move or scroll checked without one must carry no button.
void expectAt(const InputEvent& e, EventKind kind, double x, double y, MouseButton b = mbNone) {
  EXPECT_EQ(e.kind, kind) << eventKindName(e.kind);
  EXPECT_DOUBLE_EQ(e.x, x) << eventKindName(e.kind);
  EXPECT_DOUBLE_EQ(e.y, y) << eventKindName(e.kind);
  EXPECT_EQ(e.button, b) << eventKindName(e.kind);
}

// Down and up both happen here without a pump between them, so the caller's next pump gets the
// events of the whole tap at once.
void tap(GestureState& g, double x, double y, double t) {
  gestureDown(g, 1, x, y, t);
  gestureUp(g, 1, x + 2, y + 1, t + 0.05);  // a little drift, inside the slop
}

TEST(Gesture, TapClicksAtTheTouchDownPointOverThreePumps) {
  GestureState g = initGestureState(1);
  gestureDown(g, 7, 50, 60, 0);
  auto first = pump(g, 0.01);
  ASSERT_EQ(first.size(), 1u);
  expectAt(first[0], evMouseMove, 50, 60);
  EXPECT_EQ(first[0].fromTouch, 1);

  // The lift is about 6.4 from the start (5 across, 4 down), inside the slop of 12, so the click
  // stays at 50, 60 and ignores the drift.
  gestureUp(g, 7, 55, 64, 0.1);
  auto lift = pump(g, 0.1);
  ASSERT_EQ(lift.size(), 2u);
  expectAt(lift[0], evMouseMove, 50, 60);
  expectAt(lift[1], evMouseDown, 50, 60, mbLeft);
  // Press and release come in separate pumps, so a frame passes with the button held.
  auto next = pump(g, 0.116);
  ASSERT_EQ(next.size(), 1u);
  expectAt(next[0], evMouseUp, 50, 60, mbLeft);
  EXPECT_EQ(next[0].fromTouch, 1);
  // The hover is ended a further pump later, and this event is not marked as coming from touch.
  auto third = pump(g, 0.132);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].kind, evMouseLeave);
  EXPECT_EQ(third[0].fromTouch, 0);
  EXPECT_TRUE(pump(g, 0.148).empty());
  EXPECT_EQ(g.phase, gpIdle);
  EXPECT_EQ(g.primaryId, -1);
}

// The second tap goes down 0.05 before secondTime and lifts at it, so the lifts are 0.25 apart in
// the quick cases and 0.4 in the slow one. The distance limit grows with the scale: at scale 2 a
// gap of 59 still pairs and one of 60 does not.
TEST(Gesture, DoubleTapNeedsTimeAndPlace) {
  struct Case {
    const char* name;
    double scale;
    double secondX;     // first tap at x = 100
    double secondTime;  // first tap lifts at 0.05
    bool wantDouble;
  };
  const Case cases[] = {
      {"quick and close", 1, 110, 0.3, true},
      {"too slow", 1, 110, 0.45, false},
      {"too far", 1, 131, 0.3, false},
      {"just inside at scale 2", 2, 159, 0.3, true},
      {"just outside at scale 2", 2, 160, 0.3, false},
  };
  for (const Case& c : cases) {
    GestureState g = initGestureState(c.scale);
    tap(g, 100, 100, 0);
    pump(g, 0.05);
    pump(g, 0.06);  // the first release
    tap(g, c.secondX, 100, c.secondTime - 0.05);
    auto events = pump(g, c.secondTime);
    // Both moves belong to the second tap, one from the touch-down and one ahead of the press,
    // because the tap ran without a pump in between. No evMouseLeave appears, since the new tap
    // lands before the pump that would have sent it. A double click is added after the press and
    // does not replace it.
    std::vector<EventKind> want = {evMouseMove, evMouseMove, evMouseDown};
    if (c.wantDouble) want.push_back(evDoubleClick);
    EXPECT_EQ(eventKinds(events), want) << c.name;
  }
}

// A double click uses up its pair, so the third tap does not count as the second of a new one,
// though it is just as quick and close. Even entries of pumps hold the presses, odd ones the
// releases.
TEST(Gesture, ThirdQuickTapIsAPlainClickAgain) {
  GestureState g = initGestureState(1);
  std::vector<std::vector<EventKind>> pumps;
  for (int i = 0; i < 3; ++i) {
    tap(g, 100, 100, 0.3 * i);
    pumps.push_back(eventKinds(pump(g, 0.3 * i + 0.05)));
    pumps.push_back(eventKinds(pump(g, 0.3 * i + 0.06)));
  }
  EXPECT_EQ(pumps[0], (std::vector<EventKind>{evMouseMove, evMouseMove, evMouseDown}));
  EXPECT_EQ(pumps[1], (std::vector<EventKind>{evMouseUp}));
  EXPECT_EQ(pumps[2],
            (std::vector<EventKind>{evMouseMove, evMouseMove, evMouseDown, evDoubleClick}));
  EXPECT_EQ(pumps[3], (std::vector<EventKind>{evMouseUp}));
  EXPECT_EQ(pumps[4], (std::vector<EventKind>{evMouseMove, evMouseMove, evMouseDown}));
}

TEST(Gesture, LongPressRightClicksWhileTheFingerIsDown) {
  GestureState g = initGestureState(1);
  gestureDown(g, 1, 40, 40, 0);
  EXPECT_EQ(eventKinds(pump(g, 0.3)), (std::vector<EventKind>{evMouseMove}));
  // Time alone brings the right click: no contact call comes between the two pumps, and the limit
  // lies somewhere between 0.3 and 0.6.
  auto press = pump(g, 0.6);
  ASSERT_EQ(press.size(), 2u);
  expectAt(press[0], evMouseMove, 40, 40);
  expectAt(press[1], evMouseDown, 40, 40, mbRight);
  auto release = pump(g, 0.62);
  ASSERT_EQ(release.size(), 1u);
  expectAt(release[0], evMouseUp, 40, 40, mbRight);
  // The lift after a long press must not add a left click. Its own pump is empty and the hover
  // ends one pump later.
  gestureUp(g, 1, 40, 40, 0.8);
  EXPECT_TRUE(pump(g, 0.8).empty());
  EXPECT_EQ(eventKinds(pump(g, 0.82)), (std::vector<EventKind>{evMouseLeave}));
}

// The slop is 12 times the scale and its edge still counts as inside: at scale 1.5 a move of 18
// stays a press and one of 18.01 becomes a drag. The phase changes within touchMoved, before any
// pump.
TEST(Gesture, SlopBoundaryScalesWithTheScreen) {
  for (double scale : {1.0, 1.5}) {
    const double slop = 12 * scale;
    {
      GestureState g = initGestureState(scale);
      gestureDown(g, 1, 100, 100, 0);
      touchMoved(g, 1, 100 + slop, 100, false, 0.05);
      EXPECT_EQ(g.phase, gpPressed) << scale;
      gestureUp(g, 1, 100 + slop, 100, 0.1);
      auto events = pump(g, 0.1);
      ASSERT_FALSE(events.empty());
      expectAt(events.back(), evMouseDown, 100, 100, mbLeft);
    }
    {
      GestureState g = initGestureState(scale);
      gestureDown(g, 1, 100, 100, 0);
      touchMoved(g, 1, 100 + slop + 0.01, 100, false, 0.05);
      EXPECT_EQ(g.phase, gpDragging) << scale;
    }
  }
}

TEST(Gesture, VerticalSwipeOverScrollableAreaScrollsFromTheSlopEdge) {
  GestureState g = initGestureState(1);
  double testedX = -1, testedY = -1;
  g.scrollTest = [&](double x, double y) {
    testedX = x;
    testedY = y;
    return true;
  };
  gestureDown(g, 1, 80, 100, 0);
  touchMoved(g, 1, 82, 130, false, 0.05);
  auto events = pump(g, 0.05);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, evMouseMove);
  // The scroll test is asked about the touch-down point, not about where the finger has got to by
  // then.
  EXPECT_EQ(testedX, 80);
  EXPECT_EQ(testedY, 100);
  expectAt(events[1], evScroll, 80, 100);
  // An opening scroll with no distance and repeat 0 marks the start; the steps after it carry
  // repeat 1.
  EXPECT_EQ(events[1].wheelY, 0);
  EXPECT_EQ(events[1].repeat, 0);
  expectAt(events[2], evScroll, 80, 100);
  // The finger moved 30 down and the first 12 are the slop, which leaves 18, so the content does
  // not jump when the scroll begins.
  EXPECT_EQ(events[2].wheelY, 18);
  EXPECT_EQ(events[2].repeat, 1);
  EXPECT_EQ(events[2].fromTouch, 0);

  // Upward: the step counts from 12 above the start.
  GestureState up = initGestureState(1);
  up.scrollTest = [](double, double) { return true; };
  gestureDown(up, 1, 80, 100, 0);
  touchMoved(up, 1, 80, 70, false, 0.05);
  auto upEvents = pump(up, 0.05);
  ASSERT_EQ(upEvents.size(), 3u);
  EXPECT_EQ(upEvents[2].wheelY, -18);
}

// Either reason is enough for a drag: a sideways move even where the area scrolls, or a vertical
// one where it does not.
TEST(Gesture, SwipeDragsWhenItShouldNotScroll) {
  struct Case {
    const char* name;
    double toX, toY;
    bool scrollable;
  };
  const Case cases[] = {
      {"horizontal over scrollable", 130, 105, true},
      {"vertical over fixed content", 100, 140, false},
  };
  for (const Case& c : cases) {
    GestureState g = initGestureState(1);
    g.scrollTest = [&](double, double) { return c.scrollable; };
    gestureDown(g, 1, 100, 100, 0);
    // Takes out the hover move of the touch-down, so that the next pump holds just the two events
    // of the press.
    pump(g, 0);
    touchMoved(g, 1, c.toX, c.toY, false, 0.05);
    auto press = pump(g, 0.05);
    ASSERT_EQ(press.size(), 2u) << c.name;
    // The press is made at the touch-down point, so the drag takes hold of what the finger first
    // touched and not of what lies beyond the slop.
    expectAt(press[0], evMouseMove, 100, 100);
    expectAt(press[1], evMouseDown, 100, 100, mbLeft);
    // The move to the finger comes a frame after the press.
    auto moved = pump(g, 0.066);
    ASSERT_FALSE(moved.empty()) << c.name;
    expectAt(moved[0], evMouseMove, c.toX, c.toY);
    touchMoved(g, 1, c.toX + 10, c.toY, false, 0.07);
    auto live = pump(g, 0.082);
    ASSERT_FALSE(live.empty());
    expectAt(live.back(), evMouseMove, c.toX + 10, c.toY);
    gestureUp(g, 1, c.toX + 20, c.toY, 0.09);
    auto lift = pump(g, 0.09);
    ASSERT_EQ(lift.size(), 2u) << c.name;
    // A last move to the lift point goes ahead of the release, so the drop happens where the
    // finger left.
    expectAt(lift[0], evMouseMove, c.toX + 20, c.toY);
    expectAt(lift[1], evMouseUp, c.toX + 20, c.toY, mbLeft);
  }
}

TEST(Gesture, FastFlickFlingsWithDecayingStepsAndATouchStopsIt) {
  GestureState g = initGestureState(1);
  g.scrollTest = [](double, double) { return true; };
  gestureDown(g, 1, 100, 100, 0);
  touchMoved(g, 1, 100, 130, false, 0.02);
  touchMoved(g, 1, 100, 160, false, 0.04);
  touchMoved(g, 1, 100, 190, false, 0.06);
  pump(g, 0.06);
  gestureUp(g, 1, 100, 190, 0.07);
  EXPECT_GT(g.flingVelocity, 150);
  const double v0 = g.flingVelocity;
  auto first = pump(g, 0.07 + 0.016);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, evScroll);
  EXPECT_EQ(first[0].repeat, 1);
  // The first step covers the time since 0.06, when the last move and the last pump took place,
  // and not since the lift at 0.07: 0.026 times the velocity.
  EXPECT_NEAR(first[0].wheelY, v0 * (0.07 + 0.016 - 0.06), 1e-9);

  double previous = first[0].wheelY;
  double t = 0.086;
  int steps = 0;
  // The velocity has to reach exactly zero for the fling to end; the cap of 1000 turns an endless
  // fling into a failure instead of a hang.
  while (g.flingVelocity != 0 && steps < 1000) {
    t += 0.016;
    auto e = pump(g, t);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_GT(e[0].wheelY, 0);
    EXPECT_LT(e[0].wheelY, previous);
    previous = e[0].wheelY;
    ++steps;
  }
  EXPECT_LT(steps, 1000);
  EXPECT_TRUE(pump(g, t + 0.016).empty());

  // A second flick, caught by a touch while it is still fast.
  gestureDown(g, 2, 100, 100, 10);
  touchMoved(g, 2, 100, 140, false, 10.02);
  touchMoved(g, 2, 100, 180, false, 10.04);
  gestureUp(g, 2, 100, 180, 10.05);
  ASSERT_GT(g.flingVelocity, 75);
  pump(g, 10.06);
  gestureDown(g, 3, 300, 300, 10.07);
  // The touch stops the fling at once, without waiting for a pump.
  EXPECT_EQ(g.flingVelocity, 0);
  gestureUp(g, 3, 300, 300, 10.1);
  auto caught = pump(g, 10.1);
  // No click, and the hover ends in the pump of the lift.
  EXPECT_EQ(eventKinds(caught), (std::vector<EventKind>{evMouseMove, evMouseLeave}));
  EXPECT_TRUE(pump(g, 10.12).empty());
}

// The swipe itself is fast, 60 in 0.05, but the finger then rests for 0.15 before it lifts, and
// that rest is what prevents the fling.
TEST(Gesture, SlowLiftDoesNotFling) {
  GestureState g = initGestureState(1);
  g.scrollTest = [](double, double) { return true; };
  gestureDown(g, 1, 100, 100, 0);
  touchMoved(g, 1, 100, 160, false, 0.05);
  gestureUp(g, 1, 100, 160, 0.2);
  EXPECT_EQ(g.flingVelocity, 0);
}

// The fingers start 100 apart and "to" is their new distance. 115 is a ratio of 1.15 and gives one
// step in, 100 / 1.15 (about 87) gives one step out, and 100.5 is too little for any.
TEST(Gesture, PinchStepsPerFifteenPercent) {
  struct Case {
    double to;
    int wheels;
    double wheelY;
  };
  const Case cases[] = {{115, 1, 1.0}, {100.5, 0, 0}, {100 / 1.15, 1, -1.0}};
  for (const Case& c : cases) {
    GestureState g = initGestureState(1);
    gestureDown(g, 1, 100, 100, 0);
    gestureDown(g, 2, 200, 100, 0.01);
    auto start = pump(g, 0.02);
    // The hover move of the first finger, then the move to the midpoint and the middle press
    // there.
    ASSERT_EQ(start.size(), 3u);
    expectAt(start[1], evMouseMove, 150, 100);
    expectAt(start[2], evMouseDown, 150, 100, mbMiddle);
    touchMoved(g, 2, 100 + c.to, 100, false, 0.03);
    auto step = pump(g, 0.04);
    int wheels = 0;
    for (const auto& e : step) {
      if (e.kind != evWheel) continue;
      ++wheels;
      EXPECT_NEAR(e.wheelY, c.wheelY, 1e-9);
      EXPECT_EQ(e.fromTouch, 0);
      EXPECT_EQ(e.mods, 0);
    }
    EXPECT_EQ(wheels, c.wheels) << c.to;
    // One finger lifting is enough to end the pinch and release the middle button.
    gestureUp(g, 1, 100, 100, 0.05);
    auto end = pump(g, 0.05);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back().kind, evMouseUp);
    EXPECT_EQ(end.back().button, mbMiddle);
  }
}

TEST(Gesture, RotationPassesADeadZoneFirst) {
  GestureState g = initGestureState(1);
  gestureDown(g, 1, 100, 100, 0);
  gestureDown(g, 2, 200, 100, 0);
  pump(g, 0.01);
  // Puts the second finger on a circle of radius 100 around the first, which changes the angle and
  // keeps the distance, and returns the rotations of that pump.
  auto turnTo = [&](double angle, double t) {
    touchMoved(g, 2, 100 + 100 * std::cos(angle), 100 + 100 * std::sin(angle), false, t);
    EventList rotations;
    for (auto& e : pump(g, t)) {
      if (e.kind == evRotate) rotations.push_back(e);
      EXPECT_NE(e.kind, evWheel);  // the distance stays 100
    }
    return rotations;
  };
  EXPECT_TRUE(turnTo(0.15, 0.02).empty());
  auto first = turnTo(0.3, 0.03);
  ASSERT_EQ(first.size(), 1u);
  // The dead zone of 0.2 is taken off the first turn, so 0.3 gives 0.1. Later turns count from the
  // previous angle: 0.3 to 0.25 gives -0.05.
  EXPECT_NEAR(first[0].wheelX, 0.1, 1e-9);
  EXPECT_EQ(first[0].repeat, 0);
  auto next = turnTo(0.25, 0.04);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NEAR(next[0].wheelX, -0.05, 1e-9);
  EXPECT_EQ(next[0].repeat, 1);
  // Crossing the ±π line is a small turn, not a full one.
  GestureState w = initGestureState(1);
  gestureDown(w, 1, 100, 100, 0);
  gestureDown(w, 2, 0, 100.1, 0);
  // Set by hand to skip the dead zone, which would swallow so small a turn. The finger goes from
  // 0.001 short of π to 0.001 past it, a turn of 0.002.
  w.rotating = 1;
  touchMoved(w, 2, 0, 99.9, false, 0.01);
  int turns = 0;
  for (auto& e : pump(w, 0.01)) {
    if (e.kind != evRotate) continue;
    ++turns;
    EXPECT_NEAR(e.wheelX, 0.002, 1e-4);
  }
  EXPECT_EQ(turns, 1);
}

TEST(Gesture, SecondFingerDuringDragReleasesTheLeftButtonFirst) {
  GestureState g = initGestureState(1);
  gestureDown(g, 1, 100, 100, 0);
  touchMoved(g, 1, 150, 100, false, 0.02);
  pump(g, 0.02);
  // Brings the move to the finger, which comes a frame after the press, so that it is not among
  // the events checked below.
  pump(g, 0.03);
  gestureDown(g, 2, 150, 200, 0.04);
  auto events = pump(g, 0.04);
  ASSERT_EQ(events.size(), 3u);
  // The left button goes up before the middle one goes down, so the two are not held together. The
  // middle press is at the midpoint of the fingers, 150, 150.
  expectAt(events[0], evMouseUp, 150, 100, mbLeft);
  expectAt(events[1], evMouseMove, 150, 150);
  expectAt(events[2], evMouseDown, 150, 150, mbMiddle);
}

// A third finger must not enter the pinch: the figures come from the pair that
// started the gesture, whatever the ids of other fingers.
TEST(Gesture, ThirdFingerDoesNotMoveThePinchOrTheScroll) {
  GestureState g = initGestureState(1);
  gestureDown(g, 50, 100, 100, 0);
  gestureDown(g, 60, 200, 100, 0);
  pump(g, 0.01);
  gestureDown(g, 1, 900, 900, 0.02);  // sorts first among the contacts
  touchMoved(g, 1, 910, 900, false, 0.03);
  // Reports a pinch finger where it already is. If the third finger were counted in the pair, the
  // distance, angle or midpoint would jump here.
  touchMoved(g, 60, 200, 100, false, 0.03);
  auto events = pump(g, 0.04);
  for (const auto& e : events) {
    EXPECT_NE(e.kind, evWheel);
    EXPECT_NE(e.kind, evRotate);
    if (e.kind == evMouseMove) {
      EXPECT_EQ(e.x, 150);
      EXPECT_EQ(e.y, 100);
    }
  }
  // The third finger lifting does not end the gesture either.
  gestureUp(g, 1, 910, 900, 0.05);
  EXPECT_EQ(g.phase, gpTwoFinger);

  GestureState s = initGestureState(1);
  s.scrollTest = [](double, double) { return true; };
  gestureDown(s, 50, 100, 100, 0);
  gestureDown(s, 60, 200, 100, 0);
  auto opening = pump(s, 0.01);
  // Over a scrollable area two fingers open a scroll at their midpoint, with no middle press.
  ASSERT_EQ(opening.size(), 2u);
  expectAt(opening[1], evScroll, 150, 100);
  gestureDown(s, 1, 500, 900, 0.02);
  touchMoved(s, 50, 100, 120, false, 0.03);
  touchMoved(s, 60, 200, 120, false, 0.03);
  auto scrolled = pump(s, 0.04);
  ASSERT_EQ(scrolled.size(), 1u);
  EXPECT_EQ(scrolled[0].kind, evScroll);
  // The midpoint moved 20 and the whole of it counts; no slop is taken off as it is with one
  // finger.
  EXPECT_EQ(scrolled[0].wheelY, 20);
  EXPECT_EQ(scrolled[0].repeat, 1);
}

TEST(Gesture, TwoFingerScrollStepsOncePerFrame) {
  GestureState g = initGestureState(1);
  g.scrollTest = [](double, double) { return true; };
  gestureDown(g, 1, 100, 100, 0);
  gestureDown(g, 2, 140, 100, 0);
  pump(g, 0.01);
  // Ten moves arrive between two frames and must merge into one step of 5 times 4, or 20.
  for (int i = 1; i <= 5; ++i) {
    touchMoved(g, 1, 100, 100 + 4 * i, false, 0.01 + 0.001 * i);
    touchMoved(g, 2, 140, 100 + 4 * i, false, 0.01 + 0.001 * i);
  }
  auto events = pump(g, 0.02);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wheelY, 20);
}

TEST(Gesture, CancelReleasesHeldButtonsAndForgetsContacts) {
  GestureState drag = initGestureState(1);
  gestureDown(drag, 1, 10, 10, 0);
  touchMoved(drag, 1, 60, 10, false, 0.01);
  pump(drag, 0.01);
  cancelGesture(drag);
  auto events = pump(drag, 0.02);
  ASSERT_FALSE(events.empty());
  // The release comes at the finger's last place, 60, 10, not at the touch-down point.
  expectAt(events.back(), evMouseUp, 60, 10, mbLeft);
  EXPECT_TRUE(drag.touches.empty());
  EXPECT_EQ(drag.phase, gpIdle);
  // Contacts the system cancelled make nothing when they lift.
  gestureUp(drag, 1, 60, 10, 0.03);
  EXPECT_TRUE(pump(drag, 0.03).empty());

  GestureState two = initGestureState(1);
  gestureDown(two, 1, 10, 10, 0);
  gestureDown(two, 2, 30, 10, 0);
  pump(two, 0.01);
  cancelGesture(two);
  auto released = pump(two, 0.02);
  ASSERT_EQ(released.size(), 1u);
  // With two fingers the middle button is the one held, and it is released at their midpoint, (10
  // + 30) / 2 = 20.
  expectAt(released[0], evMouseUp, 20, 10, mbMiddle);
}

}  // namespace
}  // namespace qm::platform
