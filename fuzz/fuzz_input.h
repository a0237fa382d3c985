#pragma once
// What every fuzz target shares: the input as bytes or text, and the one kind
// of failure a reader may report. Anything else that escapes a reader (a
// standard-library exception, a crash, a sanitizer report) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/errors.h"

namespace qm::fuzz {

inline base::ByteView bytesOf(const std::uint8_t* data, std::size_t size) { return {data, size}; }

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs one reader call; the system's own errors are expected answers to bad
// input, so they end the call quietly.
template <typename F>
void expectOnlyOwnErrors(F&& call) {
  try {
    call();
  } catch (const base::Error&) {
  }
}

// A property a target checks beyond "no crash": when it does not hold, the
// target says which and stops as a crash does, so libFuzzer keeps the input.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

// A folder of this process's own under the temporary folder, emptied on
// every call (each input starts from nothing).
inline const std::string& freshFolder(const char* name) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / (std::string("qm-fuzz-") + name + "-" + std::to_string(::getpid())))
          .string();
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace qm::fuzz
