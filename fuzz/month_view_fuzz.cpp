// A data set from a file, shown as the month screen shows it. The first three
// bytes choose the month (counted from the first transaction's), the account
// and today; the rest is the data file. The month view made in one pass, and
// the cache's, must give what the grid and the statistics give apart.
#include <cmath>
#include <cstdint>

#include "base/json.h"
#include "budget/dates.h"
#include "budget/ledger.h"
#include "budget/model.h"
#include "fuzz_input.h"

namespace {

using namespace qm::budget;
using qm::fuzz::require;

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool sameEntry(const LedgerEntry& a, const LedgerEntry& b) {
  return fullTransaction(*a.transaction()) == fullTransaction(*b.transaction()) &&
         a.adjustmentId() == b.adjustmentId() && a.dayNumber() == b.dayNumber() &&
         a.keptDate().kept == b.keptDate().kept && a.keptDate().month == b.keptDate().month &&
         a.keptDate().day == b.keptDate().day && a.incoming == b.incoming && a.uncounted == b.uncounted &&
         a.is_paid == b.is_paid && same(a.amount(), b.amount());
}

bool sameDay(const DayEntry& a, const DayEntry& b) {
  if (!(a.date == b.date && a.day == b.day && a.is_today == b.is_today && a.in_month == b.in_month &&
        same(a.start_balance, b.start_balance) && same(a.income, b.income) && same(a.expenses, b.expenses) &&
        same(a.net, b.net) && same(a.balance, b.balance) && a.has_anchor == b.has_anchor &&
        same(a.computed_balance, b.computed_balance) && a.entries.size() == b.entries.size()))
    return false;
  for (std::size_t k = 0; k < a.entries.size(); ++k)
    if (!sameEntry(a.entries[k], b.entries[k])) return false;
  return true;
}

bool sameStats(const MonthStats& a, const MonthStats& b) {
  return same(a.opening, b.opening) && same(a.closing, b.closing) && a.has_current == b.has_current &&
         same(a.current, b.current) && same(a.minimum, b.minimum) && same(a.maximum, b.maximum) &&
         same(a.average, b.average) && same(a.income, b.income) && same(a.expenses, b.expenses) &&
         same(a.net, b.net) && same(a.income_to_date, b.income_to_date) &&
         same(a.expenses_to_date, b.expenses_to_date) && a.has_ratio == b.has_ratio && same(a.ratio, b.ratio);
}

bool sameView(const MonthView& view, const std::vector<std::vector<DayEntry>>& rows, const MonthStats& stats) {
  if (view.rows.size() != rows.size() || !sameStats(view.stats, stats)) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (view.rows[i].size() != rows[i].size()) return false;
    for (std::size_t k = 0; k < rows[i].size(); ++k)
      if (!sameDay(view.rows[i][k], rows[i][k])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  std::shared_ptr<BudgetData> data;
  try {
    data = readBudgetData(qm::base::parseJson(qm::fuzz::textOf(bytes + 3, size - 3)));
  } catch (const qm::base::Error&) {
    return 0;
  }
  Date base{2024, 1, 1};
  if (!data->transactions.empty()) {
    const Date start = data->transactions.front().start_date;
    // Beyond four-digit years the grid's days are of no interest here.
    if (start.year >= 1 && start.year <= 9999 && start.month >= 1 && start.month <= 12) base = {start.year, start.month, 1};
  }
  const Date first = addMonths(base, std::int8_t(bytes[0]));
  // All accounts, one of the data set's, or one it does not have.
  const std::size_t pick = bytes[1] % (data->accounts.size() + 2);
  const std::int64_t account = pick == 0                          ? 0
                               : pick <= data->accounts.size() ? data->accounts[pick - 1].id
                                                                 : 77;
  const Date today = addDays(first, std::int8_t(bytes[2]));

  qm::fuzz::expectOnlyOwnErrors([&] {
    const MonthView view = monthView(*data, first.year, first.month, account, today);
    const auto rows = monthGridDays(*data, first.year, first.month, account, today);
    const MonthStats stats = monthStats(*data, first, lastOfMonth(first), account, today);
    require(sameView(view, rows, stats), "the month view is the grid and the statistics apart");

    // The cache's view, for this month, after the next one (its memory
    // refilled), and again for this one.
    LedgerCache cache;
    const std::shared_ptr<const BudgetData> shared = data;
    require(sameView(*monthView(cache, shared, 1, first.year, first.month, account, today), rows, stats),
            "the cache's month view is the grid and the statistics apart");
    const Date next = addMonths(first, 1);
    require(sameView(*monthView(cache, shared, 1, next.year, next.month, account, today),
                     monthGridDays(*data, next.year, next.month, account, today),
                     monthStats(*data, next, lastOfMonth(next), account, today)),
            "the cache's next month view is the grid and the statistics apart");
    require(sameView(*monthView(cache, shared, 1, first.year, first.month, account, today), rows, stats),
            "the cache's month view, made again, is the grid and the statistics apart");
  });
  return 0;
}
