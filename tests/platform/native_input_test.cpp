/*
 * Plays the calls of a window backend into a NativeInput and checks the events that inputPump
 * hands back, without a window or a real clock: times are plain seconds passed in. The input
 * functions queue events in call order and keep state between calls, such as the pointer position,
 * the capture count, the keys held down and the touch gesture. inputPump returns what has gathered
 * and empties the queue, so some tests pump once after their set-up to drop its events before the
 * part they check.
 */
#include "platform/native_input.h"

#include <gtest/gtest.h>

#include "platform/support/event_print.h"

namespace qm::platform {

namespace {

using testing::eventKinds;

std::size_t countLeaves(const EventList& events) {
  std::size_t n = 0;
  for (const auto& e : events) n += e.kind == evMouseLeave;
  return n;
}

// Writes the size straight into the fields, so no resize event is queued and later inputResized
// calls have a size to compare with.
NativeInput sized(std::int64_t w, std::int64_t h) {
  NativeInput in;
  in.clientWidth = w;
  in.clientHeight = h;
  return in;
}

// Button and wheel calls carry no position; their events repeat the one the last move left, here
// 10.5, -3. Modifiers come with each call, so the wheel's Shift does not disturb the button's
// Ctrl.
TEST(NativeInput, ButtonsAndWheelTakeTheLastPointerPositionAndGivenMods) {
  NativeInput in = sized(800, 600);
  inputPointerMoved(in, 10.5, -3, 0);  // negative while the pointer is held outside
  inputButton(in, mbRight, true, modCtrl, 1.0);
  inputWheel(in, 0, 1, modShift);
  inputButton(in, mbRight, false, modCtrl, 1.1);
  auto events = inputPump(in, 1.2);
  ASSERT_EQ(eventKinds(events), (std::vector<EventKind>{evMouseMove, evMouseDown, evWheel, evMouseUp}));
  for (const auto& e : events) {
    EXPECT_EQ(e.x, 10.5);
    EXPECT_EQ(e.y, -3);
  }
  EXPECT_EQ(events[1].button, mbRight);
  EXPECT_EQ(events[1].mods, modCtrl);
  EXPECT_EQ(events[2].wheelY, 1);
  EXPECT_EQ(events[2].wheelX, 0);
  EXPECT_EQ(events[2].mods, modShift);
  EXPECT_TRUE(inputPump(in, 1.3).empty());
}

// The system's own rule (Windows): its time, and a rectangle centred on the
// first press instead of the round 4 px; (time, x, y) of the second press.
TEST(NativeInput, DoubleClicksFollowTheSystemsTimeAndRectangle) {
  struct Case {
    const char* name;
    double seconds, width, height;
    double time, x, y;
    bool isDouble;
  };
  const Case cases[] = {
      {"slow for the default, within the user's 0.9 s", 0.9, 4, 4, 0.8, 10, 10, true},
      {"past the user's 0.9 s", 0.9, 4, 4, 0.91, 10, 10, false},
      {"user's 0.2 s is shorter than the default", 0.2, 4, 4, 0.3, 10, 10, false},
      {"wide rectangle: 15 px to the right", 0.5, 30, 4, 0.1, 25, 10, true},
      {"wide rectangle: 16 px is past its half width", 0.5, 30, 4, 0.1, 26, 10, false},
      {"the rectangle's height counts apart", 0.5, 30, 4, 0.1, 10, 13, false},
      {"corner of a 4 x 4 rectangle", 0.5, 4, 4, 0.1, 12, 12, true},
  };
  for (const Case& c : cases) {
    NativeInput in;
    in.doubleClickTime = c.seconds;
    in.doubleClickWidth = c.width;
    in.doubleClickHeight = c.height;
    // The position is set directly, not by inputPointerMoved, so the queue holds button events
    // alone. The limit is half the size on either side of the first press: a width of 30 allows x
    // from -5 to 25.
    in.pointerX = in.pointerY = 10;
    inputButton(in, mbLeft, true, 0, 0);
    inputButton(in, mbLeft, false, 0, 0.01);
    in.pointerX = c.x;
    in.pointerY = c.y;
    inputButton(in, mbLeft, true, 0, c.time);
    const auto events = inputPump(in, c.time);
    // The second press is not released, so a double click, which follows its press, is the last
    // event if there is one.
    const bool gotDouble = !events.empty() && events.back().kind == evDoubleClick;
    EXPECT_EQ(gotDouble, c.isDouble) << c.name;
  }
}

// A wheel call with both axes gives two events, the vertical first, each with the other axis at 0.
// A call with neither gives none.
TEST(NativeInput, WheelAxesMakeOneEventEach) {
  NativeInput in;
  inputWheel(in, 0.5, -2, 0);
  inputWheel(in, 0, 0, 0);
  auto events = inputPump(in, 0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].wheelY, -2);
  EXPECT_EQ(events[0].wheelX, 0);
  EXPECT_EQ(events[1].wheelX, 0.5);
  EXPECT_EQ(events[1].wheelY, 0);
}

// Presses as (button, time, x); expected kinds of the whole sequence.
TEST(NativeInput, DoubleClicksNeedTheSameButtonSoonAndClose) {
  struct Press {
    MouseButton button;
    double time, x;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<int> doubleAfter;  // indexes of presses followed by a double click
  };
  // These run on the default limits, 0.5 s and 4 px, and both limits themselves still count. A
  // double click uses up its pair: the third press starts afresh, and the fourth can pair with it.
  const Case cases[] = {
      {"left twice", {{mbLeft, 0, 10}, {mbLeft, 0.3, 10}}, {1}},
      {"at the time limit", {{mbLeft, 0, 10}, {mbLeft, 0.5, 10}}, {1}},
      {"too slow", {{mbLeft, 0, 10}, {mbLeft, 0.51, 10}}, {}},
      {"moved 4 px", {{mbLeft, 0, 10}, {mbLeft, 0.1, 14}}, {1}},
      {"moved 5 px", {{mbLeft, 0, 10}, {mbLeft, 0.1, 15}}, {}},
      {"other button between", {{mbLeft, 0, 10}, {mbRight, 0.1, 10}, {mbLeft, 0.2, 10}}, {}},
      {"third press is single", {{mbLeft, 0, 10}, {mbLeft, 0.1, 10}, {mbLeft, 0.2, 10}}, {1}},
      {"fourth pairs with third",
       {{mbLeft, 0, 10}, {mbLeft, 0.1, 10}, {mbLeft, 0.2, 10}, {mbLeft, 0.3, 10}}, {1, 3}},
      {"middle", {{mbMiddle, 0, 10}, {mbMiddle, 0.2, 10}}, {1}},
      {"right", {{mbRight, 0, 10}, {mbRight, 0.2, 10}}, {1}},
      {"extra buttons never", {{mbX1, 0, 10}, {mbX1, 0.2, 10}}, {}},
  };
  for (const Case& c : cases) {
    NativeInput in;
    std::vector<EventKind> want;
    for (std::size_t i = 0; i < c.presses.size(); ++i) {
      const Press& p = c.presses[i];
      in.pointerX = p.x;
      inputButton(in, p.button, true, 0, p.time);
      inputButton(in, p.button, false, 0, p.time + 0.01);
      want.push_back(evMouseDown);
      // The double click comes in addition to its press, between evMouseDown and evMouseUp, and
      // does not replace either.
      if (std::find(c.doubleAfter.begin(), c.doubleAfter.end(), int(i)) != c.doubleAfter.end()) {
        want.push_back(evDoubleClick);
      }
      want.push_back(evMouseUp);
    }
    auto events = inputPump(in, 1);
    EXPECT_EQ(eventKinds(events), want) << c.name;
    for (const auto& e : events) {
      // The first press can stand for the pair because the cases that expect a double click use
      // one button throughout.
      if (e.kind == evDoubleClick) {
        EXPECT_EQ(e.button, c.presses[0].button) << c.name;
      }
    }
  }
}

// The count of held buttons decides the answer: going from 0 to 1 asks for the capture, going from
// 2 to 1 changes nothing, and reaching 0 gives it back.
TEST(NativeInput, CaptureIsTakenOnFirstPressAndReleasedWithTheLast) {
  NativeInput in;
  EXPECT_EQ(inputButton(in, mbLeft, true, 0, 0), CaptureChange::take);
  EXPECT_EQ(inputButton(in, mbRight, true, 0, 0), CaptureChange::none);
  EXPECT_EQ(in.captureCount, 2);
  EXPECT_EQ(inputButton(in, mbRight, false, 0, 0), CaptureChange::none);
  EXPECT_EQ(inputButton(in, mbLeft, false, 0, 0), CaptureChange::release);
  EXPECT_EQ(in.captureCount, 0);
  // A release whose press went elsewhere only releases, and the count stays 0.
  EXPECT_EQ(inputButton(in, mbLeft, false, 0, 0), CaptureChange::release);
  EXPECT_EQ(in.captureCount, 0);
  // Had the stray release taken the count to -1, this press would only bring it back to 0 and the
  // capture would not be taken.
  EXPECT_EQ(inputButton(in, mbLeft, true, 0, 5), CaptureChange::take);
}

TEST(NativeInput, ResizeReportsChangesAndZeroWhileMinimised) {
  NativeInput in = sized(800, 600);
  inputResized(in, 800, 600);  // a move: same size
  inputResized(in, 1024, 600);
  // Minimising reports 0 x 0. Restoring reports 1024 x 600 again though the window's size is as
  // before, and a second restore adds nothing.
  inputMinimized(in, true, 1024, 600);
  inputMinimized(in, false, 1024, 600);
  inputMinimized(in, false, 1024, 600);
  auto events = inputPump(in, 0);
  ASSERT_EQ(eventKinds(events), (std::vector<EventKind>{evResize, evResize, evResize}));
  EXPECT_EQ(events[0].width, 1024);
  EXPECT_EQ(events[1].width, 0);
  EXPECT_EQ(events[1].height, 0);
  EXPECT_EQ(events[2].width, 1024);
  EXPECT_EQ(events[2].height, 600);
  EXPECT_EQ(events[2].x, 0);
  EXPECT_EQ(events[2].mods, 0);
}

// The first move begins a stay and queues no event of its own for it. A leave outside a stay,
// before the first move or repeated, is dropped.
TEST(NativeInput, EachStayEndsWithOneLeave) {
  NativeInput in;
  inputPointerLeft(in);  // never entered
  inputPointerMoved(in, 1, 1, 0);
  inputPointerMoved(in, 2, 2, 0);
  inputPointerLeft(in);
  inputPointerLeft(in);
  inputPointerMoved(in, 3, 3, 0);
  inputPointerLeft(in);
  EXPECT_EQ(eventKinds(inputPump(in, 0)),
            (std::vector<EventKind>{evMouseMove, evMouseMove, evMouseLeave, evMouseMove,
                                    evMouseLeave}));
}

TEST(NativeInput, LeavingDuringADragWaitsForTheLastRelease) {
  NativeInput in;
  inputPointerMoved(in, 10, 10, 0);
  inputButton(in, mbLeft, true, 0, 0);
  inputButton(in, mbRight, true, 0, 0);
  // With buttons down this leave is only remembered. Releasing the right button leaves the left
  // one held, so evMouseLeave waits for the left release and follows its evMouseUp.
  inputPointerLeft(in);
  inputPointerMoved(in, -20, 10, 0);  // the window still follows the pointer
  inputButton(in, mbRight, false, 0, 0.1);
  inputButton(in, mbLeft, false, 0, 0.2);
  inputPointerLeft(in);  // the system's own leave after the release
  EXPECT_EQ(eventKinds(inputPump(in, 0.3)),
            (std::vector<EventKind>{evMouseMove, evMouseDown, evMouseDown, evMouseMove, evMouseUp,
                                    evMouseUp, evMouseLeave}));

  // Back inside before the release: no leave at all.
  inputButton(in, mbLeft, true, 0, 1);
  inputPointerMoved(in, 5, 5, 0);
  inputPointerLeft(in);
  // This calls off the remembered leave, so the release below ends the drag with the pointer still
  // inside.
  inputPointerEntered(in);
  inputPointerMoved(in, 6, 6, 0);
  inputButton(in, mbLeft, false, 0, 1.1);
  EXPECT_EQ(countLeaves(inputPump(in, 1.2)), 0u);
}

// The arguments after the scan code are the key's present meaning, whether it is down, and whether
// it repeats. A first press stores its meaning under the scan code; repeats and the release return
// the stored one, and the release forgets it.
TEST(NativeInput, KeysReleaseUnderTheCodeTheyWerePressedWith) {
  NativeInput in;
  // Keypad 1 pressed with Num Lock on, released after it went off.
  EXPECT_EQ(keyForEvent(in, 87, keyKp1, true, false), keyKp1);
  EXPECT_EQ(keyForEvent(in, 87, keyEnd, true, true), keyKp1);
  EXPECT_EQ(keyForEvent(in, 87, keyEnd, false, false), keyKp1);
  // The next press takes the new meaning.
  EXPECT_EQ(keyForEvent(in, 87, keyEnd, true, false), keyEnd);
  EXPECT_EQ(keyForEvent(in, 87, keyKp1, false, false), keyEnd);
  // A release whose press went elsewhere reports what the key means now.
  EXPECT_EQ(keyForEvent(in, 38, keyA, false, false), keyA);
  // Keys are told apart by their scan code.
  EXPECT_EQ(keyForEvent(in, 50, keyShift, true, false), keyShift);
  EXPECT_EQ(keyForEvent(in, 62, keyShift, true, false), keyShift);
  EXPECT_EQ(keyForEvent(in, 50, keyNone, false, false), keyShift);
  // Scan code 62 is still down; releasing 50 removed that Shift alone, although both share
  // keyShift.
  EXPECT_EQ(in.keysDown.size(), 1u);
}

TEST(NativeInput, KeysAndTextCarryOnlyTheirFields) {
  NativeInput in;
  inputPointerMoved(in, 50, 60, 0);
  // Drops the move but keeps the pointer at 50, 60, so the zero x checked below shows that text
  // events do not take the pointer's position.
  inputPump(in, 0);
  inputKey(in, keyA, true, false, modCtrl);
  inputCharacter(in, 1, modCtrl);  // Ctrl+A types a control character
  inputKey(in, keyA, true, true, modCtrl);
  inputKey(in, keyA, false, true, modCtrl);
  inputKey(in, keyNone, true, false, 0);  // a key outside the table still arrives
  inputCharacter(in, 0x1F600, modShift);
  auto events = inputPump(in, 0);
  ASSERT_EQ(eventKinds(events), (std::vector<EventKind>{evKeyDown, evKeyDown, evKeyUp, evKeyDown, evText}));
  InputEvent down;
  down.kind = evKeyDown;
  down.key = keyA;
  down.mods = modCtrl;
  EXPECT_EQ(events[0], down);
  down.repeat = 1;
  EXPECT_EQ(events[1], down);
  EXPECT_EQ(events[2].repeat, 0);  // releases never repeat
  EXPECT_EQ(events[3].key, keyNone);
  EXPECT_EQ(events[4].rune, 0x1F600);
  EXPECT_EQ(events[4].x, 0);
}

TEST(NativeInput, FocusLossReleasesATouchDragFirst) {
  NativeInput in;
  // The finger goes down at 10, 10 and moves 50 px, which starts a drag played as a held left
  // button. Losing the focus must end it with evMouseUp before evFocusLost, and leave the gesture
  // idle.
  gestureDown(in.gesture, 1, 10, 10, 0);
  touchMoved(in.gesture, 1, 60, 10, false, 0.01);
  inputPump(in, 0.01);
  inputPump(in, 0.02);
  inputFocus(in, false, 0.03);
  auto events = inputPump(in, 0.03);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, evMouseUp);
  EXPECT_EQ(events[0].button, mbLeft);
  EXPECT_EQ(events[1].kind, evFocusLost);
  EXPECT_EQ(in.gesture.phase, gpIdle);
}

TEST(NativeInput, DropsCloseAndScale) {
  NativeInput in;
  // A pointer position other than 0, 0 gives the check that drops carry none something to catch.
  inputPointerMoved(in, 5, 5, 0);
  inputPump(in, 0);
  inputFilesDropped(in, {"/a/b.ofx", "/c d/é.qfx", "/e"});
  inputCloseRequested(in);
  inputScaleChanged(in, 1.5);
  auto events = inputPump(in, 0);
  ASSERT_EQ(eventKinds(events),
            (std::vector<EventKind>{evFileDrop, evFileDrop, evFileDrop, evClose, evDpiChanged}));
  EXPECT_EQ(events[1].text, "/c d/é.qfx");
  EXPECT_EQ(events[1].x, 0);  // drops carry no position
  EXPECT_EQ(events[1].y, 0);
  EXPECT_EQ(events[4].scale, 1.5);
  // Close and scale leave state behind besides their events: the request stays recorded, and the
  // gesture gets the new scale too.
  EXPECT_EQ(in.closeRequested, 1);
  EXPECT_EQ(in.gesture.scale, 1.5);
}

}  // namespace
}  // namespace qm::platform
