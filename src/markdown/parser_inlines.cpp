// The inline phase and the parser's entry point.
//
// Inline nodes of one subject are built in a scratch arena with sibling links,
// so that emphasis and links can regroup runs of siblings in constant time per
// node moved; the finished list becomes MdNode children in one pass, merging
// adjacent text on the way. Delimiter entries form a doubly linked stack inside
// their own arena; brackets are a plain stack. A link deactivates the older
// link brackets by raising `linkEpoch` instead of visiting each of them.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"
#include "markdown/parser.h"

namespace qm::markdown {

namespace {

using K = MdNodeKind;
constexpr int kNone = -1;

// Kept small and trivially copyable: a block makes one per run of text. Its
// text is [start, start + len) of the subject, or of the subject's `owned`
// bytes when the text differs from what is written (entities, code spans).
// A link or image has no text of its own: its `start` is the index of its
// texts in Subject::links.
struct INode {
    int parent = kNone;
    int first = kNone;
    int last = kNone;
    int prev = kNone;
    int next = kNone;
    K kind = K::text;
    bool owned = false;
    // Text as written that no delimiter or bracket refers to: the next such
    // slice that starts where it ends joins it.
    bool plain = false;
    std::size_t start = 0;
    std::size_t len = 0;
};

// A link's destination and title, as ranges of the subject's owned bytes.
struct LinkTexts {
    std::size_t destinationStart = 0;
    std::size_t destinationLen = 0;
    std::size_t titleStart = 0;
    std::size_t titleLen = 0;
};

// Of the run's length only its remainder by three matters once counted.
struct Delim {
    std::int64_t count = 0;
    // Where the run starts in the subject (while runs are kept lazily).
    std::size_t position = 0;
    int node = kNone;
    int prev = kNone;
    int next = kNone;
    unsigned char ch = 0;
    std::uint8_t runMod3 = 0;
    bool canOpen = false;
    bool canClose = false;
};

struct Bracket {
    int node = kNone;
    int delimiterBottom = kNone;
    std::size_t position = 0;
    bool image = false;
    bool hasNewerBracket = false;
    std::uint64_t epoch = 0;
};

struct Subject {
    std::string_view text;
    // The text is a copy in the node arena: nodes borrow slices of it.
    bool textInArena = false;
    std::size_t pos = 0;
    const ReferenceMap* references = nullptr;
    std::vector<INode> nodes;
    std::string owned;
    std::vector<LinkTexts> links;
    std::vector<Delim> delims;
    int delimTop = kNone;
    // Until a run that may close follows one of its character that may open,
    // no emphasis can form: runs are kept as plain text, merged with their
    // neighbours, and their entries note only where they stand (node is the
    // slice holding them). The first such closer gives every entry a node of
    // its own and runs get nodes from then on.
    bool lazyDelims = true;
    // Runs nothing can refer to are plain text from the start (see
    // handleDelimiterRun); both shortcuts go together.
    bool plainInertRuns = true;
    std::array<bool, 3> mayOpen{};
    std::vector<Bracket> brackets;
    std::uint64_t linkEpoch = 0;
    std::uint64_t bracketEpoch = 0;
    // Code-span closers: position of the last run of each length seen, valid
    // once the whole subject has been scanned.
    std::vector<std::size_t> tickRuns;
    bool ticksScanned = false;
    // Raw HTML closers: a search from a position at or after these found none.
    std::array<std::size_t, 5> htmlNoCloserFrom{};
    // emitTree's work list and joined text, kept from block to block.
    std::vector<std::pair<int, MdNode*>> emitWork;
    std::string joined;
};

thread_local bool tLazyDelims = true;
thread_local bool tSkipTextsWithoutLinks = true;

enum HtmlCloser { kComment = 0, kProcessing, kCdata, kDeclaration };

// Past this many nodes a subject's arrays are released after its block.
constexpr std::size_t kLargeSubject = 65536;
constexpr std::size_t kMostReservedNodes = std::size_t{1} << 22;

// ----- arena list operations -----

int newNode(Subject& s, K kind) {
    s.nodes.emplace_back();
    s.nodes.back().kind = kind;
    return static_cast<int>(s.nodes.size() - 1);
}

void appendNode(Subject& s, int parent, int child) {
    INode& c = s.nodes[child];
    INode& p = s.nodes[parent];
    c.parent = parent;
    c.next = kNone;
    c.prev = p.last;
    if (p.last != kNone) {
        s.nodes[p.last].next = child;
    } else {
        p.first = child;
    }
    p.last = child;
}

void unlinkNode(Subject& s, int idx) {
    INode& n = s.nodes[idx];
    if (n.parent == kNone) return;
    INode& p = s.nodes[n.parent];
    if (n.prev != kNone) {
        s.nodes[n.prev].next = n.next;
    } else {
        p.first = n.next;
    }
    if (n.next != kNone) {
        s.nodes[n.next].prev = n.prev;
    } else {
        p.last = n.prev;
    }
    n.parent = n.prev = n.next = kNone;
}

void insertAfter(Subject& s, int ref, int idx) {
    INode& r = s.nodes[ref];
    INode& n = s.nodes[idx];
    n.parent = r.parent;
    n.prev = ref;
    n.next = r.next;
    if (r.next != kNone) {
        s.nodes[r.next].prev = idx;
    } else {
        s.nodes[r.parent].last = idx;
    }
    r.next = idx;
}

// Moves the siblings from `from` up to (not including) `stop` into `target`.
void moveSiblings(Subject& s, int from, int stop, int target) {
    while (from != kNone && from != stop) {
        const int next = s.nodes[from].next;
        unlinkNode(s, from);
        appendNode(s, target, from);
        from = next;
    }
}

// Bytes that are not in the subject as written; gives their offset in `owned`.
std::size_t keepBytes(Subject& s, std::string_view text) {
    const std::size_t at = s.owned.size();
    s.owned.append(text);
    return at;
}

void setOwnedText(Subject& s, int idx, std::string_view text) {
    const std::size_t at = keepBytes(s, text);
    INode& n = s.nodes[idx];
    n.owned = true;
    n.start = at;
    n.len = text.size();
}

void setSliceText(Subject& s, int idx, std::size_t start, std::size_t len) {
    INode& n = s.nodes[idx];
    n.owned = false;
    n.start = start;
    n.len = len;
}

int newLinkNode(Subject& s, K kind, std::string_view destination, std::string_view title) {
    const int idx = newNode(s, kind);
    LinkTexts l;
    l.destinationStart = keepBytes(s, destination);
    l.destinationLen = destination.size();
    l.titleStart = keepBytes(s, title);
    l.titleLen = title.size();
    s.links.push_back(l);
    s.nodes[idx].start = s.links.size() - 1;
    return idx;
}

int appendText(Subject& s, std::string_view text) {
    const int idx = newNode(s, K::text);
    setOwnedText(s, idx, text);
    appendNode(s, 0, idx);
    return idx;
}

// Text that stands in the subject as written is kept as a slice of it.
int appendSlice(Subject& s, std::size_t start, std::size_t len) {
    const int idx = newNode(s, K::text);
    setSliceText(s, idx, start, len);
    appendNode(s, 0, idx);
    return idx;
}

// Characters that turned out to be text ("<" of no tag, "]" of no link)
// join the slice before them, so a run of them costs one node, not one each.
void appendPlainSlice(Subject& s, std::size_t start, std::size_t len) {
    const int last = s.nodes[0].last;
    if (last != kNone) {
        INode& n = s.nodes[static_cast<std::size_t>(last)];
        if (n.plain && n.start + n.len == start) {
            n.len += len;
            return;
        }
    }
    const int idx = appendSlice(s, start, len);
    s.nodes[static_cast<std::size_t>(idx)].plain = true;
}

std::string_view textOf(const Subject& s, const INode& n) {
    return n.owned ? std::string_view(s.owned).substr(n.start, n.len) : s.text.substr(n.start, n.len);
}

void appendSimple(Subject& s, K kind) { appendNode(s, 0, newNode(s, kind)); }

// ----- delimiter stack -----

void removeDelim(Subject& s, int idx) {
    Delim& d = s.delims[idx];
    if (d.prev != kNone) s.delims[d.prev].next = d.next;
    if (d.next != kNone) {
        s.delims[d.next].prev = d.prev;
    } else if (s.delimTop == idx) {
        s.delimTop = d.prev;
    }
    d.prev = d.next = kNone;
}


// The code point that ends just before pos; ill-formed bytes count as U+FFFD.
char32_t codePointBefore(std::string_view text, std::size_t pos) {
    if (pos == 0) return '\n';
    std::size_t start = pos - 1;
    int back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    std::size_t q = start;
    const char32_t cp = base::decodeUtf8(text.substr(0, pos), q);
    return q == pos ? cp : base::kReplacementChar;
}

unsigned char byteAt(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(unsigned char c) { return isLetter(c) || (c >= '0' && c <= '9'); }

struct SpecialTable {
    std::array<bool, 256> special{};
    constexpr SpecialTable() {
        for (unsigned char c : std::string_view("\n!&*<[\\]_`~")) special[c] = true;
    }
};
constexpr SpecialTable kSpecial;

// ----- pieces of the scanner -----

void handleNewline(Subject& s) {
    ++s.pos;
    K kind = K::softBreak;
    const int last = s.nodes[0].last;
    if (last != kNone && s.nodes[last].kind == K::text) {
        INode& n = s.nodes[last];
        const std::string_view lit = textOf(s, n);
        if (!lit.empty() && lit.back() == ' ') {
            if (lit.size() >= 2 && lit[lit.size() - 2] == ' ') kind = K::lineBreak;
            std::size_t keep = lit.size();
            while (keep > 0 && lit[keep - 1] == ' ') --keep;
            n.len = keep;
        }
    }
    appendSimple(s, kind);
    while (s.pos < s.text.size() && s.text[s.pos] == ' ') ++s.pos;
}

void handleBackslash(Subject& s) {
    ++s.pos;
    const unsigned char c = byteAt(s.text, s.pos);
    if (s.pos < s.text.size() && c == '\n') {
        ++s.pos;
        appendSimple(s, K::lineBreak);
    } else if (s.pos < s.text.size() && isAsciiPunct(c)) {
        appendPlainSlice(s, s.pos, 1);
        ++s.pos;
    } else {
        appendPlainSlice(s, s.pos - 1, 1);
    }
}

// Finds a closing run of exactly n backticks at or after from; npos if none.
std::size_t findTickCloser(Subject& s, std::size_t from, std::size_t n) {
    if (s.ticksScanned && (n >= s.tickRuns.size() || s.tickRuns[n] == std::string_view::npos || s.tickRuns[n] < from)) {
        return std::string_view::npos;
    }
    const std::string_view t = s.text;
    std::size_t i = from;
    while (i < t.size()) {
        const std::size_t start = t.find('`', i);
        if (start == std::string_view::npos) break;
        const std::size_t e = byteRunEnd(t, start, '`');
        const std::size_t len = e - start;
        // The table grows to the longest run, which the subject itself holds.
        if (s.tickRuns.size() <= len) s.tickRuns.resize(len + 1, std::string_view::npos);
        s.tickRuns[len] = start;
        if (len == n) return start;
        i = e;
    }
    s.ticksScanned = true;
    return std::string_view::npos;
}

void handleBackticks(Subject& s) {
    const std::string_view t = s.text;
    const std::size_t start = s.pos;
    const std::size_t e = byteRunEnd(t, start, '`');
    const std::size_t n = e - start;
    s.pos = e;
    const std::size_t closer = findTickCloser(s, e, n);
    if (closer == std::string_view::npos) {
        appendPlainSlice(s, start, n);
        return;
    }
    const int idx = newNode(s, K::code);
    if (!std::memchr(t.data() + e, '\n', closer - e)) {
        // Without line breaks the code is the text as written, less one
        // space at each end when both ends have one and it is not all spaces.
        std::size_t from = e, to = closer;
        if (to - from > 1 && t[from] == ' ' && t[to - 1] == ' ' &&
            t.substr(from, to - from).find_first_not_of(' ') != std::string_view::npos) {
            ++from;
            --to;
        }
        setSliceText(s, idx, from, to - from);
    } else {
        std::string content(t.substr(e, closer - e));
        for (char& c : content) {
            if (c == '\n') c = ' ';
        }
        if (content.size() > 1 && content.front() == ' ' && content.back() == ' ' &&
            content.find_first_not_of(' ') != std::string::npos) {
            content = content.substr(1, content.size() - 2);
        }
        setOwnedText(s, idx, content);
    }
    appendNode(s, 0, idx);
    s.pos = closer + n;
}

void handleEntity(Subject& s) {
    auto [len, text] = decodeCharRef(s.text, s.pos);
    if (len > 0) {
        appendText(s, text);
        s.pos += len;
    } else {
        appendPlainSlice(s, s.pos, 1);
        ++s.pos;
    }
}

std::size_t scanUriAutolink(std::string_view t, std::size_t p) {
    std::size_t i = p + 1;
    if (!isLetter(byteAt(t, i))) return 0;
    const std::size_t schemeStart = i;
    while (i < t.size() && (isAlnum(t[i]) || t[i] == '+' || t[i] == '.' || t[i] == '-')) ++i;
    // Schemes are 2 to 32 characters: shorter or longer ones are not addresses.
    const std::size_t schemeLen = i - schemeStart;
    if (schemeLen < 2 || schemeLen > 32 || byteAt(t, i) != ':') return 0;
    ++i;
    while (i < t.size()) {
        const unsigned char c = t[i];
        if (c == '>') return i + 1 - p;
        if (c <= 0x20 || c == '<' || c == 0x7F) return 0;
        ++i;
    }
    return 0;
}

std::size_t scanEmailAutolink(std::string_view t, std::size_t p) {
    std::size_t i = p + 1;
    const std::size_t localStart = i;
    auto localChar = [](unsigned char c) {
        return isAlnum(c) || c == 0x21 || (c >= 0x23 && c <= 0x27) || c == 0x2A || c == 0x2B ||
               c == 0x2D || c == 0x2E || c == 0x2F || c == 0x3D || c == 0x3F ||
               (c >= 0x5E && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    };
    while (i < t.size() && localChar(t[i])) ++i;
    if (i == localStart || byteAt(t, i) != '@') return 0;
    ++i;
    for (;;) {
        const std::size_t labelStart = i;
        // Domain labels are at most 63 bytes, as in DNS.
        while (i < t.size() && (isAlnum(t[i]) || t[i] == '-') && i - labelStart < 64) ++i;
        const std::size_t len = i - labelStart;
        if (len == 0 || len > 63 || t[labelStart] == '-' || t[i - 1] == '-') return 0;
        const unsigned char c = byteAt(t, i);
        if (c == '>') return i + 1 - p;
        if (c != '.') return 0;
        ++i;
    }
}

// The first `closer` (which ends in ">") starting at or after `from`, or
// npos. Found by its ">", which is rare in text, where a search for its
// first byte would stop at every "?", "-" or "]".
std::size_t findCloser(std::string_view t, std::size_t from, std::string_view closer) {
    const std::size_t before = closer.size() - 1;
    for (std::size_t g = from + before; g < t.size(); ++g) {
        const void* found = std::memchr(t.data() + g, '>', t.size() - g);
        if (!found) break;
        g = static_cast<std::size_t>(static_cast<const char*>(found) - t.data());
        if (t.compare(g - before, before, closer.substr(0, before)) == 0) return g - before;
    }
    return std::string_view::npos;
}

// Length of the raw HTML at pos, or 0.
std::size_t scanRawHtml(Subject& s) {
    const std::string_view t = s.text;
    const std::size_t p = s.pos;
    const unsigned char c1 = byteAt(t, p + 1);
    // Searches for a closer; a failed search is remembered per closer so that
    // many unclosed openers do not each rescan the rest of the subject.
    auto closeWith = [&](HtmlCloser kind, std::size_t from, std::string_view closer) -> std::size_t {
        if (s.htmlNoCloserFrom[kind] != 0 && from >= s.htmlNoCloserFrom[kind] - 1) return 0;
        const std::size_t at = findCloser(t, from, closer);
        if (at == std::string_view::npos) {
            if (s.htmlNoCloserFrom[kind] == 0 || from + 1 < s.htmlNoCloserFrom[kind]) {
                s.htmlNoCloserFrom[kind] = from + 1;
            }
            return 0;
        }
        return at + closer.size() - p;
    };
    if (isLetter(c1)) return scanOpenTag(t, p);
    if (c1 == '/') return scanClosingTag(t, p);
    if (c1 == '?') return closeWith(kProcessing, p + 2, "?>");
    if (c1 == '!') {
        if (t.substr(p, 4) == "<!--") {
            if (t.substr(p, 5) == "<!-->") return 5;
            if (t.substr(p, 6) == "<!--->") return 6;
            return closeWith(kComment, p + 4, "-->");
        }
        if (t.substr(p, 9) == "<![CDATA[") return closeWith(kCdata, p + 9, "]]>");
        if (isLetter(byteAt(t, p + 2))) return closeWith(kDeclaration, p + 2, ">");
    }
    return 0;
}

void handleLessThan(Subject& s) {
    const std::string_view t = s.text;
    std::size_t n = scanUriAutolink(t, s.pos);
    if (n > 0) {
        const std::string_view url = t.substr(s.pos + 1, n - 2);
        const int link = newLinkNode(s, K::link, url, {});
        appendNode(s, 0, link);
        const int txt = newNode(s, K::text);
        setSliceText(s, txt, s.pos + 1, n - 2);
        appendNode(s, link, txt);
        s.pos += n;
        return;
    }
    n = scanEmailAutolink(t, s.pos);
    if (n > 0) {
        const std::string_view addr = t.substr(s.pos + 1, n - 2);
        const int link = newLinkNode(s, K::link, "mailto:" + std::string(addr), {});
        appendNode(s, 0, link);
        const int txt = newNode(s, K::text);
        setSliceText(s, txt, s.pos + 1, n - 2);
        appendNode(s, link, txt);
        s.pos += n;
        return;
    }
    n = scanRawHtml(s);
    if (n > 0) {
        const int idx = newNode(s, K::htmlInline);
        setSliceText(s, idx, s.pos, n);
        appendNode(s, 0, idx);
        s.pos += n;
        return;
    }
    appendPlainSlice(s, s.pos, 1);
    ++s.pos;
}

void pushBracket(Subject& s, int node, std::size_t position, bool image) {
    if (!s.brackets.empty()) s.brackets.back().hasNewerBracket = true;
    Bracket b;
    b.node = node;
    b.delimiterBottom = s.delimTop;
    b.position = position;
    b.image = image;
    b.epoch = s.bracketEpoch++;
    s.brackets.push_back(b);
}

// Ends the lazy keeping of runs: each entry on the stack gets a node of its
// own, cut from the plain slice that holds it. Entries stand in the order of
// their runs, so the later entries of one slice lie in what is left of it
// after the earlier ones are cut out.
void giveDelimsNodes(Subject& s) {
    s.lazyDelims = false;
    int first = kNone;
    for (int e = s.delimTop; e != kNone; e = s.delims[e].prev) first = e;
    int holder = kNone, rest = kNone;  // a slice cut before, and what remains of it
    for (int e = first; e != kNone; e = s.delims[e].next) {
        Delim& d = s.delims[e];
        int node = d.node == holder ? rest : d.node;
        holder = d.node;
        const std::size_t runEnd = d.position + static_cast<std::size_t>(d.count);
        INode& slice = s.nodes[node];
        const std::size_t sliceEnd = slice.start + slice.len;
        if (slice.start < d.position) {
            // Text before the run stays in the slice; the run follows it.
            const int run = newNode(s, K::text);  // may reallocate nodes
            setSliceText(s, run, d.position, static_cast<std::size_t>(d.count));
            insertAfter(s, node, run);
            s.nodes[node].len = d.position - s.nodes[node].start;
            node = run;
        } else {
            slice.len = static_cast<std::size_t>(d.count);
            slice.plain = false;
        }
        d.node = node;
        rest = node;
        if (runEnd < sliceEnd) {
            // Text after the run goes on as plain text, which later text may join.
            const int after = newNode(s, K::text);
            setSliceText(s, after, runEnd, sliceEnd - runEnd);
            s.nodes[after].plain = true;
            insertAfter(s, node, after);
            rest = after;
        }
    }
}

// The classes of a delimiter run's neighbours, looked up for ASCII.
constexpr std::uint8_t kWhitespace = 1, kPunct = 2;
std::uint8_t classOf(char32_t c) {
    return (isUnicodeWhitespace(c) ? kWhitespace : 0) | (isUnicodePunct(c) ? kPunct : 0);
}
const std::array<std::uint8_t, 128> kAsciiClass = [] {
    std::array<std::uint8_t, 128> table{};
    for (char32_t c = 0; c < 128; ++c) table[c] = classOf(c);
    return table;
}();

void handleDelimiterRun(Subject& s) {
    const std::string_view t = s.text;
    const unsigned char c = t[s.pos];
    std::size_t e = s.pos;
    while (e < t.size() && static_cast<unsigned char>(t[e]) == c) ++e;
    const std::size_t len = e - s.pos;
    // Most neighbours are ASCII, which stand for themselves; others are
    // decoded.
    const unsigned char byteBefore = s.pos == 0 ? '\n' : static_cast<unsigned char>(t[s.pos - 1]);
    const unsigned char byteAfter = e < t.size() ? static_cast<unsigned char>(t[e]) : '\n';
    const char32_t before = byteBefore < 0x80 ? byteBefore : codePointBefore(t, s.pos);
    const char32_t after = byteAfter < 0x80 ? byteAfter : codePointAt(t, e);
    const std::uint8_t beforeClass = before < 0x80 ? kAsciiClass[before] : classOf(before);
    const std::uint8_t afterClass = after < 0x80 ? kAsciiClass[after] : classOf(after);
    const bool beforeWs = beforeClass & kWhitespace, afterWs = afterClass & kWhitespace;
    const bool beforeP = beforeClass & kPunct, afterP = afterClass & kPunct;
    const bool left = !afterWs && (!afterP || beforeWs || beforeP);
    const bool right = !beforeWs && (!beforeP || afterWs || afterP);
    bool canOpen, canClose;
    if (c == '_') {
        canOpen = left && (!right || beforeP);
        canClose = right && (!left || afterP);
    } else {
        canOpen = left;
        canClose = right;
    }
    const std::size_t start = s.pos;
    s.pos = e;
    const int which = c == '*' ? 0 : c == '_' ? 1 : 2;
    // A run that can neither open nor close, or can only close but follows
    // no run of its character that may open, is text like any other: nothing
    // will ever refer to it.
    const bool neither = (c == '~' && len > 2) || (!canOpen && !canClose);
    if (s.plainInertRuns && (neither || (!canOpen && !s.mayOpen[which]))) {
        appendPlainSlice(s, start, len);
        return;
    }
    if (s.lazyDelims && canClose && s.mayOpen[which]) giveDelimsNodes(s);
    int node;
    if (s.lazyDelims) {
        appendPlainSlice(s, start, len);
        node = s.nodes[0].last;
    } else {
        node = appendSlice(s, start, len);
    }
    if (neither) return;
    if (canOpen) s.mayOpen[which] = true;
    Delim d;
    d.ch = c;
    d.count = static_cast<std::int64_t>(len);
    d.position = start;
    d.runMod3 = static_cast<std::uint8_t>(len % 3);
    d.node = node;
    d.prev = s.delimTop;
    d.canOpen = canOpen;
    d.canClose = canClose;
    s.delims.push_back(d);
    const int idx = static_cast<int>(s.delims.size() - 1);
    if (s.delimTop != kNone) s.delims[s.delimTop].next = idx;
    s.delimTop = idx;
}

int charKey(unsigned char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

void processEmphasis(Subject& s, int bottom) {
    if (s.lazyDelims) {
        // No closer follows an opener of its character: nothing matches,
        // and the entries above the bottom are dropped as unmatched.
        if (bottom != kNone) s.delims[bottom].next = kNone;
        s.delimTop = bottom;
        return;
    }
    std::array<int, 18> openersBottom;
    openersBottom.fill(bottom);
    int closer = kNone;  // the oldest entry above bottom
    for (int e = s.delimTop; e != kNone && e != bottom; e = s.delims[e].prev) closer = e;
    while (closer != kNone) {
        Delim& c = s.delims[closer];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        const int key = charKey(c.ch) * 6 + (c.canOpen ? 3 : 0) + c.runMod3;
        int opener = c.prev;
        bool found = false;
        while (opener != kNone && opener != bottom && opener != openersBottom[key]) {
            const Delim& o = s.delims[opener];
            if (o.ch == c.ch && o.canOpen) {
                const bool forbidden = (c.canOpen || o.canClose) && c.runMod3 != 0 &&
                                       (c.runMod3 + o.runMod3) % 3 == 0;
                if (!forbidden && (c.ch != '~' || o.count == c.count)) {
                    found = true;
                    break;
                }
            }
            opener = o.prev;
        }
        if (!found) {
            openersBottom[key] = c.prev;
            const int next = c.next;
            if (!c.canOpen) removeDelim(s, closer);
            closer = next;
            continue;
        }
        Delim& o = s.delims[opener];
        std::int64_t use;
        K kind;
        if (c.ch == '~') {
            use = c.count;
            kind = K::strikethrough;
        } else if (c.count >= 2 && o.count >= 2) {
            use = 2;
            kind = K::strong;
        } else {
            use = 1;
            kind = K::emph;
        }
        s.nodes[o.node].len -= static_cast<std::size_t>(use);
        s.nodes[c.node].len -= static_cast<std::size_t>(use);
        o.count -= use;
        c.count -= use;
        const int openerNode = o.node, closerNode = c.node;
        const int wrap = newNode(s, kind);  // may reallocate nodes, not delims
        moveSiblings(s, s.nodes[openerNode].next, closerNode, wrap);
        insertAfter(s, openerNode, wrap);
        for (int e = s.delims[closer].prev; e != opener && e != kNone;) {
            const int prev = s.delims[e].prev;
            removeDelim(s, e);
            e = prev;
        }
        if (s.delims[opener].count == 0) {
            unlinkNode(s, openerNode);
            removeDelim(s, opener);
        }
        if (s.delims[closer].count == 0) {
            const int next = s.delims[closer].next;
            unlinkNode(s, closerNode);
            removeDelim(s, closer);
            closer = next;
        }
    }
    while (s.delimTop != kNone && s.delimTop != bottom) removeDelim(s, s.delimTop);
}

void closeBracket(Subject& s) {
    const std::string_view t = s.text;
    const std::size_t closePos = s.pos;
    ++s.pos;
    const std::size_t a = s.pos;
    if (s.brackets.empty()) {
        appendPlainSlice(s, closePos, 1);
        return;
    }
    const Bracket opener = s.brackets.back();
    const bool active = opener.image || opener.epoch >= s.linkEpoch;
    if (!active) {
        appendPlainSlice(s, closePos, 1);
        s.brackets.pop_back();
        return;
    }
    bool matched = false;
    // Views of the scanned texts below or of a reference's, both outliving
    // the link node's making.
    std::string scannedDestination, scannedTitle;
    std::string_view destination, title;
    if (byteAt(t, a) == '(') {
        std::size_t i = skipBlanksAndNewline(t, a + 1);
        auto [dlen, dest] = scanLinkDestination(t, i);
        if (dlen >= 0) {
            const std::size_t afterDest = i + static_cast<std::size_t>(dlen);
            std::size_t j = skipBlanksAndNewline(t, afterDest);
            std::string ttl;
            if (j != afterDest) {
                auto [tlen, tt] = scanLinkTitle(t, j);
                if (tlen > 0) {
                    ttl = std::move(tt);
                    j += static_cast<std::size_t>(tlen);
                } else {
                    j = afterDest;
                }
            }
            j = skipBlanksAndNewline(t, j);
            if (byteAt(t, j) == ')' && j < t.size()) {
                matched = true;
                scannedDestination = std::move(dest);
                scannedTitle = std::move(ttl);
                destination = scannedDestination;
                title = scannedTitle;
                s.pos = j + 1;
            }
        }
    }
    if (!matched) {
        s.pos = a;
        std::string_view label;
        const std::string_view bracketText = t.substr(opener.position + 1, closePos - opener.position - 1);
        if (t.substr(a, 2) == "[]") {
            s.pos = a + 2;
            if (!opener.hasNewerBracket) label = bracketText;
        } else {
            const std::size_t n = scanLinkLabel(t, a);
            if (n > 2) {
                label = t.substr(a + 1, n - 2);
                s.pos = a + n;
            } else if (!opener.hasNewerBracket) {
                label = bracketText;
            }
        }
        // Without definitions there is nothing to look up.
        if (!label.empty() && !s.references->empty()) {
            auto it = s.references->find(normalizeLabel(label));
            if (it != s.references->end()) {
                matched = true;
                destination = it->second.destination;
                title = it->second.title;
            }
        }
        if (!matched) s.pos = a;
    }
    if (!matched) {
        s.brackets.pop_back();
        appendPlainSlice(s, closePos, 1);
        return;
    }
    const int link = newLinkNode(s, opener.image ? K::image : K::link, destination, title);
    moveSiblings(s, s.nodes[opener.node].next, kNone, link);
    appendNode(s, 0, link);
    processEmphasis(s, opener.delimiterBottom);
    s.brackets.pop_back();
    unlinkNode(s, opener.node);
    if (!opener.image) s.linkEpoch = s.bracketEpoch;
}

// Copies the arena's tree under `block`, joining adjacent text nodes and
// dropping empty ones.
void emitTree(Subject& s, MdNode& block) {
    std::vector<std::pair<int, MdNode*>>& work = s.emitWork;
    std::string& joined = s.joined;
    work.clear();
    work.emplace_back(0, &block);
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        int i = s.nodes[from].first;
        while (i != kNone) {
            INode& n = s.nodes[i];
            if (n.kind == K::text) {
                // A run of slices that follow each other in the subject is
                // one slice; anything else is joined in a buffer.
                bool slice = !n.owned;
                std::size_t sliceEnd = n.start + n.len;
                int j = n.next;
                for (; j != kNone && s.nodes[j].kind == K::text && slice; j = s.nodes[j].next) {
                    const INode& m = s.nodes[j];
                    slice = !m.owned && m.start == sliceEnd;
                    if (slice) sliceEnd += m.len;
                }
                std::string_view lit;
                if (slice) {
                    lit = s.text.substr(n.start, sliceEnd - n.start);
                } else {
                    joined.clear();
                    for (j = i; j != kNone && s.nodes[j].kind == K::text; j = s.nodes[j].next) {
                        joined += textOf(s, s.nodes[j]);
                    }
                    lit = joined;
                }
                if (!lit.empty()) {
                    MdNode* out = newTreeNode(K::text);
                    if (slice && s.textInArena) out->literal.borrow(lit.data(), lit.size());
                    else setNodeText(out->literal, lit);
                    appendChild(*to, out);
                }
                i = j;
                continue;
            }
            MdNode* out = newTreeNode(n.kind);
            if (n.kind == K::link || n.kind == K::image) {
                const LinkTexts& l = s.links[n.start];
                const std::string_view owned = s.owned;
                MdNodeTexts& texts = parsedNodeTexts(*out);
                setNodeText(texts.destination, owned.substr(l.destinationStart, l.destinationLen));
                setNodeText(texts.title, owned.substr(l.titleStart, l.titleLen));
            } else if (!n.owned && s.textInArena) {
                const std::string_view lit = textOf(s, n);
                out->literal.borrow(lit.data(), lit.size());
            } else {
                setNodeText(out->literal, textOf(s, n));
            }
            appendChild(*to, out);
            if (n.first != kNone) work.emplace_back(i, out);
            i = n.next;
        }
    }
}

}  // namespace

// ----- character classes -----

bool isUnicodeWhitespace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isUnicodePunct(char32_t c) {
    if (c < 0x80) return isAsciiPunct(static_cast<unsigned char>(c));
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0xA1, 0xA9},     {0xAB, 0xB1},     {0xB4, 0xB4},     {0xB6, 0xB8},     {0xBB, 0xBB},
        {0xBF, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},     {0x589, 0x58A},   {0x5BE, 0x5C6},
        {0x60C, 0x61F},   {0x66A, 0x66D},   {0x6D4, 0x6D4},   {0x964, 0x965},   {0x970, 0x970},
        {0xE4F, 0xE5B},   {0x2010, 0x2027}, {0x2030, 0x205E}, {0x20A0, 0x20C0}, {0x2100, 0x2101},
        {0x2103, 0x2106}, {0x2108, 0x2109}, {0x210B, 0x2114}, {0x2116, 0x2123}, {0x2125, 0x2125},
        {0x2127, 0x2127}, {0x2129, 0x212C}, {0x212E, 0x214F}, {0x2190, 0x2BFF}, {0x2E00, 0x2E5D},
        {0x3001, 0x303F}, {0xFE30, 0xFE4F}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40},
        {0xFF5B, 0xFF65}};
    for (const auto& [lo, hi] : kRanges) {
        if (c < lo) return false;
        if (c <= hi) return true;
    }
    return false;
}

void parseInlineText(MdNode& block, std::string_view content, const ReferenceMap& references,
                     bool extended, bool contentInArena) {
    // One subject per thread is reused so its arrays keep their capacity
    // from block to block; after an unusually large block they are released.
    thread_local Subject scratch;
    Subject& s = scratch;
    // Copied once into the node arena, so text nodes borrow their bytes
    // instead of each taking a copy.
    if (contentInArena) {
        s.textInArena = !content.empty();
    } else {
        const std::string_view kept = keepParsedBytes(content);
        s.textInArena = !kept.empty();
        if (s.textInArena) content = kept;
    }
    s.text = content;
    s.pos = 0;
    s.references = &references;
    s.nodes.clear();
    s.owned.clear();
    s.links.clear();
    s.delims.clear();
    s.delimTop = kNone;
    s.lazyDelims = tLazyDelims;
    s.plainInertRuns = tLazyDelims;
    s.mayOpen = {};
    s.brackets.clear();
    s.linkEpoch = 0;
    s.bracketEpoch = 0;
    s.tickRuns.clear();
    s.ticksScanned = false;
    s.htmlNoCloserFrom.fill(0);
    // A long block takes up to about a node per byte: reserving that at once
    // (within reason) spares copying them as the array doubles, and pages
    // never written are never touched. Its arrays are released after it.
    if (content.size() > kLargeSubject) {
        s.nodes.reserve(std::min(content.size() + 2, kMostReservedNodes));
        // Texts rarely hold more than one delimiter run per two bytes; more
        // grow the array.
        s.delims.reserve(std::min(content.size() / 2 + 1, kMostReservedNodes));
    }
    newNode(s, K::document);  // stands for the block
    const std::size_t n = content.size();
    while (s.pos < n) {
        const unsigned char c = content[s.pos];
        switch (c) {
            case '\n':
                handleNewline(s);
                break;
            case '!':
                if (byteAt(content, s.pos + 1) == '[') {
                    const int node = appendSlice(s, s.pos, 2);
                    pushBracket(s, node, s.pos + 1, true);
                    s.pos += 2;
                } else {
                    appendPlainSlice(s, s.pos, 1);
                    ++s.pos;
                }
                break;
            case '&':
                handleEntity(s);
                break;
            case '*':
            case '_':
            case '~':
                handleDelimiterRun(s);
                break;
            case '<':
                handleLessThan(s);
                break;
            case '[': {
                const int node = appendSlice(s, s.pos, 1);
                pushBracket(s, node, s.pos, false);
                ++s.pos;
                break;
            }
            case '\\':
                handleBackslash(s);
                break;
            case ']':
                closeBracket(s);
                break;
            case '`':
                handleBackticks(s);
                break;
            default: {
                const std::size_t e = plainRunEnd(content, s.pos + 1);
                appendPlainSlice(s, s.pos, e - s.pos);
                s.pos = e;
            }
        }
    }
    processEmphasis(s, kNone);
    emitTree(s, block);
    if (s.nodes.capacity() > kLargeSubject || s.owned.capacity() > (std::size_t{1} << 20) ||
        s.joined.capacity() > (std::size_t{1} << 20)) {
        s.nodes = {};
        s.owned = {};
        s.emitWork = {};
        s.joined = {};
        s.links = {};
        s.delims = {};
        s.brackets = {};
        s.tickRuns = {};
    }
    // Most blocks hold nothing a link could start from: their nodes are not
    // walked.
    if (extended && (!tSkipTextsWithoutLinks || mayHoldExtendedAutolink(content))) extendedAutolinks(block);
}

void keepDelimiterRunsLazily(bool lazy) { tLazyDelims = lazy; }

void skipTextsWithoutLinks(bool skip) { tSkipTextsWithoutLinks = skip; }

void mergeTextNodes(MdNode& node) {
    std::vector<MdNode*> work{&node};
    std::string joined;
    while (!work.empty()) {
        MdNode* n = work.back();
        work.pop_back();
        // A run of text nodes is joined in one buffer and stored once in its
        // first, so a long run costs its length, not its length squared.
        MdNode* c = n->children.first;
        while (c) {
            if (c->kind != K::text) {
                if (!c->children.empty()) work.push_back(c);
                c = c->next;
                continue;
            }
            MdNode* after = c->next;
            if (after && after->kind == K::text) {
                joined.assign(c->literal.view());
                while (after && after->kind == K::text) {
                    joined += after->literal.view();
                    MdNode* gone = after;
                    after = after->next;
                    detachNode(*gone);
                }
                c->literal = joined;
            }
            if (c->literal.empty()) detachNode(*c);
            c = after;
        }
    }
}

void inlinePass(MdNode& root, const ReferenceMap& references, bool extended) {
    auto strip = [](std::string_view t) {
        auto sp = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
        while (!t.empty() && sp(t.front())) t.remove_prefix(1);
        while (!t.empty() && sp(t.back())) t.remove_suffix(1);
        return t;
    };
    // Blocks are visited in document order through their links, each once:
    // a list of them made beforehand would read every child of a block long
    // before its turn, when its record has left the cache again.
    for (MdNode* node = &root; node;) {
        bool descend = false;
        switch (node->kind) {
            case K::heading:
                parseInlineText(*node, strip(node->content().get()), references, extended,
                                contentInOpenArena(*node));
                break;
            case K::paragraph: {
                std::string_view content = node->content().get();
                MdNode* parent = node->parent;
                if (parent && parent->kind == K::item && parent->children.first == node &&
                    content.size() > 2 && content[0] == '[' && content[2] == ']' &&
                    (content[1] == ' ' || content[1] == 'x' || content[1] == 'X') &&
                    (content.size() == 3 || content[3] == '\t' || content[3] == '\n' || content[3] == ' ')) {
                    parent->editBlock().task = content[1] == ' ' ? 0 : 1;
                    content.remove_prefix(content.size() == 3 ? 3 : 4);
                }
                parseInlineText(*node, strip(content), references, extended, contentInOpenArena(*node));
                break;
            }
            case K::table: {
                std::string_view content = node->content().get();
                while (!content.empty() && content.back() == '\n') content.remove_suffix(1);
                bool header = true;
                std::size_t pos = 0;
                while (pos <= content.size()) {
                    std::size_t nl = content.find('\n', pos);
                    if (nl == std::string_view::npos) nl = content.size();
                    const std::string_view rowText = content.substr(pos, nl - pos);
                    MdNode* row = newTreeNode(K::tableRow);
                    row->editBlock().isHeader = header;
                    header = false;
                    std::vector<std::string> cells = splitTableRow(rowText);
                    for (std::size_t col = 0; col < node->aligns().size(); ++col) {
                        MdNode* cell = newTreeNode(K::tableCell);
                        if (col < cells.size()) parseInlineText(*cell, cells[col], references, extended);
                        appendChild(*row, cell);
                    }
                    appendChild(*node, row);
                    if (nl == content.size()) break;
                    pos = nl + 1;
                }
                break;
            }
            default:
                descend = true;
        }
        node->editBlock().content.clear();
        // The next block: the first child, else the next sibling of the
        // nearest block on the way up that has one, short of the root.
        MdNode* next = descend ? node->children.first : nullptr;
        if (!next) {
            MdNode* up = node;
            while (up != &root && !up->next) up = up->parent;
            next = up == &root ? nullptr : up->next;
        }
        node = next;
    }
}

void initMarkdownModule() { initEntities(); }

std::size_t plainRunEnd(std::string_view text, std::size_t from) {
    const char* const d = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a byte is a candidate when it is one of the
    // special ones or '^', which shares the range from '[' to '`' with four
    // of them; the table settles each candidate.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i star = _mm_set1_epi8('*');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i tilde = _mm_set1_epi8('~');
    const __m128i rangeStart = _mm_set1_epi8('[');
    const __m128i rangeLast = _mm_set1_epi8('`' - '[');
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i off = _mm_sub_epi8(v, rangeStart);
        __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(off, rangeLast), off);
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, bang)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, star)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, tilde)));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (kSpecial.special[static_cast<unsigned char>(d[at])]) return at;
        }
        i += 16;
    }
#endif
    while (i < n && !kSpecial.special[static_cast<unsigned char>(d[i])]) ++i;
    return i;
}

namespace {

// A line ends at the first CR or LF. Both are looked for in one pass over
// sixteen bytes at a time: most lines are short, and a search per kind would
// also read CR-less text to its end once more. Past 64 bytes the line is
// long: the C library's search finds its LF faster, and the CR search
// stops there.
std::size_t lineEndFrom(std::string_view text, std::size_t from) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (int step = 0; step < 4 && i + 16 <= size; ++step, i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    if (size - i > 16) {
        const void* lfAt = std::memchr(data + i, '\n', size - i);
        const std::size_t end = lfAt ? static_cast<std::size_t>(static_cast<const char*>(lfAt) - data) : size;
        const void* crAt = std::memchr(data + i, '\r', end - i);
        return crAt ? static_cast<std::size_t>(static_cast<const char*>(crAt) - data) : end;
    }
    while (i < size && data[i] != '\n' && data[i] != '\r') ++i;
    return i;
}

MdNodeRef parseWith(std::string_view text, bool extended, MdParseMemory* memory) {
    const NodeArenaScope arena(memory, text.size());
    BlockParser parser;
    startBlockParse(parser);
    // The text is fed from a copy in the arena, a piece of whole lines at a
    // time: blocks borrow their lines there (see BlockParser::lentLines),
    // and each piece is read while it is still in the cache.
    for (std::size_t done = 0; done < text.size();) {
        const std::string_view piece = keepTextPiece(text.substr(done));
        done += piece.size();
        parser.keptBegin = piece.data();
        parser.keptEnd = piece.data() + piece.size();
        parser.mayHoldNul = std::memchr(piece.data(), '\0', piece.size()) != nullptr;
        std::size_t pos = 0;
        while (pos < piece.size()) {
            const std::size_t e = lineEndFrom(piece, pos);
            feedBlockLine(parser, piece.substr(pos, e - pos));
            if (e >= piece.size()) break;
            pos = e + 1;
            if (piece[e] == '\r' && pos < piece.size() && piece[pos] == '\n') ++pos;
        }
    }
    parser.keptBegin = parser.keptEnd = nullptr;
    finishBlockParse(parser);
    inlinePass(*parser.document, parser.references, extended);
    return parser.document;
}

}  // namespace

MdNodeRef parseMarkdown(std::string_view text, bool extended) { return parseWith(text, extended, nullptr); }

MdNodeRef parseMarkdown(std::string_view text, bool extended, MdParseMemory& memory) {
    return parseWith(text, extended, &memory);
}

}  // namespace qm::markdown
