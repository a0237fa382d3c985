// Text field support: word and character steps over UTF-8, selection edits,
// the caret under the pointer, the field box and the text context menu.
#include "ui/textfield.h"

#include <gtest/gtest.h>

#include "ui/breadcrumbs.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/support/widget_input.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

// A step back always leaves the current word start, so offset 4 in "abc def" gives 0, while a step
// forward skips punctuation and spaces together: from 1 in "a, b" it lands on 3. With no further
// word the next start is the length of the text, as the 7 from offset 4 shows.
TEST(TextSteps, WordStartsStopAtWordsAndDottedNamesAreOneWord) {
  struct Case {
    std::string text;
    std::size_t from, prev, next;
  } cases[] = {
      {"abc def", 0, 0, 4},
      {"abc def", 7, 4, 7},
      {"abc def", 4, 0, 7},
      {"total 3.50 due", 6, 0, 11},
      {"report.final.pdf x", 3, 0, 17},
      {"a, b", 1, 0, 3},
      {"", 0, 0, 0},
      {"caf\xC3\xA9 bar", 3, 0, 6},  // é separates words like punctuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prevWordStart(c.text, c.from), c.prev) << c.text << " from " << c.from;
    EXPECT_EQ(nextWordStart(c.text, c.from), c.next) << c.text << " from " << c.from;
  }
}

TEST(TextSteps, CharacterStepsCrossWholeCharacters) {
  // The characters start at bytes 0, 1, 4 and 5, and the length is 9.
  const std::string t = "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80";  // a € b 😀
  EXPECT_EQ(nextCharStart(t, 0), 1u);
  EXPECT_EQ(nextCharStart(t, 1), 4u);
  EXPECT_EQ(nextCharStart(t, 4), 5u);
  EXPECT_EQ(nextCharStart(t, 5), 9u);
  EXPECT_EQ(nextCharStart(t, 9), 9u);
  EXPECT_EQ(prevCharStart(t, 9), 5u);
  EXPECT_EQ(prevCharStart(t, 4), 1u);
  EXPECT_EQ(prevCharStart(t, 1), 0u);
  EXPECT_EQ(prevCharStart(t, 0), 0u);
  // Runs two past the end to show that the result is held to the length. Inside a character it
  // goes back to the first byte: 2 and 3 give 1, and 6 to 8 give 5.
  for (std::size_t p = 0; p <= t.size() + 2; ++p) {
    const std::size_t want = p >= t.size() ? t.size() : p < 1 ? 0 : p < 4 ? 1 : p < 5 ? 4 : 5;
    EXPECT_EQ(charStartAt(t, p), want) << p;
  }
}

TEST(TextEdits, InsertReplacesTheSelection) {
  TextEditState e;
  e.buffer = "abcdef";
  e.caret = 1;
  e.anchor = 4;
  ASSERT_TRUE(hasSelection(e));
  EXPECT_EQ(selectionRange(e), (std::pair<std::size_t, std::size_t>{1, 4}));
  // Bytes 1 to 3 are replaced by one byte, so the caret ends at 1 + 1 = 2. The anchor moves with
  // it, which leaves no selection behind.
  insertAtCaret(e, "X");
  EXPECT_EQ(e.buffer, "aXef");
  EXPECT_EQ(e.caret, 2);
  EXPECT_EQ(e.anchor, 2);

  // The range must be ordered before erasing: caret 4 and anchor 1 still remove "Xef", and both
  // end at the lower offset.
  e.caret = 4;
  e.anchor = 1;  // reversed selection
  deleteSelection(e);
  EXPECT_EQ(e.buffer, "a");
  EXPECT_EQ(e.caret, 1);
  EXPECT_EQ(e.anchor, 1);
  deleteSelection(e);  // nothing selected: nothing happens
  EXPECT_EQ(e.buffer, "a");
  // Caret offsets count bytes, not characters: 1 + 2 + 1 + 2 = 6 for a text of four characters.
  insertAtCaret(e, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(e.buffer, "a\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(e.caret, 6);
}

TEST(CaretFromMouse, LeftOfTheTextIsZeroAndRightOfItTheLength) {
  Harness h;
  UiContext& ctx = *h.ctx;
  const Rect box{100, 10, 300, 30};
  const std::string text = "hello world";
  GlyphAtlas& f = *ctx.regularFont;
  const double w = measureText(f, text, 13);
  // Left-aligned text runs from 100 to 100 + w, right-aligned text from 400 - w to 400. A pointer
  // at 105 is therefore inside the first but left of the second, where it gives 0.
  struct Case {
    double mouseX;
    bool right;
    std::size_t want;
  } cases[] = {
      {50, false, 0},
      {100 + w + 20, false, text.size()},
      {100 + measureText(f, "hello", 13) + 0.5, false, 5},
      // right-aligned: the text ends at the box's right edge
      {400 - w - 5, true, 0},
      {100 + 5, true, 0},
      {399, true, text.size()},
  };
  for (const Case& c : cases) {
    // The pointer is read from the context rather than passed in, so setting it is enough and no
    // frame has to run.
    ctx.mouseX = c.mouseX;
    EXPECT_EQ(caretFromMouse(ctx, f, text, 0, box, 13, c.right), c.want) << c.mouseX;
  }
  // A scroll shifts the text left: the pointer at the box's left edge lies
  // at the scrolled-out width.
  ctx.mouseX = 100;
  EXPECT_EQ(caretFromMouse(ctx, f, text, measureText(f, "hello ", 13), box, 13, false), 6u);
}

TEST(FieldBox, BorderFollowsFocusThenHover) {
  Harness h;
  const Theme& t = h.ctx->theme;
  struct Case {
    bool hovered, focused, disabled;
    Color fill, border;
    double width;
  } cases[] = {
      {false, false, false, t.fieldFill, t.fieldBorder, 1},
      {true, false, false, t.fieldFill, t.fieldBorderHover, 1},
      {true, true, false, t.fieldFill, t.fieldBorderFocus, 1.5},
      {false, false, true, t.fieldFillDisabled, t.fieldBorder, 1},
  };
  // The row with both hovered and focused set shows that focus wins over hover.
  for (const Case& c : cases) {
    h.frame([&](UiContext& ctx) { drawFieldBox(ctx, Rect{10, 10, 100, 30}, c.hovered, c.focused, c.disabled); });
    auto q = testing::quads(*h.ctx->renderer);
    // The frame draws nothing but the box, so the two quads are its fill and then its border. The
    // assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(q.size(), 2u);
    EXPECT_TRUE(testing::sameColour(q[0].colour, c.fill));
    EXPECT_TRUE(testing::sameColour(q[1].colour, c.border));
    // The border's width travels in the second q value. Both 1 and 1.5 are exact as floats, so
    // plain equality holds.
    EXPECT_EQ(q[1].q[1], c.width);
  }
}

// A screen that shows a field's text menu with given states.
struct MenuScreen {
  // Stays 0 until the first draw, because the id needs a context. Tests run one frame before they
  // pass it to openTextMenu().
  Id field = 0;
  bool selection = false, text = true, copyAllowed = true;
  int result = 0;
  // One entry for each frame drawn, so back() is the answer of the latest frame.
  std::vector<int> results;
  void operator()(UiContext& ctx) {
    if (field == 0) field = widgetId(ctx, "field");
    result = textContextMenu(ctx, field, selection, text, copyAllowed);
    results.push_back(result);
  }
};

// Item rects of the open text menu, in order (the menu is 190 wide at scale 1).
Rect itemRect(UiContext& ctx, int index) {
  // Read from the open popup, so the menu must have been drawn before this is called.
  const Rect body = ctx.popupRect;
  const double row = rowHeight(ctx) + 2;
  double y = body.y + 4;
  for (int i = 0; i < index; ++i) y += row + 1;
  // The separator has index 4 and is lower than a row, so the sum of the loop is replaced for
  // Select All. With a row of 30 the offset from the body is 4 + 4 * 31 + 8 = 136, where five full
  // steps would give 159.
  if (index == 5) y = body.y + 4 + 4 * (row + 1) + 7 + 1;
  return Rect{body.x + 4, y, body.w - 8, row};
}

TEST(TextMenu, ItemsEnableByStateAndReportTheirCode) {
  struct Case {
    bool selection, copyAllowed;
    int item;
    int want;
  } cases[] = {
      {true, true, 0, tmCut},      {true, true, 1, tmCopy},  {true, true, 3, tmDelete}, {true, true, 5, tmSelectAll},
      {false, true, 0, tmNone},    {false, true, 1, tmNone}, {false, true, 3, tmNone},  // disabled without a selection
      {true, false, 0, tmNone},    {true, false, 1, tmNone},                           // a password field
      {true, false, 3, tmDelete},
  };
  for (const Case& c : cases) {
    // A fresh harness for each case, since a disabled item leaves its menu open.
    Harness h;
    MenuScreen menu;
    menu.selection = c.selection;
    menu.copyAllowed = c.copyAllowed;
    h.frame(std::ref(menu));
    h.move(50, 50);
    openTextMenu(*h.ctx, menu.field);
    h.frames(3, std::ref(menu));
    const Rect r = itemRect(*h.ctx, c.item);
    testing::click(h, std::ref(menu), r.x + 10, r.y + r.h / 2);
    // The click runs two frames and the choice is reported in the one with the release, which is
    // the last entry.
    EXPECT_EQ(menu.results.back(), c.want) << "item " << c.item;
    if (c.want != tmNone) {
      EXPECT_EQ(h.ctx->popupId, 0u);
      // Indexed by the returned code, so the table depends on the numeric values: Cut is 3, Copy
      // 4, Delete 6 and Select All 7. Codes that no case expects have an empty entry.
      static const char* names[] = {"", "", "", "Menu: Cut", "Menu: Copy", "", "Menu: Delete", "Menu: Select All"};
      EXPECT_EQ(breadcrumbs().back(), names[c.want]);
    } else {
      EXPECT_NE(h.ctx->popupId, 0u);
    }
  }
}

TEST(TextMenu, PasteFollowsTheClipboardAtOpeningAndCutAndCopyLookDisabled) {
  Harness h;
  MenuScreen menu;
  h.frame(std::ref(menu));
  h.move(50, 50);
  openTextMenu(*h.ctx, menu.field);  // no clipboard here: Paste is off
  EXPECT_FALSE(popupState(*h.ctx, textMenuId(*h.ctx, menu.field))->hasClipboardText);
  h.frames(3, std::ref(menu));
  // Cut, Copy, Paste and Delete labels in the disabled colour, Select All in the normal one.
  const Theme& t = h.ctx->theme;
  auto disabledGlyphs = testing::quadsOf(*h.ctx->renderer, t.controlTextDisabled);
  EXPECT_FALSE(disabledGlyphs.empty());
  const Rect paste = itemRect(*h.ctx, 2);
  // Clicking the disabled item does not close the menu, so the same menu can take the second click
  // below.
  testing::click(h, std::ref(menu), paste.x + 10, paste.y + paste.h / 2);
  EXPECT_EQ(menu.results.back(), tmNone);
  // Recorded at opening: later changes of the state are not consulted.
  popupState(*h.ctx, textMenuId(*h.ctx, menu.field))->hasClipboardText = true;
  testing::click(h, std::ref(menu), paste.x + 10, paste.y + paste.h / 2);
  EXPECT_EQ(menu.results.back(), tmPaste);
}

TEST(TextMenu, RightClickTestNeedsNoOpenPopupAndHover) {
  Harness h;
  const Rect r{10, 10, 100, 30};
  bool seen = false;
  h.move(20, 20);
  h.press(20, 20, mbRight);
  h.frame([&](UiContext& ctx) { seen = rightClickedOn(ctx, r); });
  EXPECT_TRUE(seen);
  h.release(20, 20, mbRight);
  // A frame without a screen takes in the release before the next press is sent.
  h.frame(nullptr);
  // The rectangle ends at x = 110, so this press is on the same row but outside it.
  h.press(200, 20, mbRight);
  h.frame([&](UiContext& ctx) { seen = rightClickedOn(ctx, r); });
  EXPECT_FALSE(seen);
  h.release(200, 20, mbRight);
  h.frame(nullptr);
  // A popup opened in the frame before, drawn away from the field, is open.
  const Rect body{300, 300, 50, 50};
  h.frame([&](UiContext& ctx) {
    openPopup(ctx, 77, Rect{});
    setPopupRect(ctx, body);
  });
  h.press(20, 20, mbRight);
  h.frame([&](UiContext& ctx) {
    // Asked before the popup's rectangle is set in this frame, so the answer has to come from the
    // popup opened in the frame before.
    seen = rightClickedOn(ctx, r);
    setPopupRect(ctx, body);
  });
  // The popup is still open after a press outside it. Pointer and button are those of the first
  // press, which gave true, so the open popup is what makes the answer false.
  EXPECT_EQ(h.ctx->popupId, 77u);
  EXPECT_FALSE(seen);
}

TEST(TextMenu, MenuIdKeepsTheLowBitsOfTheField) {
  Harness h;
  // Only the low 31 bits are kept: 0x80000005 loses its top bit as well, which leaves 5. The
  // second case is the largest value that passes unchanged.
  EXPECT_EQ(textMenuId(*h.ctx, 0xFFFFFFFF80000005ull), indexedId(*h.ctx, "textmenu", 5));
  EXPECT_EQ(textMenuId(*h.ctx, 0x7FFFFFFFull), indexedId(*h.ctx, "textmenu", 0x7FFFFFFF));
}

}  // namespace
}  // namespace qm::ui
