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
//   bytes longer so a match can be copied in 8-byte words that overshoot the
//   bytes produced. Everything past `produced` is cut off at the end.
#include "codecs/png.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/checked.h"
#include "base/errors.h"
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

[[gnu::noinline]] int decodeSlow(Inflater& r, const HuffmanTable& t) {
  const std::uint32_t k = reverseBits(std::uint32_t(r.bitBuffer & 0xFFFF), 16);
  int len = 11;
  while (len <= 15 && std::int64_t(k) >= t.maxCode[len]) ++len;
  if (len > 15) fail("bad huffman code");
  const std::int64_t position = std::int64_t(k >> (16 - len)) - t.firstCode[len] + t.firstSymbol[len];
  if (position < 0 || position > 319 || t.sortedLength[position] != len) fail("bad huffman code");
  r.bitBuffer >>= len;
  r.bitCount -= len;
  return t.sortedSymbol[position];
}

inline int decodeSym(Inflater& r, const HuffmanTable& t) {
  if (r.bitCount <= 15) refill(r);
  const unsigned entry = t.fast[r.bitBuffer & 1023];
  if (entry != 0) {
    const unsigned len = entry >> 9;
    r.bitBuffer >>= len;
    r.bitCount -= int(len);
    return int(entry & 511);
  }
  return decodeSlow(r, t);
}

constexpr std::int64_t kSlack = 16;

struct Output {
  Bytes buf;               // len + kSlack bytes
  std::int64_t len = 0;    // logical length of the reservation
  std::int64_t produced = 0;
  std::int64_t limit = -1; // caller's output limit, -1 for none
  bool overrun = false;

  void resize(std::int64_t n) {
    len = n;
    buf.resize(std::size_t(n + kSlack));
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

// Decodes one Huffman-coded block through its end-of-block symbol. Returns
// false when the output limit was passed and decoding must stop.
bool inflateBlock(Inflater& r, Output& o, const HuffmanTable& lit, const HuffmanTable& dist) {
  std::uint8_t* out = o.buf.data();
  std::int64_t produced = o.produced;
  for (;;) {
    const int sym = decodeSym(r, lit);
    if (sym < 256) {
      if (produced >= o.len) {
        o.produced = produced;
        o.grow(1);
        out = o.buf.data();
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
    int length = kLengthBase[li];
    if (kLengthExtra[li]) length += int(getBits(r, kLengthExtra[li]));
    const int dsym = decodeSym(r, dist);
    if (dsym > 29) fail("bad distance symbol");
    std::int64_t distance = kDistBase[dsym];
    if (kDistExtra[dsym]) distance += getBits(r, kDistExtra[dsym]);
    if (distance > produced) fail("distance too far");
    if (produced + length > o.len) {
      o.produced = produced;
      o.grow(length);
      out = o.buf.data();
    }
    std::uint8_t* d = out + produced;
    const std::uint8_t* s = d - distance;
    if (distance >= 8) {
      // Word copies may overshoot by up to 7 bytes into the slack; each word
      // reads only bytes already written because distance >= 8.
      std::uint8_t* const end = d + length;
      do {
        std::memcpy(d, s, 8);
        d += 8;
        s += 8;
      } while (d < end);
    } else if (distance == 1) {
      std::memset(d, *s, std::size_t(length));
    } else {
      for (int i = 0; i < length; ++i) d[i] = s[i];
    }
    produced += length;
    if (o.overrun) break;
  }
  o.produced = produced;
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
  if (length > 0) std::memcpy(o.buf.data() + o.produced, r.data + p + 4, std::size_t(length));
  o.produced += length;
  r.pos = p + 4 + length;
}

struct InflateTables {
  HuffmanTable fixedLit, fixedDist, lit, dist, codeLen;
};

}  // namespace

Bytes inflate(ByteView data, bool zlib, const ProgressProc& progress, std::int64_t sizeHint,
              std::int64_t maxOutput) {
  if (data.empty()) fail("empty deflate stream");
  Inflater r{data.data(), std::int64_t(data.size()), zlib ? 2 : 0, 0, 0};
  const std::int64_t total = r.size;

  Output o;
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
        fixedBuilt = true;
      }
      more = inflateBlock(r, o, tables->fixedLit, tables->fixedDist);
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
      more = inflateBlock(r, o, tables->lit, tables->dist);
    } else {
      fail("bad block type");
    }
    if (!more) {
      o.buf.resize(std::size_t(o.limit + 1));
      return std::move(o.buf);
    }
    if (final) break;
  }
  o.buf.resize(std::size_t(o.produced));
  return std::move(o.buf);
}

// ============================================================================
// 2. CRC-32
// ============================================================================

namespace {

// Table k maps a byte to its CRC contribution k bytes further on, so eight
// bytes are folded per step; table 0 is the classic one-byte table.
constexpr auto kCrcTables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}();

}  // namespace

void initPng() {}

std::uint32_t crc32(ByteView data, std::int64_t start, std::int64_t count) {
  const auto size = std::int64_t(data.size());
  if (start < 0 || start > size) throw qm::base::IndexError("CRC range outside the data");
  if (count < 0) count = size - start;
  if (count > size - start) throw qm::base::IndexError("CRC range outside the data");
  if (count == 0) return 0;
  const std::uint8_t* p = data.data() + start;
  std::uint32_t c = 0xFFFFFFFFu;
  const auto& t = kCrcTables;
  while (count >= 8) {
    const std::uint32_t lo = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                  std::uint32_t(p[3]) << 24);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return c ^ 0xFFFFFFFFu;
}

}  // namespace qm::codecs
