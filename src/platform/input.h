#pragma once
// The platform-neutral vocabulary of user input: what the window layer hands to
// the rest of the program. Nothing here talks to the operating system; the key
// tables of each backend live here too so they can be tested without a display.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

enum EventKind : std::uint8_t {
  evNone = 0,
  evClose = 1,
  evResize = 2,
  evMouseMove = 3,
  evMouseDown = 4,
  evMouseUp = 5,
  evDoubleClick = 6,
  evWheel = 7,
  evKeyDown = 8,
  evKeyUp = 9,
  evText = 10,
  evFocusGained = 11,
  evFocusLost = 12,
  evMouseLeave = 13,
  evFileDrop = 14,
  evDpiChanged = 15,
  evFileOpen = 16,
  evFilePicked = 17,
  evSuspend = 18,
  // 19 is not assigned.
  evScroll = 20,
  evRotate = 21,
};

enum MouseButton : std::uint8_t {
  mbNone = 0,
  mbLeft = 1,
  mbMiddle = 2,
  mbRight = 3,
  mbX1 = 4,
  mbX2 = 5,
};

inline constexpr std::uint8_t modShift = 1;
inline constexpr std::uint8_t modCtrl = 2;
inline constexpr std::uint8_t modAlt = 4;
inline constexpr std::uint8_t modSuper = 8;

// Key codes name physical keys; the typed character comes separately as evText.
enum Key : std::uint8_t {
  keyNone = 0,
  keyA = 1, keyB, keyC, keyD, keyE, keyF, keyG, keyH, keyI, keyJ, keyK, keyL, keyM,
  keyN, keyO, keyP, keyQ, keyR, keyS, keyT, keyU, keyV, keyW, keyX, keyY, keyZ = 26,
  key0 = 27, key1, key2, key3, key4, key5, key6, key7, key8, key9 = 36,
  keyF1 = 37, keyF2, keyF3, keyF4, keyF5, keyF6, keyF7, keyF8, keyF9, keyF10, keyF11,
  keyF12 = 48,
  keyEscape = 49,
  keyEnter = 50,
  keyTab = 51,
  keyBackspace = 52,
  keyDelete = 53,
  keyInsert = 54,
  keyHome = 55,
  keyEnd = 56,
  keyPageUp = 57,
  keyPageDown = 58,
  keyLeft = 59,
  keyRight = 60,
  keyUp = 61,
  keyDown = 62,
  keySpace = 63,
  keyShift = 64,
  keyCtrl = 65,
  keyAlt = 66,
  keySuper = 67,
  keyCapsLock = 68,
  keyPrintScreen = 69,
  keyPause = 70,
  keyMinus = 71,
  keyEqual = 72,
  keyLeftBracket = 73,
  keyRightBracket = 74,
  keyBackslash = 75,
  keySemicolon = 76,
  keyApostrophe = 77,
  keyGrave = 78,
  keyComma = 79,
  keyPeriod = 80,
  keySlash = 81,
  keyKp0 = 82, keyKp1, keyKp2, keyKp3, keyKp4, keyKp5, keyKp6, keyKp7, keyKp8,
  keyKp9 = 91,
  keyKpAdd = 92,
  keyKpSubtract = 93,
  keyKpMultiply = 94,
  keyKpDivide = 95,
  keyKpDecimal = 96,
  keyKpEnter = 97,
};

enum CursorKind : std::uint8_t {
  curArrow = 0,
  curIBeam = 1,
  curCrosshair = 2,
  curHand = 3,
  curSizeWE = 4,
  curSizeNS = 5,
  curSizeAll = 6,
  curSizeNWSE = 7,
  curSizeNESW = 8,
  curWait = 9,
  curNone = 10,
};
inline constexpr int kCursorKindCount = 11;

// One event of the window. Fields a kind does not use stay zero (text empty).
struct InputEvent {
  EventKind kind = evNone;
  double x = 0;
  double y = 0;
  MouseButton button = mbNone;
  double wheelX = 0;
  double wheelY = 0;
  Key key = keyNone;
  std::uint8_t mods = 0;
  std::uint8_t repeat = 0;
  std::int64_t rune = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double scale = 0;
  std::string text;
  std::uint8_t fromTouch = 0;

  bool operator==(const InputEvent&) const = default;
};

using EventList = std::vector<InputEvent>;

// "curArrow" ... "curNone"; empty for any other value.
std::string_view cursorKindName(CursorKind kind);
std::string_view eventKindName(EventKind kind);

// Win32 virtual key to Key. lParam is consulted only for the extended-key flag
// (bit 24) that tells the keypad's Enter from the main one.
Key mapVirtualKey(std::uint32_t virtualKey, std::int64_t lParam);

// The modifier bits from the keyboard's state as Win32 reports it: down(vk)
// is whether the virtual key is down (the high bit of GetKeyState). Shift,
// Ctrl and Alt from the generic keys, Super from either Windows key.
std::uint8_t modifiersFromKeys(const std::function<bool(std::uint32_t virtualKey)>& down);

// The identifier of the system's standard cursor for a kind (IDC_ARROW and
// kin, as LoadCursorW takes it); the hourglass for a value outside the table.
// curNone has none: 0.
std::uint32_t systemCursorId(CursorKind kind);

// GLFW key code to Key (defined by the GLFW window backend, on Linux only). Keypad digits and the keypad point with Num Lock off act
// as the navigation keys printed on them, as the keyboard itself means them.
Key mapGlfwKey(int glfwKey, bool numLockOn);

// Typed text arrives one unit at a time; control characters (up to 31, and
// 127) are dropped because their keys already arrive as key events.
bool isTypedCharacter(char32_t cp);

// The text event for one typed code point, or nothing for a control character
// or a value that is not a Unicode scalar.
std::optional<InputEvent> textEvent(char32_t cp, std::uint8_t mods);

// Joins UTF-16 units into code points for systems that deliver typed text as
// UTF-16 (Win32). At most one high half waits; a new one replaces it.
struct Utf16Joiner {
  std::uint32_t pendingHighSurrogate = 0;
  // The completed code point, or nothing while a half waits or a stray low
  // half is dropped.
  std::optional<char32_t> feed(std::uint16_t unit);
};

}  // namespace qm::platform
