#pragma once
// What a drawn frame shows that a person would call broken, read from the
// renderer's quads: a text cut by its clip at the left or right (a clip cuts
// scrolled rows at the top and bottom on purpose), a text running out of the
// window (partly, or a glyph wholly beside it), two texts on top of each other, and a text covered by a filled
// shape drawn after it on the same layer.
#include <string>
#include <vector>

#include "platform/render.h"

namespace qm::screens::testing {

struct Overlap {
  std::string kind;  // "cut", "outside", "text over text", "covered"
  platform::Rect glyph;        // the glyph's box
  platform::Rect other;        // the clip, the window, the other glyph or the covering shape
};

std::vector<Overlap> findOverlaps(const platform::Renderer& r, double width, double height);
// One line per finding, for a test's failure message (at most `limit`).
std::string describeOverlaps(const std::vector<Overlap>& found, std::size_t limit = 12);

}  // namespace qm::screens::testing
