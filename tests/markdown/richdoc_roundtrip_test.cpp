// Round trip through the writer. With d = toRichDoc(input), reading
// toMarkdown(d) back gives d field by field, over the published examples and
// the help documents, except for the few kinds of input the model keeps less
// of than Markdown says (listed with their reasons). Read once more, the
// written text is a fixed point for every input. commonmark.js, read by node,
// is the outside reader of the written text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <unistd.h>

#include "base/files.h"
#include "base/json.h"
#include "codecs/support/font_files.h"
#include "markdown/parser.h"
#include "markdown/richdoc.h"
#include "markdown/support/html_render.h"
#include "markdown/support/richdoc_text.h"

namespace qm::markdown {
namespace {

using testing::dataPath;
using testing::docDifference;
using testing::readSpecExamples;
using testing::renderHtml;

struct Input {
    std::string name;
    std::string markdown;
};

// The published examples and, once they are written, the help documents.
std::vector<Input> roundTripInputs() {
    std::vector<Input> inputs;
    for (const char* file : {"commonmark-spec-0.31.2.md", "gfm-extensions-0.29.txt", "extensions-split.txt"}) {
        for (const auto& ex : readSpecExamples(dataPath(file))) {
            inputs.push_back({std::string(file) + " example " + std::to_string(ex.number), ex.markdown});
        }
    }
    const std::filesystem::path help = std::filesystem::path(QM_SOURCE_DIR) / "resources" / "help";
    if (std::filesystem::is_directory(help)) {
        for (const auto& entry : std::filesystem::directory_iterator(help)) {
            if (entry.path().extension() != ".md") continue;
            inputs.push_back({entry.path().filename().string(), base::readFile(entry.path().string())});
        }
    }
    return inputs;
}

// Inputs whose document the model cannot carry through Markdown, by design.
const std::map<std::string, std::string> kGivenUp = {
    {"commonmark-spec-0.31.2.md example 146",
     "a backtick fence cannot hold backticks in its info string; the writer drops them"},
    {"commonmark-spec-0.31.2.md example 484", "a link without text leaves no character to carry its entry"},
    {"commonmark-spec-0.31.2.md example 487", "a link without text leaves no character to carry its entry"},
    {"commonmark-spec-0.31.2.md example 517", "an image inside a link: the model keeps the image, not the link"},
    {"commonmark-spec-0.31.2.md example 531", "an image inside a link: the model keeps the image, not the link"},
};

// Markdown-like text from pieces that meet in many ways.
std::string randomMarkdown(std::mt19937& rng) {
    static const std::vector<std::string> atoms = {
        "a", "b ", " ", "  ", "\t", "\n", "\n\n", "> ", "- ", "* ", "+ ", "1. ", "2) ", "0. ", "#", "# ", "```", "~~~",
        "    ", "<div>", "<!--", "-->", "<a href='x'>", "</a>", "<b>", "</b>", "<br>", "<em>", "</em>", "<u>", "<br/>",
        "<s>", "<strong>", "<pre>", "</pre>", "[", "]", "(", ")", "![", "](/u)", "](<a b>)", "](a&amp;b \"&lt;\")", "[x]: /y\n",
        "[a]: <b> 'c'\n", "[a]", "*", "**", "***", "_", "__", "~", "~~", "`", "``", "\\", "\\\n", "  \n", "&amp;",
        "&#x41;", "&nbsp;", "&#9;", "|", "| a | b |\n", "|---|---|\n", "| :-: | --: |\n", "---\n", "===\n", "--",
        "www.a.com", "http://b.c/", "<http://x.y>", "[ ] ", "[x] ", "!", "\"", "'", ":", "\"t\"", "(x)", "é", "ß",
        "\xC3", "1", "3.", "   ", "  > ", "  - ", "   1. ", "\n  ", "\n   > ", "\n- ", "\n1. ", "\n> ",
        "\n\n    "};
    std::string text;
    const int len = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < len; ++i) text += atoms[rng() % atoms.size()];
    return text;
}

TEST(RichDocRoundTrip, ExamplesAndHelpDocumentsComeBack) {
    initMarkdownModule();
    const std::vector<Input> inputs = roundTripInputs();
    ASSERT_GT(inputs.size(), 680u);
    std::map<std::string, std::string> lost;
    for (const Input& input : inputs) {
        const RichDocRef d = toRichDoc(input.markdown);
        const std::string written = toMarkdown(*d);
        const RichDocRef back = toRichDoc(written);
        const std::string diff = docDifference(*d, *back);
        if (!diff.empty()) lost[input.name] = diff;
        if (!diff.empty() && !kGivenUp.count(input.name)) {
            ADD_FAILURE() << input.name << "\n--- input\n" << input.markdown << "--- written\n" << written
                          << "--- first difference\n" << diff;
        }
        // Without exceptions, what was read back is a fixed point.
        const std::string again = toMarkdown(*back);
        EXPECT_EQ(docDifference(*back, *toRichDoc(again)), "") << input.name << "\n" << written;
        EXPECT_EQ(again, written) << input.name;
    }
    for (const auto& [name, reason] : kGivenUp) {
        EXPECT_TRUE(lost.count(name)) << name << " now comes back; drop it from the list (" << reason << ")";
    }
}

// Random Markdown-like text: whatever the document, its Markdown read back
// and written again is a fixed point.
TEST(RichDocRoundTrip, RandomTextReachesAFixedPoint) {
    initMarkdownModule();
    std::mt19937 rng(20261103);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomMarkdown(rng);
        const RichDocRef d2 = toRichDoc(toMarkdown(*toRichDoc(text)));
        const std::string written = toMarkdown(*d2);
        ASSERT_EQ(docDifference(*d2, *toRichDoc(written)), "") << "input\n" << text << "\nwritten\n" << written;
    }
}

// commonmark.js reads the written Markdown as our parser does: same HTML.
// Documents with tables, strikethrough or tasks are left out (commonmark.js
// reads plain CommonMark), and our parser runs without extended autolinks.
TEST(RichDocRoundTrip, CommonmarkJsReadsTheWrittenMarkdownAsWeDo) {
#ifdef _WIN32
    GTEST_SKIP() << "node is a program of the Linux host; the Linux tests compare with commonmark.js";
#endif
    initMarkdownModule();
    bool ok = false;
    // The application tests run earlier in this program clear PATH.
    const std::string node = "PATH=\"$PATH:/usr/bin:/bin\" node ";
    ::qm::testing::runCommand(node + "--version >/dev/null 2>&1", ok);
    if (!ok) GTEST_SKIP() << "node (Debian nodejs) is not installed";
    std::vector<std::string> names, written;
    for (const Input& input : roundTripInputs()) {
        const RichDocRef d = toRichDoc(input.markdown);
        bool plain = true;
        for (const RichBlockRef& b : d->blocks) {
            if (b->kind == RichBlockKind::table) plain = false;
            for (const ListLevel& l : b->listContext) plain = plain && l.kind != ListKind::task;
            for (const StyledChar& c : b->text) plain = plain && !(c.style & kStyleStrike);
        }
        if (!plain) continue;
        names.push_back(input.name);
        written.push_back(toMarkdown(*d));
    }
    ASSERT_GT(written.size(), 600u);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qm-writer-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(file, std::ios::binary);
        out << base::dumpJson(base::Json(written), -1);
    }
    const std::string command = node + std::string(QM_SOURCE_DIR) + "/tests/markdown/support/commonmark_js_html.js " +
                                dataPath("commonmark-js-0.31.2.js") + " < " + file.string();
    const std::string output = ::qm::testing::runCommand(command, ok);
    std::filesystem::remove(file);
    ASSERT_TRUE(ok) << command;
    const base::Json html = base::parseJson(output);
    ASSERT_EQ(html.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(renderHtml(*parseMarkdown(written[i], false)), html[i].get<std::string>())
            << names[i] << "\n--- written\n" << written[i];
    }
}

}  // namespace
}  // namespace qm::markdown
