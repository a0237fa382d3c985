#pragma once
// Tests follow a label to the screen that shows it: an observer, when set, is
// told every text drawText draws, on the thread that draws.
#include <functional>
#include <string_view>

namespace qm::platform {

using DrawnTextObserver = std::function<void(std::string_view)>;

// Replaces the observer; an empty one stops the telling.
void observeDrawnText(DrawnTextObserver observer);

}  // namespace qm::platform
