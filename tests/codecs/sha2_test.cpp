// SHA-256 and SHA-512 against Python's hashlib on every length 0..300 (every
// padding case) and on large inputs, plus the standard's own examples.
#include "codecs/sha2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>
#include <string>
#include <tuple>

#include "base/errors.h"
#include "support/source_tree.h"

using namespace qm::codecs;
using qm::base::Bytes;

namespace {

std::string hex(const Bytes& b) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

Bytes message(std::size_t n) {
  Bytes m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = std::uint8_t((i * 31 + 7) & 0xFF);
  return m;
}

#ifndef _WIN32
using qm::testing::sourceDir;
#endif

}  // namespace

#ifndef _WIN32
// The outside checker runs on the Linux host only.
TEST(Sha2, MatchesHashlibOnEveryPaddingCaseAndLargeInputs) {
  const std::string cmd =
      "/usr/bin/python3 " + sourceDir() + "/tools/testing/sha2_reference.py 1000003 4194304 9999999";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  int checked = 0;
  while (std::fgets(line, sizeof line, p)) {
    unsigned long n = 0;
    char h256[129] = {}, h512[129] = {};
    ASSERT_EQ(std::sscanf(line, "%lu %128s %128s", &n, h256, h512), 3);
    const Bytes m = message(n);
    EXPECT_EQ(hex(sha256(m)), h256) << n;
    EXPECT_EQ(sha256Hex(m), h256) << n;
    EXPECT_EQ(hex(sha512(m)), h512) << n;
    // Every block function this processor runs, not only the fastest.
    for (const std::string& path : sha256Paths()) EXPECT_EQ(hex(sha256On(path, m)), h256) << n << " " << path;
    for (const std::string& path : sha512Paths()) EXPECT_EQ(hex(sha512On(path, m)), h512) << n << " " << path;
    ++checked;
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(checked, 304);
}
#endif

TEST(Sha2, StandardExamples) {
  EXPECT_EQ(sha256Hex(qm::base::asBytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha512(qm::base::asBytes("abc"))),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  const std::string two = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  EXPECT_EQ(hex(sha512(qm::base::asBytes(two))),
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
            "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
}

TEST(Sha2, PathsIncludeThePortableOneAndRefuseUnknownNames) {
  using Paths = std::vector<std::string> (*)();
  using On = Bytes (*)(const std::string&, qm::base::ByteView);
  using Whole = Bytes (*)(qm::base::ByteView);
  for (const auto& [paths, on, whole] : {std::tuple<Paths, On, Whole>{sha256Paths, sha256On, sha256},
                                         std::tuple<Paths, On, Whole>{sha512Paths, sha512On, sha512}}) {
    ASSERT_FALSE(paths().empty());
    EXPECT_EQ(paths().front(), "portable");
    EXPECT_EQ(on("portable", qm::base::asBytes("abc")), whole(qm::base::asBytes("abc")));
    EXPECT_THROW(on("sse9", {}), qm::base::ValueError);
  }
}

TEST(Sha2, EveryProcessorPathMatchesThePortableOne) {
  // Random bytes around every block count a vector path could group blocks
  // by, so a path that mishandles a remainder or a long run shows here, on
  // every platform (the hashlib check runs on Linux only).
  std::mt19937 rng(59);
  for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 383u, 384u, 511u, 512u, 513u, 639u,
                        640u, 1023u, 1024u, 1025u, 4096u + 17u, 65536u + 100u,
                        // Whole blocks past one group of four, two and one
                        // (the vector paths schedule blocks in groups), with
                        // a one- and a two-block padded tail.
                        6u * 128 + 40, 6u * 128 + 120, 9u * 128 + 40, 10u * 128 + 120, 11u * 128 + 40,
                        13u * 128 + 120}) {
    Bytes m(n);
    for (auto& x : m) x = std::uint8_t(rng());
    const Bytes want256 = sha256On("portable", m), want512 = sha512On("portable", m);
    EXPECT_EQ(sha256(m), want256) << n;
    EXPECT_EQ(sha512(m), want512) << n;
    for (const std::string& path : sha256Paths()) EXPECT_EQ(sha256On(path, m), want256) << n << " " << path;
    for (const std::string& path : sha512Paths()) EXPECT_EQ(sha512On(path, m), want512) << n << " " << path;
  }
}

TEST(Sha2, BlockFunctionsRefuseBlocksOutsideTheData) {
  std::array<std::uint32_t, 8> s256{};
  std::array<std::uint64_t, 8> s512{};
  const Bytes data(130, 0);
  EXPECT_NO_THROW(sha256Block(s256, data, 66));
  EXPECT_THROW(sha256Block(s256, data, 67), qm::base::IndexError);
  EXPECT_NO_THROW(sha512Block(s512, data, 2));
  EXPECT_THROW(sha512Block(s512, data, 3), qm::base::IndexError);
  EXPECT_THROW(sha512Block(s512, data, 1000), qm::base::IndexError);
}

TEST(Sha2, BlockFunctionsAgreeWithTheWholeDigest) {
  // sha256Block always runs the portable rounds, while sha256 may use the
  // processor's SHA instructions: padding a message by hand and feeding it
  // block by block checks the one against the other.
  for (std::size_t n : {0u, 55u, 56u, 64u, 1000u, 4099u}) {
    Bytes m = message(n);
    const std::uint64_t bits = std::uint64_t(n) * 8;
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(std::uint8_t(bits >> (8 * i)));
    std::array<std::uint32_t, 8> s = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    for (std::size_t off = 0; off < m.size(); off += 64) sha256Block(s, m, off);
    Bytes d;
    for (auto w : s)
      for (int j = 3; j >= 0; --j) d.push_back(std::uint8_t(w >> (8 * j)));
    EXPECT_EQ(d, sha256(message(n))) << n;
  }
}

// ---- SHA-256 in pieces --------------------------------------------------------------

namespace {

std::string streamed(const Bytes& m, const std::vector<std::size_t>& cuts) {
  Sha256Stream s = sha256Start();
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    sha256Add(s, qm::base::ByteView(m).subspan(at, cut - at));
    at = cut;
  }
  sha256Add(s, qm::base::ByteView(m).subspan(at));
  return sha256FinishHex(s);
}

}  // namespace

TEST(Sha256Stream, SplitsAtThePaddingEdgesMatchTheWholeDigest) {
  for (std::size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 200, 1000}) {
    const Bytes m = message(n);
    const std::string whole = sha256Hex(m);
    EXPECT_EQ(streamed(m, {}), whole) << n;
    for (std::size_t cut : {0, 1, 55, 56, 63, 64, 65, 128}) {
      if (cut > n) continue;
      EXPECT_EQ(streamed(m, {cut}), whole) << n << " cut at " << cut;
      EXPECT_EQ(streamed(m, {cut, cut, cut}), whole) << n << " empty pieces at " << cut;
    }
    // One byte at a time.
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < n; ++i) everyByte.push_back(i);
    EXPECT_EQ(streamed(m, everyByte), whole) << n;
  }
}

TEST(Sha256Stream, RandomPiecesWithEmptyAndOneBytePiecesMatchTheWholeDigest) {
  std::mt19937 rng(20240917);
  for (int round = 0; round < 60; ++round) {
    const std::size_t n = rng() % (round < 50 ? 700 : 300000);
    const Bytes m = message(n);
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    while (at < n) {
      const unsigned pick = rng() % 6;
      // Pieces of 0 and 1 bytes, around a block, and long ones.
      const std::size_t len = pick == 0 ? 0 : pick == 1 ? 1 : pick == 2 ? 63 + rng() % 3 : rng() % (n / 3 + 2);
      at = std::min(n, at + len);
      cuts.push_back(at);
    }
    EXPECT_EQ(streamed(m, cuts), sha256Hex(m)) << n << " in " << cuts.size() + 1 << " pieces";
  }
}

TEST(Sha256Stream, FinishingLeavesTheStreamToGoOn) {
  const Bytes m = message(150);
  Sha256Stream s = sha256Start();
  sha256Add(s, qm::base::ByteView(m).first(70));
  EXPECT_EQ(sha256FinishHex(s), sha256Hex(qm::base::ByteView(m).first(70)));
  EXPECT_EQ(hex(sha256Finish(s)), sha256Hex(qm::base::ByteView(m).first(70)));
  sha256Add(s, qm::base::ByteView(m).subspan(70));
  EXPECT_EQ(sha256FinishHex(s), sha256Hex(m));
  EXPECT_EQ(s.length, 150u);
}
