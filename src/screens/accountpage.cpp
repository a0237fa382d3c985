/*
 * Draws the account page and acts on its controls in the same pass: each frame lays out the cards,
 * and a button that reports a click posts a request, opens a file chooser or asks for confirmation
 * there and then. Replies come back through the context's last-reply fields, which later frames
 * show as a result line under the card concerned. Typed text lives in the page's form state,
 * filled from the user record by loadAccountForm. On a wide desktop page the cards alternate
 * between two columns, whose heights are carried in AccountColumns. Control and card rectangles
 * are recorded only when tests switch that on.
 */
#include "screens/accountpage.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/file_requests.h"
#include "app/forms.h"
#include "app/operations.h"
#include "app/resources.h"
#include "app/settings.h"
#include "app/switches.h"
#include "app/widgets.h"
#include "base/base64.h"
#include "base/errors.h"
#include "base/files.h"
#include "budget/store.h"
#include "exchange/ical.h"
#include "exchange/ofx.h"
#include "exchange/saved_file.h"
#include "markdown/help_page.h"
#include "platform/render.h"
#include "platform/window.h"
#include "screens/accountpage_parts.h"
#include "screens/legal.h"
#include "service/api.h"
#include "service/updater.h"
#include "ui/combo.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/labels.h"
#include "ui/layout.h"
#include "ui/menus.h"
#include "ui/scroll.h"
#include "ui/textedit.h"

namespace qm::screens {

using namespace service;

using app::AppContext;
using app::AccountPageState;
using app::Rect;
using accountpage::pt;

namespace {

constexpr const char* kAccountSampleEmail = "you@example.com";

// ---- what the tests may ask of the last frame ---------------------------------------

bool recordingRects = false;
// The transparent comparison lets accountRectForTesting look up a string_view without building a
// string first.
std::map<std::string, Rect, std::less<>> recordedRects;
std::vector<DrawnCard> recordedCards;

std::string host() { return std::string(app::kServiceHost); }

// A button of the given width at the left of the next row.
bool rowButton(AppContext& c, std::string_view id, std::string_view label, std::string_view style, double width,
               bool disabled, std::string_view icon = {}) {
  // The button takes up a whole row of the layout but is drawn only as wide as asked, and never
  // wider than the row: a width of 150 in a row of 100 gives 100.
  const Rect row = ui::nextItemRect(*c.ui, ui::controlHeight(*c.ui));
  const Rect r{row.x, row.y, std::min(row.w, pt(c, width)), row.h};
  accountpage::noteRect(id, r);
  return app::appButton(c, id, label, r, style, icon, disabled);
}

// ---- the cards -----------------------------------------------------------------------

void profileCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  AccountPageState& f = c.accountPage;
  const budget::User& user = c.store->data->user;
  // Goes to this card's three buttons as their disabled flag, so none of them can start a request
  // while another is under way.
  const bool busy = c.accountBusy;

  const Rect row = ui::nextItemRect(u, pt(c, 56));
  app::drawAvatar(c, Rect{row.x, row.y, pt(c, 56), pt(c, 56)});
  // The text starts 68 in, which is the 56 of the avatar and a gap of 12. The lower bound keeps
  // the width from going negative in a very narrow row.
  const double textX = row.x + pt(c, 68), textW = std::max(0.0, row.w - pt(c, 68));
  app::drawTextWeighted(c, app::budgetDisplayName(c), Rect{textX, row.y + pt(c, 8), textW, pt(c, 22)}, pt(c, 14),
                        t.text, 0, 600);
  app::drawTextWeighted(c, c.session.email, Rect{textX, row.y + pt(c, 30), textW, pt(c, 18)}, pt(c, 12),
                        t.textSecondary, 0, 400);
  ui::addSpacing(u, pt(c, 10));

  const Rect buttons = ui::nextItemRect(u, ui::controlHeight(u));
  const Rect upload{buttons.x, buttons.y, std::min(buttons.w, pt(c, 124)), buttons.h};
  accountpage::noteRect("ac-photo", upload);
  if (app::appButton(c, "ac-photo", "Upload photo", upload, "secondary", {}, busy))
    app::chooseFile(c, app::fpProfilePhoto, {".png", ".jpg", ".jpeg", ".webp", ".gif"}, "", "");
  // Offered only when the user has a stored photo. Its offset of 132 is the 124 of the upload
  // button and a gap of 8, so the two numbers have to change together.
  if (!user.avatar.empty()) {
    const Rect remove{buttons.x + pt(c, 132), buttons.y, pt(c, 120), buttons.h};
    accountpage::noteRect("ac-photo-rm", remove);
    if (app::appButton(c, "ac-photo-rm", "Remove photo", remove, "ghost", {}, busy))
      app::postAccountRequest(c, epAvatarDelete, {});
  }
  ui::addSpacing(u, pt(c, 6));
  accountpage::paragraph(c, "Square images look best, up to 2 MB. Without a photo we try your Gravatar, then your "
                            "initials.",
                         true);
  accountResultLine(c, 1u << epAvatarUpload | 1u << epAvatarDelete);
  ui::addSpacing(u, pt(c, 6));

  app::fieldCaption(c, "First name");
  accountpage::field(c, "ac-first", f.firstName, {});
  ui::addSpacing(u, pt(c, 6));
  app::fieldCaption(c, "Last name");
  accountpage::field(c, "ac-last", f.lastName, {});
  ui::addSpacing(u, pt(c, 10));
  // The names are trimmed only in the request; the fields keep what was typed.
  if (rowButton(c, "ac-savename", "Save Name", "primary", 120, busy))
    app::postAccountRequest(c, epProfile,
                            {{"first_name", accountpage::trimmed(f.firstName)},
                             {"last_name", accountpage::trimmed(f.lastName)}});
  accountResultLine(c, 1u << epProfile);
}

void emailCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  AccountPageState& f = c.accountPage;
  const budget::User& user = c.store->data->user;
  app::fieldCaption(c, "Email address");
  accountpage::field(c, "ac-email", f.email, {kAccountSampleEmail});
  // A pending address means the change still waits for verification, so the note stays under the
  // field for as long as the user record carries one.
  if (!user.pending_email.empty()) {
    ui::addSpacing(u, pt(c, 6));
    accountpage::paragraph(
        c, "Verification email sent to " + user.pending_email + ". Check that inbox to complete the change.", true);
  }
  ui::addSpacing(u, pt(c, 10));
  if (rowButton(c, "ac-saveemail", "Update Email", "primary", 130, c.accountBusy))
    app::postAccountRequest(c, epEmail, {{"email", accountpage::trimmed(f.email)}});
  accountResultLine(c, 1u << epEmail);
}

void passwordCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  AccountPageState& f = c.accountPage;
  app::fieldCaption(c, "Current password");
  accountpage::field(c, "ac-curpw", f.currentPassword, {{}, true});
  ui::addSpacing(u, pt(c, 6));
  app::fieldCaption(c, "New password");
  accountpage::field(c, "ac-newpw", f.newPassword, {"At least 8 characters", true});
  ui::addSpacing(u, pt(c, 6));
  app::fieldCaption(c, "Confirm new password");
  accountpage::field(c, "ac-confpw", f.newPasswordAgain, {{}, true});
  ui::addSpacing(u, pt(c, 10));
  // Both checks run here before anything is posted. The passwords go out exactly as typed, unlike
  // the names and the email address, because blanks may belong to them.
  if (rowButton(c, "ac-savepw", "Update Password", "primary", 150, c.accountBusy)) {
    // The match first: a short confirmation that differs is a mismatch.
    if (f.newPassword != f.newPasswordAgain) app::toastError(c, "The new passwords do not match.");
    else if (f.newPassword.size() < 8) app::toastError(c, "The new password needs at least 8 characters.");
    else
      app::postAccountRequest(c, epPassword,
                              {{"current_password", f.currentPassword}, {"new_password", f.newPassword}});
  }
  accountResultLine(c, 1u << epPassword);
  // The entries are cleared only on success; after a refusal they stay, so the user can correct
  // one without typing all three again.
  if (c.lastReplyEndpoint == epPassword && c.lastReplyOk) {
    f.currentPassword.clear();
    f.newPassword.clear();
    f.newPasswordAgain.clear();
  }
}

// Combo entries in the order shown, with the setting and the preference each stands for.
struct ThemeChoice {
  const char* label;
  std::int64_t mode;
  const char* preference;
};
// The position in this list is not the mode: "Light" is entry 1 but mode 0. Code that handles a
// pick has to go through the entry and must not store the index.
constexpr ThemeChoice kThemes[] = {{"Follow System", 2, "system"}, {"Light", 0, "light"}, {"Dark", 1, "dark"}};
// appScaleChoices names the 100 entry by its index, 2, so a step added or removed below 100 means
// changing that index too.
constexpr int kScales[] = {75, 90, 100, 110, 125, 150, 175, 200};

}  // namespace

AppScaleChoices appScaleChoices(double uiScale) {
  AppScaleChoices out;
  out.percents.assign(std::begin(kScales), std::end(kScales));
  for (std::size_t i = 0; i < out.percents.size(); ++i)
    if (std::abs(uiScale * 100 - out.percents[i]) <= 2) out.selected = std::int64_t(i);
  // A scale near none of the steps (a settings file edited by hand) shows the
  // 100 entry and stays as it is until an entry is picked.
  if (out.selected < 0) out.selected = 2;
  return out;
}

namespace {

void appearanceCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  app::fieldCaption(c, "Theme");
  std::vector<std::string> themes;
  // A stored mode that matches no entry leaves the first one, "Follow System", showing.
  std::int64_t chosen = 0;
  for (std::size_t i = 0; i < std::size(kThemes); ++i) {
    themes.emplace_back(kThemes[i].label);
    if (kThemes[i].mode == c.settings.themeMode) chosen = std::int64_t(i);
  }
  const Rect themeRect = ui::nextItemRect(u, ui::controlHeight(u));
  accountpage::noteRect("ac-theme", themeRect);
  if (ui::comboBox(u, ui::widgetId(u, "ac-theme"), chosen, themes, themeRect, false, "ac-theme")) {
    const ThemeChoice& pick = kThemes[std::size_t(chosen)];
    // The choice is kept twice, as a number in the settings and as text in the budget, and both
    // are saved before the theme is applied. The screen does not wait for the service: the request
    // for a signed-in user goes out last, and its reply is not needed for the change to show.
    c.settings.themeMode = pick.mode;
    budget::setTheme(*c.store, pick.preference);
    app::saveBudget(c);
    app::persistSettings(c);
    app::applyTheme(c, true);
    if (app::isSignedIn(c)) app::postAccountRequest(c, epTheme, {{"theme", pick.preference}});
  }
  ui::addSpacing(u, pt(c, 6));
  app::fieldCaption(c, "App scale");
  const AppScaleChoices choices = appScaleChoices(c.settings.uiScale);
  std::vector<std::string> scales;
  for (const int percent : choices.percents) scales.push_back(std::to_string(percent) + "%");
  std::int64_t scale = choices.selected;
  const Rect row = ui::nextItemRect(u, ui::controlHeight(u));
  const Rect scaleRect{row.x, row.y, std::min(pt(c, 160), row.w), row.h};
  accountpage::noteRect("ac-scale", scaleRect);
  // A scale between the steps shows the 100 entry, and picking that entry must set it.
  const std::int64_t picked =
      ui::comboBoxPick(u, ui::widgetId(u, "ac-scale"), scale, scales, scaleRect, false, "ac-scale");
  // A negative result means that nothing was picked this frame. Testing for a pick, not for a
  // changed index, is what lets a scale of 1.3 be set to 100 when the 100 entry is already
  // showing.
  if (picked >= 0) {
    // The divisor is a floating-point number so that 125 becomes 1.25; whole-number division would
    // give 1.
    c.settings.uiScale = choices.percents[std::size_t(picked)] / 100.0;
    app::persistSettings(c);
    c.redrawRequested = true;
  }
}

void calendarCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  if (app::isSignedIn(c)) {
    // An empty address stands for a feed that is off. The box, the texts and the buttons below all
    // follow from this one value, so they cannot disagree with each other.
    const std::string address = exchange::icalFeedUrl(c);
    const bool blocked = c.accountBusy || !c.serverReachable;
    bool on = !address.empty();
    // The box only asks: the service's reply changes the address.
    const double boxTop = ui::cursorY(u);
    const bool toggled = app::checkField(c, on ? "Calendar feed on" : "Calendar feed off", on, blocked);
    // The box has no rectangle of its own to record, so its height is worked out from how far the
    // cursor moved, less the spacing after the row, and is at least 1.
    accountpage::noteRect("cs-feed", Rect{ui::layoutRect(u).x, boxTop, pt(c, 20),
                                          std::max(1.0, ui::cursorY(u) - boxTop - ui::spacing(u))});
    if (toggled) {
      // Turning the feed on posts at once, while turning it off only opens a question, because
      // that breaks existing subscriptions. Since the state is read from the address again on each
      // frame, a cancelled question leaves the box showing on.
      if (on) {
        app::postAccountRequest(c, epCalendarToken, {});
      } else {
        app::askConfirm(c, "Turn off Calendar Sync",
                        "The feed address stops working, and calendars subscribed to it stop updating. Turn it off?",
                        "calsync-off", "Turn off", "Cancel", true);
      }
    }
    accountResultLine(c, 1u << epCalendarToken | 1u << epCalendarTokenOff);
    ui::addSpacing(u, pt(c, 6));
    if (address.empty()) {
      accountpage::paragraph(c,
                             "Turn it on for a private address that Google Calendar, Apple Calendar and Outlook can "
                             "subscribe to, so your transactions show in your calendar.",
                             true);
    } else {
      accountpage::paragraph(c, "Subscribe to your budget from any calendar app with this private address:", false);
      ui::addSpacing(u, pt(c, 8));
      const Rect row = ui::nextItemRect(u, ui::controlHeight(u));
      const double copyW = pt(c, c.phoneLayout ? 84 : 104);
      // The field is given a copy, so whatever happens in it, the Copy button still puts the real
      // address on the clipboard.
      std::string shown = address;
      ui::textEdit(u, ui::widgetId(u, "cs-url"), shown, Rect{row.x, row.y, std::max(0.0, row.w - copyW - pt(c, 8)), row.h},
                   {}, true);
      const Rect copy{row.x + row.w - copyW, row.y, copyW, row.h};
      accountpage::noteRect("cs-copy", copy);
      if (app::appButton(c, "cs-copy", "Copy", copy, "primary", "copy")) {
        platform::setClipboard(*c.window, address);
        app::toastSuccess(c, "Feed URL copied");
      }
      ui::addSpacing(u, pt(c, 10));
      app::fieldCaption(c, "How to subscribe");
      static const char* const kHowTo[][2] = {
          {"Google Calendar", "The + next to \"Other calendars\", then \"From URL\": paste the address."},
          {"Apple Calendar",
           "File, then New Calendar Subscription (on an iPhone: Settings, Calendar, Accounts, Add Account, Other, "
           "Add Subscribed Calendar)."},
          {"Outlook", "Add Calendar, then \"From Internet\": paste the address."},
      };
      for (const auto& [calendar, how] : kHowTo) {
        accountpage::paragraph(c, std::string(calendar) + ": " + how, true);
        ui::addSpacing(u, pt(c, 2));
      }
      ui::addSpacing(u, pt(c, 6));
      accountpage::paragraph(c,
                             "Anyone with this address can see your transactions, so keep it private. A new address "
                             "stops the old one working.",
                             true);
      ui::addSpacing(u, pt(c, 10));
      // Held back by the same test as the box, since a new address also has to come from the
      // service. The click itself only asks for confirmation.
      if (rowButton(c, "cs-regen", "Generate New URL", "danger", 170, blocked))
        app::askConfirm(c, "Generate a new URL",
                        "Calendars subscribed to the old address stop updating. Generate a new feed URL?",
                        "regen-token", "Generate", "Cancel", false);
    }
  } else {
    accountpage::paragraph(c,
                           "A calendar feed that Google Calendar, Apple Calendar and Outlook can subscribe to comes "
                           "with a free " + host() + " account.",
                           true);
  }
  ui::addSpacing(u, pt(c, 12));
  app::fieldCaption(c, "Calendar file");
  accountpage::paragraph(c,
                         "Save the next months of transactions as an .ics file to import into a calendar on this "
                         "device (it does not update by itself).",
                         true);
  ui::addSpacing(u, pt(c, 8));
  // Offered signed in or out, and never disabled, because the file is made without the calendar
  // feed.
  if (rowButton(c, "cs-ics", "Save calendar file", "secondary", 190, false, "download"))
    app::chooseFile(c, app::fpExportCalendar, {".ics"}, "quillmere.ics", "");
}

void importCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  app::ImportReview& review = c.importReview;
  accountpage::paragraph(c,
                         "Bring in transactions from a bank or financial export file (.ofx or .qfx, from Quicken and "
                         "most banks). You review every line, with duplicates and recurring payments flagged, before "
                         "anything is saved.",
                         true);
  ui::addSpacing(u, pt(c, 10));
  if (rowButton(c, "ac-import", "Import a file", "primary", 150, false, "upload")) {
    review.error.clear();
    // A review at stage 2 is reset and its rows dropped before another file is chosen. One at
    // stage 1 is left alone, so cancelling the chooser does not lose it and the link below can
    // still continue it.
    if (review.stage == 2) {
      review.stage = 0;
      review.rows.clear();
    }
    app::chooseFile(c, app::fpImportStatement, {".ofx", ".qfx"}, "", "");
  }
  if (review.stage == 1) {
    ui::addSpacing(u, pt(c, 8));
    const Rect row = ui::nextItemRect(u, pt(c, 20));
    const std::string text = "Continue reviewing " + review.file_name;
    // Only the text itself can be clicked, not the empty rest of the row. A file name too long for
    // the row limits the area to the row's width.
    const Rect area{row.x, row.y, std::min(row.w, app::measureTextWeighted(c, text, pt(c, 12.5), 500)), row.h};
    accountpage::noteRect("ac-import-resume", area);
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "ac-import-resume"), area);
    app::drawTextWeighted(c, text, row, pt(c, 12.5), u.theme.link, 0, 500);
    if (in.hovered) platform::fillRect(*c.renderer, Rect{area.x, area.y + area.h - pt(c, 3), area.w, pt(c, 1)}, u.theme.link);
    if (in.clicked) app::switchPage(c, app::pageImportExport);
  }
}

void deviceCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  // The box writes straight into the settings and reports a change, so the settings are saved only
  // on the frame in which it is toggled.
  if (app::checkField(c, "Check for updates when the app starts", c.settings.checkUpdates)) app::persistSettings(c);
  ui::addSpacing(u, pt(c, 4));
  if (rowButton(c, "ac-checkupd", "Check for updates now", "secondary", 190, false, "download"))
    startUpdateCheck(c, false);
  ui::addSpacing(u, pt(c, 6));
  if (app::checkField(c, "Offer to send a crash report when the app does not close normally", c.settings.crashReports))
    app::persistSettings(c);
  ui::addSpacing(u, pt(c, 8));
  accountpage::paragraph(c, "Version " + app::versionText() + " \u00b7 The budget is kept in " + c.dataFolder, true);
  if (app::isSignedIn(c)) {
    ui::addSpacing(u, pt(c, 10));
    if (rowButton(c, "ac-logout", "Log out", "secondary", 110, false, "logout"))
      app::askConfirm(c, "Log out",
                      "Log out of " + c.session.email + "? The budget stays on this device until you sign in again.",
                      "logout", "Log out", "Cancel", false);
  }
}

void openDocument(AppContext& c, std::string_view anchor) {
  // An error is turned into a message here because this runs in the middle of drawing. If it
  // escaped, the card, the layouts and the scroll area already begun would never be ended.
  try {
    markdown::openHelpAt(c, anchor);
  } catch (const base::Error& e) {
    app::toastError(c, std::string("Could not open the help: ") + e.what());
  }
}

// Two buttons side by side, each as wide as its label needs; their clicks.
std::pair<bool, bool> buttonPair(AppContext& c, std::string_view id1, std::string_view label1, std::string_view style1,
                                 double width1, std::string_view id2, std::string_view label2,
                                 std::string_view style2, double width2, double offset2) {
  const Rect row = ui::nextItemRect(*c.ui, ui::controlHeight(*c.ui));
  // The offset of the second button counts from the left of the row, so it must include the first
  // one's width: the sign-in pair uses 118 for a width of 110 and a gap of 8. Unlike rowButton,
  // nothing here limits the widths to the row.
  const Rect a{row.x, row.y, width1, row.h}, b{row.x + offset2, row.y, width2, row.h};
  accountpage::noteRect(id1, a);
  accountpage::noteRect(id2, b);
  // Both results are taken before either is looked at. Joining the calls with a short-circuit
  // operator would leave the second button undrawn on the frame in which the first is clicked.
  const bool first = app::appButton(c, id1, label1, a, style1);
  const bool second = app::appButton(c, id2, label2, b, style2);
  return {first, second};
}

void legalCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  accountpage::paragraph(
      c, "The Terms of Use (the licence for the app) and the Privacy Policy: what is kept, where, and how to delete it.",
      false);
  if (const std::string line = screens::legalAcceptedLine(c); !line.empty()) {
    ui::addSpacing(u, pt(c, 4));
    accountpage::paragraph(c, line, true);
  }
  ui::addSpacing(u, pt(c, 10));
  // The width is measured from the label at size 13 and weight 600, plus 28 for the space around
  // it, so a changed label needs no new number.
  const double w1 = app::measureTextWeighted(c, "Terms of Use", pt(c, 13), 600) + pt(c, 28);
  const double w2 = app::measureTextWeighted(c, "Privacy Policy", pt(c, 13), 600) + pt(c, 28);
  const auto [terms, privacy] =
      buttonPair(c, "ac-terms", "Terms of Use", "secondary", w1, "ac-privacy", "Privacy Policy", "secondary", w2,
                 w1 + pt(c, 8));
  if (terms) openDocument(c, "terms");
  if (privacy) openDocument(c, "privacy");
}

void yourAccountCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  accountpage::paragraph(c,
                         "This budget lives on this device only. A free " + host() +
                             " account keeps it safe, syncs it to your other devices and the web, and adds the "
                             "calendar feed.",
                         false);
  ui::addSpacing(u, pt(c, 10));
  const auto [signIn, signUp] = buttonPair(c, "ac-signin", "Sign in", "primary", pt(c, 110), "ac-signup",
                                           "Create a free account", "secondary", pt(c, 190), pt(c, 118));
  if (signIn) app::openWelcome(c, 1);
  if (signUp) app::openWelcome(c, 2);
}

void deleteCard(AppContext& c) {
  ui::UiContext& u = *c.ui;
  AccountPageState& f = c.accountPage;
  accountpage::paragraph(
      c, "Warning: this cannot be undone. All your data on " + host() + " will be permanently deleted.", true);
  ui::addSpacing(u, pt(c, 8));
  app::fieldCaption(c, "Type DELETE to confirm");
  accountpage::field(c, "ac-delete", f.deleteConfirmation, {});
  ui::addSpacing(u, pt(c, 10));
  // Exactly the word, as typed so far: no trimming, capitals only.
  const bool confirmed = accountpage::liveText(c, "ac-delete", f.deleteConfirmation) == "DELETE";
  // The button stays disabled until the word matches, and its click still only opens a question.
  // Deleting therefore takes the typed word and a confirmation, and posts nothing from here.
  if (rowButton(c, "ac-delete-btn", "Delete Account", "danger", 150, c.accountBusy || !confirmed))
    app::askConfirm(c, "Delete your account",
                    "Delete the account " + c.session.email + " and everything in it on " + host() +
                        "? The account's budget on this device is removed too.",
                    "delete-user", "Delete my account", "Cancel", true);
  accountResultLine(c, 1u << epDeleteAccount);
}

void ofxCard(AppContext& c) {
  exchange::drawOfxExportSection(c);
  // The section's last row is its button: noted for the tests.
  ui::UiContext& u = *c.ui;
  // The button's place is worked back from the cursor after the section: with the cursor at 500, a
  // spacing of 8 and a control height of 32, its top is 460. This holds only while the button is
  // the section's last row, and the width of 170 must follow the one drawn there.
  const double h = ui::controlHeight(u);
  const Rect frame = ui::layoutRect(u);
  accountpage::noteRect("ie-download", Rect{frame.x, ui::cursorY(u) - ui::spacing(u) - h,
                                            std::min(frame.w, pt(c, 170)), h});
}

using CardBody = void (*)(AppContext&);

// Runs one card from start to end: column, title, body, border, column again. The order matters,
// because the border needs the height the body used, and the rectangle must be recorded before the
// column's layout is popped. The recorded height also includes the gap that endAccountCard adds
// below the border.
void card(AppContext& c, AccountColumns& columns, const char* title, CardBody body, bool danger = false) {
  beginAccountColumn(c, columns);
  const double top = beginAccountCard(c, title);
  body(c);
  endAccountCard(c, top, danger);
  if (recordingRects) {
    ui::UiContext& u = *c.ui;
    const Rect frame = ui::layoutRect(u);
    recordedCards.push_back({title, Rect{frame.x, top, frame.w, ui::cursorY(u) - top}});
  }
  endAccountColumn(c, columns);
}

}  // namespace

// ---- the parts other files share --------------------------------------------------------

namespace accountpage {

// Does nothing unless recording is on, so the drawing code can call it freely. An id noted twice
// in a frame keeps the later rectangle.
void noteRect(std::string_view id, const Rect& rect) {
  if (recordingRects) recordedRects[std::string(id)] = rect;
}

std::string trimmed(std::string_view text) { return std::string(app::stripBlanks(text)); }

void paragraph(AppContext& c, std::string_view text, bool secondary) {
  ui::linkParagraph(*c.ui, text, secondary, 0, {});
}

// Returns what the text edit reports. The cards in this file ignore it and read the stored text
// when a button is clicked.
int field(AppContext& c, std::string_view id, std::string& text, const FieldOptions& o) {
  ui::UiContext& u = *c.ui;
  const Rect rect = ui::nextItemRect(u, ui::controlHeight(u));
  noteRect(id, rect);
  return ui::textEdit(u, ui::widgetId(u, id), text, rect, o.placeholder, false, o.selectAll, {}, false, o.masked);
}

// While a field is being edited its newest text is in the edit state's buffer, and the stored
// string can lag behind it. Reading the buffer lets the delete button react to each key, without
// the user leaving the field first.
std::string liveText(AppContext& c, std::string_view id, const std::string& stored) {
  const auto state = ui::textEditState(*c.ui, ui::widgetId(*c.ui, id));
  return state && state->editing ? state->buffer : stored;
}

bool button(AppContext& c, std::string_view id, std::string_view label, std::string_view style, double width,
            bool disabled) {
  return rowButton(c, id, label, style, width, disabled);
}

}  // namespace accountpage

// ---- the page ------------------------------------------------------------------------------

void loadAccountForm(AppContext& c) {
  AccountPageState& f = c.accountPage;
  const budget::User& user = c.store->data->user;
  f.firstName = user.first_name;
  f.lastName = user.last_name;
  f.email = user.email.empty() ? c.session.email : user.email;
  f.currentPassword.clear();
  f.newPassword.clear();
  f.newPasswordAgain.clear();
  f.twoFactorCode.clear();
  f.deleteConfirmation.clear();
  // Keeps drawAccountPage from filling the form again on every frame, which would overwrite what
  // the user is typing.
  f.filledIn = true;
}

// Returns the card's top edge, which the caller must hand to endAccountCard. That call also undoes
// the indent and the narrower width set here, so the two have to come in pairs on the same layout.
double beginAccountCard(AppContext& c, std::string_view title) {
  ui::UiContext& u = *c.ui;
  const double top = ui::cursorY(u);
  // Content from 18 inside the card's left edge to 36 inside its right one.
  ui::indent(u, pt(c, 18));
  ui::topLayout(u).rect.w -= pt(c, 36);
  ui::addSpacing(u, pt(c, 16));
  const Rect row = ui::nextItemRect(u, pt(c, 26));
  app::drawTextWeighted(c, title, row, pt(c, 16), u.theme.text, 0, 700);
  ui::addSpacing(u, pt(c, 6));
  return top;
}

// The border is drawn last because the card's height is known only now: a top of 200 and a cursor
// at 500 give a border 300 high. The width and indent are restored first, so that it spans the
// full column and not just the content.
void endAccountCard(AppContext& c, double top, bool danger) {
  ui::UiContext& u = *c.ui;
  ui::addSpacing(u, pt(c, 16));
  ui::topLayout(u).rect.w += pt(c, 36);
  ui::unindent(u, pt(c, 18));
  const Rect frame = ui::layoutRect(u);
  const platform::Color colour = danger ? platform::withAlpha(u.theme.danger, 0.5) : u.theme.border;
  platform::strokeRoundRect(*c.renderer, Rect{frame.x, top, frame.w, ui::cursorY(u) - top}, pt(c, 14), pt(c, 1),
                            colour);
  ui::addSpacing(u, pt(c, 14));
}

// Each endpoint number stands for one bit, so a card can ask for several at once: endpoint 5 is
// bit value 32 and shows only if the mask contains 32. When the last reply belongs to another
// card, no row is taken and the layout does not move.
void accountResultLine(AppContext& c, std::uint32_t endpoints) {
  const std::uint8_t ep = c.lastReplyEndpoint;
  // Zero counts as no reply. Numbers from 32 up are turned away before the shift, which is
  // undefined in C++ for a 32-bit value.
  if (ep == 0 || ep >= 32 || !(endpoints & (1u << ep))) return;
  ui::UiContext& u = *c.ui;
  const Rect row = ui::nextItemRect(u, pt(c, 20));
  if (c.lastReplyOk) app::drawTextWeighted(c, c.lastReplyMessage, row, pt(c, 12.5), u.theme.success, 0, 500);
  else app::drawTextWeighted(c, c.lastReplyError, row, pt(c, 12.5), u.theme.danger, 0, 500);
}

// Opens a layout at the current column's next free position, with a height so large that it never
// limits a card. With a single column it does nothing, and cards follow the page's own layout.
void beginAccountColumn(AppContext& c, AccountColumns& columns) {
  if (!columns.two) return;
  const int i = columns.current;
  ui::pushLayout(*c.ui, Rect{columns.x[i], columns.y[i], columns.width, 1e9});
}

void endAccountColumn(AppContext& c, AccountColumns& columns) {
  if (!columns.two) return;
  const ui::LayoutFrame frame = ui::popLayout(*c.ui);
  // Saves where this column's next card starts, then switches between 0 and 1. Sides are taken
  // strictly in turn, not by which column is shorter.
  columns.y[columns.current] = frame.nextY;
  columns.current = 1 - columns.current;
}

void drawAccountPage(AppContext& c, const Rect& area) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  const bool phone = c.phoneLayout;
  const bool opened = app::pageJustOpened(c, app::pageAccount);
  if (recordingRects) {
    // Cleared at the start of each frame, so a control that is no longer drawn does not leave an
    // old rectangle for a test to find.
    recordedRects.clear();
    recordedCards.clear();
  }
  // Opening the page fills the form again, so text typed but not saved on an earlier visit is
  // dropped.
  if (opened || !c.accountPage.filledIn || (c.lastReplyEndpoint == epMe && c.lastReplyOk)) loadAccountForm(c);

  const double m = pt(c, phone ? 12 : 28);
  // The content is at most 980 wide and centred. At a scale of 1, an area of 1200 gives 980 with
  // 110 on each side, while an area of 700 gives 644 with the margin of 28.
  const double w = std::max(0.0, std::min(pt(c, 980), area.w - 2 * m));
  if (opened) ui::resetScroll(u, "accountpage");
  ui::beginScrollArea(u, "accountpage", area, platform::transparent, false);
  const double x = area.x + (area.w - w) / 2;
  ui::pushLayout(u, Rect{x, ui::cursorY(u) + pt(c, phone ? 14 : 24), w, 1e9});
  const bool signedIn = app::isSignedIn(c);
  app::drawTextWeighted(c, app::pageTitle(app::pageAccount), ui::nextItemRect(u, pt(c, phone ? 30 : 36)),
                        pt(c, phone ? 20 : 24), t.text, 0, 700);
  ui::addSpacing(u, pt(c, phone ? 6 : 10));

  AccountColumns columns;
  // At a scale of 1, a content width of 980 gives two columns of 482 with 16 between them. At 760
  // or less, and always on a phone, the cards stay in one column.
  columns.two = !phone && w > pt(c, 760);
  if (columns.two) {
    columns.width = (w - pt(c, 16)) / 2;
    columns.x[0] = x;
    columns.x[1] = x + columns.width + pt(c, 16);
    columns.y[0] = columns.y[1] = ui::cursorY(u);
  }
  // Because the sides alternate, this order also decides the column: signed in, Profile is on the
  // left, Change Email on the right and Change Password on the left again. Adding or hiding a card
  // moves all those after it to the other side.
  if (signedIn) {
    card(c, columns, "Profile", profileCard);
    card(c, columns, "Change Email", emailCard);
    card(c, columns, "Change Password", passwordCard);
  }
  card(c, columns, "Appearance", appearanceCard);
  card(c, columns, "Calendar Sync", calendarCard);
  card(c, columns, "Import Transactions", importCard);
  card(c, columns, "Export to OFX", ofxCard);
  if (signedIn) card(c, columns, "Two-Factor Authentication", drawTwoFactorCard);
  card(c, columns, "This device", deviceCard);
  card(c, columns, "Terms and Privacy", legalCard);
  if (signedIn) card(c, columns, "Delete Account", deleteCard, true);
  else card(c, columns, "Your account", yourAccountCard);

  // Each card was laid out in a layout that has since been popped, so the page's own cursor still
  // stands at the top of the columns. It has to be moved below the longer one, or the end of the
  // page could not be scrolled to.
  if (columns.two) ui::setCursorY(u, std::max(columns.y[0], columns.y[1]));
  ui::addSpacing(u, pt(c, 40));
  // Read before the pop, while the page's layout still holds it, and then passed to the scroll
  // area's layout so that it covers the whole content.
  const double bottom = ui::cursorY(u);
  ui::popLayout(u);
  ui::extendLayout(u, bottom);
  ui::endScrollArea(u, "accountpage");
}

// Checks the chosen image and posts it to the service. Each failure shows its own message and
// sends nothing; only the file's name goes along, not its full path.
void uploadAvatar(AppContext& c, const std::string& path) {
  const std::string name = exchange::fileNameOf(path);
  std::optional<std::string> bytes;
  try {
    // Bounded: a huge file chosen by mistake is refused before it is read.
    bytes = base::readFileUpTo(path, kMaxAvatarBytes);
  } catch (const base::Error&) {
    app::toastError(c, "Could not read " + name);
    return;
  }
  // No value means the file is over the limit, which is different from the exception above for a
  // file that could not be read.
  if (!bytes) {
    app::toastError(c, "The image is too large: 2 MB at most");
    return;
  }
  if (bytes->empty()) {
    app::toastError(c, "That file is empty");
    return;
  }
  // Base64 turns every 3 bytes into 4 characters, so the request is about a third larger than the
  // file.
  app::postAccountRequest(c, epAvatarUpload, {{"image", base::encodeBase64(*bytes)}, {"name", name}});
}

// ---- for tests ----------------------------------------------------------------------------

void recordAccountRectsForTesting(bool on) {
  // Both lists are emptied when recording is switched on and when it is switched off, so a test
  // cannot read what an earlier one left behind.
  recordingRects = on;
  recordedRects.clear();
  recordedCards.clear();
}

// Gives no value for a control that was not drawn in the last recorded frame, which lets a test
// check that something is hidden.
std::optional<Rect> accountRectForTesting(std::string_view id) {
  const auto it = recordedRects.find(id);
  if (it == recordedRects.end()) return std::nullopt;
  return it->second;
}

std::vector<DrawnCard> accountCardsForTesting() { return recordedCards; }

}  // namespace qm::screens
