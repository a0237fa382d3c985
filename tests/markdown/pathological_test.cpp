// Pathological inputs: deep nesting, long delimiter runs and unclosed
// constructs must parse in time linear in their size and never exhaust the
// stack. Linearity is checked by growing each input eightfold and bounding the
// growth of CPU time generously (a linear parser grows about 8 times, a
// quadratic one about 64 times); no absolute speed is asserted.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "markdown/parser.h"
#include "markdown/support/linearity.h"

namespace qm::markdown {
namespace {

using testing::repeat;

struct Pathology {
    const char* name;
    std::function<std::string(std::size_t)> make;  // input for scale n
    std::size_t n;                                  // base scale
};

std::string nestedLists(std::size_t n) {
    // Deep list nesting, then many blank lines and lines that walk the chain.
    std::string s;
    for (std::size_t i = 0; i < 400; ++i) s += std::string(2 * i, ' ') + "- a\n";
    for (std::size_t i = 0; i < n; ++i) s += "\n" + std::string(400, ' ') + "b\n";
    return s;
}

std::string backtickRuns(std::size_t n) {
    // Runs of every length up to k, none closed: n bytes in total.
    std::string s;
    for (std::size_t k = 1; s.size() < n; ++k) s += "e" + std::string(k, '`');
    return s;
}

std::string wideTable(std::size_t n) {
    return repeat("|a", 2000) + "|\n" + repeat("|-", 2000) + "|\n" + repeat("x\n", n);
}

const Pathology kPathologies[] = {
    {"nested block quotes", [](std::size_t n) { return std::string(n, '>') + " a\n"; }, 20000},
    {"nested quotes over many lines", [](std::size_t n) { return repeat(std::string(300, '>') + " a\n", n); }, 200},
    {"nested list items", [](std::size_t n) { return repeat("- ", n) + "a\n"; }, 10000},
    {"nested lists with blank lines", nestedLists, 100},
    {"nested brackets", [](std::size_t n) { return std::string(n, '[') + "a" + std::string(n, ']'); }, 20000},
    {"nested images", [](std::size_t n) { return repeat("![", n) + "a" + repeat("](b)", n); }, 10000},
    {"nested links", [](std::size_t n) { return repeat("[", n) + "a" + repeat("](b)", n); }, 10000},
    {"nested emphasis", [](std::size_t n) { return std::string(n, '*') + "a" + std::string(n, '*'); }, 20000},
    {"nested underscores", [](std::size_t n) { return repeat("_a ", n) + repeat(" a_", n); }, 10000},
    {"long delimiter runs", [](std::size_t n) { return std::string(n, '*') + " " + std::string(n, '_') + std::string(n, '~'); }, 20000},
    {"emphasis openers without closers", [](std::size_t n) { return repeat("*a ", n); }, 10000},
    {"emphasis closers without openers", [](std::size_t n) { return repeat("a* ", n); }, 10000},
    {"mismatched openers and closers", [](std::size_t n) { return repeat("*a_ ", n); }, 10000},
    {"rule of three runs", [](std::size_t n) { return repeat("a**b*", n) + repeat("c*", n); }, 5000},
    {"link openers and emphasis closers", [](std::size_t n) { return repeat("[ a_", n); }, 10000},
    {"bracket parenthesis pattern", [](std::size_t n) { return repeat("[ (](", n); }, 10000},
    {"link closers without openers", [](std::size_t n) { return repeat("a]", n); }, 10000},
    {"link openers without closers", [](std::size_t n) { return repeat("[a", n); }, 10000},
    {"unclosed angle destinations", [](std::size_t n) { return repeat("[a](<b", n); }, 10000},
    {"unclosed bare destinations", [](std::size_t n) { return repeat("[a](b", n); }, 10000},
    {"unclosed titles", [](std::size_t n) { return repeat("[a](b \"c", n) + repeat("[a](b 'c", n); }, 5000},
    {"many backtick runs", backtickRuns, 250000},
    {"unclosed comments", [](std::size_t n) { return "a " + repeat("<!--", n); }, 10000},
    {"unclosed processing instructions", [](std::size_t n) { return "a " + repeat("<?", n); }, 10000},
    {"unclosed declarations", [](std::size_t n) { return "a " + repeat("<!A ", n); }, 10000},
    {"unclosed cdata", [](std::size_t n) { return "a " + repeat("<![CDATA[", n); }, 5000},
    {"unclosed autolinks and tags", [](std::size_t n) { return repeat("<a b='", n) + repeat("<http:", n); }, 5000},
    {"unclosed label definitions", [](std::size_t n) { return repeat("[a", n) + "]: b\n"; }, 10000},
    {"many reference definitions", [](std::size_t n) { return repeat("[a]: /b\n", n) + repeat("[a] ", n); }, 5000},
    {"wide table with short rows", wideTable, 100},
    {"many setext headings", [](std::size_t n) { return repeat("a\n=\n", n); }, 5000},
    {"many tables and lists", [](std::size_t n) { return repeat("a|b\n-|-\n- x\n", n); }, 3000},
    {"many fenced blocks", [](std::size_t n) { return repeat("```\nx\n```\n> q\n", n); }, 3000},
    {"lines ended by carriage returns alone", [](std::size_t n) { return repeat("a\r", n) + "\n"; }, 20000},
    {"autolink candidates", [](std::size_t n) { return repeat("www.a_(", n) + " " + repeat("www.b.c)", n); }, 2000},
    {"many autolinks of one kind in one text", [](std::size_t n) { return repeat("www.a.b ", n) + repeat("http://a.b ", n); }, 5000},
};

void PrintTo(const Pathology& p, std::ostream* os) { *os << p.name; }

class Linearity : public ::testing::TestWithParam<Pathology> {};

TEST_P(Linearity, EightfoldInputCostsAtMostAboutEightfoldTime) {
#ifdef _WIN32
    GTEST_SKIP() << "the process time wine reports moves in steps too coarse for these ratios (the Linux tests check them)";
#endif
    initMarkdownModule();
    const Pathology& p = GetParam();
    const std::string small = p.make(p.n);
    const std::string large = p.make(p.n * 8);
    const testing::Growth g = testing::measureGrowth([&] { MdNodeRef doc = parseMarkdown(small, true); },
                                                     [&] { MdNodeRef doc = parseMarkdown(large, true); });
    EXPECT_TRUE(g.linear) << p.name << ": " << small.size() << " bytes " << g.small << " s, " << large.size()
                          << " bytes " << g.large << " s";
}

INSTANTIATE_TEST_SUITE_P(Pathological, Linearity, ::testing::ValuesIn(kPathologies),
                         [](const ::testing::TestParamInfo<Pathology>& info) { return testing::caseName(info.param.name); });

// A line of list markers opens containers up to the nesting cap and is
// paragraph text past it. The checks at each container must not scan the
// rest of the line again, or the line costs the cap times its length, which
// growing the input cannot show. The same line behind a letter is one
// paragraph of the same text.
TEST(DeepNesting, MarkerLinesCostAboutWhatTheirTextDoes) {
    initMarkdownModule();
    const std::string markers = repeat("- ", 200000) + "a\n";
    const std::string text = "x " + markers;
    const double m = testing::leastCpuTime([&] { MdNodeRef doc = parseMarkdown(markers, true); }, 3);
    const double t = testing::leastCpuTime([&] { MdNodeRef doc = parseMarkdown(text, true); }, 3);
    EXPECT_LT(m, 2 * t + 0.005) << "markers " << m << " s, text " << t << " s";
}

// Very deep trees are walked and freed without recursion.
TEST(DeepNesting, DeepTreesAreWalkedAndFreedWithoutRecursion) {
    initMarkdownModule();
    const std::size_t n = 200000;
    {
        MdNodeRef doc = parseMarkdown(std::string(n, '*') + "a" + std::string(n, '*'), true);
        std::size_t depth = 0;
        const MdNode* node = doc.get();
        while (!node->children.empty()) {
            node = node->children.front();
            ++depth;
        }
        EXPECT_GT(depth, n / 2);  // one strong per pair of stars
        EXPECT_EQ(plainText(*doc), "a");
    }
    {
        MdNodeRef doc = parseMarkdown(repeat("![", n) + "a" + repeat("](b)", n), true);
        EXPECT_EQ(plainText(*doc), "a");
        mergeTextNodes(*doc);
        extendedAutolinks(*doc);
    }
    {
        // A hand-built chain deeper than any parse makes.
        MdNodeRef root = newMdNode(MdNodeKind::document);
        MdNode* tip = root.get();
        for (std::size_t i = 0; i < 1000000; ++i) {
            MdNodeRef child = newMdNode(MdNodeKind::emph);
            MdNode* raw = child.get();
            appendChild(*tip, std::move(child));
            tip = raw;
        }
    }
}

// Block containers nest at most kMaxBlockNesting deep; deeper markers stay text.
TEST(DeepNesting, BlockNestingIsCapped) {
    initMarkdownModule();
    for (const std::string& text : {std::string(5000, '>') + " a", repeat("- ", 5000) + "a",
                                    repeat("> - ", 3000) + "a"}) {
        MdNodeRef doc = parseMarkdown(text, false);
        std::int64_t containers = 0;
        const MdNode* node = doc.get();
        while (!node->children.empty()) {
            node = node->children.front();
            if (node->kind == MdNodeKind::blockQuote || node->kind == MdNodeKind::item) ++containers;
        }
        EXPECT_EQ(containers, kMaxBlockNesting) << text.substr(0, 8);
        EXPECT_EQ(node->kind, MdNodeKind::text);
        EXPECT_TRUE(node->literal.ends_with("a"));
    }
    // One level below the cap everything nests.
    MdNodeRef doc = parseMarkdown(std::string(kMaxBlockNesting, '>') + " a", false);
    EXPECT_EQ(plainText(*doc), "a");
}

// Short rows under a wide header are padded only up to a budget; the rest of
// the rows become a paragraph.
TEST(DeepNesting, TablePaddingIsBounded) {
    initMarkdownModule();
    const std::size_t columns = 1000;
    const std::size_t rows = kMaxPaddedTableCells / (columns - 1) + 50;
    MdNodeRef doc = parseMarkdown(repeat("|a", columns) + "|\n" + repeat("|-", columns) + "|\n" +
                                      repeat("x\n", rows),
                                  false);
    ASSERT_EQ(doc->children.size(), 2u);
    const MdNode& table = *doc->children[0];
    EXPECT_EQ(table.kind, MdNodeKind::table);
    EXPECT_LE((table.children.size() - 1) * (columns - 1), kMaxPaddedTableCells);
    EXPECT_EQ(doc->children[1]->kind, MdNodeKind::paragraph);
}

}  // namespace
}  // namespace qm::markdown
