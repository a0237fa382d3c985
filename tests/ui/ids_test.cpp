/*
 * Checks how widget identities are derived and how per-widget state is kept under them. An
 * identity is a label hashed and mixed into a seed, which is the root seed at top level and the
 * innermost pushed scope's identity otherwise. Pushing and popping scopes therefore changes what
 * the same label yields, and the state functions use the resulting identity as their key. The
 * tests call these functions on a harness context, running frames only where behaviour across a
 * frame boundary matters or a view is needed.
 */
#include "ui/ids.h"

#include <gtest/gtest.h>

#include "ui/support/ui_harness.h"
#include "ui/farmhash.h"

namespace qm::ui {
namespace {

using testing::Harness;

// The finishing steps written out as shifts and adds, the way the mix is
// usually stated, to check the multiplications stand for them.
Id mixByShifts(Id seed, std::string_view label) {
  Id h = seed + farmHash64(label);
  // Each left shift and add is one multiplication modulo 2^64: by 1025 here, then by 9 and by
  // 32769 below.
  h += h << 10;
  h ^= h >> 6;
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

TEST(Identity, MixIsTheOneAtATimeFinishOverTheLabelHash) {
  // The all-ones seed makes the first addition wrap, which is well defined for unsigned values.
  const Id seeds[] = {0, 1, kRootSeed, 0xffffffffffffffffULL, 0x8000000000000000ULL};
  const char* labels[] = {"", "OK", "Button: Save", "scrollcontent",
                          "a label of more than sixty-four bytes, so the block loop of the hash runs"};
  for (Id seed : seeds)
    for (const char* label : labels) EXPECT_EQ(mixId(seed, label), mixByShifts(seed, label)) << label;
}

TEST(Identity, EmptyLabelAtTopLevel) {
  Harness h;
  // seed 0x9e3779b9 plus the empty hash 0x9ae16a3b2f90404f, then the finish.
  EXPECT_EQ(widgetId(*h.ctx, ""), mixByShifts(0x9e3779b9, ""));
  EXPECT_EQ(farmHash64(""), 0x9ae16a3b2f90404fULL);
}

TEST(Identity, ScopesSeparateEqualLabels) {
  Harness h;
  UiContext& ctx = *h.ctx;
  const Id top = widgetId(ctx, "Delete");
  pushId(ctx, "dialog");
  const Id inner = widgetId(ctx, "Delete");
  EXPECT_NE(top, inner);
  // A scope's own identity is the seed for the labels inside it, so nesting chains the mixes.
  EXPECT_EQ(inner, mixId(mixId(kRootSeed, "dialog"), "Delete"));
  pushId(ctx, "other");
  EXPECT_NE(widgetId(ctx, "Delete"), inner);
  popId(ctx);
  EXPECT_EQ(widgetId(ctx, "Delete"), inner);
  popId(ctx);
  EXPECT_EQ(widgetId(ctx, "Delete"), top);
  popId(ctx);  // popping an empty stack is harmless
  EXPECT_EQ(widgetId(ctx, "Delete"), top);
}

TEST(Identity, IndexedIdIsTheLabelWithNumberSignAndDigits) {
  Harness h;
  UiContext& ctx = *h.ctx;
  EXPECT_EQ(indexedId(ctx, "row", 3), widgetId(ctx, "row#3"));
  EXPECT_EQ(indexedId(ctx, "row", 0), widgetId(ctx, "row#0"));
  EXPECT_EQ(indexedId(ctx, "row", 1234567890123ULL), widgetId(ctx, "row#1234567890123"));
  EXPECT_NE(indexedId(ctx, "row", 3), indexedId(ctx, "row", 30));
}

TEST(Identity, BeginFrameEmptiesTheScopeStack) {
  Harness h;
  Id inFrame = 0;
  h.frame([&](UiContext& ctx) {
    pushId(ctx, "left open");
    inFrame = widgetId(ctx, "x");
  });
  // No scope is pushed here, so "x" mixes with the root seed; had "left open" survived, both
  // identities would be equal.
  h.frame([&](UiContext& ctx) { EXPECT_NE(widgetId(ctx, "x"), inFrame); });
}

TEST(Identity, PopAndPushScopesRestoreTheStack) {
  Harness h;
  UiContext& ctx = *h.ctx;
  pushId(ctx, "a");
  pushId(ctx, "b");
  const std::vector<Id> before = ctx.idStack;
  // Asking for more scopes than are open takes just the two there are.
  std::vector<Id> taken = popIdScopes(ctx, 5);
  EXPECT_EQ(taken, before);  // bottom first
  EXPECT_TRUE(ctx.idStack.empty());
  pushIdScopes(ctx, taken);
  EXPECT_EQ(ctx.idStack, before);

  pushId(ctx, "c");
  std::vector<Id> top = popIdScopes(ctx, 1);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(ctx.idStack, before);
}

TEST(WidgetStates, KeptUnderTheirIdentityAcrossFrames) {
  Harness h;
  const Id id = widgetId(*h.ctx, "list");
  scrollState(*h.ctx, id)->offset = 42;
  // These frames draw no list, so the offset has to survive without its widget asking for it.
  h.frames(3, nullptr);
  EXPECT_EQ(scrollState(*h.ctx, id)->offset, 42);
  EXPECT_EQ(scrollState(*h.ctx, id), scrollState(*h.ctx, id));
}

TEST(WidgetStates, AskingForAnotherKindReplacesTheState) {
  Harness h;
  UiContext& ctx = *h.ctx;
  const Id id = 77;
  auto popup = popupState(ctx, id);
  popup->contentHeight = 120;
  popup->hasClipboardText = true;
  auto scroll = scrollState(ctx, id);
  EXPECT_EQ(scroll->offset, 0);
  EXPECT_EQ(scroll->contentHeight, 0);
  // The caller's reference to the old state stays valid.
  EXPECT_EQ(popup->contentHeight, 120);
  auto again = popupState(ctx, id);
  // The old state is still held by popup, so its address cannot be reused and differing pointers
  // prove a new object.
  EXPECT_NE(again, popup);
  EXPECT_EQ(again->contentHeight, 0);
  EXPECT_FALSE(again->hasClipboardText);

  auto edit = textEditState(ctx, id);
  EXPECT_TRUE(edit->buffer.empty());
  auto win = windowState(ctx, id);
  EXPECT_FALSE(win->open);
  // Five requests of four kinds under identity 77 leave one entry, since each replaced the last.
  EXPECT_EQ(ctx.states.size(), 1u);
}

TEST(WidgetStates, KeepWindowOnScreenClampsIntoTheView) {
  Harness h(800, 600);
  h.frame(nullptr);
  struct Case {
    Rect in;
    bool enabled;
    Rect want;
  };
  const Case cases[] = {
      {{700, 550, 200, 100}, true, {600, 500, 200, 100}},
      {{-30, -5, 200, 100}, true, {0, 0, 200, 100}},
      {{10, 20, 900, 700}, true, {0, 0, 900, 700}},  // larger than the view: top-left
      {{700, 550, 200, 100}, false, {700, 550, 200, 100}},
  };
  // In the first case x becomes 800 - 200 = 600 and y 600 - 100 = 500; for the oversized window
  // 800 - 900 is negative, so the lower bound 0 wins.
  for (const auto& c : cases) {
    WindowState w;
    w.rect = c.in;
    keepWindowOnScreen(*h.ctx, w, c.enabled);
    EXPECT_EQ(w.rect, c.want) << c.in.x << "," << c.in.y;
  }
}

}  // namespace
}  // namespace qm::ui
