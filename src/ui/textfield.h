#pragma once
// What every text field is built from: the box it is drawn in, its right-click
// menu (Cut, Copy, Paste, Delete, Select All), and the elementary editing steps
// on UTF-8 text with a caret and a selection. Offsets are bytes and always lie
// on character starts, as the one UTF-8 decoder sees them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "ui/context.h"

namespace qm::ui {

// Codes of textContextMenu.
enum TextMenuResult : int {
  tmNone = 0,
  tmCut = 3,
  tmCopy = 4,
  tmPaste = 5,
  tmDelete = 6,
  tmSelectAll = 7,
};

void drawFieldBox(UiContext& ctx, const Rect& rect, bool hovered, bool focused, bool disabled);

Id textMenuId(const UiContext& ctx, Id fieldId);
// The right button went down this frame, no popup is open and rect is hovered.
bool rightClickedOn(const UiContext& ctx, const Rect& rect);
// Opens the field's menu at the pointer, noting whether the clipboard has text;
// the right press is taken so nothing else acts on it.
void openTextMenu(UiContext& ctx, Id fieldId);
int textContextMenu(UiContext& ctx, Id fieldId, bool hasSelection, bool hasText, bool copyAllowed);

// The caret offset under the pointer for text drawn in box at size, shifted
// left by scroll; right-aligned text narrower than the box sits at its right.
std::size_t caretFromMouse(UiContext& ctx, platform::GlyphAtlas& font, std::string_view text, double scroll,
                           const Rect& box, double size, bool rightAligned);

// ASCII letters and digits, "_" and "."; bytes of other characters separate words.
bool isWordChar(unsigned char byte);
std::size_t prevWordStart(std::string_view text, std::size_t pos);
std::size_t nextWordStart(std::string_view text, std::size_t pos);
std::size_t prevCharStart(std::string_view text, std::size_t pos);
std::size_t nextCharStart(std::string_view text, std::size_t pos);
// The start of the character that holds pos (pos itself on a start; the
// length at or past the end).
std::size_t charStartAt(std::string_view text, std::size_t pos);

bool hasSelection(const TextEditState& edit);
std::pair<std::size_t, std::size_t> selectionRange(const TextEditState& edit);
// Removes the selected bytes; caret and anchor go to the selection's start.
void deleteSelection(TextEditState& edit);
// Replaces the selection (if any) by text; caret and anchor go to its end.
void insertAtCaret(TextEditState& edit, std::string_view text);

}  // namespace qm::ui
