/*
 * Compares the stamp saved in the settings with the one for this version and its documents, and
 * raises c.legalGate when they differ. While the page is up, the help view holds the reading
 * state: its current section decides which tab is lit, and a tab click moves that section.
 * drawDocuments only reports that the user agreed. drawLegalPage acts on it after the borrowed
 * help view has been put back, because acceptLegal resets the user's view and drops the borrowed
 * one.
 */
#include "screens/legal.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/operations.h"
#include "app/resources.h"
#include "app/settings.h"
#include "app/switches.h"
#include "app/widgets.h"
#include "base/clock.h"
#include "base/errors.h"
#include "budget/dates.h"
#include "markdown/help.h"
#include "markdown/help_page.h"
#include "platform/desktop.h"
#include "platform/render.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::screens {

namespace {

// The date of the documents now in force; a new date asks everyone again.
constexpr const char* kDocumentsDate = "2026-11-03";

// While the help library in use (a folder of the user's) lacks either
// document, the page draws from a view of its own over the built-in ones,
// put in the help view's place for as long as the page draws.
class LegalView {
 public:
  // The built-in library is built on the first frame that needs it and stays in the context, so
  // later frames reuse it and keep the reading position.
  LegalView(app::AppContext& c, bool own) : c_(c), own_(own) {
    if (!own_) return;
    if (!c.legalView) {
      c.legalView = std::make_shared<markdown::HelpView>();
      c.legalView->library = std::make_shared<const markdown::HelpLibrary>(
          markdown::buildHelpLibrary(markdown::builtInHelpDocuments(), {}));
    }
    // While the object lives, c_.legalView holds the user's own help view, not the built-in one;
    // code in that scope must not reset it.
    std::swap(c_.helpView, c_.legalView);
  }
  // Swapping back in the destructor covers every way out of the scope, an exception while drawing
  // included.
  ~LegalView() {
    if (own_) std::swap(c_.helpView, c_.legalView);
  }
  // A copy would swap a second time on its destruction and leave the two views exchanged.
  LegalView(const LegalView&) = delete;
  LegalView& operator=(const LegalView&) = delete;

 private:
  app::AppContext& c_;
  bool own_;
};

// A negative index means the section was not found. A library with just one of the two counts as
// lacking, so both texts come from the same library.
bool hasBothDocuments(const markdown::HelpLibrary& lib) {
  return markdown::findHelpSection(lib, "terms") >= 0 && markdown::findHelpSection(lib, "privacy") >= 0;
}

enum class PageAction { none, accept };

PageAction drawDocuments(app::AppContext& c, const app::Rect& rect) {
  const markdown::HelpLibraryRef lib = markdown::getHelpLibrary(c);
  const std::int64_t terms = markdown::findHelpSection(*lib, "terms");
  const std::int64_t privacy = markdown::findHelpSection(*lib, "privacy");
  if (terms < 0 || privacy < 0) return PageAction::accept;
  markdown::HelpView& v = markdown::helpView(c);
  const std::int64_t termsPage = markdown::helpSectionPage(*lib, terms);
  const std::int64_t privacyPage = markdown::helpSectionPage(*lib, privacy);
  // The view may still stand on another help page. Just the pages of the two documents are allowed
  // here, so any other is replaced by the terms before anything is drawn.
  std::int64_t page = markdown::helpSectionPage(*lib, v.currentSection);
  if (page != termsPage && page != privacyPage) {
    v.currentSection = terms;
    v.pendingSection = terms;
    page = termsPage;
  }

  ui::UiContext& u = *c.ui;
  const platform::Theme& th = u.theme;
  const bool phone = c.phoneLayout;
  const auto pt = [&c](double points) { return app::scalePx(c, points); };
  const double margin = pt(phone ? 12 : 28);
  // At one pixel per point, a desktop width of 1280 leaves 1224 inside the margins, is cut to 860
  // and starts at x = 210; a phone width of 400 gives 376 at x = 12. The outer max keeps a tiny
  // window from producing a negative width.
  const double columnW = std::max(0.0, std::min(rect.w - 2 * margin, pt(860)));
  const double x = rect.x + (rect.w - columnW) / 2;
  double y = rect.y + pt(phone ? 14 : 28);
  const double control = ui::controlHeight(u);
  const bool firstTime = c.settings.legalAccepted.empty();

  // Logo and title.
  const double logo = pt(phone ? 32 : 40);
  if (c.logo) platform::drawImage(*c.renderer, *c.logo, app::Rect{x, y, logo, logo}, platform::white);
  const std::string title = firstTime ? "Welcome to " + std::string(app::kAppName)
                                      : "Updated to version " + app::versionText();
  app::drawTextWeighted(c, title, app::Rect{x + logo + pt(12), y, columnW - logo - pt(12), logo}, pt(phone ? 17 : 20),
                        th.text, 0, 700);
  y += logo + pt(10);

  const std::string intro =
      firstTime ? "Please read the Terms of Use and the Privacy Policy and accept them to start."
                : "Please read the Terms of Use and the Privacy Policy for this version and accept them to go on.";
  for (const std::string& line : ui::wrapText(intro, u, columnW, pt(13))) {
    app::drawTextWeighted(c, line, app::Rect{x, y, columnW, pt(20)}, pt(13), th.textSecondary, 0, 400);
    y += pt(20);
  }
  y += pt(8);

  // The tabs.
  std::int64_t selected = page == privacyPage ? 1 : 0;
  // The choice is taken from the page in view on each frame, so the tabs have no state of their
  // own to fall out of step.
  if (app::segmentedControl(c, "legal-tab", selected, {"Terms of Use", "Privacy Policy"},
                            app::Rect{x, y, std::min(columnW, pt(340)), control}))
    markdown::gotoHelpSection(c, selected == 1 ? privacy : terms, false);
  y += control + pt(10);

  // The document fills what the note and the buttons leave.
  const std::string host(app::kServiceHost);
  const std::string note = "Choosing I agree accepts both. They are also under Help and " +
                           app::pageTitle(app::pageAccount) + ", and at " + host +
                           "/terms and " + host + "/privacy.";
  const std::vector<std::string> noteLines = ui::wrapText(note, u, columnW, pt(12));
  // The last figure covers the 10 points between note and buttons as well as the bottom margin: of
  // 24, 14 stay free under the buttons, and of the phone's 14, 4 do. A change to the spacing
  // further down must be made here too.
  const double below = pt(10) + double(noteLines.size()) * pt(18) + control + pt(phone ? 14 : 24);
  // In a very low window the document keeps its 120 points and the buttons move down past the edge
  // of rect.
  const double docH = std::max(pt(120), rect.y + rect.h - y - below);
  markdown::drawHelpContent(c, app::Rect{x, y, columnW, docH});
  y += docH + pt(10);
  for (const std::string& line : noteLines) {
    app::drawTextWeighted(c, line, app::Rect{x, y, columnW, pt(18)}, pt(12), th.textMuted, 0, 400);
    y += pt(18);
  }
  y += pt(10);

  // The buttons: "I agree" at the right, the web page's link at the left when it fits.
  const double agreeW = std::min(columnW, pt(180));
  const std::string linkLabel = "Open on " + host;
  const double linkW = app::measureTextWeighted(c, linkLabel, pt(13), 600) + pt(24);
  // The link needs its own width and 8 points of gap beside the agree button; otherwise appButton
  // is not called and there is nothing to click.
  if (columnW > agreeW + pt(8) + linkW &&
      app::appButton(c, "legal-web", linkLabel, app::Rect{x, y, linkW, control}, "link")) {
    const std::string address = selected == 1 ? kPrivacyUrl : kTermsUrl;
    try {
      platform::openUrl(address);
    } catch (const base::Error&) {
      app::toastError(c, "Could not open " + address);
    }
  }
  if (app::appButton(c, "legal-agree", "I agree", app::Rect{x + columnW - agreeW, y, agreeW, control}, "primary"))
    return PageAction::accept;
  return PageAction::none;
}

}  // namespace

// legalAcceptedLine cuts the stamp at the first "|", so the version must come first and must not
// contain that character.
std::string legalStamp() { return std::string(app::kVersion) + "|" + kDocumentsDate; }

// An empty stamp, an older one and a newer one all differ, so a first start, an update and a
// return to an earlier version each ask.
bool legalNeedsAcceptance(const app::AppContext& c) { return c.settings.legalAccepted != legalStamp(); }

// Any non-empty value counts, so setting one of these to "0" also turns the gate off.
bool legalGateDisabled() {
  for (const char* name : {"QMERE_DEMO", "QMERE_SHOT", "QMERE_EXPORT", "QMERE_TEST_AUTH", "QMERE_TEST_FRAMES"})
    if (!app::envText(name).empty()) return true;
  return false;
}

void initLegalGate(app::AppContext& c) {
  c.legalGate = legalNeedsAcceptance(c) && !legalGateDisabled();
  // Tested last, so it wins over the variables above: a screenshot run can still show this page.
  if (app::envText("QMERE_PAGE") == "legal") c.legalGate = true;
}

void acceptLegal(app::AppContext& c) {
  c.settings.legalAccepted = legalStamp();
  c.settings.legalAcceptedAt = base::nowSeconds();
  app::persistSettings(c);
  c.legalGate = false;
  // The page may have been drawn from this very view, leaving it on the terms or the privacy text.
  // Going back to section 0 with no history makes Help open at its start.
  if (c.helpView) {
    markdown::HelpView& v = *c.helpView;
    v.currentSection = 0;
    v.pendingSection = 0;
    v.backStack.clear();
    v.forwardStack.clear();
  }
  c.legalView.reset();
  c.redrawRequested = true;
  c.frameCounter = 0;
}

void drawLegalPage(app::AppContext& c, const app::Rect& rect) {
  platform::fillRect(*c.renderer, rect, c.ui->theme.background);
  PageAction action = PageAction::none;
  {
    // Asked before the swap, while the user's library is still the one in use.
    const bool own = !hasBothDocuments(*markdown::getHelpLibrary(c));
    LegalView view(c, own);
    action = drawDocuments(c, rect);
  }
  // Must stay outside the block above: by now the views are back in place, so the reset reaches
  // the user's view.
  if (action == PageAction::accept) acceptLegal(c);
}

std::string legalAcceptedLine(const app::AppContext& c) {
  const app::Settings& s = c.settings;
  // Written as a negated comparison so that a time that is not a number also gives no sentence.
  if (s.legalAccepted.empty() || !(s.legalAcceptedAt > 0)) return {};
  // Without a "|" find returns npos and the whole stamp is taken as the version.
  const std::string version = s.legalAccepted.substr(0, s.legalAccepted.find('|'));
  return "You accepted them on " + budget::formatDayMonthYear(std::floor(s.legalAcceptedAt)) + ", in version " +
         app::versionDisplay(version) + ".";
}

}  // namespace qm::screens
