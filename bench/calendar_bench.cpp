// The ledger work of one wide calendar frame on a generated budget of 3 000
// transactions (about 400 recurring over ten years, some 2 000 adjusted
// occurrences): the month grid, the month's statistics and the switcher's
// balance, with and without the search popup's hits. Ours (the calendar's
// figures kept between frames) beside the frame that asks the ledger's plain
// functions every time. Each case runs warm and cold (the allocator's pages
// handed back before every iteration).
//
//   first after a change: the store's change count moved, every figure is taken again
//   other month:           the shown month flips between two months
//   repeated:              nothing changed since the last frame
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../tests/budget/support/generated_budget.h"
#include "app/context.h"
#include "app/support/app_fixture.h"
#include "budget/ledger.h"
#include "cold_start.h"
#include "ratio_report.h"
#include "screens/calendar_data.h"

namespace {

using namespace qm;
using budget::Date;

const Date kToday{2026, 6, 15};

budget::BudgetDataPtr makeBudget() { return budget::testing::generateBudget(budget::testing::screensBenchmarkShape()); }

// One context for the whole run: a window record with no native window.
app::AppContext& context() {
  static app::testing::TempFolder folder;
  static app::AppContextPtr c = [] {
    app::AppContextPtr made = app::testing::headlessContext(folder.path);
    made->store->data = makeBudget();
    made->today = kToday;
    made->shownYear = kToday.year;
    made->shownMonth = kToday.month;
    made->focusDate = kToday;
    return made;
  }();
  return *c;
}

enum Change { afterChange = 0, otherMonth = 1, repeated = 2 };

void frameOurs(app::AppContext& c, bool popup) {
  benchmark::DoNotOptimize(screens::calendarMonth(c));
  benchmark::DoNotOptimize(screens::switcherBalance(c));
  if (popup) benchmark::DoNotOptimize(screens::popupHits(c));
}

void frameReference(app::AppContext& c, bool popup) {
  const budget::BudgetData& data = *c.store->data;
  const Date first = budget::initDate(c.shownYear, c.shownMonth, 1);
  benchmark::DoNotOptimize(budget::monthGridDays(data, c.shownYear, c.shownMonth, 0, c.today));
  benchmark::DoNotOptimize(budget::monthStats(data, first, budget::lastOfMonth(first), 0, c.today));
  benchmark::DoNotOptimize(budget::balanceNowAndMonthEnd(data, 0, c.today));
  if (popup) benchmark::DoNotOptimize(budget::searchTransactions(data, screens::popupQuery(c), c.today));
}

template <bool Ours>
void CalendarFrame(benchmark::State& state) {
  app::AppContext& c = context();
  const auto change = Change(state.range(0));
  const bool popup = state.range(1) != 0;
  const bool cold = state.range(2) != 0;
  c.calendar.toolbarSearchText = popup ? "r" : "";  // below two characters: every occurrence of 25 months
  c.shownMonth = kToday.month;
  if (Ours) frameOurs(c, popup);
  for (auto _ : state) {
    state.PauseTiming();
    if (change == afterChange) ++c.store->change_count;
    if (change == otherMonth) c.shownMonth = c.shownMonth == kToday.month ? kToday.month + 1 : kToday.month;
    state.ResumeTiming();
    qm::bench::coldStart(state, cold);
    if (Ours) frameOurs(c, popup);
    else frameReference(c, popup);
  }
  state.counters["adjustments"] = double(c.store->data->transaction_adjustments.size());
}

// Each case as "<case>/ours" beside "<case>/plain", so the ratio lines pair
// them (the plain frame keeps nothing, so its work is the same whatever
// changed).
void registerAll() {
  const char* changes[] = {"first after a change", "other month", "repeated"};
  for (const int change : {afterChange, otherMonth, repeated})
    for (const int popup : {0, 1})
      for (const int cold : {0, 1}) {
        const std::string name = std::string("calendar frame, ") + changes[change] +
                                 (popup ? ", popup open" : ", popup closed") + (cold ? ", cold" : ", warm");
        benchmark::RegisterBenchmark((name + "/ours").c_str(), CalendarFrame<true>)
            ->Args({change, popup, cold})
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/plain").c_str(), CalendarFrame<false>)
            ->Args({change, popup, cold})
            ->Unit(benchmark::kMicrosecond);
      }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return qm::bench::runWithRatios(argc, argv);
}
