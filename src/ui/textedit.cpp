/*
 * Runs a one-line edit field that is called anew each frame and edits a copy of the text. textEdit
 * keeps the copy, caret, anchor and scroll in the state of its id; the caller's text changes on
 * Enter or when the focus goes elsewhere, while Escape leaves it as it was. The numbered steps
 * depend on their order: an edit that lost its focus is settled before new input, a press loads
 * the buffer before its offset is measured, and drawing comes last so that it shows what keys and
 * menu commands did.
 */
#include "ui/textedit.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/textfield.h"

namespace qm::ui {

using namespace platform;

namespace {

// The geometry and font of one field in one frame.
struct FieldGeometry {
  GlyphAtlas* font = nullptr;
  double size = 0;
  double pad = 0;
  double suffixWidth = 0;
  double availableWidth = 0;
  Rect textArea;
};

FieldGeometry fieldGeometry(UiContext& ctx, const Rect& rect, std::string_view suffix, double size, bool bold) {
  const double s = ctx.pixelScale;
  FieldGeometry g;
  g.font = (bold ? ctx.boldFont : ctx.regularFont).get();
  g.size = size > 0 ? size : fontSize(ctx);
  g.pad = 6 * s;
  // At scale 1 a suffix of 20 takes 26 with its gap, so a rect of 200 leaves 200 - 12 - 26 = 162
  // for the text.
  if (!suffix.empty()) g.suffixWidth = 6 * s + measureText(*ctx.regularFont, suffix, smallFontSize(ctx));
  g.availableWidth = rect.w - 2 * g.pad - g.suffixWidth;
  g.textArea = Rect{rect.x + g.pad, rect.y, g.availableWidth, rect.h};
  return g;
}

// One star per byte keeps offsets the same in the buffer and in what is drawn, so caret and
// selection need no mapping. A two-byte character shows as two stars.
std::string shownText(std::string_view text, bool masked) {
  return masked ? std::string(text.size(), '*') : std::string(text);
}

std::size_t length(const TextEditState& st) { return st.buffer.size(); }

// The caret offset under the pointer. A masked field shows one "*" per byte,
// so the glyph boundary found may fall inside a multi-byte character: it is
// taken back to that character's start, as every offset must be.
std::int64_t mouseOffset(UiContext& ctx, const TextEditState& st, const FieldGeometry& g, bool rightAlign,
                         bool masked) {
  std::string shown = shownText(st.buffer, masked);
  std::size_t at = caretFromMouse(ctx, *g.font, shown, st.scroll, g.textArea, g.size, rightAlign);
  return static_cast<std::int64_t>(charStartAt(st.buffer, at));
}

void startEditing(TextEditState& st, const std::string& text) {
  st.buffer = text;
  st.editing = true;
  st.scroll = 0;
  // Both are byte offsets; the selection lies between them, and equal values mean there is none.
  st.caret = st.anchor = static_cast<std::int64_t>(text.size());
}

std::string selectedText(const TextEditState& st) {
  auto [a, b] = selectionRange(st);
  return st.buffer.substr(a, b - a);
}

// Keeps the field on one line: "a\r\nb" goes in as "a b", since the carriage return is dropped and
// the line feed becomes a space.
void pasteInto(UiContext& ctx, TextEditState& st) {
  if (!ctx.window) return;
  std::string clip = base::sanitizeUtf8(getClipboard(*ctx.window));
  std::string line;
  line.reserve(clip.size());
  for (char c : clip) {
    if (c == '\r') continue;
    line += c == '\n' ? ' ' : c;
  }
  insertAtCaret(st, line);
}

void copySelection(UiContext& ctx, const TextEditState& st) {
  if (ctx.window) setClipboard(*ctx.window, selectedText(st));
}

// Deletes [from, to) and puts caret and anchor at from.
void eraseRange(TextEditState& st, std::size_t from, std::size_t to) {
  if (to > from) st.buffer.erase(from, to - from);
  st.caret = st.anchor = static_cast<std::int64_t>(from);
}

void moveCaret(TextEditState& st, std::size_t to, bool shift) {
  st.caret = static_cast<std::int64_t>(to);
  if (!shift) st.anchor = st.caret;
}

enum class KeyOutcome { goOn, ended };

// Applies one press to the buffer. Escape and Enter return ended, after which textEdit handles no
// further keys or text of the frame, and result is written in those two cases alone. A masked
// field refuses each copy and cut, so its text does not reach the clipboard; Shift+Delete there
// falls through to a plain delete.
KeyOutcome applyKey(UiContext& ctx, Id id, TextEditState& st, std::string& text, const KeyPress& k, bool masked,
                    int& result) {
  const bool command = (k.mods & (modCtrl | modSuper)) != 0;
  const bool shift = (k.mods & modShift) != 0;
  const bool sel = hasSelection(st);
  const std::size_t caret = static_cast<std::size_t>(std::clamp<std::int64_t>(st.caret, 0, length(st)));
  switch (k.key) {
    case keyA:
      if (command) {
        st.anchor = 0;
        st.caret = static_cast<std::int64_t>(length(st));
      }
      break;
    case keyC:
      if (command && sel && !masked) copySelection(ctx, st);
      break;
    case keyX:
      if (command && sel && !masked) {
        copySelection(ctx, st);
        deleteSelection(st);
      }
      break;
    case keyV:
      if (command) pasteInto(ctx, st);
      break;
    case keyInsert:
      if (command && sel && !masked) copySelection(ctx, st);
      else if (shift) pasteInto(ctx, st);
      break;
    case keyEscape:
      // editing has to be cleared along with the focus: step 2 of textEdit would otherwise see a
      // running edit without focus in the next frame and commit the buffer.
      st.editing = false;
      st.dragging = false;
      setFocus(ctx, 0);
      result = teEscape;
      return KeyOutcome::ended;
    case keyEnter:
    case keyKpEnter:
      // teEnter is reported even when the text did not change, unlike teCommitted.
      if (st.buffer != text) text = st.buffer;
      st.editing = false;
      st.dragging = false;
      setFocus(ctx, 0);
      result = teEnter;
      return KeyOutcome::ended;
    case keyBackspace:
      if (sel) deleteSelection(st);
      else if (command) eraseRange(st, prevWordStart(st.buffer, caret), caret);
      else eraseRange(st, prevCharStart(st.buffer, caret), caret);
      break;
    case keyDelete:
      if (shift && sel && !masked) {
        copySelection(ctx, st);
        deleteSelection(st);
      } else if (sel) {
        deleteSelection(st);
      } else {
        std::size_t to = command ? nextWordStart(st.buffer, caret) : nextCharStart(st.buffer, caret);
        st.buffer.erase(caret, to - caret);
        st.caret = st.anchor = static_cast<std::int64_t>(caret);
      }
      break;
    case keyHome:
      moveCaret(st, 0, shift);
      break;
    case keyEnd:
      moveCaret(st, length(st), shift);
      break;
    case keyLeft:
      // Without Shift an arrow collapses the selection to its end on that side: with 2 to 5
      // selected, Left gives 2 and Right gives 5. The word jump is tested first and starts at the
      // caret instead.
      if (command) moveCaret(st, prevWordStart(st.buffer, caret), shift);
      else if (sel && !shift) moveCaret(st, selectionRange(st).first, false);
      else moveCaret(st, prevCharStart(st.buffer, caret), shift);
      break;
    case keyRight:
      if (command) moveCaret(st, nextWordStart(st.buffer, caret), shift);
      else if (sel && !shift) moveCaret(st, selectionRange(st).second, false);
      else moveCaret(st, nextCharStart(st.buffer, caret), shift);
      break;
    default:
      break;
  }
  (void)id;
  return KeyOutcome::goOn;
}

}  // namespace

int textEdit(UiContext& ctx, Id id, std::string& text, const Rect& rect, std::string_view placeholder,
             bool disabled, bool selectAllOnClick, std::string_view suffix, bool rightAlign, bool masked,
             double size, bool bold) {
  const double s = ctx.pixelScale;
  int result = teNone;
  auto state = textEditState(ctx, id);
  TextEditState& st = *state;
  const FieldGeometry g = fieldGeometry(ctx, rect, suffix, size, bold);

  // 1. Setup.
  const bool drawnLastFrame =
      std::find(ctx.focusOrderLast.begin(), ctx.focusOrderLast.end(), id) != ctx.focusOrderLast.end();
  bool focused = isFocused(ctx, id);
  const bool hovered = !disabled && isHovered(ctx, rect);
  if (hovered) {
    markHovered(ctx, id);
    ctx.cursor = curIBeam;
  }
  // Runs on each call, disabled or not: drawnLastFrame looks the field up in the last frame's
  // list, so a frame without this would get a running edit thrown away.
  addFocusable(ctx, id);
  ctx.lastItemRect = rect;
  ctx.lastItemId = id;
  if (focused && ctx.focusSettleFrames > 0) scrollIntoView(ctx, rect);

  // 2. An edit whose field was not drawn in the last frame lost its focus
  // unseen (its dialog closed by Escape, say): it is thrown away, also when
  // the field has the focus again by now (the dialog reopened with a focus
  // request), so the old buffer never reaches the new text. A field that was
  // on screen commits when its focus goes elsewhere.
  if (st.editing && !drawnLastFrame) {
    st.editing = false;
    st.dragging = false;
    st.buffer.clear();
    st.caret = st.anchor = 0;
  } else if (!focused && st.editing) {
    st.editing = false;
    st.dragging = false;
    // An unchanged buffer ends the edit silently. focused was read at the start of this call, so a
    // press on a field drawn later in the frame is noticed here one frame on.
    if (st.buffer != text) {
      text = st.buffer;
      result = teCommitted;
    }
  }

  // 3. Left press.
  bool skipDrag = false;
  if (hovered && ctx.buttonPressed[mbLeft] && ctx.active == 0) {
    setActive(ctx, id);
    requestTextInputRestart(ctx);
    if (!focused) {
      setFocus(ctx, id);
      focused = true;
      // Loaded now because mouseOffset measures the buffer, and so that step 4 finds an edit
      // running and does not select everything.
      startEditing(st, text);
    }
    const std::int64_t offset = mouseOffset(ctx, st, g, rightAlign, masked);
    const auto n = static_cast<std::int64_t>(length(st));
    if (ctx.buttonDoubleClicked[mbLeft]) {
      if (selectAllOnClick) {
        st.anchor = 0;
        st.caret = n;
      } else {
        // The + 1 keeps a double click just before a word's first letter on that word: in "foo
        // bar" at offset 4 the search back from 5 finds 4, where from 4 it would find 0.
        st.anchor = static_cast<std::int64_t>(
            prevWordStart(st.buffer, static_cast<std::size_t>(std::min(n, offset + 1))));
        st.caret = static_cast<std::int64_t>(nextWordStart(st.buffer, static_cast<std::size_t>(offset)));
      }
      // A drag still marked from the first click would let step 5 move the caret to the pointer
      // and spoil the selection.
      skipDrag = true;
    } else {
      st.caret = offset;
      if (!shiftDown(ctx)) st.anchor = offset;
      st.dragging = true;
    }
  }

  // 4. Focus that arrived by Tab or from the application selects everything.
  if (focused && !st.editing) {
    st.buffer = text;
    st.editing = true;
    st.scroll = 0;
    st.anchor = 0;
    st.caret = static_cast<std::int64_t>(text.size());
  }

  // 5. Drag.
  if (st.dragging && !skipDrag) {
    if (ctx.buttonDown[mbLeft] && ctx.active == id) st.caret = mouseOffset(ctx, st, g, rightAlign, masked);
    else st.dragging = false;
  }

  // 6. Keys and typed text; no later widget of the frame sees them.
  bool hadKeys = false;
  if (focused && st.editing) {
    ctx.textInputWanted = true;
    hadKeys = !ctx.keyQueue.empty();
    // Text and keys in the order they came: each press after the text typed
    // before it. Presses queued without their place come before all text.
    const bool placed = ctx.keyTextAt.size() == ctx.keyQueue.size();
    std::size_t typedUpTo = 0;
    auto typeUpTo = [&](std::size_t end) {
      std::string typed;
      for (; typedUpTo < end; ++typedUpTo) {
        if (ctx.charQueue[typedUpTo] != U'\t') base::appendUtf8(typed, ctx.charQueue[typedUpTo]);
      }
      if (!typed.empty()) insertAtCaret(st, typed);
    };
    bool ended = false;
    for (std::size_t i = 0; i < ctx.keyQueue.size(); ++i) {
      if (placed) typeUpTo(std::min(ctx.keyTextAt[i], ctx.charQueue.size()));
      if (applyKey(ctx, id, st, text, ctx.keyQueue[i], masked, result) == KeyOutcome::ended) {
        ended = true;
        break;
      }
    }
    if (!ended) typeUpTo(ctx.charQueue.size());
    // Cleared after Enter or Escape too, so what was typed behind them in the same frame is
    // dropped and not passed on to another widget.
    ctx.keyQueue.clear();
    ctx.charQueue.clear();
    ctx.keyTextAt.clear();
    focused = isFocused(ctx, id);
  }

  // 7. Right press: take the focus if needed and open the field's menu.
  if (!disabled && rightClickedOn(ctx, rect)) {
    if (!st.editing || !focused) {
      setFocus(ctx, id);
      focused = true;
      startEditing(st, text);
      if (selectAllOnClick) {
        st.anchor = 0;
        st.caret = static_cast<std::int64_t>(length(st));
      } else {
        st.caret = st.anchor = mouseOffset(ctx, st, g, rightAlign, masked);
      }
    } else {
      const std::int64_t offset = mouseOffset(ctx, st, g, rightAlign, masked);
      auto [a, b] = selectionRange(st);
      // A right press within the selection, ends included, keeps it for the menu's commands;
      // elsewhere it moves the caret.
      const bool inside = hasSelection(st) && offset >= std::int64_t(a) && offset <= std::int64_t(b);
      if (!inside) st.caret = st.anchor = offset;
    }
    openTextMenu(ctx, id);
  }

  // 8. The field's menu, while open.
  const int command = textContextMenu(ctx, id, hasSelection(st), !st.buffer.empty(), !masked);
  if (st.editing) {
    switch (command) {
      case tmCut:
        if (!masked && hasSelection(st)) {
          copySelection(ctx, st);
          deleteSelection(st);
        }
        break;
      case tmCopy:
        if (!masked && hasSelection(st)) copySelection(ctx, st);
        break;
      case tmPaste:
        pasteInto(ctx, st);
        break;
      case tmDelete:
        deleteSelection(st);
        break;
      case tmSelectAll:
        st.anchor = 0;
        st.caret = static_cast<std::int64_t>(length(st));
        break;
      default:
        break;
    }
  }

  // 9. Draw.
  drawFieldBox(ctx, rect, hovered, focused, disabled);
  const std::string shown = shownText(st.editing ? std::string_view(st.buffer) : std::string_view(text), masked);
  const double textWidth = measureText(*g.font, shown, g.size);
  double textX = rect.x + g.pad;
  // Text too wide for the field starts at the left edge instead, and the scroll below moves it.
  if (rightAlign && textWidth < g.availableWidth) textX += g.availableWidth - textWidth;
  const auto widthTo = [&](std::int64_t offset) {
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, std::int64_t(shown.size())));
    return measureText(*g.font, std::string_view(shown).substr(0, at), g.size);
  };
  if (st.editing) {
    const double cx = widthTo(st.caret);
    // Scrolls just enough to show the caret and keeps 2 pixels for its bar: with 100 available and
    // the caret at 150, scroll becomes 52; with the caret back at 30, it becomes 30. Text that
    // fits resets it, or a gap would stay at the left after deleting.
    if (cx - st.scroll > g.availableWidth - 2) st.scroll = cx - g.availableWidth + 2;
    if (cx - st.scroll < 0) st.scroll = cx;
    if (textWidth <= g.availableWidth) st.scroll = 0;
    textX -= st.scroll;
  }
  if (ctx.renderer) {
    Renderer& r = *ctx.renderer;
    const Theme& t = ctx.theme;
    pushClip(r, Rect{rect.x + g.pad - 1, rect.y, g.availableWidth + 2, rect.h});
    const double ascent = ascentPx(*g.font, g.size);
    const double descent = descentPx(*g.font, g.size);
    // Centres the line, with descent negative below the baseline: height 30, ascent 12 and descent
    // -4 give 12 + 0.5 * 14 = 19, which leaves 7 above and below.
    const double baseline = rect.y + ascent + 0.5 * (rect.h - (ascent - descent));
    if (st.editing && hasSelection(st)) {
      auto [a, b] = selectionRange(st);
      const double x0 = textX + widthTo(std::int64_t(a));
      const double x1 = textX + widthTo(std::int64_t(b));
      fillRect(r, Rect{x0, rect.y + 3 * s, x1 - x0, rect.h - 6 * s}, t.selectionFill);
    }
    if (shown.empty() && !placeholder.empty() && !st.editing) {
      drawText(r, *g.font, placeholder, textX, baseline, g.size, t.controlTextDisabled);
    } else {
      drawText(r, *g.font, shown, textX, baseline, g.size, disabled ? t.controlTextDisabled : t.controlText);
    }
    // The caret shows while floor(2 * time) is even: 3.2 gives 6, shown; 3.7 gives 7, hidden. A
    // key press in this frame shows it regardless, so it can be followed while it moves.
    const bool blinkOn = static_cast<std::int64_t>(std::floor(ctx.time * 2)) % 2 == 0;
    if (st.editing && (blinkOn || hadKeys)) {
      fillRect(r, Rect{std::round(textX + widthTo(st.caret)), rect.y + 4 * s, std::max(1.0, s), rect.h - 8 * s},
               t.controlText);
    }
    popClip(r);
    // Drawn after popClip, because the clip ends with the text area and would cut the suffix off.
    if (!suffix.empty()) {
      drawTextCentered(r, *ctx.regularFont, suffix,
                       Rect{rect.x + rect.w - g.suffixWidth, rect.y, g.suffixWidth - 6 * s, rect.h},
                       smallFontSize(ctx), t.controlTextSecondary, 1);
    }
  }
  return result;
}

int textField(UiContext& ctx, std::string_view label, std::string& text, std::string_view placeholder,
              double width, bool disabled, bool masked) {
  const Rect rect = nextItemRect(ctx, controlHeight(ctx), width);
  // The id comes from the label, so two fields in one id scope need different labels. Size 0 picks
  // the default font size.
  return textEdit(ctx, widgetId(ctx, label), text, rect, placeholder, disabled, false, {}, false, masked, 0, false);
}

}  // namespace qm::ui
