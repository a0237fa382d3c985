#pragma once
// Start-up marks for the start-up benchmark. With QMERE_START_TRACE naming a
// file, the program notes when each step of its start ends, on the system's
// monotonic clock (steady_clock, in nanoseconds, the same clock in every
// process), and writes the marks there, one "step nanoseconds" line each,
// once the first frame is on screen and again after each later mark. Without
// the variable a mark costs one test of a flag.
#include <string_view>

namespace qm::app {

// Notes that the named step has just ended.
void markStart(std::string_view step);
// Writes the marks so far to the trace file, when there is one.
void writeStartTrace();

}  // namespace qm::app
