// The published example files run through the parser and a test-only HTML
// renderer: the CommonMark examples with extended autolinks off, the GFM
// extension examples with them on.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "markdown/parser.h"
#include "markdown/support/html_render.h"

namespace qm::markdown {
namespace {

using testing::dataPath;
using testing::readSpecExamples;
using testing::renderHtml;
using testing::SpecExample;

struct Tally {
    int passed = 0;
    int total = 0;
};

// Runs every example not in `skipped` and reports failures and a per-section
// tally; returns the number of failures.
int runExamples(const std::vector<SpecExample>& examples, bool extended,
                const std::map<int, std::string>& skipped) {
    std::map<std::string, Tally> bySection;
    std::vector<std::string> sectionOrder;
    int failures = 0;
    for (const SpecExample& ex : examples) {
        if (!bySection.count(ex.section)) sectionOrder.push_back(ex.section);
        Tally& t = bySection[ex.section];
        if (skipped.count(ex.number)) continue;
        ++t.total;
        const std::string got = renderHtml(*parseMarkdown(ex.markdown, extended));
        if (got == ex.html) {
            ++t.passed;
        } else {
            ++failures;
            ADD_FAILURE() << "example " << ex.number << " (line " << ex.line << ", " << ex.section
                          << ")\n--- markdown\n" << ex.markdown << "--- expected\n" << ex.html
                          << "--- got\n" << got;
        }
    }
    int passed = 0, total = 0;
    for (const std::string& s : sectionOrder) {
        const Tally& t = bySection[s];
        passed += t.passed;
        total += t.total;
        std::printf("  %-40s %3d / %3d\n", s.c_str(), t.passed, t.total);
    }
    std::printf("  %-40s %3d / %3d (%zu left out)\n", "all", passed, total, skipped.size());
    return failures;
}

TEST(CommonMarkSpec, AllExamplesPass) {
    initMarkdownModule();
    const auto examples = readSpecExamples(dataPath("commonmark-spec-0.31.2.md"));
    ASSERT_EQ(examples.size(), 652u);
    EXPECT_EQ(runExamples(examples, false, {}), 0);
}

TEST(GfmExtensionSpec, ExtensionExamplesPass) {
    initMarkdownModule();
    const auto examples = readSpecExamples(dataPath("gfm-extensions-0.29.txt"));
    ASSERT_EQ(examples.size(), 23u);
    // Numbers within the extension file. Bare e-mail and ftp addresses are not
    // linked by this parser; the http and https cases of the mixed example are
    // kept in extensions-split.txt.
    const std::map<int, std::string> skipped = {
        {20, "mixes http and https with a bare ftp address (split off)"},
        {21, "bare e-mail address"},
        {22, "bare e-mail addresses"},
        {23, "bare e-mail addresses"},
    };
    EXPECT_EQ(runExamples(examples, true, skipped), 0);
}

TEST(GfmExtensionSpec, SplitExamplesPass) {
    initMarkdownModule();
    const auto examples = readSpecExamples(dataPath("extensions-split.txt"));
    ASSERT_FALSE(examples.empty());
    EXPECT_EQ(runExamples(examples, true, {}), 0);
}

}  // namespace
}  // namespace qm::markdown
