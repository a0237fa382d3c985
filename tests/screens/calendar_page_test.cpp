// The calendar page: the pieces of its look as pure rules, and whole frames on
// a headless context with a real store (drag and drop, double clicks, right
// presses, the toolbar's search, the popups).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "budget/recurrence.h"
#include "budget/store.h"
#include "budget/support/store_support.h"
#include "platform/drawn_text.h"
#include "screens/calendar_actions.h"
#include "screens/calendar_data.h"
#include "screens/calendar_dayview.h"
#include "screens/calendar_grid.h"
#include "screens/calendar_menus.h"
#include "screens/calendar_page.h"
#include "screens/calendar_popups.h"
#include "ui/breadcrumbs.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"

namespace qm::screens {
namespace {

using app::ClipMode;
using budget::testing::d;
using budget::testing::monthly;
using budget::testing::oneOff;

// ---- pure rules ------------------------------------------------------------------------

TEST(CalendarChips, SlotsAndTheMoreLine) {
  struct Case {
    double area;  // chip area height, pitch 21 and gap 1
    std::size_t entries, shown, more;
  };
  const Case cases[] = {
      {62, 4, 2, 2},  // room for three chips: two and "+2 more"
      {83, 4, 4, 0},  // room for four: all of them
      {62, 3, 3, 0},
      {10, 1, 0, 1},  // no room at all: only "+1 more"
      {10, 0, 0, 0},
      {-5, 2, 0, 2},  // a cell smaller than its header
  };
  for (const Case& k : cases) {
    const ChipFit fit = chipFit(k.area, 21, 1, k.entries);
    EXPECT_EQ(fit.shown, k.shown) << k.area << " " << k.entries;
    EXPECT_EQ(fit.more, k.more) << k.area << " " << k.entries;
  }
  EXPECT_EQ(moreText(2), "+2 more");
}

TEST(CalendarSummary, SpendingLine) {
  budget::MonthStats s;
  EXPECT_EQ(spendingLine(s).text, "No expenses planned");
  EXPECT_EQ(spendingLine(s).fraction, 0);
  s.has_ratio = true;
  s.expenses = 200;
  s.expenses_to_date = 180;
  s.ratio = 0.9;
  EXPECT_EQ(spendingLine(s).text, "Spent $180.00 of $200.00 planned");
  EXPECT_FALSE(spendingLine(s).danger);  // exactly 90 % stays the accent colour
  s.ratio = 0.9001;
  EXPECT_TRUE(spendingLine(s).danger);
  s.ratio = 1.7;
  EXPECT_EQ(spendingLine(s).fraction, 1);  // never wider than the track
  s.expenses = 2500;
  s.expenses_to_date = 1200;
  EXPECT_EQ(spendingLine(s, true).text, "Spent $1.2k of $2.5k planned");
}

TEST(CalendarPopups, SearchFooterAndHeight) {
  EXPECT_EQ(searchFooter(8, 31), "8 of 31 matches \u00b7 see Search for all");
  EXPECT_EQ(searchFooter(8, 8), "8 matches");
  EXPECT_EQ(searchFooter(1, 1), "1 match");
  EXPECT_EQ(searchFooter(0, 0), "0 matches");
  EXPECT_EQ(searchPopupHeight(0), 88);
  EXPECT_EQ(searchPopupHeight(8), 438);
}

TEST(CalendarPopups, SwitcherSubtitles) {
  EXPECT_EQ(allAccountsSubtitle(0), "0 accounts");
  EXPECT_EQ(allAccountsSubtitle(1), "1 account");
  EXPECT_EQ(allAccountsSubtitle(3), "3 accounts");
  EXPECT_EQ(accountSubtitle("checking", true), "Checking \u00b7 Default");
  EXPECT_EQ(accountSubtitle("savings", false), "Savings");
  EXPECT_EQ(accountSubtitle("", true), "Default");
  EXPECT_EQ(accountSubtitle("", false), "");
  EXPECT_EQ(accountSubtitle("\u00e9pargne", false), "\u00e9pargne");  // only a-z is upper-cased
}

// ---- against a real store ---------------------------------------------------------------

class CalendarPage : public ::testing::Test {
 protected:
  void SetUp() override {
    f.screen = [this](app::AppContext& c) { drawCalendarPage(c, page); };
    c().today = d("2026-03-16");
    c().shownYear = 2026;
    c().shownMonth = 3;
    c().focusDate = d("2026-03-16");
    app::hooks().openEditTransaction = [this](app::AppContext&, const budget::LedgerEntry& e) {
      edited.push_back(e.transaction()->id);
    };
    app::hooks().openNewTransaction = [this](app::AppContext&, int kind, const budget::Date& day) {
      created.push_back({kind, day});
    };
  }
  app::AppContext& c() { return f.app(); }
  std::int64_t add(const budget::Transaction& t) { return budget::addTransaction(*c().store, t).id; }
  const std::vector<budget::TransactionAdjustment>& adjustments() {
    return c().store->data->transaction_adjustments;
  }
  // The month grid of March 2026 in a 1000 x 700 page: 5 rows from Sunday
  // March 1, cells 142 x 110 with 1-pixel lines, below 146 pixels of bands.
  static platform::Point cellAt(int row, int col, double dx = 70, double dy = 60) {
    return {col * 143.0 + dx, 146 + row * 111.0 + dy};
  }
  // The middle of the first chip of a cell.
  static platform::Point chipAt(int row, int col) { return cellAt(row, col, 40, 38); }
  bool popupOpen(const char* name) { return ui::isPopupOpen(f.ui(), ui::widgetId(f.ui(), name)); }
  // The texts one frame of the day view of a day draws.
  std::vector<std::string> dayViewTexts(const char* day) {
    c().view = 2;
    c().focusDate = d(day);
    std::vector<std::string> drawn;
    platform::observeDrawnText([&](std::string_view text) { drawn.emplace_back(text); });
    f.frame();
    platform::observeDrawnText(nullptr);
    return drawn;
  }

  app::testing::AppFrames f;
  app::Rect page{0, 0, 1000, 700};
  std::vector<std::int64_t> edited;
  struct Created {
    int kind;
    budget::Date day;
  };
  std::vector<Created> created;
};

TEST_F(CalendarPage, OpeningSelectsTodayOnce) {
  f.frame();
  EXPECT_TRUE(c().daySelected);
  EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-03-16")));
  app::selectDay(c(), d("2026-03-02"));
  f.frames(2);
  EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-03-02")));
}

TEST_F(CalendarPage, DraggingAChip) {
  const std::int64_t id = add(oneOff("Groceries", -50, "2026-03-16"));  // Monday, row 2
  f.frame();
  const platform::Point chip = chipAt(2, 1);

  // Shorter than the threshold: a click that selects the occurrence.
  f.press(chip.x, chip.y);
  f.frame();
  f.move(chip.x + 4, chip.y + 3);
  f.frame();
  EXPECT_FALSE(c().calendar.dragMoved);
  f.release(chip.x + 4, chip.y + 3);
  f.frame();
  EXPECT_TRUE(c().selection.set);
  EXPECT_EQ(c().selection.transactionId, id);
  EXPECT_TRUE(adjustments().empty());
  EXPECT_FALSE(c().calendar.dragOccurrence.set);

  struct Case {
    const char* name;
    platform::Point drop;
    bool moves;
  };
  const Case cases[] = {
      {"on its own day", cellAt(2, 1, 120, 90), false},
      {"outside the grid", {500, 60}, false},
      {"on another day", cellAt(2, 3), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    app::selectDay(c(), d("2026-03-02"));
    const app::Selection before = c().selection;
    f.frames(10, 0.1);  // the last press is long past: no double click
    f.press(chip.x, chip.y);
    f.frame();
    f.move(chip.x + 20, chip.y + 20);
    f.frame();
    EXPECT_TRUE(c().calendar.dragMoved);
    f.move(k.drop.x, k.drop.y);
    f.frame();
    f.release(k.drop.x, k.drop.y);
    f.frame();
    EXPECT_FALSE(c().calendar.dragOccurrence.set);
    EXPECT_FALSE(c().calendar.dragMoved);
    if (!k.moves) {
      EXPECT_TRUE(adjustments().empty());
      EXPECT_EQ(c().selection, before);  // a release after a real drag never selects
      EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-03-02")));
      continue;
    }
    ASSERT_EQ(adjustments().size(), 1u);
    EXPECT_TRUE(budget::sameDate(adjustments()[0].original_date, d("2026-03-16")));
    EXPECT_TRUE(budget::sameDate(adjustments()[0].new_date, d("2026-03-18")));
    EXPECT_EQ(c().selection, (app::Selection{id, adjustments()[0].id, d("2026-03-18"), true}));
    EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-03-18")));
    EXPECT_EQ(c().toasts.back().text, "Moved to Mar 18, 2026");
  }
}

TEST_F(CalendarPage, DoubleClicksAndRightPresses) {
  const std::int64_t id = add(oneOff("Groceries", -50, "2026-03-16"));
  f.frame();
  const platform::Point chip = chipAt(2, 1);
  f.click(chip.x, chip.y);
  f.press(chip.x, chip.y);
  f.frame();
  ASSERT_EQ(edited.size(), 1u);  // the double click's press edits
  EXPECT_EQ(edited[0], id);
  EXPECT_FALSE(c().calendar.dragOccurrence.set);
  f.release(chip.x, chip.y);
  f.frame();

  // Empty cell space: a double click whose press and release share a frame adds an expense.
  const platform::Point empty = cellAt(1, 4);  // Thursday March 12
  f.click(empty.x, empty.y);
  EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-03-12")));
  f.press(empty.x, empty.y);
  f.release(empty.x, empty.y);
  f.frame();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].kind, 0);
  EXPECT_TRUE(budget::sameDate(created[0].day, d("2026-03-12")));

  f.press(chip.x, chip.y, platform::mbRight);
  f.frame();
  EXPECT_TRUE(popupOpen("ctxtx"));
  EXPECT_EQ(c().calendar.menuOccurrence, (app::Selection{id, 0, d("2026-03-16"), true}));
  EXPECT_EQ(c().selection, c().calendar.menuOccurrence);
  f.release(chip.x, chip.y, platform::mbRight);
  f.frames(2);  // the menu draws its items
  EXPECT_TRUE(popupOpen("ctxtx"));
  f.keyFrame(platform::keyEscape);
  f.frame();

  f.press(empty.x, empty.y, platform::mbRight);
  f.frame();
  EXPECT_TRUE(popupOpen("ctxday"));
  EXPECT_TRUE(budget::sameDate(c().calendar.menuDay, d("2026-03-12")));
  EXPECT_FALSE(c().selection.set);
}

TEST_F(CalendarPage, TheMoreLineTakesLeftClicksARightPressOnItOpensTheDaysMenu) {
  for (int i = 0; i < 5; ++i) add(oneOff("Item " + std::to_string(i), -10, "2026-03-16"));
  f.frame();
  // Monday the 16th shows two chips and "+3 more" below them, centred 80 below the cell's top.
  const platform::Point more = cellAt(2, 1, 70, 80);
  f.press(more.x, more.y, platform::mbRight);
  f.frame();
  EXPECT_TRUE(popupOpen("ctxday"));
  EXPECT_FALSE(popupOpen("ctxtx"));
  EXPECT_TRUE(budget::sameDate(c().calendar.menuDay, d("2026-03-16")));
  f.release(more.x, more.y, platform::mbRight);
  f.frames(2);
  EXPECT_TRUE(popupOpen("ctxday"));
  f.keyFrame(platform::keyEscape);
  f.frame();
  EXPECT_EQ(c().view, 0);

  // A left click on it still opens the day.
  f.frames(10, 0.1);
  f.click(more.x, more.y);
  EXPECT_EQ(c().view, 2);
  EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-03-16")));
}

TEST_F(CalendarPage, DayViewRowsOpenTheirMenusFromTheScrollArea) {
  const std::int64_t id = add(oneOff("Groceries", -50, "2026-03-16"));
  c().view = 2;
  f.frame();
  // Opening balance row at 146 + 24 + 66 + 80 + 38, then the first entry's row.
  const double rowY = 58 * 2 + 24 + 66 + 80 + 38 + 54 + 27;
  f.press(500, rowY, platform::mbRight);
  f.frame();
  EXPECT_TRUE(popupOpen("ctxtx"));
  EXPECT_EQ(c().calendar.menuOccurrence.transactionId, id);
  f.release(500, rowY, platform::mbRight);
  f.frame();
}

// The day view's figure cards: income and expenses carry their sign, but a
// day without any shows "$0.00", as every other zero does (no "−$0.00").
TEST_F(CalendarPage, DayViewFiguresShowZeroWithoutASign) {
  add(oneOff("Salary", 2500, "2026-03-16"));
  add(oneOff("Groceries", -38.12, "2026-03-17"));
  const std::string minus = "\u2212";
  struct Case {
    const char* day;
    std::vector<std::string> shown, notShown;
  } cases[] = {
      {"2026-03-16", {"+$2,500.00", "$0.00"}, {minus + "$0.00"}},
      {"2026-03-17", {minus + "$38.12", "$0.00"}, {"+$0.00"}},
      {"2026-03-18", {"$0.00"}, {minus + "$0.00", "+$0.00"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.day);
    const std::vector<std::string> drawn = dayViewTexts(k.day);
    const auto has = [&](const std::string& text) {
      return std::find(drawn.begin(), drawn.end(), text) != drawn.end();
    };
    for (const std::string& text : k.shown) EXPECT_TRUE(has(text)) << text;
    for (const std::string& text : k.notShown) EXPECT_FALSE(has(text)) << text;
  }
}

// A row's amount is drawn in the colour of money in or out; a zero, also the
// -0.0 an older file may hold for an expense of 0, is neither.
TEST_F(CalendarPage, DayViewRowsDrawAZeroAmountInNeitherColour) {
  const platform::Theme& t = c().ui->theme;
  struct Case {
    const char* day;
    double amount;
    const char* shown;
    int danger, success;  // 1: some glyphs of the row in that colour, 0: none
  } cases[] = {
      {"2026-03-16", -0.0, "+$0.00", 0, 0},
      {"2026-03-17", 0.0, "+$0.00", 0, 0},
      {"2026-03-18", -4.5, "\u2212$4.50", 1, 0},
      {"2026-03-19", 4.5, "+$4.50", 0, 1},
  };
  for (const Case& k : cases) add(oneOff("Sample", k.amount, k.day));
  // The first entry's row, below the opening balance's.
  const app::Rect row{0, 58 * 2 + 24 + 66 + 80 + 38 + 54, 1000, 54};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.day);
    const std::vector<std::string> drawn = dayViewTexts(k.day);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), k.shown), drawn.end()) << k.shown;
    EXPECT_EQ(app::testing::glyphsIn(c(), t.danger, row).count > 0, k.danger == 1);
    EXPECT_EQ(app::testing::glyphsIn(c(), t.success, row).count > 0, k.success == 1);
  }
}

TEST_F(CalendarPage, ToolbarSearchOpensItsResults) {
  add(monthly("Rent", -900, "2026-01-05"));
  add(oneOff("Groceries", -50, "2026-03-16"));
  f.frame();
  f.keyFrame(platform::keyF, platform::modCtrl);
  f.type("   ");
  f.frame();
  EXPECT_FALSE(popupOpen("searchpop"));  // blanks never open it
  f.type("rent");
  f.frame();
  EXPECT_EQ(c().calendar.toolbarSearchText, "   rent");
  EXPECT_TRUE(popupOpen("searchpop"));
  const auto look = chipLook(c(), budget::buildDay(*c().store->data, d("2026-03-05"), 0, c().today).entries[0]);
  EXPECT_TRUE(look.matching);
  f.frame();
  // A tap shorter than a frame: the toolkit spends it on closing the results,
  // the field still empties the search.
  f.send(app::testing::keyEvent(platform::evKeyDown, platform::keyEscape));
  f.send(app::testing::keyEvent(platform::evKeyUp, platform::keyEscape));
  f.frame();
  EXPECT_FALSE(popupOpen("searchpop"));
  EXPECT_EQ(c().calendar.toolbarSearchText, "");
}

TEST_F(CalendarPage, SearchPopupWindow) {
  add(monthly("Rent", -900, "2024-01-05"));
  c().calendar.toolbarSearchText = "R";  // one character: every occurrence of the window
  const budget::SearchQuery q = popupQuery(c());
  EXPECT_TRUE(budget::sameDate(q.from, d("2025-03-01")));
  EXPECT_TRUE(budget::sameDate(q.to, d("2027-04-01")));
  const auto hits = popupHits(c());
  ASSERT_EQ(hits->size(), 25u);  // Rent of March 2025 to March 2027; February 2025 lies outside
  EXPECT_TRUE(budget::sameDate((*hits)[0].date(), d("2026-03-05")));  // nearest today first
  EXPECT_EQ(searchFooter(std::min<std::size_t>(hits->size(), 8), hits->size()),
            "8 of 25 matches \u00b7 see Search for all");
  // Kept until the text, the month or the data change.
  EXPECT_EQ(popupHits(c()), hits);
  add(oneOff("Rental car", -60, "2026-03-20"));
  EXPECT_EQ(popupHits(c())->size(), 26u);
  c().shownMonth = 4;
  EXPECT_TRUE(budget::sameDate(popupQuery(c()).from, d("2025-04-01")));
  EXPECT_EQ(popupHits(c())->size(), 26u);  // April 2025 to April 2027, and the car
}

TEST_F(CalendarPage, ChipLooks) {
  add(monthly("Rent", -900, "2026-01-05"));
  const std::int64_t paid = add(oneOff("Power", -80, "2026-03-05"));
  f.frame();
  auto entryOf = [&](std::int64_t id) {
    const budget::DayEntry day = budget::buildDay(*c().store->data, d("2026-03-05"), 0, c().today);
    for (const auto& e : day.entries)
      if (e.transaction()->id == id) return budget::keepEntry(day, e);
    return budget::KeptEntry{};
  };
  budget::setOccurrencePaid(*c().store, paid, d("2026-03-05"), true, 0);
  const budget::KeptEntry power = entryOf(paid);
  EXPECT_DOUBLE_EQ(chipLook(c(), power).opacity, 0.55);
  c().calendar.txClipboard = {power, ClipMode::cut, d("2026-03-05")};
  EXPECT_TRUE(chipLook(c(), power).cut);
  EXPECT_DOUBLE_EQ(chipLook(c(), power).opacity, 0.275);
  c().calendar.toolbarSearchText = " RENT ";
  EXPECT_NEAR(chipLook(c(), power).opacity, 0.0825, 1e-12);
  c().calendar.txClipboard.mode = ClipMode::copied;
  EXPECT_FALSE(chipLook(c(), power).cut);
  EXPECT_NEAR(chipLook(c(), power).opacity, 0.165, 1e-12);
  EXPECT_EQ(chipTooltip(power), "Power\nAmount: -$80.00 (Paid)\nAccount: Checking");
}

TEST_F(CalendarPage, MonthPickerRemembersItsYear) {
  const app::Rect anchor{100, 100, 50, 30};
  f.screen = [&](app::AppContext& a) { drawMonthPicker(a, anchor); };
  const ui::Id id = ui::widgetId(f.ui(), "monthpicker");
  ui::openPopup(f.ui(), id, anchor);
  f.frame();
  EXPECT_EQ(ui::popupState(f.ui(), id)->value, 2026);
  f.click(354, 162);  // next year
  EXPECT_EQ(ui::popupState(f.ui(), id)->value, 2027);
  f.keyFrame(platform::keyEscape);
  f.frame();
  EXPECT_FALSE(popupOpen("monthpicker"));
  ui::openPopup(f.ui(), id, anchor);
  f.frame();
  EXPECT_EQ(ui::popupState(f.ui(), id)->value, 2027);
  f.click(206, 239);  // June
  EXPECT_EQ(c().shownYear, 2027);
  EXPECT_EQ(c().shownMonth, 6);
  EXPECT_FALSE(popupOpen("monthpicker"));
}

TEST_F(CalendarPage, AccountSwitcherSetsTheFilter) {
  const auto savings = budget::createAccount(*c().store, "Holiday fund", "savings");
  ASSERT_TRUE(savings.ok);
  const std::size_t accounts = c().store->data->accounts.size();
  const app::Rect anchor{100, 100, 50, 30};
  f.screen = [&](app::AppContext& a) { drawAccountPopup(a, anchor); };
  ui::openPopup(f.ui(), ui::widgetId(f.ui(), "accountpop"), anchor);
  f.frame();
  // Rows below the caption: "All accounts", then the accounts in display order.
  std::int64_t row = -1;
  const auto order = budget::accountBalances(*c().store->data, c().today);
  for (std::size_t i = 0; i < accounts; ++i)
    if (order.at(i).account.id == savings.id) row = std::int64_t(i) + 1;
  ASSERT_GE(row, 1);
  f.click(200, 136 + 30 + 46.0 * double(row) + 23);
  EXPECT_EQ(app::selectedAccountFilter(c()), savings.id);
  EXPECT_FALSE(popupOpen("accountpop"));
  ui::openPopup(f.ui(), ui::widgetId(f.ui(), "accountpop"), anchor);
  f.frame();
  f.click(200, 136 + 30 + 23);
  EXPECT_FALSE(app::selectedAccountFilter(c()));
}

TEST(CalendarDayView, SublinesAndEmptyText) {
  auto t = std::make_shared<budget::Transaction>(monthly("Rent", -900, "2026-01-05"));
  t->category = "Housing";
  // The line as a day shows it, from the transaction as it now stands.
  const auto line = [&t] {
    const budget::ShownTransaction shown = budget::shownTransaction(*t, {});
    budget::LedgerEntry e;
    e.setTransaction(&shown);
    return dayRowSubline(e);
  };
  EXPECT_EQ(line(), "Housing \u00b7 " + budget::describeRecurrence("nth_1_months"));
  t->is_recurring = false;
  t->category.clear();
  EXPECT_EQ(line(), "Uncategorized");
  t->transfer_to_account = "Savings";
  EXPECT_EQ(line(), "Transfer \u00b7 Checking \u2192 Savings");
  t->is_adjustment = true;
  EXPECT_EQ(line(), "Adjustment");
}

// ---- the menus' items ---------------------------------------------------------------

// Right presses a spot, lets the menu measure itself, then clicks the item of
// that label. items lists the menu's rows as drawn ("-" a separator); the
// toolkit's breadcrumb proves which item the click reached.
void chooseFromMenu(app::testing::AppFrames& f, platform::Point at, const std::vector<std::string>& items,
                    const std::string& label) {
  f.frames(10, 0.1);  // no double click with an earlier press
  f.app().toasts.clear();  // they lie above menus and would take the click
  f.press(at.x, at.y, platform::mbRight);
  f.frame();
  f.release(at.x, at.y, platform::mbRight);
  f.frames(2);
  const ui::UiContext& u = f.ui();
  const double s = u.pixelScale, row = ui::rowHeight(u) + 2 * s;
  double y = u.popupRect.y + 4 * s;
  for (const std::string& item : items) {
    if (item == label) break;
    y += item == "-" ? 8 * s : row + s;
  }
  const std::int64_t crumbs = ui::breadcrumbCount();
  f.click(u.popupRect.x + u.popupRect.w / 2, y + row / 2);
  const auto& trail = ui::breadcrumbs();
  const std::size_t added = std::size_t(ui::breadcrumbCount() - crumbs);
  ASSERT_TRUE(added >= 1 && added <= trail.size()) << label << " " << u.popupRect.y << "+" << u.popupRect.h;
  EXPECT_EQ(trail[trail.size() - added], "Menu: " + label);  // what the item opens may add its own
}

TEST_F(CalendarPage, EveryItemOfTheOccurrenceMenuActs) {
  std::vector<std::string> called;
  app::hooks().openAdjustForm = [&](app::AppContext&, const app::Selection&) { called.push_back("adjust"); };
  app::hooks().openMoveForm = [&](app::AppContext&, const app::Selection&) { called.push_back("move"); };
  app::hooks().openBalanceForm = [&](app::AppContext&, const budget::Date& day) {
    called.push_back("balance " + budget::shortDateText(day));
  };
  const std::int64_t id = add(oneOff("Groceries", -50, "2026-03-16"));
  budget::setBalanceOn(*c().store, d("2026-03-16"), 900, 0);
  const platform::Point chip = chipAt(2, 1);
  auto items = [&] {
    std::vector<std::string> v = {"Groceries", "summary", "-", "Edit transaction", "Adjust amount\u2026",
                                  "Mark as Paid", "Move to date\u2026", "Duplicate", "-", "Cut", "Copy"};
    if (c().calendar.txClipboard.mode != ClipMode::none) v.push_back("Paste");
    for (const char* k : {"-", "Add transaction here", "Set running balance\u2026", "Remove balance adjustment",
                          "-", "Delete transaction"})
      v.push_back(k);
    return v;
  };
  auto count = [&] { return c().store->data->transactions.size(); };
  f.frame();

  chooseFromMenu(f, chip, items(), "Edit transaction");
  EXPECT_EQ(edited, std::vector<std::int64_t>{id});
  chooseFromMenu(f, chip, items(), "Adjust amount\u2026");
  chooseFromMenu(f, chip, items(), "Move to date\u2026");
  chooseFromMenu(f, chip, items(), "Set running balance\u2026");
  EXPECT_EQ(called, (std::vector<std::string>{"adjust", "move", "balance Mar 16, 2026"}));
  chooseFromMenu(f, chip, items(), "Add transaction here");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(budget::sameDate(created[0].day, d("2026-03-16")));

  chooseFromMenu(f, chip, items(), "Mark as Paid");
  ASSERT_EQ(adjustments().size(), 1u);
  EXPECT_TRUE(adjustments()[0].is_paid);

  chooseFromMenu(f, chip, items(), "Copy");
  EXPECT_EQ(c().calendar.txClipboard.mode, ClipMode::copied);
  const std::size_t before = count();
  chooseFromMenu(f, chip, items(), "Paste");
  EXPECT_EQ(count(), before + 1);
  chooseFromMenu(f, chip, items(), "Duplicate");
  EXPECT_EQ(count(), before + 2);
  EXPECT_EQ(c().toasts.back().text, "Transaction duplicated");

  chooseFromMenu(f, chip, items(), "Remove balance adjustment");
  EXPECT_TRUE(c().store->data->running_total_adjustments.empty());
  EXPECT_EQ(c().toasts.back().text, "Balance adjustment removed");

  std::vector<std::string> last = items();
  std::erase(last, "Remove balance adjustment");
  chooseFromMenu(f, chip, last, "Delete transaction");
  EXPECT_TRUE(c().confirm.window && c().confirm.window->open);
  EXPECT_FALSE(c().confirm.actionId.empty());
}

TEST_F(CalendarPage, EveryItemOfTheDayMenuActs) {
  std::vector<std::string> called;
  app::hooks().openBalanceForm = [&](app::AppContext&, const budget::Date& day) {
    called.push_back(budget::shortDateText(day));
  };
  f.frame();
  const platform::Point empty = cellAt(1, 4, 70, 100);  // Thursday March 12, below its chips
  const std::vector<std::string> plain = {"date", "balance", "-", "Add transaction", "Add income", "Add transfer",
                                          "-", "Open day view", "-", "Set running balance\u2026"};
  for (const char* item : {"Add transaction", "Add income", "Add transfer"}) chooseFromMenu(f, empty, plain, item);
  ASSERT_EQ(created.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(created[std::size_t(k)].kind, k);
    EXPECT_TRUE(budget::sameDate(created[std::size_t(k)].day, d("2026-03-12")));
  }
  chooseFromMenu(f, empty, plain, "Set running balance\u2026");
  EXPECT_EQ(called, std::vector<std::string>{"Mar 12, 2026"});

  // With an anchor on the day and a transaction on the clipboard.
  budget::setBalanceOn(*c().store, d("2026-03-12"), 250, 0);
  const std::int64_t id = add(oneOff("Groceries", -50, "2026-03-16"));
  copySelectedTransaction(c(), app::Selection{id, 0, d("2026-03-16"), true});
  const std::vector<std::string> full = {"date", "balance", "-", "Add transaction", "Add income", "Add transfer",
                                         "Paste", "-", "Open day view", "-", "Set running balance\u2026",
                                         "Remove balance adjustment"};
  chooseFromMenu(f, empty, full, "Remove balance adjustment");
  EXPECT_TRUE(c().store->data->running_total_adjustments.empty());
  std::vector<std::string> unanchored = full;
  unanchored.pop_back();
  const std::size_t before = c().store->data->transactions.size();
  chooseFromMenu(f, empty, unanchored, "Paste");
  EXPECT_EQ(c().store->data->transactions.size(), before + 1);
  EXPECT_TRUE(budget::sameDate(c().store->data->transactions.back().start_date, d("2026-03-12")));
  chooseFromMenu(f, empty, unanchored, "Open day view");
  EXPECT_EQ(c().view, 2);
  EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-03-12")));
}

// At 150 % the page is too narrow for the wide calendar: the compact one.
// With the day beside the grid there is no day view to open, so the day's
// menu does not offer one; with the day under the grid it does, and opens it.
TEST_F(CalendarPage, TheDayMenuOffersTheDayViewOnlyWhereTheLayoutHasOne) {
  app::hooks().openBalanceForm = [](app::AppContext&, const budget::Date&) {};
  c().settings.uiScale = 1.5;
  std::vector<std::string> drawn;
  platform::observeDrawnText([&](std::string_view text) { drawn.emplace_back(text); });
  f.frames(2);
  // Two panes: the grid's left pane is 550 wide, its rows start 210 down.
  const platform::Point besideGrid{4 * 550.0 / 7 + 20, 210 + 98 + 40};
  const std::vector<std::string> twoPanes = {"date", "balance", "-", "Add transaction", "Add income",
                                             "Add transfer", "-", "Set running balance\u2026"};
  chooseFromMenu(f, besideGrid, twoPanes, "Set running balance\u2026");
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "Open day view"), 0);
  EXPECT_GT(std::count(drawn.begin(), drawn.end(), "Add transfer"), 0);
  EXPECT_EQ(c().view, 0);
  // Nor do D or Enter on the selected day choose a view that would only be
  // drawn as the month: the week stays.
  c().view = 1;
  ASSERT_TRUE(c().daySelected);
  for (const platform::Key key : {platform::keyD, platform::keyEnter}) {
    f.keyFrame(key);
    EXPECT_EQ(c().view, 1) << int(key);
  }
  c().view = 0;

  // The day under the grid, as on a phone held upright.
  page = app::Rect{0, 0, 600, 700};
  drawn.clear();
  f.frames(2);
  ASSERT_GT(std::count(drawn.begin(), drawn.end(), "Day"), 0) << "the view switch offers the day view";
  const double s = 1.5;
  const platform::Point underHeader{3 * 600.0 / 7 + 20, (52 + 46 + 42 + 1 + 26 + 30) * s};
  const std::vector<std::string> portrait = {"date", "balance", "-", "Add transaction", "Add income",
                                             "Add transfer", "-", "Open day view", "-", "Set running balance\u2026"};
  chooseFromMenu(f, underHeader, portrait, "Open day view");
  platform::observeDrawnText(nullptr);
  EXPECT_EQ(c().view, 2);
}

}  // namespace
}  // namespace qm::screens
