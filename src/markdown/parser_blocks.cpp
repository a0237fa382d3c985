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
#include <functional>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"
#include "markdown/parser.h"
#include "platform/page_blocks.h"

namespace qm::markdown {

// ===== Tree =====

namespace {

// Nodes lie in chunks of this size aligned to it, so a node finds its arena
// in its chunk's header instead of keeping a pointer of its own: a large
// document has hundreds of thousands of nodes.
constexpr std::size_t kNodeChunk = std::size_t{16} << 10;

}  // namespace

// What the tree code below may touch of a node beyond its public fields.
struct MdNodeAccess {
    // The arena of a node made in one, or null for a node on the heap.
    static inline NodeArena* arena(const MdNode& n);
    static void setInArena(MdNode& n) { n.flags_ |= MdNode::kInArena; }
    static std::atomic<std::uint32_t>& holds(MdNode& n) { return n.holds_; }
    static bool holdsChildren(const MdNode& n) { return (n.flags_ & MdNode::kHoldsChildren) != 0; }
    static void setHoldsChildren(MdNode& n, bool v) {
        n.flags_ = static_cast<std::uint8_t>(v ? n.flags_ | MdNode::kHoldsChildren : n.flags_ & ~MdNode::kHoldsChildren);
    }
    static bool inArena(const MdNode& n) { return (n.flags_ & MdNode::kInArena) != 0; }
    // Whether destroying a node in an arena, its held children let go,
    // frees anything: most nodes only borrow arena bytes.
    static bool ownsMemory(const MdNode& n) {
        if (n.literal.owned()) return true;
        if (!(n.extra_ & MdNode::kBlock)) return textsOwnMemory(n.extra_);
        if (!(n.extra_ & MdNode::kRecordInArena)) return true;
        const MdBlockFields& b = *n.blockPointer();
        return textsOwnMemory(b.texts_) || b.content.onHeap() || b.aligns.held();
    }
    // Texts not in the arena, or edited since, hold heap memory.
    static bool textsOwnMemory(std::uintptr_t word) {
        return word && (word & (MdNode::kTextsInArena | MdNode::kTextsEdited)) != MdNode::kTextsInArena;
    }
    // Whether the node's block record lies right after it in its node chunk.
    static MdBlockFields& record(const MdNode& n) { return *n.blockPointer(); }
    static bool recordFollows(const MdNode& n) {
        constexpr std::uintptr_t both = MdNode::kBlock | MdNode::kRecordInArena;
        return (n.extra_ & both) == both;
    }
    // A fresh node's block record, `inArena` when it lies in the node's arena.
    static void setBlock(MdNode& n, MdBlockFields* b, bool inArena) {
        n.extra_ = reinterpret_cast<std::uintptr_t>(b) | MdNode::kBlock | (inArena ? MdNode::kRecordInArena : 0);
    }
};

namespace {

using Access = MdNodeAccess;

// A child is held by its parent unless both lie in the same arena, which
// holds them all.
bool heldByParent(const MdNode& child, const MdNode& parent) {
    if (!Access::inArena(child) || !Access::inArena(parent)) return true;
    // Nodes of one chunk share its arena; a parse appends mostly there.
    const auto a = reinterpret_cast<std::uintptr_t>(&child), b = reinterpret_cast<std::uintptr_t>(&parent);
    if ((a ^ b) < kNodeChunk) return false;
    return Access::arena(child) != Access::arena(parent);
}

void unlinkChildren(MdNode& n, std::vector<MdNode*>& drops);
void dropAll(std::vector<MdNode*>& drops);

}  // namespace

namespace {

// Frees texts kept in `word` (see MdNode): texts the parser placed in the
// arena borrow its bytes, nothing to free unless they were edited since.
void releaseTexts(std::uintptr_t word) {
    auto* t = reinterpret_cast<MdNodeTexts*>(word & ~std::uintptr_t{7});
    if (!t) return;
    if (!(word & 1)) delete t;
    else if (word & 2) t->~MdNodeTexts();
}

}  // namespace

MdNode::~MdNode() {
    if (extra_ & kBlock) {
        MdBlockFields* b = blockPointer();
        releaseTexts(b->texts_);
        if (extra_ & kRecordInArena) b->~MdBlockFields();
        else delete b;
    } else {
        releaseTexts(extra_);
    }
    // Nodes in an arena are freed with it, and their held children let go
    // first; only a node made elsewhere (on the heap or the stack) has any
    // to release here, through a work list rather than recursion.
    if (children.first && !(flags_ & kInArena)) {
        std::vector<MdNode*> drops;
        unlinkChildren(*this, drops);
        dropAll(drops);
    }
}

const MdBlockFields& MdNode::noBlockFields() {
    static const MdBlockFields kDefaults{};
    return kDefaults;
}

MdBlockFields& MdNode::makeBlock() {
    // A record made after the node is on the heap; the texts move into it.
    auto* b = new MdBlockFields;
    b->texts_ = extra_;
    extra_ = reinterpret_cast<std::uintptr_t>(b) | kBlock;
    return *b;
}

// ----- node arena -----
//
// Chunks are taken from the heap, each twice the size of the last up to a
// cap, so a short help page costs one small chunk. The cap stays well below
// the size the C library serves from fresh mapped pages, so a parse after a
// parse reuses memory the heap already holds. Nodes have chunks of their own,
// filled with whole nodes one after the other, so freeing them is one pass
// through memory in order rather than a walk of the tree. `holders` counts
// the handles on the arena's nodes and the links from parents outside it;
// while the scope is open it also holds kScopeHold, so making a node costs no
// atomic operation. The last release frees the nodes and the chunks or hands
// the full-size ones to the caller's store. Only the parsing thread
// allocates, but nodes may be released on any thread, hence the atomic and
// the store's lock.
//
// The arena of a long text carves its chunks from page blocks instead (see
// platform/page_blocks.h): a tree of megabytes then costs a fault per block
// rather than one per 4 KB page, which on some machines is most of a first
// parse's time. Its blocks go back whole when its nodes go.
namespace {

constexpr std::size_t kLargestArenaChunk = std::size_t{1} << 15;
// Texts at least this long take their nodes from page blocks: their trees
// fill most of a block.
constexpr std::size_t kPageBlockText = std::size_t{128} << 10;
constexpr std::size_t kPageBlockPiece = std::size_t{256} << 10;
constexpr std::size_t kPageBlock = platform::kPageBlockSize;

// Each chunk starts with this header.
struct ChunkHeader {
    void* before;
    std::size_t size;
    // Of a node chunk once the arena moved on: where its last node ends.
    std::byte* end = nullptr;
    // Of a node chunk: the arena its nodes belong to.
    NodeArena* arena = nullptr;
};
constexpr std::size_t kChunkHeader = alignof(std::max_align_t) > sizeof(ChunkHeader)
                                         ? alignof(std::max_align_t)
                                         : sizeof(ChunkHeader);

ChunkHeader& headerOf(void* chunk) { return *static_cast<ChunkHeader*>(chunk); }

}  // namespace

NodeArena* MdNodeAccess::arena(const MdNode& n) {
    if (!inArena(n)) return nullptr;
    const auto chunk = reinterpret_cast<std::uintptr_t>(&n) & ~(kNodeChunk - 1);
    return headerOf(reinterpret_cast<void*>(chunk)).arena;
}

struct NodeChunkStore {
    std::mutex lock;
    std::vector<void*> chunks;      // all kLargestArenaChunk bytes
    std::vector<void*> nodeChunks;  // all kNodeChunk bytes, aligned to it
    std::vector<void*> blocks;      // page blocks, all kPageBlock bytes
    std::size_t keepAtMost = 0;

    std::size_t keptBytes() const {
        return chunks.size() * kLargestArenaChunk + nodeChunks.size() * kNodeChunk + blocks.size() * kPageBlock;
    }

    ~NodeChunkStore() {
        for (void* c : chunks) ::operator delete(c);
        for (void* c : nodeChunks) ::operator delete(c, std::align_val_t{kNodeChunk});
        for (void* b : blocks) platform::unmapPageBlock(b, kPageBlock);
    }
};

constexpr std::size_t kScopeHold = std::size_t{1} << 62;

struct NodeArena {
    std::atomic<std::size_t> holders{kScopeHold};
    void* chunks = nullptr;
    std::byte* next = nullptr;
    std::size_t left = 0;
    std::size_t chunkSize = 8192;
    // Node chunks (kNodeChunk bytes each): every one but the newest is full
    // to its last whole node.
    void* nodeChunks = nullptr;
    std::byte* nodeNext = nullptr;
    std::size_t nodeLeft = 0;
    std::shared_ptr<NodeChunkStore> store;
    // Set for a long text: chunks are carved from these page blocks, listed
    // through their headers, and go back with them.
    bool carved = false;
    void* blocks = nullptr;
    std::byte* blockNext = nullptr;
    std::size_t blockLeft = 0;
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
    std::vector<void*> chunks, nodeChunks, blocks;
    {
        const std::lock_guard guard(store->lock);
        chunks.swap(store->chunks);
        nodeChunks.swap(store->nodeChunks);
        blocks.swap(store->blocks);
    }
    for (void* c : chunks) ::operator delete(c);
    for (void* c : nodeChunks) ::operator delete(c, std::align_val_t{kNodeChunk});
    for (void* b : blocks) platform::unmapPageBlock(b, kPageBlock);
}

std::size_t MdParseMemory::keptBytes() const {
    const std::lock_guard guard(store->lock);
    return store->keptBytes();
}

namespace {

thread_local NodeArena* tCurrentArena = nullptr;

void giveBackChunks(NodeArena* arena, void* chunk) {
    if (NodeChunkStore* store = arena->store.get()) {
        const std::lock_guard guard(store->lock);
        while (chunk && store->keptBytes() + kLargestArenaChunk <= store->keepAtMost) {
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
}

void giveBackNodeChunks(NodeArena* arena, void* chunk) {
    if (NodeChunkStore* store = arena->store.get()) {
        const std::lock_guard guard(store->lock);
        while (chunk && store->keptBytes() + kNodeChunk <= store->keepAtMost) {
            void* before = headerOf(chunk).before;
            store->nodeChunks.push_back(chunk);
            chunk = before;
        }
    }
    while (chunk) {
        void* before = headerOf(chunk).before;
        ::operator delete(chunk, std::align_val_t{kNodeChunk});
        chunk = before;
    }
}

void giveBackBlocks(NodeArena* arena, void* block) {
    if (NodeChunkStore* store = arena->store.get()) {
        const std::lock_guard guard(store->lock);
        while (block && store->keptBytes() + kPageBlock <= store->keepAtMost) {
            void* before = headerOf(block).before;
            if (headerOf(block).size == kPageBlock) store->blocks.push_back(block);
            else platform::unmapPageBlock(block, headerOf(block).size);
            block = before;
        }
    }
    while (block) {
        void* before = headerOf(block).before;
        platform::unmapPageBlock(block, headerOf(block).size);
        block = before;
    }
}

// Node chunks start their first node on a cache line.
constexpr std::size_t kNodeAlign = 64;
// A block node in an arena has its record right after it, so making and
// freeing it touch one stretch of memory.
constexpr std::size_t kBlockNodeBytes = sizeof(MdNode) + sizeof(MdBlockFields);
static_assert(sizeof(MdNode) % alignof(MdBlockFields) == 0);

std::byte* firstNodeSlot(void* chunk) {
    const auto at = reinterpret_cast<std::uintptr_t>(chunk) + sizeof(ChunkHeader);
    return static_cast<std::byte*>(chunk) + ((at + kNodeAlign - 1) / kNodeAlign * kNodeAlign -
                                              reinterpret_cast<std::uintptr_t>(chunk));
}

// Frees every node of the arena in the order they were made, handing the
// children they hold from elsewhere to `drops`, then the memory.
void freeArena(NodeArena* arena, std::vector<MdNode*>& drops) {
    for (void* chunk = arena->nodeChunks; chunk; chunk = headerOf(chunk).before) {
        std::byte* first = firstNodeSlot(chunk);
        const std::byte* end = chunk == arena->nodeChunks ? arena->nodeNext : headerOf(chunk).end;
        // A leaf is read in its first half only; a block's record follows it.
        for (std::byte* at = first; at < end;) {
            auto* n = std::launder(reinterpret_cast<MdNode*>(at));
            at += Access::recordFollows(*n) ? kBlockNodeBytes : sizeof(MdNode);
            if (n->children.first && Access::holdsChildren(*n)) unlinkChildren(*n, drops);
            if (Access::ownsMemory(*n)) n->~MdNode();
        }
    }
    if (arena->carved) {
        giveBackBlocks(arena, arena->blocks);
    } else {
        giveBackNodeChunks(arena, arena->nodeChunks);
        giveBackChunks(arena, arena->chunks);
    }
    delete arena;
}

void releaseArena(NodeArena* arena, std::size_t count, std::vector<MdNode*>& drops) {
    if (arena->holders.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    freeArena(arena, drops);
}

// A chunk of at least `need` bytes and at most `size` from the arena's page
// blocks; `size` becomes what it got.
// Makes a fresh page block, with room for at least `need` bytes, the one
// chunks are carved from.
void takePageBlock(NodeArena& arena, std::size_t need) {
    constexpr std::size_t kBlockHeader = kNodeAlign;
    std::size_t bytes = kPageBlock;
    while (bytes - kBlockHeader < need) bytes += kPageBlock;
    void* block = nullptr;
    if (bytes == kPageBlock && arena.store) {
        const std::lock_guard guard(arena.store->lock);
        if (!arena.store->blocks.empty()) {
            block = arena.store->blocks.back();
            arena.store->blocks.pop_back();
        }
    }
    if (!block) block = platform::mapPageBlock(bytes);
    if (!block) throw std::bad_alloc();
    headerOf(block) = {arena.blocks, bytes};
    arena.blocks = block;
    arena.blockNext = static_cast<std::byte*>(block) + kBlockHeader;
    arena.blockLeft = bytes - kBlockHeader;
}

void* carveChunk(NodeArena& arena, std::size_t& size, std::size_t need) {
    if (arena.blockLeft < need) takePageBlock(arena, need);
    size = std::max(size, need);
    // Chunks stay on cache lines; a tail too short for another piece goes
    // with this one.
    size = (size + kNodeAlign - 1) / kNodeAlign * kNodeAlign;
    if (size > arena.blockLeft || arena.blockLeft - size < kPageBlockPiece / 4) size = arena.blockLeft;
    std::byte* chunk = arena.blockNext;
    arena.blockNext += size;
    arena.blockLeft -= size;
    return chunk;
}

// A node chunk from the top of the arena's current page block, where
// chunks of kNodeChunk bytes stay aligned to their size (a block's end is);
// other chunks are carved from its bottom.
void* carveNodeChunk(NodeArena& arena) {
    if (arena.blockLeft < kNodeChunk) takePageBlock(arena, kNodeChunk);
    arena.blockLeft -= kNodeChunk;
    return arena.blockNext + arena.blockLeft;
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
        std::byte* chunk;
        std::size_t got;
        if (arena.carved) {
            got = kPageBlockPiece;
            chunk = static_cast<std::byte*>(carveChunk(arena, got, size + kChunkHeader + align));
        } else {
            while (arena.chunkSize < size + kChunkHeader) arena.chunkSize *= 2;
            // A kept chunk is full size, so a small first chunk grows to it.
            if (arena.store && arena.chunkSize < kLargestArenaChunk) arena.chunkSize = kLargestArenaChunk;
            got = arena.chunkSize;
            chunk = static_cast<std::byte*>(newChunk(arena, got));
            arena.chunkSize = std::min(arena.chunkSize * 2, kLargestArenaChunk);
        }
        headerOf(chunk) = {arena.chunks, got};
        arena.chunks = chunk;
        arena.next = chunk + kChunkHeader;
        arena.left = got - kChunkHeader;
        pad = (align - reinterpret_cast<std::uintptr_t>(arena.next) % align) % align;
    }
    std::byte* p = arena.next + pad;
    arena.next += pad + size;
    arena.left -= pad + size;
    return p;
}


// Starts a fresh node chunk.
[[gnu::noinline]] void newNodeChunk(NodeArena& arena) {
    if (arena.nodeChunks) headerOf(arena.nodeChunks).end = arena.nodeNext;
    std::byte* chunk = nullptr;
    const std::size_t got = kNodeChunk;
    if (arena.carved) {
        chunk = static_cast<std::byte*>(carveNodeChunk(arena));
    } else {
        if (arena.store) {
            const std::lock_guard guard(arena.store->lock);
            if (!arena.store->nodeChunks.empty()) {
                chunk = static_cast<std::byte*>(arena.store->nodeChunks.back());
                arena.store->nodeChunks.pop_back();
            }
        }
        if (!chunk) chunk = static_cast<std::byte*>(::operator new(kNodeChunk, std::align_val_t{kNodeChunk}));
    }
    headerOf(chunk) = {arena.nodeChunks, got, nullptr, &arena};
    arena.nodeChunks = chunk;
    arena.nodeNext = firstNodeSlot(chunk);
    arena.nodeLeft = static_cast<std::size_t>(chunk + got - arena.nodeNext);
}

// Room for a node (`size`: sizeof(MdNode)) or a block node and its record
// (kBlockNodeBytes).
inline void* nodeSlot(NodeArena& arena, std::size_t size) {
    if (arena.nodeLeft < size) [[unlikely]] newNodeChunk(arena);
    std::byte* p = arena.nodeNext;
    arena.nodeNext += size;
    arena.nodeLeft -= size;
    return p;
}

// Lets go of every child of `n`: those it holds go to `drops`, the others
// (in its arena) are left to it, as roots while handles hold them.
void unlinkChildren(MdNode& n, std::vector<MdNode*>& drops) {
    for (MdNode* c = n.children.first; c;) {
        MdNode* following = c->next;
        const bool held = heldByParent(*c, n);
        c->parent = nullptr;
        c->next = c->previous = nullptr;
        if (held) drops.push_back(c);
        c = following;
    }
    n.children = {};
    Access::setHoldsChildren(n, false);
}

// A node of an arena that loses its last handle without a parent is gone
// for its tree. The arena goes too unless something else holds it; then the
// parts of the subtree still held become roots, the rest waits for the arena.
void orphanSubtree(MdNode& root, std::vector<MdNode*>& drops) {
    std::vector<MdNode*> stack{&root};
    while (!stack.empty()) {
        MdNode* n = stack.back();
        stack.pop_back();
        for (MdNode* c = n->children.first; c; c = c->next) {
            if (!heldByParent(*c, *n) && Access::holds(*c).load(std::memory_order_relaxed) == 0) {
                stack.push_back(c);
            }
        }
        unlinkChildren(*n, drops);
    }
}

// Gives back one hold on each node of `drops`.
void dropAll(std::vector<MdNode*>& drops) {
    while (!drops.empty()) {
        MdNode* n = drops.back();
        drops.pop_back();
        NodeArena* arena = Access::arena(*n);
        const bool last = Access::holds(*n).fetch_sub(1, std::memory_order_acq_rel) == 1;
        if (!arena) {
            // A node on the heap has no parent once its last hold is gone.
            if (last) {
                unlinkChildren(*n, drops);
                delete n;
            }
            continue;
        }
        if (last && !n->parent && arena->holders.load(std::memory_order_acquire) > 1) orphanSubtree(*n, drops);
        releaseArena(arena, 1, drops);
    }
}

}  // namespace

NodeArenaScope::NodeArenaScope(MdParseMemory* memory, std::size_t textBytes)
    : arena(new NodeArena), previous(tCurrentArena) {
    if (memory) arena->store = memory->store;
    arena->carved = textBytes >= kPageBlockText;
    tCurrentArena = arena;
}

NodeArenaScope::~NodeArenaScope() {
    tCurrentArena = previous;
    std::vector<MdNode*> drops;
    releaseArena(arena, kScopeHold, drops);
    dropAll(drops);
}

void holdNode(MdNode& node) {
    Access::holds(node).fetch_add(1, std::memory_order_relaxed);
    if (NodeArena* arena = Access::arena(node)) arena->holders.fetch_add(1, std::memory_order_relaxed);
}

void dropNode(MdNode& node) {
    std::vector<MdNode*> drops{&node};
    dropAll(drops);
}

MdNode* MdChildren::at(std::size_t index) const {
    MdNode* c = (*this)[index];
    if (!c) throw std::out_of_range("MdChildren::at");
    return c;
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

namespace {

// Where the last line feed among the first `n` bytes of `d` ends (its
// place plus one), or 0 without one. A line longer than a piece would
// otherwise be searched a byte at a time; sixteen are compared at once.
std::size_t afterLastLineFeed(const char* d, std::size_t n) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (n >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + n - 16));
        if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))
            return n - 16 + static_cast<std::size_t>(32 - std::countl_zero(static_cast<std::uint32_t>(mask)));
        n -= 16;
    }
#endif
    while (n > 0 && d[n - 1] != '\n') --n;
    return n;
}

}  // namespace

std::string_view keepTextPiece(std::string_view rest) {
    NodeArena* arena = tCurrentArena;
    if (!arena || rest.empty()) return {};
    // What the arena's current chunk has left, or else a fresh chunk's room,
    // so pieces fill chunks rather than leave their tails unused.
    constexpr std::size_t kSmallestPiece = 4096;
    std::size_t want = arena->left;
    if (want < kSmallestPiece) {
        const std::size_t chunk = arena->carved ? kPageBlockPiece
                                  : arena->store ? kLargestArenaChunk
                                                 : arena->chunkSize;
        want = chunk - kChunkHeader - kNodeAlign;
    }
    std::size_t n = rest.size();
    if (n > want) {
        // Whole lines only: the piece ends after its last line feed, or
        // after the first one when a line is longer than the room.
        std::size_t end = afterLastLineFeed(rest.data(), want);
        if (end == 0) {
            const void* lf = std::memchr(rest.data() + want, '\n', rest.size() - want);
            end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data()) + 1 : rest.size();
        }
        n = end;
    }
    auto* bytes = static_cast<char*>(arenaBytes(*arena, n, 1));
    std::memcpy(bytes, rest.data(), n);
    return {bytes, n};
}

MdBlockContent& MdBlockContent::operator=(std::string_view text) {
    char* copy = text.empty() ? nullptr : static_cast<char*>(::operator new(text.size()));
    if (copy) std::memcpy(copy, text.data(), text.size());
    clear();
    data_ = copy;
    size_ = copy ? text.size() | kOnHeap : 0;
    return *this;
}

void MdBlockContent::clear() {
    // Arena content goes with the nodes.
    if (size_ & kOnHeap) ::operator delete(const_cast<char*>(data_));
    data_ = nullptr;
    size_ = 0;
}

void MdBlockContent::narrow(std::size_t from, std::size_t n) {
    const std::string_view held = get();
    from = std::min(from, held.size());
    n = std::min(n, held.size() - from);
    if (size_ & kOnHeap) {
        // A heap block is freed from its start: the kept range moves to one
        // of its own.
        *this = held.substr(from, n);
        return;
    }
    data_ += from;
    size_ = n;
}

void setParsedContent(MdNode& node, std::string_view text) {
    if (!tCurrentArena || text.empty()) {
        node.editBlock().content = text;
        return;
    }
    auto* bytes = static_cast<char*>(arenaBytes(*tCurrentArena, text.size(), 1));
    std::memcpy(bytes, text.data(), text.size());
    lendParsedContent(node, {bytes, text.size()});
}

void lendParsedContent(MdNode& node, std::string_view text) {
    MdBlockContent& content = node.editBlock().content;
    content.clear();
    content.data_ = text.data();
    content.size_ = text.size();
}

namespace {

thread_local bool tLendKeptLines = true;

// Room for `n` more bytes of the open block's lines; they stay where they
// are while the arena's last bytes can grow, else move once to twice the room.
char* roomForLines(BlockParser& p, std::size_t n) {
    NodeArena* arena = tCurrentArena;
    if (!arena) {
        const std::size_t at = p.linesOnHeap.size();
        p.linesOnHeap.resize(at + n);
        return p.linesOnHeap.data() + at;
    }
    const std::size_t need = p.openLinesSize + n;
    if (need > p.openLinesCapacity) {
        const auto* end = reinterpret_cast<std::byte*>(p.openLines + p.openLinesCapacity);
        const std::size_t more = std::max(need - p.openLinesCapacity, p.openLinesCapacity);
        if (p.openLines && arena->next == end && more <= arena->left) {
            arena->next += more;
            arena->left -= more;
            p.openLinesCapacity += more;
        } else {
            const std::size_t capacity = std::max<std::size_t>(need * 2, 256);
            auto* room = static_cast<char*>(arenaBytes(*arena, capacity, 1));
            if (p.openLinesSize > 0) std::memcpy(room, p.openLines, p.openLinesSize);
            p.openLines = room;
            p.openLinesCapacity = capacity;
        }
    }
    char* at = p.openLines + p.openLinesSize;
    p.openLinesSize = need;
    return at;
}

std::string_view gatheredLines(const BlockParser& p) {
    if (p.lentLines.data()) return p.lentLines;
    return p.openLines ? std::string_view(p.openLines, p.openLinesSize) : std::string_view(p.linesOnHeap);
}

// Ends the open block's lines; `kept`: the block holds on to their bytes,
// and the room it leaves unused at the arena's end goes back to the arena.
void endLines(BlockParser& p, bool kept) {
    p.openLinesOwner = nullptr;
    p.linesOnHeap.clear();
    if (p.lentLines.data()) {
        // The room kept for gathering stays for the next block.
        p.lentLines = {};
        return;
    }
    if (!p.openLines) return;
    if (kept) {
        NodeArena* arena = tCurrentArena;
        const auto* end = reinterpret_cast<std::byte*>(p.openLines + p.openLinesCapacity);
        if (arena && arena->next == end) {
            const std::size_t unused = p.openLinesCapacity - p.openLinesSize;
            arena->next -= unused;
            arena->left += unused;
        }
        p.openLines = nullptr;
        p.openLinesCapacity = 0;
    }
    p.openLinesSize = 0;
}

// The record of a block node the block phase works on: each was made with
// one, so it is read without the check MdNode::block() makes.
MdBlockFields& rec(const MdNode& n) { return Access::record(n); }

void appendLines(BlockParser& p, std::string_view text) {
    if (!text.empty()) std::memcpy(roomForLines(p, text.size()), text.data(), text.size());
}

}  // namespace

void lendKeptLines(bool lend) { tLendKeptLines = lend; }

bool contentInOpenArena(const MdNode& node) {
    // Content off the heap lies in the arena its node was made in.
    const MdBlockContent& content = node.block().content;
    return tCurrentArena && Access::arena(node) == tCurrentArena && !content.empty() && !content.onHeap();
}

bool literalInOpenArena(const MdNode& node) {
    // A node of the parse borrows only bytes of its own arena.
    return tCurrentArena && Access::arena(node) == tCurrentArena && node.literal.borrowed();
}

std::ostream& operator<<(std::ostream& out, const MdText& text) { return out << text.view(); }

const MdNodeTexts& MdNode::texts() const {
    static const MdNodeTexts kNone{};
    const MdNodeTexts* t = textsPointer();
    return t ? *t : kNone;
}

MdNodeTexts& MdNode::editTexts() {
    std::uintptr_t& word = textsWord();
    if (!word) word = reinterpret_cast<std::uintptr_t>(new MdNodeTexts);
    if (word & kTextsInArena) word |= kTextsEdited;
    return *textsPointer();
}

MdNodeTexts& parsedNodeTexts(MdNode& node) {
    // The parser sets these texts with setNodeText only: they stay borrowed.
    std::uintptr_t& word = node.textsWord();
    if ((word & MdNode::kTextsInArena) && tCurrentArena) return *node.textsPointer();
    if (word || !tCurrentArena) return node.editTexts();
    // Like text bytes, the texts go with the nodes and hold no count.
    void* at = arenaBytes(*tCurrentArena, sizeof(MdNodeTexts), alignof(MdNodeTexts));
    word = reinterpret_cast<std::uintptr_t>(new (at) MdNodeTexts) | MdNode::kTextsInArena;
    return *node.textsPointer();
}

MdNode* newTreeNode(MdNodeKind kind) {
    MdNode* node;
    if (NodeArena* arena = tCurrentArena) {
        if (isBlockKind(kind)) {
            auto* at = static_cast<std::byte*>(nodeSlot(*arena, kBlockNodeBytes));
            node = new (at) MdNode;
            Access::setBlock(*node, new (at + sizeof(MdNode)) MdBlockFields, true);
        } else {
            node = new (nodeSlot(*arena, sizeof(MdNode))) MdNode;
        }
        Access::setInArena(*node);
    } else {
        node = new MdNode;
        if (isBlockKind(kind)) Access::setBlock(*node, new MdBlockFields, false);
    }
    node->kind = kind;
    return node;
}

MdNodeRef newMdNode(MdNodeKind kind) { return MdNodeRef(newTreeNode(kind)); }

void appendChild(MdNode& parent, MdNode* child) {
    if (child->parent) {
        // Held meanwhile, so leaving the old parent cannot free it.
        const MdNodeRef keep(child);
        detachNode(*child);
        appendChild(parent, child);
        return;
    }
    if (heldByParent(*child, parent)) {
        holdNode(*child);
        Access::setHoldsChildren(parent, true);
    }
    child->parent = &parent;
    child->previous = parent.children.last;
    child->next = nullptr;
    if (parent.children.last) parent.children.last->next = child;
    else parent.children.first = child;
    parent.children.last = child;
}

void appendChild(MdNode& parent, MdNodeRef child) { appendChild(parent, child.get()); }

void replaceNode(MdNode& node, MdNode* child) {
    MdNode* parent = node.parent;
    if (!parent) return;
    const bool held = heldByParent(*child, *parent);
    if (held) {
        holdNode(*child);
        Access::setHoldsChildren(*parent, true);
    }
    child->parent = parent;
    child->previous = node.previous;
    child->next = node.next;
    (node.previous ? node.previous->next : parent->children.first) = child;
    (node.next ? node.next->previous : parent->children.last) = child;
    const bool nodeHeld = heldByParent(node, *parent);
    node.parent = nullptr;
    node.next = node.previous = nullptr;
    if (nodeHeld) dropNode(node);
}

void insertBefore(MdNode& node, MdNode* child) {
    MdNode* parent = node.parent;
    if (heldByParent(*child, *parent)) {
        holdNode(*child);
        Access::setHoldsChildren(*parent, true);
    }
    child->parent = parent;
    child->next = &node;
    child->previous = node.previous;
    (node.previous ? node.previous->next : parent->children.first) = child;
    node.previous = child;
}

void detachNode(MdNode& node) {
    MdNode* parent = node.parent;
    if (!parent) return;
    (node.previous ? node.previous->next : parent->children.first) = node.next;
    (node.next ? node.next->previous : parent->children.last) = node.previous;
    const bool held = heldByParent(node, *parent);
    node.parent = nullptr;
    node.next = node.previous = nullptr;
    if (held) dropNode(node);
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
                for (MdNode* c = n->children.last; c; c = c->previous) stack.push_back(c);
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
    // Worked on in locals: the line's bytes could alias the parser's fields,
    // which would otherwise be stored and read again for every byte.
    const char* const line = p.line.data();
    const std::size_t size = p.line.size();
    std::size_t offset = p.offset;
    std::int64_t column = p.column;
    bool tabPartlyUsed = p.tabPartlyUsed;
    while (count > 0 && offset < size) {
        if (line[offset] == '\t') {
            const std::int64_t w = 4 - (column % 4);
            if (columns) {
                const std::int64_t m = std::min(w, count);
                tabPartlyUsed = w > count;
                column += m;
                if (!tabPartlyUsed) ++offset;
                count -= m;
            } else {
                tabPartlyUsed = false;
                column += w;
                ++offset;
                count -= 1;
            }
        } else {
            tabPartlyUsed = false;
            ++offset;
            ++column;
            count -= 1;
        }
    }
    p.offset = offset;
    p.column = column;
    p.tabPartlyUsed = tabPartlyUsed;
}

void skipToNonspace(BlockParser& p) {
    p.offset = p.firstTextPos;
    p.column = p.firstTextColumn;
    p.tabPartlyUsed = false;
}

// Moves the gathered lines into their block's content: in the arena the
// block takes them where they lie.
void settleLines(BlockParser& p) {
    if (!p.openLinesOwner) return;
    if (p.lentLines.data()) {
        lendParsedContent(*p.openLinesOwner, p.lentLines);
        endLines(p, true);
    } else if (p.openLines && p.openLinesSize > 0) {
        lendParsedContent(*p.openLinesOwner, {p.openLines, p.openLinesSize});
        endLines(p, true);
    } else {
        setParsedContent(*p.openLinesOwner, gatheredLines(p));
        endLines(p, false);
    }
}

// Whether `text` lies in the stretch of kept text being fed.
bool inKeptText(const BlockParser& p, std::string_view text) {
    return tLendKeptLines && p.keptBegin && std::less_equal<>()(p.keptBegin, text.data()) &&
           std::less_equal<>()(text.data() + text.size(), p.keptEnd);
}

void addLineText(BlockParser& p) {
    if (p.openLinesOwner != p.innermost) {
        settleLines(p);
        // A table arrives with its header line as content.
        appendLines(p, rec(*p.innermost).content.get());
        rec(*p.innermost).content.clear();
        p.openLinesOwner = p.innermost;
    }
    // The rest of a line of the kept text, with the line feed after it,
    // is borrowed when nothing is gathered yet or it follows the lines
    // borrowed so far.
    std::size_t rest = p.offset < p.line.size() ? p.line.size() - p.offset : 0;
    const char* from = p.line.data() + (p.line.size() - rest);
    const char* after = p.line.data() + p.line.size();
    if (!p.tabPartlyUsed && inKeptText(p, std::string_view(from, rest + 1)) && *after == '\n') {
        if (p.lentLines.data() && p.lentLines.data() + p.lentLines.size() == from) {
            p.lentLines = std::string_view(p.lentLines.data(), p.lentLines.size() + rest + 1);
            return;
        }
        if (!p.lentLines.data() && p.openLinesSize == 0 && p.linesOnHeap.empty()) {
            p.lentLines = std::string_view(from, rest + 1);
            return;
        }
    }
    if (p.lentLines.data()) {
        // From here on the lines gather as a copy.
        const std::string_view lent = p.lentLines;
        p.lentLines = {};
        appendLines(p, lent);
    }
    if (p.tabPartlyUsed) {
        ++p.offset;
        const auto spaces = static_cast<std::size_t>(4 - (p.column % 4));
        std::memset(roomForLines(p, spaces), ' ', spaces);
        p.tabPartlyUsed = false;
        rest = p.offset < p.line.size() ? p.line.size() - p.offset : 0;
    }
    char* at = roomForLines(p, rest + 1);
    if (rest > 0) std::memcpy(at, p.line.data() + p.offset, rest);
    at[rest] = '\n';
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
    MdNode* node = newTreeNode(kind);
    rec(*node).startLine = p.lineNumber;
    appendChild(*p.innermost, node);
    p.innermost = node;
    return *node;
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
        if (rec(*block).trailingBlank) return true;
        if (block->kind != K::list && block->kind != K::item) return false;
        block = lastChild(*block);
    }
    return false;
}

int setextLevel(std::string_view line, std::size_t pos) {
    const unsigned char c = byteAt(line, pos);
    if (c != '=' && c != '-') return 0;
    std::size_t i = byteRunEnd(line, pos, c);
    while (i < line.size() && isSpaceTab(line[i])) ++i;
    if (i != line.size()) return 0;
    return c == '=' ? 1 : 2;
}

// Checked again at every container a line opens: a byte that rules the rest
// of the line out is remembered, so a line of many markers ("- - - ... x") is
// not scanned to its end once per marker.
bool isThematicBreak(BlockParser& p, std::size_t pos) {
    const std::string_view line = p.line;
    const unsigned char c = byteAt(line, pos);
    if (c != '*' && c != '-' && c != '_') return false;
    if (p.noBreakLine == p.lineNumber && p.noBreakChar == c && pos <= p.noBreakAt) return false;
    int count = 0;
    for (std::size_t i = pos; i < line.size(); ++i) {
        const unsigned char b = line[i];
        if (b == c) {
            ++count;
        } else if (!isSpaceTab(b)) {
            p.noBreakLine = p.lineNumber;
            p.noBreakChar = c;
            p.noBreakAt = i;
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

void setHeadingContent(const BlockParser& p, MdNode& heading, std::string_view rest) {
    std::size_t e = rest.size();
    while (e > 0 && isSpaceTab(rest[e - 1])) --e;
    std::size_t h = e;
    while (h > 0 && rest[h - 1] == '#') --h;
    if (h < e && (h == 0 || isSpaceTab(rest[h - 1]))) e = h;
    std::size_t b = 0;
    while (b < e && isSpaceTab(rest[b])) ++b;
    while (e > b && isSpaceTab(rest[e - 1])) --e;
    if (e > b && inKeptText(p, rest)) lendParsedContent(heading, rest.substr(b, e - b));
    else setParsedContent(heading, rest.substr(b, e - b));
}

// The table start: the paragraph's last line becomes the header row.
bool startTable(BlockParser& p, MdNode& paragraph) {
    std::vector<std::uint8_t> aligns =
        parseAlignRow(std::string_view(p.line).substr(p.firstTextPos));
    if (aligns.empty()) return false;
    std::string_view content =
        &paragraph == p.openLinesOwner ? gatheredLines(p) : rec(paragraph).content.get();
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
    rec(paragraph).content.narrow(0, remaining);
    if (rec(paragraph).content.empty()) {
        p.innermost = parent;
        detachNode(paragraph);
    } else if (takeReferenceDefs(paragraph, p.references)) {
        closeBlock(p, paragraph);
    } else {
        p.innermost = parent;
        rec(paragraph).open = false;
        detachNode(paragraph);
    }
    MdNode* table = newTreeNode(K::table);
    rec(*table).startLine = p.lineNumber;
    rec(*table).aligns = std::move(aligns);
    headerLine.push_back('\n');
    setParsedContent(*table, headerLine);
    appendChild(*parent, table);
    p.innermost = table;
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
            rec(heading).level = static_cast<std::int32_t>(run);
            setHeadingContent(p, heading, line.substr(p.offset));
            p.offset = line.size();
            p.tabPartlyUsed = false;
            return 2;
        }
        case '`':
        case '~': {
            const std::size_t i = byteRunEnd(line, p.firstTextPos, c);
            const std::size_t run = i - p.firstTextPos;
            if (run < 3) break;
            if (c == '`' && line.find('`', i) != std::string_view::npos) break;
            closeStale(p);
            const auto fenceIndent = static_cast<std::int32_t>(p.indent);  // below 4 here
            MdNode& code = openBlock(p, K::codeBlock);
            rec(code).fenced = true;
            rec(code).fenceChar = c;
            rec(code).fenceLength = static_cast<std::int64_t>(run);
            rec(code).fenceIndent = static_cast<std::int8_t>(fenceIndent);
            skipToNonspace(p);
            advance(p, static_cast<std::int64_t>(run), false);
            return 2;
        }
        case '<': {
            const int k = htmlBlockStart(line.substr(p.firstTextPos), container.kind == K::paragraph);
            if (k == 0) break;
            closeStale(p);
            MdNode& html = openBlock(p, K::htmlBlock);
            rec(html).htmlKind = k;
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
                MdNode* heading = newTreeNode(K::heading);
                rec(*heading).level = level;
                rec(*heading).startLine = rec(container).startLine;
                std::string_view text = rec(container).content.get();
                auto sp = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
                while (!text.empty() && sp(text.front())) text.remove_prefix(1);
                while (!text.empty() && sp(text.back())) text.remove_suffix(1);
                // The paragraph's bytes, lent or gathered, live in the arena.
                if (!text.empty() && tLendKeptLines && contentInOpenArena(container))
                    lendParsedContent(*heading, text);
                else setParsedContent(*heading, text);
                rec(container).open = false;
                replaceNode(container, heading);
                p.innermost = heading;
                p.offset = line.size();
                p.tabPartlyUsed = false;
                return 2;
            }
        }
    }
    if (isThematicBreak(p, p.firstTextPos)) {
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
            if (!(list->kind == K::list && rec(*list).ordered == data.ordered &&
                  rec(*list).delimiter == data.delimiter && rec(*list).bullet == data.bullet)) {
                MdNode& fresh = openBlock(p, K::list);
                rec(fresh).ordered = data.ordered;
                rec(fresh).start = data.ordered ? data.start : 0;
                rec(fresh).delimiter = data.delimiter;
                rec(fresh).bullet = data.bullet;
                rec(fresh).tight = true;
            }
            MdNode& item = openBlock(p, K::item);
            rec(item).ordered = data.ordered;
            rec(item).delimiter = data.delimiter;
            rec(item).bullet = data.bullet;
            rec(item).markerIndent = static_cast<std::int8_t>(data.markerIndent);
            rec(item).contentOffset = static_cast<std::int8_t>(data.contentOffset);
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
            if (p.indent >= rec(block).markerIndent + rec(block).contentOffset) {
                advance(p, rec(block).markerIndent + rec(block).contentOffset, true);
                return 0;
            }
            return 1;
        case K::paragraph:
        case K::table:
            return p.blank ? 1 : 0;
        case K::codeBlock:
            if (rec(block).fenced) {
                const unsigned char fc = byteAt(p.line, p.firstTextPos);
                if (p.indent <= 3 && fc == rec(block).fenceChar) {
                    std::size_t i = byteRunEnd(p.line, p.firstTextPos, fc);
                    const std::size_t run = i - p.firstTextPos;
                    while (i < p.line.size() && isSpaceTab(p.line[i])) ++i;
                    if (static_cast<std::int64_t>(run) >= rec(block).fenceLength && i == p.line.size()) {
                        closeBlock(p, block);
                        return 2;
                    }
                }
                for (std::int64_t k = 0; k < rec(block).fenceIndent; ++k) {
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
            return (p.blank && (rec(block).htmlKind == 6 || rec(block).htmlKind == 7)) ? 1 : 0;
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
    rec(block).open = false;
    MdNode* parent = block.parent;
    const bool gathered = &block == p.openLinesOwner;
    if (gathered && block.kind != K::codeBlock && block.kind != K::htmlBlock) settleLines(p);
    // Code and HTML blocks read their lines where they gathered, and borrow
    // them there when they lie in the arena.
    const std::string_view lines = gathered ? gatheredLines(p) : rec(block).content.get();
    const bool lendLines = gathered && (p.openLines || p.lentLines.data());
    bool linesLent = false;
    auto setLiteral = [&](std::string_view text) {
        if (lendLines && !text.empty()) {
            block.literal.borrow(text.data(), text.size());
            linesLent = true;
        } else {
            setNodeText(block.literal, text);
        }
    };
    switch (block.kind) {
        case K::list: {
            rec(block).tight = true;
            for (const MdNode* item = block.children.first; item && rec(block).tight; item = item->next) {
                const bool lastItem = !item->next;
                if (blankAtEnd(item) && !lastItem) {
                    rec(block).tight = false;
                    break;
                }
                for (const MdNode* kid = item->children.first; kid; kid = kid->next) {
                    const bool lastKid = !kid->next;
                    if (blankAtEnd(kid) && (!lastItem || !lastKid)) {
                        rec(block).tight = false;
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
            if (rec(block).fenced) {
                const std::string_view content = lines;
                const std::size_t nl = content.find('\n');
                std::string_view first = content.substr(0, nl);
                auto sp = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
                while (!first.empty() && sp(first.front())) first.remove_prefix(1);
                while (!first.empty() && sp(first.back())) first.remove_suffix(1);
                if (!first.empty()) setNodeText(parsedNodeTexts(block).info, unescapeText(first));
                if (nl != std::string::npos) setLiteral(content.substr(nl + 1));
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
                const std::string_view kept = text.substr(0, end);
                if (kept.empty() || kept.back() != '\n') setNodeText(block.literal, std::string(kept) + '\n');
                else setLiteral(kept);
            }
            rec(block).content.clear();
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
            setLiteral(text);
            rec(block).content.clear();
            break;
        }
        default:
            break;
    }
    if (gathered) endLines(p, linesLent);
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
    if (!p.mayHoldNul || std::memchr(input.data(), '\0', input.size()) == nullptr) {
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
        if (!last || !rec(*last).open) break;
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
    if (p.blank && container->children.last) rec(*container->children.last).trailingBlank = true;
    bool v = p.blank;
    if (container->kind == K::blockQuote || (container->kind == K::codeBlock && rec(*container).fenced) ||
        (container->kind == K::item && container->children.empty() &&
         rec(*container).startLine == p.lineNumber)) {
        v = false;
    }
    for (MdNode* n = container; n; n = n->parent) rec(*n).trailingBlank = v;

    switch (container->kind) {
        case K::paragraph:
        case K::codeBlock:
            addLineText(p);
            break;
        case K::table:
            if (!p.blank && p.offset < p.line.size()) {
                // Short rows are padded with cells; past the budget the table ends.
                const std::size_t cells = countTableCells(std::string_view(p.line).substr(p.offset));
                const std::size_t columns = rec(*container).aligns.size();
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
            if (rec(*container).htmlKind >= 1 && rec(*container).htmlKind <= 5 &&
                htmlBlockEnds(static_cast<int>(rec(*container).htmlKind), rest)) {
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
