#pragma once
// The account page's own steps, shared by its files: lengths in points,
// captioned fields, paragraphs, the live text of a field being typed in, and
// the rectangles kept for tests.
#include <string>
#include <string_view>

#include "app/context.h"
#include "app/operations.h"
#include "app/widget_parts.h"

namespace qm::screens::accountpage {

using app::parts::pt;

void noteRect(std::string_view id, const app::Rect& rect);
std::string trimmed(std::string_view text);
void paragraph(app::AppContext& c, std::string_view text, bool secondary);

struct FieldOptions {
  std::string_view placeholder;
  bool masked = false;
  bool selectAll = false;  // a click selects the whole text (codes)
};
// A field of control height over the layout's width; the editor's result.
int field(app::AppContext& c, std::string_view id, std::string& text, const FieldOptions& o);
// What the user has typed so far: the editor's own copy while it is editing.
std::string liveText(app::AppContext& c, std::string_view id, const std::string& stored);
// A button of the width at the left of the next row of control height.
bool button(app::AppContext& c, std::string_view id, std::string_view label, std::string_view style, double width,
            bool disabled);

}  // namespace qm::screens::accountpage
