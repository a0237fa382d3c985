#include "base/casefold.h"

#include <algorithm>

#include "base/casefold_table.h"
#include "base/utf8.h"

namespace qm::base {

char32_t foldCase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  const FoldRun* end = kFoldRuns + kFoldRunCount;
  const FoldRun* run = std::upper_bound(kFoldRuns, end, cp, [](char32_t c, const FoldRun& r) { return c < r.first; });
  if (run == kFoldRuns) return cp;
  --run;
  if (cp > run->last || (cp - run->first) % run->step != 0) return cp;
  return char32_t(std::int64_t(cp) + run->delta);
}

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = decodeUtf8(text, pos);
    // An ill-formed sequence decodes as U+FFFD, which folds to itself: its
    // bytes are kept.
    if (cp == kReplacementChar) out.append(text.substr(start, pos - start));
    else appendUtf8(out, foldCase(cp));
  }
  return out;
}

}  // namespace qm::base
