#pragma once
// The most heap a piece of work holds at once, counted from the allocator's
// usable sizes. Include it in one file of a benchmark program: it replaces
// operator new and delete for the whole program. Counting is off except
// inside peakHeapMegabytes, so timed runs only pay a test of one flag.
// Libraries that allocate with malloc directly count through
// countAllocation / countRelease from their own allocator hooks.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace qm::bench {

inline bool gHeapCounting = false;
inline std::size_t gHeapLive = 0, gHeapPeak = 0;

inline void countAllocation(void* p) {
  if (!gHeapCounting || !p) return;
  gHeapLive += malloc_usable_size(p);
  gHeapPeak = std::max(gHeapPeak, gHeapLive);
}

inline void countRelease(void* p) {
  if (gHeapCounting && p) gHeapLive -= std::min(gHeapLive, malloc_usable_size(p));
}

// Runs work once and gives its peak heap in megabytes; what it frees before
// returning is counted while it is held.
template <typename F>
double peakHeapMegabytes(F&& work) {
  gHeapLive = gHeapPeak = 0;
  gHeapCounting = true;
  work();
  gHeapCounting = false;
  return static_cast<double>(gHeapPeak) / 1e6;
}

}  // namespace qm::bench

// Inlined into a caller, the replacement delete's free() meets the pointer
// the replacement new took from malloc(); GCC then reads it as a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  qm::bench::countAllocation(p);
  return p;
}
void operator delete(void* p) noexcept {
  qm::bench::countRelease(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop
