// The budget's JSON reading and writing beside nlohmann's own parse and dump
// (the reference), on a generated data set of a few thousand transactions.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "base/json.h"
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

void BM_ParseOurs(benchmark::State& state) {
  const std::string& text = budgetText();
  for (auto _ : state) benchmark::DoNotOptimize(qm::base::parseJson(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& text = budgetText();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DumpOurs(benchmark::State& state) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  for (auto _ : state) benchmark::DoNotOptimize(qm::base::dumpJson(v));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * budgetText().size()));
}

void BM_DumpNlohmann(benchmark::State& state) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  for (auto _ : state) benchmark::DoNotOptimize(v.dump());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * budgetText().size()));
}

void BM_ReadBudgetData(benchmark::State& state) {
  const qm::base::Json v = qm::base::parseJson(budgetText());
  for (auto _ : state) benchmark::DoNotOptimize(qm::budget::readBudgetData(v));
}

}  // namespace

BENCHMARK(BM_ParseOurs);
BENCHMARK(BM_ParseNlohmann);
BENCHMARK(BM_DumpOurs);
BENCHMARK(BM_DumpNlohmann);
BENCHMARK(BM_ReadBudgetData);
