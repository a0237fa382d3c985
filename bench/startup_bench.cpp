// Start-up: from launching the program to its first frame on screen and to
// the first screenshot written, with the sample budget, under a virtual X
// server with Mesa's software OpenGL; beside it an empty window opened the
// same way (startup_empty_window: GLFW, a 3.3 core context, three frames,
// the read-back written as a PNG). Both run as fresh processes in a fresh
// data folder, as the screenshot runs do, and note when each step of their
// start ends (QMERE_START_TRACE); the table after the run splits the time:
//   main      launch to main (loading, linking, the libraries' own set-up)
//   network   the network library's set-up (builds that link it; ours opens
//             it on the first call instead)
//   folder    data folder, its lock, the crash reporter
//   window    display connection, window and GL context
//   shaders   the renderer: its program compiled and linked, its buffers
//   fonts     the built-in faces parsed, their atlas made
//   toolkit   the toolkit's context, the logo, the theme
//   budget    settings, session, the budget opened
//   context   the rest of the application's set-up (first save, legal gate)
//   switches  the harness switches (the sample budget made and filled)
//   layout    the first frame's logic: layout, recording, the GL upload
//   frame     the first frame shown (the software rasteriser fills it)
//   shot      the frames up to the screenshot's (one equal to the frame on
//             screen is not drawn again), the read-back and the PNG written
// Peak memory is the child's peak resident set (wait4's ru_maxrss).
//
// With QM_STARTUP_BEFORE naming another build of the program (one that writes
// the same trace), it runs as a third side, "before", for a change's before
// and after in one run.
//
// Warm: Mesa's shader cache is kept from launch to launch and one untimed
// launch goes first. Cold: every launch gets an empty shader cache of its own.
// The system's file cache holds both programs in either case.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/support/private_display.h"
#include "program_launch.h"
#include "ratio_report.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSteps = {"main",     "network", "folder",  "window",   "shaders", "fonts", "toolkit",
                                         "budget",   "context", "switches", "layout",  "frame", "shot"};

struct Launch {
  bool ok = false;
  std::map<std::string, double> at;  // step -> ms after launch
  double peakMB = 0;
};

fs::path scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qm-startup-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

Launch launchOnce(const std::string& program, const fs::path& shaderCache, int run) {
  Launch out;
  const fs::path dir = scratch() / ("run" + std::to_string(run));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  const std::string trace = (dir / "trace").string();
  const qm::bench::ProgramRun launched = qm::bench::runProgram(
      program, {"XDG_DATA_HOME=" + (dir / "data").string(), "QMERE_DEMO=1", "QMERE_THEME=light",
                "QMERE_WINDOW=1280x820", "QMERE_NO_UPDATE_CHECK=1", "QMERE_SHOT=" + (dir / "shot.png").string(),
                "QMERE_START_TRACE=" + trace, "MESA_SHADER_CACHE_DIR=" + shaderCache.string()});
  if (!launched.ok) return out;
  const std::int64_t start = launched.launchedNs;
  out.peakMB = double(launched.usage.ru_maxrss) / 1024.0;
  std::ifstream in(trace);
  std::string step;
  std::int64_t ns = 0;
  while (in >> step >> ns) out.at[step] = double(ns - start) / 1e6;
  out.ok = out.at.count("shot") && out.at.count("frame");
  fs::remove_all(dir);
  return out;
}

struct Totals {
  int runs = 0;
  double peakMB = 0;
  std::map<std::string, double> sum;  // step -> summed ms after launch
};
std::map<std::string, Totals>& totals() {
  static std::map<std::string, Totals> t;
  return t;
}

void startup(benchmark::State& state, const std::string& program, bool cold, const std::string& name) {
  const fs::path warmCache = scratch() / "shader-cache";
  int run = 0;
  if (!cold) launchOnce(program, warmCache, run++);
  Totals& t = totals()[name];
  for (auto _ : state) {
    const fs::path cache = cold ? scratch() / ("cold-cache-" + std::to_string(run)) : warmCache;
    const Launch l = launchOnce(program, cache, run++);
    if (cold) fs::remove_all(cache);
    if (!l.ok) {
      state.SkipWithError("the program did not start, draw and write its screenshot");
      return;
    }
    state.SetIterationTime(l.at.at("shot") / 1e3);
    ++t.runs;
    t.peakMB = std::max(t.peakMB, l.peakMB);
    for (const auto& [step, ms] : l.at) t.sum[step] += ms;
  }
  state.counters["first_frame_ms"] = t.runs ? t.sum["frame"] / t.runs : 0;
  state.counters["peak_MB"] = t.peakMB;
}

void printSplit() {
  std::printf("\nStart-up split (mean ms per step; a step the program does not mark is folded into the next):\n");
  std::printf("  %-34s", "");
  for (const auto& s : kSteps) std::printf(" %8s", s.c_str());
  std::printf(" %9s %8s\n", "1st frame", "peak MB");
  for (const auto& [name, t] : totals()) {
    if (!t.runs) continue;
    std::printf("  %-34s", name.c_str());
    double last = 0;
    for (const auto& s : kSteps) {
      const auto it = t.sum.find(s);
      if (it == t.sum.end()) {
        std::printf(" %8s", "-");
        continue;
      }
      const double at = it->second / t.runs;
      std::printf(" %8.1f", at - last);
      last = at;
    }
    std::printf(" %9.1f %8.1f\n", t.sum.at("frame") / t.runs, t.peakMB);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qm::platform::testing::PrivateDisplay display("1600x1000x24");
  if (!display.ok()) {
    std::fprintf(stderr, "startup_bench: no virtual X server (Xvfb) could be started\n");
    return 1;
  }
  for (const bool cold : {false, true}) {
    const std::string when = cold ? "cold" : "warm";
    std::vector<std::pair<std::string, std::string>> sides = {{"ours", QM_QMERE}, {"empty_window", QM_EMPTY_WINDOW}};
    if (const char* before = std::getenv("QM_STARTUP_BEFORE")) sides.emplace_back("before", before);
    for (const auto& [side, program] : sides) {
      const std::string name = "startup_to_first_shot_" + when + "/" + side;
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { startup(s, program, cold, name); })
          ->UseManualTime()
          ->Iterations(8)
          ->Unit(benchmark::kMillisecond);
    }
    qm::bench::setCaseNote("startup_to_first_shot_" + when,
                           "ours draws the sample budget's month, empty_window an empty window; before is QM_STARTUP_BEFORE's build");
  }
  const int status = qm::bench::runWithRatios(argc, argv);
  printSplit();
  fs::remove_all(scratch());
  return status;
}
