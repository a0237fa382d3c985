#pragma once
// Test support for the deflate family: the system's zlib as the reference
// codec, a bit writer for building streams by hand, and sample inputs.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "base/bytes.h"

namespace qm::testing {

using qm::base::Bytes;
using qm::base::ByteView;

// zlib's deflate with every knob the tests vary. `raw` writes no zlib wrapper.
inline Bytes zlibDeflate(ByteView in, int level, int strategy = Z_DEFAULT_STRATEGY, bool raw = false,
                         int windowBits = 15, int memLevel = 8) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, raw ? -windowBits : windowBits, memLevel, strategy) != Z_OK)
    throw std::runtime_error("deflateInit2");
  Bytes out(deflateBound(&z, uLong(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// zlib's inflate; nullopt when zlib refuses the stream or it ends early.
inline std::optional<Bytes> zlibInflate(ByteView in, bool raw) {
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) throw std::runtime_error("inflateInit2");
  Bytes out;
  std::uint8_t chunk[65536];
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = ::inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Builds a deflate stream bit by bit, least significant bit first.
struct BitWriter {
  Bytes out;
  std::uint32_t acc = 0;
  int n = 0;

  // A fixed-width field (header bits, counts, extra bits): low bit first.
  BitWriter& bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      acc |= ((value >> i) & 1u) << n;
      if (++n == 8) flushByte();
    }
    return *this;
  }
  // A Huffman code of `length` bits, which the format stores high bit first.
  BitWriter& code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
    return *this;
  }
  BitWriter& align() {
    if (n > 0) flushByte();
    return *this;
  }
  BitWriter& byte(std::uint8_t b) {
    align();
    out.push_back(b);
    return *this;
  }
  // Fixed-code literal (RFC 1951 section 3.2.6).
  BitWriter& fixedLiteral(int sym) {
    if (sym < 144) return code(0x30 + sym, 8);
    if (sym < 256) return code(0x190 + sym - 144, 9);
    if (sym < 280) return code(sym - 256, 7);
    return code(0xC0 + sym - 280, 8);
  }
  Bytes finish() {
    align();
    return out;
  }

 private:
  void flushByte() {
    out.push_back(std::uint8_t(acc));
    acc = 0;
    n = 0;
  }
};

// Repetitive text: words drawn from a small vocabulary, lines of varying length.
inline Bytes sampleText(std::size_t size, std::uint32_t seed = 1) {
  static const char* words[] = {"budget", "rent",   "salary", "groceries", "transfer", "savings",
                                "the",    "of",     "and",    "monthly",   "balance",  "account",
                                "credit", "income", "2026",   "$1,250.00", "card",     "weekly"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += words[rng() % (sizeof words / sizeof *words)];
    s += (rng() % 9 == 0) ? '\n' : ' ';
  }
  s.resize(size);
  return qm::base::toBytes(s);
}

// Machine-code-like bytes: small integers, repeated structures, some noise.
inline Bytes sampleBinary(std::size_t size, std::uint32_t seed = 2) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(size);
  while (b.size() < size) {
    const std::uint32_t r = rng();
    switch (r % 4) {
      case 0: b.insert(b.end(), {0x48, 0x89, 0xE5, std::uint8_t(r >> 8), 0, 0, 0}); break;
      case 1: b.insert(b.end(), {std::uint8_t(r >> 8), std::uint8_t(r >> 16)}); break;
      case 2: b.insert(b.end(), 8 + (r >> 28), std::uint8_t(0)); break;
      default: b.insert(b.end(), {0xE8, std::uint8_t(r >> 8), std::uint8_t(r >> 16), 0xFF, 0xFF}); break;
    }
  }
  b.resize(size);
  return b;
}

inline Bytes sampleRandom(std::size_t size, std::uint32_t seed = 3) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

}  // namespace qm::testing
