/*
 * Draws the welcome page each frame: a scrolling card whose head gives way in short windows, and
 * in it one account screen, picked by the number in the shared welcome form. The screens edit that
 * form in place, check it and then stage an account request or reset the form to another screen.
 * Their checks run after the form's message lines are drawn, so a new error shows from the next
 * frame. While a request is running, the submit paths are blocked and Escape is ignored.
 */
#include "screens/welcome.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "app/forms.h"
#include "app/operations.h"
#include "app/resources.h"
#include "app/settings.h"
#include "app/switches.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "base/errors.h"
#include "platform/desktop.h"
#include "platform/render.h"
#include "screens/legal.h"
#include "ui/buttons.h"
#include "ui/context.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/labels.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/textedit.h"

namespace qm::screens {

namespace {

using app::AppContext;
using app::Rect;
using app::WelcomeForm;

constexpr const char* kWelcomeSampleEmail = "you@example.com";
constexpr const char* kWelcomeIntro =
    "A calendar-first budget: income and bills on the days they happen, and the balance you are headed for on "
    "every day.";

bool recordingRects = false;
std::map<std::string, Rect, std::less<>> recordedRects;

using app::parts::pt;

std::string trimmed(std::string_view text) { return std::string(app::stripBlanks(text)); }

// Changes only bytes below 128, so the bytes of a multi-byte UTF-8 character pass through whole.
// The unsigned parameter matters: tolower is undefined for negative values other than EOF.
std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return ch < 128 ? char(std::tolower(ch)) : char(ch); });
  return text;
}

std::string formEmail(const WelcomeForm& w) { return lowerAscii(trimmed(w.email)); }

bool hasTransactions(const AppContext& c) { return c.store && !c.store->data->transactions.empty(); }

void toCalendar(AppContext& c) { app::switchPage(c, app::pageCalendar); }

void titleRow(AppContext& c, std::string_view title) {
  ui::UiContext& u = *c.ui;
  app::drawTextWeighted(c, title, ui::nextItemRect(u, pt(c, 26)), pt(c, 17), u.theme.text, 0, 700);
  ui::addSpacing(u, pt(c, 8));
}

void paragraph(AppContext& c, std::string_view text, bool secondary) {
  ui::linkParagraph(*c.ui, text, secondary, 0, {});
}

void formLines(AppContext& c) {
  const WelcomeForm& w = c.welcomeForm;
  if (!w.error.empty()) {
    paragraph(c, w.error, false);
    ui::addSpacing(*c.ui, pt(c, 6));
  }
  if (!w.notice.empty()) {
    paragraph(c, w.notice, true);
    ui::addSpacing(*c.ui, pt(c, 6));
  }
}

// Callers fill this by position, so the member order is part of its use: {{}, true} is a masked
// field without a placeholder, {"123456", false, true} an unmasked one with selectAll set.
struct FieldOptions {
  std::string_view placeholder;
  bool masked = false;
  bool selectAll = false;
};

// A field of control height over the content width, focused first when the
// form asks for it. Returns the editor's result.
int field(AppContext& c, std::string_view id, std::string& text, const FieldOptions& o, const Rect* at = nullptr) {
  ui::UiContext& u = *c.ui;
  const ui::Id wid = ui::widgetId(u, id);
  // A focus request is served once and cleared; left in place it would pull the focus back on
  // every frame. It is applied before the editor runs, and fields with another id do not use it
  // up.
  if (c.welcomeForm.focusField == id) {
    ui::setFocus(u, wid);
    c.welcomeForm.focusField.clear();
  }
  const Rect rect = at ? *at : ui::nextItemRect(u, ui::controlHeight(u));
  return ui::textEdit(u, wid, text, rect, o.placeholder, false, o.selectAll, {}, false, o.masked);
}

int captionedField(AppContext& c, std::string_view caption, std::string_view id, std::string& text,
                   const FieldOptions& o) {
  app::fieldCaption(c, caption);
  return field(c, id, text, o);
}

// What the user has typed so far: the editor's own copy while it is editing.
std::string liveText(AppContext& c, std::string_view id, const std::string& stored) {
  const auto state = ui::textEditState(*c.ui, ui::widgetId(*c.ui, id));
  return state && state->editing ? state->buffer : stored;
}

void openAddress(AppContext& c, const std::string& address) {
  try {
    platform::openUrl(address);
  } catch (const base::Error&) {
    app::toastError(c, "Could not open " + address);
  }
}

// ---- the screens ------------------------------------------------------------------------

void landing(AppContext& c, bool introFirst) {
  ui::UiContext& u = *c.ui;
  if (introFirst) {
    paragraph(c, kWelcomeIntro, false);
    ui::addSpacing(u, pt(c, 18));
  }
  if (welcomeButton(c, "wl-signin", "Sign in", "primary", false)) app::resetWelcomeForm(c, 1, false);
  ui::addSpacing(u, pt(c, 8));
  if (welcomeButton(c, "wl-signup", "Create a free account", "secondary", false)) app::resetWelcomeForm(c, 2, false);
  ui::addSpacing(u, pt(c, 8));
  if (welcomeButton(c, "wl-local", "Use on this device only", "ghost", false)) {
    c.settings.lastBudget = "local";
    app::persistSettings(c);
    toCalendar(c);
  }
  ui::addSpacing(u, pt(c, 14));
  if (!introFirst) {
    paragraph(c, kWelcomeIntro, false);
    ui::addSpacing(u, pt(c, 8));
  }
  paragraph(c,
            "Free, with no ads. An account keeps the budget on " + std::string(app::kServiceHost) +
                " and on your other devices; without one it stays on this device.",
            true);
}

// Reports only the first failing check, and clears the old error first so that a corrected form
// does not keep it. The email is checked trimmed, because looksLikeEmail refuses spaces; the
// password goes out exactly as typed.
void submitSignIn(AppContext& c) {
  WelcomeForm& w = c.welcomeForm;
  w.error.clear();
  if (!looksLikeEmail(trimmed(w.email))) w.error = "Enter your email address.";
  else if (w.password.empty()) w.error = "Enter your password.";
  else app::postAccountRequest(c, 1, {{"email", formEmail(w)}, {"password", w.password}});
}

void signIn(AppContext& c) {
  ui::UiContext& u = *c.ui;
  WelcomeForm& w = c.welcomeForm;
  titleRow(c, "Sign in");
  formLines(c);
  bool submit = captionedField(c, "Email", "wl-email", w.email, {kWelcomeSampleEmail}) == ui::teEnter;
  ui::addSpacing(u, pt(c, 6));
  // The field has to stand left of the ||: with submit first, Enter in the email field would skip
  // the call and the password field would not be drawn in that frame.
  submit = (captionedField(c, "Password", "wl-pw", w.password, {{}, true}) == ui::teEnter) || submit;
  ui::addSpacing(u, pt(c, 12));
  const bool busy = c.accountBusy;
  if (welcomeButton(c, "wl-go", busy ? "Signing in\u2026" : "Sign in", "primary", busy)) submit = true;
  // Enter can still come from the fields while a request runs, so the disabled button alone would
  // not stop a second one.
  if (submit && !busy) submitSignIn(c);
  ui::addSpacing(u, pt(c, 8));
  if (welcomeButton(c, "wl-forgot", "Forgot password?", "link", false)) app::resetWelcomeForm(c, 3, true);
  ui::addSpacing(u, pt(c, 4));
  if (welcomeButton(c, "wl-back", "Back", "ghost", false)) app::resetWelcomeForm(c, 0, false);
}

void submitCreate(AppContext& c) {
  WelcomeForm& w = c.welcomeForm;
  w.error.clear();
  if (!looksLikeEmail(trimmed(w.email))) w.error = "Enter a valid email address.";
  else if (w.password.size() < 8) w.error = "The password needs at least 8 characters.";
  else if (w.password != w.passwordAgain) w.error = "The passwords do not match.";
  else if (!w.agreedToTerms) w.error = "Please agree to the Terms of Use and the Privacy Policy.";
  else
    app::postAccountRequest(c, 2,
                            {{"email", formEmail(w)},
                             {"password", w.password},
                             {"first_name", trimmed(w.firstName)},
                             {"last_name", trimmed(w.lastName)}});
}

void create(AppContext& c) {
  ui::UiContext& u = *c.ui;
  WelcomeForm& w = c.welcomeForm;
  titleRow(c, "Create a free account");
  formLines(c);
  const std::vector<Rect> names = app::layoutColumns(c, 2, 0, 12, true);
  for (int i = 0; i < 2; ++i) {
    app::beginArea(c, names[std::size_t(i)]);
    // i picks caption, id and target together. Both targets are plain strings, so the conditional
    // yields the member itself, not a copy, and the editor writes straight into the form.
    captionedField(c, i == 0 ? "First name" : "Last name", i == 0 ? "wl-first" : "wl-last",
                   i == 0 ? w.firstName : w.lastName, {});
    app::endArea(c);
  }
  ui::addSpacing(u, pt(c, 6));
  captionedField(c, "Email", "wl-email", w.email, {kWelcomeSampleEmail});
  ui::addSpacing(u, pt(c, 6));
  captionedField(c, "Password", "wl-pw", w.password, {"At least 8 characters", true});
  ui::addSpacing(u, pt(c, 6));
  bool submit = captionedField(c, "Confirm password", "wl-pw2", w.passwordAgain, {{}, true}) == ui::teEnter;
  ui::addSpacing(u, pt(c, 8));
  app::checkField(c, "I agree to the Terms of Use and the Privacy Policy", w.agreedToTerms);
  const auto [terms, privacy] = welcomeLinkPair(c, "wl-terms", "Terms of Use", "wl-privacy", "Privacy Policy");
  if (terms) openAddress(c, kTermsUrl);
  if (privacy) openAddress(c, kPrivacyUrl);
  ui::addSpacing(u, pt(c, 10));
  const bool busy = c.accountBusy;
  if (welcomeButton(c, "wl-create", busy ? "Creating\u2026" : "Create account", "primary", busy)) submit = true;
  if (submit && !busy) submitCreate(c);
  ui::addSpacing(u, pt(c, 8));
  if (welcomeButton(c, "wl-have", "I have an account", "link", false)) app::resetWelcomeForm(c, 1, true);
  ui::addSpacing(u, pt(c, 4));
  if (welcomeButton(c, "wl-back", "Back", "ghost", false)) app::resetWelcomeForm(c, 0, false);
}

void forgot(AppContext& c) {
  ui::UiContext& u = *c.ui;
  WelcomeForm& w = c.welcomeForm;
  titleRow(c, "Forgot your password?");
  paragraph(c, "Enter your email and we will send a link to set a new one.", true);
  ui::addSpacing(u, pt(c, 8));
  formLines(c);
  bool submit = captionedField(c, "Email", "wl-email", w.email, {kWelcomeSampleEmail}) == ui::teEnter;
  ui::addSpacing(u, pt(c, 12));
  const bool busy = c.accountBusy;
  if (welcomeButton(c, "wl-send", busy ? "Sending\u2026" : "Send reset link", "primary", busy)) submit = true;
  if (submit && !busy) {
    w.error.clear();
    if (!looksLikeEmail(trimmed(w.email))) w.error = "Enter your email address.";
    else app::postAccountRequest(c, 3, {{"email", formEmail(w)}});
  }
  ui::addSpacing(u, pt(c, 8));
  if (welcomeButton(c, "wl-back", "Back to sign in", "ghost", false)) app::resetWelcomeForm(c, 1, true);
}

// Remembers the code before checking it, so that twoFactor does not keep sending the same one
// frame after frame. The email and password go along with the code, so the form must still hold
// them at this step.
void submitCode(AppContext& c) {
  WelcomeForm& w = c.welcomeForm;
  const std::string code = trimmed(w.code);
  w.lastCode = code;
  w.error.clear();
  if (code.size() != 6) w.error = "The code has 6 digits.";
  else app::postAccountRequest(c, 4, {{"email", formEmail(w)}, {"password", w.password}, {"code", code}});
}

void twoFactor(AppContext& c) {
  ui::UiContext& u = *c.ui;
  WelcomeForm& w = c.welcomeForm;
  titleRow(c, "Two-factor code");
  paragraph(c, "Enter the 6-digit code from your authenticator app.", true);
  ui::addSpacing(u, pt(c, 8));
  formLines(c);
  const bool enter = captionedField(c, "Code", "wl-code", w.code, {"123456", false, true}) == ui::teEnter;
  ui::addSpacing(u, pt(c, 12));
  const bool busy = c.accountBusy;
  // The sixth character sends the code, once: a refused code waits for a change.
  bool automatic = false;
  if (!busy) {
    // The stored code can lag behind the editor, so the length is tested on the live text. Typing
    // 12345 waits and 123456 is sent; if refused, it equals lastCode and waits until it becomes,
    // say, 123457.
    const std::string typed = liveText(c, "wl-code", w.code);
    if (trimmed(typed).size() == 6 && trimmed(typed) != w.lastCode) {
      // submitCode reads the form, not the editor, so the live text has to be copied there first.
      w.code = typed;
      automatic = true;
    }
  }
  const bool clicked = welcomeButton(c, "wl-verify", busy ? "Checking\u2026" : "Verify", "primary", busy);
  if (!busy && (clicked || enter || automatic)) submitCode(c);
  ui::addSpacing(u, pt(c, 8));
  if (welcomeButton(c, "wl-back", "Back", "ghost", false)) app::resetWelcomeForm(c, 1, true);
}

void verify(AppContext& c) {
  ui::UiContext& u = *c.ui;
  WelcomeForm& w = c.welcomeForm;
  titleRow(c, "Verify your email");
  paragraph(c,
            "We sent a verification link to " + trimmed(w.email) +
                ". Open it to finish setting up your account; until then the budget is kept on this device.",
            false);
  ui::addSpacing(u, pt(c, 8));
  formLines(c);
  const bool busy = c.accountBusy;
  if (welcomeButton(c, "wl-verified", "I have verified it", "primary", busy)) app::postAccountRequest(c, 16, {});
  ui::addSpacing(u, pt(c, 8));
  if (welcomeButton(c, "wl-resend", busy ? "Sending\u2026" : "Send the link again", "secondary", busy))
    app::postAccountRequest(c, 5, {{"email", formEmail(w)}});
  ui::addSpacing(u, pt(c, 8));
  if (welcomeButton(c, "wl-later", "Continue on this device for now", "ghost", false)) toCalendar(c);
}

// Goes one step back: from sign-in and create to the landing, from forgot and code to sign-in. It
// leaves the landing only when there is an account or a transaction to show, and does nothing on
// the verify screen. With a popup open the key is left alone.
void escape(AppContext& c) {
  ui::UiContext& u = *c.ui;
  if (!ui::keyPressed(u, platform::keyEscape, 0, false) || c.accountBusy || u.popupId != 0) return;
  switch (c.welcomeForm.screen) {
    case welcomeLanding:
      if (app::isSignedIn(c) || hasTransactions(c)) toCalendar(c);
      break;
    case welcomeSignIn:
    case welcomeCreate: app::resetWelcomeForm(c, 0, false); break;
    case welcomeForgot:
    case welcomeCode: app::resetWelcomeForm(c, 1, true); break;
    default: break;
  }
}

}  // namespace

bool looksLikeEmail(std::string_view text) {
  const std::size_t p = text.find('@');
  const std::size_t n = text.size();
  if (p == std::string_view::npos || p < 1 || p + 3 >= n) return false;
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot <= p + 1) return false;
  return text.find(' ') == std::string_view::npos;
}

bool welcomeButton(AppContext& c, std::string_view id, std::string_view label, std::string_view style,
                   bool disabled) {
  const Rect row = ui::nextItemRect(*c.ui, pt(c, 38));
  const double w = std::min(pt(c, 280), row.w);
  const Rect button{row.x + (row.w - w) / 2, row.y, w, row.h};
  if (recordingRects) recordedRects[std::string(id)] = button;
  return app::appButton(c, id, label, button, style, {}, disabled);
}

// Tries the arrangements from roomiest to tightest, all in points. With an introduction of 40 and
// a gap of 6, choices is 142 and intro 64. Off the phone the whole head then needs 56 + 186 + 64 +
// 142 = 448, the head without logo 12 + 86 + 206 = 304, and with the introduction moved below the
// choices 12 + 86 + 142 = 240. Under 240 the last arrangement is taken without a test.
WelcomeFit welcomeFit(double pageHeight, double introHeight, bool phone, double gap) {
  // Heights as the layout stacks them: each row is followed by the gap.
  const double choices = 3 * 38 + 2 * (8 + gap);
  const double intro = introHeight + gap + 18;
  const double name = 30 + gap, tagline = 20 + gap;
  WelcomeFit fit;
  fit.top = phone ? 24 : 56;
  // Captures fit by reference and reads its top at each call, so top has to be set before an
  // arrangement is tested.
  const auto fits = [&](double head, double below) { return fit.top + head + below <= pageHeight; };
  if (fits(28 + 64 + gap + 8 + name + tagline + 18, intro + choices)) return fit;
  fit.top = 12;
  fit.logo = false;
  const double head = 12 + name + tagline + 12;
  if (fits(head, intro + choices)) return fit;
  fit.introFirst = false;
  if (fits(head, choices)) return fit;
  fit.top = 8;
  fit.tagline = false;
  return fit;
}

void recordWelcomeRectsForTesting(bool on) {
  recordingRects = on;
  recordedRects.clear();
}

std::optional<Rect> welcomeRectForTesting(std::string_view id) {
  const auto it = recordedRects.find(id);
  if (it == recordedRects.end()) return std::nullopt;
  return it->second;
}

// Both buttons are drawn before either flag is returned. The pair is centred as one block: in a
// 356 pt row, widths of 100 and 110 with the 8 between them make 218, so the first starts 69 in.
// These rectangles are not recorded for tests.
std::pair<bool, bool> welcomeLinkPair(AppContext& c, std::string_view id1, std::string_view label1,
                                      std::string_view id2, std::string_view label2) {
  const Rect row = ui::nextItemRect(*c.ui, pt(c, 30));
  const double w1 = app::measureTextWeighted(c, label1, pt(c, 13), 600) + pt(c, 24);
  const double w2 = app::measureTextWeighted(c, label2, pt(c, 13), 600) + pt(c, 24);
  const double x = row.x + (row.w - (w1 + pt(c, 8) + w2)) / 2;
  const bool first = app::appButton(c, id1, label1, Rect{x, row.y, w1, row.h}, "link");
  const bool second = app::appButton(c, id2, label2, Rect{x + w1 + pt(c, 8), row.y, w2, row.h}, "link");
  return {first, second};
}

void drawWelcome(AppContext& c, const Rect& area) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& th = u.theme;
  platform::fillRect(*c.renderer, area, th.background);
  const Rect content = ui::beginScrollArea(u, "welcome", area, platform::transparent, false);

  // The card: a column centred in the area, its content 28 in from the left
  // and 56 in from the right.
  const double cardW = std::max(0.0, std::min(pt(c, 440), area.w - pt(c, 24)));
  const double cardX = content.x + (content.w - cardW) / 2;
  // A window too short for the landing's three choices under the whole head
  // gives way (the same head on every screen, so that it does not jump).
  const double introHeight = ui::paragraphHeight(u, kWelcomeIntro, cardW - pt(c, 28 + 56));
  const WelcomeFit fit =
      welcomeFit(area.h / pt(c, 1), introHeight / pt(c, 1), c.phoneLayout, ui::spacing(u) / pt(c, 1));
  // The height is practically unlimited, because the card's real height is known only once its
  // content has been laid out.
  ui::pushLayout(u, Rect{cardX, ui::cursorY(u) + pt(c, fit.top), cardW, 1e9});
  const double cardTop = ui::cursorY(u);
  ui::indent(u, pt(c, 28));
  ui::topLayout(u).rect.w -= pt(c, 56);
  ui::addSpacing(u, pt(c, fit.logo ? 28 : 12));

  if (fit.logo) {
    // The row is taken even when no logo is loaded, so the card keeps the height welcomeFit
    // counted on.
    const Rect logoRow = ui::nextItemRect(u, pt(c, 64));
    if (c.logo) {
      const double side = pt(c, 56);
      platform::drawImage(*c.renderer, *c.logo,
                          Rect{logoRow.x + (logoRow.w - side) / 2, logoRow.y + (logoRow.h - side) / 2, side, side},
                          platform::white);
    }
    ui::addSpacing(u, pt(c, 8));
  }
  app::drawTextWeighted(c, app::kAppName, ui::nextItemRect(u, pt(c, 30)), pt(c, 22), th.text, 0.5, 700);
  if (fit.tagline)
    app::drawTextWeighted(c, "Plan \u00b7 Track \u00b7 Forecast", ui::nextItemRect(u, pt(c, 20)), pt(c, 12),
                          th.textMuted, 0.5, 400);
  ui::addSpacing(u, pt(c, fit.logo ? 18 : 12));

  // Copied because a click inside the screen can change the form's number; the close button below
  // has to go by the screen that was drawn.
  const int screen = c.welcomeForm.screen;
  switch (screen) {
    case welcomeLanding: landing(c, fit.introFirst); break;
    case welcomeSignIn: signIn(c); break;
    case welcomeCreate: create(c); break;
    case welcomeForgot: forgot(c); break;
    case welcomeCode: twoFactor(c); break;
    default: verify(c); break;
  }

  ui::addSpacing(u, pt(c, 24));
  ui::topLayout(u).rect.w += pt(c, 56);
  ui::unindent(u, pt(c, 28));
  platform::strokeRoundRect(*c.renderer, Rect{cardX, cardTop, cardW, ui::cursorY(u) - cardTop}, pt(c, 18), pt(c, 1),
                            th.border);
  ui::addSpacing(u, pt(c, 16));
  // The conditions come before the call, so the button takes a row only when there is somewhere to
  // go back to, the same rule Escape follows on the landing.
  if (screen == welcomeLanding && (app::isSignedIn(c) || hasTransactions(c)) &&
      welcomeButton(c, "wl-close", "Back to the calendar", "link", false)) {
    app::resetWelcomeForm(c, 0, false);
    toCalendar(c);
  }
  ui::addSpacing(u, pt(c, 30));
  // Read while the card's layout is still on top, then passed to the outer layout so that the
  // scroll area takes in the card's full height.
  const double bottom = ui::cursorY(u);
  ui::popLayout(u);
  ui::extendLayout(u, bottom);
  ui::endScrollArea(u, "welcome");

  escape(c);
}

}  // namespace qm::screens
