// The report as a workbook of five sheets. Each sheet's rows come from one
// function that hands them over a row at a time: collected into cells for a
// workbook held whole, or written as they come when the file is built.
#include "app/operations.h"
#include "budget/money.h"
#include "screens/reports.h"

namespace qm::screens {

using namespace exchange;

namespace {

// Alpha, red, green, blue from the high byte down. These are the PDF's red and green: 0xBD / 255 =
// 0.741 and 0x76 / 255 = 0.463.
constexpr std::uint32_t kRedArgb = 0xFFBD3838;
constexpr std::uint32_t kGreenArgb = 0xFF21763C;

// Zero counts as green. Callers pass the rounded figure, so the colour agrees with what the cell
// displays.
std::uint32_t signColour(double value) { return value < 0 ? kRedArgb : kGreenArgb; }

// Every money cell holds its figure to the cent, as the PDF and the pages show
// it: sums of amounts carry binary fractions (2667.920044), and a figure
// rounding to zero is 0, not -0 (which a reader may show as "-$0.00").
double toCents(double value) { return budget::roundCents(value) + 0.0; }

// The money cells of all five sheets go through here, which is where the rounding is applied.
XlsxCell moneyCell(double value, bool bold = false, std::optional<std::uint32_t> colour = std::nullopt) {
  return xlsxMoneyCell(toCents(value), bold, colour);
}

// Red below zero, else green, judged on the figure shown.
XlsxCell signedMoneyCell(double value) { return moneyCell(value, false, signColour(toCents(value))); }

// The sink gets a view of the list's temporary storage, valid only during the call; a sink that
// keeps the cells must copy them.
void giveRow(const XlsxRowSink& give, std::initializer_list<XlsxCell> cells) { give({cells.begin(), cells.size()}); }

void headerRow(const XlsxRowSink& give, std::initializer_list<const char*> labels) {
  std::vector<XlsxCell> cells;
  cells.reserve(labels.size());
  for (const char* label : labels) cells.push_back(xlsxTextCell(label, false, true));
  give(cells);
}

// Rows here have two cells, label and value, apart from the blank one. The metrics come in the
// order of the PDF's cards.
void summaryRows(const ReportData& r, std::string_view accountLabel, const XlsxRowSink& give) {
  giveRow(give, {xlsxTextCell("Financial Report", true),
                 xlsxTextCell(budget::longDateText(r.from) + " \xE2\x80\x93 " + budget::longDateText(r.to))});
  giveRow(give, {xlsxTextCell("Account"), xlsxTextCell(accountLabel)});
  // An empty span makes a row without cells, the gap between the title and the table.
  give({});
  headerRow(give, {"Metric", "Value"});
  const budget::MonthStats& m = r.stats;
  auto metric = [&](const char* label, double value, std::optional<std::uint32_t> colour) {
    giveRow(give, {xlsxTextCell(label), moneyCell(value, false, colour)});
  };
  metric("Opening Balance", m.opening, std::nullopt);
  if (m.has_current) metric("Current Balance", m.current, std::nullopt);
  metric("Closing Balance", m.closing, std::nullopt);
  metric("Minimum Balance", m.minimum, kRedArgb);
  metric("Average Daily Balance", m.average, std::nullopt);
  metric("Maximum Balance", m.maximum, kGreenArgb);
  metric("Total Income", m.income, kGreenArgb);
  metric("Total Expenses", m.expenses, kRedArgb);
  // A net of -0.004 rounds to 0 and is therefore green, where the unrounded value would have made
  // it red.
  metric("Disposable Income", m.net, signColour(toCents(m.net)));
}

// The register's rows fill one set of cells in turn.
void transactionRows(const ReportData& r, std::string_view, const XlsxRowSink& give) {
  headerRow(give, {"Date", "Description", "Category", "Account", "Amount", "Running Total"});
  // Reused for every row, so each pass must assign all six cells; one left out would repeat the
  // previous row's content.
  XlsxCell cells[6];
  for (const budget::RegisterRow& row : r.register_rows) {
    cells[0] = xlsxTextCell(budget::toIso(row.date));
    if (row.is_balance_row) {
      cells[1] = xlsxTextCell(row.description(), true);
      // Clears the category, account and amount that an earlier row may have left behind.
      for (int i = 2; i < 5; ++i) cells[i] = xlsxTextCell("");
      cells[5] = moneyCell(row.balance, true);
      give(cells);
      continue;
    }
    cells[1] = xlsxTextCell(row.description());
    cells[2] = xlsxTextCell(row.category());
    // Missing categories and accounts stay empty here, where the PDF prints a placeholder word.
    cells[3] = xlsxTextCell(row.transfer_to_account().empty()
                                ? row.account()
                                : row.account() + " \xE2\x86\x92 " + row.transfer_to_account());
    cells[4] = row.has_amount ? signedMoneyCell(row.amount) : xlsxTextCell("");
    cells[5] = moneyCell(row.balance);
    give(cells);
  }
}

// Serves two sheets. The account sheet has a Net column before Count, so its rows have five cells
// and the category sheet's four; the header and the row code must agree on that.
void totalsRows(const budget::CategoryTotals& totals, bool byAccount, const XlsxRowSink& give) {
  if (byAccount)
    headerRow(give, {"Account", "Income", "Expenses", "Net", "Count"});
  else
    headerRow(give, {"Category", "Income", "Expenses", "Count"});
  XlsxCell cells[5];
  for (const auto& [key, t] : totals.entries) {
    std::size_t n = 0;
    cells[n++] = xlsxTextCell(key);
    cells[n++] = moneyCell(t.income, false, kGreenArgb);
    cells[n++] = moneyCell(t.expenses, false, kRedArgb);
    if (byAccount) cells[n++] = moneyCell(t.income - t.expenses);
    cells[n++] = xlsxNumberCell(static_cast<double>(t.count));
    // Hands over only the n cells filled. For categories n is 4, and the unused fifth cell is not
    // written.
    give({cells, n});
  }
}

void categoryRows(const ReportData& r, std::string_view, const XlsxRowSink& give) {
  totalsRows(r.category_totals, false, give);
}

void accountRows(const ReportData& r, std::string_view, const XlsxRowSink& give) {
  totalsRows(r.account_totals, true, give);
}

void recurringRows(const ReportData& r, std::string_view, const XlsxRowSink& give) {
  headerRow(give, {"Description", "Amount", "Category", "Account", "Remaining", "Total Left"});
  XlsxCell cells[6];
  for (const budget::RecurringRow& row : r.recurring_rows) {
    const budget::Transaction& t = *row.transaction;
    cells[0] = xlsxTextCell(t.description);
    cells[1] = signedMoneyCell(t.amount);
    cells[2] = xlsxTextCell(t.category);
    cells[3] = xlsxTextCell(t.account);
    // A negative count means no end: the word takes the number's place, and the total is left
    // blank because there is none to give.
    if (row.occurrence_count < 0) {
      cells[4] = xlsxTextCell("Ongoing");
      cells[5] = xlsxTextCell("");
    } else {
      cells[4] = xlsxNumberCell(static_cast<double>(row.occurrence_count));
      cells[5] = moneyCell(row.total);
    }
    give(cells);
  }
}

// The row functions share one signature so that a plain function pointer can hold any of them,
// which is why several ignore the account label.
struct SheetPlan {
  const char* name;
  std::vector<double> widths;
  void (*rows)(const ReportData&, std::string_view, const XlsxRowSink&);
};

std::vector<SheetPlan> sheetPlans() {
  // The sheets appear in this order, and each width list has one entry per column of its
  // function's header row.
  return {{"Summary", {28, 18}, summaryRows},
          {"Transactions", {12, 40, 18, 18, 14, 16}, transactionRows},
          {"Categories", {28, 14, 14, 10}, categoryRows},
          {"Accounts", {28, 14, 14, 14, 10}, accountRows},
          {"Recurring", {36, 14, 18, 18, 12, 14}, recurringRows}};
}

}  // namespace

// With rowsAsWritten the sheets hold functions instead of cells. These refer to the report and to
// the label's characters without copying them, so both must outlive the workbook and any writing
// of it.
XlsxWorkbook reportWorkbook(const ReportData& report, std::string_view accountLabel, bool rowsAsWritten) {
  XlsxWorkbook wb;
  for (SheetPlan& plan : sheetPlans()) {
    XlsxSheet& s = wb.sheets.emplace_back();
    s.name = plan.name;
    s.columnWidths = std::move(plan.widths);
    // Copied out of the plan because the list of plans is a temporary that ends with the loop,
    // while makeRows may run later.
    const auto rows = plan.rows;
    if (rowsAsWritten) {
      s.makeRows = [&report, accountLabel, rows](const XlsxRowSink& give) { rows(report, accountLabel, give); };
      continue;
    }
    // One more than the register's rows, for the header. This is the sheet that can grow long.
    if (rows == transactionRows) s.rows.reserve(report.register_rows.size() + 1);
    // Copies each row's cells at once, as the row functions reuse their array.
    rows(report, accountLabel,
         [&s](std::span<const XlsxCell> cells) { s.rows.emplace_back(cells.begin(), cells.end()); });
  }
  return wb;
}

base::Bytes buildReportXlsx(app::AppContext& c) {
  // Held in a local because the workbook's row functions keep only a view of it, and they run
  // inside buildXlsx.
  const std::string label = app::accountLabel(c, app::selectedAccountFilter(c).value_or(0));
  return buildXlsx(reportWorkbook(c.report, label, true));
}

}  // namespace qm::screens
