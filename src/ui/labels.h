#pragma once
// Static text: a label placed by the layout (one line cut with an ellipsis,
// several wrapped lines, or a line with inline links) and a word-wrapped
// paragraph with links. The widgets only report which link was clicked; the
// caller decides what to open.
#include <span>
#include <string>
#include <string_view>

#include "ui/context.h"

namespace qm::ui {

// One link of a text: every occurrence of `text` (byte for byte) becomes
// clickable and reports `target`.
struct InlineLink {
  std::string text;
  std::string target;
};

// A web address shows itself; "#anchor" shows the anchor; anything else is a folder.
std::string linkHoverText(std::string_view target);

// Draws one line at x on baseline with its links; the clicked target or "".
std::string drawLinkLine(UiContext& ctx, std::string_view line, double x, double baseline, double size, Color colour,
                         std::span<const InlineLink> links, std::string_view idPrefix);
// size <= 0 means the style font size.
std::string linkParagraph(UiContext& ctx, std::string_view text, bool secondary, double size,
                          std::span<const InlineLink> links);
// The height linkParagraph takes for a text without links wrapped to width
// (size <= 0: the style font size).
double paragraphHeight(UiContext& ctx, std::string_view text, double width, double size = 0);
// width <= 0 means the layout's available width.
std::string textLabel(UiContext& ctx, std::string_view text, double width = 0, double alignX = 0,
                      bool secondary = false, bool bold = false, std::span<const InlineLink> links = {});

}  // namespace qm::ui
