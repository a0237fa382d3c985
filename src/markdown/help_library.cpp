// The help library: reading a help folder, the build from documents to pages,
// sections, anchors, boxes and search entries, and the build's own steps.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "markdown/help.h"
#include "platform/desktop.h"
#include "markdown/parser.h"
#include "markdown/parser_tables.h"

namespace qm::markdown {

namespace {

// U+200B (zero width space) and U+FEFF (byte order mark) are not in the set, so trimming stops at
// them.
bool isHelpSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Byte length of the white space at the start of text.
std::size_t leadingSpace(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        // The decoder moves next, not pos, so pos still stands before the first character that is
        // not white space when the loop ends.
        if (!isHelpSpace(base::decodeUtf8(text, next))) break;
        pos = next;
    }
    return pos;
}

// Goes back one code point at a time. A character is cut only if it decodes up to exactly the end
// of the text, so a broken byte sequence at the end stops the trimming and is kept.
std::string_view trimEnd(std::string_view text) {
    while (!text.empty()) {
        const std::size_t start = base::utf8Prev(text, text.size());
        std::size_t pos = start;
        if (!isHelpSpace(base::decodeUtf8(text, pos)) || pos != text.size()) break;
        text = text.substr(0, start);
    }
    return text;
}

// "\n", "\r\n" and a lone "\r" each end a line, and the text after the last break is a line too:
// "a\r\nb\n" gives "a", "b" and "", an empty text one empty line. The callers can thus join the
// lines with "\n" and keep their count. The views point into text.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// A run of spaces separates once, so no piece is empty. The pieces are views into text.
std::vector<std::string_view> splitAsciiSpace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && base::isAsciiSpace(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !base::isAsciiSpace(text[i])) ++i;
        if (i > start) pieces.push_back(text.substr(start, i - start));
    }
    return pieces;
}

// Only text is lowered, so tail must be given in lower case.
bool endsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && base::toLowerAscii(text.substr(text.size() - tail.size())) == tail;
}

// A listing that came back empty may hide a folder that cannot be listed.
void checkListable(const std::string& path) {
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::u8path(path), error);
    // The error_code form of the iterator reports instead of throwing; the failure is raised as
    // the IoError that loadHelpLibrary catches.
    if (error) throw base::IoError("cannot list " + path + ": " + error.message());
}

std::vector<base::FolderEntry> listOrRaise(const std::string& path) {
    std::vector<base::FolderEntry> entries = base::listFolder(path);
    // The second look is needed for an empty listing only; a folder that is really empty passes it
    // and gives no entries.
    if (entries.empty()) checkListable(path);
    return entries;
}

}  // namespace

// ===== Text helpers =====

std::string lowerText(std::string_view text) {
    // Lower case can take fewer or more bytes than the original (the three-byte Kelvin sign U+212A
    // becomes "k"), so a byte offset in the result need not fit the source text.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // The replacement character can mean broken input or a real U+FFFD in the text; comparing
        // the source bytes with its own encoding below tells the two apart.
        const char32_t cp = base::decodeUtf8(text, pos);
        if (cp < 0x80) {
            out.push_back(base::toLowerAscii(text[start]));
        } else if (cp == base::kReplacementChar && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
            out.append(text.substr(start, pos - start));  // bytes that decode to nothing stay as they are
        } else {
            base::appendUtf8(out, simpleLowercase(cp));
        }
    }
    return out;
}

// The result is a view into the argument. A caller that passes a temporary must copy the result
// within the same expression, as the build below does with std::string.
std::string_view trimHelpSpace(std::string_view text) { return trimEnd(text.substr(leadingSpace(text))); }

bool isAlphabetic(char32_t cp) {
    // Binary search for the first range whose last code point is not below cp; this relies on the
    // table being sorted without overlaps. With ranges 65-90 and 97-122, 95 lands on the second,
    // which starts above it, so the answer is false. Past the last range lo equals the count and
    // no entry is read.
    std::size_t lo = 0, hi = kAlphaRangeCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kAlphaRanges[mid].last < cp) lo = mid + 1;
        else hi = mid;
    }
    return lo < kAlphaRangeCount && kAlphaRanges[lo].first <= cp;
}

std::string richPlainText(const StyledText& chars) {
    std::string out;
    for (const StyledChar& c : chars) {
        // The placeholder that stands for an image in the text is left out, so a paragraph holding
        // just an image gives an empty string.
        if (static_cast<char32_t>(c.rune) != kImageChar) base::appendUtf8(out, static_cast<char32_t>(c.rune));
    }
    return out;
}

// ===== Build steps =====

bool isFenceLine(std::string_view line) {
    // Opening and closing fences look the same here; stripHeadingAnchors tells them apart by
    // flipping a flag at each one.
    const std::string_view s = trimHelpSpace(line);
    return s.starts_with("```") || s.starts_with("~~~");
}

std::pair<std::string, std::vector<std::string>> parseHeadingAnchors(std::string_view line) {
    // The result starts as the untouched line with no ids, so each early return leaves a heading
    // without a valid anchor group as it was, trailing spaces included.
    std::pair<std::string, std::vector<std::string>> result{std::string(line), {}};
    const std::string_view s = trimEnd(line);
    if (!s.ends_with('}')) return result;
    const std::size_t open = s.rfind('{');
    if (open == std::string_view::npos) return result;
    // Cuts off both braces; "{}" gives a length of 0 and is refused by the "#" test below.
    const std::string_view inner = trimHelpSpace(s.substr(open + 1, s.size() - 1 - (open + 1)));
    if (!inner.starts_with('#')) return result;
    std::vector<std::string> ids;
    for (std::string_view piece : splitAsciiSpace(inner)) {
        // A lone "#" and words without one are dropped: "## Title {#a #b x}" gives "## Title" with
        // the ids "a" and "b", while "{#}" yields no id and stays in the title.
        if (piece.size() > 1 && piece.front() == '#') ids.emplace_back(piece.substr(1));
    }
    if (ids.empty()) return result;
    result.first = std::string(trimEnd(s.substr(0, open)));
    result.second = std::move(ids);
    return result;
}

// Takes the anchor groups out before parsing, so they do not show in the titles. The lists are
// matched to the parsed headings by order alone in buildHelpLibrary, so a change to what counts as
// a heading here must fit what it counts there.
StrippedAnchors stripHeadingAnchors(std::string_view text) {
    StrippedAnchors out;
    bool inFence = false;
    bool first = true;
    for (std::string_view line : splitLines(text)) {
        if (!first) out.text.push_back('\n');
        first = false;
        // Lines inside a code fence, such as shell comments starting with "#", are no headings.
        // The flag must change before the heading test.
        if (isFenceLine(line)) inFence = !inFence;
        bool heading = false;
        if (!inFence) {
            const std::size_t indent = leadingSpace(line);
            const std::string_view rest = line.substr(indent);
            std::size_t hashes = 0;
            while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
            // Markdown's rule for headings: at most three spaces of indent (four make a code
            // block), one to six "#", then a space, a tab or the end of the line. "#tag" is plain
            // text.
            heading = indent <= 3 && hashes >= 1 && hashes <= 6 &&
                      (hashes == rest.size() || rest[hashes] == ' ' || rest[hashes] == '\t');
        }
        if (!heading) {
            out.text.append(line);
            continue;
        }
        auto [title, ids] = parseHeadingAnchors(line);
        out.text.append(title);
        // Pushed even when empty, so a heading without anchors keeps its place in the order.
        out.anchors.push_back(std::move(ids));
    }
    return out;
}

// Any other kind, an empty one included, gets the quiet tone.
InkRole boxTone(std::string_view kind) {
    const std::string k = base::toLowerAscii(kind);
    return k == "danger" || k == "warning" || k == "experimental" ? InkRole::danger : InkRole::secondaryText;
}

// Works in two passes: the ":::" lines become HTML comments, which come out of the parser as HTML
// blocks of their own, and then those blocks are taken out again while the boxes note which blocks
// lay between them. With blocks P, open, A, B, end, Q the document keeps P, A, B, Q and the box
// spans 1 to 2.
std::pair<RichDocRef, std::vector<HelpBox>> expandHelpBoxes(std::string_view text) {
    static constexpr std::string_view kOpen = "<!--qmere-box ";
    static constexpr std::string_view kEnd = "<!--qmere-box-end-->";
    std::string marked;
    marked.reserve(text.size() + 64);
    bool first = true;
    for (std::string_view line : splitLines(text)) {
        if (!first) marked.push_back('\n');
        first = false;
        const std::string_view s = trimHelpSpace(line);
        if (s == ":::") {
            // The extra line breaks put a blank line on both sides of the marker, so it does not
            // run into the paragraph above or below.
            marked.append("\n").append(kEnd).append("\n");
        } else if (s.starts_with(":::")) {
            marked.append("\n").append(kOpen).append(trimHelpSpace(s.substr(3))).append("-->\n");
        } else {
            marked.append(line);
        }
    }
    RichDocRef doc = toRichDoc(marked);
    std::vector<RichBlockRef> output;
    output.reserve(doc->blocks.size());
    std::vector<HelpBox> boxes;
    // Indexes of the boxes still open, innermost last. Indexes stay right when boxes grows, where
    // pointers would not.
    std::vector<std::size_t> open;
    for (RichBlockRef& block : doc->blocks) {
        std::string t;
        if (block->kind == RichBlockKind::htmlBlock) t = std::string(trimHelpSpace(richPlainText(block->text)));
        // The space that ends kOpen keeps the end marker, which goes on with "-end", from matching
        // here.
        if (t.starts_with(kOpen)) {
            std::string_view inner = std::string_view(t).substr(kOpen.size());
            // Drops the closing "-->": "warning Take care-->" becomes "warning Take care", which
            // gives the kind "warning", in the danger tone, and the title "Take care".
            inner = trimHelpSpace(inner.substr(0, inner.size() >= 3 ? inner.size() - 3 : 0));
            const std::size_t space = inner.find(' ');
            HelpBox box;
            // Counted in the output list, since the markers do not stay in the document. A last
            // block one below the first means the box is empty so far.
            box.firstBlock = static_cast<std::int64_t>(output.size());
            box.lastBlock = box.firstBlock - 1;
            box.title = space == std::string_view::npos ? std::string() : std::string(trimHelpSpace(inner.substr(space + 1)));
            box.tone = boxTone(inner.substr(0, space));
            open.push_back(boxes.size());
            boxes.push_back(std::move(box));
        } else if (t == kEnd) {
            // An end marker closes the innermost open box; one with no box open is dropped.
            if (!open.empty()) {
                boxes[open.back()].lastBlock = static_cast<std::int64_t>(output.size()) - 1;
                open.pop_back();
            }
        } else {
            // Moving leaves an empty reference in the old list, which is replaced as a whole after
            // the loop.
            output.push_back(std::move(block));
        }
    }
    // Boxes that were not closed reach to the end of the document.
    for (std::size_t index : open) boxes[index].lastBlock = static_cast<std::int64_t>(output.size()) - 1;
    doc->blocks = std::move(output);
    // Boxes around nothing go away. This shifts the indexes held in open, so it has to come after
    // their last use.
    std::erase_if(boxes, [](const HelpBox& b) { return b.lastBlock < b.firstBlock; });
    return {std::move(doc), std::move(boxes)};
}

// Web addresses, anchors within the page, mail links and targets already resolved pass unchanged.
// One leading "./" is removed: "./img/a.png" gives "help:img/a.png", or "help:docs/img/a.png" with
// the folder "docs". A "../" is kept as written.
std::string resolveHelpLink(std::string_view target, std::string_view folder) {
    if (target.empty() || target.find("://") != std::string_view::npos || target.starts_with('#') ||
        target.starts_with("mailto:") || target.starts_with("help:")) {
        return std::string(target);
    }
    if (target.starts_with("./")) target.remove_prefix(2);
    std::string out = "help:";
    if (!folder.empty()) out.append(folder).append("/");
    out.append(target);
    return out;
}

// Makes the id of a heading that names none, from the title up to the first " (" or ":". "Sign in
// & out (new)" gives "sign-in-out"; a title without letters or digits gives "".
std::string headingSlug(std::string_view title) {
    std::string text(title);
    // A line break inside the title becomes a space first, so that a bracket right after it is
    // also found by the cut below.
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (const std::size_t cut = text.find(" ("); cut != std::string::npos) text.resize(cut);
    if (const std::size_t cut = text.find(':'); cut != std::string::npos) text.resize(cut);
    const std::string lowered = lowerText(trimHelpSpace(text));
    std::string out;
    bool pending = false;
    std::size_t pos = 0;
    while (pos < lowered.size()) {
        const char32_t cp = base::decodeUtf8(lowered, pos);
        if (isAlphabetic(cp) || (cp >= '0' && cp <= '9')) {
            // The hyphen is written just before the next kept character, so a run of other
            // characters gives a single one and none stands at either end.
            if (pending && !out.empty()) out.push_back('-');
            pending = false;
            base::appendUtf8(out, cp);
        } else {
            pending = true;
        }
    }
    return out;
}

std::string blockSearchText(const RichBlock& block) {
    if (block.kind == RichBlockKind::rule) return {};
    if (block.kind != RichBlockKind::table) return richPlainText(block.text);
    std::string out;
    for (const auto& row : block.rows) {
        // The space after each cell keeps words of neighbouring cells apart in the search.
        for (const StyledText& cell : row) out.append(richPlainText(cell)).push_back(' ');
    }
    return out;
}

// ===== Building =====

HelpLibrary buildHelpLibrary(const std::vector<HelpDocument>& documents, const std::vector<HelpAsset>& assets) {
    HelpLibrary library;
    // Of two assets with the same path the later one stays.
    for (const auto& [path, contents] : assets) library.assets[path] = contents;
    for (const HelpDocument& document : documents) {
        StrippedAnchors stripped = stripHeadingAnchors(document.text);
        auto [doc, boxes] = expandHelpBoxes(stripped.text);
        // Done before the sections are made, so their image and summary already hold the resolved
        // addresses.
        for (RichLink& link : doc->links) link.target = resolveHelpLink(link.target, "");
        HelpPage page;
        page.name = document.name;
        page.doc = doc;
        page.boxes = std::move(boxes);
        page.firstSection = static_cast<std::int64_t>(library.sections.size());
        page.lastSection = page.firstSection - 1;
        const std::int64_t pageIndex = static_cast<std::int64_t>(library.pages.size());
        // Blocks before the first counted heading belong to no section and are left out of the
        // search. k counts those headings to pick the matching list of stripped anchors.
        std::int64_t current = -1;
        std::size_t k = 0;
        for (std::size_t i = 0; i < doc->blocks.size(); ++i) {
            const RichBlock& block = *doc->blocks[i];
            // Headings inside quotes or lists open no section. A line like "> # x" also got no
            // list from stripHeadingAnchors, so counting it would shift k for the headings after
            // it.
            if (block.kind == RichBlockKind::heading && block.quoteDepth == 0 && block.listContext.empty()) {
                HelpSection section;
                section.title = std::string(trimHelpSpace(richPlainText(block.text)));
                if (k < stripped.anchors.size() && !stripped.anchors[k].empty()) {
                    section.anchors = stripped.anchors[k];
                    section.explicitAnchors = true;
                } else {
                    section.anchors = {headingSlug(section.title)};
                }
                section.level = block.level;
                section.page = pageIndex;
                section.block = static_cast<std::int64_t>(i);
                if (page.title.empty() && block.level == 1) page.title = section.title;
                current = static_cast<std::int64_t>(library.sections.size());
                page.lastSection = current;
                library.sections.push_back(std::move(section));
                ++k;
            }
            if (current < 0) continue;
            // Looked up anew for each block, since adding a section may move the whole vector. The
            // heading's own block runs through here too, so its title is part of the section's
            // search text.
            HelpSection& section = library.sections[static_cast<std::size_t>(current)];
            const std::string t = blockSearchText(block);
            if (!t.empty()) {
                // The line break keeps the last word of one block from joining the first of the
                // next.
                if (!section.searchText.empty()) section.searchText.push_back('\n');
                section.searchText.append(t);
            }
            if (section.image.empty()) {
                for (const StyledChar& c : block.text) {
                    // An image is a placeholder character whose link entry is marked as an image;
                    // the first one in the section is kept.
                    if (static_cast<char32_t>(c.rune) != kImageChar || c.link <= 0) continue;
                    const RichLink* link = linkEntry(*doc, c.link);
                    if (link && link->isImage) {
                        section.image = link->target;
                        break;
                    }
                }
            }
            if (section.summary.empty() && block.kind == RichBlockKind::paragraph && block.quoteDepth == 0 &&
                block.listContext.empty() && !trimHelpSpace(richPlainText(block.text)).empty()) {
                RichDoc one;
                // A document of one copied block is written back as Markdown. It takes the whole
                // link list, because the characters refer to their links by number.
                one.blocks.push_back(std::make_shared<RichBlock>(block));
                one.links = doc->links;
                section.summary = std::string(trimHelpSpace(toMarkdown(one)));
            }
        }
        // Without a level 1 heading the page is called after its file, up to the last dot:
        // "notes.v2.md" gives "notes.v2".
        if (page.title.empty()) {
            const std::size_t dot = page.name.rfind('.');
            page.title = dot == std::string::npos ? page.name : page.name.substr(0, dot);
        }
        library.pages.push_back(std::move(page));
    }
    for (std::size_t i = 0; i < library.sections.size(); ++i) {
        for (const std::string& id : library.sections[i].anchors) {
            // emplace keeps an entry that is already there, so an id used twice leads to the first
            // section that has it.
            library.anchors.emplace(id, static_cast<std::int64_t>(i));
        }
    }
    library.searchIndex.reserve(library.sections.size());
    for (const HelpSection& section : library.sections) {
        // One entry per section in the same order; search results name sections by this index.
        library.searchIndex.push_back({lowerText(section.title), lowerText(section.searchText), section.searchText});
    }
    return library;
}

std::int64_t findHelpSection(const HelpLibrary& library, std::string_view anchor) {
    while (anchor.starts_with('#')) anchor.remove_prefix(1);
    while (anchor.ends_with('#')) anchor.remove_suffix(1);
    // The match is exact, case included. An empty anchor finds something only if a section has the
    // empty id.
    const auto it = library.anchors.find(std::string(anchor));
    return it == library.anchors.end() ? -1 : it->second;
}

std::int64_t helpSectionPage(const HelpLibrary& library, std::int64_t section) {
    // 0 is also the first page's index, so the result alone does not tell a bad index from a
    // section on that page.
    if (section < 0 || section >= static_cast<std::int64_t>(library.sections.size())) return 0;
    return library.sections[static_cast<std::size_t>(section)].page;
}

// ===== Loading =====

HelpFolder readHelpFolder(const std::string& folder, const HelpFolderLimits& limits) {
    HelpFolder out;
    // Names as listed: the joined path's separator is the system's own.
    std::vector<std::string> names;
    // Documents come from the top level only, and a readme in any letter case is left out.
    for (const base::FolderEntry& entry : listOrRaise(folder)) {
        if (entry.kind == base::EntryKind::folder) continue;
        if (endsWithNoCase(entry.name, ".md") && base::toLowerAscii(entry.name) != "readme.md") names.push_back(entry.name);
    }
    // Sorted by bytes, which sets the order of the pages: "10-a.md" comes before "2-a.md", hence
    // two-digit numbers in the names.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) out.documents.push_back({name, base::readFile(base::joinPath(folder, name))});

    struct Pending {
        std::string rel;
        std::int64_t depth = 0;
    };
    // A stack of folders still to list, with paths relative to the help folder; the empty path is
    // that folder itself, at depth 0.
    std::vector<Pending> stack{{std::string(), 0}};
    std::int64_t visited = 0;
    std::uint64_t total = 0;
    while (!stack.empty() && visited < limits.maxEntries) {
        const Pending d = std::move(stack.back());
        stack.pop_back();
        for (const base::FolderEntry& entry : listOrRaise(d.rel.empty() ? folder : base::joinPath(folder, d.rel))) {
            // Counts what the walk meets, folders and skipped files included, so a huge tree ends
            // the walk even if little of it is read.
            if (++visited > limits.maxEntries) break;
            const std::string rel = d.rel.empty() ? entry.name : d.rel + "/" + entry.name;
            if (entry.kind == base::EntryKind::folder) {
                // With a maxDepth of 16 a folder at depth 16 is still listed, but those inside it
                // are not.
                if (d.depth < limits.maxDepth) stack.push_back({rel, d.depth + 1});
                continue;
            }
            // Markdown files below the top level are neither documents nor assets.
            if (entry.kind != base::EntryKind::file || endsWithNoCase(rel, ".md")) continue;
            // Skips the file but goes on, as a smaller one may still fit. With a limit of 64 MiB
            // and 60 MiB read, a 5 MiB file is passed over and one of 4 MiB is taken.
            if (entry.size > limits.maxFileSize || total + entry.size > limits.maxTotal) continue;
            std::string bytes = base::readFile(base::joinPath(folder, rel));
            total += bytes.size();
            std::string key = rel;
            // Gives the key the "/" form that the assets map is kept in.
            std::replace(key.begin(), key.end(), '\\', '/');
            out.assets.emplace_back(std::move(key), std::move(bytes));
        }
    }
    return out;
}

HelpLibraryRef loadHelpLibrary() {
    // An unset variable and an empty one are treated alike.
    const std::string folder = platform::environmentVariable("QMERE_HELP").value_or("");
    if (!folder.empty() && base::isDirectory(folder)) {
        try {
            // Only IoError leads to the built-in help; other exceptions go on to the caller. A
            // readable folder with no documents gives a library without pages, not the built-in
            // one.
            HelpFolder read = readHelpFolder(folder);
            return std::make_shared<const HelpLibrary>(buildHelpLibrary(read.documents, read.assets));
        } catch (const base::IoError&) {
            // An unreadable folder gives the built-in help, as an unset one does.
        }
    }
    return std::make_shared<const HelpLibrary>(buildHelpLibrary(builtInHelpDocuments(), {}));
}

}  // namespace qm::markdown
