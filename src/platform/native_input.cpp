/*
 * Turns raw window notifications into InputEvents that collect in NativeInput until inputPump
 * hands them over. The calls work on each other's state: a move stores the position that later
 * button and wheel events carry, and a press stores what the next one is compared with. The count
 * of held buttons decides when the mouse capture changes and whether a leave must wait. Gesture
 * events join the same list, at a pump or when the focus is lost.
 */
#include "platform/native_input.h"

#include <cmath>

namespace qm::platform {

namespace {

InputEvent pointerEvent(EventKind kind, const NativeInput& in, MouseButton button,
                        std::uint8_t mods) {
  InputEvent e;
  e.kind = kind;
  e.x = in.pointerX;
  e.y = in.pointerY;
  e.button = button;
  e.mods = mods;
  return e;
}

InputEvent plainEvent(EventKind kind) {
  InputEvent e;
  e.kind = kind;
  return e;
}

bool makesDoubleClicks(MouseButton b) { return b == mbLeft || b == mbMiddle || b == mbRight; }

void appendAll(EventList& to, EventList from) {
  for (auto& e : from) to.push_back(std::move(e));
}

}  // namespace

void inputPointerMoved(NativeInput& in, double x, double y, std::uint8_t mods) {
  in.pointerX = x;
  in.pointerY = y;
  // Notes that a leave is now owed; without a move since the last one, inputPointerLeft makes no
  // event.
  in.trackingLeave = 1;
  in.events.push_back(pointerEvent(evMouseMove, in, mbNone, mods));
}

// Only the first press takes the capture and only the last release gives it back. Left down, right
// down, left up, right up gives take, none, none, release.
CaptureChange inputButton(NativeInput& in, MouseButton button, bool pressed,
                          std::uint8_t mods, double time) {
  if (!pressed) {
    in.events.push_back(pointerEvent(evMouseUp, in, button, mods));
    // A release without a press (the press went to another window) only
    // releases the capture.
    in.captureCount -= 1;
    // A stray release would leave -1, and the next press would then not find 0 and would not take
    // the capture.
    if (in.captureCount <= 0) {
      in.captureCount = 0;
      // Sends the leave held back during the drag, after the evMouseUp; the count is already 0, so
      // inputPointerLeft does not put it off again.
      if (in.leaveAfterRelease) {
        in.leaveAfterRelease = false;
        inputPointerLeft(in);
      }
      return CaptureChange::release;
    }
    return CaptureChange::none;
  }
  CaptureChange change = in.captureCount == 0 ? CaptureChange::take : CaptureChange::none;
  in.captureCount += 1;
  in.events.push_back(pointerEvent(evMouseDown, in, button, mods));
  const double dx = in.pointerX - in.clickX, dy = in.pointerY - in.clickY;
  // The rectangle is centred on the first press, so a width of 4 allows 2 to either side. Without
  // one the distance counts: 3 across and 2 down is about 3.6 and near, 3 and 3 is about 4.2 and
  // not.
  const bool near = in.doubleClickWidth > 0 || in.doubleClickHeight > 0
                        ? std::abs(dx) <= in.doubleClickWidth / 2 && std::abs(dy) <= in.doubleClickHeight / 2
                        : std::hypot(dx, dy) <= kDoubleClickDistance;
  bool isDouble = makesDoubleClicks(button) && in.clickButton == button &&
                  time - in.clickTime <= in.doubleClickTime && near;
  if (isDouble) {
    in.events.push_back(pointerEvent(evDoubleClick, in, button, mods));
    in.clickButton = mbNone;  // a third press is a single click again
  } else {
    // A side button is stored too, so left, mbX1, left makes no double click.
    in.clickButton = button;
    in.clickTime = time;
    in.clickX = in.pointerX;
    in.clickY = in.pointerY;
  }
  return change;
}

// A diagonal turn makes two events, the vertical one first; an axis at 0 makes none.
void inputWheel(NativeInput& in, double stepsX, double stepsY, std::uint8_t mods) {
  if (stepsY != 0) {
    InputEvent e = pointerEvent(evWheel, in, mbNone, mods);
    e.wheelY = stepsY;
    in.events.push_back(e);
  }
  if (stepsX != 0) {
    InputEvent e = pointerEvent(evWheel, in, mbNone, mods);
    e.wheelX = stepsX;
    in.events.push_back(e);
  }
}

void inputKey(NativeInput& in, Key key, bool pressed, bool repeat, std::uint8_t mods) {
  InputEvent e = plainEvent(pressed ? evKeyDown : evKeyUp);
  e.key = key;
  e.mods = mods;
  e.repeat = pressed && repeat ? 1 : 0;
  in.events.push_back(e);
}

// The code given at the press is kept under the scan code until the release. A release whose press
// was not seen uses the present mapping.
Key keyForEvent(NativeInput& in, int scanCode, Key mapped, bool pressed, bool repeat) {
  auto it = in.keysDown.find(scanCode);
  if (!pressed) {
    if (it == in.keysDown.end()) return mapped;
    Key k = it->second;
    in.keysDown.erase(it);
    return k;
  }
  // A repeat without a stored press is stored like a press.
  if (repeat && it != in.keysDown.end()) return it->second;
  in.keysDown[scanCode] = mapped;
  return mapped;
}

void inputCharacter(NativeInput& in, char32_t cp, std::uint8_t mods) {
  // No event is made when textEvent returns nothing.
  if (auto e = textEvent(cp, mods)) in.events.push_back(*e);
}

void inputResized(NativeInput& in, std::int64_t width, std::int64_t height) {
  if (width == in.clientWidth && height == in.clientHeight) return;
  in.clientWidth = width;
  in.clientHeight = height;
  InputEvent e = plainEvent(evResize);
  e.width = width;
  e.height = height;
  in.events.push_back(e);
}

void inputMinimized(NativeInput& in, bool minimized, std::int64_t width, std::int64_t height) {
  in.minimized = minimized;
  // The main loop sleeps while the size is below 2 x 2, so a minimised window
  // must say 0 x 0 even where the system keeps the old size.
  if (minimized) {
    inputResized(in, 0, 0);
  } else {
    inputResized(in, width, height);
  }
}

void inputFocus(NativeInput& in, bool gained, double time) {
  if (gained) {
    in.events.push_back(plainEvent(evFocusGained));
    return;
  }
  // Fingers on a window that lost the focus will never lift there.
  cancelGesture(in.gesture);
  // The tick comes before evFocusLost, so what the cancelled gesture still reports is ahead of it
  // in the list.
  appendAll(in.events, gestureTick(in.gesture, time));
  in.events.push_back(plainEvent(evFocusLost));
}

// Coming back during a drag withdraws the leave that was waiting for the release.
void inputPointerEntered(NativeInput& in) { in.leaveAfterRelease = false; }

void inputPointerLeft(NativeInput& in) {
  if (!in.trackingLeave) return;
  if (in.captureCount > 0) {
    in.leaveAfterRelease = true;
    return;
  }
  in.trackingLeave = 0;
  in.events.push_back(plainEvent(evMouseLeave));
}

void inputCloseRequested(NativeInput& in) {
  in.closeRequested = 1;
  in.events.push_back(plainEvent(evClose));
}

void inputFilesDropped(NativeInput& in, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    InputEvent e = plainEvent(evFileDrop);
    e.text = path;
    in.events.push_back(std::move(e));
  }
}

void inputScaleChanged(NativeInput& in, double scale) {
  in.scale = scale;
  InputEvent e = plainEvent(evDpiChanged);
  e.scale = scale;
  in.events.push_back(e);
}

EventList inputPump(NativeInput& in, double time) {
  // Set before the gesture is stepped, so a change from inputScaleChanged takes effect in this
  // pump.
  in.gesture.scale = in.scale;
  replayLastMove(in.gesture, time);
  appendAll(in.events, gestureTick(in.gesture, time));
  EventList out = std::move(in.events);
  // A moved-from list is not guaranteed to be empty.
  in.events.clear();
  return out;
}

}  // namespace qm::platform
