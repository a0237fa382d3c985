#pragma once
// The environment switches' small grammars: whole numbers, decimal numbers,
// the window size, the synthetic wheel and the synthetic clicks of the test
// harness. Pure functions over texts; the main loop and the start-up read the
// variables and apply the results.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::app {

// An optional sign and decimal digits, nothing else (no blanks), within 64 bits.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);
// A finite decimal number (sign, digits, point, exponent), nothing else.
std::optional<double> parseDecimal(std::string_view text);
// Removes spaces, tabs, line feeds, vertical tabs, form feeds and carriage returns.
std::string_view stripBlanks(std::string_view text);

// The value of an environment variable; the empty text when absent.
std::string envText(const char* name);

struct WindowRequest {
  std::int64_t width = 1280;
  std::int64_t height = 820;
  bool maximised = true;
  bool operator==(const WindowRequest&) const = default;
};
// QMERE_WINDOW: "<width>x<height>". A piece outside 1..16384 counts as not a
// whole number, so the window layer never sees a size it would refuse.
inline constexpr std::int64_t kMaxWindowSide = 16384;
WindowRequest parseWindowSwitch(std::string_view text);

struct WheelRequest {
  std::int64_t steps = 0;
  double x = -1, y = -1;  // x below 0: the window's centre
  bool operator==(const WheelRequest&) const = default;
};
WheelRequest parseWheelSwitch(std::string_view text);

struct ClickPoint {
  double x = 0, y = 0;
  bool operator==(const ClickPoint&) const = default;
};
std::vector<ClickPoint> parseClickSwitch(std::string_view text);

// Page number for a QMERE_PAGE value, or nothing.
std::optional<int> pageForSwitch(std::string_view text);
// Calendar view for "month", "week", "day", or nothing.
std::optional<int> viewForSwitch(std::string_view text);

}  // namespace qm::app
