#pragma once
// Collecting a real window's events in tests, the same on every window system.
#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace qm::platform::testing {

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls until `done` holds for what arrived (or a time-out), then a little
// longer so that stray extra events would show.
inline EventList collect(Window& w, const std::function<bool(const EventList&)>& done, int timeoutMs = 3000) {
  EventList all;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& e : pollEvents(w)) all.push_back(std::move(e));
    if (done(all)) break;
    sleepMs(5);
  }
  sleepMs(60);
  for (auto& e : pollEvents(w)) all.push_back(std::move(e));
  return all;
}

inline EventList without(const EventList& events, std::initializer_list<EventKind> drop) {
  EventList out;
  for (const auto& e : events) {
    if (std::find(drop.begin(), drop.end(), e.kind) == drop.end()) out.push_back(e);
  }
  return out;
}

inline std::size_t countKinds(const EventList& events, std::initializer_list<EventKind> ks) {
  std::size_t n = 0;
  for (const auto& e : events) n += std::find(ks.begin(), ks.end(), e.kind) != ks.end();
  return n;
}

inline std::vector<EventKind> kinds(const EventList& events) {
  std::vector<EventKind> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}

inline std::string describe(const EventList& events) {
  std::string out;
  for (const auto& e : events) {
    out += std::string(eventKindName(e.kind)) + "(key " + std::to_string(int(e.key)) + " mods " +
           std::to_string(int(e.mods)) + " rune " + std::to_string(e.rune) + " " + std::to_string(e.width) + "x" + std::to_string(e.height) + ") ";
  }
  return out;
}

}  // namespace qm::platform::testing
