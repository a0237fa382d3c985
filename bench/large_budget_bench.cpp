// The program's work on a large budget kept on this device (large_budget.h:
// 1 000, 10 000, 50 000 and 100 000 transactions, every record also in the
// journal), on the headless application context the shell's tests use (its
// frames lay out and record every vertex; only the GL upload and the
// rasteriser are missing):
//   start          the context built on the budget folder (settings, the
//                  budget opened, the start-up save) and the first calendar
//                  frame
//   add            a transaction added through the form's save, to the end
//                  of the first frame after it (frame_ms) and to the budget
//                  saved (saved_ms), in the order the main loop runs them
//   idle_save      a save with nothing changed
//   search_all     the search page's search over every date
//   year_report    the financial report of this year
//   session        start, frames, an add, the search over every date, the
//                  year report and the exit: the process's peak resident set
//                  above what it held before (peak_MB)
// Beside each, the floor: reading (start) or writing and flushing (add,
// session) the budget's two files as bytes alone, and for the search and the
// report nothing (they have no outside floor). The growth of each row per ten
// times the transactions is printed after the table.
//
// Build the same file against an older tree to compare: the rows only use
// what both have (the pending save is finished when the tree has one).
//
// Warm runs come after one untimed run; cold ones hand the allocator's free
// memory back to the system first.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/frame.h"
#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "base/files.h"
#include "cold_start.h"
#include "exchange/register.h"
#include "growth_report.h"
#include "large_budget.h"
#include "peak_memory.h"
#include "screens/register.h"
#include "screens/reports.h"
#include "screens/searchpage.h"
#include "screens/txform.h"

namespace {

using namespace qm;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const budget::Date kToday = budget::today();
const std::int64_t kSizes[] = {1000, 10000, 50000, 100000};

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The budget of each size, generated once into a folder of its own; each run
// copies its files into a fresh data folder.
struct Source {
  app::testing::TempFolder folder;
  std::uintmax_t bytes = 0;
  std::string budget() const { return folder.file("budgets/local"); }
};
const Source& source(std::int64_t n) {
  static std::map<std::int64_t, std::unique_ptr<Source>> made;
  auto& s = made[n];
  if (!s) {
    s = std::make_unique<Source>();
    bench::writeLargeBudget(s->budget(), n, kToday);
    for (const char* f : {"data.json", "journal.json"}) s->bytes += fs::file_size(fs::path(s->budget()) / f);
  }
  return *s;
}

struct DataFolder {
  app::testing::TempFolder folder;
  explicit DataFolder(std::int64_t n) {
    fs::create_directories(folder.file("budgets/local"));
    for (const char* f : {"data.json", "journal.json"})
      fs::copy_file(fs::path(source(n).budget()) / f, folder.file(std::string("budgets/local/") + f));
  }
};

void setUp() {
  static bool done = [] {
    app::testing::clearSwitches();
    app::resetHooks();
    screens::registerScreens(app::hooks());
    exchange::registerExchange(app::hooks());
    return true;
  }();
  (void)done;
}

// The tree's pending save, finished as the main loop does after a frame; a
// tree that saves at once has none.
template <class C>
void finishPendingSave(C& c) {
  if constexpr (requires { savePendingBudget(c); }) savePendingBudget(c);
}

void frame(app::AppContext& c) { app::frameUpdate(c, 0.016); }

app::AppContextPtr start(const std::string& folder) {
  app::AppContextPtr c = app::testing::headlessContext(folder);
  c->splashShowing = false;
  c->legalGate = false;
  c->page = app::pageCalendar;
  frame(*c);
  finishPendingSave(*c);
  return c;
}

void addOne(app::AppContext& c, int k, double& toFrame, double& toSaved) {
  screens::openNewTransaction(c, 0, c.today);
  c.txForm.description = "Added " + std::to_string(k);
  c.txForm.amountText = "12.34";
  const auto t = Clock::now();
  screens::saveTxForm(c, false);
  frame(c);
  toFrame = msSince(t);
  finishPendingSave(c);
  toSaved = msSince(t);
}

void searchAll(app::AppContext& c) {
  app::SearchPageState& s = c.searchPage;
  s.queryText.clear();
  s.fromSet = s.toSet = true;
  s.fromDate = budget::Date{1990, 1, 1};
  s.toDate = budget::Date{2100, 12, 31};
  screens::runSearch(c);
}

void yearReport(app::AppContext& c) {
  screens::setReportMonth(c, c.today.year, 1);
  c.report.to = budget::Date{c.today.year, 12, 31};
  c.report.cache_key.clear();  // computed afresh each time
  screens::computeReport(c);
}

void Start(benchmark::State& state, std::int64_t n, bool cold) {
  setUp();
  if (!cold) {
    DataFolder d(n);
    start(d.folder.path);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<DataFolder>(n);
    if (cold) malloc_trim(0);
    state.ResumeTiming();
    app::AppContextPtr c = start(d->folder.path);
    state.PauseTiming();
    c.reset();
    d.reset();
    state.ResumeTiming();
  }
  state.counters["file_MB"] = double(source(n).bytes) / 1e6;
}

// The floor of a start: the two files' bytes read.
void StartFloor(benchmark::State& state, std::int64_t n, bool cold) {
  const std::string folder = source(n).budget();
  for (auto _ : state) {
    bench::coldStart(state, cold);
    benchmark::DoNotOptimize(base::readFile(folder + "/data.json"));
    benchmark::DoNotOptimize(base::readFile(folder + "/journal.json"));
  }
}

void Add(benchmark::State& state, std::int64_t n, bool cold) {
  setUp();
  DataFolder d(n);
  app::AppContextPtr c = start(d.folder.path);
  for (int k = 0; k < 3; ++k) frame(*c);
  int k = 0;
  double frames = 0, saves = 0, toFrame = 0, toSaved = 0;
  if (!cold) addOne(*c, k++, toFrame, toSaved);
  for (auto _ : state) {
    bench::coldStart(state, cold);
    addOne(*c, k++, toFrame, toSaved);
    state.SetIterationTime(toFrame / 1e3);
    frames += toFrame;
    saves += toSaved;
    state.PauseTiming();
    frame(*c);
    state.ResumeTiming();
  }
  state.counters["frame_ms"] = frames / double(state.iterations());
  state.counters["saved_ms"] = saves / double(state.iterations());
}

// The floor of a save: the two files' bytes written and flushed.
void SaveFloor(benchmark::State& state, std::int64_t n, bool cold) {
  const std::string folder = source(n).budget();
  const std::string data = base::readFile(folder + "/data.json");
  const std::string journal = base::readFile(folder + "/journal.json");
  DataFolder out(n);
  for (auto _ : state) {
    bench::coldStart(state, cold);
    base::writeFileAtomic(out.folder.file("budgets/local/journal.json"), journal);
    base::writeFileAtomic(out.folder.file("budgets/local/data.json"), data);
  }
}

void IdleSave(benchmark::State& state, std::int64_t n, bool cold) {
  setUp();
  DataFolder d(n);
  app::AppContextPtr c = start(d.folder.path);
  for (auto _ : state) {
    bench::coldStart(state, cold);
    app::saveBudget(*c);
    finishPendingSave(*c);
  }
}

template <void (*Work)(app::AppContext&)>
void Timed(benchmark::State& state, std::int64_t n, bool cold) {
  setUp();
  DataFolder d(n);
  app::AppContextPtr c = start(d.folder.path);
  if (!cold) Work(*c);
  for (auto _ : state) {
    bench::coldStart(state, cold);
    Work(*c);
  }
  state.counters["results"] = double(c->searchPage.results.size() + c->report.register_rows.size());
  state.counters["peak_MB"] = bench::peakBytesOf([&] { Work(*c); }) / 1e6;
}

void Session(benchmark::State& state, std::int64_t n, bool) {
  setUp();
  double peak = 0;
  for (auto _ : state) {
    DataFolder d(n);
    peak = bench::peakBytesOf([&] {
      app::AppContextPtr c = start(d.folder.path);
      for (int k = 0; k < 3; ++k) frame(*c);
      double a = 0, b = 0;
      addOne(*c, 0, a, b);
      frame(*c);
      searchAll(*c);
      frame(*c);
      yearReport(*c);
      app::shutdownSteps(*c);
    });
  }
  state.counters["peak_MB"] = peak / 1e6;
}

void SessionFloor(benchmark::State& state, std::int64_t n, bool) {
  double peak = 0;
  for (auto _ : state) {
    peak = bench::peakBytesOf([&] {
      benchmark::DoNotOptimize(base::readFile(source(n).budget() + "/data.json"));
      benchmark::DoNotOptimize(base::readFile(source(n).budget() + "/journal.json"));
    });
  }
  state.counters["peak_MB"] = peak / 1e6;
}

void nothing(benchmark::State& state, std::int64_t, bool) {
  for (auto _ : state) benchmark::ClobberMemory();
}

}  // namespace

int main(int argc, char** argv) {
  using Run = void (*)(benchmark::State&, std::int64_t, bool);
  struct Row {
    const char* name;
    Run ours, floor;
    bool manual;
  };
  const Row rows[] = {{"start", Start, StartFloor, false},
                      {"add", Add, SaveFloor, true},
                      {"idle_save", IdleSave, nothing, false},
                      {"search_all", Timed<searchAll>, nothing, false},
                      {"year_report", Timed<yearReport>, nothing, false},
                      {"session", Session, SessionFloor, false}};
  for (const std::int64_t n : kSizes)
    for (const bool cold : {false, true})
      for (const Row& row : rows) {
        if (cold && (row.ours == Session)) continue;
        const std::string name = std::string(row.name) + "_" + std::to_string(n) + (cold ? "_cold" : "_warm");
        const int iterations = n >= 50000 ? 3 : 10;
        auto* ours = benchmark::RegisterBenchmark((name + "/ours").c_str(), row.ours, n, cold)
                         ->Unit(benchmark::kMillisecond)
                         ->Iterations(row.ours == Session ? 1 : iterations);
        if (row.manual) ours->UseManualTime();
        benchmark::RegisterBenchmark((name + "/floor").c_str(), row.floor, n, cold)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(row.ours == Session ? 1 : iterations);
      }
  return bench::runWithGrowth(argc, argv);
}
