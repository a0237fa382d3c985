/*
 * Checks the help library step by step and then as a whole: heading anchors, boxes, links, slugs
 * and search text first, then libraries built from small texts, then folders read from disk, and
 * at the end the nine built-in documents. Most tests hand text straight to one step or to build(),
 * while the folder tests write real files into a temporary folder. The HelpLoad tests choose the
 * source through one environment variable, which is state of the whole process and so is cleared
 * around each of them. The built-in tests compare the library with headings and text found by
 * helpers of this file's own, so the two readings check each other.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/support/app_fixture.h"
#include "markdown/help.h"

namespace qm::markdown {
namespace {

namespace fs = std::filesystem;
using app::testing::TempFolder;

// An ATX heading line ending in written anchors, "## Title {#a #b}" (white
// space after it allowed): its title and the text between "{#" and "}".
bool anchoredHeading(std::string line, std::string& title, std::string& ids) {
    // On a blank line nothing is found, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(" \t\r\n\f\v") + 1);
    // The index of the first other character is also the number of "#" before it. For an empty
    // line or one of "#" alone it is npos, which the test for more than 6 already refuses, so
    // line[hashes] and line.back() are not reached for such a line.
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes < 1 || hashes > 6 || hashes == std::string::npos || line[hashes] != ' ' || line.back() != '}') {
        return false;
    }
    // Takes what lies between the space after the "#" run and the final "}". "## T {#x}" has 9
    // characters and 2 hashes, so 5 characters from index 3 are kept: "T {#x".
    const std::string rest = line.substr(hashes + 1, line.size() - hashes - 2);
    const std::size_t brace = rest.rfind('}');
    // The search starts behind the last inner "}", so braces in the title are passed over. In "A
    // {b} c {#x" that brace is at 4 and " {#" is found at 7, which leaves the title "A {b} c".
    const std::size_t open = rest.find(" {#", brace == std::string::npos ? 0 : brace + 1);
    if (open == std::string::npos) return false;
    title = rest.substr(0, open);
    // Only the first "#" is skipped here. Further anchors keep theirs, as in "rules #repeat", and
    // callers that split this text must allow for it.
    ids = rest.substr(open + 3);
    return true;
}

// The text with every field "{{name}}" (lower-case letters and "_") and every
// written anchor "{#...}" replaced by a space.
std::string withoutFieldsAndAnchors(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Stays npos unless a complete field or anchor starts at i, so a half-written one is
        // copied as it stands.
        std::size_t end = std::string::npos;
        if (text.compare(i, 2, "{{") == 0) {
            std::size_t j = i + 2;
            while (j < text.size() && ((text[j] >= 'a' && text[j] <= 'z') || text[j] == '_')) ++j;
            // At least one letter is required and the closing braces must follow at once: "{{}}"
            // fails the first test, and "{{Not}}" stops at the capital with no name read.
            if (j > i + 2 && text.compare(j, 2, "}}") == 0) end = j + 2;
        } else if (text.compare(i, 2, "{#") == 0) {
            const std::size_t close = text.find('}', i + 2);
            if (close != std::string::npos) end = close + 1;
        }
        if (end == std::string::npos) {
            // Moves on by one byte only, so a field that starts inside a failed match is still
            // found: "{{{a}}" gives "{" and then a space for "{{a}}".
            out += text[i++];
        } else {
            // A space rather than nothing, so that the words on both sides are not joined into one
            // the spelling check would report.
            out += ' ';
            i = end;
        }
    }
    return out;
}

// The built-in tests rest on these two helpers, so they are checked on their own first. A heading
// missed by anchoredHeading would just be skipped there and its anchors left unchecked.
TEST(HelpTestHelpers, AnchoredHeadingsAndFields) {
    std::string title, ids;
    ASSERT_TRUE(anchoredHeading("## Repeating rules {#rules #repeat}  ", title, ids));
    EXPECT_EQ(title, "Repeating rules");
    EXPECT_EQ(ids, "rules #repeat");
    ASSERT_TRUE(anchoredHeading("# A {b} c {#x}", title, ids));
    EXPECT_EQ(title, "A {b} c");
    EXPECT_EQ(ids, "x");
    // Each line breaks one condition: too many hashes, no space after them, no braces, a brace
    // left open, no hash at the start, and text after the closing brace.
    for (const char* no : {"####### Seven {#x}", "#No space {#x}", "## Plain", "## Open {#x", "text {#x}", "## A {#x} b"}) {
        EXPECT_FALSE(anchoredHeading(no, title, ids)) << no;
    }
    EXPECT_EQ(withoutFieldsAndAnchors("By {{maker_name}}, see {#terms} {{Not}} {{}} {#open"),
              "By  , see   {{Not}} {{}} {#open");
}

void put(const std::string& path, const std::string& text) {
    // Parent folders are made as needed, so tests can name nested files directly.
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps the bytes as given on every platform. The stream is a temporary, so the
    // file is written out and closed by the end of this statement and can be read back at once.
    std::ofstream(path, std::ios::binary) << text;
}

// A library of documents alone; the empty second argument means no assets.
HelpLibrary build(const std::vector<HelpDocument>& documents) { return buildHelpLibrary(documents, {}); }

std::vector<std::string> sectionTitles(const HelpLibrary& library) {
    std::vector<std::string> titles;
    for (const HelpSection& s : library.sections) titles.push_back(s.title);
    return titles;
}

// ---- build steps -------------------------------------------------------------------

TEST(HelpAnchors, ParseHeadingAnchors) {
    // The ids come back without their "#". In "{ #a  #  #b c }" the lone "#" adds no id and "c",
    // which has no "#" of its own, is dropped, leaving "a" and "b". Where no id is found, the line
    // must come back unchanged, braces included.
    struct Case {
        std::string line, title;
        std::vector<std::string> ids;
    } cases[] = {
        {"## Ways to add {#adding}", "## Ways to add", {"adding"}},
        {"# Terms of Use {#terms #eula}", "# Terms of Use", {"terms", "eula"}},
        {"# Title {#a}  \t", "# Title", {"a"}},
        {"# Title { #a  #  #b c }", "# Title", {"a", "b"}},
        {"# Set {x}", "# Set {x}", {}},          // no "#" piece: unchanged
        {"# Set {x #a}", "# Set {x #a}", {}},    // inner must begin with "#"
        {"# Set {#}", "# Set {#}", {}},          // "#" alone names nothing
        {"# Only {#a} tail", "# Only {#a} tail", {}},
        {"# Nested {{#a}", "# Nested {", {"a"}},  // the last "{" opens
    };
    for (const Case& c : cases) {
        auto [title, ids] = parseHeadingAnchors(c.line);
        EXPECT_EQ(title, c.title) << c.line;
        EXPECT_EQ(ids, c.ids) << c.line;
    }
}

TEST(HelpAnchors, StripHeadingAnchorsScansLinesOutsideFences) {
    // One input mixes the three line endings with lines that only resemble headings. Up to three
    // spaces of indent still make a heading line; four spaces, seven hashes or a missing space do
    // not, and their braces stay in the text.
    const StrippedAnchors s = stripHeadingAnchors(
        "# One {#one}\r\n"
        "text {#not}\r"
        "   ## Indented {#three}\n"
        "    ## Four spaces {#code}\n"
        "####### Seven {#seven}\n"
        "#NoSpace {#x}\n"
        "~~~\n"
        "# In fence {#fenced}\n"
        "```\n"  // toggles the flag although the fence began with tildes
        "# After {#after}\n"
        "##\n");
    // All line endings come out as "\n", and lines inside the fence keep their anchors.
    EXPECT_EQ(s.text,
              "# One\ntext {#not}\n   ## Indented\n    ## Four spaces {#code}\n####### Seven {#seven}\n"
              "#NoSpace {#x}\n~~~\n# In fence {#fenced}\n```\n# After\n##\n");
    // There is one entry for each heading line outside fences, in order. The bare "##" has no
    // anchors but still gets an empty entry, because the build pairs entries with sections by
    // position and a missing one would shift all that follow.
    const std::vector<std::vector<std::string>> expected = {{"one"}, {"three"}, {"after"}, {}};
    EXPECT_EQ(s.anchors, expected);
}

TEST(HelpBoxes, MarkersBecomeBoxesOverTheBlocksTheyEnclose) {
    // Covers boxes with several blocks, nested boxes, a stray end, a box around nothing and a box
    // still open at the end of the text, which reaches to the last block.
    auto [doc, boxes] = expandHelpBoxes(
        "Before\n"
        "::: warning Mind the gap\n"
        "Inside one\n\n"
        "Inside two\n"
        ":::\n"
        "::: tip Tip\n"
        "::: note\n"
        "Nested\n"
        ":::\n"
        "Outer tail\n"
        ":::\n"
        ":::\n"  // a lone end: dropped
        "::: danger Empty\n"
        ":::\n"  // encloses nothing: dropped
        "::: Experimental  Open to the end\n"
        "Last\n");
    std::vector<std::string> texts;
    for (const auto& b : doc->blocks) texts.push_back(richPlainText(b->text));
    EXPECT_EQ(texts, (std::vector<std::string>{"Before", "Inside one", "Inside two", "Nested", "Outer tail", "Last"}));
    // Block numbers count from 0 and both ends are included: "Before" is 0, "Nested" is 3 and
    // "Last" is 5. Boxes are listed in the order they open, so the outer "Tip" (3 to 4) comes
    // before the untitled note inside it (3 to 3), although the note closes first.
    struct Want {
        std::int64_t first, last;
        std::string title;
        InkRole tone;
    } want[] = {{1, 2, "Mind the gap", InkRole::danger},
                {3, 4, "Tip", InkRole::secondaryText},
                {3, 3, "", InkRole::secondaryText},
                {5, 5, "Open to the end", InkRole::danger}};
    // Must stop the test on a mismatch, since the loop below uses the index of one list in the
    // other.
    ASSERT_EQ(boxes.size(), std::size(want));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].firstBlock, want[i].first) << i;
        EXPECT_EQ(boxes[i].lastBlock, want[i].last) << i;
        EXPECT_EQ(boxes[i].title, want[i].title) << i;
        EXPECT_EQ(boxes[i].tone, want[i].tone) << i;
    }
}

TEST(HelpBoxes, MarkerLinesInsideCodeBlocksAreReplacedAllTheSame) {
    // The markers are replaced before the text is parsed, with no regard to fences. Each becomes
    // an HTML comment with an empty line on both sides, so here the comments show up as code text,
    // and no box results because the parser sees no comment blocks.
    auto [doc, boxes] = expandHelpBoxes("```\n::: note Code\ncode\n:::\n```\n");
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(doc->blocks.size(), 1u);
    EXPECT_EQ(richPlainText(doc->blocks[0]->text), "\n<!--qmere-box note Code-->\n\ncode\n\n<!--qmere-box-end-->\n");
}

// Targets that start with "#" or carry a scheme stay as they are, even an unknown one such as
// "weird:". Other targets are taken as paths within the help and get the "help:" prefix, with a
// leading "./" removed but "../" kept.
TEST(HelpLinks, ResolveHelpLink) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"#terms", "#terms"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"https://example.com/a", "https://example.com/a"},
        {"weird://x", "weird://x"},
        {"see://inside", "see://inside"},
        {"help:05-balance.md", "help:05-balance.md"},
        {"05-balance.md", "help:05-balance.md"},
        {"./05-balance.md#shortcuts", "help:05-balance.md#shortcuts"},
        {"pictures/a.png", "help:pictures/a.png"},
        {"../up.png", "help:../up.png"},
    };
    for (const auto& [target, resolved] : cases) EXPECT_EQ(resolveHelpLink(target, ""), resolved) << target;
    // The second argument is the folder the link is relative to, and it is put before the path.
    EXPECT_EQ(resolveHelpLink("./a.png", "sub"), "help:sub/a.png");
}

// A title is cut at a colon or at a bracket that follows a space: "Calendar Sync (iCal)" gives
// "calendar-sync". Without that space the bracket is a plain separator, so "Tab(no space)" keeps
// its words. A run of separators becomes one "-", with none at either end, and a title without
// letters or ASCII digits gives an empty slug.
TEST(HelpSlugs, HeadingSlug) {
    const std::pair<std::string, std::string> cases[] = {
        {"Running balance & anchors", "running-balance-anchors"},
        {"Calendar Sync (iCal)", "calendar-sync"},
        {"Scope: what it covers", "scope"},
        {"Adding & editing transactions", "adding-editing-transactions"},
        {"  Need more help?  ", "need-more-help"},
        {"Step 2 of 3", "step-2-of-3"},
        {"Über Straße", "über-straße"},
        {"ÀÉÎ", "àéî"},
        {"Σύνοψη και ΑΡΙΘΜΟΙ", "σύνοψη-και-αριθμοι"},
        {"日本語 テキスト", "日本語-テキスト"},
        {"٣ items", "items"},  // a digit outside ASCII is a separator
        {"!!!", ""},
        {"a\nb", "a-b"},
        {"Tab(no space)", "tab-no-space"},
    };
    for (const auto& [title, slug] : cases) EXPECT_EQ(headingSlug(title), slug) << title;
}

TEST(HelpText, LowerTextAndSpace) {
    // Lowering can change the length: two bytes become three here. A position found in lowered
    // text therefore need not be valid in the original.
    EXPECT_EQ(lowerText("ÀB Σ \xC8\xBA"), "àb σ \xE2\xB1\xA5");  // U+023A lowers to a longer U+2C65
    EXPECT_EQ(lowerText("A\xFFZ"), "a\xFFz");                   // stray bytes stay
    // The space trimmed is wider than ASCII: U+3000 and U+00A0 in front, U+202F and a tab behind.
    EXPECT_EQ(trimHelpSpace("\xE3\x80\x80\xC2\xA0 x y\xE2\x80\xAF\t"), "x y");
    EXPECT_TRUE(isAlphabetic(U'a'));
    EXPECT_TRUE(isAlphabetic(U'ß'));
    EXPECT_TRUE(isAlphabetic(0x4E00));
    EXPECT_FALSE(isAlphabetic(U'1'));
    EXPECT_FALSE(isAlphabetic(U'&'));
    // The highest code point there is, which checks that a lookup at the very end of the range
    // answers no.
    EXPECT_FALSE(isAlphabetic(0x10FFFF));
}

TEST(HelpText, BlockSearchTextOfEachKind) {
    // An image adds nothing, not even its alternative text, so the spaces around it remain and
    // "Text  here" has two. In a table each cell is followed by one space, header cells first, and
    // a rule has no text.
    const RichDocRef doc = toRichDoc("Text ![pic](p.png) here\n\n---\n\n| A | B |\n|---|---|\n| c | d |\n");
    ASSERT_EQ(doc->blocks.size(), 3u);
    EXPECT_EQ(blockSearchText(*doc->blocks[0]), "Text  here");
    EXPECT_EQ(blockSearchText(*doc->blocks[1]), "");
    EXPECT_EQ(blockSearchText(*doc->blocks[2]), "A B c d ");
}

// ---- building ---------------------------------------------------------------------------

TEST(HelpBuild, AnchorsTitlesAndPages) {
    // The two pages repeat titles, slugs and a written anchor on purpose. Sections are numbered
    // through all pages, so the second page starts at 4.
    const HelpLibrary lib = build({
        {"01-a.md", "Intro words before any heading.\n\n# First {#first #premier}\n\nBody one.\n\n"
                    "## Ways to add {#adding}\n\nAdd text.\n\n## Ways to add\n\nSame slug.\n\n## Plain Title\n"},
        {"02-b.md", "## No level one\n\n## !!!\n\n## ???\n\n## Plain title {#adding}\n"},
    });
    EXPECT_EQ(sectionTitles(lib), (std::vector<std::string>{"First", "Ways to add", "Ways to add", "Plain Title",
                                                            "No level one", "!!!", "???", "Plain title"}));
    // A page takes its title from its first level 1 heading; without one it takes the file name
    // less ".md".
    EXPECT_EQ(lib.pages[0].title, "First");
    EXPECT_EQ(lib.pages[1].title, "02-b");
    EXPECT_EQ(lib.pages[0].firstSection, 0);
    EXPECT_EQ(lib.pages[0].lastSection, 3);
    EXPECT_EQ(lib.pages[1].firstSection, 4);
    EXPECT_EQ(lib.pages[1].lastSection, 7);
    const std::pair<std::string, std::int64_t> lookups[] = {
        {"first", 0},    {"#premier", 0}, {"##first##", 0}, {"adding", 1},      // the written one wins
        {"ways-to-add", 2},                                                        // the slug of the second
        {"plain-title", 3}, {"no-level-one", 4}, {"", 5}, {"###", 5},              // empty anchors: the first
        {"missing", -1},
    };
    for (const auto& [anchor, section] : lookups) EXPECT_EQ(findHelpSection(lib, anchor), section) << anchor;
    EXPECT_TRUE(lib.sections[1].explicitAnchors);
    EXPECT_FALSE(lib.sections[2].explicitAnchors);
    EXPECT_EQ(helpSectionPage(lib, 5), 1);
    // A section number outside the list gives page 0 rather than an error, at both ends.
    EXPECT_EQ(helpSectionPage(lib, -1), 0);
    EXPECT_EQ(helpSectionPage(lib, 99), 0);
    // Text before the first heading belongs to no section.
    EXPECT_TRUE(searchHelp(&lib, "intro", 10).empty());
    // The title is the first line of the search text, and each block adds a line after it.
    EXPECT_EQ(lib.sections[0].searchText, "First\nBody one.");
}

// A page without headings has its last section one below its first, here 0 and -1, so a loop from
// first to last does nothing. The next page then starts at the same number. Only the final ".md"
// is taken off the name.
TEST(HelpBuild, EmptyPageKeepsItsPlaceInTheOrder) {
    const HelpLibrary lib = build({{"x.y.md", "No headings."}, {"b.md", "# B"}});
    EXPECT_EQ(lib.pages[0].title, "x.y");
    EXPECT_EQ(lib.pages[0].firstSection, 0);
    EXPECT_EQ(lib.pages[0].lastSection, -1);
    EXPECT_EQ(lib.pages[1].firstSection, 0);
}

TEST(HelpBuild, HeadingsInListsAndQuotesAndSetextShiftThePairing) {
    // The list item's indented heading takes a line-scan entry but starts no
    // section; the setext heading starts a section without an entry; the
    // quoted heading is neither.
    const HelpLibrary lib = build({{"a.md",
                                    "# A {#a}\n\n- item\n\n  ## In list {#inlist}\n\n> # Quoted {#quoted}\n\n"
                                    "## After {#after}\n\nSetext\n======\n\n## Last {#last}\n"}});
    EXPECT_EQ(sectionTitles(lib), (std::vector<std::string>{"A", "After", "Setext", "Last"}));
    // Entry i of the line scan goes to section i. The scan gives a, inlist, after, last and the
    // sections are A, After, Setext, Last, so "After" receives "inlist" and "Setext" receives
    // "after". The extra entry and the extra section cancel out, and "Last" has its own anchor
    // again.
    EXPECT_EQ(lib.sections[1].anchors, std::vector<std::string>{"inlist"});
    EXPECT_EQ(lib.sections[2].anchors, std::vector<std::string>{"after"});
    EXPECT_EQ(lib.sections[3].anchors, std::vector<std::string>{"last"});
    EXPECT_EQ(findHelpSection(lib, "quoted"), -1);
}

TEST(HelpBuild, SummaryImageSearchTextAndLinks) {
    // The section opens with a quote and a list to show that the summary is its first plain
    // paragraph, not its first block. Two images and one more in a table cell show that the first
    // one becomes the section's image.
    const HelpLibrary lib = build({{"a.md",
                                    "# Title\n\n> quoted first\n\n- a list\n\n"
                                    "The *first* [plain](05-balance.md) paragraph ![shot](pics/s.png).\n\n"
                                    "Second ![other](o.png)\n\n| H | ![c](cell.png) |\n|---|---|\n"}});
    const HelpSection& s = lib.sections[0];
    // The summary keeps its Markdown, but link and image targets in it are already resolved.
    EXPECT_EQ(s.summary, "The *first* [plain](help:05-balance.md) paragraph ![shot](help:pics/s.png).");
    EXPECT_EQ(s.image, "help:pics/s.png");
    // Quote and list text is searchable although the summary passes it over. The last line is the
    // table's header row: "H" and its space, then the space of the cell that holds only an image.
    EXPECT_EQ(s.searchText, "Title\nquoted first\na list\nThe first plain paragraph .\nSecond \nH  ");
    // The index runs in step with the sections and holds the same title and text in lower case.
    EXPECT_EQ(lib.searchIndex[0].titleLower, "title");
    EXPECT_EQ(lib.searchIndex[0].textLower, lowerText(s.searchText));
}

TEST(HelpBuild, AssetsLaterPairsReplaceEarlierOnes) {
    // Assets are kept by path, so three pairs with one path repeated leave two entries.
    const HelpLibrary lib = buildHelpLibrary({}, {{"a.txt", "one"}, {"b/c.png", "x"}, {"a.txt", "two"}});
    EXPECT_EQ(lib.assets.size(), 2u);
    EXPECT_EQ(lib.assets.at("a.txt"), "two");
    EXPECT_TRUE(lib.pages.empty());
}

// ---- the folder --------------------------------------------------------------------------

TEST(HelpFolderRead, DocumentsInByteOrderReadmeSkippedAssetsWalked) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows; the Linux tests check them";
#endif
    // The folder mixes letter cases, a read-me, a Markdown file in a subfolder and two symbolic
    // links, so each rule for what is taken has a file that would show it broken.
    TempFolder t;
    put(t.file("b-lower.md"), "# b");
    put(t.file("B-upper.MD"), "# B");
    put(t.file("ReadMe.md"), "# ignored");
    put(t.file("notes.txt"), "text asset");
    put(t.file("sub/pic.png"), "png bytes");
    put(t.file("sub/inner.md"), "# neither");
    put(t.file("sub/deeper/x.bin"), "x");
    fs::create_symlink(t.file("notes.txt"), t.file("sub/link.txt"));
    fs::create_directory_symlink(t.file("sub"), t.file("loop"));
    const HelpFolder folder = readHelpFolder(t.path);
    ASSERT_EQ(folder.documents.size(), 2u);
    // By bytes "B" (0x42) sorts before "b" (0x62). The ending ".MD" counts as Markdown, and the
    // read-me is left out whatever its case.
    EXPECT_EQ(folder.documents[0].name, "B-upper.MD");
    EXPECT_EQ(folder.documents[1].name, "b-lower.md");
    EXPECT_EQ(folder.documents[1].text, "# b");
    std::set<std::pair<std::string, std::string>> assets(folder.assets.begin(), folder.assets.end());
    // Neither link is followed: following "loop" would list the files of "sub" a second time under
    // other paths. Markdown below the top folder is neither a document nor an asset. Sets are
    // compared, so the order of the walk is not part of the check.
    EXPECT_EQ(assets, (std::set<std::pair<std::string, std::string>>{
                          {"notes.txt", "text asset"}, {"sub/pic.png", "png bytes"}, {"sub/deeper/x.bin", "x"}}));
}

TEST(HelpFolderRead, WalkStaysWithinItsLimits) {
    TempFolder t;
    std::string deep;
    for (int i = 0; i < 5; ++i) {
        // Each round goes one folder deeper, so f0 lies one folder down and f4 five. With ten
        // bytes each they make 50 bytes, next to the 100 of big.bin.
        deep += "d/";
        put(t.file(deep + "f" + std::to_string(i)), std::string(10, 'x'));
    }
    put(t.file("big.bin"), std::string(100, 'b'));
    struct Case {
        // Limits not named in a case keep their defaults, so each case after the first tests one
        // limit alone.
        HelpFolderLimits limits;
        std::size_t assets;
    } cases[] = {
        {{}, 6},
        {{.maxDepth = 2}, 3},        // big.bin, d/f0, d/d/f1
        {{.maxFileSize = 50}, 5},    // big.bin skipped
        {{.maxTotal = 45}, 4},       // big.bin and f4 would pass 45 in all
        {{.maxEntries = 3}, 1},      // big.bin, d, d/d: the walk stops before d/f0
    };
    for (const Case& c : cases) {
        const HelpFolder folder = readHelpFolder(t.path, c.limits);
        EXPECT_EQ(folder.assets.size(), c.assets) << c.limits.maxDepth << " " << c.limits.maxFileSize << " "
                                                  << c.limits.maxTotal << " " << c.limits.maxEntries;
        std::uint64_t total = 0;
        for (const auto& [path, bytes] : folder.assets) total += bytes.size();
        // Checked for every case, since the total must hold whichever limit ended or thinned the
        // walk.
        EXPECT_LE(total, c.limits.maxTotal);
    }
}

// Clears QMERE_HELP before and after each test. A value from the caller's environment would
// otherwise choose the help under test, and TearDown also runs when an ASSERT ends a test early,
// so no value reaches the next one.
class HelpLoad : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("QMERE_HELP"); }
    void TearDown() override { unsetenv("QMERE_HELP"); }
};

TEST_F(HelpLoad, FolderOrBuiltIn) {
    // Nine pages is the mark of the built-in help in these tests; the folders they make hold far
    // fewer.
    EXPECT_EQ(loadHelpLibrary()->pages.size(), 9u);
    TempFolder t;
    put(t.file("guide.md"), "# Guide {#guide}\n\nWords.");
    setenv("QMERE_HELP", t.path.c_str(), 1);
    const HelpLibraryRef lib = loadHelpLibrary();
    ASSERT_EQ(lib->pages.size(), 1u);
    EXPECT_EQ(findHelpSection(*lib, "guide"), 0);

    // A value that does not name a folder is passed over, and the built-in help is loaded as if
    // the variable were unset.
    setenv("QMERE_HELP", t.file("guide.md").c_str(), 1);  // a file, not a folder
    EXPECT_EQ(loadHelpLibrary()->pages.size(), 9u);
    setenv("QMERE_HELP", t.file("missing").c_str(), 1);
    EXPECT_EQ(loadHelpLibrary()->pages.size(), 9u);
}

// A folder that can be read is used even when it has no documents, and the built-in help does not
// step in. The one asset is x.txt: the read-me is left out of the assets too.
TEST_F(HelpLoad, FolderWithoutMarkdownGivesAnEmptyLibrary) {
    TempFolder t;
    put(t.file("readme.md"), "# only the read-me");
    put(t.file("x.txt"), "x");
    setenv("QMERE_HELP", t.path.c_str(), 1);
    const HelpLibraryRef lib = loadHelpLibrary();
    EXPECT_TRUE(lib->pages.empty());
    EXPECT_TRUE(lib->sections.empty());
    EXPECT_EQ(lib->assets.size(), 1u);
}

TEST_F(HelpLoad, UnreadableDocumentGivesTheBuiltInHelp) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows; the Linux tests check them";
#endif
    // One document that cannot be read sets the whole folder aside, good.md included, so the
    // reader does not get a help with a page silently missing.
    TempFolder t;
    put(t.file("good.md"), "# Good");
    fs::create_symlink(t.file("nowhere"), t.file("broken.md"));  // listed, cannot be read
    setenv("QMERE_HELP", t.path.c_str(), 1);
    EXPECT_EQ(loadHelpLibrary()->pages.size(), 9u);
}

// ---- the built-in documents --------------------------------------------------------------

std::string sourceText(const std::string& name) {
    // Reads the document as it stands in the source tree, with its "{{name}}" fields and anchors,
    // unlike builtInHelpDocuments(), where the fields are filled. A file that cannot be opened
    // gives an empty string, so the searches made in it fail.
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/resources/help/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pins the outline of the shipped help. Renaming a heading or an anchor, or adding, moving or
// removing a section, means changing this table with it.
TEST(HelpBuiltIn, PagesSectionsAndAnchorsAsListed) {
    const HelpLibrary lib = build(builtInHelpDocuments());
    struct Page {
        std::string name;
        std::vector<std::pair<std::string, std::string>> topSections;  // level 1: title, first anchor
        std::vector<std::string> further;
    } pages[] = {
        {"01-getting-started.md", {{"Getting started", "getting-started"}}, {"offline"}},
        {"02-calendar.md", {{"The calendar", "calendar"}}, {"views", "day-cells", "summary"}},
        {"03-accounts.md", {{"Accounts", "accounts"}}, {"starting-balance"}},
        {"04-transactions.md",
         {{"Adding & editing transactions", "transactions"}, {"Recurring transactions", "recurring"},
          {"Changing a single occurrence", "occurrences"}},
         {"adding", "form", "recurring-options"}},
        {"05-balance.md",
         {{"Running balance & anchors", "balance-anchors"}, {"Clipboard & keyboard shortcuts", "clipboard"}},
         {"shortcuts"}},
        {"06-search-reports.md",
         {{"Search", "search"}, {"Reports", "reports"}, {"Calendar Sync (iCal)", "calendar-sync"},
          {"Import & export", "import-export"}},
         {"import", "export"}},
        {"07-account.md",
         {{"Appearance", "appearance"}, {"Your account", "account"}, {"Security", "security"},
          {"Terms and privacy", "legal"}, {"Need more help?", "more-help"}},
         {}},
        {"08-terms.md", {{"Terms of Use", "terms"}}, {}},
        {"09-privacy.md", {{"Privacy Policy", "privacy"}}, {}},
    };
    ASSERT_EQ(lib.pages.size(), std::size(pages));
    for (std::size_t p = 0; p < std::size(pages); ++p) {
        const HelpPage& page = lib.pages[p];
        EXPECT_EQ(page.name, pages[p].name);
        std::vector<std::pair<std::string, std::string>> top;
        std::vector<std::string> further;
        // Both ends of a page's section range are included.
        for (std::int64_t s = page.firstSection; s <= page.lastSection; ++s) {
            const HelpSection& section = lib.sections[static_cast<std::size_t>(s)];
            EXPECT_TRUE(section.explicitAnchors) << section.title;
            if (section.level == 1) top.emplace_back(section.title, section.anchors[0]);
            else further.push_back(section.anchors[0]);
        }
        EXPECT_EQ(top, pages[p].topSections) << page.name;
        // The terms and the privacy policy have many subsections, so these two pages are checked
        // by count and anchor prefix, and their "further" lists above are left empty and not
        // compared.
        if (p == 7 || p == 8) {
            const std::string prefix = p == 7 ? "terms-" : "privacy-";
            EXPECT_EQ(further.size(), p == 7 ? 16u : 18u);
            for (const std::string& id : further) EXPECT_TRUE(id.starts_with(prefix)) << id;
        } else {
            EXPECT_EQ(further, pages[p].further) << page.name;
        }
        // at() throws when a page has no level 1 section, which fails the test instead of reading
        // past the end.
        EXPECT_EQ(page.title, top.at(0).first);
    }
    // The terms can be reached under two anchors that lead to one section.
    EXPECT_EQ(findHelpSection(lib, "eula"), findHelpSection(lib, "terms"));
    EXPECT_GE(findHelpSection(lib, "privacy-delete"), 0);
    EXPECT_TRUE(lib.assets.empty());
}

// Each written anchor finds the heading it stands on: the line scan and the
// parser agree about which heading is which.
TEST(HelpBuiltIn, EveryAnchorFindsTheHeadingItIsWrittenOn) {
    const HelpLibrary lib = build(builtInHelpDocuments());
    std::size_t checked = 0;
    for (const HelpDocument& document : builtInHelpDocuments()) {
        std::istringstream lines(document.text);
        for (std::string line; std::getline(lines, line);) {
            std::string title, written;
            if (!anchoredHeading(line, title, written)) continue;
            // Splits at white space. Anchors after the first still carry their "#", as in "rules
            // #repeat", and findHelpSection ignores it.
            std::istringstream ids(written);
            for (std::string id; ids >> id;) {
                const std::int64_t section = findHelpSection(lib, id);
                ASSERT_GE(section, 0) << id;
                EXPECT_EQ(lib.sections[static_cast<std::size_t>(section)].title, title) << id;
                ++checked;
            }
        }
    }
    // Equal counts show that the library holds no anchor this scan did not see, such as a slug
    // made for a heading without a written one. An anchor written twice is counted twice here but
    // held once in the library, so it fails too.
    EXPECT_EQ(checked, lib.anchors.size());
    std::size_t ids = 0;
    for (const HelpSection& s : lib.sections) ids += s.anchors.size();
    EXPECT_EQ(ids, lib.anchors.size()) << "an anchor is written twice";
}

TEST(HelpBuiltIn, EveryLinkResolvesAndBoxesAreAsListed) {
    const HelpLibrary lib = build(builtInHelpDocuments());
    const std::string domain(app::kServiceHost);
    std::set<std::string> external;
    for (const HelpPage& page : lib.pages) {
        for (const RichLink& link : page.doc->links) {
            // The built-in help has no images, in keeping with its empty set of assets.
            EXPECT_FALSE(link.isImage) << link.target;
            if (link.target.starts_with("#")) {
                // The target is passed with its "#"; a negative result means the link leads
                // nowhere.
                EXPECT_GE(findHelpSection(lib, link.target), 0) << page.name << " " << link.target;
            } else {
                EXPECT_TRUE(link.target.starts_with("https://" + domain)) << link.target;
                external.insert(link.target);
            }
        }
    }
    EXPECT_TRUE(external.count("https://" + domain + "/terms"));
    EXPECT_TRUE(external.count("https://" + domain + "/privacy"));
    std::vector<std::string> legalLinks;
    // Index 6 is the account page and index 7 below is the terms, following the order of the
    // documents.
    for (const RichLink& link : lib.pages[6].doc->links) legalLinks.push_back(link.target);
    EXPECT_NE(std::find(legalLinks.begin(), legalLinks.end(), "#terms"), legalLinks.end());
    EXPECT_NE(std::find(legalLinks.begin(), legalLinks.end(), "#privacy"), legalLinks.end());
    bool termsLinkDelete = false;
    for (const RichLink& link : lib.pages[7].doc->links) termsLinkDelete |= link.target == "#privacy-delete";
    EXPECT_TRUE(termsLinkDelete);

    // One list per page, in page order. A box added to a document needs its title here.
    const std::vector<std::vector<std::string>> boxTitles = {{}, {"Tip"}, {"Note"}, {}, {"Scope"}, {}, {}, {}, {}};
    for (std::size_t p = 0; p < lib.pages.size(); ++p) {
        std::vector<std::string> titles;
        for (const HelpBox& box : lib.pages[p].boxes) {
            titles.push_back(box.title);
            EXPECT_EQ(box.tone, InkRole::secondaryText);
            // Holds because a box that encloses nothing is dropped when the boxes are made.
            EXPECT_LE(box.firstBlock, box.lastBlock);
        }
        EXPECT_EQ(titles, boxTitles[p]) << lib.pages[p].name;
    }
    const std::string boxLines[] = {"::: tip Tip", "::: note Note", "::: note Scope"};
    EXPECT_NE(sourceText("02-calendar.md").find(boxLines[0]), std::string::npos);
    EXPECT_NE(sourceText("03-accounts.md").find(boxLines[1]), std::string::npos);
    EXPECT_NE(sourceText("05-balance.md").find(boxLines[2]), std::string::npos);
}

TEST(HelpBuiltIn, LegalDocumentsAreDatedAndTheirFieldsFilledOrBracketed) {
    for (const char* name : {"08-terms.md", "09-privacy.md"}) {
        EXPECT_NE(sourceText(name).find("Last updated: 3 November 2026"), std::string::npos) << name;
    }
    for (const HelpDocument& d : builtInHelpDocuments()) {
        EXPECT_EQ(d.text.find("{{"), std::string::npos) << d.name;
    }
    const std::string terms = builtInHelpDocuments()[7].text;
    EXPECT_NE(terms.find(std::string(app::kServiceHost)), std::string::npos);
    const std::vector<std::string> unfilled = unfilledLegalFields();
    std::string list;
    for (const std::string& name : unfilled) list += " " + name;
    // Not a failure: the maker supplies these facts before a release.
    std::printf("legal fields awaiting the maker's details:%s\n", list.empty() ? " none" : list.c_str());
    // The bracketed text is expected only while the name is still unfilled, so the test passes
    // both before and after it is supplied.
    if (std::find(unfilled.begin(), unfilled.end(), "maker_name") != unfilled.end()) {
        EXPECT_NE(terms.find("[maker's legal name]"), std::string::npos);
    }
}

TEST(HelpBuiltIn, FillLegalFields) {
    const std::vector<std::pair<std::string, std::string>> values = {{"a", "Alpha"}, {"b", ""}};
    const std::vector<std::pair<std::string, std::string>> descriptions = {{"a", "first"}, {"b", "second"}};
    // A field gives its value, or its description in brackets when the value is empty, or its own
    // name in brackets when neither list knows it. Braces that do not form a complete field are
    // copied, as before and after "Alpha" in the last case.
    const std::pair<std::string, std::string> cases[] = {
        {"x {{a}} y", "x Alpha y"}, {"{{b}}", "[second]"}, {"{{c}}", "[c]"}, {"{{a", "{{a"}, {"}}{{a}}{{", "}}Alpha{{"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fillLegalFields(in, values, descriptions), out) << in;
}

// The documents' spelling, checked by Debian's hunspell against en_US and the
// committed word list of the product's own terms.
TEST(HelpBuiltIn, SpellingAsHunspellSeesIt) {
#ifdef _WIN32
    GTEST_SKIP() << "hunspell is a program of the Linux host; the Linux tests check the spelling";
#endif
    if (!fs::exists("/usr/bin/hunspell") || !fs::exists("/usr/share/hunspell/en_US.dic")) {
        GTEST_SKIP() << "hunspell with en_US is not installed (tools/install-deps)";
    }
    TempFolder t;
    std::string all;
    // A directory is listed in no fixed order, so the files are picked by number to join them in
    // page order. The prefix also keeps words.txt, which lies in the same folder, out of the
    // checked text.
    for (int i = 1; i <= 9; ++i) {
        for (const fs::directory_entry& e : fs::directory_iterator(std::string(QM_SOURCE_DIR) + "/resources/help")) {
            const std::string name = e.path().filename().string();
            // The added newline keeps the last word of one document from running into the first of
            // the next.
            if (name.starts_with("0" + std::to_string(i) + "-")) all += sourceText(name) + "\n";
        }
    }
    all = withoutFieldsAndAnchors(all);
    put(t.file("all.md"), all);
    const std::string out = t.file("out.txt");
    // With -l hunspell prints only the words it does not know, and -p adds the word list to the
    // dictionary. The paths are quoted for the shell, so spaces in them do no harm.
    const std::string command = "/usr/bin/hunspell -d en_US -p '" + std::string(QM_SOURCE_DIR) +
                                "/resources/help/words.txt' -l < '" + t.file("all.md") + "' > '" + out + "'";
    // Stops here when the program fails, since an empty or absent output file would otherwise read
    // as no mistakes.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    const std::string misspelt((std::istreambuf_iterator<char>(in)), {});
    // Compared with an empty string rather than tested for emptiness, so a failure prints the
    // unknown words themselves.
    EXPECT_EQ(misspelt, "");
}

}  // namespace
}  // namespace qm::markdown
