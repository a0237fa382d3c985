// The built-in help names the program's controls in bold: tabs, buttons,
// menu entries, fields and their choices. Each of them must be a text the
// program draws: the whole program's frame (every module's hooks, the demo
// budget) is drawn in the places the help sends the reader, and every bold
// phrase of every help document is looked for among the texts drawn there. A
// menu entry that opens a form carries "…" after its words.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/files.h"
#include "budget/ledger.h"
#include "budget/sample.h"
#include "budget/store.h"
#include "exchange/register.h"
#include "markdown/register.h"
#include "platform/drawn_text.h"
#include "screens/calendar_actions.h"
#include "screens/register.h"
#include "service/register.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/menus.h"

namespace qm::screens {
namespace {

class HelpControls : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testing::clearSwitches();
    app::resetHooks();
    markdown::registerMarkdown(app::hooks());
    registerScreens(app::hooks());
    exchange::registerExchange(app::hooks());
    service::registerService(app::hooks());
    // Tall enough that every card of the settings page is on screen.
    c = app::newAppContext(app::testing::headlessWindow(1400, 2600), dir.path);
    c->splashShowing = false;
    c->legalGate = false;
    budget::fillDemoBudget(*c->store, c->today);
    platform::observeDrawnText([this](std::string_view text) { drawn.insert(std::string(text)); });
  }
  void TearDown() override {
    platform::observeDrawnText(nullptr);
    app::resetHooks();
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) app::frameUpdate(*c, 1.0 / 60);
  }
  // Shows a page the way its tab or menu entry does.
  void show(int page) {
    app::switchPage(*c, page);
    frames();
  }
  // The calendar's menu of a day, or of an occurrence on that day.
  void openDayMenu() {
    c->calendar.menuDay = c->today;
    ui::openContextMenu(*c->ui, "day", {300, 300});
    frames();
  }
  void openOccurrenceMenu(std::int64_t id) {
    c->calendar.menuOccurrence = app::Selection{id, 0, c->today, true};
    ui::openContextMenu(*c->ui, "tx", {300, 300});
    frames();
  }
  std::int64_t demoTransaction(const std::string& description) const {
    for (const budget::Transaction& t : c->store->data->transactions)
      if (t.description == description) return t.id;
    return 0;
  }

  app::testing::TempFolder dir;
  app::AppContextPtr c;
  std::set<std::string> drawn;
};

// The phrases between ** and ** of a help document, in order.
// A phrase holds no "*": it ends at the first one after its opening pair.
std::vector<std::string> boldPhrases(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find("**", at)) != std::string::npos) {
    const std::size_t from = at + 2;
    const std::size_t to = text.find('*', from);
    if (to != std::string::npos && to > from && text.compare(to, 2, "**") == 0) {
      out.push_back(text.substr(from, to - from));
      at = to + 2;
    } else {
      ++at;
    }
  }
  return out;
}

TEST_F(HelpControls, EveryControlTheHelpNamesIsDrawn) {
  // The places the help sends the reader: the top bar and the calendar's
  // toolbar, the account switcher and the account manager, the menus of a
  // day (one with a balance set) and of an occurrence, the form of a new
  // transaction and of an occurrence opened to change it, and every page the
  // top bar and its menu reach.
  show(app::pageCalendar);
  ui::openPopup(*c->ui, ui::widgetId(*c->ui, "accountpop"), {300, 100, 100, 30});
  frames();
  ui::closePopup(*c->ui);
  app::callHook(app::hooks().openAccountManager, *c);
  frames();
  c->accountManager.windowState->open = false;
  budget::setBalanceOn(*c->store, c->today, 100, 0);
  openDayMenu();
  ui::closePopup(*c->ui);
  app::callHook(app::hooks().openNewTransaction, *c, 0, c->today);
  frames();
  c->txForm.windowState->open = false;
  const std::int64_t gas = demoTransaction("Gas Station");  // a one-off on today, never adjusted
  ASSERT_NE(gas, 0);
  openOccurrenceMenu(gas);
  ui::closePopup(*c->ui);
  const auto entry = findSelectedEntry(*c, app::Selection{gas, 0, c->today, true});
  ASSERT_TRUE(entry);
  app::callHook(app::hooks().openEditTransaction, *c, *entry);
  frames();
  for (int page : {app::pageSearch, app::pageReports, app::pageHelp, app::pageImportExport}) show(page);
  // The settings page, its theme box showing each choice in turn.
  show(app::pageAccount);
  const std::int64_t mode = c->settings.themeMode;
  for (const std::int64_t chosen : {0, 1, 2}) {
    c->settings.themeMode = chosen;
    frames();
  }
  c->settings.themeMode = mode;

  std::vector<std::string> documents;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QM_SOURCE_DIR) + "/resources/help"))
    if (e.path().extension() == ".md") documents.push_back(e.path().string());
  ASSERT_GE(documents.size(), 7u);
  std::size_t phrases = 0;
  for (const std::string& path : documents) {
    for (const std::string& phrase : boldPhrases(base::readFile(path))) {
      ++phrases;
      const bool shown = drawn.count(phrase) > 0 || drawn.count(phrase + "\u2026") > 0;
      EXPECT_TRUE(shown) << std::filesystem::path(path).filename().string() << " names **" << phrase
                         << "**, which the program does not draw";
    }
  }
  EXPECT_GE(phrases, 20u);
}

// The test's own net: a control the program does not have is found missing,
// and so is one it has only in another place or another letter case.
TEST_F(HelpControls, ATabThePageDoesNotShowIsNotDrawn) {
  show(app::pageCalendar);
  EXPECT_EQ(drawn.count("Calendar"), 1u);
  EXPECT_EQ(drawn.count("Reports"), 1u);
  EXPECT_EQ(drawn.count("Import"), 0u);
  EXPECT_EQ(drawn.count("Mark as paid"), 0u);
}

}  // namespace
}  // namespace qm::screens
