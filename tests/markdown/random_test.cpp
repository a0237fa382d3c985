// Random Markdown-like text: whatever the input, the tree keeps its shape
// invariants (consistent back references, blocks closed, content consumed,
// text merged, full table rows) and line-end styles do not matter.
#include <gtest/gtest.h>

#include <random>

#include "markdown/parser.h"
#include "markdown/support/html_render.h"

namespace qm::markdown {
namespace {

using K = MdNodeKind;

// Walks the tree with an explicit stack, so deeply nested input cannot exhaust the call stack.
// Each check looks at one node and its direct children, so the visiting order does not matter. A
// failed ASSERT returns from this function alone; the caller has to ask whether one failed.
void checkTree(const MdNode& doc, const std::string& input) {
    std::vector<const MdNode*> work{&doc};
    ASSERT_EQ(doc.parent, nullptr);
    while (!work.empty()) {
        const MdNode* n = work.back();
        work.pop_back();
        ASSERT_TRUE(n->content().empty()) << input;
        // Relies on the order of MdNodeKind: kinds up to and including table must be closed.
        // Moving an enumerator across table changes which nodes are checked.
        if (static_cast<int>(n->kind) <= static_cast<int>(K::table)) {
            ASSERT_FALSE(n->open()) << input;
        }
        if (n->kind == K::table) {
            for (const MdNode* row : n->children) {
                ASSERT_EQ(row->kind, K::tableRow) << input;
                // A row shorter or longer than the header must have been padded or cut to one cell
                // per alignment.
                ASSERT_EQ(row->children.size(), n->aligns().size()) << input;
            }
        }
        if (n->kind == K::list) {
            for (const MdNode* c : n->children) ASSERT_EQ(c->kind, K::item) << input;
        }
        if (n->kind == K::heading) {
            ASSERT_TRUE(n->level() >= 1 && n->level() <= 6) << input;
        }
        // The sibling links agree both ways and end at the last child.
        const MdNode* previous = nullptr;
        for (const MdNode* child : n->children) {
            const MdNode& c = *child;
            ASSERT_EQ(c.parent, n) << input;
            ASSERT_EQ(c.previous, previous) << input;
            if (c.kind == K::text) {
                ASSERT_FALSE(c.literal.empty()) << input;
                if (c.next) {
                    ASSERT_NE(c.next->kind, K::text) << input;
                }
            }
            work.push_back(&c);
            previous = &c;
        }
        // For a node without children previous is still null, so last must be null too.
        ASSERT_EQ(n->children.last, previous) << input;
    }
}

TEST(RandomText, TreeInvariantsHold) {
    initMarkdownModule();
    // The fixed seed and the plain modulo draws give the same texts on each run, so a failure can
    // be repeated.
    std::mt19937 rng(20261214);
    const std::vector<std::string> atoms = {
        "a", "b ", " ", "  ", "\t", "\n", "\n\n", "> ", "- ", "* ", "+ ", "1. ", "2) ", "#", "# ",
        "```", "~~~", "    ", "<div>", "<!--", "-->", "<a href='x'>", "</a>", "<?", "?>", "[", "]",
        "(", ")", "![", "](/u)", "[x]: /y\n", "*", "**", "_", "__", "~", "~~", "`", "``", "\\", "&amp;",
        "&#x41;", "&bogus;", "|", "| a | b |\n", "|---|---|\n", "---\n", "===\n", "www.a.com", "http://b.c/",
        "<http://x.y>", "<me@x.org>", "[ ] ", "[x] ", "\r\n", "\r", std::string("\0", 1), "\xC3", "\xE2\x80\xA8",
        "é", "ß"};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int len = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) text += atoms[rng() % atoms.size()];
        for (bool extended : {false, true}) {
            const MdNodeRef doc = parseMarkdown(text, extended);
            checkTree(*doc, text);
            // Stops at the first broken tree, since the ASSERTs in checkTree do not end this test.
            if (::testing::Test::HasFatalFailure()) return;
        }
        // \r\n and \r end lines just as \n does.
        std::string lf;
        // A \r\n pair becomes one \n, also when the pair arose from two atoms that met: "a\r\n\rb"
        // turns into "a\n\nb".
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                lf.push_back('\n');
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                lf.push_back(text[i]);
            }
        }
        ASSERT_EQ(testing::renderHtml(*parseMarkdown(text, true)), testing::renderHtml(*parseMarkdown(lf, true)))
            << text;
    }
}

}  // namespace
}  // namespace qm::markdown
