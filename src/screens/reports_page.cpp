// The financial reports page.
#include "screens/reports_page.h"

#include <algorithm>
#include <cmath>

#include "app/datepicker.h"
#include "app/file_requests.h"
#include "app/forms.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "budget/dates.h"
#include "budget/money.h"
#include "screens/report_charts.h"
#include "screens/report_tables.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::screens {

using app::AppContext;
using app::Rect;
using app::parts::pt;
using budget::formatMoney;

// Builds the cards in reading order, which summaryCardRects then follows row by row. There are
// nine when the stats have a current balance, otherwise eight. Opening, current and closing
// balances and disposable income take their colour from their value; the other cards keep a fixed
// colour, so the minimum is drawn in the danger colour even when it is positive. The closing
// balance and disposable income carry the accent.
std::vector<SummaryCard> summaryCards(AppContext& c, const budget::MonthStats& s) {
  const platform::Theme& t = c.ui->theme;
  const auto balance = [&](double v) { return app::balanceColor(c, v, 0); };
  std::vector<SummaryCard> cards;
  cards.push_back({"Opening Balance", formatMoney(s.opening), balance(s.opening), false});
  if (s.has_current) cards.push_back({"Current Balance", formatMoney(s.current), balance(s.current), false});
  cards.push_back({"Closing Balance", formatMoney(s.closing), balance(s.closing), true});
  cards.push_back({"Minimum Balance", formatMoney(s.minimum), t.danger, false});
  cards.push_back({"Average Daily Balance", formatMoney(s.average), t.text, false});
  cards.push_back({"Maximum Balance", formatMoney(s.maximum), t.success, false});
  cards.push_back({"Total Income", formatMoney(s.income), t.success, false});
  cards.push_back({"Total Expenses", formatMoney(s.expenses), t.danger, false});
  cards.push_back({"Disposable Income", formatMoney(s.net), balance(s.net), true});
  return cards;
}

// The wide limit is exclusive: a content width of exactly 900 points still gets three columns.
// Nine cards fill two rows at five columns, three rows at three, and five rows at the phone's two.
int summaryColumns(AppContext& c, double contentWidth) {
  if (c.phoneLayout) return 2;
  return contentWidth > pt(c, 900) ? 5 : 3;
}

// Fills rows left to right from (x, y), with the columns and the gaps between them using up the
// full width. At one unit per point, a width of 1180 gives five columns of (1180 - 4 x 10) / 5 =
// 228; card 7 lands in column 2 of row 1, at x + 476 and y + 84. An empty set gives no rectangles.
std::vector<Rect> summaryCardRects(AppContext& c, std::size_t cards, double x, double y, double width) {
  const int columns = summaryColumns(c, width);
  const double gap = pt(c, 10);
  const double h = pt(c, c.phoneLayout ? 70 : 74);
  const double w = (width - double(columns - 1) * gap) / double(columns);
  std::vector<Rect> rects;
  for (std::size_t k = 0; k < cards; ++k) {
    const double col = double(k % std::size_t(columns)), row = double(k / std::size_t(columns));
    rects.push_back(Rect{x + col * (w + gap), y + row * (h + gap), w, h});
  }
  return rects;
}

// Above 900 points the three panels take a two by two grid with its lower right cell left empty, 2
// x 280 + 10 = 570 points high. Otherwise they stack at full width, and the height counts a gap
// below the last panel as well: 3 x 290 = 870 points, or 3 x 250 = 750 on the phone.
ChartPanels chartPanels(AppContext& c, double x, double y, double width) {
  ChartPanels out;
  const double h = pt(c, c.phoneLayout ? 240 : 280);
  const double gap = pt(c, 10);
  if (!c.phoneLayout && width > pt(c, 900)) {
    const double half = (width - gap) / 2;
    out.panels[0] = Rect{x, y, half, h};
    out.panels[1] = Rect{x + half + gap, y, half, h};
    out.panels[2] = Rect{x, y + h + gap, half, h};
    out.height = 2 * h + gap;
  } else {
    for (int i = 0; i < 3; ++i) out.panels[std::size_t(i)] = Rect{x, y + double(i) * (h + gap), width, h};
    out.height = 3 * (h + gap);
  }
  return out;
}

// Only the first day of the range goes into the name, as in "budget-report-2025-03-01.pdf", so two
// ranges that start on the same day suggest the same name.
std::string defaultReportName(const budget::Date& from, std::string_view extension) {
  return "budget-report-" + budget::toIso(from) + std::string(extension);
}

namespace {

// Passes on just the year and month; the day of d is dropped.
void setMonth(AppContext& c, const budget::Date& d) { app::callHook(app::hooks().setReportMonth, c, d.year, d.month); }

// The extension follows the same split as saveReport: fpReportPdf means PDF, any other purpose the
// workbook.
void requestExport(AppContext& c, app::FilePurpose purpose) {
  const char* ext = purpose == app::fpReportPdf ? ".pdf" : ".xlsx";
  app::chooseFile(c, purpose, {ext}, defaultReportName(c.report.from, ext), "");
}

// The start date wins: with from at March 20 and to at March 10, to becomes March 20, a range of
// one day. Must run after both date fields, since either can leave the two out of order.
void keepOrder(AppContext& c) {
  if (budget::isBefore(c.report.to, c.report.from)) c.report.to = c.report.from;
}

// Lays the controls out by hand, moving x along the row after each one. The arrows step from the
// month of the start date, even when the range spans several months. On the phone only the month
// controls are drawn here; phoneControls adds the rest.
void rangeRow(AppContext& c, const platform::Theme& t) {
  ui::UiContext& u = *c.ui;
  const double ch = ui::controlHeight(u);
  const Rect row = ui::takeRow(u, ch);
  app::ReportData& r = c.report;
  double x = row.x;
  if (app::iconButton(c, "rp-prev", "chevron_left", Rect{x, row.y, ch, ch}, "Previous month"))
    setMonth(c, budget::addMonths(r.from, -1));
  x += ch + pt(c, 4);
  const std::string title = budget::monthName(r.from) + " " + std::to_string(r.from.year);
  const double titleW = app::measureTextWeighted(c, title, pt(c, 13.5), 600) + pt(c, 8);
  app::drawTextWeighted(c, title, Rect{x, row.y, titleW, ch}, pt(c, 13.5), t.text, 0.5, 600);
  x += titleW + pt(c, 4);
  if (app::iconButton(c, "rp-next", "chevron_right", Rect{x, row.y, ch, ch}, "Next month"))
    setMonth(c, budget::addMonths(r.from, 1));
  x += ch + pt(c, 6);
  if (app::appButton(c, "rp-today", "Today", Rect{x, row.y, pt(c, 70), ch}, "secondary")) setMonth(c, c.today);
  x += pt(c, 70);
  if (c.phoneLayout) return;

  x += pt(c, 14);
  // The dates follow the month's buttons, or take a row of their own where
  // they would run past the edge (a large App scale).
  double dy = row.y;
  // The sum is the whole date group, 412 points: the "From" label (40), its field with an 8 point
  // gap (178), the "To" label (24) and its field (170).
  if (x + pt(c, 40 + 178 + 24 + 170) > row.x + row.w) {
    ui::addSpacing(u, pt(c, 8));
    dy = ui::takeRow(u, ch).y;
    x = row.x;
  }
  app::drawTextWeighted(c, "From", Rect{x, dy, pt(c, 40), ch}, pt(c, 12.5), t.textSecondary, 0, 500);
  const double fromX = x + pt(c, 40);
  app::dateField(c, "rp-from", r.from, Rect{fromX, dy, pt(c, 170), ch});
  const double toLabelX = fromX + pt(c, 178);
  app::drawTextWeighted(c, "To", Rect{toLabelX, dy, pt(c, 24), ch}, pt(c, 12.5), t.textSecondary, 0, 500);
  const double datesEnd = toLabelX + pt(c, 24 + 170);
  app::dateField(c, "rp-to", r.to, Rect{toLabelX + pt(c, 24), dy, pt(c, 170), ch});
  keepOrder(c);

  const double xlsxW = app::measureTextWeighted(c, "Export XLSX", pt(c, 13), 600) + pt(c, 44);
  const double pdfW = app::measureTextWeighted(c, "Export PDF", pt(c, 13), 600) + pt(c, 44);
  // Where the dates leave no room (a window about 900 wide), the buttons go
  // to a row of their own below rather than over the "To" field.
  double y = dy;
  // Compares the end of the dates, plus 12 points of air, with the left edge of the PDF button.
  // The buttons share the dates' row, dy, which may already be the second one.
  if (datesEnd + pt(c, 12) > row.x + row.w - xlsxW - pt(c, 8) - pdfW) {
    ui::addSpacing(u, pt(c, 8));
    y = ui::takeRow(u, ch).y;
  }
  // Placed from the right edge inwards, the PDF button 8 points to the left of this one.
  const Rect xlsx{row.x + row.w - xlsxW, y, xlsxW, ch};
  if (app::appButton(c, "rp-xlsx", "Export XLSX", xlsx, "secondary", "table")) requestExport(c, app::fpReportXlsx);
  if (app::appButton(c, "rp-pdf", "Export PDF", Rect{xlsx.x - pt(c, 8) - pdfW, y, pdfW, ch}, "secondary",
                     "document"))
    requestExport(c, app::fpReportPdf);
}

// The phone's dates, stacked, and its two export buttons side by side.
void phoneControls(AppContext& c) {
  ui::UiContext& u = *c.ui;
  const double ch = ui::controlHeight(u);
  ui::addSpacing(u, pt(c, 8));
  const std::vector<Rect> dates = app::layoutColumns(c, 2, ch, 12, true);
  app::dateField(c, "rp-from", c.report.from, dates[0]);
  app::dateField(c, "rp-to", c.report.to, dates[1]);
  keepOrder(c);
  // layoutColumns leaves the toolkit's spacing below the last field.
  ui::setCursorY(u, dates[1].y + dates[1].h);
  ui::addSpacing(u, pt(c, 8));
  const Rect row = ui::takeRow(u, ch);
  const double half = row.w / 2;
  // Each button gives up 4 points at the middle, leaving 8 between them: a row of 360 points holds
  // two buttons of 176.
  if (app::appButton(c, "rp-pdf", "Export PDF", Rect{row.x, row.y, half - pt(c, 4), ch}, "secondary", "document"))
    requestExport(c, app::fpReportPdf);
  if (app::appButton(c, "rp-xlsx", "Export XLSX", Rect{row.x + half + pt(c, 4), row.y, half - pt(c, 4), ch},
                     "secondary", "table"))
    requestExport(c, app::fpReportXlsx);
}

void balanceSummary(AppContext& c, const platform::Theme& t) {
  ui::UiContext& u = *c.ui;
  ui::addSpacing(u, pt(c, 18));
  app::drawTextWeighted(c, "Balance Summary", ui::takeRow(u, pt(c, 28)), pt(c, 17), t.text, 0, 700);
  ui::addSpacing(u, pt(c, 6));
  const std::vector<SummaryCard> cards = summaryCards(c, c.report.stats);
  const Rect at = ui::layoutRect(u);
  const std::vector<Rect> rects = summaryCardRects(c, cards.size(), at.x, ui::cursorY(u), at.w);
  // Starts at the cursor, so that with no cards the row taken below would have no height.
  double bottom = ui::cursorY(u);
  for (std::size_t k = 0; k < cards.size(); ++k) {
    app::valueCard(c, rects[k], cards[k].caption, cards[k].value_text, cards[k].value_colour, cards[k].accent);
    bottom = std::max(bottom, rects[k].y + rects[k].h);
  }
  // The cards were placed by absolute rectangles, which leave the cursor where it was; this takes
  // the height of the whole grid so that the charts start below it. Three rows of 74 point cards
  // come to 242 points.
  ui::takeRow(u, bottom - ui::cursorY(u));
}

void charts(AppContext& c, const platform::Theme& t) {
  ui::UiContext& u = *c.ui;
  ui::addSpacing(u, pt(c, 20));
  const Rect at = ui::layoutRect(u);
  const ChartPanels p = chartPanels(c, at.x, ui::cursorY(u), at.w);
  drawBalanceForecast(c, drawChartPanel(c, "Balance Forecast", p.panels[0], t));
  drawReportAnalysis(c, drawChartPanel(c, "Category Analysis", p.panels[1], t), c.report.category_totals, false);
  drawReportAnalysis(c, drawChartPanel(c, "Account Analysis", p.panels[2], t), c.report.account_totals, true);
  // Likewise moves the cursor past the panels, which were placed without it.
  ui::takeRow(u, p.height);
}

}  // namespace

// Draws the whole page from top to bottom in one pass. The figures are brought up to date before
// the controls are drawn, so a range changed by a control reaches them on the next pass.
void drawReportsPage(AppContext& c, const Rect& rect) {
  const platform::Theme t = c.ui->theme;
  ui::UiContext& u = *c.ui;
  // Year 0 marks a range not yet set; the page then opens on the month shown elsewhere in the app.
  // This has to precede computeReport, whose key and figures are built from the range.
  if (c.report.from.year == 0) app::callHook(app::hooks().setReportMonth, c, c.shownYear, c.shownMonth);
  app::callHook(app::hooks().computeReport, c);

  const double margin = pt(c, c.phoneLayout ? 12 : 28);
  // The column is centred and at most 1180 points wide. A page of 1400 points leaves 110 on either
  // side; one of 1000 gives a column of 944 between margins of 28.
  const double width = std::min(pt(c, 1180), rect.w - 2 * margin);
  const double x = rect.x + (rect.w - width) / 2;
  // The visible rectangle is kept for the two tables, which draw only the rows that meet it.
  const Rect visible = ui::beginScrollArea(u, "reportspage", rect, platform::transparent, false);
  ui::pushLayout(u, Rect{x, ui::layoutRect(u).y + pt(c, c.phoneLayout ? 14 : 24), width, 100000});

  app::drawTextWeighted(c, "Financial Reports", ui::takeRow(u, pt(c, c.phoneLayout ? 30 : 36)),
                        pt(c, c.phoneLayout ? 20 : 24), t.text, 0, 700);
  ui::addSpacing(u, pt(c, c.phoneLayout ? 6 : 10));
  rangeRow(c, t);
  if (c.phoneLayout) phoneControls(c);
  balanceSummary(c, t);
  charts(c, t);
  ui::addSpacing(u, pt(c, 16));
  drawTransactionDetails(c, visible);
  ui::addSpacing(u, pt(c, 20));
  drawRecurringTransactions(c, visible);
  ui::addSpacing(u, pt(c, 40));

  const ui::LayoutFrame content = ui::popLayout(u);
  // The column has its own cursor, so its end is handed to the enclosing layout before the scroll
  // area is closed.
  ui::extendLayout(u, content.nextY);
  ui::endScrollArea(u, "reportspage");
}

}  // namespace qm::screens
