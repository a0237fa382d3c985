// List numbering and the Markdown writer: the written text for each case, and
// that it reads back into the same document.
#include <gtest/gtest.h>

#include "markdown/parser.h"
#include "markdown/richdoc.h"
#include "markdown/support/richdoc_text.h"

namespace qm::markdown {
namespace {

using testing::docDifference;
using testing::plainChars;

// Builds a paragraph by hand, for documents that need not come from the parser. The levels run
// from the outermost list to the innermost; fields not set here keep their defaults.
RichBlockRef paragraph(StyledText text, std::vector<ListLevel> levels = {}, std::int64_t quote = 0) {
    auto b = std::make_shared<RichBlock>();
    b->text = std::move(text);
    b->listContext = std::move(levels);
    b->quoteDepth = quote;
    return b;
}

// Strings styled runs together into one text. The elements of an initializer list are const, so
// the characters are copied rather than moved.
StyledText join(std::initializer_list<StyledText> parts) {
    StyledText out;
    for (const StyledText& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ===== Numbering =====

struct NumberingCase {
    const char* name;
    const char* markdown;
    // One number for each block, not for each item: a second paragraph repeats the number of its
    // item, and a block outside ordered lists has 0.
    std::vector<std::int64_t> numbers;
};

// The first number of a list counts and the later ones are ignored, so 3, 1, 9 is numbered 3, 4,
// 5. A block gets the number of its innermost level: "1. - a" yields 0 for the bullet, yet the
// outer item has been counted, and the next one is 2.
const NumberingCase kNumbering[] = {
    {"a list from 0", "0. a\n1. b", {0, 1}},
    {"a list from 7, a second paragraph in the item", "7. a\n\n   b\n8. c", {7, 7, 8}},
    {"counting on", "3. a\n1. b\n9. c", {3, 4, 5}},
    {"a nested list leaves its parent's count alone", "1. a\n   1. x\n   2. y\n2. b", {1, 1, 2, 2}},
    {"bullets and tasks have no number", "- a\n- [ ] b", {0, 0}},
    {"a quote inside an item does not restart the count", "1. a\n\n   > b\n\n2. c", {1, 1, 2}},
    {"an outer item that opens with a nested list is counted", "1. - a\n2. b", {0, 2}},
    {"a list inside a quote ends with the quote", "> 1. a\n> 2. b\n\n3. c", {1, 2, 3}},
};

TEST(ListNumbering, EdgeCases) {
    initMarkdownModule();
    for (const NumberingCase& c : kNumbering) EXPECT_EQ(numberLists(*toRichDoc(c.markdown)), c.numbers) << c.name;
}

// The model's own numbers, as other writers of documents may leave them.
TEST(ListNumbering, RestartsAfterAParagraphAKindOrADepth) {
    // The third value is the start. With 5 the list begins at 5; with 0 the item counts on from
    // the running list, or begins at 1 when none is running.
    const ListLevel first{ListKind::ordered, false, 5, false};
    const ListLevel next{ListKind::ordered, false, 0, false};
    RichDoc doc;
    doc.blocks = {paragraph(plainChars("a"), {first}), paragraph(plainChars("b"), {next}),
                  paragraph(plainChars("p")),                        // a paragraph restarts
                  paragraph(plainChars("c"), {next}),
                  paragraph(plainChars("d"), {{ListKind::bullet, false, 0, false}}),  // a kind restarts
                  paragraph(plainChars("e"), {next}),
                  paragraph(plainChars("f"), {next}, 1)};           // a quote depth restarts
    // Traced through the blocks: a starts at 5 and b counts on to 6; p has no list and gives 0, so
    // c begins at 1; the bullet d gives 0 and ends that list, so e begins at 1; f is one quote
    // deeper and begins at 1 again.
    EXPECT_EQ(numberLists(doc), (std::vector<std::int64_t>{5, 6, 0, 1, 0, 1, 1}));
    // numberListLevels keeps a number for each level of a block, so a block outside lists has an
    // empty vector instead of a 0.
    const auto levels = numberListLevels(doc);
    EXPECT_EQ(levels[1].numbers, (std::vector<std::int64_t>{6}));
    EXPECT_TRUE(levels[2].numbers.empty());
}

// ===== Writer =====

struct WriterCase {
    // A row gives the input, the exact text the writer must produce and whether that text reads
    // back into the same document. The written text is compared even where comesBack is false.
    const char* name;
    const char* markdown;
    const char* written;
    bool comesBack = true;  // false for what the model cannot carry through Markdown
};

// The written text is the writer's own form and may differ from the input: bold around a whole
// link moves outside it, and a fence grows to five backticks when the code holds four. Tags
// replace stars where stars could not open emphasis. In "x<b>~~a~~</b>" a ** would stand between a
// letter and punctuation, which CommonMark does not accept as an opening marker, so <strong> is
// written. The same holds for "a<em>(x)</em>".
const WriterCase kWriter[] = {
    // Lists.
    {"a list from 0", "0. a\n1. b", "0. a\n1. b\n"},
    {"a second paragraph in item 7", "7. a\n\n   b", "7. a\n\n   b\n"},
    {"bullets and tasks continue one list", "- a\n- [ ] b\n- [x] c", "- a\n- [ ] b\n- [x] c\n"},
    {"an ordered list after bullets starts anew", "- a\n\n1. b", "- a\n\n1. b\n"},
    {"a nested list right under its item", "- a\n  - b\n- c", "- a\n  - b\n- c\n"},
    {"bracketed text in a bullet item is no task", "- \\[x] a", "- \\[x\\] a\n"},
    {"an item opening with a nested list", "- - a\n  - b", "- - a\n  - b\n"},
    {"three markers on one line", "1. - 2. foo", "1. - 2. foo\n"},
    {"two ordered lists in a row", "1. a\n2. b\n3) c", "1. a\n2. b\n3) c\n"},
    {"a nested list from 2 cannot interrupt the paragraph", "- a\n\n  2. b", "- a\n\n  2. b\n"},
    {"an empty nested item cannot either", "- a\n\n  -", "- a\n\n  - \n"},
    {"a quote inside an item", "- a\n\n  > b\n  >\n  > c\n\n  d", "- a\n\n  > b\n  >\n  > c\n\n  d\n"},
    {"a list inside a quote", "> - a\n>\n>   b", "> - a\n>\n>   b\n"},
    {"an item that opens with a quote", "- > a\n\n  b", "- > a\n\n  b\n"},
    // Emphasis.
    {"bold and italic over the same text", "***a***", "***a***\n"},
    {"italic that cannot open with a star", "a<em>(x)</em>", "a<em>(x)</em>\n"},
    {"strike and italic over the same text nest", "~~*a*~~ *~~b~~*", "*~~a~~* *~~b~~*\n"},
    {"emphasis across a link", "*a [b](u)* **[c](v) d**", "*a [b](u)* **[c](v) d**\n"},
    {"a link wholly bold", "[**a**](u)", "**[a](u)**\n"},
    {"bold between a letter and a strike marker", "x<b>~~a~~</b>", "x<strong>~~a~~</strong>\n"},
    {"no-break space at the edge", "*a*&nbsp;", "*a*&#xA0;\n"},
    // Escapes.
    {"a number and a full stop", "1\\. a", "1\\. a\n"},
    {"a hash", "\\# a", "\\# a\n"},
    {"a heading ending in a hash", "# a\\#", "# a\\#\n"},
    {"an alignment row in running text", "a | b<br>:-- | --:", "a | b\\\n\\:-- | --:\n"},
    {"markup characters", "a*b_c`d~e\\<f\\>g[h]i\\\\j&amp;k", "a\\*b\\_c\\`d\\~e\\<f\\>g\\[h\\]i\\\\j\\&k\n"},
    {"plain text ending in ! before a link", "Hey\\![you](u)", "Hey\\![you](u)\n"},
    {"tabs at the edges, spaces beside them", "&#9; a &#9;", "&#9; a &#9;\n"},
    {"a literal tag over lines keeps its spaces", "<a href=\"x  \ny\">", "<a href=\"x  \ny\">\n"},
    // Code.
    {"a code span with two backticks", "` `` `", "``` `` ```\n"},
    {"a code span starting with a backtick", "`` `a ``", "`` `a ``\n"},
    {"a code block holding four backticks", "~~~\n````\n~~~", "`````\n````\n`````\n"},
    {"an info string loses its backticks", "~~~ a`b\nx\n~~~", "```ab\nx\n```\n", false},
    {"an info string keeps escapes and references", "``` a\\\\\\* \\&amp;x\nx\n```", "```a\\\\* \\&amp;x\nx\n```\n"},
    {"a code line of spaces", "```\na\n  \nb\n```", "```\na\n  \nb\n```\n"},
    // Tables.
    {"a pipe in a cell, also in code", "| `a\\|b` | c\\|d |\n|:-:|--:|", "| `a\\|b` | c\\|d |\n| :-: | --: |\n"},
    {"a line break in a cell becomes a space", "| a<br>b |\n|---|", "| a b |\n| --- |\n", false},
    // Blocks.
    {"two quotes of depth 2", "> > a\n> >\n> > b", "> > a\n>>\n> > b\n"},
    {"quotes split by a blank line", "> a\n\n> b", "> a\n\n> b\n"},
    {"inner quotes split in one outer quote", "> > a\n>\n> > b", "> > a\n>\n> > b\n"},
    {"a list in a quote ends with it", "> - a\n\n> - b", "> - a\n\n> - b\n"},
    {"links and targets", "[a](<b c>) [d]() [e](f\\\\g \"t\\\"\")", "[a](<b c>) [d](<>) [e](f\\\\g \"t\\\"\")\n"},
    {"references in targets and titles stay text", "[a](x\\&amp;y \"t\\&amp;\") [b](<c d\\&amp;>)",
     "[a](x\\&amp;y \"t\\&amp;\") [b](<c d\\&amp;>)\n"},
    {"an HTML block in an item", "- a\n\n  <div>\n\n<div>", "- a\n\n  <div>\n\n<div>\n"},
    {"an indented HTML block after a list loses its indentation", "  - a\n\n  <div>", "- a\n\n<div>\n", false},
    {"an HTML block keeps its trailing spaces", "<div>\n  x  ", "<div>\n  x  \n"},
    {"an HTML block ending in a no-break space reference", "<div>\n&nbsp;", "<div>\n&nbsp;\n"},
    {"a heading keeps a tab at its start", "# &#9;a", "# &#9;a\n"},
};

TEST(MarkdownWriter, EdgeCases) {
    initMarkdownModule();
    for (const WriterCase& c : kWriter) {
        const RichDocRef doc = toRichDoc(c.markdown);
        const std::string written = toMarkdown(*doc);
        EXPECT_EQ(written, c.written) << c.name;
        // Rows with comesBack false lose something on the way, such as the line break in a table
        // cell, so comparing the documents would fail by design.
        if (c.comesBack) {
            EXPECT_EQ(docDifference(*doc, *toRichDoc(written)), "") << c.name;
        }
    }
}

// A literal comment whose next line would start a block (a lazy line where it
// was read) gets a backslash there: the comment keeps it, the block is stopped.
TEST(MarkdownWriter, LiteralHtmlOverLinesCannotStartABlock) {
    initMarkdownModule();
    RichDoc doc;
    // Of the inner lines "> b" would open a quote and "===" would turn the paragraph into a
    // heading, so both get a backslash. "-- x" starts no block and stays as it is.
    doc.blocks = {paragraph(join({plainChars("a "), plainChars("<!--\n> b\n===\n-- x\n-->", kStyleHtml)}))};
    const std::string written = toMarkdown(doc);
    EXPECT_EQ(written, "a <!--\n\\> b\n\\===\n-- x\n-->\n");
    // Backslashes are not escapes inside raw HTML, so the ones added now belong to the comment and
    // the document differs from the first. The test therefore asks for a single paragraph and for
    // a second writing that adds no further backslash.
    const RichDocRef back = toRichDoc(written);
    ASSERT_EQ(back->blocks.size(), 1u);
    EXPECT_EQ(back->blocks[0]->kind, RichBlockKind::paragraph);
    EXPECT_EQ(toMarkdown(*back), written);
}

// Blank lines alone cannot represent an empty paragraph, so the one between a and b is written as
// &nbsp;. The two at the end are dropped, and a document of nothing but an empty paragraph writes
// as an empty string, without even a line feed.
TEST(MarkdownWriter, EmptyParagraphs) {
    RichDoc doc;
    doc.blocks = {paragraph(plainChars("a")), paragraph({}), paragraph(plainChars("b")), paragraph({}), paragraph({})};
    EXPECT_EQ(toMarkdown(doc), "a\n\n&nbsp;\n\nb\n");
    RichDoc empty;
    EXPECT_EQ(toMarkdown(empty), "");
    empty.blocks = {paragraph({})};
    EXPECT_EQ(toMarkdown(empty), "");
}

// A closing ** after a space would not be read as a closing marker. The writer therefore moves the
// space out: bold "a " followed by "b" becomes "**a** b", and an italic " b " loses the style on
// both of its spaces.
TEST(MarkdownWriter, EmphasisNeverStartsOrEndsOnWhiteSpace) {
    RichDoc doc;
    doc.blocks = {paragraph(join({plainChars("a ", kStyleBold), plainChars("b")}))};
    EXPECT_EQ(toMarkdown(doc), "**a** b\n");
    doc.blocks = {paragraph(join({plainChars("a"), plainChars(" b ", kStyleItalic), plainChars("c")}))};
    EXPECT_EQ(toMarkdown(doc), "a *b* c\n");
}

// The input is an underlined heading, but the writer uses the # form, which has a single line, so
// the break has to become a space.
TEST(MarkdownWriter, HeadingLineBreaksBecomeSpaces) {
    initMarkdownModule();
    EXPECT_EQ(toMarkdown(*toRichDoc("a<br>b\n===")), "# a b\n");
}

// The mask holds one entry for each character, with the emphasis that is to be written for it.
struct MaskCase {
    const char* name;
    StyledText chars;
    std::vector<std::uint8_t> mask;
};

TEST(MarkdownWriter, EmphasisMask) {
    // Both are constants, so B | I, which has type int, can stand in a braced list of bytes
    // without a narrowing error.
    const std::uint8_t B = kStyleBold, I = kStyleItalic;
    // White space takes the styles that its nearest neighbours on both sides share, and a missing
    // neighbour shares nothing. With a bold italic "a", two spaces and a bold "b", the spaces come
    // down to bold. A space in code counts as an ordinary character and keeps its italic; the code
    // bit itself does not appear in the mask.
    const MaskCase cases[] = {
        {"a space inside bold keeps it", join({plainChars("a b", B)}), {B, B, B}},
        {"a space after bold loses it", join({plainChars("a ", B), plainChars("b")}), {B, 0, 0}},
        {"spaces keep what both sides share", join({plainChars("a", B | I), plainChars("  ", B | I), plainChars("b", B)}),
         {B | I, B, B, B}},
        {"no neighbour on one side", join({plainChars(" a", I)}), {0, I}},
        {"a space in code keeps its style", join({plainChars("a", I), plainChars(" ", I | kStyleCode), plainChars("b")}),
         {I, I, 0}},
        {"neighbours across a link edge", join({plainChars("a ", I), plainChars("b", I, 1)}), {I, I, I}},
        {"line feeds and tabs are white space", join({plainChars("a\n\tb", B)}), {B, B, B, B}},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(emphasisMask(c.chars), c.mask) << c.name;
}

// Tests the text helpers of the writer one by one, each with the characters that change meaning at
// its place in a line.
TEST(MarkdownWriter, Escapes) {
    // The second argument says whether a pipe needs a backslash too, as it does inside a table
    // cell.
    EXPECT_EQ(escapeMarkdown("a|b*", false), "a|b\\*");
    EXPECT_EQ(escapeMarkdown("a|b", true), "a\\|b");
    // A list number has at most nine digits in CommonMark, so the ten digits of "1234567890. a"
    // cannot start a list and need no escape. ": a | b" is no alignment row, whereas ":-: | --" is
    // one and gets a backslash.
    const std::pair<const char*, const char*> lineStarts[] = {
        {"# a", "\\# a"}, {"+ a", "\\+ a"}, {"- a", "\\- a"}, {"=", "\\="}, {"|a", "\\|a"},
        {"12. a", "12\\. a"}, {"3) a", "3\\) a"}, {"1234567890. a", "1234567890. a"}, {"a. b", "a. b"},
        {":-: | --", "\\:-: | --"}, {": a | b", ": a | b"},
    };
    for (const auto& [line, escaped] : lineStarts) EXPECT_EQ(escapeLineStart(line), escaped) << line;
    // Plain spaces at the edges are dropped, while tabs and other white space there turn into
    // references. In " \t a b \t " the outer spaces go, but those beside the tabs stay, because
    // the references now form the edge. The literal "\xC2\xA0" "a" is split because the a would
    // otherwise be read as a further hex digit.
    const std::pair<const char*, const char*> edges[] = {
        {"  a  ", "a"}, {"\ta\t", "&#9;a&#9;"}, {" \t a b \t ", "&#9; a b &#9;"}, {" \t \t ", "&#9; &#9;"},
        {"   ", ""}, {"\xC2\xA0" "a", "&#xA0;a"}, {"a\xE3\x80\x80", "a&#x3000;"},
    };
    for (const auto& [line, protectedLine] : edges) EXPECT_EQ(protectLineEdges(line), protectedLine) << line;
    // Balanced parentheses can stand bare; unbalanced ones, spaces and control characters need the
    // angle brackets, and so does an empty target. A destination cannot run over a line end, so a
    // line feed becomes a space.
    const std::pair<const char*, const char*> destinations[] = {
        {"", "<>"}, {"a\\b", "a\\\\b"}, {"a(b)", "a(b)"}, {"a)b(", "<a)b(>"}, {"a b", "<a b>"}, {"a\x7F", "<a\x7F>"},
        {"<a>", "<\\<a\\>>"}, {"a\nb", "<a b>"},
    };
    for (const auto& [target, written] : destinations) EXPECT_EQ(linkDestination(target), written) << target;
    // The result brings its own leading space, so it can follow the destination directly, and an
    // empty title adds nothing.
    EXPECT_EQ(linkTitle(""), "");
    EXPECT_EQ(linkTitle("a\"b\\"), " \"a\\\"b\\\\\"");
    // The delimiter is longer than the backtick run inside. A reader strips one space from each
    // end when both ends have one and the text is not all spaces, so " a " is padded to two on
    // each side, while "  " and " a" need no padding.
    const std::pair<const char*, const char*> spans[] = {
        {"a", "`a`"}, {"a`b", "``a`b``"}, {"`a", "`` `a ``"}, {" a ", "`  a  `"}, {"  ", "`  `"}, {" a", "` a`"},
    };
    for (const auto& [text, span] : spans) EXPECT_EQ(codeSpan(text), span) << text;
}

// The first argument is the earlier block and the second the one after it. Bullets and tasks count
// as the same list, ordered items do not. One further level may open under an item, but not two at
// once, and returning from a nested list to its outer level continues that outer list.
TEST(MarkdownWriter, ListContinuation) {
    const ListLevel bullet{ListKind::bullet, false, 0, false};
    const ListLevel task{ListKind::task, false, 0, false};
    const ListLevel ordered{ListKind::ordered, false, 1, false};
    // Returns a copy of the block, because the shared pointer that owns the original is gone when
    // the lambda returns.
    auto block = [](std::vector<ListLevel> levels) { return *paragraph({}, std::move(levels)); };
    EXPECT_FALSE(continuesList(block({bullet}), block({})));
    EXPECT_TRUE(continuesList(block({bullet}), block({task})));
    EXPECT_FALSE(continuesList(block({bullet}), block({ordered})));
    EXPECT_TRUE(continuesList(block({bullet}), block({bullet, ordered})));  // a nested list under the item
    EXPECT_FALSE(continuesList(block({}), block({bullet})));
    EXPECT_FALSE(continuesList(block({bullet}), block({bullet, bullet, bullet})));
    EXPECT_TRUE(continuesList(block({ordered, bullet}), block({ordered})));
}

}  // namespace
}  // namespace qm::markdown
