#pragma once
// What every fuzz target shares: the input as bytes or text, and the one kind
// of failure a reader may report. Anything else that escapes a reader (a
// standard-library exception, a crash, a sanitizer report) is a fault.
#include <cstddef>
#include <cstdint>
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

}  // namespace qm::fuzz
