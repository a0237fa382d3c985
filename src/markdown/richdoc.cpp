#include "markdown/richdoc.h"

#include "base/text.h"
#include "base/utf8.h"
#include "markdown/parser.h"

namespace qm::markdown {

// ===== Conversion =====
//
// Block quotes and list items nest at most kMaxBlockNesting deep in the tree
// (deeper markers stay text), so collectBlocks may recurse; inline nesting is
// unbounded (a run of emphasis markers nests once per pair), so collectChars
// walks with its own stack.

namespace {

using K = MdNodeKind;

struct BlockContext {
    std::int64_t quoteDepth = 0;
    std::vector<ListLevel> levels;
    // The quote nodes around the block, outermost first, and those around
    // the block made last (one list for the whole conversion).
    std::vector<const MdNode*> quotes;
    std::vector<const MdNode*>* lastQuotes = nullptr;
};

void markContinued(std::vector<ListLevel>& levels) {
    for (ListLevel& l : levels) l.continued = true;
}

// Sets the block's quote depth and, against the block made before it, how
// many of its quotes open with it.
void placeInQuotes(RichBlock& block, const BlockContext& context) {
    block.quoteDepth = context.quoteDepth;
    if (!context.lastQuotes) return;
    std::vector<const MdNode*>& last = *context.lastQuotes;
    std::size_t shared = 0;
    while (shared < last.size() && shared < context.quotes.size() && last[shared] == context.quotes[shared]) ++shared;
    block.quotesOpened = static_cast<std::int64_t>(std::min(last.size(), context.quotes.size()) - shared);
    last = context.quotes;
}

RichBlockRef newRichBlock(RichBlockKind kind, BlockContext& context) {
    auto block = std::make_shared<RichBlock>();
    block->kind = kind;
    placeInQuotes(*block, context);
    block->listContext = context.levels;
    markContinued(context.levels);
    return block;
}

BlockContext insideQuote(const BlockContext& context, const MdNode& quote) {
    BlockContext inner{context.quoteDepth + 1, context.levels, context.quotes, context.lastQuotes};
    inner.quotes.push_back(&quote);
    return inner;
}

void styledChars(StyledText& out, std::string_view text, std::uint8_t style, std::int64_t link) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = base::decodeUtf8(text, pos);
        out.push_back(StyledChar{static_cast<std::int32_t>(cp), style, link});
    }
}

std::int64_t addRichLink(RichDoc& doc, RichLink link) {
    doc.links.push_back(std::move(link));
    return static_cast<std::int64_t>(doc.links.size());
}

// The inline HTML tags that style text instead of staying literal, matched
// exactly after ASCII lower-casing (attributes or other spacing stay literal).
struct TagAction {
    std::string_view tag;
    std::uint8_t add;
    std::uint8_t remove;
    bool lineBreak;
};
constexpr TagAction kTagActions[] = {
    {"<b>", kStyleBold, 0, false},          {"<strong>", kStyleBold, 0, false},
    {"</b>", 0, kStyleBold, false},         {"</strong>", 0, kStyleBold, false},
    {"<i>", kStyleItalic, 0, false},        {"<em>", kStyleItalic, 0, false},
    {"</i>", 0, kStyleItalic, false},       {"</em>", 0, kStyleItalic, false},
    {"<s>", kStyleStrike, 0, false},        {"<del>", kStyleStrike, 0, false},
    {"<strike>", kStyleStrike, 0, false},   {"</s>", 0, kStyleStrike, false},
    {"</del>", 0, kStyleStrike, false},     {"</strike>", 0, kStyleStrike, false},
    {"<br>", 0, 0, true},                   {"<br/>", 0, 0, true},
    {"<br />", 0, 0, true},
};

const TagAction* tagAction(std::string_view literal) {
    if (literal.size() > 9) return nullptr;  // longer than any tag above
    const std::string lower = base::toLowerAscii(literal);
    for (const TagAction& a : kTagActions) {
        if (a.tag == lower) return &a;
    }
    return nullptr;
}

StyledText collectChars(RichDoc& doc, const MdNode& container, std::uint8_t style, std::int64_t link) {
    struct Frame {
        const MdNode* next;  // the child to visit next
        std::uint8_t style;  // running style: tags change it for later siblings
        std::int64_t link;
    };
    StyledText out;
    std::vector<Frame> stack{{container.children.first, style, link}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.next) {
            stack.pop_back();
            continue;
        }
        const MdNode& c = *f.next;
        f.next = c.next;
        const std::uint8_t s = f.style;
        const std::int64_t l = f.link;
        switch (c.kind) {
            case K::text: styledChars(out, c.literal, s, l); break;
            case K::softBreak: out.push_back(StyledChar{' ', s, l}); break;
            case K::lineBreak: out.push_back(StyledChar{'\n', s, l}); break;
            case K::code: styledChars(out, c.literal, s | kStyleCode, l); break;
            case K::emph: stack.push_back({c.children.first, static_cast<std::uint8_t>(s | kStyleItalic), l}); break;
            case K::strong: stack.push_back({c.children.first, static_cast<std::uint8_t>(s | kStyleBold), l}); break;
            case K::strikethrough:
                stack.push_back({c.children.first, static_cast<std::uint8_t>(s | kStyleStrike), l});
                break;
            case K::link: {
                const std::int64_t n = addRichLink(doc, RichLink{c.destination(), c.title(), false, {}});
                stack.push_back({c.children.first, s, n});
                break;
            }
            case K::image: {
                const std::int64_t n = addRichLink(doc, RichLink{c.destination(), c.title(), true, plainText(c)});
                out.push_back(StyledChar{static_cast<std::int32_t>(kImageChar), s, n});
                break;
            }
            case K::htmlInline:
                if (const TagAction* a = tagAction(c.literal)) {
                    if (a->lineBreak) {
                        out.push_back(StyledChar{'\n', s, l});
                    } else {
                        f.style = static_cast<std::uint8_t>((s | a->add) & ~a->remove);
                    }
                } else {
                    styledChars(out, c.literal, s | kStyleHtml, l);
                }
                break;
            default: break;
        }
    }
    return out;
}

void collectBlocks(RichDoc& doc, const MdNode& node, BlockContext context) {
    switch (node.kind) {
        case K::document:
            for (const MdNode* child : node.children) collectBlocks(doc, *child, context);
            break;
        case K::blockQuote:
            if (node.children.empty()) {
                BlockContext inner = insideQuote(context, node);
                doc.blocks.push_back(newRichBlock(RichBlockKind::paragraph, inner));
                markContinued(context.levels);
                break;
            }
            for (const MdNode* child : node.children) {
                collectBlocks(doc, *child, insideQuote(context, node));
                markContinued(context.levels);
            }
            break;
        case K::list:
            for (const MdNode* itemNode : node.children) {
                const MdNode& item = *itemNode;
                ListLevel level;
                if (item.task() == 0 || item.task() == 1) {
                    level.kind = ListKind::task;
                    level.checked = item.task() == 1;
                } else {
                    level.kind = node.ordered() ? ListKind::ordered : ListKind::bullet;
                }
                if (itemNode == node.children.first && node.ordered()) level.number = node.start() == 0 ? -1 : node.start();
                BlockContext itemContext{context.quoteDepth, context.levels, context.quotes, context.lastQuotes};
                itemContext.levels.push_back(level);
                if (item.children.empty()) {
                    auto block = std::make_shared<RichBlock>();
                    placeInQuotes(*block, itemContext);
                    block->listContext = itemContext.levels;
                    doc.blocks.push_back(std::move(block));
                } else {
                    for (const MdNode* child : item.children) {
                        collectBlocks(doc, *child, itemContext);
                        markContinued(itemContext.levels);
                    }
                }
                markContinued(context.levels);
            }
            break;
        case K::paragraph:
        case K::heading: {
            RichBlockRef block = newRichBlock(
                node.kind == K::heading ? RichBlockKind::heading : RichBlockKind::paragraph, context);
            if (node.kind == K::heading) block->level = node.level();
            block->text = collectChars(doc, node, 0, 0);
            doc.blocks.push_back(std::move(block));
            break;
        }
        case K::thematicBreak: doc.blocks.push_back(newRichBlock(RichBlockKind::rule, context)); break;
        case K::codeBlock: {
            RichBlockRef block = newRichBlock(RichBlockKind::codeBlock, context);
            block->info = node.info();
            std::string_view literal = node.literal;
            if (!literal.empty() && literal.back() == '\n') literal.remove_suffix(1);
            styledChars(block->text, literal, 0, 0);
            doc.blocks.push_back(std::move(block));
            break;
        }
        case K::htmlBlock: {
            RichBlockRef block = newRichBlock(RichBlockKind::htmlBlock, context);
            styledChars(block->text, node.literal, 0, 0);
            doc.blocks.push_back(std::move(block));
            break;
        }
        case K::table: {
            RichBlockRef block = newRichBlock(RichBlockKind::table, context);
            block->aligns = node.aligns();
            for (const MdNode* row : node.children) {
                std::vector<StyledText>& cells = block->rows.emplace_back();
                for (const MdNode* cell : row->children) cells.push_back(collectChars(doc, *cell, 0, 0));
            }
            doc.blocks.push_back(std::move(block));
            break;
        }
        default: break;
    }
}

}  // namespace

RichDocRef toRichDoc(std::string_view markdown) {
    auto doc = std::make_shared<RichDoc>();
    {
        // Help pages are parsed one after another; their node memory is kept
        // for the next, up to a size that covers the larger pages.
        thread_local MdParseMemory memory(std::size_t{4} << 20);
        const MdNodeRef tree = parseMarkdown(markdown, true, memory);
        std::vector<const MdNode*> lastQuotes;
        collectBlocks(*doc, *tree, BlockContext{0, {}, {}, &lastQuotes});
    }
    if (doc->blocks.empty()) doc->blocks.push_back(std::make_shared<RichBlock>());
    return doc;
}

const RichLink* linkEntry(const RichDoc& doc, std::int64_t link) {
    if (link < 1 || static_cast<std::uint64_t>(link) > doc.links.size()) return nullptr;
    return &doc.links[static_cast<std::size_t>(link - 1)];
}

// ===== Text positions =====

namespace {

const StyledText* cellAt(const RichBlock& block, const TextOrigin& origin) {
    if (origin.row < 0 || origin.column < 0) return nullptr;
    const auto row = static_cast<std::uint64_t>(origin.row);
    const auto column = static_cast<std::uint64_t>(origin.column);
    if (row >= block.rows.size() || column >= block.rows[row].size()) return nullptr;
    return &block.rows[row][column];
}

const StyledText* textOf(const RichDoc& doc, const TextOrigin& origin) {
    if (origin.block < 0 || static_cast<std::uint64_t>(origin.block) >= doc.blocks.size()) return nullptr;
    const RichBlock& block = *doc.blocks[static_cast<std::size_t>(origin.block)];
    switch (block.kind) {
        case RichBlockKind::paragraph:
        case RichBlockKind::heading:
        case RichBlockKind::codeBlock:
        case RichBlockKind::htmlBlock: return &block.text;
        case RichBlockKind::table: return cellAt(block, origin);
        case RichBlockKind::rule: return nullptr;
    }
    return nullptr;
}

}  // namespace

bool hasTextAt(const RichDoc& doc, const TextOrigin& origin) { return textOf(doc, origin) != nullptr; }

const StyledText& textAt(const RichDoc& doc, const TextOrigin& origin) {
    static const StyledText kEmpty;
    const StyledText* text = textOf(doc, origin);
    return text ? *text : kEmpty;
}

std::int64_t textLengthAt(const RichDoc& doc, const TextOrigin& origin) {
    const StyledText* text = textOf(doc, origin);
    return text ? static_cast<std::int64_t>(text->size()) : 0;
}

}  // namespace qm::markdown
