#pragma once
// Simple Unicode case folding (one code point to one): two texts that differ
// only in the case of their letters, in any script, fold to the same text.
#include <string>
#include <string_view>

namespace qm::base {

// The code point cp folds to; itself when it has no folding.
char32_t foldCase(char32_t cp);
// The text with every code point folded; ill-formed bytes stay as they are.
std::string foldCase(std::string_view text);

}  // namespace qm::base
