#pragma once
// Layout of a rich document at a width: a list of bands (LayoutItem), each with
// the draw operations of one line of text, one table row or one piece of
// decoration, and the text lines that hit-testing and highlighting read. Pure
// computation: every width and height comes from a TextMeasure handed in, and
// colours are roles the caller turns into theme colours when it draws.
//
// Sections (files):
//   block flow: spacing, headings, code, rules, lists, quotes, boxes ... layout.cpp
//   line breaking and run measurement ............................... layout_lines.cpp
//   tables ........................................................... layout_table.cpp
//
// Lengths are pixels of the measure. The unit of spacing is the em,
// baseSize x scale; font sizes handed to the measure are baseSize x a factor.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/richdoc.h"

namespace qm::markdown {

// ===== Model =====

enum class FaceKind : std::uint8_t { regular = 0, bold = 1, italic = 2, boldItalic = 3, code = 4 };

// The colour of a draw operation, named by use.
enum class InkRole : std::uint8_t {
    text = 0,
    secondaryText = 1,       // level-6 headings, boxes of tone 1
    link = 2,                // links, the label of an "other" callout
    code = 3,                // inline code and code-block text
    codeBackground = 4,      // inline code and code blocks
    quoteBar = 5,            // ordinary quotes and nested quote levels
    rule = 6,                // rules, the line under level-1 and level-2 headings
    tableBorder = 7,
    tableHeader = 8,         // the header row, HTML-block background
    htmlText = 9,            // literal HTML and HTML-block text
    listMarker = 10,         // numbers, bullets, check boxes
    danger = 11,             // boxes of tone 11, danger callout bar and label
    quoteBackground = 12,    // ordinary quotes and tip callouts
    tipBar = 13,             // tip callout bar and label
    warningBar = 14,
    warningBackground = 15,
    warningLabel = 16,
    dangerBackground = 17,
};

enum class DrawOpKind : std::uint8_t {
    text = 0,      // text at x, baseline y; w its measured width
    box = 1,       // filled rounded rectangle
    line = 2,      // hair line: horizontal over w when h is 0, else vertical down h
    image = 3,     // image rectangle; text is the source
    checkBox = 4,  // task check box in the square x, y, w, h
    bullet = 5,    // list bullet inside the square x, y, w, h
};

// One display-list operation; x from the layout's left edge, y from the top of
// the item that holds it.
struct DrawOp {
    DrawOpKind kind = DrawOpKind::text;
    double x = 0, y = 0, w = 0, h = 0;
    std::string text;
    FaceKind face = FaceKind::regular;
    double size = 0;
    InkRole role = InkRole::text;
    bool strike = false;     // left clear: strike lines are operations of their own
    bool underline = false;  // left clear: underlines are operations of their own
    std::string alt;
    bool checked = false;
    std::int64_t blockIndex = 0;
    std::int64_t bulletStyle = 0;  // 0 disc, 1 ring, 2 square
    bool operator==(const DrawOp&) const = default;
};

// One laid-out line as hit-testing and highlighting see it.
struct TextLine {
    TextOrigin origin;
    std::vector<double> carets;  // x of every character boundary, one more than characters
    double top = 0, bottom = 0;  // highlight band, from the item's top
    bool lastLine = false;       // of its paragraph or cell
    bool operator==(const TextLine&) const = default;
};

struct LayoutItem {
    double y = 0;  // top in the document
    double height = 0;
    std::int64_t block = 0;
    std::vector<DrawOp> ops;
    std::vector<TextLine> lines;
};

// Items follow each other without gaps: the first at 0, each next at the
// previous one's y + height; height is where the last one ends.
struct DocLayout {
    std::vector<LayoutItem> items;
    double width = 0;
    double height = 0;
};

// A range of blocks drawn inside a titled frame (the help's ":::" boxes).
struct HelpBox {
    std::int64_t firstBlock = 0;
    std::int64_t lastBlock = 0;  // inclusive
    std::string title;
    InkRole tone = InkRole::secondaryText;
};

// A running measure of one run of text, for TextMeasure::measureNext.
struct MeasureCursor {
    double width = 0;
    std::int64_t previous = 0;  // what the measure keeps of the last code point (its glyph)
};

// What the layout knows of fonts and images.
struct TextMeasure {
    std::function<double(std::string_view text, FaceKind face, double size)> measureWidth;
    std::function<double(FaceKind face, double size)> measureAscent;
    std::function<double(FaceKind face, double size)> measureDescent;  // positive
    // Natural size of an image; a side that is not positive asks for the placeholder.
    std::function<std::pair<double, double>(std::string_view source)> imageSize;
    // Optional: adds one code point to a run measured so far and returns the
    // run's width. It must be measureWidth's own left-to-right sum, so that the
    // width after k code points equals measureWidth of those k code points bit
    // for bit. With it a run of k code points costs k steps instead of k^2/2.
    std::function<double(MeasureCursor& cursor, char32_t codePoint, FaceKind face, double size)> measureNext;
    double baseSize = 0;
    double scale = 1;
};

// ===== Block flow =====

enum class CalloutKind : std::uint8_t { none = 0, other = 1, tip = 2, warning = 3, danger = 4 };

void layoutDoc(const RichDoc& doc, const TextMeasure& measure, double width, const std::vector<HelpBox>& boxes,
               DocLayout& out);
double headingScale(std::int64_t level);
double blockIndent(const TextMeasure& measure, const RichBlock& block);
CalloutKind detectCallout(const RichBlock& block);

// ===== Line breaking and run measurement =====

struct BlockStyle {
    double size = 0;
    bool strong = false;  // runs are bold unless code
    InkRole role = InkRole::text;
    bool preformatted = false;  // code or HTML block: one monospaced face, no styles or links, tabs as spaces
};

struct LayoutToken {
    std::int64_t start = 0, end = 0;  // characters [start, end) of the list
    std::string text;                 // UTF-8; alternative text of an image; "\t" for a tab
    FaceKind face = FaceKind::regular;
    double size = 0;
    InkRole role = InkRole::text;
    std::uint8_t style = 0;
    std::int64_t link = 0;
    double width = 0;
    std::vector<double> prefixWidths;  // entry k: width of the first k code points
    bool isImage = false;
    double imageWidth = 0, imageHeight = 0;
    std::string source;
    bool isSpace = false, isTab = false, isBreak = false;  // a tab is also a space
};

struct WrappedLine {
    std::vector<LayoutToken> tokens;
    double width = 0;
    double ascent = 0, descent = 0;
};

struct PlacedLine {
    double height = 0;
    std::vector<DrawOp> ops;  // x in layout coordinates, y from the line's top
    TextOrigin origin;
    std::vector<double> carets;
    double top = 0, bottom = 0;
    bool lastLine = false;
    bool operator==(const PlacedLine&) const = default;
};

// align: 2 centres each line, 3 right-aligns it, anything else aligns left.
std::vector<PlacedLine> layoutParagraph(const TextMeasure& measure, const RichDoc& doc, const StyledText& chars,
                                        const BlockStyle& style, const TextOrigin& origin, double left, double width,
                                        std::uint8_t align);
// Tokens with their image sizes; text tokens are not measured yet.
std::vector<LayoutToken> tokenizeText(const TextMeasure& measure, const RichDoc& doc, const StyledText& chars,
                                      const BlockStyle& style, double maxWidth);
// Fills prefixWidths and width of the whole token.
void measureToken(const TextMeasure& measure, LayoutToken& token);
// Breaks tokens into lines no wider than maxWidth where that can be done.
// Tokens are measured only as far as the decisions need; every token placed
// on a line comes out fully measured.
std::vector<WrappedLine> wrapTokens(const TextMeasure& measure, std::vector<LayoutToken> tokens, double maxWidth,
                                    const BlockStyle& style);
// Aligns wrapped lines and emits their operations and carets.
std::vector<PlacedLine> placeLines(const TextMeasure& measure, std::vector<WrappedLine> lines,
                                   const BlockStyle& style, const TextOrigin& origin, double left, double width,
                                   std::uint8_t align);
FaceKind faceForStyle(std::uint8_t style, bool strong);

// ===== Tables =====

// Column widths of a table block laid out in the available width (empty for
// a table without rows or columns).
std::vector<double> tableColumnWidths(const TextMeasure& measure, const RichDoc& doc, const RichBlock& table,
                                      double available);
// One item per row, with y 0.
std::vector<LayoutItem> layoutTable(const TextMeasure& measure, const RichDoc& doc, const RichBlock& table,
                                    std::int64_t blockIndex, double left, double available);

}  // namespace qm::markdown
