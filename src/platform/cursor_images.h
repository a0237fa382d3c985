#pragma once
// Pictures for the cursor kinds the window system has no shape for (GLFW 3.3
// offers six): black shapes with a white outline, so they show on light and
// dark content alike.
#include <cstdint>
#include <vector>

#include "platform/input.h"

namespace qm::platform {

struct CursorImage {
  int width = 0;
  int height = 0;
  int hotX = 0;  // the pixel that points
  int hotY = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel

  bool empty() const { return rgba.empty(); }
};

// The picture for curSizeAll, curSizeNWSE, curSizeNESW and curWait; an empty
// image for every other kind.
CursorImage drawCursorImage(CursorKind kind);

}  // namespace qm::platform
