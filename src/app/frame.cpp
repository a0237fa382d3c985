/*
 * Runs one frame: it refreshes the context's layout flags and date, lets the background hooks
 * work, draws the page with its overlays, and closes the UI frame. Screens are reached through the
 * hook table, chosen by c.page. The page and frame number recorded by drawPage let the next frame
 * tell whether a page has just appeared. A file answer is collected during drawing and passed on
 * by the request's purpose.
 */
#include "app/frame.h"

#include "app/confirm.h"
#include "app/file_requests.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/splash.h"
#include "app/switches.h"
#include "app/tour.h"
#include "ui/tooltip.h"

namespace qm::app {

LayoutFlags layoutFlags(double w, double h, bool phoneSwitch) {
  // Without the switch a narrow window gets the phone layout, but never the short landscape one.
  if (!phoneSwitch) return LayoutFlags{w < 640, false};
  // 9w >= 13h is a ratio of at least 13:9 without dividing by h: 900 x 600 passes (8100 against
  // 7800), 800 x 600 does not (7200).
  return LayoutFlags{true, h <= 620 && 9 * w >= 13 * h};
}

void drawPage(AppContext& c, const Rect& rect) {
  // Recorded before the hook runs, since the page may switch c.page while it draws.
  c.lastDrawnPage = c.page;
  c.lastDrawnPageFrame = c.frameCounter;
  switch (c.page) {
    case pageCalendar: callHook(hooks().drawCalendarPage, c, rect); break;
    case pageSearch: callHook(hooks().drawSearchPage, c, rect); break;
    case pageReports: callHook(hooks().drawReportsPage, c, rect); break;
    case pageImportExport: callHook(hooks().drawImportExportPage, c, rect); break;
    case pageHelp: callHook(hooks().drawHelpPage, c, rect); break;
    case pageWelcome: callHook(hooks().drawWelcome, c, rect); break;
    // Any page value not listed above shows the account page.
    default: callHook(hooks().drawAccountPage, c, rect); break;
  }
}

void handleFileDialogResult(AppContext& c, const std::string& path) {
  switch (c.fileRequest.purpose) {
    case fpImportStatement:
      callHook(hooks().importOfxFile, c, path);
      switchPage(c, pageImportExport);
      break;
    case fpExportOfx: callHook(hooks().exportOfxFile, c, path); break;
    case fpExportCalendar: callHook(hooks().exportIcal, c, path); break;
    case fpReportPdf:
    case fpReportXlsx: callHook(hooks().saveReport, c, path, c.fileRequest.purpose); break;
    case fpProfilePhoto: callHook(hooks().uploadAvatar, c, path); break;
    default: break;
  }
}

void frameUpdate(AppContext& c, double elapsed) {
  ui::UiContext& u = *c.ui;
  if (c.settings.uiScale != u.userScale) u.userScale = c.settings.uiScale;
  ui::beginFrame(u, elapsed);
  c.today = budget::today();

  const LayoutFlags flags =
      layoutFlags(u.viewWidth / u.pixelScale, u.viewHeight / u.pixelScale, !envText("QMERE_PHONE").empty());
  // These flags must be set before the hooks and pages below, which lay themselves out by them.
  c.phoneLayout = flags.phoneLayout;
  c.shortLandscape = flags.shortLandscape;
  platform::setBackgroundColor(*c.window, u.theme.surface.r, u.theme.surface.g, u.theme.surface.b);

  // A page switched to while another one drew starts its count at 0 and ends
  // that frame at 1, so its first frame of its own is known by the page drawn
  // last time and by the count not following on from it.
  c.pageFirstFrame = c.page != c.lastDrawnPage || c.frameCounter == 0 || c.frameCounter != c.lastDrawnPageFrame + 1;

  callHook(hooks().syncTick, c);
  callHook(hooks().updaterTick, c);
  callHook(hooks().applyConfirmedAction, c);
  // Emptied before the page draws, so that drawTour finds no targets left from an earlier frame.
  c.tourTargets.clear();

  if (c.legalGate) {
    // Makes the first page drawn after the gate count as newly shown.
    c.lastDrawnPage = -1;
    callHook(hooks().drawLegalPage, c, Rect{0, 0, u.viewWidth, u.viewHeight});
  } else {
    Rect pageRect{0, 0, u.viewWidth, u.viewHeight};
    // The hook is tested here because callHook would give an empty rectangle for a missing one,
    // and the page would have no room.
    if (c.page != pageWelcome && hooks().drawTopBar) pageRect = hooks().drawTopBar(c);
    drawPage(c, pageRect);

    drawTour(c);
    callHook(hooks().drawTxForm, c);
    callHook(hooks().drawDialogs, c);
    const std::string chosen = drawFileChooser(c);
    if (!chosen.empty()) handleFileDialogResult(c, chosen);
    const std::string update = callHook(hooks().drawUpdateDialog, c);
    // Only sets the flag; the frame is still drawn and ended properly.
    if (update == "quit" || update == "restart") c.quitRequested = true;
  }

  // Outside the branch, so messages and toasts also appear over the terms-of-use gate.
  messageBoxes(c);
  drawToasts(c);
  ui::drawTooltip(u);
  drawSplash(c);

  ui::endFrame(u);
  c.frameCounter += 1;
}

}  // namespace qm::app
