// The help search: sections holding every word of a query, ranked, each with
// an excerpt around its first matching word. The sections were lower-cased
// when the library was built; a search lower-cases only the query.
#include <algorithm>

#include "base/text.h"
#include "markdown/help.h"

namespace qm::markdown {

// Lower-cases first, splits at ASCII white space, then strips the listed marks from both ends of
// each piece but not from its middle: (Foo.bar), ? gives the one word foo.bar, because the lone ?
// shrinks to nothing and is dropped. A repeated word stays repeated and so scores twice.
std::vector<std::string> helpQueryWords(std::string_view query) {
    static constexpr std::string_view kStripped = "!\"'(),.:;?";
    const std::string lowered = lowerText(query);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < lowered.size()) {
        while (i < lowered.size() && base::isAsciiSpace(lowered[i])) ++i;
        std::size_t start = i;
        while (i < lowered.size() && !base::isAsciiSpace(lowered[i])) ++i;
        std::size_t end = i;
        while (start < end && kStripped.find(lowered[start]) != std::string_view::npos) ++start;
        while (end > start && kStripped.find(lowered[end - 1]) != std::string_view::npos) --end;
        if (end > start) words.push_back(lowered.substr(start, end - start));
    }
    return words;
}

std::int64_t countOccurrences(std::string_view text, std::string_view word) {
    // An empty word would match at p again and again, since the search below moves on by the
    // word's length.
    if (word.empty()) return 0;
    std::int64_t count = 0;
    // Going on behind the whole match counts matches that do not overlap: aa occurs twice in
    // aaaaa.
    for (std::size_t p = text.find(word); p != std::string_view::npos; p = text.find(word, p + word.size())) {
        ++count;
    }
    return count;
}

// Takes a window of width bytes with a third of it ahead of the match, then widens both ends to
// white space so that no word is cut. With width 110 and a match at byte 200 the window is 164 to
// 274 before widening. A word that is not found gives the beginning of the text.
std::string helpSnippet(std::string_view text, std::string_view textLower, std::string_view word,
                        std::int64_t width) {
    const std::size_t length = text.size();
    auto isContinuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    std::size_t p = textLower.find(word);
    if (p == std::string_view::npos) p = 0;
    // The lower-case text can be longer than the text (some letters lengthen
    // when lowered), so its positions are kept inside the text.
    p = std::min(p, length);
    const std::size_t third = static_cast<std::size_t>(std::max<std::int64_t>(0, width / 3));
    std::size_t start = p > third ? p - third : 0;
    std::size_t end = start + static_cast<std::size_t>(std::max<std::int64_t>(0, width));
    while (start > 0 && (start >= length || !base::isAsciiSpace(text[start]))) --start;
    end = std::min(end, length);
    while (end < length && !base::isAsciiSpace(text[end])) ++end;
    while (start > 0 && isContinuation(start)) --start;
    while (end < length && isContinuation(end)) ++end;
    std::string excerpt(text.substr(start, end - start));
    std::replace(excerpt.begin(), excerpt.end(), '\n', ' ');
    std::string out;
    if (start > 0) out = "...";
    out.append(trimHelpSpace(excerpt));
    if (end < length) out.append("...");
    return out;
}

// Equal scores fall back to section order, so the ranking does not depend on how the results were
// gathered.
bool compareHelpResults(const HelpSearchResult& a, const HelpSearchResult& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.section < b.section;
}

std::vector<HelpSearchResult> searchHelpSections(const std::vector<HelpSearchEntry>& entries,
                                                 std::string_view query, std::int64_t limit,
                                                 const std::function<bool()>& cancel) {
    std::vector<HelpSearchResult> results;
    const std::vector<std::string> words = helpQueryWords(query);
    if (words.empty()) return results;
    const std::string lowered = lowerText(query);
    // A view into lowered, which must outlive it. It keeps the punctuation that the words lost, so
    // the query foo? does not earn the exact-title bonus for the title foo.
    const std::string_view phrase = trimHelpSpace(lowered);
    for (std::size_t j = 0; j < entries.size(); ++j) {
        // Polled once in 64 entries, first at j 63. Stopping still sorts and returns the results
        // found so far.
        if (cancel && j % 64 == 63 && cancel()) break;
        const HelpSearchEntry& entry = entries[j];
        std::int64_t score = 0;
        bool all = true;
        for (const std::string& w : words) {
            const std::int64_t t = countOccurrences(entry.titleLower, w);
            const std::int64_t x = countOccurrences(entry.textLower, w);
            if (t == 0 && x == 0) {
                all = false;
                break;
            }
            // The text's share stops at 10 for each word: two matches in the title and 14 in the
            // text give 40 + 10 = 50, or 60 when the title also begins with the word.
            score += 20 * t + std::min<std::int64_t>(x, 10);
            if (entry.titleLower.starts_with(w)) score += 10;
        }
        if (!all) continue;
        if (entry.titleLower == phrase) score += 50;
        // If the words occur in the title alone, the first one stays chosen and the excerpt starts
        // at the top of the text.
        const std::string* snippetWord = &words.front();
        for (const std::string& w : words) {
            if (entry.textLower.find(w) != std::string::npos) {
                snippetWord = &w;
                break;
            }
        }
        results.push_back({static_cast<std::int64_t>(j), score,
                           entry.text.empty() ? std::string() : helpSnippet(entry.text, entry.textLower, *snippetWord, 110)});
    }
    std::stable_sort(results.begin(), results.end(), compareHelpResults);
    // Cutting after the sort keeps the best results. A negative limit keeps them all.
    if (limit >= 0 && static_cast<std::int64_t>(results.size()) > limit) results.resize(static_cast<std::size_t>(limit));
    return results;
}

std::vector<HelpSearchResult> searchHelp(const HelpLibrary* library, std::string_view query, std::int64_t limit) {
    if (!library) return {};
    return searchHelpSections(library->searchIndex, query, limit);
}

}  // namespace qm::markdown
