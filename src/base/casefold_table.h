#pragma once
// Generated data of the case folding (tools/unicode/gen_casefold.py).
#include <cstddef>
#include <cstdint>

namespace qm::base {

// Code points first, first + step ... up to last fold to cp + delta; runs
// ascend and do not overlap. Code points in no run fold to themselves.
struct FoldRun {
  std::uint32_t first;
  std::uint32_t last;
  std::uint8_t step;
  std::int32_t delta;
};
extern const FoldRun kFoldRuns[];
extern const std::size_t kFoldRunCount;

}  // namespace qm::base
