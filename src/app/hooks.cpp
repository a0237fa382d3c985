#include "app/hooks.h"

#include "app/standins.h"

namespace qm::app {

namespace {

Hooks standInHooks() {
  namespace s = standins;
  Hooks h;
  h.drawTopBar = s::drawTopBar;
  h.drawSearchPage = s::drawSearchPage;
  h.drawTxForm = s::drawTxForm;
  h.drawDialogs = s::drawDialogs;
  h.applyConfirmedAction = s::applyConfirmedAction;
  h.openNewTransaction = s::openNewTransaction;
  h.openBalanceForm = s::openBalanceForm;
  h.openEditTransaction = s::openEditTransaction;
  h.openAdjustForm = s::openAdjustForm;
  h.openMoveForm = s::openMoveForm;
  h.openRecurAsk = s::openRecurAsk;
  h.drawCalendarNarrow = s::drawCalendarNarrow;
  h.openAccountManager = s::openAccountManager;
  h.openCategoryManager = s::openCategoryManager;

  h.drawReportsPage = s::drawReportsPage;
  h.drawImportExportPage = s::drawImportExportPage;
  h.importOfxFile = s::importOfxFile;
  h.saveReport = s::saveReport;


  h.accountStartHook = s::accountStartHook;
  h.initLegalGate = s::initLegalGate;
  h.drawLegalPage = s::drawLegalPage;
  h.drawAccountPage = s::drawAccountPage;
  h.drawWelcome = s::drawWelcome;
  h.uploadAvatar = s::uploadAvatar;
  return h;
}

}  // namespace

Hooks& hooks() {
  static Hooks table = standInHooks();
  return table;
}

void resetHooks() { hooks() = standInHooks(); }

}  // namespace qm::app
