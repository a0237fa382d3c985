// The extended autolink pass judges all candidates of one word from shared
// tables; here it is compared with a direct transcription of the rules
// (scan each permitted position, trim, check the domain) on random text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

#include "markdown/parser.h"
#include "markdown/support/html_render.h"

namespace qm::markdown {
namespace {

bool permitted(char c) {
    return c == '\t' || c == '\n' || c == ' ' || c == '(' || c == '*' || c == '_' || c == '~';
}

std::size_t directLinkAt(std::string_view s, std::size_t k) {
    const std::string_view rest = s.substr(k);
    if (!rest.starts_with("www.") && !rest.starts_with("http://") && !rest.starts_with("https://")) return 0;
    std::size_t end = 0;
    while (end < rest.size() && std::string_view(" \t\n\r<").find(rest[end]) == std::string_view::npos) ++end;
    const std::string_view cand = rest.substr(0, end);
    const std::string_view t = cand.substr(0, cand.size() - trailingTrim(cand));
    if (t.empty()) return 0;
    std::size_t ds;
    if (t.starts_with("www.")) {
        ds = 0;
    } else {
        const std::size_t at = t.find("://");
        if (at == std::string_view::npos) return 0;
        ds = at + 3;
    }
    std::string_view domain = t.substr(std::min(ds, t.size()));
    domain = domain.substr(0, domain.find_first_of("/?#"));
    if (domain.empty()) return 0;
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.find('_') != std::string_view::npos) return 0;
    return t.size();
}

// Pieces as "T:text" and "L:text" in order.
std::vector<std::string> direct(const std::string& s) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t k = 0; k < s.size();) {
        if (k == from || permitted(s[k - 1])) {
            const std::size_t len = directLinkAt(s, k);
            if (len) {
                if (k > from) out.push_back("T:" + s.substr(from, k - from));
                out.push_back("L:" + s.substr(k, len));
                k += len;
                from = k;
                continue;
            }
        }
        ++k;
    }
    if (from < s.size()) out.push_back("T:" + s.substr(from));
    return out;
}

// With `inArena`, the text lies in a node arena as the parser leaves it, and
// the pieces borrow its bytes; else it is a heap copy the pieces copy from.
std::vector<std::string> viaPass(const std::string& s, bool inArena = false) {
    std::optional<NodeArenaScope> scope;
    if (inArena) scope.emplace();
    MdNodeRef para = newMdNode(MdNodeKind::paragraph);
    MdNodeRef text = newMdNode(MdNodeKind::text);
    if (inArena) setNodeText(text->literal, s);
    else text->literal = s;
    appendChild(*para, text);
    extendedAutolinks(*para);
    std::vector<std::string> out;
    for (const MdNodeRef& c : para->children) {
        EXPECT_EQ(c->parent, para.get());
        if (c->kind == MdNodeKind::link) {
            out.push_back("L:" + plainText(*c));
            EXPECT_EQ(c->destination(), (c->children[0]->literal.starts_with("www.") ? "http://" : "") +
                                          c->children[0]->literal);
        } else {
            out.push_back("T:" + c->literal);
        }
    }
    return out;
}

TEST(ExtendedAutolinks, AgreesWithDirectRulesOnRandomText) {
    std::mt19937 rng(1234);
    const std::vector<std::string> atoms = {"www.", "http://", "https://", "a", "b", ".", "_", "(",
                                            ")", "&", ";", "x1", "/", "?", "#", " ", "*", "~",
                                            "!", ",", ":", "\n", "<", "'"};
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const int len = 1 + static_cast<int>(rng() % 14);
        for (int i = 0; i < len; ++i) s += atoms[rng() % atoms.size()];
        ASSERT_EQ(viaPass(s), direct(s)) << "text: " << s;
        ASSERT_EQ(viaPass(s, true), direct(s)) << "text in an arena: " << s;
    }
}

// "www." is looked for many bytes at a time with the last few searched
// plainly: at every offset of texts of every length around those steps, with
// near misses about, the links found are the ones the rules give.
TEST(ExtendedAutolinks, WwwFoundAtEveryOffsetAndLength) {
    for (const char* filler : {" ", "w", "(w", " ww.", "w.w"}) {
        for (std::size_t len = 0; len <= 70; ++len) {
            std::string base;
            while (base.size() < len) base += filler;
            base.resize(len);
            for (std::size_t at = 0; at <= len; ++at) {
                for (const char* probe : {"www.a", "www.", "ww.a", "wwww.a", "www", "w.ww.a"}) {
                    const std::string s = base.substr(0, at) + probe + base.substr(at);
                    ASSERT_EQ(viaPass(s), direct(s)) << "text: [" << s << "]";
                }
            }
        }
    }
}

// Long words with many candidates each: the lists a word keeps are searched
// from where the last candidate's search ended, forwards and back.
TEST(ExtendedAutolinks, AgreesWithDirectRulesOnLongWords) {
    // A later candidate whose "(" keeps more closing ")" in its link ends
    // its domain before where the last one's did.
    for (const std::string s : {"www.x(www.y_))", "www.x(www.y_))www.z", "(www.x(www.y_))."}) {
        ASSERT_EQ(viaPass(s), direct(s)) << "text: " << s;
        ASSERT_EQ(viaPass(s, true), direct(s)) << "text in an arena: " << s;
    }
    std::mt19937 rng(4321);
    const std::vector<std::string> atoms = {"www.", "http://", "https://", "a", "b", ".", "_", "(", ")",
                                            "(", ")", "&x;", "/", "?", "#", "*", "~", "!", ",", ":", "'",
                                            "a.b", "_x", " "};
    for (int round = 0; round < 400; ++round) {
        std::string s;
        const int len = 40 + static_cast<int>(rng() % 400);
        // Terminators are rare, so most words hold many candidates.
        for (int i = 0; i < len; ++i) {
            const std::size_t pick = rng() % atoms.size();
            s += atoms[pick] == " " && rng() % 8 != 0 ? "(" : atoms[pick];
        }
        const std::vector<std::string> expected = direct(s);
        ASSERT_EQ(viaPass(s), expected) << "text: " << s;
        ASSERT_EQ(viaPass(s, true), expected) << "text in an arena: " << s;
    }
}

// Blocks whose text holds no "www." and none of ":", "&", "\" are not
// searched for links; the tree must be the one searching every block gives,
// also where a character reference or an escape makes the "www." or the
// colon, in paragraphs, headings and table cells.
TEST(ExtendedAutolinks, BlocksWithoutLinkMarksGiveTheSameTree) {
    initMarkdownModule();
    auto both = [](const std::string& text) {
        skipTextsWithoutLinks(false);
        const std::string all = testing::treeDump(*parseMarkdown(text, true));
        skipTextsWithoutLinks(true);
        const std::string skipping = testing::treeDump(*parseMarkdown(text, true));
        return std::pair(all, skipping);
    };
    const char* cases[] = {"www.a.b", "x www.a.b y", "http&#58;//a.b", "http\\://a.b", "www\\.a.b", "ww&#119;.a.b",
                           "&#119;ww.a.b", "&#x77;&#x77;&#x77;&#46;a.b", "https&colon;//a.b/c", "plain words only",
                           "# www.a.b\n", "| h |\n| - |\n| www.a.b |\n", "| h |\n| - |\n| ww&#119;.a |\n",
                           "*www*.a.b", "`www.a.b`", "[www.a.b](u)", "a\nwww.a.b", "(www.a.b)", "www.a.b&amp;c"};
    for (const char* text : cases) {
        const auto [all, skipping] = both(text);
        EXPECT_EQ(all, skipping) << text;
    }
    std::mt19937 rng(2026);
    const std::vector<std::string> atoms = {"w", "ww", "www", ".", "a", "b ", ":", "/", "//", "http", "s",
                                            "&#119;", "&#46;", "&#58;", "&colon;", "&amp;", "\\", "\\.", "*",
                                            "_", "(", ")", "\n", "\n\n", "| ", "`", "[", "](u)", "# "};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int len = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < len; ++i) text += atoms[rng() % atoms.size()];
        const auto [all, skipping] = both(text);
        ASSERT_EQ(all, skipping) << text;
    }
}

// The marks are looked for thirty-two and sixteen bytes at a time and the
// rest plainly: each is found at every offset of texts of every length
// around the steps, and near misses of "www." are found nowhere.
TEST(ExtendedAutolinks, LinkMarksFoundAtEveryOffset) {
    for (std::size_t len = 1; len <= 100; ++len) {
        EXPECT_FALSE(mayHoldExtendedAutolink(std::string(len, 'w'))) << len;
        for (std::size_t at = 0; at + 4 <= len; ++at) {
            for (const char* miss : {"ww.", "w.ww", "wwa.", "awwww", "w..."}) {
                std::string s(len, 'a');
                s.replace(at, std::min(std::strlen(miss), len - at), miss, std::min(std::strlen(miss), len - at));
                ASSERT_FALSE(mayHoldExtendedAutolink(s)) << miss << " at " << at << " of " << len;
            }
        }
        for (std::size_t at = 0; at < len; ++at) {
            for (char mark : {':', '&', '\\'}) {
                std::string s(len, 'a');
                s[at] = mark;
                ASSERT_TRUE(mayHoldExtendedAutolink(s)) << mark << " at " << at << " of " << len;
            }
            if (at + 4 <= len) {
                std::string s(len, 'w');
                s[at + 3] = '.';
                ASSERT_TRUE(mayHoldExtendedAutolink(s)) << "www. at " << at << " of " << len;
            }
        }
    }
    EXPECT_FALSE(mayHoldExtendedAutolink(""));
    EXPECT_FALSE(mayHoldExtendedAutolink("ww.w w.ww"));
}

}  // namespace
}  // namespace qm::markdown
