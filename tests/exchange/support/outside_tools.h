#pragma once
// Running the outside checkers the exchange tests compare with: a private
// temporary folder, files written into it, and a command's output captured.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qm::exchange::testing {

// Debian's own interpreter, which sees the apt python3-* modules.
inline constexpr const char* kPython = "/usr/bin/python3";

inline std::string sourceDir() { return QM_SOURCE_DIR; }
inline std::string toolScript(std::string_view name) { return sourceDir() + "/tools/testing/" + std::string(name); }
inline std::string testData(std::string_view name) { return sourceDir() + "/tests/exchange/data/" + std::string(name); }

// The Windows build's tests run under wine, which shows the host's files but
// cannot start its programs through the shell: there no checker is at hand.
inline bool haveTool(const char* path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return std::filesystem::exists(path);
#endif
}

// Single quotes for the shell; the paths here come from the test itself.
inline std::string shellQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("qm-exchange-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    if (std::getenv("QM_KEEP_TEMP")) return;  // to look at what a failing test wrote
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(std::string_view name) const { return (path / std::string(name)).string(); }
};

inline void writeBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A byte string as tools/testing/difflib_ratio.py reads it: hexadecimal, "-"
// for the empty string.
inline std::string difflibHex(std::string_view s) {
  if (s.empty()) return "-";
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CommandResult {
  int status = -1;  // as from pclose: 0 when the command exited 0
  std::string out;  // standard output only
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult r;
#ifdef _WIN32
  (void)command;
  return r;
#else
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = ::pclose(p);
  return r;
#endif
}

}  // namespace qm::exchange::testing
