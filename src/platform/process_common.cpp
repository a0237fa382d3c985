// The process calls the Linux and Windows forms share: type names (both
// compilers use the same name mangling) and the standard-error line of the
// signal path.
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/process.h"
#include "platform/process_shared.h"

namespace qm::platform {

namespace detail {

std::string hexText(std::uintptr_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value);
  return "0x" + out;
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

}  // namespace detail

std::string typeName(const std::type_info& type) { return detail::demangle(type.name()); }

std::string currentExceptionTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? typeName(*type) : std::string();
}

void writeStandardErrorRaw(std::span<const std::string_view> pieces) noexcept {
  // Joined into one write, so two threads faulting at once cannot interleave
  // their lines (one write of a short line to a pipe is never split).
  char joined[1024];
  std::size_t length = 0;
  for (std::string_view piece : pieces) {
    if (piece.size() > sizeof joined - length) {
      if (!detail::writeAllRaw(2, std::string_view(joined, length))) return;
      length = 0;
      if (piece.size() > sizeof joined) {
        if (!detail::writeAllRaw(2, piece)) return;
        continue;
      }
    }
    std::memcpy(joined + length, piece.data(), piece.size());
    length += piece.size();
  }
  detail::writeAllRaw(2, std::string_view(joined, length));
}

}  // namespace qm::platform
