// Report data and saving the report files.
#include "screens/reports.h"

#include <algorithm>
#include <new>
#include <utility>

#include "app/operations.h"
#include "base/errors.h"
#include "base/files.h"

namespace qm::screens {

using namespace exchange;

namespace {

std::int64_t computations = 0;

}  // namespace

// ---- Report data ------------------------------------------------------------------

void setReportMonth(ReportData& report, std::int64_t year, std::int64_t month) {
  report.from = budget::initDate(year, month, 1);
  report.to = budget::lastOfMonth(report.from);
}

void setReportMonth(app::AppContext& c, std::int64_t year, std::int64_t month) { setReportMonth(c.report, year, month); }

std::string reportKey(const Date& from, const Date& to, std::int64_t accountFilter, std::int64_t changeCount) {
  std::string key = budget::toIso(from);
  key += '|';
  key += budget::toIso(to);
  key += '|';
  key += std::to_string(accountFilter);
  key += '|';
  key += std::to_string(changeCount);
  return key;
}

void fillReport(ReportData& r, const budget::BudgetData& data, std::int64_t accountFilter, const Date& today) {
  ++computations;
  // Lets go of the register's copy of the data set, so that it is refilled in
  // place instead of made afresh.
  r.recurring_rows.clear();
  budget::reportFigures(data, r.from, r.to, accountFilter, today, r.stats, r.series, r.register_rows, r.scratch);

  // Each calendar month's net of the occurrence rows, unrounded, given to every
  // day of that month.
  const auto byMonth = budget::registerMonthNets(r.register_rows);
  r.month_net.clear();
  r.month_net.reserve(r.series.size());
  auto it = byMonth.end();
  for (const budget::BalancePoint& p : r.series) {
    const std::pair<std::int64_t, std::int64_t> month{p.date.year, p.date.month};
    if (it == byMonth.end() || it->first != month)
      it = std::find_if(byMonth.begin(), byMonth.end(), [&](const auto& e) { return e.first == month; });
    r.month_net.push_back(it == byMonth.end() ? 0.0 : it->second);
  }

  budget::registerTotals(r.register_rows, r.category_totals, r.account_totals, r.scratch.get());
  r.recurring_rows = budget::recurringSummary(data, today, r.scratch.get());
  r.register_figures = budget::registerFigures(r.register_rows);
  r.recurring_amounts = r.recurring_totals = {};
  for (const budget::RecurringRow& row : r.recurring_rows) {
    r.recurring_amounts.add(row.transaction->amount);
    // An ongoing rule shows a dash for its total.
    if (row.occurrence_count >= 0) r.recurring_totals.add(row.total);
  }
}

bool updateReport(ReportData& r, const budget::BudgetData& data, std::int64_t accountFilter, std::int64_t changeCount,
                  const Date& today) {
  std::string key = reportKey(r.from, r.to, accountFilter, changeCount);
  if (key == r.cache_key) return false;
  // Stored first: an error part-way ends the program, so the same inputs are
  // never computed twice.
  r.cache_key = std::move(key);
  fillReport(r, data, accountFilter, today);
  return true;
}

void computeReport(app::AppContext& c) {
  if (updateReport(c.report, *c.store->data, app::selectedAccountFilter(c).value_or(0), c.store->change_count,
                   c.today)) {
    c.redrawRequested = true;
  }
}

std::int64_t reportComputationsForTesting() { return computations; }

// ---- Saving -------------------------------------------------------------------

std::string reportFileName(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

void saveReport(app::AppContext& c, const std::string& path, app::FilePurpose purpose) {
  try {
    const base::Bytes bytes = purpose == app::fpReportPdf ? buildReportPdf(c) : buildReportXlsx(c);
    // A fresh file beside the target replaces it only once it is whole, so a
    // full disk never costs the user the report already there.
    base::saveFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    app::toastSuccess(c, "Saved " + reportFileName(path));
  } catch (const base::Error& e) {
    app::toastError(c, std::string("Could not save the report: ") + e.what());
  } catch (const std::bad_alloc&) {
    // A year's register runs to thousands of pages; running out of memory
    // for it is a failure to save, not a fault of the program.
    app::toastError(c, "Could not save the report: not enough memory");
  }
}

}  // namespace qm::screens
