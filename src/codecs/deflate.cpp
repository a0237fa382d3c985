// Module deflate.
//
// Sections: 1. Bit writer  2. Huffman codes  3. Match finder  4. Blocks
//           5. deflateData  6. zlib and Adler-32
//
// Invariants:
// - The output is a pure function of (input, level): every choice below (hash,
//   chain order, tie-breaks, block cut points, block kind) is fixed, so speed
//   work must keep each decision, only changing how it is computed.
// - `head[h]` is the newest inserted position whose three bytes hash to h, or
//   kNoPosition, beyond the window from every position; `prev[p & 0x7FFF]`
//   is how far back the position that was head before p lies (0 when none
//   was, or when it lies beyond the window, where a chain walk would stop
//   anyway; 16 bits keep the table small in cache). A chain is
//   followed only while candidates lie within 32 768 bytes, and every
//   position in that window was inserted after any older position sharing its
//   slot, so a chain never leads to a wrong or newer position.
// - A block covers at most 65 535 input bytes ([blockStart, blockEnd)); its
//   symbols and frequencies are complete when it is flushed, so the cheapest
//   block kind is chosen without a second pass.
// - The bit writer holds fewer than 32 pending bits between writes; whole
//   32-bit words leave as soon as they fill, and the byte order is the one
//   deflate defines (least significant bit first).
#include "codecs/deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "codecs/deflate_format.h"
#include "codecs/processor_paths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QM_ADLER_X86 1
#endif

namespace qm::codecs {

using qm::base::Bytes;
using qm::base::ByteView;
using namespace deflate_format;

// ============================================================================
// 1. Bit writer
// ============================================================================

// The writer, the deflater and the parse state are named outside the file's
// unnamed namespace: the streamed deflater's state, which the header names,
// holds them.
namespace deflate_detail {

// Writes after whatever `out` already holds.
struct BitWriter {
  Bytes& out;
  std::uint64_t bitBuffer = 0;
  int bitCount = 0;

  void writeBits(std::uint32_t value, int count) {
    bitBuffer |= std::uint64_t(value) << bitCount;
    bitCount += count;
    if (bitCount >= 32) {
      const std::size_t n = out.size();
      out.resize(n + 4);
      std::uint8_t* p = out.data() + n;
      p[0] = std::uint8_t(bitBuffer);
      p[1] = std::uint8_t(bitBuffer >> 8);
      p[2] = std::uint8_t(bitBuffer >> 16);
      p[3] = std::uint8_t(bitBuffer >> 24);
      bitBuffer >>= 32;
      bitCount -= 32;
    }
  }
  // Pending bits out, the last byte zero-filled above them.
  void flushBits() {
    while (bitCount > 0) {
      out.push_back(std::uint8_t(bitBuffer));
      bitBuffer >>= 8;
      bitCount -= 8;
    }
    bitBuffer = 0;
    bitCount = 0;
  }
};

}  // namespace deflate_detail

namespace {

using deflate_detail::BitWriter;

void writeStored(BitWriter& w, const std::uint8_t* data, std::int64_t start, std::int64_t count, bool final) {
  std::int64_t done = 0;
  do {
    const std::int64_t piece = std::min<std::int64_t>(count - done, 65535);
    const bool last = done + piece >= count;
    w.writeBits(final && last ? 1 : 0, 1);
    w.writeBits(0, 2);
    w.flushBits();
    const auto len = std::uint16_t(piece);
    const auto nlen = std::uint16_t(~len);
    w.out.insert(w.out.end(), {std::uint8_t(len), std::uint8_t(len >> 8), std::uint8_t(nlen),
                               std::uint8_t(nlen >> 8)});
    w.out.insert(w.out.end(), data + start + done, data + start + done + piece);
    done += piece;
  } while (done < count);
}

// ============================================================================
// 2. Huffman codes
// ============================================================================

struct CodeTable {
  std::vector<std::uint16_t> codes;
  std::vector<int> lengths;
};

// Length 3..258 -> length code index 0..28.
constexpr auto kLengthCode = [] {
  std::array<std::uint8_t, 259> t{};
  for (int code = 0; code < 29; ++code) {
    const int last = code == 28 ? 258 : kLengthBase[code] + (1 << kLengthExtra[code]) - 1;
    for (int len = kLengthBase[code]; len <= last && len <= 258; ++len) t[std::size_t(len)] = std::uint8_t(code);
  }
  t[258] = 28;
  return t;
}();

inline int distanceCode(int distance) {
  const unsigned e = unsigned(distance - 1);
  if (e <= 3) return int(e);
  const int b = 31 - __builtin_clz(e);
  return 2 * b + int((e >> (b - 1)) & 1);
}

// The fixed codes of RFC 1951 section 3.2.6, bit-reversed.
struct FixedCodes {
  std::vector<std::uint16_t> lit, dist;
  std::vector<int> litLen, distLen;
};
const FixedCodes& fixedCodes() {
  static const FixedCodes f = [] {
    FixedCodes c;
    c.litLen.resize(288);
    for (int s = 0; s < 288; ++s) c.litLen[std::size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    c.distLen.assign(30, 5);
    c.lit = canonicalCodes(c.litLen);
    c.dist = canonicalCodes(c.distLen);
    return c;
  }();
  return f;
}

// (symbol, extra) pairs of the run-length coding of code lengths.
std::vector<std::pair<int, int>> encodeCodeLengths(const std::vector<int>& lengths) {
  std::vector<std::pair<int, int>> items;
  const std::size_t n = lengths.size();
  std::size_t c = 0;
  int p = -1;
  while (c < n) {
    const int v = lengths[c];
    std::size_t run = 1;
    while (c + run < n && lengths[c + run] == v) ++run;
    if (v == 0 && run >= 11) {
      const std::size_t k = std::min<std::size_t>(run, 138);
      items.emplace_back(18, int(k) - 11);
      c += k;
      p = 0;
    } else if (v == 0 && run >= 3) {
      items.emplace_back(17, int(run) - 3);
      c += run;
      p = 0;
    } else if (v != 0 && v == p && run >= 3) {
      const std::size_t k = std::min<std::size_t>(run, 6);
      items.emplace_back(16, int(k) - 3);
      c += k;
    } else {
      items.emplace_back(v, 0);
      c += 1;
      p = v;
    }
  }
  return items;
}

// ============================================================================
// 3. Match finder
// ============================================================================

struct LevelParams {
  int maxChain;
  int niceLength;
  bool lazy;
};
constexpr LevelParams kLevels[10] = {{0, 0, false},    {4, 8, false},     {8, 16, false},   {16, 32, false},
                                     {32, 32, true},   {64, 64, true},    {128, 128, true}, {256, 258, true},
                                     {1024, 258, true}, {4096, 258, true}};

constexpr int kWindow = 32768;
// Where no position is: further back than the window from any position, so
// the window test alone turns it away. Missing links lead to kFar.
constexpr std::int32_t kNoPosition = -(1 << 30);
constexpr std::int64_t kFar = -(std::int64_t(1) << 40);

// The walk with skip links spends its budget four candidates a round.
static_assert([] {
  for (const LevelParams& l : kLevels)
    if (l.lazy && l.maxChain % 4 != 0) return false;
  return true;
}());

}  // namespace

namespace deflate_detail {

struct Deflater {
  explicit Deflater(Bytes& sink) : out{sink} {}
  std::vector<std::int32_t> head;
  std::vector<std::uint16_t> prev;  // distance to the next older candidate
  // With lazy matching (long walks): the distances to the candidates two and
  // four further on (0 for none within the window), so a walk follows four
  // interleaved strands of its chain, four candidates per dependent load; a
  // walk is bound by the latency of those loads, not by the comparisons.
  bool skipLinks = false;
  std::vector<std::uint16_t> prev2, prev4;
  int maxChain = 0;
  int niceLength = 0;
  bool lazy = false;
  std::vector<std::uint32_t> symbols;
  int litFreq[286] = {};
  int distFreq[30] = {};
  std::int64_t extraBits = 0;
  std::int64_t blockStart = 0;
  std::int64_t blockEnd = 0;
  BitWriter out;
  const std::uint8_t* data = nullptr;
  std::int64_t length = 0;
};

}  // namespace deflate_detail

namespace {

using deflate_detail::Deflater;

inline std::uint32_t hashAt(const std::uint8_t* p) {
  const std::uint32_t v = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  return (v * 0x9E3779B1u) >> 17;
}

// The same hash from one 4-byte load; only for positions with 4 bytes left.
inline std::uint32_t hashAt4(const std::uint8_t* p) {
  std::uint32_t x;
  std::memcpy(&x, p, 4);
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
  x = __builtin_bswap32(x);
#endif
  return ((x >> 8) * 0x9E3779B1u) >> 17;
}

// The link from p to the older position, or 0 for none: a position more than
// the window back ends every walk that reaches it, exactly like none.
inline std::uint16_t chainLink(std::int64_t p, std::int32_t older) {
  return p - older <= kWindow ? std::uint16_t(p - older) : 0;
}

// The link from p past `older` (whose own link is olderLink), or 0.
inline std::uint16_t skipLink(std::int64_t p, std::int64_t older, std::uint16_t olderLink) {
  return olderLink ? chainLink(p, std::int32_t(older - olderLink)) : 0;
}

inline void insertHashed(Deflater& d, std::uint32_t h, std::int64_t p) {
  const std::int32_t older = d.head[h];
  const std::uint16_t link = chainLink(p, older);
  const std::size_t slot = std::size_t(p & 0x7FFF);
  d.prev[slot] = link;
  if (d.skipLinks) {
    const std::uint16_t link2 = link ? skipLink(p, older, d.prev[std::size_t(older & 0x7FFF)]) : 0;
    d.prev2[slot] = link2;
    d.prev4[slot] = link2 ? skipLink(p, p - link2, d.prev2[std::size_t((p - link2) & 0x7FFF)]) : 0;
  }
  d.head[h] = std::int32_t(p);
}

inline void insertPosition(Deflater& d, std::int64_t p) { insertHashed(d, hashAt(d.data + p), p); }

inline int matchLength(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      return n + (__builtin_clzll(x ^ y) >> 3);
#else
      return n + (__builtin_ctzll(x ^ y) >> 3);
#endif
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Eight bytes as one word, and which of them, by address, differ from the
// word they were compared with (x is the two words' XOR).
inline std::uint64_t loadWord(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline int lowestDiffering(std::uint64_t x) { return __builtin_clzll(x) >> 3; }
inline int alikeBelowTop(std::uint64_t x) { return __builtin_ctzll(x) >> 3; }
inline std::uint64_t withoutLowest(std::uint64_t x, std::int64_t n) { return x & (~0ull >> (8 * n)); }
#else
inline int lowestDiffering(std::uint64_t x) { return __builtin_ctzll(x) >> 3; }
inline int alikeBelowTop(std::uint64_t x) { return __builtin_clzll(x) >> 3; }
inline std::uint64_t withoutLowest(std::uint64_t x, std::int64_t n) { return x & (~0ull << (8 * n)); }
#endif

// The first index after `from` (at most last + 1) whose byte differs from
// data[from]; bytes up to `last` may be read. The last few bytes are read
// as the word ending at `last`, whose bytes already known alike are left out.
inline std::int64_t runEnd(const std::uint8_t* data, std::int64_t from, std::int64_t last) {
  const std::uint64_t same = 0x0101010101010101ull * data[from];
  std::int64_t k = from + 1;
  for (; k + 8 <= last + 1; k += 8)
    if (const std::uint64_t x = loadWord(data + k) ^ same) return k + lowestDiffering(x);
  if (k > last) return k;
  if (last < 7) {
    while (k <= last && data[k] == data[from]) ++k;
    return k;
  }
  const std::int64_t at = last - 7;
  const std::uint64_t x = withoutLowest(loadWord(data + at) ^ same, k - at);
  return x ? at + lowestDiffering(x) : last + 1;
}

// The lowest index at or above `floor` from which every byte up to `from`
// equals data[from]. The last few bytes are read as the word ending just
// below those known alike, whose bytes below `floor` are left out.
inline std::int64_t runStart(const std::uint8_t* data, std::int64_t from, std::int64_t floor) {
  const std::uint64_t same = 0x0101010101010101ull * data[from];
  std::int64_t k = from;  // data[k..from] are known alike
  for (; k - 8 >= floor; k -= 8)
    if (const std::uint64_t x = loadWord(data + k - 8) ^ same) return k - alikeBelowTop(x);
  if (k <= floor) return k;
  if (k < 8) {
    while (k > floor && data[k - 1] == data[from]) --k;
    return k;
  }
  const std::uint64_t x = withoutLowest(loadWord(data + k - 8) ^ same, floor - (k - 8));
  return x ? k - alikeBelowTop(x) : floor;
}


struct Match {
  int length;
  int distance;
};

// The longest match at i among the chain's first maxChain candidates (the
// nearest of equal length; the first to reach niceLength ends the walk),
// inserting i. Only a match longer than `atLeast` is of use to the caller; the
// search starts from that length, which gives the same answer whenever one
// exists, and lets a candidate be turned away on one word compare instead of
// a full match.
inline Match findMatch(Deflater& d, std::int64_t i, int atLeast = 0) {
  if (d.length - i < 3) return {0, 0};
  const std::uint8_t* data = d.data;
  const std::uint32_t h = d.length - i >= 4 ? hashAt4(data + i) : hashAt(data + i);
  // Whatever is found here, position i + 1 is the next to be searched or
  // inserted: its chain head is fetched while this walk waits on its own. The
  // short walks of the greedy levels gain; the long ones would not.
  if (!d.lazy && d.length - i >= 5) __builtin_prefetch(&d.head[hashAt4(data + i + 1)]);
  const int limit = int(std::min<std::int64_t>(258, d.length - i));
  const std::int64_t first = d.head[h];
  // The walk stops at the first candidate reaching niceLength, whatever the
  // caller needs, so the search may start no higher than just below it.
  int best = std::min(atLeast, d.niceLength - 1);
  int bestDistance = 0;
  if (atLeast < limit && i - first <= kWindow) {
    int budget = d.maxChain;
    const std::uint8_t* here = data + i;
    const std::uint16_t* prev = d.prev.data();
    const std::uint16_t* prev2 = d.prev2.data();
    // Whether candidate c beats `best`; true when the walk is over.
    const auto measure = [&](std::int64_t c) {
      const std::uint8_t* there = data + c;
      // A candidate can only beat `best` if it agrees on bytes 0..best; from
      // three bytes on, the word ending at byte `best` turns most away.
      bool maybe;
      if (best >= 3) {
        std::uint32_t x, y;
        std::memcpy(&x, there + best - 3, 4);
        std::memcpy(&y, here + best - 3, 4);
        maybe = x == y;
      } else {
        maybe = there[best] == here[best] && there[0] == here[0];
      }
      if (maybe) {
        const int count = matchLength(there, here, limit);
        if (count > best) {
          best = count;
          bestDistance = int(i - c);
          if (best >= d.niceLength || best >= limit) return true;
        }
      }
      return false;
    };
    std::int64_t a = first;
    const std::uint16_t firstLink = prev[std::size_t(a & 0x7FFF)];
    std::int64_t b = firstLink ? a - firstLink : kFar;
    if (!d.skipLinks) {
      while (budget > 0) {
        --budget;
        if (measure(a) || i - b > kWindow) break;
        a = b;
        const std::uint16_t back = prev[std::size_t(a & 0x7FFF)];
        b = back ? a - back : kFar;
      }
    } else {
      const std::uint16_t* prev4 = d.prev4.data();
      // A missing link leads to a position far outside the window, so a
      // strand needs no test for "none" and its steps run without branches.
      const auto back = [](std::int64_t c, const std::uint16_t* links) {
        const std::uint16_t l = links[std::size_t(c) & 0x7FFF];
        return l ? c - l : kFar;
      };
      const auto valid = [&](std::int64_t x) { return i - x <= kWindow; };
      // Strands a, b, c and e start at the chain's 1st to 4th candidates and
      // step four on; each round measures one of each, in chain order, and the
      // first candidate missing or out of the window ends the walk. A strand
      // is only followed from a candidate inside the window, whose links are
      // still its own; one outside leads only further out. The budget is a
      // multiple of four until a run is passed over, and after that the last
      // few candidates are taken one at a time.
      std::int64_t c = back(a, prev2), e = back(b, prev2);
      // Inside a run of one byte the chain steps back one position at a time,
      // and what each candidate there matches is known from the run alone:
      // with R bytes alike here, a candidate followed by t alike matches t
      // bytes when t < R, R bytes when t > R, and only when t == R may it
      // match more. Once `best` is R or more, every other candidate of the
      // run is turned away, so the walk passes over them at once and spends
      // the budget it would have spent on them: the same choice, without a
      // load per candidate on image rows, where runs fill the chains. Runs
      // share a chain only with positions that start one, so only those walks
      // look for them. The test reads the eight bytes behind a candidate, at
      // least the input's first eight: an input shorter than that has no run
      // to pass over (none reaches eight bytes behind), and takes the plain walk.
      if (here[0] != here[1] || here[0] != here[2] || d.length < 8) {
        for (; budget > 0; budget -= 4) {
          if (measure(a) || !valid(b) || measure(b) || !valid(c) || measure(c) || !valid(e) || measure(e)) break;
          a = back(a, prev4);
          b = back(b, prev4);
          c = back(c, prev4);
          e = back(e, prev4);
          if (!valid(a)) break;
        }
      } else {
        const std::uint32_t alike4 = 0x01010101u * here[0];
        const std::uint64_t alike8 = 0x0101010101010101ull * here[0];
        int runHere = -1;  // R, found when first needed
        while (true) {
          // Only a run reaching eight bytes behind the candidate is looked
          // at: short runs are many in some data, and passing over a few
          // candidates would not pay for finding the run's ends. Both words
          // are tested in one branch: whether a candidate starts a short run
          // is a coin toss on machine code, and would be mispredicted often.
          std::uint32_t word;
          std::memcpy(&word, data + a, 4);
          const std::uint64_t behind = loadWord(data + std::max<std::int64_t>(a, 8) - 8);
          if (((word ^ alike4) | (behind ^ alike8)) == 0 && a >= 8) {
            if (runHere < 0) runHere = int(runEnd(data, i, i + limit - 1) - i);
            const int t = best >= runHere ? int(runEnd(data, a, a + runHere) - a) : runHere;
            if (t != runHere) {
              // The candidate whose run holds exactly R, if this run reaches it.
              const std::int64_t target = t < runHere ? a - (runHere - t) : kFar;
              const std::int64_t floor =
                  std::max(std::max(a - (budget - 1), target), std::max(i - kWindow, std::int64_t(0)));
              const std::int64_t start = runStart(data, a, floor);
              if (start == target) {
                budget -= int(a - target);
                a = target;
              } else {
                // The whole run, down to its first position, is passed over;
                // a floor set by the budget or the window ends the walk there.
                budget -= int(a - start + 1);
                if (budget <= 0) break;
                a = back(start, prev);
                if (!valid(a)) break;
              }
              b = back(a, prev);
              c = back(a, prev2);
              e = back(b, prev2);
            }
          }
          if (budget < 4) {
            // Fewer than four left after a run was passed over: one at a time.
            for (; budget > 0; --budget) {
              if (measure(a) || !valid(b)) break;
              a = b;
              b = back(a, prev);
            }
            break;
          }
          if (measure(a) || !valid(b) || measure(b) || !valid(c) || measure(c) || !valid(e) || measure(e)) break;
          budget -= 4;
          a = back(a, prev4);
          b = back(b, prev4);
          c = back(c, prev4);
          e = back(e, prev4);
          if (!valid(a)) break;
        }
      }
    }
  }
  insertHashed(d, h, i);
  if (bestDistance == 0 || best < 3 || (best == 3 && bestDistance > 4096)) return {0, 0};
  return {best, bestDistance};
}

// Level 1's walk (four candidates, nice length 8, greedy), for positions with
// at least 8 bytes left. Each candidate is measured on one 8-byte word: the
// plain walk ends at the first candidate matching 8 bytes or more and
// otherwise keeps the first of the longest, both of which are the first
// candidate whose word-measured length (at most 8) is the greatest. Only that
// one is measured further.
inline Match findMatchLevel1(Deflater& d, std::int64_t i) {
  const std::uint8_t* data = d.data;
  const std::uint8_t* here = data + i;
  const std::uint32_t h = hashAt4(here);
  __builtin_prefetch(&d.head[hashAt4(here + 1)]);
  const std::uint16_t* prev = d.prev.data();
  std::uint64_t want;
  std::memcpy(&want, here, 8);
  std::int64_t c = d.head[h];
  int best = 0;
  std::int64_t bestAt = i;
  for (int k = 0; k < 4 && i - c <= kWindow; ++k) {
    std::uint64_t got;
    std::memcpy(&got, data + c, 8);
    const std::uint64_t x = got ^ want;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const int n = x ? __builtin_clzll(x) >> 3 : 8;
#else
    const int n = x ? __builtin_ctzll(x) >> 3 : 8;
#endif
    if (n > best) {
      best = n;
      bestAt = c;
      if (n == 8) break;
    }
    const std::uint16_t back = prev[std::size_t(c & 0x7FFF)];
    c = back ? c - back : kFar;
  }
  insertHashed(d, h, i);
  const int distance = int(i - bestAt);
  if (best == 8) {
    const int limit = int(std::min<std::int64_t>(258, d.length - i));
    best = 8 + matchLength(data + bestAt + 8, here + 8, limit - 8);
  }
  if (best < 3 || (best == 3 && distance > 4096)) return {0, 0};
  return {best, distance};
}

// ============================================================================
// 4. Blocks
// ============================================================================

// The block's symbols and its end code. Its size in bits is known before it
// is written (bitsAtMost, an upper bound), so room for all of it is made at
// once. Each symbol's bits join the buffer whole (a match's length and
// distance with their extra bits are at most 48, on top of fewer than 8
// pending), then eight bytes are stored and the pointer moves past the whole
// ones: no branch on how full the buffer is, and the same bytes as writing
// bit by bit.
void writeSymbols(Deflater& d, const std::uint16_t* litCodes, const int* litLens, const std::uint16_t* distCodes,
                  const int* distLens, std::int64_t bitsAtMost) {
  // Literal and length codes with the length's extra bits, as value | bits << 24.
  std::uint32_t lit[256];
  std::uint32_t len[256];
  for (int s = 0; s < 256; ++s) lit[s] = litCodes[s] | std::uint32_t(litLens[s]) << 24;
  for (int length = 3; length <= 258; ++length) {
    const int lc = kLengthCode[std::size_t(length)];
    const int n = litLens[257 + lc];
    len[length - 3] = (litCodes[257 + lc] | std::uint32_t(length - kLengthBase[lc]) << n) |
                      std::uint32_t(n + kLengthExtra[lc]) << 24;
  }
  BitWriter& w = d.out;
  const std::size_t start = w.out.size();
  const std::size_t room = std::size_t(bitsAtMost / 8) + 16;
  if (w.out.capacity() - start < room) w.out.reserve(std::max(start + room, 2 * w.out.capacity()));
  w.out.resize(start + room);
  std::uint8_t* q = w.out.data() + start;
  std::uint64_t bits = w.bitBuffer;
  int count = w.bitCount;
  const auto flush = [&] {
    std::uint64_t v = bits;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(q, &v, 8);
    q += count >> 3;
    bits >>= count & ~7;
    count &= 7;
  };
  flush();  // fewer than 32 pending bits from the header down to fewer than 8
  for (const std::uint32_t s : d.symbols) {
    if (!(s & 0x80000000u)) {
      bits |= std::uint64_t(lit[s] & 0xFFFFFF) << count;
      count += int(lit[s] >> 24);
    } else {
      const std::uint32_t e = len[(s >> 16) & 0xFF];
      bits |= std::uint64_t(e & 0xFFFFFF) << count;
      count += int(e >> 24);
      const int distance = int(s & 0xFFFF) + 1;
      const int dc = distanceCode(distance);
      bits |= std::uint64_t(distCodes[dc] | std::uint32_t(distance - kDistBase[dc]) << distLens[dc]) << count;
      count += distLens[dc] + kDistExtra[dc];
    }
    flush();
  }
  bits |= std::uint64_t(litCodes[256]) << count;
  count += litLens[256];
  flush();
  w.out.resize(std::size_t(q - w.out.data()));
  w.bitBuffer = bits;
  w.bitCount = count;
}

void resetBlock(Deflater& d) {
  d.symbols.clear();
  std::fill(std::begin(d.litFreq), std::end(d.litFreq), 0);
  std::fill(std::begin(d.distFreq), std::end(d.distFreq), 0);
  d.extraBits = 0;
  d.blockStart = d.blockEnd;
}

void flushBlock(Deflater& d, bool final) {
  d.litFreq[256] += 1;
  const std::vector<int> litFreq(std::begin(d.litFreq), std::end(d.litFreq));
  const std::vector<int> distFreq(std::begin(d.distFreq), std::end(d.distFreq));
  const std::vector<int> litLens = limitedHuffman(litFreq, 15);
  const std::vector<int> distLens = limitedHuffman(distFreq, 15);

  int nlit = 257;
  for (int s = 285; s >= 0; --s)
    if (litLens[std::size_t(s)] != 0) {
      nlit = std::max(nlit, s + 1);
      break;
    }
  int ndist = 1;
  for (int s = 29; s >= 0; --s)
    if (distLens[std::size_t(s)] != 0) {
      ndist = std::max(ndist, s + 1);
      break;
    }
  std::vector<int> all(litLens.begin(), litLens.begin() + nlit);
  all.insert(all.end(), distLens.begin(), distLens.begin() + ndist);
  const auto items = encodeCodeLengths(all);
  std::vector<int> clFreq(19, 0);
  for (const auto& it : items) ++clFreq[std::size_t(it.first)];
  const std::vector<int> clLens = limitedHuffman(clFreq, 7);
  int nclen = 4;
  for (int k = 18; k >= 0; --k)
    if (clLens[kCodeLengthOrder[k]] != 0) {
      nclen = std::max(nclen, k + 1);
      break;
    }

  const std::int64_t blockLen = d.blockEnd - d.blockStart;
  std::int64_t dynamicCost = 17 + 3 * nclen;
  for (const auto& it : items) {
    dynamicCost += clLens[std::size_t(it.first)];
    if (it.first == 16) dynamicCost += 2;
    if (it.first == 17) dynamicCost += 3;
    if (it.first == 18) dynamicCost += 7;
  }
  std::int64_t fixedCost = 3;
  std::int64_t distCount = 0;
  for (int s = 0; s < 286; ++s) {
    dynamicCost += std::int64_t(d.litFreq[s]) * litLens[std::size_t(s)];
    fixedCost += std::int64_t(d.litFreq[s]) * (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
  }
  for (int s = 0; s < 30; ++s) {
    dynamicCost += std::int64_t(d.distFreq[s]) * distLens[std::size_t(s)];
    distCount += d.distFreq[s];
  }
  dynamicCost += d.extraBits;
  fixedCost += 5 * distCount + d.extraBits;
  const std::int64_t pieces = std::max<std::int64_t>(1, (blockLen + 65534) / 65535);
  const std::int64_t storedCost = 8 * blockLen + 40 * pieces + 7;

  const bool dynamic = dynamicCost < fixedCost;
  const std::int64_t huffmanCost = dynamic ? dynamicCost : fixedCost;
  BitWriter& w = d.out;
  if (huffmanCost >= storedCost) {
    writeStored(w, d.data, d.blockStart, blockLen, final);
  } else if (dynamic) {
    w.writeBits(final ? 1 : 0, 1);
    w.writeBits(2, 2);
    w.writeBits(std::uint32_t(nlit - 257), 5);
    w.writeBits(std::uint32_t(ndist - 1), 5);
    w.writeBits(std::uint32_t(nclen - 4), 4);
    for (int k = 0; k < nclen; ++k) w.writeBits(std::uint32_t(clLens[kCodeLengthOrder[k]]), 3);
    const auto clCodes = canonicalCodes(clLens);
    for (const auto& it : items) {
      const auto sym = std::size_t(it.first);
      w.writeBits(clCodes[sym], clLens[sym]);
      if (it.first == 16) w.writeBits(std::uint32_t(it.second), 2);
      if (it.first == 17) w.writeBits(std::uint32_t(it.second), 3);
      if (it.first == 18) w.writeBits(std::uint32_t(it.second), 7);
    }
    const auto litCodes = canonicalCodes(litLens);
    const auto distCodes = canonicalCodes(distLens);
    writeSymbols(d, litCodes.data(), litLens.data(), distCodes.data(), distLens.data(), huffmanCost);
  } else {
    w.writeBits(final ? 1 : 0, 1);
    w.writeBits(1, 2);
    const FixedCodes& f = fixedCodes();
    writeSymbols(d, f.lit.data(), f.litLen.data(), f.dist.data(), f.distLen.data(), huffmanCost);
  }
  resetBlock(d);
}

inline void emitLiteral(Deflater& d, std::int64_t i) {
  if (d.blockEnd - d.blockStart + 1 > 65535) flushBlock(d, false);
  const std::uint8_t b = d.data[i];
  d.symbols.push_back(b);
  ++d.litFreq[b];
  d.blockEnd += 1;
}

inline void emitMatch(Deflater& d, int length, int distance) {
  if (d.blockEnd - d.blockStart + length > 65535) flushBlock(d, false);
  d.symbols.push_back(0x80000000u | (std::uint32_t(length - 3) << 16) | std::uint32_t(distance - 1));
  const int lc = kLengthCode[std::size_t(length)];
  const int dc = distanceCode(distance);
  ++d.litFreq[257 + lc];
  ++d.distFreq[dc];
  d.extraBits += kLengthExtra[lc] + kDistExtra[dc];
  d.blockEnd += length;
}

// Links of `value` (1 unless given) for positions from..to, around the ring
// of slots.
inline void fillLinks(std::uint16_t* prev, std::int64_t from, std::int64_t to, std::uint16_t value = 1) {
  while (from <= to) {
    const std::size_t slot = std::size_t(from & 0x7FFF);
    const std::int64_t n = std::min<std::int64_t>(to - from + 1, 0x8000 - std::int64_t(slot));
    std::fill_n(prev + slot, n, value);
    from += n;
  }
}

// Positions a match skipped over still go into the chains, so later matches
// can start inside it.
// Without skip links (the greedy levels) the loop keeps to the chain links
// alone: there, inserting is most of the work on repetitive data.
// Inlined into each parse: a level-1 match inserts a few positions, and the
// call's register saves and restores are a sizeable part of that.
[[gnu::always_inline]] inline void insertRangePlain(Deflater& d, std::int64_t from, std::int64_t to) {
  const std::int64_t last = std::min(to, d.length - 3);
  const std::int64_t fast = std::min(last, d.length - 4);
  std::int32_t* head = d.head.data();
  std::uint16_t* prev = d.prev.data();
  std::int64_t p = from;
  std::uint32_t lastHash = ~0u;  // the hash of p - 1 when it was inserted here
  for (; p <= fast; ++p) {
    const std::uint32_t h = hashAt4(d.data + p);
    if (h != lastHash) {
      const std::int32_t older = head[h];
      head[h] = std::int32_t(p);
      prev[p & 0x7FFF] = chainLink(p, older);
      lastHash = h;
      continue;
    }
    // p hashes as p - 1 did, so its link is 1. Inside a run of one byte
    // (bytes p - 1 .. p + 2 alike) so does every position whose three bytes
    // lie in the run: their links are 1 at once, and the head moves to the
    // last of them. On data such as filtered image rows most inserted
    // positions are in runs.
    const std::int64_t end = std::max(std::min(runEnd(d.data, p - 1, fast + 3) - 3, fast), p);
    fillLinks(prev, p, end);
    head[h] = std::int32_t(end);
    p = end;
  }
  for (; p <= last; ++p) insertPosition(d, p);
}

// The same insertion with skip links, without a branch per position: inside
// a match most positions start chains of their own, so which link exists is
// unpredictable and a mispredicted branch would stall the dependent loads. A
// missing link masks the value read through it; every slot read belongs to a
// position inside the window, or its value is masked out.
void insertRangeSkip(Deflater& d, std::int64_t from, std::int64_t to) {
  const std::int64_t last = std::min(to, d.length - 3);
  const std::int64_t fast = std::min(last, d.length - 4);
  std::int32_t* head = d.head.data();
  std::uint16_t* prev = d.prev.data();
  std::uint16_t* prev2 = d.prev2.data();
  std::uint16_t* prev4 = d.prev4.data();
  std::int64_t p = from;
  for (; p <= fast; ++p) {
    const std::uint32_t h = hashAt4(d.data + p);
    const std::int32_t older = head[h];
    if (older == p - 1 && p >= 4) {
      // When bytes p - 4 .. p + 2 are alike, p and the four positions before
      // it share one hash, so p's links are 1, 2 and 4, and so are those of
      // every later position whose three bytes stay in the run: filled at
      // once, the head moved to the last of them. Image rows are mostly runs.
      std::uint64_t seven = loadWord(d.data + p - 4) ^ 0x0101010101010101ull * d.data[p];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      seven >>= 8;
#else
      seven <<= 8;
#endif
      if (seven == 0) {
        const std::int64_t end = std::min(runEnd(d.data, p, fast + 2) - 3, fast);
        fillLinks(prev, p, end);
        fillLinks(prev2, p, end, 2);
        fillLinks(prev4, p, end, 4);
        head[h] = std::int32_t(end);
        p = end;
        continue;
      }
    }
    head[h] = std::int32_t(p);
    const std::int64_t d1 = p - older;
    const bool has1 = d1 <= kWindow;
    const std::uint16_t olderLink = prev[std::size_t(older) & 0x7FFF];
    const std::int64_t d2 = d1 + olderLink;
    const bool has2 = has1 && olderLink != 0 && d2 <= kWindow;
    const std::int64_t c2 = has2 ? p - d2 : p;
    const std::uint16_t c2Link2 = prev2[std::size_t(c2) & 0x7FFF];
    const std::int64_t d4 = d2 + c2Link2;
    const bool has4 = has2 && c2Link2 != 0 && d4 <= kWindow;
    const std::size_t slot = std::size_t(p & 0x7FFF);
    prev[slot] = has1 ? std::uint16_t(d1) : 0;
    prev2[slot] = has2 ? std::uint16_t(d2) : 0;
    prev4[slot] = has4 ? std::uint16_t(d4) : 0;
  }
  for (; p <= last; ++p) insertPosition(d, p);
}

inline void insertRange(Deflater& d, std::int64_t from, std::int64_t to) {
  if (d.skipLinks)
    insertRangeSkip(d, from, to);
  else
    insertRangePlain(d, from, to);
}

}  // namespace

// ============================================================================
// 5. deflateData
// ============================================================================

namespace {

// What a fresh output reserves: stored blocks exactly, else room for the
// usual outcome. An output that already holds data grows by doubling as the
// blocks are written, so a caller appending stream after stream copies what
// it holds only a few times.
std::size_t roomFor(std::size_t length, int level) {
  return level <= 0 ? length + 5 * (length / 65535 + 1) + 8 : length / 2 + 64;
}

}  // namespace

namespace {

void setUp(Deflater& d, int level) {
  d.head.assign(kWindow, kNoPosition);
  d.prev.assign(kWindow, 0);
  d.maxChain = kLevels[level].maxChain;
  d.niceLength = kLevels[level].niceLength;
  d.lazy = kLevels[level].lazy;
  d.skipLinks = d.lazy;
  if (d.skipLinks) {
    d.prev2.assign(kWindow, 0);
    d.prev4.assign(kWindow, 0);
  }
  d.symbols.reserve(65536);
}

}  // namespace

namespace deflate_detail {

// Where the parse stands between calls: the next position and a match held
// back by the lazy step.
struct Parse {
  std::int64_t i = 0;
  int pendingLength = 0;
  int pendingDistance = 0;
};

}  // namespace deflate_detail

namespace {

using deflate_detail::Parse;

// Level 1's parse: greedy, so nothing is held back between positions.
void parseLevel1(Deflater& d, Parse& st, std::int64_t stop, const ProgressProc* progress,
                 std::int64_t* nextReport) {
  std::int64_t i = st.i;
  while (i < stop) {
    if (progress && *progress && i >= *nextReport) {
      (*progress)(i, d.length);
      *nextReport = i + 65536;
    }
    const Match m = d.length - i >= 8 ? findMatchLevel1(d, i) : findMatch(d, i);
    if (m.length == 0) {
      emitLiteral(d, i);
      i += 1;
      continue;
    }
    // The next search starts past the match: its chain head and first
    // candidate are fetched while the match's positions are inserted.
    const std::int64_t next = i + m.length;
    if (d.length - next >= 4) {
      const std::int64_t head = d.head[hashAt4(d.data + next)];
      const std::int64_t c = next - head <= kWindow ? head : next;
      __builtin_prefetch(d.data + c);
      __builtin_prefetch(&d.prev[std::size_t(c & 0x7FFF)]);
    }
    emitMatch(d, m.length, m.distance);
    insertRange(d, i + 1, next - 1);
    i = next;
  }
  st.i = i;
}

// Parses positions below `stop`. Every position parsed reads input no
// further than 262 bytes on (a whole match, and the four bytes hashed past
// its last inserted position), so with that much input beyond `stop` the
// choices are those the whole input would give.
void parseUpTo(Deflater& d, Parse& st, std::int64_t stop, const ProgressProc* progress = nullptr,
               std::int64_t* nextReport = nullptr) {
  if (d.maxChain == kLevels[1].maxChain && d.niceLength == kLevels[1].niceLength && !d.lazy)
    return parseLevel1(d, st, stop, progress, nextReport);
  std::int64_t i = st.i;
  int pendingLength = st.pendingLength;
  int pendingDistance = st.pendingDistance;
  while (i < stop) {
    if (progress && *progress && i >= *nextReport) {
      (*progress)(i, d.length);
      *nextReport = i + 65536;
    }
    const Match m = findMatch(d, i, pendingLength);
    if (pendingLength == 0) {
      if (m.length == 0) {
        emitLiteral(d, i);
        i += 1;
      } else if (!d.lazy || m.length >= d.niceLength) {
        emitMatch(d, m.length, m.distance);
        insertRange(d, i + 1, i + m.length - 1);
        i += m.length;
      } else {
        pendingLength = m.length;
        pendingDistance = m.distance;
        i += 1;
      }
    } else if (m.length <= pendingLength) {
      emitMatch(d, pendingLength, pendingDistance);
      insertRange(d, i + 1, i + pendingLength - 2);
      i = i - 1 + pendingLength;
      pendingLength = 0;
    } else {
      emitLiteral(d, i - 1);
      pendingLength = m.length;
      pendingDistance = m.distance;
      i += 1;
    }
  }
  st = {i, pendingLength, pendingDistance};
}

void finishParse(Deflater& d, Parse& st) {
  parseUpTo(d, st, d.length);
  if (st.pendingLength != 0) emitMatch(d, st.pendingLength, st.pendingDistance);
  flushBlock(d, true);
  d.out.flushBits();
}

}  // namespace

void deflateAppend(Bytes& out, ByteView data, int level, const ProgressProc& progress) {
  if (data.size() >= (std::size_t(1) << 31)) throw qm::base::RangeError("input too large to compress");
  level = std::clamp(level, 0, 9);
  const auto length = std::int64_t(data.size());
  if (level == 0) {
    BitWriter w{out};
    writeStored(w, data.data(), 0, length, true);
    return;
  }
  Deflater d(out);
  setUp(d, level);
  d.data = data.data();
  d.length = length;
  Parse st;
  std::int64_t nextReport = 65536;
  parseUpTo(d, st, length, &progress, &nextReport);
  finishParse(d, st);
  if (progress) progress(length, length);
}

// ---------------------------------------------------------------------------
// Streamed input
//
// The input lives in one buffer holding what the parse may still read: from
// the open block's start or a window before the next position, whichever is
// older, to the end of what was written. Positions count from the buffer's
// start; when the buffer is full, its front is let go a multiple of the
// window at a time, so each position keeps its chain slot (p & 0x7FFF), and
// chain heads, block bounds and the parse move back by as much. A head that
// would fall before the buffer lay beyond the window from every position
// still to come, so it becomes "none", which every walk treats alike.

namespace {

constexpr std::int64_t kLookahead = 262;
constexpr std::size_t kStreamBuffer = std::size_t(1) << 18;
// Until the end is known, the input counts as endless: every length test
// sees as much input ahead as the whole input would give below `stop`.
constexpr std::int64_t kEndless = std::int64_t(1) << 60;

}  // namespace

struct DeflateStream::State {
  explicit State(Bytes& out) : d(out) {}
  Deflater d;
  Parse st;
  int level = 0;
  Bytes input;
  Bytes stored;  // level 0: the whole input, written as stored blocks at the end
};

DeflateStream::DeflateStream(Bytes& out, int level) : s_(std::make_unique<State>(out)) { restart(level); }

void DeflateStream::restart(int level) {
  State& s = *s_;
  Deflater& d = s.d;
  s.level = std::clamp(level, 0, 9);
  s.st = {};
  s.input.clear();
  s.stored.clear();
  d.out.bitBuffer = 0;
  d.out.bitCount = 0;
  d.blockEnd = 0;
  resetBlock(d);
  if (s.level == 0) return;
  setUp(d, s.level);
  s.input.reserve(kStreamBuffer);
  d.data = s.input.data();
  d.length = kEndless;
}

DeflateStream::~DeflateStream() = default;

void DeflateStream::write(ByteView piece) {
  State& s = *s_;
  if (s.level == 0) {
    s.stored.insert(s.stored.end(), piece.begin(), piece.end());
    return;
  }
  Deflater& d = s.d;
  while (!piece.empty()) {
    if (s.input.size() == s.input.capacity()) {
      const std::int64_t oldest = std::min(d.blockStart, s.st.i - 1 - kWindow);
      const std::int64_t drop = oldest <= 0 ? 0 : oldest / kWindow * kWindow;
      if (drop > 0) {
        s.input.erase(s.input.begin(), s.input.begin() + std::ptrdiff_t(drop));
        for (std::int32_t& h : d.head) h = h >= drop ? std::int32_t(h - drop) : kNoPosition;
        d.blockStart -= drop;
        d.blockEnd -= drop;
        s.st.i -= drop;
      } else {
        s.input.reserve(2 * s.input.capacity());
      }
      d.data = s.input.data();
    }
    const std::size_t n = std::min(piece.size(), s.input.capacity() - s.input.size());
    s.input.insert(s.input.end(), piece.begin(), piece.begin() + std::ptrdiff_t(n));
    piece = piece.subspan(n);
    parseUpTo(d, s.st, std::int64_t(s.input.size()) - kLookahead);
  }
}

void DeflateStream::finish() {
  State& s = *s_;
  if (s.level == 0) {
    BitWriter w{s.d.out.out};
    writeStored(w, s.stored.data(), 0, std::int64_t(s.stored.size()), true);
    return;
  }
  s.d.length = std::int64_t(s.input.size());
  finishParse(s.d, s.st);
}

Bytes deflateData(ByteView data, int level, const ProgressProc& progress) {
  Bytes out;
  out.reserve(roomFor(data.size(), level));
  deflateAppend(out, data, level, progress);
  return out;
}

Bytes deflateRaw(ByteView data, int level, const ProgressProc& progress) {
  return deflateData(data, level, progress);
}

// ============================================================================
// 2b. Huffman code construction (public)
// ============================================================================

std::vector<int> limitedHuffman(const std::vector<int>& freqs, int maxLen) {
  if (maxLen < 1 || maxLen > 15 || freqs.size() > (std::size_t(1) << maxLen))
    throw qm::base::RangeError("alphabet too large for the code length limit");
  const std::size_t n = freqs.size();
  std::vector<int> lengths(n, 0);
  // Frequency above symbol in one key: sorting the keys orders the leaves as
  // (frequency, symbol) pairs would be, with cheaper comparisons.
  std::vector<std::uint64_t> leaves;
  for (std::size_t s = 0; s < n; ++s)
    if (freqs[s] > 0) leaves.push_back(std::uint64_t(freqs[s]) << 32 | s);
  const auto freqOf = [](std::uint64_t key) { return std::int64_t(key >> 32); };
  const auto symbolOf = [](std::uint64_t key) { return std::size_t(key & 0xFFFFFFFFu); };

  if (leaves.size() <= 1) {
    int ones = 0;
    if (!leaves.empty()) {
      lengths[symbolOf(leaves[0])] = 1;
      ones = 1;
    }
    for (std::size_t s = 0; s < n && ones < 2; ++s)
      if (lengths[s] == 0) {
        lengths[s] = 1;
        ++ones;
      }
    return lengths;
  }
  std::sort(leaves.begin(), leaves.end());

  // Nodes 0..m-1 are the sorted leaves, m..2m-2 the internal nodes in the
  // order they are made; a parent always has a higher index than its children.
  const std::size_t m = leaves.size();
  std::vector<std::int64_t> weight(2 * m - 1);
  std::vector<std::size_t> parent(2 * m - 1, 0);
  for (std::size_t k = 0; k < m; ++k) weight[k] = freqOf(leaves[k]);
  std::size_t leafFront = 0;
  std::size_t nodeFront = m;
  std::size_t next = m;
  auto take = [&]() {
    if (leafFront < m && (nodeFront >= next || weight[leafFront] <= weight[nodeFront])) return leafFront++;
    return nodeFront++;
  };
  for (std::size_t k = 0; k + 1 < m; ++k) {
    const std::size_t a = take();
    const std::size_t b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
    ++next;
  }
  std::vector<int> depth(2 * m - 1, 0);
  int overflow = 0;
  for (std::size_t k = 2 * m - 2; k-- > 0;) {
    int dk = depth[parent[k]] + 1;
    if (dk > maxLen) {
      dk = maxLen;
      ++overflow;
    }
    depth[k] = dk;
  }
  if (overflow == 0) {
    for (std::size_t k = 0; k < m; ++k) lengths[symbolOf(leaves[k])] = depth[k];
    return lengths;
  }
  int count[16] = {};
  for (std::size_t k = 0; k < m; ++k) ++count[depth[k]];
  while (overflow > 0) {
    int b = maxLen - 1;
    while (b > 0 && count[b] == 0) --b;
    if (b == 0) break;
    --count[b];
    count[b + 1] += 2;
    --count[maxLen];
    overflow -= 2;
  }
  std::size_t k = 0;
  for (int len = maxLen; len >= 1; --len)
    for (int j = 0; j < count[len] && k < m; ++j) lengths[symbolOf(leaves[k++])] = len;
  return lengths;
}

namespace {

constexpr auto kReversedByte = [] {
  std::array<std::uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int b = 0; b < 8; ++b)
      if (v & (1 << b)) t[std::size_t(v)] |= std::uint8_t(0x80 >> b);
  return t;
}();

}  // namespace

std::vector<std::uint16_t> canonicalCodes(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int l : lengths) {
    if (l < 0 || l > 15) throw qm::base::IndexError("code length out of range");
    if (l > 0) ++count[l];
  }
  int nextCode[16] = {};
  int code = 0;
  for (int len = 1; len <= 15; ++len) {
    code = (code + count[len - 1]) << 1;
    nextCode[len] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const std::uint32_t c = std::uint32_t(nextCode[len]++);
    const std::uint32_t r = std::uint32_t(kReversedByte[c & 0xFF]) << 8 | kReversedByte[(c >> 8) & 0xFF];
    codes[s] = std::uint16_t(r >> (16 - len));
  }
  return codes;
}

// ============================================================================
// 6. zlib and Adler-32
// ============================================================================

namespace {

// Both sums over n more bytes, without the reduction (a and b stay exact in
// 64 bits for the few thousand bytes between reductions). Sixteen bytes at a time: b gains 16·a plus each byte weighted by how many
// of the sixteen steps it is counted in, which is what sixteen single steps
// add; the sums stay exact, so the result is the same.
void adlerScalar(std::uint64_t& a, std::uint64_t& b, const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    std::uint64_t sum = 0, weighted = 0;
    for (int k = 0; k < 16; ++k) {
      sum += p[i + std::size_t(k)];
      weighted += std::uint64_t(16 - k) * p[i + std::size_t(k)];
    }
    b += 16 * a + weighted;
    a += sum;
  }
  for (; i < n; ++i) {
    a += p[i];
    b += a;
  }
}

#ifdef QM_ADLER_X86
__attribute__((target("avx2"))) std::uint64_t total(__m256i v) {
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  std::uint64_t t = 0;
  for (const std::uint32_t l : lanes) t += l;
  return t;
}

// 32 bytes a step. Before a step adds its bytes to the lanes of a, `before`
// gains those lanes, so it ends as the sum over steps of a's growth from the
// chunk's start; each step adds 32 times that to b, the chunk's own start a
// counts once per byte, and each byte counts (32 - k) times within its step.
// Per lane, over a chunk of at most 173 steps: sums below 173·8·255,
// `before` below 173 times that, weighted below 173·4·255·32.
__attribute__((target("avx2"))) void adlerAvx2(std::uint64_t& a, std::uint64_t& b, const std::uint8_t* p,
                                               std::size_t n) {
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero, before = zero, weighted = zero;
  const std::size_t bulk = n & ~std::size_t(31);
  for (std::size_t i = 0; i < bulk; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    before = _mm256_add_epi32(before, sums);
    sums = _mm256_add_epi32(sums, _mm256_sad_epu8(x, zero));
    weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
  }
  b += a * bulk + 32 * total(before) + total(weighted);
  a += total(sums);
  adlerScalar(a, b, p + bulk, n - bulk);
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// Reduced every chunk: 173 vector steps, whose lanes stay far below 2^32.
constexpr std::size_t kAdlerChunk = 5536;

using AdlerPath = void (*)(std::uint64_t&, std::uint64_t&, const std::uint8_t*, std::size_t);

ProcessorPaths<AdlerPath> adlerPaths() {
  ProcessorPaths<AdlerPath> out{{"scalar", adlerScalar}};
#ifdef QM_ADLER_X86
  if (haveAvx2()) out.emplace_back("avx2", adlerAvx2);
#endif
  return out;
}

std::uint32_t adlerOver(ByteView data, AdlerPath path) {
  std::uint64_t a = 1;
  std::uint64_t b = 0;
  for (std::size_t i = 0; i < data.size(); i += kAdlerChunk) {
    path(a, b, data.data() + i, std::min(kAdlerChunk, data.size() - i));
    a %= 65521;
    b %= 65521;
  }
  return std::uint32_t((b << 16) | a);
}

}  // namespace

std::uint32_t adler32(ByteView data) {
#ifdef QM_ADLER_X86
  if (data.size() >= 64 && haveAvx2()) return adlerOver(data, adlerAvx2);
#endif
  return adlerOver(data, adlerScalar);
}

std::vector<std::string> adler32Paths() { return processorPathNames(adlerPaths()); }

std::uint32_t adler32On(const std::string& path, ByteView data) {
  return adlerOver(data, processorPath(adlerPaths(), path, "Adler-32"));
}

Bytes zlibCompress(ByteView data, int level) {
  level = std::clamp(level, 0, 9);
  const std::uint8_t flag = level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA;
  Bytes out;
  out.reserve(roomFor(data.size(), level) + 6);
  out.push_back(0x78);
  out.push_back(flag);
  deflateAppend(out, data, level);
  const std::uint32_t a = adler32(data);
  out.insert(out.end(), {std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)});
  return out;
}

Bytes zlibCompressString(std::string_view text, int level) { return zlibCompress(qm::base::asBytes(text), level); }

}  // namespace qm::codecs
