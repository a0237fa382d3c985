#pragma once
// Tests follow a label to the screen that shows it: an observer, when set, is
// told every text drawText draws, on the thread that draws.
#include <functional>
#include <string_view>

namespace qm::platform {

using DrawnTextObserver = std::function<void(std::string_view)>;

// Replaces the observer; an empty one stops the telling.
void observeDrawnText(DrawnTextObserver observer);

// And where: the pen's start, the baseline, the size and the advance, in
// pixels, so that a test can point at a label as a person would.
struct PlacedText {
  std::string_view text;
  double x = 0, baseline = 0, size = 0, width = 0;
};
using PlacedTextObserver = std::function<void(const PlacedText&)>;
void observePlacedText(PlacedTextObserver observer);

}  // namespace qm::platform
