#include "app/frame.h"

#include "app/operations.h"
#include "app/splash.h"
#include "app/standins.h"
#include "app/switches.h"
#include "ui/tooltip.h"

namespace qm::app {

LayoutFlags layoutFlags(double w, double h, bool phoneSwitch) {
  if (!phoneSwitch) return LayoutFlags{w < 640, false};
  return LayoutFlags{true, h <= 620 && 9 * w >= 13 * h};
}

void drawPage(AppContext& c, const Rect& rect) {
  switch (c.page) {
    case pageCalendar: drawCalendarPage(c, rect); break;
    case pageSearch: drawSearchPage(c, rect); break;
    case pageReports: drawReportsPage(c, rect); break;
    case pageImportExport: drawImportExportPage(c, rect); break;
    case pageHelp: drawHelpPage(c, rect); break;
    case pageWelcome: drawWelcome(c, rect); break;
    default: drawAccountPage(c, rect); break;
  }
}

void handleFileDialogResult(AppContext& c, const std::string& path) {
  switch (c.fileRequest.purpose) {
    case fpImportStatement:
      importOfxFile(c, path);
      switchPage(c, pageImportExport);
      break;
    case fpExportOfx: exportOfxFile(c, path); break;
    case fpExportCalendar: exportIcal(c, path); break;
    case fpReportPdf:
    case fpReportXlsx: saveReport(c, path, c.fileRequest.purpose); break;
    case fpProfilePhoto: uploadAvatar(c, path); break;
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
  c.phoneLayout = flags.phoneLayout;
  c.shortLandscape = flags.shortLandscape;
  platform::setBackgroundColor(*c.window, u.theme.surface.r, u.theme.surface.g, u.theme.surface.b);

  syncTick(c);
  updaterTick(c);
  applyConfirmedAction(c);
  c.tourTargets.clear();

  if (c.legalGate) {
    drawLegalPage(c, Rect{0, 0, u.viewWidth, u.viewHeight});
  } else {
    Rect pageRect{0, 0, u.viewWidth, u.viewHeight};
    if (c.page != pageWelcome) pageRect = drawTopBar(c);
    drawPage(c, pageRect);

    drawTour(c);
    drawTxForm(c);
    drawDialogs(c);
    const std::string chosen = drawFileChooser(c);
    if (!chosen.empty()) handleFileDialogResult(c, chosen);
    const std::string update = drawUpdateDialog(c);
    if (update == "quit" || update == "restart") c.quitRequested = true;
  }

  messageBoxes(c);
  drawToasts(c);
  ui::drawTooltip(u);
  drawSplash(c);

  ui::endFrame(u);
  c.frameCounter += 1;
}

}  // namespace qm::app
