/*
 * Decodes a raw deflate stream into its output bytes and a list of blocks holding the literals and
 * matches they were made of. A single bit reader feeds every step: block header, code lengths,
 * symbols and extra bits, so the order of reads is the format itself. For a compressed block,
 * build turns code lengths into counts and sorted symbols, and decode walks these one bit at a
 * time. Decoding stops after the block marked final, and bytes behind it are ignored.
 */
#pragma once
// A deliberately plain deflate decoder for tests: decodes bit by bit with
// canonical counts (no tables shared with the codec) and records every block
// and symbol, so tests can check which matches the compressor chose.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base/bytes.h"

namespace qm::testing {

struct TraceSymbol {
  int literal = -1;  // 0..255, or -1 for a match
  int length = 0;
  int distance = 0;
};

struct TraceBlock {
  bool final = false;
  int type = 0;      // 0 stored, 1 fixed, 2 dynamic
  // Summed over all blocks this equals the size of output. Stored blocks set it too, though their
  // symbols stay empty.
  long covered = 0;  // input bytes the block stands for
  std::vector<TraceSymbol> symbols;
};

struct Trace {
  std::vector<TraceBlock> blocks;
  qm::base::Bytes output;
};

inline Trace traceDeflate(qm::base::ByteView in) {
  struct Reader {
    qm::base::ByteView in;
    std::size_t pos = 0;
    int bit = 0;
    // Takes each byte's lowest bit first. pos and bit name the next unread bit, so bit is 0
    // exactly at a byte boundary.
    int get() {
      if (pos >= in.size()) throw std::runtime_error("trace: out of input");
      const int b = (in[pos] >> bit) & 1;
      if (++bit == 8) {
        bit = 0;
        ++pos;
      }
      return b;
    }
    // The first bit read becomes the lowest: 1, 0, 1, 1 gives 13.
    int bits(int n) {
      int v = 0;
      for (int i = 0; i < n; ++i) v |= get() << i;
      return v;
    }
  } r{in};
  struct Code {
    std::vector<int> count, symbol;
  };
  // Sorts symbols by code length, then by number; length 0 means unused. Lengths {2, 1, 0, 2} give
  // count[1] = 1, count[2] = 2 and symbols 1, 0, 3.
  auto build = [](const std::vector<int>& lengths) {
    Code c;
    c.count.assign(16, 0);
    for (int l : lengths) ++c.count[l];
    std::vector<int> offs(16, 0);
    for (int l = 1; l < 15; ++l) offs[l + 1] = offs[l] + c.count[l];
    c.symbol.assign(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s]) c.symbol[offs[lengths[s]]++] = int(s);
    return c;
  };
  // Codes arrive highest bit first, unlike the numbers from bits. first is the lowest code of the
  // current length and index the place of its symbol. In build's example, bits 1, 1 reach length 2
  // with code 3, first 2, index 1, which picks symbol[2] = 3.
  auto decode = [&](const Code& c) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= r.get();
      const int count = c.count[len];
      if (code - count < first) return c.symbol[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw std::runtime_error("trace: bad code");
  };
  static const int lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int dbase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const int dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

  Trace t;
  for (;;) {
    TraceBlock b;
    b.final = r.bits(1);
    b.type = r.bits(2);
    if (b.type == 0) {
      // Stored data starts on a byte boundary, so the rest of a partly read byte is dropped.
      if (r.bit) {
        r.bit = 0;
        ++r.pos;
      }
      if (r.pos + 4 > in.size()) throw std::runtime_error("trace: stored header");
      const int len = in[r.pos] | (in[r.pos + 1] << 8);
      const int nlen = in[r.pos + 2] | (in[r.pos + 3] << 8);
      if ((len ^ 0xFFFF) != nlen) throw std::runtime_error("trace: NLEN");
      r.pos += 4;
      if (r.pos + std::size_t(len) > in.size()) throw std::runtime_error("trace: stored data");
      t.output.insert(t.output.end(), in.begin() + long(r.pos), in.begin() + long(r.pos) + len);
      r.pos += std::size_t(len);
      b.covered = len;
    } else if (b.type == 1 || b.type == 2) {
      std::vector<int> litLens(288), distLens(30);
      if (b.type == 1) {
        for (int s = 0; s < 288; ++s) litLens[std::size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        distLens.assign(30, 5);
      } else {
        const int hlit = r.bits(5) + 257, hdist = r.bits(5) + 1, hclen = r.bits(4) + 4;
        std::vector<int> cl(19, 0);
        // Lengths not sent stay 0, meaning unused.
        for (int i = 0; i < hclen; ++i) cl[std::size_t(order[i])] = r.bits(3);
        const Code clc = build(cl);
        std::vector<int> lens;
        // Both alphabets' lengths form one sequence, so a repeat may run from the first into the
        // second; the split at hlit comes afterwards.
        while (int(lens.size()) < hlit + hdist) {
          const int s = decode(clc);
          if (s < 16) {
            lens.push_back(s);
          } else if (s == 16) {
            const int n = 3 + r.bits(2);
            lens.insert(lens.end(), std::size_t(n), lens.back());
          } else {
            const int n = s == 17 ? 3 + r.bits(3) : 11 + r.bits(7);
            lens.insert(lens.end(), std::size_t(n), 0);
          }
        }
        litLens.assign(lens.begin(), lens.begin() + hlit);
        distLens.assign(lens.begin() + hlit, lens.end());
      }
      const Code lc = build(litLens), dc = build(distLens);
      for (;;) {
        const int s = decode(lc);
        if (s == 256) break;
        if (s < 256) {
          t.output.push_back(std::uint8_t(s));
          b.symbols.push_back({s, 0, 0});
          b.covered += 1;
          continue;
        }
        // Symbol 266 has base 13 and one extra bit, so length 13 or 14. These bits precede the
        // distance code.
        const int len = lbase[s - 257] + r.bits(lext[s - 257]);
        const int ds = decode(dc);
        const int dist = dbase[ds] + r.bits(dext[ds]);
        // output spans all blocks, so a match may reach into earlier ones.
        if (dist > int(t.output.size())) throw std::runtime_error("trace: distance");
        // Copies byte by byte because a match may overlap its own output: distance 1, length 5
        // repeats the last byte five times.
        for (int i = 0; i < len; ++i) t.output.push_back(t.output[t.output.size() - std::size_t(dist)]);
        b.symbols.push_back({-1, len, dist});
        b.covered += len;
      }
    } else {
      throw std::runtime_error("trace: block type 3");
    }
    // Saved first because b is moved from on the next line.
    const bool final = b.final;
    t.blocks.push_back(std::move(b));
    if (final) break;
  }
  return t;
}

}  // namespace qm::testing
