// What the built-in help tells the reader to do, done in the real window as
// the reader would: the pointer and the keys come from xdotool on a display of
// the suite's own, through the window system, and each result is checked in
// the budget and in what the program draws. Each case starts from the help's
// own words, so a document reworded away from them fails here until its new
// statement is tried too. (help_controls_test.cpp finds every control the
// help names in bold among the drawn texts.)
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "app/support/drawn_texts.h"
#include "base/files.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "budget/store.h"
#include "exchange/register.h"
#include "markdown/help_page.h"
#include "markdown/register.h"
#include "platform/support/private_display.h"
#include "screens/register.h"
#include "screens/support/references.h"
#include "service/register.h"
#include "ui/interaction.h"

namespace qm::screens {
namespace {

using app::testing::AppWindow;
using app::testing::AppWindowOptions;
using app::testing::SeenText;
using budget::Date;

constexpr Date kToday{2026, 3, 16};  // the window's clock: a Monday

std::string helpDocument(const std::string& name) {
  return base::readFile(std::string(QM_SOURCE_DIR) + "/resources/help/" + name);
}

// The document says it, word for word (line breaks count as spaces).
void expectSays(const std::string& document, const std::string& words) {
  std::string text = helpDocument(document);
  for (char& ch : text)
    if (ch == '\n') ch = ' ';
  EXPECT_NE(text.find(words), std::string::npos) << document << " no longer says: " << words;
}

// xdotool's output; a failed run fails the test.
std::string xdotool(const std::string& arguments) {
  // By its full name: the window's switches leave the test a PATH of their own.
  const std::string command = "/usr/bin/xdotool " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (!pipe) {
    ADD_FAILURE() << "could not run " << command;
    return out;
  }
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

class HelpInTheWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
    if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no xdotool";
    // The real pointer and keyboard are moved: a server of the suite's own,
    // one for the whole program as the window system keeps its connection.
    static platform::testing::PrivateDisplay display("1400x1000x24");
    if (!display.ok()) GTEST_SKIP() << "could not start a private virtual display";
    app::Hooks& h = app::hooks();
    registerScreens(h);
    markdown::registerMarkdown(h);
    exchange::registerExchange(h);
    service::registerService(h);
    open({});
  }
  void TearDown() override {
    w.reset();
    app::resetHooks();
  }

  // A fresh window on a fresh data folder, showing the calendar, with the
  // keyboard's focus.
  void open(AppWindowOptions options) {
    w.reset();
    options.displayInput = true;
    options.switches.push_back({"QMERE_THEME", "light"});
    options.switches.push_back({"QMERE_NO_UPDATE_CHECK", "1"});
    w = std::make_unique<AppWindow>(options);
    if (c().page == app::pageWelcome) c().page = app::pageCalendar;
    w->frames(2);
    windowId = xdotool("search --sync --name '^Quillmere test$'");
    windowId = windowId.substr(0, windowId.find('\n'));
    ASSERT_FALSE(windowId.empty());
    xdotool("windowfocus --sync " + windowId);
    w->frames(2);
  }

  app::AppContext& c() { return w->app(); }
  const budget::BudgetData& data() { return *c().store->data; }

  // Frames until the condition holds: the display's events reach the window
  // a little after xdotool hands them over.
  bool until(const std::function<bool()>& holds, int frames = 90) {
    for (int i = 0; i < frames; ++i) {
      if (holds()) return true;
      w->frame();
    }
    return holds();
  }
  void settle() { w->frames(4); }

  // The pointer over a point of the window, then pressed there.
  void pointAt(double x, double y) {
    xdotool("mousemove --window " + windowId + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    until([&] { return c().ui->mouseX == int(x) && c().ui->mouseY == int(y); }, 30);
  }
  void click(double x, double y, int button = 1, int times = 1) {
    pointAt(x, y);
    xdotool("click --repeat " + std::to_string(times) + " --delay 90 " + std::to_string(button));
    settle();
  }
  void click(const SeenText& at, int button = 1, int times = 1) { click(at.x, at.y, button, times); }
  void keys(const std::string& names) {
    xdotool("key --delay 40 " + names);
    settle();
  }
  // A key pressed while the modifier is held, each step in frames of its own
  // as a person's hands take them.
  void chord(const std::string& modifier, const std::string& key) {
    xdotool("keydown " + modifier);
    settle();
    keys(key);
    xdotool("keyup " + modifier);
    settle();
  }
  void type(const std::string& text) {
    xdotool("type --delay 40 '" + text + "'");
    settle();
  }

  // Where a text is drawn in the coming frames (the last place in a frame,
  // as a popup is drawn after the page under it); fails when it is not.
  SeenText spot(const std::string& text) {
    std::optional<SeenText> at;
    until([&] {
      drawn.clear();
      w->frame();
      at = drawn.where(text);
      return at.has_value();
    }, 30);
    EXPECT_TRUE(at) << "\"" << text << "\" is not drawn";
    return at.value_or(SeenText{});
  }
  // Whether the next frame draws the text.
  bool shows(const std::string& text) {
    drawn.clear();
    w->frame();
    return drawn.has(text);
  }
  // Space of a day cell of the month view below its number, where a
  // transaction's chip never reaches: the day's number is its own.
  SeenText dayCellSpace(int day) {
    SeenText at = spot(std::to_string(day));
    at.x += 50;
    at.y += 70;
    return at;
  }
  // The chip of a transaction in a day's cell of the month view.
  SeenText chipOn(const std::string& description, int day) {
    const SeenText number = spot(std::to_string(day));
    for (const SeenText& t : drawn.all())
      if (t.text == description && t.x > number.x - 20 && t.x < number.x + 160 && t.y > number.y &&
          t.y < number.y + 110)
        return t;
    ADD_FAILURE() << "no chip " << description << " on day " << day;
    return number;
  }
  void monthView() {
    keys("m");
    ASSERT_TRUE(until([&] { return c().view == 0; }));
  }

  bool formOpen() { return c().txForm.windowState && c().txForm.windowState->open; }
  void closeForm() {
    // The first Escape ends the field's edit, the second closes the form.
    for (int i = 0; i < 3 && formOpen(); ++i) keys("Escape");
    ASSERT_TRUE(until([&] { return !formOpen(); }));
  }

  std::int64_t add(const char* description, double amount, Date day, const char* period = "") {
    budget::Transaction t;
    t.description = description;
    t.amount = amount;
    t.start_date = day;
    t.account = data().accounts.front().name;
    t.is_recurring = *period != 0;
    t.recurring_period = period;
    const auto r = budget::addTransaction(*c().store, t);
    EXPECT_TRUE(r.ok) << r.error;
    w->frames(2);
    return r.id;
  }
  std::vector<budget::Transaction> named(const std::string& description) {
    std::vector<budget::Transaction> out;
    for (const budget::Transaction& t : data().transactions)
      if (t.description == description) out.push_back(t);
    return out;
  }
  std::optional<budget::RunningTotalAdjustment> anchorOn(Date day, std::int64_t account) {
    for (const auto& a : data().running_total_adjustments)
      if (a.account_id == account && budget::sameDate(a.date, day)) return a;
    return std::nullopt;
  }
  std::int64_t accountId(const std::string& name) {
    for (const budget::Account& a : data().accounts)
      if (a.name == name) return a.id;
    ADD_FAILURE() << "no account " << name;
    return 0;
  }

  std::unique_ptr<AppWindow> w;
  std::string windowId;
  app::testing::DrawnTexts drawn;
};

TEST_F(HelpInTheWindow, ADayOpensAddTransactionOnADoubleClickAndTheDayViewByItsNumberEnterOrItsMenu) {
  expectSays("02-calendar.md", "A double click on an empty part of a day opens **Add Transaction** with that date");
  click(dayCellSpace(18), 1, 2);
  ASSERT_TRUE(until([&] { return formOpen(); }));
  EXPECT_FALSE(c().txForm.editing);
  EXPECT_EQ(c().txForm.startDate, (Date{2026, 3, 18}));
  EXPECT_TRUE(shows("Add Transaction"));
  EXPECT_EQ(c().view, 0);  // no day view
  w->shot(testing::shotPath("help_window_double_click_day"));
  closeForm();

  expectSays("02-calendar.md", "a double click on a transaction opens it to edit");
  const std::int64_t gym = add("Gym", -40, {2026, 3, 18});
  click(spot("Gym"), 1, 2);
  ASSERT_TRUE(until([&] { return formOpen(); }));
  EXPECT_TRUE(c().txForm.editing);
  EXPECT_EQ(c().txForm.transactionId, gym);
  closeForm();

  expectSays("02-calendar.md", "To see a day in the day view, click its number, select it and press Enter, or choose "
                               "**Open day view** from its menu.");
  struct Way {
    const char* name;
    int day;
    std::function<void()> act;
  };
  const Way ways[] = {
      {"its number", 20, [&] { click(spot("20")); }},
      {"Enter on the selected day", 19,
       [&] {
         click(dayCellSpace(19));
         ASSERT_TRUE(until([&] { return c().daySelected && budget::sameDate(c().selectedDay, {2026, 3, 19}); }));
         keys("Return");
       }},
      {"its menu", 17,
       [&] {
         click(dayCellSpace(17), 3);
         click(spot("Open day view"));
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    monthView();
    way.act();
    EXPECT_TRUE(until([&] { return c().view == 2; }));
    EXPECT_EQ(c().focusDate, (Date{2026, 3, way.day}));
    EXPECT_FALSE(formOpen());
  }
}

TEST_F(HelpInTheWindow, TheSummaryStripShowsWhatIsSpentOfThePlannedExpenses) {
  expectSays("02-calendar.md", "how much of the month's planned expenses is spent: the expenses dated up to today "
                               "against all the expenses of the month");
  // Income that the expenses use up 40 % of, and 37.5 % of the expenses dated by today.
  add("Pay", 1000, {2026, 3, 5});
  add("Books", -100, {2026, 3, 10});
  add("Lunch", -50, kToday);
  add("Rent", -250, {2026, 3, 25});
  EXPECT_TRUE(shows("Spent $150.00 of $400.00 planned"));
  w->shot(testing::shotPath("help_window_summary"));
}

TEST_F(HelpInTheWindow, AnAnchorIsSetWithCtrlBAndRemovedFromTheDaysMenu) {
  expectSays("05-balance.md", "select the day and press Ctrl+B");
  click(dayCellSpace(18));
  chord("ctrl", "b");
  ASSERT_TRUE(until([&] { return c().balanceForm.windowState && c().balanceForm.windowState->open; }));
  type("500");
  keys("Return");
  ASSERT_TRUE(until([&] { return anchorOn({2026, 3, 18}, 0).has_value(); }));
  EXPECT_DOUBLE_EQ(anchorOn({2026, 3, 18}, 0)->amount, 500);

  expectSays("05-balance.md", "A day with an anchor shows a star (*) before its balance.");
  EXPECT_TRUE(shows("*$500.00"));
  expectSays("05-balance.md", "To remove the anchor, right-click that day and choose **Remove balance adjustment**");
  click(dayCellSpace(18), 3);
  w->shot(testing::shotPath("help_window_day_menu_with_anchor"));
  click(spot("Remove balance adjustment"));
  EXPECT_TRUE(until([&] { return !anchorOn({2026, 3, 18}, 0).has_value(); }));
  EXPECT_FALSE(shows("*$500.00"));
  EXPECT_TRUE(data().running_total_adjustments.empty());
}

TEST_F(HelpInTheWindow, APastedCopyOrCtrlDOfARepeatingTransactionAddsAWholeSeries) {
  expectSays("05-balance.md", "a copy of a one-off transaction adds one transaction, and a copy of a repeating one "
                              "adds a whole new series with the same repeat rule, from that day on.");
  expectSays("05-balance.md", "Ctrl+D duplicates the selected transaction the same way, starting on the selected "
                              "occurrence's day.");
  struct Case {
    const char* description;
    Date start;
    const char* period;
    int chipDay;   // the occurrence selected
    int pasteDay;  // 0: Ctrl+D
    Date newStart;
  };
  const Case cases[] = {
      {"Rent", {2026, 3, 12}, "nth_1_months", 12, 24, {2026, 3, 24}},
      {"Gym", {2026, 3, 11}, "", 11, 25, {2026, 3, 25}},
      {"Stream", {2026, 3, 13}, "nth_1_weeks", 20, 0, {2026, 3, 20}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.description);
    const std::int64_t id = add(k.description, -30, k.start, k.period);
    const budget::Transaction original = named(k.description).front();
    click(chipOn(k.description, k.chipDay));
    ASSERT_TRUE(until([&] { return c().selection.set && c().selection.transactionId == id; }));
    if (k.pasteDay == 0) {
      chord("ctrl", "d");
    } else {
      chord("ctrl", "c");
      click(dayCellSpace(k.pasteDay));
      ASSERT_TRUE(until([&] { return budget::sameDate(c().selectedDay, {2026, 3, k.pasteDay}); }));
      chord("ctrl", "v");
    }
    ASSERT_TRUE(until([&] { return named(k.description).size() == 2; }));
    budget::Transaction copy = named(k.description).back();
    EXPECT_NE(copy.id, id);
    EXPECT_EQ(copy.start_date, k.newStart);
    // The whole series again: its rule, amount and account, from the new start on.
    copy.id = original.id;
    copy.start_date = original.start_date;
    EXPECT_EQ(copy, original);
    keys("Escape");
  }
  // The copied series reaches the next month: on April 24 as on March 24.
  const budget::DayEntry april = budget::buildDay(data(), {2026, 4, 24}, 0, kToday);
  std::size_t rents = 0;
  for (const auto& e : april.entries) rents += e.transaction()->description() == "Rent";
  EXPECT_EQ(rents, 1u);
}

TEST_F(HelpInTheWindow, NoAccountIsTheDefaultUntilStarredAndTheAllAccountsViewKeepsItsOwnBalances) {
  const auto openManager = [&] {
    click(spot("All accounts"));
    click(spot("Manage accounts\u2026"));
    ASSERT_TRUE(until([&] { return c().accountManager.windowState && c().accountManager.windowState->open; }));
    w->frames(2);
  };
  const auto closeManager = [&] {
    click(spot("Done"));
    ASSERT_TRUE(until([&] { return !c().accountManager.windowState->open; }));
  };
  const auto newTransactionAccount = [&] {
    keys("n");
    EXPECT_TRUE(until([&] { return formOpen(); }));
    const std::string account = c().txForm.account;
    closeForm();
    return account;
  };
  ASSERT_GE(data().accounts.size(), 2u);
  const std::string first = data().accounts[0].name, second = data().accounts[1].name;

  expectSays("03-accounts.md", "No account is the default until you choose one: the star in front of an account in the "
                               "account manager makes it the default");
  expectSays("03-accounts.md", "While the calendar shows **All accounts**, a new transaction starts in the default "
                               "account, or in the first account when there is none.");
  openManager();
  EXPECT_EQ(data().user.default_account_id, 0);
  w->shot(testing::shotPath("help_window_account_manager"));
  closeManager();
  EXPECT_EQ(newTransactionAccount(), first);
  openManager();
  // The star is 28 wide, 14 in from the row; the name starts 56 in.
  const SeenText name = spot(second);
  click(name.left - 56 + 14 + 14, name.y);
  ASSERT_TRUE(until([&] { return data().user.default_account_id == accountId(second); }));
  closeManager();
  EXPECT_EQ(newTransactionAccount(), second);

  expectSays("03-accounts.md", "The account manager sets today's balance of several accounts at once: type each in "
                               "its row and press **Save balances**.");
  expectSays("03-accounts.md", "The **All accounts** view keeps balances of its own. A balance set for one account, in "
                               "the account manager or on that account's calendar, leaves the figures of all "
                               "accounts together as they were.");
  add("Pay", 1000, {2026, 3, 2});
  const double allBefore = budget::balanceAt(data(), kToday, 0);
  openManager();
  // The balance field ends 120 left of the row's end, where its Edit button is 50 wide at 110.
  const SeenText row = spot(first);
  std::optional<SeenText> edit;
  for (const SeenText& t : drawn.all())
    if (t.text == "Edit" && std::abs(t.y - row.y) < 4) edit = t;
  ASSERT_TRUE(edit);
  click(edit->x - 25 - 70, edit->y);
  chord("ctrl", "a");
  type("2500");
  click(spot("Save balances"));
  ASSERT_TRUE(until([&] { return anchorOn(kToday, accountId(first)).has_value(); }));
  EXPECT_DOUBLE_EQ(anchorOn(kToday, accountId(first))->amount, 2500);
  closeManager();
  EXPECT_DOUBLE_EQ(budget::balanceAt(data(), kToday, accountId(first)), 2500);
  EXPECT_DOUBLE_EQ(budget::balanceAt(data(), kToday, 0), allBefore);
  EXPECT_TRUE(shows("Balance: " + budget::formatMoney(allBefore)));

  expectSays("03-accounts.md", "To set those, choose **All accounts** in the switcher and set the running balance "
                               "there.");
  ASSERT_FALSE(app::selectedAccountFilter(c()));
  click(dayCellSpace(kToday.day));
  chord("ctrl", "b");
  ASSERT_TRUE(until([&] { return c().balanceForm.windowState && c().balanceForm.windowState->open; }));
  type("900");
  keys("Return");
  ASSERT_TRUE(until([&] { return anchorOn(kToday, 0).has_value(); }));
  EXPECT_DOUBLE_EQ(budget::balanceAt(data(), kToday, 0), 900);
  EXPECT_DOUBLE_EQ(budget::balanceAt(data(), kToday, accountId(first)), 2500);
  EXPECT_TRUE(shows("Balance: $900.00"));
}

TEST_F(HelpInTheWindow, TheContentsShowEveryTopicUnderItsOwnNameAndLeadToIt) {
  click(spot("Help"));
  ASSERT_TRUE(until([&] { return c().page == app::pageHelp; }));
  w->frames(2);
  const markdown::HelpLibraryRef lib = markdown::getHelpLibrary(c());
  // The sidebar: from 24 in, 0.26 of the page's width, at most 290.
  const double sidebarRight = 24 + 290;
  const auto row = [&](const std::string& title) -> std::optional<SeenText> {
    drawn.clear();
    w->frame();
    for (const SeenText& t : drawn.all())
      if (t.text == title && t.x < sidebarRight && t.y > 60) return t;
    return std::nullopt;
  };
  for (const markdown::HelpSection& section : lib->sections) {
    if (section.level != 1) continue;
    EXPECT_TRUE(row(section.title)) << section.title;
  }
  w->shot(testing::shotPath("help_window_contents"));
  struct Topic {
    const char* title;
    const char* anchor;
    std::vector<std::string> under;  // the rows it opens
  };
  const Topic topics[] = {
      {"Search", "search", {}},
      {"Reports", "reports", {}},
      {"Calendar Sync (iCal)", "calendar-sync", {}},
      {"Import & export", "import-export", {"Import", "Export"}},
      {"Appearance", "appearance", {}},
      {"Your account", "account", {}},
      {"Security", "security", {}},
      {"Terms and privacy", "legal", {}},
      {"Need more help?", "more-help", {}},
      {"Clipboard & keyboard shortcuts", "clipboard", {"Keyboard shortcuts"}},
  };
  for (const Topic& topic : topics) {
    SCOPED_TRACE(topic.title);
    const auto at = row(topic.title);
    ASSERT_TRUE(at);
    click(*at);
    EXPECT_TRUE(until([&] { return markdown::helpView(c()).currentSection == markdown::findHelpSection(*lib, topic.anchor); }));
    for (const std::string& under : topic.under) EXPECT_TRUE(row(under)) << under;
  }
  w->shot(testing::shotPath("help_window_contents_clipboard"));
}

TEST_F(HelpInTheWindow, TheSettingsPageHasOneNameInEveryMenuAndLink) {
  expectSays("01-getting-started.md", "The menu at its right end opens the **Settings** page");
  expectSays("07-account.md", "The **Settings** page changes your name");
  struct Way {
    const char* name;
    AppWindowOptions window;
    double scale;
    std::function<void()> openMenu;
  };
  const auto avatar = [&] { click(1280 - 16 - 24, 30); };
  const auto menuButton = [&] { click(spot("Menu")); };
  const Way ways[] = {
      {"the avatar's menu", {}, 1, avatar},
      {"the compact menu at 150 %", {.width = 1080, .height = 820, .switches = {}}, 1.5, menuButton},
      {"the compact menu at 200 %", {}, 2, menuButton},
      {"the phone's menu", {.width = 640, .height = 900, .switches = {{"QMERE_PHONE", "1"}}}, 1, menuButton},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    open(way.window);
    c().settings.uiScale = way.scale;
    w->frames(2);
    way.openMenu();
    const SeenText entry = spot("Settings");
    EXPECT_FALSE(drawn.has("Account"));
    EXPECT_FALSE(drawn.has("Account Settings"));
    click(entry);
    ASSERT_TRUE(until([&] { return c().page == app::pageAccount; }));
    EXPECT_TRUE(shows("Settings"));
    EXPECT_FALSE(drawn.has("Account Settings"));
  }

  // The import page leads back by the same name.
  open({});
  app::switchPage(c(), app::pageImportExport);
  w->frames(2);
  click(spot("Settings"));
  EXPECT_TRUE(until([&] { return c().page == app::pageAccount; }));

  // And the terms' gate says where else the terms are.
  open({.switches = {{"QMERE_PAGE", "legal"}}});
  drawn.clear();
  w->frame();
  std::string gate;
  for (const SeenText& t : drawn.all()) gate += t.text + " ";
  EXPECT_NE(gate.find("They are also under Help and Settings,"), std::string::npos) << gate;
  EXPECT_EQ(gate.find("Help and Account"), std::string::npos) << gate;
}

}  // namespace
}  // namespace qm::screens
