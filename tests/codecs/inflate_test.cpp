// Inflate against the system's zlib: everything zlib writes decodes to its
// input, and hand-built streams pin the edge cases and every error message.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "codecs/deflate_format.h"
#include "codecs/png.h"
#include "support/streams.h"

using namespace qm::codecs;
using namespace qm::testing;
using qm::base::ValueError;

namespace {

std::string inflateError(const Bytes& stream, bool zlib = false) {
  try {
    inflate(stream, zlib);
  } catch (const ValueError& e) {
    return e.what();
  }
  return "(no error)";
}

// Canonical codes for a list of lengths (RFC 1951 section 3.2.2).
std::vector<std::uint32_t> canonical(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (int l = 1; l < 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// Writes a dynamic block header listing every length as a plain code-length
// symbol. The code-length code is complete: 0..12 get 4 bits, 13..18 get 5.
struct DynamicCodes {
  std::vector<int> litLens, distLens;
  std::vector<std::uint32_t> litCodes, distCodes;
};
DynamicCodes writeDynamicHeader(BitWriter& w, bool final, std::vector<int> litLens,
                                std::vector<int> distLens) {
  std::vector<int> clLens(19);
  for (int s = 0; s < 19; ++s) clLens[s] = s <= 12 ? 4 : 5;
  const auto clCodes = canonical(clLens);
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.bits(final, 1).bits(2, 2);
  w.bits(std::uint32_t(litLens.size() - 257), 5).bits(std::uint32_t(distLens.size() - 1), 5).bits(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.bits(std::uint32_t(clLens[order[i]]), 3);
  for (int l : litLens) w.code(clCodes[l], clLens[l]);
  for (int l : distLens) w.code(clCodes[l], clLens[l]);
  return {litLens, distLens, canonical(litLens), canonical(distLens)};
}

// Dynamic blocks whose literal/length and distance codes each take every
// length from 1 to 15 (1, 2, ..., 14, 15, 15), dealt to the symbols anew in
// each block, with the symbols drawn evenly: codes longer than any lookup come
// as often as short ones, and every count of extra bits occurs. Returns the
// stream and what it decodes to.
struct BuiltStream {
  Bytes stream, output;
};
BuiltStream everyCodeLength(int blocks, int symbolsPerBlock, std::uint32_t seed) {
  using namespace qm::codecs::deflate_format;
  // Literals, the end code and lengths with 0..5 extra bits; distances with 0..13.
  const int litSyms[16] = {'a', 'b', 0, 255, 256, 257, 264, 265, 269, 273, 277, 281, 284, 285, 'z', '\n'};
  const int distSyms[16] = {0, 1, 3, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 29};
  std::mt19937 rng(seed);
  BitWriter w;
  Bytes out;
  for (int b = 0; b < blocks; ++b) {
    std::vector<int> lit(286, 0), dist(30, 0);
    for (int k = 0; k < 16; ++k) {
      lit[std::size_t(litSyms[(k + 5 * b) % 16])] = std::min(k + 1, 15);
      dist[std::size_t(distSyms[(k + 3 * b) % 16])] = std::min(k + 1, 15);
    }
    const auto c = writeDynamicHeader(w, b == blocks - 1, lit, dist);
    for (int n = 0; n < symbolsPerBlock; ++n) {
      int sym = litSyms[rng() % 16];
      if (sym == 256) continue;
      std::vector<int> reachable;
      for (int d : distSyms)
        if (kDistBase[d] <= out.size()) reachable.push_back(d);
      if (sym > 256 && reachable.empty()) sym = 'a';
      w.code(c.litCodes[std::size_t(sym)], lit[std::size_t(sym)]);
      if (sym < 256) {
        out.push_back(std::uint8_t(sym));
        continue;
      }
      const int li = sym - 257;
      const std::uint32_t lengthExtra = rng() & ((1u << kLengthExtra[li]) - 1);
      const std::size_t length = kLengthBase[li] + lengthExtra;
      const int ds = reachable[rng() % reachable.size()];
      const std::size_t room = std::min<std::size_t>(std::size_t(1) << kDistExtra[ds], out.size() - kDistBase[ds] + 1);
      const auto distExtra = std::uint32_t(rng() % room);
      const std::size_t distance = kDistBase[ds] + distExtra;
      w.bits(lengthExtra, kLengthExtra[li]).code(c.distCodes[std::size_t(ds)], dist[std::size_t(ds)]);
      w.bits(distExtra, kDistExtra[ds]);
      for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    }
    w.code(c.litCodes[256], lit[256]);
  }
  return {w.finish(), out};
}

// A fixed-code stream of `size` bytes: 300 + `lead` literals, then matches of
// up to 258 bytes, each followed by a literal, taking turns as a run of one
// byte, a copy from 300 back and a period of five. No byte is zero, so one
// cleared after it was written shows. `lead` moves where any given position
// falls among the matches.
BuiltStream matchesOfSize(std::int64_t size, int lead) {
  using namespace qm::codecs::deflate_format;
  BitWriter w;
  Bytes out;
  w.bits(1, 1).bits(1, 2);
  const auto literal = [&](int k) {
    const auto b = std::uint8_t(1 + (k * 37) % 255);
    w.fixedLiteral(b);
    out.push_back(b);
  };
  const auto match = [&](int length, int distance) {
    int li = 28;
    while (kLengthBase[li] > length) --li;
    w.fixedLiteral(257 + li).bits(std::uint32_t(length - kLengthBase[li]), kLengthExtra[li]);
    int di = 29;
    while (kDistBase[di] > distance) --di;
    w.code(std::uint32_t(di), 5).bits(std::uint32_t(distance - kDistBase[di]), kDistExtra[di]);
    for (int k = 0; k < length; ++k) out.push_back(out[out.size() - std::size_t(distance)]);
  };
  for (int k = 0; k < 300 + lead && std::int64_t(out.size()) < size; ++k) literal(k);
  static const int kDistances[3] = {1, 300, 5};
  for (int turn = 0; std::int64_t(out.size()) < size; ++turn) {
    const std::int64_t left = size - std::int64_t(out.size());
    if (left < 3) {
      literal(turn);
      continue;
    }
    // Never leave one or two bytes after a match and its literal's turn.
    const int length = left > 258 && left < 262 ? 200 : int(std::min<std::int64_t>(258, left));
    match(length, kDistances[turn % 3]);
    if (std::int64_t(out.size()) < size) literal(turn);
  }
  w.fixedLiteral(256);
  return {w.finish(), out};
}

// Output or error message, so results can be compared either way.
std::string outcome(const Bytes& stream, std::int64_t hint, std::int64_t limit = -1) {
  try {
    const Bytes out = inflate(stream, false, {}, hint, limit);
    return std::string(out.begin(), out.end());
  } catch (const ValueError& e) {
    return std::string("error: ") + e.what();
  }
}

// Repeats of every period up to 40 at each length class, each after a fresh
// random unit, so matches of every distance below 41 meet every step boundary
// of the copy.
Bytes repeatsOfEveryShortPeriod() {
  Bytes in;
  std::uint32_t seed = 5;
  for (int period = 1; period <= 40; ++period)
    for (int length : {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 258, 600}) {
      Bytes unit;
      for (int k = 0; k < period; ++k) unit.push_back(std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24));
      in.insert(in.end(), unit.begin(), unit.end());
      for (int k = 0; k < length; ++k) in.push_back(unit[std::size_t(k % period)]);
      in.push_back(std::uint8_t(period * 7 + length));
    }
  return in;
}

// Where two outputs part: "" when they are equal, so a test can say where
// megabytes differ without printing them.
std::string partAt(const Bytes& got, const Bytes& want) {
  if (got == want) return "";
  const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(at);
}

std::string outcomeOn(const std::string& path, const Bytes& stream, std::int64_t limit = -1) {
  try {
    const Bytes out = inflateOn(path, stream, false, limit);
    return std::string(out.begin(), out.end());
  } catch (const ValueError& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

// ---- Everything zlib writes --------------------------------------------------

TEST(InflateMatchesZlib, EveryLevelStrategyAndWrapper) {
  const std::vector<Bytes> inputs = {Bytes{},          Bytes{'q'},          sampleText(120'000),
                                     sampleBinary(90'000), sampleRandom(40'000)};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const auto& in : inputs)
    for (int level = 0; level <= 9; ++level)
      for (int strategy : strategies)
        for (bool raw : {true, false}) {
          const Bytes z = zlibDeflate(in, level, strategy, raw);
          ASSERT_EQ(inflate(z, !raw), in) << "size " << in.size() << " level " << level << " strategy "
                                          << strategy << " raw " << raw;
        }
}

TEST(InflateMatchesZlib, SmallWindowsAndMemoryLevels) {
  const Bytes in = sampleText(60'000, 7);
  for (int windowBits : {9, 12, 15})
    for (int memLevel : {1, 9})
      for (int level : {1, 6, 9})
        ASSERT_EQ(inflate(zlibDeflate(in, level, Z_DEFAULT_STRATEGY, true, windowBits, memLevel), false), in)
            << windowBits << " " << memLevel << " " << level;
}

TEST(InflateMatchesZlib, MultiMegabyteMixedInput) {
  Bytes in = sampleText(2'000'000, 11);
  const Bytes bin = sampleBinary(1'500'000, 12);
  const Bytes rnd = sampleRandom(500'000, 13);
  in.insert(in.end(), bin.begin(), bin.end());
  in.insert(in.end(), rnd.begin(), rnd.end());
  in.insert(in.end(), 300'000, std::uint8_t(0));
  for (int level : {1, 9}) {
    const Bytes z = zlibDeflate(in, level);
    EXPECT_EQ(inflate(z, true), in) << level;
    // The hint only sets the first reservation: right or wrong, same result.
    EXPECT_EQ(inflate(z, true, {}, std::int64_t(in.size())), in);
    EXPECT_EQ(inflate(z, true, {}, 17), in);
  }
}

// Matches of every short period, each length class, near and far: the copy
// widens its steps by the period, so each period and a run past every step
// boundary is checked byte for byte.
TEST(InflateZlibWritten, RepeatsOfEveryShortPeriod) {
  const Bytes in = repeatsOfEveryShortPeriod();
  for (int level : {1, 6, 9}) {
    const Bytes z = zlibDeflate(in, level);
    EXPECT_EQ(inflate(z, true), in) << level;
    EXPECT_EQ(inflate(z, true, {}, std::int64_t(in.size()), std::int64_t(in.size())), in) << level;
  }
}

// One buffer serves a long stream, a shorter one and a failing one in turn.
TEST(InflateZlibWritten, IntoAReusedBuffer) {
  const Bytes longer = sampleText(300'000, 3);
  const Bytes shorter = sampleBinary(5'000, 4);
  Bytes out;
  inflateInto(out, zlibDeflate(longer, 6), true);
  EXPECT_EQ(out, longer);
  inflateInto(out, zlibDeflate(shorter, 6), true, {}, std::int64_t(shorter.size()));
  EXPECT_EQ(out, shorter);
  inflateInto(out, zlibDeflate(longer, 1), true, {}, 0, 1000);
  EXPECT_EQ(out.size(), 1001u);  // the limit's overrun shows as one byte more
  EXPECT_TRUE(std::equal(out.begin(), out.end(), longer.begin()));
  Bytes damaged = zlibDeflate(shorter, 6);
  damaged.resize(damaged.size() / 2);
  EXPECT_THROW(inflateInto(out, damaged, true), ValueError);
  EXPECT_TRUE(out.empty());
}

// ---- The main loop's edges ---------------------------------------------------

TEST(InflateMainLoop, CodesOfEveryLengthInEveryRole) {
  const BuiltStream s = everyCodeLength(16, 1500, 11);
  ASSERT_GT(s.output.size(), 100'000u);
  EXPECT_EQ(zlibInflate(s.stream, true), s.output) << "the test's own stream is wrong";
  EXPECT_EQ(inflate(s.stream, false), s.output);
  EXPECT_EQ(inflate(s.stream, false, {}, std::int64_t(s.output.size())), s.output);
}

// The main loop stops short of the input's and the output's ends; wherever
// those fall among the last symbols, the rest decodes the same.
TEST(InflateMainLoop, EndsOfInputAndOutputAnywhere) {
  const BuiltStream s = everyCodeLength(2, 300, 12);
  ASSERT_EQ(zlibInflate(s.stream, true), s.output);
  const auto size = std::int64_t(s.output.size());
  for (int pad = 0; pad <= 24; ++pad) {
    Bytes padded = s.stream;
    padded.insert(padded.end(), std::size_t(pad), 0xA5);  // bytes after the final block are never read
    for (std::int64_t hint : {std::int64_t(0), size - 300, size})
      ASSERT_EQ(inflate(padded, false, {}, hint), s.output) << pad << " " << hint;
  }
  // A limit at every byte of the last 300, so some match ends exactly on it.
  for (std::int64_t limit = size - 300; limit <= size + 1; ++limit) {
    const Bytes got = inflate(s.stream, false, {}, limit, limit);
    const std::size_t want = std::size_t(std::min(limit + 1, size));
    ASSERT_EQ(got.size(), want) << limit;
    ASSERT_TRUE(std::equal(got.begin(), got.end(), s.output.begin())) << limit;
  }
}

// Literals alone up to the input's end: the main loop checks the input left
// after every pass, one of literals only too, so it never reads past the
// stream. A cut stream within a longer buffer decodes as the same bytes alone
// do, its missing bits read as zeros, never as the bytes that follow.
TEST(InflateMainLoop, LiteralsAloneUpToTheInputsEnd) {
  const auto result = [](const std::string& path, ByteView stream) {
    try {
      const Bytes out = inflateOn(path, stream, false);
      return std::string(out.begin(), out.end());
    } catch (const ValueError& e) {
      return std::string("error: ") + e.what();
    }
  };
  for (const Bytes& in : {sampleText(20'000, 21), sampleBinary(20'000, 22)}) {
    const Bytes z = zlibDeflate(in, 6, Z_HUFFMAN_ONLY, true);
    ASSERT_LT(z.size(), in.size() * 9 / 10) << "the stream should be Huffman-coded, not stored";
    ASSERT_EQ(inflate(z, false), in);
    for (std::size_t n = z.size() - 80; n <= z.size(); ++n) {
      const Bytes alone(z.begin(), z.begin() + std::ptrdiff_t(n));
      Bytes within = alone;
      within.insert(within.end(), 64, 0xFF);
      for (const std::string& path : inflatePaths()) {
        const std::string got = result(path, ByteView(within.data(), n)), want = result(path, alone);
        ASSERT_TRUE(got == want) << path << " cut at " << n << ": " << got.size() << " bytes against " << want.size();
      }
    }
  }
}

// Where a cut or damaged stream fails, and what it yields, must not depend on
// which loop happened to be decoding there; the hint moves that boundary.
TEST(InflateMainLoop, CutStreamsEndAlikeWhateverTheHint) {
  std::vector<Bytes> streams = {everyCodeLength(1, 600, 13).stream,
                                zlibDeflate(sampleText(30'000, 6), 6, Z_DEFAULT_STRATEGY, true),
                                zlibDeflate(sampleBinary(30'000, 7), 1, Z_FIXED, true)};
  for (const Bytes& full : streams) {
    for (std::size_t n = 1; n < full.size(); n += (n < 24 || n + 24 > full.size()) ? 1 : 101) {
      Bytes cut(full.begin(), full.begin() + std::ptrdiff_t(n));
      const std::string plain = outcome(cut, 0);
      for (std::int64_t hint : {std::int64_t(1000), std::int64_t(20'000), std::int64_t(100'000)})
        ASSERT_EQ(outcome(cut, hint), plain) << n << " " << hint;
      cut[n / 2] ^= 0x10;
      const std::string damaged = outcome(cut, 0);
      for (std::int64_t hint : {std::int64_t(1000), std::int64_t(20'000), std::int64_t(100'000)})
        ASSERT_EQ(outcome(cut, hint), damaged) << n << " " << hint << " damaged";
    }
  }
}

// A distance read from the main table takes up to 21 bits, one read through
// a subtable up to 28, and the main loop tops its buffer up by which it is.
// Here literals take 11 bits (the main table's whole index) or 12, lengths
// 11 and up to five extra bits, and far distances 8 and twelve or thirteen
// extra: two literals, a length and a distance use up to 59 bits, and a
// 12-bit literal after them needs a buffer topped up before the distance.
TEST(InflateMainLoop, FarDistancesAtEveryBufferLevel) {
  using namespace qm::codecs::deflate_format;
  // Complete codes, as zlib checks them: the few short codes are never used.
  std::vector<int> lit(286, 0), dist(30, 0);
  for (int s = 0; s < 4; ++s) lit[std::size_t(s)] = s + 1;
  for (int s = 100; s <= 168; ++s) lit[std::size_t(s)] = 11;
  for (int s = 169; s <= 227; ++s) lit[std::size_t(s)] = 12;
  lit[256] = 12;
  for (int s = 257; s <= 285; ++s) lit[std::size_t(s)] = 11;
  for (int s = 0; s < 6; ++s) dist[std::size_t(s)] = s + 1;
  for (int s = 26; s <= 29; ++s) dist[std::size_t(s)] = 8;
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    BitWriter w;
    const DynamicCodes c = writeDynamicHeader(w, true, lit, dist);
    Bytes out;
    const auto literal = [&](int first, int count) {
      const int b = first + int(rng() % std::uint32_t(count));
      w.code(c.litCodes[std::size_t(b)], lit[std::size_t(b)]);
      out.push_back(std::uint8_t(b));
    };
    while (out.size() < 32'768) literal(100, 69);
    for (int unit = 0; unit < 3'000; ++unit) {
      for (int k = int(rng() % 3); k > 0; --k) literal(100, 69);
      const int li = int(rng() % 28);  // symbols 257..284, with 0 to 5 extra bits
      const std::size_t length =
          std::min<std::size_t>(kLengthBase[li] + rng() % (1u << kLengthExtra[li]), 258);
      const int di = 26 + int(rng() % 4);
      const std::uint32_t distExtra = rng() % (1u << kDistExtra[di]);
      const std::size_t distance = kDistBase[di] + distExtra;
      w.code(c.litCodes[std::size_t(257 + li)], 11).bits(std::uint32_t(length - kLengthBase[li]), kLengthExtra[li]);
      w.code(c.distCodes[std::size_t(di)], 8).bits(distExtra, kDistExtra[di]);
      for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
      if (rng() % 2) literal(169, 59);
    }
    w.code(c.litCodes[256], 12);
    const Bytes stream = w.finish();
    ASSERT_EQ(zlibInflate(stream, true), out) << "the test's own stream is wrong";
    for (const std::string& path : inflatePaths())
      EXPECT_EQ(partAt(inflateOn(path, stream, false), out), "") << path << " seed " << seed;
  }
}

// Every way of running the main loop decodes what the scalar one does: the
// same bytes, the same stop at a limit, the same error for a cut or damaged
// stream.
TEST(InflatePaths, EveryPathDecodesAsTheScalarOne) {
  const std::vector<std::string> paths = inflatePaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "scalar");
#if defined(__x86_64__) && !defined(_WIN32)
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "bmi2") != paths.end(), bool(__builtin_cpu_supports("bmi2")));
#endif
  const Bytes repeats = repeatsOfEveryShortPeriod();
  std::vector<Bytes> streams = {everyCodeLength(16, 1500, 11).stream, everyCodeLength(2, 300, 12).stream};
  for (const Bytes& in : {repeats, sampleText(100'000, 8), sampleBinary(80'000, 9)})
    for (int level : {1, 6, 9})
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_RLE, Z_FIXED})
        streams.push_back(zlibDeflate(in, level, strategy, true));
  std::mt19937 rng(17);
  const std::size_t whole = streams.size();
  for (std::size_t i = 0; i < whole; ++i) {
    const Bytes full = streams[i];  // a copy: the list grows below
    streams.emplace_back(full.begin(), full.begin() + std::ptrdiff_t(full.size() * 2 / 3));
    for (int trial = 0; trial < 8; ++trial) {
      Bytes bad = full;
      bad[rng() % bad.size()] ^= std::uint8_t(1u << (rng() % 8));
      streams.push_back(bad);
    }
  }
  // Outcomes are long: compared whole, reported by where they part.
  const auto differ = [](const std::string& got, const std::string& want) -> std::string {
    if (got == want) return "";
    const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
           std::to_string(at) + (got.rfind("error: ", 0) == 0 ? ", " + got : "");
  };
  ASSERT_EQ(differ(outcomeOn("scalar", streams[2]), std::string(repeats.begin(), repeats.end())), "");
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::string want = outcomeOn("scalar", streams[i]);
    ASSERT_EQ(differ(outcome(streams[i], 0), want), "") << i;
    const std::int64_t limit = std::int64_t(want.size()) / 3;
    const std::string wantLimited = outcomeOn("scalar", streams[i], limit);
    for (const std::string& path : paths) {
      ASSERT_EQ(differ(outcomeOn(path, streams[i]), want), "") << path << " " << i;
      ASSERT_EQ(differ(outcomeOn(path, streams[i], limit), wantLimited), "") << path << " " << i;
    }
  }
  EXPECT_THROW(inflateOn("no such path", streams[0], false), ValueError);
}

// ---- Valid streams built by hand ---------------------------------------------

TEST(InflateEdges, EmptyResults) {
  EXPECT_EQ(inflate(Bytes{1, 0, 0, 255, 255}, false), Bytes{});
  EXPECT_EQ(inflate(Bytes{0x03, 0x00}, false), Bytes{});  // final fixed block, end code only
  EXPECT_EQ(zlibInflate(Bytes{0x03, 0x00}, true), Bytes{});
}

TEST(InflateEdges, ZlibHeaderIsSkippedUnreadAndTrailingBytesIgnored) {
  const Bytes in = sampleText(5000);
  Bytes z = zlibDeflate(in, 6);
  z[0] = 0xFF;  // not a valid zlib header: skipped anyway
  z[1] = 0xFF;
  z[z.size() - 1] ^= 0x55;  // broken Adler-32: never read
  z.insert(z.end(), {'t', 'r', 'a', 'i', 'l'});
  EXPECT_EQ(inflate(z, true), in);
}

TEST(InflateEdges, StoredBlockNlenIsNotCompared) {
  const Bytes stream = {1, 3, 0, 0x12, 0x34, 'a', 'b', 'c'};
  EXPECT_EQ(inflate(stream, false), qm::base::toBytes("abc"));
  EXPECT_FALSE(zlibInflate(stream, true)) << "zlib checks NLEN; we deliberately do not";
}

TEST(InflateEdges, DistanceOneRepeatsTheLastByte) {
  BitWriter w;
  w.bits(1, 1).bits(1, 2).fixedLiteral('z');
  w.fixedLiteral(285).code(0, 5);  // length 258, distance code 0 = distance 1
  w.fixedLiteral(256);
  const Bytes stream = w.finish();
  EXPECT_EQ(inflate(stream, false), Bytes(259, 'z'));
  EXPECT_EQ(zlibInflate(stream, true), Bytes(259, 'z'));
}

TEST(InflateEdges, DistanceMayReachExactlyTheFirstByte) {
  auto stream = [](int distanceExtra) {
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    for (char c : std::string("abcdef")) w.fixedLiteral(c);
    // length 4 (symbol 258), distance code 4 covers 5..6 with one extra bit
    w.fixedLiteral(258).code(4, 5).bits(std::uint32_t(distanceExtra), 1);
    w.fixedLiteral(256);
    return w.finish();
  };
  EXPECT_EQ(inflate(stream(1), false), qm::base::toBytes("abcdefabcd"));  // distance 6 = produced
  EXPECT_EQ(zlibInflate(stream(1), true), qm::base::toBytes("abcdefabcd"));

  BitWriter w;  // distance 7 with 6 bytes produced
  w.bits(1, 1).bits(1, 2);
  for (char c : std::string("abcdef")) w.fixedLiteral(c);
  w.fixedLiteral(258).code(5, 5).bits(0, 1).fixedLiteral(256);
  EXPECT_EQ(inflateError(w.finish()), "distance too far");
  EXPECT_FALSE(zlibInflate(w.finish(), true));
}

TEST(InflateEdges, IncompleteCodeDecodesWhileOnlyAssignedCodesOccur) {
  std::vector<int> lit(257, 0);
  lit['a'] = 1;  // code 0
  lit[256] = 2;  // code 10; 11 stays unassigned
  BitWriter w;
  auto c = writeDynamicHeader(w, true, lit, {1});
  w.code(c.litCodes['a'], 1).code(c.litCodes['a'], 1).code(c.litCodes[256], 2);
  EXPECT_EQ(inflate(w.finish(), false), qm::base::toBytes("aa"));
  EXPECT_FALSE(zlibInflate(w.finish(), true)) << "zlib refuses incomplete codes";

  BitWriter bad;
  writeDynamicHeader(bad, true, lit, {1});
  bad.code(0b11, 2);  // the unassigned code
  EXPECT_EQ(inflateError(bad.finish()), "bad huffman code");
}

TEST(InflateEdges, LongCodesTakeTheSlowPath) {
  // Lengths 1, 2, ..., 14, 15, 15: a complete code whose tail is longer than
  // the 10-bit lookup.
  std::vector<int> lit(257, 0);
  const std::string syms = "abcdefghijklmno";
  for (std::size_t i = 0; i < syms.size(); ++i) lit[std::uint8_t(syms[i])] = int(i) + 1;
  lit[256] = 15;
  BitWriter w;
  auto c = writeDynamicHeader(w, true, lit, {1});
  std::string text = "onmlkjihgfedcbaoa";
  for (char ch : text) w.code(c.litCodes[std::uint8_t(ch)], lit[std::uint8_t(ch)]);
  w.code(c.litCodes[256], 15);
  EXPECT_EQ(inflate(w.finish(), false), qm::base::toBytes(text));
  EXPECT_EQ(zlibInflate(w.finish(), true), qm::base::toBytes(text));
}

TEST(InflateEdges, MissingBytesReadAsZerosUpToSeventeenPastTheEnd) {
  // A final fixed block cut before its end code: the seven zero bits past the
  // end are the end code, so the stream still decodes (zlib wants the bytes).
  BitWriter w;
  w.bits(1, 1).bits(1, 2);
  for (char c : std::string("hello")) w.fixedLiteral(c);
  const Bytes cut = w.finish();
  EXPECT_EQ(inflate(cut, false), qm::base::toBytes("hello"));
  EXPECT_FALSE(zlibInflate(cut, true));

  // Here zero bits are the literal 'a': the decoder produces literals from the
  // zeros until a refill needs the 18th byte past the end.
  std::vector<int> lit(257, 0);
  lit['a'] = 1;
  lit[256] = 1;
  BitWriter z;
  auto c = writeDynamicHeader(z, true, lit, {1});
  z.code(c.litCodes['a'], 1);
  EXPECT_EQ(inflateError(z.finish()), "truncated deflate stream");
  // The same stream with its end code as the very last bit decodes.
  BitWriter e;
  writeDynamicHeader(e, true, lit, {1});
  e.code(c.litCodes['a'], 1).code(c.litCodes[256], 1);
  EXPECT_EQ(inflate(e.finish(), false), qm::base::toBytes("a"));
}

TEST(InflateEdges, EveryCutOfARealStreamEndsCleanly) {
  const Bytes in = sampleText(3000, 5);
  for (int level : {0, 1, 9}) {
    const Bytes z = zlibDeflate(in, level, Z_DEFAULT_STRATEGY, true);
    for (std::size_t n = 1; n < z.size(); n += (n < 64 ? 1 : 7)) {
      const Bytes cut(z.begin(), z.begin() + std::ptrdiff_t(n));
      try {
        inflate(cut, false);
      } catch (const ValueError&) {
      }
    }
  }
}

// ---- Malformed streams: one message each, zlib refuses them too --------------

TEST(InflateErrors, HandBuiltStreamsGiveTheirMessage) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"block type 3", BitWriter().bits(1, 1).bits(3, 2).finish(), "bad block type"});
  cases.push_back({"stored header cut", Bytes{0x01, 0x05, 0x00}, "truncated stored block"});
  cases.push_back({"stored data cut", Bytes{0x01, 10, 0, 245, 255, 'a', 'b'}, "truncated stored block"});
  {
    BitWriter w;  // code-length code with three 1-bit codes
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4);
    w.bits(1, 3).bits(1, 3).bits(1, 3).bits(0, 3);
    cases.push_back({"oversubscribed code-length code", w.finish(), "bad code lengths"});
  }
  {
    BitWriter w;  // code-length code: 0 -> "0", 18 -> "1"; 18 twice runs past 258 lengths
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4);
    w.bits(0, 3).bits(0, 3).bits(1, 3).bits(1, 3);
    w.code(1, 1).bits(127, 7).code(1, 1).bits(127, 7);
    cases.push_back({"code lengths overrun", w.finish(), "code lengths overrun"});
  }
  {
    BitWriter w;  // code-length code: 0 -> "0", 16 -> "1"; 16 comes first
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4);
    w.bits(1, 3).bits(0, 3).bits(0, 3).bits(1, 3);
    w.code(1, 1).bits(0, 2);
    cases.push_back({"repeat first", w.finish(), "repeat with no previous"});
  }
  {
    BitWriter w;  // fixed block, length code 257 then distance code 30
    w.bits(1, 1).bits(1, 2).fixedLiteral('a').fixedLiteral(257).code(30, 5).fixedLiteral(256);
    cases.push_back({"fixed distance 30", w.finish(), "bad huffman code"});
  }
  {
    BitWriter w;
    w.bits(1, 1).bits(1, 2).fixedLiteral(286);
    cases.push_back({"length symbol 286", w.finish(), "bad length symbol"});
  }
  {
    BitWriter w;  // 32 distance codes of 5 bits; distance symbol 30 used
    std::vector<int> lit(258, 0);
    lit['a'] = 2;
    lit[256] = 2;
    lit[257] = 2;
    auto c = writeDynamicHeader(w, true, lit, std::vector<int>(32, 5));
    w.code(c.litCodes['a'], 2).code(c.litCodes[257], 2).code(c.distCodes[30], 5);
    cases.push_back({"distance symbol 30", w.finish(), "bad distance symbol"});
  }
  {
    BitWriter w;
    w.bits(1, 1).bits(1, 2).fixedLiteral('a').fixedLiteral(257).code(1, 5).fixedLiteral(256);
    cases.push_back({"distance before the start", w.finish(), "distance too far"});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(inflateError(c.stream), c.message) << c.name;
    EXPECT_FALSE(zlibInflate(c.stream, true)) << c.name << ": zlib accepts it";
  }
  EXPECT_EQ(inflateError(Bytes{}), "empty deflate stream");
  EXPECT_EQ(inflateError(Bytes{0x78}, true), "truncated stored block");
}

TEST(InflateErrors, CorruptedStreamsNeverMisbehave) {
  // Flipped bits anywhere: either a clean ValueError or some output, never a
  // crash (the sanitizers watch the reads and writes).
  const Bytes in = sampleText(4000, 9);
  std::mt19937 rng(42);
  for (int level : {1, 6, 9}) {
    const Bytes z = zlibDeflate(in, level, Z_DEFAULT_STRATEGY, true);
    for (int trial = 0; trial < 300; ++trial) {
      Bytes bad = z;
      bad[rng() % bad.size()] ^= std::uint8_t(1u << (rng() % 8));
      try {
        inflate(bad, false, {}, 0, 1 << 20);
      } catch (const ValueError&) {
      }
    }
  }
}

// ---- Size hint, output limit, progress ----------------------------------------

TEST(InflateHint, AHugeHintOnATinyInputIsNotReserved) {
  const Bytes z = zlibDeflate(qm::base::toBytes("tiny"), 6);
  // 1 TiB: reserving it would fail under the sanitizer's allocator.
  EXPECT_EQ(inflate(z, true, {}, std::int64_t(1) << 40), qm::base::toBytes("tiny"));
  EXPECT_EQ(inflate(z, true, {}, -5), qm::base::toBytes("tiny"));
}

// The output is made valid a step at a time (256 KiB) within its reservation,
// which doubles when the hint falls short. Wherever those edges fall, inside
// a match, a run or a stored block, at the very end or one byte before it,
// with or without a limit there, every byte decodes as zlib decodes it.
TEST(InflateGrowth, EdgesOfEveryStepInsideMatchesRunsAndStoredBlocks) {
  constexpr std::int64_t step = std::int64_t(1) << 18;
  const std::vector<std::int64_t> sizes = {0,        1,        step - 1,       step,    step + 1,
                                           2 * step - 129, 2 * step, 2 * step + 1, 4 * step + 77};
  for (const std::int64_t size : sizes) {
    std::vector<Bytes> streams;
    std::vector<Bytes> outputs;
    for (int lead : {0, 1, 2, 16, 130, 257, 258 + 17, 517 + 200}) {
      BuiltStream s = matchesOfSize(size, lead);
      ASSERT_EQ(std::int64_t(s.output.size()), size);
      const auto byZlib = zlibInflate(s.stream, true);
      ASSERT_TRUE(byZlib) << "the test's own stream is wrong: " << size << " " << lead;
      ASSERT_EQ(partAt(*byZlib, s.output), "") << "the test's own stream is wrong: " << size << " " << lead;
      streams.push_back(std::move(s.stream));
      outputs.push_back(std::move(s.output));
    }
    // Stored blocks end every 65 535 bytes, so each step's edge falls inside one.
    const Bytes text = sampleText(std::size_t(size), 21);
    for (int level : {0, 1, 9}) {
      streams.push_back(zlibDeflate(text, level, Z_DEFAULT_STRATEGY, true));
      outputs.push_back(text);
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const Bytes& want = outputs[i];
      for (const std::int64_t hint : {std::int64_t(0), size - 1, size, size + 1, 3 * step})
        ASSERT_EQ(partAt(inflate(streams[i], false, {}, hint), want), "") << size << " " << i << " hint " << hint;
      for (const std::int64_t limit : {step - 1, step, step + 1}) {
        const Bytes got = inflate(streams[i], false, {}, limit, limit);
        ASSERT_EQ(std::int64_t(got.size()), std::min(limit + 1, size)) << size << " " << i << " limit " << limit;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << size << " " << i << " limit " << limit;
      }
      // A kept buffer holding more, or less, than the output: its bytes are
      // taken as they are and never show through.
      for (const std::size_t kept : {std::size_t(size / 2 + 7), std::size_t(size + step + 3)}) {
        Bytes out(kept, 0xEE);
        inflateInto(out, streams[i], false, {}, size);
        ASSERT_EQ(partAt(out, want), "") << size << " " << i << " kept " << kept;
      }
    }
  }
}

TEST(InflateLimit, StopsOneBytePastTheLimit) {
  const Bytes in = sampleText(200'000, 4);
  for (int level : {0, 1, 9}) {
    const Bytes z = zlibDeflate(in, level);
    for (std::int64_t limit : {std::int64_t(0), std::int64_t(1), std::int64_t(65535), std::int64_t(65536),
                               std::int64_t(123'457), std::int64_t(in.size() - 1)}) {
      const Bytes got = inflate(z, true, {}, 0, limit);
      ASSERT_EQ(got.size(), std::size_t(limit + 1)) << level << " " << limit;
      ASSERT_TRUE(std::equal(got.begin(), got.end(), in.begin())) << level << " " << limit;
    }
    EXPECT_EQ(inflate(z, true, {}, 0, std::int64_t(in.size())), in);
    EXPECT_EQ(inflate(z, true, {}, 1 << 30, std::int64_t(in.size()) + 10), in);
  }
}

TEST(InflateLimit, ABombStopsEarly) {
  // 64 MiB of zeros in a few kilobytes; the limit keeps the output small.
  Bytes z = zlibDeflate(Bytes(64 << 20, 0), 9);
  const Bytes got = inflate(z, true, {}, 0, 1000);
  EXPECT_EQ(got, Bytes(1001, 0));
}

TEST(InflateProgress, OncePerBlockNeverAfterTheFinalOne) {
  const Bytes in = sampleRandom(200'000);
  const Bytes z = zlibDeflate(in, 0);  // stored blocks of at most 65535 bytes: 4 blocks
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  EXPECT_EQ(inflate(z, true, [&](std::int64_t d, std::int64_t t) { calls.emplace_back(d, t); }), in);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].first, 2);  // the skipped header counts
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, std::int64_t(z.size()));
    EXPECT_LE(calls[i].first, calls[i].second);
    if (i) {
      EXPECT_GT(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls[1].first, 2 + 5 + 65535);

  EXPECT_THROW(inflate(z, true, [](std::int64_t, std::int64_t) { throw ValueError("stop"); }), ValueError);
}
