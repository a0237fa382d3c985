#pragma once
// The rich document: Markdown text as flat blocks of styled characters, each
// block carrying its own quote depth and list context, with one table of link
// and image targets that characters refer to by number. Laid out by layout.h,
// written back to Markdown by toMarkdown.
//
// Sections (files):
//   model and conversion from Markdown ... richdoc.cpp
//   text positions ....................... richdoc.cpp
//   list numbering and Markdown writer ... richdoc_writer.cpp
//
// Text is decoded with the program's one UTF-8 decoder (base/utf8.h): every
// ill-formed sequence is one U+FFFD, so character indices here are the ones
// the renderer steps through.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm::markdown {

// ===== Model =====

enum class RichBlockKind : std::uint8_t {
    paragraph = 0,
    heading = 1,
    codeBlock = 2,
    rule = 3,
    table = 4,
    htmlBlock = 5,
};

// Style bits of a StyledChar.
inline constexpr std::uint8_t kStyleBold = 1;
inline constexpr std::uint8_t kStyleItalic = 2;
inline constexpr std::uint8_t kStyleStrike = 4;
inline constexpr std::uint8_t kStyleCode = 8;
inline constexpr std::uint8_t kStyleHtml = 16;  // literal HTML kept as text
inline constexpr std::uint8_t kEmphasisBits = kStyleBold | kStyleItalic | kStyleStrike;

// Stands for an image in the text; its link is the image's entry.
inline constexpr char32_t kImageChar = 0xFFFC;

struct StyledChar {
    std::int32_t rune = 0;
    std::uint8_t style = 0;
    std::int64_t link = 0;  // 1-based entry of RichDoc::links, 0 for none
    bool operator==(const StyledChar&) const = default;
};
using StyledText = std::vector<StyledChar>;

enum class ListKind : std::uint8_t { bullet = 0, ordered = 1, task = 2 };

struct ListLevel {
    ListKind kind = ListKind::bullet;
    bool checked = false;
    // The start of an ordered list on its first item (a start of 0 is stored
    // as -1); 0 everywhere else. numberLists computes the other numbers.
    std::int64_t number = 0;
    // False on the item's first block, which carries the item's marker.
    bool continued = false;
    bool operator==(const ListLevel&) const = default;
};

struct RichBlock {
    RichBlockKind kind = RichBlockKind::paragraph;
    std::int64_t level = 0;  // headings: 1 to 6
    std::string info;        // code blocks: the info string
    std::int64_t quoteDepth = 0;
    // How many of the quote levels the block before it also has open anew
    // here (a quote after a blank line that ended the one before); 0 where
    // the depths alone tell.
    std::int64_t quotesOpened = 0;
    std::vector<ListLevel> listContext;  // outermost first
    StyledText text;                     // empty for rules and tables
    std::vector<std::vector<StyledText>> rows;  // tables: row 0 is the header
    std::vector<std::uint8_t> aligns;           // tables: 0 none, 1 left, 2 center, 3 right
    bool operator==(const RichBlock&) const = default;
};
using RichBlockRef = std::shared_ptr<RichBlock>;

struct RichLink {
    std::string target;
    std::string title;
    bool isImage = false;
    std::string alt;  // images: the description as plain text
    bool operator==(const RichLink&) const = default;
};

struct RichDoc {
    std::vector<RichBlockRef> blocks;
    std::vector<RichLink> links;
};
using RichDocRef = std::shared_ptr<RichDoc>;

// How many quotes a block shares with the block before it.
inline std::int64_t sharedQuoteDepth(const RichBlock& previous, const RichBlock& block) {
    return std::max<std::int64_t>(0, std::min(previous.quoteDepth, block.quoteDepth) - block.quotesOpened);
}

// Parses Markdown (extended autolinks on) and flattens the tree. Never fails;
// the document always has at least one block.
RichDocRef toRichDoc(std::string_view markdown);

// The entry a character's link number names, or null for 0 and numbers
// outside the table.
const RichLink* linkEntry(const RichDoc& doc, std::int64_t link);

// ===== Text positions =====

// Where a laid-out line's text comes from: the block, the table cell (0 and 0
// outside tables) and the index of the line's first character.
struct TextOrigin {
    std::int64_t block = 0;
    std::int64_t row = 0;
    std::int64_t column = 0;
    std::int64_t firstChar = 0;
    bool operator==(const TextOrigin&) const = default;
};

// A block index outside the document and a cell outside its table have no text.
bool hasTextAt(const RichDoc& doc, const TextOrigin& origin);
const StyledText& textAt(const RichDoc& doc, const TextOrigin& origin);  // empty without text
std::int64_t textLengthAt(const RichDoc& doc, const TextOrigin& origin);

// ===== List numbering and Markdown writer =====

// One number per block: the item number of blocks in an ordered list, else 0.
std::vector<std::int64_t> numberLists(const RichDoc& doc);

// Per block, for each of its list levels: the number of the item it is in
// (counted for every kind; meaningful for ordered levels) and the quote depth
// at which that level's list was opened (quotes deeper than it lie inside it).
struct ListLevelNumbers {
    std::vector<std::int64_t> numbers;
    std::vector<std::int64_t> openDepths;
};
std::vector<ListLevelNumbers> numberListLevels(const RichDoc& doc);

// Markdown that reads back into the same blocks, styles and links.
std::string toMarkdown(const RichDoc& doc);

// Steps of the writer, open for testing.
std::string writeInlines(const RichDoc& doc, const StyledText& chars, bool inTable);
std::vector<std::uint8_t> emphasisMask(const StyledText& chars);
std::string escapeMarkdown(std::string_view text, bool inTable);
std::string escapeLineStart(std::string_view line);
std::string protectLineEdges(std::string_view line);
std::string linkDestination(std::string_view target);
std::string linkTitle(std::string_view title);
std::string codeSpan(std::string_view text);
bool continuesList(const RichBlock& previous, const RichBlock& block);

}  // namespace qm::markdown
