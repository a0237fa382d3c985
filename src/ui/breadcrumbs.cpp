/*
 * Keeps one unlocked, process-wide queue of short strings: an append cuts the text, skips a repeat
 * of the newest entry, drops the oldest when full, stores a copy and then runs the hook.
 */
#include "ui/breadcrumbs.h"

#include "base/utf8.h"

namespace qm::ui {
namespace {

struct Trail {
  std::deque<std::string> entries;
  std::int64_t count = 0;
  std::function<void()> hook;
};

Trail& trail() {
  static Trail t;
  return t;
}

}  // namespace

std::string_view cutAtCharBoundary(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    base::decodeUtf8(text, next);
    // With maxBytes 4, "abc" and a two-byte character give next 5 at pos 3, so the cut is 3 bytes.
    if (next > maxBytes) break;
    pos = next;
  }
  return text.substr(0, pos);
}

void addBreadcrumb(std::string_view text) {
  if (text.empty()) return;
  Trail& t = trail();
  // Compared after the cut: two long labels that differ only past the cut
  // are the same entry as stored.
  std::string_view cut = cutAtCharBoundary(text, kBreadcrumbBytes);
  if (!t.entries.empty() && t.entries.back() == cut) return;
  if (t.entries.size() >= kBreadcrumbLimit) t.entries.pop_front();
  t.entries.emplace_back(cut);
  t.count += 1;
  // Last, so the hook sees the new entry and count; a skipped repeat never gets here.
  if (t.hook) t.hook();
}

const std::deque<std::string>& breadcrumbs() { return trail().entries; }

std::int64_t breadcrumbCount() { return trail().count; }

void setBreadcrumbHook(std::function<void()> hook) { trail().hook = std::move(hook); }

void resetBreadcrumbs() {
  Trail& t = trail();
  t.entries.clear();
  t.count = 0;
  t.hook = nullptr;
}

}  // namespace qm::ui
