// The report as a PDF: title block, summary cards, balance forecast, the two
// totals tables, then on pages of their own the register and the recurring
// transactions. US Letter portrait, millimetres from the top-left.
#include <algorithm>
#include <cmath>

#include "app/operations.h"
#include "budget/money.h"
#include "screens/report_charts.h"
#include "screens/reports.h"

namespace qm::screens {

using namespace exchange;

namespace {

// The text width between the margins is W - 2 * M = 215.9 - 36 = 179.9 mm; every table and card
// row below is fitted to it.
constexpr double W = 215.9, H = 279.4, M = 18;

// Components run from 0 to 1. The tables take their text, rule, red and green from the
// PdfReportLayout handed to them, while the cards and the chart's lines use these constants, so a
// colour changed here alone does not reach the tables.
const PdfColor kText{0.14, 0.15, 0.17};
const PdfColor kMuted{0.37, 0.39, 0.42};
const PdfColor kBlue{0.165, 0.408, 0.718};
const PdfColor kGreen{0.129, 0.463, 0.235};
const PdfColor kRed{0.741, 0.22, 0.22};
const PdfColor kRule{0.89, 0.9, 0.91};
const PdfColor kCard{0.965, 0.97, 0.98};
const PdfColor kBand{0.2, 0.24, 0.3};
const PdfColor kWhite{1, 1, 1};

constexpr PdfFontStyle kRegular = PdfFontStyle::regular;
constexpr PdfFontStyle kBold = PdfFontStyle::bold;
constexpr PdfFontStyle kMono = PdfFontStyle::mono;


// Changes only the bytes a to z, whatever the locale. The bytes of a multi-byte UTF-8 character
// are all above 127 and pass through untouched.
std::string upperAscii(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// Here y is the baseline of the header text, not the top of the band: the band runs from y - 4 to
// y + 2, so its lower edge falls where separator draws a row's rule.
void band(PdfDocument& doc, std::int64_t page, double y) { addPdfRect(doc, page, M, y - 4, W - 2 * M, 6, true, kBand, 0); }

void separator(PdfDocument& doc, std::int64_t page, double y, const PdfReportLayout& l) {
  addPdfLine(doc, page, M, y + 2, W - M, y + 2, 0.1, l.rule, false);
}

// Starts a new page when y has passed the limit; y then restarts below the
// top margin.
bool breakPage(PdfDocument& doc, std::int64_t& page, double& y, double limit) {
  // A row exactly at the limit stays on its page. With the limit H - M - 6 = 255.4, a row at 255.5
  // goes to y = 24 of a new page. Page and y change together, and the result tells the caller to
  // repeat a table header.
  if (y <= limit) return false;
  page = addPdfPage(doc, W, H);
  y = M + 6;
  return true;
}

// "Mar 5".

void pdfSummaryCards(PdfDocument& doc, std::int64_t page, double& y, const budget::MonthStats& s) {
  struct Card {
    const char* label;
    double value;
    PdfColor colour;
  };
  std::vector<Card> cards;
  // The order of these calls is the reading order, three cards to a row. The optional card moves
  // the later ones along by one place.
  cards.push_back({"Opening Balance", s.opening, kText});
  if (s.has_current) cards.push_back({"Current Balance", s.current, kText});
  cards.push_back({"Closing Balance", s.closing, kText});
  cards.push_back({"Minimum Balance", s.minimum, kRed});
  cards.push_back({"Average Daily Balance", s.average, kText});
  cards.push_back({"Maximum Balance", s.maximum, kGreen});
  cards.push_back({"Total Income", s.income, kGreen});
  cards.push_back({"Total Expenses", s.expenses, kRed});
  cards.push_back({"Disposable Income", s.net, s.net < 0 ? kRed : kText});
  // A third of the text width, 59.97 mm. Each card is drawn 3 mm narrower, which makes the gap to
  // the next one.
  const double c = (W - 2 * M) / 3;
  for (std::size_t k = 0; k < cards.size(); ++k) {
    // Card k = 4 falls in column 4 % 3 = 1 and row 4 / 3 = 1, so it starts one column in and 12 mm
    // down.
    const double x = M + static_cast<double>(k % 3) * c;
    const double t = y + static_cast<double>(k / 3) * 12;
    addPdfRect(doc, page, x, t, c - 3, 10.5, true, kCard, 0);
    addPdfText(doc, page, x + 3, t + 4, upperAscii(cards[k].label), 6.5, kBold, kMuted);
    addPdfText(doc, page, x + 3, t + 8.8, budget::formatMoney(cards[k].value), 9.5, kMono, cards[k].colour);
  }
  // Rounds the row count up: 8 cards give 10 / 3 = 3 rows and 9 cards give 11 / 3 = 3. The block
  // takes 3 * 12 + 6 = 42 mm either way, so the forecast below stays put with or without the
  // current balance.
  y += static_cast<double>((cards.size() + 2) / 3) * 12 + 6;
}

void balanceForecast(PdfDocument& doc, std::int64_t page, double& y, const std::vector<budget::BalancePoint>& series,
                     const PdfReportLayout& l) {
  addPdfText(doc, page, M, y, "Balance Forecast", 13, kBold, l.text);
  // T and B are the top and bottom of the plot, 52 mm apart. X leaves 22 mm on the left for the
  // axis figures, and the width of 155.9 mm ends 2 mm short of the right margin.
  const double T = y + 4, B = T + 52, X = M + 22, w = W - 2 * M - 24;
  // Moved on before the early return, so the next section starts at the same place when there is
  // too little to draw.
  y = T + 64;
  const std::size_t n = series.size();
  // One point makes no line, and px below divides by n - 1.
  if (n < 2) return;

  // The extent takes in zero and every finite balance: one infinite or
  // missing figure must not take the axis and every point with it.
  double lo = 0, hi = 0;
  for (const budget::BalancePoint& p : series) {
    if (!std::isfinite(p.balance)) continue;
    lo = std::min(lo, p.balance);
    hi = std::max(hi, p.balance);
  }
  // A flat series at zero has no span; it gets an axis from 0 to 1, so the step and the scale
  // never come from a zero span.
  if (hi - lo < 1) hi = lo + 1;
  // The step of the page's chart, so both show the same grid.
  const double step = screens::niceAxisStep(hi - lo);
  // Widens both ends to whole steps. With a step of 500, balances from -120 to 1830 give an axis
  // from -500 to 2000, and k becomes 52 / 2500 = 0.0208 mm per unit.
  lo = std::floor(lo / step) * step;
  hi = std::ceil(hi / step) * step;
  const double k = hi - lo > 1 ? 52 / (hi - lo) : 52;

  // Finite figures near the ends of the double range can still overflow the
  // span; such an axis gets no grid rather than an endless one.
  const double intervals = (hi - lo) / step;
  if (std::isfinite(intervals) && std::isfinite(k) && intervals < 1000) {
    for (int i = 0;; ++i) {
      // Each value is computed from i rather than added up, so rounding errors do not pile up
      // along the axis.
      const double v = lo + i * step;
      // The small tolerance keeps the top line when lo + i * step lands a hair above hi. Written
      // as a negated test, it also ends the loop if v is not a number.
      if (!(v <= hi + 0.001)) break;
      const double gy = B - (v - lo) * k;
      // The zero line is drawn darker than the rest. It is on the grid because the extent includes
      // zero and lo is a whole number of steps.
      addPdfLine(doc, page, X, gy, X + w, gy, 0.15, std::abs(v) < 0.001 ? kMuted : l.rule, false);
      addPdfAlignedText(doc, page, M, gy + 1, 20, budget::formatMoneyCompact(v), 6.5, PdfAlign::right, kMono, kMuted);
    }
  }

  // The first day lies on X and the last on X + w, whatever the number of days.
  auto px = [&](std::size_t i) { return X + static_cast<double>(i) * w / static_cast<double>(n - 1); };
  // Page y grows downwards, so a higher balance gives a smaller y: hi lands on T and lo on B.
  auto py = [&](double balance) { return B - (balance - lo) * k; };
  for (std::size_t i = 1; i < n; ++i) {
    const double a = series[i - 1].balance, b = series[i].balance;
    // A point that cannot be placed leaves a gap of the segments on both its sides; the rest of
    // the line is still drawn.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(py(a)) || !std::isfinite(py(b))) continue;
    // A segment is red as soon as one of its ends is below zero, so the crossing itself is already
    // red.
    addPdfLine(doc, page, px(i - 1), py(a), px(i), py(b), 0.5, a < 0 || b < 0 ? kRed : kBlue, false);
  }

  // Each label sits in a 20 mm box centred on its day's point, 4 mm under the plot.
  for (const std::int64_t i : screens::dateLabelDays(static_cast<std::int64_t>(n)))
    addPdfAlignedText(doc, page, px(std::size_t(i)) - 10, B + 4, 20, screens::chartDateLabel(series[std::size_t(i)].date),
                      6.5, PdfAlign::centre, kRegular, kMuted);
}


// A table's columns fitted across the page: each at least its usual width,
// wide enough for its header and its widest figure (1.5 mm each side), the
// flexible column taking the rest.
struct FittedTable {
  std::vector<double> left;  // each column's left edge
  std::vector<double> width;
  // The callers multiply their text sizes by this after measuring at full size; the widths above
  // belong to the scaled text.
  double scale = 1;
};

// The vectors run in parallel, one entry per column. The header is measured at size 7, and
// widestFigure must have been measured at the caller's own unscaled size, since one scale is
// applied to both afterwards.
FittedTable fitTable(const PdfDocument& doc, const std::vector<double>& usual, const std::vector<double>& least,
                     const std::vector<const char*>& labels, const std::vector<double>& widestFigure,
                     std::size_t flexible) {
  std::vector<double> want = usual, floor = least;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The 3 mm is the padding of both sides. A figure 20 mm wide needs 23, so a column with a
    // usual width of 22 grows to 23.
    const double need = std::max(pdfTextWidth(doc, labels[i], 7, kBold), widestFigure[i]) + 3;
    want[i] = std::max(want[i], need);
    // The minimum is raised too, so the fit is told that a header or figure may not be squeezed
    // below its measured width.
    floor[i] = std::max(floor[i], need);
  }
  const PdfColumnFit fit = fitPdfColumns(want, floor, flexible, W - 2 * M);
  FittedTable t;
  t.width = fit.widths;
  t.scale = fit.scale;
  // Edges add up from the margin: widths of 70, 35 and 35 start at 18, 88 and 123.
  double x = M;
  for (double w : fit.widths) {
    t.left.push_back(x);
    x += w;
  }
  return t;
}

// The widest of the texts in the mono face.
double widestMono(const PdfDocument& doc, double widest, const std::string& text, double size) {
  return std::max(widest, pdfTextWidth(doc, text, size, kMono));
}

// The widest money text of a column: the longest is its lowest or its highest
// figure's, so a long register measures two texts per column.
double widestFigure(const PdfDocument& doc, const budget::FigureRange& range, double size) {
  // With no figures the column needs no room for them, and fitTable falls back on its header and
  // usual width.
  if (!range.any) return 0;
  return widestMono(doc, widestMono(doc, 0, budget::formatMoney(range.low), size), budget::formatMoney(range.high),
                    size);
}

const char* const kRegisterLabels[] = {"Date", "Description", "Category", "Account", "Amount", "Running Total"};

}  // namespace

// Needs l.columns and l.textScale already set for the register. It leaves y on the first row's
// baseline, 6 mm down, and is called again after each page break in the register.
void pdfTableHeader(PdfDocument& doc, std::int64_t page, double& y, const PdfReportLayout& l) {
  band(doc, page, y);
  for (int i = 0; i < 6; ++i) addPdfText(doc, page, l.columns[i] + 1.5, y, kRegisterLabels[i], 7 * l.textScale, kBold, kWhite);
  y += 6;
}

// Walks the totals twice: first to measure the figures, then to draw the rows, since the columns
// must be settled before the first one. The net flag makes the last column income minus expenses
// instead of a count. The caller gets back the page and y where the table ended.
void pdfAnalysisTable(PdfDocument& doc, std::int64_t& page, double& y, std::string_view title,
                      const budget::CategoryTotals& totals, bool net, PdfReportLayout& l) {
  addPdfText(doc, page, M, y, title, 13, kBold, l.text);
  y += 6;
  const std::vector<const char*> labels = {"Name", "Income", "Expenses", net ? "Net" : "Count"};
  std::vector<double> widest(4, 0.0);
  for (const auto& [name, t] : totals.entries) {
    widest[1] = widestMono(doc, widest[1], budget::formatMoney(t.income), 8);
    widest[2] = widestMono(doc, widest[2], budget::formatMoney(t.expenses), 8);
    widest[3] = widestMono(doc, widest[3], net ? budget::formatMoney(t.income - t.expenses) : std::to_string(t.count), 8);
  }
  // The first three usual widths add up to 140, leaving 39.9 mm for the last column. Name is the
  // flexible column, and the only one with a fixed least width.
  const FittedTable f = fitTable(doc, {70, 35, 35, W - 2 * M - 140}, {30, 0, 0, 0}, labels, widest, 0);
  const double size = 8 * f.scale;
  // Overwrites the first four column edges of the shared layout; transactionDetails sets all six
  // again before it draws its header.
  for (int i = 0; i < 4; ++i) l.columns[i] = f.left[std::size_t(i)];
  band(doc, page, y);
  for (int i = 0; i < 4; ++i) addPdfText(doc, page, l.columns[i] + 1.5, y, labels[std::size_t(i)], 7 * f.scale, kBold, kWhite);
  y += 6;
  for (const auto& [name, t] : totals.entries) {
    breakPage(doc, page, y, H - M - 10);
    // Only the name is cut to fit. The figures are drawn whole, because the columns were measured
    // for them.
    addPdfText(doc, page, f.left[0] + 1.5, y, fitPdfText(doc, name, f.width[0] - 4, size, kRegular), size, kRegular,
               l.text);
    addPdfText(doc, page, f.left[1] + 1.5, y, budget::formatMoney(t.income), size, kMono, l.green);
    addPdfText(doc, page, f.left[2] + 1.5, y, budget::formatMoney(t.expenses), size, kMono, l.red);
    addPdfText(doc, page, f.left[3] + 1.5, y, net ? budget::formatMoney(t.income - t.expenses) : std::to_string(t.count),
               size, kMono, l.text);
    separator(doc, page, y, l);
    y += 6;
  }
  y += 8;
}

namespace {

void transactionDetails(PdfDocument& doc, std::int64_t& page, double& y, const budget::RegisterRows& rows,
                        PdfReportLayout& l) {
  // Starts on a fresh page in every case, even when there are no rows and only the header follows.
  page = addPdfPage(doc, W, H);
  addPdfText(doc, page, M, M + 6, "Transaction Details", 13, kBold, l.text);
  y = M + 12;
  // Amount and Running Total are as wide as their widest figure in the mono
  // face, right-aligned 1.5 mm inside the column's right edge; the
  // description gives up the width.
  double size = 7.5;
  const budget::RegisterFigures figures = budget::registerFigures(rows);
  const std::vector<double> widest{0, 0, 0, 0, widestFigure(doc, figures.amounts, size),
                                   widestFigure(doc, figures.balances, size)};
  // The first five usual widths add up to 158, which leaves 21.9 mm for Running Total before its
  // figures are measured. Index 1, the description, is the flexible column.
  const FittedTable f = fitTable(doc, {22, 56, 30, 28, 22, W - 2 * M - 158}, {22, 24, 14, 14, 0, 0},
                                 {std::begin(kRegisterLabels), std::end(kRegisterLabels)}, widest, 1);
  for (int i = 0; i < 6; ++i) l.columns[i] = f.left[std::size_t(i)];
  // Kept in the layout so that the headers repeated on later pages use the same text size as the
  // first.
  l.textScale = f.scale;
  // Must follow the measuring above: the widths were taken at 7.5, and scaling earlier would
  // shrink the text twice.
  size *= f.scale;
  const double* c = l.columns;
  pdfTableHeader(doc, page, y, l);
  // The box starts at the column's left edge and is 1.5 mm narrower than the column, which puts
  // right-aligned text 1.5 mm inside its right edge.
  const double amountBox = f.width[4] - 1.5;
  const double balanceBox = f.width[5] - 1.5;
  const double descriptionFit = f.width[1] - 2;
  for (const budget::RegisterRow& row : rows) {
    // Tested before the row is drawn, so a row is never split. After a break the header takes y
    // from 24 to 30, and at 5.5 mm a row such a page holds 41 rows: the last at 250, the next at
    // 255.5 being over the limit of 255.4.
    if (breakPage(doc, page, y, H - M - 6)) pdfTableHeader(doc, page, y, l);
    const std::string date = budget::toIso(row.date);
    const std::string balance = budget::formatMoney(row.balance);
    if (row.is_balance_row) {
      addPdfText(doc, page, c[0] + 1.5, y, date, size, kRegular, kMuted);
      // A balance row has no category, account or amount, so its text may run across those columns
      // up to the Amount column.
      addPdfText(doc, page, c[1] + 1.5, y, fitPdfText(doc, row.description(), c[4] - c[1] - 2, size, kBold), size, kBold,
                 kMuted);
      addPdfAlignedText(doc, page, c[5], y, balanceBox, balance, size, PdfAlign::right, kMono, l.text);
    } else {
      addPdfText(doc, page, c[0] + 1.5, y, date, size, kRegular, l.text);
      addPdfText(doc, page, c[1] + 1.5, y, fitPdfText(doc, row.description(), descriptionFit, size, kRegular), size,
                 kRegular, l.text);
      // The conditional makes a temporary string, which the reference keeps alive to the end of
      // this block.
      const std::string& category = row.category().empty() ? std::string("Uncategorized") : row.category();
      addPdfText(doc, page, c[2] + 1.5, y, fitPdfText(doc, category, f.width[2] - 2, size, kRegular), size, kRegular,
                 kMuted);
      // A transfer reads "from → to". "No account" is used only when there is neither an account
      // nor a transfer target.
      std::string account = row.account();
      if (!row.transfer_to_account().empty()) account += " \xE2\x86\x92 " + row.transfer_to_account();
      else if (account.empty()) account = "No account";
      addPdfText(doc, page, c[3] + 1.5, y, fitPdfText(doc, account, f.width[3] - 2, size, kRegular), size, kRegular,
                 kMuted);
      // Without an amount the cell stays empty rather than showing a zero.
      if (row.has_amount) {
        addPdfAlignedText(doc, page, c[4], y, amountBox, budget::formatMoney(row.amount), size, PdfAlign::right, kMono,
                          row.amount < 0 ? l.red : l.green);
      }
      addPdfAlignedText(doc, page, c[5], y, balanceBox, balance, size, PdfAlign::right, kMono,
                        row.balance < 0 ? l.red : l.text);
    }
    separator(doc, page, y, l);
    y += 5.5;
  }
}

void recurringTransactions(PdfDocument& doc, std::int64_t& page, double& y,
                           const std::vector<budget::RecurringRow>& rows, const PdfReportLayout& l) {
  y += 8;
  // The section follows the register on the same page if y is at most 231.4; otherwise it moves
  // on, so the heading is not left alone at the foot of a page.
  breakPage(doc, page, y, H - M - 30);
  addPdfText(doc, page, M, y, "Recurring Transactions", 13, kBold, l.text);
  const double u = y + 6;
  const std::vector<const char*> labels = {"Description", "Amount", "Category", "Account", "Remaining", "Total Left"};
  double size = 7.5;
  std::vector<double> widest(6, 0.0);
  for (const budget::RecurringRow& r : rows) {
    widest[1] = widestMono(doc, widest[1], budget::formatMoney(r.transaction->amount), size);
    // A negative count marks a series without an end. Its total is drawn as a dash, so it must not
    // widen the column.
    if (r.occurrence_count >= 0) widest[5] = widestMono(doc, widest[5], budget::formatMoney(r.total), size);
    widest[4] = std::max(widest[4], pdfTextWidth(doc, r.occurrence_count < 0 ? std::string("Ongoing")
                                                                             : std::to_string(r.occurrence_count),
                                                 size, kRegular));
  }
  // The first five usual widths add up to 170, leaving only 9.9 mm for Total Left; its header and
  // figures widen it in fitTable where they need more.
  const FittedTable f = fitTable(doc, {70, 26, 30, 26, 18, W - 2 * M - 170}, {30, 0, 14, 14, 0, 0}, labels, widest, 0);
  size *= f.scale;
  band(doc, page, u);
  for (std::size_t i = 0; i < 6; ++i) addPdfText(doc, page, f.left[i] + 1.5, u, labels[i], 7 * f.scale, kBold, kWhite);
  y = u + 6;
  for (const budget::RecurringRow& r : rows) {
    breakPage(doc, page, y, H - M - 6);
    const budget::Transaction& t = *r.transaction;
    const bool ongoing = r.occurrence_count < 0;
    // Captures y and size by reference, so each call draws at the current row's baseline after any
    // page break.
    auto cell = [&](std::size_t i, const std::string& text, PdfFontStyle style, PdfColor colour) {
      addPdfText(doc, page, f.left[i] + 1.5, y, text, size, style, colour);
    };
    cell(0, fitPdfText(doc, t.description, f.width[0] - 4, size, kRegular), kRegular, l.text);
    cell(1, budget::formatMoney(t.amount), kMono, t.amount < 0 ? l.red : l.green);
    cell(2, fitPdfText(doc, t.category, f.width[2] - 2, size, kRegular), kRegular, kMuted);
    cell(3, fitPdfText(doc, t.account, f.width[3] - 2, size, kRegular), kRegular, kMuted);
    cell(4, ongoing ? std::string("Ongoing") : std::to_string(r.occurrence_count), kRegular, l.text);
    cell(5, ongoing ? std::string("\xE2\x80\x94") : budget::formatMoney(r.total), kMono, l.text);
    separator(doc, page, y, l);
    y += 5.5;
  }
}

}  // namespace

// One page number, one y and one layout pass through the sections in turn, each starting where the
// last ended, so their order here is their order on paper. The top is fixed: cards at y = 52, the
// forecast at 52 + 42 = 94 and the category table at 162.
std::shared_ptr<PdfDocument> layoutReportPdf(const ReportData& report, const ReportFonts& fonts,
                                             std::string_view accountLabel) {
  auto doc = newPdfDocument(fonts.regular, fonts.bold);
  doc->mono = fonts.mono;
  doc->title = "Financial Report " + budget::toIso(report.from) + " to " + budget::toIso(report.to);
  PdfReportLayout l;  // its defaults are this page and palette
  std::int64_t page = addPdfPage(*doc, W, H);
  double y = M;

  addPdfText(*doc, page, M, M + 8, "Financial Report", 20, kBold, kText);
  y = M + 8 + 7;
  std::string subtitle = budget::longDateText(report.from) + " \xE2\x80\x93 " + budget::longDateText(report.to) +
                         "  \xC2\xB7  ";
  subtitle += accountLabel;
  addPdfText(*doc, page, M, y, subtitle, 10, kRegular, kMuted);
  y += 12;
  addPdfText(*doc, page, M, y, "Balance Summary", 13, kBold, kText);
  y += 7;

  pdfSummaryCards(*doc, page, y, report.stats);
  balanceForecast(*doc, page, y, report.series, l);
  pdfAnalysisTable(*doc, page, y, "Category Analysis", report.category_totals, false, l);
  pdfAnalysisTable(*doc, page, y, "Account Analysis", report.account_totals, true, l);
  transactionDetails(*doc, page, y, report.register_rows, l);
  recurringTransactions(*doc, page, y, report.recurring_rows, l);
  return doc;
}

// Lays out c.report as it stands and computes nothing anew. Without an account filter the label is
// asked for with 0.
base::Bytes buildReportPdf(app::AppContext& c) {
  const ReportFonts fonts{c.fonts.sansRegularFont, c.fonts.sansSemiboldFont, c.fonts.monoRegularFont};
  const auto doc = layoutReportPdf(c.report, fonts, app::accountLabel(c, app::selectedAccountFilter(c).value_or(0)));
  return renderPdf(*doc);
}

}  // namespace qm::screens
