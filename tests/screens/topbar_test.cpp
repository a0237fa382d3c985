// The top bar, its menus and the balance panel: the sync chip, the tab-fit
// limit, the phone menu's grid, the panel's month, chart and figures, and
// whole frames of both bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "app/support/drawn_texts.h"
#include "budget/money.h"
#include "budget/store.h"
#include "budget/support/store_support.h"
#include "screens/calendar_data.h"
#include "screens/topbar.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/tooltip.h"
#include "ui/support/widget_input.h"

namespace qm::screens {
namespace {

using app::Rect;
using budget::testing::d;
using ui::testing::sameColour;
using budget::testing::monthly;
using budget::testing::oneOff;

class TopBar : public ::testing::Test {
 protected:
  void SetUp() override { open(1280, 820); }
  // A fresh window of that size with the bar drawn over an empty page.
  void open(int width, int height) {
    frames.reset();
    frames = std::make_unique<app::testing::AppFrames>(app::testing::AppFramesOptions{width, height});
    app::hooks().drawTopBar = drawTopBar;
    c().today = d("2026-03-16");
    c().shownYear = 2026;
    c().shownMonth = 3;
  }
  app::testing::AppFrames& f() { return *frames; }
  app::AppContext& c() { return f().app(); }
  const platform::Theme& theme() { return c().ui->theme; }
  bool popupOpen(const char* name) { return ui::isPopupOpen(f().ui(), ui::widgetId(f().ui(), name)); }
  // Today's balance of all accounts.
  void balance(double amount) {
    budget::setBalanceOn(*c().store, d("2026-03-01"), amount, 0);
  }
  int glyphs(platform::Color colour, const Rect& area) { return app::testing::glyphsIn(c(), colour, area).count; }
  // The balance chip of the 1280-wide bar while the balance is $0.00.
  Rect balanceChip() {
    const std::string text = "Balance: " + budget::formatMoney(0);
    const double balanceW = app::measureMono(c(), text, 13, true) + 20;
    const double syncW = app::measureTextWeighted(c(), "On this device", 11.5, 500) + 30;
    const double right = 1280 - 16 - 48 - 12;
    return Rect{right - syncW - 12 - balanceW, 15, balanceW, 30};
  }
  std::unique_ptr<app::testing::AppFrames> frames;
};

TEST_F(TopBar, SyncChipForEveryState) {
  struct Case {
    std::uint8_t state;
    bool pending;
    const char* text;
    const char* icon;
    platform::Color colour;
  };
  const platform::Theme& t = theme();
  const Case cases[] = {
      {0, false, "On this device", "cloud_off", t.textMuted},
      {1, false, "Synced", "sync_done", t.textMuted},
      {1, true, "Changes to sync", "cloud", t.warning},
      {2, false, "Syncing\u2026", "sync", t.link},
      {3, false, "Offline", "cloud_off", t.textMuted},
      {4, false, "Sync problem", "warning", t.danger},
      {5, false, "Verify your email", "warning", t.warning},
      {9, false, "Sync problem", "warning", t.danger},
  };
  for (const Case& k : cases) {
    c().syncState = k.state;
    c().syncPending = k.pending;
    const SyncChip chip = syncChipContent(c());
    EXPECT_EQ(chip.text, k.text) << int(k.state);
    EXPECT_EQ(chip.icon, k.icon) << int(k.state);
    EXPECT_TRUE(sameColour(chip.color, k.colour)) << int(k.state);
  }
}

TEST(TopBarRules, TabsFitUpToTheLimit) {
  // Room: (W - 16) - (24 + 150 + 100 + 48) - 10 = W - 348; tabs from 200 take 4 x (80 + 2) = 328.
  const std::vector<double> tabs = {80, 80, 80, 80};
  EXPECT_TRUE(tabsFit(200, tabs, 876, 150, 100));
  EXPECT_FALSE(tabsFit(200, tabs, 875.99, 150, 100));
  EXPECT_TRUE(tabsFit(200, {}, 548, 150, 100));
}

TEST(TopBarRules, PhoneMenuColumns) {
  struct Case {
    double height;
    bool signedIn;
    int columns;
    double rowHeight;
  };
  const Case cases[] = {
      {700, false, 1, 46}, {416, false, 1, 46}, {415.9, false, 2, 42}, {400, false, 2, 42},
      {370, true, 1, 46},  {369, true, 2, 42},  {700, true, 1, 46},
  };
  for (const Case& k : cases) {
    const PhoneMenuGrid g = phoneMenuGrid(k.height, k.signedIn);
    EXPECT_EQ(g.columns, k.columns) << k.height << " " << k.signedIn;
    EXPECT_EQ(g.rowsPerColumn, k.columns == 1 ? 5 : 3) << k.height;
    EXPECT_EQ(g.rowHeight, k.rowHeight) << k.height;
  }
  EXPECT_EQ(phoneMenuHeight(phoneMenuGrid(700, false), false), 18 + 8 * 46 + 14);
  EXPECT_EQ(phoneMenuHeight(phoneMenuGrid(300, true), true), 18 + 5 * 42 + 14);
}

TEST(TopBarRules, PanelMonthAndChart) {
  EXPECT_TRUE(budget::sameDate(balancePanelMonth(2026, 3, 2), d("2026-05-01")));
  EXPECT_TRUE(budget::sameDate(balancePanelMonth(2026, 3, -3), d("2025-12-01")));
  const Rect box{10, 20, 216, 110};
  // A flat series lies on the padded box's bottom (hi becomes lo + 1).
  ChartShape flat = balanceChart({50, 50, 50}, box, 8);
  ASSERT_EQ(flat.points.size(), 3u);
  for (const auto& p : flat.points) EXPECT_DOUBLE_EQ(p.y, 20 + 110 - 8);
  EXPECT_DOUBLE_EQ(flat.points[0].x, 18);
  EXPECT_DOUBLE_EQ(flat.points[1].x, 118);
  EXPECT_DOUBLE_EQ(flat.points[2].x, 218);
  EXPECT_FALSE(flat.zeroLine);
  // Crossing zero: the line at zero's height; touching zero from either side: none.
  const ChartShape cross = balanceChart({-100, 300}, box, 8);
  EXPECT_TRUE(cross.zeroLine);
  EXPECT_DOUBLE_EQ(cross.zeroY, 20 + 110 - 8 - 94 * 100.0 / 400);
  EXPECT_DOUBLE_EQ(cross.points[0].y, 122);
  EXPECT_DOUBLE_EQ(cross.points[1].y, 28);
  EXPECT_FALSE(balanceChart({0, 300}, box, 8).zeroLine);
  EXPECT_FALSE(balanceChart({-300, 0}, box, 8).zeroLine);
  EXPECT_TRUE(balanceChart({7}, box, 8).points.empty());
}

TEST_F(TopBar, PanelFiguresAreTheLedgersOwn) {
  auto& s = *c().store;
  const std::int64_t savings = budget::createAccount(s, "Savings", "savings").id;
  budget::addTransaction(s, monthly("Rent", -900, "2026-01-05"));
  budget::Transaction transfer = oneOff("To savings", 250, "2026-03-20");
  transfer.transfer_to_account = "Savings";
  budget::addTransaction(s, transfer);
  budget::setBalanceOn(s, d("2026-03-10"), 4000, 0);
  for (std::int64_t filter : {std::int64_t(0), savings}) {
    s.data->user.selected_account_id = filter;
    s.change_count += 1;
    const PanelFigures p = panelFigures(c(), d("2026-03-01"));
    const auto series = budget::balanceSeries(*s.data, d("2026-03-01"), d("2026-03-31"), filter, c().today);
    const auto stats = budget::monthStats(*s.data, d("2026-03-01"), d("2026-03-31"), filter, c().today);
    ASSERT_EQ(p.series.size(), series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
      EXPECT_TRUE(budget::sameDate(p.series[i].date, series[i].date));
      EXPECT_EQ(p.series[i].balance, series[i].balance) << filter << " " << i;
    }
    EXPECT_EQ(p.stats.opening, stats.opening);
    EXPECT_EQ(p.stats.closing, stats.closing);
    EXPECT_EQ(p.stats.minimum, stats.minimum);
    EXPECT_EQ(p.stats.maximum, stats.maximum);
    EXPECT_EQ(p.stats.average, stats.average);
    EXPECT_EQ(p.stats.income, stats.income);
    EXPECT_EQ(p.stats.expenses, stats.expenses);
    EXPECT_EQ(p.stats.has_current, stats.has_current);
  }
  // Kept: the same month view until something it depends on changes.
  const auto first = panelMonthView(c(), 2026, 3);
  EXPECT_EQ(panelMonthView(c(), 2026, 3), first);
  budget::addTransaction(s, oneOff("Gift", 20, "2026-03-11"));
  EXPECT_NE(panelMonthView(c(), 2026, 3), first);
}

// ---- whole frames -------------------------------------------------------------------------

TEST_F(TopBar, WideTabs) {
  f().frame();
  // The tabs start after the wider of the name and the tagline under it.
  const double brand = std::max(app::measureTextWeighted(c(), "Quillmere", 15, 700),
                                app::measureTextWeighted(c(), "Plan \u00b7 Track \u00b7 Forecast", 10, 400));
  const double start = 58 + brand + 18;
  const double calendarW = app::measureTextWeighted(c(), "Calendar", 13.5, 600) + 26;
  const double searchW = app::measureTextWeighted(c(), "Search", 13.5, 600) + 26;
  f().click(start + calendarW + 2 + searchW / 2, 30);
  EXPECT_EQ(c().page, app::pageSearch);
  EXPECT_EQ(c().returnPage, app::pageCalendar);
  // The brand leads back.
  f().click(40, 30);
  EXPECT_EQ(c().page, app::pageCalendar);
}

TEST_F(TopBar, TheMenuButtonWhenTheTabsDoNotFit) {
  open(720, 700);
  f().frame();
  // The "Menu" button ends 12 left of the avatar, which ends 16 from the edge.
  f().click(720 - 16 - 48 - 12 - 10, 30);
  ASSERT_TRUE(popupOpen("navmenu"));
  f().frame();
  // The menu hangs right-aligned under the button: rows of 36 from 6 below its top.
  f().click(720 - 16 - 48 - 12 - 100, 46 + 6 + 6 + 2 * 36 + 18);
  EXPECT_EQ(c().page, app::pageReports);
  EXPECT_FALSE(popupOpen("navmenu"));
}

// Every menu that leads to the settings page names it as its title does,
// signed in or not: the avatar's menu, the menu that stands in for the tabs
// and the phone's.
TEST_F(TopBar, EveryMenuNamesTheSettingsPageAsItsTitle) {
  struct Case {
    const char* menu;
    int width, height;
    double x, y;  // the button that opens it
  };
  const double phoneMenuW = 10 + 24 + 8 + app::measureTextWeighted(c(), "Menu", 14, 500) + 8 + 16 + 10;
  const Case cases[] = {
      {"avatar", 1280, 820, 1280 - 16 - 24, 30},
      {"compact", 720, 700, 720 - 16 - 48 - 12 - 10, 30},
      {"phone", 500, 700, 500 - 14 - phoneMenuW / 2, 22},
  };
  for (const Case& k : cases) {
    for (const bool signedIn : {false, true}) {
      SCOPED_TRACE(std::string(k.menu) + (signedIn ? ", signed in" : ""));
      open(k.width, k.height);
      if (signedIn) c().session = app::Session{"ann@example.com", "tok-ann", 1, "Ann Lee", 1};
      f().frame();
      app::testing::DrawnTexts drawn;
      f().click(k.x, k.y);
      f().frame();
      EXPECT_FALSE(drawn.has("Account"));
      EXPECT_FALSE(drawn.has("Account Settings"));
      const auto entry = drawn.where("Settings");
      ASSERT_TRUE(entry);
      f().click(entry->x, entry->y);
      EXPECT_EQ(c().page, app::pageAccount);
    }
  }
}

TEST_F(TopBar, BalanceColoursOfBothBars) {
  struct Case {
    double amount;
    platform::Color wide, phone;
  };
  const platform::Theme t = theme();  // each case opens a new window
  // -0.003 rounds to no cents: warning on the wide bar (threshold 2000), text on the phone.
  const Case cases[] = {{1500, t.warning, t.text}, {-0.003, t.warning, t.text}, {-5, t.danger, t.danger}};
  for (const Case& k : cases) {
    open(1280, 820);
    balance(k.amount);
    f().frame();
    EXPECT_GT(glyphs(k.wide, Rect{640, 0, 640, 60}), 8) << k.amount;
    open(500, 700);
    balance(k.amount);
    f().frame();
    EXPECT_GT(glyphs(k.phone, Rect{0, 0, 250, 44}), 4) << k.amount;
  }
}

TEST_F(TopBar, PhoneMenuInTwoColumnsOnALowWindow) {
  open(500, 400);
  f().frame();
  const double menuW = 10 + 24 + 8 + app::measureTextWeighted(c(), "Menu", 14, 500) + 8 + 16 + 10;
  f().click(500 - 14 - menuW / 2, 22);
  ASSERT_TRUE(popupOpen("phonemenu"));
  f().frame();
  // 400 high, nobody signed in: two columns of 42; the sheet is 284 high at the bottom.
  // Help is the second column's first row: x from 8 + 8 + 234, y from 108 + 16 + 42 + 5.
  f().click(300, 108 + 16 + 42 + 5 + 21);
  EXPECT_EQ(c().page, app::pageHelp);
  EXPECT_FALSE(popupOpen("phonemenu"));
}

TEST_F(TopBar, BalancePanelKeepsItsMonth) {
  f().frame();
  const Rect chip = balanceChip();
  f().click(chip.x + chip.w / 2, 30);
  ASSERT_TRUE(popupOpen("balancepanel"));
  f().frame();
  const double cardRight = chip.x + chip.w;
  for (int i = 0; i < 2; ++i) f().click(cardRight - 14 - 14, 45 + 6 + 10 + 14);
  ASSERT_TRUE(popupOpen("balancepanel"));
  f().keyFrame(platform::keyEscape);
  EXPECT_FALSE(popupOpen("balancepanel"));
  f().click(chip.x + chip.w / 2, 30);
  ASSERT_TRUE(popupOpen("balancepanel"));
  const auto state = ui::popupState(f().ui(), ui::widgetId(f().ui(), "balancepanel"));
  EXPECT_EQ(state->value, 2);  // May 2026
  EXPECT_TRUE(budget::sameDate(balancePanelMonth(c().shownYear, c().shownMonth, std::int64_t(state->value)),
                               d("2026-05-01")));
}

// Resting on the chip after opening its panel: the chip's tooltip keeps off
// the panel (it lay over the next-month arrow), and the arrow takes the click.
TEST_F(TopBar, ChipTooltipKeepsOffItsPanel) {
  f().frame();
  const Rect chip = balanceChip();
  struct Case {
    double y;
    bool shown;  // above the pointer, where the bar has room for it
  } cases[] = {{20, false}, {30, true}, {44, true}};
  for (const auto& [y, shown] : cases) {
    SCOPED_TRACE(y);
    const double x = chip.x + chip.w - 4;  // near its right end, above the arrow
    f().click(x, y);
    ASSERT_TRUE(popupOpen("balancepanel"));
    f().frames(60);  // a second at rest: long past the tooltip's delay
    const Rect panel = f().ui().popupRect;
    const Rect next{panel.x + panel.w - 14 - 28, panel.y + 10, 28, 28};
    bool tooltip = false;
    for (const ui::testing::Quad& q : ui::testing::quads(*c().renderer)) {
      if (q.layer != ui::kTooltipLayer) continue;
      tooltip = true;
      EXPECT_TRUE(q.x1 <= panel.x || q.x0 >= panel.x + panel.w || q.y1 <= panel.y || q.y0 >= panel.y + panel.h)
          << "tooltip quad at " << q.x0 << "," << q.y0 << " - " << q.x1 << "," << q.y1;
    }
    EXPECT_EQ(tooltip, shown);
    const auto state = ui::popupState(f().ui(), ui::widgetId(f().ui(), "balancepanel"));
    const double before = state->value;
    f().click(next.x + next.w / 2, next.y + next.h / 2);
    EXPECT_EQ(state->value, before + 1);
    f().keyFrame(platform::keyEscape);
  }
}

}  // namespace
}  // namespace qm::screens
