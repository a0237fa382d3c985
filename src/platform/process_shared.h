#pragma once
// Inside the process calls: what their Linux and Windows forms share.
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::platform::detail {

// Writes all the bytes to the descriptor; false when a write fails. Safe
// inside a signal handler. Each system has its own.
bool writeAllRaw(int fd, std::string_view bytes) noexcept;

// "0x1a2b"
std::string hexText(std::uintptr_t value);
// The readable form of a compiler's type or procedure name, or the name as
// it is.
std::string demangle(const char* name);

}  // namespace qm::platform::detail
