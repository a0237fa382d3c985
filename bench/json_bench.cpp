// The budget's JSON reading and writing beside nlohmann's own parse and dump
// (the reference), on a generated data set of a few thousand transactions.
//
// Warm rows run once before timing, so both sides meet memory they have used
// before; cold rows give freed memory back to the system before each
// iteration (cold_start.h). Both sides build the same ordered_json tree.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "base/json.h"
#include "cold_start.h"
#include "ratio_report.h"
#include "budget/defaults.h"
#include "budget/model.h"

namespace {

const std::string& budgetText() {
  static const std::string text = [] {
    using namespace qm::budget;
    BudgetDataPtr d = newBudgetData();
    std::int64_t next = -1;
    seedDefaults(*d, [&] { return next--; });
    std::mt19937_64 rng(1);
    for (int i = 0; i < 5000; ++i) {
      Transaction t;
      t.id = 1000 + i;
      t.start_date = addDays(initDate(2024, 1, 1), static_cast<std::int64_t>(rng() % 700));
      t.amount = static_cast<double>(static_cast<std::int64_t>(rng() % 200000) - 100000) / 100;
      t.description = "Payment number " + std::to_string(i) + " caf\xC3\xA9";
      t.category = d->categories[rng() % d->categories.size()].name;
      t.account = d->accounts[rng() % d->accounts.size()].name;
      t.recurring_period = i % 3 ? "" : "nth_1_months";
      t.is_recurring = !t.recurring_period.empty();
      d->transactions.push_back(t);
    }
    return qm::base::dumpJson(budgetDataToJson(*d));
  }();
  return text;
}

template <typename F>
void run(benchmark::State& state, bool cold, F work) {
  if (!cold) work();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    work();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * budgetText().size()));
}

void parseOurs(benchmark::State& state, bool cold) {
  run(state, cold, [] { benchmark::DoNotOptimize(qm::base::parseJson(budgetText())); });
}
void parseNlohmann(benchmark::State& state, bool cold) {
  run(state, cold, [] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(budgetText())); });
}
void dumpOurs(benchmark::State& state, bool cold) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  run(state, cold, [&] { benchmark::DoNotOptimize(qm::base::dumpJson(v)); });
}
void dumpNlohmann(benchmark::State& state, bool cold) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  run(state, cold, [&] { benchmark::DoNotOptimize(v.dump()); });
}
// No library reads these records; it runs alone.
void readBudgetData(benchmark::State& state, bool cold) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  run(state, cold, [&] { benchmark::DoNotOptimize(qm::budget::readBudgetData(v)); });
}

const bool registered = [] {
  for (bool cold : {false, true}) {
    const std::string temp = cold ? "_cold" : "_warm";
    benchmark::RegisterBenchmark(("parse" + temp + "/nlohmann").c_str(), parseNlohmann, cold);
    benchmark::RegisterBenchmark(("parse" + temp + "/ours").c_str(), parseOurs, cold);
    benchmark::RegisterBenchmark(("dump" + temp + "/nlohmann").c_str(), dumpNlohmann, cold);
    benchmark::RegisterBenchmark(("dump" + temp + "/ours").c_str(), dumpOurs, cold);
    benchmark::RegisterBenchmark(("read_budget_data" + temp + "/ours").c_str(), readBudgetData, cold);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
