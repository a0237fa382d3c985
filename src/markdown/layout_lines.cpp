// Line breaking and run measurement: styled characters to tokens, tokens to
// lines no wider than the room, lines to operations and carets.
//
// Measuring. A token's prefix widths are the widths of its first k code
// points, each measured as a whole run so that kerning across the run stays
// exact. With the measure's incremental form one more code point is one step;
// without it every prefix is measured afresh. Either way wrapTokens measures a
// token only as far as its decisions need: whether a group of tokens fits
// is settled once the running width passes the room, and a cut needs the
// prefixes up to the room only. A cut's head keeps the prefixes already
// measured (the same run from the same start measures the same); its tail is a
// new run, measured from its own start. Text is never copied for a tail still
// being cut, so a word of any length breaks in time linear in its length.
//
// What this relies on: a prefix is never narrower than a shorter one (a code
// point adds its advance and its kerning with the one before, and no kerning
// undoes a whole advance). Then "the running width passed the room" means the
// whole run is wider than the room, and the longest prefix that fits the room
// is the one before the first that does not.
#include <algorithm>
#include <cmath>
#include <optional>

#include "base/utf8.h"
#include "markdown/layout.h"
#include "markdown/layout_ops.h"

namespace qm::markdown {

namespace {

constexpr double kFitSlack = 0.01;  // a line may pass its width by this much
constexpr double kMinTabWidth = 0.000001;

bool isImageChar(const RichDoc& doc, const StyledChar& c) {
    if (c.rune != static_cast<std::int32_t>(kImageChar)) return false;
    const RichLink* link = linkEntry(doc, c.link);
    return link && link->isImage;
}

std::string utf8Of(const StyledText& chars, std::size_t from, std::size_t to) {
    std::string out;
    out.reserve(to - from);
    for (std::size_t k = from; k < to; ++k) {
        const std::int32_t r = chars[k].rune;
        if (r >= 0 && r < 0x80) {
            out.push_back(static_cast<char>(r));
        } else {
            base::appendUtf8(out, static_cast<char32_t>(r));
        }
    }
    return out;
}

}  // namespace

FaceKind faceForStyle(std::uint8_t style, bool strong) {
    if (style & (kStyleCode | kStyleHtml)) return FaceKind::code;
    const bool italic = style & kStyleItalic;
    if (strong || (style & kStyleBold)) return italic ? FaceKind::boldItalic : FaceKind::bold;
    return italic ? FaceKind::italic : FaceKind::regular;
}

// ===== Tokens =====

std::vector<LayoutToken> tokenizeText(const TextMeasure& measure, const RichDoc& doc, const StyledText& chars,
                                      const BlockStyle& style, double maxWidth) {
    const double em = measure.baseSize * measure.scale;
    std::vector<LayoutToken> tokens;
    const std::size_t n = chars.size();
    std::size_t runs = 1;  // tokens to expect: a run starts at every change of kind
    for (std::size_t k = 1; k < n; ++k) runs += (chars[k].rune == ' ') != (chars[k - 1].rune == ' ');
    tokens.reserve(runs + 1);
    std::size_t i = 0;
    auto startToken = [&](std::size_t from, std::size_t to) -> LayoutToken& {
        LayoutToken& t = tokens.emplace_back();
        t.start = static_cast<std::int64_t>(from);
        t.end = static_cast<std::int64_t>(to);
        t.size = style.size;
        t.role = style.role;
        return t;
    };
    if (style.preformatted) {
        while (i < n) {
            if (chars[i].rune == '\n') {
                LayoutToken& t = startToken(i, i + 1);
                t.isBreak = true;
                t.face = FaceKind::code;
                ++i;
                continue;
            }
            auto white = [](std::int32_t r) { return r == ' ' || r == '\t'; };
            const bool space = white(chars[i].rune);
            std::size_t j = i + 1;
            while (j < n && chars[j].rune != '\n' && white(chars[j].rune) == space) ++j;
            LayoutToken& t = startToken(i, j);
            t.text = utf8Of(chars, i, j);
            t.face = FaceKind::code;
            t.isSpace = space;
            i = j;
        }
        return tokens;
    }
    while (i < n) {
        const StyledChar& c = chars[i];
        if (c.rune == '\n') {
            startToken(i, i + 1).isBreak = true;
            ++i;
            continue;
        }
        if (isImageChar(doc, c)) {
            const RichLink& link = *linkEntry(doc, c.link);
            LayoutToken& t = startToken(i, i + 1);
            t.isImage = true;
            t.text = link.alt;
            t.source = link.target;
            t.link = c.link;
            t.style = c.style;
            auto [w, h] = measure.imageSize ? measure.imageSize(link.target) : std::pair<double, double>{0, 0};
            if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) {
                w = std::min(maxWidth, 12 * em);
                h = 3 * em;
            }
            if (maxWidth < w && w > 0) {
                h = h * maxWidth / w;
                w = maxWidth;
            }
            if (h > 24 * em && h > 0) {
                w = w * (24 * em) / h;
                h = 24 * em;
            }
            t.imageWidth = w;
            t.imageHeight = h;
            ++i;
            continue;
        }
        if (c.rune == '\t') {
            LayoutToken& t = startToken(i, i + 1);
            t.text.push_back('\t');
            t.isSpace = t.isTab = true;
            t.face = faceForStyle(c.style, style.strong);
            t.style = c.style;
            t.link = c.link;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (c.rune != static_cast<std::int32_t>(kImageChar)) {
            const bool space = c.rune == ' ';
            while (j < n && chars[j].style == c.style && chars[j].link == c.link && (chars[j].rune == ' ') == space &&
                   chars[j].rune != '\n' && chars[j].rune != '\t' &&
                   chars[j].rune != static_cast<std::int32_t>(kImageChar)) {
                ++j;
            }
        }
        LayoutToken& t = startToken(i, j);
        t.text = utf8Of(chars, i, j);
        t.isSpace = c.rune == ' ';
        t.style = c.style;
        t.link = c.link;
        const bool literal = c.style & (kStyleCode | kStyleHtml);
        if (c.link == 0) {
            if (c.style & kStyleHtml) {
                t.role = InkRole::htmlText;
            } else if (c.style & kStyleCode) {
                t.role = InkRole::code;
            }
        } else {
            t.role = InkRole::link;
        }
        t.face = literal ? FaceKind::code : faceForStyle(c.style, style.strong);
        t.size = literal ? 0.9 * style.size : style.size;
        i = j;
    }
    return tokens;
}

// ===== Measuring =====

namespace {

// A run of a token's text being measured, from a byte offset on.
struct Run {
    std::string_view text;  // the rest of the token's text from the run's start
    FaceKind face = FaceKind::regular;
    double size = 0;
    std::size_t next = 0;          // next byte to measure
    std::vector<double> prefixes;  // widths of the first k code points measured
    MeasureCursor cursor;
    std::string prefix;  // measured so far, tabs as four spaces (without the incremental form)

    Run(std::string_view t, FaceKind f, double s) : text(t), face(f), size(s) {
        // One entry a code point at most; past a few hundred, let it grow.
        prefixes.reserve(std::min<std::size_t>(t.size(), 256) + 1);
        prefixes.push_back(0.0);
    }
    bool done() const { return next >= text.size(); }
    double measured() const { return prefixes.back(); }
};

void step(const TextMeasure& measure, Run& run) {
    const std::size_t from = run.next;
    const char32_t cp = base::decodeUtf8(run.text, run.next);
    if (measure.measureNext) {
        double w = 0;
        if (cp == '\t') {
            for (int k = 0; k < 4; ++k) w = measure.measureNext(run.cursor, U' ', run.face, run.size);
        } else {
            w = measure.measureNext(run.cursor, cp, run.face, run.size);
        }
        run.prefixes.push_back(w);
    } else {
        if (cp == '\t') {
            run.prefix += "    ";
        } else {
            run.prefix += run.text.substr(from, run.next - from);
        }
        run.prefixes.push_back(measure.measureWidth(run.prefix, run.face, run.size));
    }
}

// Ascent and descent of a face at a size, asked of the measure once for a run
// of tokens in the same face and size.
class FaceMetrics {
  public:
    explicit FaceMetrics(const TextMeasure& measure) : measure_(measure) {}
    std::pair<double, double> operator()(FaceKind face, double size) {
        if (!known_ || face_ != face || size_ != size) {
            known_ = true;
            face_ = face;
            size_ = size;
            metrics_ = {measure_.measureAscent ? measure_.measureAscent(face, size) : 0.0,
                        measure_.measureDescent ? measure_.measureDescent(face, size) : 0.0};
        }
        return metrics_;
    }

  private:
    const TextMeasure& measure_;
    bool known_ = false;
    FaceKind face_ = FaceKind::regular;
    double size_ = 0;
    std::pair<double, double> metrics_{0, 0};
};

// Measures while the run's width plus offset stays within limit; stops after
// the first prefix that passes it.
void measureWithin(const TextMeasure& measure, Run& run, double offset, double limit) {
    while (!run.done() && offset + run.measured() <= limit) step(measure, run);
}

void measureAll(const TextMeasure& measure, Run& run) {
    while (!run.done()) step(measure, run);
}

void finish(LayoutToken& token, Run& run) {
    token.prefixWidths = std::move(run.prefixes);
    token.width = token.prefixWidths.back();
}

}  // namespace

void measureToken(const TextMeasure& measure, LayoutToken& token) {
    if (token.isImage) {
        token.width = token.imageWidth;
        token.prefixWidths = {0.0, token.imageWidth};
        return;
    }
    Run run(token.text, token.face, token.size);
    measureAll(measure, run);
    finish(token, run);
}

// ===== Line breaking =====

namespace {

struct LineBuilder {
    std::vector<WrappedLine> lines;
    double tabWidth = kMinTabWidth;

    LineBuilder() { lines.emplace_back(); }
    WrappedLine& last() { return lines.back(); }
    // Lines of a paragraph hold about as many tokens as the one before.
    void newLine() {
        const std::size_t before = lines.back().tokens.size();
        lines.emplace_back().tokens.reserve(before);
    }
};

void appendToken(LayoutToken&& token, LineBuilder& builder) {
    if (token.isTab) {
        const double x = builder.last().width, w = builder.tabWidth;
        token.width = (std::floor(x / w + 0.000001) + 1) * w - x;
        token.prefixWidths = {0.0, token.width};
    }
    builder.last().width += token.width;
    builder.last().tokens.push_back(std::move(token));
}

// A token while its group is placed: whole, or the tail left by cuts, whose
// text stays in the original token until it is placed.
struct Piece {
    LayoutToken* token;  // moved onto its line when placed whole
    std::size_t byteOffset = 0;
    std::int64_t start = 0;
    std::optional<Run> run;  // measured so far; empty for images

    // The token for byteCount bytes (charCount code points) from the piece's
    // start; its text is copied, never the whole original's.
    LayoutToken make(std::size_t byteCount, std::int64_t charCount) const {
        LayoutToken t;
        t.start = start;
        t.end = start + charCount;
        t.text = token->text.substr(byteOffset, byteCount);
        t.face = token->face;
        t.size = token->size;
        t.role = token->role;
        t.style = token->style;
        t.link = token->link;
        return t;
    }
};

Piece wholePiece(LayoutToken& token) {
    Piece p{&token, 0, token.start, std::nullopt};
    if (!token.isImage) p.run.emplace(token.text, token.face, token.size);
    return p;
}

double pieceWidthSoFar(const Piece& p) { return p.run ? p.run->measured() : p.token->imageWidth; }
bool pieceDone(const Piece& p) { return !p.run || p.run->done(); }

}  // namespace

std::vector<WrappedLine> wrapTokens(const TextMeasure& measure, std::vector<LayoutToken> tokens, double maxWidth,
                                    const BlockStyle& style) {
    LineBuilder builder;
    const FaceKind baseFace = style.preformatted ? FaceKind::code : FaceKind::regular;
    if (measure.measureWidth) {
        const double tab = measure.measureWidth("    ", FaceKind::regular, style.size);
        builder.tabWidth = tab > kMinTabWidth ? tab : kMinTabWidth;  // a NaN fails the test too
    }
    // Pieces of the current group, measured lazily; a piece once placed is
    // finished into its token.
    std::vector<Piece> pieces;
    auto placeWhole = [&](Piece& p) {
        if (!p.run) {  // an image
            measureToken(measure, *p.token);
            appendToken(std::move(*p.token), builder);
            return;
        }
        measureAll(measure, *p.run);
        if (p.byteOffset == 0) {
            finish(*p.token, *p.run);
            appendToken(std::move(*p.token), builder);
            return;
        }
        LayoutToken tail = p.make(p.token->text.size() - p.byteOffset, p.token->end - p.start);
        finish(tail, *p.run);
        appendToken(std::move(tail), builder);
    };

    const std::size_t n = tokens.size();
    std::size_t e = 0;
    while (e < n) {
        LayoutToken& token = tokens[e];
        if (token.isBreak) {
            measureToken(measure, token);
            appendToken(std::move(token), builder);
            builder.newLine();
            ++e;
            continue;
        }
        if (token.isSpace) {
            if (!token.isTab) measureToken(measure, token);
            appendToken(std::move(token), builder);
            ++e;
            continue;
        }
        std::size_t g = e;
        while (g < n && !tokens[g].isSpace && !tokens[g].isBreak) ++g;
        pieces.clear();
        for (std::size_t k = e; k < g; ++k) pieces.push_back(wholePiece(tokens[k]));

        // Does the group fit? Its width is needed exactly only when it is at
        // most the larger of the two limits it is held against.
        bool breakGroup = false;
        while (true) {
            const double room = maxWidth - builder.last().width;
            const double limit = std::max(room + kFitSlack, maxWidth + kFitSlack);
            double sum = 0;
            bool exact = true;
            for (Piece& p : pieces) {
                if (p.run) measureWithin(measure, *p.run, sum, limit);
                if (!pieceDone(p)) {  // the running width passed the limit
                    exact = false;
                    break;
                }
                sum += pieceWidthSoFar(p);
            }
            const bool fitsRoom = exact && sum <= room + kFitSlack;
            const bool fitsLine = exact && sum <= maxWidth + kFitSlack;
            if (fitsRoom) break;
            if (!builder.last().tokens.empty()) {
                if (fitsLine || room < 0.3 * maxWidth) {
                    builder.newLine();
                    continue;
                }
                breakGroup = true;
            } else {
                breakGroup = !fitsLine;
            }
            break;
        }
        if (!breakGroup) {
            for (Piece& p : pieces) placeWhole(p);
            e = g;
            continue;
        }

        // Break the group, token after token, cutting by characters.
        for (Piece& p : pieces) {
            while (true) {
                const double room = maxWidth - builder.last().width + kFitSlack;
                if (!p.run) {  // an image
                    if (!(p.token->imageWidth <= room) && !builder.last().tokens.empty()) builder.newLine();
                    placeWhole(p);
                    break;
                }
                Run& run = *p.run;
                // The first prefix that passes the room, measured as far as needed.
                std::size_t first = 1;
                while (true) {
                    while (first < run.prefixes.size() && run.prefixes[first] <= room) ++first;
                    if (first < run.prefixes.size() || run.done()) break;
                    step(measure, run);
                }
                if (first == run.prefixes.size()) {
                    placeWhole(p);
                    break;
                }
                std::size_t count = first - 1;
                if (count == 0 && !builder.last().tokens.empty()) {
                    builder.newLine();
                    continue;
                }
                if (count == 0) count = 1;
                // The head keeps the prefixes measured; the tail is a new run. A
                // cut that would leave no tail (one character wider than the
                // line) places the token whole, with no empty line after it.
                std::size_t bytes = 0;
                for (std::size_t k = 0; k < count; ++k) bytes = base::utf8Next(run.text, bytes);
                if (bytes == run.text.size()) {
                    placeWhole(p);
                    break;
                }
                LayoutToken head = p.make(bytes, static_cast<std::int64_t>(count));
                head.prefixWidths.assign(run.prefixes.begin(), run.prefixes.begin() + static_cast<std::ptrdiff_t>(count) + 1);
                head.width = head.prefixWidths.back();
                appendToken(std::move(head), builder);
                builder.newLine();
                p.byteOffset += bytes;
                p.start += static_cast<std::int64_t>(count);
                p.run.emplace(std::string_view(p.token->text).substr(p.byteOffset), p.token->face, p.token->size);
            }
        }
        e = g;
    }

    // Line metrics: the block's face at its size, raised by every token.
    FaceMetrics metrics(measure);
    for (WrappedLine& line : builder.lines) {
        std::tie(line.ascent, line.descent) = metrics(baseFace, style.size);
        for (const LayoutToken& t : line.tokens) {
            if (t.isImage) {
                line.ascent = std::max(line.ascent, t.imageHeight);
                continue;
            }
            const auto [a, d] = metrics(t.face, t.size);
            line.ascent = std::max(line.ascent, a);
            line.descent = std::max(line.descent, d);
        }
    }
    return std::move(builder.lines);
}

// ===== Placing lines =====

std::vector<PlacedLine> placeLines(const TextMeasure& measure, std::vector<WrappedLine> lines,
                                   const BlockStyle& style, const TextOrigin& origin, double left, double width,
                                   std::uint8_t align) {
    const double em = measure.baseSize * measure.scale;
    FaceMetrics metrics(measure);
    const double leading = 0.32 * measure.scale * style.size;
    std::vector<PlacedLine> placed;
    placed.reserve(lines.size());
    std::int64_t lastEnd = 0;
    for (WrappedLine& line : lines) {
        PlacedLine& out = placed.emplace_back();
        out.ops.reserve(line.tokens.size() / 2 + 2);
        double content = line.width;
        for (auto it = line.tokens.rbegin(); it != line.tokens.rend() && (it->isSpace || it->isBreak); ++it) {
            content -= it->width;
        }
        double shift = 0;
        if (align == 2) shift = (width - content) / 2;
        if (align == 3) shift = width - content;
        if (std::isnan(shift)) shift = 0;
        const double x0 = left + std::max(0.0, shift);
        const double baseline = leading / 2 + line.ascent;
        out.top = leading / 4;
        out.bottom = line.ascent + line.descent + 3 * leading / 4;
        out.height = line.ascent + line.descent + leading;
        out.origin = origin;
        out.origin.firstChar = line.tokens.empty() ? lastEnd : line.tokens.front().start;
        if (!line.tokens.empty()) lastEnd = line.tokens.back().end;

        std::size_t caretCount = 1;
        for (const LayoutToken& t : line.tokens) caretCount += t.isBreak ? 1 : t.prefixWidths.size() - 1;
        out.carets.reserve(caretCount);
        out.carets.push_back(x0);
        double v = x0;
        for (LayoutToken& t : line.tokens) {
            if (t.isBreak) {
                out.carets.push_back(v);
            } else {
                for (std::size_t k = 1; k < t.prefixWidths.size(); ++k) out.carets.push_back(v + t.prefixWidths[k]);
            }
            if (t.isImage) {
                DrawOp op = boxOp(v, baseline - t.imageHeight, t.imageWidth, t.imageHeight, InkRole::text);
                op.kind = DrawOpKind::image;
                op.text = std::move(t.source);
                op.alt = std::move(t.text);
                out.ops.push_back(std::move(op));
            } else if (!t.isSpace || (t.style & (kStyleCode | kStyleStrike)) || t.link != 0) {
                const auto [ascent, descent] = metrics(t.face, t.size);
                if ((t.style & kStyleCode) && !style.preformatted) {
                    out.ops.push_back(boxOp(v - 0.12 * em, baseline - ascent - 0.05 * em, t.width + 0.24 * em,
                                            ascent + descent + 0.1 * em, InkRole::codeBackground));
                }
                if (!t.isSpace) {
                    std::string text;
                    if (t.text.find('\t') == std::string::npos) {
                        text = std::move(t.text);
                    } else {
                        for (char c : t.text) {
                            if (c == '\t') {
                                text += "    ";
                            } else {
                                text.push_back(c);
                            }
                        }
                    }
                    out.ops.push_back(textOp(std::move(text), v, baseline, t.width, t.face, t.size, t.role));
                }
                if (t.style & kStyleStrike) out.ops.push_back(lineOp(v, baseline - 0.32 * ascent, t.width, 0, t.role));
                if (t.link != 0) out.ops.push_back(lineOp(v, baseline + 0.45 * descent, t.width, 0, InkRole::link));
            }
            v += t.width;
        }
    }
    if (!placed.empty()) placed.back().lastLine = true;
    return placed;
}

std::vector<PlacedLine> layoutParagraph(const TextMeasure& measure, const RichDoc& doc, const StyledText& chars,
                                        const BlockStyle& style, const TextOrigin& origin, double left, double width,
                                        std::uint8_t align) {
    std::vector<LayoutToken> tokens = tokenizeText(measure, doc, chars, style, width);
    return placeLines(measure, wrapTokens(measure, std::move(tokens), width, style), style, origin, left, width, align);
}

}  // namespace qm::markdown
