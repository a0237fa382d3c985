#pragma once
// Cold runs: before each iteration the allocator hands the memory it keeps
// back to the system, so the iteration touches every page of its output fresh,
// as the first run of a session does. Warm runs reuse what the last one freed.
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace qm::bench {

inline void coldStart(benchmark::State& state, bool cold) {
  if (!cold) return;
  state.PauseTiming();
  malloc_trim(0);
  state.ResumeTiming();
}

}  // namespace qm::bench
