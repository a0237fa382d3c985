// Opening and saving a budget folder of 1 000, 10 000 and 100 000 transactions,
// beside the reference: nlohmann's own parse (open) and dump plus a plain file
// write (save) of the same two files. The budget was never synchronised, so
// every record also sits in the journal as a create: the largest journal a
// budget of that size can have.
//
// Our save flushes both files to disk before it moves them into place (a crash
// must never leave a mismatched pair); the reference write does not, so the
// "save" ratio includes the cost of that safety. "render" is our save without
// the disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "budget/store.h"
#include "ratio_report.h"

namespace {
using namespace qm::budget;

// A scratch folder per size, removed at exit.
struct Fixture {
  std::string folder;
  StorePtr store;
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Fixture& fixture(int n) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  auto& f = made[n];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-store-bench-XXXXXX").string();
  f->folder = ::mkdtemp(pattern.data());
  f->store = newStore(f->folder);
  Store& s = *f->store;
  ensureDefaults(s);
  std::mt19937_64 rng(static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    Transaction t;
    t.start_date = addDays(initDate(2024, 1, 1), static_cast<std::int64_t>(rng() % 700));
    t.amount = static_cast<double>(static_cast<std::int64_t>(rng() % 200000) - 100000) / 100;
    t.description = "Payment number " + std::to_string(i) + " caf\xC3\xA9";
    t.category = s.data->categories[rng() % s.data->categories.size()].name;
    t.account = s.data->accounts[rng() % s.data->accounts.size()].name;
    t.is_recurring = i % 3 == 0;
    t.recurring_period = t.is_recurring ? "nth_1_months" : "";
    const std::int64_t id = addTransaction(s, t).id;
    if (i % 10 == 0) {
      // A paid mark on every tenth, appended directly: upsertAdjustment's
      // search by date would make building the fixture quadratic.
      TransactionAdjustment a;
      a.id = takeLocalId(s);
      a.transaction_id = id;
      a.original_date = a.new_date = t.start_date;
      a.is_paid = true;
      s.data->transaction_adjustments.push_back(a);
      appendOp(s, OpKind::Create, EntityKind::Adjustment, a.id, adjustmentToJson(a));
    }
  }
  saveStore(s);
  return *f;
}

void openOurs(benchmark::State& state, int n) {
  Fixture& f = fixture(n);
  for (auto _ : state) benchmark::DoNotOptimize(openStore(f.folder));
  state.counters["transactions"] = n;
}

void openReference(benchmark::State& state, int n) {
  Fixture& f = fixture(n);
  for (auto _ : state) {
    auto data = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/data.json"));
    auto journal = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/journal.json"));
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(journal);
  }
}

void saveOurs(benchmark::State& state, int n) {
  Fixture& f = fixture(n);
  for (auto _ : state) saveStore(*f.store);
}

void renderOurs(benchmark::State& state, int n) {
  Fixture& f = fixture(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dataFileText(*f.store));
    benchmark::DoNotOptimize(journalFileText(*f.store));
  }
}

void saveReference(benchmark::State& state, int n) {
  Fixture& f = fixture(n);
  const auto data = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/data.json"));
  const auto journal = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/journal.json"));
  const std::string out = f.folder + "/reference";
  qm::base::makeDirs(out);
  for (auto _ : state) {
    qm::base::writeFileAtomic(out + "/data.json", data.dump());
    qm::base::writeFileAtomic(out + "/journal.json", journal.dump());
  }
}

void renderReference(benchmark::State& state, int n) {
  Fixture& f = fixture(n);
  const auto data = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/data.json"));
  const auto journal = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/journal.json"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(data.dump());
    benchmark::DoNotOptimize(journal.dump());
  }
}

const bool registered = [] {
  for (int n : {1000, 10000, 100000}) {
    const std::string size = std::to_string(n);
    auto unit = [&](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kMillisecond);
    };
    unit(benchmark::RegisterBenchmark(("open_" + size + "/ours").c_str(), openOurs, n));
    unit(benchmark::RegisterBenchmark(("open_" + size + "/nlohmann").c_str(), openReference, n));
    unit(benchmark::RegisterBenchmark(("save_" + size + "/ours").c_str(), saveOurs, n));
    unit(benchmark::RegisterBenchmark(("save_" + size + "/nlohmann").c_str(), saveReference, n));
    unit(benchmark::RegisterBenchmark(("render_" + size + "/ours").c_str(), renderOurs, n));
    unit(benchmark::RegisterBenchmark(("render_" + size + "/nlohmann").c_str(), renderReference,
                                      n));
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
