#pragma once
// Small pieces the service tests share: hexadecimal, running an outside
// command, the project's files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "base/base64.h"
#include "base/bytes.h"

namespace qm::service::testing {

inline qm::base::Bytes fromHex(const std::string& hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  qm::base::Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint8_t(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

inline std::string toHex(qm::base::ByteView bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The command's standard output; ok says whether it ended with status 0.
inline std::string runCommand(const std::string& command, bool& ok) {
  std::string out;
  ok = false;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ok = ::pclose(pipe) == 0;
  return out;
}

inline std::string sourcePath(const std::string& relative) { return std::string(QM_SOURCE_DIR) + "/" + relative; }

// The public half of the test update-signing key (data/update_key.pub). No
// build of the program carries it: the tests that need it hand it to the
// updater (setUpdateKeysForTesting).
inline qm::base::Bytes testUpdateKey() {
  std::ifstream in(sourcePath("tests/service/data/update_key.pub"));
  std::string text;
  std::getline(in, text);
  const auto key = qm::base::decodeBase64(text);
  return key ? qm::base::toBytes(*key) : qm::base::Bytes();
}

// The text's signature by the test update-signing key (tools/testing/
// update_signing.py), in base64; nothing when python3-cryptography is missing.
inline std::optional<std::string> signWithTestKey(const std::string& text, const std::string& keyFile = {}) {
  static int counter = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("qm-sign-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::ofstream(path, std::ios::binary) << text;
  bool ok = false;
  std::string out = runCommand("/usr/bin/python3 " + sourcePath("tools/testing/update_signing.py") +
                                   (keyFile.empty() ? "" : " --key " + keyFile) + " < " + path.string(),
                               ok);
  std::filesystem::remove(path);
  if (!ok) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace qm::service::testing
