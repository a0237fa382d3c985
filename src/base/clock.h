#pragma once
// The program's one source of "now". Tests install a fixed clock so that
// "today" and every time stamp are repeatable.
#include <cstdint>
#include <functional>

namespace qm::base {

// Current time as Unix seconds with a fraction.
double nowSeconds();

// Replaces the clock; an empty function restores the system clock.
void setClock(std::function<double()> clock);

// A clock fixed at the given Unix time while it lives.
struct FixedClock {
  explicit FixedClock(double unixSeconds);
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

// Calendar fields of a time (year full, month 1..12, day 1..31).
struct CivilTime {
  std::int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 3;  // 0..6, Monday = 0
};

CivilTime utcTime(double unixSeconds);
CivilTime localTime(double unixSeconds);

// Seconds of a monotonic clock, for measuring intervals (never set by tests).
double monotonicSeconds();

}  // namespace qm::base
