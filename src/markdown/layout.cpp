// Block flow: the gaps between blocks, indentation, headings, paragraphs,
// code and HTML blocks, rules, list markers, block quotes with their
// callouts, and the boxes of help documents.
#include "markdown/layout.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "markdown/layout_ops.h"

namespace qm::markdown {

// The default serves level 6 and also levels outside 1 to 6. blockItems draws those same levels in
// the secondary text colour.
double headingScale(std::int64_t level) {
    switch (level) {
        case 1: return 1.85;
        case 2: return 1.5;
        case 3: return 1.25;
        case 4: return 1.1;
        case 5: return 1.0;
        default: return 0.92;
    }
}

// Each list level adds 1.6 em, the first quote level 1 em and each further one 1.1 em. With em 15,
// two lists and quote depth 2 give 48 + 15 + 16.5 = 79.5. The markers and the nested quote bars
// are placed with the same steps, so these factors must change together.
double blockIndent(const TextMeasure& measure, const RichBlock& block) {
    const double em = measure.baseSize * measure.scale;
    double indent = 1.6 * em * static_cast<double>(block.listContext.size());
    if (block.quoteDepth >= 1) indent += 1 * em + 1.1 * em * static_cast<double>(block.quoteDepth - 1);
    return indent;
}

// Reads the bold run at the start of the block as a label. It must end in a colon that is itself
// bold and otherwise hold just ASCII letters and spaces: a bold Warning: gives warning, a bold
// Note: gives other, and a bold Warning with a plain colon after it gives none.
CalloutKind detectCallout(const RichBlock& block) {
    std::string label;
    for (const StyledChar& c : block.text) {
        if (!(c.style & kStyleBold)) break;
        base::appendUtf8(label, static_cast<char32_t>(c.rune));
        if (label.size() > 64) return CalloutKind::none;  // far longer than any label
    }
    const std::string_view trimmed = base::trimAsciiSpace(label);
    // Lengths are in bytes and include the colon. At least two bytes means there is a character
    // ahead of it.
    if (trimmed.size() < 2 || trimmed.size() > 22 || trimmed.back() != ':') return CalloutKind::none;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(trimmed.front())) return CalloutKind::none;
    const std::string_view word = trimmed.substr(0, trimmed.size() - 1);
    for (char c : word) {
        if (!letter(c) && c != ' ') return CalloutKind::none;
    }
    const std::string lower = base::toLowerAscii(word);
    if (lower == "tip") return CalloutKind::tip;
    if (lower == "warning" || lower == "caution") return CalloutKind::warning;
    if (lower == "danger") return CalloutKind::danger;
    return CalloutKind::other;
}

namespace {

struct QuoteColours {
    InkRole background, bar, label;
};

QuoteColours quoteColours(CalloutKind kind) {
    switch (kind) {
        case CalloutKind::tip: return {InkRole::quoteBackground, InkRole::tipBar, InkRole::tipBar};
        case CalloutKind::warning: return {InkRole::warningBackground, InkRole::warningBar, InkRole::warningLabel};
        case CalloutKind::danger: return {InkRole::dangerBackground, InkRole::danger, InkRole::danger};
        case CalloutKind::other: return {InkRole::quoteBackground, InkRole::quoteBar, InkRole::link};
        case CalloutKind::none: break;
    }
    // Quotes without a label share the look of callouts of kind other; layoutDoc leaves their text
    // colour alone.
    return {InkRole::quoteBackground, InkRole::quoteBar, InkRole::link};
}

// Moves an item's content down by dy and makes it that much taller.
void growAtTop(LayoutItem& item, double dy) {
    // Ops and lines are relative to the item, so both must move together, or links and highlights
    // would part from the drawn text.
    item.height += dy;
    for (DrawOp& op : item.ops) op.y += dy;
    for (TextLine& line : item.lines) {
        line.top += dy;
        line.bottom += dy;
    }
}

// Moves the ops and carets out of the line, which must not be used for them afterwards. The item's
// y is set later by place.
LayoutItem itemOf(PlacedLine& line, std::int64_t block) {
    LayoutItem item;
    item.height = line.height;
    item.block = block;
    item.ops = std::move(line.ops);
    item.lines.push_back(TextLine{line.origin, std::move(line.carets), line.top, line.bottom, line.lastLine});
    return item;
}

// The block's own items, each with y 0.
std::vector<LayoutItem> blockItems(const RichDoc& doc, const TextMeasure& measure, const RichBlock& block,
                                   std::int64_t pos, double left, double available) {
    const double em = measure.baseSize * measure.scale;
    const TextOrigin origin{pos, 0, 0, 0};
    std::vector<LayoutItem> items;
    switch (block.kind) {
        case RichBlockKind::paragraph:
        case RichBlockKind::heading: {
            BlockStyle style;
            style.size = measure.baseSize;
            const bool heading = block.kind == RichBlockKind::heading;
            if (heading) {
                style.size = measure.baseSize * headingScale(block.level);
                style.strong = true;
                if (block.level < 1 || block.level > 5) style.role = InkRole::secondaryText;
            }
            for (PlacedLine& line : layoutParagraph(measure, doc, block.text, style, origin, left, available, 0)) {
                items.push_back(itemOf(line, pos));
            }
            // The rule below large headings belongs to the last wrapped line. That item grows by
            // 0.3 em and the rule sits 0.12 em above its new bottom, so 0.18 em separates it from
            // the text.
            if (heading && (block.level == 1 || block.level == 2) && !items.empty()) {
                LayoutItem& last = items.back();
                last.height += 0.3 * em;
                last.ops.push_back(lineOp(left, last.height - 0.12 * em, available, 0, InkRole::rule));
            }
            break;
        }
        case RichBlockKind::codeBlock:
        case RichBlockKind::htmlBlock: {
            const bool code = block.kind == RichBlockKind::codeBlock;
            BlockStyle style;
            style.size = measure.baseSize * 0.9;
            style.role = code ? InkRole::code : InkRole::htmlText;
            style.preformatted = true;
            const double pad = 0.6 * em;
            // The text is inset by pad on both sides, but keeps at least 2 em of width in deeply
            // nested blocks.
            std::vector<PlacedLine> lines = layoutParagraph(measure, doc, block.text, style, origin, left + pad,
                                                            std::max(2 * em, available - 2 * pad), 0);
            // Every line becomes an item with its own strip of background, and the strips join
            // into one box. Only the first has padding on top and only the last below; a single
            // line gets both. With em 15 each padding is 6.3.
            for (std::size_t i = 0; i < lines.size(); ++i) {
                LayoutItem line = itemOf(lines[i], pos);
                if (i == 0) growAtTop(line, 0.7 * pad);
                if (i + 1 == lines.size()) line.height += 0.7 * pad;
                // Inserted once the height is final, so the strip covers the padding, and at the
                // front, so the text is drawn over it.
                line.ops.insert(line.ops.begin(), boxOp(left, 0, available, line.height,
                                                        code ? InkRole::codeBackground : InkRole::tableHeader));
                items.push_back(std::move(line));
            }
            // The info text sits at the top right of the first line's item, its right end 0.4 em
            // from the box's edge.
            if (!block.info.empty() && !items.empty()) {
                const double size = measure.baseSize * 0.72;
                const double w = measure.measureWidth(block.info, FaceKind::regular, size);
                const double ascent = measure.measureAscent ? measure.measureAscent(FaceKind::regular, size) : 0.0;
                items.front().ops.push_back(textOp(block.info, left + available - w - 0.4 * em, 0.2 * em + ascent, w,
                                                   FaceKind::regular, size, InkRole::secondaryText));
            }
            break;
        }
        case RichBlockKind::rule: {
            LayoutItem item;
            item.height = 1.2 * em;
            item.block = pos;
            item.ops.push_back(lineOp(left, 0.6 * em, available, 0, InkRole::rule));
            // A rule has no text, yet gets a line with one caret. Hit testing and highlighting
            // skip lines with fewer than two carets.
            item.lines.push_back(TextLine{origin, {left}, 0.18 * em, 1.02 * em, true});
            items.push_back(std::move(item));
            break;
        }
        case RichBlockKind::table: items = layoutTable(measure, doc, block, pos, left, available); break;
    }
    return items;
}

const DrawOp* firstTextOp(const LayoutItem& item) {
    for (const DrawOp& op : item.ops) {
        if (op.kind == DrawOpKind::text) return &op;
    }
    return nullptr;
}

// The markers of the items this block starts: the innermost list's, and an
// outer one's too when that item opens with a nested list ("1. - a").
void addListMarkers(LayoutItem& first, const TextMeasure& measure, const RichBlock& block,
                    const std::vector<std::int64_t>& numbers, std::int64_t pos, double left, double gap) {
    const double em = measure.baseSize * measure.scale;
    const std::vector<ListLevel>& levels = block.listContext;
    const DrawOp* text = firstTextOp(first);
    // Markers share the baseline of the block's first text. Without text, as in a rule, the
    // baseline is estimated from the gap, which is already part of the item, plus the font's
    // ascent.
    const double baseline = text ? text->y
                                 : gap + (measure.measureAscent ? measure.measureAscent(FaceKind::regular, measure.baseSize)
                                                                : 0.0) + 0.16 * em;
    // Runs from the innermost level outwards and stops at the first continued one, whose marker
    // stands at an earlier block. For 1. - a both levels are new: the bullet goes 1.6 em left of
    // the text and the number 3.2 em.
    for (std::size_t t = levels.size(); t-- > 0 && !levels[t].continued;) {
        const double mx = left - 1.6 * em * static_cast<double>(levels.size() - t);
        const ListLevel& level = levels[t];
        if (level.kind == ListKind::ordered) {
            const std::int64_t number = t < numbers.size() ? numbers[t] : 0;
            std::string label = std::to_string(number) + ".";
            const double w = measure.measureWidth(label, FaceKind::regular, measure.baseSize);
            // Right-aligned to end 0.3 em before the level's content, so the dots of 9. and 10.
            // stand under each other.
            first.ops.push_back(textOp(std::move(label), mx + 1.3 * em - w, baseline, w, FaceKind::regular,
                                       measure.baseSize, InkRole::listMarker));
        } else if (level.kind == ListKind::task) {
            // The square starts 0.72 em above the baseline and is 0.85 em high, so it reaches 0.13
            // em below. The block index kept in the op ties the check box to its block.
            DrawOp box = boxOp(mx + 0.3 * em, baseline - 0.72 * em, 0.85 * em, 0.85 * em, InkRole::listMarker);
            box.kind = DrawOpKind::checkBox;
            box.checked = level.checked;
            box.blockIndex = pos;
            first.ops.push_back(std::move(box));
        } else {
            const double side = 0.34 * em;
            DrawOp bullet = boxOp(mx + 0.75 * em - side / 2, baseline - 0.32 * em - side / 2, side, side,
                                  InkRole::listMarker);
            bullet.kind = DrawOpKind::bullet;
            // The depth counts list levels of every kind: a bullet list inside a numbered one has
            // t 1 and gets the ring.
            bullet.bulletStyle = static_cast<std::int64_t>(t % 3);
            first.ops.push_back(std::move(bullet));
        }
    }
}

// Draws the box's top edge as a line broken by the title. With em 15, a title 60 wide and width
// 600, the left piece spans 0 to 9, the title 13.5 to 73.5 and the right piece 78 to 600.
LayoutItem boxHeader(const TextMeasure& measure, const HelpBox& box, double width) {
    const double em = measure.baseSize * measure.scale;
    // Space above the box, left out when the box opens the document.
    const double a = box.firstBlock == 0 ? 0 : 0.9 * em;
    const double ascent = measure.measureAscent ? measure.measureAscent(FaceKind::regular, measure.baseSize) : 0.0;
    const double descent = measure.measureDescent ? measure.measureDescent(FaceKind::regular, measure.baseSize) : 0.0;
    const double h = a + ascent + descent;
    const double mid = a + (ascent + descent) / 2;
    const double tw = measure.measureWidth(box.title, FaceKind::regular, measure.baseSize);
    LayoutItem item;
    item.height = h;
    item.block = box.firstBlock;
    item.ops.push_back(lineOp(0, mid, 0.6 * em, 0, box.tone));
    item.ops.push_back(textOp(box.title, 0.9 * em, a + ascent, tw, FaceKind::regular, measure.baseSize, box.tone));
    // A title wider than the box leaves no right piece instead of a negative length.
    item.ops.push_back(lineOp(tw + 1.2 * em, mid, std::max(0.0, width - 1.2 * em - tw), 0, box.tone));
    // The sides start at the height of the top edge and run to the item's bottom, where those of
    // the box's blocks take over.
    item.ops.push_back(lineOp(0, mid, 0, h - mid, box.tone));
    item.ops.push_back(lineOp(width, mid, 0, h - mid, box.tone));
    return item;
}

// Carries the sides down 0.7 em and closes them with the bottom edge at the item's lower end.
LayoutItem boxFooter(const TextMeasure& measure, const HelpBox& box, double width) {
    const double em = measure.baseSize * measure.scale;
    LayoutItem item;
    item.height = 0.7 * em;
    item.block = box.lastBlock;
    item.ops.push_back(lineOp(0, 0, 0, 0.7 * em, box.tone));
    item.ops.push_back(lineOp(width, 0, 0, 0.7 * em, box.tone));
    item.ops.push_back(lineOp(0, 0.7 * em, width, 0, box.tone));
    return item;
}

}  // namespace

// Stacks items from top to bottom without space between them: gaps and padding are part of the
// item heights, so backgrounds, quote bars and box sides join up. Whatever out held before is
// replaced. Within an item the order of the ops is the drawing order, so backgrounds are inserted
// at the front.
void layoutDoc(const RichDoc& doc, const TextMeasure& measure, double width, const std::vector<HelpBox>& boxes,
               DocLayout& out) {
    out.items.clear();
    out.width = width;
    out.height = 0;
    const double em = measure.baseSize * measure.scale;
    const std::vector<ListLevelNumbers> numbering = numberListLevels(doc);
    double top = 0;
    auto place = [&](LayoutItem item) {
        item.y = top;
        top += item.height;
        out.items.push_back(std::move(item));
    };
    // Kept across blocks: found at a quote's first block and used for the colours of all that
    // follow in it, until another quote opens.
    CalloutKind callout = CalloutKind::none;
    const auto count = static_cast<std::int64_t>(doc.blocks.size());
    for (std::int64_t pos = 0; pos < count; ++pos) {
        const RichBlock& block = *doc.blocks[static_cast<std::size_t>(pos)];
        const RichBlock* previous = pos > 0 ? doc.blocks[static_cast<std::size_t>(pos - 1)].get() : nullptr;
        const RichBlock* next = pos + 1 < count ? doc.blocks[static_cast<std::size_t>(pos + 1)].get() : nullptr;

        // 1. Gap above the block.
        double gap = 0;
        if (previous) {
            // A paragraph that starts a list item directly after another list paragraph sits close
            // to it: with em 15 the gap is 2.7 instead of 8.25.
            const bool tightItem = !block.listContext.empty() && !previous->listContext.empty() &&
                                   !block.listContext.back().continued && block.kind == RichBlockKind::paragraph &&
                                   previous->kind == RichBlockKind::paragraph;
            if (tightItem) {
                gap = 0.18 * em;
            } else if (block.kind == RichBlockKind::heading) {
                gap = (block.level == 1 || block.level == 2 ? 1.0 : 0.8) * em;
            } else {
                gap = 0.55 * em;
            }
        }

        // 2. The box the block lies in: the last listed that holds it.
        const HelpBox* box = nullptr;
        for (const HelpBox& b : boxes) {
            if (b.firstBlock <= pos && pos <= b.lastBlock) box = &b;
        }
        if (box && box->firstBlock == pos) {
            place(boxHeader(measure, *box, width));
            // Replaces the gap worked out above, because the header already brings its own space.
            gap = 0.35 * em;
        }

        // 3. Left edge and width.
        const double inset = box ? 1 * em : 0;
        const double left = blockIndent(measure, block) + inset;
        // The inset counts twice, once within left and once for the right side. In a box with
        // width 600, em 15 and one list level, left is 24 + 15 = 39 and 546 remain. Deep nesting
        // still leaves 4 em, even if that runs past the right edge.
        const double available = std::max(width - left - inset, 4 * em);

        // 4 and 5. The block's own items; without any it adds nothing more.
        std::vector<LayoutItem> items = blockItems(doc, measure, block, pos, left, available);
        if (items.empty()) continue;

        // 6. The gap goes into the first item.
        growAtTop(items.front(), gap);

        // 7. List markers.
        if (!block.listContext.empty() && !block.listContext.back().continued) {
            // Must come after the gap and before the quote padding: the baseline includes the
            // first, and growAtTop moves the markers along with the text for the second.
            addListMarkers(items.front(), measure, block, numbering[static_cast<std::size_t>(pos)].numbers, pos, left,
                           gap);
        }

        // 8. Block quotes.
        if (block.quoteDepth >= 1) {
            // A shared depth of 0 means the neighbour lies in no common quote, so two separate
            // quotes in a row each get their own padding and callout.
            const bool opening = !previous || sharedQuoteDepth(*previous, block) == 0;
            const bool closing = !next || sharedQuoteDepth(block, *next) == 0;
            if (opening) {
                callout = detectCallout(block);
                // Added on top of the gap, so this padding falls inside the shaded area, which
                // starts below the gap.
                growAtTop(items.front(), 0.55 * em);
            }
            if (closing) items.back().height += 0.55 * em;
            const QuoteColours colours = quoteColours(callout);
            if (opening && callout != CalloutKind::none) {
                // Looks at the first text op alone and recolours it if it is bold.
                for (DrawOp& op : items.front().ops) {
                    if (op.kind != DrawOpKind::text) continue;
                    if (op.face == FaceKind::bold || op.face == FaceKind::boldItalic) op.role = colours.label;
                    break;
                }
            }
            const std::int64_t sharedDepth = previous ? sharedQuoteDepth(*previous, block) : 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                LayoutItem& item = items[i];
                // The gap above a quote stays unshaded. Between blocks of the same quote it is
                // shaded, so the background runs on without a break.
                const double t = i == 0 && opening ? gap : 0;
                std::vector<DrawOp> front{boxOp(0, t, width, item.height - t, colours.background),
                                          boxOp(0, t, 0.25 * em, item.height - t, colours.bar)};
                for (std::int64_t k = 1; k < block.quoteDepth; ++k) {
                    // A nested bar starts below the gap if its level is new here and runs through
                    // the gap if the previous block shares it. With a shared depth of 2 and a
                    // depth of 3, the bar for k 1 starts at 0 and the one for k 2 at the gap.
                    const double tk = i == 0 && sharedDepth <= k ? gap : 0;
                    front.push_back(boxOp(1.1 * em * static_cast<double>(k) + 0.15 * em, tk, 0.22 * em,
                                          item.height - tk, InkRole::quoteBar));
                }
                item.ops.insert(item.ops.begin(), front.begin(), front.end());
            }
        }

        // 9. Box sides.
        if (box) {
            // Drawn when the heights are final, so each item's sides meet those of the next.
            for (LayoutItem& item : items) {
                item.ops.push_back(lineOp(0, 0, 0, item.height, box->tone));
                item.ops.push_back(lineOp(width, 0, 0, item.height, box->tone));
            }
        }

        // 10. Placement, then 12. the box's footer.
        for (LayoutItem& item : items) place(std::move(item));
        // The footer follows the box's last block, so its sides continue the ones just placed.
        if (box && box->lastBlock == pos) place(boxFooter(measure, *box, width));
    }
    out.height = top;
}

}  // namespace qm::markdown
