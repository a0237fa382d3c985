// Layout of rich documents with the fake measure: the edge cases of the block
// flow, line breaking and tables, and the invariants every layout keeps.
// The fake measure at base size 10 and scale 1: em = 10; a paragraph line is
// ascent 8 + descent 2 + leading 3.2 = 13.2 high with its baseline at 9.6;
// "a" advances 5, a space 3, "i" 2.5, bold glyphs 0.7 more, code glyphs 6
// (at size 10).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "markdown/layout.h"
#include "markdown/parser.h"
#include "markdown/support/layout_support.h"
#include "markdown/support/richdoc_text.h"

namespace qm::markdown {
namespace {

using testing::fakeMeasure;
using testing::plainChars;

// Lays out a document the caller already holds. It does not run initMarkdownModule, so a test that
// parses its own markdown calls that first; a document built by hand does not need it.
DocLayout layoutOf(const RichDoc& doc, double width, const std::vector<HelpBox>& boxes = {}) {
    DocLayout out;
    layoutDoc(doc, fakeMeasure(), width, boxes, out);
    return out;
}

// The parsed document is released as soon as this returns, so callers may read only what the
// layout itself holds. Tests that also need the document, such as those calling checkInvariants or
// detectCallout, parse it themselves and use the other overload.
DocLayout layoutOf(const char* markdown, double width = 400, const std::vector<HelpBox>& boxes = {}) {
    initMarkdownModule();
    return layoutOf(*toRichDoc(markdown), width, boxes);
}

// Returns pointers into layout.items, so the layout must be a named object that outlives them. A
// help box's header and footer carry a block index too: for the block that opens a box, front() is
// the header and not the block's own first item.
std::vector<const LayoutItem*> itemsOf(const DocLayout& layout, std::int64_t block) {
    std::vector<const LayoutItem*> out;
    for (const LayoutItem& item : layout.items) {
        if (item.block == block) out.push_back(&item);
    }
    return out;
}

// Keeps the order of the item's op list, so tests can index the result, for example left side line
// before right. The result is empty when the item has no op of that kind.
std::vector<const DrawOp*> opsOf(const LayoutItem& item, DrawOpKind kind) {
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : item.ops) {
        if (op.kind == kind) out.push_back(&op);
    }
    return out;
}

// Finds the first text op whose whole text equals the argument, or null. Text ops end at spaces,
// so search for one word: in "Good to know:" the first op holds just "Good".
const DrawOp* textOp(const LayoutItem& item, const std::string& text) {
    for (const DrawOp& op : item.ops) {
        if (op.kind == DrawOpKind::text && op.text == text) return &op;
    }
    return nullptr;
}

// ===== Invariants =====

// Items follow without gaps; carets one more than characters and never
// decreasing; a block's or cell's lines cover its characters once, in order;
// no line's content passes its width unless it is one character or an image.
void checkInvariants(const RichDoc& doc, const DocLayout& layout, const TextMeasure& measure) {
    // The running sum is compared exactly, with no tolerance, so the layout has to add up the same
    // heights in the same order. Rounding an item's position would already fail here.
    double y = 0;
    for (const LayoutItem& item : layout.items) {
        ASSERT_EQ(item.y, y);
        ASSERT_GE(item.height, 0);
        y += item.height;
    }
    ASSERT_EQ(layout.height, y);
    // Lines per text position, in order.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::vector<const TextLine*>> lines;
    // One text may spread over several items, as a code block gives one item per line. Grouping by
    // block, row and column brings its lines together again, and walking the items from top to
    // bottom keeps them in reading order.
    for (const LayoutItem& item : layout.items) {
        for (const TextLine& line : item.lines) {
            lines[{line.origin.block, line.origin.row, line.origin.column}].push_back(&line);
        }
    }
    for (const auto& [key, list] : lines) {
        const auto [block, row, column] = key;
        const TextOrigin at{block, row, column, 0};
        const std::int64_t length = textLengthAt(doc, at);
        // next is the character the following line must start with. Each line has to begin there
        // and then moves it on by its own character count, so a gap or an overlap between two
        // lines shows at the line where it happens.
        std::int64_t next = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const TextLine& line = *list[i];
            // Even a line without characters has one caret, at its start. The character count
            // below is the caret count less one and would come out as -1 for an empty list.
            ASSERT_FALSE(line.carets.empty());
            const auto chars = static_cast<std::int64_t>(line.carets.size()) - 1;
            ASSERT_EQ(line.origin.firstChar, next) << "block " << block;
            ASSERT_GE(line.origin.firstChar, 0);
            ASSERT_LE(line.origin.firstChar, length);
            // A line may start at the very end of the text only if it is empty. This happens for
            // an empty text and after a closing line break: "aa\n" has length 3 and its second
            // line starts at 3 with no characters.
            if (line.origin.firstChar == length) {
                ASSERT_EQ(chars, 0);
            }
            // Equal neighbours are allowed, since a character may take no width; only a step to
            // the left is an error.
            for (std::size_t k = 1; k < line.carets.size(); ++k) ASSERT_LE(line.carets[k - 1], line.carets[k]);
            // The flag must be set on the final line of the text and on no line before it, also
            // when the lines lie in different items.
            ASSERT_EQ(line.lastLine, i + 1 == list.size());
            next += chars;
        }
        // Together with the check of each line's start, this shows that the lines reach the end of
        // the text and that no character is lost or shown twice.
        ASSERT_EQ(next, length) << "block " << block;
    }
    (void)measure;
}

// Paragraph lines stay within their width, but for one character or an image.
void checkWidths(const TextMeasure& measure, const RichDoc& doc, const StyledText& text, double width) {
    // Lays the text out afresh at base size and the full width, instead of reading the lines of
    // the document layout. Indents of lists, quotes and boxes therefore play no part in the
    // comparison.
    BlockStyle style;
    style.size = measure.baseSize;
    const auto lines = layoutParagraph(measure, doc, text, style, TextOrigin{}, 0, width, 0);
    for (const PlacedLine& line : lines) {
        // Content: up to the last character that is not a space or a break.
        std::int64_t last = static_cast<std::int64_t>(line.carets.size()) - 1;
        // Trailing blanks may hang past the edge and must not count. For "aa" and six spaces at
        // width 27 the carets end at 28, but last falls from 8 to 2 and the content is 10 wide.
        while (last > 0) {
            const StyledChar& c = text[static_cast<std::size_t>(line.origin.firstChar + last - 1)];
            if (c.rune != ' ' && c.rune != '\t' && c.rune != '\n') break;
            --last;
        }
        const double content = line.carets[static_cast<std::size_t>(last)] - line.carets[0];
        // A line of one character, which may be an image, cannot be split further, so it may be
        // wider than the room. Empty and blank lines also end up here, with last at 0.
        const bool single = last <= 1;
        if (!single) {
            // The 0.01 is the slack the line breaker itself allows: a word 25 wide still stays on
            // one line at width 24.99.
            ASSERT_LE(content, width + 0.01) << "line at " << line.origin.firstChar << " of width " << width;
        }
    }
}

TEST(LayoutInvariants, RandomDocumentsAtRandomWidths) {
    initMarkdownModule();
    // The fixed seed makes a failing round come back on the next run. Values are drawn with % and
    // not with a standard distribution, whose results may differ between standard libraries.
    std::mt19937 rng(5);
    static const std::vector<std::string> pieces = {
        "word ", "AVAV ", "**bold** ", "*it* ", "`code` ", "[link](u) ", "![img](wide.png) ", "![x](none) ",
        "supercalifragilisticexpialidocious ", "\t", "  ", "\n", "\n\n", "\n\n- ", "\n\n1. ", "\n\n> ", "\n\n# ",
        "\n\n```\ncode\tline\n```\n\n", "\n\n| a | b |\n|---|:-:|\n| c d e | f |\n\n", "\n\n---\n\n", "<br>",
        "\n\n- [ ] ", "\n\n  - ", "\n\n> > ", "\n\n> **Warning:** ", "~~gone~~ ", "\xE6\xBC\xA2\xE5\xAD\x97 "};
    const TextMeasure measure = fakeMeasure();
    for (int round = 0; round < 400; ++round) {
        std::string md;
        const int n = 1 + static_cast<int>(rng() % 25);
        // Between 1 and 25 pieces are joined with nothing added in between, so a piece can change
        // the meaning of its neighbours, such as a heading mark that is followed by a list mark.
        for (int i = 0; i < n; ++i) md += pieces[rng() % pieces.size()];
        const RichDocRef doc = toRichDoc(md);
        // Widths run from 30 to 529.9 in steps of 0.1, so they include lines narrower than the
        // long word and the column minimum of a table with several columns.
        const double width = 30 + static_cast<double>(rng() % 5000) / 10;
        std::vector<HelpBox> boxes;
        // About a third of the rounds get two boxes that share the middle block. With five blocks,
        // last is 4 and the boxes cover 0 to 2 and 2 to 4; with a single block both cover block 0.
        if (rng() % 3 == 0) {
            const auto last = static_cast<std::int64_t>(doc->blocks.size()) - 1;
            boxes.push_back({0, last / 2, "Tip", InkRole::secondaryText});
            boxes.push_back({last / 2, last, "", InkRole::danger});
        }
        const DocLayout layout = layoutOf(*doc, width, boxes);
        checkInvariants(*doc, layout, measure);
        // A failed ASSERT leaves only the helper it stands in, so the loop has to ask for it.
        // Stopping here keeps the report to the first bad document, printed with the width needed
        // to repeat it.
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << md << "\nwidth " << width;
            return;
        }
        for (const RichBlockRef& b : doc->blocks) {
            // The width check treats the text as an ordinary paragraph, so other kinds, whose size
            // or breaking rules differ, are left to checkInvariants.
            if (b->kind == RichBlockKind::paragraph) checkWidths(measure, *doc, b->text, width);
        }
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << md << "\nwidth " << width;
            return;
        }
    }
}

// ===== Block flow =====

TEST(LayoutBlocks, EmptyDocumentHasNoItems) {
    const DocLayout layout = layoutOf(RichDoc{}, 300);
    EXPECT_TRUE(layout.items.empty());
    EXPECT_EQ(layout.height, 0);
    EXPECT_EQ(layout.width, 300);
    // The empty text still gives one paragraph, one line high.
    const DocLayout empty = layoutOf("");
    ASSERT_EQ(empty.items.size(), 1u);
    EXPECT_DOUBLE_EQ(empty.items[0].height, 13.2);
    EXPECT_TRUE(empty.items[0].ops.empty());
    EXPECT_EQ(empty.items[0].lines[0].carets, std::vector<double>{0});
}

// The gap above a block shows as its first text line's band moved down.
double gapAbove(const DocLayout& layout, std::int64_t block, double size) {
    // A line's band starts a quarter of its leading, 0.08 of the font size, below the line's top.
    // Taking that off leaves the space above the line: a second paragraph has its band at 6.3, and
    // 6.3 - 0.8 gives a gap of 5.5.
    const LayoutItem* first = itemsOf(layout, block).front();
    return first->lines.front().top - 0.32 * size / 4;
}

// size must be the font size the block is really laid out with, 18.5 for a level-1 heading and 9
// for code, because gapAbove takes 0.08 of it away. A wrong size shows up as a wrong gap.
struct GapCase {
    const char* name;
    const char* markdown;
    std::int64_t block;
    double size;  // of the block's text
    double gap;
};

// With em = 10 the gaps are 0.55 em between paragraphs, 0.18 em between tight list items, 1 em
// above levels 1 and 2, and 0.8 em above levels 3 and 6. The first block has none, whatever its
// kind. Code adds its inner padding of 0.7 x 0.6 em to the paragraph gap, as the measurement runs
// to the text and not to the background.
const GapCase kGaps[] = {
    {"first block", "# H\n\na", 0, 18.5, 0},
    {"paragraph after paragraph", "a\n\nb", 1, 10, 5.5},
    {"list items that are paragraphs sit tight", "- a\n- b", 1, 10, 1.8},
    {"a second paragraph of an item", "- a\n\n  b", 1, 10, 5.5},
    {"a level-1 heading further down", "a\n\n# H", 1, 18.5, 10},
    {"a level-2 heading", "a\n\n## H", 1, 15, 10},
    {"a level-3 heading", "a\n\n### H", 1, 12.5, 8},
    {"a level-6 heading", "a\n\n###### H", 1, 9.2, 8},
    {"a heading right after a list item", "- a\n\n# H", 1, 18.5, 10},
    {"code after a paragraph", "a\n\n    code", 1, 9, 5.5 + 0.7 * 6},
};

TEST(LayoutBlocks, GapsAboveBlocks) {
    // The gap comes out of a subtraction of doubles, hence a tolerance and not an exact
    // comparison.
    for (const GapCase& c : kGaps) EXPECT_NEAR(gapAbove(layoutOf(c.markdown), c.block, c.size), c.gap, 1e-9) << c.name;
}

TEST(LayoutBlocks, Headings) {
    const DocLayout layout = layoutOf("# One\n\n###### Six");
    const LayoutItem& one = *itemsOf(layout, 0).front();
    const DrawOp* title = textOp(one, "One");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->size, 18.5);
    EXPECT_EQ(title->face, FaceKind::bold);
    EXPECT_EQ(title->role, InkRole::text);
    // The line under levels 1 and 2, 0.12 em above the item's grown bottom.
    const auto rules = opsOf(one, DrawOpKind::line);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->role, InkRole::rule);
    // Leading 5.92, glyph height 18.5 and 3 more for the line below: 27.42 in all, which puts the
    // line at 26.22. As the first block, the heading has no gap in its height.
    EXPECT_DOUBLE_EQ(one.height, 0.32 * 18.5 + 18.5 + 3);
    EXPECT_DOUBLE_EQ(rules[0]->y, one.height - 1.2);
    EXPECT_EQ(rules[0]->w, 400);
    const DrawOp* six = textOp(*itemsOf(layout, 1).front(), "Six");
    ASSERT_TRUE(six);
    EXPECT_DOUBLE_EQ(six->size, 9.2);
    EXPECT_EQ(six->face, FaceKind::bold);
    EXPECT_EQ(six->role, InkRole::secondaryText);
    EXPECT_TRUE(opsOf(*itemsOf(layout, 1).front(), DrawOpKind::line).empty());
}

TEST(LayoutBlocks, CodeBlocks) {
    const DocLayout layout = layoutOf("```bash\nls\n```\n\n```\na\nb\n```\n\n<div>\nx\n</div>", 300);
    // One line: 1.4 x 0.6 em taller than the line; the background spans the width.
    const auto one = itemsOf(layout, 0);
    // A code block becomes one item per line. With a single line, that item carries the padding of
    // both ends, 4.2 above and 4.2 below: 11.88 + 8.4 = 20.28.
    ASSERT_EQ(one.size(), 1u);
    const double line = 0.32 * 9 + 9;  // code face: ascent 6.75 + descent 2.25
    EXPECT_DOUBLE_EQ(one[0]->height, line + 1.4 * 6);
    const auto boxes = opsOf(*one[0], DrawOpKind::box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->w, 300);
    EXPECT_EQ(boxes[0]->role, InkRole::codeBackground);
    // The background leads the op list, so that painting the ops in order does not cover the label
    // and the code.
    EXPECT_EQ(one[0]->ops.front().kind, DrawOpKind::box);
    // The info string, small and grey in the top right corner.
    const DrawOp* label = textOp(*one[0], "bash");
    ASSERT_TRUE(label);
    EXPECT_DOUBLE_EQ(label->size, 7.2);
    EXPECT_EQ(label->role, InkRole::secondaryText);
    EXPECT_EQ(label->face, FaceKind::regular);
    EXPECT_DOUBLE_EQ(label->x + label->w, 300 - 4);
    // The label's top is 2 below the item's top and y is its baseline, so the ascent of 0.8 x 7.2
    // is added: 7.76.
    EXPECT_DOUBLE_EQ(label->y, 2 + 0.8 * 7.2);
    const DrawOp* code = textOp(*one[0], "ls");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->x, 6);
    EXPECT_EQ(code->face, FaceKind::code);
    EXPECT_EQ(code->role, InkRole::code);
    // Two lines: padding above the first and below the last only; no label.
    const auto two = itemsOf(layout, 1);
    ASSERT_EQ(two.size(), 2u);
    // The gap to the block before belongs to the first line's item, since items follow each other
    // without space between them. That makes 21.58 here against 16.08 for the second line.
    EXPECT_DOUBLE_EQ(two[0]->height, 5.5 + line + 0.7 * 6);
    EXPECT_DOUBLE_EQ(two[1]->height, line + 0.7 * 6);
    EXPECT_TRUE(textOp(*two[0], "a"));
    // Null is the expected answer: "b" belongs to the second item only.
    EXPECT_FALSE(textOp(*two[0], "b"));
    // An HTML block: its own background and text colours.
    const auto html = itemsOf(layout, 2);
    ASSERT_EQ(html.size(), 3u);
    EXPECT_EQ(html[0]->ops.front().role, InkRole::tableHeader);
    EXPECT_EQ(textOp(*html[0], "<div>")->role, InkRole::htmlText);
}

TEST(LayoutBlocks, Rules) {
    const DocLayout layout = layoutOf("---", 200);
    ASSERT_EQ(layout.items.size(), 1u);
    const LayoutItem& item = layout.items[0];
    // The item is 1.2 em high with the line in its middle, at 6.
    EXPECT_EQ(item.height, 12);
    ASSERT_EQ(item.ops.size(), 1u);
    EXPECT_EQ(item.ops[0].kind, DrawOpKind::line);
    EXPECT_EQ(item.ops[0].y, 6);
    EXPECT_EQ(item.ops[0].w, 200);
    // A rule has no characters but still gets one text line with a single caret, as an empty
    // paragraph does. Its band from 1.8 to 10.2 is centred on the drawn line.
    ASSERT_EQ(item.lines.size(), 1u);
    EXPECT_EQ(item.lines[0].carets, std::vector<double>{0});
    EXPECT_DOUBLE_EQ(item.lines[0].top, 1.8);
    EXPECT_DOUBLE_EQ(item.lines[0].bottom, 10.2);
}

TEST(LayoutBlocks, ListMarkers) {
    // The blocks are numbered by their text: a, b and c are 0 to 2, the nested items x, y, z and w
    // are 3 to 6, and the task t is 7. Each list level indents its text by 16.
    const DocLayout layout = layoutOf("7. a\n8. b\n\n   c\n\n- x\n  - y\n    - z\n      - w\n\n- [x] t");
    // Ordered: the number's right end 0.3 em left of the text.
    const LayoutItem& seven = *itemsOf(layout, 0).front();
    const DrawOp* number = textOp(seven, "7.");
    ASSERT_TRUE(number);
    EXPECT_DOUBLE_EQ(number->x + number->w, 16 - 3);
    EXPECT_EQ(number->role, InkRole::listMarker);
    // Number and text share a baseline, so the marker has to follow the first line of the item's
    // text.
    EXPECT_EQ(number->y, textOp(seven, "a")->y);
    EXPECT_TRUE(textOp(*itemsOf(layout, 1).front(), "8."));
    EXPECT_TRUE(opsOf(*itemsOf(layout, 2).front(), DrawOpKind::text).size() == 1);  // a continued block: no marker
    // Bullets cycle disc, ring, square with the depth.
    for (std::int64_t b = 3; b <= 6; ++b) {
        const auto bullets = opsOf(*itemsOf(layout, b).front(), DrawOpKind::bullet);
        ASSERT_EQ(bullets.size(), 1u);
        // b - 3 is the nesting depth from 0, and the fourth level starts the cycle again: block 6
        // gives 3 % 3 = 0, the disc of block 3.
        EXPECT_EQ(bullets[0]->bulletStyle, (b - 3) % 3);
        EXPECT_DOUBLE_EQ(bullets[0]->w, 3.4);
        const double mx = 16 * static_cast<double>(b - 3);
        // The centre is checked, not the left edge, so it holds for each bullet shape. For z, at
        // depth 2, mx is 32 and the centre 39.5, left of the text at 48.
        EXPECT_DOUBLE_EQ(bullets[0]->x + bullets[0]->w / 2, mx + 7.5);
    }
    const auto boxes = opsOf(*itemsOf(layout, 7).front(), DrawOpKind::checkBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0]->checked);
    // The op names its own block, so the box can be matched to its task without the item around
    // it.
    EXPECT_EQ(boxes[0]->blockIndex, 7);
    EXPECT_DOUBLE_EQ(boxes[0]->w, 8.5);
}

TEST(LayoutBlocks, AnItemOpeningWithANestedListShowsBothMarkers) {
    // Both lists open at the same block. The outer number and the inner bullet must therefore land
    // in one item, and the outer list still counts on to "2." afterwards.
    const DocLayout layout = layoutOf("1. - a\n2. b");
    const LayoutItem& first = *itemsOf(layout, 0).front();
    EXPECT_TRUE(textOp(first, "1."));
    EXPECT_EQ(opsOf(first, DrawOpKind::bullet).size(), 1u);
    EXPECT_TRUE(textOp(*itemsOf(layout, 1).front(), "2."));
}

// background and bar are the roles of the first two ops. label is compared only when labelText is
// set, so its value does not matter in rows with a null labelText.
struct CalloutCase {
    const char* name;
    const char* markdown;
    CalloutKind kind;
    InkRole background, bar, label;
    const char* labelText;  // the one recoloured word; null when none is
};

// A callout opens with bold text of letters and spaces that ends in a colon and has at most 22
// bytes: 21 letters and the colon pass, 22 letters and the colon do not. Case is ignored and
// "caution" counts as a warning. A space before the colon makes "Tip :" an ordinary label, not a
// tip. Only the first word is recoloured, so "Good to know:" expects just "Good".
const CalloutCase kCallouts[] = {
    {"warning", "> **Warning:** mind", CalloutKind::warning, InkRole::warningBackground, InkRole::warningBar,
     InkRole::warningLabel, "Warning:"},
    {"caution", "> **caution:** mind", CalloutKind::warning, InkRole::warningBackground, InkRole::warningBar,
     InkRole::warningLabel, "caution:"},
    {"tip", "> **Tip:** try", CalloutKind::tip, InkRole::quoteBackground, InkRole::tipBar, InkRole::tipBar, "Tip:"},
    {"danger", "> **DANGER:** no", CalloutKind::danger, InkRole::dangerBackground, InkRole::danger, InkRole::danger,
     "DANGER:"},
    {"another word", "> **Note:** see", CalloutKind::other, InkRole::quoteBackground, InkRole::quoteBar, InkRole::link,
     "Note:"},
    {"letters and spaces", "> **Good to know:** x", CalloutKind::other, InkRole::quoteBackground, InkRole::quoteBar,
     InkRole::link, "Good"},
    {"a space before the colon", "> **Tip :** x", CalloutKind::other, InkRole::quoteBackground, InkRole::quoteBar,
     InkRole::link, "Tip"},
    {"22 bytes", "> **Abcdefghijklmnopqrstu:** x", CalloutKind::other, InkRole::quoteBackground, InkRole::quoteBar,
     InkRole::link, "Abcdefghijklmnopqrstu:"},
    {"a digit", "> **Step 1:** x", CalloutKind::none, InkRole::quoteBackground, InkRole::quoteBar, InkRole::text,
     nullptr},
    {"not bold", "> Tip: x", CalloutKind::none, InkRole::quoteBackground, InkRole::quoteBar, InkRole::text, nullptr},
    {"too long", "> **Abcdefghijklmnopqrstuv:** x", CalloutKind::none, InkRole::quoteBackground, InkRole::quoteBar,
     InkRole::text, nullptr},
    {"no colon", "> **Tip** x", CalloutKind::none, InkRole::quoteBackground, InkRole::quoteBar, InkRole::text, nullptr},
};

TEST(LayoutBlocks, QuotesAndCallouts) {
    initMarkdownModule();
    for (const CalloutCase& c : kCallouts) {
        const RichDocRef doc = toRichDoc(c.markdown);
        EXPECT_EQ(detectCallout(*doc->blocks[0]), c.kind) << c.name;
        const DocLayout layout = layoutOf(*doc, 300);
        const LayoutItem& item = layout.items.at(0);
        // The checks below index the background as op 0 and the bar as op 1, so a shorter list has
        // to stop the test here.
        ASSERT_GE(item.ops.size(), 2u) << c.name;
        EXPECT_EQ(item.ops[0].role, c.background) << c.name;
        EXPECT_EQ(item.ops[0].w, 300) << c.name;
        EXPECT_EQ(item.ops[1].role, c.bar) << c.name;
        EXPECT_EQ(item.ops[1].w, 2.5) << c.name;
        const auto texts = opsOf(item, DrawOpKind::text);
        if (c.labelText) {
            EXPECT_EQ(texts[0]->text, c.labelText) << c.name;
            EXPECT_EQ(texts[0]->role, c.label) << c.name;
        }
        // Starts behind the label if there is one. The rest of the text must keep the normal ink,
        // including further bold words of the label.
        for (std::size_t i = c.labelText ? 1 : 0; i < texts.size(); ++i) EXPECT_EQ(texts[i]->role, InkRole::text) << c.name;
    }
}

TEST(LayoutBlocks, LaterParagraphsOfAQuoteKeepItsColours) {
    // The line holding only ">" keeps the quote open, so both paragraphs belong to one quote. Its
    // first paragraph decides the callout, and the "Tip:" of the second is plain bold text.
    const DocLayout layout = layoutOf("> **Tip:** a\n>\n> **Tip:** b\n\nafter", 300);
    const LayoutItem& first = *itemsOf(layout, 0).front();
    const LayoutItem& second = *itemsOf(layout, 1).front();
    EXPECT_EQ(second.ops[0].role, InkRole::quoteBackground);
    EXPECT_EQ(second.ops[1].role, InkRole::tipBar);
    EXPECT_EQ(textOp(second, "Tip:")->role, InkRole::text);
    // The quote is padded 0.55 em above its first and below its last block;
    // its background starts below the gap of the first.
    EXPECT_DOUBLE_EQ(first.lines[0].top, 5.5 + 0.8);
    EXPECT_EQ(first.ops[0].y, 0);
    // The quote goes on, so the background also fills the gap above this paragraph; starting it at
    // 5.5 would leave a bare stripe across the quote.
    EXPECT_DOUBLE_EQ(second.ops[0].y, 0);
    // The first 5.5 is the paragraph gap and the last one the quote's bottom padding, which only
    // its last block has.
    EXPECT_DOUBLE_EQ(second.height, 5.5 + 13.2 + 5.5);
    EXPECT_DOUBLE_EQ(second.ops[0].h, second.height);
    EXPECT_TRUE(opsOf(*itemsOf(layout, 2).front(), DrawOpKind::box).empty());
}

TEST(LayoutBlocks, QuotesSplitByABlankLineAreTwo) {
    // Two callouts one after the other: each opens its own quote, with its
    // own colours and label, its padding and a gap between the two.
    const DocLayout layout = layoutOf("> **Tip:** a\n\n> **Warning:** b", 300);
    const LayoutItem& first = *itemsOf(layout, 0).front();
    const LayoutItem& second = *itemsOf(layout, 1).front();
    EXPECT_EQ(first.ops[1].role, InkRole::tipBar);
    // Here both 5.5 are padding, above and below the text: the quote has a single block, and the
    // document's first block has no gap.
    EXPECT_DOUBLE_EQ(first.height, 5.5 + 13.2 + 5.5);
    EXPECT_EQ(second.ops[0].role, InkRole::warningBackground);
    EXPECT_EQ(second.ops[1].role, InkRole::warningBar);
    EXPECT_EQ(textOp(second, "Warning:")->role, InkRole::warningLabel);
    EXPECT_DOUBLE_EQ(second.ops[0].y, 5.5);
    // The gap outside the quote, the padding inside it and the band's offset add up to 11.8. The
    // background above starts after the gap alone.
    EXPECT_DOUBLE_EQ(second.lines[0].top, 5.5 + 5.5 + 0.8);
    // In one quote the second inner quote opens, the outer goes on.
    const DocLayout inner = layoutOf("> > a\n>\n> > **Tip:** b", 300);
    const LayoutItem& b = *itemsOf(inner, 1).front();
    EXPECT_EQ(b.ops[0].y, 0);
    // The outer quote was opened by "a", so a callout in the inner quote does not change the outer
    // bar.
    EXPECT_EQ(b.ops[1].role, InkRole::quoteBar);
    EXPECT_DOUBLE_EQ(b.ops[2].y, 5.5);
}

TEST(LayoutBlocks, NestedQuoteBars) {
    // A second level that starts at this block: its bar begins below the gap.
    const DocLayout starts = layoutOf("a\n\n> b\n>\n> > c", 300);
    const LayoutItem& inner = *itemsOf(starts, 2).front();
    // Background, bar, then one bar per further level.
    ASSERT_GE(inner.ops.size(), 3u);
    EXPECT_EQ(inner.ops[0].y, 0);  // the quote went on: no gap left out
    EXPECT_EQ(inner.ops[2].kind, DrawOpKind::box);
    EXPECT_EQ(inner.ops[2].role, InkRole::quoteBar);
    // The bar of the second level stands between the two indents: at 12.5, right of the outer
    // quote's text edge at 10 and left of this text at 21.
    EXPECT_DOUBLE_EQ(inner.ops[2].x, 11 + 1.5);
    EXPECT_DOUBLE_EQ(inner.ops[2].w, 2.2);
    EXPECT_DOUBLE_EQ(inner.ops[2].y, 5.5);
    // Indentation: 1 em for the first quote, 1.1 em for each further one.
    EXPECT_DOUBLE_EQ(textOp(inner, "c")->x, 10 + 11);
    // A level that goes on from the block before: its bar runs from the top.
    const DocLayout goesOn = layoutOf("> > b\n>>\n> > c", 300);
    const LayoutItem& c = *itemsOf(goesOn, 1).front();
    // With ">>" on the blank line both levels stay open, so background and inner bar run from the
    // item's top and join those of the item above.
    EXPECT_EQ(c.ops[0].y, 0);
    EXPECT_EQ(c.ops[2].y, 0);
    // A quote opening at depth 2: both bars below the gap.
    const DocLayout deep = layoutOf("a\n\n> > c", 300);
    const LayoutItem& d = *itemsOf(deep, 1).front();
    // Nothing of the quote was open at "a", so the gap stays free of both the background and the
    // inner bar.
    EXPECT_DOUBLE_EQ(d.ops[0].y, 5.5);
    EXPECT_DOUBLE_EQ(d.ops[2].y, 5.5);
}

TEST(LayoutBlocks, Boxes) {
    initMarkdownModule();
    const RichDocRef doc = toRichDoc("a\n\nb\n\nc\n\nd");
    // A box from the first block: its title line at the very top.
    DocLayout top = layoutOf(*doc, 300, {{0, 1, "Tip", InkRole::danger}});
    ASSERT_EQ(top.items.size(), 6u);  // header, a, b, footer, c, d
    // The header is an item of its own and carries the index of the box's first block; the footer
    // carries that of its last block.
    const LayoutItem& header = top.items[0];
    EXPECT_EQ(header.block, 0);
    EXPECT_DOUBLE_EQ(header.height, 10);
    const DrawOp* title = textOp(header, "Tip");
    ASSERT_TRUE(title);
    EXPECT_DOUBLE_EQ(title->y, 8);
    EXPECT_DOUBLE_EQ(title->x, 9);
    for (const DrawOp& op : header.ops) EXPECT_EQ(op.role, InkRole::danger);
    // Inside the box: 0.35 em below the header, indented 1 em, sides drawn.
    const LayoutItem& a = top.items[1];
    EXPECT_DOUBLE_EQ(a.lines[0].top, 3.5 + 0.8);
    EXPECT_EQ(textOp(a, "a")->x, 10);
    const auto sides = opsOf(a, DrawOpKind::line);
    // Left and right side only; the top and bottom edges are left to header and footer. Each side
    // is as high as the item, gap included, so the sides of neighbouring items meet.
    ASSERT_EQ(sides.size(), 2u);
    EXPECT_EQ(sides[1]->x, 300);
    EXPECT_EQ(sides[1]->h, a.height);
    const LayoutItem& footer = top.items[3];
    EXPECT_EQ(footer.block, 1);
    EXPECT_DOUBLE_EQ(footer.height, 7);
    // Elsewhere 0.9 em above the title belongs to the header.
    DocLayout later = layoutOf(*doc, 300, {{2, 3, "", InkRole::secondaryText}});
    // The 0.9 em and the title line make 9 + 10 = 19. An empty title still gets the full header.
    // It is item 2, after "a" and "b".
    EXPECT_DOUBLE_EQ(later.items[2].height, 19);
    EXPECT_EQ(later.items[2].block, 2);
    // Nested boxes: a block in two is decorated for the one listed last.
    DocLayout nested = layoutOf(*doc, 300, {{0, 3, "outer", InkRole::secondaryText}, {1, 2, "inner", InkRole::danger}});
    const LayoutItem& b = *itemsOf(nested, 1)[1];  // after the inner box's header
    EXPECT_EQ(opsOf(b, DrawOpKind::line).front()->role, InkRole::danger);
}

TEST(LayoutBlocks, ABoxEndingOnATableWithoutColumnsHasNoFooter) {
    // Built by hand to get a table with no columns. Such a table gives no item, and the footer
    // that would follow the box's last block is left out with it.
    RichDoc doc;
    auto para = std::make_shared<RichBlock>();
    para->text = plainChars("a");
    auto table = std::make_shared<RichBlock>();
    table->kind = RichBlockKind::table;
    doc.blocks = {para, table};
    const DocLayout layout = layoutOf(doc, 300, {{0, 1, "Box", InkRole::secondaryText}});
    ASSERT_EQ(layout.items.size(), 2u);  // header and the paragraph
    EXPECT_EQ(layout.items[1].block, 0);
}

// ===== Line breaking =====

BlockStyle bodyStyle(double size = 10) {
    // The other fields keep their defaults, which means ordinary text: spaces wrap and tabs use
    // stops until a test sets preformatted.
    BlockStyle s;
    s.size = size;
    return s;
}

// Lays out text against a document without links, so its characters must carry link 0; tests with
// links or images call layoutParagraph themselves. Of the align values, 1 starts at the left edge,
// 2 centres and 3 aligns right, while the default 0 also starts at the left here.
std::vector<PlacedLine> paragraphOf(const StyledText& text, double width, std::uint8_t align = 0,
                                    const TextMeasure& measure = fakeMeasure(), const BlockStyle& style = bodyStyle()) {
    static const RichDoc noLinks;
    return layoutParagraph(measure, noLinks, text, style, TextOrigin{}, 0, width, align);
}

// Rebuilds each line's text from its first character and its caret count, blanks and line breaks
// included, which is why expected lines end in spaces or "\n". Runes are cut to one byte, so the
// text has to be ASCII. Writing k + 1 < size avoids a subtraction that would wrap on an empty
// caret list.
std::vector<std::string> lineTexts(const std::vector<PlacedLine>& lines, const StyledText& text) {
    std::vector<std::string> out;
    for (const PlacedLine& line : lines) {
        std::string s;
        for (std::size_t k = 0; k + 1 < line.carets.size(); ++k) {
            s.push_back(static_cast<char>(text[static_cast<std::size_t>(line.origin.firstChar) + k].rune));
        }
        out.push_back(s);
    }
    return out;
}

TEST(LayoutLines, EmptyTextGivesOneLine) {
    const auto lines = paragraphOf({}, 100);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].height, 13.2);
    EXPECT_TRUE(lines[0].ops.empty());
    EXPECT_EQ(lines[0].carets, std::vector<double>{0});
    EXPECT_TRUE(lines[0].lastLine);
}

// lines holds the expected text with trailing blanks and breaks kept, so joined together the lines
// give text again.
struct BreakCase {
    const char* name;
    std::string text;
    double width;
    std::vector<std::string> lines;
};

TEST(LayoutLines, Breaking) {
    const std::string word40(40, 'a');
    // At width 100 a line holds 20 of the "a". After "aaaa " 23 are used, under 70, so the long
    // word starts there: 77 are left, room for 15, then 20 and 5 follow. After 16 "a" and a space
    // 83 are used, so the long word moves on whole and is cut from the left edge. The six "a" need
    // 30 where 17 are left, but fit the next line. At width 3 each "a" stands alone and the space
    // hangs behind its word.
    const BreakCase cases[] = {
        {"words wrap at spaces", "aa aa aa", 27, {"aa aa ", "aa"}},
        {"runs of spaces never wrap", "aa      aa", 27, {"aa      ", "aa"}},
        {"a word wider than the line is cut at the left edge", word40, 100, {std::string(20, 'a'), std::string(20, 'a')}},
        {"a long word starts on a line less than 70 % full", "aaaa " + word40, 100,
         {"aaaa " + std::string(15, 'a'), std::string(20, 'a'), std::string(5, 'a')}},
        {"a long word moves on from a line 70 % full", std::string(16, 'a') + " " + word40, 100,
         {std::string(16, 'a') + " ", std::string(20, 'a'), std::string(20, 'a')}},
        {"a word that fits the next line moves there", "aaaaaaaaaaaaaaaa aaaaaa", 100, {"aaaaaaaaaaaaaaaa ", "aaaaaa"}},
        {"a line break", "aa\naa", 100, {"aa\n", "aa"}},
        {"a break at the end leaves an empty line", "aa\n", 100, {"aa\n", ""}},
        {"the slack of 0.01", "aaaaa", 25.0 - 0.01, {"aaaaa"}},
        {"one character wider than the line, and no empty line after", "aaa a", 3, {"a", "a", "a ", "a"}},
    };
    for (const BreakCase& c : cases) {
        const StyledText text = plainChars(c.text);
        EXPECT_EQ(lineTexts(paragraphOf(text, c.width), text), c.lines) << c.name;
    }
}

// At width 20 the last line before the word is "aa ", 13 wide and so under 70 % full. The word,
// 32.1 wide, starts there with one "b" (5.7 of the 7 left), goes on with "bbc" (16.4) and ends
// with "cc". The cut thus falls inside a styled part and not where the style changes.
TEST(LayoutLines, AWordOfStyledPartsStaysTogether) {
    StyledText text = plainChars("aaaaaaaaaaaaaa ");  // 70 + 3
    for (const StyledChar& c : plainChars("bbb", kStyleBold)) text.push_back(c);
    for (const StyledChar& c : plainChars("ccc")) text.push_back(c);
    // The word "bbbccc" (3 x 5.7 + 3 x 5 = 32.1) does not fit the 27 left: it moves whole.
    EXPECT_EQ(lineTexts(paragraphOf(text, 100), text), (std::vector<std::string>{"aaaaaaaaaaaaaa ", "bbbccc"}));
    // Wider than a line, it is cut by characters, across its parts.
    EXPECT_EQ(lineTexts(paragraphOf(text, 20), text).back(), "cc");
}

TEST(LayoutLines, AlignmentLeavesTrailingSpacesOut) {
    const StyledText text = plainChars("aa  ");
    const auto centred = paragraphOf(text, 100, 2);
    // The visible "aa" is 10 wide, so (100 - 10) / 2 = 45. Counting the two spaces would give 42.
    EXPECT_DOUBLE_EQ(centred[0].carets[0], 45);
    const auto right = paragraphOf(text, 100, 3);
    EXPECT_DOUBLE_EQ(right[0].carets[0], 90);
    EXPECT_DOUBLE_EQ(right[0].carets.back(), 106);  // the spaces hang past the edge
    EXPECT_DOUBLE_EQ(paragraphOf(text, 100, 1)[0].carets[0], 0);
}

// A measure of fixed advances: "x" 10, a space 7 (so a tab stop every 28).
TextMeasure stepMeasure() {
    TextMeasure m = fakeMeasure();
    // No pair of characters changes an advance, so carets can be worked out by simple addition.
    // The lambdas below take this one by value because they outlive the function.
    auto advance = [](char32_t cp) { return cp == ' ' ? 7.0 : 10.0; };
    // Adds up bytes, so the text has to be ASCII. Face and size are ignored, which keeps the tab
    // stops where they are in code style too.
    m.measureWidth = [advance](std::string_view text, FaceKind, double) {
        double w = 0;
        for (char c : text) w += advance(static_cast<unsigned char>(c));
        return w;
    };
    // Returns the running width up to and including this character, not its own advance, and keeps
    // it in the cursor for the next call. It must agree with measureWidth on the same text.
    m.measureNext = [advance](MeasureCursor& cursor, char32_t cp, FaceKind, double) {
        return cursor.width += advance(cp);
    };
    return m;
}

TEST(LayoutLines, TabStops) {
    const TextMeasure m = stepMeasure();
    // 10 px in, a tab goes to 28; on a stop it goes to the next one.
    const StyledText one = plainChars("x\tx");
    EXPECT_EQ(paragraphOf(one, 200, 0, m)[0].carets, (std::vector<double>{0, 10, 28, 38}));
    const StyledText two = plainChars("\t\tx");
    // The first tab goes from 0 to 28. The second starts exactly on that stop and still moves on,
    // to 56, so a tab is never without width here.
    EXPECT_EQ(paragraphOf(two, 200, 0, m)[0].carets, (std::vector<double>{0, 28, 56, 66}));
    // In code blocks a tab is four spaces wide, with no stops.
    BlockStyle code = bodyStyle();
    code.preformatted = true;
    const auto lines = paragraphOf(one, 200, 0, m, code);
    // The tab adds 4 x 7 = 28 to wherever it starts, here from 10 to 38, instead of stopping at
    // 28.
    EXPECT_EQ(lines[0].carets, (std::vector<double>{0, 10, 38, 48}));
    EXPECT_EQ(lines[0].ops[0].text, "x");
    EXPECT_EQ(lines[0].ops.size(), 2u);  // the white run draws nothing
}

TEST(LayoutLines, InlineCodeInALink) {
    RichDoc doc;
    // Links are counted from 1 in the text and 0 means none, so link 1 of the characters below is
    // this first entry.
    doc.links = {{"u", "", false, ""}};
    const StyledText text = plainChars("ab", kStyleCode, 1);
    const auto lines = layoutParagraph(fakeMeasure(), doc, text, bodyStyle(), TextOrigin{}, 0, 100, 0);
    ASSERT_EQ(lines[0].ops.size(), 3u);
    const DrawOp& box = lines[0].ops[0];
    const DrawOp& code = lines[0].ops[1];
    const DrawOp& underline = lines[0].ops[2];
    EXPECT_EQ(box.kind, DrawOpKind::box);
    EXPECT_EQ(box.role, InkRole::codeBackground);
    EXPECT_DOUBLE_EQ(box.x, -1.2);
    // Inline code is set at 9, so "ab" is 2 x 6 x 0.9 = 10.8 wide. The box reaches 1.2 past it on
    // both sides, which puts its left edge at -1.2, outside the line's own start.
    EXPECT_DOUBLE_EQ(box.w, 10.8 + 2.4);
    EXPECT_EQ(code.face, FaceKind::code);
    EXPECT_DOUBLE_EQ(code.size, 9);
    EXPECT_EQ(code.role, InkRole::link);
    EXPECT_EQ(underline.kind, DrawOpKind::line);
    EXPECT_EQ(underline.role, InkRole::link);
    EXPECT_DOUBLE_EQ(underline.y, code.y + 0.45 * 2.25);
    // The line op already underlines the code; the flag would ask for a second underline.
    EXPECT_FALSE(code.underline);
}

TEST(LayoutLines, StrikeLinesAndLiteralHtml) {
    StyledText text = plainChars("ab", kStyleStrike);
    for (const StyledChar& c : plainChars("<u>", kStyleHtml)) text.push_back(c);
    const auto lines = paragraphOf(text, 100);
    ASSERT_EQ(lines[0].ops.size(), 3u);
    EXPECT_EQ(lines[0].ops[1].kind, DrawOpKind::line);
    EXPECT_DOUBLE_EQ(lines[0].ops[1].y, 9.6 - 0.32 * 8);
    EXPECT_EQ(lines[0].ops[2].text, "<u>");
    EXPECT_EQ(lines[0].ops[2].role, InkRole::htmlText);
    EXPECT_EQ(lines[0].ops[2].face, FaceKind::code);
}

struct ImageCase {
    const char* name;
    const char* source;
    double width;
    double w, h;
};

TEST(LayoutLines, ImageSizes) {
    // The placeholder is 12 em by 3 em; when the line is narrower only its width shrinks, to 50 by
    // 30. An image with a zero side counts as having no size. The height limit of 24 em is 240
    // here.
    const ImageCase cases[] = {
        {"no size: a placeholder", "none.png", 300, 120, 30},
        {"no size, narrow: as wide as the line", "none.png", 50, 50, 30},
        {"a zero side: a placeholder", "flat.png", 300, 120, 30},
        {"small: natural", "small.png", 300, 40, 20},
        {"wider than the line: scaled down", "wide.png", 300, 300, 150},
        {"taller than 24 em: scaled down", "tall.png", 300, 12, 240},
    };
    for (const ImageCase& c : cases) {
        RichDoc doc;
        doc.links = {{c.source, "", true, "alt"}};
        // An image is one character in the text, tied by its link number to the entry above, which
        // holds source and alternative text.
        const StyledText text{{static_cast<std::int32_t>(kImageChar), 0, 1}};
        const auto lines = layoutParagraph(fakeMeasure(), doc, text, bodyStyle(), TextOrigin{}, 0, c.width, 0);
        ASSERT_EQ(lines[0].ops.size(), 1u) << c.name;
        const DrawOp& op = lines[0].ops[0];
        EXPECT_EQ(op.kind, DrawOpKind::image) << c.name;
        EXPECT_DOUBLE_EQ(op.w, c.w) << c.name;
        EXPECT_DOUBLE_EQ(op.h, c.h) << c.name;
        EXPECT_EQ(op.text, c.source);
        EXPECT_EQ(op.alt, "alt");
        // The image stands on the baseline and raises the line.
        EXPECT_DOUBLE_EQ(lines[0].height, std::max(8.0, c.h) + 2 + 3.2) << c.name;
        // The bottom edge has to meet the baseline, half the leading (1.6) plus the raised ascent
        // below the top. An image 20 high gives a line of 25.2 with its baseline at 21.6.
        EXPECT_DOUBLE_EQ(op.y + op.h, 1.6 + std::max(8.0, c.h)) << c.name;
    }
}

TEST(LayoutLines, AnObjectCharacterWithoutImageIsText) {
    // With link 0 the character has no image entry to look up, so it has to be drawn as text, in
    // an op apart from the "a" behind it.
    const StyledText text{{static_cast<std::int32_t>(kImageChar), 0, 0}, {'a', 0, 0}};
    const auto lines = paragraphOf(text, 100);
    ASSERT_EQ(lines[0].ops.size(), 2u);
    EXPECT_EQ(lines[0].ops[0].text, "\xEF\xBF\xBC");
}

// ===== Tables =====

TEST(LayoutTables, HeaderOnly) {
    const DocLayout layout = layoutOf("| a | b |\n|---|---|", 300);
    ASSERT_EQ(layout.items.size(), 1u);
    const LayoutItem& row = layout.items[0];
    EXPECT_EQ(row.ops.front().kind, DrawOpKind::box);
    EXPECT_EQ(row.ops.front().role, InkRole::tableHeader);
    const auto lines = opsOf(row, DrawOpKind::line);
    // Two columns need three vertical lines. This one row is both first and last, so it draws the
    // table's top edge as well as its own bottom edge.
    ASSERT_EQ(lines.size(), 5u);  // top, bottom, three column lines
    EXPECT_EQ(lines[0]->y, 0);
    EXPECT_EQ(lines[1]->y, row.height);
    for (int k = 2; k < 5; ++k) EXPECT_EQ(lines[static_cast<std::size_t>(k)]->h, row.height);
    EXPECT_EQ(row.lines.size(), 2u);
    // Header cells are bold and measured bold: "a" 5.7 + 1 em, at least 3 em.
    EXPECT_EQ(textOp(row, "a")->face, FaceKind::bold);
}

TEST(LayoutTables, RowsAreAsHighAsTheirTallestCell) {
    const DocLayout layout = layoutOf("| a | b |\n|---|---|\n| x | y y y y y y y y y y y y |", 100);
    ASSERT_EQ(layout.items.size(), 2u);
    const LayoutItem& row = layout.items[1];
    std::size_t yLines = 0;
    for (const TextLine& l : row.lines) yLines += l.origin.column == 1;
    // Without a wrapped cell the height check below would hold for any row of single lines and
    // show nothing.
    ASSERT_GT(yLines, 1u);
    // The 6 is 0.3 em above and 0.3 em below the text. Only the cell with the most lines counts;
    // the single line of "x" stays at the top.
    EXPECT_DOUBLE_EQ(row.height, 6 + 13.2 * static_cast<double>(yLines));
    // Text starts 0.3 em below the row's top, in every cell.
    EXPECT_DOUBLE_EQ(row.lines[0].top, 3 + 0.8);
    EXPECT_DOUBLE_EQ(textOp(row, "x")->y, 3 + 9.6);
}

TEST(LayoutTables, ShrinkingKeepsNarrowColumns) {
    initMarkdownModule();
    const RichDocRef doc = toRichDoc("| a | " + std::string(60, 'b') + " | " + std::string(20, 'c') + " |\n|---|---|---|");
    // The room of 10000 is far more than the table needs, so nothing shrinks and these are the
    // natural widths: 30, 352 and 124.
    const std::vector<double> natural = tableColumnWidths(fakeMeasure(), *doc, *doc->blocks[0], 10000);
    ASSERT_EQ(natural.size(), 3u);
    EXPECT_DOUBLE_EQ(natural[0], 30);                      // 5.7 + 10, raised to 3 em
    EXPECT_NEAR(natural[1], 60 * 5.7 + 10, 1e-9);
    EXPECT_NEAR(natural[2], 20 * 5.7 + 10, 1e-9);
    const std::vector<double> shrunk = tableColumnWidths(fakeMeasure(), *doc, *doc->blocks[0], 200);
    EXPECT_DOUBLE_EQ(shrunk[0], 30);
    // The 506 needed are 306 too many. Each column gives up a share in proportion to what it has
    // above 3 em, 322 and 94 of 416, so the widths become about 115.14 and 54.86. The first column
    // has nothing above 3 em and stays at 30, and no column can fall below it while the minimums
    // fit the room.
    const double excess = natural[0] + natural[1] + natural[2] - 200;
    const double above = natural[1] - 30 + natural[2] - 30;
    EXPECT_DOUBLE_EQ(shrunk[1], natural[1] - (natural[1] - 30) * excess / above);
    EXPECT_NEAR(shrunk[0] + shrunk[1] + shrunk[2], 200, 1e-9);
    // All at 3 em: the table stays wider than the room.
    const RichDocRef narrow = toRichDoc("| a | b | c |\n|---|---|---|");
    EXPECT_EQ(tableColumnWidths(fakeMeasure(), *narrow, *narrow->blocks[0], 50), (std::vector<double>{30, 30, 30}));
}

TEST(LayoutTables, AlignedColumnsAlignEachLine) {
    // Columns 8 x 5.7 + 1 em = 55.6 wide, cells 45.6 inside 0.5 em margins.
    const DocLayout wide = layoutOf("| hhhhhhhh | hhhhhhhh |\n|:-:|--:|\n| a | a |", 1000);
    // Item 0 is the header row. The body's "a" is not bold and 5 wide, so it is narrower than its
    // cell and its alignment can be seen.
    const LayoutItem& row = wide.items[1];
    const auto texts = opsOf(row, DrawOpKind::text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_DOUBLE_EQ(texts[0]->x, 5 + (45.6 - 5) / 2);
    // The second cell starts at 55.6 + 5 and its inner edge lies 45.6 further on; the text ends
    // there, so it starts 5 before it, at 101.2.
    EXPECT_NEAR(texts[1]->x, 55.6 + 5 + 45.6 - 5, 1e-9);
    // Two lines in a right-aligned cell: each ends at the inner edge.
    const DocLayout narrow = layoutOf("| h | aaaa aa |\n|:-:|--:|\n| x | aaaa aa |", 60);
    // At width 60 the first column keeps its 30 and the second shrinks to 30, leaving 20 for text:
    // "aaaa" just fits and "aa" goes to a second line.
    std::vector<const TextLine*> right;
    for (const TextLine& l : narrow.items[1].lines) {
        if (l.origin.column == 1) right.push_back(&l);
    }
    ASSERT_EQ(right.size(), 2u);
    // Caret 4 is the right end of "aaaa". The space after it hangs past the edge, so the first
    // line's last caret would lie too far right for this comparison.
    EXPECT_DOUBLE_EQ(right[0]->carets[4], right[1]->carets.back());
    EXPECT_LT(right[0]->carets[0], right[1]->carets[0]);
}

}  // namespace
}  // namespace qm::markdown
