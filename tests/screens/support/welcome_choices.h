#pragma once
// Whether the welcome page's three landing choices were drawn wholly inside
// the window in the last frame (the page records its buttons' places while
// recordWelcomeRectsForTesting is on).
#include <string>

#include "app/context.h"
#include "screens/welcome.h"

namespace qm::screens::testing {

// The choices that were not drawn, or not wholly on screen, joined by spaces;
// empty when all three were.
inline std::string welcomeChoicesOffScreen(const app::AppContext& c) {
  std::string off;
  for (const char* id : {"wl-signin", "wl-signup", "wl-local"}) {
    const auto r = welcomeRectForTesting(id);
    if (!r || r->y < 0 || r->y + r->h > c.ui->viewHeight || r->x < 0 || r->x + r->w > c.ui->viewWidth)
      off += std::string(off.empty() ? "" : " ") + id;
  }
  return off;
}

}  // namespace qm::screens::testing
