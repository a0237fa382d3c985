// HTML block start and end conditions, the tag scanners shared with raw inline
// HTML, and the splitting of table lines into cells.
#include <algorithm>
#include <array>

#include "markdown/parser.h"

namespace qm::markdown {

namespace {

// Recognises HTML openings and table lines from raw text, without building nodes or keeping state
// between calls. htmlBlockStart gives a kind from 1 to 7, or 0 for no block, and htmlBlockEnds
// takes that kind to choose which closing text to look for. The tag scanners return a byte length
// counted from the given position, with 0 for no tag, which lets kind 7 check what follows a
// complete tag. Table lines go through trimRow first; splitTableRow and countTableCells then
// follow the same pipe rules, so their cell counts agree.
constexpr std::array<std::string_view, 62> kBlockTags = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center",
    "col", "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset",
    "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5",
    "h6", "head", "header", "hr", "html", "iframe", "legend", "li", "link", "main", "menu",
    "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param", "search", "section",
    "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title", "tr", "track", "ul"};

// Each name needs its closing tag under kind 1 in htmlBlockEnds; one added only here would open
// blocks that its own closing tag could not end.
constexpr std::array<std::string_view, 4> kRawTextTags = {"script", "pre", "textarea", "style"};

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isTagSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// Reading past the end gives 0, so lookahead needs no bounds check. A real NUL byte looks the
// same, so callers that must accept the end of the text compare the index with the size.
unsigned char byteAt(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

// Case-insensitive search for an ASCII needle given in lower case.
bool containsLower(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        // The needle must not be empty, because its first byte is read here without a check.
        if (lower(hay[i]) != static_cast<unsigned char>(needle[0])) continue;
        std::size_t k = 1;
        while (k < needle.size() && lower(hay[i + k]) == static_cast<unsigned char>(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

std::size_t skipTagSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && isTagSpace(s[i])) ++i;
    return i;
}

}  // namespace

// Moves pos past the name on success and leaves it untouched on failure.
bool scanTagName(std::string_view text, std::size_t& pos) {
    if (!isLetter(byteAt(text, pos))) return false;
    std::size_t i = pos + 1;
    while (i < text.size() && (isLetter(text[i]) || isDigit(text[i]) || text[i] == '-')) ++i;
    pos = i;
    return true;
}

// Attributes are refused, but whitespace may follow the name: </div > gives 7.
std::size_t scanClosingTag(std::string_view text, std::size_t pos) {
    if (byteAt(text, pos) != '<' || byteAt(text, pos + 1) != '/') return 0;
    std::size_t i = pos + 2;
    if (!scanTagName(text, i)) return 0;
    i = skipTagSpace(text, i);
    if (byteAt(text, i) != '>') return 0;
    return i + 1 - pos;
}

// Each turn of the loop takes one attribute. In <a b=1> the name ends at 2, the attribute runs
// from 3 to 6, and the > at 6 gives a length of 7.
std::size_t scanOpenTag(std::string_view text, std::size_t pos) {
    if (byteAt(text, pos) != '<') return 0;
    std::size_t i = pos + 1;
    if (!scanTagName(text, i)) return 0;
    const std::size_t n = text.size();
    for (;;) {
        const std::size_t ws = skipTagSpace(text, i);
        if (ws == i) break;  // attributes need whitespace before them
        const unsigned char c = byteAt(text, ws);
        // No attribute starts here, so only the tail of the tag can follow; the checks after the
        // loop refuse anything else.
        if (!(isLetter(c) || c == '_' || c == ':')) {
            i = ws;
            break;
        }
        i = ws + 1;
        while (i < n) {
            const unsigned char a = text[i];
            if (isLetter(a) || isDigit(a) || a == '_' || a == '.' || a == ':' || a == '-') {
                ++i;
            } else {
                break;
            }
        }
        // Optional value.
        const std::size_t beforeEq = skipTagSpace(text, i);
        // i stays right after the name, before the whitespace just looked past. In <a b c> the
        // next turn must still see the space before c, or it would refuse that attribute.
        if (byteAt(text, beforeEq) != '=') continue;
        std::size_t v = skipTagSpace(text, beforeEq + 1);
        if (v >= n) return 0;
        const unsigned char q = text[v];
        if (q == '"' || q == '\'') {
            // A quoted value runs to the next quote of the same kind, so it may hold > or line
            // breaks; a backslash escapes nothing.
            const std::size_t close = text.find(static_cast<char>(q), v + 1);
            if (close == std::string_view::npos) return 0;
            i = close + 1;
        } else {
            const std::size_t start = v;
            while (v < n) {
                const unsigned char u = text[v];
                // A slash does not stop an unquoted value, so in <a b=c/> it belongs to the value.
                if (isTagSpace(u) || u == '"' || u == '\'' || u == '=' || u == '<' || u == '>' ||
                    u == '`') {
                    break;
                }
                ++v;
            }
            if (v == start) return 0;
            i = v;
        }
    }
    i = skipTagSpace(text, i);
    // The slash must touch the >, so <br / > is no tag.
    if (byteAt(text, i) == '/') ++i;
    if (byteAt(text, i) != '>') return 0;
    return i + 1 - pos;
}

// s must begin at the < itself, with any indentation already removed. The first kind that matches
// wins, and inParagraph rules out kind 7 alone.
int htmlBlockStart(std::string_view s, bool inParagraph) {
    if (s.size() < 2 || s[0] != '<') return 0;
    auto lowerAt = [&](std::size_t i) { return lower(byteAt(s, i)); };
    auto startsLower = [&](std::size_t at, std::string_view word) {
        if (at + word.size() > s.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (lowerAt(at + k) != static_cast<unsigned char>(word[k])) return false;
        }
        return true;
    };
    for (std::string_view name : kRawTextTags) {
        if (startsLower(1, name)) {
            const std::size_t after = 1 + name.size();
            const unsigned char c = byteAt(s, after);
            // The name must end here: <pre at the end of the text counts, <prefix> does not.
            if (after == s.size() || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
                c == '>') {
                return 1;
            }
        }
    }
    if (startsLower(0, "<!--")) return 2;
    if (s[1] == '?') return 3;
    if (s.size() >= 3 && s[1] == '!' && isLetter(s[2])) return 4;
    if (s.substr(0, 9) == "<![CDATA[") return 5;
    const std::size_t nameStart = s[1] == '/' ? 2 : 1;
    std::size_t e = nameStart;
    while (e < s.size() && ((lowerAt(e) >= 'a' && lowerAt(e) <= 'z') || isDigit(s[e]))) ++e;
    if (e > nameStart) {
        std::string name;
        for (std::size_t k = nameStart; k < e; ++k) name.push_back(static_cast<char>(lowerAt(k)));
        // The list is in lower case, hence the lowered copy of the name.
        if (std::find(kBlockTags.begin(), kBlockTags.end(), name) != kBlockTags.end()) {
            const unsigned char c = byteAt(s, e);
            // The rest of the tag is not checked, so an unfinished <div class is enough. The name
            // scan stops at a hyphen, which is refused here, so <p-x> is not taken for p.
            if (e == s.size() || isTagSpace(c) || c == '>' || (c == '/' && byteAt(s, e + 1) == '>')) {
                return 6;
            }
        }
    }
    if (!inParagraph) {
        const std::size_t n = s[1] == '/' ? scanClosingTag(s, 0) : scanOpenTag(s, 0);
        if (n > 0) {
            // Only blanks may follow the tag: <a> alone starts a block, <a>text does not.
            std::size_t k = n;
            while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\r')) ++k;
            if (k == s.size()) return 7;
        }
    }
    return 0;
}

bool htmlBlockEnds(int kind, std::string_view text) {
    switch (kind) {
        case 1:
            // Any of the four closers ends the block, whichever tag opened it.
            return containsLower(text, "</script>") || containsLower(text, "</pre>") ||
                   containsLower(text, "</textarea>") || containsLower(text, "</style>");
        case 2:
            return text.find("-->") != std::string_view::npos;
        case 3:
            return text.find("?>") != std::string_view::npos;
        case 4:
            return text.find('>') != std::string_view::npos;
        case 5:
            return text.find("]]>") != std::string_view::npos;
        // Kinds 6 and 7 have no closing text, so their end must be decided elsewhere.
        default:
            return false;
    }
}

namespace {

// The result is a view into the caller's line. Blanks go first so that the outer pipes stand at
// the very ends.
std::string_view trimRow(std::string_view line) {
    std::size_t b = 0, e = line.size();
    auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (b < e && sp(line[b])) ++b;
    while (e > b && sp(line[e - 1])) --e;
    line = line.substr(b, e - b);
    if (!line.empty() && line.front() == '|') line.remove_prefix(1);
    // A last pipe after a backslash is cell text and stays. The line may be empty by now, as when
    // it was a single pipe.
    if (!line.empty() && line.back() == '|' &&
        !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

// An empty line still gives one empty cell. Pipes split even inside backticks, since code spans
// are not looked at here.
std::vector<std::string> splitTableRow(std::string_view line) {
    line = trimRow(line);
    std::vector<std::string> cells;
    std::string cell;
    auto finish = [&]() {
        std::size_t b = 0, e = cell.size();
        while (b < e && (cell[b] == ' ' || cell[b] == '\t')) ++b;
        while (e > b && (cell[e - 1] == ' ' || cell[e - 1] == '\t')) --e;
        cells.emplace_back(cell, b, e - b);
        cell.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Only the backslash before a pipe is dropped; others stay in the cell for the inline
        // phase.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell.push_back('|');
            ++i;
        } else if (c == '|') {
            finish();
        } else {
            cell.push_back(c);
        }
    }
    // The last cell has no pipe after it, as trimRow removed that one, so it is finished here.
    finish();
    return cells;
}

// Equals the size of splitTableRow's result without building strings: one more than the unescaped
// pipes.
std::size_t countTableCells(std::string_view line) {
    line = trimRow(line);
    std::size_t cells = 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            ++i;
        } else if (line[i] == '|') {
            ++cells;
        }
    }
    return cells;
}

// An empty result means the line is no alignment row. Otherwise each column gets 0 for no colon, 1
// for left, 2 for both and 3 for right, so |:--|--:| gives 1 and 3.
std::vector<std::uint8_t> parseAlignRow(std::string_view line) {
    std::size_t b = 0, e = line.size();
    auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (b < e && sp(line[b])) ++b;
    while (e > b && sp(line[e - 1])) --e;
    const std::string_view t = line.substr(b, e - b);
    // A pipe is required even for one column, so a bare --- is refused.
    if (t.find('|') == std::string_view::npos) return {};
    std::vector<std::uint8_t> aligns;
    for (const std::string& cell : splitTableRow(t)) {
        if (cell.empty()) return {};
        std::string_view c = cell;
        const bool left = c.front() == ':';
        const bool right = c.back() == ':';
        if (left) c.remove_prefix(1);
        // In a cell of one colon, left and right are the same character; removing it twice would
        // shrink an empty view.
        if (right && !c.empty()) c.remove_suffix(1);
        if (c.empty() || c.find_first_not_of('-') != std::string_view::npos) return {};
        aligns.push_back(left && right ? 2 : left ? 1 : right ? 3 : 0);
    }
    return aligns;
}

}  // namespace qm::markdown
