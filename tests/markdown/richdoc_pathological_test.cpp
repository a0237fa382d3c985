// Pathological documents through conversion, layout and the writer: each
// input grown eightfold costs at most about eightfold time (see
// support/linearity.h). A word of a megabyte must lay out; spaces between
// emphasised words must write out.
#include <gtest/gtest.h>

#include <functional>

#include "markdown/layout.h"
#include "markdown/parser.h"
#include "markdown/richdoc.h"
#include "markdown/support/layout_support.h"
#include "markdown/support/linearity.h"

namespace qm::markdown {
namespace {

using testing::repeat;

// One kind of input with the scale it starts from. The test calls make for n and for 8n, and work
// receives the document converted from that text.
struct DocPathology {
    const char* name;
    std::function<std::string(std::size_t)> make;  // Markdown for scale n
    std::size_t n;
    std::function<void(const RichDoc&)> work;
};

// Lays the document out 400 wide with the fake measure and drops the result; the caller wants the
// time it takes.
void layOut(const RichDoc& doc) {
    DocLayout out;
    layoutDoc(doc, testing::fakeMeasure(), 400, {}, out);
}

// The same layout with the measure wrapped by perPrefixMeasure. Its case starts at scale 2000, a
// tenth of the one used for the same word in layOut.
void layOutPerPrefix(const RichDoc& doc) {
    DocLayout out;
    layoutDoc(doc, testing::perPrefixMeasure(testing::fakeMeasure()), 400, {}, out);
}

void write(const RichDoc& doc) { (void)toMarkdown(doc); }

// A header, an alignment row and n body rows. The layout and writer cases share it at different
// scales.
std::string tableRows(std::size_t n) { return "| a | b | c |\n|---|:-:|--:|\n" + repeat("| one | two three | 4 |\n", n); }

// The scale n need not be the size in bytes: the bold and plain case repeats 8 bytes n / 4 times,
// so 4000 gives 8000 bytes. What counts is that the text grows about eightfold with n. The last
// case has empty work because conversion is timed in each case anyway.
const DocPathology kDocPathologies[] = {
    {"layout of a long word", [](std::size_t n) { return std::string(n, 'a'); }, 20000, layOut},
    {"layout of a long word in bold and plain parts", [](std::size_t n) { return repeat("**ab**cd", n / 4); }, 4000,
     layOut},
    {"layout of a long word measured prefix by prefix", [](std::size_t n) { return std::string(n, 'a'); }, 2000,
     layOutPerPrefix},
    {"layout of a long code line", [](std::size_t n) { return "```\n" + std::string(n, 'x') + "\n```"; }, 20000,
     layOut},
    {"layout of a long word in a table cell", [](std::size_t n) { return "| " + std::string(n, 'a') + " |\n|---|"; },
     10000, layOut},
    {"layout of spaces between emphasised words",
     [](std::size_t n) { return "*a*" + std::string(n, ' ') + "*b*"; }, 20000, layOut},
    {"layout of many short words", [](std::size_t n) { return repeat("ab ", n); }, 3000, layOut},
    {"layout of many table rows", tableRows, 150, layOut},
    {"layout of many list items", [](std::size_t n) { return repeat("1. a\n   - b\n", n); }, 300, layOut},
    {"writing spaces between emphasised words", [](std::size_t n) { return "*a*" + std::string(n, ' ') + "*b*"; },
     20000, write},
    {"writing many emphasis spans", [](std::size_t n) { return repeat("*a* **b** ~~c~~ ", n); }, 600, write},
    {"writing many table rows", tableRows, 300, write},
    {"writing deeply quoted lines", [](std::size_t n) { return repeat(std::string(100, '>') + " a\n\n", n); }, 100,
     write},
    {"writing many links", [](std::size_t n) { return repeat("*[a](u) b* ", n); }, 600, write},
    {"converting nested emphasis", [](std::size_t n) { return std::string(n, '*') + "a" + std::string(n, '*'); },
     10000, [](const RichDoc&) {}},
};

// gtest finds this by argument-dependent lookup and prints the case name for a parameter instead
// of its raw bytes.
void PrintTo(const DocPathology& p, std::ostream* os) { *os << p.name; }

class DocLinearity : public ::testing::TestWithParam<DocPathology> {};

TEST_P(DocLinearity, EightfoldInputCostsAtMostAboutEightfoldTime) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test body, so on Windows the code below is compiled but not run.
    GTEST_SKIP() << "the process time wine reports moves in steps too coarse for these ratios (the Linux tests check them)";
#endif
    initMarkdownModule();
    const DocPathology& p = GetParam();
    // Both texts are built before the measurement, which keeps the cost of make out of the times.
    const std::string small = p.make(p.n), large = p.make(p.n * 8);
    // toRichDoc runs inside the timed functions, so a conversion that grows too fast fails a case
    // as well. The temporary document lives until work has returned.
    const testing::Growth g = testing::measureGrowth([&] { p.work(*toRichDoc(small)); },
                                                     [&] { p.work(*toRichDoc(large)); });
    EXPECT_TRUE(g.linear) << p.name << ": " << small.size() << " bytes " << g.small << " s, " << large.size()
                          << " bytes " << g.large << " s";
}

// gtest wants unique test names without spaces, so the readable names pass through caseName; two
// cases must not end up with the same one.
INSTANTIATE_TEST_SUITE_P(Pathological, DocLinearity, ::testing::ValuesIn(kDocPathologies),
                         [](const ::testing::TestParamInfo<DocPathology>& info) { return testing::caseName(info.param.name); });

TEST(DocPathologies, AMegabyteWordLaysOut) {
    initMarkdownModule();
    const RichDocRef doc = toRichDoc(std::string(1 << 20, 'a'));
    DocLayout out;
    // The word has 1048576 letters: 13107 full lines of 80 and a last one of 16, hence the + 1
    // below, which holds because 80 does not divide the length.
    layoutDoc(*doc, testing::fakeMeasure(), 400, {}, out);
    // 5 px a letter, 80 letters a line.
    ASSERT_EQ(out.items.size(), (1u << 20) / 80 + 1);
    std::size_t characters = 0;
    // A line of k letters has k + 1 caret positions. The sum shows that no letter is lost or
    // doubled where the word is broken.
    for (const LayoutItem& item : out.items) characters += item.lines[0].carets.size() - 1;
    EXPECT_EQ(characters, 1u << 20);
}

}  // namespace
}  // namespace qm::markdown
