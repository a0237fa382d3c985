// Every page and dialog of the program through the real window, in variants
// that between them show each one in the dark theme, on the phone (portrait
// and landscape) and at 200 %: each picture is checked for text that is cut,
// runs out of the window or lies on other text or under a shape drawn after
// it, then compared at a quarter of its size with the reference in
// tests/screens/pictures (see app/support/pictures.h; the full-size pictures
// stay under the build's tests/screens/shots to be looked at).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/file_requests.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "app/tour.h"
#include "base/files.h"
#include "budget/ledger.h"
#include "budget/store.h"
#include "exchange/support/statement.h"
#include "exchange/register.h"
#include "markdown/help_page.h"
#include "markdown/register.h"
#include "platform/support/pictures.h"
#include "screens/calendar_phone.h"
#include "screens/dialogs.h"
#include "screens/iepage.h"
#include "screens/register.h"
#include "screens/searchpage.h"
#include "screens/support/references.h"
#include "screens/support/scenes.h"
#include "screens/txform.h"
#include "service/register.h"
#include "service/support/standin.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::screens {
namespace {

namespace fs = std::filesystem;
using app::AppContext;

struct Variant {
  const char* name;
  bool dark;
  double scale;
  // Only these scenes (see wanted); empty for every scene.
  std::vector<std::string> only;
};

struct Window {
  const char* name;
  int width, height;
  bool phone;
  std::vector<Variant> variants;
};

// What each window shows: every page in light and dark, at 100 % and 200 %,
// wide, on the phone and on the phone held sideways; the tour's eleven steps
// once whole, elsewhere three. A name ending in "*" takes every scene it begins.
const std::vector<std::string> kSomeTourSteps = {
    "month",    "week",          "day",           "form",         "form_repeat", "transfer", "balance_*",
    "adjust",   "move",          "delete_*",      "edit_*",       "categories",  "accounts", "merge",
    "user_menu", "search",       "reports",       "import",       "help",        "account_*", "terms",
    "file_chooser", "welcome_*", "tour_0",        "tour_4",       "tour_8"};
// The window opens no narrower than 640 x 480 pixels: the 400 x 800 phone and
// its 800 x 400 landscape are twice that in pixels at 200 %, the layout the
// program chooses for a window of that many points.
const Window kWindows[] = {
    {"wide",
     1280,
     820,
     false,
     {{"light", false, 1.0, {}}, {"dark", true, 1.0, kSomeTourSteps}}},
    {"wide",
     1280,
     820,
     false,
     {{"light_200", false, 2.0, kSomeTourSteps},
      {"dark_200", true, 2.0, kSomeTourSteps},
      {"light_150", false, 1.5, {"month", "week", "day"}}}},
    {"phone", 640, 900, true, {{"light", false, 1.0, kSomeTourSteps}, {"dark", true, 1.0, kSomeTourSteps}}},
    {"phone_400",
     800,
     1600,
     true,
     {{"light_200", false, 2.0, kSomeTourSteps}, {"dark_200", true, 2.0, kSomeTourSteps}}},
    {"landscape", 900, 500, true, {{"light", false, 1.0, kSomeTourSteps}, {"dark", true, 1.0, kSomeTourSteps}}},
    {"landscape_800",
     1600,
     800,
     true,
     {{"light_200", false, 2.0, kSomeTourSteps}, {"dark_200", true, 2.0, kSomeTourSteps}}},
};

bool wanted(const Variant& v, const std::string& scene) {
  if (v.only.empty()) return true;
  for (const std::string& name : v.only) {
    if (name == scene) return true;
    if (name.back() == '*' && scene.rfind(name.substr(0, name.size() - 1), 0) == 0) return true;
  }
  return false;
}

// Back to the month view of the calendar with nothing open.
void closeAll(AppContext& c) {
  ui::closePopup(*c.ui);
  for (auto* ws : {&c.txForm.windowState, &c.adjustForm.windowState, &c.moveForm.windowState,
                   &c.recurringQuestion.windowState, &c.categoryManager.windowState, &c.accountManager.windowState,
                   &c.balanceForm.windowState, &c.mergeQuestion.windowState})
    if (*ws) (*ws)->open = false;
  c.txForm.scopeQuestionOpen = false;
  if (c.fileChooserWindow) c.fileChooserWindow->open = false;
  // Not endTour: that takes the sample's records away for the scenes after.
  c.tourStep = -1;
  // As accepting the terms does: the help opens at its start again.
  if (c.legalGate && c.helpView) {
    c.helpView->currentSection = 0;
    c.helpView->pendingSection = 0;
  }
  c.legalGate = false;
  c.session = {};
  c.view = 0;
  c.toasts.clear();
  app::switchPage(c, app::pageCalendar);
}

using Step = std::function<void(app::testing::AppWindow&, AppContext&)>;

struct PageScene {
  std::string name;
  Step open;
};

double pt(AppContext& c, double points) { return app::scalePx(c, points); }

// Frames until the toolkit asks for no further one (a layout that changed, a
// window or menu just opened), at most `most`.
void settleFrames(app::testing::AppWindow& w, AppContext& c, int most) {
  for (int i = 0; i < most; ++i) {
    w.frame();
    if (!c.ui->wantFrame) return;
  }
}

std::vector<PageScene> pageScenes(const budget::KeptEntry& line, const Window& window) {
  const app::Selection occurrence = app::selectionOf(line);
  std::vector<PageScene> out = {
      {"month", [](auto&, AppContext&) {}},
      {"week", [](auto&, AppContext& c) { c.view = 1; }},
      {"day", [](auto&, AppContext& c) { c.view = 2; }},
      {"form", [](auto&, AppContext& c) { openNewTransaction(c, 0, c.today); }},
      {"form_repeat",
       [](auto&, AppContext& c) {
         openNewTransaction(c, 0, c.today);
         c.txForm.repeatMode = 1;
       }},
      {"transfer", [](auto&, AppContext& c) { openNewTransaction(c, 2, c.today); }},
      {"balance_form", [](auto&, AppContext& c) { openBalanceForm(c, c.today); }},
      {"adjust", [=](auto&, AppContext& c) { openAdjustForm(c, occurrence); }},
      {"move", [=](auto&, AppContext& c) { openMoveForm(c, occurrence); }},
      {"delete_recurring", [=](auto&, AppContext& c) { openRecurAsk(c, occurrence); }},
      {"edit_recurring",
       [=](auto&, AppContext& c) {
         openEditTransaction(c, line);
         submitTxForm(c);
       }},
      {"categories", [](auto&, AppContext& c) { openCategoryManager(c); }},
      {"accounts", [](auto&, AppContext& c) { openAccountManager(c); }},
      {"merge",
       [](auto&, AppContext& c) {
         c.mergeQuestion.transactionCount = 14;
         c.mergeQuestion.balanceCount = 2;
         c.mergeQuestion.windowState->open = true;
       }},
      // The avatar's menu wide, the menu button's on the phone, the calendar
      // pane's menu button on the phone held sideways.
      {"user_menu",
       [](app::testing::AppWindow& w, AppContext& c) {
         const double W = c.ui->viewWidth;
         if (c.shortLandscape) w.click(landscapeLeftWidth(W) - pt(c, 28), pt(c, 22));
         else if (c.phoneLayout) w.click(W - pt(c, 40), pt(c, 22));
         else w.click(W - pt(c, 40), pt(c, 30));
       }},
      {"search",
       [](auto&, AppContext& c) {
         app::switchPage(c, app::pageSearch);
         c.searchPage.queryText = "e";
         runSearch(c);
       }},
      {"reports", [](auto&, AppContext& c) { app::switchPage(c, app::pageReports); }},
      {"import", [](auto&, AppContext& c) { app::switchPage(c, app::pageImportExport); }},
      {"help", [](auto&, AppContext& c) { app::switchPage(c, app::pageHelp); }},
      {"account_signed_out", [](auto&, AppContext& c) { app::switchPage(c, app::pageAccount); }},
      {"account_signed_in",
       [](auto&, AppContext& c) {
         c.session.email = "robin@example.com";
         c.session.token = "token";
         c.session.user_id = 7;
         c.session.display_name = "Robin Example";
         app::switchPage(c, app::pageAccount);
       }},
      {"terms", [](auto&, AppContext& c) { c.legalGate = true; }},
      {"file_chooser",
       [](auto&, AppContext& c) {
         c.fileRequest.folder = "Household";
         app::chooseFile(c, app::fpExportCalendar, {".ics"}, "plan", "");
       }},
  };
  if (!window.phone)
    out.push_back({"balance_panel", [](app::testing::AppWindow& w, AppContext& c) {
                     // As a click on the chip opens it (the bar draws it at its chip).
                     ui::openPopup(*c.ui, ui::widgetId(*c.ui, "balancepanel"), app::Rect{});
                     w.frames(1);
                   }});
  for (int screen = 0; screen <= 5; ++screen)
    out.push_back({"welcome_" + std::to_string(screen), [screen](auto&, AppContext& c) {
                     // "Verify your email" is what a signed-in, unverified
                     // user is shown, with the address the link went to.
                     if (screen == 5) {
                       c.session.email = "robin@example.com";
                       c.session.token = "token";
                       c.store->data->user.is_verified = false;
                     }
                     app::openWelcome(c, screen);
                     app::switchPage(c, app::pageWelcome);
                   }});
  // The tour is for wide windows (the phone ends it with a toast at once).
  if (!window.phone)
    for (std::int64_t step = 0; step < app::kTourSteps; ++step)
    out.push_back({"tour_" + std::to_string(step), [step](auto&, AppContext& c) {
                     app::startTour(c);
                     c.tourStep = step;
                   }});
  return out;
}

// Pictures of a folder named relative to the working folder, so that the
// chooser shows the same path on every run.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : old_(fs::current_path()) {
    fs::current_path(path);
    fs::create_directories("Household/2025");
    for (const char* f : {"plan.ics", "March statement.ofx", "dentist.ics"})
      app::testing::writeText(std::string("Household/") + f, "x");
  }
  ~WorkingFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class PagePictures : public ::testing::TestWithParam<Window> {
 protected:
  void SetUp() override {
    if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
    app::resetHooks();
    registerScreens(app::hooks());
    markdown::registerMarkdown(app::hooks());
    exchange::registerExchange(app::hooks());
  }
  void TearDown() override { app::resetHooks(); }
};

TEST_P(PagePictures, EveryPageAndDialog) {
  const Window& window = GetParam();
#ifdef _WIN32
  // Wine keeps a window within the display (1600 x 1000 in the Windows test
  // run), so the 800 x 1600 phone window cannot open at its size there.
  if (window.height > 1000) GTEST_SKIP() << "a window taller than the test display";
#endif
  std::vector<std::pair<std::string, std::string>> switches = {{"QMERE_DEMO", "1"}, {"QMERE_NO_UPDATE_CHECK", "1"}};
  if (window.phone) switches.push_back({"QMERE_PHONE", "1"});
  app::testing::AppWindow w({.width = window.width, .height = window.height, .switches = switches});
  AppContext& c = w.app();
  WorkingFolder folder(w.dataFolder());
  w.frames(2);
  const auto line = firstRecurring(c);
  ASSERT_TRUE(line);
  for (const Variant& v : window.variants) {
    c.settings.themeMode = v.dark ? 1 : 0;
    app::applyTheme(c, true);
    c.settings.uiScale = v.scale;
    for (const PageScene& s : pageScenes(*line, window)) {
      if (!wanted(v, s.name)) continue;
#ifdef _WIN32
      // Not drawn alike on Windows: the program's own file chooser (Windows
      // asks with the system's dialog, file_dialog_win32_test.cpp), and the
      // signed-out account page, whose line naming the data folder (the
      // system's temporary folder here, a longer path) wraps.
      if (s.name == "file_chooser" || s.name == "account_signed_out") continue;
#endif
      const std::string name = std::string(window.name) + "_" + v.name + "_" + s.name;
      SCOPED_TRACE(name);
      closeAll(c);
      settleFrames(w, c, 2);
      // The caret blinks by the toolkit's clock, and the pointer hovers where
      // the display's last test left it: the same phase and no hover in every run.
      c.ui->time = 0;
      w.move(0, 0);
      s.open(w, c);
      settleFrames(w, c, 3);
      testing::checkPicture(w, name);
    }
  }
  closeAll(c);
  w.frames(1);
}

// Windows of their own: the calendar's compact form (the day beside the
// month) at 150 % and 200 % on a first start and on a busy day and with its
// menu open, the welcome
// page on the smallest window at 200 %, dialogs in 700 and 760 pixel windows,
// a category's edit row and its delete question, and the App scale box at a
// scale between its steps.
struct OwnWindowScene {
  const char* name;
  int width, height;
  double scale;
  bool demo;
  Step open;
  bool dark = false;
};

TEST_F(PagePictures, OwnWindows) {
  const auto firstCategory = [](AppContext& c) { return budget::sortedCategories(*c.store->data).front(); };
  const auto busy = [](auto&, AppContext& c) {
    ASSERT_TRUE(addBusyDay(*c.store, c.today));
    app::switchPage(c, app::pageCalendar);
  };
  const auto firstStart = [](auto&, AppContext& c) { app::switchPage(c, app::pageCalendar); };
  // The compact calendar's menu button, under the wide bar.
  const auto menu = [](app::testing::AppWindow& w, AppContext& c) {
    app::switchPage(c, app::pageCalendar);
    w.frames(2);
    w.click(landscapeLeftWidth(c.ui->viewWidth) - pt(c, 28), pt(c, 60 + 22));
  };
  const OwnWindowScene scenes[] = {
      {"compact_150_first_start", 1280, 820, 1.5, false, firstStart},
      {"compact_150_busy", 1280, 820, 1.5, false, busy},
      {"compact_200_first_start", 1280, 820, 2.0, false, firstStart},
      {"compact_200_busy", 1280, 820, 2.0, false, busy},
      {"compact_200_busy_dark", 1280, 820, 2.0, false, busy, true},
      {"compact_1600x960_200_busy", 1600, 960, 2.0, false, busy},
      {"compact_150_menu", 1280, 820, 1.5, true, menu},
      {"compact_150_menu_dark", 1280, 820, 1.5, true, menu, true},
      {"compact_200_menu", 1280, 820, 2.0, true, menu},
      {"compact_200_menu_dark", 1280, 820, 2.0, true, menu, true},
      {"welcome_640x480_200", 640, 480, 2.0, false, [](auto&, AppContext& c) { app::openWelcome(c, 0); }},
      {"welcome_640x480_175", 640, 480, 1.75, false, [](auto&, AppContext& c) { app::openWelcome(c, 0); }},
      {"welcome_640x480_200_dark", 640, 480, 2.0, false, [](auto&, AppContext& c) { app::openWelcome(c, 0); },
       true},
      {"form_700", 700, 820, 1.0, true, [](auto&, AppContext& c) { openNewTransaction(c, 0, c.today); }},
      {"form_760", 760, 820, 1.0, true, [](auto&, AppContext& c) { openNewTransaction(c, 0, c.today); }},
      {"accounts_700", 700, 820, 1.0, true, [](auto&, AppContext& c) { openAccountManager(c); }},
      {"categories_760", 760, 820, 1.0, true, [](auto&, AppContext& c) { openCategoryManager(c); }},
      {"category_edit", 1280, 820, 1.0, true,
       [=](auto& w, AppContext& c) {
         openCategoryManager(c);
         w.frames(2);
         startCategoryEdit(c, firstCategory(c));
       }},
      {"category_edit_200", 1280, 820, 2.0, true,
       [=](auto& w, AppContext& c) {
         openCategoryManager(c);
         w.frames(2);
         startCategoryEdit(c, firstCategory(c));
       }},
      {"category_delete_unused", 1280, 820, 1.0, true,
       [](auto& w, AppContext& c) {
         const std::int64_t id = budget::createCategory(*c.store, "Garden", "", 0).id;
         openCategoryManager(c);
         w.frames(2);
         for (const budget::Category& cat : c.store->data->categories)
           if (cat.id == id) askDeleteCategory(c, cat);
       }},
      {"account_scale_115", 1280, 820, 1.15, false,
       [](auto&, AppContext& c) { app::switchPage(c, app::pageAccount); }},
  };
  for (const OwnWindowScene& k : scenes) {
    SCOPED_TRACE(k.name);
    std::vector<std::pair<std::string, std::string>> switches = {{"QMERE_NO_UPDATE_CHECK", "1"}};
    if (k.demo) switches.push_back({"QMERE_DEMO", "1"});
    switches.push_back({"QMERE_THEME", k.dark ? "dark" : "light"});
    app::testing::AppWindow w({.width = k.width, .height = k.height, .switches = switches, .now = kSeptember23});
    AppContext& c = w.app();
    c.settings.uiScale = k.scale;
    c.legalGate = false;
    w.frames(2);
    c.ui->time = 0;
    w.move(0, 0);
    k.open(w, c);
    settleFrames(w, c, 4);
    testing::checkPicture(w, std::string("own_") + k.name);
  }
}

// The account page as a user finds it after signing in from the welcome page
// against the stand-in web service: the profile the service holds, synced.
TEST_F(PagePictures, SignedInThroughTheService) {
  QM_NEED_STANDIN();
  setenv("QMERE_CA_FILE", service::testing::standIn().ca.c_str(), 1);
  const std::string tenant = service::testing::newTenant();
  service::testing::control(tenant, "user",
                            {{"email", "ann@example.com"}, {"password", "pw-123456"}, {"first_name", "Ann"},
                             {"last_name", "Lee"}});
  service::registerService(app::hooks());
  // One theme: the account's own preference (the system's) wins once signed in.
  {
    app::testing::AppWindow w({.switches = {{"QMERE_NO_UPDATE_CHECK", "1"}}});
    AppContext& c = w.app();
    c.settings.server = tenant;
    c.legalGate = false;
    // As the sign-in form sends it (and as QMERE_TEST_AUTH does).
    app::openWelcome(c, 1);
    c.welcomeForm.email = "ann@example.com";
    c.welcomeForm.password = "pw-123456";
    w.frames(2);
    app::postAccountRequest(c, 1, {{"email", "ann@example.com"}, {"password", "pw-123456"}});
    // Signed in, the first sync answered and the avatar asked for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    int settled = 0;
    while (settled < 20 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      w.frame();
      const bool done = !c.session.token.empty() && !c.accountBusy && c.syncState == app::syncSynced;
      settled = done ? settled + 1 : 0;
    }
    std::string told;
    for (const app::Toast& t : c.toasts) told += t.text + "; ";
    ASSERT_EQ(c.session.email, "ann@example.com") << "page " << int(c.page) << ", password \"" << c.welcomeForm.password
                                                  << "\", told: " << told;
    ASSERT_EQ(c.syncState, app::syncSynced);
    c.toasts.clear();
    app::switchPage(c, app::pageAccount);
    w.move(0, 0);
    c.ui->time = 0;
    w.frames(3);
    testing::checkPicture(w, "wide_light_account_signed_in_service");
  }
  unsetenv("QMERE_CA_FILE");
}

// The same amounts as a statement under review.
void reviewHugeStatement(AppContext& c) {
  const std::string path = c.dataFolder + "/huge.ofx";
  const char* name = "TRANSFER TO THE SAVINGS ACCOUNT OF THE HOUSEHOLD FOR THE NEW ROOF";
  app::testing::writeText(path, exchange::testing::statementText({{"20260301", -9999999.99, name},
                                                                  {"20260302", -999999999999.99, name},
                                                                  {"20260303", 999999999999.99, name},
                                                                  {"20260304", -12.5, "BAKERY"}}));
  importOfxFile(c, path);
  app::switchPage(c, app::pageImportExport);
}

// Huge amounts on every page that shows them, the day view of a day without
// expenses, and the balance panel with the pointer resting on its chip: the
// pictures of each, wide at 100, 150 and 200 % and on the phone.
TEST_F(PagePictures, HugeAmountsAndTheBalancePanelsTooltip) {
  struct Scene {
    const char* name;
    bool dark;
    double scale;
    Step open;
  };
  struct HugeWindow {
    const char* name;
    int width, height;
    bool phone;
    std::vector<Scene> scenes;
  };
  // The 1st selected: the busy day the two panes show beside the grid.
  const Step month = [](auto&, AppContext& c) { app::selectDay(c, budget::initDate(c.today.year, c.today.month, 1)); };
  const Step week = [](auto&, AppContext& c) {
    c.view = 1;
    app::selectDay(c, budget::initDate(c.today.year, c.today.month, 1));
  };
  const Step firstDay = [](auto&, AppContext& c) {
    c.view = 2;
    c.focusDate = budget::initDate(c.today.year, c.today.month, 1);
  };
  const Step incomeOnly = [](auto&, AppContext& c) {
    c.view = 2;
    c.focusDate = budget::initDate(c.today.year, c.today.month, 3);
  };
  const Step reports = [](auto&, AppContext& c) { app::switchPage(c, app::pageReports); };
  const Step review = [](auto&, AppContext& c) { reviewHugeStatement(c); };
  const std::vector<HugeWindow> windows = {
      {"huge_wide",
       1280,
       820,
       false,
       {{"month", false, 1.0, month},
        {"day_without_expenses", false, 1.0, incomeOnly},
        {"reports", false, 1.0, reports},
        {"import", false, 1.0, review},
        {"200_month", false, 2.0, month},
        {"200_dark_week", true, 2.0, week}}},
      {"huge_1600",
       1600,
       1000,
       false,
       {{"150_month", false, 1.5, month},
        {"150_dark_month", true, 1.5, month},
        {"150_week", false, 1.5, week},
        {"150_day", false, 1.5, firstDay}}},
      {"huge_phone",
       640,
       900,
       true,
       {{"month", false, 1.0, month}, {"reports", false, 1.0, reports}, {"import", false, 1.0, review}}},
  };
  for (const HugeWindow& window : windows) {
#ifdef _WIN32
    // Wine keeps a window within the display's 1600 x 1000 with room for its frame.
    if (window.height >= 1000) continue;
#endif
    std::vector<std::pair<std::string, std::string>> switches = {{"QMERE_NO_UPDATE_CHECK", "1"}};
    if (window.phone) switches.push_back({"QMERE_PHONE", "1"});
    app::testing::AppWindow w({.width = window.width, .height = window.height, .switches = switches});
    AppContext& c = w.app();
    c.legalGate = false;
    ASSERT_TRUE(addHugeAmounts(c));
    w.frames(2);
    for (const Scene& s : window.scenes) {
      const std::string name = std::string(window.name) + "_" + s.name;
      SCOPED_TRACE(name);
      c.settings.themeMode = s.dark ? 1 : 0;
      app::applyTheme(c, true);
      c.settings.uiScale = s.scale;
      closeAll(c);
      settleFrames(w, c, 2);
      c.ui->time = 0;
      w.move(0, 0);
      s.open(w, c);
      settleFrames(w, c, 3);
      testing::checkPicture(w, name);
    }
  }
}

// The balance panel opened by a click on its chip, the pointer resting there
// a second: the chip's tooltip shows above the pointer, off the panel and its
// arrows.
TEST_F(PagePictures, BalancePanelWithItsChipsTooltip) {
  app::testing::AppWindow w({.switches = {{"QMERE_DEMO", "1"}, {"QMERE_NO_UPDATE_CHECK", "1"}}});
  AppContext& c = w.app();
  c.legalGate = false;
  w.frames(2);
  // The bar names its chip to the tour only while the tour runs.
  c.tourStep = 0;
  w.frame();
  const app::Rect chip = c.tourTargets.at("balance");
  c.tourStep = -1;
  w.frame();
  w.move(chip.x + chip.w - 6, chip.y + chip.h / 2);
  w.click(chip.x + chip.w - 6, chip.y + chip.h / 2);
  w.frames(30);
  ASSERT_TRUE(ui::isPopupOpen(*c.ui, ui::widgetId(*c.ui, "balancepanel")));
  testing::checkPicture(w, "wide_light_balance_panel_tooltip");
}

// One suite per window, so that the windows' pictures are taken side by side.
const auto kName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Wide, PagePictures, ::testing::Values(kWindows[0]), kName);
INSTANTIATE_TEST_SUITE_P(WideLarge, PagePictures, ::testing::Values(kWindows[1]), kName);
INSTANTIATE_TEST_SUITE_P(Phone, PagePictures, ::testing::Values(kWindows[2], kWindows[3]), kName);
INSTANTIATE_TEST_SUITE_P(Landscape, PagePictures, ::testing::Values(kWindows[4], kWindows[5]), kName);

}  // namespace
}  // namespace qm::screens
