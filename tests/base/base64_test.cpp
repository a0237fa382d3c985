/*
 * Holds the encoder and decoder to fixed pairs, to each other and to Python. Malformed text must
 * give no value at all, and random bytes must survive a round trip here and another through an
 * outside process that exchanges temporary files with the test.
 */
#include "base/base64.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace qm::base {
namespace {

// RFC 4648's test vectors.
TEST(Base64, StandardVectorsBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(encodeBase64(plain), coded);
    EXPECT_EQ(decodeBase64(coded), std::string(plain)) << coded;
  }
  // The length is passed explicitly because the last byte is zero and would otherwise end the
  // string.
  EXPECT_EQ(encodeBase64(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64, RefusesEverythingButTheCanonicalShape) {
  for (const char* bad : {"Zg", "Zg=", "Zm8", "Z===", "Zg==Zg==", "Zm9 v", "Zm9v\n", "Zm-_", "=Zm8", "Zm=8",
                          "Zg==="}) {
    EXPECT_FALSE(decodeBase64(bad).has_value()) << bad;
  }
}

#ifndef _WIN32
// The outside checker runs on the Linux host only.
// The system's Python reads back what we encode, and writes what we decode.
TEST(Base64, AgreesWithPythonOnRandomBytes) {
  // The fixed seed makes failures repeatable; lengths run from 0 to 69, so every padding case can
  // occur.
  std::mt19937 rng(7);
  std::string coded;
  for (int i = 0; i < 200; ++i) {
    std::string s(rng() % 70, '\0');
    for (char& ch : s) ch = static_cast<char>(rng() & 0xFF);
    coded += encodeBase64(s) + "\n";
    ASSERT_EQ(decodeBase64(encodeBase64(s)), s);
  }
  const std::string in = ::testing::TempDir() + "qm-b64-in.txt", out = ::testing::TempDir() + "qm-b64-out.txt";
  writeFile(in, coded);
  const std::string command =
      "/usr/bin/python3 -c 'import base64,sys\n"
      "for l in sys.stdin.read().splitlines(): print(base64.b64encode(base64.b64decode(l, validate=True)).decode())'"
      " < " + in + " > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(out), coded);
  removeFile(in);
  removeFile(out);
}
#endif

}  // namespace
}  // namespace qm::base
