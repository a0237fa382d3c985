// Every page and dialog of the program through the real window, in variants
// that between them show each one in the dark theme, on the phone (portrait
// and landscape) and at 200 %: each picture is checked for text that is cut,
// runs out of the window or lies on other text or under a shape drawn after
// it, then compared at a quarter of its size with the reference in
// tests/screens/pictures (see app/support/pictures.h; the full-size pictures
// stay under the build's tests/screens/shots to be looked at).
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "exchange/register.h"
#include "markdown/register.h"
#include "platform/support/pictures.h"
#include "screens/dialogs.h"
#include "screens/register.h"
#include "screens/searchpage.h"
#include "screens/support/overlaps.h"
#include "screens/support/scenes.h"
#include "screens/txform.h"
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

// What each window shows: every page in each of the dark theme, the phone and
// 200 % at least once; the tour's eleven steps once whole, elsewhere three.
// A name ending in "*" takes every scene it begins.
const std::vector<std::string> kSomeTourSteps = {
    "month",    "week",          "day",           "form",         "form_repeat", "transfer", "balance_*",
    "adjust",   "move",          "delete_*",      "edit_*",       "categories",  "accounts", "merge",
    "user_menu", "search",       "reports",       "import",       "help",        "account_*", "terms",
    "file_chooser", "welcome_*", "tour_0",        "tour_4",       "tour_8"};
const Window kWindows[] = {
    {"wide",
     1280,
     820,
     false,
     {{"light", false, 1.0, {}}, {"dark_200", true, 2.0, kSomeTourSteps}, {"light_150", false, 1.5, {"month", "week", "day"}}}},
    {"phone", 640, 900, true, {{"dark", true, 1.0, kSomeTourSteps}}},
    {"landscape", 900, 500, true, {{"light", false, 1.0, kSomeTourSteps}}},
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
  c.legalGate = false;
  c.session = {};
  c.view = 0;
  c.toasts.clear();
  app::switchPage(c, app::pageCalendar);
}

using Step = std::function<void(app::testing::AppWindow&, AppContext&)>;

struct Scene {
  std::string name;
  Step open;
};

double pt(AppContext& c, double points) { return app::scalePx(c, points); }

std::vector<Scene> scenes(const budget::KeptEntry& line, const Window& window) {
  const app::Selection occurrence = app::selectionOf(line);
  std::vector<Scene> out = {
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
      // The avatar's menu wide, the menu button's on the phone.
      {"user_menu",
       [](app::testing::AppWindow& w, AppContext& c) {
         const double W = c.ui->viewWidth;
         if (c.phoneLayout && !c.shortLandscape) w.click(W - pt(c, 40), pt(c, 22));
         else if (!c.phoneLayout) w.click(W - pt(c, 40), pt(c, 30));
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

// A quarter of the size, each pixel the mean of its 4 x 4 block: small
// references that still move when a control or a line of text does.
codecs::ImagePtr quarter(const codecs::Image& full) {
  const std::int64_t w = full.width / 4, h = full.height / 4;
  auto out = codecs::newImage(int(w), int(h), 4);
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx)
            sum += full.pixels[std::size_t(((y * 4 + dy) * full.width + x * 4 + dx) * 4 + k)];
        out->pixels[std::size_t((y * w + x) * 4 + k)] = std::uint8_t((sum + 8) / 16);
      }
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
    for (const Scene& s : scenes(*line, window)) {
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
      w.frames(2);
      // The caret blinks by the toolkit's clock, and the pointer hovers where
      // the display's last test left it: the same phase and no hover in every run.
      c.ui->time = 0;
      w.move(0, 0);
      s.open(w, c);
      w.frames(3);
      const std::string path = platform::testing::shotPathIn("screens", name);
      w.shot(path);
      const auto found = testing::findOverlaps(*c.renderer, c.ui->viewWidth, c.ui->viewHeight);
      EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
      const auto full = codecs::decodePng(base::readFileBytes(path));
      platform::testing::compareWithReferenceFile(
          *quarter(*full), platform::testing::sourceFile("tests/screens/pictures/" + name + ".png"),
          platform::testing::shotPathIn("screens", name + "_quarter"));
    }
  }
  closeAll(c);
  w.frames(1);
}

INSTANTIATE_TEST_SUITE_P(All, PagePictures, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::screens
