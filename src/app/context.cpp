// Building the application context at start-up. The order matters: the theme
// is applied before the budget opens (the budget may bring its own theme), and
// the first page is chosen only once the budget is open.
#include "app/context.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "app/operations.h"
#include "app/splash.h"
#include "app/start_trace.h"
#include "app/hooks.h"
#include "base/files.h"
#include "platform/process.h"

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

namespace {

// The budget start-up opens: the signed-in user's, else the local one.
std::string startBudgetName(const Session& session) {
  return session.token.empty() ? "local" : std::to_string(session.user_id);
}

// Readings begun and not yet ended. A start that stops (no window could be
// made) exits while one may still be reading: the exit waits for it, as
// objects it may use are torn down by the exit.
std::mutex readingsLock;
std::condition_variable readingEnded;
int readingsGoing = 0;

void waitForReadings() {
  std::unique_lock lock(readingsLock);
  readingEnded.wait(lock, [] { return readingsGoing == 0; });
}

void endReading() {
  {
    std::lock_guard lock(readingsLock);
    --readingsGoing;
  }
  readingEnded.notify_all();
}

}  // namespace

BudgetReading startReadingBudget(const std::string& dataFolder) {
  static const bool waitsAtExit = std::atexit(waitForReadings) == 0;
  BudgetReading reading;
  reading.folder = budgetFilePath(dataFolder, startBudgetName(loadSession(dataFolder)));
  if (!waitsAtExit) return {};  // read in turn when the context is built
  {
    std::lock_guard lock(readingsLock);
    ++readingsGoing;
  }
  try {
    reading.store = std::async(std::launch::async, [folder = reading.folder] {
      struct Ends {
        ~Ends() { endReading(); }
      } ends;
      return budget::openStore(folder);
    });
  } catch (const std::system_error&) {
    endReading();
    return {};
  }
  return reading;
}

AppContextPtr newAppContext(std::shared_ptr<platform::Window> window, const std::string& dataFolder,
                            BudgetReading reading) {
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

  const std::string budgetName = startBudgetName(c->session);
  const std::string localDataFile = base::joinPath(budgetFilePath(dataFolder, "local"), "data.json");
  // Whether this is a first start is decided before anything writes the file.
  const bool firstStart = !isSignedIn(*c) && !base::fileExists(localDataFile);
  const std::string warning = openBudgetAtStart(*c, budgetName, std::move(reading));
  // What reading the files took, on two threads, is free again.
  platform::giveBackFreedMemory();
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
