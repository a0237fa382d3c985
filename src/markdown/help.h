#pragma once
// The help library and its search: a set of Markdown help documents turned
// into pages, sections with anchors, boxes and one search entry per section,
// built once and then only read. No application context here; the help page
// and its content view (help_page.h) sit on top.
//
// Sections (files):
//   library: loading, the folder, the build steps ... help_library.cpp
//   the nine built-in documents ...................... help_documents.cpp
//   search ........................................... help_search.cpp
//
// The documents are ordinary Markdown with three additions handled around the
// parser: "{#id #other}" after a heading's title names its anchors, lines
// starting with ":::" open and close boxes, and relative link targets become
// "help:" addresses.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "markdown/layout.h"
#include "markdown/richdoc.h"

namespace qm::markdown {

// ===== Model =====

struct HelpDocument {
    std::string name;  // the file name, such as "01-getting-started.md"
    std::string text;
};

struct HelpSection {
    std::vector<std::string> anchors;  // never empty; a made-up id may be ""
    std::string title;
    std::int64_t level = 0;
    std::int64_t page = 0;
    std::int64_t block = 0;  // the heading block among the page's blocks
    std::string searchText;
    std::string summary;  // the first paragraph as Markdown
    std::string image;    // the first image's target
    bool explicitAnchors = false;
};

struct HelpPage {
    std::string title;
    std::string name;
    RichDocRef doc;  // shared: a copy of the page holds the same document
    std::vector<HelpBox> boxes;
    std::int64_t firstSection = 0;
    std::int64_t lastSection = -1;  // firstSection - 1 without sections
};

struct HelpSearchEntry {
    std::string titleLower;
    std::string textLower;
    std::string text;
};

struct HelpLibrary {
    std::vector<HelpPage> pages;
    std::vector<HelpSearchEntry> searchIndex;  // entry i belongs to section i
    std::vector<HelpSection> sections;
    std::unordered_map<std::string, std::int64_t> anchors;
    std::unordered_map<std::string, std::string> assets;  // relative path, "/" separated
};
// Built once, then shared read-only; freed with its last holder.
using HelpLibraryRef = std::shared_ptr<const HelpLibrary>;

using HelpAsset = std::pair<std::string, std::string>;

struct HelpFolder {
    std::vector<HelpDocument> documents;
    std::vector<HelpAsset> assets;
};

// ===== Loading and building =====

// The library of the folder QMERE_HELP names, or the built-in one when the
// variable is empty, names no folder, or the folder cannot be read.
HelpLibraryRef loadHelpLibrary();
HelpLibrary buildHelpLibrary(const std::vector<HelpDocument>& documents, const std::vector<HelpAsset>& assets);

// Limits of the asset walk: a help folder pointed at a home folder must not
// stall the interface or fill the memory. Skips are no errors.
struct HelpFolderLimits {
    std::int64_t maxDepth = 16;
    std::int64_t maxEntries = 10000;
    std::uint64_t maxFileSize = 16u << 20;
    std::uint64_t maxTotal = 64u << 20;
};
// Raises base::IoError when the folder or a sub-folder cannot be listed or a
// file cannot be read.
HelpFolder readHelpFolder(const std::string& folder, const HelpFolderLimits& limits = {});

// The nine built-in documents, their legal fields filled in.
const std::vector<HelpDocument>& builtInHelpDocuments();
// The legal fields of the built-in documents still waiting for a value, by name.
std::vector<std::string> unfilledLegalFields();
// Replaces every "{{name}}" of text by its value; an unknown or empty field
// becomes its placeholder, "[" and the field's description and "]".
std::string fillLegalFields(std::string_view text,
                            const std::vector<std::pair<std::string, std::string>>& values,
                            const std::vector<std::pair<std::string, std::string>>& descriptions);

// -1 when no section has the anchor; "#" at either end is ignored.
std::int64_t findHelpSection(const HelpLibrary& library, std::string_view anchor);
// 0 for an index outside the sections.
std::int64_t helpSectionPage(const HelpLibrary& library, std::int64_t section);

// Steps of the build, open for testing.
struct StrippedAnchors {
    std::string text;
    std::vector<std::vector<std::string>> anchors;  // one list per heading line
};
StrippedAnchors stripHeadingAnchors(std::string_view text);
std::pair<std::string, std::vector<std::string>> parseHeadingAnchors(std::string_view line);
bool isFenceLine(std::string_view line);
std::pair<RichDocRef, std::vector<HelpBox>> expandHelpBoxes(std::string_view text);
InkRole boxTone(std::string_view kind);
std::string resolveHelpLink(std::string_view target, std::string_view folder);
std::string headingSlug(std::string_view title);
std::string blockSearchText(const RichBlock& block);
std::string richPlainText(const StyledText& chars);

// Text helpers shared with the search and the view.
std::string lowerText(std::string_view text);  // simple lower case per code point
std::string_view trimHelpSpace(std::string_view text);  // the 25 Unicode white-space code points
bool isAlphabetic(char32_t cp);

// ===== Search =====

struct HelpSearchResult {
    std::int64_t section = 0;
    std::int64_t score = 0;
    std::string snippet;
    bool operator==(const HelpSearchResult&) const = default;
};

// Best first, at most limit results; a null library gives none.
std::vector<HelpSearchResult> searchHelp(const HelpLibrary* library, std::string_view query, std::int64_t limit);
// cancel, when given, is asked before every 64th entry whether to stop early.
std::vector<HelpSearchResult> searchHelpSections(const std::vector<HelpSearchEntry>& entries,
                                                 std::string_view query, std::int64_t limit,
                                                 const std::function<bool()>& cancel = {});
std::vector<std::string> helpQueryWords(std::string_view query);
std::int64_t countOccurrences(std::string_view text, std::string_view word);
std::string helpSnippet(std::string_view text, std::string_view textLower, std::string_view word,
                        std::int64_t width);
bool compareHelpResults(const HelpSearchResult& a, const HelpSearchResult& b);

}  // namespace qm::markdown
