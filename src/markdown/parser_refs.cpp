// Link reference definitions, the label, destination and title scanners shared
// with the inline phase, and label normalisation.
#include "base/utf8.h"
#include "markdown/parser.h"
#include "markdown/parser_tables.h"

namespace qm::markdown {

namespace {

// Recognises link reference definitions at the start of a paragraph and records them in a map
// under a normalised label. takeReferenceDefs calls parseReferenceDef repeatedly, which runs the
// label, destination and title scanners in that order and then normalizeLabel to build the key.
// The scanners hold no state: each takes the text and a start offset and reports how many source
// bytes it matched, so a caller advances by adding that count. Failure is 0 for labels and whole
// definitions, but -1 for destinations and titles.
bool isLabelSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reading past the end yields 0, which matches none of the delimiters the scanners test for, so
// callers can probe an offset equal to the text size.
unsigned char byteAt(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

}  // namespace

// Returns the length including both brackets, so "[a]" gives 3, or 0 when there is no valid label.
// A label of only whitespace is rejected.
std::size_t scanLinkLabel(std::string_view text, std::size_t p) {
    if (byteAt(text, p) != '[') return 0;
    std::size_t i = p + 1;
    bool nonBlank = false;
    while (i < text.size()) {
        const unsigned char c = text[i];
        if (c == '\\') {
            nonBlank = true;
            // Skipping the escaped character along with its backslash keeps "\]" from closing the
            // label and "\[" from rejecting it.
            i += (i + 1 < text.size() && isAsciiPunct(byteAt(text, i + 1))) ? 2 : 1;
        } else if (c == '[') {
            return 0;
        } else if (c == ']') {
            const std::size_t inner = i - p - 1;
            if (inner > 999 || !nonBlank) return 0;
            return i + 1 - p;
        } else {
            if (!isLabelSpace(c)) nonBlank = true;
            ++i;
        }
        // Labels are at most 999 bytes, so the scan never runs further.
        if (i - p - 1 > 999) return 0;
    }
    return 0;
}

// Stops at a second line feed, so the parts of a definition can sit on adjacent lines but never
// across a blank one.
std::size_t skipBlanksAndNewline(std::string_view text, std::size_t p) {
    bool newline = false;
    while (p < text.size()) {
        const char c = text[p];
        if (c == ' ' || c == '\t') {
            ++p;
        } else if (c == '\n' && !newline) {
            newline = true;
            ++p;
        } else {
            break;
        }
    }
    return p;
}

// The count covers source bytes, including any angle brackets and backslashes, so it can exceed
// the size of the unescaped string. "<>" gives 2 with an empty string, which is distinct from the
// 0 returned for an empty bare destination.
std::pair<std::int64_t, std::string> scanLinkDestination(std::string_view text, std::size_t p) {
    const std::size_t n = text.size();
    if (byteAt(text, p) == '<') {
        std::size_t i = p + 1;
        while (i < n) {
            const unsigned char c = text[i];
            if (c == '\\' && i + 1 < n && isAsciiPunct(byteAt(text, i + 1))) {
                i += 2;
            } else if (c == '\n' || c == '\r' || c == '<') {
                return {-1, {}};
            } else if (c == '>') {
                return {static_cast<std::int64_t>(i + 1 - p), unescapeText(text.substr(p + 1, i - p - 1))};
            } else {
                ++i;
            }
        }
        return {-1, {}};
    }
    // Nesting deeper than 32 parentheses is no destination, which also bounds
    // how far a run of unclosed "(" is scanned.
    int depth = 0;
    std::size_t i = p;
    while (i < n) {
        const unsigned char c = text[i];
        if (c <= 0x20 || c == 0x7F) break;
        if (c == '\\' && i + 1 < n && isAsciiPunct(byteAt(text, i + 1))) {
            i += 2;
            continue;
        }
        if (c == '(') {
            if (++depth > 32) return {-1, {}};
        } else if (c == ')') {
            // An unmatched ")" ends the destination without being consumed: "a(b)c)" gives 5 and
            // leaves the last parenthesis to the caller.
            if (depth == 0) break;
            --depth;
        }
        ++i;
    }
    if (depth != 0) return {-1, {}};
    if (i == p) {
        // Nothing before a ")" counts as an empty destination for the inline phase;
        // parseReferenceDef refuses it because it needs a length above 0.
        if (byteAt(text, p) == ')') return {0, {}};
        return {-1, {}};
    }
    return {static_cast<std::int64_t>(i - p), unescapeText(text.substr(p, i - p))};
}

// A successful match is at least 2 bytes long, since both delimiters are counted, so callers can
// test for a length above 0.
std::pair<std::int64_t, std::string> scanLinkTitle(std::string_view text, std::size_t p) {
    const unsigned char open = byteAt(text, p);
    unsigned char close;
    if (open == '"' || open == '\'') {
        close = open;
    } else if (open == '(') {
        close = ')';
    } else {
        return {-1, {}};
    }
    std::size_t i = p + 1;
    while (i < text.size()) {
        const unsigned char c = text[i];
        if (c == '\\' && i + 1 < text.size() && isAsciiPunct(byteAt(text, i + 1))) {
            i += 2;
        } else if (c == close) {
            return {static_cast<std::int64_t>(i + 1 - p), unescapeText(text.substr(p + 1, i - p - 1))};
        } else if (open == '(' && c == '(') {
            // Parenthesised titles do not nest; an inner "(" must be escaped.
            return {-1, {}};
        } else {
            ++i;
        }
    }
    return {-1, {}};
}

char32_t simpleLowercase(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // Binary search for the first range whose last code point is not below cp. This relies on
    // kLowerRanges being sorted and free of overlaps; cp may still fall in a gap before that
    // range, hence the check of first afterwards.
    std::size_t lo = 0, hi = kLowerRangeCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kLowerRanges[mid].last < cp) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < kLowerRangeCount && kLowerRanges[lo].first <= cp) {
        return static_cast<char32_t>(static_cast<std::int64_t>(cp) + kLowerRanges[lo].delta);
    }
    return cp;
}

// Builds the lookup key by trimming, folding each whitespace run to one space and lowercasing, so
// " Foo \n BAR " becomes "foo bar".
std::string normalizeLabel(std::string_view label) {
    std::size_t b = 0, e = label.size();
    while (b < e && isLabelSpace(label[b])) ++b;
    while (e > b && isLabelSpace(label[e - 1])) --e;
    std::string out;
    out.reserve(e - b);
    bool inSpace = false;
    std::size_t i = b;
    while (i < e) {
        const unsigned char c = label[i];
        if (isLabelSpace(c)) {
            if (!inSpace) out.push_back(' ');
            inSpace = true;
            ++i;
            continue;
        }
        inSpace = false;
        if (c < 0x80) {
            out.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
            ++i;
            continue;
        }
        const std::size_t start = i;
        // decodeUtf8 moves i past the sequence. Cutting the view at e keeps offsets unchanged
        // while hiding the trimmed tail.
        const char32_t cp = base::decodeUtf8(label.substr(0, e), i);
        // A replacement character really written in the label has these three bytes and takes the
        // normal path.
        if (cp == base::kReplacementChar && label.substr(start, 3) != "\xEF\xBF\xBD") {
            // Ill-formed bytes are kept as written so distinct labels stay distinct.
            out.append(label.substr(start, i - start));
            continue;
        }
        const char32_t lower = simpleLowercase(cp);
        // Sharp s in either case becomes "ss", so it matches labels spelled with "SS".
        if (lower == 0xDF || cp == 0x1E9E) {
            out += "ss";
        } else {
            base::appendUtf8(out, lower);
        }
    }
    return out;
}

// Returns the bytes consumed, including the final line feed if present, or 0 with the map
// untouched.
std::size_t parseReferenceDef(std::string_view text, std::size_t p, ReferenceMap& references) {
    const std::size_t labelLen = scanLinkLabel(text, p);
    if (labelLen == 0) return 0;
    const std::string_view rawLabel = text.substr(p + 1, labelLen - 2);
    std::size_t i = p + labelLen;
    if (byteAt(text, i) != ':') return 0;
    i = skipBlanksAndNewline(text, i + 1);
    auto [destLen, destination] = scanLinkDestination(text, i);
    if (destLen <= 0) return 0;
    const std::size_t m = i + static_cast<std::size_t>(destLen);
    const std::size_t t = skipBlanksAndNewline(text, m);
    std::string title;
    bool hasTitle = false;
    std::size_t end = m;
    // A title must be separated from the destination by whitespace; if t equals m there was none.
    if (t != m) {
        auto [titleLen, titleText] = scanLinkTitle(text, t);
        if (titleLen > 0) {
            hasTitle = true;
            title = std::move(titleText);
            end = t + static_cast<std::size_t>(titleLen);
        }
    }
    // Only spaces and tabs may follow before the line end; gives the position
    // after the line feed, or npos.
    auto lineRest = [&](std::size_t from) -> std::size_t {
        while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
        if (from == text.size()) return from;
        if (text[from] == '\n') return from + 1;
        return std::string_view::npos;
    };
    std::size_t after = lineRest(end);
    if (after == std::string_view::npos) {
        // Text after the title voids the title, not always the definition. With "[a]: /u" on one
        // line and "\"t\" x" on the next, the definition ends after the first line and the second
        // stays paragraph text. On a single line the retry from m fails too.
        if (!hasTitle) return 0;
        title.clear();
        after = lineRest(m);
        if (after == std::string_view::npos) return 0;
    }
    std::string key = normalizeLabel(rawLabel);
    if (key.empty()) return 0;
    // try_emplace leaves an existing entry alone, so the first definition of a label wins.
    references.try_emplace(std::move(key), LinkReference{std::move(destination), std::move(title)});
    return after - p;
}

// Returns whether the paragraph still has non-whitespace content once its leading definitions are
// removed.
bool takeReferenceDefs(MdNode& paragraph, ReferenceMap& references) {
    std::string_view content = paragraph.content().get();
    std::size_t pos = 0;
    while (pos < content.size() && content[pos] == '[') {
        const std::size_t n = parseReferenceDef(content, pos, references);
        // Definitions must be consecutive from the start, so the first failure ends the search.
        if (n == 0) break;
        pos += n;
    }
    if (pos > 0) {
        paragraph.editBlock().content.narrow(pos);
        // The earlier view still spans the definitions, so it is fetched again before testing what
        // remains.
        content = paragraph.content().get();
    }
    for (char c : content) {
        if (!isLabelSpace(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

}  // namespace qm::markdown
