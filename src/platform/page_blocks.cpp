#include "platform/page_blocks.h"

#include <atomic>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace qm::platform {

namespace {

std::atomic<std::size_t> gMapped{0};
std::atomic<std::size_t> gPeak{0};

void countMapped(std::size_t bytes) {
    const std::size_t now = gMapped.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

}  // namespace

#ifdef _WIN32

// Large pages on Windows need a privilege ordinary users lack; plain
// committed memory still saves the heap's bookkeeping.
void* mapPageBlock(std::size_t bytes) {
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block) countMapped(bytes);
    return block;
}

void unmapPageBlock(void* block, std::size_t bytes) {
    if (!block) return;
    VirtualFree(block, 0, MEM_RELEASE);
    gMapped.fetch_sub(bytes, std::memory_order_relaxed);
}

#else

void* mapPageBlock(std::size_t bytes) {
    // Mapped one block too long, then trimmed to the alignment that lets the
    // kernel put a large page under each block.
    const std::size_t span = bytes + kPageBlockSize;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kPageBlockSize - 1) & ~(std::uintptr_t{kPageBlockSize} - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = start + span;
    if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the block is ordinary memory.
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    countMapped(bytes);
    return block;
}

void unmapPageBlock(void* block, std::size_t bytes) {
    if (!block) return;
    munmap(block, bytes);
    gMapped.fetch_sub(bytes, std::memory_order_relaxed);
}

#endif

std::size_t pageBlockBytes() { return gMapped.load(std::memory_order_relaxed); }
std::size_t pageBlockPeakBytes() { return gPeak.load(std::memory_order_relaxed); }
void resetPageBlockPeak() { gPeak.store(gMapped.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace qm::platform
