#pragma once
// Memory for large arenas taken straight from the system in blocks that it
// may back with large pages (2 MB on x86-64), so that the first touch of a
// block faults in the whole of it at once rather than 4 KB at a time. Where
// every fresh page costs a fault of tens of microseconds, a parse that fills
// tens of megabytes spends most of its time faulting in small pages.
#include <cstddef>

namespace qm::platform {

inline constexpr std::size_t kPageBlockSize = std::size_t{2} << 20;

// A block of `bytes` (a multiple of kPageBlockSize) aligned to
// kPageBlockSize, zero filled; null when the system refuses.
void* mapPageBlock(std::size_t bytes);
// Gives back a block mapPageBlock made, with the same size.
void unmapPageBlock(void* block, std::size_t bytes);

// Bytes of page blocks mapped now, and the most mapped at once since the
// last reset (for memory figures beside the heap's).
std::size_t pageBlockBytes();
std::size_t pageBlockPeakBytes();
void resetPageBlockPeak();

}  // namespace qm::platform
