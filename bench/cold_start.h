#pragma once
// Cold runs: before each iteration the allocator hands the memory it keeps
// back to the system, so the iteration touches the pages of its output fresh,
// as the first run of a session does; with coldStart, except small blocks the
// last iteration freed, which the thread's cache of them may serve again
// (roundOnFreshThread has none). Warm runs reuse what the last one freed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace qm::bench {

inline void coldStart(benchmark::State& state, bool cold) {
  if (!cold) return;
  state.PauseTiming();
  malloc_trim(0);
  state.ResumeTiming();
}

// Minor page faults so far, the fresh pages written: the process's, or with
// RUSAGE_THREAD the calling thread's.
inline long minorFaults(int who = RUSAGE_SELF) {
  rusage usage{};
  ::getrusage(who, &usage);
  return usage.ru_minflt;
}

// The "fresh pages" counter: pages the system had to hand out per round, what
// tells a warm round from a cold one. `pages` are all the rounds' together.
inline void countFreshPages(benchmark::State& state, long pages) {
  if (state.iterations() > 0)
    state.counters["fresh pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations());
}

// What a round run on a thread of its own took.
struct ThreadRound {
  double seconds = 0;
  long freshPages = 0;  // pages the round wrote first (the thread's minor faults)
};

// Runs `round` on a new thread after the allocator gave its free memory back,
// timed inside the thread (for benchmarks with UseManualTime). coldStart
// alone leaves warm memory to rounds made of small blocks: glibc keeps up to
// seven freed blocks of each small size in a cache of the thread that freed
// them, out of malloc_trim's reach, and a round's small blocks are served
// from them. A new thread starts with that cache empty (the last one's went
// back to the heap when it ended, to be trimmed), as a session's first
// round does. Its blocks come from the main heap, as the program's do
// (the process keeps one heap from the first such round on): a heap of the
// thread's own would keep its last free pages, which malloc_trim does not
// give back.
template <class Round>
ThreadRound roundOnFreshThread(Round&& round) {
  [[maybe_unused]] static const bool oneHeap = mallopt(M_ARENA_MAX, 1) != 0;
  malloc_trim(0);
  ThreadRound result;
  std::thread([&] {
    const long pagesBefore = minorFaults(RUSAGE_THREAD);
    const auto start = std::chrono::steady_clock::now();
    round();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.freshPages = minorFaults(RUSAGE_THREAD) - pagesBefore;
  }).join();
  return result;
}

}  // namespace qm::bench
