// Tree operations and the block phase.
//
// Invariants of the block phase: the chain from `innermost` through `parent` to
// the document holds exactly the open blocks, each the last child of its
// parent; `offset`/`column` say how much of the current line the matched
// containers have consumed, with `tabPartlyUsed` telling that the tab at
// `offset` has only lent some of its columns. Every line is matched once
// against the open chain, and the chain is at most kMaxBlockNesting containers
// deep, so a line costs its length plus a bounded walk.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <ostream>

#include "base/utf8.h"
#include "markdown/parser.h"

namespace qm::markdown {

// ===== Tree =====

MdNode::~MdNode() {
    if (MdNodeTexts* t = textsPointer()) {
        if (texts_ & kTextsInArena) t->~MdNodeTexts();
        else delete t;
    }
    // Most nodes are leaves.
    if (children.empty()) return;
    // Children whose only owner is this subtree are emptied into a work list
    // before they die, so no destructor ever recurses. The list starts as
    // this node's own, so freeing a tree takes no more room than it holds.
    std::vector<MdNodeRef> pending = std::move(children);
    for (MdNodeRef& c : pending) {
        if (c && c->parent == this) c->parent = nullptr;
    }
    while (!pending.empty()) {
        MdNodeRef node = std::move(pending.back());
        pending.pop_back();
        if (node && node.use_count() == 1) {
            for (MdNodeRef& c : node->children) {
                if (c && c->parent == node.get()) c->parent = nullptr;
                pending.push_back(std::move(c));
            }
            node->children.clear();
        }
    }
}

// ----- node arena -----
//
// Chunks are taken from the heap, each twice the size of the last up to a
// cap, so a short help page costs one small chunk. The cap stays well below
// the size the C library serves from fresh mapped pages, so a parse after a
// parse reuses memory the heap already holds. `holders` counts the live
// allocations; while the scope is open it also holds kScopeHold, more than
// any parse can release, and the allocations made meanwhile are counted in
// plain `made` and settled once when the scope closes, so a node costs no
// atomic operation to make. The last release frees the chunks or hands the
// full-size ones to the caller's store. Only the parsing thread allocates,
// but nodes may be released on any thread, hence the atomic and the store's
// lock.
namespace {

constexpr std::size_t kLargestArenaChunk = std::size_t{1} << 15;

// Each chunk starts with this header.
struct ChunkHeader {
    void* before;
    std::size_t size;
};
constexpr std::size_t kChunkHeader = alignof(std::max_align_t) > sizeof(ChunkHeader)
                                         ? alignof(std::max_align_t)
                                         : sizeof(ChunkHeader);

ChunkHeader& headerOf(void* chunk) { return *static_cast<ChunkHeader*>(chunk); }

}  // namespace

struct NodeChunkStore {
    std::mutex lock;
    std::vector<void*> chunks;  // all kLargestArenaChunk bytes
    std::size_t keepAtMost = 0;

    ~NodeChunkStore() {
        for (void* c : chunks) ::operator delete(c);
    }
};

constexpr std::size_t kScopeHold = std::size_t{1} << 62;

struct NodeArena {
    std::atomic<std::size_t> holders{kScopeHold};
    std::size_t made = 0;  // allocations of the open scope, not yet in holders
    void* chunks = nullptr;
    std::byte* next = nullptr;
    std::size_t left = 0;
    std::size_t chunkSize = 8192;
    std::shared_ptr<NodeChunkStore> store;
};

MdParseMemory::MdParseMemory(std::size_t keepAtMost) : store(std::make_shared<NodeChunkStore>()) {
    store->keepAtMost = keepAtMost;
}

MdParseMemory::~MdParseMemory() {
    // Documents that outlive this give their chunks straight back to the heap.
    {
        const std::lock_guard guard(store->lock);
        store->keepAtMost = 0;
    }
    trim();
}

void MdParseMemory::trim() {
    std::vector<void*> chunks;
    {
        const std::lock_guard guard(store->lock);
        chunks.swap(store->chunks);
    }
    for (void* c : chunks) ::operator delete(c);
}

std::size_t MdParseMemory::keptBytes() const {
    const std::lock_guard guard(store->lock);
    return store->chunks.size() * kLargestArenaChunk;
}

namespace {

thread_local NodeArena* tCurrentArena = nullptr;

void releaseArena(NodeArena* arena, std::size_t count = 1) {
    if (arena->holders.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    void* chunk = arena->chunks;
    if (NodeChunkStore* store = arena->store.get()) {
        const std::lock_guard guard(store->lock);
        const std::size_t room = store->keepAtMost / kLargestArenaChunk;
        while (chunk && store->chunks.size() < room) {
            void* before = headerOf(chunk).before;
            if (headerOf(chunk).size == kLargestArenaChunk) store->chunks.push_back(chunk);
            else ::operator delete(chunk);
            chunk = before;
        }
    }
    while (chunk) {
        void* before = headerOf(chunk).before;
        ::operator delete(chunk);
        chunk = before;
    }
    delete arena;
}

void* newChunk(NodeArena& arena, std::size_t size) {
    if (size <= kLargestArenaChunk && arena.store) {
        const std::lock_guard guard(arena.store->lock);
        if (!arena.store->chunks.empty()) {
            void* chunk = arena.store->chunks.back();
            arena.store->chunks.pop_back();
            return chunk;
        }
    }
    return ::operator new(size);
}

void* arenaBytes(NodeArena& arena, std::size_t size, std::size_t align) {
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(arena.next) % align) % align;
    if (pad + size > arena.left) {
        while (arena.chunkSize < size + kChunkHeader) arena.chunkSize *= 2;
        // A kept chunk is full size, so a small first chunk grows to it.
        if (arena.store && arena.chunkSize < kLargestArenaChunk) arena.chunkSize = kLargestArenaChunk;
        auto* chunk = static_cast<std::byte*>(newChunk(arena, arena.chunkSize));
        headerOf(chunk) = {arena.chunks, arena.chunkSize};
        arena.chunks = chunk;
        arena.next = chunk + kChunkHeader;
        arena.left = arena.chunkSize - kChunkHeader;
        arena.chunkSize = std::min(arena.chunkSize * 2, kLargestArenaChunk);
        pad = (align - reinterpret_cast<std::uintptr_t>(arena.next) % align) % align;
    }
    std::byte* p = arena.next + pad;
    arena.next += pad + size;
    arena.left -= pad + size;
    return p;
}

void* arenaTake(NodeArena& arena, std::size_t size, std::size_t align) {
    void* p = arenaBytes(arena, size, align);
    ++arena.made;
    return p;
}

// What allocate_shared stores beside each node: memory comes from the arena
// and going back only releases the node's hold on it.
template <typename T>
struct ArenaAllocator {
    using value_type = T;
    NodeArena* arena;

    explicit ArenaAllocator(NodeArena* a) : arena(a) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}
    T* allocate(std::size_t n) { return static_cast<T*>(arenaTake(*arena, n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) { releaseArena(arena); }
    template <typename U>
    bool operator==(const ArenaAllocator<U>& other) const { return arena == other.arena; }
};

}  // namespace

NodeArenaScope::NodeArenaScope(MdParseMemory* memory) : arena(new NodeArena), previous(tCurrentArena) {
    if (memory) arena->store = memory->store;
    tCurrentArena = arena;
}

NodeArenaScope::~NodeArenaScope() {
    tCurrentArena = previous;
    // Leaves the scope's allocations as holders in place of its own hold.
    releaseArena(arena, kScopeHold - arena->made);
}

void setNodeText(MdText& field, std::string_view text) {
    if (!tCurrentArena || text.empty()) {
        field = text;
        return;
    }
    // Text bytes are not counted as holders: they go with the nodes.
    auto* bytes = static_cast<char*>(arenaBytes(*tCurrentArena, text.size(), 1));
    std::memcpy(bytes, text.data(), text.size());
    field.borrow(bytes, text.size());
}

std::string_view keepParsedBytes(std::string_view text) {
    if (!tCurrentArena || text.empty()) return {};
    auto* bytes = static_cast<char*>(arenaBytes(*tCurrentArena, text.size(), 1));
    std::memcpy(bytes, text.data(), text.size());
    return {bytes, text.size()};
}

MdBlockContent& MdBlockContent::operator=(std::string_view text) {
    Held* held = nullptr;
    if (!text.empty()) {
        auto* block = static_cast<char*>(::operator new(sizeof(Held) + text.size()));
        std::memcpy(block + sizeof(Held), text.data(), text.size());
        held = new (block) Held{block + sizeof(Held), text.size(), nullptr};
    }
    clear();
    held_ = held;
    return *this;
}

void MdBlockContent::clear() {
    // Arena content goes with the nodes.
    if (held_ && !held_->arena) ::operator delete(held_);
    held_ = nullptr;
}

void MdBlockContent::narrow(std::size_t from, std::size_t n) {
    if (!held_) return;
    from = std::min(from, held_->size);
    held_->data += from;
    held_->size = std::min(n, held_->size - from);
}

void setParsedContent(MdNode& node, std::string_view text) {
    if (!tCurrentArena || text.empty()) {
        node.content = text;
        return;
    }
    using Held = MdBlockContent::Held;
    auto* block = static_cast<char*>(arenaBytes(*tCurrentArena, sizeof(Held) + text.size(), alignof(Held)));
    std::memcpy(block + sizeof(Held), text.data(), text.size());
    node.content.clear();
    node.content.held_ = new (block) Held{block + sizeof(Held), text.size(), tCurrentArena};
}

bool contentInOpenArena(const MdNode& node) {
    return tCurrentArena && node.content.arena() == tCurrentArena;
}

std::ostream& operator<<(std::ostream& out, const MdText& text) { return out << text.view(); }

const MdNodeTexts& MdNode::texts() const {
    static const MdNodeTexts kNone{};
    const MdNodeTexts* t = textsPointer();
    return t ? *t : kNone;
}

MdNodeTexts& MdNode::editTexts() {
    if (!texts_) texts_ = reinterpret_cast<std::uintptr_t>(new MdNodeTexts);
    return *textsPointer();
}

MdNodeTexts& parsedNodeTexts(MdNode& node) {
    if (node.texts_ || !tCurrentArena) return node.editTexts();
    // Like text bytes, the texts go with the nodes and hold no count.
    void* at = arenaBytes(*tCurrentArena, sizeof(MdNodeTexts), alignof(MdNodeTexts));
    node.texts_ = reinterpret_cast<std::uintptr_t>(new (at) MdNodeTexts) | MdNode::kTextsInArena;
    return *node.textsPointer();
}

MdNodeRef newMdNode(MdNodeKind kind) {
    MdNodeRef node = tCurrentArena ? std::allocate_shared<MdNode>(ArenaAllocator<MdNode>(tCurrentArena))
                                   : std::make_shared<MdNode>();
    node->kind = kind;
    return node;
}

void appendChild(MdNode& parent, MdNodeRef child) {
    child->parent = &parent;
    parent.children.push_back(std::move(child));
}

void detachNode(MdNode& node) {
    MdNode* parent = node.parent;
    if (!parent) return;
    auto& kids = parent->children;
    for (std::size_t i = kids.size(); i-- > 0;) {
        if (kids[i].get() == &node) {
            node.parent = nullptr;
            kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    node.parent = nullptr;
}

MdNode* lastChild(const MdNode& node) {
    return node.children.empty() ? nullptr : node.children.back().get();
}

std::string plainText(const MdNode& node) {
    std::string out;
    std::vector<const MdNode*> stack{&node};
    while (!stack.empty()) {
        const MdNode* n = stack.back();
        stack.pop_back();
        switch (n->kind) {
            case MdNodeKind::text:
            case MdNodeKind::code:
            case MdNodeKind::htmlInline:
                out += n->literal;
                break;
            case MdNodeKind::softBreak:
                out.push_back(' ');
                break;
            case MdNodeKind::lineBreak:
                out.push_back('\n');
                break;
            default:
                for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
        }
    }
    return out;
}

char32_t codePointAt(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return base::kReplacementChar;
    return base::decodeUtf8(text, pos);
}

// ===== Block phase =====

namespace {

using K = MdNodeKind;

unsigned char byteAt(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}
bool isSpaceTab(unsigned char c) { return c == ' ' || c == '\t'; }

void scanIndent(BlockParser& p) {
    std::size_t i = p.offset;
    std::int64_t col = p.column;
    // A partly used tab still has columns left to give.
    while (i < p.line.size()) {
        const char c = p.line[i];
        if (c == ' ') {
            ++col;
        } else if (c == '\t') {
            col += 4 - (col % 4);
        } else {
            break;
        }
        ++i;
    }
    p.firstTextPos = i;
    p.firstTextColumn = col;
    p.blank = i >= p.line.size() || p.line[i] == '\n' || p.line[i] == '\r';
    p.indent = col - p.column;
    p.indented = p.indent >= 4;
}

void advance(BlockParser& p, std::int64_t count, bool columns) {
    while (count > 0 && p.offset < p.line.size()) {
        if (p.line[p.offset] == '\t') {
            const std::int64_t w = 4 - (p.column % 4);
            if (columns) {
                const std::int64_t m = std::min(w, count);
                p.tabPartlyUsed = w > count;
                p.column += m;
                if (!p.tabPartlyUsed) ++p.offset;
                count -= m;
            } else {
                p.tabPartlyUsed = false;
                p.column += w;
                ++p.offset;
                count -= 1;
            }
        } else {
            p.tabPartlyUsed = false;
            ++p.offset;
            ++p.column;
            count -= 1;
        }
    }
}

void skipToNonspace(BlockParser& p) {
    p.offset = p.firstTextPos;
    p.column = p.firstTextColumn;
    p.tabPartlyUsed = false;
}

// Moves the gathered lines into their block's content.
void settleLines(BlockParser& p) {
    if (!p.openLinesOwner) return;
    setParsedContent(*p.openLinesOwner, p.openLines);
    p.openLines.clear();
    p.openLinesOwner = nullptr;
}

void addLineText(BlockParser& p) {
    if (p.openLinesOwner != p.innermost) {
        settleLines(p);
        // A table arrives with its header line as content.
        p.openLines.assign(p.innermost->content.get());
        p.innermost->content.clear();
        p.openLinesOwner = p.innermost;
    }
    std::string& content = p.openLines;
    if (p.tabPartlyUsed) {
        ++p.offset;
        content.append(static_cast<std::size_t>(4 - (p.column % 4)), ' ');
        p.tabPartlyUsed = false;
    }
    if (p.offset < p.line.size()) content.append(p.line, p.offset, std::string::npos);
    content.push_back('\n');
}

bool takesLines(K kind) {
    return kind == K::paragraph || kind == K::codeBlock || kind == K::htmlBlock || kind == K::table;
}

bool mayContain(K parent, K child) {
    switch (parent) {
        case K::document:
        case K::blockQuote:
        case K::item:
            return child != K::item;
        case K::list:
            return child == K::item;
        default:
            return false;
    }
}

bool isContainerLevel(K kind) { return kind == K::blockQuote || kind == K::item; }

MdNode& openBlock(BlockParser& p, K kind) {
    while (!mayContain(p.innermost->kind, kind)) closeBlock(p, *p.innermost);
    MdNodeRef node = newMdNode(kind);
    node->startLine = p.lineNumber;
    MdNode* raw = node.get();
    appendChild(*p.innermost, std::move(node));
    p.innermost = raw;
    return *raw;
}

void closeStale(BlockParser& p) {
    if (p.unmatchedClosed) return;
    while (p.startInnermost && p.startInnermost != p.matchedContainer) {
        MdNode* parent = p.startInnermost->parent;
        closeBlock(p, *p.startInnermost);
        p.startInnermost = parent;
    }
    p.unmatchedClosed = true;
}

bool blankAtEnd(const MdNode* block) {
    // Follows last children down; the depth is bounded by the nesting cap.
    while (block) {
        if (block->trailingBlank) return true;
        if (block->kind != K::list && block->kind != K::item) return false;
        block = lastChild(*block);
    }
    return false;
}

int setextLevel(std::string_view line, std::size_t pos) {
    const unsigned char c = byteAt(line, pos);
    if (c != '=' && c != '-') return 0;
    std::size_t i = pos;
    while (i < line.size() && static_cast<unsigned char>(line[i]) == c) ++i;
    while (i < line.size() && isSpaceTab(line[i])) ++i;
    if (i != line.size()) return 0;
    return c == '=' ? 1 : 2;
}

bool isThematicBreak(std::string_view line, std::size_t pos) {
    const unsigned char c = byteAt(line, pos);
    if (c != '*' && c != '-' && c != '_') return false;
    int count = 0;
    for (std::size_t i = pos; i < line.size(); ++i) {
        const unsigned char b = line[i];
        if (b == c) {
            ++count;
        } else if (!isSpaceTab(b)) {
            return false;
        }
    }
    return count >= 3;
}

struct ListData {
    bool ordered = false;
    std::int32_t start = 0;
    std::uint8_t delimiter = 0;
    std::uint8_t bullet = 0;
    std::int32_t markerIndent = 0;
    std::int32_t contentOffset = 0;
};

bool scanListMarker(BlockParser& p, const MdNode& container, ListData& data) {
    if (p.indent >= 4) return false;
    const std::string_view line = p.line;
    const bool inParagraph = container.kind == K::paragraph;
    std::size_t pos = p.firstTextPos;
    const unsigned char c = byteAt(line, pos);
    std::size_t markerLen;
    if (c == '*' || c == '+' || c == '-') {
        data.bullet = c;
        markerLen = 1;
    } else if (c >= '0' && c <= '9') {
        std::size_t i = pos;
        std::int64_t value = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - pos < 10) {
            value = value * 10 + (line[i] - '0');
            ++i;
        }
        const std::size_t digits = i - pos;
        // More than nine digits is no marker (keeps the start number in range).
        if (digits > 9) return false;
        const unsigned char d = byteAt(line, i);
        if (d != '.' && d != ')') return false;
        if (inParagraph && !(digits == 1 && c == '1')) return false;
        data.ordered = true;
        data.start = static_cast<std::int32_t>(value);  // nine digits at most
        data.delimiter = d;
        markerLen = digits + 1;
    } else {
        return false;
    }
    const std::size_t after = pos + markerLen;
    if (after < line.size() && !isSpaceTab(line[after])) return false;
    if (inParagraph) {
        std::size_t k = after;
        while (k < line.size() && isSpaceTab(line[k])) ++k;
        if (k == line.size()) return false;
    }
    data.markerIndent = static_cast<std::int32_t>(p.indent);  // below 4 here
    skipToNonspace(p);
    advance(p, static_cast<std::int64_t>(markerLen), false);
    const std::size_t saveOffset = p.offset;
    const std::int64_t saveColumn = p.column;
    const bool saveTab = p.tabPartlyUsed;
    while (p.column - saveColumn < 5 && p.offset < line.size() && isSpaceTab(line[p.offset])) {
        advance(p, 1, true);
    }
    const std::int64_t s = p.column - saveColumn;
    const bool empty = p.offset >= line.size();
    if (s >= 5 || s < 1 || empty) {
        data.contentOffset = static_cast<std::int32_t>(markerLen) + 1;
        p.offset = saveOffset;
        p.column = saveColumn;
        p.tabPartlyUsed = saveTab;
        if (p.offset < line.size() && isSpaceTab(line[p.offset])) advance(p, 1, true);
    } else {
        data.contentOffset = static_cast<std::int32_t>(markerLen + static_cast<std::size_t>(s));
    }
    return true;
}

void setHeadingContent(MdNode& heading, std::string_view rest) {
    std::size_t e = rest.size();
    while (e > 0 && isSpaceTab(rest[e - 1])) --e;
    std::size_t h = e;
    while (h > 0 && rest[h - 1] == '#') --h;
    if (h < e && (h == 0 || isSpaceTab(rest[h - 1]))) e = h;
    std::size_t b = 0;
    while (b < e && isSpaceTab(rest[b])) ++b;
    while (e > b && isSpaceTab(rest[e - 1])) --e;
    setParsedContent(heading, rest.substr(b, e - b));
}

// The table start: the paragraph's last line becomes the header row.
bool startTable(BlockParser& p, MdNode& paragraph) {
    std::vector<std::uint8_t> aligns =
        parseAlignRow(std::string_view(p.line).substr(p.firstTextPos));
    if (aligns.empty()) return false;
    std::string_view content =
        &paragraph == p.openLinesOwner ? std::string_view(p.openLines) : paragraph.content.get();
    while (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    const std::size_t lastBreak = content.rfind('\n');
    const std::string_view header =
        lastBreak == std::string_view::npos ? content : content.substr(lastBreak + 1);
    if (countTableCells(header) != aligns.size()) return false;
    std::string headerLine(header);
    settleLines(p);
    const std::size_t remaining = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    closeStale(p);
    MdNode* parent = paragraph.parent;
    // The lines before the header, each with its line end.
    paragraph.content.narrow(0, remaining);
    if (paragraph.content.empty()) {
        p.innermost = parent;
        detachNode(paragraph);
    } else if (takeReferenceDefs(paragraph, p.references)) {
        closeBlock(p, paragraph);
    } else {
        p.innermost = parent;
        paragraph.open = false;
        detachNode(paragraph);
    }
    MdNodeRef table = newMdNode(K::table);
    table->startLine = p.lineNumber;
    table->aligns = std::move(aligns);
    headerLine.push_back('\n');
    setParsedContent(*table, headerLine);
    MdNode* raw = table.get();
    appendChild(*parent, std::move(table));
    p.innermost = raw;
    p.tablePaddedCells = 0;
    p.offset = p.line.size();
    p.tabPartlyUsed = false;
    return true;
}

// 0 nothing started, 1 a container opened, 2 a leaf opened.
int beginBlocksOnLine(BlockParser& p, MdNode& container) {
    const std::string_view line = p.line;
    const unsigned char c = byteAt(line, p.firstTextPos);
    if (p.indented) {
        if (p.innermost->kind != K::paragraph && !p.blank) {
            closeStale(p);
            advance(p, 4, true);
            MdNode& code = openBlock(p, K::codeBlock);
            (void)code;
            return 2;
        }
        return 0;
    }
    const bool roomForContainer = p.containerDepth < kMaxBlockNesting;
    switch (c) {
        case '>':
            if (!roomForContainer) break;
            closeStale(p);
            skipToNonspace(p);
            advance(p, 1, false);
            if (p.offset < line.size() && isSpaceTab(line[p.offset])) advance(p, 1, true);
            openBlock(p, K::blockQuote);
            ++p.containerDepth;
            return 1;
        case '#': {
            std::size_t i = p.firstTextPos;
            while (i < line.size() && line[i] == '#') ++i;
            const std::size_t run = i - p.firstTextPos;
            if (run > 6 || (i < line.size() && !isSpaceTab(line[i]))) break;
            closeStale(p);
            skipToNonspace(p);
            advance(p, static_cast<std::int64_t>(run), false);
            MdNode& heading = openBlock(p, K::heading);
            heading.level = static_cast<std::int32_t>(run);
            setHeadingContent(heading, line.substr(p.offset));
            p.offset = line.size();
            p.tabPartlyUsed = false;
            return 2;
        }
        case '`':
        case '~': {
            std::size_t i = p.firstTextPos;
            while (i < line.size() && static_cast<unsigned char>(line[i]) == c) ++i;
            const std::size_t run = i - p.firstTextPos;
            if (run < 3) break;
            if (c == '`' && line.find('`', i) != std::string_view::npos) break;
            closeStale(p);
            const auto fenceIndent = static_cast<std::int32_t>(p.indent);  // below 4 here
            MdNode& code = openBlock(p, K::codeBlock);
            code.fenced = true;
            code.fenceChar = c;
            code.fenceLength = static_cast<std::int64_t>(run);
            code.fenceIndent = fenceIndent;
            skipToNonspace(p);
            advance(p, static_cast<std::int64_t>(run), false);
            return 2;
        }
        case '<': {
            const int k = htmlBlockStart(line.substr(p.firstTextPos), container.kind == K::paragraph);
            if (k == 0) break;
            closeStale(p);
            MdNode& html = openBlock(p, K::htmlBlock);
            html.htmlKind = k;
            return 2;
        }
        default:
            break;
    }
    // Setext heading underline.
    if (container.kind == K::paragraph && (c == '=' || c == '-')) {
        const int level = setextLevel(line, p.firstTextPos);
        if (level > 0) {
            closeStale(p);
            settleLines(p);
            if (takeReferenceDefs(container, p.references)) {
                MdNodeRef heading = newMdNode(K::heading);
                heading->level = level;
                heading->startLine = container.startLine;
                std::string_view text = container.content.get();
                auto sp = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
                while (!text.empty() && sp(text.front())) text.remove_prefix(1);
                while (!text.empty() && sp(text.back())) text.remove_suffix(1);
                setParsedContent(*heading, text);
                MdNode* parent = container.parent;
                MdNode* raw = heading.get();
                heading->parent = parent;
                // The paragraph is the last child; search from the end.
                for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it) {
                    MdNodeRef& slot = *it;
                    if (slot.get() == &container) {
                        container.parent = nullptr;
                        container.open = false;
                        slot = std::move(heading);  // the paragraph dies here
                        break;
                    }
                }
                p.innermost = raw;
                p.offset = line.size();
                p.tabPartlyUsed = false;
                return 2;
            }
        }
    }
    if (isThematicBreak(line, p.firstTextPos)) {
        closeStale(p);
        openBlock(p, K::thematicBreak);
        p.offset = line.size();
        p.tabPartlyUsed = false;
        return 2;
    }
    if ((c == '*' || c == '+' || c == '-' || (c >= '0' && c <= '9')) && roomForContainer) {
        ListData data;
        if (scanListMarker(p, container, data)) {
            closeStale(p);
            MdNode* list = p.innermost;
            if (!(list->kind == K::list && list->ordered == data.ordered &&
                  list->delimiter == data.delimiter && list->bullet == data.bullet)) {
                MdNode& fresh = openBlock(p, K::list);
                fresh.ordered = data.ordered;
                fresh.start = data.ordered ? data.start : 0;
                fresh.delimiter = data.delimiter;
                fresh.bullet = data.bullet;
                fresh.tight = true;
            }
            MdNode& item = openBlock(p, K::item);
            item.ordered = data.ordered;
            item.delimiter = data.delimiter;
            item.bullet = data.bullet;
            item.markerIndent = data.markerIndent;
            item.contentOffset = data.contentOffset;
            ++p.containerDepth;
            return 1;
        }
    }
    if (container.kind == K::paragraph && (c == '|' || c == ':' || c == '-')) {
        if (startTable(p, container)) return 2;
    }
    return 0;
}

// 0 continued, 1 not continued, 2 the line is finished.
int continueBlock(BlockParser& p, MdNode& block) {
    switch (block.kind) {
        case K::document:
        case K::list:
            return 0;
        case K::blockQuote:
            if (p.indented || byteAt(p.line, p.firstTextPos) != '>') return 1;
            skipToNonspace(p);
            advance(p, 1, false);
            if (p.offset < p.line.size() && isSpaceTab(p.line[p.offset])) advance(p, 1, true);
            return 0;
        case K::item:
            if (p.blank) {
                if (block.children.empty()) return 1;
                skipToNonspace(p);
                return 0;
            }
            if (p.indent >= block.markerIndent + block.contentOffset) {
                advance(p, block.markerIndent + block.contentOffset, true);
                return 0;
            }
            return 1;
        case K::paragraph:
        case K::table:
            return p.blank ? 1 : 0;
        case K::codeBlock:
            if (block.fenced) {
                const unsigned char fc = byteAt(p.line, p.firstTextPos);
                if (p.indent <= 3 && fc == block.fenceChar) {
                    std::size_t i = p.firstTextPos;
                    while (i < p.line.size() && static_cast<unsigned char>(p.line[i]) == fc) ++i;
                    const std::size_t run = i - p.firstTextPos;
                    while (i < p.line.size() && isSpaceTab(p.line[i])) ++i;
                    if (static_cast<std::int64_t>(run) >= block.fenceLength && i == p.line.size()) {
                        closeBlock(p, block);
                        return 2;
                    }
                }
                for (std::int64_t k = 0; k < block.fenceIndent; ++k) {
                    if (p.offset < p.line.size() && isSpaceTab(p.line[p.offset])) {
                        advance(p, 1, true);
                    } else {
                        break;
                    }
                }
                return 0;
            }
            if (p.indent >= 4) {
                advance(p, 4, true);
                return 0;
            }
            if (p.blank) {
                skipToNonspace(p);
                return 0;
            }
            return 1;
        case K::htmlBlock:
            return (p.blank && (block.htmlKind == 6 || block.htmlKind == 7)) ? 1 : 0;
        default:
            return 1;
    }
}

bool blockStartByte(unsigned char c) {
    switch (c) {
        case '#': case '*': case '+': case '-': case ':': case '<': case '=': case '>':
        case '_': case '`': case '|': case '~':
            return true;
        default:
            return c >= '0' && c <= '9';
    }
}

}  // namespace

void closeBlock(BlockParser& p, MdNode& block) {
    block.open = false;
    MdNode* parent = block.parent;
    const bool gathered = &block == p.openLinesOwner;
    if (gathered && block.kind != K::codeBlock && block.kind != K::htmlBlock) settleLines(p);
    // Code and HTML blocks read their lines where they gathered.
    const std::string_view lines = gathered ? std::string_view(p.openLines) : block.content.get();
    switch (block.kind) {
        case K::list: {
            block.tight = true;
            const std::size_t items = block.children.size();
            for (std::size_t i = 0; i < items && block.tight; ++i) {
                const MdNode& item = *block.children[i];
                const bool lastItem = i + 1 == items;
                if (blankAtEnd(&item) && !lastItem) {
                    block.tight = false;
                    break;
                }
                for (std::size_t j = 0; j < item.children.size(); ++j) {
                    const bool lastKid = j + 1 == item.children.size();
                    if (blankAtEnd(item.children[j].get()) && (!lastItem || !lastKid)) {
                        block.tight = false;
                        break;
                    }
                }
            }
            break;
        }
        case K::paragraph:
            if (!takeReferenceDefs(block, p.references)) {
                p.innermost = parent;
                detachNode(block);
                return;
            }
            break;
        case K::codeBlock:
            if (block.fenced) {
                const std::string_view content = lines;
                const std::size_t nl = content.find('\n');
                std::string_view first = content.substr(0, nl);
                auto sp = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
                while (!first.empty() && sp(first.front())) first.remove_prefix(1);
                while (!first.empty() && sp(first.back())) first.remove_suffix(1);
                if (!first.empty()) setNodeText(parsedNodeTexts(block).info, unescapeText(first));
                if (nl != std::string::npos) {
                    setNodeText(block.literal, content.substr(nl + 1));
                }
            } else {
                const std::string_view text = lines;
                // Drop trailing lines that are empty after trimming.
                std::size_t end = text.size();
                for (;;) {
                    if (end == 0) break;
                    std::size_t lineEnd = end;
                    if (text[lineEnd - 1] == '\n') --lineEnd;
                    const std::size_t lineStart = text.rfind('\n', lineEnd == 0 ? 0 : lineEnd - 1);
                    const std::size_t from = (lineStart == std::string_view::npos || lineEnd == 0) ? 0 : lineStart + 1;
                    const std::string_view ln = text.substr(from, lineEnd - from);
                    if (ln.find_first_not_of(" \t\r") != std::string_view::npos) break;
                    end = from;
                }
                std::string_view kept = text.substr(0, end);
                std::string withNewline;
                if (kept.empty() || kept.back() != '\n') {
                    withNewline.assign(kept);
                    withNewline.push_back('\n');
                    kept = withNewline;
                }
                setNodeText(block.literal, kept);
            }
            block.content.clear();
            break;
        case K::htmlBlock: {
            std::string_view text = lines;
            if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            for (;;) {
                const std::size_t nl = text.rfind('\n');
                const std::string_view last = nl == std::string_view::npos ? text : text.substr(nl + 1);
                if (nl == std::string_view::npos) {
                    if (last.find_first_not_of(" \t") == std::string_view::npos) text = {};
                    break;
                }
                if (last.find_first_not_of(" \t") != std::string_view::npos) break;
                text = text.substr(0, nl);
            }
            setNodeText(block.literal, text);
            block.content.clear();
            break;
        }
        default:
            break;
    }
    if (gathered) {
        p.openLines.clear();
        p.openLinesOwner = nullptr;
    }
    p.innermost = parent;
}

void startBlockParse(BlockParser& p) {
    p.document = newMdNode(K::document);
    p.innermost = p.document.get();
    p.startInnermost = p.innermost;
}

void feedBlockLine(BlockParser& p, std::string_view input) {
    MdNode* container = p.document.get();
    p.startInnermost = p.innermost;
    p.blank = false;
    p.tabPartlyUsed = false;
    ++p.lineNumber;
    p.offset = 0;
    p.column = 0;
    if (std::memchr(input.data(), '\0', input.size()) == nullptr) {
        p.line = input;
    } else {
        p.lineBuffer.clear();
        for (char c : input) {
            if (c == '\0') {
                p.lineBuffer += "\xEF\xBF\xBD";
            } else {
                p.lineBuffer.push_back(c);
            }
        }
        p.line = p.lineBuffer;
    }

    // Continue the open blocks.
    p.containerDepth = 0;
    for (;;) {
        MdNode* last = lastChild(*container);
        if (!last || !last->open) break;
        container = last;
        scanIndent(p);
        const int r = continueBlock(p, *container);
        if (r == 1) {
            container = container->parent;
            break;
        }
        if (r == 2) return;
        if (isContainerLevel(container->kind)) ++p.containerDepth;
    }
    p.unmatchedClosed = container == p.startInnermost;
    p.matchedContainer = container;

    // New blocks.
    if (container->kind != K::codeBlock && container->kind != K::htmlBlock) {
        for (;;) {
            scanIndent(p);
            if (!p.indented && (p.firstTextPos >= p.line.size() ||
                                !blockStartByte(static_cast<unsigned char>(p.line[p.firstTextPos])))) {
                skipToNonspace(p);
                break;
            }
            const int r = beginBlocksOnLine(p, *container);
            if (r == 1) {
                container = p.innermost;
                continue;
            }
            if (r == 2) {
                container = p.innermost;
                break;
            }
            skipToNonspace(p);
            break;
        }
    }

    // Lazy paragraph continuation.
    if (!p.unmatchedClosed && !p.blank && p.innermost->kind == K::paragraph) {
        addLineText(p);
        return;
    }

    closeStale(p);
    if (p.blank && !container->children.empty()) container->children.back()->trailingBlank = true;
    bool v = p.blank;
    if (container->kind == K::blockQuote || (container->kind == K::codeBlock && container->fenced) ||
        (container->kind == K::item && container->children.empty() &&
         container->startLine == p.lineNumber)) {
        v = false;
    }
    for (MdNode* n = container; n; n = n->parent) n->trailingBlank = v;

    switch (container->kind) {
        case K::paragraph:
        case K::codeBlock:
            addLineText(p);
            break;
        case K::table:
            if (!p.blank && p.offset < p.line.size()) {
                // Short rows are padded with cells; past the budget the table ends.
                const std::size_t cells = countTableCells(std::string_view(p.line).substr(p.offset));
                const std::size_t columns = container->aligns.size();
                if (cells < columns) p.tablePaddedCells += columns - cells;
                if (p.tablePaddedCells > kMaxPaddedTableCells) {
                    closeBlock(p, *container);
                    openBlock(p, K::paragraph);
                    skipToNonspace(p);
                }
                addLineText(p);
            }
            break;
        case K::htmlBlock: {
            const std::string_view rest = p.offset < p.line.size() ? p.line.substr(p.offset) : std::string_view();
            addLineText(p);
            if (container->htmlKind >= 1 && container->htmlKind <= 5 &&
                htmlBlockEnds(static_cast<int>(container->htmlKind), rest)) {
                closeBlock(p, *container);
            }
            break;
        }
        default:
            if (!takesLines(container->kind) && p.offset < p.line.size() && !p.blank) {
                openBlock(p, K::paragraph);
                skipToNonspace(p);
                addLineText(p);
            }
            break;
    }
}

void finishBlockParse(BlockParser& p) {
    while (p.innermost) closeBlock(p, *p.innermost);
}

}  // namespace qm::markdown
