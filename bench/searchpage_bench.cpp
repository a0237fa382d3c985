// The search page and the top bar's balance panel on the generated budget of
// the calendar's benchmark (3 000 transactions, about 400 recurring over ten
// years). Goals on one core: a search-page frame with 20 000 results under
// 2 ms, the panel's figures under 2 ms. No library draws these pages: ours
// (the display order kept until the results or the sort change; the panel's
// month view kept until the budget, month, filter or today change) runs beside
// the plain way (a sorted copy of the results every frame; the ledger's
// monthStats and balanceSeries every frame). Each case runs warm and cold (the
// allocator's pages handed back before every iteration).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../tests/budget/support/generated_budget.h"
#include "app/context.h"
#include "app/frame.h"
#include "app/hooks.h"
#include "app/support/app_fixture.h"
#include "budget/ledger.h"
#include "cold_start.h"
#include "ratio_report.h"
#include "screens/calendar_data.h"
#include "screens/register.h"
#include "screens/searchpage.h"
#include "screens/topbar.h"

namespace {

using namespace qm;
using budget::Date;

const Date kToday{2026, 6, 15};
constexpr std::size_t kResults = 20000;

budget::BudgetDataPtr makeBudget() { return budget::testing::generateBudget(budget::testing::screensBenchmarkShape()); }

// One context for the whole run, showing the search page with 20 000 hits.
app::AppContext& context() {
  static app::testing::TempFolder folder;
  static app::AppContextPtr c = [] {
    app::testing::clearSwitches();
    app::resetHooks();
    screens::registerScreens(app::hooks());
    app::AppContextPtr made = app::testing::headlessContext(folder.path);
    made->store->data = makeBudget();
    made->today = kToday;
    made->shownYear = kToday.year;
    made->shownMonth = kToday.month;
    made->focusDate = kToday;
    made->page = app::pageSearch;
    made->splashShowing = false;
    made->legalGate = false;
    app::SearchPageState& s = made->searchPage;
    s.fromSet = s.toSet = true;
    s.fromDate = Date{2017, 1, 1};
    s.toDate = Date{2027, 12, 31};
    screens::runSearch(*made);
    if (s.results.size() > kResults) s.results.resize(kResults);
    s.resultsVersion += 1;
    return made;
  }();
  return *c;
}

// One whole frame of the page (the shell's frame with the top bar), sorted by
// amount, descending. The plain way also makes the sorted copy every frame.
template <bool Ours>
void SearchPageFrame(benchmark::State& state) {
  app::AppContext& c = context();
  const bool cold = state.range(0) != 0;
  app::SearchPageState& s = c.searchPage;
  s.sortColumn = 4;
  s.sortDirection = -1;
  app::frameUpdate(c, 0.016);
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    if (!Ours) {
      s.orderVersion = ~s.resultsVersion;  // nothing kept
      benchmark::DoNotOptimize(screens::sortSearchResults(s));
    }
    app::frameUpdate(c, 0.016);
  }
  state.counters["results"] = double(s.results.size());
}

// The sort alone, per column, ascending: a stable sort of a copy of the results.
void SearchSort(benchmark::State& state) {
  const app::SearchPageState& s = context().searchPage;
  const std::int64_t column = state.range(0);
  const bool cold = state.range(1) != 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    std::vector<budget::SearchHit> copy = s.results;
    screens::sortSearchHits(copy, column, column == 0 ? -1 : 1);  // date ascending is no sort at all
    benchmark::DoNotOptimize(copy.data());
  }
  static const char* const names[] = {"date (descending)", "description", "category", "account", "amount"};
  state.SetLabel(names[column]);
}

// The balance panel's figures for one month: repeated (nothing changed) or
// after a change of the budget.
template <bool Ours>
void PanelFigures(benchmark::State& state) {
  app::AppContext& c = context();
  const bool afterChange = state.range(0) != 0;
  const bool cold = state.range(1) != 0;
  const Date first = budget::initDate(kToday.year, kToday.month, 1);
  if (Ours) benchmark::DoNotOptimize(screens::panelFigures(c, first));
  for (auto _ : state) {
    if (afterChange) {
      state.PauseTiming();
      ++c.store->change_count;
      state.ResumeTiming();
    }
    qm::bench::coldStart(state, cold);
    if (Ours) {
      benchmark::DoNotOptimize(screens::panelFigures(c, first));
    } else {
      const budget::BudgetData& data = *c.store->data;
      benchmark::DoNotOptimize(budget::monthStats(data, first, budget::lastOfMonth(first), 0, c.today));
      benchmark::DoNotOptimize(budget::balanceSeries(data, first, budget::lastOfMonth(first), 0, c.today));
    }
  }
}

// Each case as "<case>/ours" beside "<case>/plain", so the ratio lines pair
// them; the sort alone has nothing to pair with.
void registerAll() {
  for (const int cold : {0, 1}) {
    const std::string temp = cold ? ", cold" : ", warm";
    benchmark::RegisterBenchmark(("search page frame" + temp + "/ours").c_str(), SearchPageFrame<true>)
        ->Arg(cold)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("search page frame" + temp + "/plain").c_str(), SearchPageFrame<false>)
        ->Arg(cold)
        ->Unit(benchmark::kMicrosecond);
    for (const int afterChange : {0, 1}) {
      // The plain way keeps nothing: its work is the same either way.
      const std::string name = std::string("balance panel figures, ") + (afterChange ? "after a change" : "repeated") + temp;
      benchmark::RegisterBenchmark((name + "/ours").c_str(), PanelFigures<true>)
          ->Args({afterChange, cold})
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((name + "/plain").c_str(), PanelFigures<false>)
          ->Args({afterChange, cold})
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("SearchSort", SearchSort)
      ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return qm::bench::runWithRatios(argc, argv);
}
