// The compressor: exact bytes where they are fixed, every level readable by
// the system's zlib, the match rules seen through a plain tracing decoder, and
// the Huffman construction checked for valid, complete codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "codecs/deflate.h"
#include "codecs/png.h"
#include "support/streams.h"
#include "support/trace.h"

using namespace qm::codecs;
using namespace qm::testing;

namespace {

Bytes repeatByte(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

// Kraft sum of a code in units of 2^-15; 32768 means complete.
long kraft(const std::vector<int>& lengths) {
  long sum = 0;
  for (int l : lengths)
    if (l) sum += 1L << (15 - l);
  return sum;
}

}  // namespace

// ---- Bytes fixed exactly -------------------------------------------------------

TEST(DeflateExact, EmptyInput) {
  for (int level = 1; level <= 9; ++level) {
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    EXPECT_EQ(deflateData({}, level, [&](std::int64_t d, std::int64_t t) { calls.emplace_back(d, t); }),
              (Bytes{0x03, 0x00}))
        << level;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(std::int64_t(0), std::int64_t(0)));
  }
  int calls0 = 0;
  EXPECT_EQ(deflateData({}, 0, [&](std::int64_t, std::int64_t) { ++calls0; }), (Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(calls0, 0) << "level 0 reports nothing";
  EXPECT_EQ(zlibCompress({}, 6), (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(DeflateExact, LevelsAreClampedInTheHeaderToo) {
  const Bytes in = sampleText(5000);
  EXPECT_EQ(zlibCompress(in, -3), zlibCompress(in, 0));
  EXPECT_EQ(zlibCompress(in, 12), zlibCompress(in, 9));
  EXPECT_EQ(deflateData(in, -3), deflateData(in, 0));
  EXPECT_EQ(deflateData(in, 12), deflateData(in, 9));
  const std::pair<int, std::uint8_t> flags[] = {{0, 0x01}, {1, 0x01}, {2, 0x5E}, {5, 0x5E},
                                                {6, 0x9C}, {7, 0xDA}, {9, 0xDA}};
  for (auto [level, flag] : flags) {
    const Bytes z = zlibCompress(in, level);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], flag) << level;
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
  }
}

TEST(DeflateExact, Adler32) {
  EXPECT_EQ(adler32(qm::base::asBytes("abc")), 0x024D0127u);
  EXPECT_EQ(adler32({}), 1u);
  // Long inputs exercise the periodic reduction; zlib is the reference.
  for (std::size_t n : {5551u, 5552u, 5553u, 100'000u}) {
    const Bytes b = repeatByte(n, 0xFF);
    EXPECT_EQ(adler32(b), ::adler32(1, b.data(), uInt(b.size()))) << n;
  }
  const Bytes r = sampleRandom(77'777);
  EXPECT_EQ(adler32(r), ::adler32(1, r.data(), uInt(r.size())));
}

// The vector path takes 32 bytes a step and reduces every 5536 bytes: lengths
// around both, from every alignment, and runs of 0xFF (the largest lane
// sums) long enough to cross many reductions, on every path this processor has.
TEST(DeflateExact, EveryAdler32PathMatchesZlib) {
  const std::vector<std::string> paths = adler32Paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "scalar");
  const Bytes r = sampleRandom(40'000, 9);
  std::vector<std::size_t> lengths = {5535, 5536, 5537, 5568, 11071, 11072, 11073, 39'000};
  for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (const std::string& path : paths) {
    for (std::size_t start = 0; start < 32; ++start)
      for (const std::size_t n : lengths) {
        const qm::base::ByteView v(r.data() + start, n);
        ASSERT_EQ(adler32On(path, v), ::adler32(1, v.data(), uInt(n))) << path << " " << start << " " << n;
      }
    for (const std::uint8_t b : {0x00, 0xFF}) {
      const Bytes same = repeatByte(300'001, b);
      EXPECT_EQ(adler32On(path, same), ::adler32(1, same.data(), uInt(same.size()))) << path << " " << int(b);
    }
  }
  EXPECT_THROW(adler32On("no such path", r), qm::base::ValueError);
}

TEST(DeflateExact, StoredBlocksAtLevelZero) {
  // 65 536 bytes: a block of 65 535 with BFINAL clear, then a final one of 1.
  const Bytes in = sampleRandom(65536);
  const Bytes out = deflateData(in, 0);
  ASSERT_EQ(out.size(), 65536u + 10);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0x00, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(Bytes(out.begin() + 65540, out.begin() + 65545), (Bytes{0x01, 0x01, 0x00, 0xFE, 0xFF}));
  EXPECT_EQ(inflate(out, false), in);
}

// Pins the exact output for fixed inputs. The bytes were checked against the
// rules by the tests below; a change here means the compressor's decisions
// changed, which speed work must never do.
TEST(DeflateExact, OutputIsStableAcrossChanges) {
  Bytes in = sampleText(150'000, 21);
  const Bytes bin = sampleBinary(80'000, 22);
  in.insert(in.end(), bin.begin(), bin.end());
  struct Golden {
    int level;
    std::size_t size;
    std::uint32_t crc;
  };
  const Golden golden[] = {
#include "support/deflate_golden.inc"
  };
  for (const auto& g : golden) {
    const Bytes out = deflateData(in, g.level);
    EXPECT_EQ(out.size(), g.size) << "level " << g.level;
    EXPECT_EQ(crc32(out), g.crc) << "level " << g.level;
  }
}

// ---- The system's zlib reads every level ----------------------------------------

TEST(DeflateReadable, EveryLevelInflatesWithZlib) {
  const std::vector<Bytes> inputs = {Bytes{},
                                     Bytes{'x'},
                                     Bytes{'a', 'b'},
                                     repeatByte(100'000, 'a'),
                                     sampleText(200'000),
                                     sampleBinary(150'000),
                                     sampleRandom(70'000),
                                     sampleText(65535, 3),
                                     sampleText(65536, 3),
                                     sampleText(65537, 3)};
  for (const auto& in : inputs)
    for (int level = 0; level <= 9; ++level) {
      const Bytes raw = deflateData(in, level);
      ASSERT_EQ(zlibInflate(raw, true), in) << "size " << in.size() << " level " << level;
      ASSERT_EQ(inflate(raw, false), in);
      // zlib checks the header and the Adler-32 of the wrapped form.
      ASSERT_EQ(zlibInflate(zlibCompress(in, level), false), in) << "size " << in.size() << " level " << level;
    }
}

// Short inputs over two letters, each alone in a buffer of exactly its size,
// so that the sanitizers see any read past its end: the search reads words
// of 4 and 8 bytes, and where a short input starts with a run their bounds
// are easiest to get wrong. Every input of up to ten bytes; from eleven to
// sixteen, every one that opens with a run of eight, so that a candidate has
// a whole word of the run behind it. (All 131 070 inputs of up to sixteen
// bytes take ten minutes under the sanitizers.)
TEST(DeflateReadable, ShortInputsAtEveryLevelReadOnlyTheirOwnBytes) {
  std::vector<std::string> inputs;
  for (std::size_t n = 1; n <= 16; ++n) {
    const std::size_t free = n <= 10 ? n : n - 8;
    for (std::uint32_t bits = 0; bits < (1u << free); ++bits) {
      std::string in(n - free, 'a');
      for (std::size_t k = 0; k < free; ++k) in += (bits >> k) & 1 ? 'b' : 'a';
      inputs.push_back(in);
    }
  }
  ASSERT_EQ(inputs.size(), 2046u + 504u);
  for (const std::string& in : inputs) {
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[in.size()]);
    std::copy(in.begin(), in.end(), buffer.get());
    const qm::base::ByteView view(buffer.get(), in.size());
    for (int level = 0; level <= 9; ++level) {
      const auto back = zlibInflate(deflateData(view, level), true);
      ASSERT_TRUE(back && std::equal(back->begin(), back->end(), view.begin(), view.end()))
          << "\"" << in << "\" at level " << level;
    }
  }
}

// Appending writes the same stream after what the output holds, leaving those
// bytes alone, whether the output must grow on the way or has room already.
TEST(DeflateAppend, SameStreamAfterTheBytesAlreadyThere) {
  // Two blocks: text, then noise that goes out stored.
  Bytes in = sampleText(70'000, 5);
  const Bytes noise = sampleRandom(5'000, 6);
  in.insert(in.end(), noise.begin(), noise.end());
  for (int level = 0; level <= 9; ++level) {
    const Bytes stream = deflateData(in, level);
    for (const std::size_t prefixSize : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(100'000)})
      for (const bool roomy : {false, true}) {
        const Bytes prefix = sampleBinary(prefixSize, 9);
        Bytes out = prefix;
        if (roomy)
          out.reserve(prefixSize + in.size());
        else
          out.shrink_to_fit();
        deflateAppend(out, in, level);
        Bytes want = prefix;
        want.insert(want.end(), stream.begin(), stream.end());
        ASSERT_EQ(out, want) << "prefix " << prefixSize << (roomy ? " with room" : "") << " level " << level;
      }
  }
}

TEST(DeflateReadable, MultiMegabyte) {
  Bytes in = sampleText(2'500'000, 31);
  const Bytes bin = sampleBinary(1'000'000, 32);
  in.insert(in.end(), bin.begin(), bin.end());
  for (int level : {1, 6, 9}) ASSERT_EQ(zlibInflate(deflateData(in, level), true), in) << level;
}

TEST(DeflateReadable, SkewedFrequenciesNeedTheLengthLimit) {
  // Symbol counts along the Fibonacci series make the unlimited tree deeper
  // than 15 levels; the repaired code must still be one zlib accepts.
  Bytes in;
  long a = 1, b = 1;
  for (int s = 0; s < 24; ++s) {
    for (long k = 0; k < a && in.size() < 60'000; ++k) in.push_back(std::uint8_t(s * 7 + 1));
    const long c = a + b;
    a = b;
    b = c;
  }
  std::mt19937 rng(5);
  std::shuffle(in.begin(), in.end(), rng);  // few matches: literals dominate
  for (int level : {1, 6, 9}) {
    const Bytes raw = deflateData(in, level);
    ASSERT_EQ(zlibInflate(raw, true), in) << level;
    const Trace t = traceDeflate(raw);
    EXPECT_EQ(t.blocks[0].type, 2) << "a dynamic block is cheapest here";
  }
}

// ---- Match rules, seen through the tracing decoder -------------------------------

TEST(DeflateMatches, LongRunIsOneLiteralThenDistanceOneMatches) {
  const Bytes in = repeatByte(1 + 258 * 40, 'r');
  for (int level = 1; level <= 9; ++level) {
    const Trace t = traceDeflate(deflateData(in, level));
    ASSERT_EQ(t.output, in);
    ASSERT_EQ(t.blocks.size(), 1u);
    const auto& s = t.blocks[0].symbols;
    ASSERT_EQ(s.size(), 41u) << level;
    EXPECT_EQ(s[0].literal, 'r');
    for (std::size_t k = 1; k < s.size(); ++k) {
      EXPECT_EQ(s[k].length, 258) << level;
      EXPECT_EQ(s[k].distance, 1);
    }
  }
}

TEST(DeflateMatches, ThreeByteMatchesOnlyWithin4096FourByteWithinTheWindow) {
  // Unique filler (no repeated 3-byte strings) around one repeated string.
  auto filler = [](std::size_t n, std::uint32_t seed) {
    Bytes b;
    std::uint32_t x = seed;
    while (b.size() < n) {
      x = x * 1103515245u + 12345u;
      b.push_back(std::uint8_t(0x80 | ((x >> 16) & 0x7F)));
    }
    return b;
  };
  auto build = [&](const std::string& word, std::size_t gap) {
    Bytes in = qm::base::toBytes(word);
    const Bytes f = filler(gap - word.size(), 99);
    in.insert(in.end(), f.begin(), f.end());
    const Bytes w = qm::base::toBytes(word);
    in.insert(in.end(), w.begin(), w.end());
    return in;
  };
  auto matchesAt = [](const Bytes& in, int level) {
    std::vector<TraceSymbol> found;
    for (const auto& b : traceDeflate(deflateData(in, level)).blocks)
      for (const auto& s : b.symbols)
        if (s.literal < 0) found.push_back(s);
    return found;
  };
  struct Case {
    std::string word;
    std::size_t distance;
    bool matched;
  };
  const Case cases[] = {{"abc", 4096, true},   {"abc", 4097, false},   {"abcd", 4097, true},
                        {"abcd", 32768, true}, {"abcd", 32769, false}};
  for (const auto& c : cases)
    for (int level : {1, 6, 9}) {
      const Bytes in = build(c.word, c.distance);
      const auto m = matchesAt(in, level);
      bool hit = false;
      for (const auto& s : m)
        if (s.distance == int(c.distance) && s.length == int(c.word.size())) hit = true;
      EXPECT_EQ(hit, c.matched) << c.word << " at " << c.distance << " level " << level;
    }
}

TEST(DeflateMatches, LazyMatchingPrefersALongerMatchOneByteLater) {
  // "bcdefg" occurs, then "abcd" occurs; at the end "abcdefg": position of 'a'
  // finds "abcd" (4), the next position finds "bcdefg" (6), so a lazy level
  // writes 'a' as a literal and takes the longer match.
  const Bytes in = qm::base::toBytes("XbcdefgYYabcdZZZZabcdefg");
  auto symbols = [&](int level) { return traceDeflate(deflateData(in, level)).blocks[0].symbols; };
  const auto lazy = symbols(6);
  ASSERT_GE(lazy.size(), 2u);
  EXPECT_EQ(lazy[lazy.size() - 2].literal, 'a');
  EXPECT_EQ(lazy.back().length, 6);
  EXPECT_EQ(lazy.back().distance, 17);
  const auto greedy = symbols(1);
  EXPECT_EQ(greedy[greedy.size() - 2].length, 4);
  EXPECT_EQ(greedy[greedy.size() - 2].distance, 8);
}

// Level 1 ends its walk at the first candidate matching 8 bytes (its nice
// length) and otherwise keeps the nearest of the longest. Its search measures
// candidates a word at a time, so the lengths sit around 8 and the matches
// that decide lie one and two candidates back.
TEST(DeflateMatches, LevelOneEndsItsWalkAtEightBytesElseKeepsTheNearestLongest) {
  struct Case {
    const char* older;
    const char* newer;
    const char* last;
    int length;
    bool newerWins;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGH", "ABCDEFGHIJKLMNOPQRST", 8, true},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJ", "ABCDEFGHIJKLMNOPQRST", 10, true},
      {"ABCDEFGHIJKL", "ABCDEFG", "ABCDEFGHIJKLMNOP", 12, false},
      {"ABCDEFGHI", "ABCDEFG", "ABCDEFGHIJKLMNOP", 9, false},
      {"ABCDEFGH", "ABCDEFG", "ABCDEFGHIJKLMNOP", 8, false},
      {"ABCDEF", "ABCDEF", "ABCDEFGHIJKLMNOP", 6, true},
      {"ABCD", "ABC", "ABCDEFGHIJKLMNOP", 4, false},
      // The match runs to the input's end: 9 bytes are left after the search
      // position, one more than a word.
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGXY", "ABCDEFGHI", 9, false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.older) + "#" + c.newer + "%" + c.last;
    const auto newerAt = int(std::string(c.older).size() + 1);
    const auto lastAt = int(text.size() - std::string(c.last).size());
    const auto blocks = traceDeflate(deflateData(qm::base::toBytes(text), 1)).blocks;
    ASSERT_EQ(blocks.size(), 1u);
    int at = 0;
    TraceSymbol found;
    for (const auto& s : blocks[0].symbols) {
      if (at == lastAt) found = s;
      at += s.literal >= 0 ? 1 : s.length;
    }
    EXPECT_EQ(found.length, c.length) << text;
    EXPECT_EQ(found.distance, c.newerWins ? lastAt - newerAt : lastAt) << text;
  }
}

namespace {

// The match rules as plainly as they can be written: one hash chain of
// positions, walked newest first for at most the level's budget within the
// window, and the lazy step. The compressor's search is built for speed and
// must make exactly these choices.
std::vector<TraceSymbol> plainParse(const Bytes& in, int level) {
  struct Row {
    int maxChain, niceLength;
    bool lazy;
  };
  const Row rows[10] = {{0, 0, false},   {4, 8, false},   {8, 16, false},   {16, 32, false},   {32, 32, true},
                        {64, 64, true},  {128, 128, true}, {256, 258, true}, {1024, 258, true}, {4096, 258, true}};
  const Row row = rows[level];
  const auto n = std::int64_t(in.size());
  std::vector<std::int64_t> head(32768, -1), prev(32768, -1);
  const auto hashAt = [&](std::int64_t p) {
    const std::uint32_t v = std::uint32_t(in[std::size_t(p)]) << 16 | std::uint32_t(in[std::size_t(p + 1)]) << 8 |
                            in[std::size_t(p + 2)];
    return (v * 0x9E3779B1u) >> 17;
  };
  const auto insert = [&](std::int64_t p) {
    const std::uint32_t h = hashAt(p);
    prev[std::size_t(p & 0x7FFF)] = head[h];
    head[h] = p;
  };
  const auto find = [&](std::int64_t i) -> std::pair<int, int> {
    if (n - i < 3) return {0, 0};
    const std::int64_t limit = std::min<std::int64_t>(258, n - i);
    int best = 0, distance = 0, budget = row.maxChain;
    for (std::int64_t c = head[hashAt(i)]; c != -1 && i - c <= 32768 && budget > 0;
         c = prev[std::size_t(c & 0x7FFF)]) {
      --budget;
      int count = 0;
      while (count < limit && in[std::size_t(c + count)] == in[std::size_t(i + count)]) ++count;
      if (count > best) {
        best = count;
        distance = int(i - c);
        if (best >= row.niceLength || best >= limit) break;
      }
    }
    insert(i);
    if (best < 3 || (best == 3 && distance > 4096)) return {0, 0};
    return {best, distance};
  };
  std::vector<TraceSymbol> out;
  const auto literal = [&](std::int64_t p) { out.push_back({in[std::size_t(p)], 0, 0}); };
  const auto match = [&](int length, int distance) { out.push_back({-1, length, distance}); };
  const auto insertFrom = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t p = from; p <= to && n - p >= 3; ++p) insert(p);
  };
  std::int64_t i = 0;
  int pending = 0, pendingDistance = 0;
  while (i < n) {
    const auto [len, dist] = find(i);
    if (pending == 0) {
      if (len == 0) {
        literal(i);
        i += 1;
      } else if (!row.lazy || len >= row.niceLength) {
        match(len, dist);
        insertFrom(i + 1, i + len - 1);
        i += len;
      } else {
        pending = len;
        pendingDistance = dist;
        i += 1;
      }
    } else if (len <= pending) {
      match(pending, pendingDistance);
      insertFrom(i + 1, i + pending - 2);
      i = i - 1 + pending;
      pending = 0;
    } else {
      literal(i - 1);
      pending = len;
      pendingDistance = dist;
      i += 1;
    }
  }
  if (pending != 0) match(pending, pendingDistance);
  return out;
}

}  // namespace

TEST(DeflateMatches, SearchChoosesWhatThePlainChainWalkChooses) {
  std::mt19937 rng(9);
  // Spreadsheet-like rows: long chains of near-equal candidates, long matches.
  std::string rows;
  for (int r = 0; rows.size() < 60'000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"" +
            std::to_string(rng() % 7) + "\"><v>" + std::to_string(rng() % 100000) + "</v></c></row>";
  // Two letters: every chain is full, so budgets and the window's edge decide.
  Bytes twoLetters(14'000);
  for (auto& b : twoLetters) b = "ab"[rng() % 2];
  // Runs of one byte broken by short noise: positions inside runs share one
  // hash and are inserted in bulk.
  Bytes runs;
  while (runs.size() < 40'000) {
    runs.insert(runs.end(), 3 + rng() % 300, std::uint8_t('0' + rng() % 3));
    for (int k = int(rng() % 4); k > 0; --k) runs.push_back(std::uint8_t(rng()));
  }
  // One block repeated just inside and just outside the window.
  Bytes edge = sampleRandom(1000, 11);
  const Bytes filler = sampleText(32768 - 1000, 12);
  edge.insert(edge.end(), filler.begin(), filler.end());
  const Bytes again(edge.begin(), edge.begin() + 1000);
  edge.insert(edge.end(), again.begin(), again.end());
  edge.push_back('x');
  edge.insert(edge.end(), again.begin(), again.end());
  // Filtered image rows: runs of zeros of many lengths, and rows that often
  // repeat the one above with a few bytes changed.
  Bytes image;
  for (Bytes row; image.size() < 40'000;) {
    if (row.empty() || rng() % 3 == 0) {
      row.assign(1, std::uint8_t(rng() % 5));
      while (row.size() < 200) {
        row.insert(row.end(), rng() % 60, 0);
        row.push_back(std::uint8_t("\x01\x02\xFF"[rng() % 3]));
      }
      row.resize(200);
    } else {
      for (int k = int(rng() % 3); k > 0; --k) row[rng() % row.size()] = std::uint8_t(rng() % 3);
    }
    image.insert(image.end(), row.begin(), row.end());
  }
  // Runs of one byte of every length up to 200 in shuffled order, each
  // followed by two of a few bytes, so a search inside a run meets older runs
  // shorter than, as long as and longer than its own; after a long run whose
  // start lies past the window's edge by less than the longest budget.
  Bytes lengths(8'000, 'z');
  lengths.push_back('a');
  const Bytes gap = sampleText(29'000, 14);
  lengths.insert(lengths.end(), gap.begin(), gap.end());
  std::vector<int> order(200);
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), rng);
  for (const int k : order) {
    lengths.insert(lengths.end(), std::size_t(k), 'z');
    lengths.push_back(std::uint8_t('a' + k % 4));
    lengths.push_back(std::uint8_t('a' + k % 3));
  }
  const std::pair<const char*, Bytes> inputs[] = {{"rows", qm::base::toBytes(rows)},
                                                  {"text", sampleText(60'000, 13)},
                                                  {"two letters", twoLetters},
                                                  {"runs", runs},
                                                  {"window edge", edge},
                                                  {"image rows", image},
                                                  {"run lengths", lengths}};
  for (const auto& [name, in] : inputs)
    for (int level = 1; level <= 9; ++level) {
      std::vector<TraceSymbol> got;
      for (const auto& block : traceDeflate(deflateData(in, level)).blocks) {
        ASSERT_NE(block.type, 0) << name << " level " << level << ": a stored block hides its symbols";
        got.insert(got.end(), block.symbols.begin(), block.symbols.end());
      }
      const auto want = plainParse(in, level);
      ASSERT_EQ(got.size(), want.size()) << name << " level " << level;
      for (std::size_t k = 0; k < want.size(); ++k)
        ASSERT_TRUE(got[k].literal == want[k].literal && got[k].length == want[k].length &&
                    got[k].distance == want[k].distance)
            << name << " level " << level << " symbol " << k;
    }
}

// Input handed over in pieces makes the stream of the whole input: across
// the buffer's end (the 600 000-byte texts let its front go several times),
// with stored blocks whose bytes lie far back (random bytes), with matches
// of the longest length running past a piece's end, and with pieces from
// one byte to more than the buffer holds.
TEST(DeflateStream, PiecesOfAnySizeGiveTheWholeInputsStream) {
  std::mt19937 rng(31);
  std::string rows;
  for (int r = 0; rows.size() < 600'000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" +
            std::to_string(rng() % 1000) + "</t></is></c></row>";
  Bytes mixed = sampleText(150'000, 32);
  for (const Bytes& more : {sampleRandom(140'000, 33), sampleText(90'000, 34), sampleRandom(70'000, 35)})
    mixed.insert(mixed.end(), more.begin(), more.end());
  // Long matches everywhere: every piece's end falls inside one.
  Bytes repeats;
  const Bytes unit = sampleRandom(3000, 36);
  while (repeats.size() < 300'000) repeats.insert(repeats.end(), unit.begin(), unit.end());
  const std::pair<const char*, Bytes> inputs[] = {{"empty", {}},
                                                  {"short", qm::base::toBytes("abcabcabc")},
                                                  {"rows", qm::base::toBytes(rows)},
                                                  {"mixed", mixed},
                                                  {"repeats", repeats}};
  const std::size_t largest[] = {1, 100, 70'000, 400'000};
  for (const auto& [name, in] : inputs)
    for (int level = 0; level <= 9; ++level) {
      const Bytes whole = deflateData(in, level);
      // One stream restarted for each way of cutting, the first time after
      // a stream of another level left unfinished.
      Bytes out;
      DeflateStream stream(out, level == 9 ? 1 : 9);
      stream.write(qm::base::ByteView(mixed).subspan(0, 100'000));
      for (const std::size_t most : largest) {
        if (in.size() > 200'000 && most == 1 && level != 6) continue;  // byte by byte once is enough
        out = {0xAB};  // the stream goes after what the output holds
        stream.restart(level);
        for (std::size_t at = 0; at < in.size();) {
          const std::size_t n = std::min<std::size_t>(in.size() - at, 1 + rng() % most);
          stream.write(qm::base::ByteView(in).subspan(at, n));
          at += n;
        }
        stream.finish();
        ASSERT_EQ(out.front(), 0xAB);
        ASSERT_TRUE(std::equal(out.begin() + 1, out.end(), whole.begin(), whole.end()))
            << name << " level " << level << " pieces up to " << most << ": sizes " << out.size() - 1 << " and "
            << whole.size();
      }
    }
}

TEST(DeflateBlocks, NoBlockCoversMoreThan65535Bytes) {
  Bytes in = sampleText(150'000, 41);
  const Bytes rnd = sampleRandom(140'000, 42);
  in.insert(in.end(), rnd.begin(), rnd.end());
  for (int level : {1, 6, 9}) {
    const Trace t = traceDeflate(deflateData(in, level));
    ASSERT_EQ(t.output, in);
    ASSERT_GE(t.blocks.size(), 5u);
    bool sawStored = false, sawDynamic = false;
    for (std::size_t k = 0; k < t.blocks.size(); ++k) {
      EXPECT_LE(t.blocks[k].covered, 65535);
      EXPECT_EQ(t.blocks[k].final, k + 1 == t.blocks.size());
      sawStored |= t.blocks[k].type == 0;
      sawDynamic |= t.blocks[k].type == 2;
    }
    EXPECT_TRUE(sawStored) << "random data is cheapest stored";
    EXPECT_TRUE(sawDynamic) << "text is cheapest with its own code";
  }
}

TEST(DeflateProgress, ReportsEvery64KiBAndOnceAtTheEnd) {
  const Bytes in = sampleText(200'000, 51);
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  deflateData(in, 6, [&](std::int64_t d, std::int64_t t) { calls.emplace_back(d, t); });
  ASSERT_EQ(calls.size(), 4u);
  std::int64_t threshold = 65536;
  for (std::size_t k = 0; k + 1 < calls.size(); ++k) {
    EXPECT_GE(calls[k].first, threshold);
    EXPECT_LT(calls[k].first, threshold + 258) << "the first position of the walk past the threshold";
    EXPECT_EQ(calls[k].second, 200'000);
    threshold = calls[k].first + 65536;
  }
  EXPECT_EQ(calls.back(), std::make_pair(std::int64_t(200'000), std::int64_t(200'000)));
}

// ---- Huffman construction ------------------------------------------------------

TEST(DeflateHuffman, LengthLimitedCodesAreCompleteAndWithinTheLimit) {
  std::mt19937 rng(77);
  std::vector<std::vector<int>> tables;
  std::vector<int> fib(30);
  fib[0] = fib[1] = 1;
  for (std::size_t k = 2; k < fib.size(); ++k) fib[k] = fib[k - 1] + fib[k - 2];
  tables.push_back(fib);
  tables.push_back(std::vector<int>(fib.begin(), fib.begin() + 19));
  for (int t = 0; t < 300; ++t) {
    std::vector<int> f(t % 3 == 0 ? 19 : t % 3 == 1 ? 30 : 286);
    for (auto& x : f) x = (rng() % 4 == 0) ? 0 : int(rng() % (1u << (rng() % 16)));
    tables.push_back(f);
  }
  for (const auto& f : tables) {
    for (int maxLen : {7, 15}) {
      if (f.size() > (1u << maxLen)) continue;
      const auto lens = limitedHuffman(f, maxLen);
      int used = 0;
      for (std::size_t s = 0; s < f.size(); ++s) {
        EXPECT_LE(lens[s], maxLen);
        if (f[s] > 0) {
          EXPECT_GT(lens[s], 0);
        }
        used += lens[s] > 0;
      }
      if (used >= 2) {
        EXPECT_EQ(kraft(lens), 32768) << "code must be complete, maxLen " << maxLen;
      }
    }
  }
}

TEST(DeflateHuffman, FewSymbolsStillGiveTwoCodes) {
  EXPECT_EQ(limitedHuffman({0, 0, 0}, 15), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(limitedHuffman({0, 0, 5}, 15), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(limitedHuffman({5, 0, 0}, 15), (std::vector<int>{1, 1, 0}));
  EXPECT_THROW(limitedHuffman(std::vector<int>(129, 1), 7), qm::base::RangeError);
}

TEST(DeflateHuffman, CanonicalCodesAreBitReversed) {
  // RFC 1951's example: lengths (3,3,3,3,3,2,4,4) give codes 010, 011, 100,
  // 101, 110, 00, 1110, 1111.
  const auto codes = canonicalCodes({3, 3, 3, 3, 3, 2, 4, 4});
  const std::vector<std::uint16_t> want = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111};
  EXPECT_EQ(codes, want);
  EXPECT_THROW(canonicalCodes({16}), qm::base::IndexError);
}
