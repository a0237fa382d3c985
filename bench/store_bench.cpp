// Opening and saving a budget folder of 1 000, 10 000 and 100 000 transactions,
// beside the reference: nlohmann's own parse (open) and dump plus a plain file
// write (save) of the same two files. The budget was never synchronised, so
// every record also sits in the journal as a create: the largest journal a
// budget of that size can have.
//
// Both saves write each file to a temporary, flush it to disk and move it into
// place (the reference through the same writeFileAtomic); ours hands its text
// to the file a megabyte at a time as it is made, the reference dumps each
// file whole first (same bytes). "render_data" and
// "render_journal" are the text writers alone: ours writes the records
// straight to text, the reference dumps the JSON value read from the file;
// "through_a_tree" is our earlier data writer (a JSON value built from the
// records, then written).
//
// Warm rows run once before timing, so both sides meet memory they have used
// before; cold rows give freed memory back to the system before each
// iteration (cold_start.h), as the first open of a session meets it. Opening
// builds the data set (ours) or the JSON values (reference): peak_MB is the
// most heap the open held at once, counted from the allocator's usable sizes
// on both sides.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "budget/store.h"
#include "cold_start.h"
#include "heap_peak.h"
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

void openOurs(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  if (!cold) benchmark::DoNotOptimize(openStore(f.folder));
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    benchmark::DoNotOptimize(openStore(f.folder));
  }
  state.counters["transactions"] = n;
  state.counters["peak_MB"] = qm::bench::peakHeapMegabytes([&] { benchmark::DoNotOptimize(openStore(f.folder)); });
}

void openReference(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  auto open = [&] {
    auto data = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/data.json"));
    auto journal = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/journal.json"));
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(journal);
  };
  if (!cold) open();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    open();
  }
  state.counters["peak_MB"] = qm::bench::peakHeapMegabytes(open);
}

void saveOurs(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  if (!cold) saveStore(*f.store);
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    saveStore(*f.store);
  }
}

void saveReference(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  const auto data = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/data.json"));
  const auto journal = nlohmann::ordered_json::parse(qm::base::readFile(f.folder + "/journal.json"));
  const std::string out = f.folder + "/reference";
  qm::base::makeDirs(out);
  auto save = [&] {
    qm::base::writeFileAtomic(out + "/journal.json", journal.dump());
    qm::base::writeFileAtomic(out + "/data.json", data.dump());
  };
  if (!cold) save();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    save();
  }
}

template <bool Journal>
void renderOurs(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  auto render = [&] { return Journal ? journalFileText(*f.store) : dataFileText(*f.store); };
  if (!cold) benchmark::DoNotOptimize(render());
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    benchmark::DoNotOptimize(render());
  }
}

// The data set as the writer made it before it wrote records straight to text:
// a JSON value built from the records, then written.
void renderDataThroughTree(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  auto render = [&] {
    qm::base::Json j = budgetDataToJson(*f.store->data);
    j["meta"] = qm::base::Json{{"next_local", f.store->next_local}, {"next_seq", f.store->next_seq},
                               {"last_sync", f.store->last_sync}, {"etag", f.store->etag}};
    return qm::base::dumpJson(j);
  };
  if (render() != dataFileText(*f.store)) std::abort();
  if (!cold) benchmark::DoNotOptimize(render());
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    benchmark::DoNotOptimize(render());
  }
}

template <bool Journal>
void renderReference(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  const auto value =
      nlohmann::ordered_json::parse(qm::base::readFile(f.folder + (Journal ? "/journal.json" : "/data.json")));
  if (!cold) benchmark::DoNotOptimize(value.dump());
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    benchmark::DoNotOptimize(value.dump());
  }
}

const bool registered = [] {
  using Run = void (*)(benchmark::State&, int, bool);
  struct Case {
    const char* name;
    Run ours, reference;
  };
  const Case cases[] = {{"open", openOurs, openReference},
                        {"save", saveOurs, saveReference},
                        {"render_data", renderOurs<false>, renderReference<false>},
                        {"render_journal", renderOurs<true>, renderReference<true>}};
  for (int n : {1000, 10000, 100000}) {
    for (bool cold : {false, true}) {
      for (const Case& c : cases) {
        const std::string name = std::string(c.name) + "_" + std::to_string(n) + (cold ? "_cold" : "_warm");
        for (const auto& [impl, run] : {std::pair{"nlohmann", c.reference}, std::pair{"ours", c.ours}}) {
          benchmark::RegisterBenchmark((name + "/" + impl).c_str(), run, n, cold)->Unit(benchmark::kMillisecond);
        }
        if (c.ours == renderOurs<false>)
          benchmark::RegisterBenchmark((name + "/through_a_tree").c_str(), renderDataThroughTree, n, cold)
              ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
