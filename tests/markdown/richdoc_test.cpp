// Conversion of Markdown into the rich document, and text positions.
#include <gtest/gtest.h>

#include "markdown/parser.h"
#include "markdown/richdoc.h"
#include "markdown/support/richdoc_text.h"

namespace qm::markdown {
namespace {

using testing::describeDoc;

// One row of the table below: the Markdown and the exact dump expected for it. The name is used in
// the failure message.
struct ConversionCase {
    const char* name;
    const char* markdown;
    const char* doc;  // describeDoc of the result
};

// describeDoc: "kind" 0 paragraph, 1 heading, 2 code, 3 rule, 4 table, 5 HTML;
// list levels as kind (0 bullet, 1 ordered, 2 task), "x" when done, "#" and the
// number, "c" when continued; style runs as {style@link}.
const ConversionCase kConversions[] = {
    {"empty text", "", "0: kind 0 level 0 quote 0 info '' list [ ] text ''\n"},
    {"empty block quote", ">", "0: kind 0 level 0 quote 1 info '' list [ ] text ''\n"},
    {"item with two paragraphs", "- a\n\n  b",
     "0: kind 0 level 0 quote 0 info '' list [ 0#0 ] text 'a'\n"
     "1: kind 0 level 0 quote 0 info '' list [ 0#0c ] text 'b'\n"},
    {"item opening with a nested list", "- - a\n  - b",
     "0: kind 0 level 0 quote 0 info '' list [ 0#0 0#0 ] text 'a'\n"
     "1: kind 0 level 0 quote 0 info '' list [ 0#0c 0#0 ] text 'b'\n"},
    {"empty list item", "-", "0: kind 0 level 0 quote 0 info '' list [ 0#0 ] text ''\n"},
    {"ordered list from 3", "3. a\n4. b",
     "0: kind 0 level 0 quote 0 info '' list [ 1#3 ] text 'a'\n"
     "1: kind 0 level 0 quote 0 info '' list [ 1#0 ] text 'b'\n"},
    {"ordered list from 0", "0. a", "0: kind 0 level 0 quote 0 info '' list [ 1#-1 ] text 'a'\n"},
    {"tasks in an ordered list", "1. [ ] a\n2. [x] b",
     "0: kind 0 level 0 quote 0 info '' list [ 2#1 ] text 'a'\n"
     "1: kind 0 level 0 quote 0 info '' list [ 2x#0 ] text 'b'\n"},
    {"quote inside an item", "- a\n\n  > b",
     "0: kind 0 level 0 quote 0 info '' list [ 0#0 ] text 'a'\n"
     "1: kind 0 level 0 quote 1 info '' list [ 0#0c ] text 'b'\n"},
    {"quotes split by a blank line are two", "> a\n\n> b",
     "0: kind 0 level 0 quote 1 info '' list [ ] text 'a'\n"
     "1: kind 0 level 0 quote 1 anew 1 info '' list [ ] text 'b'\n"},
    {"a quote going on", "> a\n>\n> b",
     "0: kind 0 level 0 quote 1 info '' list [ ] text 'a'\n"
     "1: kind 0 level 0 quote 1 info '' list [ ] text 'b'\n"},
    {"a new inner quote in the same outer one", "> > a\n>\n> > b",
     "0: kind 0 level 0 quote 2 info '' list [ ] text 'a'\n"
     "1: kind 0 level 0 quote 2 anew 1 info '' list [ ] text 'b'\n"},
    {"a new quote holding a deeper one", "> a\n\n> > b",
     "0: kind 0 level 0 quote 1 info '' list [ ] text 'a'\n"
     "1: kind 0 level 0 quote 2 anew 1 info '' list [ ] text 'b'\n"},
    {"an empty quote after a quote", "> a\n\n>",
     "0: kind 0 level 0 quote 1 info '' list [ ] text 'a'\n"
     "1: kind 0 level 0 quote 1 anew 1 info '' list [ ] text ''\n"},
    {"link", "[a](u \"t\")", "0: kind 0 level 0 quote 0 info '' list [ ] text '{0@1}a'\nlink 1: link <u> \"t\" alt ''\n"},
    {"image", "![alt *x*  \ny](i.png)",
     "0: kind 0 level 0 quote 0 info '' list [ ] text '{0@1}\xEF\xBF\xBC'\nlink 1: image <i.png> \"\" alt 'alt x\ny'\n"},
    {"image inside a link points to its own entry", "[![i](p.png) b](u)",
     "0: kind 0 level 0 quote 0 info '' list [ ] text '{0@2}\xEF\xBF\xBC{0@1} b'\n"
     "link 1: link <u> \"\" alt ''\nlink 2: image <p.png> \"\" alt 'i'\n"},
    {"fenced code without its last line feed", "```sh\nx\n```",
     "0: kind 2 level 0 quote 0 info 'sh' list [ ] text 'x'\n"},
    {"HTML block kept as written", "<div>\n  *a*\n</div>", "0: kind 5 level 0 quote 0 info '' list [ ] text '<div>\\n  *a*\\n</div>'\n"},
    {"bold tag", "<b>x</b>y", "0: kind 0 level 0 quote 0 info '' list [ ] text '{1}x{0}y'\n"},
    {"tags in any case", "<B>x</STRONG>y<I>z", "0: kind 0 level 0 quote 0 info '' list [ ] text '{1}x{0}y{2}z'\n"},
    {"a tag ends with its container", "*a<b>b*c", "0: kind 0 level 0 quote 0 info '' list [ ] text '{2}a{3}b{0}c'\n"},
    {"strike tags", "<del>a</del><s>b</s><strike>c</strike>", "0: kind 0 level 0 quote 0 info '' list [ ] text '{4}abc'\n"},
    {"line break tags", "a<br>b<br/>c<br />d", "0: kind 0 level 0 quote 0 info '' list [ ] text 'a\\nb\\nc\\nd'\n"},
    {"other tags stay literal", "<u>a<b class=x>b<br  />",
     "0: kind 0 level 0 quote 0 info '' list [ ] text '{16}<u>{0}a{16}<b class=x>{0}b{16}<br  />'\n"},
    {"breaks", "a\nb  \nc\\\nd", "0: kind 0 level 0 quote 0 info '' list [ ] text 'a b\\nc\\nd'\n"},
    {"styles", "*i* **b** ~~s~~ `c` ***bi***",
     "0: kind 0 level 0 quote 0 info '' list [ ] text '{2}i{0} {1}b{0} {4}s{0} {8}c{0} {3}bi'\n"},
    {"code inside a link", "[`x` y](u)", "0: kind 0 level 0 quote 0 info '' list [ ] text '{8@1}x{0@1} y'\nlink 1: link <u> \"\" alt ''\n"},
    {"extended autolink", "see www.a.com", "0: kind 0 level 0 quote 0 info '' list [ ] text 'see {0@1}www.a.com'\nlink 1: link <http://www.a.com> \"\" alt ''\n"},
    {"table", "| a | b |\n|:-|-:|\n| 1 | 2 |\n| 3 |",
     "0: kind 4 level 0 quote 0 info '' list [ ] text '' aligns 1 3 | a | b | | 1 | 2 | | 3 |  |\n"},
    {"ill-formed UTF-8 decodes as the renderer does", "\xC3(\xE2\x82)\xF0\x9F\x98",
     "0: kind 0 level 0 quote 0 info '' list [ ] text '\xEF\xBF\xBD(\xEF\xBF\xBD)\xEF\xBF\xBD'\n"},
    {"rule and heading", "# T\n\n***", "0: kind 1 level 1 quote 0 info '' list [ ] text 'T'\n1: kind 3 level 0 quote 0 info '' list [ ] text ''\n"},
};

// Compares whole dumps, so a change in any printed field shows up. In the expected text a list
// number of 0 means that the item counts on, which is why a list starting from 0 is stored as -1:
// "3. a" gives 1#3 and the item after it 1#0, while "0. a" gives 1#-1. Style numbers are sums of
// bits, 1 bold, 2 italic, 4 strike, 8 code and 16 literal HTML, so {3} is bold and italic.
TEST(RichDocConversion, EdgeCases) {
    initMarkdownModule();
    for (const ConversionCase& c : kConversions) {
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(describeDoc(*toRichDoc(c.markdown)), c.doc) << c.name;
    }
}

// The header counts as a row and the line of dashes does not, so four lines of Markdown give three
// rows. The text of a table sits in its cells, and the text of the block itself stays empty.
TEST(RichDocConversion, TableRowsAreAsWideAsTheHeader) {
    initMarkdownModule();
    const RichDocRef doc = toRichDoc("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |");
    ASSERT_EQ(doc->blocks.size(), 1u);
    const RichBlock& t = *doc->blocks[0];
    ASSERT_EQ(t.rows.size(), 3u);
    for (const auto& row : t.rows) EXPECT_EQ(row.size(), 2u);
    EXPECT_TRUE(t.text.empty());
}

// Inline nesting has no bound, so the conversion walks it with its own stack;
// block quotes nest 128 deep at most, the rest stays text.
TEST(RichDocConversion, DeepNestingConverts) {
    // The 100 000 stars on each side pair up without one left over for italic. Styles are bits in
    // a set, so bold applied 50 000 times is still exactly kStyleBold.
    initMarkdownModule();
    const RichDocRef emphasis = toRichDoc(std::string(100000, '*') + "a" + std::string(100000, '*'));
    ASSERT_EQ(emphasis->blocks.size(), 1u);
    ASSERT_EQ(emphasis->blocks[0]->text.size(), 1u);
    EXPECT_EQ(emphasis->blocks[0]->text[0].style, kStyleBold);  // 50 000 nested strong nodes

    // The markers beyond the limit must not open further blocks: one block remains, with its depth
    // at the limit.
    const RichDocRef quotes = toRichDoc(std::string(100000, '>') + " a");
    ASSERT_EQ(quotes->blocks.size(), 1u);
    EXPECT_EQ(quotes->blocks[0]->quoteDepth, kMaxBlockNesting);

    // The last closing bracket is the one followed by (u), so the outermost pair becomes the link
    // and the inner brackets stay text. One entry is expected, not 50 000.
    const RichDocRef links = toRichDoc(std::string(50000, '[') + "a" + std::string(50000, ']') + "(u)");
    EXPECT_EQ(links->links.size(), 1u);
}

// Checks that hasTextAt, textLengthAt and textAt agree for positions inside and outside the
// document. The input gives block 0 a paragraph, block 1 a rule and block 2 a table of two rows,
// whose second row is filled up with an empty cell.
TEST(RichDocTextPositions, TextOfBlocksAndCells) {
    initMarkdownModule();
    const RichDocRef doc = toRichDoc("abc\n\n---\n\n| a | bb |\n|---|---|\n| c |");
    ASSERT_EQ(doc->blocks.size(), 3u);
    // The first three values of the position are block, row and column, with the header as row 0.
    // So {2, 0, 1, 0} is the cell "bb" of length 2.
    struct Case {
        TextOrigin at;
        bool has;
        std::int64_t length;
    };
    // Having text and having length 0 are separate answers: the empty cell has text of length 0,
    // whereas a rule or a position outside the table has none, with the length reported as 0 too.
    // Row -1 tries the lower bound and row 2 the upper one, just past the last row.
    const Case cases[] = {
        {{0, 0, 0, 0}, true, 3},  {{0, 5, 5, 0}, true, 3},   // row and column are not read outside tables
        {{1, 0, 0, 0}, false, 0},                              // a rule has no text
        {{2, 0, 1, 0}, true, 2},  {{2, 1, 1, 0}, true, 0},   // an empty cell
        {{2, 2, 0, 0}, false, 0}, {{2, 0, 2, 0}, false, 0},  // outside the table
        {{2, -1, 0, 0}, false, 0}, {{7, 0, 0, 0}, false, 0}, // no such row, no such block
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasTextAt(*doc, c.at), c.has) << c.at.block << " " << c.at.row << " " << c.at.column;
        EXPECT_EQ(textLengthAt(*doc, c.at), c.length) << c.at.block << " " << c.at.row << " " << c.at.column;
        // textAt is called for the invalid positions as well and must yield an empty text there.
        // The cast makes the unsigned size comparable with the signed length.
        EXPECT_EQ(static_cast<std::int64_t>(textAt(*doc, c.at).size()), c.length);
    }
}

}  // namespace
}  // namespace qm::markdown
