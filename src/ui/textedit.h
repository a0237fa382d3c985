#pragma once
// The one-line text editor. The field never changes the caller's string while
// the user types: it edits a private copy (its TextEditState under the field's
// id) and writes it back only when the edit ends by Enter or by losing the
// focus; Escape throws the copy away. An edit whose field stops being drawn
// and so loses its focus is thrown away too, so that the same field drawn
// again later (a dialog reopened for another record) starts from its own text.
#include <string>
#include <string_view>

#include "ui/context.h"

namespace qm::ui {

// What a call of textEdit reports for its frame.
enum TextEditResult : int {
  teNone = 0,
  teCommitted = 1,  // focus left and the text changed; the caller's string holds it
  teEnter = 2,      // Enter ended the edit; the caller's string holds the buffer
  teEscape = 3,     // Escape ended the edit; the caller's string is unchanged
};

// size <= 0 means the style font size. masked shows one "*" per byte and
// refuses copy and cut.
int textEdit(UiContext& ctx, Id id, std::string& text, const Rect& rect, std::string_view placeholder = {},
             bool disabled = false, bool selectAllOnClick = false, std::string_view suffix = {},
             bool rightAlign = false, bool masked = false, double size = 0, bool bold = false);

// A field of control height placed by the layout, its id the label's.
int textField(UiContext& ctx, std::string_view label, std::string& text, std::string_view placeholder = {},
              double width = 0, bool disabled = false, bool masked = false);

}  // namespace qm::ui
