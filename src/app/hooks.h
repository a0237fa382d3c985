#pragma once
// The shell's calls into the modules above it: the screens, help, reports and
// data exchange, and the account, sync and update services. The shell may not
// link those modules (they need the application context, so they sit above
// it); the program's main.cpp fills this table from each module's registration
// function before the application starts, and the shell calls only through it.
// An entry left empty does nothing and gives an empty result.
#include <functional>
#include <string>

#include "app/context.h"

namespace qm::app {

struct Hooks {
  // ---- screens ----
  // Draws the top bar and gives the rectangle left for the page below it.
  std::function<Rect(AppContext&)> drawTopBar;
  std::function<void(AppContext&, const Rect&)> drawCalendarPage;
  std::function<void(AppContext&, const Rect&)> drawSearchPage;
  std::function<void(AppContext&)> drawTxForm;
  std::function<void(AppContext&)> drawDialogs;
  // Carries out the action the confirm box accepted in the previous frame.
  std::function<void(AppContext&)> applyConfirmedAction;
  std::function<void(AppContext&, int kind, const Date&)> openNewTransaction;
  std::function<void(AppContext&, const Date&)> openBalanceForm;
  // The calendar's openers: the form on an existing occurrence, the dialogs on
  // one occurrence, the delete question of a series (on menuOccurrence), and
  // the phone layout's calendar.
  std::function<void(AppContext&, const budget::LedgerEntry&)> openEditTransaction;
  std::function<void(AppContext&, const Selection&)> openAdjustForm;
  std::function<void(AppContext&, const Selection&)> openMoveForm;
  std::function<void(AppContext&)> openRecurAsk;
  std::function<void(AppContext&, const Rect&)> drawCalendarNarrow;
  std::function<void(AppContext&)> openAccountManager;
  std::function<void(AppContext&)> openCategoryManager;

  // ---- reports and data exchange ----
  std::function<void(AppContext&, const Rect&)> drawReportsPage;
  std::function<void(AppContext&, const Rect&)> drawImportExportPage;
  std::function<void(AppContext&, const std::string& path)> importOfxFile;
  std::function<void(AppContext&, const std::string& path)> exportOfxFile;
  std::function<void(AppContext&, const std::string& path)> exportIcal;
  std::function<void(AppContext&, const std::string& path, FilePurpose)> saveReport;
  // Sets the report's range to one whole month; the headless export sets the
  // month the calendar shows before it lets the reports page compute.
  std::function<void(AppContext&, std::int64_t year, std::int64_t month)> setReportMonth;
  // Brings the report up to date for its range, the selected account and the
  // budget; the reports page calls it every frame it draws.
  std::function<void(AppContext&)> computeReport;

  // ---- help ----
  std::function<void(AppContext&, const Rect&)> drawHelpPage;

  // ---- account, sync, updates, terms of use ----
  // The account's step at start-up: none by default.
  std::function<void(AppContext&)> accountStartHook = [](AppContext&) {};
  std::function<void(AppContext&)> initLegalGate;
  std::function<void(AppContext&)> scheduleStartupSync;
  std::function<void(AppContext&)> syncTick;
  std::function<void(AppContext&)> flagSyncNow;
  // At exit: the API worker stops, cutting a transfer short, and is waited for.
  std::function<void(AppContext&)> stopSyncWorker;
  std::function<void(AppContext&)> updaterTick;
  // "quit" or "restart" when the update dialog asks the program to end.
  std::function<std::string(AppContext&)> drawUpdateDialog;
  std::function<void()> removeOldExe;
  std::function<void(AppContext&)> autoUpdateCheck;
  std::function<void(AppContext&)> runPendingInstaller;
  std::function<void(AppContext&, const Rect&)> drawLegalPage;
  std::function<void(AppContext&, const Rect&)> drawAccountPage;
  std::function<void(AppContext&, const Rect&)> drawWelcome;
  std::function<void(AppContext&, const std::string& path)> uploadAvatar;
  // The budget kept on this device before a sign-in: merging it into the
  // account's budget, removing it.
  std::function<void(AppContext&)> mergeLocalBudget;
  std::function<void(AppContext&)> discardLocalBudget;
};

// The program's one table.
Hooks& hooks();
// Puts every entry back to its default (tests that register their own).
void resetHooks();

// Calls a hook when one is set; an empty one gives the result type's empty value.
template <class Fn, class... Args>
auto callHook(const std::function<Fn>& hook, Args&&... args) {
  using Result = typename std::function<Fn>::result_type;
  if (!hook) return Result();
  return hook(std::forward<Args>(args)...);
}

}  // namespace qm::app
