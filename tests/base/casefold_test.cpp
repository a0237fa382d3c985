// Case folding held to the Unicode Character Database's own CaseFolding.txt
// (Debian's unicode-data): every code point, not a sample.
#include "base/casefold.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/utf8.h"

using namespace qm::base;

namespace {

constexpr const char* kCaseFolding = "/usr/share/unicode/CaseFolding.txt";

// The simple foldings: the mappings of status C and S.
std::map<char32_t, char32_t> simpleFoldings(std::ifstream& in) {
  std::map<char32_t, char32_t> out;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string code, status, mapping;
    if (!std::getline(fields, code, ';') || !std::getline(fields, status, ';') || !std::getline(fields, mapping, ';'))
      continue;
    if (status == " C" || status == " S") out[char32_t(std::stoul(code, nullptr, 16))] = char32_t(std::stoul(mapping, nullptr, 16));
  }
  return out;
}

}  // namespace

TEST(CaseFolding, EveryCodePointFoldsAsTheCharacterDatabaseSays) {
  std::ifstream in(kCaseFolding);
  if (!in) GTEST_SKIP() << kCaseFolding << " is not installed (Debian package unicode-data)";
  const std::map<char32_t, char32_t> folds = simpleFoldings(in);
  ASSERT_GT(folds.size(), 1400u);
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const auto it = folds.find(cp);
    const char32_t want = it == folds.end() ? cp : it->second;
    ASSERT_EQ(foldCase(cp), want) << std::hex << std::uint32_t(cp);
  }
}

TEST(CaseFolding, TextsFoldCodePointByCodePointAndKeepIllFormedBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zo\u00cb \u00d8STERGAARD", "zo\u00eb \u00f8stergaard"},
      {"GRO\u1e9eE \u212a", "gro\u00dfe k"},  // lengths change: 3 bytes to 2, 3 to 1
      {"\u03a3\u039f\u03a6\u038a\u0391 \u03c2", "\u03c3\u03bf\u03c6\u03af\u03b1 \u03c3"},
      {"\xff" "A\xe2\x88" "B\xc3", "\xff" "a\xe2\x88" "b\xc3"},
      {"\u0130", "\u0130"},  // only a full or Turkic folding
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(foldCase(in), out) << in;
}
