#pragma once
// Peak memory of one call: the highest resident set the process reaches while
// it runs, above what it held just before. Freed memory the allocator kept is
// handed back first and the kernel's high-water mark reset, so both sides of a
// case are measured from the same state, and memory taken by C libraries'
// own allocations counts as much as ours.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace qm::bench {

namespace detail {

inline long statusKilobytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      value = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  std::fclose(f);
  return value;
}

inline bool resetHighWaterMark() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace detail

// Bytes the call added to the resident set at its peak, or -1 where the system
// cannot say.
inline double peakBytesOf(const std::function<void()>& call) {
  malloc_trim(0);
  if (!detail::resetHighWaterMark()) return -1;
  const long before = detail::statusKilobytes("VmRSS");
  call();
  const long peak = detail::statusKilobytes("VmHWM");
  if (before < 0 || peak < 0) return -1;
  return double(peak - before) * 1024.0;
}

// Runs the call once, untimed, and reports its peak as the counter "peak_MB".
inline void reportPeak(benchmark::State& state, const std::function<void()>& call) {
  const double bytes = peakBytesOf(call);
  if (bytes >= 0) state.counters["peak_MB"] = bytes / 1e6;
}

}  // namespace qm::bench
