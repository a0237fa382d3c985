// The Win32 backend's plain rules, tested on every system: the modifier bits
// from the key state, the system cursor of each kind, and which answers of
// the WGL lookup send the loader to the GL library's own exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/gl.h"
#include "platform/input.h"

namespace qm::platform {
namespace {

TEST(ModifiersFromKeys, EachKeyAndBothWindowsKeys) {
  struct Case {
    std::set<std::uint32_t> down;
    std::uint8_t want;
  };
  const Case cases[] = {
      {{}, 0},
      {{0x10}, modShift},
      {{0x11}, modCtrl},
      {{0x12}, modAlt},
      {{0x5B}, modSuper},
      {{0x5C}, modSuper},
      {{0x5B, 0x5C}, modSuper},
      {{0x10, 0x11, 0x12, 0x5C}, modShift | modCtrl | modAlt | modSuper},
      // The left and right keys alone are not what the generic state says.
      {{0xA0, 0xA2, 0xA4}, 0},
      {{0x14, 0x90}, 0},  // Caps Lock and Num Lock are no modifiers
  };
  for (const Case& c : cases) {
    std::uint8_t got = modifiersFromKeys([&](std::uint32_t vk) { return c.down.count(vk) > 0; });
    EXPECT_EQ(int(got), int(c.want)) << "keys down: " << c.down.size();
  }
}

TEST(SystemCursorId, EveryKindHasItsStandardCursor) {
  const std::uint32_t want[kCursorKindCount] = {32512, 32513, 32515, 32649, 32644, 32645,
                                                32646, 32642, 32643, 32514, 0};
  for (int k = 0; k < kCursorKindCount; ++k) {
    EXPECT_EQ(systemCursorId(CursorKind(k)), want[k]) << cursorKindName(CursorKind(k));
  }
  EXPECT_EQ(systemCursorId(CursorKind(200)), 32514u);  // unknown: the hourglass
}

void realFunction() {}
void libraryFunction() {}

TEST(PickWglAnswer, FailureValuesAskTheLibrary) {
  for (std::intptr_t sentinel : {std::intptr_t(0), std::intptr_t(1), std::intptr_t(2), std::intptr_t(3),
                                 std::intptr_t(-1)}) {
    int asked = 0;
    GlFunction got = pickWglAnswer(reinterpret_cast<GlFunction>(sentinel), [&] {
      ++asked;
      return &libraryFunction;
    });
    EXPECT_EQ(got, &libraryFunction) << sentinel;
    EXPECT_EQ(asked, 1) << sentinel;
    // The library's answer is taken as it is, an empty one included.
    EXPECT_EQ(pickWglAnswer(reinterpret_cast<GlFunction>(sentinel), [] { return GlFunction(nullptr); }), nullptr);
  }
  for (std::intptr_t other : {std::intptr_t(4), std::intptr_t(-2)}) {
    EXPECT_EQ(pickWglAnswer(reinterpret_cast<GlFunction>(other), [] { return &libraryFunction; }),
              reinterpret_cast<GlFunction>(other));
  }
  int asked = 0;
  EXPECT_EQ(pickWglAnswer(&realFunction, [&] {
              ++asked;
              return &libraryFunction;
            }),
            &realFunction);
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace qm::platform
