// The UI's label hash beside the system's FarmHash library (the same farmhashna
// function) on label lengths of each of the algorithm's classes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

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

void ours(benchmark::State& state, std::size_t n) {
  const std::string s = label(n);
  for (auto _ : state) benchmark::DoNotOptimize(qm::ui::farmHash64(s));
  state.SetBytesProcessed(state.iterations() * std::int64_t(n));
}

void library(benchmark::State& state, std::size_t n) {
  const std::string s = label(n);
  for (auto _ : state) benchmark::DoNotOptimize(farmhashna::Hash64(s.data(), s.size()));
  state.SetBytesProcessed(state.iterations() * std::int64_t(n));
}

}  // namespace

BENCHMARK_CAPTURE(ours, "", 12u)->Name("label 12 bytes/ours");
BENCHMARK_CAPTURE(library, "", 12u)->Name("label 12 bytes/farmhash");
BENCHMARK_CAPTURE(ours, "", 28u)->Name("label 28 bytes/ours");
BENCHMARK_CAPTURE(library, "", 28u)->Name("label 28 bytes/farmhash");
BENCHMARK_CAPTURE(ours, "", 50u)->Name("label 50 bytes/ours");
BENCHMARK_CAPTURE(library, "", 50u)->Name("label 50 bytes/farmhash");
BENCHMARK_CAPTURE(ours, "", 120u)->Name("label 120 bytes/ours");
BENCHMARK_CAPTURE(library, "", 120u)->Name("label 120 bytes/farmhash");
BENCHMARK_CAPTURE(ours, "", 4096u)->Name("text 4096 bytes/ours");
BENCHMARK_CAPTURE(library, "", 4096u)->Name("text 4096 bytes/farmhash");

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
