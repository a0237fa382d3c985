/*
 * Supplies predictable text measures, a plain line breaker and comparison helpers for checking
 * layouts. fakeMeasure bundles width, ascent, descent and picture-size functions whose numbers can
 * be worked out by hand. referenceLayoutParagraph gets tokens, has referenceWrapTokens measure and
 * break them, and passes the lines on to be placed; a token must be measured before it is
 * appended, since its stored width is added to the line. placedDifference and layoutDifference
 * compare two results exactly, without tolerance, and return the first mismatch as text.
 */
#include "markdown/support/layout_support.h"

#include <cmath>
#include <sstream>

#include "base/utf8.h"

namespace qm::markdown::testing {

// Later tests override earlier ones: the code face ends at 0.6 whatever the character, while bold
// adds 0.07 to the character's own value, so a bold 'i' is 0.25 + 0.07 = 0.32 of the size.
double fakeAdvance(char32_t cp, FaceKind face) {
    double a = 0.5;
    if (cp == ' ') a = 0.3;
    if (cp == 'i' || cp == 'l' || cp == '.' || cp == ',') a = 0.25;
    if (cp == 'W' || cp == 'M' || cp == 'm') a = 0.85;
    if (cp >= 0x3000) a = 1.0;
    if (face == FaceKind::bold || face == FaceKind::boldItalic) a += 0.07;
    if (face == FaceKind::code) a = 0.6;
    return a;
}

double fakeKerning(char32_t left, char32_t right) {
    if ((left == 'A' && right == 'V') || (left == 'V' && right == 'A')) return -0.08;
    if (left == 'T' && right == 'o') return -0.11;
    if (left == 'f' && right == 'f') return -0.03;
    return 0;
}

namespace {

// Moves the cursor on by one character. A previous of 0 marks the start of a run, where no kerning
// applies. Regular "AV" at size 10 gives 5, then 5 - 0.8 + 5 = 9.2.
double fakeStep(MeasureCursor& cursor, char32_t cp, FaceKind face, double size) {
    if (cursor.previous != 0 && face != FaceKind::code) {
        cursor.width += fakeKerning(static_cast<char32_t>(cursor.previous), cp) * size;
    }
    cursor.width += fakeAdvance(cp, face) * size;
    cursor.previous = static_cast<std::int64_t>(cp);
    return cursor.width;
}

}  // namespace

TextMeasure fakeMeasure(double baseSize, double scale) {
    TextMeasure m;
    m.measureWidth = [](std::string_view text, FaceKind face, double size) {
        MeasureCursor cursor;
        std::size_t pos = 0;
        while (pos < text.size()) fakeStep(cursor, base::decodeUtf8(text, pos), face, size);
        return cursor.width;
    };
    m.measureNext = fakeStep;
    m.measureAscent = [](FaceKind face, double size) { return (face == FaceKind::code ? 0.75 : 0.8) * size; };
    m.measureDescent = [](FaceKind face, double size) { return (face == FaceKind::code ? 0.25 : 0.2) * size; };
    m.imageSize = [](std::string_view source) -> std::pair<double, double> {
        if (source == "wide.png") return {1000, 500};
        if (source == "small.png") return {40, 20};
        if (source == "tall.png") return {100, 2000};
        if (source == "flat.png") return {50, 0};
        return {0, 0};
    };
    m.baseSize = baseSize;
    m.scale = scale;
    return m;
}

TextMeasure perPrefixMeasure(TextMeasure measure) {
    measure.measureNext = nullptr;
    return measure;
}

// ===== Reference line breaking =====

void referenceMeasureToken(const TextMeasure& measure, LayoutToken& token) {
    // Entry k is the width of the first k characters, so the list starts at 0 and has one entry
    // more than there are characters; wrapping relies on this to turn an index into a cut
    // position. An image counts as one character.
    token.prefixWidths = {0.0};
    if (token.isImage) {
        token.width = token.imageWidth;
        token.prefixWidths.push_back(token.imageWidth);
        return;
    }
    std::string prefix;
    std::size_t pos = 0;
    while (pos < token.text.size()) {
        const std::size_t from = pos;
        const char32_t cp = base::decodeUtf8(token.text, pos);
        prefix += cp == '\t' ? std::string("    ") : token.text.substr(from, pos - from);
        token.prefixWidths.push_back(measure.measureWidth(prefix, token.face, token.size));
    }
    token.width = token.prefixWidths.back();
}

namespace {

struct Builder {
    // Starting with one line keeps lines.back() valid from the first append, and even empty input
    // yields one line.
    std::vector<WrappedLine> lines{1};
    double tabWidth = 0;
};

void append(LayoutToken token, Builder& b) {
    // A tab's width depends on where it lands, so it is set here and not during measuring: with
    // stops every 12, a tab at 15 runs to 24 and is 9 wide. The small addend treats a position
    // that is a rounding error short of a stop as being on it, which avoids a tab of almost no
    // width.
    if (token.isTab) {
        const double x = b.lines.back().width, w = b.tabWidth;
        token.width = (std::floor(x / w + 0.000001) + 1) * w - x;
        token.prefixWidths = {0.0, token.width};
    }
    b.lines.back().width += token.width;
    b.lines.back().tokens.push_back(std::move(token));
}

// Counts in characters, not bytes, so a cut does not fall inside a UTF-8 sequence. The copy still
// carries the uncut token's widths and must be measured again before it is placed.
LayoutToken piece(const LayoutToken& t, std::size_t fromChar, std::size_t toChar) {
    LayoutToken p = t;
    std::size_t a = 0;
    for (std::size_t k = 0; k < fromChar; ++k) a = base::utf8Next(t.text, a);
    std::size_t b = a;
    for (std::size_t k = fromChar; k < toChar; ++k) b = base::utf8Next(t.text, b);
    p.text = t.text.substr(a, b - a);
    p.start = t.start + static_cast<std::int64_t>(fromChar);
    p.end = t.start + static_cast<std::int64_t>(toChar);
    return p;
}

}  // namespace

std::vector<WrappedLine> referenceWrapTokens(const TextMeasure& measure, std::vector<LayoutToken> tokens,
                                             double maxWidth, const BlockStyle& style) {
    Builder b;
    b.tabWidth = measure.measureWidth("    ", FaceKind::regular, style.size);
    // Keeps the division in append away from zero; the negated test also catches a NaN width.
    if (!(b.tabWidth > 0.000001)) b.tabWidth = 0.000001;
    for (LayoutToken& t : tokens) referenceMeasureToken(measure, t);
    std::size_t e = 0;
    while (e < tokens.size()) {
        if (tokens[e].isBreak) {
            // The break token stays on the line it ends, so text ending in a break leaves an empty
            // last line.
            append(tokens[e++], b);
            b.lines.emplace_back();
            continue;
        }
        if (tokens[e].isSpace) {
            // Spaces are placed without a width check and may hang past maxWidth; the room left
            // can then be negative, which sends the next word to a new line.
            append(tokens[e++], b);
            continue;
        }
        std::size_t g = e;
        double sum = 0;
        while (g < tokens.size() && !tokens[g].isSpace && !tokens[g].isBreak) sum += tokens[g++].width;
        // The tokens from e to g wrap as one unit. With maxWidth 100, a group of 50 with 20 left
        // moves to a new line; a group of 150 is cut in place if at least 30 is left, otherwise it
        // is cut on a new line. The loop repeats at most once, since the line it adds is empty.
        bool split = false;
        while (true) {
            const double room = maxWidth - b.lines.back().width;
            if (sum <= room + 0.01) break;
            if (!b.lines.back().tokens.empty()) {
                if (sum <= maxWidth + 0.01 || room < 0.3 * maxWidth) {
                    b.lines.emplace_back();
                    continue;
                }
                split = true;
            } else {
                split = !(sum <= maxWidth + 0.01);
            }
            break;
        }
        if (!split) {
            for (std::size_t k = e; k < g; ++k) append(tokens[k], b);
            e = g;
            continue;
        }
        for (std::size_t k = e; k < g; ++k) {
            LayoutToken t = tokens[k];
            while (true) {
                const double room = maxWidth - b.lines.back().width + 0.01;
                if (t.width <= room) {
                    append(t, b);
                    break;
                }
                // A picture cannot be cut: it moves to a fresh line if this one holds anything,
                // and may stick out past maxWidth there.
                if (t.isImage) {
                    if (!b.lines.back().tokens.empty()) b.lines.emplace_back();
                    append(t, b);
                    break;
                }
                // n becomes the largest cut whose prefix fits: with widths 0, 5, 10, 15 and room
                // 12.01 it is 2. The scan covers the whole list, so it does not rely on widths
                // growing steadily.
                std::size_t n = 0;
                for (std::size_t c = 0; c < t.prefixWidths.size(); ++c) {
                    if (t.prefixWidths[c] <= room) n = c;
                }
                if (n == 0 && !b.lines.back().tokens.empty()) {
                    b.lines.emplace_back();
                    continue;
                }
                // On an empty line one character is taken even if it is too wide; otherwise the
                // head would be empty and the loop would make no progress.
                if (n == 0) n = 1;
                const std::size_t chars = t.prefixWidths.size() - 1;
                if (n == chars) {  // one character wider than the line: no empty tail
                    append(t, b);
                    break;
                }
                LayoutToken head = piece(t, 0, n), tail = piece(t, n, chars);
                referenceMeasureToken(measure, head);
                referenceMeasureToken(measure, tail);
                append(head, b);
                b.lines.emplace_back();
                t = tail;
            }
        }
        e = g;
    }
    // The base face sets the least height, so a line without tokens still has one.
    const FaceKind baseFace = style.preformatted ? FaceKind::code : FaceKind::regular;
    for (WrappedLine& line : b.lines) {
        line.ascent = measure.measureAscent(baseFace, style.size);
        line.descent = measure.measureDescent(baseFace, style.size);
        for (const LayoutToken& t : line.tokens) {
            if (t.isImage) {
                line.ascent = std::max(line.ascent, t.imageHeight);
            } else {
                line.ascent = std::max(line.ascent, measure.measureAscent(t.face, t.size));
                line.descent = std::max(line.descent, measure.measureDescent(t.face, t.size));
            }
        }
    }
    return b.lines;
}

std::vector<PlacedLine> referenceLayoutParagraph(const TextMeasure& measure, const RichDoc& doc,
                                                 const StyledText& chars, const BlockStyle& style,
                                                 const TextOrigin& origin, double left, double width,
                                                 std::uint8_t align) {
    // Only the line breaking is the reference's own; tokenizing and placing are left to
    // tokenizeText and placeLines. The same width serves as tokenizing width and wrap limit.
    std::vector<LayoutToken> tokens = tokenizeText(measure, doc, chars, style, width);
    return placeLines(measure, referenceWrapTokens(measure, std::move(tokens), width, style), style, origin, left,
                      width, align);
}

// ===== Differences =====

namespace {

std::string opText(const DrawOp& op) {
    std::ostringstream s;
    // 17 significant digits tell any two different doubles apart, so even a mismatch in the last
    // bit is visible in the message.
    s.precision(17);
    s << "op kind " << int(op.kind) << " at " << op.x << "," << op.y << " size " << op.w << "x" << op.h << " '"
      << op.text << "' face " << int(op.face) << " " << op.size << " role " << int(op.role);
    return s.str();
}

template <typename T>
std::string listDifference(const std::string& what, const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return what + " count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) {
            if constexpr (std::is_same_v<T, DrawOp>) return what + " " + std::to_string(i) + ": " + opText(a[i]) + " vs " + opText(b[i]);
            // Elements other than DrawOp and double are reported by their index alone.
            std::ostringstream s;
            s.precision(17);
            s << what << " " << i;
            if constexpr (std::is_same_v<T, double>) s << ": " << a[i] << " vs " << b[i];
            return s.str();
        }
    }
    return {};
}

}  // namespace

std::string placedDifference(const std::vector<PlacedLine>& a, const std::vector<PlacedLine>& b) {
    if (a.size() != b.size()) return "line count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string at = "line " + std::to_string(i) + " ";
        if (a[i].height != b[i].height) return at + "height";
        if (!(a[i].origin == b[i].origin)) {
            return at + "first char " + std::to_string(a[i].origin.firstChar) + " vs " + std::to_string(b[i].origin.firstChar);
        }
        if (a[i].top != b[i].top || a[i].bottom != b[i].bottom || a[i].lastLine != b[i].lastLine) return at + "band";
        std::string d = listDifference(at + "caret", a[i].carets, b[i].carets);
        if (d.empty()) d = listDifference(at + "op", a[i].ops, b[i].ops);
        if (!d.empty()) return d;
    }
    return {};
}

std::string layoutDifference(const DocLayout& a, const DocLayout& b) {
    if (a.height != b.height || a.width != b.width) return "size";
    if (a.items.size() != b.items.size()) {
        return "item count " + std::to_string(a.items.size()) + " vs " + std::to_string(b.items.size());
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        const LayoutItem& x = a.items[i];
        const LayoutItem& y = b.items[i];
        const std::string at = "item " + std::to_string(i) + " ";
        if (x.y != y.y || x.height != y.height || x.block != y.block) return at + "place";
        std::string d = listDifference(at + "op", x.ops, y.ops);
        if (d.empty()) d = listDifference(at + "line", x.lines, y.lines);
        if (!d.empty()) return d;
    }
    return {};
}

}  // namespace qm::markdown::testing
