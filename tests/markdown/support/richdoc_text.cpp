/*
 * Renders styled text, blocks and links as single-line strings, and uses those strings to show the
 * first place where two documents differ. Block text and table cells go through one character
 * renderer that marks style changes inline. Equality is decided by == on the blocks and links; the
 * strings only display the outcome, so a field that is not printed can differ between two lines
 * that look alike.
 */
#include "markdown/support/richdoc_text.h"

#include <sstream>

#include "base/utf8.h"

namespace qm::markdown::testing {

namespace {

// A marker is written only where style or link changes, starting from style 0 and link 0. Plain
// "a" followed by "b" in style 1 with link 2 gives a{1@2}b, and a return to plain text shows as
// {0}.
std::string charsText(const StyledText& text) {
    std::string out;
    std::uint8_t style = 0;
    std::int64_t link = 0;
    for (const StyledChar& c : text) {
        if (c.style != style || c.link != link) {
            out += "{" + std::to_string(c.style) + (c.link ? "@" + std::to_string(c.link) : "") + "}";
            style = c.style;
            link = c.link;
        }
        if (c.rune == '\n') {
            // Escaped so that a block with line breaks still fills one line.
            out += "\\n";
        } else {
            base::appendUtf8(out, static_cast<char32_t>(c.rune));
        }
    }
    return out;
}

std::string blockText(const RichBlock& b) {
    std::ostringstream s;
    s << "kind " << int(b.kind) << " level " << b.level << " quote " << b.quoteDepth;
    if (b.quotesOpened != 0) s << " anew " << b.quotesOpened;
    s << " info '" << b.info << "' list [";
    for (const ListLevel& l : b.listContext) {
        s << " " << int(l.kind) << (l.checked ? "x" : "") << "#" << l.number << (l.continued ? "c" : "");
    }
    s << " ] text '" << charsText(b.text) << "'";
    if (b.kind == RichBlockKind::table) {
        s << " aligns";
        for (auto a : b.aligns) s << " " << int(a);
        for (const auto& row : b.rows) {
            s << " |";
            for (const auto& cell : row) s << " " << charsText(cell) << " |";
        }
    }
    return s.str();
}

std::string linkText(const RichLink& l) {
    return std::string(l.isImage ? "image" : "link") + " <" + l.target + "> \"" + l.title + "\" alt '" + l.alt + "'";
}

}  // namespace

std::string describeDoc(const RichDoc& doc) {
    std::string out;
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) out += std::to_string(i) + ": " + blockText(*doc.blocks[i]) + "\n";
    // Numbered from 1, since link 0 on a character prints as no link.
    for (std::size_t i = 0; i < doc.links.size(); ++i) out += "link " + std::to_string(i + 1) + ": " + linkText(doc.links[i]) + "\n";
    return out;
}

std::string docDifference(const RichDoc& a, const RichDoc& b) {
    // The shared leading blocks are compared before the counts, so an inserted block shows up as
    // the first mismatch in content; a count is reported only when one list is a prefix of the
    // other.
    for (std::size_t i = 0; i < std::min(a.blocks.size(), b.blocks.size()); ++i) {
        if (!(*a.blocks[i] == *b.blocks[i])) {
            return "block " + std::to_string(i) + ":\n  " + blockText(*a.blocks[i]) + "\n  " + blockText(*b.blocks[i]);
        }
    }
    if (a.blocks.size() != b.blocks.size()) {
        return "block count " + std::to_string(a.blocks.size()) + " vs " + std::to_string(b.blocks.size());
    }
    for (std::size_t i = 0; i < std::min(a.links.size(), b.links.size()); ++i) {
        if (!(a.links[i] == b.links[i])) {
            return "link " + std::to_string(i + 1) + ":\n  " + linkText(a.links[i]) + "\n  " + linkText(b.links[i]);
        }
    }
    if (a.links.size() != b.links.size()) {
        return "link count " + std::to_string(a.links.size()) + " vs " + std::to_string(b.links.size());
    }
    return {};
}

StyledText plainChars(std::string_view text, std::uint8_t style, std::int64_t link) {
    StyledText out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // decodeUtf8 moves pos past the code point it read, which is what ends the loop; each code
        // point becomes one styled character.
        out.push_back(StyledChar{static_cast<std::int32_t>(base::decodeUtf8(text, pos)), style, link});
    }
    return out;
}

}  // namespace qm::markdown::testing
