#pragma once
// Test-only HTML rendering of a Markdown tree in the shape the reference
// renderer prints, so the published example files can be compared directly.
#include <string>
#include <vector>

#include "markdown/parser.h"

namespace qm::markdown::testing {

std::string renderHtml(const MdNode& document);

// Every node of a tree in order, one line each: kind, literal, for links and
// images destination and title, and for blocks their fields (start line,
// level, list start, task, flags, columns, info); two trees are the same if
// these are.
std::string treeDump(const MdNode& root);

struct SpecExample {
    int number = 0;       // 1-based within its file
    int line = 0;         // line of the opening fence
    std::string section;  // the heading above it
    std::string kind;     // word after "example" (empty for plain examples)
    std::string markdown;
    std::string html;
};

// Reads an example file: fenced "example" blocks, input and output separated
// by a line ".", with "→" standing for a tab.
std::vector<SpecExample> readSpecExamples(const std::string& path);

// A file of the tests' data folder (tests/markdown/data).
std::string dataPath(const std::string& name);

}  // namespace qm::markdown::testing
