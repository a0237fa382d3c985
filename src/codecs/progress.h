#pragma once
#include <cstdint>
#include <functional>

namespace qm::codecs {

// Called with (done, total) while long work runs; may be empty. Copies share
// whatever the callable captured.
using ProgressProc = std::function<void(std::int64_t done, std::int64_t total)>;

inline void report(const ProgressProc& p, std::int64_t done, std::int64_t total) {
  if (p) p(done, total);
}

}  // namespace qm::codecs
