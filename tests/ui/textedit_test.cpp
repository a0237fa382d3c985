// The text editor driven by synthetic input: editing a private copy written
// back on Enter or focus loss, Escape, keys with and without Ctrl, the mouse
// (click, double click, Shift-click, drag, right click), masked fields whose
// mouse offsets land on character starts, and an edit whose field vanished.
#include "ui/textedit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/utf8.h"
#include "ui/floating_windows.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/support/widget_input.h"
#include "ui/textfield.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;
using testing::keyFrame;
using testing::typeText;

struct Field {
  std::string label = "name";
  std::string text;
  Rect rect{100, 100, 300, 32};
  bool masked = false, rightAlign = false, selectAll = false, disabled = false;
  std::string suffix;
  std::vector<int> results;
  bool draw = true;
  void operator()(UiContext& ctx) {
    if (!draw) return;
    results.push_back(textEdit(ctx, widgetId(ctx, label), text, rect, "placeholder", disabled, selectAll, suffix,
                               rightAlign, masked, 0, false));
  }
  int last() const { return results.empty() ? -1 : results.back(); }
  TextEditState& state(UiContext& ctx) { return *textEditState(ctx, widgetId(ctx, label)); }
  // x of the byte offset `at` of the shown text (no scroll, left aligned).
  double xAt(UiContext& ctx, std::size_t at) {
    std::string shown = masked ? std::string(text.size(), '*') : text;
    return rect.x + 6 + measureText(*ctx.regularFont, std::string_view(shown).substr(0, at), fontSize(ctx));
  }
};

void clickAt(Harness& h, Field& f, double x, std::uint8_t mods = 0) {
  InputEvent e;
  e.kind = evMouseDown;
  e.x = x;
  e.y = f.rect.y + 16;
  e.button = mbLeft;
  e.mods = mods;
  h.send(e);
  h.frame(std::ref(f));
  e.kind = evMouseUp;
  h.send(e);
  h.frame(std::ref(f));
}

// Clicks into the field at its end and waits out the double-click time.
void focusField(Harness& h, Field& f) {
  clickAt(h, f, f.rect.x + f.rect.w - 10);
  h.frames(30, std::ref(f));
}

TEST(TextEditor, TypingEditsACopyUntilEnter) {
  Harness h;
  Field f;
  f.text = "Rent";
  h.frame(std::ref(f));
  focusField(h, f);
  typeText(h, " due");
  h.frame(std::ref(f));
  EXPECT_EQ(f.text, "Rent");
  EXPECT_EQ(f.state(*h.ctx).buffer, "Rent due");
  EXPECT_TRUE(h.ctx->textInputWanted);
  keyFrame(h, std::ref(f), keyEnter);
  EXPECT_EQ(f.last(), teEnter);
  EXPECT_EQ(f.text, "Rent due");
  EXPECT_FALSE(f.state(*h.ctx).editing);
  EXPECT_EQ(h.ctx->focus, 0u);
}

TEST(TextEditor, EscapeLeavesTheCallersStringAndDropsLaterTyping) {
  Harness h;
  Field f;
  f.text = "Rent";
  h.frame(std::ref(f));
  focusField(h, f);
  typeText(h, "xyz");
  h.frame(std::ref(f));
  h.key(keyEscape);
  typeText(h, "more");
  h.frame(std::ref(f));
  EXPECT_EQ(f.last(), teEscape);
  EXPECT_EQ(f.text, "Rent");
  EXPECT_FALSE(f.state(*h.ctx).editing);
  h.frames(2, std::ref(f));
  EXPECT_EQ(f.last(), teNone);
  EXPECT_EQ(f.text, "Rent");
}

TEST(TextEditor, LosingTheFocusCommitsOnlyAChange) {
  Harness h;
  Field f;
  f.text = "a";
  h.frame(std::ref(f));
  focusField(h, f);
  clickAt(h, f, 700);  // elsewhere
  EXPECT_EQ(std::count(f.results.begin(), f.results.end(), teCommitted), 0);
  focusField(h, f);
  typeText(h, "b");
  h.frame(std::ref(f));
  h.press(700, 500);
  h.frame(std::ref(f));
  EXPECT_EQ(f.last(), teCommitted);
  EXPECT_EQ(f.text, "ab");
}

TEST(TextEditor, TabSelectsTheWholeTextAndTypingReplacesIt) {
  Harness h;
  Field a, b;
  a.label = "a";
  b.label = "b";
  b.rect.y = 200;
  a.text = "first";
  b.text = "second";
  auto both = [&](UiContext& ctx) {
    a(ctx);
    b(ctx);
  };
  h.frames(2, both);
  h.key(keyTab);
  h.frame(both);
  EXPECT_TRUE(isFocused(*h.ctx, widgetId(*h.ctx, "a")));
  EXPECT_EQ(a.state(*h.ctx).anchor, 0);
  EXPECT_EQ(a.state(*h.ctx).caret, 5);
  h.key(keyTab);
  h.frame(both);  // a commits nothing (unchanged), b takes the focus
  typeText(h, "2nd");
  h.frame(both);
  keyFrame(h, both, keyEnter);
  EXPECT_EQ(b.text, "2nd");
  EXPECT_EQ(a.text, "first");
}

TEST(TextEditor, KeysMoveSelectAndDelete) {
  struct Case {
    std::string text;
    std::vector<std::pair<Key, std::uint8_t>> keys;
    std::string want;
    std::int64_t caret, anchor;
  } cases[] = {
      {"one two", {{keyBackspace, modCtrl}}, "one ", 4, 4},
      {"pay 3.50", {{keyBackspace, modCtrl}}, "pay ", 4, 4},
      {"one two", {{keyHome, 0}, {keyDelete, modCtrl}}, "two", 0, 0},
      {"one two", {{keyLeft, modCtrl}, {keyLeft, modCtrl}, {keyRight, modCtrl}}, "one two", 4, 4},
      {"abc", {{keyLeft, modShift}, {keyLeft, modShift}}, "abc", 1, 3},
      {"abc", {{keyLeft, modShift}, {keyLeft, 0}}, "abc", 2, 2},  // a selection collapses to its start
      {"abc", {{keyHome, modShift}, {keyRight, 0}}, "abc", 3, 3},  // and to its end
      {"abc", {{keyA, modCtrl}, {keyBackspace, 0}}, "", 0, 0},
      {"abc", {{keyA, modSuper}, {keyDelete, 0}}, "", 0, 0},     // the Super key acts as command
      {"abc", {{keyA, 0}}, "abc", 3, 3},                          // plain A is a typed letter, not a key
      {"a\xE2\x82\xAC", {{keyBackspace, 0}}, "a", 1, 1},         // a whole euro sign
      {"\xE2\x82\xAC" "b", {{keyHome, 0}, {keyDelete, 0}}, "b", 0, 0},
      {"\xE2\x82\xAC" "b", {{keyHome, 0}, {keyRight, 0}}, "\xE2\x82\xAC" "b", 3, 3},
      {"abc", {{keyHome, 0}, {keyBackspace, 0}}, "abc", 0, 0},
      {"abc", {{keyDelete, 0}}, "abc", 3, 3},
      {"abc", {{keyEnd, modShift}, {keyHome, modShift}}, "abc", 0, 3},
      {"abc", {{keyF5, 0}, {keyUp, 0}, {keyPageDown, 0}}, "abc", 3, 3},
  };
  for (const Case& c : cases) {
    Harness h;
    Field f;
    f.text = c.text;
    h.frame(std::ref(f));
    focusField(h, f);
    for (auto [k, m] : c.keys) h.key(k, m);
    h.frame(std::ref(f));
    const TextEditState& st = f.state(*h.ctx);
    EXPECT_EQ(st.buffer, c.want) << c.text;
    EXPECT_EQ(st.caret, c.caret) << c.text;
    EXPECT_EQ(st.anchor, c.anchor) << c.text;
    EXPECT_EQ(f.text, c.text) << "the caller's string waits for the end of the edit";
  }
}

TEST(TextEditor, KeysAndCharactersDoNotReachLaterWidgets) {
  Harness h;
  Field f;
  f.text = "x";
  h.frame(std::ref(f));
  focusField(h, f);
  std::size_t keysAfter = 99, charsAfter = 99;
  auto screen = [&](UiContext& ctx) {
    f(ctx);
    keysAfter = ctx.keyQueue.size();
    charsAfter = ctx.charQueue.size();
  };
  h.key(keyLeft);
  typeText(h, "q");
  h.frame(screen);
  EXPECT_EQ(keysAfter, 0u);
  EXPECT_EQ(charsAfter, 0u);
  EXPECT_EQ(f.state(*h.ctx).buffer, "qx");
}

TEST(TextEditor, TabCharactersAreNotInserted) {
  Harness h;
  Field f;
  h.frame(std::ref(f));
  focusField(h, f);
  typeText(h, "a\tb\xC3\xA9");
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).buffer, "ab\xC3\xA9");
}

TEST(TextEditor, ClickDoubleClickAndShiftClickPlaceTheCaret) {
  Harness h;
  Field f;
  f.text = "alpha beta.gamma end";
  h.frame(std::ref(f));
  // Shift-click on a field without the focus selects from the click to the end.
  clickAt(h, f, f.xAt(*h.ctx, 6) + 1, modShift);
  h.ctx->modifiers = 0;
  EXPECT_EQ(f.state(*h.ctx).caret, 6);
  EXPECT_EQ(f.state(*h.ctx).anchor, 20);
  h.frames(30, std::ref(f));
  // A plain click puts caret and anchor there.
  clickAt(h, f, f.xAt(*h.ctx, 8) + 1);
  EXPECT_EQ(f.state(*h.ctx).caret, 8);
  EXPECT_EQ(f.state(*h.ctx).anchor, 8);
  // A second click at once is a double click: the dotted word.
  clickAt(h, f, f.xAt(*h.ctx, 8) + 1);
  EXPECT_EQ(f.state(*h.ctx).anchor, 6);
  EXPECT_EQ(f.state(*h.ctx).caret, 17);
  h.frames(30, std::ref(f));
  // Select-all-on-click fields select everything on a double click.
  f.selectAll = true;
  clickAt(h, f, f.xAt(*h.ctx, 2) + 1);
  clickAt(h, f, f.xAt(*h.ctx, 2) + 1);
  EXPECT_EQ(f.state(*h.ctx).anchor, 0);
  EXPECT_EQ(f.state(*h.ctx).caret, 20);
}

TEST(TextEditor, DragExtendsTheSelectionFromThePress) {
  Harness h;
  Field f;
  f.text = "abcdefgh";
  h.frame(std::ref(f));
  h.press(f.xAt(*h.ctx, 2) + 1, 116);
  h.frame(std::ref(f));
  h.move(f.xAt(*h.ctx, 6) + 1, 116);
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).anchor, 2);
  EXPECT_EQ(f.state(*h.ctx).caret, 6);
  h.move(900, 116);  // beyond the field, still held
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).caret, 8);
  h.release(900, 116);
  h.frame(std::ref(f));
  EXPECT_FALSE(f.state(*h.ctx).dragging);
  h.move(f.xAt(*h.ctx, 1), 116);
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).caret, 8);
}

// One "*" per byte: every offset the mouse maps to is taken back to the start
// of its character, so typing never splits one.
TEST(MaskedField, MouseOffsetsLandOnCharacterStarts) {
  const std::string secret = "p\xC3\xA9" "\xE2\x82\xAC" "\xF0\x9F\x94\x91" "z";  // p é € 🔑 z: 11 bytes
  const std::vector<std::size_t> starts = {0, 1, 3, 6, 10, 11};
  for (std::size_t star = 0; star <= secret.size(); ++star) {
    Harness h;
    Field f;
    f.masked = true;
    f.text = secret;
    h.frame(std::ref(f));
    // Click at every "*" boundary (a little right of it).
    clickAt(h, f, f.xAt(*h.ctx, star) + 1);
    const std::int64_t caret = f.state(*h.ctx).caret;
    EXPECT_TRUE(std::find(starts.begin(), starts.end(), std::size_t(caret)) != starts.end())
        << "click at star " << star << " gave " << caret;
    EXPECT_LE(std::size_t(caret), star);
    typeText(h, "A");
    h.frame(std::ref(f));
    EXPECT_TRUE(base::isValidUtf8(f.state(*h.ctx).buffer)) << "click at star " << star;
    EXPECT_EQ(base::utf8Length(f.state(*h.ctx).buffer), 6u);  // five characters and the typed one
  }
}

TEST(MaskedField, DragAndRightClickSnapToo) {
  const std::string secret = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";  // three euro signs
  Harness h;
  Field f;
  f.masked = true;
  f.text = secret;
  h.frame(std::ref(f));
  h.press(f.xAt(*h.ctx, 1) + 1, 116);  // inside the first euro sign
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).caret, 0);
  h.move(f.xAt(*h.ctx, 5) + 1, 116);  // inside the second
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).caret, 3);
  EXPECT_EQ(f.state(*h.ctx).anchor, 0);
  h.release(f.xAt(*h.ctx, 5) + 1, 116);
  h.frame(std::ref(f));
  h.frames(30, std::ref(f));
  h.press(f.xAt(*h.ctx, 8) + 1, 116, mbRight);  // inside the third, outside the selection
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).caret, 6);
  EXPECT_EQ(f.state(*h.ctx).anchor, 6);
  EXPECT_NE(h.ctx->popupId, 0u);
}

TEST(MaskedField, ShowsOneStarPerByteAndShiftDeleteOnlyDeletes) {
  Harness h;
  Field f;
  f.masked = true;
  f.text = "a\xC3\xA9";
  h.frame(std::ref(f));
  // Three glyph quads of the same star.
  auto glyphs = testing::quads(*h.ctx->renderer);
  std::size_t textQuads = 0;
  for (const auto& q : glyphs) textQuads += q.mode == modeGlyph;
  EXPECT_EQ(textQuads, 3u);
  focusField(h, f);
  h.key(keyHome, modShift);
  h.key(keyDelete, modShift);
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).buffer, "");
}

TEST(TextEditor, RightClickKeepsASelectionItFallsInside) {
  Harness h;
  Field f;
  f.text = "abcdefgh";
  h.frame(std::ref(f));
  focusField(h, f);
  h.key(keyHome, 0);
  h.key(keyRight, modShift);
  h.key(keyRight, modShift);
  h.key(keyRight, modShift);
  h.key(keyRight, modShift);
  h.frame(std::ref(f));
  h.press(f.xAt(*h.ctx, 2) + 1, 116, mbRight);
  h.frame(std::ref(f));
  h.release(f.xAt(*h.ctx, 2) + 1, 116, mbRight);
  h.frame(std::ref(f));
  EXPECT_EQ(f.state(*h.ctx).anchor, 0);
  EXPECT_EQ(f.state(*h.ctx).caret, 4);
  EXPECT_EQ(h.ctx->popupId, textMenuId(*h.ctx, widgetId(*h.ctx, "name")));
  // Delete from the menu acts on the kept selection.
  h.frames(3, std::ref(f));
  const Rect body = h.ctx->popupRect;
  const double row = rowHeight(*h.ctx) + 3;
  testing::click(h, std::ref(f), body.x + 20, body.y + 4 + 3 * row + row / 2);
  EXPECT_EQ(f.state(*h.ctx).buffer, "efgh");
}

TEST(TextEditor, RightClickOnAnIdleFieldStartsAnEdit) {
  Harness h;
  Field f;
  f.text = "abcdef";
  f.selectAll = true;
  h.frame(std::ref(f));
  h.press(f.xAt(*h.ctx, 3) + 1, 116, mbRight);
  h.frame(std::ref(f));
  EXPECT_TRUE(f.state(*h.ctx).editing);
  EXPECT_EQ(f.state(*h.ctx).anchor, 0);
  EXPECT_EQ(f.state(*h.ctx).caret, 6);
}

TEST(TextEditor, DisabledFieldIgnoresTheMouseButTakesTabFocus) {
  Harness h;
  Field f;
  f.text = "fixed";
  f.disabled = true;
  h.frame(std::ref(f));
  clickAt(h, f, 150);
  EXPECT_FALSE(f.state(*h.ctx).editing);
  h.press(150, 116, mbRight);
  h.frame(std::ref(f));
  EXPECT_EQ(h.ctx->popupId, 0u);
  h.release(150, 116, mbRight);
  h.key(keyTab);
  h.frame(std::ref(f));
  EXPECT_TRUE(f.state(*h.ctx).editing);
}

TEST(TextEditor, RightAlignedTextEndsAtTheSuffixAndScrollsWhenWide) {
  Harness h;
  Field f;
  f.rightAlign = true;
  f.suffix = "USD";
  f.text = "12.50";
  h.frame(std::ref(f));
  UiContext& ctx = *h.ctx;
  const double suffixW = 6 + measureText(*ctx.regularFont, "USD", smallFontSize(ctx));
  const double avail = f.rect.w - 12 - suffixW;
  const double w = measureText(*ctx.regularFont, "12.50", fontSize(ctx));
  // The first glyph of "12.50" starts near the right end of the text area.
  double firstGlyph = 1e9;
  for (const auto& q : testing::quads(*ctx.renderer)) {
    if (q.mode == modeGlyph && testing::sameColour(q.colour, ctx.theme.controlText)) firstGlyph = std::min(firstGlyph, q.x0);
  }
  EXPECT_NEAR(firstGlyph, f.rect.x + 6 + avail - w, 2.0);
  // A long amount scrolls like left-aligned text: the caret at its end stays visible.
  f.text = std::string(80, '9');
  focusField(h, f);
  h.key(keyEnd);
  h.frame(std::ref(f));
  const double full = measureText(*ctx.regularFont, f.text, fontSize(ctx));
  EXPECT_NEAR(f.state(ctx).scroll, full - avail + 2, 1e-6);
}

TEST(TextEditor, CaretStaysLitWhileKeysArrive) {
  Harness h;
  Field f;
  f.text = "abc";
  h.frame(std::ref(f));
  focusField(h, f);
  auto caretDrawn = [&] {
    const Theme& t = h.ctx->theme;
    for (const auto& q : testing::quadsOf(*h.ctx->renderer, t.controlText)) {
      if (q.mode == modeFill && q.x1 - q.x0 <= 1.01) return true;
    }
    return false;
  };
  // Advance into the dark half of a blink second.
  while (static_cast<long>(std::floor(h.ctx->time * 2)) % 2 == 0) h.frame(std::ref(f));
  h.frame(std::ref(f));
  EXPECT_FALSE(caretDrawn());
  h.key(keyLeft);
  h.frame(std::ref(f));
  EXPECT_TRUE(caretDrawn());
}

TEST(TextEditor, TextFieldTakesTheLayoutsNextRect) {
  Harness h;
  std::string text = "hi";
  Rect seen;
  h.frame([&](UiContext& ctx) {
    nextItemRect(ctx, 10);
    textField(ctx, "f", text, "", 120);
    seen = ctx.lastItemRect;
  });
  EXPECT_EQ(seen, (Rect{0, 18, 120, 32}));
}

TEST(TextEditor, FocusedFieldIsScrolledIntoView) {
  Harness h;
  std::string text = "deep";
  auto screen = [&](UiContext& ctx) {
    beginScrollArea(ctx, "form", Rect{0, 0, 300, 200}, transparent, false);
    nextItemRect(ctx, 500);  // a tall block above the field
    textField(ctx, "deep", text);
    nextItemRect(ctx, 300);  // and more below it
    endScrollArea(ctx, "form");
  };
  h.frames(2, screen);
  auto st = scrollState(*h.ctx, widgetId(*h.ctx, "scrollform"));
  EXPECT_EQ(st->offset, 0);
  h.key(keyTab);
  h.frames(3, screen);
  // The field (y 508, 32 high) ends 12 above the visible bottom.
  EXPECT_EQ(st->offset, 508 + 32 + 12 - 200);
}

// ---- an edit whose field vanished ----------------------------------------------

// A modal dialog with one field, reopened for another record: Escape is taken
// by the window before the field sees it, and the field's old edit must not
// come back into the new record.
struct RecordDialog {
  std::shared_ptr<WindowState> state = std::make_shared<WindowState>();
  std::string record;
  std::vector<int> results;
  void operator()(UiContext& ctx) {
    if (!floatingWindow(ctx, "dlg", "Edit", state, 400, 200, true, true, false, true)) return;
    results.push_back(textField(ctx, "desc", record));
    endWindow(ctx);
  }
  TextEditState& field(UiContext& ctx) {
    auto scrollwin = widgetId(ctx, "scrollwin" "dlg");
    ctx.idStack = {scrollwin};
    pushId(ctx, "windlg");
    auto id = widgetId(ctx, "desc");
    ctx.idStack.clear();
    return *textEditState(ctx, id);
  }
  // Opens the dialog on "Groceries", clicks at the end of its field and types
  // typed there; gives the field's rectangle.
  Rect openAndType(Harness& h, const std::string& typed) {
    record = "Groceries";
    state->open = true;
    h.frames(3, std::ref(*this));
    const Rect field = h.ctx->lastItemRect;
    testing::click(h, std::ref(*this), field.x + field.w - 5, field.y + field.h / 2);
    typeText(h, typed);
    h.frame(std::ref(*this));
    return field;
  }
};

TEST(TextEditorInDialog, EscapeClosingTheWindowDiscardsTheEdit) {
  Harness h;
  RecordDialog d;
  const Rect field = d.openAndType(h, " typed");
  ASSERT_GT(field.w, 0);
  ASSERT_EQ(d.field(*h.ctx).buffer, "Groceries typed");
  keyFrame(h, std::ref(d), keyEscape);
  EXPECT_FALSE(d.state->open);
  h.frames(3, std::ref(d));  // closed: the field is not drawn and loses the focus
  EXPECT_EQ(h.ctx->focus, 0u);
  EXPECT_EQ(d.record, "Groceries");

  // Reopened for another record.
  d.record = "Rent";
  d.state->open = true;
  h.frames(3, std::ref(d));
  EXPECT_EQ(d.record, "Rent");
  EXPECT_FALSE(d.field(*h.ctx).editing);
  for (int r : d.results) EXPECT_NE(r, teCommitted);
}

TEST(TextEditorInDialog, ReopeningWithAFocusRequestStartsFromTheNewText) {
  Harness h;
  RecordDialog d;
  d.openAndType(h, " typed");
  keyFrame(h, std::ref(d), keyEscape);
  h.frames(2, std::ref(d));

  d.record = "Rent";
  d.state->open = true;
  d.state->focusLabel = "desc";
  h.frames(2, std::ref(d));
  EXPECT_EQ(d.field(*h.ctx).buffer, "Rent");
  EXPECT_EQ(d.field(*h.ctx).anchor, 0) << "focus from the application selects the whole text";
  keyFrame(h, std::ref(d), keyEnter);
  EXPECT_EQ(d.record, "Rent");
}

TEST(TextEditorInDialog, AVisibleFieldStillCommitsWhenItLosesTheFocus) {
  Harness h;
  RecordDialog d;
  const Rect field = d.openAndType(h, "!");
  // A click elsewhere in the dialog takes the focus away while the field shows.
  testing::click(h, std::ref(d), field.x + 5, field.y + field.h + 30);
  EXPECT_EQ(d.record, "Groceries!");
  EXPECT_EQ(std::count(d.results.begin(), d.results.end(), teCommitted), 1);
}

TEST(TextEditorInDialog, ClosingByTheCallerWhileTypingDiscardsToo) {
  Harness h;
  Field f;
  f.text = "old";
  h.frame(std::ref(f));
  focusField(h, f);
  typeText(h, "new");
  h.frame(std::ref(f));
  f.draw = false;
  h.frames(2, std::ref(f));
  EXPECT_EQ(h.ctx->focus, 0u);
  f.draw = true;
  f.text = "other record";
  f.results.clear();
  h.frames(2, std::ref(f));
  EXPECT_EQ(f.text, "other record");
  EXPECT_EQ(f.last(), teNone);
}

}  // namespace
}  // namespace qm::ui
