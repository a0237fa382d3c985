// The help's content view: the current page's document in a centred column,
// laid out once per page and column width, scrolled by wheel, keys and its
// own scroll bar, with search highlights and links.
#include <algorithm>
#include <cmath>

#include "app/operations.h"
#include "base/utf8.h"
#include "markdown/help_page.h"
#include "markdown/parser.h"
#include "platform/icons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/tooltip.h"

namespace qm::markdown {

namespace {

using app::scalePx;

// Must pick the same atlases as measureClosure hands to atlasTextMeasure, or the drawn glyphs
// would drift from the carets computed in the layout. Bold italic shares the bold atlas, and a
// face that is neither code nor bold falls back to the regular one.
platform::GlyphAtlas& atlasForFace(const app::FontSet& fonts, FaceKind face) {
    if (face == FaceKind::code) return *fonts.mono400;
    return face == FaceKind::bold || face == FaceKind::boldItalic ? *fonts.sans600 : *fonts.sans400;
}

// Highlight words as code points, made once per frame.
std::vector<std::u32string> wordsAsCodePoints(const std::vector<std::string>& words) {
    std::vector<std::u32string> out;
    for (const std::string& w : words) {
        // Empty words are left out because drawSearchHighlights advances by the word's length and
        // would not get past one.
        if (!w.empty()) out.push_back(base::utf8ToUtf32(w));
    }
    return out;
}

}  // namespace

// Builds the measuring callbacks the layout works with. Each closure holds its own copy of the
// atlas pointers, so none refers to the arguments after the return.
TextMeasure atlasTextMeasure(platform::GlyphAtlasPtr regular, platform::GlyphAtlasPtr bold,
                             platform::GlyphAtlasPtr code, double baseSize) {
    auto atlasFor = [regular, bold, code](FaceKind face) -> platform::GlyphAtlas& {
        if (face == FaceKind::code) return *code;
        return face == FaceKind::bold || face == FaceKind::boldItalic ? *bold : *regular;
    };
    TextMeasure m;
    m.measureWidth = [atlasFor](std::string_view text, FaceKind face, double size) {
        return platform::measureText(atlasFor(face), text, size);
    };
    // measureText's own steps, one code point at a time; the bitmap size a
    // size draws at is looked up once for a run of calls at one size.
    struct SizeKey {
        // No real size is negative, so the first call fills in the key.
        double size = -1;
        std::int64_t key = 0;
    };
    // Keeps a running width in the cursor, so a line can be extended by one code point without
    // measuring it again from the start. The closure is mutable because it remembers the last size
    // and its key; a call with another size replaces both.
    m.measureNext = [atlasFor, last = SizeKey{}](MeasureCursor& cursor, char32_t cp, FaceKind face,
                                                 double size) mutable {
        platform::GlyphAtlas& atlas = atlasFor(face);
        if (size != last.size) last = {size, platform::glyphSizeKey(size)};
        const std::int64_t glyph = platform::atlasGlyphIndex(atlas, cp);
        // Kerning belongs between two glyphs and is added before the new glyph's advance. A
        // previous of 0 means there is no glyph to kern against, as at the start of a run.
        if (cursor.previous != 0) cursor.width += platform::kerningPx(atlas, cursor.previous, glyph, size);
        cursor.width += platform::getGlyph(atlas, glyph, last.key).advance;
        cursor.previous = glyph;
        return cursor.width;
    };
    m.measureAscent = [atlasFor](FaceKind face, double size) { return platform::ascentPx(atlasFor(face), size); };
    // The sign is flipped because the layout adds ascent and descent to get a text height, as
    // boxHeader does.
    m.measureDescent = [atlasFor](FaceKind face, double size) { return -platform::descentPx(atlasFor(face), size); };
    m.imageSize = [](std::string_view) { return std::pair<double, double>(0, 0); };
    m.baseSize = baseSize;
    m.scale = 1;
    return m;
}

// The base size is a whole number a little above the interface font: 14 gives 15.12, rounded to
// 15. Headings, code and em distances are multiples of it.
TextMeasure measureClosure(app::AppContext& c) {
    const double base = std::round(ui::fontSize(*c.ui) * 1.08);
    return atlasTextMeasure(c.fonts.sans400, c.fonts.sans600, c.fonts.mono400, base);
}

// Ops store a role instead of a colour, so a kept layout follows a theme change without being laid
// out again. The backgrounds of code, quotes and callouts are translucent and let what lies
// beneath show through.
Color inkColour(const app::AppContext& c, InkRole role) {
    const platform::Theme& th = c.ui->theme;
    switch (role) {
        case InkRole::text:
        case InkRole::code: return th.text;
        case InkRole::secondaryText:
        case InkRole::htmlText:
        case InkRole::listMarker: return th.textSecondary;
        case InkRole::link: return th.link;
        case InkRole::codeBackground: return platform::withAlpha(th.text, 0.06);
        case InkRole::quoteBar: return th.accent;
        case InkRole::rule:
        case InkRole::tableBorder: return th.border;
        case InkRole::tableHeader: return th.track;
        case InkRole::danger: return th.danger;
        case InkRole::quoteBackground: return platform::withAlpha(th.selection, 0.5);
        case InkRole::tipBar: return th.success;
        case InkRole::warningBar:
        case InkRole::warningLabel: return th.warning;
        case InkRole::warningBackground: return platform::withAlpha(th.warning, 0.1);
        case InkRole::dangerBackground: return platform::withAlpha(th.danger, 0.1);
    }
    return th.text;
}

// Draws one op whose coordinates are relative to its item; x0 and y0 place that item on the
// screen. For text, y is the baseline and not the top edge.
void drawOp(app::AppContext& c, const DrawOp& op, double x0, double y0) {
    platform::Renderer& r = *c.renderer;
    const platform::Theme& th = c.ui->theme;
    // At least one pixel, so lines do not vanish at small scales.
    const double hair = std::max(1.0, scalePx(c, 1));
    const double x = x0 + op.x, y = y0 + op.y;
    const Color colour = inkColour(c, op.role);
    switch (op.kind) {
        case DrawOpKind::text:
            platform::drawText(r, atlasForFace(c.fonts, op.face), op.text, x, y, op.size, colour);
            // Measured up from the baseline: at size 20 the stroke lies 6 pixels above it. The
            // underline goes below it instead.
            if (op.strike) platform::fillRect(r, Rect{x, y - 0.3 * op.size, op.w, hair}, colour);
            if (op.underline) platform::fillRect(r, Rect{x, y + scalePx(c, 2), op.w, hair}, colour);
            break;
        case DrawOpKind::box: {
            // The height decides the corner radius. A code block has one box for each of its
            // lines, so what is compared with 40 is a line's height, not the block's.
            const bool small = op.role == InkRole::codeBackground && op.h < scalePx(c, 40);
            platform::fillRoundRect(r, Rect{x, y, op.w, op.h}, scalePx(c, small ? 3 : 6), colour);
            break;
        }
        case DrawOpKind::line:
            // A zero height marks a horizontal line, with w as its length; otherwise the line is
            // vertical and h is its length. Only the coordinate across the line is rounded, which
            // keeps the hairline on whole pixels.
            if (op.h == 0) platform::fillRect(r, Rect{x, std::round(y), op.w, hair}, colour);
            else platform::fillRect(r, Rect{std::round(x), y, hair, op.h}, colour);
            break;
        case DrawOpKind::image:
            platform::strokeRoundRect(r, Rect{x, y, op.w, op.h}, scalePx(c, 3), 1, th.border);
            break;
        case DrawOpKind::checkBox:
            // Both states take their colours from the theme directly and ignore the op's role.
            if (op.checked) {
                platform::fillRoundRect(r, Rect{x, y, op.w, op.h}, scalePx(c, 3), th.accent);
                platform::drawNamedIcon(r, "check", Rect{x, y, op.w, op.h}, platform::rgba(1, 1, 1, 1));
            } else {
                platform::fillRoundRect(r, Rect{x, y, op.w, op.h}, scalePx(c, 3), th.surface);
                platform::strokeRoundRect(r, Rect{x, y, op.w, op.h}, scalePx(c, 3), 1, th.borderStrong);
            }
            break;
        case DrawOpKind::bullet: {
            // The op's width is the bullet's full diameter. Style 1 is a ring, 2 a square with a
            // tenth of the width left free on each side, and other values a disc; addListMarkers
            // sets the style from the nesting depth.
            const double w = op.w;
            const double cx = x + w / 2, cy = y + w / 2;
            if (op.bulletStyle == 1) platform::strokeCircle(r, cx, cy, 0.45 * w, hair, colour);
            else if (op.bulletStyle == 2) platform::fillRect(r, Rect{x + 0.1 * w, y + 0.1 * w, 0.8 * w, 0.8 * w}, colour);
            else platform::fillCircle(r, cx, cy, w / 2, colour);
            break;
        }
    }
}

// Takes a point relative to the column's top left corner, the origin of the items' y, and returns
// a link number counted from 1, or 0 when no link is there.
std::int64_t hitTestLink(const RichDoc& doc, const DocLayout& layout, double x, double y) {
    for (const LayoutItem& item : layout.items) {
        if (y < item.y || y > item.y + item.height) continue;
        for (const TextLine& line : item.lines) {
            // Carets are the edges of characters, one more than there are characters. A line with
            // fewer than two has nothing to hit, and the test also keeps front and back off an
            // empty list.
            if (line.carets.size() < 2 || x < line.carets.front() || x > line.carets.back()) continue;
            if (y < item.y + line.top || y > item.y + line.bottom) continue;
            const std::size_t characters = line.carets.size() - 1;
            // Finds the character whose edges enclose x. With carets 0, 10, 20, 30 and x 15, k
            // moves from 0 to 1 and stops, since edge 20 is not left of x. The bound holds k at
            // the last character, and an x exactly on an edge belongs to the character before it.
            std::size_t k = 0;
            while (k + 1 < characters && line.carets[k + 1] < x) ++k;
            const StyledText& chars = textAt(doc, line.origin);
            const std::int64_t index = line.origin.firstChar + static_cast<std::int64_t>(k);
            // Carets may reach past the end of the text the line comes from, so the index is
            // checked before it is used.
            if (index < 0 || index >= static_cast<std::int64_t>(chars.size())) continue;
            const std::int64_t link = chars[static_cast<std::size_t>(index)].link;
            if (link >= 1 && link <= static_cast<std::int64_t>(doc.links.size())) return link;
        }
    }
    return 0;
}

// Marks matches line by line, so a word broken across two lines gets no mark. The words must
// already be lower-case, as the line's text is lowered before the comparison.
void drawSearchHighlights(app::AppContext& c, const RichDoc& doc, const std::vector<TextLine>& lines, double x0,
                          double y0, const std::vector<std::u32string>& words) {
    if (words.empty()) return;
    const Color mark = platform::rgba(1, 0.82, 0.2, 0.45);
    std::u32string lowered;
    for (const TextLine& line : lines) {
        if (line.carets.size() < 2) continue;
        const StyledText& chars = textAt(doc, line.origin);
        const std::int64_t first = line.origin.firstChar;
        const std::int64_t available = static_cast<std::int64_t>(chars.size()) - first;
        // Limits the count both to the characters that have carets and to those the text still
        // holds: 12 carets with 8 characters left give 8.
        const std::int64_t n =
            std::min<std::int64_t>(static_cast<std::int64_t>(line.carets.size()) - 1, std::max<std::int64_t>(0, available));
        lowered.clear();
        for (std::int64_t k = 0; k < n; ++k) {
            // Lowering one code point to one code point keeps positions in lowered equal to caret
            // indices.
            lowered.push_back(simpleLowercase(static_cast<char32_t>(chars[static_cast<std::size_t>(first + k)].rune)));
        }
        for (const std::u32string& word : words) {
            for (std::size_t p = lowered.find(word); p != std::u32string::npos; p = lowered.find(word, p + word.size())) {
                const std::size_t end = std::min(p + word.size(), static_cast<std::size_t>(n));
                // The mark reaches one pixel beyond the first and last edge of the match.
                const double left = line.carets[p] - 1, rightEdge = line.carets[end] + 1;
                platform::fillRoundRect(*c.renderer,
                                        Rect{x0 + left, y0 + line.top, rightEdge - left, line.bottom - line.top}, 2,
                                        mark);
            }
        }
    }
}

// Works in a fixed order within a frame: the layout must be current before its height and item
// positions are used, and the jump, wheel and keys must change the scroll before y0 is derived
// from it. Hit testing and drawing then share the same origin.
void drawHelpContent(app::AppContext& c, const Rect& rect) {
    ui::UiContext& u = *c.ui;
    const platform::Theme& th = u.theme;
    platform::Renderer& r = *c.renderer;
    const HelpLibraryRef lib = getHelpLibrary(c);
    HelpView& v = helpView(c);
    // Without sections there is no page to index below.
    if (lib->sections.empty()) return;

    // 1-2. The page and its layout, redone only for another page or width.
    const std::int64_t pageIndex = helpSectionPage(*lib, v.currentSection);
    const HelpPage& page = lib->pages[static_cast<std::size_t>(pageIndex)];
    const double m = scalePx(c, c.phoneLayout ? 16 : 32);
    // The room between the margins, held between 200 and 760 scaled pixels. At scale 1 with
    // margins of 32, a view 1000 wide gives 760 and one 500 wide gives 436.
    const double column = std::max(scalePx(c, 200), std::min(scalePx(c, 760), rect.w - 2 * m));
    if (v.layout.items.empty() || v.layoutPage != pageIndex || v.layoutWidth != column) {
        DocLayout fresh;
        layoutDoc(*page.doc, measureClosure(c), column, page.boxes, fresh);
        v.layout = std::move(fresh);
        v.layoutPage = pageIndex;
        v.layoutWidth = column;
    }
    const DocLayout& layout = v.layout;

    // 3-4. Extent and a pending jump.
    const double contentHeight = 2 * m + layout.height;
    const double largest = std::max(0.0, contentHeight - rect.h);
    // A jump is asked for by setting pendingSection, and -1 means none. It waits until here
    // because the target's position comes from the finished layout.
    if (v.pendingSection >= 0) {
        if (v.pendingSection == page.firstSection) {
            // The page's first section shows the page from its very top, margin included.
            v.scroll = 0;
        } else {
            double y = 0;
            const std::int64_t block = lib->sections[static_cast<std::size_t>(v.pendingSection)].block;
            for (const LayoutItem& item : layout.items) {
                // The first item of the block wins. For a section that opens a box this is the
                // box's header, which layoutDoc places ahead of the block and tags with the same
                // index.
                if (item.block == block) {
                    y = item.y;
                    break;
                }
            }
            // Leaves 12 scaled pixels above the item: with y 500 and m 32 the scroll is 520, and
            // the item is drawn at 32 - 520 + 500 = 12 below the view's top.
            v.scroll = y + m - scalePx(c, 12);
        }
        v.pendingSection = -1;
    }

    // 5-6. Wheel and keys.
    const ui::Id id = ui::widgetId(u, "helppage");
    if (largest > 0) {
        v.scroll -= ui::wheelScroll(u, id, Rect{rect.x, rect.y, rect.w - scalePx(c, 8), rect.h}, scalePx(c, 48), 0);
    }
    const bool over = ui::isHovered(u, rect);
    // Keys scroll only while the pointer is over the view and no widget has the focus, so a
    // focused text field keeps its arrow keys, Home and End.
    if (over && u.focus == 0) {
        // Home and End are huge finite steps that the clamp below turns into 0 and the largest
        // scroll.
        const struct {
            platform::Key key;
            double delta;  // NaN: to an end
        } keys[] = {{platform::keyPageDown, 0.9 * rect.h}, {platform::keyPageUp, -0.9 * rect.h},
                    {platform::keyDown, scalePx(c, 40)},    {platform::keyUp, -scalePx(c, 40)},
                    {platform::keyHome, -1e300},            {platform::keyEnd, 1e300}};
        for (const auto& k : keys) {
            if (!ui::keyPressed(u, k.key, 0, false)) continue;
            // Each queued press counts, so two presses of Page Down within one frame move two
            // steps. They are counted before the key is consumed.
            for (const ui::KeyPress& press : u.keyQueue) {
                if (press.key == k.key) v.scroll += k.delta;
            }
            ui::consumeKey(u, k.key);
        }
    }
    // One clamp covers the jump, the wheel and the keys, and also a page that has become shorter
    // since the last frame.
    v.scroll = std::clamp(v.scroll, 0.0, largest);
    v.largestScroll = largest;

    // 7-8. Background and the column.
    platform::fillRoundRect(r, rect, scalePx(c, 14), th.surface);
    platform::strokeRoundRect(r, rect, scalePx(c, 14), scalePx(c, 1), th.border);
    // Centres the column but keeps the left margin: a column of 760 in a view of 1000 starts at
    // 120.
    const double x0 = rect.x + std::max(m, (rect.w - column) / 2);
    const double y0 = rect.y + m - v.scroll;

    // 9. Links.
    std::string hoveredTarget;
    if (over) {
        const std::int64_t link = hitTestLink(*page.doc, layout, u.mouseX - x0, u.mouseY - y0);
        const RichLink* entry = linkEntry(*page.doc, link);
        if (entry && !entry->isImage) {
            u.cursor = platform::curHand;
            hoveredTarget = entry->target;
            // A press on a link claims the active id, unless another widget holds it.
            if (u.buttonPressed[platform::mbLeft] && u.active == 0) ui::setActive(u, id);
        }
    }
    // The claim ends whenever the button is up, even if the pointer has left the link, so that
    // other widgets can become active again.
    if (u.active == id && !u.buttonDown[platform::mbLeft]) {
        ui::setActive(u, 0);
        // Following a link changes the page: nothing below draws the old one.
        if (u.buttonReleased[platform::mbLeft] && !hoveredTarget.empty()) followHelpLink(c, hoveredTarget);
    }

    // 10-11. Highlights and operations of the items in view.
    const std::vector<std::u32string> words = wordsAsCodePoints(v.highlightWords);
    const double px = 1;
    // Clips one pixel inside the view so that scrolled content does not paint over the border.
    platform::pushClip(r, Rect{rect.x + px, rect.y + px, rect.w - 2 * px, rect.h - 2 * px});
    for (const LayoutItem& item : layout.items) {
        const double top = y0 + item.y;
        if (top + item.height < rect.y || top > rect.y + rect.h) continue;
        // Marks go beneath the item's ops, so the letters stay on top of them.
        drawSearchHighlights(c, *page.doc, item.lines, x0, top, words);
        for (const DrawOp& op : item.ops) drawOp(c, op, x0, top);
    }
    platform::popClip(r);

    // 12. The address of an outside link.
    if (!hoveredTarget.empty() && !hoveredTarget.starts_with('#')) ui::setTooltip(u, hoveredTarget, rect);

    // 13. Scroll bar.
    if (largest > 0) {
        const Rect track{rect.x + rect.w - scalePx(c, 2) - scalePx(c, 8), rect.y + scalePx(c, 4), scalePx(c, 8),
                         rect.h - scalePx(c, 8)};
        // The thumb takes the share of the track that the view takes of the content, but at least
        // 24 scaled pixels. A view of 400 on content of 1600 with a track of 392 gives 98.
        const double thumbHeight = std::max(scalePx(c, 24), track.h * rect.h / contentHeight);
        const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "helpscroll"), track);
        if (in.held) {
            // Puts the thumb's centre under the pointer and maps its travel to the scroll range.
            // With that thumb of 98 the travel is 294, so a pointer 196 below the track's top
            // gives (196 - 49) / 294 = half the range. The maximum with 1 avoids dividing by zero
            // when the thumb fills the track. The content was drawn above, so it follows in the
            // next frame.
            v.scroll = std::clamp((u.mouseY - track.y - thumbHeight / 2) / std::max(1.0, track.h - thumbHeight) * largest,
                                  0.0, largest);
        }
        const double thumbY = track.y + (track.h - thumbHeight) * v.scroll / largest;
        platform::fillRoundRect(r, Rect{track.x + scalePx(c, 2), thumbY, scalePx(c, 4), thumbHeight}, scalePx(c, 3),
                                in.held || in.hovered ? th.scrollbarThumbActive : th.scrollbarThumb);
    }
}

}  // namespace qm::markdown
