#pragma once
// The report's charts: the titled panel, the value axis with steps of 1, 2 or
// 5 times a power of ten, the balance forecast (a balance line shaded to zero
// over the monthly net) and the income and expense bars by category or by
// account. They draw straight from the report and change nothing.
//
// The geometry is kept in plain functions (axis bounds, positions, label
// days, tooltip texts) so that it is checked without pixels. Values that are
// not finite (data files and the service may carry "inf") take no part in a
// range and draw no point, line piece or band: one infinite balance must not
// wipe out the axis of every other day.
//
// Sections: geometry | drawing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "platform/theme.h"

namespace qm::screens {

// ---- geometry ---------------------------------------------------------------------

// Aims at about four intervals: 1, 2 or 5 times a power of ten; 1 for a span
// of 0 or less.
double niceAxisStep(double span);

// An axis's bounds rounded outward to its step and the mapping of values
// onto the plot. `intervals` is the number of grid steps from lo to hi, at
// most kMaxAxisIntervals, or -1 when it is not a number (no grid is drawn).
inline constexpr std::int64_t kMaxAxisIntervals = 100;
struct ChartAxis {
  double lo = 0, hi = 1, step = 1;
  std::int64_t intervals = 0;
  double zeroY = 0, scale = 1;
};
ChartAxis chartAxis(const app::Rect& plot, double lo, double hi);
// y = zeroY - v * scale.
double valueToY(const ChartAxis& axis, double v);

// The area the chart draws in: rect less 56 left, 10 top, 14 right, 48 below.
app::Rect chartPlot(app::AppContext& c, const app::Rect& rect);

// A value range that starts at 0 and takes in every finite value; at least 1 wide.
struct ValueRange {
  double lo = 0, hi = 0;
  void take(double v);
  void finish();
};

// x of day i of n across the plot, the first on its left edge, the last on its right.
double indexToX(const app::Rect& plot, std::int64_t i, std::int64_t n);
// The day under the pointer's x: rounded to the nearest day, kept in 0..n-1.
std::int64_t dayAtX(const app::Rect& plot, double x, std::int64_t n);
// The day indices of the date labels under the forecast: min(n, 6) of them,
// spread evenly from the first day to the last.
std::vector<std::int64_t> dateLabelDays(std::int64_t n);
// "Mar 5".
std::string chartDateLabel(const budget::Date& d);

std::string forecastTooltip(const budget::Date& day, double balance, double monthNet);
// The key, income, expenses, the net (accounts only) and the count.
std::string analysisTooltip(std::string_view key, const budget::CategoryTotal& total, bool byAccount);

// ---- drawing ------------------------------------------------------------------------

// The card around a chart; returns the rect the chart draws in.
app::Rect drawChartPanel(app::AppContext& c, std::string_view title, const app::Rect& rect, const platform::Theme& theme);
// Grid lines and money labels from lo to hi over the plot; the mapping back.
ChartAxis drawChartAxis(app::AppContext& c, const app::Rect& plot, double lo, double hi);
void drawBalanceForecast(app::AppContext& c, const app::Rect& rect);
void drawReportAnalysis(app::AppContext& c, const app::Rect& rect, const budget::CategoryTotals& totals, bool byAccount);
// One legend entry at cursorX on baseline; moves cursorX past it.
void drawLegendItem(app::AppContext& c, platform::Color color, std::string_view label, double& cursorX, double baseline);

}  // namespace qm::screens
