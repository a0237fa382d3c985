// Ed25519 verification against three outside sources: the vectors of RFC
// 8032, section 7.1; the 1 024 cases of the reference implementation's
// sign.input as python3-cryptography-vectors ships them; and fresh keys and
// signatures from the openssl command, whose own verdict on each signature
// (as made and with one bit flipped) ours must match. The malformed inputs
// are built here byte by byte.
#include "service/ed25519.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "service/support/service_testing.h"

using namespace qm::service;
using namespace qm::service::testing;
using qm::base::Bytes;

namespace {

struct Vector {
  std::string name;
  Bytes key, message, signature;
};

std::vector<Vector> rfcVectors() {
  std::ifstream in(sourcePath("tests/service/data/ed25519_rfc8032.txt"));
  std::vector<Vector> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, key, message, signature;
    fields >> name >> key >> message >> signature;
    out.push_back({name, fromHex(key), message == "-" ? Bytes{} : fromHex(message), fromHex(signature)});
  }
  return out;
}

Bytes flipped(Bytes b, std::size_t byte, int bit) {
  b[byte] ^= std::uint8_t(1u << bit);
  return b;
}

// 32 little-endian bytes of a + b (the carry out of bit 256 dropped).
Bytes addLittleEndian(const Bytes& a, const Bytes& b) {
  Bytes r(32);
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    carry += unsigned(a[i]) + b[i];
    r[i] = std::uint8_t(carry);
    carry >>= 8;
  }
  return r;
}

const Bytes kL = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
// p = 2^255 - 19, and the largest 255-bit value, as point encodings.
const Bytes kP = fromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
const Bytes kAllOnes255 = fromHex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");

Bytes oneAt0() {
  Bytes one(32, 0);
  one[0] = 1;
  return one;
}

Bytes withR(const Bytes& signature, const Bytes& r) {
  Bytes s = signature;
  std::copy(r.begin(), r.end(), s.begin());
  return s;
}

Bytes withS(const Bytes& signature, const Bytes& sPart) {
  Bytes s = signature;
  std::copy(sPart.begin(), sPart.end(), s.begin() + 32);
  return s;
}

}  // namespace

TEST(Ed25519, TheVectorsOfRfc8032Verify) {
  const auto vectors = rfcVectors();
  ASSERT_EQ(vectors.size(), 5u);
  for (const Vector& v : vectors) EXPECT_TRUE(ed25519Verify(v.message, v.signature, v.key)) << v.name;
}

TEST(Ed25519, OneFlippedBitOfMessageROrSOrKeyFails) {
  for (const Vector& v : rfcVectors()) {
    for (int bit = 0; bit < 8; bit += 3) {
      for (std::size_t at : {std::size_t(0), std::size_t(13), std::size_t(31)}) {
        EXPECT_FALSE(ed25519Verify(v.message, flipped(v.signature, at, bit), v.key)) << v.name << " R " << at;
        EXPECT_FALSE(ed25519Verify(v.message, flipped(v.signature, 32 + at, bit), v.key)) << v.name << " S " << at;
        EXPECT_FALSE(ed25519Verify(v.message, v.signature, flipped(v.key, at, bit))) << v.name << " key " << at;
      }
      if (!v.message.empty()) {
        for (std::size_t at : {std::size_t(0), v.message.size() / 2, v.message.size() - 1})
          EXPECT_FALSE(ed25519Verify(flipped(v.message, at, bit), v.signature, v.key)) << v.name << " msg " << at;
      }
    }
  }
  // The empty message of TEST 1 gains a byte instead.
  const Vector v = rfcVectors()[0];
  EXPECT_FALSE(ed25519Verify(Bytes{0}, v.signature, v.key));
}

TEST(Ed25519, WrongLengthsFail) {
  const Vector v = rfcVectors()[2];
  Bytes sig63(v.signature.begin(), v.signature.end() - 1), sig65 = v.signature;
  sig65.push_back(0);
  Bytes key31(v.key.begin(), v.key.end() - 1), key33 = v.key;
  key33.push_back(0);
  EXPECT_FALSE(ed25519Verify(v.message, sig63, v.key));
  EXPECT_FALSE(ed25519Verify(v.message, sig65, v.key));
  EXPECT_FALSE(ed25519Verify(v.message, Bytes{}, v.key));
  EXPECT_FALSE(ed25519Verify(v.message, v.signature, key31));
  EXPECT_FALSE(ed25519Verify(v.message, v.signature, key33));
  EXPECT_FALSE(ed25519Verify(v.message, v.signature, Bytes{}));
}

TEST(Ed25519, SPlusLFailsThoughItNamesTheSamePoint) {
  for (const Vector& v : rfcVectors()) {
    const Bytes s(v.signature.begin() + 32, v.signature.end());
    const Bytes sPlusL = addLittleEndian(s, kL);
    EXPECT_FALSE(ed25519Verify(v.message, withS(v.signature, sPlusL), v.key)) << v.name;
    EXPECT_FALSE(ed25519Verify(v.message, withS(v.signature, kL), v.key)) << v.name;
    EXPECT_FALSE(ed25519Verify(v.message, withS(v.signature, Bytes(32, 0xff)), v.key)) << v.name;
  }
}

// y = p would read as y = 0 once reduced, a point that exists (x² = -1 has a
// root), so only the rule against encodings of p or more refuses it.
TEST(Ed25519, ACoordinateOfPOrMoreFailsInTheKeyAndInR) {
  const Vector v = rfcVectors()[1];
  for (const Bytes& y : {kP, addLittleEndian(kP, oneAt0()), kAllOnes255}) {
    EXPECT_FALSE(ed25519Verify(v.message, v.signature, y)) << toHex(y);
    EXPECT_FALSE(ed25519Verify(v.message, withR(v.signature, y), v.key)) << toHex(y);
    Bytes signedY = y;
    signedY[31] |= 0x80;
    EXPECT_FALSE(ed25519Verify(v.message, v.signature, signedY)) << toHex(signedY);
    EXPECT_FALSE(ed25519Verify(v.message, withR(v.signature, signedY), v.key)) << toHex(signedY);
  }
}

TEST(Ed25519, XZeroWithTheSignBitFails) {
  // y = 1 and y = p - 1 are the two points with x = 0.
  Bytes yMinusOne = kP;
  yMinusOne[0] -= 1;
  const Vector v = rfcVectors()[1];
  for (Bytes y : {oneAt0(), yMinusOne}) {
    y[31] |= 0x80;
    EXPECT_FALSE(ed25519Verify(v.message, v.signature, y)) << toHex(y);
    EXPECT_FALSE(ed25519Verify(v.message, withR(v.signature, y), v.key)) << toHex(y);
  }
}

TEST(Ed25519, AYWithNoPointFails) {
  // y = 2 has no x on the curve.
  Bytes y(32, 0);
  y[0] = 2;
  const Vector v = rfcVectors()[1];
  EXPECT_FALSE(ed25519Verify(v.message, v.signature, y));
  EXPECT_FALSE(ed25519Verify(v.message, withR(v.signature, y), v.key));
}

// The equation has no cofactor and small-order points are not refused by
// themselves: the neutral point as key and R with S = 0 holds for any
// message. The program trusts one fixed key, which is no such point.
TEST(Ed25519, TheEquationWithoutCofactorAcceptsTheNeutralKeyAndR) {
  const Bytes neutral = oneAt0();
  Bytes signature = neutral;
  signature.resize(64, 0);
  EXPECT_TRUE(ed25519Verify(qm::base::asBytes("anything"), signature, neutral));
  const Vector v = rfcVectors()[1];
  EXPECT_FALSE(ed25519Verify(v.message, withR(v.signature, neutral), v.key));
}

// The eight points of small order (their canonical encodings, and the two
// of x = 0 with the sign bit, which no point has) can stand for no signer;
// every key of the vectors can.
TEST(Ed25519, KeysOfSmallOrderOrNoPointAreNotUsable) {
  const char* const smallOrder[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0000000000000000000000000000000000000000000000000000000000000080",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
  };
  for (const char* hex : smallOrder) {
    const Bytes key = fromHex(hex);
    EXPECT_FALSE(ed25519KeyUsable(key)) << hex;
  }
  Bytes y2(32, 0);
  y2[0] = 2;
  for (const Bytes& bad : {kP, kAllOnes255, y2, Bytes(31, 0), Bytes{}}) EXPECT_FALSE(ed25519KeyUsable(bad)) << toHex(bad);
  for (const Vector& v : rfcVectors()) EXPECT_TRUE(ed25519KeyUsable(v.key)) << toHex(v.key);
  EXPECT_TRUE(ed25519KeyUsable(testUpdateKey()));
}

// Four quarters, so the 1 024 verifications run side by side under ctest.
class Ed25519SignInput : public ::testing::TestWithParam<int> {};

TEST_P(Ed25519SignInput, TheReferenceImplementationsCasesVerify) {
  bool ok = false;
  const std::string folder =
      runCommand("/usr/bin/python3 -c 'import cryptography_vectors, os; "
                 "print(os.path.dirname(cryptography_vectors.__file__))' 2>/dev/null",
                 ok);
  if (!ok) GTEST_SKIP() << "python3-cryptography-vectors is not installed (tools/install-deps test)";
  std::ifstream in(folder.substr(0, folder.find('\n')) + "/asymmetric/Ed25519/sign.input");
  ASSERT_TRUE(in) << "sign.input is missing from python3-cryptography-vectors";
  std::string line;
  int cases = 0, checked = 0;
  for (; std::getline(in, line); ++cases) {
    if (cases / 256 != GetParam()) continue;
    // secret key ∥ public key : public key : message : signature ∥ message :
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, ':');) f.push_back(part);
    ASSERT_GE(f.size(), 4u) << line;
    const Bytes key = fromHex(f[1]), message = fromHex(f[2]);
    const Bytes signature = fromHex(f[3].substr(0, 128));
    ASSERT_TRUE(ed25519Verify(message, signature, key)) << "case " << cases;
    if (cases % 16 == 0) {
      ASSERT_FALSE(ed25519Verify(message, flipped(signature, std::size_t(cases) % 64, cases % 8), key)) << cases;
    }
    ++checked;
  }
  EXPECT_EQ(cases, 1024);
  EXPECT_EQ(checked, 256);
}

INSTANTIATE_TEST_SUITE_P(Quarters, Ed25519SignInput, ::testing::Values(0, 1, 2, 3));

TEST(Ed25519, AgreesWithOpensslOnFreshKeysAndFlippedBits) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qm-ed25519-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  bool ok = false;
  // The system's openssl, whatever PATH an earlier test of this program left.
  const std::string out =
      runCommand("PATH=/usr/bin:/bin /usr/bin/python3 " + sourcePath("tools/testing/ed25519_openssl.py") + " " + folder.string() +
                     " 10 20240917",
                 ok);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(ok) << "openssl cases could not be made (tools/install-deps test): " << out;
  std::istringstream lines(out);
  std::string key, message, signature;
  int verdict = 0, cases = 0, accepted = 0;
  while (lines >> key >> message >> signature >> verdict) {
    EXPECT_EQ(ed25519Verify(fromHex(message), fromHex(signature), fromHex(key)), verdict == 1)
        << "message of " << message.size() / 2 << " bytes";
    ++cases;
    accepted += verdict;
  }
  EXPECT_EQ(cases, 40);
  EXPECT_EQ(accepted, 20);  // every signature as made, none flipped
}
