/*
 * Draws the box shared by text fields, runs their right-click menu and applies the elementary
 * edits to a TextEditState. The menu takes two steps: openTextMenu opens the popup once, then
 * textContextMenu must run each frame to draw it and report a choice, which the caller carries
 * out. The edits build on each other: insertAtCaret first calls deleteSelection, which takes its
 * bytes from selectionRange.
 */
#include "ui/textfield.h"

#include <algorithm>

#include "base/utf8.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/menus.h"

namespace qm::ui {

using namespace platform;

void drawFieldBox(UiContext& ctx, const Rect& rect, bool hovered, bool focused, bool disabled) {
  if (!ctx.renderer) return;
  Renderer& r = *ctx.renderer;
  const Theme& t = ctx.theme;
  const double radius = cornerRadius(ctx);
  fillRoundRect(r, rect, radius, disabled ? t.fieldFillDisabled : t.fieldFill);
  // Focus wins over hover. Only the focus line grows with pixelScale; the other two stay 1 wide.
  if (focused) strokeRoundRect(r, rect, radius, 1.5 * ctx.pixelScale, t.fieldBorderFocus);
  else if (hovered) strokeRoundRect(r, rect, radius, 1, t.fieldBorderHover);
  else strokeRoundRect(r, rect, radius, 1, t.fieldBorder);
}

// Opening and drawing the menu both derive the popup's id here, so they must be given the same
// fieldId.
Id textMenuId(const UiContext& ctx, Id fieldId) { return indexedId(ctx, "textmenu", fieldId & 0x7fffffffu); }

bool rightClickedOn(const UiContext& ctx, const Rect& rect) {
  return ctx.buttonPressed[mbRight] && ctx.popupId == 0 && isHovered(ctx, rect);
}

void openTextMenu(UiContext& ctx, Id fieldId) {
  const Id id = textMenuId(ctx, fieldId);
  openPopup(ctx, id, Rect{ctx.mouseX, ctx.mouseY, 1, 1});
  // The popup must be open by now, since its state is dereferenced unchecked. The clipboard is
  // read once here, and not for every frame the menu is drawn.
  popupState(ctx, id)->hasClipboardText = ctx.window && !getClipboard(*ctx.window).empty();
  ctx.buttonPressed[mbRight] = false;
}

int textContextMenu(UiContext& ctx, Id fieldId, bool hasSelection, bool hasText, bool copyAllowed) {
  const Id id = textMenuId(ctx, fieldId);
  if (!beginPopupList(ctx, id, 190 * ctx.pixelScale, "textmenuitems")) return tmNone;
  // Read before the items: choosing one closes the popup.
  const bool clipboard = popupState(ctx, id)->hasClipboardText;
  int result = tmNone;
  if (menuItem(ctx, "Cut", "Ctrl+X", copyAllowed && hasSelection, false, icCut)) result = tmCut;
  if (menuItem(ctx, "Copy", "Ctrl+C", copyAllowed && hasSelection, false, icCopy)) result = tmCopy;
  if (menuItem(ctx, "Paste", "Ctrl+V", clipboard, false, icPaste)) result = tmPaste;
  if (menuItem(ctx, "Delete", "Del", hasSelection, false, icDelete)) result = tmDelete;
  menuSeparator(ctx);
  if (menuItem(ctx, "Select All", "Ctrl+A", hasText, false, icNone)) result = tmSelectAll;
  endMenu(ctx);
  return result;
}

// With scroll 0, a box 100 wide and right-aligned text 60 wide, a pointer 50 into the box is 50 -
// 40 = 10 into the text.
std::size_t caretFromMouse(UiContext& ctx, GlyphAtlas& font, std::string_view text, double scroll,
                           const Rect& box, double size, bool rightAligned) {
  double x = ctx.mouseX - box.x + scroll;
  if (rightAligned) {
    const double w = measureText(font, text, size);
    if (w < box.w) x -= box.w - w;
  }
  return caretIndexAt(font, text, size, x);
}

bool isWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Skips separators, then the word before them: in "ab, cd" offset 4 goes to 2, then to 0. It ends
// at 0 or on an ASCII word byte, so never inside a multi-byte character.
std::size_t prevWordStart(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  while (pos > 0 && !isWordChar(static_cast<unsigned char>(text[pos - 1]))) --pos;
  while (pos > 0 && isWordChar(static_cast<unsigned char>(text[pos - 1]))) --pos;
  return pos;
}

// Skips the rest of the word, then the separators: in "ab, cd" offset 0 goes to 2, then to 4.
std::size_t nextWordStart(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isWordChar(static_cast<unsigned char>(text[pos]))) ++pos;
  while (pos < text.size() && !isWordChar(static_cast<unsigned char>(text[pos]))) ++pos;
  return std::min(pos, text.size());
}

// Character steps follow the decoder, so damaged text moves by the same units
// the glyph atlas measures and draws; on valid text they skip continuation bytes.
std::size_t prevCharStart(std::string_view text, std::size_t pos) { return base::utf8Prev(text, pos); }

std::size_t nextCharStart(std::string_view text, std::size_t pos) { return base::utf8Next(text, pos); }

std::size_t charStartAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  // Stepping back from one byte further lands on the start of the character holding pos: in "aéb"
  // offset 2 is inside "é", and the step back from 3 gives 1.
  return base::utf8Prev(text, pos + 1);
}

bool hasSelection(const TextEditState& edit) { return edit.caret != edit.anchor; }

// Orders the two ends and clamps them to the buffer, so that erase is never given a start past the
// end: with 5 bytes, caret 9 and anchor 2 give 2 to 5.
std::pair<std::size_t, std::size_t> selectionRange(const TextEditState& edit) {
  const auto n = static_cast<std::int64_t>(edit.buffer.size());
  const std::int64_t a = std::clamp<std::int64_t>(std::min(edit.caret, edit.anchor), 0, n);
  const std::int64_t b = std::clamp<std::int64_t>(std::max(edit.caret, edit.anchor), 0, n);
  return {static_cast<std::size_t>(a), static_cast<std::size_t>(b)};
}

void deleteSelection(TextEditState& edit) {
  if (!hasSelection(edit)) return;
  auto [a, b] = selectionRange(edit);
  edit.buffer.erase(a, b - a);
  edit.caret = edit.anchor = static_cast<std::int64_t>(a);
}

void insertAtCaret(TextEditState& edit, std::string_view text) {
  deleteSelection(edit);
  // Computed after the deletion, which moves the caret. The clamp is still needed, because without
  // a selection deleteSelection returns before it touches the caret.
  const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(edit.caret, 0, std::int64_t(edit.buffer.size())));
  edit.buffer.insert(at, text);
  edit.caret = edit.anchor = static_cast<std::int64_t>(at + text.size());
}

}  // namespace qm::ui
