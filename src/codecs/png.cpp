// Module png.
//
// Sections: 1. Inflate  2. CRC-32  3. Images  4. PNG decoding  5. PNG encoding
//
// Inflate invariants (the facts the decoding loops rely on):
// - `bitBuffer` holds the next unconsumed input bits, the next one in bit 0;
//   `bitCount` of them are valid. Bits above `bitCount` are either zero or
//   the true bits of the input bytes that follow (the fast refill loads eight
//   bytes at once and counts only the whole bytes that fit), so OR-ing a byte
//   in again at its own position never changes a bit.
// - `pos` is the next input byte not yet counted in `bitCount`, so the bits
//   consumed so far are always pos * 8 - bitCount. Up to 17 bytes past the end
//   read as zeros; a refill that needs more raises "truncated deflate stream".
// - A refill leaves 57..64 valid bits: enough for one literal/length code,
//   its extra bits, a distance code and its extra bits (at most 48 bits).
//   Refills happen exactly where the byte-at-a-time rule would do them, so
//   where a truncated stream fails does not depend on the fast path.
// - The output buffer's logical length is `len`; the vector is kept kSlack
//   bytes longer so a match can be copied in 8- and 16-byte pieces that
//   overshoot the bytes produced by up to 15. Everything past `produced` is
//   cut off at the end. The main decoding loop runs only while a whole match
//   fits in the reservation and eight input bytes remain, and takes the same
//   refills as the general decoder, so both leave the same bit state.
#include "codecs/png.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/checked.h"
#include "base/errors.h"
#include "base/files.h"
#include "codecs/deflate.h"
#include "codecs/deflate_format.h"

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

struct HuffmanTable {
  // (length << 9) | symbol for codes of up to 10 bits, indexed by the next 10
  // input bits; 0 = no short code starts with these bits.
  std::uint16_t fast[1024];
  std::int32_t firstCode[17];
  std::int32_t firstSymbol[17];
  std::int32_t maxCode[18];  // one past the last code of a length, left-aligned to 16 bits
  std::uint8_t sortedLength[320];
  std::uint16_t sortedSymbol[320];
};

struct Inflater {
  const std::uint8_t* data;
  std::int64_t size;
  std::int64_t pos;
  std::uint64_t bitBuffer;
  int bitCount;
};

inline std::uint64_t loadLittle64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void refill(Inflater& r) {
  if (r.bitCount > 56) return;
  if (r.pos + 8 <= r.size) {
    const int whole = (64 - r.bitCount) >> 3;
    r.bitBuffer |= loadLittle64(r.data + r.pos) << r.bitCount;
    r.pos += whole;
    r.bitCount += 8 * whole;
    return;
  }
  while (r.bitCount <= 56) {
    if (r.pos < r.size) {
      r.bitBuffer |= std::uint64_t(r.data[r.pos]) << r.bitCount;
    } else if (r.pos - r.size > 16) {
      fail("truncated deflate stream");
    }
    ++r.pos;
    r.bitCount += 8;
  }
}

inline std::uint32_t getBits(Inflater& r, int n) {
  if (r.bitCount < n) refill(r);
  const auto v = std::uint32_t(r.bitBuffer & ((std::uint64_t(1) << n) - 1));
  r.bitBuffer >>= n;
  r.bitCount -= n;
  return v;
}

inline std::uint32_t reverseBits(std::uint32_t v, int n) {
  std::uint32_t r = 0;
  for (int i = 0; i < n; ++i) {
    r = (r << 1) | (v & 1);
    v >>= 1;
  }
  return r;
}

void buildHuffman(HuffmanTable& t, const std::uint8_t* lengths, int count) {
  std::memset(&t, 0, sizeof t);
  int counts[16] = {};
  for (int i = 0; i < count; ++i) {
    if (lengths[i] > 15) fail("bad code length");
    ++counts[lengths[i]];
  }
  counts[0] = 0;
  int nextCode[16] = {};
  int code = 0;
  int k = 0;
  for (int len = 1; len <= 15; ++len) {
    nextCode[len] = t.firstCode[len] = code;
    t.firstSymbol[len] = k;
    code += counts[len];
    if (counts[len] != 0 && code - 1 >= (1 << len)) fail("bad code lengths");
    t.maxCode[len] = code << (16 - len);
    code <<= 1;
    k += counts[len];
  }
  t.maxCode[16] = t.maxCode[17] = 65536;
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const int position = nextCode[len] - t.firstCode[len] + t.firstSymbol[len];
    t.sortedLength[position] = std::uint8_t(len);
    t.sortedSymbol[position] = std::uint16_t(s);
    if (len <= 10) {
      const auto entry = std::uint16_t((len << 9) | s);
      for (std::uint32_t j = reverseBits(std::uint32_t(nextCode[len]), len); j < 1024; j += 1u << len)
        t.fast[j] = entry;
    }
    ++nextCode[len];
  }
}

// Codes of 11 to 15 bits. Returns (length << 9) | symbol like a `fast` entry;
// takes the bits by value so the caller's bit state can stay in registers.
[[gnu::noinline]] unsigned decodeSlow(std::uint64_t bits, const HuffmanTable& t) {
  const std::uint32_t k = reverseBits(std::uint32_t(bits & 0xFFFF), 16);
  int len = 11;
  while (len <= 15 && std::int64_t(k) >= t.maxCode[len]) ++len;
  if (len > 15) fail("bad huffman code");
  const std::int64_t position = std::int64_t(k >> (16 - len)) - t.firstCode[len] + t.firstSymbol[len];
  if (position < 0 || position > 319 || t.sortedLength[position] != len) fail("bad huffman code");
  return (unsigned(len) << 9) | t.sortedSymbol[position];
}

inline int decodeSym(Inflater& r, const HuffmanTable& t) {
  if (r.bitCount <= 15) refill(r);
  unsigned entry = t.fast[r.bitBuffer & 1023];
  if (entry == 0) entry = decodeSlow(r.bitBuffer, t);
  const unsigned len = entry >> 9;
  r.bitBuffer >>= len;
  r.bitCount -= int(len);
  return int(entry & 511);
}

// Whole-symbol tables for the main decoding loop, indexed by the next input
// bits: a literal carries its byte, a length code its base length and extra
// bit count, a distance code its base distance and extra bit count. Entry 0
// (longer codes, the end code, symbols the format does not define) sends the
// symbol to the general decoder, which also gives every error its message.
constexpr int kLitBits = 11;
constexpr int kDistBits = 10;
constexpr std::uint32_t kIsLiteral = 1u << 8;
constexpr std::uint32_t kIsLength = 1u << 9;
constexpr std::uint32_t kIsDistance = 1u << 9;

struct FastTables {
  std::uint32_t lit[1u << kLitBits];
  std::uint32_t dist[1u << kDistBits];
};

// Lengths already passed buildHuffman, so no code is oversubscribed.
void buildFastTable(std::uint32_t* table, int bits, const std::uint8_t* lengths, int count, bool literals) {
  std::memset(table, 0, sizeof(std::uint32_t) << bits);
  int counts[16] = {};
  for (int i = 0; i < count; ++i) ++counts[lengths[i]];
  counts[0] = 0;
  int nextCode[16] = {};
  int code = 0;
  for (int len = 1; len <= 15; ++len) {
    code = (code + counts[len - 1]) << 1;
    nextCode[len] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const int c = nextCode[len]++;
    if (len > bits) continue;
    std::uint32_t entry = 0;
    if (literals) {
      if (s < 256)
        entry = (std::uint32_t(s) << 16) | kIsLiteral;
      else if (s >= 257 && s <= 285)
        entry = (std::uint32_t(kLengthBase[s - 257]) << 16) | (std::uint32_t(kLengthExtra[s - 257]) << 10) | kIsLength;
    } else if (s <= 29) {
      entry = (std::uint32_t(kDistBase[s]) << 16) | (std::uint32_t(kDistExtra[s]) << 10) | kIsDistance;
    }
    if (entry == 0) continue;
    entry |= std::uint32_t(len);
    for (std::uint32_t j = reverseBits(std::uint32_t(c), len); j < (1u << bits); j += 1u << len) table[j] = entry;
  }
}

constexpr std::int64_t kSlack = 16;

struct Output {
  Bytes buf;               // base + len + kSlack bytes
  std::size_t base = 0;    // where the output starts in buf; bytes before it are the caller's
  std::int64_t len = 0;    // logical length of the reservation
  std::int64_t produced = 0;
  std::int64_t limit = -1; // caller's output limit, -1 for none
  bool overrun = false;

  std::uint8_t* data() { return buf.data() + base; }
  void resize(std::int64_t n) {
    len = n;
    buf.resize(base + std::size_t(n + kSlack));
  }
  // Makes room for `need` more bytes. The reservation never passes the limit,
  // so a write beyond it always comes through here and sets `overrun`.
  void grow(std::int64_t need) {
    const std::int64_t target = produced + need;
    std::int64_t n = std::max({2 * len, std::int64_t(65536), target});
    if (limit >= 0) {
      if (target > limit) {
        overrun = true;
        n = target;
      } else {
        n = std::min(n, limit);
      }
    }
    resize(n);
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
    std::uint8_t pattern[8];
    for (int k = 0; k < 8; ++k) pattern[k] = s[k % distance];
    const std::int64_t step = 8 - 8 % distance;
    std::uint64_t word;
    std::memcpy(&word, pattern, 8);
    do {
      std::memcpy(d, &word, 8);
      d += step;
    } while (d < end);
  }
}

// Refill for the main loop, where at least eight input bytes remain: the same
// result as refill(), without its checks.
inline void refillFast(Inflater& r) {
  const int whole = (64 - r.bitCount) >> 3;
  r.bitBuffer |= loadLittle64(r.data + r.pos) << r.bitCount;
  r.pos += whole;
  r.bitCount += 8 * whole;
}

inline std::uint32_t takeBits(Inflater& r, int n) {
  const auto v = std::uint32_t(r.bitBuffer & ((std::uint64_t(1) << n) - 1));
  r.bitBuffer >>= n;
  r.bitCount -= n;
  return v;
}

// Decodes one Huffman-coded block through its end-of-block symbol. Returns
// false when the output limit was passed and decoding must stop. While a whole
// match fits in the reservation and eight input bytes remain, symbols take the
// main loop: no output checks, whole-symbol tables, and refills at exactly the
// points where the general decoder makes them (at most one per symbol, since a
// refill leaves 57 bits and a symbol with its distance takes at most 48), so
// both leave the same bit state and a damaged stream fails in the same place.
bool inflateBlock(Inflater& reader, Output& o, const HuffmanTable& lit, const HuffmanTable& dist,
                  const FastTables& fast) {
  // A local copy of the bit state that never escapes, so it lives in registers.
  Inflater r = reader;
  std::uint8_t* out = o.data();
  std::int64_t produced = o.produced;
  for (;;) {
    if (produced + 258 + kSlack <= o.len && r.pos + 8 <= r.size) {
      // Pointers kept apart from `o`, so they stay in registers.
      std::uint8_t* op = out + produced;
      std::uint8_t* const opEnd = out + (o.len - 258 - kSlack);
      const std::int64_t posEnd = r.size - 8;
      const std::uint32_t* const litTable = fast.lit;
      const std::uint32_t* const distTable = fast.dist;
      bool general = false;
      while (op <= opEnd && r.pos <= posEnd) {
        if (r.bitCount <= 15) refillFast(r);
        std::uint32_t e = litTable[r.bitBuffer & ((1u << kLitBits) - 1)];
        int length;
        if (e & kIsLiteral) {
          takeBits(r, int(e & 63));
          *op++ = std::uint8_t(e >> 16);
          // A second literal when no refill is due before it.
          if (r.bitCount <= 15) continue;
          e = litTable[r.bitBuffer & ((1u << kLitBits) - 1)];
          if (!(e & kIsLiteral)) continue;
          takeBits(r, int(e & 63));
          *op++ = std::uint8_t(e >> 16);
          continue;
        }
        if (e & kIsLength) {
          takeBits(r, int(e & 63));
          const int n = int((e >> 10) & 31);
          if (r.bitCount < n) refillFast(r);
          length = int(e >> 16) + int(takeBits(r, n));
        } else {
          const int sym = decodeSym(r, lit);
          if (sym < 256) {
            *op++ = std::uint8_t(sym);
            continue;
          }
          if (sym == 256) {
            general = true;  // the end code: the block is done
            break;
          }
          if (sym > 285) fail("bad length symbol");
          const int li = sym - 257;
          if (r.bitCount < kLengthExtra[li]) refillFast(r);
          length = kLengthBase[li] + int(takeBits(r, kLengthExtra[li]));
        }
        if (r.bitCount <= 15) refillFast(r);
        const std::uint32_t de = distTable[r.bitBuffer & ((1u << kDistBits) - 1)];
        std::int64_t distance;
        if (de != 0) {
          takeBits(r, int(de & 63));
          const int n = int((de >> 10) & 31);
          if (r.bitCount < n) refillFast(r);
          distance = std::int64_t(de >> 16) + takeBits(r, n);
        } else {
          const int dsym = decodeSym(r, dist);
          if (dsym > 29) fail("bad distance symbol");
          if (r.bitCount < kDistExtra[dsym]) refillFast(r);
          distance = kDistBase[dsym] + std::int64_t(takeBits(r, kDistExtra[dsym]));
        }
        if (distance > op - out) fail("distance too far");
        copyMatch(op, distance, length);
        op += length;
      }
      produced = op - out;
      if (general) break;
      continue;
    }
    const int sym = decodeSym(r, lit);
    if (sym < 256) {
      if (produced >= o.len) {
        o.produced = produced;
        o.grow(1);
        out = o.data();
        out[produced++] = std::uint8_t(sym);
        if (o.overrun) break;
        continue;
      }
      out[produced++] = std::uint8_t(sym);
      continue;
    }
    if (sym == 256) break;
    if (sym > 285) fail("bad length symbol");
    const int li = sym - 257;
    // Reading zero extra bits takes nothing and never refills, so no branch.
    const int length = kLengthBase[li] + int(getBits(r, kLengthExtra[li]));
    const int dsym = decodeSym(r, dist);
    if (dsym > 29) fail("bad distance symbol");
    const std::int64_t distance = kDistBase[dsym] + std::int64_t(getBits(r, kDistExtra[dsym]));
    if (distance > produced) fail("distance too far");
    if (produced + length > o.len) {
      o.produced = produced;
      o.grow(length);
      out = o.data();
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

struct InflateTables {
  HuffmanTable fixedLit, fixedDist, lit, dist, codeLen;
  FastTables fixedFast, fast;
};

// inflateInto with the output placed from byte `base` of `result` on; the
// bytes before it are kept. `result` must hold at least `base` bytes.
void inflateAt(Bytes& result, std::size_t base, ByteView data, bool zlib, const ProgressProc& progress,
               std::int64_t sizeHint, std::int64_t maxOutput) {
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
  o.resize(first);

  auto tables = std::make_unique<InflateTables>();
  bool fixedBuilt = false;
  for (;;) {
    if (progress) {
      const std::int64_t done = std::clamp<std::int64_t>(r.pos - r.bitCount / 8, 0, total);
      progress(done, total);
    }
    const bool final = getBits(r, 1) != 0;
    const std::uint32_t type = getBits(r, 2);
    bool more = true;
    if (type == 0) {
      copyStored(r, o);
      more = !o.overrun;
    } else if (type == 1) {
      if (!fixedBuilt) {
        std::uint8_t lens[288];
        std::fill(lens, lens + 144, 8);
        std::fill(lens + 144, lens + 256, 9);
        std::fill(lens + 256, lens + 280, 7);
        std::fill(lens + 280, lens + 288, 8);
        buildHuffman(tables->fixedLit, lens, 288);
        std::fill(lens, lens + 30, 5);
        buildHuffman(tables->fixedDist, lens, 30);
        std::fill(lens, lens + 144, 8);
        std::fill(lens + 144, lens + 256, 9);
        std::fill(lens + 256, lens + 280, 7);
        std::fill(lens + 280, lens + 288, 8);
        buildFastTable(tables->fixedFast.lit, kLitBits, lens, 288, true);
        std::fill(lens, lens + 30, 5);
        buildFastTable(tables->fixedFast.dist, kDistBits, lens, 30, false);
        fixedBuilt = true;
      }
      more = inflateBlock(r, o, tables->fixedLit, tables->fixedDist, tables->fixedFast);
    } else if (type == 2) {
      const int hlit = int(getBits(r, 5)) + 257;
      const int hdist = int(getBits(r, 5)) + 1;
      const int hclen = int(getBits(r, 4)) + 4;
      std::uint8_t clLens[19] = {};
      for (int i = 0; i < hclen; ++i) clLens[kCodeLengthOrder[i]] = std::uint8_t(getBits(r, 3));
      buildHuffman(tables->codeLen, clLens, 19);
      std::uint8_t lens[288 + 32];
      const int n = hlit + hdist;
      int i = 0;
      while (i < n) {
        const int sym = decodeSym(r, tables->codeLen);
        if (sym < 16) {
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
        if (i + repeat > n) fail("code lengths overrun");
        std::memset(lens + i, value, std::size_t(repeat));
        i += repeat;
      }
      buildHuffman(tables->lit, lens, hlit);
      buildHuffman(tables->dist, lens + hlit, hdist);
      buildFastTable(tables->fast.lit, kLitBits, lens, hlit, true);
      buildFastTable(tables->fast.dist, kDistBits, lens + hlit, hdist, false);
      more = inflateBlock(r, o, tables->lit, tables->dist, tables->fast);
    } else {
      fail("bad block type");
    }
    if (!more) {
      o.buf.resize(base + std::size_t(o.limit + 1));
      result.swap(o.buf);
      return;
    }
    if (final) break;
  }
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

Bytes encodePng(const Image& image, bool compress) {
  // Images come from newImage or decodePng; anything else is refused here
  // rather than read out of bounds.
  if (image.width < 0 || image.height < 0 || image.channels < 1 || image.channels > 4)
    throw ValueError("bad image size");
  const std::size_t stride = qm::base::checkedSizeMul(std::size_t(image.width), std::size_t(image.channels));
  if (image.pixels.size() != qm::base::checkedSizeMul(stride, std::size_t(image.height)))
    throw ValueError("bad image size");
  const std::size_t channels = std::size_t(image.channels);

  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  static constexpr std::uint8_t kColourType[5] = {0, 0, 4, 2, 6};
  const auto w = std::uint32_t(image.width), h = std::uint32_t(image.height);
  const std::uint8_t ihdr[13] = {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                                 std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h),
                                 8, kColourType[channels], 0, 0, 0};
  writeChunk(out, "IHDR", ihdr, 13);

  Bytes lines(std::size_t(image.height) * (stride + 1));
  for (std::size_t y = 0; y < std::size_t(image.height); ++y) {
    const std::uint8_t* src = image.pixels.data() + y * stride;
    std::uint8_t* dst = lines.data() + y * (stride + 1);
    if (compress) {
      dst[0] = 1;
      const std::size_t head = std::min(channels, stride);
      std::memcpy(dst + 1, src, head);
      for (std::size_t i = head; i < stride; ++i) dst[1 + i] = std::uint8_t(src[i] - src[i - channels]);
    } else {
      dst[0] = 0;
      std::memcpy(dst + 1, src, stride);
    }
  }

  Bytes idat;
  if (compress) {
    idat = zlibCompress(lines, 1);
  } else {
    idat.reserve(lines.size() + 5 * (lines.size() / 65535 + 1) + 6);
    idat.insert(idat.end(), {0x78, 0x01});
    std::size_t pos = 0;
    do {
      const std::size_t piece = std::min<std::size_t>(lines.size() - pos, 65535);
      const bool last = pos + piece == lines.size();
      const auto len = std::uint16_t(piece);
      const auto nlen = std::uint16_t(~len);
      idat.insert(idat.end(), {std::uint8_t(last ? 1 : 0), std::uint8_t(len), std::uint8_t(len >> 8),
                               std::uint8_t(nlen), std::uint8_t(nlen >> 8)});
      idat.insert(idat.end(), lines.begin() + std::ptrdiff_t(pos), lines.begin() + std::ptrdiff_t(pos + piece));
      pos += piece;
    } while (pos < lines.size());
    const std::uint32_t a = adler32(lines);
    idat.insert(idat.end(), {std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)});
  }
  writeChunk(out, "IDAT", idat.data(), idat.size());
  writeChunk(out, "IEND", nullptr, 0);
  return out;
}

void savePng(const Image& image, const std::string& path) {
  const Bytes png = encodePng(image, false);
  qm::base::writeFile(path, qm::base::toString(png));
}

}  // namespace qm::codecs
