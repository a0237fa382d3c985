// The report's charts: axis, balance forecast, category and account bars.
#include "screens/report_charts.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "app/operations.h"
#include "app/widget_parts.h"
#include "budget/money.h"
#include "platform/render.h"
#include "screens/calendar_draw.h"
#include "ui/interaction.h"
#include "ui/tooltip.h"

namespace qm::screens {

using app::AppContext;
using app::Rect;
using app::parts::pt;
using draw::R;
using platform::Color;
using platform::Point;

// ---- geometry ---------------------------------------------------------------------

double niceAxisStep(double span) {
  // The negated test also sends a span that is not a number to 1, before the logarithm sees it.
  if (!(span > 0)) return 1;
  // A quarter of the span is split into a power of ten and a factor r from 1 up to 10, and r is
  // rounded to 1, 2, 5 or 10. A span of 1000 gives 250, so r = 2.5 and the step is 200; a span of
  // 3000 gives r = 7.5 and the step is 1000.
  const double x = span / 4;
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  const double r = x / p;
  if (r < 1.5) return p;
  if (r < 3.5) return 2 * p;
  if (r < 7.5) return 5 * p;
  return 10 * p;
}

// For values from -130 to 870 the step is 200, the bounds become -200 and 1000, and there are 6
// intervals. On a plot 300 pixels high the scale is 0.25 and zero lies 50 pixels above the bottom
// edge.
ChartAxis chartAxis(const Rect& plot, double lo, double hi) {
  ChartAxis a;
  if (hi - lo > 0) {
    a.step = niceAxisStep(hi - lo);
    a.lo = std::floor(lo / a.step) * a.step;
    a.hi = std::ceil(hi / a.step) * a.step;
  } else {
    // Reached for a flat or reversed range, or bounds that are not numbers. The charts below avoid
    // the flat case by calling ValueRange::finish first.
    a.step = 1;
    a.lo = std::floor(lo);
    a.hi = std::ceil(hi);
  }
  const double span = a.hi - a.lo;
  // A span of 1 or less is drawn as if it were 1, which also avoids dividing by zero: bounds of 0
  // and 0.5 fill just the lower half of the plot.
  a.scale = span > 1 ? plot.h / span : plot.h;
  // Bounds far apart enough to overflow leave no count to draw; a count
  // that is a number but huge comes only from rounding and is cut.
  const double count = std::floor(span / a.step + 0.5);
  // The loops over the grid run while i <= intervals, so 0 still draws one line and -1 draws none.
  if (std::isfinite(count) && count >= 0)
    a.intervals = static_cast<std::int64_t>(std::min(count, double(kMaxAxisIntervals)));
  else
    a.intervals = -1;
  // Places a.lo on the bottom edge of the plot. The result lies outside the plot when zero is not
  // between the bounds.
  a.zeroY = plot.y + plot.h + a.lo * a.scale;
  return a;
}

double valueToY(const ChartAxis& axis, double v) { return axis.zeroY - v * axis.scale; }

// The left strip holds the money labels. The strip below holds the date or category labels, 16
// points under the plot, and the legend, 6 points above the bottom of rect.
Rect chartPlot(AppContext& c, const Rect& rect) {
  return Rect{rect.x + pt(c, 56), rect.y + pt(c, 10), rect.w - pt(c, 70), rect.h - pt(c, 58)};
}

// As both bounds start at 0, zero is always inside the range, and so is the base line that bars
// and shading stand on.
void ValueRange::take(double v) {
  if (!std::isfinite(v)) return;
  lo = std::min(lo, v);
  hi = std::max(hi, v);
}

// Call it after the last take and before the axis is made. A range of 0 to 0.4 becomes 0 to 1.
void ValueRange::finish() {
  if (hi - lo < 1) hi = lo + 1;
}

double indexToX(const Rect& plot, std::int64_t i, std::int64_t n) {
  // A single day has no distance to spread over, and n - 1 would divide by zero.
  if (n < 2) return plot.x;
  return plot.x + double(i) * plot.w / double(n - 1);
}

// The inverse of indexToX. With 31 days over 300 pixels a day is 10 pixels wide, so a pointer 47
// pixels in gives 4.7 and picks day 5. For n = 0 the result is still 0, so callers must check for
// an empty series before they use it as an index.
std::int64_t dayAtX(const Rect& plot, double x, std::int64_t n) {
  if (n < 2 || !(plot.w > 0)) return 0;
  const double f = (x - plot.x) / plot.w * double(n - 1);
  // The ends are settled as doubles before rounding, since llround has no defined result for a
  // value that is not a number or too large.
  if (!(f > 0)) return 0;
  if (f >= double(n - 1)) return n - 1;
  return std::min<std::int64_t>(std::llround(f), n - 1);
}

std::vector<std::int64_t> dateLabelDays(std::int64_t n) {
  std::vector<std::int64_t> days;
  const std::int64_t k = std::min<std::int64_t>(n, 6);
  if (k < 2) {
    if (k == 1) days.push_back(0);
    return days;
  }
  // 31 days give 0, 6, 12, 18, 24 and 30; 10 days give 0, 2, 4, 5, 7 and 9. The division by k - 1
  // is why fewer than two labels are handled above.
  for (std::int64_t j = 0; j < k; ++j) days.push_back(std::llround(double(j * (n - 1)) / double(k - 1)));
  return days;
}

std::string chartDateLabel(const budget::Date& d) {
  return budget::shortMonthName(d.month) + " " + std::to_string(d.day);
}

std::string forecastTooltip(const budget::Date& day, double balance, double monthNet) {
  return budget::longDateText(day) + "\nBalance: " + budget::formatMoney(balance) +
         "\nMonthly disposable income: " + budget::formatMoney(monthNet);
}

std::string analysisTooltip(std::string_view key, const budget::CategoryTotal& total, bool byAccount) {
  std::string s(key);
  s += "\nIncome: " + budget::formatMoney(total.income);
  s += "\nExpenses: " + budget::formatMoney(total.expenses);
  // Expenses are subtracted, so they count as a positive figure: 500 in and 120 out give a net of
  // 380.
  if (byAccount) s += "\nNet: " + budget::formatMoney(total.income - total.expenses);
  s += "\n" + std::to_string(total.count) + (total.count == 1 ? " transaction" : " transactions");
  return s;
}

// ---- drawing ------------------------------------------------------------------------

namespace {

// Sans text with its baseline at y; returns the advance.
double textAt(AppContext& c, std::string_view text, double x, double baseline, double size, Color color,
              int weight = 400) {
  return platform::drawText(R(c), app::atlasForWeight(c.fonts, weight), text, x, baseline, size, color);
}

void emptyChart(AppContext& c, const Rect& plot, std::string_view text, const platform::Theme& t) {
  app::drawTextWeighted(c, text, plot, pt(c, 12), t.textMuted, 0.5, 400);
}

// Tests positions, not amounts, so a finite amount whose scaled position overflows is left out as
// well.
bool finitePoint(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// An open line through the points, broken where a point is missing.
void brokenPolyline(AppContext& c, std::span<const Point> points, std::span<const char> present, double width,
                    Color color) {
  // Finds one run of present points per pass. Flags 1 1 0 1 1 1 give two lines, over points 0 to 1
  // and 3 to 5. The flags must be at least as many as the points.
  std::size_t start = 0;
  while (start < points.size()) {
    while (start < points.size() && !present[start]) ++start;
    std::size_t end = start;
    while (end < points.size() && present[end]) ++end;
    // A lone point between two gaps makes no line and is passed over.
    if (end - start >= 2) platform::drawPolyline(R(c), points.subspan(start, end - start), width, color, false);
    start = end;
  }
}

}  // namespace

Rect drawChartPanel(AppContext& c, std::string_view title, const Rect& rect, const platform::Theme& t) {
  platform::fillRoundRect(R(c), rect, pt(c, 14), t.surface);
  platform::strokeRoundRect(R(c), rect, pt(c, 14), 1, t.border);
  app::drawTextWeighted(c, title, Rect{rect.x + pt(c, 16), rect.y + pt(c, 8), rect.w - pt(c, 32), pt(c, 28)},
                        pt(c, 15), t.text, 0, 700);
  // The 40 points at the top clear the title row, which ends at 36; the 48 taken from the height
  // are those 40 and 8 at the bottom.
  return Rect{rect.x + pt(c, 8), rect.y + pt(c, 40), rect.w - pt(c, 16), rect.h - pt(c, 48)};
}

ChartAxis drawChartAxis(AppContext& c, const Rect& plot, double lo, double hi) {
  const platform::Theme t = c.ui->theme;
  const ChartAxis a = chartAxis(plot, lo, hi);
  const double size = pt(c, 10);
  for (std::int64_t i = 0; i <= a.intervals; ++i) {
    // Multiplied out from the lower bound instead of added up, so rounding errors do not grow from
    // line to line.
    const double v = a.lo + double(i) * a.step;
    const double y = plot.y + plot.h - (v - a.lo) * a.scale;
    // Rounding can leave the zero line's value a hair off 0, so the test allows a small tolerance.
    const bool zero = std::fabs(v) < 0.001;
    platform::fillRect(R(c), Rect{plot.x, y, plot.w, 1}, zero ? platform::withAlpha(t.chartLabel, 0.5) : t.chartGrid);
    const std::string label = budget::formatMoneyCompact(v);
    const double w = app::measureMono(c, label, size, false);
    app::drawTextMono(c, label, plot.x - pt(c, 6) - w, y + pt(c, 3.5), size, t.chartLabel, false);
  }
  return a;
}

namespace {

// The plot moved right as far as its widest axis label needs (a huge figure's
// label would run out of the panel, or the window), so the labels still end
// 6 points left of it and begin no further left than the plot's usual 56.
Rect plotBesideLabels(AppContext& c, const Rect& plot, double lo, double hi) {
  // Moving the plot sideways leaves its height alone, so the axis measured here has the same
  // bounds and steps as the one drawn later. The label font and size must match those in
  // drawChartAxis.
  const ChartAxis a = chartAxis(plot, lo, hi);
  double widest = 0;
  for (std::int64_t i = 0; i <= a.intervals; ++i)
    widest = std::max(widest, app::measureMono(c, budget::formatMoneyCompact(a.lo + double(i) * a.step), pt(c, 10),
                                                false));
  // A widest label of 70 points needs 20 more than the usual room: the plot starts 20 further
  // right and is 20 narrower, so its right edge stays where it was. Up to 50 points nothing moves.
  const double extra = widest + pt(c, 6) - pt(c, 56);
  if (!(extra > 0)) return plot;
  return Rect{plot.x + extra, plot.y, plot.w - extra, plot.h};
}

}  // namespace

void drawLegendItem(AppContext& c, Color color, std::string_view label, double& cursorX, double baseline) {
  const platform::Theme& t = c.ui->theme;
  platform::fillRoundRect(R(c), Rect{cursorX, baseline - pt(c, 9), pt(c, 10), pt(c, 10)}, pt(c, 2),
                          platform::withAlpha(color, 0.7));
  const double size = pt(c, 10.5);
  textAt(c, label, cursorX + pt(c, 14), baseline, size, t.chartLabel);
  // The first 14 points are the 10 of the colour square and a gap of 4; the last 16 separate this
  // entry from the next.
  cursorX += pt(c, 14) + app::measureTextWeighted(c, label, size, 400) + pt(c, 16);
}

// Later shapes cover earlier ones, so the order is grid, net line, balance, today's line and the
// hovered day's dot. All positions come from the one plot and axis made after the range is
// complete.
void drawBalanceForecast(AppContext& c, const Rect& rect) {
  const platform::Theme t = c.ui->theme;
  const app::ReportData& r = c.report;
  const Rect area = chartPlot(c, rect);
  const auto n = static_cast<std::int64_t>(r.series.size());
  if (n < 2) {
    emptyChart(c, area, "No days in this range", t);
    return;
  }
  // The net list may be shorter than the series; days beyond its end count as 0.
  const auto net = [&](std::int64_t i) { return std::size_t(i) < r.month_net.size() ? r.month_net[std::size_t(i)] : 0.0; };
  ValueRange range;
  for (std::int64_t i = 0; i < n; ++i) {
    // Both lines share one axis, so the range has to take in both.
    range.take(r.series[std::size_t(i)].balance);
    range.take(net(i));
  }
  range.finish();
  const Rect plot = plotBesideLabels(c, area, range.lo, range.hi);
  const ChartAxis axis = drawChartAxis(c, plot, range.lo, range.hi);

  // Date labels, kept inside the plot.
  const double labelSize = pt(c, 10);
  for (const std::int64_t i : dateLabelDays(n)) {
    const std::string text = chartDateLabel(r.series[std::size_t(i)].date);
    const double w = app::measureTextWeighted(c, text, labelSize, 400);
    // A label is centred on its day, then pushed inside: the first starts at the left edge and the
    // last ends at the right one. Should a label be wider than the plot, the left edge wins.
    const double left = std::max(plot.x, std::min(indexToX(plot, i, n) - w / 2, plot.x + plot.w - w));
    textAt(c, text, left, plot.y + plot.h + pt(c, 16), labelSize, t.chartLabel);
  }

  // The monthly net first: the balance covers it where they meet.
  std::vector<Point> points(static_cast<std::size_t>(n));
  // Holds char because brokenPolyline takes a span over contiguous flags, which a vector of bool
  // does not offer.
  std::vector<char> present(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const double x = indexToX(plot, i, n), y = valueToY(axis, net(i));
    points[std::size_t(i)] = Point{x, y};
    present[std::size_t(i)] = finitePoint(x, y);
  }
  brokenPolyline(c, points, present, pt(c, 1.5), platform::withAlpha(t.success, 0.8));

  // Balance pieces, each shaded down to zero; a piece touching a negative
  // balance is in the danger colour whole.
  for (std::int64_t i = 0; i + 1 < n; ++i) {
    const double b0 = r.series[std::size_t(i)].balance, b1 = r.series[std::size_t(i + 1)].balance;
    const double x0 = indexToX(plot, i, n), x1 = indexToX(plot, i + 1, n);
    const double y0 = valueToY(axis, b0), y1 = valueToY(axis, b1);
    // One balance that is not finite removes the two pieces that touch it and leaves the rest of
    // the line.
    if (!finitePoint(x0, y0) || !finitePoint(x1, y1) || !std::isfinite(axis.zeroY)) continue;
    const Color color = b0 < 0 || b1 < 0 ? t.danger : t.accent;
    const Point band[4] = {{x0, y0}, {x1, y1}, {x1, axis.zeroY}, {x0, axis.zeroY}};
    platform::fillPolygon(R(c), band, platform::withAlpha(color, 0.08));
    platform::drawLineXY(R(c), x0, y0, x1, y1, pt(c, 2), color);
  }

  // Today.
  for (std::int64_t i = 0; i < n; ++i) {
    // When today is outside the report's range no day matches and no line is drawn.
    if (!budget::sameDate(r.series[std::size_t(i)].date, c.today)) continue;
    const double x = indexToX(plot, i, n);
    platform::drawDashedLine(R(c), Point{x, plot.y}, Point{x, plot.y + plot.h}, 1, t.textMuted, 6, 4);
    break;
  }

  ui::UiContext& u = *c.ui;
  if (ui::isHovered(u, plot)) {
    // With n at least 2 here, dayAtX returns a valid index wherever the pointer is.
    const std::int64_t i = dayAtX(plot, u.mouseX, n);
    const budget::BalancePoint& p = r.series[std::size_t(i)];
    const double x = indexToX(plot, i, n), y = valueToY(axis, p.balance);
    if (finitePoint(x, y)) platform::fillCircle(R(c), x, y, pt(c, 4), p.balance < 0 ? t.danger : t.accent);
    // The anchor is a 2 pixel box around the pointer, so the tooltip follows the mouse. It is set
    // even where the balance has no dot.
    ui::setTooltip(u, forecastTooltip(p.date, p.balance, net(i)), Rect{u.mouseX - 1, u.mouseY - 1, 2, 2});
  }

  // Legend.
  const double baseline = rect.y + rect.h - pt(c, 6);
  const double legendSize = pt(c, 10.5);
  double x = plot.x;
  platform::fillRect(R(c), Rect{x, baseline - pt(c, 4), pt(c, 14), pt(c, 3)}, t.accent);
  x += pt(c, 18);
  // textAt returns the width of the word, which places the second entry after it.
  x += textAt(c, "Balance", x, baseline, legendSize, t.chartLabel) + pt(c, 16);
  platform::fillRect(R(c), Rect{x, baseline - pt(c, 4), pt(c, 14), pt(c, 2)}, t.success);
  textAt(c, "Monthly disposable income", x + pt(c, 18), baseline, legendSize, t.chartLabel);
}

void drawReportAnalysis(AppContext& c, const Rect& rect, const budget::CategoryTotals& totals, bool byAccount) {
  const platform::Theme t = c.ui->theme;
  const Rect area = chartPlot(c, rect);
  const auto m = static_cast<std::int64_t>(totals.entries.size());
  if (m == 0) {
    emptyChart(c, area, "Nothing in this range", t);
    return;
  }
  ValueRange range;
  for (const auto& [key, total] : totals.entries) {
    range.take(total.income);
    range.take(total.expenses);
    // The net can be negative even if income and expenses are not, so for accounts the axis may
    // have to reach below zero.
    if (byAccount) range.take(total.income - total.expenses);
  }
  range.finish();
  const Rect plot = plotBesideLabels(c, area, range.lo, range.hi);
  const ChartAxis axis = drawChartAxis(c, plot, range.lo, range.hi);

  ui::UiContext& u = *c.ui;
  // Each entry gets an equal slot of width g. With 10 entries over 500 pixels g is 50 and a bar is
  // 16 wide, so the pair and the gap take 34. At one pixel per point, bars stop growing at 28 and
  // do not go under 3.
  const double g = plot.w / double(m);
  const double b = std::max(pt(c, 3), std::min(pt(c, 28), 0.32 * g));
  const double radius = pt(c, 2);
  const double labelSize = pt(c, 10);
  std::vector<Point> netPoints;
  for (std::int64_t j = 0; j < m; ++j) {
    const auto& [key, total] = totals.entries[std::size_t(j)];
    const double cx = plot.x + (double(j) + 0.5) * g;
    const auto bar = [&](double left, double value, Color color) {
      const double top = valueToY(axis, value);
      if (!finitePoint(left, top) || !std::isfinite(axis.zeroY)) return;
      const Rect box{left, top, b, axis.zeroY - top};
      // A figure of 0 has no height to fill and shows as an outline on the zero line.
      if (box.h > 0) platform::fillRoundRect(R(c), box, radius, platform::withAlpha(color, 0.55));
      platform::strokeRoundRect(R(c), box, radius, 1, color);
    };
    // The bars stand one pixel to either side of the slot's centre, income on the left.
    bar(cx - b - 1, total.income, t.success);
    bar(cx + 1, total.expenses, t.danger);
    if (byAccount) {
      const double y = valueToY(axis, total.income - total.expenses);
      if (finitePoint(cx, y)) netPoints.push_back(Point{cx, y});
    }
    const std::string label = app::elideText(c, key, g - pt(c, 4), labelSize, 400);
    const double w = app::measureTextWeighted(c, label, labelSize, 400);
    textAt(c, label, cx - w / 2, plot.y + plot.h + pt(c, 16), labelSize, t.chartLabel);
    // The whole slot reacts to the pointer, not just the bars, so an entry with tiny figures can
    // still be read.
    const Rect column{cx - g / 2, plot.y, g, plot.h};
    if (ui::isHovered(u, column)) ui::setTooltip(u, analysisTooltip(key, total, byAccount), column);
  }
  if (netPoints.size() >= 2) {
    platform::drawPolyline(R(c), netPoints, pt(c, 2), t.accent, false);
    for (const Point& p : netPoints) platform::fillCircle(R(c), p.x, p.y, pt(c, 3), t.accent);
  }

  const double baseline = rect.y + rect.h - pt(c, 6);
  // drawLegendItem moves x along, so the entries follow each other in the order of the calls.
  double x = plot.x;
  drawLegendItem(c, t.success, "Income", x, baseline);
  drawLegendItem(c, t.danger, "Expenses", x, baseline);
  if (byAccount) drawLegendItem(c, t.accent, "Net", x, baseline);
}

}  // namespace qm::screens
