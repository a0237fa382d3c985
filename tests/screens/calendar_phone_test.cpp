// The phone calendar, its day sheet and the transaction row: stepping the
// period, the compact balance colour, the row's pills and second line, the
// running balances, the action sheet's columns, and whole phone frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "budget/recurrence.h"
#include "budget/store.h"
#include "budget/support/store_support.h"
#include "platform/drawn_text.h"
#include "platform/theme.h"
#include "screens/calendar_daysheet.h"
#include "screens/calendar_page.h"
#include "screens/calendar_phone.h"
#include "screens/searchpage.h"
#include "screens/topbar.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/support/widget_input.h"

namespace qm::screens {
namespace {

using app::Rect;
using budget::testing::d;
using ui::testing::sameColour;
using budget::testing::monthly;
using budget::testing::oneOff;

// ---- rules --------------------------------------------------------------------------------

TEST(PhoneRules, RowPillsFitTheColumn) {
  struct Case {
    double pillLeft, columnRight;
    bool paid, adjusted;
    bool showPaid, showAdjusted;
  };
  // The "Paid" pill is 44 wide: with it the next pill starts 48 further on.
  const Case cases[] = {
      {100, 300, true, true, true, true},     // a short line: both
      {100, 207, true, true, true, false},    // 100 + 48 + 60 = 208 > 207: only Paid
      {100, 208, true, true, true, true},
      {100, 149, true, true, false, false},   // 149 < 150: neither (and no room for Adjusted)
      {100, 150, true, false, true, false},
      {100, 160, false, true, false, true},  // no Paid: Adjusted needs only 60
      {100, 159, false, true, false, false},
  };
  for (const Case& k : cases) {
    const RowPills p = rowPills(k.pillLeft, k.columnRight, 44, k.paid, k.adjusted);
    EXPECT_EQ(p.paid, k.showPaid) << k.columnRight;
    EXPECT_EQ(p.adjusted, k.showAdjusted) << k.columnRight;
  }
}

TEST(PhoneRules, RowSecondLine) {
  auto t = std::make_shared<budget::Transaction>();
  // The line as a day shows it, from the transaction as it now stands.
  const auto line = [&t] {
    const budget::ShownTransaction shown = budget::shownTransaction(*t, {});
    budget::LedgerEntry e;
    e.setTransaction(&shown);
    return txRowSubline(e);
  };
  EXPECT_EQ(line(), "Uncategorized");
  t->is_recurring = true;
  t->recurring_period = "nth_1_months";
  EXPECT_EQ(line(), "Uncategorized \u00b7 " + budget::describeRecurrence("nth_1_months"));
  t->is_recurring = false;
  t->account = "Checking";
  t->transfer_to_account = "Savings";
  EXPECT_EQ(line(), "Checking \u2192 Savings");
  t->is_adjustment = true;
  EXPECT_EQ(line(), "Adjustment");
}

TEST(PhoneRules, ActionSheetColumnsByVisibleHeight) {
  const ActionSheetLayout low = actionSheetLayout(500, 420, 1);
  EXPECT_EQ(low.columns, 2);
  EXPECT_EQ(low.rowsPerColumn, 4);
  EXPECT_EQ(low.card.h, 260);
  EXPECT_EQ(low.card.w, 484);  // 560 wanted, the window less 16
  EXPECT_EQ(low.card.x, 8);
  EXPECT_EQ(low.card.y, 420 - 260 - 8);
  const ActionSheetLayout tall = actionSheetLayout(900, 800, 1);
  EXPECT_EQ(tall.columns, 1);
  EXPECT_EQ(tall.card.h, 444);
  EXPECT_EQ(tall.card.w, 440);
  EXPECT_EQ(tall.card.x, 230);
  EXPECT_EQ(tall.card.y, 800 - 444 - 8);
  // 8 x 46 + 76 = 444 against the visible height less 16.
  EXPECT_FALSE(actionSheetTwoColumns(460));
  EXPECT_TRUE(actionSheetTwoColumns(459.9));
  // Taller than the window: kept 8 from the top.
  EXPECT_EQ(actionSheetLayout(500, 200, 1).card.y, 8);
  EXPECT_EQ(landscapeLeftWidth(900), 495);
}

TEST(PhoneRules, RunningBalancesAddTheViewsAmounts) {
  budget::OccurrenceFields amounts[3];
  amounts[0].amount = -200;
  amounts[1].amount = 50;
  amounts[2].amount = -100;
  std::vector<budget::LedgerEntry> lines(3);
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i].setOwn(&amounts[i]);
  lines[2].uncounted = true;  // a transfer in the all-accounts view
  EXPECT_EQ(runningBalances(1000, lines), (std::vector<double>{800, 850, 850}));
}

TEST(PhoneRules, DayTitleTakesTheShortFormBeforeACut) {
  // Ten per character: the long form is 180 wide, the short one 120.
  const auto measure = [](std::string_view text) { return 10.0 * double(text.size()); };
  const budget::Date day = budget::initDate(2026, 9, 23);
  ASSERT_EQ(budget::longDateText(day), "September 23, 2026");
  const struct {
    double width;
    const char* title;
  } cases[] = {{400, "September 23, 2026"}, {180, "September 23, 2026"}, {179.9, "Sep 23, 2026"},
               {120, "Sep 23, 2026"},        {60, "Sep 23, 2026"}};  // the caller cuts what still does not fit
  for (const auto& k : cases) EXPECT_EQ(dayTitle(day, k.width, measure), k.title) << k.width;
}

// ---- against a real store ---------------------------------------------------------------------

class PhoneCalendar : public ::testing::Test {
 protected:
  void SetUp() override { open(500, 900); }
  void open(int width, int height) {
    frames.reset();
    frames = std::make_unique<app::testing::AppFrames>(app::testing::AppFramesOptions{width, height});
    f().screen = [width, height](app::AppContext& c) { drawCalendarPage(c, Rect{0, 0, double(width), double(height)}); };
    app::hooks().drawCalendarNarrow = drawCalendarNarrow;
    app::hooks().openNewTransaction = [this](app::AppContext&, int kind, const budget::Date& day) {
      created.push_back(day);
      (void)kind;
    };
    c().today = d("2026-03-16");
    c().shownYear = 2026;
    c().shownMonth = 3;
    c().focusDate = d("2026-03-16");
  }
  app::testing::AppFrames& f() { return *frames; }
  app::AppContext& c() { return f().app(); }
  std::int64_t add(const budget::Transaction& t) { return budget::addTransaction(*c().store, t).id; }
  bool popupOpen(const char* name) { return ui::isPopupOpen(f().ui(), ui::widgetId(f().ui(), name)); }
  std::unique_ptr<app::testing::AppFrames> frames;
  std::vector<budget::Date> created;
};

TEST_F(PhoneCalendar, SteppingThePeriod) {
  struct Case {
    int view;
    const char* day;
    int n;
    const char* selected;  // the selected day after the step
    std::int64_t year, month;
  };
  const Case cases[] = {
      {1, "2026-01-31", 1, "2026-02-07", 2026, 2},   // a week on from Saturday the 31st
      {2, "2026-03-01", -1, "2026-02-28", 2026, 2},  // a day back
      {0, "2026-03-20", -1, "2026-03-20", 2026, 2},  // month view: the selection stays in March
      {0, "2026-03-20", 10, "2026-03-20", 2027, 1},
  };
  for (const Case& k : cases) {
    c().shownYear = 2026;
    c().shownMonth = 3;
    app::selectDay(c(), d(k.day));
    stepPhonePeriod(c(), d(k.day), k.view, k.n);
    EXPECT_TRUE(budget::sameDate(c().selectedDay, d(k.selected))) << k.view << " " << k.day;
    EXPECT_EQ(c().shownYear, k.year) << k.view;
    EXPECT_EQ(c().shownMonth, k.month) << k.view;
  }
}

TEST_F(PhoneCalendar, CompactBalanceColour) {
  const platform::Theme& t = c().ui->theme;
  EXPECT_TRUE(sameColour(compactBalanceColor(c(), -0.005, false), t.danger));
  EXPECT_TRUE(sameColour(compactBalanceColor(c(), -0.005, true), t.danger));
  const platform::Color calm = platform::mixColor(t.success, t.textSecondary, 0.4);
  EXPECT_TRUE(sameColour(compactBalanceColor(c(), -0.003, false), calm));
  EXPECT_TRUE(sameColour(compactBalanceColor(c(), -0.003, true), t.adjustment));
  EXPECT_TRUE(sameColour(compactBalanceColor(c(), 80, true), t.adjustment));
  EXPECT_TRUE(sameColour(compactBalanceColor(c(), 12345, false), calm));
}

TEST_F(PhoneCalendar, GridRowsAndTheSheetBelow) {
  // February 2026 starts on a Sunday and has 28 days: five rows, not four.
  double bottom = 0;
  f().screen = [&bottom](app::AppContext& a) { bottom = drawPhoneMonthGrid(a, Rect{0, 141, 500, 759}, 60, false); };
  c().shownMonth = 2;
  f().frame();
  EXPECT_EQ(bottom, 141 + 26 + 5 * 60 + 1);
  // Rows sharing a compact rectangle: at least 30 high.
  f().screen = [&bottom](app::AppContext& a) { bottom = drawPhoneMonthGrid(a, Rect{0, 0, 495, 120}, 0, true); };
  f().frame();
  EXPECT_EQ(bottom, 20 + 5 * 30);
}

TEST_F(PhoneCalendar, ClicksOnDaysSelectThenAdd) {
  f().frame();
  // Portrait month view: the header is 141 high, the weekday row 26, rows 60; columns 500 / 7.
  const auto cell = [](int row, int col) { return platform::Point{col * 500.0 / 7 + 35, 141 + 26 + row * 60.0 + 30}; };
  const platform::Point thursday = cell(1, 4);  // March 12
  f().click(thursday.x, thursday.y);
  EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-03-12")));
  EXPECT_TRUE(created.empty());  // a first click only selects
  f().press(thursday.x, thursday.y);
  f().release(thursday.x, thursday.y);
  f().frame();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(budget::sameDate(created[0], d("2026-03-12")));
  // A day of the next month selects it and shows its month.
  const platform::Point april = cell(4, 6);  // Saturday April 4
  f().click(april.x, april.y);
  EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-04-04")));
  EXPECT_EQ(c().shownMonth, 4);
  // A right press: the day menu.
  f().press(thursday.x, thursday.y, platform::mbRight);
  f().frame();
  EXPECT_TRUE(popupOpen("ctxday"));
  f().release(thursday.x, thursday.y, platform::mbRight);
  f().frame();
}

TEST_F(PhoneCalendar, SheetRowsRunningBalancesAndTheActionSheet) {
  const std::int64_t groceries = add(oneOff("Groceries", -200, "2026-03-16"));
  add(oneOff("Refund", 50, "2026-03-16"));
  budget::Transaction transfer = oneOff("To savings", 100, "2026-03-16");
  budget::createAccount(*c().store, "Savings", "savings");
  std::int64_t savings = 0;
  for (const auto& a : c().store->data->accounts)
    if (a.name == "Savings") savings = a.id;
  ASSERT_NE(savings, 0);
  transfer.transfer_to_account = "Savings";
  add(transfer);
  // The last row's running balance is the day's closing balance, in every view of the accounts.
  for (std::int64_t filter : {std::int64_t(0), savings}) {
    const budget::DayEntry day = budget::buildDay(*c().store->data, d("2026-03-16"), filter, c().today);
    ASSERT_EQ(day.entries.size(), filter == 0 ? 3u : 1u);  // Savings sees only the transfer, +100
    const auto running = runningBalances(day.start_balance, day.entries);
    EXPECT_DOUBLE_EQ(running.back(), day.balance) << filter;
  }

  f().frame();
  // The sheet starts under the grid (141 + 26 + 5 x 60 + 1 = 468): rows from 468 + 14 + 52 + 62 + 14.
  const double rowY = 468 + 14 + 52 + 62 + 14;
  f().click(500 - 14 - 20, rowY + 33);  // the first row's "more"
  ASSERT_TRUE(popupOpen("txsheet"));
  EXPECT_EQ(c().calendar.menuOccurrence.transactionId, groceries);
  f().frame();
  // 900 high: one column of eight, at the bottom: 444 high from 448, 440 wide from 30.
  f().click(200, 448 + 56 + 46 + 23);  // "Mark as paid"
  EXPECT_FALSE(popupOpen("txsheet"));
  const budget::DayEntry day = budget::buildDay(*c().store->data, d("2026-03-16"), 0, c().today);
  bool paid = false;
  for (const auto& e : day.entries)
    if (e.transaction()->id == groceries) paid = e.is_paid;
  EXPECT_TRUE(paid);
}

// A row's description runs to its amount and its second line to the balance
// under it, however short those figures are: a text is cut only where the
// figure beside it leaves too little room, and never runs under the figure.
TEST_F(PhoneCalendar, RowTextsRunToTheFiguresBesideThem) {
  budget::Transaction parking = oneOff("Parking meter", -3.5, "2026-03-16");
  parking.category.clear();
  budget::Transaction groceries = oneOff("Weekly groceries", -84.2, "2026-03-16");
  groceries.category = "Groceries";
  budget::Transaction island = oneOff("Birthday present for grandmother", -1234567.89, "2026-03-16");
  island.category = "Gifts";
  budget::Transaction rent = oneOff("Rent", -1450, "2026-03-16");
  rent.category = "Housing";
  for (const auto& t : {parking, groceries, island, rent}) ASSERT_NE(add(t), 0);
  const budget::DayEntry day = budget::buildDay(*c().store->data, d("2026-03-16"), 0, c().today);
  ASSERT_EQ(day.entries.size(), 4u);
  const std::vector<double> running = runningBalances(day.start_balance, day.entries);
  const platform::Theme& t = c().ui->theme;
  for (const double width : {259.0, 320.0, 420.0}) {
    SCOPED_TRACE(width);
    f().screen = [&](app::AppContext& a) {
      for (std::size_t i = 0; i < day.entries.size(); ++i)
        drawTxRow(a, day.entries[i], Rect{0, 80.0 * double(i), width, 66}, running[i], i,
                  ui::widgetId(*a.ui, "txsheet"));
    };
    std::vector<std::string> drawn;
    platform::observeDrawnText([&](std::string_view text) { drawn.emplace_back(text); });
    f().frame();
    platform::observeDrawnText(nullptr);
    for (std::size_t i = 0; i < day.entries.size(); ++i) {
      const budget::ShownTransaction& tx = *day.entries[i].transaction();
      SCOPED_TRACE(std::string(tx.description()));
      const double top = 80.0 * double(i);
      // The first line: the description in the text colour, the amount in the danger colour.
      const Rect firstLine{0, top + 13, width, 20};
      const app::testing::GlyphSpan amount = app::testing::glyphsIn(c(), t.danger, firstLine);
      const app::testing::GlyphSpan text = app::testing::glyphsIn(c(), t.text, firstLine);
      ASSERT_GT(amount.count, 0);
      ASSERT_GT(text.count, 0);
      EXPECT_LE(text.x1, amount.x0);
      const std::string description(tx.description());
      const int letters = int(std::count_if(description.begin(), description.end(), [](char ch) { return ch != ' '; }));
      // Cut: the cut text ends within a letter and its ellipsis of the room's end, 6 before the amount.
      if (text.count != letters) {
        EXPECT_GE(text.x1, amount.x0 - 6 - 20);
      }
    }
    // Whole where the balance under the amount leaves it room.
    EXPECT_TRUE(std::find(drawn.begin(), drawn.end(), "Uncategorized") != drawn.end()) << "Uncategorized, whole";
  }
}

// The day sheet of a day whose one line is an expense of zero: the row's
// amount and the Net card show no money out, also for the -0.0 an older
// file may hold; an expense of 4.50 is the control.
TEST_F(PhoneCalendar, TheSheetDrawsAZeroExpenseInNeitherColour) {
  const platform::Theme& t = c().ui->theme;
  struct Case {
    const char* day;
    double amount;
    bool danger;
  } cases[] = {{"2026-03-16", -0.0, false}, {"2026-03-17", 0.0, false}, {"2026-03-18", -4.5, true}};
  for (const Case& k : cases) add(oneOff("Sample", k.amount, k.day));
  const Rect sheet{0, 0, 500, 600};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.day);
    f().screen = [&](app::AppContext& a) { drawDaySheet(a, sheet, d(k.day)); };
    std::vector<std::string> drawn;
    platform::observeDrawnText([&](std::string_view text) { drawn.emplace_back(text); });
    f().frame();
    platform::observeDrawnText(nullptr);
    // The Net card and the row both show the signed figure.
    const std::string shown = k.danger ? "\u2212$4.50" : "+$0.00";
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), shown), 2) << shown;
    // Nothing else of the sheet is in either colour: the balances are 0 or more.
    EXPECT_EQ(app::testing::glyphsIn(c(), t.danger, sheet).count > 0, k.danger);
    EXPECT_EQ(app::testing::glyphsIn(c(), t.success, sheet).count, 0);
  }
}

TEST_F(PhoneCalendar, SearchButtonOpensTheSearchPageSearched) {
  add(oneOff("Dentist", -80, "2026-03-20"));
  app::hooks().drawSearchPage = [](app::AppContext& a, const Rect& r) { drawSearchPage(a, r); };
  f().frame();
  // The header's search button: 36 square, 14 from the right edge of the first row.
  f().click(500 - 14 - 18, 26);
  EXPECT_EQ(c().page, app::pageSearch);
  EXPECT_EQ(c().returnPage, app::pageCalendar);
  EXPECT_EQ(c().frameCounter, 1);  // restarted, then one frame drawn
  f().frame();
  EXPECT_TRUE(c().searchPage.searched);  // on its first frame
  EXPECT_EQ(c().searchPage.results.size(), 1u);
}

TEST_F(PhoneCalendar, ShortLandscapePanes) {
  open(900, 500);
  setenv("QMERE_PHONE", "1", 1);  // the window's own switch; the frames' end clears it
  c().view = 2;  // chosen elsewhere: the left pane shows the month grid
  f().frame();
  EXPECT_TRUE(c().shortLandscape);
  // The view switch offers Month and Week: its second half is Week.
  // Compact header: 44 + 38 + 37 high; the switch spans 12 to 495 - 12.
  f().click(495 - 12 - 60, 44 + 38 + 15);
  EXPECT_EQ(c().view, 1);
  EXPECT_EQ(c().settings.view, "week");
}

// The compact header's menu button, wherever the compact calendar with the
// day beside the grid shows: on a wide window at a large App scale (under
// the wide bar) and on a phone held sideways (no bar). Each press opens the
// phone menu, drawn at the bottom of the window, and the click after it
// reaches the menu's rows.
TEST(CompactCalendar, TheMenuButtonOpensTheMenuAndTheNextClickLands) {
  struct Case {
    const char* name;
    int width, height;
    double scale;
    bool phone;
  } cases[] = {{"wide at 150 %", 1280, 820, 1.5, false},
               {"wide at 200 %", 1280, 820, 2.0, false},
               {"phone held sideways", 900, 500, 1.0, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    app::testing::AppFrames f({k.width, k.height});
    app::AppContext& c = f.app();
    app::hooks().drawTopBar = drawTopBar;
    app::hooks().drawCalendarPage = drawCalendarPage;
    app::hooks().drawCalendarNarrow = drawCalendarNarrow;
    if (k.phone) setenv("QMERE_PHONE", "1", 1);  // the frames' end clears it
    c.settings.uiScale = k.scale;
    f.frames(2);
    ASSERT_EQ(c.shortLandscape, k.phone);
    const ui::UiContext& u = f.ui();
    const double s = u.pixelScale;
    ASSERT_DOUBLE_EQ(s, k.scale);
    const double top = k.phone ? 0 : 60 * s;  // under the wide bar
    const double W = k.width, H = k.height;
    f.click(landscapeLeftWidth(W) - (12 + 16) * s, top + 22 * s);
    ASSERT_TRUE(ui::isPopupOpen(u, ui::widgetId(f.ui(), "phonemenu")));
    f.frame();
    const Rect card = u.popupRect;
    const PhoneMenuGrid grid = phoneMenuGrid(H / s, false);
    EXPECT_NEAR(card.h, phoneMenuHeight(grid, false) * s, 1e-9);
    EXPECT_NEAR(card.x, (W - card.w) / 2, 1e-9);
    EXPECT_NEAR(card.y + card.h, H - 8 * s, 1e-9);
    // Reports, the third page row.
    const double rowH = grid.rowHeight * s, columnW = (card.w - 16 * s) / grid.columns;
    f.click(card.x + 8 * s + (2 / grid.rowsPerColumn + 0.5) * columnW,
            card.y + (16 + 5) * s + rowH + (2 % grid.rowsPerColumn + 0.5) * rowH);
    EXPECT_EQ(c.page, app::pageReports);
    EXPECT_FALSE(ui::isPopupOpen(u, ui::widgetId(f.ui(), "phonemenu")));
  }
}

}  // namespace
}  // namespace qm::screens
