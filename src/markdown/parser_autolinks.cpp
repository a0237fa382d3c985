// Extended autolinks: bare "www.", "http://" and "https://" addresses in text
// nodes of a finished inline tree become links.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "markdown/parser.h"

namespace qm::markdown {

namespace {

using K = MdNodeKind;

bool permittedBefore(char c) {
    return c == '\t' || c == '\n' || c == ' ' || c == '(' || c == '*' || c == '_' || c == '~';
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool isTerminator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '<'; }

bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Facts about one word (a run of bytes up to a terminator) from which every
// candidate starting inside it is judged in logarithmic time. Candidates from
// several permitted positions of one word share their end, so judging each
// afresh would cost the word's length each time. Only the bytes that matter
// are listed (parentheses, path starts, dots and underscores), so a long word
// costs memory for those alone, not several words per byte.
struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Each "(" and ")" by position, with the count of ")" minus "(" in
    // [begin, position] after it.
    std::vector<std::size_t> parens;
    std::vector<std::int64_t> balanceAfter;
    // The backward trimming walk from `end`, with every ")" tentatively dropped:
    // it stops for good at `hardStop` (begin - 1 when it never stops), and
    // passes the ")" at `closers`, newest first.
    std::int64_t hardStop = 0;
    std::vector<std::size_t> closers;
    std::vector<std::int64_t> closerMin;  // running minimum of balance after each closer
    std::vector<std::size_t> delims;      // every "/", "?" and "#"
    // Every "." and "_", as position * 2, plus one for "_".
    std::vector<std::size_t> labelMarks;

    // Where the last search of each list ended: the candidates of a word
    // come in order, so the next answer is usually near.
    std::size_t parenAt = 0, delimAt = 0, markAt = 0;

    // Count of ")" minus "(" in [begin, j).
    std::int64_t bal(std::size_t j) {
        const std::size_t at = seek(parens, j, parenAt);
        return at == 0 ? 0 : balanceAfter[at - 1];
    }
    // The first "/", "?" or "#" at or after j, or end.
    std::size_t nextDelim(std::size_t j) {
        const std::size_t at = seek(delims, j, delimAt);
        return at == delims.size() ? end : delims[at];
    }
    // The last "_" before j that follows the last "." before j, or -1.
    std::int64_t underscoreInLabel(std::size_t j) {
        const std::size_t at = seek(labelMarks, j * 2, markAt);
        if (at == 0 || (labelMarks[at - 1] & 1) == 0) return -1;
        return static_cast<std::int64_t>(labelMarks[at - 1] / 2);
    }

    // The index of the first entry of `v` (ascending) not below `key`,
    // searched from `cursor` onwards in growing steps when every entry before
    // the cursor is below the key, else in all of `v`; the cursor becomes the
    // answer.
    static std::size_t seek(const std::vector<std::size_t>& v, std::size_t key, std::size_t& cursor) {
        std::size_t lo = 0, hi = v.size();
        if (cursor <= v.size() && (cursor == 0 || v[cursor - 1] < key)) {
            lo = cursor;
            for (std::size_t step = 1; lo + step - 1 < hi; step *= 2) {
                const std::size_t probe = lo + step - 1;
                if (v[probe] >= key) {
                    hi = probe + 1;
                    break;
                }
                lo = probe + 1;
            }
        }
        cursor = static_cast<std::size_t>(std::lower_bound(v.begin() + static_cast<std::ptrdiff_t>(lo),
                                                           v.begin() + static_cast<std::ptrdiff_t>(hi), key) -
                                          v.begin());
        return cursor;
    }
};

void describeWord(std::string_view s, std::size_t k, Word& w) {
    w.begin = k;
    while (w.begin > 0 && !isTerminator(s[w.begin - 1])) --w.begin;
    w.end = k;
    while (w.end < s.size() && !isTerminator(s[w.end])) ++w.end;
    w.parens.clear();
    w.balanceAfter.clear();
    w.delims.clear();
    w.labelMarks.clear();
    w.parenAt = w.delimAt = w.markAt = 0;
    std::int64_t balance = 0;
    for (std::size_t i = w.begin; i < w.end; ++i) {
        switch (s[i]) {
            case '(':
            case ')':
                balance += s[i] == ')' ? 1 : -1;
                w.parens.push_back(i);
                w.balanceAfter.push_back(balance);
                break;
            case '/':
            case '?':
            case '#':
                w.delims.push_back(i);
                break;
            case '.':
                w.labelMarks.push_back(i * 2);
                break;
            case '_':
                w.labelMarks.push_back(i * 2 + 1);
                break;
            default:
                break;
        }
    }
    w.closers.clear();
    w.closerMin.clear();
    std::size_t i = w.end;
    // balance is now that of [begin, i); the walk steps over no "(" but by
    // passing it (it stops there), so only a passed ")" changes it.
    w.hardStop = static_cast<std::int64_t>(w.begin) - 1;
    while (i > w.begin) {
        const char b = s[i - 1];
        if (b == '!' || b == '"' || b == '\'' || b == '*' || b == ',' || b == '.' || b == ':' ||
            b == '?' || b == '_' || b == '~') {
            --i;
        } else if (b == ')') {
            w.closerMin.push_back(w.closers.empty() ? balance : std::min(balance, w.closerMin.back()));
            w.closers.push_back(i - 1);
            --balance;
            --i;
        } else if (b == ';') {
            std::size_t j = i - 1;
            while (j > w.begin && isAlnum(s[j - 1])) --j;
            if (j < i - 1 && j > w.begin && s[j - 1] == '&') {
                i = j - 1;
            } else {
                w.hardStop = static_cast<std::int64_t>(i - 1);
                break;
            }
        } else {
            w.hardStop = static_cast<std::int64_t>(i - 1);
            break;
        }
    }
}

// Length of the link found at k, or 0.
std::size_t linkAt(std::string_view s, std::size_t k, Word& w, bool& described) {
    const std::string_view rest = s.substr(k);
    const bool www = startsWith(rest, "www.");
    if (!www && !startsWith(rest, "http://") && !startsWith(rest, "https://")) return 0;
    if (!described || k < w.begin || k >= w.end) {
        describeWord(s, k, w);
        described = true;
    }
    // The walk stops at the newest ")" that is not unbalanced within [k, ")"].
    const std::int64_t base = w.bal(k);
    std::size_t lo = 0, hi = w.closerMin.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (w.closerMin[mid] <= base) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    std::int64_t stop = w.hardStop;
    if (lo < w.closers.size()) stop = static_cast<std::int64_t>(w.closers[lo]);
    if (stop < static_cast<std::int64_t>(k)) return 0;
    const std::size_t tEnd = static_cast<std::size_t>(stop) + 1;
    std::size_t ds;
    if (www && tEnd >= k + 4) {
        ds = k;
    } else if (!www) {
        ds = k + (rest[4] == 's' ? 8 : 7);
    } else {
        return 0;  // "www" with its dot trimmed off: no domain start
    }
    if (ds >= tEnd) return 0;
    const std::size_t d = std::min(w.nextDelim(ds), tEnd);
    if (d == ds) return 0;
    // No "_" in the domain's last label (from its last "." or its start).
    if (w.underscoreInLabel(d) >= static_cast<std::int64_t>(ds)) return 0;
    return tEnd - k;
}

// Start of the first "www." at or after `from`, or npos. A search for its
// first byte would stop at every "w" of the text; sixteen places are tried at
// once instead, each against all four bytes, and the last few bytes plainly.
std::size_t nextWww(std::string_view s, std::size_t from) {
    if (from >= s.size()) return std::string_view::npos;
    std::size_t i = from;
#if defined(__SSE2__)
    const char* const d = s.data();
    const __m128i w = _mm_set1_epi8('w');
    const __m128i dot = _mm_set1_epi8('.');
    auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)); };
    for (; i + 19 <= s.size(); i += 16) {
        // Most stretches of sixteen have no "." where a match would put one.
        const __m128i dots = _mm_cmpeq_epi8(at(i + 3), dot);
        if (!_mm_movemask_epi8(dots)) continue;
        const __m128i hits = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(i), w), _mm_cmpeq_epi8(at(i + 1), w)),
                                           _mm_and_si128(_mm_cmpeq_epi8(at(i + 2), w), dots));
        if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    return s.find("www.", i);
}

// Start of the first "http://" or "https://" at or after `from`, or npos.
// Found by its colon, which is rare in text, where a scan for the first
// letter would stop at every "h".
std::size_t nextScheme(std::string_view s, std::size_t from) {
    const char* const data = s.data();
    std::size_t c = from + 4;
    while (c < s.size()) {
        const void* colon = std::memchr(data + c, ':', s.size() - c);
        if (!colon) break;
        c = static_cast<std::size_t>(static_cast<const char*>(colon) - data);
        if (s.compare(c - 4, 7, "http://") == 0) return c - 4;
        if (c >= from + 5 && s.compare(c - 5, 8, "https://") == 0) return c - 5;
        ++c;
    }
    return std::string_view::npos;
}

// The next "www." and the next scheme of one text, each the first at or
// after where it was searched from (npos: none), so that searching the same
// text again from further on reuses them until passed.
struct LinkStarts {
    std::size_t www = 0;
    std::size_t scheme = 0;
    bool known = false;
};

// Position of the first link in s at or after from, with its length in len;
// npos when there is none. Position `from` counts as permitted. Every link
// starts with "www.", "http://" or "https://", so only those are tried, in
// order: the next of each kind is searched for once the last is passed, so
// the searches of one text (with the same `starts`) cover it once.
std::size_t findLink(std::string_view s, std::size_t from, std::size_t& len, Word& word, bool& described,
                     LinkStarts& starts) {
    constexpr std::size_t npos = std::string_view::npos;
    if (!starts.known || (starts.www != npos && starts.www < from)) starts.www = nextWww(s, from);
    if (!starts.known || (starts.scheme != npos && starts.scheme < from)) starts.scheme = nextScheme(s, from);
    starts.known = true;
    while (true) {
        const std::size_t k = std::min(starts.www, starts.scheme);
        if (k == npos) return k;
        if (k == from || permittedBefore(s[k - 1])) {
            len = linkAt(s, k, word, described);
            if (len > 0) return k;
        }
        if (k == starts.www) starts.www = nextWww(s, k + 1);
        else starts.scheme = nextScheme(s, k + 1);
    }
}

// Puts the text and link pieces of a text node that holds a link in its
// place. The node stays in the tree until the pieces are made, so they may
// read its bytes, and borrow them when they lie in the parse's arena.
void splitText(MdNode& textNode, std::size_t firstLink, std::size_t firstLen, Word& word, bool& described,
               LinkStarts& starts) {
    const std::string_view s = textNode.literal.view();
    const bool share = literalInOpenArena(textNode);
    auto place = [&](MdText& field, std::string_view text) {
        if (share) field.borrow(text.data(), text.size());
        else setNodeText(field, text);
    };
    auto addText = [&](std::size_t from, std::size_t to) {
        MdNode* piece = newTreeNode(K::text);
        place(piece->literal, s.substr(from, to - from));
        insertBefore(textNode, piece);
    };
    std::size_t from = 0;
    std::size_t k = firstLink, len = firstLen;
    std::string withScheme;
    while (k != std::string_view::npos) {
        if (k > from) addText(from, k);
        const std::string_view text = s.substr(k, len);
        MdNode* link = newTreeNode(K::link);
        if (startsWith(text, "www.")) {
            withScheme.assign("http://");
            withScheme += text;
            setNodeText(parsedNodeTexts(*link).destination, withScheme);
        } else {
            place(parsedNodeTexts(*link).destination, text);
        }
        MdNode* label = newTreeNode(K::text);
        place(label->literal, text);
        appendChild(*link, label);
        insertBefore(textNode, link);
        from = k + len;
        k = findLink(s, from, len, word, described, starts);
    }
    if (from < s.size()) addText(from, s.size());
    detachNode(textNode);
}

}  // namespace

std::size_t trailingTrim(std::string_view c) {
    std::size_t end = c.size();
    // Parenthesis counts of c[0, end), kept up to date as bytes are dropped.
    std::size_t open = 0, close = 0;
    for (char b : c) {
        if (b == '(') ++open;
        if (b == ')') ++close;
    }
    while (end > 0) {
        const char b = c[end - 1];
        switch (b) {
            case '!': case '"': case '\'': case '*': case ',': case '.': case ':': case '?':
            case '_': case '~':
                --end;
                continue;
            case ')':
                if (close > open) {
                    --end;
                    --close;
                    continue;
                }
                return c.size() - end;
            case ';': {
                std::size_t i = end - 1;
                while (i > 0) {
                    const char a = c[i - 1];
                    if ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9')) {
                        --i;
                    } else {
                        break;
                    }
                }
                if (i < end - 1 && i > 0 && c[i - 1] == '&') {
                    end = i - 1;
                    continue;
                }
                return c.size() - end;
            }
            default:
                return c.size() - end;
        }
    }
    return c.size();
}

bool mayHoldExtendedAutolink(std::string_view text) {
    // A link starts with "www." or holds "://"; the text nodes may also hold
    // what a character reference or an escape made of other bytes. One pass
    // looks for all of them, thirty-two places at a time with one test: a
    // mark, or a "w" with a "." three places on, which "www." needs and
    // prose seldom has (a "." alone is common); only then is "www." itself
    // looked for.
    std::size_t i = 0;
#if defined(__SSE2__)
    const char* const d = text.data();
    auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)); };
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i w = _mm_set1_epi8('w');
    const __m128i dot = _mm_set1_epi8('.');
    auto marks = [&](__m128i v) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, colon), _mm_cmpeq_epi8(v, amp)),
                            _mm_cmpeq_epi8(v, backslash));
    };
    auto wDot = [&](__m128i v, std::size_t k) { return _mm_and_si128(_mm_cmpeq_epi8(v, w), _mm_cmpeq_epi8(at(k + 3), dot)); };
    auto www = [&](__m128i v, std::size_t k) {
        return _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v, w), _mm_cmpeq_epi8(at(k + 1), w)),
                             _mm_and_si128(_mm_cmpeq_epi8(at(k + 2), w), _mm_cmpeq_epi8(at(k + 3), dot)));
    };
    for (; i + 35 <= text.size(); i += 32) {
        const __m128i v0 = at(i);
        const __m128i v1 = at(i + 16);
        const __m128i m = _mm_or_si128(marks(v0), marks(v1));
        if (!_mm_movemask_epi8(_mm_or_si128(m, _mm_or_si128(wDot(v0, i), wDot(v1, i + 16))))) continue;
        if (_mm_movemask_epi8(m)) return true;
        if (_mm_movemask_epi8(_mm_or_si128(www(v0, i), www(v1, i + 16)))) return true;
    }
    for (; i + 19 <= text.size(); i += 16) {
        const __m128i v = at(i);
        if (_mm_movemask_epi8(_mm_or_si128(marks(v), www(v, i)))) return true;
    }
    if (text.size() >= 19 && i < text.size()) {
        // The last sixteen places a "www." may start at, and the marks
        // there, read once more rather than byte by byte; the last three
        // bytes, which no "www." starts at, are left to the plain loop.
        const std::size_t k = text.size() - 19;
        const __m128i v = at(k);
        if (_mm_movemask_epi8(_mm_or_si128(marks(v), www(v, k)))) return true;
        i = text.size() - 3;
    }
#endif
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] == ':' || text[k] == '&' || text[k] == '\\') return true;
    }
    return text.find("www.", i) != std::string_view::npos;
}

void extendedAutolinks(MdNode& node) {
    // Kept from block to block: most blocks are short, and a list of their
    // own would cost each of them a heap block.
    thread_local std::vector<MdNode*> work;
    work.assign(1, &node);
    Word word;
    while (!work.empty()) {
        MdNode* n = work.back();
        work.pop_back();
        for (MdNode* c = n->children.first; c;) {
            MdNode* following = c->next;  // pieces of a split go before it
            switch (c->kind) {
                case K::link:
                case K::image:
                case K::htmlInline:
                case K::code:
                    break;
                case K::text: {
                    bool described = false;
                    std::size_t len = 0;
                    LinkStarts starts;
                    const std::size_t k = findLink(c->literal, 0, len, word, described, starts);
                    if (k != std::string_view::npos) splitText(*c, k, len, word, described, starts);
                    break;
                }
                default:
                    if (!c->children.empty()) work.push_back(c);
            }
            c = following;
        }
    }
}

}  // namespace qm::markdown
