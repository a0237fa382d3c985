#pragma once
// Font files: plain sfnt fonts with TrueType (glyf/loca) or PostScript ("CFF ",
// "CFF2") outlines, one face of a collection (ttcf) and WOFF 1.0, parsed into
// a Font that serves metrics, glyph ids, kerning and glyph outlines. WOFF 2.0
// is refused.
//
// Every malformed input ends in qm::base::ValueError (CffError, a kind of it,
// for the CFF table); a read past the end of the font's bytes anywhere raises
// it with kFontReadPastEnd.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "codecs/cff.h"

namespace qm::codecs {

inline constexpr const char* kFontReadPastEnd = "damaged font file (read past the end)";

struct TableSpan {
  std::int64_t offset = 0;  // from the start of Font::data
  std::int64_t length = 0;
};

// The table directory of a face: four-character tag -> span. A face has a
// few dozen tables at most, so they are kept in a list and found by
// comparing tags as 32-bit numbers.
class TableDirectory {
 public:
  using value_type = std::pair<std::string, TableSpan>;
  using const_iterator = std::vector<value_type>::const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const_iterator find(std::string_view tag) const {
    if (tag.size() != 4) return end();
    const std::uint32_t key = keyOf(tag.data());
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] == key) return entries_.begin() + static_cast<std::ptrdiff_t>(i);
    return end();
  }
  // Sets the span of a tag (four bytes), replacing an earlier one.
  void set(const char* tag, TableSpan span) {
    const std::uint32_t key = keyOf(tag);
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] == key) {
        entries_[i].second = span;
        return;
      }
    keys_.push_back(key);
    entries_.emplace_back(std::string(tag, 4), span);
  }
  void reserve(std::size_t n) {
    keys_.reserve(n);
    entries_.reserve(n);
  }

 private:
  static std::uint32_t keyOf(const char* tag) {
    return (std::uint32_t{static_cast<unsigned char>(tag[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(tag[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(tag[2])} << 8) | static_cast<unsigned char>(tag[3]);
  }
  std::vector<std::uint32_t> keys_;
  std::vector<value_type> entries_;
};

// A point of a glyph outline in font units, y up. onCurve/cubic tell the kind:
// on-curve (true, false), quadratic control (false, false), cubic control
// (false, true). Two quadratic controls in a row keep their implied midpoint
// implicit.
struct OutlinePoint {
  double x = 0;
  double y = 0;
  bool onCurve = true;
  bool cubic = false;
};
// How a list keeps its points compact, when every coordinate is a whole
// number of 16 bits: a point is a field of `stride` bytes holding its kind
// (one bit, on-curve, or two with cubic), then x - x0 in xBits bits and
// y - y0 in yBits bits, so fields sized from an outline's bounds take three
// bytes a point in most glyphs of most fonts instead of the 24 of an
// OutlinePoint (a font's cached outlines are written page by page when it
// opens). A field is read and written as an unaligned 64-bit number, so the
// room ends 8 - stride bytes past the last point's field; points are written
// in order, each write's spare bytes overwritten by the next.
struct PointCode {
  // kinds: one bit with quadratic controls, one bit with cubic controls, or
  // both bits (a list that mixes them).
  static constexpr std::uint8_t kQuadratic = 0, kCubic = 1, kBoth = 2;
  std::int16_t x0 = 0, y0 = 0;
  std::uint8_t xBits = 0, yBits = 0;
  std::uint8_t kinds = kQuadratic;
  std::uint8_t stride = 0;  // bytes a point; 0: points kept whole

  // The code of points in [xMin, xMax] x [yMin, yMax] (each within 16 bits).
  static PointCode fit(std::int32_t xMin, std::int32_t yMin, std::int32_t xMax, std::int32_t yMax, std::uint8_t kinds) {
    PointCode c;
    c.x0 = static_cast<std::int16_t>(xMin);
    c.y0 = static_cast<std::int16_t>(yMin);
    c.xBits = static_cast<std::uint8_t>(std::bit_width(static_cast<std::uint32_t>(xMax - xMin)));
    c.yBits = static_cast<std::uint8_t>(std::bit_width(static_cast<std::uint32_t>(yMax - yMin)));
    c.kinds = kinds;
    c.stride = static_cast<std::uint8_t>((kindBits(kinds) + c.xBits + c.yBits + 7) / 8);
    return c;
  }
  static unsigned kindBits(std::uint8_t kinds) { return 1u + (kinds >> 1); }
  // Bytes of room for n points.
  std::size_t bytesFor(std::size_t n) const { return n == 0 ? 0 : (n - 1) * stride + 8; }
  // Writes point i at `base`; x and y must lie within the code's fields.
  void put(std::byte* base, std::size_t i, std::int32_t x, std::int32_t y, bool onCurve, bool cubic) const {
    const unsigned kb = kindBits(kinds);
    const std::uint64_t kind = std::uint64_t{onCurve} | (std::uint64_t{cubic && kinds == kBoth} << 1);
    const std::uint64_t v = kind | (std::uint64_t{static_cast<std::uint32_t>(x - x0)} << kb) |
                            (std::uint64_t{static_cast<std::uint32_t>(y - y0)} << (kb + xBits));
    std::memcpy(base + i * stride, &v, sizeof v);
  }
  OutlinePoint get(const std::byte* base, std::size_t i) const {
    std::uint64_t v;
    std::memcpy(&v, base + i * stride, sizeof v);
    const bool on = (v & 1) != 0;
    const bool cubic = (((v >> 1) & (kinds >> 1)) | (kinds & 1 & !on)) != 0;
    v >>= kindBits(kinds);
    const auto x = static_cast<std::int32_t>(v & ((std::uint64_t{1} << xBits) - 1));
    const auto y = static_cast<std::int32_t>((v >> xBits) & ((std::uint64_t{1} << yBits) - 1));
    return {static_cast<double>(x0 + x), static_cast<double>(y0 + y), on, cubic};
  }
};
static_assert(sizeof(PointCode) == 8 && std::endian::native == std::endian::little);

// A random-access iterator over what `Source` hands out by index, as values.
// The source is kept by value (a view, or a pointer to a list), so an
// iterator outlives the temporary view it came from.
template <class Source, class Value>
class IndexIterator {
 public:
  using iterator_concept = std::random_access_iterator_tag;
  using iterator_category = std::input_iterator_tag;  // the elements are handed out as values
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;

  IndexIterator() = default;
  IndexIterator(Source source, std::size_t i) : source_(source), i_(i) {}
  Value operator*() const { return at(i_); }
  Value operator[](difference_type n) const { return at(i_ + static_cast<std::size_t>(n)); }
  IndexIterator& operator++() { return ++i_, *this; }
  IndexIterator operator++(int) {
    IndexIterator old = *this;
    ++i_;
    return old;
  }
  IndexIterator& operator--() { return --i_, *this; }
  IndexIterator operator--(int) {
    IndexIterator old = *this;
    --i_;
    return old;
  }
  IndexIterator& operator+=(difference_type n) { return i_ += static_cast<std::size_t>(n), *this; }
  IndexIterator& operator-=(difference_type n) { return i_ -= static_cast<std::size_t>(n), *this; }
  friend IndexIterator operator+(IndexIterator a, difference_type n) { return a += n; }
  friend IndexIterator operator+(difference_type n, IndexIterator a) { return a += n; }
  friend IndexIterator operator-(IndexIterator a, difference_type n) { return a -= n; }
  friend difference_type operator-(IndexIterator a, IndexIterator b) {
    return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
  }
  friend bool operator==(IndexIterator a, IndexIterator b) { return a.i_ == b.i_; }
  friend auto operator<=>(IndexIterator a, IndexIterator b) { return a.i_ <=> b.i_; }

 private:
  Value at(std::size_t i) const {
    if constexpr (std::is_pointer_v<Source>) return (*source_)[i];
    else return source_[i];
  }
  Source source_{};
  std::size_t i_ = 0;
};

// One contour's points, in order; closed implicitly (the last point joins the
// first, which is not repeated). A view of its list's points, kept whole or
// compact, which it hands out as OutlinePoint values.
class Contour {
 public:
  using const_iterator = IndexIterator<Contour, OutlinePoint>;
  using iterator = const_iterator;
  using value_type = OutlinePoint;
  using size_type = std::size_t;

  Contour() = default;
  Contour(const OutlinePoint* points, std::size_t n) : points_(points), size_(static_cast<std::uint32_t>(n)) {}
  // Points i0 on of a list kept compact with `code`.
  Contour(const std::byte* points, PointCode code, std::size_t i0, std::size_t n)
      : points_(points + i0 * code.stride), size_(static_cast<std::uint32_t>(n)), code_(code) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  OutlinePoint operator[](std::size_t i) const {
    if (code_.stride) return code_.get(static_cast<const std::byte*>(points_), i);
    return static_cast<const OutlinePoint*>(points_)[i];
  }
  OutlinePoint front() const { return (*this)[0]; }
  OutlinePoint back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {*this, 0}; }
  const_iterator end() const { return {*this, size_}; }

 private:
  const void* points_ = nullptr;  // OutlinePoint values, or fields as code_ says
  std::uint32_t size_ = 0;
  PointCode code_;
};

// The contours of an outline, kept as one list of points and the end of each
// contour in it, both in one block, so an outline costs one allocation
// however many contours it has. The points are kept whole, or packed in a PointCode (see
// keepCompact), which the lists of a font's outline cache mostly are. Copying
// copies every point, as it is kept (into memory of the copy's own, whatever
// memory the original was made in). Iterating yields a Contour per contour.
// The list itself takes 40 bytes, one of a font's cached outlines' pages in
// every few.
class ContourList {
 public:
  ContourList() = default;
  // Points and ends taken from the given memory, such as a font's outline
  // cache, which frees it all at once.
  explicit ContourList(std::pmr::memory_resource* memory) : memory_(memory) {}
  ContourList(const ContourList& other) { copyFrom(other); }
  ContourList(ContourList&& other) noexcept { take(other); }
  ContourList& operator=(const ContourList& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }
  // Takes the other's room when both lists take memory from the same place;
  // otherwise copies.
  ContourList& operator=(ContourList&& other) {
    if (this == &other) return *this;
    if (!memory_->is_equal(*other.memory_)) return *this = static_cast<const ContourList&>(other);
    release();
    take(other);
    return *this;
  }
  ~ContourList() { release(); }

  using const_iterator = IndexIterator<const ContourList*, Contour>;
  using iterator = const_iterator;
  using value_type = Contour;
  using size_type = std::size_t;

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, contours_}; }
  std::size_t size() const { return contours_; }
  bool empty() const { return contours_ == 0; }
  Contour operator[](std::size_t k) const {
    const std::uint32_t* ends = this->ends();
    const std::size_t first = k == 0 ? 0 : ends[k - 1];
    if (code_.stride) return Contour(compactPoints(), code_, first, ends[k] - first);
    return Contour(widePoints() + first, ends[k] - first);
  }

  std::size_t pointCount() const { return size_; }
  // Point i of all the contours' points in order.
  OutlinePoint point(std::size_t i) const { return code_.stride ? code_.get(compactPoints(), i) : widePoints()[i]; }
  bool packed() const { return code_.stride != 0; }

  // Builds contours a point at a time: addPoint appends to the open contour,
  // endContour closes it (an empty contour is not kept). A packed list is
  // made whole first.
  void addPoint(const OutlinePoint& p) {
    if (code_.stride || size_ == pointRoom_ / sizeof(OutlinePoint)) [[unlikely]] makeRoom(size_ + 1);
    std::construct_at(widePoints() + size_++, p);
  }
  void endContour() { endContourAt(size_); }
  // Appends n points to be filled in, for contours ended with endContourAt.
  OutlinePoint* appendPoints(std::size_t n) {
    if (code_.stride || size_ + n > pointRoom_ / sizeof(OutlinePoint)) makeRoom(size_ + n);
    OutlinePoint* at = widePoints() + size_;
    std::uninitialized_value_construct_n(at, n);
    size_ += static_cast<std::uint32_t>(n);
    return at;
  }
  // Every point of every contour, in order, to be changed in place.
  std::span<OutlinePoint> points() {
    if (code_.stride) makeRoom(size_);
    return {widePoints(), size_};
  }
  // On an empty list: room of exactly code.bytesFor(n) for n points to be
  // written with code.put, and room for `contours` ends (see endContourAt).
  std::byte* appendPacked(std::size_t n, std::size_t contours, PointCode code);
  // Ends a contour after point end - 1 of the list (nothing when that would
  // leave it empty).
  void endContourAt(std::size_t end) {
    if (end <= (contours_ == 0 ? 0 : ends()[contours_ - 1])) return;
    if (contours_ == endRoom_) [[unlikely]] growEnds(contours_ + 1);
    ends()[contours_++] = static_cast<std::uint32_t>(end);
  }
  void reserve(std::size_t points, std::size_t contours) {
    if (code_.stride || points > pointRoom_ / sizeof(OutlinePoint)) makeRoom(points);
    if (contours > endRoom_) growEnds(contours);
  }
  // Empties the list, keeping its room for points kept whole.
  void clear() {
    if (code_.stride) release();
    size_ = contours_ = 0;
  }
  // Becomes the contours of `from` (this list empty before), in room of
  // exactly their size: packed when every coordinate is a whole number of
  // 16 bits (-0 and fractions are not), else whole. Returns the smallest and
  // largest x and y of the points, read on the way (infinite when there are
  // none).
  struct Bounds {
    double xMin, yMin, xMax, yMax;
  };
  Bounds keepCompact(const ContourList& from);

  friend bool operator==(const ContourList& a, const ContourList& b);

 private:
  // The block: points kept whole, then the ends; or the ends, then the
  // fields of the points kept compact.
  OutlinePoint* widePoints() const { return reinterpret_cast<OutlinePoint*>(block_); }
  std::byte* compactPoints() const { return block_ + endRoom_ * sizeof(std::uint32_t); }
  std::uint32_t* ends() const {
    return reinterpret_cast<std::uint32_t*>(code_.stride ? block_ : block_ + pointRoom_);
  }
  std::size_t blockBytes() const {
    return endRoom_ * sizeof(std::uint32_t) + (code_.stride ? code_.bytesFor(size_) : pointRoom_);
  }
  std::size_t blockAlign() const { return code_.stride ? alignof(std::uint32_t) : alignof(OutlinePoint); }
  // A block of room for points kept whole and ends, the points and ends
  // moved there.
  void moveTo(std::size_t pointRoom, std::size_t endRoom);
  // Room for `points` points kept whole (the points there made whole).
  void makeRoom(std::size_t points);
  void growEnds(std::size_t contours);
  // On an empty list: a block of room of exactly `points` points kept whole
  // and `contours` ends.
  void keepWide(std::size_t points, std::size_t contours);
  void copyFrom(const ContourList& other);
  void take(ContourList& other) noexcept;
  void release() noexcept;

  std::pmr::memory_resource* memory_ = std::pmr::get_default_resource();
  std::byte* block_ = nullptr;   // points and ends (one past each contour's last point)
  std::uint32_t pointRoom_ = 0;  // bytes for points kept whole
  std::uint32_t size_ = 0;       // points
  std::uint32_t contours_ = 0;
  std::uint32_t endRoom_ = 0;    // ends
  PointCode code_;               // stride 0 while the points are kept whole
};
static_assert(sizeof(ContourList) == 40);
static_assert(std::random_access_iterator<Contour::const_iterator> && std::random_access_iterator<ContourList::const_iterator>);

struct Outline {
  ContourList contours;
  double advance = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // all points, controls included; 0 when empty
};

// A pair key: left glyph id << 32 | right glyph id.
inline std::int64_t pairKey(std::int64_t left, std::int64_t right) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(left) << 32) |
                                   (static_cast<std::uint64_t>(right) & 0xffffffffu));
}

// Code point -> glyph id: built once per font, then one lookup per
// character. Unicode code points live in pages made as the font maps into
// them, so storing or finding one is two array reads; code points past
// U+10FFFF and glyph ids past 16 bits, which only odd files make, go to a
// hash map. Iteration gives (code point, glyph)
// pairs, the pages in code point order first.
//
// A format-4 subtable whose segments are in order and apart (every real
// one) is not expanded when the font opens: lookups search its segments
// where they lie in the font's bytes, which must outlive the map (the font
// that holds it keeps them), and the pages are made only when the map is
// iterated, counted or changed.
class CodePointMap {
 public:
  // Serves the format-4 subtable at `subtable` of the bytes in place.
  // segX2 is its segment count times two; the caller has checked that its
  // arrays lie inside the bytes and that its segments ascend without
  // overlapping.
  void keepFormat4(const std::uint8_t* data, std::int64_t size, std::int64_t subtable, std::int64_t segX2) {
    inPlace_ = {data, size, subtable, segX2};
  }

  using value_type = std::pair<std::uint64_t, std::int64_t>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CodePointMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator() = default;
    value_type operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.slot_ == b.slot_ && a.other_ == b.other_;
    }

   private:
    friend class CodePointMap;
    const_iterator(const CodePointMap* map, std::size_t slot,
                   std::unordered_map<std::uint64_t, std::int64_t>::const_iterator other)
        : map_(map), slot_(slot), other_(other) {}
    void skipEmpty();
    const CodePointMap* map_ = nullptr;
    std::size_t slot_ = 0;  // code point while inside the pages; past them, the hash map's turn
    std::unordered_map<std::uint64_t, std::int64_t>::const_iterator other_;
  };

  const_iterator begin() const;
  const_iterator end() const {
    settle();
    return {this, pageOf_.size() * kPage, others_.end()};
  }
  std::size_t size() const { return settle(), size_; }
  bool empty() const { return settle(), size_ == 0; }
  const_iterator find(std::uint64_t cp) const;
  std::size_t count(std::uint64_t cp) const { return get(cp) >= 0 ? 1 : 0; }
  // The glyph of cp, or -1 when the map has none.
  std::int64_t get(std::uint64_t cp) const {
    if (inPlace_.data) return getInPlace(cp);
    if (cp < pageOf_.size() * kPage) {
      if (const std::uint32_t page = pageOf_[cp / kPage])
        if (const Slot slot = slots_[(page - 1) * kPage + cp % kPage]) return std::int64_t{slot} - 1;
    }
    return others_.empty() ? -1 : getOther(cp);
  }
  // Maps cp to glyph (glyph ids are never negative), replacing what it had.
  void set(std::uint64_t cp, std::int64_t glyph) {
    settle();
    if (cp < pageOf_.size() * kPage && static_cast<std::uint64_t>(glyph) < kSlotLimit && others_.empty()) {
      if (const std::uint32_t page = pageOf_[cp / kPage]) {
        Slot& slot = slots_[(page - 1) * kPage + cp % kPage];
        size_ += slot == 0;
        slot = static_cast<Slot>(glyph + 1);
        return;
      }
    }
    setSlowly(cp, glyph);
  }
  // Maps every code point c of [first, last] to glyphOf(c), leaving out those
  // for which it gives -1; the same as set for each in turn, one page at a
  // time.
  template <class GlyphOf>
  void setRun(std::uint64_t first, std::uint64_t last, GlyphOf glyphOf) {
    settle();
    std::uint64_t c = first;
    while (c <= last && c >= first) {
      const std::uint64_t stop = std::min(last, c | (kPage - 1));
      Slot* slots = others_.empty() ? pageOf(c) : nullptr;
      if (!slots) {
        for (; c <= stop; ++c)
          if (const std::int64_t g = glyphOf(c); g >= 0) set(c, g);
        continue;
      }
      std::size_t added = 0;  // counted aside, so the count stays out of memory in the loop
      for (; c <= stop; ++c) {
        const std::int64_t g = glyphOf(c);
        if (g >= static_cast<std::int64_t>(kSlotLimit)) break;  // the rest of the run goes the slow way
        // Without a branch: a code point left out (-1) keeps its slot.
        Slot& slot = slots[c % kPage];
        const bool mapped = g >= 0;
        added += mapped & (slot == 0);
        slot = mapped ? static_cast<Slot>(g + 1) : slot;
      }
      size_ += added;
      if (c <= stop) {
        set(c, glyphOf(c));
        ++c;
      }
    }
  }

 private:
  // Pages of 64 code points with 16-bit glyph numbers keep a Latin font's
  // map to a few kilobytes.
  using Slot = std::uint16_t;
  static constexpr std::size_t kPage = 64;
  static constexpr std::uint64_t kSlotLimit = 0xFFFF;  // glyph ids from here on go to the hash map
  static constexpr std::uint64_t kPagedLimit = 0x110000;
  std::int64_t getOther(std::uint64_t cp) const;
  void setSlowly(std::uint64_t cp, std::int64_t glyph);
  // A format-4 subtable served in place: the bytes (null when there is
  // none), the subtable's offset in them and its segment count times two.
  struct InPlace {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t subtable = 0;
    std::int64_t segX2 = 0;
  };
  std::int64_t getInPlace(std::uint64_t cp) const;
  // Expands a subtable served in place into the pages. Maps live in fonts
  // made at run time, never in const objects, so the const callers may.
  void settle() const {
    if (inPlace_.data) const_cast<CodePointMap*>(this)->expandInPlace();
  }
  void expandInPlace();
  InPlace inPlace_;
  // The slots of cp's page, made when missing; none past U+10FFFF.
  Slot* pageOf(std::uint64_t cp) {
    const std::size_t page = static_cast<std::size_t>(cp / kPage);
    if (page < pageOf_.size() && pageOf_[page] != 0) return slots_.data() + (pageOf_[page] - 1u) * kPage;
    return newPage(cp);
  }
  Slot* newPage(std::uint64_t cp);
  std::vector<std::uint16_t> pageOf_;  // per kPage code points: page number + 1, 0 none
  std::vector<Slot> slots_;            // per code point of a page: glyph + 1, 0 none
  std::unordered_map<std::uint64_t, std::int64_t> others_;
  std::size_t size_ = 0;
};

// Outlines by glyph id. Ids below the glyph count (at most 65535) are found
// through a list of one 16-bit number each, made at the first store; other
// ids, which name no glyph, in a hash map. The outlines of listed ids and the
// points of outlines built for the cache come from memory of the cache's
// own, handed out from large blocks and freed only with the cache (entries
// are never removed one by one), so an entry costs no allocation of its own
// and never moves, and a fresh font writes memory only for the glyphs it
// reads.
class OutlineCache {
 public:
  OutlineCache();
  OutlineCache(OutlineCache&&) noexcept;
  OutlineCache& operator=(OutlineCache&&) = delete;
  ~OutlineCache();

  const Outline* find(std::int64_t glyph) const;
  std::size_t count(std::int64_t glyph) const { return find(glyph) ? 1 : 0; }
  Outline& operator[](std::int64_t glyph);  // stores an empty outline when absent
  Outline& store(std::int64_t glyph, Outline&& outline);
  // Empties the cache, keeping its memory, so a cache filled again writes to
  // pages already touched.
  void clear();
  void sizeFor(std::int64_t numGlyphs) {
    dense_ = static_cast<std::size_t>(std::clamp<std::int64_t>(numGlyphs, 1, 65535));
  }
  // Where an outline to be stored here takes its points from.
  std::pmr::memory_resource* memory() const;

 private:
  struct Memory;
  static constexpr std::size_t kChunk = 32;  // outlines of listed ids a chunk
  void destroyListed();
  Outline* listed(std::size_t n) const { return chunks_[n / kChunk] + n % kChunk; }
  // First, so that it outlives the outlines it holds.
  std::unique_ptr<Memory> memory_;
  std::size_t dense_ = 1;
  std::vector<std::uint16_t> slots_;  // per id below dense_: its outline's number + 1, 0 when absent
  std::vector<Outline*> chunks_;      // room for the listed ids' outlines, in memory_, in order
  std::size_t made_ = 0;              // outlines made in that room
  std::unordered_map<std::int64_t, Outline> others_;
};

enum class OutlineCharge : std::uint8_t { unread, paid, refused };

struct Font {
  // The sfnt bytes every offset refers to, and what keeps them alive: the
  // font's own copy or the caller's shared bytes; null for bytes built into
  // the program, which outlive every font.
  base::ByteView bytes;
  std::shared_ptr<const base::Bytes> data;
  TableDirectory tables;
  double unitsPerEm = 1000;
  double ascent = 0;
  double descent = 0;  // negative below the baseline
  double lineGap = 0;
  std::int64_t numGlyphs = 0;
  std::int64_t indexToLocFormat = 0;
  std::int64_t numberOfHMetrics = 0;
  CodePointMap cmap;  // code point -> glyph id
  std::unordered_map<std::int64_t, double> kernPairs;    // kern table pairs by pair key
  OutlineCache outlineCache;
  std::string familyName;
  std::string styleName;
  std::string fullName;
  bool bold = false;
  bool italic = false;
  bool hasGlyf = false;
  std::shared_ptr<CffFont> cff;  // set when the outlines come from CFF or CFF2
  std::vector<std::int64_t> gposSubtables;   // offsets of GPOS pair-adjustment subtables
  std::vector<std::int64_t> gposLookupEnds;  // per kerning lookup: gposSubtables count after it
  std::unordered_map<std::int64_t, double> kernCache;  // GPOS results by pair key
  // Work spent on glyf outlines so far (points read and handed out,
  // components read), held within outlineWorkLimit; each glyph is charged
  // on its first reading only, as outlineCharges records (empty until then).
  std::int64_t outlineWork = 0;
  std::vector<OutlineCharge> outlineCharges;

  // Spans of the tables read for every glyph, looked up once at parse time.
  TableSpan glyfTable, locaTable, hmtxTable;
};

// Parses a font file; faceIndex picks the face of a collection and must be 0
// for any other file. Raises ValueError.
std::shared_ptr<Font> parseTrueType(base::ByteView bytes, std::int64_t faceIndex = 0);
// The same, keeping a reference to the caller's bytes instead of a copy of
// them (a WOFF file is still rebuilt into bytes of the font's own).
std::shared_ptr<Font> parseTrueType(std::shared_ptr<const base::Bytes> bytes, std::int64_t faceIndex = 0);
// The same for bytes built into the program, which live as long as it does:
// read in place, never copied (a WOFF file is still rebuilt).
std::shared_ptr<Font> parseBuiltInTrueType(base::ByteView bytes, std::int64_t faceIndex = 0);

// The sfnt file a WOFF 1.0 file holds. Raises ValueError.
base::Bytes woffToSfnt(base::ByteView bytes);

// Advance width in font units; ids at or past numberOfHMetrics take the last one.
double advanceWidth(const Font& font, std::int64_t glyph);

// ---- Character map and kerning ----------------------------------------------

// The glyph of a code point, 0 when it has none.
std::int64_t glyphIndex(const Font& font, std::uint64_t codePoint);

// Horizontal adjustment in font units between two glyphs (negative: closer).
double pairKerning(Font& font, std::int64_t left, std::int64_t right);

// ---- Glyph outlines -----------------------------------------------------------

// The glyph's outline, read once and then served from the font's cache (the
// reference stays valid as long as the font). A glyph the font lacks has no
// contours. Raises ValueError when the glyph data runs past the end of the font.
const Outline& glyphOutline(Font& font, std::int64_t glyph);
// The most work all of a font's glyf outlines may take, from the size of its
// data, each glyph charged the first time it is read; once it is spent,
// glyphs not read before come out empty. A glyph read again, its outline
// no longer cached, comes out as it did the first time.
std::int64_t outlineWorkLimit(const Font& font);

struct Vec2 {
  double x = 0;
  double y = 0;
};
Vec2 cubicPoint(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t);
Vec2 cubicTangent(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t);

// (offset, length) of a glyph's record in data; (0, 0) without glyf and loca.
TableSpan glyphLocation(const Font& font, std::int64_t glyph);

// ---- Tables for subsetting ------------------------------------------------------

std::int64_t glyphCount(const Font& font);
double glyphAdvance(const Font& font, std::int64_t glyph);
TableSpan glyphSpan(const Font& font, std::int64_t glyph);
std::vector<std::int64_t> compositeComponents(const Font& font, std::int64_t glyph);
TableSpan findTable(const Font& font, const std::string& tag);

struct HeadBounds {
  std::int64_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
HeadBounds headBounds(const Font& font);
std::vector<std::uint64_t> codePointsOfGlyph(const Font& font, std::int64_t glyph);

}  // namespace qm::codecs
