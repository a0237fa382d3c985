#pragma once
// Test-only measures and the reference line breaker for the layout tests.
//
// fakeMeasure: fixed advances per face and size, with a few kerning pairs,
// ascent 0.8 and descent 0.2 of the size, and a few named image sizes. Its
// incremental form runs the same left-to-right sum as its measureWidth.
//
// The reference line breaker is the plain algorithm the layout's lazy one
// must agree with: every token measured whole up front, one measureWidth per
// prefix, a cut's head and tail measured again from their starts (and a cut
// that would leave an empty tail places the token whole).
#include <string>
#include <vector>

#include "markdown/layout.h"

namespace qm::markdown::testing {

TextMeasure fakeMeasure(double baseSize = 10, double scale = 1);
// The same measure without its incremental form.
TextMeasure perPrefixMeasure(TextMeasure measure);

// Kerning pairs of the fake measure, in units of the size.
double fakeKerning(char32_t left, char32_t right);
double fakeAdvance(char32_t cp, FaceKind face);

void referenceMeasureToken(const TextMeasure& measure, LayoutToken& token);
std::vector<WrappedLine> referenceWrapTokens(const TextMeasure& measure, std::vector<LayoutToken> tokens,
                                             double maxWidth, const BlockStyle& style);
std::vector<PlacedLine> referenceLayoutParagraph(const TextMeasure& measure, const RichDoc& doc,
                                                 const StyledText& chars, const BlockStyle& style,
                                                 const TextOrigin& origin, double left, double width,
                                                 std::uint8_t align);

// Empty when equal field by field; else the first difference.
std::string placedDifference(const std::vector<PlacedLine>& a, const std::vector<PlacedLine>& b);
std::string layoutDifference(const DocLayout& a, const DocLayout& b);

}  // namespace qm::markdown::testing
