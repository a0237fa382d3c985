#pragma once
// Readable names for event kinds in test failure messages, and the kinds of
// a list of events for comparing whole sequences.
#include <ostream>
#include <vector>

#include "platform/input.h"

namespace qm::platform {
void PrintTo(EventKind kind, std::ostream* os);
}

namespace qm::platform::testing {
inline std::vector<EventKind> eventKinds(const EventList& events) {
  std::vector<EventKind> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}
}  // namespace qm::platform::testing
