// The UI's label hash beside the system's FarmHash library (the same farmhashna
// function) on label lengths of each of the algorithm's classes. Neither side
// allocates; the cold rows hand the allocator's free memory back to the system
// before each iteration all the same, and hash 1024 labels per iteration so
// that step's pause does not swamp one label's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "cold_start.h"
#include "ratio_report.h"
#include "ui/farmhash.h"

namespace farmhashna {
std::uint64_t Hash64(const char* s, std::size_t len);
}  // namespace farmhashna

namespace {

std::string label(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += char('a' + (i * 7) % 26);
  return s;
}

constexpr int kLabels = 1024;

void ours(benchmark::State& state, std::size_t n, bool cold) {
  const std::string s = label(n);
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    for (int i = 0; i < kLabels; ++i) benchmark::DoNotOptimize(qm::ui::farmHash64(s));
  }
  state.SetBytesProcessed(state.iterations() * kLabels * std::int64_t(n));
}

void library(benchmark::State& state, std::size_t n, bool cold) {
  const std::string s = label(n);
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    for (int i = 0; i < kLabels; ++i) benchmark::DoNotOptimize(farmhashna::Hash64(s.data(), s.size()));
  }
  state.SetBytesProcessed(state.iterations() * kLabels * std::int64_t(n));
}

}  // namespace

BENCHMARK_CAPTURE(ours, "", 12u, false)->Name("label 12 bytes x1024 warm/ours");
BENCHMARK_CAPTURE(library, "", 12u, false)->Name("label 12 bytes x1024 warm/farmhash");
BENCHMARK_CAPTURE(ours, "", 12u, true)->Name("label 12 bytes x1024 cold/ours");
BENCHMARK_CAPTURE(library, "", 12u, true)->Name("label 12 bytes x1024 cold/farmhash");
BENCHMARK_CAPTURE(ours, "", 28u, false)->Name("label 28 bytes x1024 warm/ours");
BENCHMARK_CAPTURE(library, "", 28u, false)->Name("label 28 bytes x1024 warm/farmhash");
BENCHMARK_CAPTURE(ours, "", 28u, true)->Name("label 28 bytes x1024 cold/ours");
BENCHMARK_CAPTURE(library, "", 28u, true)->Name("label 28 bytes x1024 cold/farmhash");
BENCHMARK_CAPTURE(ours, "", 50u, false)->Name("label 50 bytes x1024 warm/ours");
BENCHMARK_CAPTURE(library, "", 50u, false)->Name("label 50 bytes x1024 warm/farmhash");
BENCHMARK_CAPTURE(ours, "", 50u, true)->Name("label 50 bytes x1024 cold/ours");
BENCHMARK_CAPTURE(library, "", 50u, true)->Name("label 50 bytes x1024 cold/farmhash");
BENCHMARK_CAPTURE(ours, "", 120u, false)->Name("label 120 bytes x1024 warm/ours");
BENCHMARK_CAPTURE(library, "", 120u, false)->Name("label 120 bytes x1024 warm/farmhash");
BENCHMARK_CAPTURE(ours, "", 120u, true)->Name("label 120 bytes x1024 cold/ours");
BENCHMARK_CAPTURE(library, "", 120u, true)->Name("label 120 bytes x1024 cold/farmhash");
BENCHMARK_CAPTURE(ours, "", 4096u, false)->Name("text 4096 bytes x1024 warm/ours");
BENCHMARK_CAPTURE(library, "", 4096u, false)->Name("text 4096 bytes x1024 warm/farmhash");
BENCHMARK_CAPTURE(ours, "", 4096u, true)->Name("text 4096 bytes x1024 cold/ours");
BENCHMARK_CAPTURE(library, "", 4096u, true)->Name("text 4096 bytes x1024 cold/farmhash");

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
