/*
 * Exercises the help search step by step: splitting a query into words, counting a word in a text,
 * cutting a snippet around a match, and scoring and ordering sections. The scoring tests use small
 * hand-made entries whose position in the vector is their section number, so expected scores can
 * be added up by hand. Matching works on lower-cased text while snippets are cut from the text as
 * written. The last test runs the search over the built-in documents and asks only that the right
 * section ranks near the top.
 */
#include <gtest/gtest.h>

#include "markdown/help.h"

namespace qm::markdown {
namespace {

// The field order matters: lower-cased title, lower-cased text, then the text with its own case,
// from which snippets are cut.
HelpSearchEntry entry(const std::string& title, const std::string& text) {
    return {lowerText(title), lowerText(text), text};
}

std::vector<std::int64_t> sectionsOf(const std::vector<HelpSearchResult>& results) {
    std::vector<std::int64_t> out;
    for (const HelpSearchResult& r : results) out.push_back(r.section);
    return out;
}

TEST(HelpQuery, Words) {
    // Punctuation is stripped only at the ends of a word, so the apostrophe inside "don't" stays.
    // A repeated word is kept twice, and a query of nothing but punctuation yields no words.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"?!. ,;: \"'()", {}},
        {"Recurring Rule", {"recurring", "rule"}},
        {"rule? rule.", {"rule", "rule"}},
        {"(\"quoted!\")", {"quoted"}},
        {"don't", {"don't"}},
        {"'don't'", {"don't"}},
        {"ÜBER straße", {"über", "straße"}},
        {"a\xC2\xA0" "b", {"a\xC2\xA0" "b"}},  // only ASCII white space splits
    };
    for (const auto& [query, words] : cases) EXPECT_EQ(helpQueryWords(query), words) << query;
}

TEST(HelpQuery, CountOccurrencesDoesNotOverlap) {
    // A match uses up its characters: after "aa" in "aaa" one letter is left, which gives 1, not
    // 2. An empty word counts as 0.
    const std::tuple<std::string, std::string, std::int64_t> cases[] = {
        {"aaa", "aa", 1}, {"aaaa", "aa", 2}, {"abcabc", "bc", 2}, {"", "a", 0}, {"abc", "", 0}, {"abc", "abcd", 0},
    };
    for (const auto& [text, word, n] : cases) EXPECT_EQ(countOccurrences(text, word), n) << text << "/" << word;
}

TEST(HelpSnippet, CutsAtSpacesAroundTheWord) {
    const std::string longText =
        "The first part of a long text that goes on for a while before the needle appears here and then "
        "continues with many more words after it so that the excerpt has to be cut at both ends of it.";
    struct Case {
        std::string text, word, snippet;
    } cases[] = {
        {"Short text with word.", "word", "Short text with word."},
        {"  \nLine one\nline two  ", "two", "Line one line two"},
        {"Nothing matches", "zzz", "Nothing matches"},
        {longText, "needle",
         "...that goes on for a while before the needle appears here and then continues with many more words after it "
         "so that..."},
        {longText, "first",
         "The first part of a long text that goes on for a while before the needle appears here and then continues "
         "with many..."},
    };
    // The 110 is a target, not a hard cap: the excerpt around "needle" has 112 characters between
    // its dots, because it ends on whole words. Dots appear only on a side where text was dropped.
    for (const Case& c : cases) EXPECT_EQ(helpSnippet(c.text, lowerText(c.text), c.word, 110), c.snippet) << c.word;
}

TEST(HelpSnippet, KeepsWholeCharacters) {
    // Two-byte letters with no spaces: the cut moves to character boundaries.
    const std::string text = std::string(60, 'x') + " " + [] {
        // 200 bytes without a space, more than the 110 asked for, so the excerpt's start falls
        // inside this run and the x letters before it must not show.
        std::string s;
        for (int i = 0; i < 100; ++i) s += "é";
        return s;
    }() + " tail";
    const std::string snippet = helpSnippet(text, lowerText(text), "tail", 110);
    EXPECT_TRUE(snippet.ends_with("tail"));
    EXPECT_EQ(snippet.find("x"), std::string::npos);
}

// Lower-casing U+023A lengthens it (2 bytes to 3), so a match in the
// lower-case text can lie beyond the end of the text itself.
TEST(HelpSnippet, PositionsOfTheLongerLowerCaseTextStayInsideTheText) {
    std::string grown;
    for (int i = 0; i < 80; ++i) grown += "\xC8\xBA";  // U+023A
    grown += "z";
    const std::string text(grown.begin(), grown.end());  // no spare capacity past its end
    const std::string lower = lowerText(text);
    // 80 letters grow from 160 to 240 bytes; with the "z" that is 241 against 161.
    ASSERT_GT(lower.size(), text.size() + 50);
    // Starts at byte 211 of the lower-case text, 50 bytes past the end of the original.
    const std::string tail = lower.substr(lower.size() - 30);
    const std::string snippet = helpSnippet(text, lower, tail, 110);
    // The 6 allows for three dots at each end.
    EXPECT_LE(snippet.size(), text.size() + 6);
    EXPECT_TRUE(snippet.starts_with("...") || snippet.starts_with("\xC8\xBA"));
    const std::string body = snippet.starts_with("...") ? snippet.substr(3) : snippet;
    // What follows the leading dots must be a piece of the original, so trailing dots would fail
    // here too.
    EXPECT_NE(text.find(body), std::string::npos);
}

TEST(HelpSearch, EveryWordMustOccurAndScoresAddUp) {
    std::vector<HelpSearchEntry> entries = {
        entry("Recurring transactions", "Recurring transactions repeat by a rule."),  // 0
        entry("Rules", "A rule and a rule again."),                                     // 1
        entry("Other", std::string(12, ' ') + [] {
            std::string s;
            for (int i = 0; i < 12; ++i) s += "rule ";
            return s;
        }()),                                                                           // 2
        entry("Title rule only", ""),                                                   // 3
    };
    // 0: title "recurring" 1 (+20, begins +10), text 1; "rule": text 1. 1: absent "recurring".
    auto results = searchHelpSections(entries, "recurring rule", 60);
    // Only section 0 holds both words; the others lack "recurring" and are dropped, however often
    // they hold "rule".
    ASSERT_EQ(sectionsOf(results), std::vector<std::int64_t>{0});
    EXPECT_EQ(results[0].score, 20 + 1 + 10 + 1);

    results = searchHelpSections(entries, "rule", 60);
    // Best score first: 32, 20, 10 and 1.
    ASSERT_EQ(sectionsOf(results), (std::vector<std::int64_t>{1, 3, 2, 0}));
    EXPECT_EQ(results[0].score, 20 + 2 + 10);  // "rules" holds "rule" and begins with it
    EXPECT_EQ(results[1].score, 20);           // found in the title only
    EXPECT_EQ(results[1].snippet, "");         // empty text, empty snippet
    EXPECT_EQ(results[2].score, 10);           // twelve in the text count ten
    EXPECT_EQ(results[3].score, 1);

    // The whole title as the query, in any case and with spaces around it.
    results = searchHelpSections(entries, "  RECURRING Transactions ", 60);
    ASSERT_EQ(sectionsOf(results), std::vector<std::int64_t>{0});
    // "recurring" opens the title and gives 31, "transactions" gives 21 without the bonus for
    // beginning it, and the query being the whole title adds 50: 102.
    EXPECT_EQ(results[0].score, (20 + 1 + 10) + (20 + 1) + 50);
    EXPECT_EQ(searchHelpSections(entries, "rule?", 60), searchHelpSections(entries, "rule", 60));
}

TEST(HelpSearch, TiesInDocumentOrderLimitsAndCancel) {
    std::vector<HelpSearchEntry> entries;
    for (int i = 0; i < 200; ++i) entries.push_back(entry("Same " + std::to_string(i), "word"));
    const auto all = searchHelpSections(entries, "word", 1000);
    ASSERT_EQ(all.size(), 200u);
    // All 200 entries score the same, so the order of the sections has to decide.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].section, static_cast<std::int64_t>(i));
    EXPECT_TRUE(searchHelpSections(entries, "word", 0).empty());
    EXPECT_EQ(searchHelpSections(entries, "word", 7).size(), 7u);
    // A query without words finds nothing rather than everything.
    EXPECT_TRUE(searchHelpSections(entries, " ?! ", 60).empty());

    int asked = 0;
    // The callback answers false before entry 63 and true before entry 127. The search then stops
    // and returns what it has, entries 0 to 126.
    const auto some = searchHelpSections(entries, "word", 1000, [&] { return ++asked == 2; });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(some.size(), 127u);  // asked before entries 63 and 127
    EXPECT_TRUE(searchHelp(nullptr, "word", 60).empty());
}

TEST(HelpSearch, SnippetWordIsTheFirstFoundInTheText) {
    const std::vector<HelpSearchEntry> entries = {
        entry("Alpha title", std::string(200, 'x') + " beta " + std::string(200, 'y'))};
    // "alpha" comes first in the query but stands only in the title, so the snippet is cut around
    // "beta", 201 bytes into the text.
    const auto results = searchHelpSections(entries, "alpha beta", 60);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].snippet.find("beta"), std::string::npos);
    const auto titleOnly = searchHelpSections(entries, "alpha", 60);
    // With no query word in the text the excerpt falls back to the beginning, without leading
    // dots.
    EXPECT_TRUE(titleOnly[0].snippet.starts_with("xxx"));
}

TEST(HelpSearch, BuiltInLibraryFindsItsTopics) {
    const HelpLibrary lib = buildHelpLibrary(builtInHelpDocuments(), {});
    const std::pair<std::string, std::string> cases[] = {
        {"recurring", "recurring"}, {"Terms of Use", "terms"}, {"privacy policy", "privacy"},
        {"keyboard shortcuts", "shortcuts"}, {"OFX", "import"},
    };
    for (const auto& [query, anchor] : cases) {
        const auto results = searchHelp(&lib, query, 60);
        ASSERT_FALSE(results.empty()) << query;
        // Topics are named by anchor, so the cases don't depend on section numbers.
        const std::int64_t wanted = findHelpSection(lib, anchor);
        bool found = false;
        // A place among the first three is enough, which leaves room for other sections to outrank
        // the topic; the minimum covers shorter result lists.
        for (std::size_t i = 0; i < std::min<std::size_t>(3, results.size()); ++i) found |= results[i].section == wanted;
        EXPECT_TRUE(found) << query;
    }
}

}  // namespace
}  // namespace qm::markdown
