// The financial reports page (drawn by the screens, its report computed
// here): the range controls, the "To" correction, the summary cards' grid, the
// chart panels' placement, the export buttons' file requests, and the tables
// drawing only the rows in view while the page keeps the height of all.
#include <gtest/gtest.h>

#include <memory>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "budget/sample.h"
#include "budget/support/store_support.h"
#include "exchange/register.h"
#include "screens/register.h"
#include "screens/report_tables.h"
#include "screens/reports.h"
#include "screens/reports_page.h"
#include "ui/layout.h"

namespace qm::screens {

using namespace exchange;
namespace {

using app::Rect;
using budget::testing::d;

class ReportsPage : public ::testing::Test {
 protected:
  void open(int width, int height = 800) {
    f.reset();  // its end puts the hooks back
    f = std::make_unique<app::testing::AppFrames>(app::testing::AppFramesOptions{.width = width, .height = height});
    screens::registerScreens(app::hooks());
    registerExchange(app::hooks());
    app::hooks().drawTopBar = nullptr;  // the page alone, from the window's top edge
    c().page = app::pageReports;
    c().shownYear = 2025;
    c().shownMonth = 11;
  }
  app::AppContext& c() { return f->app(); }
  double ch() { return ui::controlHeight(*c().ui); }
  double pt(double v) { return app::scalePx(c(), v); }
  // The content column's left edge and width.
  double left() { return (double(c().ui->viewWidth) - width()) / 2; }
  double width() {
    return std::min(pt(1180), c().ui->viewWidth - 2 * pt(c().phoneLayout ? 12 : 28));
  }
  double rangeY() { return c().phoneLayout ? pt(14 + 30 + 6) : pt(24 + 36 + 10); }
  // The centres of the range row's buttons.
  double prevX() { return left() + ch() / 2; }
  double nextX() {
    const std::string title = budget::monthName(c().report.from) + " " + std::to_string(c().report.from.year);
    return left() + ch() + pt(4) + app::measureTextWeighted(c(), title, pt(13.5), 600) + pt(8) + pt(4) + ch() / 2;
  }
  double todayX() { return nextX() + ch() / 2 + pt(6) + pt(35); }
  void click(double x, double y) { f->click(x, y); }
  void clickRange(double x) { click(x, rangeY() + ch() / 2); }
  void setRange(const char* from, const char* to) {
    c().report.from = d(from);
    c().report.to = d(to);
  }

  std::unique_ptr<app::testing::AppFrames> f;
};

TEST_F(ReportsPage, FirstVisitShowsTheCalendarsMonthAndTodayJumpsToTodays) {
  open(1280);
  f->frame();
  EXPECT_EQ(budget::toIso(c().report.from), "2025-11-01");
  EXPECT_EQ(budget::toIso(c().report.to), "2025-11-30");
  EXPECT_FALSE(c().report.cache_key.empty());  // computed through the hook
  clickRange(todayX());
  EXPECT_EQ(budget::toIso(c().report.from), budget::toIso(budget::firstOfMonth(c().today)));
  EXPECT_EQ(budget::toIso(c().report.to), budget::toIso(budget::lastOfMonth(c().today)));
}

// Stepping replaces a range of several months by the month next to from's.
TEST_F(ReportsPage, MonthStepsStartFromTheMonthOfFrom) {
  open(1280);
  f->frame();
  const struct {
    bool next;
    const char *from, *to;
  } cases[] = {{true, "2025-04-01", "2025-04-30"}, {false, "2025-02-01", "2025-02-28"}};
  for (const auto& k : cases) {
    setRange("2025-03-15", "2025-06-10");
    f->frame();
    clickRange(k.next ? nextX() : prevX());
    EXPECT_EQ(budget::toIso(c().report.from), k.from);
    EXPECT_EQ(budget::toIso(c().report.to), k.to);
  }
}

TEST_F(ReportsPage, ToBeforeFromBecomesFromInTheSameFrame) {
  for (int w : {1280, 420}) {
    open(w);
    f->frame();
    EXPECT_EQ(c().phoneLayout, w < 640);
    setRange("2025-05-10", "2025-05-02");
    f->frame();
    EXPECT_EQ(budget::toIso(c().report.to), "2025-05-10") << w;
  }
}

TEST_F(ReportsPage, ExportButtonsAskForTheFileNamedAfterFrom) {
  for (int w : {1280, 420}) {
    for (bool pdf : {true, false}) {
      open(w);
      f->frame();
      setRange("2025-03-15", "2025-06-10");
      f->frame();
      double x, y;
      if (!c().phoneLayout) {
        const double xlsxW = app::measureTextWeighted(c(), "Export XLSX", pt(13), 600) + pt(44);
        const double pdfW = app::measureTextWeighted(c(), "Export PDF", pt(13), 600) + pt(44);
        const double right = left() + width();
        x = pdf ? right - xlsxW - pt(8) - pdfW / 2 : right - xlsxW / 2;
        y = rangeY() + ch() / 2;
      } else {
        // Below the range row and the two stacked dates.
        const double datesTop = rangeY() + ch() + pt(8);
        const double secondDate = datesTop + ch() + ui::spacing(*c().ui) + pt(6);
        y = secondDate + ch() + pt(8) + ch() / 2;
        x = pdf ? left() + width() / 4 : left() + width() * 3 / 4;
      }
      click(x, y);
      const app::FileDialogRequest& q = c().fileRequest;
      EXPECT_EQ(q.purpose, pdf ? app::fpReportPdf : app::fpReportXlsx) << w;
      EXPECT_EQ(q.fileName, pdf ? "budget-report-2025-03-15.pdf" : "budget-report-2025-03-15.xlsx") << w;
      EXPECT_EQ(q.extensions, std::vector<std::string>{pdf ? ".pdf" : ".xlsx"}) << w;
      EXPECT_EQ(q.title, "") << w;
      EXPECT_EQ(budget::toIso(c().report.from), "2025-03-15");  // nothing else happened
    }
  }
}

TEST_F(ReportsPage, EightOrNineCardsInTwoThreeOrFiveColumns) {
  open(1280);
  f->frame();
  budget::MonthStats s;
  EXPECT_EQ(screens::summaryCards(c(), s).size(), 8u);
  s.has_current = true;
  s.closing = -3;
  const auto cards = screens::summaryCards(c(), s);
  ASSERT_EQ(cards.size(), 9u);
  EXPECT_EQ(cards[1].caption, "Current Balance");
  EXPECT_EQ(cards[2].caption, "Closing Balance");
  EXPECT_TRUE(cards[2].accent);
  EXPECT_EQ(cards[2].value_colour, app::balanceColor(c(), -3, 0));
  EXPECT_EQ(cards[8].caption, "Disposable Income");

  const struct {
    bool phone;
    double width;
    int columns;
    bool sideBySide;
  } cases[] = {{false, 900, 3, false}, {false, 901, 5, true}, {true, 901, 2, false}, {false, 1180, 5, true}};
  for (const auto& k : cases) {
    c().phoneLayout = k.phone;
    EXPECT_EQ(screens::summaryColumns(c(), pt(k.width)), k.columns) << k.width;
    const auto rects = screens::summaryCardRects(c(), 8, 0, 0, pt(k.width));
    // The last card's row and column: left to right, then down.
    EXPECT_DOUBLE_EQ(rects[7].x, double(7 % k.columns) * (rects[0].w + pt(10))) << k.width;
    EXPECT_DOUBLE_EQ(rects[7].y, double(7 / k.columns) * (pt(k.phone ? 70 : 74) + pt(10))) << k.width;
    EXPECT_DOUBLE_EQ(rects[0].w, (pt(k.width) - (k.columns - 1) * pt(10)) / k.columns) << k.width;
    const screens::ChartPanels p = screens::chartPanels(c(), 0, 0, pt(k.width));
    EXPECT_EQ(p.panels[1].y == p.panels[0].y, k.sideBySide) << k.width;
    EXPECT_EQ(p.panels[2].x, 0) << k.width;
  }
  c().phoneLayout = false;
}

// A content width of exactly 900 stacks the charts; 901 puts two side by side.
TEST_F(ReportsPage, PageWidthDecidesTheGrid) {
  for (const auto& [w, grid] : {std::pair{956, false}, std::pair{957, true}}) {
    open(w);
    f->frame();
    EXPECT_DOUBLE_EQ(width(), pt(grid ? 901 : 900));
    EXPECT_EQ(screens::chartPanels(c(), left(), 0, width()).panels[1].y == 0, grid);
  }
}

TEST(ReportTableRows, RowsInView) {
  const struct {
    double top, visibleTop, visibleBottom;
    std::int64_t n, first, last;
  } cases[] = {
      {100, 0, 500, 1000, 0, 12},        // rows 0..11 meet 100..500 at 36 a row
      {100, 136, 172, 1000, 1, 2},       // exactly row 1
      {100, 137, 173, 1000, 1, 3},       // a pixel of row 2
      {100, 36100, 36500, 1000, 1000, 1000},  // below the last row
      {100, -500, 50, 1000, 0, 0},       // above the first
      {100, 0, 1e300, 1000, 0, 1000},    // everything in view
      {100, -1e300, 1e300, 0, 0, 0},     // no rows
  };
  for (const auto& k : cases) {
    const screens::RowSpan s = screens::rowsInView(k.top, 36, k.n, k.visibleTop, k.visibleBottom);
    EXPECT_EQ(s.first, k.first) << k.visibleTop;
    EXPECT_EQ(s.last, k.last) << k.visibleTop;
  }
}

// A hundred or a hundred thousand rows draw the same picture in the middle
// of the table, while the page scrolls through all of them.
TEST_F(ReportsPage, OnlyTheRowsInViewAreDrawn) {
  open(1280, 820);
  f->frame();
  const auto pageScroll = [&] {
    ui::ScrollState* page = nullptr;
    for (const auto& [id, state] : c().ui->states)
      if (auto* s = dynamic_cast<ui::ScrollState*>(state.get()); s && (!page || s->contentHeight > page->contentHeight))
        page = s;
    return page;
  };
  const auto frameWith = [&](std::size_t rows) {
    app::ReportData& r = c().report;
    budget::Transaction t;
    t.description = "Groceries";
    t.category = "Food";
    t.account = "Checking";
    budget::RegisterRow row;
    row.transaction = std::make_shared<const budget::Transaction>(t);
    row.date = d("2025-11-03");
    row.has_amount = true;
    r.register_rows.assign(rows, row);
    // The report stays as made here: its key is the one of these inputs.
    r.cache_key = reportKey(r.from, r.to, app::selectedAccountFilter(c()).value_or(0), c().store->change_count);
    f->frame();
    pageScroll()->offset = pt(2000);  // the table fills the view
    f->frame();
    EXPECT_DOUBLE_EQ(pageScroll()->offset, pt(2000));
    return std::pair{c().renderer->vertices.size(), pageScroll()->contentHeight};
  };
  const auto [fewVertices, fewHeight] = frameWith(100);
  const auto [manyVertices, manyHeight] = frameWith(100000);
  EXPECT_EQ(manyVertices, fewVertices);
  EXPECT_GT(fewVertices, 2000u);  // rows were drawn
  EXPECT_DOUBLE_EQ(manyHeight - fewHeight, 99900 * pt(36));
}

// The whole page on the demo budget: every section drawn from the computed
// report, in both layouts.
TEST_F(ReportsPage, DrawsTheComputedReport) {
  for (int w : {1280, 900, 420}) {
    open(w);
    budget::fillDemoBudget(*c().store, c().today);
    c().shownYear = c().today.year;
    c().shownMonth = c().today.month;
    f->frames(2);
    EXPECT_GT(c().report.register_rows.size(), 2u) << w;
    EXPECT_FALSE(c().report.recurring_rows.empty()) << w;
    EXPECT_GT(c().renderer->vertices.size(), 1000u) << w;
  }
}

}  // namespace
}  // namespace qm::screens
