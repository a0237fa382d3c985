// The ledger's per-frame figures on generated budgets of 100, 1 000 and 10 000
// transactions (80 % recurring, five years of history, some daily series, 10 %
// with adjusted occurrences), ours beside the straightforward ledger that walks
// every series from its start and scans every adjustment per transaction.
//
//   month view:       the month grid with its day balances plus the month statistics,
//                     as two calls, as one call, and through the cache kept between
//                     frames (a steady frame, the frame after a change of the data
//                     set, the frame after a change of month)
//   account balances: every account's balance today and at the month's end
//   search:           two years around today, no text, and with a text
//   account choices:  the accounts in picker order, as the transaction form
//                     asks every frame, beside taking them from every
//                     account's balances (what the pickers did before), warm
//                     and cold (cold_start.h)
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "../tests/budget/support/generated_budget.h"
#include "../tests/budget/support/reference_ledger.h"
#include "budget/ledger.h"
#include "cold_start.h"
#include "ratio_report.h"

namespace {

using namespace qm::budget;

const Date kToday{2026, 6, 15};

const BudgetDataPtr& budgetPtr(std::int64_t transactions) {
  static std::map<std::int64_t, BudgetDataPtr> made;
  BudgetDataPtr& data = made[transactions];
  if (!data) {
    data = testing::generateBudget(testing::benchmarkShape(static_cast<int>(transactions)));
  }
  return data;
}

const BudgetData& budget(std::int64_t transactions) { return *budgetPtr(transactions); }

void MonthView_Ours(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  for (auto _ : state) {
    auto rows = monthGridDays(data, kToday.year, kToday.month, 0, kToday);
    auto stats = monthStats(data, firstOfMonth(kToday), lastOfMonth(kToday), 0, kToday);
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(stats);
  }
}

// The same figures from the one call the month screen makes.
void MonthViewOneCall_Ours(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  std::size_t entries = 0;
  for (auto _ : state) {
    auto view = monthView(data, kToday.year, kToday.month, 0, kToday);
    entries = 0;
    for (const auto& row : view.rows) {
      for (const DayEntry& d : row) entries += d.entries.size();
    }
    benchmark::DoNotOptimize(view);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

// A steady frame: the cache holds the data set's prepared figures and the
// month view of the last frame.
void MonthViewCachedFrame_Ours(benchmark::State& state) {
  const BudgetDataPtr& data = budgetPtr(state.range(0));
  LedgerCache cache;
  for (auto _ : state) {
    auto view = monthView(cache, data, 1, kToday.year, kToday.month, 0, kToday);
    benchmark::DoNotOptimize(view);
  }
}

// The frame after a change: the cache copies and prepares the data set again.
void MonthViewCachedAfterChange_Ours(benchmark::State& state) {
  const BudgetDataPtr& data = budgetPtr(state.range(0));
  LedgerCache cache;
  std::int64_t changes = 0;
  for (auto _ : state) {
    auto view = monthView(cache, data, ++changes, kToday.year, kToday.month, 0, kToday);
    benchmark::DoNotOptimize(view);
  }
}

// The frame after switching months: prepared data kept, the view computed.
void MonthViewCachedOtherMonth_Ours(benchmark::State& state) {
  const BudgetDataPtr& data = budgetPtr(state.range(0));
  LedgerCache cache;
  std::int64_t frame = 0;
  for (auto _ : state) {
    const std::int64_t month = 5 + (frame++ & 1);
    auto view = monthView(cache, data, 1, kToday.year, month, 0, kToday);
    benchmark::DoNotOptimize(view);
  }
}

void MonthView_Reference(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  const MonthGrid g = monthGrid(kToday.year, kToday.month);
  for (auto _ : state) {
    auto view = reference::buildRange(data, g.first, addDays(g.first, 7 * g.rows - 1), 0, kToday);
    auto stats = reference::monthStats(data, firstOfMonth(kToday), lastOfMonth(kToday), 0, kToday);
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(stats);
  }
}

void AccountBalances_Ours(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  for (auto _ : state) {
    auto list = accountBalances(data, kToday);
    benchmark::DoNotOptimize(list);
  }
}

void AccountBalancesCachedAfterChange_Ours(benchmark::State& state) {
  const BudgetDataPtr& data = budgetPtr(state.range(0));
  LedgerCache cache;
  std::int64_t changes = 0;
  for (auto _ : state) {
    auto list = accountBalances(cache, data, ++changes, kToday);
    benchmark::DoNotOptimize(list);
  }
}

void AccountBalances_Reference(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  for (auto _ : state) {
    auto list = reference::accountBalances(data, kToday);
    benchmark::DoNotOptimize(list);
  }
}

SearchQuery twoYears(const char* text) {
  SearchQuery q;
  q.text = text;
  q.from = addDays(kToday, -365);
  q.to = addDays(kToday, 365);
  return q;
}

void Search_Ours(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  const SearchQuery q = twoYears("");
  std::size_t hits = 0;
  for (auto _ : state) {
    auto list = searchTransactions(data, q, kToday);
    hits = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void Search_Reference(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  const SearchQuery q = twoYears("");
  for (auto _ : state) {
    auto list = reference::searchTransactions(data, q, kToday);
    benchmark::DoNotOptimize(list);
  }
}

void SearchText_Ours(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  const SearchQuery q = twoYears("item 12");
  std::size_t hits = 0;
  for (auto _ : state) {
    auto list = searchTransactions(data, q, kToday);
    hits = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void SearchText_Reference(benchmark::State& state) {
  const BudgetData& data = budget(state.range(0));
  const SearchQuery q = twoYears("item 12");
  for (auto _ : state) {
    auto list = reference::searchTransactions(data, q, kToday);
    benchmark::DoNotOptimize(list);
  }
}

void AccountChoices(benchmark::State& state, std::int64_t transactions, bool cold, bool byBalances) {
  const BudgetData& data = budget(transactions);
  std::size_t accounts = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    std::vector<Account> list;
    if (byBalances) {
      for (AccountBalance& b : accountBalances(data, kToday)) list.push_back(std::move(b.account));
    } else {
      list = accountChoices(data);
    }
    accounts = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["accounts"] = static_cast<double>(accounts);
}

struct RegisterAccountChoices {
  RegisterAccountChoices() {
    for (const bool cold : {false, true}) {
      for (const std::int64_t n : {100, 1000, 10000}) {
        const std::string name = "account_choices_" + std::to_string(n) + (cold ? "_cold" : "_warm");
        benchmark::RegisterBenchmark((name + "/ours").c_str(),
                                     [=](benchmark::State& s) { AccountChoices(s, n, cold, false); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/by_balances").c_str(),
                                     [=](benchmark::State& s) { AccountChoices(s, n, cold, true); })
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
} registerAccountChoices;

#define QM_SIZES ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)
BENCHMARK(MonthView_Ours) QM_SIZES;
BENCHMARK(MonthViewOneCall_Ours) QM_SIZES;
BENCHMARK(MonthViewCachedFrame_Ours) QM_SIZES;
BENCHMARK(MonthViewCachedAfterChange_Ours) QM_SIZES;
BENCHMARK(MonthViewCachedOtherMonth_Ours) QM_SIZES;
BENCHMARK(MonthView_Reference) QM_SIZES;
BENCHMARK(AccountBalances_Ours) QM_SIZES;
BENCHMARK(AccountBalancesCachedAfterChange_Ours) QM_SIZES;
BENCHMARK(AccountBalances_Reference) QM_SIZES;
BENCHMARK(Search_Ours) QM_SIZES;
BENCHMARK(Search_Reference) QM_SIZES;
BENCHMARK(SearchText_Ours) QM_SIZES;
BENCHMARK(SearchText_Reference) QM_SIZES;

}  // namespace

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
