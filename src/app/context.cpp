// Building the application context at start-up. The order matters: the theme
// is applied before the budget opens (the budget may bring its own theme), and
// the first page is chosen only once the budget is open.
#include "app/context.h"

#include "app/operations.h"
#include "app/splash.h"
#include "app/start_trace.h"
#include "app/hooks.h"
#include "base/files.h"

namespace qm::app {

void startDrawing(AppContext& c, const std::string& dataFolder, const Settings& settings) {
  c.tourStep = -1;
  c.dataFolder = dataFolder;
  c.renderer = platform::newRenderer();
  markStart("shaders");
  c.fonts = loadEmbeddedFonts();
  markStart("fonts");
  c.ui = ui::newUiContext(c.window, c.renderer, c.fonts.sans400, c.fonts.sans600);
  platform::windowReady(*c.window);
  c.logo = loadAppLogo(*c.window);
  c.settings = settings;
  c.ui->userScale = settings.uiScale;
  applyTheme(c, true);
  markStart("toolkit");
}

AppContextPtr newAppContext(std::shared_ptr<platform::Window> window, const std::string& dataFolder) {
  // A throw below releases the partly built context member by member.
  auto c = std::make_shared<AppContext>();
  c->window = std::move(window);
  startDrawing(*c, dataFolder, loadSettings(dataFolder));
  c->session = loadSession(dataFolder);
  c->today = budget::today();

  for (WindowStatePtr* slot :
       {&c->confirm.window, &c->txForm.windowState, &c->balanceForm.windowState, &c->adjustForm.windowState, &c->moveForm.windowState,
        &c->recurringQuestion.windowState, &c->mergeQuestion.windowState, &c->categoryManager.windowState,
        &c->accountManager.windowState, &c->fileChooserWindow, &c->fileReplaceWindow})
    *slot = std::make_shared<ui::WindowState>();

  callHook(hooks().accountStartHook, *c);
  c->serverReachable = true;

  const std::string budgetName = isSignedIn(*c) ? std::to_string(c->session.user_id) : "local";
  const std::string localDataFile = base::joinPath(budgetFilePath(dataFolder, "local"), "data.json");
  // Whether this is a first start is decided before anything writes the file.
  const bool firstStart = !isSignedIn(*c) && !base::fileExists(localDataFile);
  const std::string warning = openBudgetAtStart(*c, budgetName);
  markStart("budget");

  c->view = c->settings.view == "week" ? 1 : c->settings.view == "day" ? 2 : 0;
  c->page = pageCalendar;
  if (firstStart) c->page = pageWelcome;

  callHook(hooks().initLegalGate, *c);
  splashEnabled(*c);
  // A budget changed by opening (seeded, or its files recovered) is written
  // before the first frame.
  saveBudget(*c);
  savePendingBudget(*c);
  callHook(hooks().scheduleStartupSync, *c);
  // The warning stays well past the splash, which would otherwise cover it.
  if (!warning.empty()) showToast(*c, warning, 2, kSplashDuration + 20);
  markStart("context");
  return c;
}

}  // namespace qm::app
