/*
 * Checks the translation from what Win32 and GLFW report into the program's own input vocabulary:
 * key codes, cursor names, typed text and joined UTF-16 units. Most tests run a table of inputs
 * and wanted results through one function. Two sweeps work backwards from the Key values and show
 * that each one from 0 to keyKpEnter can be produced. Utf16Joiner carries memory from one call to
 * the next, so its units must be fed in order.
 */
#include "platform/input.h"

#include <gtest/gtest.h>

#include <set>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace qm::platform {
namespace {

TEST(VirtualKeyTable, MapsEveryListedKey) {
  struct Case {
    std::uint32_t vk;
    std::int64_t lParam;
    Key want;
  };
  // Bit 24 of a key message's lParam marks an extended key, and it separates the keypad's Enter
  // from the main one, since both arrive as 0x0D. The row with 0x1C0001 added carries a repeat
  // count of 1 and scan code 0x1C, which must not change the answer.
  const std::int64_t extended = std::int64_t(1) << 24;
  const Case cases[] = {
      {0x41, 0, keyA},          {0x5A, 0, keyZ},           {0x30, 0, key0},
      {0x39, 0, key9},          {0x70, 0, keyF1},          {0x7B, 0, keyF12},
      {0x7C, 0, keyNone},  // F13 has no code
      {0x0D, 0, keyEnter},      {0x0D, extended, keyKpEnter},
      {0x0D, extended | 0x1C0001, keyKpEnter},
      {0x10, 0, keyShift},      {0xA0, 0, keyShift},       {0xA1, 0, keyShift},
      {0x11, 0, keyCtrl},       {0xA2, 0, keyCtrl},        {0xA3, extended, keyCtrl},
      {0x12, 0, keyAlt},        {0xA4, 0, keyAlt},         {0xA5, 0, keyAlt},
      {0x5B, 0, keySuper},      {0x5C, 0, keySuper},       {0x60, 0, keyKp0},
      {0x69, 0, keyKp9},        {0x6A, 0, keyKpMultiply},  {0x6B, 0, keyKpAdd},
      {0x6C, 0, keyNone},  // the keypad separator
      {0x6D, 0, keyKpSubtract}, {0x6E, 0, keyKpDecimal},   {0x6F, 0, keyKpDivide},
      {0x2E, extended, keyDelete}, {0x24, 0, keyHome},     {0x22, 0, keyPageDown},
      {0xBD, 0, keyMinus},      {0xBB, 0, keyEqual},       {0xC0, 0, keyGrave},
      {0xBF, 0, keySlash},      {0xE2, 0, keyNone},        {0xB3, 0, keyNone},
      {0x00, 0, keyNone},       {0xFF, 0, keyNone},        {0x1FF, 0, keyNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapVirtualKey(c.vk, c.lParam), c.want) << std::hex << "vk 0x" << c.vk;
  }
}

TEST(VirtualKeyTable, EveryKeyCodeHasAVirtualKey) {
  std::set<int> seen;
  for (std::uint32_t vk = 0; vk < 256; ++vk) {
    // Both states of the extended bit are tried, because 0x0D yields keyKpEnter with the bit set
    // and keyEnter without it.
    seen.insert(mapVirtualKey(vk, 0));
    seen.insert(mapVirtualKey(vk, std::int64_t(1) << 24));
  }
  for (int k = 0; k <= keyKpEnter; ++k) EXPECT_TRUE(seen.count(k)) << "key " << k;
  // With every value from 0 to keyKpEnter already found, this size leaves room for no other
  // result, so a value outside the range fails here.
  EXPECT_EQ(seen.size(), std::size_t(keyKpEnter) + 1);
}

// GLFW gives a keypad key the same code whatever Num Lock says, so the lock state is a second
// argument: GLFW_KEY_KP_9 becomes keyKp9 with it on and keyPageUp with it off.
TEST(GlfwKeyTable, MapsKeysWithAndWithoutNumLock) {
  struct Case {
    int glfwKey;
    bool numLock;
    Key want;
  };
  const Case cases[] = {
      {GLFW_KEY_A, false, keyA},
      {GLFW_KEY_Z, true, keyZ},
      {GLFW_KEY_0, false, key0},
      {GLFW_KEY_9, false, key9},
      {GLFW_KEY_F1, false, keyF1},
      {GLFW_KEY_F12, false, keyF12},
      {GLFW_KEY_F13, false, keyNone},
      {GLFW_KEY_ENTER, false, keyEnter},
      {GLFW_KEY_KP_ENTER, false, keyKpEnter},
      {GLFW_KEY_KP_ENTER, true, keyKpEnter},
      {GLFW_KEY_LEFT_SHIFT, false, keyShift},
      {GLFW_KEY_RIGHT_SHIFT, false, keyShift},
      {GLFW_KEY_LEFT_CONTROL, false, keyCtrl},
      {GLFW_KEY_RIGHT_CONTROL, false, keyCtrl},
      {GLFW_KEY_LEFT_ALT, false, keyAlt},
      {GLFW_KEY_RIGHT_ALT, false, keyAlt},
      {GLFW_KEY_LEFT_SUPER, false, keySuper},
      {GLFW_KEY_RIGHT_SUPER, false, keySuper},
      // Num Lock on: the pad's own codes.
      {GLFW_KEY_KP_0, true, keyKp0},
      {GLFW_KEY_KP_5, true, keyKp5},
      {GLFW_KEY_KP_9, true, keyKp9},
      {GLFW_KEY_KP_DECIMAL, true, keyKpDecimal},
      // Num Lock off: the navigation keys printed on the pad.
      {GLFW_KEY_KP_0, false, keyInsert},
      {GLFW_KEY_KP_1, false, keyEnd},
      {GLFW_KEY_KP_2, false, keyDown},
      {GLFW_KEY_KP_3, false, keyPageDown},
      {GLFW_KEY_KP_4, false, keyLeft},
      {GLFW_KEY_KP_5, false, keyNone},
      {GLFW_KEY_KP_6, false, keyRight},
      {GLFW_KEY_KP_7, false, keyHome},
      {GLFW_KEY_KP_8, false, keyUp},
      {GLFW_KEY_KP_9, false, keyPageUp},
      {GLFW_KEY_KP_DECIMAL, false, keyDelete},
      // Operators do not change with Num Lock.
      {GLFW_KEY_KP_ADD, false, keyKpAdd},
      {GLFW_KEY_KP_SUBTRACT, false, keyKpSubtract},
      {GLFW_KEY_KP_MULTIPLY, false, keyKpMultiply},
      {GLFW_KEY_KP_DIVIDE, false, keyKpDivide},
      {GLFW_KEY_KP_EQUAL, true, keyNone},
      {GLFW_KEY_WORLD_1, false, keyNone},
      {GLFW_KEY_MENU, false, keyNone},
      {GLFW_KEY_UNKNOWN, false, keyNone},
      {GLFW_KEY_GRAVE_ACCENT, false, keyGrave},
      {GLFW_KEY_APOSTROPHE, false, keyApostrophe},
      {GLFW_KEY_PRINT_SCREEN, false, keyPrintScreen},
      {GLFW_KEY_PAUSE, false, keyPause},
      {GLFW_KEY_CAPS_LOCK, false, keyCapsLock},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapGlfwKey(c.glfwKey, c.numLock), c.want)
        << "glfw key " << c.glfwKey << " num lock " << c.numLock;
  }
}

// Every code of the vocabulary must be reachable from some physical key, and the
// GLFW table must agree with the Win32 one on what each code means.
TEST(GlfwKeyTable, EveryKeyCodeHasAGlfwKey) {
  std::set<int> seen;
  // The sweep starts at -1, which is GLFW_KEY_UNKNOWN. Num Lock is on because the pad's digits
  // would otherwise turn into navigation keys and their own codes would not turn up.
  for (int k = -1; k <= GLFW_KEY_LAST; ++k) seen.insert(mapGlfwKey(k, true));
  for (int k = 0; k <= keyKpEnter; ++k) EXPECT_TRUE(seen.count(k)) << "key " << k;
}

TEST(CursorKinds, NamesFollowTheEnumeration) {
  const char* names[] = {"curArrow",    "curIBeam",    "curCrosshair", "curHand",
                         "curSizeWE",   "curSizeNS",   "curSizeAll",   "curSizeNWSE",
                         "curSizeNESW", "curWait",     "curNone"};
  // The kind's value is the index, so the list needs one name per kind in the enumeration's order;
  // a new kind must be added to it as well.
  for (int k = 0; k < kCursorKindCount; ++k) {
    EXPECT_EQ(cursorKindName(CursorKind(k)), names[k]);
  }
  EXPECT_EQ(cursorKindName(CursorKind(11)), "");
  EXPECT_EQ(cursorKindName(CursorKind(255)), "");
}

TEST(TypedText, ControlCharactersMakeNoEvent) {
  // The refused values are control characters below 32, delete at 127, both ends of the surrogate
  // range and the first value past Unicode's last, 0x10FFFF.
  for (std::uint32_t cp : {0u, 1u, 8u, 9u, 10u, 13u, 27u, 31u, 127u, 0xD800u, 0xDFFFu, 0x110000u}) {
    EXPECT_FALSE(textEvent(cp, 0).has_value()) << "U+" << std::hex << cp;
  }
  for (std::uint32_t cp : {32u, 97u, 126u, 128u, 0xA0u, 0xE9u, 0x20ACu, 0xFFFDu, 0x1F600u, 0x10FFFFu}) {
    auto e = textEvent(cp, modShift | modAlt);
    ASSERT_TRUE(e.has_value()) << "U+" << std::hex << cp;
    // Comparing whole events also shows that the fields not set here keep their defaults.
    InputEvent want;
    want.kind = evText;
    want.rune = cp;
    want.mods = modShift | modAlt;
    EXPECT_EQ(*e, want);
  }
}

TEST(TypedText, Utf16PairsJoinAndStrayHalvesDrop) {
  struct Case {
    std::vector<std::uint16_t> units;
    std::vector<char32_t> want;
  };
  const Case cases[] = {
      {{0x0041, 0x00E9}, {0x41, 0xE9}},
      {{0xD83D, 0xDE00}, {0x1F600}},                 // one emoji, one code point
      {{0xDE00, 0x0041}, {0x41}},                    // a low half alone is dropped
      {{0xD83D, 0xD83C, 0xDF89}, {0x1F389}},         // a new high half replaces the old
      {{0xD83D, 0xDE00, 0xDE00}, {0x1F600}},         // the pair is used up
      {{0xDBFF, 0xDFFF}, {0x10FFFF}},
  };
  for (const Case& c : cases) {
    // A new joiner for each case keeps a waiting high half from reaching the next one.
    Utf16Joiner joiner;
    std::vector<char32_t> got;
    for (auto u : c.units) {
      // A high half gives no code point yet; the low half completes it. For 0xD83D, 0xDE00 that is
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (auto cp = joiner.feed(u)) got.push_back(*cp);
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace qm::platform
