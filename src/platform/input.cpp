/*
 * Translates Win32 key codes, modifier state and cursor kinds into and out of the program's own
 * values, and typed UTF-16 into text events. Typed units are joined into code points by the
 * joiner; a code point then becomes an event only if it passes the typed-character filter. The
 * joiner's waiting half is the only state kept between calls; everything else depends on its
 * arguments alone.
 */
#include "platform/input.h"

namespace qm::platform {

// The enum numbers most letters, digits, F keys and keypad digits implicitly, and mapVirtualKey
// reaches them by subtraction. Adding or removing a key inside one of these runs stops the build
// here instead of shifting the mapping.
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
  // Reached only by a number cast to the enum that matches no enumerator.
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
  // Covers values such as the unassigned 19.
  return "";
}

Key mapVirtualKey(std::uint32_t vk, std::int64_t lParam) {
  // Each of these four ranges is contiguous in both numberings, so one offset serves it: 0x41 is
  // 65, and 65 - 64 gives keyA = 1. Likewise 0x30 gives 48 - 21 = 27 (key0), 0x70 gives 112 - 75 =
  // 37 (keyF1) and 0x60 gives 96 - 14 = 82 (keyKp0).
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
    // The generic, left and right codes fold into one key, so the side pressed is lost here; the
    // same holds for Ctrl, Alt and Super.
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

bool isTypedCharacter(char32_t cp) {
  // Only these controls are dropped; 0x80 to 0x9F pass.
  if (cp <= 31 || cp == 127) return false;
  // Lone surrogate halves are not characters; pairs have to be joined before they get here.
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
    // Zero can mean that nothing waits because a real high half is at least 0xD800.
    if (pendingHighSurrogate == 0) return std::nullopt;
    // The high half carries the upper ten bits above 0x10000, the low half the lower ten. For D83D
    // then DE00: 0x3D * 1024 = 0xF400, plus 0x10000, plus 0x200, gives 0x1F600.
    char32_t cp = (pendingHighSurrogate - 0xD800) * 1024 + 0x10000 + (unit - 0xDC00);
    pendingHighSurrogate = 0;
    return cp;
  }
  return unit;
}

std::uint8_t modifiersFromKeys(const std::function<bool(std::uint32_t virtualKey)>& down) {
  std::uint8_t mods = 0;
  if (down(0x10)) mods |= modShift;
  if (down(0x11)) mods |= modCtrl;
  if (down(0x12)) mods |= modAlt;
  // Win32 has no side-neutral code for this key as it has for the other three, so both are asked.
  if (down(0x5B) || down(0x5C)) mods |= modSuper;
  return mods;
}

std::uint32_t systemCursorId(CursorKind kind) {
  switch (kind) {
    case curArrow: return 32512;
    case curIBeam: return 32513;
    case curCrosshair: return 32515;
    case curHand: return 32649;
    case curSizeWE: return 32644;
    case curSizeNS: return 32645;
    case curSizeAll: return 32646;
    case curSizeNWSE: return 32642;
    case curSizeNESW: return 32643;
    case curNone: return 0;
    // Sharing the default with curWait gives a stray value a visible cursor, not the 0 that stands
    // for none.
    case curWait: default: return 32514;
  }
}

}  // namespace qm::platform
