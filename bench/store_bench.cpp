// Opening and saving a budget folder of 1 000, 10 000, 50 000 and 100 000
// transactions (large_budget.h: a budget kept on this device, so every record
// also sits in the journal as a create, the largest journal a budget of that
// size can have), beside two references of the same work:
//   floor     the files' bytes alone: read whole (open), written and flushed
//             to disk through writeFileAtomic (save)
//   nlohmann  nlohmann's own parse (open) and dump plus the same file write
//             (save) of the same two files
// and "save_unchanged", a save with nothing changed since the last, which
// writes nothing. The growth of each row per ten times the transactions is
// printed after the table: a row that grows with what is kept grows 10x.
//
// Both saves write each file to a temporary, flush it to disk and move it into
// place; ours hands its text to the file a megabyte at a time as it is made,
// the references write each file whole (same bytes). "render_data" and
// "render_journal" are the text writers alone: ours writes the records
// straight to text, the reference dumps the JSON value read from the file;
// "through_a_tree" is our earlier data writer (a JSON value built from the
// records, then written).
//
// Warm rows run once before timing, so both sides meet memory they have used
// before; cold rows give freed memory back to the system before each
// iteration (cold_start.h), as the first open of a session meets it. Opening
// builds the data set and journal (ours) or the JSON values (nlohmann):
// peak_MB is the most heap the open held at once, counted from the
// allocator's usable sizes on every side; resident_MB the most the process's
// resident set grew meanwhile (peak_memory.h), which also counts the files'
// text wherever it lies: in the heap, in pages of its own or mapped.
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
#include "growth_report.h"
#include "heap_peak.h"
#include "large_budget.h"
#include "peak_memory.h"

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
  qm::bench::writeLargeBudget(f->folder, n, initDate(2026, 6, 15));
  f->store = openStore(f->folder);
  return *f;
}

std::uintmax_t fileBytes(const Fixture& f) {
  return std::filesystem::file_size(f.folder + "/data.json") + std::filesystem::file_size(f.folder + "/journal.json");
}

void openOurs(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  if (!cold) benchmark::DoNotOptimize(openStore(f.folder));
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    benchmark::DoNotOptimize(openStore(f.folder));
  }
  state.counters["transactions"] = n;
  const auto open = [&] { benchmark::DoNotOptimize(openStore(f.folder)); };
  state.counters["peak_MB"] = qm::bench::peakHeapMegabytes(open);
  state.counters["resident_MB"] = qm::bench::peakBytesOf(open) / 1e6;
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
  state.counters["resident_MB"] = qm::bench::peakBytesOf(open) / 1e6;
}

void openFloor(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  auto open = [&] {
    benchmark::DoNotOptimize(qm::base::readFile(f.folder + "/data.json"));
    benchmark::DoNotOptimize(qm::base::readFile(f.folder + "/journal.json"));
  };
  if (!cold) open();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    open();
  }
  state.counters["file_MB"] = double(fileBytes(f)) / 1e6;
  state.counters["peak_MB"] = qm::bench::peakHeapMegabytes(open);
  state.counters["resident_MB"] = qm::bench::peakBytesOf(open) / 1e6;
}

// A save of a changed store (a save with nothing changed writes nothing).
void saveOurs(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  if (!cold) markChanged(*f.store), saveStore(*f.store);
  for (auto _ : state) {
    markChanged(*f.store);
    qm::bench::coldStart(state, cold);
    saveStore(*f.store);
  }
  state.counters["file_MB"] = double(fileBytes(f)) / 1e6;
}

void saveFloor(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  const std::string data = qm::base::readFile(f.folder + "/data.json");
  const std::string journal = qm::base::readFile(f.folder + "/journal.json");
  const std::string out = f.folder + "/floor";
  qm::base::makeDirs(out);
  auto save = [&] {
    qm::base::writeFileAtomic(out + "/journal.json", journal);
    qm::base::writeFileAtomic(out + "/data.json", data);
  };
  if (!cold) save();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    save();
  }
}

void saveUnchanged(benchmark::State& state, int n, bool cold) {
  Fixture& f = fixture(n);
  saveStore(*f.store);
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    saveStore(*f.store);
  }
}

// Nothing at all: the floor of a save that has nothing to write.
void nothing(benchmark::State& state, int, bool) {
  for (auto _ : state) benchmark::ClobberMemory();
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
    Run ours, reference, floor;
  };
  const Case cases[] = {{"open", openOurs, openReference, openFloor},
                        {"save", saveOurs, saveReference, saveFloor},
                        {"save_unchanged", saveUnchanged, nullptr, nothing},
                        {"render_data", renderOurs<false>, renderReference<false>, nullptr},
                        {"render_journal", renderOurs<true>, renderReference<true>, nullptr}};
  for (int n : {1000, 10000, 50000, 100000}) {
    for (bool cold : {false, true}) {
      for (const Case& c : cases) {
        const std::string name = std::string(c.name) + "_" + std::to_string(n) + (cold ? "_cold" : "_warm");
        for (const auto& [impl, run] :
             {std::pair{"floor", c.floor}, std::pair{"nlohmann", c.reference}, std::pair{"ours", c.ours}}) {
          if (run == nullptr) continue;
          auto* b = benchmark::RegisterBenchmark((name + "/" + impl).c_str(), run, n, cold)->Unit(benchmark::kMillisecond);
          if (n >= 50000) b->Iterations(5);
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

int main(int argc, char** argv) { return qm::bench::runWithGrowth(argc, argv); }
