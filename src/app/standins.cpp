// Stand-ins: see standins.h. They draw straight through the renderer, since
// the toolkit's widgets are still being built.
#include "app/standins.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/operations.h"
#include "app/switches.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "platform/render.h"
#include "ui/interaction.h"

namespace qm::app {

using platform::Color;

namespace {

platform::Renderer& R(AppContext& c) { return *c.renderer; }
const platform::Theme& T(const AppContext& c) { return c.ui->theme; }

// A page that only says what it is.
void placeholderPage(AppContext& c, const Rect& rect, std::string_view title, std::string_view line) {
  // The main loop cleared the frame to the page background already; on a
  // software renderer a second full-page fill costs as much as the rest.
  const double pad = scalePx(c, 28);
  drawTextWeighted(c, title, Rect{rect.x + pad, rect.y + pad, rect.w - 2 * pad, scalePx(c, 30)}, scalePx(c, 20),
                   T(c).text, 0, 700);
  drawTextWeighted(c, line, Rect{rect.x + pad, rect.y + pad + scalePx(c, 36), rect.w - 2 * pad, scalePx(c, 20)},
                   scalePx(c, 13), T(c).textSecondary, 0, 400);
}

bool clickedIn(AppContext& c, const Rect& r) {
  return c.ui->buttonPressed[platform::mbLeft] && ui::rectContains(r, c.ui->mouseX, c.ui->mouseY);
}

}  // namespace

namespace standins {

// ---- account, sync, updates, terms of use -------------------------------------------

void accountStartHook(AppContext&) {}

void initLegalGate(AppContext& c) {
  // No terms of use exist yet to accept; the gate opens only on request.
  c.legalGate = envText("QMERE_PAGE") == "legal";
}

void drawLegalPage(AppContext& c, const Rect& rect) {
  placeholderPage(c, rect, "Welcome to Quillmere", "Click anywhere to go on.");
  if (clickedIn(c, rect)) {
    c.legalGate = false;
    c.frameCounter = 0;  // the page behind the gate starts from its first frame
    c.redrawRequested = true;
  }
}

void drawAccountPage(AppContext& c, const Rect& rect) {
  placeholderPage(c, rect, "Account", isSignedIn(c) ? "Signed in as " + c.session.email
                                                    : "Accounts are not available in this build yet.");
}

void drawWelcome(AppContext& c, const Rect& rect) {
  // The main loop cleared the frame to the page background already; on a
  // software renderer a second full-page fill costs as much as the rest.
  const double side = scalePx(c, 96);
  const double top = rect.y + std::max(scalePx(c, 24), (rect.h - side - scalePx(c, 140)) / 2);
  const Rect logo{rect.x + (rect.w - side) / 2, top, side, side};
  if (c.logo) platform::drawImage(R(c), *c.logo, logo, platform::white);
  else platform::fillRoundRect(R(c), logo, scalePx(c, 20), T(c).accent);
  drawTextWeighted(c, "Welcome to Quillmere", Rect{rect.x, top + side + scalePx(c, 16), rect.w, scalePx(c, 34)},
                   scalePx(c, 24), T(c).text, 0.5, 700);
  drawTextWeighted(c, "Plan your budget on a calendar and see ahead when money runs short.",
                   Rect{rect.x, top + side + scalePx(c, 54), rect.w, scalePx(c, 22)}, scalePx(c, 14),
                   T(c).textSecondary, 0.5, 400);
  const double bw = scalePx(c, 220), bh = scalePx(c, 40);
  const Rect button{rect.x + (rect.w - bw) / 2, top + side + scalePx(c, 96), bw, bh};
  platform::fillRoundRect(R(c), button, scalePx(c, 8), T(c).accent);
  drawTextWeighted(c, "Start on this device", button, scalePx(c, 14), T(c).textOnAccent, 0.5, 600);
  if (clickedIn(c, button)) {
    saveBudget(c);  // the local budget now exists, so the welcome page does not come back
    switchPage(c, c.returnPage == pageWelcome ? int(pageCalendar) : int(c.returnPage));
  }
}

void uploadAvatar(AppContext& c, const std::string&) {
  toastError(c, "Profile pictures cannot be uploaded in this build yet.");
}


}  // namespace standins

}  // namespace qm::app
