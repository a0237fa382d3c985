// Entity table and character references. The table is unpacked once from the
// generated text into a hash map and only read afterwards.

#include "base/utf8.h"
#include "markdown/parser.h"
#include "markdown/parser_tables.h"

namespace qm::markdown {

namespace {

using EntityTable = std::unordered_map<std::string_view, std::string>;

// Parses entries shaped like name=hex,hex; where the commas separate the code points of one value.
// The keys are views into kPackedEntities, so that text must stay alive and unchanged as long as
// the table does. If a name occurs twice, emplace keeps the first.
EntityTable buildEntityTable() {
    EntityTable table;
    table.reserve(2200);
    const std::string_view packed(kPackedEntities, kPackedEntitiesSize);
    std::size_t pos = 0;
    while (pos < packed.size()) {
        std::size_t end = packed.find(';', pos);
        if (end == std::string_view::npos) end = packed.size();
        const std::string_view entry = packed.substr(pos, end - pos);
        // For a last entry without a semicolon this lands one past the end, which stops the loop.
        pos = end + 1;
        const std::size_t eq = entry.find('=');
        // Entries that are empty, lack an equals sign or have no name are dropped.
        if (entry.empty() || eq == std::string_view::npos || eq == 0) continue;
        std::string value;
        std::string_view rest = entry.substr(eq + 1);
        while (!rest.empty()) {
            std::size_t comma = rest.find(',');
            const std::string_view hex = rest.substr(0, comma);
            char32_t cp = 0;
            for (char c : hex) {
                // OR with 0x20 folds upper-case letters to lower case, so 2A gives 2 and 10, hence
                // 0x2A.
                const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
                cp = (cp << 4) | static_cast<char32_t>(d & 15);
            }
            base::appendUtf8(value, cp);
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
        table.emplace(entry.substr(0, eq), std::move(value));
    }
    return table;
}

const EntityTable& entityTable() {
    // A function-local static is built on first use, and the language makes concurrent first calls
    // wait for that one build.
    static const EntityTable table = buildEntityTable();
    return table;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAlnum(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool isAsciiPunct(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Forces the build now, so that the first lookup does not pay for it.
void initEntities() { (void)entityTable(); }

// The name is case-sensitive and comes without ampersand or semicolon. The returned pointer stays
// good because the table never changes.
const std::string* lookupEntity(std::string_view name) {
    const EntityTable& table = entityTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Returns the number of bytes consumed from p and their UTF-8 replacement. A length of 0 means no
// valid reference starts here, and the caller keeps the ampersand as text.
std::pair<std::size_t, std::string> decodeCharRef(std::string_view text, std::size_t p) {
    const std::size_t n = text.size();
    if (p >= n || text[p] != '&') return {0, {}};
    // Reads past the end yield 0, which matches no expected character, so truncated input fails
    // the ordinary checks.
    auto at = [&](std::size_t i) -> unsigned char { return i < n ? text[i] : 0; };
    if (at(p + 1) == '#') {
        std::size_t i = p + 2;
        const bool hex = at(i) == 'x' || at(i) == 'X';
        if (hex) ++i;
        // Longer numbers exceed U+10FFFF anyway; the cap keeps the value in range.
        const std::size_t maxDigits = hex ? 6 : 7;
        const std::size_t digitsStart = i;
        std::uint32_t value = 0;
        while (i < n && (hex ? isHexDigit(at(i)) : isDigit(at(i)))) {
            // Leading zeros count towards the cap too.
            if (i - digitsStart == maxDigits) return {0, {}};
            const unsigned char c = at(i);
            const std::uint32_t d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value * (hex ? 16 : 10) + d;
            ++i;
        }
        if (i == digitsStart || at(i) != ';') return {0, {}};
        char32_t cp = value;
        // Zero, surrogates and values past U+10FFFF still consume the reference but produce the
        // replacement character.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = base::kReplacementChar;
        // For &#65; at p = 0 the loop computes 6 * 10 + 5 = 65 and stops at i = 4, so the result
        // is length 5 and the letter A.
        return {i + 1 - p, base::encodeUtf8(cp)};
    }
    // Entity names are at most 40 bytes, so a long run of letters costs little.
    std::size_t i = p + 1;
    while (i < n && isAlnum(at(i))) {
        // Exactly 40 characters pass; a 41st rejects the reference.
        if (i - (p + 1) == 40) return {0, {}};
        ++i;
    }
    if (i == p + 1 || at(i) != ';') return {0, {}};
    const std::string* value = lookupEntity(text.substr(p + 1, i - (p + 1)));
    if (!value) return {0, {}};
    return {i + 1 - p, *value};
}

// Resolves backslash escapes and character references in a single pass. Output is never scanned
// again, so &amp;lt; becomes &lt; and stops there.
std::string unescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Bytes up to the next backslash or ampersand are taken as they are,
        // in one piece.
        std::size_t plain = i;
        while (plain < n && text[plain] != '\\' && text[plain] != '&') ++plain;
        out.append(text.data() + i, plain - i);
        if (plain == n) break;
        i = plain;
        const char c = text[i];
        // An escaped ampersand is consumed here, before it can start a reference. A backslash at
        // the end or before anything but ASCII punctuation stays in the text.
        if (c == '\\' && i + 1 < n && isAsciiPunct(static_cast<unsigned char>(text[i + 1]))) {
            out.push_back(text[i + 1]);
            i += 2;
        } else if (c == '&') {
            auto [len, repl] = decodeCharRef(text, i);
            if (len > 0) {
                out += repl;
                i += len;
            } else {
                // Stepping over just the ampersand guarantees progress and leaves what follows to
                // be scanned normally.
                out.push_back('&');
                ++i;
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace qm::markdown
