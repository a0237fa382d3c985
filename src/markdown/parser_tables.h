#pragma once
// Generated data of the Markdown parser (tools/markdown/gen_tables.py).
#include <cstddef>
#include <cstdint>

namespace qm::markdown {

// Entity table as "name=hex[,hex];" entries in ascending byte order of names.
extern const char kPackedEntities[];
extern const std::size_t kPackedEntitiesSize;

// Simple lower-case mapping: code points first..last map to cp + delta.
struct LowerRange {
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t delta;
};
extern const LowerRange kLowerRanges[];
extern const std::size_t kLowerRangeCount;

// Code points with the Unicode property Alphabetic: first..last inclusive,
// ascending and apart.
struct AlphaRange {
    std::uint32_t first;
    std::uint32_t last;
};
extern const AlphaRange kAlphaRanges[];
extern const std::size_t kAlphaRangeCount;

}  // namespace qm::markdown
