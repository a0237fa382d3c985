#pragma once
// The rules that turn the window system's raw input into InputEvents, kept apart
// from the system calls so they are tested without a display. The backend calls
// one function per raw notification, in the order the system delivers them,
// passing the modifier keys as they are at that moment and the time of the
// gesture clock.
//
// What the rules add over the raw input:
//  - every pointer event carries a position; notifications without one (buttons,
//    wheel) take the last pointer position;
//  - a second press of the same left, middle or right button within 0.5 s and
//    4 px (on Windows: the user's double-click time and rectangle) is followed
//    by evDoubleClick, and the press after that starts afresh;
//  - mouse buttons held inside the window are counted (mouse capture);
//  - a resize to the size already known makes no event; a minimised window
//    reports 0 x 0 and its real size again on restore;
//  - each stay of the pointer in the window ends with exactly one evMouseLeave;
//    while buttons are held (a drag) the leave waits for the last release, as
//    the window still owns the pointer until then;
//  - losing the focus cancels a touch gesture first;
//  - a key is released, and repeats, under the code it was pressed with, even
//    when Num Lock changed what the key means in between.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/gesture.h"
#include "platform/input.h"

namespace qm::platform {

inline constexpr double kDoubleClickTime = 0.5;
inline constexpr double kDoubleClickDistance = 4;

struct NativeInput {
  std::int64_t clientWidth = 0;
  std::int64_t clientHeight = 0;
  bool minimized = false;
  std::uint8_t closeRequested = 0;
  double scale = 1;
  double pointerX = 0, pointerY = 0;
  std::int64_t captureCount = 0;
  std::uint8_t trackingLeave = 0;
  bool leaveAfterRelease = false;  // the pointer left during a drag
  // The press that may become the first half of a double click.
  MouseButton clickButton = mbNone;
  double clickTime = 0;
  double clickX = 0, clickY = 0;
  // The system's rule where it has one: the longest time between the presses
  // and the rectangle centred on the first one that the second must fall in
  // (0 x 0: within kDoubleClickDistance).
  double doubleClickTime = kDoubleClickTime;
  double doubleClickWidth = 0, doubleClickHeight = 0;
  std::map<int, Key> keysDown;  // system scan code -> code given at the press
  GestureState gesture = initGestureState(1);
  EventList events;  // made since the last pump, in order
};

// What the caller must do with the system's mouse capture after a button.
enum class CaptureChange { none, take, release };

void inputPointerMoved(NativeInput& in, double x, double y, std::uint8_t mods);
CaptureChange inputButton(NativeInput& in, MouseButton button, bool pressed,
                          std::uint8_t mods, double time);
// Wheel notches as the system counts them: y positive away from the user, x
// positive to the right. Each axis makes its own event.
void inputWheel(NativeInput& in, double stepsX, double stepsY, std::uint8_t mods);
void inputKey(NativeInput& in, Key key, bool pressed, bool repeat, std::uint8_t mods);
// The code to report for a key event of the physical key `scanCode`, given the
// code the key maps to now.
Key keyForEvent(NativeInput& in, int scanCode, Key mapped, bool pressed, bool repeat);
void inputCharacter(NativeInput& in, char32_t cp, std::uint8_t mods);
void inputResized(NativeInput& in, std::int64_t width, std::int64_t height);
// width and height are the client size when restoring.
void inputMinimized(NativeInput& in, bool minimized, std::int64_t width, std::int64_t height);
void inputFocus(NativeInput& in, bool gained, double time);
void inputPointerEntered(NativeInput& in);
void inputPointerLeft(NativeInput& in);
void inputCloseRequested(NativeInput& in);
void inputFilesDropped(NativeInput& in, const std::vector<std::string>& paths);
void inputScaleChanged(NativeInput& in, double scale);

// Once per frame, after the system's queue is drained: steps the gesture machine
// and hands over every event made since the previous pump.
EventList inputPump(NativeInput& in, double time);

}  // namespace qm::platform
