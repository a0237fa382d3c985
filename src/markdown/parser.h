#pragma once
// Markdown parser: CommonMark with tables, strikethrough, task lists and
// extended autolinks, producing a tree of MdNode records linked first child to
// next sibling, held through counted MdNodeRef handles.
//
// Sections (files):
//   tree and block phase ........ parser_blocks.cpp
//   entities and unescaping ...... parser_entities.cpp (+ generated parser_tables.cpp)
//   link references and labels ... parser_refs.cpp
//   HTML blocks, tags, tables .... parser_html.cpp
//   inline phase ................. parser_inlines.cpp
//   extended autolinks ........... parser_autolinks.cpp
//
// The parser accepts any text and never fails. Every walk over the tree is
// iterative, and freeing a tree does not recurse, so deep nesting cannot
// exhaust the stack.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::markdown {

// ===== Tree =====

enum class MdNodeKind : std::uint8_t {
    document = 0,
    blockQuote = 1,
    list = 2,
    item = 3,
    paragraph = 4,
    heading = 5,
    thematicBreak = 6,
    codeBlock = 7,
    htmlBlock = 8,
    table = 9,
    tableRow = 10,
    tableCell = 11,
    text = 12,
    softBreak = 13,
    lineBreak = 14,
    code = 15,
    emph = 16,
    strong = 17,
    strikethrough = 18,
    link = 19,
    image = 20,
    htmlInline = 21,
};

struct MdNode;
struct NodeArena;

// Keep a node alive: adds one hold / gives one back (see MdNodeRef).
void holdNode(MdNode& node);
void dropNode(MdNode& node);

// A counted handle on a node. A node on the heap lives while handles or a
// parent hold it. The nodes of a parse live in one arena, which goes as a
// whole once no handle on any of its nodes (nor a parent outside it) is left;
// dropping the last handle on a node without a parent before that detaches the
// parts still held, which become roots of their own. A tree is used on one
// thread at a time; its last holder may drop it on any thread.
class MdNodeRef {
public:
    MdNodeRef() = default;
    MdNodeRef(std::nullptr_t) {}
    MdNodeRef(MdNode* node) : node_(node) {
        if (node_) holdNode(*node_);
    }
    MdNodeRef(const MdNodeRef& other) : MdNodeRef(other.node_) {}
    MdNodeRef(MdNodeRef&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    MdNodeRef& operator=(const MdNodeRef& other) {
        MdNodeRef copy(other);
        std::swap(node_, copy.node_);
        return *this;
    }
    MdNodeRef& operator=(MdNodeRef&& other) noexcept {
        MdNodeRef taken(std::move(other));
        std::swap(node_, taken.node_);
        return *this;
    }
    ~MdNodeRef() { reset(); }

    void reset() {
        MdNode* node = node_;
        node_ = nullptr;
        if (node) dropNode(*node);
    }
    MdNode* get() const { return node_; }
    MdNode& operator*() const { return *node_; }
    MdNode* operator->() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const MdNodeRef& a, const MdNodeRef& b) { return a.node_ == b.node_; }
    friend bool operator==(const MdNodeRef& a, std::nullptr_t) { return a.node_ == nullptr; }

private:
    MdNode* node_ = nullptr;
};

// Steps from a child to its next sibling.
class MdChildIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = MdNode*;
    using difference_type = std::ptrdiff_t;
    using pointer = MdNode* const*;
    using reference = MdNode*;

    MdChildIterator() = default;
    explicit MdChildIterator(MdNode* node) : node_(node) {}
    MdNode* operator*() const { return node_; }
    inline MdChildIterator& operator++();
    MdChildIterator operator++(int) {
        MdChildIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(MdChildIterator a, MdChildIterator b) { return a.node_ == b.node_; }

private:
    MdNode* node_ = nullptr;
};

// The children of a node: its first and last child, linked through their
// sibling pointers. Range-for visits them in order; size and indexing walk
// the list, for the callers that need a count or a position.
struct MdChildren {
    MdNode* first = nullptr;
    MdNode* last = nullptr;

    MdChildIterator begin() const { return MdChildIterator(first); }
    MdChildIterator end() const { return MdChildIterator(); }
    bool empty() const { return first == nullptr; }
    MdNode* front() const { return first; }
    MdNode* back() const { return last; }
    inline std::size_t size() const;
    // The child at `index`, or null past the last.
    inline MdNode* operator[](std::size_t index) const;
    // The same; throws std::out_of_range past the last.
    MdNode* at(std::size_t index) const;
};

// The text of a node, read as a string view. Half the size of a std::string:
// a large document has hundreds of thousands of nodes, each with several.
// Assigning stores a heap copy of its own; only the parser places text in
// the arena of the nodes it has just made (setNodeText), where it lives as
// long as they do. Copies and moves always hold their own bytes, so text
// taken out of a node never depends on the arena.
class MdText {
public:
    MdText() = default;
    MdText(const MdText& other) { assign(other.view()); }
    MdText(MdText&& other) noexcept { take(other); }
    MdText& operator=(const MdText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    MdText& operator=(MdText&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    MdText& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    ~MdText() { release(); }

    std::string_view view() const { return {data_, size_ & kSizeMask}; }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    const char* data() const { return data_; }
    std::size_t size() const { return size_ & kSizeMask; }
    bool empty() const { return size() == 0; }
    char front() const { return data_[0]; }
    char back() const { return data_[size() - 1]; }
    char operator[](std::size_t i) const { return data_[i]; }
    bool starts_with(std::string_view s) const { return view().starts_with(s); }
    bool ends_with(std::string_view s) const { return view().ends_with(s); }
    std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
    std::size_t find_first_of(std::string_view s, std::size_t from = 0) const {
        return view().find_first_of(s, from);
    }
    std::string_view substr(std::size_t from, std::size_t n = std::string_view::npos) const {
        return view().substr(from, n);
    }

    friend bool operator==(const MdText& a, std::string_view b) { return a.view() == b; }
    friend std::string operator+(std::string_view a, const MdText& b) {
        std::string out(a);
        out += b.view();
        return out;
    }
    friend std::string operator+(const MdText& a, std::string_view b) {
        std::string out(a.view());
        out += b;
        return out;
    }

    // Whether the bytes are borrowed rather than this text's own copy.
    bool borrowed() const { return data_ && !(size_ & kOwned); }
    // Whether the bytes are this text's own heap copy, to free with it.
    bool owned() const { return (size_ & kOwned) != 0; }
    // Bytes placed by the caller in memory that outlives this text.
    void borrow(const char* data, std::size_t size) {
        release();
        data_ = data;
        size_ = size;
    }

private:
    // The top bit of size_ says the bytes are this text's own heap copy.
    static constexpr std::size_t kOwned = ~(~std::size_t{0} >> 1);
    static constexpr std::size_t kSizeMask = ~kOwned;

    void assign(std::string_view s) {
        char* copy = s.empty() ? nullptr : new char[s.size()];
        if (copy) std::memcpy(copy, s.data(), s.size());
        release();
        data_ = copy;
        size_ = copy ? s.size() | kOwned : 0;
    }
    void take(MdText& other) {
        if (other.size_ & kOwned) {
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        } else {
            data_ = nullptr;
            size_ = 0;
            assign(other.view());
        }
    }
    void release() {
        if (size_ & kOwned) delete[] data_;
        data_ = nullptr;
        size_ = 0;
    }

    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::ostream& operator<<(std::ostream& out, const MdText& text);

// A field only some kinds of node use, behind a pointer so that the others
// pay eight bytes for it; reads as an empty value when never written.
template <typename T>
class MdRareField {
public:
    MdRareField() = default;
    MdRareField& operator=(T value) {
        if (value.empty()) value_.reset();
        else edit() = std::move(value);
        return *this;
    }
    T& edit() {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }
    const T& get() const {
        static const T kEmpty{};
        return value_ ? *value_ : kEmpty;
    }
    operator const T&() const { return get(); }
    bool empty() const { return !value_ || value_->empty(); }
    std::size_t size() const { return value_ ? value_->size() : 0; }
    auto operator[](std::size_t i) const { return get()[i]; }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    void clear() { value_.reset(); }
    // Whether a value is held on the heap, even an empty one.
    bool held() const { return value_ != nullptr; }

private:
    std::unique_ptr<T> value_;
};

// The lines a leaf block gathers, until the inline phase takes them. The
// parser places or lends them in the node arena (setParsedContent,
// lendParsedContent), where inline text nodes may borrow them; assigning
// makes a heap copy. The address and size are held in the record itself, so
// the inline phase reaches the bytes without reading a header first.
// Narrowing keeps arena bytes where they are.
class MdBlockContent {
public:
    MdBlockContent() = default;
    MdBlockContent(const MdBlockContent&) = delete;
    MdBlockContent& operator=(const MdBlockContent&) = delete;
    MdBlockContent& operator=(std::string_view text);
    ~MdBlockContent() { clear(); }

    std::string_view get() const { return {data_, size_ & kSizeMask}; }
    operator std::string_view() const { return get(); }
    bool empty() const { return (size_ & kSizeMask) == 0; }
    std::size_t size() const { return size_ & kSizeMask; }
    // Whether the bytes are on the heap, freed with the content; otherwise
    // they lie in the arena of the node's parse.
    bool onHeap() const { return (size_ & kOnHeap) != 0; }
    void clear();
    // Asks for the first bytes to be read ahead of their use.
    void prefetch() const {
        if (data_) __builtin_prefetch(data_);
    }
    // Keeps `n` bytes from `from` (bounded by what is held).
    void narrow(std::size_t from, std::size_t n = std::string_view::npos);

private:
    friend void setParsedContent(MdNode& node, std::string_view text);
    friend void lendParsedContent(MdNode& node, std::string_view text);
    // The top bit of size_ says the bytes are a heap block of their own,
    // starting at data_.
    static constexpr std::size_t kOnHeap = ~(~std::size_t{0} >> 1);
    static constexpr std::size_t kSizeMask = ~kOnHeap;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Texts only code blocks (info) and links and images (destination, title)
// carry.
struct MdNodeTexts {
    MdText info;
    MdText destination;
    MdText title;
};

// Fields only blocks use. A block node carries one record of them, made
// with it; inline nodes, most of a large document, go without and stay
// small. Read through MdNode::block() (or the node's accessors of the same
// names), written through MdNode::editBlock().
struct MdBlockFields {
    MdBlockContent content;
    MdRareField<std::vector<std::uint8_t>> aligns;
    std::int64_t startLine = 0;
    std::int64_t fenceLength = 0;
    std::int32_t start = 0;
    std::int16_t level = 0;
    std::int16_t task = -1;
    std::int16_t htmlKind = 0;      // 0..7
    std::int8_t fenceIndent = 0;    // below 4
    std::int8_t markerIndent = 0;   // below 4
    std::int8_t contentOffset = 0;  // marker and following spaces, at most 15
    std::uint8_t delimiter = 0;
    std::uint8_t bullet = 0;
    std::uint8_t fenceChar = 0;
    bool fenced : 1 = false;
    bool ordered : 1 = false;
    bool tight : 1 = false;
    bool isHeader : 1 = false;
    bool open : 1 = true;
    bool trailingBlank : 1 = false;

private:
    friend struct MdNode;
    friend struct MdNodeAccess;
    friend MdNodeTexts& parsedNodeTexts(MdNode& node);
    // The node's texts (see MdNode) when it carries this record.
    std::uintptr_t texts_ = 0;
};

// The fields every node has, narrow and in few bytes: a large document holds
// hundreds of thousands of nodes. What freeing a node reads comes first.
struct MdNode {
    MdText literal;

private:
    friend MdNodeTexts& parsedNodeTexts(MdNode& node);
    friend struct MdNodeAccess;
    // The block record (kBlock set; kRecordInArena when it lies right after
    // the node in its arena), or else the texts. Texts are set only on code
    // blocks and links, so the others pay one pointer for the three; a node
    // with a record keeps them there. Of the texts' word, the low bit says
    // they sit in the node arena rather than on the heap; the next, that they
    // were handed out for editing since, so they may hold heap copies to free.
    std::uintptr_t extra_ = 0;
    static constexpr std::uintptr_t kTextsInArena = 1;
    static constexpr std::uintptr_t kTextsEdited = 2;
    static constexpr std::uintptr_t kBlock = 4;
    static constexpr std::uintptr_t kRecordInArena = 1;
    static constexpr std::uintptr_t kTagBits = 7;
    MdBlockFields* blockPointer() const { return reinterpret_cast<MdBlockFields*>(extra_ & ~kTagBits); }
    std::uintptr_t& textsWord() { return (extra_ & kBlock) ? blockPointer()->texts_ : extra_; }
    std::uintptr_t textsWord() const { return (extra_ & kBlock) ? blockPointer()->texts_ : extra_; }
    MdNodeTexts* textsPointer() const { return reinterpret_cast<MdNodeTexts*>(textsWord() & ~kTagBits); }
    MdBlockFields& makeBlock();
    // Handles on the node, and its parent when that lies outside its arena.
    std::atomic<std::uint32_t> holds_{0};

public:
    MdNodeKind kind = MdNodeKind::document;

private:
    // kHoldsChildren: some child is held through this node (on the heap or
    // in another arena). kInArena: the node lies in a node chunk of an
    // arena, whose header names the arena; otherwise it is on the heap.
    std::uint8_t flags_ = 0;
    static constexpr std::uint8_t kHoldsChildren = 1;
    static constexpr std::uint8_t kInArena = 2;

public:
    MdChildren children;
    MdNode* parent = nullptr;  // back reference; cleared when the parent goes
    MdNode* next = nullptr;    // siblings
    MdNode* previous = nullptr;

    MdNode() = default;
    MdNode(const MdNode&) = delete;
    MdNode& operator=(const MdNode&) = delete;
    ~MdNode();  // a node off the arena lets go of its children without recursion

    const MdText& info() const { return texts().info; }
    const MdText& destination() const { return texts().destination; }
    const MdText& title() const { return texts().title; }
    const MdNodeTexts& texts() const;
    // The node's texts, made on the heap when it has none yet.
    MdNodeTexts& editTexts();

    // The block fields: a node without a record (an inline node) reads the
    // defaults; editing makes it one.
    const MdBlockFields& block() const { return (extra_ & kBlock) ? *blockPointer() : noBlockFields(); }
    MdBlockFields& editBlock() { return (extra_ & kBlock) ? *blockPointer() : makeBlock(); }
    static const MdBlockFields& noBlockFields();

    const MdBlockContent& content() const { return block().content; }
    const MdRareField<std::vector<std::uint8_t>>& aligns() const { return block().aligns; }
    std::int64_t startLine() const { return block().startLine; }
    std::int64_t fenceLength() const { return block().fenceLength; }
    std::int32_t start() const { return block().start; }
    std::int16_t level() const { return block().level; }
    std::int16_t task() const { return block().task; }
    std::int16_t htmlKind() const { return block().htmlKind; }
    std::int8_t fenceIndent() const { return block().fenceIndent; }
    std::int8_t markerIndent() const { return block().markerIndent; }
    std::int8_t contentOffset() const { return block().contentOffset; }
    std::uint8_t delimiter() const { return block().delimiter; }
    std::uint8_t bullet() const { return block().bullet; }
    std::uint8_t fenceChar() const { return block().fenceChar; }
    bool fenced() const { return block().fenced; }
    bool ordered() const { return block().ordered; }
    bool tight() const { return block().tight; }
    bool isHeader() const { return block().isHeader; }
    bool open() const { return block().open; }
    bool trailingBlank() const { return block().trailingBlank; }
};

// Whether nodes of this kind are blocks, made with a block record.
constexpr bool isBlockKind(MdNodeKind kind) { return kind <= MdNodeKind::tableCell; }

inline MdChildIterator& MdChildIterator::operator++() {
    node_ = node_->next;
    return *this;
}

inline std::size_t MdChildren::size() const {
    std::size_t n = 0;
    for (const MdNode* c = first; c; c = c->next) ++n;
    return n;
}

inline MdNode* MdChildren::operator[](std::size_t index) const {
    MdNode* c = first;
    while (c && index-- > 0) c = c->next;
    return c;
}

// A node on the heap, or in the node arena of the parse running on this
// thread (see NodeArenaScope).
MdNodeRef newMdNode(MdNodeKind kind);
// The same, unheld: the parser's own nodes, which belong to the tree they are
// appended to (one on the heap must be appended before anything else).
MdNode* newTreeNode(MdNodeKind kind);
// Sets a text of a node made by newMdNode under the arena scope still open on
// this thread, with the bytes in that arena; without a scope, a heap copy.
void setNodeText(MdText& field, std::string_view text);
// Sets the content of a node made by newMdNode under the arena scope still
// open on this thread, with the bytes in that arena; without a scope, a heap
// copy.
void setParsedContent(MdNode& node, std::string_view text);
// Makes `text`, bytes in the arena of the scope open on this thread (the
// lines gathered there, or the parse's copy of the text), the content of a
// node made under that scope, without a copy.
void lendParsedContent(MdNode& node, std::string_view text);
// Whether the node's content lies in the arena of the scope open on this
// thread, so nodes made now may borrow its bytes.
bool contentInOpenArena(const MdNode& node);
// Whether the node's literal lies in the arena of the scope open on this
// thread (the node was made there and borrows its bytes), so nodes made now
// may borrow them too.
bool literalInOpenArena(const MdNode& node);
// A copy of `text` in the arena of the scope open on this thread, living as
// long as its nodes; empty without a scope or text.
std::string_view keepParsedBytes(std::string_view text);
// The texts of a node made by newMdNode under the arena scope still open on
// this thread, made in that arena when the node has none yet. Set them with
// setNodeText only: freeing the node does not look at texts placed there
// (editTexts hands them out for any writing).
MdNodeTexts& parsedNodeTexts(MdNode& node);

// Node memory a caller keeps across parses. Once the last node of a parse is
// released, its arena's chunks come back here and the next parse takes them
// instead of memory the system must fault in page by page (the C library
// returns a freed tree's memory to the system). It keeps at most `keepAtMost`
// bytes; the rest goes back to the heap. Documents may outlive it, and their
// nodes may be released on any thread.
struct NodeChunkStore;
class MdParseMemory {
public:
    explicit MdParseMemory(std::size_t keepAtMost = std::size_t{1} << 30);
    ~MdParseMemory();
    MdParseMemory(const MdParseMemory&) = delete;
    MdParseMemory& operator=(const MdParseMemory&) = delete;

    // Gives every kept chunk back to the heap.
    void trim();
    std::size_t keptBytes() const;

    std::shared_ptr<NodeChunkStore> store;
};

// While one of these lives, newMdNode on its thread takes nodes from one
// arena: a bump pointer instead of a heap block per node. A handle on any of
// its nodes keeps the arena alive, so a subtree kept after its document is
// dropped stays valid; the nodes are freed together with the last handle,
// and the memory goes to `memory` when one is given. `textBytes`, the length
// of the text parsed, sizes the arena's memory.
struct NodeArena;
struct NodeArenaScope {
    NodeArena* arena;
    NodeArena* previous;

    explicit NodeArenaScope(MdParseMemory* memory = nullptr, std::size_t textBytes = 0);
    ~NodeArenaScope();
    NodeArenaScope(const NodeArenaScope&) = delete;
    NodeArenaScope& operator=(const NodeArenaScope&) = delete;
};
// Makes `child` (taken from any parent it has) the last child of `parent`.
void appendChild(MdNode& parent, MdNodeRef child);
void appendChild(MdNode& parent, MdNode* child);
// Puts `child` (without a parent) in the place of `node`, which leaves the tree.
void replaceNode(MdNode& node, MdNode* child);
// Puts `child` (without a parent) just before `node`, which has a parent.
void insertBefore(MdNode& node, MdNode* child);
void detachNode(MdNode& node);
inline MdNode* lastChild(const MdNode& node) { return node.children.last; }
std::string plainText(const MdNode& node);

// Where the run of byte `c` starting at `from` ends: eight bytes are
// compared at a time, as fences and delimiter runs can be long.
inline std::size_t byteRunEnd(std::string_view t, std::size_t from, unsigned char c) {
    const std::uint64_t pattern = 0x0101010101010101ULL * c;
    std::size_t i = from;
    while (i + 8 <= t.size()) {
        std::uint64_t word;
        std::memcpy(&word, t.data() + i, 8);
        if (const std::uint64_t differ = word ^ pattern) {
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(std::countr_zero(differ) >> 3);
            } else {
                return i + static_cast<std::size_t>(std::countl_zero(differ) >> 3);
            }
        }
        i += 8;
    }
    while (i < t.size() && static_cast<unsigned char>(t[i]) == c) ++i;
    return i;
}

// The code point whose UTF-8 form starts at pos. Ill-formed sequences (bad
// continuation, overlong, surrogate, above U+10FFFF, truncated) give U+FFFD.
char32_t codePointAt(std::string_view text, std::size_t pos);

// ===== Entities and character references =====

void initEntities();
// Replacement text of an entity name (without "&" and ";"), or null.
const std::string* lookupEntity(std::string_view name);
// (consumed bytes, replacement); 0 bytes when no reference starts at pos.
std::pair<std::size_t, std::string> decodeCharRef(std::string_view text, std::size_t pos);
std::string unescapeText(std::string_view text);
bool isAsciiPunct(unsigned char c);

// ===== Link references and labels =====

struct LinkReference {
    std::string destination;
    std::string title;
};
using ReferenceMap = std::unordered_map<std::string, LinkReference>;

std::size_t scanLinkLabel(std::string_view text, std::size_t pos);
std::size_t skipBlanksAndNewline(std::string_view text, std::size_t pos);
// (consumed bytes, text); -1 bytes when nothing matches.
std::pair<std::int64_t, std::string> scanLinkDestination(std::string_view text, std::size_t pos);
std::pair<std::int64_t, std::string> scanLinkTitle(std::string_view text, std::size_t pos);
char32_t simpleLowercase(char32_t cp);
std::string normalizeLabel(std::string_view label);
std::size_t parseReferenceDef(std::string_view text, std::size_t pos, ReferenceMap& references);
bool takeReferenceDefs(MdNode& paragraph, ReferenceMap& references);

// ===== HTML blocks, tags and tables =====

int htmlBlockStart(std::string_view s, bool inParagraph);
bool htmlBlockEnds(int kind, std::string_view text);
bool scanTagName(std::string_view text, std::size_t& pos);
std::size_t scanOpenTag(std::string_view text, std::size_t pos);
std::size_t scanClosingTag(std::string_view text, std::size_t pos);
std::vector<std::string> splitTableRow(std::string_view line);
std::vector<std::uint8_t> parseAlignRow(std::string_view line);
// Number of cells splitTableRow would give, without building them.
std::size_t countTableCells(std::string_view line);

// ===== Block phase =====

struct BlockParser {
    MdNodeRef document;
    MdNode* innermost = nullptr;
    MdNode* startInnermost = nullptr;
    // The current line: the caller's bytes, or lineBuffer when NULs had to
    // be replaced.
    std::string_view line;
    std::string lineBuffer;
    // Cleared when the whole text was seen to hold no NUL, so lines need not
    // be searched for one each.
    bool mayHoldNul = true;
    std::int64_t lineNumber = 0;
    std::size_t offset = 0;
    std::int64_t column = 0;
    std::size_t firstTextPos = 0;
    std::int64_t firstTextColumn = 0;
    std::int64_t indent = 0;
    bool indented = false;
    bool blank = false;
    bool tabPartlyUsed = false;
    bool unmatchedClosed = false;
    MdNode* matchedContainer = nullptr;
    ReferenceMap references;
    // Nesting of block quotes and items down to the current container.
    std::int64_t containerDepth = 0;
    // Cells filled in for short rows of the open table.
    std::size_t tablePaddedCells = 0;
    // The lines of the open leaf block gather here until something reads
    // them in its content (code and HTML blocks take their literal straight
    // from here). Under an arena scope they lie in the arena, so the block
    // takes them without a copy; without one they gather in linesOnHeap.
    char* openLines = nullptr;
    std::size_t openLinesSize = 0;
    std::size_t openLinesCapacity = 0;
    std::string linesOnHeap;
    MdNode* openLinesOwner = nullptr;
    // The parse's own copy of the stretch of text being fed (see
    // keepTextPiece), living as long as the tree. While the open block's
    // lines follow one another unchanged in it, each with its line end, the
    // block borrows them there instead of gathering a copy: `lentLines` then
    // holds them, and openLinesSize and linesOnHeap stay empty.
    const char* keptBegin = nullptr;
    const char* keptEnd = nullptr;
    std::string_view lentLines;
    // On line noBreakLine, no thematic break of noBreakChar starts at or
    // before noBreakAt: that byte is neither the character nor a blank.
    std::int64_t noBreakLine = 0;
    std::size_t noBreakAt = 0;
    unsigned char noBreakChar = 0;
};

// Block quotes and list items nested deeper than this stay paragraph text: every
// line walks the chain of open blocks, so the depth bounds the cost of a line.
inline constexpr std::int64_t kMaxBlockNesting = 128;
// A table ends once its short rows would need more filled-in cells than this:
// under a wide header each one-byte row would otherwise cost a cell per column.
inline constexpr std::size_t kMaxPaddedTableCells = std::size_t{1} << 19;

// Copies the first lines of `rest` (ending after a line feed, or at the end
// of `rest`) into the arena of the scope open on this thread, where they live
// as long as its nodes; a stretch sized to the arena's chunks, holding at
// least one line.
std::string_view keepTextPiece(std::string_view rest);
// Turned off (on this thread), blocks gather copies of their lines even
// where they could borrow them from the kept text, so tests can hold the two
// ways to one result.
void lendKeptLines(bool lend);

void startBlockParse(BlockParser& parser);
void feedBlockLine(BlockParser& parser, std::string_view line);
void finishBlockParse(BlockParser& parser);
void closeBlock(BlockParser& parser, MdNode& block);

// ===== Inline phase and entry point =====

void initMarkdownModule();
MdNodeRef parseMarkdown(std::string_view text, bool extended);
// The same, with node memory from (and later back to) `memory`.
MdNodeRef parseMarkdown(std::string_view text, bool extended, MdParseMemory& memory);
void inlinePass(MdNode& node, const ReferenceMap& references, bool extended);
// `contentInArena`: the bytes of `content` lie in the arena of the scope open
// on this thread (see contentInOpenArena), so they need no copy of their own.
void parseInlineText(MdNode& block, std::string_view content, const ReferenceMap& references,
                     bool extended, bool contentInArena = false);
void mergeTextNodes(MdNode& node);
// Where the plain text starting at `from` ends: the first byte at or after it
// that may start an inline (a line feed, "!", "&", "*", "<", "[", "\\", "]",
// "_", "`" or "~"), or the end of `text`.
std::size_t plainRunEnd(std::string_view text, std::size_t from);
// Runs of "*", "_" and "~" are kept as plain text until one that may close
// follows one that may open, and runs nothing can refer to stay plain text;
// turned off (on this thread), every run gets a node of its own at once and
// every run that may open or close an entry, so tests can hold the two ways
// to one result.
void keepDelimiterRunsLazily(bool lazy);
// The classes of the characters around a delimiter run that decide whether
// it opens or closes emphasis; the Markdown writer flanks with the same ones.
bool isUnicodeWhitespace(char32_t c);
bool isUnicodePunct(char32_t c);

// ===== Extended autolinks =====

void extendedAutolinks(MdNode& node);
// Whether the inlines parsed from `text` may hold an extended autolink: it
// has a "www.", or a byte a link, a character reference or an escape needs
// (":", "&", "\\"). When not, the block's nodes need no search.
bool mayHoldExtendedAutolink(std::string_view text);
// Turned off (on this thread), every block's nodes are searched for
// extended autolinks, so tests can hold the two ways to one result.
void skipTextsWithoutLinks(bool skip);
std::size_t trailingTrim(std::string_view candidate);

}  // namespace qm::markdown
