#pragma once
// The trail of recent interactions (menu commands, buttons, tick boxes, list
// picks, opened windows) that a crash report carries. Module-level state on the
// UI thread; widgets append, the crash reporter reads and is told of each change.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace qm::ui {

inline constexpr std::size_t kBreadcrumbLimit = 30;
inline constexpr std::size_t kBreadcrumbBytes = 120;

// Appends one entry: empty texts are ignored; a text is cut to at most 120
// bytes on a character boundary, and an entry equal to the newest one after
// that cut is not repeated; the oldest entry goes when 30 are held.
void addBreadcrumb(std::string_view text);

const std::deque<std::string>& breadcrumbs();
// Entries ever appended, including those dropped since.
std::int64_t breadcrumbCount();

// Called after every append (the crash reporter keeps its report current).
void setBreadcrumbHook(std::function<void()> hook);

// Empties the trail, the counter and the hook (start of each test; exit).
void resetBreadcrumbs();

// The longest prefix of text of at most maxBytes bytes that ends on a code
// point boundary, so a cut never leaves a partial UTF-8 sequence behind.
std::string_view cutAtCharBoundary(std::string_view text, std::size_t maxBytes);

}  // namespace qm::ui
