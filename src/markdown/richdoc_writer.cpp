// List numbering and the Markdown writer.
//
// The writer's promise: toRichDoc(toMarkdown(d)) gives d again, block by
// block, style by style and link by link, except where Markdown cannot say
// what the model holds: an empty paragraph inside a list or quote; a line
// break in a heading or a table cell (written as a space); backticks in a
// code block's info string; a link without text; spaces at the edges of a
// paragraph's lines and emphasis on white space at the edges of a span; the
// indentation of an HTML block that would join the list item before it. What
// the writer writes reads back to itself. Emphasis is written with "*", "**"
// and "~~" where the flanking rules let those markers open and close at that
// spot, else with the HTML tags the reader turns back into styles.
#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "markdown/parser.h"
#include "markdown/richdoc.h"

namespace qm::markdown {

// ===== List numbering =====

namespace {

// The quote depth each list level of each block was opened at. A block only
// says how deep in quotes it lies, not whether its list holds those quotes or
// lies in them; the item tells: it lies outside every quote that one of its
// blocks is outside of ("- > a" followed by the item's "  b" at depth 0).
std::vector<std::vector<std::int64_t>> itemOpenDepths(const RichDoc& doc) {
    std::vector<std::vector<std::size_t>> itemOf(doc.blocks.size());
    std::vector<std::int64_t> shallowest;  // per item
    std::vector<std::size_t> open;         // the item of each level
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        const RichBlock& block = *doc.blocks[i];
        const std::vector<ListLevel>& levels = block.listContext;
        open.resize(std::min(open.size(), levels.size()));
        for (std::size_t t = 0; t < levels.size(); ++t) {
            if (t >= open.size() || !levels[t].continued) {
                open.resize(t);
                open.push_back(shallowest.size());
                shallowest.push_back(block.quoteDepth);
            }
            shallowest[open[t]] = std::min(shallowest[open[t]], block.quoteDepth);
        }
        itemOf[i] = open;
    }
    std::vector<std::vector<std::int64_t>> depths(doc.blocks.size());
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        for (std::size_t item : itemOf[i]) depths[i].push_back(shallowest[item]);
    }
    return depths;
}

}  // namespace

std::vector<ListLevelNumbers> numberListLevels(const RichDoc& doc) {
    std::vector<ListLevelNumbers> out(doc.blocks.size());
    const std::vector<std::vector<std::int64_t>> opened = itemOpenDepths(doc);
    // One entry per open list level: its kind, the number of its current item
    // and the quote depth its item was opened at.
    std::vector<ListKind> kinds;
    std::vector<std::int64_t> counters, openDepths;
    auto cut = [&](std::size_t n) {
        kinds.resize(std::min(n, kinds.size()));
        counters.resize(kinds.size());
        openDepths.resize(kinds.size());
    };
    bool first = true;
    std::int64_t previousDepth = 0;
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        const RichBlock& block = *doc.blocks[i];
        // Levels opened inside a quote that has ended are gone; an item that
        // holds the quote goes on around it.
        const std::int64_t kept = first ? 0 : sharedQuoteDepth(*doc.blocks[i - 1], block);
        if (!first && kept < std::max(previousDepth, block.quoteDepth)) {
            std::size_t n = 0;
            while (n < openDepths.size() && openDepths[n] <= kept) ++n;
            cut(n);
        }
        first = false;
        previousDepth = block.quoteDepth;
        const std::vector<ListLevel>& levels = block.listContext;
        // A level goes on while its kind does; an item opened in other quotes
        // than the list's is in another list.
        std::size_t same = 0;
        while (same < kinds.size() && same < levels.size() && levels[same].kind == kinds[same] &&
               (levels[same].continued || opened[i][same] == openDepths[same])) {
            ++same;
        }
        cut(same);
        for (std::size_t j = 0; j < levels.size(); ++j) {
            if (j >= kinds.size()) {
                kinds.push_back(levels[j].kind);
                counters.push_back(0);
                openDepths.push_back(0);
            }
            // Every level that is not continued starts an item here, also an
            // outer one whose item opens with a nested list.
            if (!levels[j].continued) {
                const std::int64_t n = levels[j].number;
                counters[j] = n > 0 ? n : (n < 0 ? 0 : counters[j] + 1);
            }
            openDepths[j] = opened[i][j];
        }
        cut(levels.size());
        out[i].numbers = counters;
        out[i].openDepths = openDepths;
    }
    return out;
}

std::vector<std::int64_t> numberLists(const RichDoc& doc) {
    const std::vector<ListLevelNumbers> levels = numberListLevels(doc);
    std::vector<std::int64_t> numbers(doc.blocks.size(), 0);
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        const std::vector<ListLevel>& context = doc.blocks[i]->listContext;
        if (!context.empty() && context.back().kind == ListKind::ordered) numbers[i] = levels[i].numbers.back();
    }
    return numbers;
}

// ===== Escapes =====

namespace {

bool isWhite(char32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n'; }

}  // namespace

std::string escapeMarkdown(std::string_view text, bool inTable) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': case '*': case '<': case '>': case '[': case ']': case '\\': case '_': case '`': case '~':
                out.push_back('\\');
                break;
            case '|':
                if (inTable) out.push_back('\\');
                break;
            default: break;
        }
        out.push_back(c);
    }
    return out;
}

std::string escapeLineStart(std::string_view line) {
    if (line.empty()) return std::string(line);
    const char c = line.front();
    if (c == '#' || c == '+' || c == '-' || c == '=' || c == '|') return "\\" + std::string(line);
    // The one start of a table's alignment row the escapes above leave open.
    if (c == ':' && !parseAlignRow(line).empty()) return "\\" + std::string(line);
    std::size_t digits = 0;
    while (digits < line.size() && digits < 10 && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits >= 1 && digits <= 9 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
        return std::string(line.substr(0, digits)) + "\\" + std::string(line.substr(digits));
    }
    return std::string(line);
}

namespace {

// White space other readers trim from a paragraph's edges, though CommonMark
// keeps it (a no-break space, for one); written as a character reference it
// stays text everywhere.
bool trimmedByReaders(char32_t cp) {
    return cp == 0x0B || cp == 0x0C || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string characterReference(char32_t cp) {
    static const char* hex = "0123456789ABCDEF";
    std::string digits;
    for (; cp != 0; cp >>= 4) digits.insert(digits.begin(), hex[cp & 15]);
    return "&#x" + digits + ";";
}

// Spaces at a line's edges would be lost or read as indentation or a hard
// break, so they go; tabs stay as character references, and the spaces
// between such a tab and the text are no longer at the edge, so they stay. An
// edge that is the inside of a literal HTML tag running over lines is left
// alone.
std::string protectEdges(std::string_view line, bool leading, bool trailing) {
    auto white = [](char c) { return c == ' ' || c == '\t'; };
    // [a, b) is the text between the edge runs; [from, to) what is kept of the
    // line: the edge runs lose their spaces outside the outermost tabs.
    std::size_t a = 0, b = line.size();
    if (leading) {
        while (a < b && white(line[a])) ++a;
    }
    if (trailing) {
        while (b > a && white(line[b - 1])) --b;
    }
    std::size_t from = 0, to = line.size();
    if (leading) {
        const std::size_t tab = line.substr(0, a).find('\t');
        from = tab == std::string_view::npos ? a : tab;
    }
    if (trailing) {
        const std::size_t start = a == b && leading ? from : b;
        const std::size_t tab = line.substr(start).rfind('\t');
        to = tab == std::string_view::npos ? start : start + tab + 1;
    }
    std::string head, tail;  // the text's own edge characters that other readers trim
    std::size_t textFrom = a, textTo = b;
    while (leading && textFrom < textTo) {
        std::size_t next = textFrom;
        const char32_t cp = base::decodeUtf8(line, next);
        if (!trimmedByReaders(cp)) break;
        head += characterReference(cp);
        textFrom = next;
    }
    while (trailing && textTo > textFrom) {
        const std::size_t start = base::utf8Prev(line, textTo);
        std::size_t next = start;
        const char32_t cp = base::decodeUtf8(line, next);
        if (next != textTo || !trimmedByReaders(cp)) break;
        tail.insert(0, characterReference(cp));
        textTo = start;
    }
    auto edge = [&](std::size_t x, std::size_t y) {
        std::string out;
        for (std::size_t i = x; i < y; ++i) out += line[i] == '\t' ? "&#9;" : " ";
        return out;
    };
    if (a == b) return edge(from, std::max(from, to));
    return edge(from, a) + head + std::string(line.substr(textFrom, textTo - textFrom)) + tail + edge(b, to);
}

}  // namespace

std::string protectLineEdges(std::string_view line) { return protectEdges(line, true, true); }

// The reader decodes character references in destinations and titles, so a
// "&" of their own is escaped like a backslash is.
std::string linkDestination(std::string_view target) {
    if (target.empty()) return "<>";
    bool plain = true;
    std::int64_t depth = 0;
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '<' || c == '>' || u < '!' || u == 0x7F) {  // a bare destination ends at these
            plain = false;
            break;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) {
            plain = false;
            break;
        }
    }
    if (plain && depth == 0) {
        std::string out;
        for (char c : target) {
            if (c == '\\' || c == '&') out.push_back('\\');
            out.push_back(c);
        }
        return out;
    }
    std::string out = "<";
    for (char c : target) {
        if (c == '<' || c == '>' || c == '\\' || c == '&') out.push_back('\\');
        out.push_back(c == '\n' ? ' ' : c);
    }
    return out + ">";
}

std::string linkTitle(std::string_view title) {
    if (title.empty()) return {};
    std::string out = " \"";
    for (char c : title) {
        if (c == '"' || c == '\\' || c == '&') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

namespace {

std::size_t longestBacktickRun(std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

std::string codeSpan(std::string_view text) {
    const std::string fence(longestBacktickRun(text) + 1, '`');
    const bool pad = (!text.empty() && (text.front() == '`' || text.back() == '`')) ||
                     (!text.empty() && text.front() == ' ' && text.back() == ' ' &&
                      text.find_first_not_of(' ') != std::string_view::npos);
    return fence + (pad ? " " : "") + std::string(text) + (pad ? " " : "") + fence;
}

// ===== Inline writer =====

std::vector<std::uint8_t> emphasisMask(const StyledText& chars) {
    // A white-space character keeps only the emphasis its nearest non-white
    // neighbours on both sides share, so emphasis never opens or closes on
    // white space. Neighbours are looked for across link edges too: the space
    // in "*a [b](c)*" sits between two italic characters. One pass from each
    // side finds every neighbour.
    const std::size_t n = chars.size();
    std::vector<std::uint8_t> mask(n);
    constexpr int kNone = -1;
    std::vector<int> fromLeft(n, kNone);
    int seen = kNone;
    for (std::size_t i = 0; i < n; ++i) {
        if (isWhite(static_cast<char32_t>(chars[i].rune))) {
            fromLeft[i] = seen;
        } else {
            seen = chars[i].style & kEmphasisBits;
        }
    }
    seen = kNone;
    for (std::size_t k = n; k-- > 0;) {
        const StyledChar& c = chars[k];
        if (!isWhite(static_cast<char32_t>(c.rune))) {
            seen = c.style & kEmphasisBits;
            mask[k] = static_cast<std::uint8_t>(seen);
        } else if (c.style & kStyleCode) {
            mask[k] = c.style & kEmphasisBits;
        } else {
            mask[k] = fromLeft[k] == kNone || seen == kNone
                          ? 0
                          : static_cast<std::uint8_t>(c.style & fromLeft[k] & seen & kEmphasisBits);
        }
    }
    return mask;
}

namespace {

struct MdSegment {
    std::string text;  // already Markdown
    char32_t firstRune = ' ';
    char32_t lastRune = ' ';
    std::uint8_t emphasis = 0;
    bool plain = false;
    // Offsets in text of line feeds inside literal HTML, which the paragraph
    // writer must leave as they are (no edge trimming, no line-start escape).
    std::vector<std::size_t> rawBreaks;
};

struct EmphasisSpan {
    int style;  // 0 bold, 1 italic, 2 strike
    std::size_t first;
    std::size_t end;
    bool html;
};

constexpr std::uint8_t kSpanBits[] = {kStyleBold, kStyleItalic, kStyleStrike};

std::string runesText(const StyledText& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) base::appendUtf8(out, static_cast<char32_t>(chars[k].rune));
    return out;
}

char32_t firstRuneOf(std::string_view text) {
    if (text.empty()) return ' ';
    std::size_t pos = 0;
    return base::decodeUtf8(text, pos);
}

char32_t lastRuneOf(std::string_view text) {
    if (text.empty()) return ' ';
    std::size_t pos = base::utf8Prev(text, text.size());
    return base::decodeUtf8(text, pos);
}

std::string writeInlinesMarked(const RichDoc& doc, const StyledText& chars, bool inTable,
                               std::vector<std::size_t>* rawBreaks);

std::vector<MdSegment> inlineSegments(const RichDoc& doc, const StyledText& chars, bool inTable) {
    const std::vector<std::uint8_t> mask = emphasisMask(chars);
    auto linkOf = [&](std::size_t k) { return linkEntry(doc, chars[k].link) ? chars[k].link : 0; };
    std::vector<MdSegment> segments;
    const std::size_t n = chars.size();
    std::size_t i = 0;
    while (i < n) {
        const StyledChar& c = chars[i];
        const RichLink* link = linkEntry(doc, c.link);
        MdSegment seg;
        std::size_t j = i + 1;
        if (link && link->isImage) {
            seg.text = "![" + escapeMarkdown(link->alt, inTable) + "](" + linkDestination(link->target) +
                       linkTitle(link->title) + ")";
            seg.firstRune = '!';
            seg.lastRune = ')';
            seg.emphasis = mask[i];
        } else if (link) {
            while (j < n && chars[j].link == c.link && chars[j].rune != static_cast<std::int32_t>(kImageChar)) ++j;
            std::uint8_t common = kEmphasisBits;
            for (std::size_t k = i; k < j; ++k) common &= mask[k];
            StyledText run(chars.begin() + static_cast<std::ptrdiff_t>(i), chars.begin() + static_cast<std::ptrdiff_t>(j));
            for (StyledChar& r : run) {
                r.link = 0;
                r.style &= static_cast<std::uint8_t>(~common);
            }
            std::vector<std::size_t> inner;
            seg.text = "[" + writeInlinesMarked(doc, run, inTable, &inner) + "](" + linkDestination(link->target) +
                       linkTitle(link->title) + ")";
            for (std::size_t at : inner) seg.rawBreaks.push_back(at + 1);
            seg.firstRune = '[';
            seg.lastRune = ')';
            seg.emphasis = common;
            // Plain text ending in "!" right before the link would read back as an image.
            if (!segments.empty() && segments.back().plain && segments.back().text.back() == '!') {
                segments.back().text.insert(segments.back().text.size() - 1, "\\");
            }
        } else if (c.style & kStyleCode) {
            while (j < n && (chars[j].style & kStyleCode) && linkOf(j) == 0 && mask[j] == mask[i]) ++j;
            std::string code = codeSpan(runesText(chars, i, j));
            if (inTable) {
                std::string escaped;
                for (char b : code) {
                    if (b == '|') escaped.push_back('\\');
                    escaped.push_back(b);
                }
                code = std::move(escaped);
            }
            seg.text = std::move(code);
            seg.firstRune = seg.lastRune = '`';
            seg.emphasis = mask[i];
        } else if (c.style & kStyleHtml) {
            while (j < n && (chars[j].style & kStyleHtml) && !(chars[j].style & kStyleCode) && linkOf(j) == 0 &&
                   mask[j] == mask[i]) {
                ++j;
            }
            seg.text = runesText(chars, i, j);
            for (std::size_t at = 0; at < seg.text.size(); ++at) {
                if (seg.text[at] == '\n') seg.rawBreaks.push_back(at);
            }
            seg.firstRune = '<';
            seg.lastRune = '>';
            seg.emphasis = mask[i];
        } else if (c.rune == '\n') {
            seg.text = inTable ? " " : "\\\n";
            seg.emphasis = mask[i];
        } else {
            while (j < n && linkOf(j) == 0 && !(chars[j].style & (kStyleCode | kStyleHtml)) && chars[j].rune != '\n' &&
                   mask[j] == mask[i]) {
                ++j;
            }
            seg.text = escapeMarkdown(runesText(chars, i, j), inTable);
            seg.firstRune = firstRuneOf(seg.text);
            seg.lastRune = lastRuneOf(seg.text);
            seg.emphasis = mask[i];
            seg.plain = true;
        }
        segments.push_back(std::move(seg));
        i = j;
    }
    return segments;
}

std::vector<EmphasisSpan> emphasisSpans(const std::vector<MdSegment>& segments) {
    struct Open {
        int style;
        std::size_t first;
    };
    std::vector<Open> stack;
    std::vector<EmphasisSpan> spans;
    for (std::size_t i = 0; i <= segments.size(); ++i) {
        const std::uint8_t em = i < segments.size() ? segments[i].emphasis : 0;
        std::size_t k = 0;
        while (k < stack.size() && (em & kSpanBits[stack[k].style])) ++k;
        for (std::size_t m = stack.size(); m-- > k;) spans.push_back({stack[m].style, stack[m].first, i, false});
        stack.resize(k);
        if (i == segments.size()) break;
        for (int style = 0; style < 3; ++style) {
            if (!(em & kSpanBits[style])) continue;
            const bool open = std::any_of(stack.begin(), stack.end(), [&](const Open& o) { return o.style == style; });
            if (!open) stack.push_back({style, i});
        }
    }
    return spans;
}

// The markers written at one place between two segments, in output order.
struct Marker {
    std::size_t span;
    bool closing;
};
using MarkerRuns = std::vector<std::vector<Marker>>;  // one list per place, 0 to the segment count

MarkerRuns orderMarkers(const std::vector<EmphasisSpan>& spans, std::size_t segmentCount) {
    std::vector<std::vector<std::size_t>> closingAt(segmentCount + 1), openingAt(segmentCount + 1);
    for (std::size_t s = 0; s < spans.size(); ++s) {
        closingAt[spans[s].end].push_back(s);
        openingAt[spans[s].first].push_back(s);
    }
    MarkerRuns runs(segmentCount + 1);
    for (std::size_t j = 0; j <= segmentCount; ++j) {
        // Inner spans close first. Of spans opening together the outer one
        // opens first: the later end, and on equal ends the one closed later,
        // so "~~*a*~~" never comes out crossed as "~~*a~~*".
        std::stable_sort(closingAt[j].begin(), closingAt[j].end(),
                         [&](std::size_t a, std::size_t b) { return spans[a].first > spans[b].first; });
        std::stable_sort(openingAt[j].begin(), openingAt[j].end(), [&](std::size_t a, std::size_t b) {
            return spans[a].end != spans[b].end ? spans[a].end > spans[b].end : a > b;
        });
        for (std::size_t s : closingAt[j]) runs[j].push_back({s, true});
        for (std::size_t s : openingAt[j]) runs[j].push_back({s, false});
    }
    return runs;
}

// Chooses Markdown markers or HTML tags for every span. A "*", "**" or "~~"
// marker only works where the reader finds it flanking: judged on the
// characters that really stand beside it, which may be other markers (all
// punctuation). Markers of one kind ("*" and "**") written side by side in the
// same direction form one delimiter run and are judged on its outer
// neighbours; a run that would both close and open ("**" then "*", or "~~"
// then "~~") is not written, the opening span takes tags instead. Turning a
// span to tags can change its neighbours' view, so this repeats until nothing
// changes (spans only ever go from markers to tags).
void chooseSpanForms(std::vector<EmphasisSpan>& spans, const std::vector<MdSegment>& segments, const MarkerRuns& runs) {
    auto punct = [](char32_t cp) { return isUnicodePunct(cp); };
    auto white = [](char32_t cp) { return isUnicodeWhitespace(cp); };
    auto family = [&](const Marker& m) { return spans[m.span].style == 2 ? '~' : '*'; };
    auto joins = [&](const Marker& a, const Marker& b) {
        return !spans[a.span].html && !spans[b.span].html && family(a) == family(b) && a.closing == b.closing;
    };
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t j = 0; j < runs.size(); ++j) {
            const std::vector<Marker>& run = runs[j];
            for (std::size_t p = 0; p < run.size(); ++p) {
                const Marker& m = run[p];
                EmphasisSpan& span = spans[m.span];
                if (span.html) continue;
                std::size_t lo = p, hi = p;
                while (lo > 0 && joins(run[lo - 1], m)) --lo;
                while (hi + 1 < run.size() && joins(run[hi + 1], m)) ++hi;
                const char32_t before = lo > 0 ? U'*' : (j == 0 ? U' ' : segments[j - 1].lastRune);
                const char32_t after = hi + 1 < run.size() ? U'*' : (j == segments.size() ? U' ' : segments[j].firstRune);
                bool works;
                if (m.closing) {
                    works = !white(before) && (!punct(before) || white(after) || punct(after));
                } else {
                    works = !white(after) && (!punct(after) || white(before) || punct(before));
                    const bool closesBefore = lo > 0 && run[lo - 1].closing && !spans[run[lo - 1].span].html &&
                                              family(run[lo - 1]) == family(m);
                    works = works && !closesBefore;
                }
                if (!works) {
                    span.html = true;
                    changed = true;
                }
            }
        }
    }
}

std::string styleMarker(int style, bool html, bool closing) {
    static const char* const kMarkers[] = {"**", "*", "~~"};
    static const char* const kTags[] = {"strong", "em", "del"};
    if (!html) return kMarkers[style];
    return std::string(closing ? "</" : "<") + kTags[style] + ">";
}

}  // namespace

namespace {

std::string writeInlinesMarked(const RichDoc& doc, const StyledText& chars, bool inTable,
                               std::vector<std::size_t>* rawBreaks) {
    const std::vector<MdSegment> segments = inlineSegments(doc, chars, inTable);
    std::vector<EmphasisSpan> spans = emphasisSpans(segments);
    const MarkerRuns runs = orderMarkers(spans, segments.size());
    chooseSpanForms(spans, segments, runs);
    std::string out;
    for (std::size_t j = 0; j <= segments.size(); ++j) {
        for (const Marker& m : runs[j]) out += styleMarker(spans[m.span].style, spans[m.span].html, m.closing);
        if (j < segments.size()) {
            if (rawBreaks) {
                for (std::size_t at : segments[j].rawBreaks) rawBreaks->push_back(out.size() + at);
            }
            out += segments[j].text;
        }
    }
    return out;
}

}  // namespace

std::string writeInlines(const RichDoc& doc, const StyledText& chars, bool inTable) {
    return writeInlinesMarked(doc, chars, inTable, nullptr);
}

// ===== Block writer =====

namespace {

// A line that continues a literal HTML tag or comment is copied as it stands,
// unless its start would begin a block of its own (a quote, a fence, an HTML
// block, a rule, a list item, a heading or its underline, a table): then a
// backslash goes in front, which the tag keeps as text but which stops the
// block.
std::string escapeRawLineStart(const std::string& line) {
    if (line.empty()) return line;
    const char c = line[0];
    auto blankAfter = [&](std::size_t at) { return at >= line.size() || line[at] == ' ' || line[at] == '\t'; };
    auto onlyOf = [&](char mark) {  // the line is marks, with spaces or tabs among them
        return line.find_first_not_of(std::string(1, mark) + " \t") == std::string::npos;
    };
    const std::size_t run = line.find_first_not_of(c);
    const std::size_t marks = run == std::string::npos ? line.size() : run;
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    bool blockStart = false;
    switch (c) {
        case '>': blockStart = true; break;
        case '<': blockStart = htmlBlockStart(line, true) != 0; break;
        case '`': case '~': blockStart = marks >= 3; break;
        case '#': blockStart = marks <= 6 && blankAfter(marks); break;
        case '=': blockStart = onlyOf('='); break;
        case '*': case '_':
            blockStart = (onlyOf(c) && std::count(line.begin(), line.end(), c) >= 3) || (c == '*' && blankAfter(1));
            break;
        case '-': blockStart = onlyOf('-') || blankAfter(1); break;
        case '+': blockStart = blankAfter(1); break;
        default:
            blockStart = digits >= 1 && digits <= 9 && digits < line.size() &&
                         (line[digits] == '.' || line[digits] == ')') && blankAfter(digits + 1);
            break;
    }
    // The alignment row of a table turns the line above into its header.
    blockStart = blockStart || !parseAlignRow(line).empty();
    return blockStart ? "\\" + line : line;
}

// An empty paragraph outside lists and quotes would leave no trace.
constexpr std::string_view kEmptyParagraph = "&nbsp;";

bool compatibleKinds(ListKind a, ListKind b) {
    const bool aBullet = a == ListKind::bullet || a == ListKind::task;
    const bool bBullet = b == ListKind::bullet || b == ListKind::task;
    return a == b || (aBullet && bBullet);
}

std::string listMarker(const ListLevel& level, std::int64_t number, char delimiter) {
    switch (level.kind) {
        case ListKind::ordered: return std::to_string(number) + delimiter + " ";
        case ListKind::task: return level.checked ? "- [x] " : "- [ ] ";
        case ListKind::bullet: break;
    }
    return "- ";
}

std::string listIndent(const ListLevel& level, std::int64_t number) {
    if (level.kind == ListKind::ordered) return std::string(std::to_string(number).size() + 2, ' ');
    return "  ";
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

// The info string without backticks (a backtick fence cannot hold them),
// written so that the reader's trimming, escapes and references give it back.
std::string fenceInfo(std::string_view info) {
    std::string kept;
    for (char c : info) {
        if (c != '`') kept.push_back(c);
    }
    std::size_t a = 0, b = kept.size();
    while (a < b && (kept[a] == ' ' || kept[a] == '\t')) ++a;
    while (b > a && (kept[b - 1] == ' ' || kept[b - 1] == '\t')) --b;
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const char c = kept[i];
        if (i < a || i >= b) {
            out += c == '\t' ? "&#9;" : "&#32;";
        } else if (c == '\n') {
            out += "&#10;";
        } else if (c == '\r') {
            out += "&#13;";
        } else {
            if (c == '\\' || c == '&') out.push_back('\\');
            out.push_back(c);
        }
    }
    return out;
}

std::string writeTableRow(const RichDoc& doc, const std::vector<StyledText>& row, std::size_t columns) {
    std::string out = "|";
    for (std::size_t c = 0; c < columns; ++c) {
        out += " ";
        if (c < row.size()) out += base::trimAsciiSpace(writeInlines(doc, row[c], true));
        out += " |";
    }
    return out;
}

std::vector<std::string> blockLines(const RichDoc& doc, const RichBlock& block) {
    std::vector<std::string> lines;
    switch (block.kind) {
        case RichBlockKind::paragraph: {
            std::vector<std::size_t> rawBreaks;
            const std::string text = writeInlinesMarked(doc, block.text, false, &rawBreaks);
            std::size_t start = 0, raw = 0;
            bool rawStart = false;
            while (true) {
                const std::size_t lf = std::min(text.find('\n', start), text.size());
                while (raw < rawBreaks.size() && rawBreaks[raw] < lf) ++raw;
                const bool rawEnd = raw < rawBreaks.size() && rawBreaks[raw] == lf;
                std::string line = protectEdges(std::string_view(text).substr(start, lf - start), !rawStart, !rawEnd);
                lines.push_back(rawStart ? escapeRawLineStart(line) : escapeLineStart(line));
                if (lf == text.size()) break;
                start = lf + 1;
                rawStart = rawEnd;
            }
            if (block.listContext.empty() && block.quoteDepth == 0 && lines.size() == 1 && lines[0].empty()) {
                lines[0] = kEmptyParagraph;
            }
            if (!block.listContext.empty()) {
                const ListLevel& deepest = block.listContext.back();
                const std::string& first = lines[0];
                if (deepest.kind != ListKind::task && !deepest.continued && first.size() >= 3 && first[0] == '[' &&
                    first[2] == ']') {
                    lines[0] = "\\" + first;
                }
            }
            break;
        }
        case RichBlockKind::heading: {
            StyledText text = block.text;
            for (StyledChar& c : text) {
                if (c.rune == '\n') c.rune = ' ';
            }
            std::string line = protectLineEdges(writeInlines(doc, text, false));
            if (!line.empty() && line.back() == '#') line.insert(line.size() - 1, "\\");
            const std::int64_t level = std::clamp<std::int64_t>(block.level, 1, 6);
            lines.push_back(std::string(static_cast<std::size_t>(level), '#') + (line.empty() ? "" : " " + line));
            break;
        }
        case RichBlockKind::codeBlock: {
            const std::string text = runesText(block.text, 0, block.text.size());
            const std::string fence(std::max<std::size_t>(3, longestBacktickRun(text) + 1), '`');
            lines.push_back(fence + fenceInfo(block.info));
            for (std::string& line : splitLines(text)) lines.push_back(std::move(line));
            lines.push_back(fence);
            break;
        }
        case RichBlockKind::rule: lines.push_back("***"); break;
        case RichBlockKind::htmlBlock: lines = splitLines(runesText(block.text, 0, block.text.size())); break;
        case RichBlockKind::table: {
            if (block.rows.empty() || block.rows[0].empty()) break;
            const std::size_t columns = block.rows[0].size();
            lines.push_back(writeTableRow(doc, block.rows[0], columns));
            std::string align = "|";
            for (std::size_t c = 0; c < columns; ++c) {
                const std::uint8_t a = c < block.aligns.size() ? block.aligns[c] : 0;
                align += a == 0 ? " --- |" : a == 1 ? " :-- |" : a == 2 ? " :-: |" : " --: |";
            }
            lines.push_back(align);
            for (std::size_t r = 1; r < block.rows.size(); ++r) lines.push_back(writeTableRow(doc, block.rows[r], columns));
            break;
        }
    }
    return lines;
}

}  // namespace

bool continuesList(const RichBlock& previous, const RichBlock& block) {
    const std::size_t n = block.listContext.size();
    if (n == 0 || previous.listContext.size() + 1 < n) return false;
    for (std::size_t t = 0; t + 1 < n; ++t) {
        if (!compatibleKinds(previous.listContext[t].kind, block.listContext[t].kind)) return false;
    }
    if (previous.listContext.size() == n - 1) return n > 1;
    return compatibleKinds(previous.listContext[n - 1].kind, block.listContext[n - 1].kind);
}

std::string toMarkdown(const RichDoc& doc) {
    const std::vector<ListLevelNumbers> numbering = numberListLevels(doc);
    std::string out;
    const RichBlock* previous = nullptr;
    // The previous block's list levels as written: numbers (for the width of
    // an ordered item's indentation), kinds and delimiters.
    std::vector<std::int64_t> remembered;
    std::vector<ListKind> rememberedKinds;
    std::vector<char> rememberedDelimiters;
    std::size_t kept = 0;  // output up to the last block that is not an empty paragraph
    for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
        const RichBlock& block = *doc.blocks[b];
        const std::vector<ListLevel>& levels = block.listContext;
        const std::size_t n = levels.size();
        const bool startsItem = n > 0 && !levels.back().continued;

        // Level numbers and delimiters. Every level that is not continued
        // starts an item here and writes its marker, also an outer one whose
        // item opens with a nested list ("- - a"). A list start right after an
        // ordered item of the same level switches between "." and ")", which
        // is what keeps "1. a" and "2) b" two lists.
        std::vector<std::int64_t> levelNumbers(n, 1);
        std::vector<char> delimiters(n, '.');
        for (std::size_t t = 0; t < n; ++t) {
            const bool known = t < remembered.size();
            if (levels[t].continued) {
                if (known) {
                    levelNumbers[t] = remembered[t];
                    delimiters[t] = rememberedDelimiters[t];
                }
                continue;
            }
            if (levels[t].kind != ListKind::ordered) continue;
            levelNumbers[t] = std::max<std::int64_t>(numbering[b].numbers[t], 0);
            if (known && rememberedKinds[t] == ListKind::ordered) {
                const char before = rememberedDelimiters[t];
                delimiters[t] = levels[t].number != 0 ? (before == '.' ? ')' : '.') : before;
            }
        }
        remembered = levelNumbers;
        rememberedDelimiters = delimiters;
        rememberedKinds.clear();
        for (const ListLevel& l : levels) rememberedKinds.push_back(l.kind);

        // Prefixes. A list opened outside a quote holds it, so its indentation
        // comes before that quote's marker.
        const std::vector<std::int64_t>& openDepths = numbering[b].openDepths;
        std::string firstPrefix, otherPrefix;
        std::int64_t quotes = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const std::int64_t opened = std::clamp<std::int64_t>(openDepths[t], quotes, std::max(quotes, block.quoteDepth));
            for (; quotes < opened; ++quotes) {
                firstPrefix += "> ";
                otherPrefix += "> ";
            }
            const std::string indent = listIndent(levels[t], levelNumbers[t]);
            firstPrefix += levels[t].continued ? indent : listMarker(levels[t], levelNumbers[t], delimiters[t]);
            otherPrefix += indent;
        }
        for (; quotes < block.quoteDepth; ++quotes) {
            firstPrefix += "> ";
            otherPrefix += "> ";
        }

        std::vector<std::string> lines = blockLines(doc, block);
        // An HTML block indented as deep as a list item before it that is still
        // open where the block begins (opened in the same quote) would read as
        // part of that item: Markdown cannot keep its indentation there.
        if (block.kind == RichBlockKind::htmlBlock && previous && !lines.empty()) {
            const std::vector<std::int64_t>& before = numbering[b - 1].openDepths;
            bool absorbed = false;
            for (std::size_t t = n; t < before.size(); ++t) absorbed = absorbed || before[t] == block.quoteDepth;
            if (absorbed) lines[0].erase(0, lines[0].find_first_not_of(" \t"));
        }
        if (previous) {
            // A list opened right under the previous item's paragraph can only
            // interrupt it when its item has content and, if ordered, starts
            // at 1; otherwise the line would read as more of the paragraph or
            // as a heading underline.
            const bool opensUnder = previous->listContext.size() + 1 == n;
            const bool emptyItem = lines.empty() || (lines.size() == 1 && lines[0].empty());
            const bool canInterrupt =
                !opensUnder || (!emptyItem && (levels.back().kind != ListKind::ordered || levelNumbers[n - 1] == 1));
            const bool tight = startsItem && canInterrupt && previous->quoteDepth == block.quoteDepth &&
                               sharedQuoteDepth(*previous, block) == block.quoteDepth &&
                               (previous->kind == RichBlockKind::paragraph || previous->kind == RichBlockKind::heading) &&
                               continuesList(*previous, block);
            if (!tight) {
                // The quotes both blocks share, behind the indentation of the
                // list items that hold them.
                // A new item lies inside the quotes it was opened in only.
                std::size_t firstNew = 0;
                while (firstNew < n && levels[firstNew].continued) ++firstNew;
                std::int64_t shared = sharedQuoteDepth(*previous, block);
                if (firstNew < n) shared = std::min(shared, openDepths[firstNew]);
                std::string separator;
                std::int64_t q = 0;
                for (std::size_t t = 0; t < firstNew && openDepths[t] < shared; ++t) {
                    for (; q < openDepths[t]; ++q) separator += "> ";
                    separator += listIndent(levels[t], levelNumbers[t]);
                }
                if (separator.empty()) {
                    separator.assign(static_cast<std::size_t>(shared), '>');
                } else {
                    for (; q < shared; ++q) separator += "> ";
                    while (separator.back() == ' ') separator.pop_back();
                }
                out += separator;
                out += "\n";
            }
        }

        // An empty line is written without the prefix's trailing white space;
        // a line of code or HTML made of white space keeps it.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string text = (i == 0 ? firstPrefix : otherPrefix) + lines[i];
            if (!lines[i].empty() || !base::isBlankText(text)) out += text;
            out += "\n";
        }
        if (!(lines.size() == 1 && lines[0] == kEmptyParagraph && firstPrefix.empty())) kept = out.size();
        previous = &block;
    }
    // Empty paragraphs at the end vanish, with the separators before them. Only
    // line feeds are trimmed: an HTML block may end in white space of its own.
    out.resize(kept);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty()) out += "\n";
    return out;
}

}  // namespace qm::markdown
