#pragma once
// One frame of the whole application: the UI frame's start, the layout flags,
// the background machinery, the terms-of-use gate or the top bar with the page
// and its overlays, what stays on top of everything, and the UI frame's end.
// Later calls draw over earlier ones.
#include <string>

#include "app/context.h"

namespace qm::app {

void frameUpdate(AppContext& c, double elapsed);
void drawPage(AppContext& c, const Rect& rect);
void handleFileDialogResult(AppContext& c, const std::string& path);

// The phone layout from the usable size in points and whether QMERE_PHONE is set.
struct LayoutFlags {
  bool phoneLayout = false;
  bool shortLandscape = false;
  bool operator==(const LayoutFlags&) const = default;
};
LayoutFlags layoutFlags(double widthPoints, double heightPoints, bool phoneSwitch);

}  // namespace qm::app
