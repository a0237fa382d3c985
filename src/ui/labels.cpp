/*
 * Places static text through the layout and turns occurrences of given link texts into buttons.
 * textLabel picks the form: a single line, wrapped lines, or linkParagraph when a text with links
 * is too wide. Both link forms end in drawLinkLine, which alternates plain runs and links along
 * one line and hands the clicked target back up. linkParagraph wraps first and then works out
 * which parts of which links fall on each line.
 */
#include "ui/labels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/tooltip.h"

namespace qm::ui {

using namespace platform;

namespace {

// Stands in for the spaces inside a link while wrapText runs, so the link holds no space to break
// at; turned back before drawing.
constexpr char kKeepTogether = '\x01';

std::string wholeNumber(double v) { return std::to_string(static_cast<std::int64_t>(std::trunc(v))); }

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  std::size_t p = 0;
  while ((p = s.find(from, p)) != std::string::npos) {
    s.replace(p, from.size(), to);
    // Searching resumes behind the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    p += to.size();
  }
  return s;
}

}  // namespace

std::string linkHoverText(std::string_view target) {
  if (target.find("://") != std::string_view::npos) return std::string(target);
  if (!target.empty() && target.front() == '#') return std::string(target.substr(1));
  return "Open the folder";
}

std::string drawLinkLine(UiContext& ctx, std::string_view line, double x, double baseline, double size, Color colour,
                         std::span<const InlineLink> links, std::string_view idPrefix) {
  const double s = ctx.pixelScale;
  GlyphAtlas& font = *ctx.regularFont;
  const double ascent = ascentPx(font, size), descent = descentPx(font, size);
  std::string result;
  std::size_t p = 0;
  while (true) {
    std::size_t best = std::string_view::npos;
    const InlineLink* link = nullptr;
    for (const InlineLink& l : links) {
      // An empty text would match at p without advancing it, and the outer loop would never end.
      if (l.text.empty()) continue;
      std::size_t at = line.find(l.text, p);
      // The nearest link wins; when several start at the same byte, the one listed first is taken.
      if (at != std::string_view::npos && (best == std::string_view::npos || at < best)) {
        best = at;
        link = &l;
      }
    }
    const std::string_view plain = line.substr(p, best == std::string_view::npos ? std::string_view::npos : best - p);
    if (!plain.empty()) {
      if (ctx.renderer) drawText(*ctx.renderer, font, plain, x, baseline, size, colour);
      x += measureText(font, plain, size);
    }
    if (!link) break;

    const double w = measureText(font, link->text, size);
    const Rect rect{x, baseline - ascent, w, ascent - descent};
    // The byte offset tells repeated links on one line apart; idPrefix does the same between
    // lines.
    const Id id = indexedId(ctx, "link" + std::string(idPrefix) + link->text, best);
    Interaction in = buttonBehavior(ctx, id, rect, mbLeft);
    if (ctx.renderer) {
      drawText(*ctx.renderer, font, link->text, x, baseline, size, ctx.theme.accent);
      if (in.hovered) fillRect(*ctx.renderer, Rect{x, baseline + 1.5 * s, w, std::max(1.0, s)}, ctx.theme.accent);
    }
    if (in.hovered) ctx.cursor = curHand;
    itemTooltip(ctx, linkHoverText(link->target));
    if (in.clicked) result = link->target;
    p = best + link->text.size();
    x += w;
  }
  return result;
}

namespace {

double paragraphLinesHeight(const UiContext& ctx, std::size_t lines, double size) {
  // One scaled pixel of margin lies above the first line and one below the last; linkParagraph
  // starts its baselines by the same rule.
  return double(lines) * lineHeightPx(*ctx.regularFont, size) + 2 * ctx.pixelScale;
}

}  // namespace

double paragraphHeight(UiContext& ctx, std::string_view text, double width, double size) {
  if (size <= 0) size = fontSize(ctx);
  return paragraphLinesHeight(ctx, wrapText(text, ctx, width, size).size(), size);
}

std::string linkParagraph(UiContext& ctx, std::string_view text, bool secondary, double size,
                          std::span<const InlineLink> links) {
  const double s = ctx.pixelScale;
  if (size <= 0) size = fontSize(ctx);
  GlyphAtlas& font = *ctx.regularFont;
  const double lineHeight = lineHeightPx(font, size);
  const double avail = availableWidth(ctx);

  std::string work(text);
  for (const InlineLink& l : links) {
    if (l.text.empty() || l.text.find(' ') == std::string::npos) continue;
    // A link wider than a whole line keeps its spaces, so it can still be broken.
    if (measureText(font, l.text, size) > avail) continue;
    std::string joined = l.text;
    std::replace(joined.begin(), joined.end(), ' ', kKeepTogether);
    work = replaceAll(work, l.text, joined);
  }
  const auto lines = wrapText(work, ctx, avail, size);
  const Rect item = nextItemRect(ctx, paragraphLinesHeight(ctx, lines.size(), size), 0);
  const Color colour = secondary ? ctx.theme.controlTextSecondary : ctx.theme.controlText;
  const double ascent = ascentPx(font, size);

  std::string result;
  std::size_t searchFrom = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    std::replace(line.begin(), line.end(), kKeepTogether, ' ');
    const double baseline = item.y + s + ascent + double(i) * lineHeight;
    if (links.empty()) {
      if (ctx.renderer) drawText(*ctx.renderer, font, line, item.x, baseline, size, colour);
      continue;
    }
    // The pieces of every link occurrence that overlap this line, so a link
    // broken across lines is clickable on both.
    std::vector<InlineLink> pieces;
    // Searching from the end of the previous line finds the right place when the same words occur
    // again further on.
    const std::size_t g = text.find(line, searchFrom);
    if (g == std::string_view::npos) {
      // A line that does not occur verbatim in the text has no known offset, so whole links are
      // matched against it instead.
      pieces.assign(links.begin(), links.end());
    } else {
      searchFrom = g + line.size();
      const std::size_t end = g + line.size();
      for (const InlineLink& l : links) {
        if (l.text.empty()) continue;
        for (std::size_t at = text.find(l.text); at != std::string_view::npos; at = text.find(l.text, at + 1)) {
          // The overlap of the link and the line, in bytes of text. In "see the user guide now"
          // the link "user guide" covers 8 to 18; the line "see the user" covers 0 to 12 and gets
          // the piece "user", the line "guide now" covers 13 to 22 and gets "guide". Both report
          // the same target.
          const std::size_t a = std::max(at, g), b = std::min(at + l.text.size(), end);
          if (a < b) pieces.push_back({std::string(text.substr(a, b - a)), l.target});
        }
      }
    }
    std::string prefix = std::string("w").append(wholeNumber(item.y)).append(".").append(std::to_string(i));
    std::string clicked = drawLinkLine(ctx, line, item.x, baseline, size, colour, pieces, prefix);
    if (!clicked.empty()) result = clicked;
  }
  // buttonBehavior made each link the last item in turn; the caller is to see the whole paragraph.
  ctx.lastItemRect = item;
  return result;
}

std::string textLabel(UiContext& ctx, std::string_view text, double width, double alignX, bool secondary, bool bold,
                      std::span<const InlineLink> links) {
  const double s = ctx.pixelScale;
  LayoutFrame& f = topLayout(ctx);
  if (text.empty()) {
    // Empty text still uses up its place: a blank row in column flow, a blank cell in a row. Where
    // the cell would have a line to itself it is skipped, so no empty line appears.
    if (!f.rowMode) {
      ctx.lastItemRect = nextItemRect(ctx, rowHeight(ctx), 0);
    } else if (f.stacked || (f.firstCellAlone && f.cell == 0)) {
      skipColumn(ctx);
    } else {
      ctx.lastItemRect = nextItemRect(ctx, rowHeight(ctx), width);
    }
    return {};
  }
  const Color colour = secondary ? ctx.theme.controlTextSecondary : ctx.theme.controlText;
  // A fixed width or a cell beside others keeps the text on one line, since a wrapped label would
  // outgrow the row.
  const bool considerWrap = width <= 0 && (!f.rowMode || f.stacked);
  if (considerWrap && labelWidth(ctx, text, 0, bold) > availableWidth(ctx) + 0.5) {
    if (!links.empty()) return linkParagraph(ctx, text, secondary, 0, links);
    // Bold text breaks at 92 % of the width: with 300 pixels available, at 276. If wrapping yields
    // fewer than two lines, the single-line form below takes over.
    const auto lines = wrapText(text, ctx, availableWidth(ctx) * (bold ? 0.92 : 1.0));
    if (lines.size() >= 2) {
      const double lineHeight = lineHeightPx(*ctx.regularFont, fontSize(ctx));
      // The 4 * s is split evenly above and below: three lines of 16 at scale 1 take 52, the first
      // starting 2 below the top.
      const Rect item = nextItemRect(ctx, std::max(rowHeight(ctx), double(lines.size()) * lineHeight + 4 * s), 0);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        drawLabel(ctx, lines[i], Rect{item.x, item.y + 2 * s + double(i) * lineHeight, item.w, lineHeight}, colour,
                  alignX, 0, bold);
      }
      ctx.lastItemRect = item;
      return {};
    }
  }
  const Rect item = nextItemRect(ctx, rowHeight(ctx), width);
  std::string result;
  if (!links.empty()) {
    GlyphAtlas& font = *ctx.regularFont;
    const double size = fontSize(ctx);
    const double ascent = ascentPx(font, size), descent = descentPx(font, size);
    // A line with links is not shortened, so the clip cuts it. It also limits the hover test,
    // which keeps the cut-off part of a link from reacting.
    if (ctx.renderer) pushClip(*ctx.renderer, item);
    // Centres the glyph box: with ascent 12, descent -4 and a height of 24, 4 pixels stay free
    // above and the baseline lies 16 below the top.
    result = drawLinkLine(ctx, text, item.x, item.y + ascent + 0.5 * (item.h - (ascent - descent)), size, colour,
                          links, std::string("l").append(wholeNumber(item.y)));
    if (ctx.renderer) popClip(*ctx.renderer);
  } else {
    const std::string shown = ellipsize(text, ctx, item.w);
    drawLabel(ctx, shown, item, colour, alignX, 0, bold);
    if (shown != text) setTooltip(ctx, text, item);
  }
  ctx.lastItemRect = item;
  return result;
}

}  // namespace qm::ui
