/*
 * Connects the shell to the screens by storing their functions in its hook table, so that the
 * shell can call them through the table.
 */
#include "screens/register.h"

#include "screens/accountpage.h"
#include "screens/calendar_page.h"
#include "screens/calendar_phone.h"
#include "screens/dialogs.h"
#include "screens/iepage.h"
#include "screens/legal.h"
#include "screens/reports.h"
#include "screens/reports_page.h"
#include "screens/searchpage.h"
#include "screens/topbar.h"
#include "screens/txform.h"
#include "screens/updater_dialog.h"
#include "screens/welcome.h"

namespace qm::screens {

// Each function must fit the signature of its hook, and the order of the assignments does not
// matter. A hook not named here keeps the value it came with.
void registerScreens(app::Hooks& h) {
  h.drawCalendarPage = drawCalendarPage;
  h.drawSearchPage = drawSearchPage;
  h.drawTopBar = drawTopBar;
  h.drawCalendarNarrow = drawCalendarNarrow;
  h.drawTxForm = drawTxForm;
  h.drawDialogs = drawDialogs;
  h.applyConfirmedAction = applyConfirmedAction;
  h.openNewTransaction = openNewTransaction;
  h.openEditTransaction = openEditTransaction;
  h.openBalanceForm = openBalanceForm;
  h.openAdjustForm = openAdjustForm;
  h.openMoveForm = openMoveForm;
  // The calendar asks about the occurrence its menu or delete command targets.
  h.openRecurAsk = [](app::AppContext& c) { openRecurAsk(c, c.calendar.menuOccurrence); };
  h.openAccountManager = openAccountManager;
  h.openCategoryManager = openCategoryManager;
  h.drawReportsPage = drawReportsPage;
  // The lambda gives the hook a signature with the context alone and returns nothing.
  h.computeReport = [](app::AppContext& c) { computeReport(c); };
  h.setReportMonth = [](app::AppContext& c, std::int64_t year, std::int64_t month) { setReportMonth(c, year, month); };
  h.saveReport = saveReport;
  h.drawImportExportPage = drawImportExportPage;
  h.importOfxFile = importOfxFile;
  h.drawAccountPage = drawAccountPage;
  h.uploadAvatar = uploadAvatar;
  h.drawUpdateDialog = drawUpdateDialog;
  // These two work as a pair: the first may raise c.legalGate, and the page drawn by the second
  // lowers it on acceptance.
  h.initLegalGate = initLegalGate;
  h.drawLegalPage = drawLegalPage;
  h.drawWelcome = drawWelcome;
}

}  // namespace qm::screens
