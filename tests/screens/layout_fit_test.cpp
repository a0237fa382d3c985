// Layouts that do not fit give way instead of overlapping: the calendar's
// toolbar and figures at large App scales, the tabs beside the tagline, the
// dialogs whose text must show without a scrollbar, and a dialog that keeps
// its size and buttons while a dropdown in it is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "app/dropdown.h"
#include "app/forms.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "app/support/app_window.h"
#include "app/support/drawn_texts.h"
#include "budget/dates.h"
#include "budget/defaults.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "budget/store.h"
#include "platform/drawn_text.h"
#include "platform/window.h"
#include "screens/calendar_phone.h"
#include "screens/dialogs.h"
#include "screens/register.h"
#include "screens/support/overlaps.h"
#include "screens/support/scenes.h"
#include "screens/support/welcome_choices.h"
#include "screens/txform.h"
#include "screens/welcome.h"
#include "ui/floating_windows.h"
#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::screens {
namespace {

using app::AppContext;

// A window the page is laid out in: its size in pixels, scale and layout.
struct WindowShape {
  const char* name;
  int width, height;
  double scale;
  bool phone;
};

class LayoutFit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display (make test runs the tests under Xvfb)";
    app::resetHooks();
    registerScreens(app::hooks());
  }
  void TearDown() override { app::resetHooks(); }

  std::vector<testing::Overlap> overlaps(AppContext& c) {
    return testing::findOverlaps(*c.renderer, c.ui->viewWidth, c.ui->viewHeight);
  }
};

// On a 1280 x 820 window the calendar's month, week and day keep every text
// clear of the others at every App scale the settings offer.
TEST_F(LayoutFit, CalendarAtEveryScale) {
  app::testing::AppWindow w({.switches = {{"QMERE_DEMO", "1"}}});
  AppContext& c = w.app();
  for (const double scale : {1.0, 1.15, 1.25, 1.5, 1.75, 2.0}) {
    for (const int view : {0, 1, 2}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + " view " + std::to_string(view));
      c.settings.uiScale = scale;
      c.view = std::uint8_t(view);
      w.frames(3);
      const auto found = overlaps(c);
      EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
    }
  }
}

// The tagline under the name never runs into the first tab, hovered or not.
TEST_F(LayoutFit, TaglineClearOfTheTabs) {
  app::testing::AppWindow w({.switches = {{"QMERE_DEMO", "1"}}});
  AppContext& c = w.app();
  for (const double scale : {1.0, 1.5, 2.0}) {
    for (const int page : {app::pageCalendar, app::pageSearch}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + " page " + std::to_string(page));
      c.settings.uiScale = scale;
      app::switchPage(c, page);
      // The pointer over where the first tab begins, just right of the tagline's end.
      w.move(app::scalePx(c, 58 + 120), app::scalePx(c, 38));
      w.frames(3);
      std::vector<testing::Overlap> top;
      for (const auto& o : overlaps(c))
        if (o.glyph.y < app::scalePx(c, 60)) top.push_back(o);
      EXPECT_TRUE(top.empty()) << testing::describeOverlaps(top);
    }
  }
  w.move(0, 0);
}

// A question or a form with a hint shows all of it: the window is as tall as
// its content needs, so no scrollbar and no half-hidden last line.
TEST_F(LayoutFit, DialogsShowTheirWholeText) {
  app::testing::AppWindow w({.switches = {{"QMERE_DEMO", "1"}}});
  AppContext& c = w.app();
  w.frames(2);
  std::optional<budget::KeptEntry> line;
  const Date first = budget::initDate(c.today.year, c.today.month, 1);
  for (std::int64_t i = 0; i < 28 && !line; ++i) {
    const budget::DayEntry day = budget::buildDay(*c.store->data, budget::addDays(first, i), 0, c.today);
    for (const auto& e : day.entries)
      if (e.transaction()->isRecurring() && !budget::isTransfer(*e.transaction())) line = budget::keepEntry(day, e);
  }
  ASSERT_TRUE(line);
  const app::Selection occurrence = app::selectionOf(*line);
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<ui::WindowState*()> window;
  };
  const Case cases[] = {
      {"adjust", [&] { openAdjustForm(c, occurrence); }, [&] { return c.adjustForm.windowState.get(); }},
      {"balance", [&] { openBalanceForm(c, c.today); }, [&] { return c.balanceForm.windowState.get(); }},
      {"delete recurring", [&] { openRecurAsk(c, occurrence); },
       [&] { return c.recurringQuestion.windowState.get(); }},
      {"edit recurring",
       [&] {
         openEditTransaction(c, *line);
         submitTxForm(c);
       },
       [&] { return ui::windowState(*c.ui, ui::widgetId(*c.ui, "tx-scope-win")).get(); }},
  };
  for (const double scale : {1.0, 2.0}) {
    c.settings.uiScale = scale;
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(scale));
      k.open();
      w.frames(4);
      const ui::WindowState* ws = k.window();
      ASSERT_TRUE(ws && ws->open);
      // What the content needs against what the window gives it.
      EXPECT_LE(ui::fitWindowHeight(*c.ui, *ws, 1e9), ws->rect.h + 0.5);
      for (auto* s : {&c.txForm.windowState, &c.adjustForm.windowState, &c.balanceForm.windowState,
                      &c.recurringQuestion.windowState})
        (*s)->open = false;
      c.txForm.scopeQuestionOpen = false;
      w.frames(2);
    }
  }
}

// The managers' rows, the import's closing card and the reports' dates on the
// 400 x 800 phone (800 x 1600 pixels at 200 %), the larger phone and the wide
// window at 100 % and 200 %: a long category name ends before its count (or the
// count gives way), an account row takes two lines where one leaves its name
// no room, the import's figures wrap and the dates take a row of their own.
TEST_F(LayoutFit, NarrowRowsAndCards) {
  const WindowShape cases[] = {{"400 x 800 phone at 200 %", 800, 1600, 2.0, true},
                               {"640 x 900 phone", 640, 900, 1.0, true},
                               {"wide", 1280, 820, 1.0, false},
                               {"wide at 200 %", 1280, 820, 2.0, false}};
  for (const WindowShape& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::pair<std::string, std::string>> switches = {{"QMERE_DEMO", "1"}};
    if (k.phone) switches.push_back({"QMERE_PHONE", "1"});
    app::testing::AppWindow w({.width = k.width, .height = k.height, .switches = switches});
    AppContext& c = w.app();
    c.settings.uiScale = k.scale;
    budget::createCategory(*c.store, "Entertainment and weekend outings", "", 0);
    w.frames(2);
    openCategoryManager(c);
    w.frames(4);
    auto found = overlaps(c);
    EXPECT_TRUE(found.empty()) << "categories:\n" << testing::describeOverlaps(found);
    c.categoryManager.windowState->open = false;
    openAccountManager(c);
    w.frames(4);
    found = overlaps(c);
    EXPECT_TRUE(found.empty()) << "accounts:\n" << testing::describeOverlaps(found);
    c.accountManager.windowState->open = false;
    app::switchPage(c, app::pageReports);
    w.frames(4);
    found = overlaps(c);
    EXPECT_TRUE(found.empty()) << "reports:\n" << testing::describeOverlaps(found);

    c.importReview.stage = 2;
    c.importReview.summary =
        "12 transactions imported \u00b7 2 occurrences merged into recurring transactions \u00b7 1 duplicate skipped";
    app::switchPage(c, app::pageImportExport);
    w.frames(4);
    found = overlaps(c);
    EXPECT_TRUE(found.empty()) << "import complete:\n" << testing::describeOverlaps(found);
  }
}

// A dialog placed at one App scale and opened again at another is centred
// for its new size, not left where the old size put it (half off the side).
TEST_F(LayoutFit, DialogsCentredAfterTheScaleChanges) {
  app::testing::AppWindow w({.switches = {{"QMERE_DEMO", "1"}}});
  AppContext& c = w.app();
  w.frames(2);
  for (const double scale : {1.0, 2.0, 1.0}) {
    SCOPED_TRACE(scale);
    c.settings.uiScale = scale;
    openBalanceForm(c, c.today);
    w.frames(4);
    const app::Rect r = c.balanceForm.windowState->rect;
    EXPECT_NEAR(r.x + r.w / 2, c.ui->viewWidth / 2, 1.0);
    c.balanceForm.windowState->open = false;
    w.frames(2);
  }
}

// The calendar's compact form, the day beside the month, at 150 % and 200 %:
// on a first start (nothing on the day) and on a busy day. Nothing overlaps,
// the empty day's sentence stays inside its card, the day's title is a whole
// date (the short form where the long one does not fit), and a row's second
// line is whole where its row has room.
TEST_F(LayoutFit, CompactCalendarAtLargeScales) {
  struct Case {
    const char* name;
    int width, height;
    double scale;
    bool busy;
  };
  const Case cases[] = {
      {"1280 x 820 at 150 %, first start", 1280, 820, 1.5, false},
      {"1280 x 820 at 150 %, busy day", 1280, 820, 1.5, true},
      {"1280 x 820 at 200 %, first start", 1280, 820, 2.0, false},
      {"1280 x 820 at 200 %, busy day", 1280, 820, 2.0, true},
      {"1600 x 1000 at 200 %, first start", 1600, 1000, 2.0, false},
      {"1600 x 1000 at 200 %, busy day", 1600, 1000, 2.0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    app::testing::AppWindow w({.width = k.width, .height = k.height, .switches = {}, .now = kSeptember23});
    AppContext& c = w.app();
    c.settings.uiScale = k.scale;
    app::switchPage(c, app::pageCalendar);
    if (k.busy) {
      ASSERT_TRUE(addBusyDay(*c.store, c.today));
    }
    std::vector<std::string> drawn;
    platform::observeDrawnText([&](std::string_view text) { drawn.emplace_back(text); });
    w.frames(3);
    platform::observeDrawnText(nullptr);
    auto shown = [&](const std::string& text) { return std::find(drawn.begin(), drawn.end(), text) != drawn.end(); };
    ASSERT_TRUE(shown("WEDNESDAY")) << "the day sheet beside the month";
    const auto found = overlaps(c);
    EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
    EXPECT_TRUE(shown(budget::longDateText(c.today)) || shown(budget::shortDateText(c.today)));
    if (k.busy) {
      EXPECT_TRUE(shown("Uncategorized"));
      continue;
    }
    // The empty day's card: the widest outline in the border colour right of the month.
    const platform::Theme& t = c.ui->theme;
    const double paneX = landscapeLeftWidth(c.ui->viewWidth);
    app::Rect card;
    for (const auto& q : app::testing::drawnIn(c, t.border, platform::modeRoundRectOutline)) {
      const app::Rect r = app::testing::shapeRect(q);
      if (r.x > paneX && r.w > card.w) card = r;
    }
    ASSERT_GT(card.w, 0);
    const auto sentence =
        app::testing::glyphsIn(c, t.textMuted, app::Rect{paneX, card.y, c.ui->viewWidth - paneX, card.h});
    ASSERT_GT(sentence.count, 20);
    EXPECT_GE(sentence.x0, card.x);
    EXPECT_LE(sentence.x1, card.x + card.w);
  }
}

// The welcome page on the smallest window the program opens (640 x 480, the
// phone layout at 200 %) and on 1280 x 820 at 200 %: its three choices on
// screen without scrolling, nothing overlapping, on a first start and with
// the way back to the calendar.
TEST_F(LayoutFit, WelcomeChoicesOnTheSmallestWindow) {
  const WindowShape windows[] = {{"640 x 480 at 200 %", 640, 480, 2.0, false},
                                 {"640 x 480 at 175 %", 640, 480, 1.75, false},
                                 {"1280 x 820 at 200 %", 1280, 820, 2.0, false}};
  recordWelcomeRectsForTesting(true);
  for (const WindowShape& k : windows) {
    for (const bool demo : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (demo ? ", with a budget" : ", first start"));
      std::vector<std::pair<std::string, std::string>> switches;
      if (demo) switches.push_back({"QMERE_DEMO", "1"});
      app::testing::AppWindow w({.width = k.width, .height = k.height, .switches = switches});
      AppContext& c = w.app();
      c.settings.uiScale = k.scale;
      app::openWelcome(c, 0);
      w.frames(3);
      EXPECT_EQ(testing::welcomeChoicesOffScreen(c), "");
      const auto found = overlaps(c);
      EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
    }
  }
  recordWelcomeRectsForTesting(false);
}

// In a window of 700 to 760 pixels every dialog is centred, its border inside
// the window on both sides: opened at that width, when the window narrows
// while it is open, and opened again after the window narrowed (the window
// is told its new size as the platform tells it).
TEST_F(LayoutFit, DialogsCentredInNarrowWindows) {
  app::testing::AppWindow w({.width = 820, .height = 820, .switches = {{"QMERE_DEMO", "1"}}});
  AppContext& c = w.app();
  w.frames(2);
  const auto line = firstRecurring(c);
  ASSERT_TRUE(line);
  const app::Selection occurrence = app::selectionOf(*line);
  struct Dialog {
    const char* name;
    std::function<void()> open;
    std::function<app::WindowStatePtr()> state;
  };
  const Dialog dialogs[] = {
      {"add transaction", [&] { openNewTransaction(c, 0, c.today); }, [&] { return c.txForm.windowState; }},
      {"balance", [&] { openBalanceForm(c, c.today); }, [&] { return c.balanceForm.windowState; }},
      {"adjust", [&] { openAdjustForm(c, occurrence); }, [&] { return c.adjustForm.windowState; }},
      {"move", [&] { openMoveForm(c, occurrence); }, [&] { return c.moveForm.windowState; }},
      {"delete recurring", [&] { openRecurAsk(c, occurrence); }, [&] { return c.recurringQuestion.windowState; }},
      {"categories", [&] { openCategoryManager(c); }, [&] { return c.categoryManager.windowState; }},
      {"accounts", [&] { openAccountManager(c); }, [&] { return c.accountManager.windowState; }},
      {"confirm", [&] { app::askConfirm(c, "Delete account", "Delete it?", "none", "Delete", "Cancel", true); },
       [&] { return c.confirm.window; }},
  };
  auto resize = [&](int width) {
    platform::InputEvent e;
    e.kind = platform::evResize;
    e.width = width;
    e.height = 820;
    platform::applyEvents(*c.window, {e});
    w.frames(3);
  };
  auto expectCentred = [&](const app::WindowStatePtr& ws, int width) {
    ASSERT_TRUE(ws && ws->open);
    const app::Rect r = ws->rect;
    EXPECT_NEAR(r.x + r.w / 2, width / 2.0, 1.0);
    EXPECT_GT(r.x, 0);
    EXPECT_LT(r.x + r.w, width);
  };
  for (const int width : {700, 760}) {
    for (const Dialog& d : dialogs) {
      SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(width));
      resize(820);
      d.open();
      w.frames(4);
      resize(width);
      expectCentred(d.state(), width);
      d.state()->open = false;
      resize(820);
      resize(width);
      d.open();
      w.frames(4);
      expectCentred(d.state(), width);
      d.state()->open = false;
      w.frames(2);
    }
  }
}

// A dialog that fits its content keeps its height and its buttons where they
// were while a dropdown in it shows its list.
TEST(DropdownInDialog, KeepsTheDialogsSize) {
  app::testing::AppFrames f;
  AppContext& c = f.app();
  auto ws = std::make_shared<ui::WindowState>();
  ws->open = true;
  std::vector<app::DropdownItem> items;
  for (const char* name : {"Groceries", "Rent", "Salary", "Travel", "Gifts", "Fuel", "Books", "Games", "Tools"})
    items.emplace_back().label = name;
  app::Rect field, button;
  f.screen = [&](AppContext& a) {
    ui::UiContext& u = *a.ui;
    if (!ui::floatingWindow(u, "probe", "Probe", ws, 400, ui::fitWindowHeight(u, *ws, 600), true, true, false, true))
      return;
    field = ui::nextItemRect(u, ui::controlHeight(u));
    app::dropdown(a, "probe-kind", "Groceries", items, 0, field);
    ui::beginWindowFooter(u, 0);
    button = ui::layoutRect(u);
    app::layoutButton(a, "probe-ok", "OK", "primary");
    ui::endWindow(u);
  };
  f.frames(4);
  const app::Rect before = ws->rect, buttonBefore = button;
  f.click(field.x + field.w / 2, field.y + field.h / 2);
  f.frames(3);
  ASSERT_NE(c.ui->popupId, 0u);
  EXPECT_EQ(ws->rect.h, before.h);
  EXPECT_EQ(ws->rect.y, before.y);
  EXPECT_EQ(button.y, buttonBefore.y);
}

// Amounts near the largest a budget holds keep to their columns, in both
// themes: the month's spending line ends inside the window beside figures that
// leave it room, and the day view's amounts stay clear of the running balances
// beside them.
TEST_F(LayoutFit, HugeAmountsKeepToTheirColumns) {
  struct Row {
    int fromFirst;  // days from the 1st of this month; -1 = today
    double amount;
  };
  struct Case {
    const char* name;
    int view;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"month: a trillion in, a trillion out", 0, {{0, 999999999999.99}, {1, -999999999999.99}, {-1, -21477.09}}},
      {"day: a balance of minus a trillion", 2, {{-5, -1099999999999.5}, {-1, -0.99}, {-1, -38.12}, {-1, 1234567.89}}},
  };
  for (const char* theme : {"light", "dark"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(theme) + ", " + k.name);
      app::testing::AppWindow w({.switches = {{"QMERE_THEME", theme}}});
      AppContext& c = w.app();
      budget::ensureDefaults(*c.store);
      const std::string account = c.store->data->accounts.at(0).name;
      const Date first = budget::initDate(c.today.year, c.today.month, 1);
      for (const Row& r : k.rows) {
        budget::Transaction t;
        t.start_date = r.fromFirst < 0 ? c.today : budget::addDays(first, r.fromFirst);
        t.amount = r.amount;
        t.description = "Payment";
        t.category = r.amount > 0 ? "Income" : "Groceries";
        t.account = account;
        ASSERT_TRUE(budget::addTransaction(*c.store, t).ok);
      }
      app::switchPage(c, app::pageCalendar);
      c.focusDate = c.today;
      c.view = std::uint8_t(k.view);
      w.frames(3);
      const auto found = overlaps(c);
      EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
    }
  }
}

// Balances and amounts near the largest a budget holds in the calendar's
// cells, at 150 % on 1600 x 1000, at 100 %, and at 200 % (the two panes), in
// both themes: a day's balance gives way (its compact form) before it runs
// over its day number, and a chip's amount before it runs over the chip's
// icon or its marks; the week and day views, the day beside the grid and the
// balance in the bar keep to their room too.
TEST_F(LayoutFit, HugeAmountsGiveWayInTheCalendarCells) {
  const WindowShape shapes[] = {{"1600 x 1000 at 150 %", 1600, 1000, 1.5, false},
                                {"1280 x 820 at 200 %", 1280, 820, 2.0, false},
                                {"1600 x 1000 at 100 %", 1600, 1000, 1.0, false}};
  for (const WindowShape& k : shapes) {
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(std::string(k.name) + ", " + theme);
      app::testing::AppWindow w({.width = k.width, .height = k.height, .switches = {{"QMERE_THEME", theme}}});
      AppContext& c = w.app();
      c.settings.uiScale = k.scale;
      ASSERT_TRUE(addHugeAmounts(c));
      const Date first = budget::initDate(c.today.year, c.today.month, 1);
      app::switchPage(c, app::pageCalendar);
      for (const int view : {0, 1, 2}) {
        SCOPED_TRACE("view " + std::to_string(view));
        c.view = std::uint8_t(view);
        c.focusDate = first;
        app::selectDay(c, first);  // the busy day the two panes show beside the grid
        w.frames(3);
        const auto found = overlaps(c);
        EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
      }
    }
  }
}

// The reports page's two tables and the search results with amounts near the
// largest a budget holds, each sign, and running totals past a trillion either
// way: in both layouts and themes, no figure runs over the description,
// account or total beside it, nor out of the window (as the charts' axis
// labels for those figures did on the phone).
TEST_F(LayoutFit, HugeAmountsKeepToTheirTables) {
  const WindowShape layouts[] = {{"wide", 1280, 820, 1.0, false},
                                 {"wide at 900", 900, 820, 1.0, false},
                                 {"wide at 800", 800, 820, 1.0, false},
                                 {"wide at 700", 700, 820, 1.0, false},
                                 {"640 x 900 phone", 640, 900, 1.0, true},
                                 {"400 x 800 phone at 200 %", 800, 1600, 2.0, true}};
  struct Row {
    int fromFirst;  // days from the 1st of the month
    double amount;
    const char* period;  // empty: once
    int months;          // the rule ends this many months on; 0 = never
    const char* description;
  };
  // The running total climbs to two trillion, comes back and falls past minus
  // one; the recurring rules list an ongoing amount and a total of twelve
  // trillion left.
  const Row rows[] = {
      {0, 999999999999.99, "", 0, "Sale of the family business and all of its properties"},
      {1, 999999999999.99, "nth_1_months", 0, "Dividends from the long-held investment portfolio"},
      {2, -999999999999.99, "", 0, "Settlement of the long-running supplier contract dispute"},
      {3, -999999999999.99, "nth_1_months", 11, "Instalments on the very large mortgage of the estate"},
      {4, -999999999999.99, "", 0, "Purchase of a small island with a lighthouse on it"},
      {5, -99999999999.51, "", 0, "Repairs to the lighthouse and the jetty beside it"},
  };
  for (const WindowShape& l : layouts) {
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(std::string(l.name) + ", " + theme);
      std::vector<std::pair<std::string, std::string>> switches = {{"QMERE_THEME", theme}};
      if (l.phone) switches.push_back({"QMERE_PHONE", "1"});
      app::testing::AppWindow w({.width = l.width, .height = l.height, .switches = switches});
      AppContext& c = w.app();
      c.settings.uiScale = l.scale;
      budget::ensureDefaults(*c.store);
      const std::string account = "Everyday Household Checking Account";
      ASSERT_TRUE(budget::createAccount(*c.store, account, "checking").ok);
      const Date first = budget::initDate(c.today.year, c.today.month, 1);
      for (const Row& r : rows) {
        budget::Transaction t;
        t.start_date = budget::addDays(first, r.fromFirst);
        t.amount = r.amount;
        t.description = r.description;
        t.category = r.amount > 0 ? "Income" : "Groceries";
        t.account = account;
        t.is_recurring = *r.period != 0;
        t.recurring_period = r.period;
        t.has_end_date = r.months > 0;
        if (t.has_end_date) t.end_date = budget::addMonths(t.start_date, r.months);
        ASSERT_TRUE(budget::addTransaction(*c.store, t).ok);
      }
      for (const int page : {app::pageReports, app::pageSearch}) {
        SCOPED_TRACE(page == app::pageReports ? "reports" : "search");
        app::switchPage(c, page);
        w.frames(3);
        // The foot of the page: the register's last rows and the recurring
        // table, or the latest results, the rules' occurrences a year on.
        for (const auto& [id, state] : c.ui->states)
          if (auto* s = dynamic_cast<ui::ScrollState*>(state.get())) s->offset = 1e9;
        w.frames(3);
        if (page == app::pageReports) {
          ASSERT_GE(c.report.register_rows.size(), 8u);
          ASSERT_EQ(c.report.recurring_rows.size(), 2u);
        } else {
          ASSERT_GE(c.searchPage.results.size(), 20u);
        }
        const auto found = overlaps(c);
        EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
      }
    }
  }
}

// Whether a drawn text shows the description: whole, or a beginning of it
// with an ellipsis that keeps at least one of its characters.
bool showsDescription(const std::string& drawn, const std::string& description) {
  if (drawn == description) return true;
  const std::string ellipsis = "\u2026";
  if (drawn.size() <= ellipsis.size() + 1 || drawn.compare(drawn.size() - ellipsis.size(), ellipsis.size(), ellipsis) != 0)
    return false;
  return description.compare(0, drawn.size() - ellipsis.size(), drawn, 0, drawn.size() - ellipsis.size()) == 0;
}

// A popup row: its name (whole or shortened), the line under it and the
// amount beside them, drawn in that order. The amount is in the form expected
// (compact or whole) and the two texts end before it.
void expectRowApart(const std::vector<app::testing::SeenText>& texts, const std::string& name, double amount,
                    bool compact) {
  SCOPED_TRACE(name);
  const std::string whole = budget::formatMoney(amount), shortened = budget::formatMoneyCompact(amount);
  std::size_t row = texts.size();
  for (std::size_t i = 0; i + 2 < texts.size(); ++i)
    if (showsDescription(texts[i].text, name) && (texts[i + 2].text == whole || texts[i + 2].text == shortened))
      row = i;
  ASSERT_LT(row, texts.size()) << "no row with its amount";
  const app::testing::SeenText& figure = texts[row + 2];
  EXPECT_EQ(figure.text, compact ? shortened : whole);
  for (const app::testing::SeenText* left : {&texts[row], &texts[row + 1]}) {
    const double right = 2 * left->x - left->left;
    EXPECT_LT(right, figure.left) << left->text << " runs into " << figure.text;
  }
}

// A chip keeps its description while a shorter figure leaves it room: the
// whole figure gives way to the compact one first, and only then is the
// description shortened; where the whole figure leaves the description room
// it stays whole.
TEST_F(LayoutFit, ChipFiguresGiveWayBeforeTheirDescriptions) {
  struct Chip {
    const char* description;
    double amount;
    int fromFirst;
  };
  const Chip island{"Purchase of the island", -987654321012.34, 0};
  const Chip boat{"Boat repairs", -123456789.12, 8};
  const Chip groceries{"Weekly groceries", -84.2, 0};
  struct Case {
    const char* name;
    int width, height;
    double scale;
    int view;
    Chip chip;
    bool compact;  // the figure in its compact form
  };
  const Case cases[] = {
      {"1280 x 820, the island", 1280, 820, 1.0, 0, island, true},
      {"1280 x 820, the boat", 1280, 820, 1.0, 0, boat, false},
      {"1280 x 820, groceries", 1280, 820, 1.0, 0, groceries, false},
      {"1600 x 1000, the island", 1600, 1000, 1.0, 0, island, false},
      {"1600 x 1000 at 150 %, the boat", 1600, 1000, 1.5, 0, boat, true},
      {"1600 x 1000 at 150 %, groceries", 1600, 1000, 1.5, 0, groceries, false},
      {"week at 1600 x 1000 at 150 %, the boat", 1600, 1000, 1.5, 1, boat, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    app::testing::AppWindow w({.width = k.width, .height = k.height, .switches = {}});
    AppContext& c = w.app();
    c.settings.uiScale = k.scale;
    budget::ensureDefaults(*c.store);
    const Date first = budget::initDate(c.today.year, c.today.month, 1);
    for (const Chip& chip : {island, boat, groceries}) {
      budget::Transaction t;
      t.start_date = budget::addDays(first, chip.fromFirst);
      t.amount = chip.amount;
      t.description = chip.description;
      t.category = "Groceries";
      t.account = c.store->data->accounts.at(0).name;
      ASSERT_TRUE(budget::addTransaction(*c.store, t).ok);
    }
    app::switchPage(c, app::pageCalendar);
    c.view = std::uint8_t(k.view);
    c.focusDate = budget::addDays(first, k.chip.fromFirst);
    w.frames(2);
    app::testing::DrawnTexts drawn;
    w.frames(1);
    const auto& texts = drawn.all();
    const auto description = std::find_if(texts.begin(), texts.end(), [&](const app::testing::SeenText& t) {
      return showsDescription(t.text, k.chip.description);
    });
    if (description == texts.end()) {
      ADD_FAILURE() << "no description drawn";
      continue;
    }
    // The figure on the same line, right of the description.
    const std::string whole = budget::formatMoney(k.chip.amount), compact = budget::formatMoneyCompact(k.chip.amount);
    const auto figure = std::find_if(texts.begin(), texts.end(), [&](const app::testing::SeenText& t) {
      return std::abs(t.y - description->y) < 2 && t.left > description->left && (t.text == whole || t.text == compact);
    });
    if (figure == texts.end()) {
      ADD_FAILURE() << "no figure beside " << description->text;
      continue;
    }
    EXPECT_EQ(figure->text, k.compact ? compact : whole);
    const auto found = overlaps(c);
    EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
  }
}

// The month's spending line with amounts near the largest a budget holds, at
// 100 % and 150 % on 1600 x 1000: the line is drawn whole, both figures in
// their compact form, and the five figures before it give way to theirs
// rather than push the line out.
TEST_F(LayoutFit, SpendingLineKeepsBothFigures) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    app::testing::AppWindow w({.width = 1600, .height = 1000, .switches = {}});
    AppContext& c = w.app();
    c.settings.uiScale = scale;
    ASSERT_TRUE(addHugeAmounts(c));
    app::switchPage(c, app::pageCalendar);
    c.view = 0;
    w.frames(2);
    app::testing::DrawnTexts drawn;
    w.frames(1);
    const Date first = budget::initDate(c.today.year, c.today.month, 1);
    const budget::MonthStats s = budget::monthStats(*c.store->data, first, budget::lastOfMonth(first), 0, c.today);
    ASSERT_TRUE(s.has_ratio);
    EXPECT_TRUE(drawn.has("Spent " + budget::formatMoneyCompact(s.expenses_to_date) + " of " +
                          budget::formatMoneyCompact(s.expenses) + " planned"));
    const auto found = overlaps(c);
    EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
  }
}

// The account switcher's list at 760 pixels with balances near the largest a
// budget holds: each row's name and balance keep apart, the balance in its
// compact form where the whole one would reach the name, a long name shortened.
TEST_F(LayoutFit, AccountListKeepsNamesClearOfHugeBalances) {
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    app::testing::AppWindow w({.width = 760, .height = 820, .switches = {{"QMERE_THEME", theme}}});
    AppContext& c = w.app();
    ASSERT_TRUE(addHugeAmounts(c));
    // Today's balance past minus two trillion, the widest a budget reaches
    // in a few entries.
    for (int i = 0; i < 2; ++i) {
      budget::Transaction t;
      t.start_date = budget::addDays(c.today, -1);
      t.amount = -999999999999.99;
      t.description = "Payment";
      t.account = c.store->data->accounts.at(0).name;
      ASSERT_TRUE(budget::addTransaction(*c.store, t).ok);
    }
    // And an account of a long name whose balance is set past minus two trillion.
    const budget::CreateResult everyday = budget::createAccount(*c.store, "Everyday Household Checking", "checking");
    ASSERT_TRUE(everyday.ok);
    budget::setBalanceOn(*c.store, budget::addDays(c.today, -1), -2999999999999.99, everyday.id);
    app::switchPage(c, app::pageCalendar);
    w.frames(2);
    std::optional<app::testing::SeenText> label;
    {
      app::testing::DrawnTexts drawn;
      w.frames(1);
      label = drawn.where("All accounts");
    }
    ASSERT_TRUE(label);
    w.click(label->x, label->y);
    app::testing::DrawnTexts drawn;
    w.frames(2);
    ASSERT_TRUE(ui::isPopupOpen(*c.ui, ui::widgetId(*c.ui, "accountpop")));
    const double all = budget::balanceNowAndMonthEnd(*c.store->data, 0, c.today).now;
    expectRowApart(drawn.all(), "All accounts", all, true);
    expectRowApart(drawn.all(), "Everyday Household Checking", -2999999999999.99, true);
    const auto found = overlaps(c);
    EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
  }
}

// The toolbar's search results with amounts near the largest a budget holds:
// a long description and its amount keep apart, the amount compact where the
// whole one would reach it; one that leaves its description whole stays whole.
TEST_F(LayoutFit, SearchResultsKeepDescriptionsClearOfHugeAmounts) {
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    app::testing::AppWindow w({.switches = {{"QMERE_THEME", theme}}});
    AppContext& c = w.app();
    budget::ensureDefaults(*c.store);
    struct Line {
      const char* description;
      double amount;
    };
    const Line lighthouse{"Purchase of a lighthouse on a small island", -2999999999999.99};
    const Line island{"Purchase of the island", -987654321012.34};
    const Line boat{"Purchase", -123456789.12};
    for (const Line& l : {lighthouse, island, boat}) {
      budget::Transaction t;
      t.start_date = c.today;
      t.amount = l.amount;
      t.description = l.description;
      t.account = c.store->data->accounts.at(0).name;
      ASSERT_TRUE(budget::addTransaction(*c.store, t).ok);
    }
    app::switchPage(c, app::pageCalendar);
    std::optional<app::testing::SeenText> field;
    {
      app::testing::DrawnTexts drawn;
      w.frames(2);
      field = drawn.where("Search transactions");
    }
    ASSERT_TRUE(field);
    w.click(field->x, field->y);
    w.type("Purchase");
    w.frames(2);
    app::testing::DrawnTexts drawn;
    w.frames(1);
    ASSERT_TRUE(ui::isPopupOpen(*c.ui, ui::widgetId(*c.ui, "searchpop")));
    expectRowApart(drawn.all(), lighthouse.description, lighthouse.amount, true);
    expectRowApart(drawn.all(), island.description, island.amount, true);
    expectRowApart(drawn.all(), boat.description, boat.amount, false);
    const auto found = overlaps(c);
    EXPECT_TRUE(found.empty()) << testing::describeOverlaps(found);
  }
}

// The transaction form with each repeat mode on windows with room for it,
// at 100 %, 115 % and 125 %: the window is as tall as its fields need and
// draws no scrollbar.
TEST_F(LayoutFit, FormWithARepeatModeNeedsNoScrollbar) {
  const WindowShape shapes[] = {{"1280 x 820", 1280, 820, 1.0, false},
                                {"1600 x 1000 at 115 %", 1600, 1000, 1.15, false},
                                {"1600 x 1000 at 125 %", 1600, 1000, 1.25, false}};
  for (const WindowShape& k : shapes) {
    app::testing::AppWindow w({.width = k.width, .height = k.height, .switches = {{"QMERE_DEMO", "1"}}});
    AppContext& c = w.app();
    c.settings.uiScale = k.scale;
    w.frames(2);
    for (const std::int64_t mode : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(k.name) + ", mode " + std::to_string(mode));
      openNewTransaction(c, 0, c.today);
      w.frames(2);
      c.txForm.repeatMode = mode;
      w.frames(3);
      const ui::WindowState& ws = *c.txForm.windowState;
      ASSERT_TRUE(ws.open);
      EXPECT_LE(ui::fitWindowHeight(*c.ui, ws, 1e9), ws.rect.h + 0.5);
      EXPECT_TRUE(app::testing::drawnIn(c, c.ui->theme.scrollbarThumb).empty());
      c.txForm.windowState->open = false;
      w.frames(2);
    }
  }
}

}  // namespace
}  // namespace qm::screens
