#pragma once
// Test-only readable forms of rich documents, and a field-by-field comparison
// that names the first difference.
#include <string>

#include "markdown/richdoc.h"

namespace qm::markdown::testing {

// One line per block: kind, level, quote depth (and "anew N" for quotes opened
// anew), list levels, text with its style runs; then the links.
std::string describeDoc(const RichDoc& doc);

// Empty when the documents are equal field by field; else where they differ.
std::string docDifference(const RichDoc& a, const RichDoc& b);

// Styled characters from plain text.
StyledText plainChars(std::string_view text, std::uint8_t style = 0, std::int64_t link = 0);

}  // namespace qm::markdown::testing
