// The parts of the native window layer that every window system shares.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/native_window.h"

#ifdef _WIN32
#include <windows.h>

#include "base/utf8.h"
#endif

namespace qm::platform {

namespace {
const auto moduleStart = std::chrono::steady_clock::now();
}  // namespace

PixelSize windowPixelSize(std::int64_t widthPoints, std::int64_t heightPoints, double scale) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (widthPoints <= 0 || heightPoints <= 0 || widthPoints > kMax || heightPoints > kMax) {
    throw base::RangeError("window size out of range");
  }
  if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
  double w = std::trunc(static_cast<double>(widthPoints) * scale);
  double h = std::trunc(static_cast<double>(heightPoints) * scale);
  if (w > static_cast<double>(kMax) || h > static_cast<double>(kMax)) {
    throw base::RangeError("window size out of range");
  }
  return {std::max<std::int64_t>(640, static_cast<std::int64_t>(w)),
          std::max<std::int64_t>(480, static_cast<std::int64_t>(h))};
}

double gestureClock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - moduleStart).count();
}

void failStart(std::string_view message) { stopAtStart("Quillmere cannot start: " + std::string(message)); }

#ifdef _WIN32
namespace {
// A window program started from the desktop has no error output anyone sees;
// one whose error output goes to a file or a pipe (a script, a test) has.
bool errorOutputIsRead() {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(h);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}
}  // namespace
#endif

void stopAtStart(std::string_view sentence) {
  std::fprintf(stderr, "%.*s\n", int(sentence.size()), sentence.data());
  std::fflush(stderr);
#ifdef _WIN32
  if (!errorOutputIsRead()) {
    const std::u16string text = base::utf8ToUtf16(base::sanitizeUtf8(sentence));
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), L"Quillmere", MB_OK | MB_ICONERROR);
  }
#endif
  std::exit(1);
}

}  // namespace qm::platform
