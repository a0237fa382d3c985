#include "app/main_loop.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/file_requests.h"
#include "app/frame.h"
#include "app/operations.h"
#include "app/start_trace.h"
#include "app/hooks.h"
#include "app/tour.h"
#include "base/errors.h"
#include "base/files.h"
#include "budget/sample.h"
#include "codecs/png.h"
#include "platform/gl.h"

namespace qm::app {

using Clock = std::chrono::steady_clock;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool endsWithNoCase(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

constexpr std::int64_t kToastError = 2;  // the kind toastError gives

// False when the export was tried and failed: the page's error toast then
// goes to the error output, as nobody is there to read it.
bool runExport(AppContext& c, const std::string& value) {
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos) return true;
  const std::string kind = value.substr(0, colon);
  const std::string path = value.substr(colon + 1);
  // The month the calendar shows, as the reports page would take it.
  const Date first = budget::initDate(c.shownYear, c.shownMonth, 1);
  callHook(hooks().setReportMonth, c, c.shownYear, c.shownMonth);
  c.reports.exportFrom = first;
  c.reports.exportTo = budget::addMonths(first, 3);
  frameUpdate(c, 0.016);
  switchPage(c, pageReports);
  c.frameCounter = 0;  // a first frame also when the reports page was shown already
  frameUpdate(c, 0.016);
  const std::size_t toastsBefore = c.toasts.size();
  if (kind == "pdf") callHook(hooks().saveReport, c, path, fpReportPdf);
  else if (kind == "xlsx") callHook(hooks().saveReport, c, path, fpReportXlsx);
  else if (kind == "ofx") callHook(hooks().exportOfxFile, c, path);
  else if (kind == "ics") callHook(hooks().exportIcal, c, path);
  c.quitRequested = true;
  bool ok = true;
  for (std::size_t i = toastsBefore; i < c.toasts.size(); ++i) {
    if (c.toasts[i].kind != kToastError) continue;
    std::fprintf(stderr, "Quillmere: %s\n", c.toasts[i].text.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace

void openNamedDialog(AppContext& c, const std::string& name) {
  if (name == "txform" || name == "txform-repeat" || name == "txform-error" || name == "txform-error2") {
    callHook(hooks().openNewTransaction, c, 0, c.today);
    if (name == "txform-repeat") c.txForm.repeatMode = 1;
    if (name == "txform-error") c.txForm.errorText = "A description is needed.";
    if (name == "txform-error2")
      c.txForm.errorText =
          "The end date is before the start date, so no occurrence would ever fall on the calendar: pick a later "
          "end date or clear it.";
  } else if (name == "transfer") {
    callHook(hooks().openNewTransaction, c, 2, c.today);
  } else if (name == "balance") {
    callHook(hooks().openBalanceForm, c, c.today);
  } else if (name == "accounts") {
    callHook(hooks().openAccountManager, c);
  } else if (name == "categories" || name == "categories-error") {
    callHook(hooks().openCategoryManager, c);
    if (name == "categories-error") c.categoryManager.errorText = "You already have a category called Groceries";
  } else if (name == "merge") {
    c.mergeQuestion.transactionCount = 14;
    c.mergeQuestion.balanceCount = 2;
    c.mergeQuestion.windowState->open = true;
    c.redrawRequested = true;
  }
}

HarnessState applySwitches(AppContext& c) {
  HarnessState h;
  const std::string theme = envText("QMERE_THEME");
  if (theme == "light" || theme == "dark") {
    c.settings.themeMode = theme == "light" ? 0 : 1;
    applyTheme(c, true);
  }
  if (!envText("QMERE_DEMO").empty()) {
    // The sample goes into a data set of its own, made afresh for the run:
    // the user's budget is neither shown with it nor saved with it, and no
    // sync carries it (the budget's name stays the user's, the store is not
    // that budget's).
    const std::string folder = base::joinPath(c.dataFolder, "demo");
    budget::StorePtr demo;
    try {
      base::removeTree(folder);
      demo = budget::newStore(folder);
    } catch (const base::Error&) {
      demo = budget::newStore("");  // in memory only
    }
    budget::ensureDefaults(*demo);
    budget::fillDemoBudget(*demo, c.today);
    savePendingBudget(c);  // the user's budget, before another takes its place
    c.store = std::move(demo);
    c.selection = Selection{};
    c.syncPending = false;
    c.report.cache_key.clear();
    c.searchPage.searched = false;
    switchPage(c, pageCalendar);
  } else if (removeDemoRecords(c)) {
    // A tour cut short by a crash or a kill left its sample behind; it goes
    // before the first frame, hence before the first sync.
    saveBudget(c);
  }
  if (auto page = pageForSwitch(envText("QMERE_PAGE"))) switchPage(c, *page);
  if (const std::string welcome = envText("QMERE_WELCOME"); !welcome.empty())
  {
    const std::int64_t screen = parseWholeNumber(welcome).value_or(0);
    openWelcome(c, screen >= INT32_MIN && screen <= INT32_MAX ? int(screen) : 0);
  }
  if (const std::string tour = envText("QMERE_TOUR"); !tour.empty()) {
    startTour(c);
    if (auto step = parseWholeNumber(tour)) c.tourStep = *step;
  }
  const std::string exportValue = envText("QMERE_EXPORT");
  if (!exportValue.empty()) h.exportFailed = !runExport(c, exportValue);
  if (auto view = viewForSwitch(envText("QMERE_VIEW"))) {
    c.view = std::uint8_t(*view);
    c.settings.view = viewName(*view);
  }
  h.shotPath = envText("QMERE_SHOT");
  if (h.shotPath.empty() && envText("QMERE_DEMO").empty()) callHook(hooks().autoUpdateCheck, c);
  if (const std::string auth = envText("QMERE_TEST_AUTH"); !auth.empty()) {
    const std::string email = envText("QMERE_TEST_EMAIL");
    const std::string password = envText("QMERE_TEST_PASSWORD");
    c.welcomeForm.email = email;
    c.welcomeForm.password = password;
    postAccountRequest(c, auth == "signup" ? 2 : 1,
                       {{"email", email}, {"password", password}, {"first_name", "Test"}, {"last_name", "Run"}});
  }
  h.testFrames = parseWholeNumber(envText("QMERE_TEST_FRAMES")).value_or(-1);
  const WheelRequest wheel = parseWheelSwitch(envText("QMERE_TEST_WHEEL"));
  h.wheelSteps = wheel.steps;
  h.wheelX = wheel.x;
  h.wheelY = wheel.y;
  h.clicks = parseClickSwitch(envText("QMERE_TEST_CLICK"));
  h.frameFile = envText("QMERE_TEST_FRAME_FILE");
  if (const std::string avatar = envText("QMERE_TEST_AVATAR"); !avatar.empty()) {
    c.fileRequest.purpose = fpProfilePhoto;
    c.fileRequest.chosenPath = avatar;
  }
  if (const std::string open = envText("QMERE_OPEN"); !open.empty()) openNamedDialog(c, open);
  return h;
}

void synthesizeTestInput(const AppContext& c, HarnessState& h, platform::EventList& events) {
  using platform::InputEvent;
  const std::int64_t f = c.frameCounter;
  if (h.wheelSteps > 0 && f > 4) {
    const double x = h.wheelX < 0 ? c.ui->viewWidth / 2 : h.wheelX;
    const double y = h.wheelX < 0 ? c.ui->viewHeight / 2 : h.wheelY;
    InputEvent move;
    move.kind = platform::evMouseMove;
    move.x = x;
    move.y = y;
    InputEvent wheel = move;
    wheel.kind = platform::evWheel;
    wheel.wheelY = -1;
    events.push_back(move);
    events.push_back(wheel);
    --h.wheelSteps;
  }
  if (!h.clicks.empty() && f > 4) {
    const ClickPoint p = h.clicks.front();
    InputEvent move;
    move.kind = platform::evMouseMove;
    move.x = p.x;
    move.y = p.y;
    if ((f - 5) % 8 == 0) {
      InputEvent down = move;
      down.kind = platform::evMouseDown;
      down.button = platform::mbLeft;
      events.push_back(move);
      events.push_back(down);
    } else if ((f - 5) % 8 == 1) {
      InputEvent up = move;
      up.kind = platform::evMouseUp;
      up.button = platform::mbLeft;
      events.push_back(move);
      events.push_back(up);
      h.clicks.erase(h.clicks.begin());
    }
  }
}

void routeEvent(AppContext& c, const platform::InputEvent& e) {
  switch (e.kind) {
    case platform::evMouseDown:
    case platform::evMouseUp:
    case platform::evDoubleClick:
    case platform::evWheel:
    case platform::evKeyDown:
    case platform::evText:
      if (!c.splashShowing) ui::handleEvent(*c.ui, e);
      break;
    case platform::evFileDrop:
    case platform::evFileOpen:
      if (endsWithNoCase(e.text, ".ofx") || endsWithNoCase(e.text, ".qfx")) {
        // The statement takes the place of whatever the open chooser was
        // asking for, so the chooser goes with its request.
        closeFileChooser(c);
        c.fileRequest.purpose = fpImportStatement;
        c.fileRequest.chosenPath = e.text;
      }
      break;
    case platform::evFilePicked:
      c.fileRequest.waitingForPick = false;
      if (!e.text.empty()) c.fileRequest.chosenPath = e.text;
      break;
    case platform::evSuspend:
      // The system may sleep before another frame comes.
      saveBudget(c);
      savePendingBudget(c);
      callHook(hooks().flagSyncNow, c);
      break;
    default: ui::handleEvent(*c.ui, e); break;
  }
}

bool frameDue(const AppContext& c, const HarnessState& h, std::int64_t redrawCountdown) {
  return redrawCountdown > 0 || c.redrawRequested || c.calendar.dragMoved || c.ui->active != 0 || !c.toasts.empty() ||
         c.syncState == syncSyncing || !h.shotPath.empty() || c.splashShowing;
}

void drawFrame(AppContext& c, double elapsed, bool mayReuse) {
  // The renderer clears to the page background as it draws.
  platform::clearNextFrame(*c.renderer, c.ui->theme.background, mayReuse);
  frameUpdate(c, elapsed);
}

namespace {

// Moved into place whole: a reader never sees a half-written number.
void publishFrameCount(const std::string& path, std::int64_t frames) {
  try {
    base::writeFile(path + ".part", std::to_string(frames) + "\n");
    base::moveFile(path + ".part", path);
  } catch (const base::Error&) {
    // The script that asked for the count finds it missing and says so.
  }
}

}  // namespace

void saveScreenshot(AppContext& c, const std::string& path) {
  const auto w = int(c.window->width), h = int(c.window->height);
  platform::glPixelStorei(platform::GL_PACK_ALIGNMENT, 1);
  // Read back a band at a time as the file is written: neither the picture
  // nor its PNG is held whole.
  const std::size_t stride = std::size_t(w) * 4;
  codecs::savePngByRows(path, w, h, 4, [&](std::int64_t first, std::int64_t count, std::uint8_t* out) {
    // GL counts rows from the bottom: the band is read and turned over.
    platform::glReadPixels(0, int(h - first - count), w, int(count), platform::GL_RGBA, platform::GL_UNSIGNED_BYTE,
                           out);
    for (std::int64_t top = 0, bottom = count - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(out + std::size_t(top) * stride, out + std::size_t(top + 1) * stride,
                       out + std::size_t(bottom) * stride);
  });
}

bool shutdownSteps(AppContext& c) {
  // Nobody sees a toast now: a budget that could not be saved is said on the
  // error output and in the exit status.
  std::string why;
  // A tour's sample must not outlive the run that showed it.
  if (c.tourStep >= 0) removeDemoRecords(c);
  const bool saved = trySaveBudget(c, &why);  // also whatever saveBudget was asked for last
  if (!saved) std::fprintf(stderr, "Could not save the budget: %s\n", why.c_str());
  c.settings.view = viewName(c.view);
  persistSettings(c);
  callHook(hooks().stopSyncWorker, c);
  callHook(hooks().runPendingInstaller, c);
  return saved;
}

int mainLoop(AppContext& c) {
  HarnessState h = applySwitches(c);
  markStart("switches");
  auto start = Clock::now();
  auto lastFrameTime = start, frameClock = start, lastThemeCheck = start;
  std::int64_t redrawCountdown = 3;
  std::int64_t framesDrawn = 0;
  bool firstFrameShown = false;
  // A change is saved once the frame that shows it is on screen, before any
  // further input is taken: the frame during which it was made may have drawn
  // the page before it, so the pass after that frame takes no input, draws
  // the next frame and saves after presenting it. Nothing typed meanwhile can
  // be lost, and the change is shown without waiting for the disk.
  bool drawThenSave = false;
  // What can wait waits until the first frame is on screen.
  const auto present = [&] {
    platform::presentFrame(*c.window, *c.renderer);
    if (drawThenSave) {
      savePendingBudget(c);
      drawThenSave = false;
    } else if (c.saveDue) {
      drawThenSave = true;
    }
    if (firstFrameShown) return;
    firstFrameShown = true;
    markStart("frame");
    writeStartTrace();
    callHook(hooks().removeOldExe);
  };

  while (!c.quitRequested) {
    platform::EventList events;
    if (!drawThenSave) events = platform::pollEvents(*c.window);
    synthesizeTestInput(c, h, events);
    for (const platform::InputEvent& e : events) routeEvent(c, e);
    if (c.window->closeRequested) {
      c.window->closeRequested = 0;
      c.quitRequested = true;
    }
    if (platform::isMinimized(*c.window)) {
      savePendingBudget(c);  // no frame will show it
      drawThenSave = false;
      sleepMs(30);
      continue;
    }
    const auto now = Clock::now();
    if (!events.empty()) redrawCountdown = 3;
    if (c.settings.themeMode == 2 && now - lastThemeCheck > std::chrono::milliseconds(1999)) {
      lastThemeCheck = now;
      applyTheme(c, false);
    }
    if (!drawThenSave && !frameDue(c, h, redrawCountdown) && now - lastFrameTime < std::chrono::milliseconds(66)) {
      sleepMs(4);
      continue;
    }

    c.redrawRequested = false;
    if (redrawCountdown > 0) --redrawCountdown;
    double elapsed = std::chrono::duration<double>(now - frameClock).count();
    if (!(elapsed <= 0.1)) elapsed = 0.1;
    frameClock = lastFrameTime = now;
    // An idle frame that equals the one on screen is neither drawn nor
    // swapped: the frame logic still runs, the pixels are not made again.
    // The frame a screenshot reads back is always drawn afresh, as what the
    // back buffer holds after a swap is undefined; the frames before it are
    // only looked at, so they are spared like any other. (The count is only
    // ever set back during a frame, so a frame taken here for the shot's may
    // turn out not to be, never the other way round.)
    const std::int64_t nextFrame = c.frameCounter + 1;
    const bool shotFrame = !h.shotPath.empty() && (h.testFrames > 0 ? nextFrame >= h.testFrames : nextFrame > 2);
    drawFrame(c, elapsed, !shotFrame && !platform::windowNeedsRepaint(*c.window));
    if (!firstFrameShown) markStart("layout");
    if (c.ui->wantFrame) c.redrawRequested = true;

    if (!h.shotPath.empty()) {
      if (h.testFrames > 0) {
        if (c.frameCounter < h.testFrames) {
          c.redrawRequested = true;
          sleepMs(25);
          present();
          continue;
        }
        saveScreenshot(c, h.shotPath);
        markStart("shot");
        c.quitRequested = true;
      } else {
        if (c.frameCounter <= 2) {
          present();
          continue;
        }
        saveScreenshot(c, h.shotPath);
        markStart("shot");
        c.quitRequested = true;
      }
    }
    if (h.testFrames > 0) {
      if (c.frameCounter >= h.testFrames) c.quitRequested = true;
      c.redrawRequested = true;
      sleepMs(25);
    }
    present();
    // Counted here: the context's own count starts again with some pages.
    if (!h.frameFile.empty()) publishFrameCount(h.frameFile, ++framesDrawn);
  }
  return shutdownSteps(c) && !h.exportFailed ? 0 : 1;
}

}  // namespace qm::app
