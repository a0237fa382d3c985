// The report as a workbook of five sheets.
#include "app/operations.h"
#include "budget/money.h"
#include "screens/reports.h"

namespace qm::screens {

using namespace exchange;

namespace {

constexpr std::uint32_t kRedArgb = 0xFFBD3838;
constexpr std::uint32_t kGreenArgb = 0xFF21763C;

std::uint32_t signColour(double value) { return value < 0 ? kRedArgb : kGreenArgb; }

std::vector<XlsxCell> headerRow(std::initializer_list<const char*> labels) {
  std::vector<XlsxCell> row;
  for (const char* label : labels) row.push_back(xlsxTextCell(label, false, true));
  return row;
}

XlsxSheet summarySheet(const ReportData& r, std::string_view accountLabel) {
  XlsxSheet s;
  s.name = "Summary";
  s.columnWidths = {28, 18};
  s.rows.push_back({xlsxTextCell("Financial Report", true),
                    xlsxTextCell(budget::longDateText(r.from) + " \xE2\x80\x93 " + budget::longDateText(r.to))});
  s.rows.push_back({xlsxTextCell("Account"), xlsxTextCell(accountLabel)});
  s.rows.emplace_back();
  s.rows.push_back(headerRow({"Metric", "Value"}));
  const budget::MonthStats& m = r.stats;
  auto metric = [&](const char* label, double value, std::optional<std::uint32_t> colour) {
    s.rows.push_back({xlsxTextCell(label), xlsxMoneyCell(value, false, colour)});
  };
  metric("Opening Balance", m.opening, std::nullopt);
  if (m.has_current) metric("Current Balance", m.current, std::nullopt);
  metric("Closing Balance", m.closing, std::nullopt);
  metric("Minimum Balance", m.minimum, kRedArgb);
  metric("Average Daily Balance", m.average, std::nullopt);
  metric("Maximum Balance", m.maximum, kGreenArgb);
  metric("Total Income", m.income, kGreenArgb);
  metric("Total Expenses", m.expenses, kRedArgb);
  metric("Disposable Income", m.net, signColour(m.net));
  return s;
}

XlsxSheet transactionsSheet(const ReportData& r) {
  XlsxSheet s;
  s.name = "Transactions";
  s.columnWidths = {12, 40, 18, 18, 14, 16};
  s.rows.reserve(r.register_rows.size() + 1);
  s.rows.push_back(headerRow({"Date", "Description", "Category", "Account", "Amount", "Running Total"}));
  for (const budget::RegisterRow& row : r.register_rows) {
    std::vector<XlsxCell>& cells = s.rows.emplace_back();
    cells.reserve(6);
    cells.push_back(xlsxTextCell(budget::toIso(row.date)));
    if (row.is_balance_row) {
      cells.push_back(xlsxTextCell(row.description(), true));
      for (int i = 0; i < 3; ++i) cells.push_back(xlsxTextCell(""));
      cells.push_back(xlsxMoneyCell(row.balance, true));
      continue;
    }
    cells.push_back(xlsxTextCell(row.description()));
    cells.push_back(xlsxTextCell(row.category()));
    cells.push_back(xlsxTextCell(row.transfer_to_account().empty()
                                     ? row.account()
                                     : row.account() + " \xE2\x86\x92 " + row.transfer_to_account()));
    cells.push_back(row.has_amount ? xlsxMoneyCell(row.amount, false, signColour(row.amount)) : xlsxTextCell(""));
    cells.push_back(xlsxMoneyCell(row.balance));
  }
  return s;
}

XlsxSheet totalsSheet(const char* name, const budget::CategoryTotals& totals, bool byAccount) {
  XlsxSheet s;
  s.name = name;
  if (byAccount) {
    s.columnWidths = {28, 14, 14, 14, 10};
    s.rows.push_back(headerRow({"Account", "Income", "Expenses", "Net", "Count"}));
  } else {
    s.columnWidths = {28, 14, 14, 10};
    s.rows.push_back(headerRow({"Category", "Income", "Expenses", "Count"}));
  }
  for (const auto& [key, t] : totals.entries) {
    std::vector<XlsxCell>& cells = s.rows.emplace_back();
    cells.push_back(xlsxTextCell(key));
    cells.push_back(xlsxMoneyCell(t.income, false, kGreenArgb));
    cells.push_back(xlsxMoneyCell(t.expenses, false, kRedArgb));
    if (byAccount) cells.push_back(xlsxMoneyCell(t.income - t.expenses));
    cells.push_back(xlsxNumberCell(static_cast<double>(t.count)));
  }
  return s;
}

XlsxSheet recurringSheet(const ReportData& r) {
  XlsxSheet s;
  s.name = "Recurring";
  s.columnWidths = {36, 14, 18, 18, 12, 14};
  s.rows.push_back(headerRow({"Description", "Amount", "Category", "Account", "Remaining", "Total Left"}));
  for (const budget::RecurringRow& row : r.recurring_rows) {
    const budget::Transaction& t = *row.transaction;
    std::vector<XlsxCell>& cells = s.rows.emplace_back();
    cells.push_back(xlsxTextCell(t.description));
    cells.push_back(xlsxMoneyCell(t.amount, false, signColour(t.amount)));
    cells.push_back(xlsxTextCell(t.category));
    cells.push_back(xlsxTextCell(t.account));
    if (row.occurrence_count < 0) {
      cells.push_back(xlsxTextCell("Ongoing"));
      cells.push_back(xlsxTextCell(""));
    } else {
      cells.push_back(xlsxNumberCell(static_cast<double>(row.occurrence_count)));
      cells.push_back(xlsxMoneyCell(row.total));
    }
  }
  return s;
}

}  // namespace

XlsxWorkbook reportWorkbook(const ReportData& report, std::string_view accountLabel) {
  XlsxWorkbook wb;
  wb.sheets.push_back(summarySheet(report, accountLabel));
  wb.sheets.push_back(transactionsSheet(report));
  wb.sheets.push_back(totalsSheet("Categories", report.category_totals, false));
  wb.sheets.push_back(totalsSheet("Accounts", report.account_totals, true));
  wb.sheets.push_back(recurringSheet(report));
  return wb;
}

base::Bytes buildReportXlsx(app::AppContext& c) {
  return buildXlsx(reportWorkbook(c.report, app::accountLabel(c, app::selectedAccountFilter(c).value_or(0))));
}

}  // namespace qm::screens
