#pragma once
// The page "Financial Reports": the range of the report (month steps, "Today",
// From and To), its PDF and workbook exports, the balance summary's cards,
// the three chart panels and the two tables, in one scroll area.
//
// The report itself (its range, figures and files) belongs to the exchange
// module above this one; the page reaches it through the shell's hook table
// (setReportMonth, computeReport) and asks for the export files with
// chooseFile, whose answer the shell hands to the report's saving.
#include <array>
#include <string>
#include <vector>

#include "app/context.h"

namespace qm::screens {

void drawReportsPage(app::AppContext& c, const app::Rect& rect);

// One card of the balance summary.
struct SummaryCard {
  std::string caption;
  std::string value_text;
  platform::Color value_colour;
  bool accent = false;
};
// Eight cards, or nine with "Current Balance", in display order.
std::vector<SummaryCard> summaryCards(app::AppContext& c, const budget::MonthStats& stats);

// 2 on the phone; 5 when the content is wider than 900 points, else 3.
int summaryColumns(app::AppContext& c, double contentWidth);
// The cards' rectangles from the top-left corner (x, y) over width.
std::vector<app::Rect> summaryCardRects(app::AppContext& c, std::size_t cards, double x, double y, double width);

// The three panels (forecast, categories, accounts) from (x, y) over width,
// and the height they take with their gaps.
struct ChartPanels {
  std::array<app::Rect, 3> panels;
  double height = 0;
};
ChartPanels chartPanels(app::AppContext& c, double x, double y, double width);

// "budget-report-2025-03-01.pdf".
std::string defaultReportName(const budget::Date& from, std::string_view extension);

}  // namespace qm::screens
