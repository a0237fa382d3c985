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


}  // namespace

namespace standins {

// ---- account, sync, updates -------------------------------------------------------

void accountStartHook(AppContext&) {}

void drawAccountPage(AppContext& c, const Rect& rect) {
  placeholderPage(c, rect, "Account", isSignedIn(c) ? "Signed in as " + c.session.email
                                                    : "Accounts are not available in this build yet.");
}

void uploadAvatar(AppContext& c, const std::string&) {
  toastError(c, "Profile pictures cannot be uploaded in this build yet.");
}


}  // namespace standins

}  // namespace qm::app
