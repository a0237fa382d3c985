// The two-factor card of the account page, and the QR code of its set-up.
#include <algorithm>
#include <vector>

#include "app/forms.h"
#include "app/widgets.h"
#include "platform/icons.h"
#include "platform/render.h"
#include "screens/accountpage.h"
#include "screens/accountpage_parts.h"
#include "service/api.h"
#include "service/qrcode.h"
#include "service/sync.h"
#include "ui/layout.h"

namespace qm::screens {

using namespace service;

using app::AppContext;
using app::Rect;
using accountpage::pt;

namespace {

// Tests the live editor text, not only the stored field, so the button comes alive as the sixth
// character is typed; five leave it disabled. Only the length is tested here.
bool codeReady(AppContext& c, std::string_view id) {
  return accountpage::trimmed(accountpage::liveText(c, id, c.accountPage.twoFactorCode)).size() == 6;
}

// Reads the code the same way codeReady does, so what is posted is exactly what enabled the
// button.
std::string typedCode(AppContext& c, std::string_view id) {
  return accountpage::trimmed(accountpage::liveText(c, id, c.accountPage.twoFactorCode));
}

void setUpClosed(AppContext& c) {
  ui::UiContext& u = *c.ui;
  accountpage::paragraph(c, "Enhance your account security by enabling two-factor authentication.", false);
  ui::addSpacing(u, pt(c, 10));
  // The press only stages the request and changes nothing on the card. The set-up form appears
  // once drawTwoFactorCard sees the successful reply.
  if (accountpage::button(c, "ac-2fa-setup", "Set Up 2FA", "primary", 120, c.accountBusy || !c.serverReachable))
    app::postAccountRequest(c, epTwoFactorSetup, {});
  // The mask carries this endpoint's bit alone, so replies to other account requests do not show
  // under this button.
  accountResultLine(c, 1u << epTwoFactorSetup);
}

void setUpOpen(AppContext& c) {
  ui::UiContext& u = *c.ui;
  app::AccountPageState& f = c.accountPage;
  accountpage::paragraph(c,
                         "Scan this code with an authenticator app (Google Authenticator, Authy, 1Password\u2026), "
                         "then enter the code it shows.",
                         false);
  ui::addSpacing(u, pt(c, 8));
  // The square shrinks with a layout narrower than 200 points, and the row is given the same
  // height so the texts below never overlap it.
  const double side = std::min(pt(c, 200), ui::availableWidth(u));
  const Rect row = ui::nextItemRect(u, side);
  const Rect square{row.x, row.y, side, side};
  accountpage::noteRect("ac-2fa-qr", square);
  // With no texture the square stays blank, and the key printed below still lets the user finish
  // the set-up.
  if (const platform::TexturePtr texture = qrTexture(c, c.twoFactorUri)) {
    platform::fillRoundRect(*c.renderer, square, pt(c, 8), platform::white);
    platform::drawImage(*c.renderer, *texture, square, platform::white);
  }
  ui::addSpacing(u, pt(c, 6));
  accountpage::paragraph(c, "Or enter this key by hand: " + c.twoFactorSecret, true);
  ui::addSpacing(u, pt(c, 8));
  app::fieldCaption(c, "Code from the app");
  // The options are the placeholder, not masked, and select all on a click, so a wrong code is
  // replaced by typing over it.
  accountpage::field(c, "ac-2fa-code", f.twoFactorCode, {"6-digit code", false, true});
  ui::addSpacing(u, pt(c, 10));
  const Rect buttons = ui::nextItemRect(u, ui::controlHeight(u));
  const Rect verify{buttons.x, buttons.y, std::min(buttons.w, pt(c, 160)), buttons.h};
  // Verify is at most 160 points wide, so starting at 168 leaves a gap of 8.
  const Rect cancel{buttons.x + pt(c, 168), buttons.y, pt(c, 90), buttons.h};
  accountpage::noteRect("ac-2fa-verify", verify);
  accountpage::noteRect("ac-2fa-cancel", cancel);
  if (app::appButton(c, "ac-2fa-verify", "Verify and enable", verify, "primary", {},
                     c.accountBusy || !codeReady(c, "ac-2fa-code")))
    app::postAccountRequest(c, epTwoFactorEnable, {{"code", typedCode(c, "ac-2fa-code")}});
  // Closes the form on this side only; no request is sent. Starting again goes through the set-up
  // request.
  if (app::appButton(c, "ac-2fa-cancel", "Cancel", cancel, "secondary")) f.twoFactorSetupOpen = false;
  accountResultLine(c, 1u << epTwoFactorEnable);
}

// Shares the stored code with the set-up form but uses its own widget id. The id given to
// codeReady and typedCode must be the one the field was drawn with, or they would read another
// editor's text.
void enabled(AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  const Rect bar = ui::nextItemRect(u, pt(c, 36));
  platform::fillRoundRect(*c.renderer, bar, pt(c, 8), t.successTint);
  platform::drawNamedIcon(*c.renderer, "shield", Rect{bar.x + pt(c, 10), bar.y + pt(c, 9), pt(c, 18), pt(c, 18)},
                          t.success);
  app::drawTextWeighted(c, "Two-factor authentication is enabled",
                        Rect{bar.x + pt(c, 36), bar.y, std::max(0.0, bar.w - pt(c, 36)), bar.h}, pt(c, 12.5),
                        t.success, 0, 600);
  ui::addSpacing(u, pt(c, 10));
  app::fieldCaption(c, "Enter a code to disable 2FA");
  accountpage::field(c, "ac-2fa-off", c.accountPage.twoFactorCode, {"6-digit code", false, true});
  ui::addSpacing(u, pt(c, 10));
  // No confirm box: the code is the confirmation.
  if (accountpage::button(c, "ac-2fa-disable", "Disable 2FA", "danger", 130,
                          c.accountBusy || !codeReady(c, "ac-2fa-off")))
    app::postAccountRequest(c, epTwoFactorDisable, {{"code", typedCode(c, "ac-2fa-off")}});
  accountResultLine(c, 1u << epTwoFactorDisable);
}

}  // namespace

// Runs one of three bodies each frame. The profile's flag wins over the local set-up flag, and the
// set-up form also needs a URI to encode, so an open flag without one falls back to the first
// step.
void drawTwoFactorCard(AppContext& c) {
  // The replies of this frame move the set-up on before the card picks its
  // state (a successful enable brings a profile that already says "on").
  app::AccountPageState& f = c.accountPage;
  if (c.lastReplyOk && (c.lastReplyEndpoint == epTwoFactorSetup || c.lastReplyEndpoint == epTwoFactorEnable)) {
    // A set-up reply opens the form and an enable reply closes it. A failed reply does neither and
    // keeps the typed code, so the user can correct it.
    f.twoFactorSetupOpen = c.lastReplyEndpoint == epTwoFactorSetup;
    f.twoFactorCode.clear();
  }
  if (c.store->data->user.two_factor_enabled) enabled(c);
  else if (!c.accountPage.twoFactorSetupOpen || c.twoFactorUri.empty()) setUpClosed(c);
  else setUpOpen(c);
}

platform::TexturePtr qrTexture(AppContext& c, const std::string& text) {
  QrTextureCache& cache = serviceState(c).qr;
  if (cache.texture && cache.text == text) return cache.texture;
  const QrMatrix symbol = encodeQr(text);
  // Leaves before the cache is touched, so the kept texture still matches its kept text.
  if (symbol.size == 0) return nullptr;
  // One pixel per module inside a white margin of four; the texture is drawn
  // with nearest-neighbour sampling, so the modules stay sharp at any size.
  const int n = symbol.size + 8;
  // Starts as opaque white, so only dark modules need writing and alpha is never touched. A symbol
  // of 25 modules gives n = 33 and 4356 bytes.
  std::vector<std::uint8_t> pixels(std::size_t(n) * std::size_t(n) * 4, 255);
  for (int y = 0; y < symbol.size; ++y)
    for (int x = 0; x < symbol.size; ++x)
      if (qrModule(symbol, x, y)) {
        // Shifts by the margin: with n = 33, module (0, 0) lands on pixel (4, 4), byte (4 * 33 +
        // 4) * 4 = 544.
        std::uint8_t* p = &pixels[(std::size_t(y + 4) * std::size_t(n) + std::size_t(x + 4)) * 4];
        p[0] = p[1] = p[2] = 0;
      }
  if (cache.texture) platform::retireTexture(std::move(cache.texture));
  cache.texture = platform::newTexture(n, n, platform::GL_RGBA8, platform::GL_RGBA, platform::GL_UNSIGNED_BYTE, pixels.data(), false, true);
  cache.text = text;
  return cache.texture;
}

}  // namespace qm::screens
