#pragma once
// Form layout over the toolkit's layout stack: captioned fields in columns
// (stacked one under the other on the phone layout), section headers,
// buttons sized to their labels, a dialog footer carrying a wrapped note
// beside its buttons, a money field with its dollar sign, a check field, and
// the size of a dialog window with the narrow-window rule.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"

namespace qm::app {

// n rectangles, one per column, already taken from the layout. rowHeight <= 0
// means the control height + 22 pt (a caption and a field); gapPoints is
// between columns. On the phone layout with stackOnPhone they are n full-width
// rows 6 pt apart.
std::vector<Rect> layoutColumns(AppContext& c, std::int64_t n, double rowHeight, double gapPoints,
                                bool stackOnPhone);
// A layout frame for rect (usually a column); its end raises the parent's bottom.
void beginArea(AppContext& c, const Rect& rect);
void endArea(AppContext& c);
// The caption above the next field; returns the cursor y it leaves.
double fieldCaption(AppContext& c, std::string_view text);
void sectionHeader(AppContext& c, std::string_view text);
// A 34 pt high appButton from the layout. width <= 0: as wide as its label
// needs, or, inside a row, the rest of the row or its column.
bool layoutButton(AppContext& c, std::string_view label, std::string_view text, std::string_view style,
                  std::string_view icon = {}, double width = 0, bool disabled = false);

struct DialogSize {
  double w = 0, h = 0;  // pixels
};
DialogSize dialogSize(AppContext& c, double widthPoints, double heightPoints);

// Inside a floating window: starts the footer with the text wrapped at its
// left (colour alpha 0: textSecondary; indent in pixels, reserve kept free at
// the right in pixels) and leaves the cursor where a control of the control
// height sits centred in the footer.
void paragraph(AppContext& c, std::string_view text, platform::Color color, double indent, double reserve);
// The text editor's result (ui::TextEditResult); the caller parses the money text.
int moneyField(AppContext& c, std::string_view label, std::string& text, const Rect& rect,
               std::string_view placeholder = {}, bool disabled = false);
// True when the flag was toggled.
bool checkField(AppContext& c, std::string_view label, bool& flag, bool disabled = false);

}  // namespace qm::app
