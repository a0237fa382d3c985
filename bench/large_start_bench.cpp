// The whole program on a large budget kept on this device (large_budget.h:
// 1 000, 10 000, 50 000 and 100 000 transactions, every record also in the
// journal), launched under a virtual X server with Mesa's software OpenGL, as
// a fresh process on a fresh copy of the budget's folder each time; the page
// shown first is the calendar, the search page (its search of the past and
// next year runs for the first frame) or the reports page:
//   first_frame_ms  launch to the first frame on screen (QMERE_START_TRACE)
//   peak_MB         the program's peak resident set (wait4's ru_maxrss) over
//                   the run: start, three frames, a screenshot and the exit
//   written_MB      what the run wrote to disk (ru_oublock)
//   rewrote         1 when the budget's files were written anew by a run that
//                   changed nothing, 0 when they kept their inodes
// The time of a case is the whole run, launch to exit. Beside each, "floor":
// a launch of the same program on an empty data folder (the program's own
// start, window and first frame, with no budget to read).
//
// With QM_LARGE_START_BEFORE naming another build of the program, it runs as
// a third side, "before", for a change's before and after in one run.
//
// Warm: Mesa's shader cache is kept from launch to launch and one untimed
// launch goes first. Cold: every launch gets an empty shader cache of its own.
// The system's file cache holds the program and the budget in either case.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "growth_report.h"
#include "large_budget.h"
#include "platform/support/private_display.h"
#include "program_launch.h"

namespace {

namespace fs = std::filesystem;

const std::int64_t kSizes[] = {1000, 10000, 50000, 100000};
const char* const kPages[] = {"calendar", "search", "reports"};

fs::path scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qm-large-start-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// The budget of each size, made once; 0 is no budget at all.
fs::path budgetOf(std::int64_t n) {
  const fs::path dir = scratch() / ("budget-" + std::to_string(n));
  if (n > 0 && !fs::exists(dir / "data.json")) qm::bench::writeLargeBudget(dir.string(), n, qm::budget::today());
  return dir;
}

std::uint64_t inodeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
}

struct Launch {
  bool ok = false;
  double firstFrameMs = 0, totalMs = 0, peakMB = 0, writtenMB = 0;
  bool rewrote = false;
};

Launch launchOnce(const std::string& program, std::int64_t n, const std::string& page, const fs::path& shaderCache,
                  int run) {
  Launch out;
  const fs::path dir = scratch() / ("run" + std::to_string(run));
  fs::remove_all(dir);
  const fs::path budget = dir / "data" / "Quillmere" / "budgets" / "local";
  fs::create_directories(budget);
  if (n > 0)
    for (const char* f : {"data.json", "journal.json"}) fs::copy_file(budgetOf(n) / f, budget / f);
  const std::uint64_t dataInode = inodeOf(budget / "data.json"), journalInode = inodeOf(budget / "journal.json");
  const std::string trace = (dir / "trace").string();
  const qm::bench::ProgramRun launched = qm::bench::runProgram(
      program, {"XDG_DATA_HOME=" + (dir / "data").string(), "QMERE_THEME=light", "QMERE_WINDOW=1280x820",
                "QMERE_NO_UPDATE_CHECK=1", "QMERE_PAGE=" + page, "QMERE_SHOT=" + (dir / "shot.png").string(),
                "QMERE_START_TRACE=" + trace, "MESA_SHADER_CACHE_DIR=" + shaderCache.string()});
  if (!launched.ok) return out;
  out.totalMs = launched.ms;
  out.peakMB = double(launched.usage.ru_maxrss) / 1024.0;
  out.writtenMB = double(launched.usage.ru_oublock) * 512 / 1e6;
  out.rewrote = n > 0 && (inodeOf(budget / "data.json") != dataInode || inodeOf(budget / "journal.json") != journalInode);
  std::ifstream in(trace);
  std::string step;
  std::int64_t ns = 0;
  while (in >> step >> ns)
    if (step == "frame") {
      out.firstFrameMs = double(ns - launched.launchedNs) / 1e6;
      out.ok = true;
    }
  fs::remove_all(dir);
  return out;
}

void Run(benchmark::State& state, const std::string& program, std::int64_t n, const std::string& page, bool cold) {
  const fs::path warmCache = scratch() / "shader-cache";
  static int run = 0;
  if (!cold) launchOnce(program, n, page, warmCache, run++);
  double firstFrame = 0, peak = 0, written = 0, rewrote = 0;
  for (auto _ : state) {
    const fs::path cache = cold ? scratch() / ("cold-cache-" + std::to_string(run)) : warmCache;
    const Launch l = launchOnce(program, n, page, cache, run++);
    if (cold) fs::remove_all(cache);
    if (!l.ok) {
      state.SkipWithError("the program did not start, draw and exit");
      return;
    }
    state.SetIterationTime(l.totalMs / 1e3);
    firstFrame += l.firstFrameMs;
    peak = std::max(peak, l.peakMB);
    written += l.writtenMB;
    rewrote = std::max(rewrote, l.rewrote ? 1.0 : 0.0);
  }
  const double runs = double(state.iterations());
  state.counters["first_frame_ms"] = firstFrame / runs;
  state.counters["peak_MB"] = peak;
  state.counters["written_MB"] = written / runs;
  state.counters["rewrote"] = rewrote;
}

}  // namespace

int main(int argc, char** argv) {
  qm::platform::testing::PrivateDisplay display("1600x1000x24");
  if (!display.ok()) {
    std::fprintf(stderr, "large_start_bench: no virtual X server (Xvfb) could be started\n");
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> sides = {{"ours", QM_QMERE}};
  if (const char* before = std::getenv("QM_LARGE_START_BEFORE")) sides.emplace_back("before", before);
  for (const std::int64_t n : kSizes)
    for (const char* page : kPages)
      for (const bool cold : {false, true}) {
        if (cold && std::string(page) != "calendar") continue;
        const std::string name =
            std::string("run_") + page + "_" + std::to_string(n) + (cold ? "_cold" : "_warm");
        auto add = [&](const std::string& side, const std::string& program, std::int64_t size) {
          benchmark::RegisterBenchmark((name + "/" + side).c_str(), [=](benchmark::State& s) {
            Run(s, program, size, page, cold);
          })->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
        };
        add("floor", QM_QMERE, 0);
        for (const auto& [side, program] : sides) add(side, program, n);
      }
  const int status = qm::bench::runWithGrowth(argc, argv);
  fs::remove_all(scratch());
  return status;
}
