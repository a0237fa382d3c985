// The report PDF checked on its document before it is written: every page's
// items against a golden dump, then the layout's edge cases one by one.
// QM_UPDATE_GOLDEN=1 rewrites the golden file from the current output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <map>
#include <sstream>

#include "base/files.h"
#include "budget/money.h"
#include "screens/reports.h"
#include "screens/support/report_fixture.h"

namespace qm::screens {

using namespace exchange;
namespace {

using qm::testing::balanceRow;
using qm::testing::registerRow;
using qm::testing::sampleReport;

ReportFonts fonts() {
  return {qm::testing::builtinFont("IBMPlexSans-Regular.ttf"), qm::testing::builtinFont("IBMPlexSans-SemiBold.ttf"),
          qm::testing::builtinFont("IBMPlexMono-Regular.ttf")};
}

std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  return s == "-0.000" ? "0.000" : s;
}

std::string colour(const PdfColor& c) { return num(c.red) + "," + num(c.green) + "," + num(c.blue); }

std::string dumpItem(const PdfItem& it) {
  std::ostringstream out;
  switch (it.kind) {
    case PdfItemKind::text:
      out << "text " << num(it.x) << " " << num(it.y) << " s" << int(it.style) << " " << num(it.size) << " "
          << colour(it.colour) << " |" << it.text << "|";
      break;
    case PdfItemKind::line:
      out << "line " << num(it.x) << " " << num(it.y) << " " << num(it.x + it.w) << " " << num(it.y + it.h) << " w"
          << num(it.lineWidth) << " " << colour(it.colour) << (it.dashed ? " dashed" : "");
      break;
    case PdfItemKind::rect:
      out << "rect " << num(it.x) << " " << num(it.y) << " " << num(it.w) << " " << num(it.h)
          << (it.filled ? " filled " : " outline ") << "w" << num(it.lineWidth) << " " << colour(it.colour);
      break;
    default: out << "other kind " << int(it.kind); break;
  }
  return out.str();
}

std::string dump(const PdfDocument& doc) {
  std::ostringstream out;
  out << "title |" << doc.title << "|\n";
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    out << "page " << p << " " << num(doc.pages[p].width) << "x" << num(doc.pages[p].height) << "\n";
    for (const PdfItem& it : doc.pages[p].items) out << "  " << dumpItem(it) << "\n";
  }
  return out.str();
}

const PdfItem* findText(const PdfDocument& doc, std::size_t page, const std::string& text) {
  for (const PdfItem& it : doc.pages.at(page).items)
    if (it.kind == PdfItemKind::text && it.text == text) return &it;
  return nullptr;
}

std::vector<const PdfItem*> items(const PdfDocument& doc, std::size_t page, PdfItemKind kind) {
  std::vector<const PdfItem*> out;
  for (const PdfItem& it : doc.pages.at(page).items)
    if (it.kind == kind) out.push_back(&it);
  return out;
}

const PdfColor kRed{0.741, 0.22, 0.22}, kBlue{0.165, 0.408, 0.718}, kText{0.14, 0.15, 0.17},
    kMuted{0.37, 0.39, 0.42}, kGreen{0.129, 0.463, 0.235}, kRule{0.89, 0.9, 0.91};
bool same(const PdfColor& a, const PdfColor& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// The chart's segments: lines of width 0.5 on the first page.
std::vector<const PdfItem*> segments(const PdfDocument& doc) {
  std::vector<const PdfItem*> out;
  for (const PdfItem* it : items(doc, 0, PdfItemKind::line))
    if (it->lineWidth == 0.5) out.push_back(it);
  return out;
}

// Grid lines: width 0.15.
std::vector<const PdfItem*> gridLines(const PdfDocument& doc) {
  std::vector<const PdfItem*> out;
  for (const PdfItem* it : items(doc, 0, PdfItemKind::line))
    if (it->lineWidth == 0.15) out.push_back(it);
  return out;
}

ReportData withSeries(std::vector<double> balances) {
  ReportData r = sampleReport();
  r.series.clear();
  r.month_net.clear();
  Date d = r.from;
  for (double b : balances) {
    r.series.push_back({d, b});
    r.month_net.push_back(0);
    d = budget::addDays(d, 1);
  }
  return r;
}

TEST(ReportPdf, MatchesTheGoldenDump) {
  const auto doc = layoutReportPdf(sampleReport(), fonts(), "All accounts");
  const std::string got = dump(*doc);
  const std::string path = qm::testing::sourceDir() + "/tests/screens/data/report_pdf.golden";
  if (std::getenv("QM_UPDATE_GOLDEN")) base::writeFile(path, got);
  const std::string want = base::readFile(path);
  EXPECT_EQ(got, want) << "a new dump is beside the build as report_pdf.dump";
  if (got != want) base::writeFile("report_pdf.dump", got);
}

TEST(ReportPdf, TitleBlockAndCards) {
  const auto doc = layoutReportPdf(sampleReport(), fonts(), "Checking");
  EXPECT_EQ(doc->title, "Financial Report 2024-03-01 to 2024-03-31");
  const PdfItem* subtitle =
      findText(*doc, 0, "March 1, 2024 \xE2\x80\x93 March 31, 2024  \xC2\xB7  Checking");
  ASSERT_NE(subtitle, nullptr);
  EXPECT_DOUBLE_EQ(subtitle->y, 33);
  // Nine cards in three rows: the fifth (Average Daily Balance) in the middle of row 2.
  const PdfItem* min = findText(*doc, 0, "AVERAGE DAILY BALANCE");
  ASSERT_NE(min, nullptr);
  const double c = (215.9 - 36) / 3;
  EXPECT_DOUBLE_EQ(min->x, 18 + c + 3);
  EXPECT_DOUBLE_EQ(min->y, 52 + 12 + 4);
  const PdfItem* net = findText(*doc, 0, "-$1,371.25");
  ASSERT_NE(net, nullptr);
  EXPECT_TRUE(same(net->colour, kRed));
  EXPECT_EQ(net->style, PdfFontStyle::mono);
  ASSERT_NE(findText(*doc, 0, "Balance Forecast"), nullptr);
  EXPECT_DOUBLE_EQ(findText(*doc, 0, "Balance Forecast")->y, 94);
}

TEST(ReportPdf, EightCardsWithoutCurrentBalanceStillTakeThreeRows) {
  ReportData r = sampleReport();
  r.stats.has_current = false;
  r.stats.net = 0;  // zero or more: the text colour, not green
  const auto doc = layoutReportPdf(r, fonts(), "All accounts");
  EXPECT_EQ(findText(*doc, 0, "CURRENT BALANCE"), nullptr);
  EXPECT_DOUBLE_EQ(findText(*doc, 0, "Balance Forecast")->y, 94);
  EXPECT_EQ(items(*doc, 0, PdfItemKind::rect).size() - 2, 8u);  // cards, besides the two table bands
  const PdfItem* net = findText(*doc, 0, "$0.00");
  ASSERT_NE(net, nullptr);
  EXPECT_TRUE(same(net->colour, kText));
}

TEST(ReportPdf, OneDayDrawsNoChartAndTheTablesKeepTheirPlace) {
  const auto doc = layoutReportPdf(withSeries({100}), fonts(), "All accounts");
  EXPECT_TRUE(segments(*doc).empty());
  EXPECT_TRUE(gridLines(*doc).empty());
  const PdfItem* table = findText(*doc, 0, "Category Analysis");
  ASSERT_NE(table, nullptr);
  EXPECT_DOUBLE_EQ(table->y, 94 + 4 + 64);
}

TEST(ReportPdf, AxisStepsAndGrid) {
  struct Case {
    std::vector<double> balances;
    std::vector<std::string> labels;  // bottom to top
  };
  const std::vector<Case> cases = {
      {{100, 900, 450}, {"$0", "$200", "$400", "$600", "$800", "$1.0k"}},
      {{-50, 30}, {"\xE2\x88\x92$60", "\xE2\x88\x92$40", "\xE2\x88\x92$20", "$0", "$20", "$40"}},
  };
  for (const Case& c : cases) {
    const auto doc = layoutReportPdf(withSeries(c.balances), fonts(), "All accounts");
    const auto grid = gridLines(*doc);
    ASSERT_EQ(grid.size(), c.labels.size());
    const double bottom = 94 + 4 + 52;
    EXPECT_DOUBLE_EQ(grid.front()->y, bottom);
    EXPECT_NEAR(grid.back()->y, bottom - 52, 1e-9);
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      const PdfItem* label = findText(*doc, 0, c.labels[i]);
      ASSERT_NE(label, nullptr) << c.labels[i];
      EXPECT_NEAR(label->y, grid[i]->y + 1, 1e-9);
      // The zero line in the muted colour, the others in the rule colour.
      EXPECT_TRUE(same(grid[i]->colour, c.labels[i] == "$0" ? kMuted : kRule)) << c.labels[i];
    }
  }
}

// Balances between 0 and 0.5: the axis runs from 0 to 1 in steps of 0.2.
TEST(ReportPdf, SmallBalancesGetSixGridLinesFromZeroToOne) {
  const auto doc = layoutReportPdf(withSeries({0.2, 0.4}), fonts(), "All accounts");
  const auto grid = gridLines(*doc);
  ASSERT_EQ(grid.size(), 6u);
  for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_NEAR(grid[i]->y, 150 - double(i) * 0.2 * 52, 1e-9);
}

TEST(ReportPdf, SegmentColoursAndDateLabels) {
  {
    const auto doc = layoutReportPdf(withSeries({50, -20, 0, 10}), fonts(), "All accounts");
    const auto s = segments(*doc);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_TRUE(same(s[0]->colour, kRed));   // 50 to -20
    EXPECT_TRUE(same(s[1]->colour, kRed));   // -20 to 0
    EXPECT_TRUE(same(s[2]->colour, kBlue));  // 0 to 10
    EXPECT_DOUBLE_EQ(s[0]->x, 18 + 22);
    EXPECT_NEAR(s[2]->x + s[2]->w, 215.9 - 18 - 2, 1e-9);
  }
  struct Case {
    std::size_t days;
    std::vector<int> indices;
  };
  for (const Case& c : {Case{3, {0, 1, 2}}, Case{31, {0, 6, 12, 18, 24, 30}}, Case{6, {0, 1, 2, 3, 4, 5}},
                        Case{9, {0, 2, 3, 5, 6, 8}}}) {
    const auto doc = layoutReportPdf(withSeries(std::vector<double>(c.days, 5)), fonts(), "All accounts");
    const double X = 18 + 22, w = 215.9 - 36 - 24;
    for (int i : c.indices) {
      const std::string label = "Mar " + std::to_string(i + 1);
      const PdfItem* it = findText(*doc, 0, label);
      ASSERT_NE(it, nullptr) << c.days << " days, " << label;
      EXPECT_DOUBLE_EQ(it->y, 94 + 4 + 52 + 4);
      // Centred in a box of width 20 around the day's x.
      const double centre = X + i * w / double(c.days - 1);
      EXPECT_NEAR(it->x + pdfTextWidth(*doc, label, 6.5, PdfFontStyle::regular) / 2, centre, 1e-9);
    }
    std::size_t labels = 0;
    for (const PdfItem* it : items(*doc, 0, PdfItemKind::text)) labels += it->text.rfind("Mar ", 0) == 0;
    EXPECT_EQ(labels, c.indices.size());
  }
}

// A balance that is not finite (data.json may carry "inf" or "nan") is left
// out of the extent, and so are the segments it ends.
TEST(ReportPdf, BalancesThatAreNotFiniteLeaveTheChartStanding) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const auto doc = layoutReportPdf(withSeries({100, inf, 900, nan, 450, -inf, 300}), fonts(), "All accounts");
  const auto grid = gridLines(*doc);
  ASSERT_EQ(grid.size(), 6u);  // 0 to 1000, step 200, as for 100..900 alone
  for (const PdfItem* g : grid) EXPECT_TRUE(std::isfinite(g->y));
  const auto s = segments(*doc);
  EXPECT_TRUE(s.empty());  // every segment has a non-finite end
  const auto doc2 = layoutReportPdf(withSeries({100, 200, inf, 900, 450}), fonts(), "All accounts");
  const auto s2 = segments(*doc2);
  ASSERT_EQ(s2.size(), 2u);
  for (const PdfItem* it : s2) {
    EXPECT_TRUE(std::isfinite(it->y));
    EXPECT_TRUE(std::isfinite(it->y + it->h));
  }
  // Balances so large their span overflows: no grid, nothing that is not a number.
  const auto doc3 = layoutReportPdf(withSeries({-1.5e308, 1.5e308}), fonts(), "All accounts");
  for (const PdfItem& it : doc3->pages[0].items) {
    EXPECT_TRUE(std::isfinite(it.x) && std::isfinite(it.y) && std::isfinite(it.w) && std::isfinite(it.h))
        << dumpItem(it);
  }
  EXPECT_FALSE(renderPdf(*doc).empty());
}

TEST(ReportPdf, RegisterRowsShowAccountsCategoriesAndAmounts) {
  const auto doc = layoutReportPdf(sampleReport(), fonts(), "All accounts");
  ASSERT_GE(doc->pages.size(), 2u);
  ASSERT_NE(findText(*doc, 1, "Transaction Details"), nullptr);
  EXPECT_NE(findText(*doc, 1, "Checking \xE2\x86\x92 Savings"), nullptr);
  EXPECT_NE(findText(*doc, 1, "No account"), nullptr);
  std::size_t uncategorized = 0;
  for (const PdfItem* it : items(*doc, 1, PdfItemKind::text)) uncategorized += it->text == "Uncategorized";
  EXPECT_EQ(uncategorized, 2u);
  // The row without an amount shows none; the others right-aligned 1.5 mm
  // before the Running Total column.
  EXPECT_EQ(findText(*doc, 1, "$20.00"), nullptr);
  const PdfItem* salary = findText(*doc, 1, "$3,200.00");
  ASSERT_NE(salary, nullptr);
  EXPECT_TRUE(same(salary->colour, kGreen));
  EXPECT_NEAR(salary->x + pdfTextWidth(*doc, "$3,200.00", 7.5, PdfFontStyle::mono), 18 + 158 - 1.5, 1e-9);
  // Balance rows: muted bold description, balance in the text colour whatever its sign.
  const PdfItem* closing = findText(*doc, 1, "Closing Balance");
  ASSERT_NE(closing, nullptr);
  EXPECT_EQ(closing->style, PdfFontStyle::bold);
  EXPECT_TRUE(same(closing->colour, kMuted));
  const PdfItem* closingValue = findText(*doc, 1, "-$120.75");
  ASSERT_NE(closingValue, nullptr);
  EXPECT_TRUE(same(closingValue->colour, kText));
  EXPECT_NEAR(closingValue->x + pdfTextWidth(*doc, "-$120.75", 7.5, PdfFontStyle::mono), 215.9 - 18 - 1.5, 1e-9);
  // The long description is cut to its column (56 mm less 2) with an ellipsis.
  bool cut = false;
  for (const PdfItem* it : items(*doc, 1, PdfItemKind::text)) {
    if (it->text.rfind("Groceries at the corner", 0) == 0) {
      cut = true;
      EXPECT_EQ(it->text.substr(it->text.size() - 3), "\xE2\x80\xA6");
      EXPECT_LE(pdfTextWidth(*doc, it->text, 7.5, PdfFontStyle::regular), 54);
    }
  }
  EXPECT_TRUE(cut);
  // Recurring: "Ongoing" and an em dash for the series without an end.
  EXPECT_NE(findText(*doc, 1, "Ongoing"), nullptr);
  EXPECT_NE(findText(*doc, 1, "\xE2\x80\x94"), nullptr);
  EXPECT_NE(findText(*doc, 1, "7"), nullptr);
  EXPECT_NE(findText(*doc, 1, "-$318.50"), nullptr);
}

// Amount and Running Total side by side on one row never overlap, whatever
// their width (the columns widen for a million and more, and the text shrinks
// only when not even the description's least width leaves room), and both
// stay inside the page's margins and clear of the account text; the header
// labels stay inside the band.
TEST(ReportPdf, AmountAndRunningTotalStayApartInsideTheMargins) {
  const struct {
    double amount, balance;
  } cases[] = {{-5, 0},           {-123456.78, -999999.99},      {999999.99, 123456.78}, {-84.3, 1166.2},
               {3200, -120.75},   {-1000000, 1234567.89},        {-12345678.9, -98765432.1},
               {1e15, -2.5e15}};
  ReportData r = sampleReport();
  r.register_rows.clear();
  r.recurring_rows.clear();
  for (const auto& c : cases)
    r.register_rows.push_back(registerRow("2024-03-02", "Row", "Fun", "Checking \xE2\x86\x92 Savings with a long name",
                                          "", c.amount, c.balance));
  const auto doc = layoutReportPdf(r, fonts(), "All accounts");
  const double right = 215.9 - 18;
  const PdfItem* account = nullptr;
  for (const PdfItem* it : items(*doc, 1, PdfItemKind::text))
    if (it->text.rfind("Checking \xE2\x86\x92", 0) == 0) account = it;
  ASSERT_NE(account, nullptr);
  const double accountEnd = account->x + pdfTextWidth(*doc, account->text, account->size, PdfFontStyle::regular);
  for (const auto& c : cases) {
    const std::string amountText = budget::formatMoney(c.amount), balanceText = budget::formatMoney(c.balance);
    const PdfItem* amount = findText(*doc, 1, amountText);
    const PdfItem* balance = findText(*doc, 1, balanceText);
    ASSERT_NE(amount, nullptr) << amountText;
    ASSERT_NE(balance, nullptr) << balanceText;
    ASSERT_EQ(amount->y, balance->y);
    const double amountEnd = amount->x + pdfTextWidth(*doc, amountText, amount->size, PdfFontStyle::mono);
    const double balanceEnd = balance->x + pdfTextWidth(*doc, balanceText, balance->size, PdfFontStyle::mono);
    EXPECT_GT(amount->x, accountEnd) << amountText;
    EXPECT_LT(amountEnd + 1, balance->x) << amountText << " " << balanceText;
    EXPECT_LE(balanceEnd, right) << balanceText;
  }
  for (const char* label : {"Amount", "Running Total"}) {
    const PdfItem* header = findText(*doc, 1, label);
    ASSERT_NE(header, nullptr) << label;
    EXPECT_LE(header->x + pdfTextWidth(*doc, label, header->size, PdfFontStyle::bold), right) << label;
  }
}

// Every header label of every table shows whole: it ends before the next
// label of its band starts (1.5 mm apart at least) and inside the right
// margin, with large figures in the tables or none.
TEST(ReportPdf, EveryHeaderLabelShowsWhole) {
  for (const double big : {0.0, 123456789.5}) {
    ReportData r = sampleReport();
    if (big != 0) {
      r.recurring_rows.push_back(qm::testing::recurringRow("Big", -big, "Fun", "Checking", 12, -12 * big));
      r.register_rows.push_back(registerRow("2024-03-02", "Big", "Fun", "Checking", "", -big, big));
    }
    const auto doc = layoutReportPdf(r, fonts(), "All accounts");
    const double right = 215.9 - 18;
    for (std::size_t p = 0; p < doc->pages.size(); ++p) {
      // Header labels: the bold white texts of 7 pt or less, in rows by y.
      std::map<double, std::vector<const PdfItem*>> bands;
      for (const PdfItem* it : items(*doc, p, PdfItemKind::text))
        if (it->style == PdfFontStyle::bold && same(it->colour, PdfColor{1, 1, 1})) bands[it->y].push_back(it);
      for (auto& [y, labels] : bands) {
        std::sort(labels.begin(), labels.end(), [](auto* a, auto* b) { return a->x < b->x; });
        for (std::size_t i = 0; i < labels.size(); ++i) {
          const double end = labels[i]->x + pdfTextWidth(*doc, labels[i]->text, labels[i]->size, PdfFontStyle::bold);
          const double limit = i + 1 < labels.size() ? labels[i + 1]->x - 1.5 : right;
          EXPECT_LE(end, limit) << "page " << p << " |" << labels[i]->text << "| with figures of " << big;
        }
      }
    }
  }
}

TEST(ReportPdf, LongRegisterRepeatsItsHeaderOnEveryPage) {
  ReportData r = sampleReport();
  r.register_rows.clear();
  r.register_rows.push_back(balanceRow("2024-02-29", "Starting Balance", 0));
  for (int i = 0; i < 130; ++i) r.register_rows.push_back(registerRow("2024-03-02", "Row", "Fun", "Checking", "", -1, -i));
  r.register_rows.push_back(balanceRow("2024-03-31", "Closing Balance", -130));
  // Totals long enough to continue on a second page without a header.
  for (int i = 0; i < 40; ++i) qm::testing::addTotal(r.category_totals, "Cat " + std::to_string(i), 1, 1, 1);
  const auto doc = layoutReportPdf(r, fonts(), "All accounts");
  std::size_t detailsPage = 0;
  for (std::size_t p = 0; p < doc->pages.size(); ++p)
    if (findText(*doc, p, "Transaction Details")) detailsPage = p;
  ASSERT_GE(detailsPage, 2u);  // the totals ran onto a second page
  // Thirteen rows fit below the chart; the rest go on at the top of the
  // next page, with no header band before them.
  const PdfItem& first = doc->pages[1].items.front();
  EXPECT_EQ(first.text, "Cat 9");  // after the four categories of the sample and Cat 0..8
  EXPECT_DOUBLE_EQ(first.y, 24);
  EXPECT_NE(findText(*doc, 1, "Account Analysis"), nullptr);
  // 132 rows: 40 fit the first register page (y from 36 while at most
  // 279.4 - 18 - 6), 41 each after.
  ASSERT_EQ(doc->pages.size(), detailsPage + 4);
  for (std::size_t p = detailsPage; p < doc->pages.size(); ++p) {
    const PdfItem* header = findText(*doc, p, "Running Total");
    ASSERT_NE(header, nullptr) << p;
    EXPECT_DOUBLE_EQ(header->y, p == detailsPage ? 30 : 24);
    EXPECT_DOUBLE_EQ(header->x, 18 + 158 + 1.5);
  }
  // Every row stays above the bottom limit.
  for (std::size_t p = detailsPage; p < doc->pages.size(); ++p)
    for (const PdfItem* it : items(*doc, p, PdfItemKind::text)) EXPECT_LE(it->y, 279.4 - 18 - 6 + 5.5);
}

TEST(ReportPdf, EmptyRegisterKeepsTheRecurringListOnItsPage) {
  ReportData r = sampleReport();
  r.register_rows.clear();
  const auto doc = layoutReportPdf(r, fonts(), "All accounts");
  ASSERT_EQ(doc->pages.size(), 2u);
  const PdfItem* recurring = findText(*doc, 1, "Recurring Transactions");
  ASSERT_NE(recurring, nullptr);
  EXPECT_DOUBLE_EQ(recurring->y, 18 + 12 + 6 + 8);
  // A register that ends low starts the recurring list on a new page.
  ReportData low = sampleReport();
  low.register_rows.clear();
  for (int i = 0; i < 38; ++i) low.register_rows.push_back(registerRow("2024-03-02", "Row", "Fun", "Checking", "", -1, 1));
  const auto doc2 = layoutReportPdf(low, fonts(), "All accounts");
  ASSERT_EQ(doc2->pages.size(), 3u);
  ASSERT_NE(findText(*doc2, 2, "Recurring Transactions"), nullptr);
  EXPECT_DOUBLE_EQ(findText(*doc2, 2, "Recurring Transactions")->y, 24);
}

TEST(ReportPdf, EveryRectangleFilledWithoutOutlineAndEveryLineSolid) {
  const auto doc = layoutReportPdf(sampleReport(), fonts(), "All accounts");
  for (const PdfPage& page : doc->pages) {
    for (const PdfItem& it : page.items) {
      if (it.kind == PdfItemKind::rect) {
        EXPECT_TRUE(it.filled);
        EXPECT_EQ(it.lineWidth, 0);
      }
      if (it.kind == PdfItemKind::line) {
        EXPECT_FALSE(it.dashed);
      }
    }
  }
}

}  // namespace
}  // namespace qm::screens
