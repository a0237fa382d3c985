// Module png.
//
// Sections: 1. Inflate  2. CRC-32  3. Images  4. PNG decoding  5. PNG encoding
//
// Inflate invariants (the facts the decoding loops rely on):
// - `bitBuffer` holds the next unconsumed input bits, the next one in bit 0;
//   `bitCount` of them are valid (never more than 63). Bits above `bitCount`
//   are either zero or the true bits of the input bytes that follow (refills
//   load eight bytes at once and count only the whole bytes that fit), so
//   OR-ing a byte in again at its own position never changes a bit.
// - `pos` is the next input byte not yet counted in `bitCount`, so the bits
//   consumed so far are always pos * 8 - bitCount. Bytes past the end read as
//   zeros; a stream is truncated when a symbol or header ends more than
//   kZerosPastEnd bytes past the end. That is decided by the bits consumed,
//   checked after every symbol outside the main loop, so where a damaged
//   stream fails never depends on when refills happen.
// - A refill leaves 56..63 valid bits: enough for one literal/length code,
//   its extra bits, a distance code and its extra bits (at most 48 bits).
// - The main loop runs while 16 input bytes remain and refills at most twice
//   per pass, each taking at most 7 bytes, so it reads and consumes only true
//   input bits and needs no truncation check.
// - The output may be written up to `len`; the vector is kept kSlack bytes
//   longer so a match can be copied in 8- and 16-byte pieces that overshoot
//   the bytes produced by up to 15. `len` moves through the reservation a
//   step at a time, and every step keeps the slack past it. Everything past
//   `produced` is cut off at the end. The main loop runs only while two
//   literals and a whole match fit below `len`, so its copies may overshoot a
//   short match by up to 31 and still stay within `len` and its slack.
#include "codecs/png.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "base/checked.h"
#include "base/errors.h"
#include "base/files.h"
#include "codecs/deflate.h"
#include "codecs/deflate_format.h"
#include "codecs/processor_paths.h"

namespace qm::codecs {

using qm::base::Bytes;
using qm::base::ByteView;
using qm::base::ValueError;
using namespace deflate_format;

namespace {

[[noreturn]] void fail(const char* message) { throw ValueError(message); }

// ============================================================================
// 1. Inflate
// ============================================================================

// One decoding table per alphabet: a main table indexed by the next
// `mainBits` input bits, followed by subtables for the longer codes. Entry:
//   bits 0-7    bits the entry consumes: the code and, for a length or a
//               distance, its extra bits too, so one shift takes both; for a
//               subtable pointer, the main table's bits
//   bits 8-11   the code's own length, where the extra bits start; for a
//               subtable pointer, the subtable's index bits
//   bits 12-15  flags
//   bits 16-31  the literal byte, the base length or distance, the code-length
//               symbol, or the subtable's offset in the table
constexpr int kLitBits = 11;
constexpr int kDistBits = 8;
constexpr int kCodeLenBits = 7;
constexpr std::uint32_t kLiteral = 1u << 15;
constexpr std::uint32_t kExceptional = 1u << 14;  // end code, subtable pointer or unusable code
constexpr std::uint32_t kEnd = 1u << 13;
constexpr std::uint32_t kSubtable = 1u << 12;
// Unusable codes: one that no symbol has (an incomplete code), and a symbol
// the format gives no meaning (literal/length 286 and 287, distance 30 and 31).
constexpr std::uint32_t kNoSymbol = kExceptional;
constexpr std::uint32_t kUndefinedSymbol = kExceptional | (1u << 16);
// Each code longer than the main table's bits starts at most one subtable,
// of at most 2^(15 - mainBits) entries.
constexpr int kLitTableSize = (1 << kLitBits) + 288 * (1 << (15 - kLitBits));
constexpr int kDistTableSize = (1 << kDistBits) + 32 * (1 << (15 - kDistBits));

enum class Alphabet { literalLength, distance, codeLength };

struct Inflater {
  const std::uint8_t* data;
  std::int64_t size;
  std::int64_t pos;
  std::uint64_t bitBuffer;
  int bitCount;
};

// Zero bytes a stream may take past its end: a writer that drops its last
// bytes when they are zero still decodes.
constexpr std::int64_t kZerosPastEnd = 17;

inline std::uint64_t loadLittle64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline std::uint64_t lowBits(unsigned n) { return (std::uint64_t(1) << n) - 1; }

// Tops the buffer up to 56..63 bits; bytes past the end read as zeros.
inline void refill(Inflater& r) {
  if (r.pos + 8 <= r.size) {
    r.bitBuffer |= loadLittle64(r.data + r.pos) << r.bitCount;
    r.pos += (63 - r.bitCount) >> 3;
    r.bitCount |= 56;
    return;
  }
  while (r.bitCount <= 55) {
    if (r.pos < r.size) r.bitBuffer |= std::uint64_t(r.data[r.pos]) << r.bitCount;
    ++r.pos;
    r.bitCount += 8;
  }
}

inline void checkNotTruncated(const Inflater& r) {
  if (r.pos * 8 - r.bitCount > (r.size + kZerosPastEnd) * 8) fail("truncated deflate stream");
}

inline std::uint32_t getBits(Inflater& r, int n) {
  if (r.bitCount < n) refill(r);
  const auto v = std::uint32_t(r.bitBuffer & lowBits(unsigned(n)));
  r.bitBuffer >>= n;
  r.bitCount -= n;
  return v;
}

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) t[std::size_t(i)] |= std::uint8_t(0x80 >> b);
  return t;
}();

// The `len` low bits of `code`, most significant first, as the input carries them.
inline std::uint32_t reversedCode(std::uint32_t code, int len) {
  const std::uint32_t r = (std::uint32_t(kReversedBytes[code & 255]) << 8) | kReversedBytes[(code >> 8) & 255];
  return r >> (16 - len);
}

// The entry of symbol `sym` whose code takes `len` bits of the table it is in.
std::uint32_t entryOf(Alphabet alphabet, int sym, int len) {
  std::uint32_t value = std::uint32_t(sym);
  std::uint32_t extra = 0;
  std::uint32_t flags = 0;
  if (alphabet == Alphabet::literalLength) {
    if (sym < 256) {
      flags = kLiteral;
    } else if (sym == 256) {
      value = 0;
      flags = kExceptional | kEnd;
    } else if (sym <= 285) {
      value = kLengthBase[sym - 257];
      extra = kLengthExtra[sym - 257];
    } else {
      return kUndefinedSymbol;
    }
  } else if (alphabet == Alphabet::distance) {
    if (sym > 29) return kUndefinedSymbol;
    value = kDistBase[sym];
    extra = kDistExtra[sym];
  }
  return (value << 16) | flags | (std::uint32_t(len) << 8) | (std::uint32_t(len) + extra);
}

// Fills `table` for the code lengths lengths[0..count), count <= 288. An
// oversubscribed set fails; an incomplete one is allowed and its missing codes
// decode as kNoSymbol.
void buildTable(std::uint32_t* table, int mainBits, const std::uint8_t* lengths, int count, Alphabet alphabet) {
  int counts[16] = {};
  for (int i = 0; i < count; ++i) {
    if (lengths[i] > 15) fail("bad code length");
    ++counts[lengths[i]];
  }
  counts[0] = 0;
  int offsets[16] = {};
  int code = 0;
  int k = 0;
  int maxLen = 0;
  for (int len = 1; len <= 15; ++len) {
    offsets[len] = k;
    k += counts[len];
    code += counts[len];
    if (counts[len] != 0) {
      if (code - 1 >= (1 << len)) fail("bad code lengths");
      maxLen = len;
    }
    code <<= 1;
  }
  const bool complete = code == (1 << 16);
  // Symbols in canonical order: by code length, then by symbol.
  std::uint16_t sorted[288];
  for (int s = 0; s < count; ++s)
    if (lengths[s] != 0) sorted[offsets[lengths[s]]++] = std::uint16_t(s);

  const int mainSize = 1 << mainBits;
  // The main table is filled by doubling: before the codes of length len are
  // placed, its first 2^len entries hold the shorter codes, each as often as
  // it repeats there (and kNoSymbol where no code reaches), so every code is
  // one store and the repeats are copied in bulk.
  std::size_t filled = 1;
  table[0] = kNoSymbol;
  const auto fillTo = [&](std::size_t size) {
    for (; filled < size; filled *= 2) std::memcpy(table + filled, table, filled * sizeof(std::uint32_t));
  };
  int remaining[16];
  std::copy(counts, counts + 16, remaining);
  std::uint32_t next = 0;  // canonical code of the symbol being placed
  int i = 0;
  int prefix = -1;
  int subStart = 0;
  int subBits = 0;
  int subEnd = mainSize;
  for (int len = 1; len <= maxLen; ++len, next <<= 1) {
    fillTo(std::size_t(1) << std::min(len, mainBits));
    for (int n = 0; n < counts[len]; ++n, ++next) {
      const int sym = sorted[i++];
      const std::uint32_t rev = reversedCode(next, len);
      if (len <= mainBits) {
        table[rev] = entryOf(alphabet, sym, len);
        continue;
      }
      if (int(rev & std::uint32_t(mainSize - 1)) != prefix) {
        // Codes sharing their first mainBits bits follow each other in
        // canonical order; their subtable is as wide as they need.
        prefix = int(rev & std::uint32_t(mainSize - 1));
        subStart = subEnd;
        subBits = len - mainBits;
        int left = 1 << subBits;
        while (subBits + mainBits < maxLen) {
          left -= remaining[subBits + mainBits];
          if (left <= 0) break;
          ++subBits;
          left <<= 1;
        }
        subEnd = subStart + (1 << subBits);
        if (!complete) std::fill(table + subStart, table + subEnd, kNoSymbol);
        table[prefix] = (std::uint32_t(subStart) << 16) | kExceptional | kSubtable | (std::uint32_t(subBits) << 8) |
                        std::uint32_t(mainBits);
      }
      const std::uint32_t e = entryOf(alphabet, sym, len - mainBits);
      for (std::uint32_t j = rev >> mainBits; j < (1u << subBits); j += 1u << (len - mainBits))
        table[std::uint32_t(subStart) + j] = e;
      --remaining[len];
    }
  }
  fillTo(std::size_t(mainSize));
}

// The entry of the next code, its subtable's main bits already consumed. The
// buffer must hold the whole symbol.
inline std::uint32_t lookupEntry(Inflater& r, const std::uint32_t* table, int mainBits) {
  std::uint32_t e = table[r.bitBuffer & lowBits(unsigned(mainBits))];
  if (e & kSubtable) {
    r.bitBuffer >>= mainBits;
    r.bitCount -= mainBits;
    e = table[(e >> 16) + (r.bitBuffer & lowBits((e >> 8) & 15))];
  }
  return e;
}

// An entry's value plus its extra bits, read from the bits the entry's code
// starts at.
inline std::uint32_t valueOf(std::uint32_t e, std::uint64_t from) {
  return (e >> 16) + std::uint32_t((from & lowBits(e & 0xFF)) >> ((e >> 8) & 15));
}

// Consumes an entry's code and extra bits; returns its value.
inline std::uint32_t takeEntry(Inflater& r, std::uint32_t e) {
  const std::uint64_t from = r.bitBuffer;
  r.bitBuffer >>= e & 0xFF;
  r.bitCount -= int(e & 0xFF);
  return valueOf(e, from);
}

[[noreturn]] void failEntry(std::uint32_t e, const char* undefinedSymbol) {
  fail(e == kUndefinedSymbol ? undefinedSymbol : "bad huffman code");
}

constexpr std::int64_t kSlack = 16;

// The bytes a match may reach back.
constexpr std::int64_t kReachBack = 32768;
// With a sink, the output is handed over in pieces of about this size.
constexpr std::int64_t kSinkPiece = std::int64_t(1) << 20;

// Bytes made valid at a time within the reservation. Growing the vector
// value-initialises its new bytes, so making a whole reservation of
// megabytes valid at once would clear memory the decoder then writes over:
// a pass over cold pages that decoding into unset memory never pays. A step
// this size is cleared just ahead of the decoder and is still in the cache
// when the decoder writes there.
constexpr std::int64_t kGrowStep = std::int64_t(1) << 18;

struct Output {
  Bytes buf;                 // base + len + kSlack valid bytes; room for base + planned + kSlack
  std::size_t base = 0;      // where the output starts in buf; bytes before it are the caller's
  std::int64_t len = 0;      // bytes the decoder may write; kSlack more follow for copies' overshoot
  std::int64_t planned = 0;  // the reservation, which len reaches a step at a time
  std::int64_t produced = 0;
  std::int64_t limit = -1;   // caller's output limit, -1 for none
  bool overrun = false;
  // When set, the bytes before the last kReachBack go to the sink whenever the
  // reservation is full, and the window moves to the start: the reservation
  // stays one window and a piece long.
  const std::function<void(ByteView)>* sink = nullptr;

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { unguard(); }

  std::uint8_t* data() { return buf.data() + base; }
  // The whole reservation valid at once.
  void resize(std::int64_t n) {
    unguard();
    len = planned = n;
    buf.resize(base + std::size_t(n + kSlack));
    guard();
  }
  // Reserves `n` bytes and makes the first step of them valid.
  void plan(std::int64_t n) {
    unguard();
    planned = n;
    buf.reserve(base + std::size_t(n + kSlack));
    extendTo(0);
  }
  // Makes at least `n` bytes valid, at most `planned`: a whole step, or more
  // where the buffer already holds them (memory kept from an earlier call),
  // since those cost nothing. The slack past them is valid too.
  void extendTo(std::int64_t n) {
    unguard();
    const std::int64_t held = std::int64_t(buf.size()) - std::int64_t(base) - kSlack;
    len = std::min(planned, std::max({n, len + kGrowStep, held}));
    buf.resize(base + std::size_t(len + kSlack));
    guard();
  }
  // Under the address sanitizer the reserved bytes past the valid ones and
  // their slack are poisoned while decoding, so a write beyond the slack is
  // caught even where the vector's capacity would take it. They are made
  // usable again before the vector itself touches them or is handed back.
  void guard() {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(buf.data() + buf.size(), buf.capacity() - buf.size());
#endif
  }
  void unguard() {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(buf.data() + buf.size(), buf.capacity() - buf.size());
#endif
  }
  void handOver() {
    const std::int64_t done = produced - kReachBack;
    if (done <= 0) return;
    (*sink)(ByteView(data(), std::size_t(done)));
    std::memmove(data(), data() + done, std::size_t(kReachBack));
    produced = kReachBack;
  }
  // Makes room for `need` more bytes. The reservation never passes the limit,
  // so a write beyond it always comes through here and sets `overrun`.
  void grow(std::int64_t need) {
    if (sink) {
      handOver();
      if (produced + need > len) resize(std::max(produced + need, kReachBack + kSinkPiece));
      return;
    }
    const std::int64_t target = produced + need;
    if (target <= planned) {
      extendTo(target);
      return;
    }
    std::int64_t n = std::max({2 * planned, std::int64_t(65536), target});
    if (limit >= 0) {
      if (target > limit) {
        overrun = true;
        n = target;
      } else {
        n = std::min(n, limit);
      }
    }
    plan(n);
    extendTo(target);
  }
};

// Copies a match of `length` bytes from `distance` back. Writes may run up
// to 15 bytes past the match (into room the caller keeps), and every read
// takes bytes already written.
inline void copyMatch(std::uint8_t* d, std::int64_t distance, int length) {
  const std::uint8_t* s = d - distance;
  std::uint8_t* const end = d + length;
  if (distance >= 16) {
    std::memcpy(d, s, 16);
    if (length <= 16) return;
    std::memcpy(d + 16, s + 16, 16);
    d += 32;
    s += 32;
    while (d < end) {
      std::memcpy(d, s, 16);
      d += 16;
      s += 16;
    }
  } else if (distance >= 8) {
    do {
      std::memcpy(d, s, 8);
      d += 8;
      s += 8;
    } while (d < end);
  } else if (distance == 1) {
    std::memset(d, *s, 16);
    if (length > 16) std::memset(d + 16, *s, std::size_t(length - 16));
  } else {
    // A short period: eight bytes of the repeating pattern, stored in steps
    // of the largest whole number of periods that fits in a word.
    static constexpr std::uint8_t kStep[8] = {0, 0, 8, 6, 8, 5, 6, 7};
    std::uint8_t pattern[8];
    std::memcpy(pattern, s, std::size_t(distance));
    for (std::int64_t k = distance; k < 8; ++k) pattern[k] = pattern[k - distance];
    const std::int64_t step = kStep[distance];
    std::uint64_t word;
    std::memcpy(&word, pattern, 8);
    do {
      std::memcpy(d, &word, 8);
      d += step;
    } while (d < end);
  }
}

// Two literals and a whole match fit before the reservation's end.
constexpr std::int64_t kFastOutputMargin = 2 + 258;

// copyMatch for the main loop, where the reservation has room for a whole
// match and its overshoot: the first 32 bytes of a far match or of a run of
// one byte are stored whatever the length, so the common short matches
// take no branch on their length. Writes may run up to 31 bytes past a
// short match, which kFastOutputMargin covers, and under 16 past one that
// ends near the margin, which kSlack covers.
inline void copyMatchFast(std::uint8_t* d, std::int64_t distance, int length) {
  const std::uint8_t* s = d - distance;
  std::uint8_t* const end = d + length;
  if (distance >= 16) {
    std::memcpy(d, s, 16);
    std::memcpy(d + 16, s + 16, 16);
    d += 32;
    s += 32;
    while (d < end) {
      std::memcpy(d, s, 16);
      d += 16;
      s += 16;
    }
  } else if (distance == 1) {
    // Runs of one byte are mostly long (zeros in image rows): 32 bytes a
    // step while that ends short of 16 past the match, so a long run, like
    // the 16-byte steps of a far match, overshoots by less than kSlack.
#if defined(__SSE2__)
    // The byte spread in a register, not in memory the compiler reloads.
    const __m128i run = _mm_set1_epi8(char(*s));
    const auto put = [&run](std::uint8_t* p) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), run); };
#else
    std::uint8_t run[16];
    std::memset(run, *s, 16);
    const auto put = [&run](std::uint8_t* p) { std::memcpy(p, run, 16); };
#endif
    do {
      put(d);
      put(d + 16);
      d += 32;
    } while (d + 16 < end);
    if (d < end) put(d);
  } else if (distance >= 8) {
    do {
      std::uint64_t word;
      std::memcpy(&word, s, 8);
      // Word by word as written: the compiler's vector form of this loop
      // checks the overlap at run time and spills a register for it on
      // every match.
      asm("" : "+r"(word));
      std::memcpy(d, &word, 8);
      d += 8;
      s += 8;
    } while (d < end);
  } else {
    // A short period, repeated across a word in registers: the bytes loaded
    // past the period are not output yet and are masked off.
    std::uint64_t word = loadLittle64(s);
    const unsigned period = unsigned(distance) * 8;
    word &= lowBits(period);
    word |= word << period;
    if (period < 32) word |= word << (2 * period);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    static constexpr std::uint8_t kStep[8] = {0, 0, 8, 6, 8, 5, 6, 7};
    const std::int64_t step = kStep[distance];
    do {
      std::memcpy(d, &word, 8);
      d += step;
    } while (d < end);
  }
}
// Two refills of at most 7 bytes, each loading 8.
constexpr std::int64_t kFastInputMargin = 16;

// Refill for the main loop, where at least eight input bytes remain. Only the
// low byte of `count` is the bit count: the loop subtracts whole entries from
// it, whose upper bits land above that byte and are never read.
inline void refillFast(const std::uint8_t*& in, std::uint64_t& bits, std::uint32_t& count) {
  bits |= loadLittle64(in) << (count & 63);
  in += 7 - ((count >> 3) & 7);
  count |= 56;
}

#if defined(__x86_64__) && !defined(_WIN32)
// The low `n & 255` bits of x in one instruction (BMI2's bzhi). Written out
// so the plain build of the loop below never meets the instruction; only the
// path picked for processors with BMI2 runs it.
inline std::uint64_t lowBitsOfBmi2(std::uint64_t x, std::uint32_t n) {
  std::uint64_t r;
  asm("bzhi %q2, %1, %0" : "=r"(r) : "rm"(x), "r"(n));
  return r;
}
#endif

// A literal entry's byte (bits 16-23). BMI2's rotate takes it in one
// instruction where a shift needs a copy first.
template <bool kBmi2>
inline std::uint32_t literalOf(std::uint32_t e) {
#if defined(__x86_64__) && !defined(_WIN32)
  if constexpr (kBmi2) {
    std::uint32_t r;
    asm("rorx $16, %1, %0" : "=r"(r) : "rm"(e));
    return r;
  }
#endif
  return e >> 16;
}

// valueOf for a length or distance entry, which carries no flags: bits 8-13
// are the code's length alone, so the shift needs no mask of its own.
template <bool kBmi2>
inline std::uint32_t plainValueOf(std::uint32_t e, std::uint64_t from) {
#if defined(__x86_64__) && !defined(_WIN32)
  if constexpr (kBmi2) return (e >> 16) + std::uint32_t(lowBitsOfBmi2(from, e) >> ((e >> 8) & 63));
#endif
  return valueOf(e, from);
}

// The main loop: decodes symbols while a whole pass fits in the input and the
// output (see the invariants). Returns true when it decoded the end code. Its
// body is built twice, plainly and for processors with BMI2, whose shifts by
// a register take any register and leave the flags alone, and which take an
// entry's extra bits with one instruction.
template <bool kBmi2>
__attribute__((always_inline)) inline bool decodeFastBody(Inflater& r, std::uint8_t* out, std::int64_t& produced,
                                                          std::int64_t len, const std::uint32_t* lit,
                                                          const std::uint32_t* dist) {
  constexpr std::uint64_t litMask = (1u << kLitBits) - 1;
  constexpr std::uint64_t distMask = (1u << kDistBits) - 1;
  std::uint8_t* op = out + produced;
  std::uint8_t* const opEnd = out + (len - kFastOutputMargin);
  const std::uint8_t* in = r.data + r.pos;
  const std::uint8_t* const inEnd = r.data + (r.size - kFastInputMargin);
  std::uint64_t bits = r.bitBuffer;
  auto count = std::uint32_t(r.bitCount);
  refillFast(in, bits, count);
  // The entry for the next symbol is looked up ahead, while the match before
  // it is still being copied.
  std::uint32_t e = lit[bits & litMask];
  bool ended = false;
  // Consumes an entry's code and extra bits, keeping the bits they came from.
  std::uint64_t saved = 0;
  const auto take = [&](std::uint32_t entry) {
    saved = bits;
    bits >>= std::uint8_t(entry);
    count -= entry;
  };
  // Consumes an entry and looks up both entries its bits may lead to, a
  // literal/length's and a distance's, before the branch on its kind: the
  // literal-or-match branch is the one mispredicted most, and either way it
  // goes the next entry is then already loaded instead of waiting for the
  // table. The empty asm keeps the compiler from sinking the loads into the
  // branches again.
  std::uint32_t nextLit = 0, nextDist = 0;
  const auto step = [&](std::uint32_t entry) {
    take(entry);
    nextLit = lit[bits & litMask];
    nextDist = dist[bits & distMask];
    asm("" : "+r"(nextLit), "+r"(nextDist));
  };
  do {
    step(e);
    if (e & kLiteral) {
      // A refill covers three main-table literals (11 bits each) and what
      // follows two of them: a length (20) and a distance lookup (8).
      std::uint32_t value = literalOf<kBmi2>(e);
      e = nextLit;
      step(e);
      *op++ = std::uint8_t(value);
      if (e & kLiteral) {
        value = literalOf<kBmi2>(e);
        e = nextLit;
        step(e);
        *op++ = std::uint8_t(value);
        if (e & kLiteral) {
          value = literalOf<kBmi2>(e);
          e = nextLit;
          refillFast(in, bits, count);
          *op++ = std::uint8_t(value);
          if (in > inEnd) break;
          continue;
        }
      }
    }
    if (e & kExceptional) {
      if (e & kSubtable) {
        e = lit[(e >> 16) + (bits & lowBits((e >> 8) & 15))];
        step(e);
        if (e & kLiteral) {
          const std::uint32_t value = literalOf<kBmi2>(e);
          e = nextLit;
          refillFast(in, bits, count);
          *op++ = std::uint8_t(value);
          if (in > inEnd) break;
          continue;
        }
      }
      if (e & kExceptional) {
        if (!(e & kEnd)) failEntry(e, "bad length symbol");
        ended = true;
        break;
      }
    }
    const auto length = int(plainValueOf<kBmi2>(e, saved));
    e = nextDist;
    // A distance takes up to 28 bits, and the next lookup 11 more; one
    // decoded from the main table takes at most 21, so the buffer is
    // topped up less often there.
    if (e & kExceptional) {
      if (std::uint8_t(count) < 28 + kLitBits) refillFast(in, bits, count);
      if (!(e & kSubtable)) failEntry(e, "bad distance symbol");
      bits >>= kDistBits;
      count -= kDistBits;
      e = dist[(e >> 16) + (bits & lowBits((e >> 8) & 15))];
      if (e & kExceptional) failEntry(e, "bad distance symbol");
    } else if (std::uint8_t(count) < kDistBits + 13 + kLitBits) {
      refillFast(in, bits, count);
    }
    take(e);
    const std::int64_t distance = plainValueOf<kBmi2>(e, saved);
    if (distance > op - out) fail("distance too far");
    e = lit[bits & litMask];
    refillFast(in, bits, count);
    copyMatchFast(op, distance, length);
    op += length;
    // Each way round the loop checks the input on its own, literal passes
    // too: one test and branch each, where a joint condition was computed
    // with flags and bounds reloaded from the stack on every pass.
    if (in > inEnd) break;
  } while (op <= opEnd);
  produced = op - out;
  r.pos = in - r.data;
  r.bitBuffer = bits;
  r.bitCount = int(count & 0xFF);
  return ended;
}

using FastDecoder = bool (*)(Inflater&, std::uint8_t*, std::int64_t&, std::int64_t, const std::uint32_t*,
                             const std::uint32_t*);

bool decodeFastPlain(Inflater& r, std::uint8_t* out, std::int64_t& produced, std::int64_t len,
                     const std::uint32_t* lit, const std::uint32_t* dist) {
  return decodeFastBody<false>(r, out, produced, len, lit, dist);
}

#if defined(__x86_64__) && !defined(_WIN32)
__attribute__((target("bmi2"))) bool decodeFastBmi2(Inflater& r, std::uint8_t* out, std::int64_t& produced,
                                                    std::int64_t len, const std::uint32_t* lit,
                                                    const std::uint32_t* dist) {
  return decodeFastBody<true>(r, out, produced, len, lit, dist);
}
#endif

ProcessorPaths<FastDecoder> fastDecoderPaths() {
  ProcessorPaths<FastDecoder> out{{"scalar", decodeFastPlain}};
#if defined(__x86_64__) && !defined(_WIN32)
  static const bool haveBmi2 = __builtin_cpu_supports("bmi2");
  if (haveBmi2) out.emplace_back("bmi2", decodeFastBmi2);
#endif
  return out;
}

FastDecoder fastestDecoder() {
  static const FastDecoder fastest = fastDecoderPaths().back().second;
  return fastest;
}

// Decodes one Huffman-coded block through its end code. Returns false when
// the output limit was passed and decoding must stop. The main loop takes the
// symbols while there is room; the rest come here one at a time, with the
// output's room and the truncation checked after each.
bool inflateBlock(Inflater& reader, Output& o, const std::uint32_t* lit, const std::uint32_t* dist,
                  FastDecoder decodeFast) {
  // A local copy of the bit state that never escapes, so it lives in registers.
  Inflater r = reader;
  std::uint8_t* out = o.data();
  std::int64_t produced = o.produced;
  for (;;) {
    // The main loop stops short of the valid bytes' end; where the
    // reservation goes on, the next step is made valid so it can go on too.
    if (produced + kFastOutputMargin > o.len && o.len < o.planned) {
      o.extendTo(produced + kFastOutputMargin);
      out = o.data();
    }
    if (produced + kFastOutputMargin <= o.len && r.pos + kFastInputMargin <= r.size) {
      if (decodeFast(r, out, produced, o.len, lit, dist)) break;
      continue;
    }
    if (r.bitCount < 48) refill(r);
    std::uint32_t e = lookupEntry(r, lit, kLitBits);
    if (e & kExceptional) {
      if (!(e & kEnd)) failEntry(e, "bad length symbol");
      takeEntry(r, e);
      checkNotTruncated(r);
      break;
    }
    const std::uint32_t value = takeEntry(r, e);
    if (e & kLiteral) {
      checkNotTruncated(r);
      if (produced >= o.len) {
        o.produced = produced;
        o.grow(1);
        out = o.data();
        produced = o.produced;
        out[produced++] = std::uint8_t(value);
        if (o.overrun) break;
        continue;
      }
      out[produced++] = std::uint8_t(value);
      continue;
    }
    const auto length = int(value);
    e = lookupEntry(r, dist, kDistBits);
    if (e & kExceptional) failEntry(e, "bad distance symbol");
    const std::int64_t distance = takeEntry(r, e);
    checkNotTruncated(r);
    if (distance > produced) fail("distance too far");
    if (produced + length > o.len) {
      o.produced = produced;
      o.grow(length);
      out = o.data();
      produced = o.produced;
    }
    // The copy's overshoot stays within the kSlack bytes past the reservation.
    copyMatch(out + produced, distance, length);
    produced += length;
    if (o.overrun) break;
  }
  o.produced = produced;
  reader = r;
  return !o.overrun;
}

void copyStored(Inflater& r, Output& o) {
  const std::int64_t p = r.pos - r.bitCount / 8;
  r.bitBuffer = 0;
  r.bitCount = 0;
  if (p + 3 >= r.size) fail("truncated stored block");
  const std::int64_t length = std::int64_t(r.data[p]) | (std::int64_t(r.data[p + 1]) << 8);
  if (p + 4 + length > r.size) fail("truncated stored block");
  if (o.produced + length > o.len) o.grow(length);
  if (length > 0) std::memcpy(o.data() + o.produced, r.data + p + 4, std::size_t(length));
  o.produced += length;
  r.pos = p + 4 + length;
}

// Left unset: only the parts a stream's codes use are ever written or read.
struct InflateTables {
  std::uint32_t lit[kLitTableSize];
  std::uint32_t dist[kDistTableSize];
  std::uint32_t fixedLit[kLitTableSize];
  std::uint32_t fixedDist[kDistTableSize];
  std::uint32_t codeLen[1 << kCodeLenBits];
};

// Reads a dynamic block's code lengths and builds its two tables.
void readDynamicHeader(Inflater& r, InflateTables& tables) {
  const int hlit = int(getBits(r, 5)) + 257;
  const int hdist = int(getBits(r, 5)) + 1;
  const int hclen = int(getBits(r, 4)) + 4;
  std::uint8_t clLens[19] = {};
  for (int i = 0; i < hclen; ++i) clLens[kCodeLengthOrder[i]] = std::uint8_t(getBits(r, 3));
  checkNotTruncated(r);
  buildTable(tables.codeLen, kCodeLenBits, clLens, 19, Alphabet::codeLength);
  std::uint8_t lens[288 + 32];
  const int n = hlit + hdist;
  int i = 0;
  while (i < n) {
    if (r.bitCount < kCodeLenBits) refill(r);
    const std::uint32_t e = tables.codeLen[r.bitBuffer & lowBits(kCodeLenBits)];
    if (e & kExceptional) fail("bad huffman code");
    const int sym = int(takeEntry(r, e));
    if (sym < 16) {
      checkNotTruncated(r);
      lens[i++] = std::uint8_t(sym);
      continue;
    }
    int repeat;
    std::uint8_t value = 0;
    if (sym == 16) {
      if (i == 0) fail("repeat with no previous");
      value = lens[i - 1];
      repeat = 3 + int(getBits(r, 2));
    } else if (sym == 17) {
      repeat = 3 + int(getBits(r, 3));
    } else if (sym == 18) {
      repeat = 11 + int(getBits(r, 7));
    } else {
      fail("bad code length code");
    }
    checkNotTruncated(r);
    if (i + repeat > n) fail("code lengths overrun");
    std::memset(lens + i, value, std::size_t(repeat));
    i += repeat;
  }
  buildTable(tables.lit, kLitBits, lens, hlit, Alphabet::literalLength);
  buildTable(tables.dist, kDistBits, lens + hlit, hdist, Alphabet::distance);
}

void buildFixedTables(InflateTables& tables) {
  std::uint8_t lens[288];
  std::fill(lens, lens + 144, 8);
  std::fill(lens + 144, lens + 256, 9);
  std::fill(lens + 256, lens + 280, 7);
  std::fill(lens + 280, lens + 288, 8);
  buildTable(tables.fixedLit, kLitBits, lens, 288, Alphabet::literalLength);
  std::fill(lens, lens + 30, 5);
  buildTable(tables.fixedDist, kDistBits, lens, 30, Alphabet::distance);
}

// inflateInto with the output placed from byte `base` of `result` on; the
// bytes before it are kept. `result` must hold at least `base` bytes.
// With a sink, the output goes there in pieces and `result` ends empty.
void inflateAt(Bytes& result, std::size_t base, ByteView data, bool zlib, const ProgressProc& progress,
               std::int64_t sizeHint, std::int64_t maxOutput, FastDecoder decodeFast = fastestDecoder(),
               const std::function<void(ByteView)>* sink = nullptr) {
  if (data.empty()) {
    result.clear();
    fail("empty deflate stream");
  }
  Inflater r{data.data(), std::int64_t(data.size()), zlib ? 2 : 0, 0, 0};
  const std::int64_t total = r.size;

  // The caller's buffer becomes the output, so memory it kept from an earlier
  // call is written over instead of fresh pages being zeroed; on an error the
  // buffer is dropped with the output.
  Output o;
  o.buf.swap(result);
  o.base = base;
  o.limit = maxOutput < 0 ? -1 : maxOutput;
  // No stream yields more than 1032 bytes per input byte (a 2-bit match of
  // 258), so a hint beyond that is a lie and would only waste memory.
  std::int64_t first = std::max<std::int64_t>(sizeHint, 0);
  first = std::min(first, total * 1032 + 65536);
  if (o.limit >= 0) first = std::min(first, o.limit);
  if (sink) {
    o.sink = sink;
    o.resize(kReachBack + kSinkPiece);
  } else {
    o.plan(first);
  }

  std::unique_ptr<InflateTables> tables(new InflateTables);
  bool fixedBuilt = false;
  for (;;) {
    if (progress) {
      const std::int64_t done = std::clamp<std::int64_t>(r.pos - r.bitCount / 8, 0, total);
      progress(done, total);
    }
    const bool final = getBits(r, 1) != 0;
    const std::uint32_t type = getBits(r, 2);
    checkNotTruncated(r);
    bool more = true;
    if (type == 0) {
      copyStored(r, o);
      more = !o.overrun;
    } else if (type == 1) {
      if (!fixedBuilt) {
        buildFixedTables(*tables);
        fixedBuilt = true;
      }
      more = inflateBlock(r, o, tables->fixedLit, tables->fixedDist, decodeFast);
    } else if (type == 2) {
      readDynamicHeader(r, *tables);
      more = inflateBlock(r, o, tables->lit, tables->dist, decodeFast);
    } else {
      fail("bad block type");
    }
    if (!more) {
      o.unguard();
      o.buf.resize(base + std::size_t(o.limit + 1));
      result.swap(o.buf);
      return;
    }
    if (final) break;
  }
  if (sink) {
    if (o.produced > 0) (*sink)(ByteView(o.data(), std::size_t(o.produced)));
    result.clear();
    return;
  }
  o.unguard();
  o.buf.resize(base + std::size_t(o.produced));
  result.swap(o.buf);
}

}  // namespace

Bytes inflate(ByteView data, bool zlib, const ProgressProc& progress, std::int64_t sizeHint,
              std::int64_t maxOutput) {
  Bytes out;
  inflateInto(out, data, zlib, progress, sizeHint, maxOutput);
  return out;
}

void inflateInto(Bytes& result, ByteView data, bool zlib, const ProgressProc& progress, std::int64_t sizeHint,
                 std::int64_t maxOutput) {
  inflateAt(result, 0, data, zlib, progress, sizeHint, maxOutput);
}

void inflateToSink(ByteView data, bool zlib, const std::function<void(ByteView)>& sink) {
  Bytes work;
  inflateAt(work, 0, data, zlib, {}, 0, -1, fastestDecoder(), &sink);
}

std::vector<std::string> inflatePaths() { return processorPathNames(fastDecoderPaths()); }

Bytes inflateOn(const std::string& path, ByteView data, bool zlib, std::int64_t maxOutput) {
  Bytes out;
  inflateAt(out, 0, data, zlib, {}, 0, maxOutput, processorPath(fastDecoderPaths(), path, "inflate"));
  return out;
}

// ============================================================================
// 2. CRC-32 (its own file, crc32.cpp)
// ============================================================================

void initPng() {}

// ============================================================================
// 3. Images
// ============================================================================

ImagePtr newImage(int width, int height, int channels) {
  if (width < 0 || height < 0 || channels < 0) throw ValueError("bad image size");
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(std::int64_t(width), std::int64_t(height), &bytes) ||
      __builtin_mul_overflow(bytes, std::int64_t(channels), &bytes))
    throw ValueError("bad image size");
  auto image = std::make_shared<Image>();
  image->width = width;
  image->height = height;
  image->channels = channels;
  image->pixels.assign(std::size_t(bytes), 0);
  return image;
}

void flipRows(Image& image) {
  if (image.height < 2) return;
  const std::size_t stride = std::size_t(image.width) * std::size_t(image.channels);
  if (image.pixels.size() < stride * std::size_t(image.height)) throw ValueError("bad image size");
  Bytes tmp(stride);
  for (int i = 0; i < image.height / 2; ++i) {
    std::uint8_t* a = image.pixels.data() + std::size_t(i) * stride;
    std::uint8_t* b = image.pixels.data() + std::size_t(image.height - 1 - i) * stride;
    std::memcpy(tmp.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, tmp.data(), stride);
  }
}

// ============================================================================
// 4. PNG decoding
// ============================================================================
//
// Invariants: chunk offsets are checked against the file size in 64-bit
// arithmetic before any read; the inflated data is padded or cut to exactly
// the expected size before unfiltering, so every row read below lies inside
// it; every output pixel index is below width * height because each pass's
// columns and rows are derived from the image size.

namespace {

inline std::uint32_t readBig32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct Pass {
  int x0, y0, dx, dy;
};
constexpr Pass kSinglePass[1] = {{0, 0, 1, 1}};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

struct PassSize {
  std::int64_t columns, rows, rowLength;
};

inline int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

struct ColourKey {
  bool present = false;
  std::uint32_t grey = 0, r = 0, g = 0, b = 0;
};

// Converts `columns` pixels of one unfiltered row to RGBA at `dst`, stepping
// `step` bytes per pixel in the output.
void convertRow(const std::uint8_t* row, std::int64_t columns, int colourType, int depth, const std::uint8_t* palette,
                const ColourKey& key, std::uint8_t* dst, std::size_t step) {
  switch (colourType) {
    case 0:
      if (depth == 8) {
        const bool keyed = key.present && key.grey <= 255;
        for (std::int64_t i = 0; i < columns; ++i, dst += step) {
          const std::uint8_t v = row[i];
          dst[0] = dst[1] = dst[2] = v;
          dst[3] = keyed && v == key.grey ? 0 : 255;
        }
      } else if (depth == 16) {
        for (std::int64_t i = 0; i < columns; ++i, dst += step) {
          const std::uint32_t v = (std::uint32_t(row[2 * i]) << 8) | row[2 * i + 1];
          dst[0] = dst[1] = dst[2] = row[2 * i];
          dst[3] = key.present && v == key.grey ? 0 : 255;
        }
      } else {
        const int maxValue = (1 << depth) - 1;
        for (std::int64_t i = 0; i < columns; ++i, dst += step) {
          const std::int64_t bit = i * depth;
          const int v = (row[bit >> 3] >> (8 - depth - (bit & 7))) & maxValue;
          dst[0] = dst[1] = dst[2] = std::uint8_t(v * 255 / maxValue);
          dst[3] = key.present && std::uint32_t(v) == key.grey ? 0 : 255;
        }
      }
      break;
    case 2:
      if (depth == 8) {
        const bool keyed = key.present;
        for (std::int64_t i = 0; i < columns; ++i, dst += step, row += 3) {
          dst[0] = row[0];
          dst[1] = row[1];
          dst[2] = row[2];
          dst[3] = keyed && row[0] == key.r && row[1] == key.g && row[2] == key.b ? 0 : 255;
        }
      } else {
        for (std::int64_t i = 0; i < columns; ++i, dst += step, row += 6) {
          dst[0] = row[0];
          dst[1] = row[2];
          dst[2] = row[4];
          const bool hit = key.present && ((std::uint32_t(row[0]) << 8) | row[1]) == key.r &&
                           ((std::uint32_t(row[2]) << 8) | row[3]) == key.g &&
                           ((std::uint32_t(row[4]) << 8) | row[5]) == key.b;
          dst[3] = hit ? 0 : 255;
        }
      }
      break;
    case 3:
      if (depth == 8) {
        for (std::int64_t i = 0; i < columns; ++i, dst += step) std::memcpy(dst, palette + 4 * row[i], 4);
      } else {
        const int mask = (1 << depth) - 1;
        for (std::int64_t i = 0; i < columns; ++i, dst += step) {
          const std::int64_t bit = i * depth;
          const int v = (row[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
          std::memcpy(dst, palette + 4 * v, 4);
        }
      }
      break;
    case 4: {
      const int size = depth / 4;  // bytes per pixel: 2 or 4
      const int alpha = depth / 8;  // offset of the alpha sample
      for (std::int64_t i = 0; i < columns; ++i, dst += step, row += size) {
        dst[0] = dst[1] = dst[2] = row[0];
        dst[3] = row[alpha];
      }
      break;
    }
    default:  // 6
      if (depth == 8) {
        if (step == 4) {
          std::memcpy(dst, row, std::size_t(columns) * 4);
        } else {
          for (std::int64_t i = 0; i < columns; ++i, dst += step, row += 4) std::memcpy(dst, row, 4);
        }
      } else {
        for (std::int64_t i = 0; i < columns; ++i, dst += step, row += 8) {
          dst[0] = row[0];
          dst[1] = row[2];
          dst[2] = row[4];
          dst[3] = row[6];
        }
      }
      break;
  }
}

#if defined(__SSE2__)
// Rows with a filter distance of four bytes (8-bit RGBA, 16-bit grey and
// alpha) a pixel at a time in vector lanes: the byte loops carry a dependency
// every four bytes, which keeps the compiler from vectorising them.
inline __m128i load4(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store4(std::uint8_t* p, __m128i v) {
  const std::int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}
inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }
inline __m128i select16(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Sub, Average and Paeth; `length` is a multiple of four.
void unfilterFourBytes(int filterType, std::uint8_t* row, const std::uint8_t* prev, std::size_t length) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;  // the restored pixel to the left
  if (filterType == 1) {
    for (std::size_t i = 0; i < length; i += 4) {
      a = _mm_add_epi8(a, load4(row + i));
      store4(row + i, a);
    }
  } else if (filterType == 3) {
    const __m128i ones = _mm_set1_epi8(1);
    for (std::size_t i = 0; i < length; i += 4) {
      const __m128i b = load4(prev + i);
      // The rounding-up average less the carried half: (a + b) div 2.
      const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), ones));
      a = _mm_add_epi8(load4(row + i), mean);
      store4(row + i, a);
    }
  } else {
    __m128i c = zero;  // 16-bit lanes from here on
    __m128i a16 = zero;
    for (std::size_t i = 0; i < length; i += 4) {
      const __m128i b = _mm_unpacklo_epi8(load4(prev + i), zero);
      // With p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|.
      const __m128i pa = abs16(_mm_sub_epi16(b, c));
      const __m128i pb = abs16(_mm_sub_epi16(a16, c));
      const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a16, b), _mm_add_epi16(c, c)));
      const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
      const __m128i pred = select16(notA, select16(_mm_cmpgt_epi16(pb, pc), c, b), a16);
      const __m128i restored = _mm_add_epi8(load4(row + i), _mm_packus_epi16(pred, pred));
      store4(row + i, restored);
      a16 = _mm_unpacklo_epi8(restored, zero);
      c = b;
    }
  }
}
#endif

}  // namespace

void unfilterRow(int filterType, std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                 std::size_t distance) {
  const std::size_t d = std::min(distance, length);
#if defined(__SSE2__)
  if (d == 4 && length % 4 == 0 && (filterType == 1 || filterType == 3 || filterType == 4)) {
    unfilterFourBytes(filterType, row, prev, length);
    return;
  }
#endif
  switch (filterType) {
    case 0:
      return;
    case 1:
      for (std::size_t i = d; i < length; ++i) row[i] = std::uint8_t(row[i] + row[i - d]);
      return;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < d; ++i) row[i] = std::uint8_t(row[i] + (prev[i] >> 1));
      for (std::size_t i = d; i < length; ++i) row[i] = std::uint8_t(row[i] + ((row[i - d] + prev[i]) >> 1));
      return;
    case 4:
      for (std::size_t i = 0; i < d; ++i) row[i] = std::uint8_t(row[i] + prev[i]);  // a = c = 0: Paeth picks b
      for (std::size_t i = d; i < length; ++i)
        row[i] = std::uint8_t(row[i] + paeth(row[i - d], prev[i], prev[i - d]));
      return;
    default:
      fail("bad PNG filter");
  }
}

ImagePtr decodePng(ByteView data, const ProgressProc& progress, std::uint32_t maxSide) {
  const auto size = std::int64_t(data.size());
  const std::uint8_t* p = data.data();
  if (size < 8 || p[0] != 137 || p[1] != 80 || p[2] != 78 || p[3] != 71) fail("not a PNG");
  if (size < 16 || std::int64_t(readBig32(p + 8)) + 16 > size) fail("PNG without a header");

  std::uint32_t width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  bool haveHeader = false;
  ByteView plte, trns;
  // A single IDAT chunk (the usual case) is inflated where it stands; only
  // several are joined into a copy.
  ByteView idat;
  Bytes joined;
  int idatChunks = 0;
  for (std::int64_t c = 8;;) {
    if (size - c < 8) break;
    const std::int64_t length = readBig32(p + c);
    if (c + 8 + length > size) break;
    const std::uint8_t* type = p + c + 4;
    const std::uint8_t* chunk = p + c + 8;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (length < 13) fail("bad PNG header");
      width = readBig32(chunk);
      height = readBig32(chunk + 4);
      depth = chunk[8];
      colourType = chunk[9];
      interlace = chunk[12];
      haveHeader = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      plte = ByteView(chunk, std::size_t(length));
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      trns = ByteView(chunk, std::size_t(length));
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (idatChunks == 1) joined.assign(idat.begin(), idat.end());
      if (idatChunks >= 1) joined.insert(joined.end(), chunk, chunk + length);
      else idat = ByteView(chunk, std::size_t(length));
      ++idatChunks;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    c += 12 + length;
  }
  if (!haveHeader) fail("PNG without a header");
  const std::uint32_t side = std::min<std::uint32_t>(maxSide, 65536);
  if (width < 1 || width > side || height < 1 || height > side ||
      std::uint64_t(width) * height > 134217728u)
    throw ValueError("unsupported PNG size " + std::to_string(width) + " x " + std::to_string(height));
  if (interlace > 1) fail("bad PNG interlace method");

  int fileChannels = 0;
  bool depthOk = false;
  switch (colourType) {
    case 0:
      fileChannels = 1;
      depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 2:
      fileChannels = 3;
      depthOk = depth == 8 || depth == 16;
      break;
    case 3:
      fileChannels = 1;
      depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 4:
      fileChannels = 2;
      depthOk = depth == 8 || depth == 16;
      break;
    case 6:
      fileChannels = 4;
      depthOk = depth == 8 || depth == 16;
      break;
    default:
      fail("bad PNG colour type");
  }
  if (!depthOk) throw ValueError("bad PNG bit depth " + std::to_string(depth));
  if (colourType == 3 && plte.size() < 3) fail("PNG palette missing");

  const int bitsPerPixel = depth * fileChannels;
  const std::size_t distance = std::max(bitsPerPixel / 8, 1);
  const Pass* passes = interlace ? kAdam7 : kSinglePass;
  const int passCount = interlace ? 7 : 1;
  PassSize sizes[7] = {};
  std::int64_t expected = 0;
  std::int64_t maxRow = 0;
  for (int k = 0; k < passCount; ++k) {
    const Pass& q = passes[k];
    PassSize& z = sizes[k];
    z.columns = (q.dx + std::int64_t(width) - q.x0 - 1) / q.dx;
    z.rows = (q.dy + std::int64_t(height) - q.y0 - 1) / q.dy;
    if (z.columns <= 0 || z.rows <= 0) {
      z.columns = z.rows = 0;
      continue;
    }
    z.rowLength = (z.columns * bitsPerPixel + 7) / 8;
    expected += z.rows * (z.rowLength + 1);
    maxRow = std::max(maxRow, z.rowLength);
  }

  ProgressProc inflateProgress;
  if (progress)
    inflateProgress = [progress](std::int64_t done, std::int64_t total) {
      progress(done * 800 / std::max<std::int64_t>(total, 1), 1000);
    };
  if (idatChunks > 1) idat = joined;

  std::uint8_t palette[256 * 4] = {};
  if (colourType == 3) {
    const std::size_t n = std::min<std::size_t>(plte.size() / 3, 256);
    for (std::size_t i = 0; i < n; ++i) {
      palette[4 * i] = plte[3 * i];
      palette[4 * i + 1] = plte[3 * i + 1];
      palette[4 * i + 2] = plte[3 * i + 2];
      palette[4 * i + 3] = i < trns.size() ? trns[i] : 255;
    }
  }
  ColourKey key;
  if (colourType == 0 && trns.size() >= 2) {
    key.present = true;
    key.grey = (std::uint32_t(trns[0]) << 8) | trns[1];
  } else if (colourType == 2 && trns.size() >= 6) {
    key.present = true;
    key.r = (std::uint32_t(trns[0]) << 8) | trns[1];
    key.g = (std::uint32_t(trns[2]) << 8) | trns[3];
    key.b = (std::uint32_t(trns[4]) << 8) | trns[5];
  }

  const auto stride = std::int64_t(width) * 4;
  const std::int64_t pixelBytes = stride * height;
  if (!interlace && depth <= 8) {
    // Rows of at most four bytes a pixel are inflated into the image's own
    // buffer, placed so far back that writing row y never reaches the
    // filtered bytes of row y + 1: one buffer, and no copy of the scanlines.
    const PassSize& z = sizes[0];
    const std::int64_t total = std::max(pixelBytes, expected);
    const auto base = std::size_t(total - expected);
    Bytes buf;
    buf.reserve(std::size_t(total + kSlack));
    buf.resize(base);
    // The limit stops a stream that runs on past the image: those bytes would
    // be ignored anyway. Data that ends early reads as zeros.
    inflateAt(buf, base, idat, true, inflateProgress, expected, expected);
    Bytes().swap(joined);
    buf.resize(std::size_t(total));
    std::uint8_t* const pixels = buf.data();
    const auto rowLength = std::size_t(z.rowLength);
    // RGBA rows are their own conversion, so the moved row is the next row's
    // previous one; other rows are kept restored in a scratch row, since
    // their conversion may overwrite them.
    const bool rgba = colourType == 6;
    Bytes scratch(rgba ? 0 : 2 * rowLength, 0);
    const Bytes zeros(rowLength, 0);
    const std::uint8_t* prev = zeros.data();
    for (std::int64_t y = 0; y < z.rows; ++y) {
      std::uint8_t* line = pixels + base + std::size_t(y) * (rowLength + 1);
      std::uint8_t* row = line + 1;
      unfilterRow(line[0], row, prev, rowLength, distance);
      std::uint8_t* dst = pixels + std::size_t(y) * std::size_t(stride);
      if (rgba) {
        std::memmove(dst, row, rowLength);
        prev = dst;
      } else {
        std::uint8_t* keep = scratch.data() + std::size_t(y & 1) * rowLength;
        std::memcpy(keep, row, rowLength);
        convertRow(keep, z.columns, colourType, depth, palette, key, dst, 4);
        prev = keep;
      }
      if (progress && (y + 1) % 64 == 0) progress(std::min<std::int64_t>(y + 1, height) * 200 / height + 800, 1000);
    }
    buf.resize(std::size_t(pixelBytes));
    auto image = std::make_shared<Image>();
    image->width = int(width);
    image->height = int(height);
    image->channels = 4;
    image->pixels = std::move(buf);
    if (progress) progress(1000, 1000);
    return image;
  }

  // The limit stops a stream that runs on past the image: those bytes would be
  // ignored anyway.
  Bytes raw = inflate(idat, true, inflateProgress, expected, expected);
  Bytes().swap(joined);
  // Data that ends early reads as zeros. The zeros are not materialised: a
  // tiny file may declare a huge image, and its missing rows are supplied one
  // at a time from a scratch row instead.
  if (std::int64_t(raw.size()) > expected) raw.resize(std::size_t(expected));
  const auto available = std::int64_t(raw.size());

  ImagePtr image = newImage(int(width), int(height), 4);
  std::uint8_t* pixels = image->pixels.data();
  const Bytes zeros(std::size_t(maxRow), 0);
  // Two scratch rows (filter byte + samples) for rows past the end of the data.
  Bytes scratch(2 * std::size_t(maxRow + 1), 0);
  int scratchSide = 0;
  std::int64_t offset = 0;
  std::int64_t counter = 0;
  for (int k = 0; k < passCount; ++k) {
    const Pass& q = passes[k];
    const PassSize& z = sizes[k];
    const std::uint8_t* prev = zeros.data();
    for (std::int64_t r = 0; r < z.rows; ++r) {
      std::uint8_t* line;
      if (offset + z.rowLength + 1 <= available) {
        line = raw.data() + offset;
      } else {
        line = scratch.data() + std::size_t(scratchSide) * std::size_t(maxRow + 1);
        scratchSide ^= 1;
        const std::int64_t have = std::clamp<std::int64_t>(available - offset, 0, z.rowLength + 1);
        if (have > 0) std::memcpy(line, raw.data() + offset, std::size_t(have));
        std::memset(line + have, 0, std::size_t(z.rowLength + 1 - have));
      }
      std::uint8_t* row = line + 1;
      unfilterRow(line[0], row, prev, std::size_t(z.rowLength), distance);
      const std::int64_t y = q.y0 + r * q.dy;
      std::uint8_t* dst = pixels + (std::size_t(y) * width + std::size_t(q.x0)) * 4;
      convertRow(row, z.columns, colourType, depth, palette, key, dst, std::size_t(q.dx) * 4);
      prev = row;
      offset += z.rowLength + 1;
      ++counter;
      if (progress && counter % 64 == 0)
        progress(std::min<std::int64_t>(counter, height) * 200 / height + 800, 1000);
    }
  }
  if (progress) progress(1000, 1000);
  return image;
}

// ============================================================================
// 5. PNG encoding
// ============================================================================

namespace {

// The Adler-32 of two texts one after the other, from each one's own and the
// second one's length.
std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second, std::size_t secondLength) {
  constexpr std::uint32_t kBase = 65521;
  const auto rem = std::uint32_t(secondLength % kBase);
  std::uint32_t sum1 = first & 0xFFFF;
  std::uint32_t sum2 = std::uint32_t((std::uint64_t(rem) * sum1) % kBase);
  sum1 += (second & 0xFFFF) + kBase - 1;
  sum2 += ((first >> 16) & 0xFFFF) + ((second >> 16) & 0xFFFF) + kBase - rem;
  if (sum1 >= kBase) sum1 -= kBase;
  if (sum1 >= kBase) sum1 -= kBase;
  if (sum2 >= 2 * kBase) sum2 -= 2 * kBase;
  if (sum2 >= kBase) sum2 -= kBase;
  return sum1 | (sum2 << 16);
}

// Stored blocks hold at most 65535 bytes each, and even no bytes take one.
std::size_t storedBlocks(std::size_t bytes) { return bytes == 0 ? 1 : (bytes - 1) / 65535 + 1; }

}  // namespace

void writeChunk(Bytes& out, const char type[4], const std::uint8_t* data, std::size_t length) {
  if (length > 0x7FFFFFFFu) throw ValueError("PNG chunk too large");
  const std::size_t start = out.size();
  out.insert(out.end(), {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                         std::uint8_t(length)});
  out.insert(out.end(), type, type + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  const std::uint32_t crc = crc32(out, std::int64_t(start + 4));
  out.insert(out.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
}

namespace {

// The signature and the header chunk; the size is checked by the caller.
void putPngHead(Bytes& out, std::uint32_t w, std::uint32_t h, int channels) {
  static constexpr std::uint8_t kColourType[5] = {0, 0, 4, 2, 6};
  out.insert(out.end(), {137, 80, 78, 71, 13, 10, 26, 10});
  const std::uint8_t ihdr[13] = {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                                 std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h),
                                 8, kColourType[channels], 0, 0, 0};
  writeChunk(out, "IHDR", ihdr, 13);
}

// Row y's bytes; asked for rows in order, the pointer read before the next call.
using PngRowAt = std::function<const std::uint8_t*(std::size_t y)>;

// The PNG of a picture whose lines go in stored blocks: one filter byte (0)
// before each row, the lines cut into blocks of 65535 bytes. With `spill`,
// the bytes made so far are handed to it (and `out` emptied) whenever they
// reach spillAt, and at the end; without, `out` ends holding the file, sized
// once.
void putStoredPng(Bytes& out, std::int64_t width, std::int64_t height, int channels, const PngRowAt& rowAt,
                  const std::function<void(Bytes&)>* spill, std::size_t spillAt) {
  if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || channels < 1 || channels > 4)
    throw ValueError("bad image size");
  const std::size_t stride = qm::base::checkedSizeMul(std::size_t(width), std::size_t(channels));
  const std::size_t lineBytes = qm::base::checkedSizeMul(std::size_t(height), stride + 1);
  const std::size_t blocks = storedBlocks(lineBytes);
  const std::size_t idatLength = 2 + 5 * blocks + lineBytes + 4;
  if (idatLength > 0x7FFFFFFFu) throw ValueError("PNG chunk too large");
  out.reserve(spill ? spillAt + 65535 + 64 : 8 + 25 + 12 + idatLength + 12);
  putPngHead(out, std::uint32_t(width), std::uint32_t(height), channels);
  // The IDAT chunk's CRC runs from its type on, over every piece handed on.
  std::size_t crcFrom = out.size() + 4;
  std::uint32_t crc = 0;
  const auto handOn = [&] {
    crc = crc32Continue(crc, ByteView(out.data() + crcFrom, out.size() - crcFrom));
    crcFrom = 0;
    (*spill)(out);
    out.clear();
  };
  const auto n = std::uint32_t(idatLength);
  out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n), 'I', 'D',
                         'A', 'T', 0x78, 0x01});
  constexpr std::uint32_t kBase = 65521;
  std::uint32_t adler = 1;
  std::size_t row = 0, column = 0;  // where the lines' next byte comes from; column 0 is the filter byte
  const std::uint8_t* rowBytes = nullptr;
  std::size_t left = lineBytes;
  do {
    const std::size_t piece = std::min<std::size_t>(left, 65535);
    left -= piece;
    const auto len = std::uint16_t(piece);
    const auto nlen = std::uint16_t(~len);
    out.insert(out.end(), {std::uint8_t(left == 0 ? 1 : 0), std::uint8_t(len), std::uint8_t(len >> 8),
                           std::uint8_t(nlen), std::uint8_t(nlen >> 8)});
    for (std::size_t want = piece; want > 0;) {
      if (spill && out.size() >= spillAt) handOn();
      if (column == 0) {
        out.push_back(0);
        // A zero byte adds nothing to the first sum and the first sum to the second.
        adler = (adler & 0xFFFF) | (((((adler >> 16) + (adler & 0xFFFF)) % kBase)) << 16);
        --want;
        column = 1;
        if (stride == 0) {
          row += 1, column = 0;
        } else {
          rowBytes = rowAt(row);
        }
        continue;
      }
      const std::size_t take = std::min(want, stride + 1 - column);
      const std::uint8_t* src = rowBytes + (column - 1);
      out.insert(out.end(), src, src + take);
      adler = adler32Combine(adler, adler32(ByteView(src, take)), take);
      want -= take;
      column += take;
      if (column == stride + 1) row += 1, column = 0;
    }
  } while (left > 0);
  out.insert(out.end(),
             {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8), std::uint8_t(adler)});
  crc = crc32Continue(crc, ByteView(out.data() + crcFrom, out.size() - crcFrom));
  out.insert(out.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
  writeChunk(out, "IEND", nullptr, 0);
  if (spill) (*spill)(out), out.clear();
}

// The pixels of an image from newImage or decodePng, their size checked:
// anything else is refused rather than read out of bounds.
std::size_t checkedStride(const Image& image) {
  if (image.width < 0 || image.height < 0 || image.channels < 1 || image.channels > 4)
    throw ValueError("bad image size");
  const std::size_t stride = qm::base::checkedSizeMul(std::size_t(image.width), std::size_t(image.channels));
  if (image.pixels.size() != qm::base::checkedSizeMul(stride, std::size_t(image.height)))
    throw ValueError("bad image size");
  return stride;
}

}  // namespace

Bytes encodePng(const Image& image, bool compress) {
  const std::size_t stride = checkedStride(image);
  Bytes out;
  if (!compress) {
    // Stored blocks straight into the file's bytes, which are sized once: the
    // rows are copied a single time, and a screenshot touches no more fresh
    // memory than its own size.
    putStoredPng(out, image.width, image.height, image.channels,
                 [&](std::size_t y) { return image.pixels.data() + y * stride; }, nullptr, 0);
    return out;
  }
  const std::size_t channels = std::size_t(image.channels);
  putPngHead(out, std::uint32_t(image.width), std::uint32_t(image.height), image.channels);
  Bytes lines(std::size_t(image.height) * (stride + 1));
  for (std::size_t y = 0; y < std::size_t(image.height); ++y) {
    const std::uint8_t* src = image.pixels.data() + y * stride;
    std::uint8_t* dst = lines.data() + y * (stride + 1);
    dst[0] = 1;
    const std::size_t head = std::min(channels, stride);
    std::memcpy(dst + 1, src, head);
    for (std::size_t i = head; i < stride; ++i) dst[1 + i] = std::uint8_t(src[i] - src[i - channels]);
  }
  const Bytes idat = zlibCompress(lines, 1);
  writeChunk(out, "IDAT", idat.data(), idat.size());
  writeChunk(out, "IEND", nullptr, 0);
  return out;
}

void savePng(const Image& image, const std::string& path) {
  const std::size_t stride = checkedStride(image);
  savePngByRows(path, image.width, image.height, image.channels,
                [&](std::int64_t first, std::int64_t count, std::uint8_t* out) {
                  std::memcpy(out, image.pixels.data() + std::size_t(first) * stride, std::size_t(count) * stride);
                });
}

void savePngByRows(const std::string& path, std::int64_t width, std::int64_t height, int channels,
                   const PngRowSource& rows) {
  if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || channels < 1 || channels > 4)
    throw ValueError("bad image size");
  const std::size_t stride = qm::base::checkedSizeMul(std::size_t(width), std::size_t(channels));
  // The file goes out in pieces of about this size, the rows come in bands of
  // about a quarter of it: small enough to stay in the cache, large enough
  // that each write and each call for rows is worth its cost.
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  const std::size_t bandRows = stride == 0 ? 1 : std::max<std::size_t>(1, (kPiece / 4) / stride);
  Bytes band(std::min(bandRows, std::size_t(height)) * stride);
  std::size_t bandFirst = 0, bandCount = 0;
  const PngRowAt rowAt = [&](std::size_t y) {
    if (y >= bandFirst + bandCount) {
      bandFirst = y;
      bandCount = std::min(bandRows, std::size_t(height) - y);
      rows(std::int64_t(bandFirst), std::int64_t(bandCount), band.data());
    }
    return band.data() + (y - bandFirst) * stride;
  };

  // Opened with the first piece, once the size has passed its checks.
  std::FILE* f = nullptr;
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{f};
  const std::function<void(Bytes&)> write = [&](Bytes& out) {
    if (!f) f = qm::base::openFile(path, "wb");
    if (!f) throw qm::base::IoError("cannot write " + path + ": " + std::strerror(errno));
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), f) != out.size())
      throw qm::base::IoError("cannot write " + path + ": " + std::strerror(errno));
  };
  Bytes out;
  putStoredPng(out, width, height, channels, rowAt, &write, kPiece);
  std::FILE* done = std::exchange(f, nullptr);
  if (std::fclose(done) != 0) throw qm::base::IoError("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace qm::codecs
