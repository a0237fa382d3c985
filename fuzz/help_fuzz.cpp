// The help library built from outside Markdown documents, and its search.
// The input is a query, then documents, separated by NUL bytes. The library's
// tables must agree with each other (every anchor names a section, every
// section its page and its search entry, every page a range of sections), and
// every search result must be a section holding all the query's words, best
// first and no more than asked for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "markdown/help.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::markdown;
  const std::string_view text = qm::fuzz::textOf(data, size);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t nul = text.find('\0', start);
    pieces.push_back(text.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos || pieces.size() == 9) break;
    start = nul + 1;
  }
  const std::string_view query = pieces.front();
  std::vector<HelpDocument> documents;
  for (std::size_t i = 1; i < pieces.size(); ++i)
    documents.push_back({"0" + std::to_string(i) + "-page.md", std::string(pieces[i])});

  HelpLibrary library;
  try {
    library = buildHelpLibrary(documents, {});
  } catch (const qm::base::Error&) {
    return 0;
  }
  const auto sections = std::int64_t(library.sections.size());
  const auto pages = std::int64_t(library.pages.size());
  qm::fuzz::require(library.searchIndex.size() == library.sections.size(), "one search entry per section");
  for (const auto& [anchor, section] : library.anchors) {
    qm::fuzz::require(section >= 0 && section < sections, "an anchor past the sections");
    // A link's "#" around the name is dropped before the look-up.
    if (!anchor.starts_with('#') && !anchor.ends_with('#'))
      qm::fuzz::require(findHelpSection(library, anchor) == section, "an anchor not found by its name");
  }
  for (std::int64_t i = 0; i < sections; ++i) {
    const HelpSection& s = library.sections[std::size_t(i)];
    qm::fuzz::require(s.page >= 0 && s.page < pages, "a section's page");
    qm::fuzz::require(!s.anchors.empty(), "a section without anchors");
    const HelpPage& p = library.pages[std::size_t(s.page)];
    qm::fuzz::require(i >= p.firstSection && i <= p.lastSection, "a section outside its page's range");
  }
  for (const HelpPage& p : library.pages) {
    qm::fuzz::require(p.doc != nullptr, "a page without a document");
    qm::fuzz::require(p.firstSection >= 0 && p.lastSection >= p.firstSection - 1 && p.lastSection < sections,
                      "a page's range of sections");
  }

  const std::int64_t limit = query.empty() ? 3 : std::int64_t(std::uint8_t(query.front()) % 12);
  const std::vector<HelpSearchResult> results = searchHelp(&library, query, limit);
  qm::fuzz::require(std::int64_t(results.size()) <= limit, "more results than asked for");
  const std::vector<std::string> words = helpQueryWords(query);
  for (std::size_t k = 0; k < results.size(); ++k) {
    const HelpSearchResult& r = results[k];
    qm::fuzz::require(r.section >= 0 && r.section < sections, "a result past the sections");
    if (k > 0) qm::fuzz::require(!compareHelpResults(r, results[k - 1]), "results not best first");
    const HelpSearchEntry& e = library.searchIndex[std::size_t(r.section)];
    for (const std::string& w : words)
      qm::fuzz::require(e.titleLower.find(w) != std::string::npos || e.textLower.find(w) != std::string::npos,
                        "a result without one of the words");
  }
  if (words.empty()) qm::fuzz::require(results.empty(), "results for a query without words");
  return 0;
}
