#include "base/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace qm::base {
namespace {

std::mutex clockMutex;
std::function<double()> installedClock;

CivilTime fromTm(const std::tm& t) {
  CivilTime c;
  c.year = static_cast<std::int64_t>(t.tm_year) + 1900;
  c.month = t.tm_mon + 1;
  c.day = t.tm_mday;
  c.hour = t.tm_hour;
  c.minute = t.tm_min;
  c.second = t.tm_sec;
  c.weekday = (t.tm_wday + 6) % 7;
  return c;
}

// The C library's thread-safe conversions, which Windows spells with the
// arguments the other way round and a zero for success.
bool toUtc(std::time_t t, std::tm& out) {
#ifdef _WIN32
  return ::gmtime_s(&out, &t) == 0;
#else
  return ::gmtime_r(&t, &out) != nullptr;
#endif
}

bool toLocal(std::time_t t, std::tm& out) {
#ifdef _WIN32
  return ::localtime_s(&out, &t) == 0;
#else
  return ::localtime_r(&t, &out) != nullptr;
#endif
}

std::time_t toTimeT(double s) {
  if (!std::isfinite(s)) return 0;
  // Clamp to what the platform's calendar conversion can take.
  constexpr double lim = 67767976233316800.0;
  if (s > lim) s = lim;
  if (s < -lim) s = -lim;
  return static_cast<std::time_t>(std::floor(s));
}

}  // namespace

double nowSeconds() {
  {
    std::lock_guard lock(clockMutex);
    if (installedClock) return installedClock();
  }
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void setClock(std::function<double()> clock) {
  std::lock_guard lock(clockMutex);
  installedClock = std::move(clock);
}

FixedClock::FixedClock(double unixSeconds) {
  setClock([unixSeconds] { return unixSeconds; });
}
FixedClock::~FixedClock() { setClock({}); }

CivilTime utcTime(double unixSeconds) {
  std::time_t t = toTimeT(unixSeconds);
  std::tm tm{};
  if (!toUtc(t, tm)) return CivilTime{};
  return fromTm(tm);
}

CivilTime localTime(double unixSeconds) {
  std::time_t t = toTimeT(unixSeconds);
  std::tm tm{};
  if (!toLocal(t, tm)) return CivilTime{};
  return fromTm(tm);
}

double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace qm::base
