// The report's charts: the axis step and bounds, positions, date labels and
// tooltip texts as tables; drawing on a headless context with values that
// are not finite; the hover's tooltip request.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/hooks.h"
#include "app/support/app_frames.h"
#include "budget/support/store_support.h"
#include "screens/report_charts.h"
#include "ui/support/widget_input.h"

namespace qm::screens {
namespace {

using app::Rect;
using budget::testing::d;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// ---- geometry -----------------------------------------------------------------------

TEST(ReportChartAxis, StepIsOneTwoOrFiveTimesAPowerOfTen) {
  const struct {
    double span, step;
  } cases[] = {
      {1000, 200}, {1, 0.2}, {130, 20},  // the worked examples
      {0, 1},      {-5, 1},  {kNaN, 1},  // nothing to divide
      {4, 1},      {5.99, 1},            // r just below 1.5
      {6, 2},      {13.99, 2},           // r from 1.5 to below 3.5
      {14, 5},     {29.99, 5},           // r from 3.5 to below 7.5
      {30, 10},    {4000, 1000},         // r from 7.5: the next power
      {0.004, 0.001},
  };
  for (const auto& k : cases) EXPECT_DOUBLE_EQ(niceAxisStep(k.span), k.step) << k.span;
}

TEST(ReportChartAxis, BoundsRoundOutwardToTheStep) {
  const Rect plot{10, 20, 300, 200};
  const struct {
    double lo, hi;
    double wantLo, wantHi, step;
    std::int64_t intervals;
    double scale;
  } cases[] = {
      {0, 1, 0, 1, 0.2, 5, 200},                   // six lines from 0 to 1
      {0, 1000, 0, 1000, 200, 5, 0.2},             //
      {-130, 870, -200, 1000, 200, 6, 200.0 / 1200},  // lo floors, hi ceils
      {0, 130, 0, 140, 20, 7, 200.0 / 140},        //
      {5, 5, 5, 5, 1, 0, 200},                     // no span: whole numbers, step 1
      {-0.5, -0.5, -1, 0, 1, 1, 200},              //
  };
  for (const auto& k : cases) {
    const ChartAxis a = chartAxis(plot, k.lo, k.hi);
    EXPECT_DOUBLE_EQ(a.lo, k.wantLo) << k.lo << ".." << k.hi;
    EXPECT_DOUBLE_EQ(a.hi, k.wantHi) << k.lo << ".." << k.hi;
    EXPECT_DOUBLE_EQ(a.step, k.step) << k.lo << ".." << k.hi;
    EXPECT_EQ(a.intervals, k.intervals) << k.lo << ".." << k.hi;
    EXPECT_DOUBLE_EQ(a.scale, k.scale) << k.lo << ".." << k.hi;
    // The lower bound sits on the plot's bottom edge.
    EXPECT_NEAR(valueToY(a, a.lo), plot.y + plot.h, 1e-9) << k.lo << ".." << k.hi;
  }
}

TEST(ReportChartAxis, BoundsThatAreNotNumbersDrawNoGrid) {
  const Rect plot{0, 0, 300, 200};
  // An infinite bound, and finite bounds whose span overflows.
  for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{
           {0, kInf}, {-kInf, 0}, {kNaN, 5}, {-1.7e308, 1.7e308}, {0, kNaN}}) {
    const ChartAxis a = chartAxis(plot, lo, hi);
    EXPECT_EQ(a.intervals, -1) << lo << ".." << hi;
  }
}

TEST(ReportChartAxis, ValueRangeTakesOnlyFiniteValuesAndZero) {
  const struct {
    std::vector<double> values;
    double lo, hi;
  } cases[] = {
      {{}, 0, 1},                            // at least one wide
      {{0.2, 0.5}, 0, 1},                    // all between 0 and 0.5
      {{120, 300}, 0, 300},                  // always reaches down to 0
      {{-40, -10}, -40, 0},                  // and up to 0
      {{50, kInf, -kInf, kNaN, -20}, -20, 50},  // what is not finite is skipped
  };
  for (const auto& k : cases) {
    ValueRange r;
    for (double v : k.values) r.take(v);
    r.finish();
    EXPECT_DOUBLE_EQ(r.lo, k.lo);
    EXPECT_DOUBLE_EQ(r.hi, k.hi);
  }
}

TEST(ReportChartGeometry, DaysAcrossThePlot) {
  const Rect plot{100, 0, 300, 50};
  EXPECT_DOUBLE_EQ(indexToX(plot, 0, 31), 100);
  EXPECT_DOUBLE_EQ(indexToX(plot, 30, 31), 400);
  EXPECT_DOUBLE_EQ(indexToX(plot, 15, 31), 250);
  const struct {
    double x;
    std::int64_t n, day;
  } cases[] = {
      {100, 31, 0},    {400, 31, 30}, {250, 31, 15},
      {104.9, 31, 0},  {106, 31, 1},  // past half a day: the next
      {50, 31, 0},     {900, 31, 30},  // the pointer beyond an edge
      {kNaN, 31, 0},   {-kInf, 31, 0}, {kInf, 31, 30},
      {300, 1, 0},
  };
  for (const auto& k : cases) EXPECT_EQ(dayAtX(plot, k.x, k.n), k.day) << k.x << " of " << k.n;
  EXPECT_EQ(dayAtX(Rect{100, 0, 0, 50}, 100, 31), 0);  // a plot with no width
}

TEST(ReportChartGeometry, DateLabelDays) {
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(dateLabelDays(31), (V{0, 6, 12, 18, 24, 30}));
  EXPECT_EQ(dateLabelDays(6), (V{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(dateLabelDays(2), (V{0, 1}));
  EXPECT_EQ(dateLabelDays(365), (V{0, 73, 146, 218, 291, 364}));
  EXPECT_EQ(chartDateLabel(d("2025-03-05")), "Mar 5");
  EXPECT_EQ(chartDateLabel(d("2025-12-31")), "Dec 31");
}

TEST(ReportChartText, Tooltips) {
  EXPECT_EQ(forecastTooltip(d("2025-03-05"), -12.5, 1234.5),
            "March 5, 2025\nBalance: -$12.50\nMonthly disposable income: $1,234.50");
  budget::CategoryTotal one{100, 0, 1};
  EXPECT_EQ(analysisTooltip("Salary", one, false), "Salary\nIncome: $100.00\nExpenses: $0.00\n1 transaction");
  budget::CategoryTotal many{50, 80.25, 3};
  EXPECT_EQ(analysisTooltip("Checking", many, true),
            "Checking\nIncome: $50.00\nExpenses: $80.25\nNet: -$30.25\n3 transactions");
}

// ---- drawing ---------------------------------------------------------------------------

class ReportChartDrawing : public ::testing::Test {
 protected:
  app::AppContext& c() { return f.app(); }
  // The chart drawn alone, as the only screen of a frame.
  void draw(const std::function<void(app::AppContext&)>& chart) {
    f.screen = chart;
    f.frame();
  }
  bool everyVertexFinite() {
    for (const auto& v : c().renderer->vertices)
      if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    return true;
  }
  std::size_t quadsIn(platform::Color colour) { return app::testing::drawnIn(c(), colour).size(); }

  app::testing::AppFrames f{app::testing::AppFramesOptions{.width = 900, .height = 600}};
  const Rect area{20, 20, 700, 300};
};

void fillSeries(app::ReportData& r, const std::vector<double>& balances, const std::vector<double>& net) {
  r.series.clear();
  for (std::size_t i = 0; i < balances.size(); ++i)
    r.series.push_back({budget::addDays(d("2026-03-01"), std::int64_t(i)), balances[i]});
  r.month_net = net;
}

// An infinite balance once made the step infinite, the bounds not numbers and
// the grid count a conversion of a non-finite value (trapped by the
// sanitizers); now it is left out and the other days keep their axis.
TEST_F(ReportChartDrawing, ForecastSkipsValuesThatAreNotFinite) {
  fillSeries(c().report, {100, 150, kInf, 300, 280, -kInf, kNaN, 250}, {kInf, kInf, kNaN, 50, 50, 50, 50, 50});
  draw([&](app::AppContext& a) { drawBalanceForecast(a, area); });
  EXPECT_TRUE(everyVertexFinite());
  // The grid of 0..300 by 100 (four lines, the zero line in the label
  // colour), and a piece only between two finite days: 0-1 and 3-4.
  const platform::Theme& t = c().ui->theme;
  EXPECT_EQ(quadsIn(t.chartGrid), 3u);
  EXPECT_EQ(quadsIn(t.accent), 3u);  // two pieces and the legend's bar
}

TEST_F(ReportChartDrawing, AnalysisSkipsValuesThatAreNotFinite) {
  budget::CategoryTotals totals;
  totals.entries = {{"Rent", {0, kInf, 1}}, {"Pay", {kNaN, 0, 1}}, {"Food", {0, 120, 4}}};
  draw([&](app::AppContext& a) { drawReportAnalysis(a, area, totals, true); });
  EXPECT_TRUE(everyVertexFinite());
  EXPECT_EQ(quadsIn(platform::withAlpha(c().ui->theme.danger, 0.55)), 1u);  // only Food's expense bar
}

TEST_F(ReportChartDrawing, EveryBalanceInfiniteDrawsNoLine) {
  fillSeries(c().report, {kInf, kInf, kInf}, {0, 0, 0});
  draw([&](app::AppContext& a) { drawBalanceForecast(a, area); });
  EXPECT_TRUE(everyVertexFinite());
  EXPECT_EQ(quadsIn(c().ui->theme.accent), 1u);  // only the legend's bar
}

TEST_F(ReportChartDrawing, EmptyTexts) {
  fillSeries(c().report, {100}, {0});
  draw([&](app::AppContext& a) { drawBalanceForecast(a, area); });
  EXPECT_EQ(quadsIn(c().ui->theme.chartGrid), 0u);  // a one-day range draws no axis
  budget::CategoryTotals none;
  draw([&](app::AppContext& a) { drawReportAnalysis(a, area, none, false); });
  EXPECT_EQ(quadsIn(c().ui->theme.chartGrid), 0u);
}

// A segment from 10 to -5 is in the danger colour whole, shading included.
TEST_F(ReportChartDrawing, SegmentTouchingANegativeBalanceIsDanger) {
  fillSeries(c().report, {10, -5}, {0, 0});
  draw([&](app::AppContext& a) { drawBalanceForecast(a, area); });
  const platform::Theme& t = c().ui->theme;
  EXPECT_EQ(quadsIn(platform::withAlpha(t.accent, 0.08)), 0u);
  EXPECT_EQ(quadsIn(t.accent), 1u);  // the legend only
  EXPECT_GT(quadsIn(t.danger), 0u);
}

TEST_F(ReportChartDrawing, HoverAsksForTheDaysTooltip) {
  fillSeries(c().report, {100, 200, -50}, {12, 12, 12});
  const Rect plot = chartPlot(c(), area);
  f.screen = [&](app::AppContext& a) { drawBalanceForecast(a, area); };
  f.hover(plot.x + plot.w - 2, plot.y + plot.h / 2);  // nearest the last day
  f.frame();
  EXPECT_EQ(c().ui->tooltipCandidateText, forecastTooltip(d("2026-03-03"), -50, 12));

  budget::CategoryTotals totals;
  totals.entries = {{"Rent", {0, 900, 1}}, {"Pay", {2000, 0, 2}}};
  f.screen = [&](app::AppContext& a) { drawReportAnalysis(a, area, totals, false); };
  f.hover(plot.x + plot.w * 0.75, plot.y + 5);  // the second group's column
  f.frame();
  EXPECT_EQ(c().ui->tooltipCandidateText, analysisTooltip("Pay", totals.entries[1].second, false));
}

}  // namespace
}  // namespace qm::screens
