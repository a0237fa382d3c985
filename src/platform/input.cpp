#include "platform/input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace qm::platform {

static_assert(keyZ == 26 && key9 == 36 && keyF12 == 48 && keyKp9 == 91);
static_assert(keyB == 2 && key1 == 28 && keyF2 == 38 && keyKp1 == 83);

std::string_view cursorKindName(CursorKind kind) {
  switch (kind) {
    case curArrow: return "curArrow";
    case curIBeam: return "curIBeam";
    case curCrosshair: return "curCrosshair";
    case curHand: return "curHand";
    case curSizeWE: return "curSizeWE";
    case curSizeNS: return "curSizeNS";
    case curSizeAll: return "curSizeAll";
    case curSizeNWSE: return "curSizeNWSE";
    case curSizeNESW: return "curSizeNESW";
    case curWait: return "curWait";
    case curNone: return "curNone";
  }
  return "";
}

std::string_view eventKindName(EventKind kind) {
  switch (kind) {
    case evNone: return "evNone";
    case evClose: return "evClose";
    case evResize: return "evResize";
    case evMouseMove: return "evMouseMove";
    case evMouseDown: return "evMouseDown";
    case evMouseUp: return "evMouseUp";
    case evDoubleClick: return "evDoubleClick";
    case evWheel: return "evWheel";
    case evKeyDown: return "evKeyDown";
    case evKeyUp: return "evKeyUp";
    case evText: return "evText";
    case evFocusGained: return "evFocusGained";
    case evFocusLost: return "evFocusLost";
    case evMouseLeave: return "evMouseLeave";
    case evFileDrop: return "evFileDrop";
    case evDpiChanged: return "evDpiChanged";
    case evFileOpen: return "evFileOpen";
    case evFilePicked: return "evFilePicked";
    case evSuspend: return "evSuspend";
    case evScroll: return "evScroll";
    case evRotate: return "evRotate";
  }
  return "";
}

Key mapVirtualKey(std::uint32_t vk, std::int64_t lParam) {
  if (vk >= 0x41 && vk <= 0x5A) return Key(vk - 64);
  if (vk >= 0x30 && vk <= 0x39) return Key(vk - 21);
  if (vk >= 0x70 && vk <= 0x7B) return Key(vk - 75);
  if (vk >= 0x60 && vk <= 0x69) return Key(vk - 14);
  switch (vk) {
    case 0x1B: return keyEscape;
    case 0x0D: return (lParam >> 24) & 1 ? keyKpEnter : keyEnter;
    case 0x09: return keyTab;
    case 0x08: return keyBackspace;
    case 0x2E: return keyDelete;
    case 0x2D: return keyInsert;
    case 0x24: return keyHome;
    case 0x23: return keyEnd;
    case 0x21: return keyPageUp;
    case 0x22: return keyPageDown;
    case 0x25: return keyLeft;
    case 0x27: return keyRight;
    case 0x26: return keyUp;
    case 0x28: return keyDown;
    case 0x20: return keySpace;
    case 0x10: case 0xA0: case 0xA1: return keyShift;
    case 0x11: case 0xA2: case 0xA3: return keyCtrl;
    case 0x12: case 0xA4: case 0xA5: return keyAlt;
    case 0x5B: case 0x5C: return keySuper;
    case 0x14: return keyCapsLock;
    case 0x2C: return keyPrintScreen;
    case 0x13: return keyPause;
    case 0xBD: return keyMinus;
    case 0xBB: return keyEqual;
    case 0xDB: return keyLeftBracket;
    case 0xDD: return keyRightBracket;
    case 0xDC: return keyBackslash;
    case 0xBA: return keySemicolon;
    case 0xDE: return keyApostrophe;
    case 0xC0: return keyGrave;
    case 0xBC: return keyComma;
    case 0xBE: return keyPeriod;
    case 0xBF: return keySlash;
    case 0x6B: return keyKpAdd;
    case 0x6D: return keyKpSubtract;
    case 0x6A: return keyKpMultiply;
    case 0x6F: return keyKpDivide;
    case 0x6E: return keyKpDecimal;
    default: return keyNone;
  }
}

Key mapGlfwKey(int k, bool numLockOn) {
  if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return Key(keyA + (k - GLFW_KEY_A));
  if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return Key(key0 + (k - GLFW_KEY_0));
  if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F12) return Key(keyF1 + (k - GLFW_KEY_F1));
  if (!numLockOn) {
    // The keypad's second meaning; its 5 has none and names no key.
    switch (k) {
      case GLFW_KEY_KP_0: return keyInsert;
      case GLFW_KEY_KP_1: return keyEnd;
      case GLFW_KEY_KP_2: return keyDown;
      case GLFW_KEY_KP_3: return keyPageDown;
      case GLFW_KEY_KP_4: return keyLeft;
      case GLFW_KEY_KP_5: return keyNone;
      case GLFW_KEY_KP_6: return keyRight;
      case GLFW_KEY_KP_7: return keyHome;
      case GLFW_KEY_KP_8: return keyUp;
      case GLFW_KEY_KP_9: return keyPageUp;
      case GLFW_KEY_KP_DECIMAL: return keyDelete;
      default: break;
    }
  }
  if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) return Key(keyKp0 + (k - GLFW_KEY_KP_0));
  switch (k) {
    case GLFW_KEY_ESCAPE: return keyEscape;
    case GLFW_KEY_ENTER: return keyEnter;
    case GLFW_KEY_TAB: return keyTab;
    case GLFW_KEY_BACKSPACE: return keyBackspace;
    case GLFW_KEY_DELETE: return keyDelete;
    case GLFW_KEY_INSERT: return keyInsert;
    case GLFW_KEY_HOME: return keyHome;
    case GLFW_KEY_END: return keyEnd;
    case GLFW_KEY_PAGE_UP: return keyPageUp;
    case GLFW_KEY_PAGE_DOWN: return keyPageDown;
    case GLFW_KEY_LEFT: return keyLeft;
    case GLFW_KEY_RIGHT: return keyRight;
    case GLFW_KEY_UP: return keyUp;
    case GLFW_KEY_DOWN: return keyDown;
    case GLFW_KEY_SPACE: return keySpace;
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT: return keyShift;
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL: return keyCtrl;
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT: return keyAlt;
    case GLFW_KEY_LEFT_SUPER: case GLFW_KEY_RIGHT_SUPER: return keySuper;
    case GLFW_KEY_CAPS_LOCK: return keyCapsLock;
    case GLFW_KEY_PRINT_SCREEN: return keyPrintScreen;
    case GLFW_KEY_PAUSE: return keyPause;
    case GLFW_KEY_MINUS: return keyMinus;
    case GLFW_KEY_EQUAL: return keyEqual;
    case GLFW_KEY_LEFT_BRACKET: return keyLeftBracket;
    case GLFW_KEY_RIGHT_BRACKET: return keyRightBracket;
    case GLFW_KEY_BACKSLASH: return keyBackslash;
    case GLFW_KEY_SEMICOLON: return keySemicolon;
    case GLFW_KEY_APOSTROPHE: return keyApostrophe;
    case GLFW_KEY_GRAVE_ACCENT: return keyGrave;
    case GLFW_KEY_COMMA: return keyComma;
    case GLFW_KEY_PERIOD: return keyPeriod;
    case GLFW_KEY_SLASH: return keySlash;
    case GLFW_KEY_KP_ADD: return keyKpAdd;
    case GLFW_KEY_KP_SUBTRACT: return keyKpSubtract;
    case GLFW_KEY_KP_MULTIPLY: return keyKpMultiply;
    case GLFW_KEY_KP_DIVIDE: return keyKpDivide;
    case GLFW_KEY_KP_DECIMAL: return keyKpDecimal;
    case GLFW_KEY_KP_ENTER: return keyKpEnter;
    default: return keyNone;
  }
}

bool isTypedCharacter(char32_t cp) {
  if (cp <= 31 || cp == 127) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp <= 0x10FFFF;
}

std::optional<InputEvent> textEvent(char32_t cp, std::uint8_t mods) {
  if (!isTypedCharacter(cp)) return std::nullopt;
  InputEvent e;
  e.kind = evText;
  e.rune = static_cast<std::int64_t>(cp);
  e.mods = mods;
  return e;
}

std::optional<char32_t> Utf16Joiner::feed(std::uint16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pendingHighSurrogate = unit;
    return std::nullopt;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (pendingHighSurrogate == 0) return std::nullopt;
    char32_t cp = (pendingHighSurrogate - 0xD800) * 1024 + 0x10000 + (unit - 0xDC00);
    pendingHighSurrogate = 0;
    return cp;
  }
  return unit;
}

}  // namespace qm::platform
