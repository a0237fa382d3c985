// CFF / CFF2 table reader and Type 2 charstring interpreter.
//
// Invariants:
// - Every byte is read through readU8 and friends, which accept a position p
//   only when tableStart <= p < tableEnd; tableEnd never exceeds bytes.size().
//   Nothing here looks outside the table's own range.
// - Every ByteRange handed out (INDEX items) lies inside [tableStart, tableEnd].
// - Doubles from the file become integers only through toInt, which clamps, so
//   hostile operands (1e300, NaN) never overflow a conversion.
// - The work of one parse is bounded: INDEX counts by the table size, the font
//   dicts' Private DICT bytes and local subroutine entries by fixed budgets far
//   above any real font; the work of one glyph by the token and depth limits.
#include "codecs/cff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qm::codecs {

namespace {

// Far above any real font (the largest CJK faces have a few dozen font dicts
// with a few thousand subroutines each), low enough to keep a hostile FDArray
// from costing gigabytes or minutes.
constexpr std::int64_t kMaxLocalSubrEntries = std::int64_t{1} << 22;
// Sums the Private DICT sizes over all font dicts, up to 67,108,864 bytes. Several font dicts may
// name the same bytes, so the table's size alone would not limit the work.
constexpr std::int64_t kMaxPrivateBytes = std::int64_t{1} << 26;

// The glyph itself runs at depth 0, so ten nested calls are allowed and the eleventh fails.
constexpr int kMaxSubrDepth = 10;
// Counted for a whole glyph, subroutines included, since the counter lives in the shared
// CharstringState.
constexpr std::int64_t kMaxCharstringTokens = 200000;

std::int64_t toInt(double v) {
  // Only NaN differs from itself; it becomes 0.
  if (!(v == v)) return 0;
  // Well below the 64-bit limit of about 9.2e18, so callers can still add a table position, or
  // even two clamped values, without overflow. In range, the fraction is cut off: 2.9 gives 2 and
  // -2.9 gives -2.
  constexpr double kLimit = 4e18;
  if (v >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (v <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(v);
}

// Positions count from the start of bytes, not of the table. They are signed, so an offset that
// went negative is caught here too.
inline std::uint32_t byteAt(const CffFont& cff, std::int64_t pos) {
  if (pos < cff.tableStart || pos >= cff.tableEnd) bad("read past the table");
  return cff.bytes[static_cast<std::size_t>(pos)];
}

}  // namespace

// Does not return; the checks in this file rely on that and go on without an else. Errors while
// parsing leave parseCff as CffError, whereas cffGlyphContours catches them and gives an empty
// outline.
void bad(const std::string& text) { throw CffError(text); }

std::uint32_t readU8(const CffFont& cff, std::int64_t pos) { return byteAt(cff, pos); }

std::uint32_t readU16(const CffFont& cff, std::int64_t pos) {
  return (byteAt(cff, pos) << 8) | byteAt(cff, pos + 1);
}

std::uint32_t readU32(const CffFont& cff, std::int64_t pos) {
  std::uint32_t v = (byteAt(cff, pos) << 24) | (byteAt(cff, pos + 1) << 16) | (byteAt(cff, pos + 2) << 8) |
                    byteAt(cff, pos + 3);
  // Meant for offsets and counts, not for arbitrary 32-bit values: anything above the end position
  // of the table is refused.
  if (static_cast<std::int64_t>(v) > cff.tableEnd) bad("offset out of range");
  return v;
}

// Big-endian with 1 to 4 bytes, as checked by readIndex. The value itself is unchecked here;
// readIndex compares it with its neighbour and the table end.
std::uint32_t readOffset(const CffFont& cff, std::int64_t pos, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | byteAt(cff, pos + i);
  return v;
}

std::int64_t cffGlyphCount(const CffFont& cff) { return static_cast<std::int64_t>(cff.charStrings.size()); }

std::int64_t regionCount(const CffFont& cff, std::int64_t vsindex) {
  // An unknown index counts as having no regions, so a blend under it drops its count operand and
  // no deltas.
  if (vsindex < 0 || vsindex >= static_cast<std::int64_t>(cff.regionCounts.size())) return 0;
  return cff.regionCounts[static_cast<std::size_t>(vsindex)];
}

// An INDEX is a count, an offset size, count + 1 offsets and then the data. The result holds
// absolute byte ranges, plus endPos, where whatever follows the INDEX begins.
CffIndex readIndex(const CffFont& cff, std::int64_t pos, bool isCff2) {
  CffIndex out;
  std::int64_t count;
  const std::int64_t h = isCff2 ? 4 : 2;
  if (isCff2) {
    count = readU32(cff, pos);
    if (count > 1000000) bad("index too large");
  } else {
    count = readU16(cff, pos);
  }
  // An empty INDEX is just its count field, with no offset size or offsets after it.
  if (count == 0) {
    out.endPos = pos + h;
    return out;
  }
  const int s = static_cast<int>(readU8(cff, pos + h));
  if (s < 1 || s > 4) bad("bad offset size");
  const std::int64_t offsets = pos + h + 1;
  // Offsets count from 1, so base is the byte before the data. With pos 100, a 2-byte count of 2
  // and 1-byte offsets, the offsets lie at 103 to 105, base is 105 and offset 1 means byte 106.
  const std::int64_t base = offsets + (count + 1) * s - 1;
  // Reserve no more than the table could describe, whatever the count says.
  out.items.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>((cff.tableEnd - offsets) / s, 0, count)));
  std::int64_t prev = readOffset(cff, offsets, s);
  for (std::int64_t i = 1; i <= count; ++i) {
    std::int64_t o = readOffset(cff, offsets + i * s, s);
    // Offsets may repeat, which gives an empty item, but not fall. As count is at least 1, this
    // also bounds the first offset, which is read unchecked above.
    if (o < prev || base + o > cff.tableEnd) bad("bad index offsets");
    out.items.push_back({base + prev, base + o});
    prev = o;
  }
  out.endPos = base + prev;
  return out;
}

// Reads packed decimal digits, two nibbles a byte, starting after the byte that announced them;
// pos is left after the last byte used. The bytes 1a 5f collect "1.5" and stop at the f.
double parseReal(const CffFont& cff, std::int64_t& pos, std::int64_t end) {
  static const char* const kNibble[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                         "8", "9", ".", "E", "E-", "", "-", ""};
  std::string text;
  bool done = false;
  while (!done && pos < end) {
    std::uint32_t b = byteAt(cff, pos++);
    for (std::uint32_t nib : {b >> 4, b & 15u}) {
      // The end mark may be the high nibble; the low one is then ignored, but the byte still
      // counts as read.
      if (nib == 0xf) {
        done = true;
        break;
      }
      text += kNibble[nib];
    }
  }
  if (text.empty()) return 0;
  double v = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, v);
  // Text that is not wholly a number, or is out of range for a double, counts as 0 rather than
  // failing the font.
  if (ec != std::errc{} || ptr != last) return 0;
  return v;
}

// A DICT lists operands before their operator, so numbers gather in operands until emit attaches
// them to one. Entries keep file order. The callback supplies region counts for CFF2 blends;
// without one the count is 0.
std::vector<DictEntry> parseDict(const CffFont& cff, std::int64_t start, std::int64_t end,
                                 const RegionCountProc& regionCountProc) {
  std::vector<DictEntry> entries;
  std::vector<double> operands;
  std::int64_t vsindex = 0;
  std::int64_t pos = start;
  auto emit = [&](std::int64_t op) {
    entries.push_back({op, operands});
    operands.clear();
  };
  while (pos < end) {
    const std::uint32_t b0 = byteAt(cff, pos);
    if (b0 == 12) {
      // Two-byte operators are numbered from 1200, so 12 7 becomes 1207 and cannot meet a one-byte
      // operator.
      emit(1200 + byteAt(cff, pos + 1));
      pos += 2;
    } else if (b0 == 22) {
      // Selects the region count for later blends in this DICT. The entry is emitted as well,
      // because readPrivate looks it up as the glyphs' starting value.
      if (cff.isCff2 && !operands.empty()) vsindex = toInt(operands.back());
      emit(22);
      pos += 1;
    } else if (b0 == 23 && cff.isCff2) {
      if (operands.empty()) bad("blend without a count");
      const std::int64_t n = toInt(operands.back());
      operands.pop_back();
      std::int64_t r = regionCountProc ? regionCountProc(vsindex) : 0;
      if (r < 0) r = 0;
      const auto have = static_cast<std::int64_t>(operands.size());
      // Comparing n with have first keeps the product small enough not to overflow.
      if (n < 0 || n > have || n * (r + 1) > have) bad("bad blend");
      // Keeps the n default values and drops their deltas, so variations are not applied. With n =
      // 2 and 3 regions, 8 operands shrink to 2, which stay for the next operator.
      operands.resize(static_cast<std::size_t>(have - n * r));
      pos += 1;
    } else if (b0 <= 27) {
      emit(b0);
      pos += 1;
    } else if (b0 == 28) {
      // The cast to 16 bits brings back the sign: ff fe gives -2.
      operands.push_back(static_cast<std::int16_t>((byteAt(cff, pos + 1) << 8) | byteAt(cff, pos + 2)));
      pos += 3;
    } else if (b0 == 29) {
      std::uint32_t v = (byteAt(cff, pos + 1) << 24) | (byteAt(cff, pos + 2) << 16) |
                        (byteAt(cff, pos + 3) << 8) | byteAt(cff, pos + 4);
      operands.push_back(static_cast<std::int32_t>(v));
      pos += 5;
    } else if (b0 == 30) {
      pos += 1;
      operands.push_back(parseReal(cff, pos, end));
    } else if (b0 == 31 || b0 == 255) {
      // Reserved bytes are skipped, and the operands gathered so far are kept.
      pos += 1;
    } else if (b0 <= 246) {
      // One byte covers -107 to 107.
      operands.push_back(static_cast<double>(b0) - 139);
      pos += 1;
    } else if (b0 <= 250) {
      // Two bytes go on from there: 247 0 gives 108 and 250 255 gives 1131. The next branch
      // mirrors this down to -1131.
      operands.push_back((static_cast<double>(b0) - 247) * 256 + byteAt(cff, pos + 1) + 108);
      pos += 2;
    } else {
      operands.push_back(-(static_cast<double>(b0) - 251) * 256 - byteAt(cff, pos + 1) - 108);
      pos += 2;
    }
  }
  return entries;
}

// The first entry of an operator wins. An empty result means either that it is absent or that it
// had no operands; callers treat both alike.
std::vector<double> dictOperands(const std::vector<DictEntry>& entries, std::int64_t op) {
  for (const auto& e : entries)
    if (e.op == op) return e.operands;
  return {};
}

std::vector<ByteRange> readLocalSubrs(const CffFont& cff, const std::vector<DictEntry>& privateEntries,
                                      std::int64_t privateStart) {
  auto ops = dictOperands(privateEntries, 19);
  // Written as a negation so that NaN is turned away along with zero and negative offsets.
  if (ops.empty() || !(ops[0] > 0)) return {};
  // This offset counts from the start of the Private DICT, unlike the other DICT offsets here,
  // which count from the table start.
  return readIndex(cff, privateStart + toInt(ops[0]), cff.isCff2).items;
}

namespace {

// (start, size) of the Private DICT named by entries, or size 0 when there is
// none usable.
std::pair<std::int64_t, std::int64_t> privateSpan(const CffFont& cff, const std::vector<DictEntry>& entries) {
  auto ops = dictOperands(entries, 18);
  if (ops.size() < 2) return {0, 0};
  // The operands come as size, then offset.
  const std::int64_t size = toInt(ops[0]);
  const std::int64_t offset = toInt(ops[1]);
  if (offset < 0 || size <= 0) return {0, 0};
  const std::int64_t start = cff.tableStart + offset;
  // A span reaching past the table is treated as no Private DICT, so the font still loads without
  // local subroutines.
  if (start + size > cff.tableEnd) return {0, 0};
  return {start, size};
}

}  // namespace

PrivateInfo readPrivate(const CffFont& cff, const std::vector<DictEntry>& entries,
                        const RegionCountProc& regionCountProc) {
  PrivateInfo info;
  auto [start, size] = privateSpan(cff, entries);
  if (size <= 0) return info;
  auto priv = parseDict(cff, start, start + size, regionCountProc);
  info.localSubrs = readLocalSubrs(cff, priv, start);
  auto vs = dictOperands(priv, 22);
  if (!vs.empty()) info.vsindex = toInt(vs[0]);
  return info;
}

// Copies the bytes, so the caller's buffer may go away afterwards. The other two overloads share
// or borrow them.
std::shared_ptr<CffFont> parseCff(base::ByteView data, std::int64_t tableOffset, std::int64_t tableLength,
                                  bool isCff2, std::int64_t glyphCount, std::int64_t unitsPerEm) {
  return parseCff(std::make_shared<const base::Bytes>(data.begin(), data.end()), tableOffset, tableLength, isCff2,
                  glyphCount, unitsPerEm);
}

std::shared_ptr<CffFont> parseCff(std::shared_ptr<const base::Bytes> data, std::int64_t tableOffset,
                                  std::int64_t tableLength, bool isCff2, std::int64_t glyphCount,
                                  std::int64_t unitsPerEm) {
  // The view must be taken before data is moved into the call. Null data gives an empty view,
  // which then fails as a table that is too short.
  const base::ByteView bytes = data ? base::ByteView(*data) : base::ByteView();
  return parseCff(std::move(data), bytes, tableOffset, tableLength, isCff2, glyphCount, unitsPerEm);
}

// The font keeps owner alive as long as it lives, and bytes should point into what owner holds.
// With a null owner the caller must keep the bytes alive itself. The glyph count is taken from the
// charstrings, not from the argument.
std::shared_ptr<CffFont> parseCff(std::shared_ptr<const base::Bytes> owner, base::ByteView bytes,
                                  std::int64_t tableOffset, std::int64_t tableLength, bool isCff2,
                                  std::int64_t /*glyphCount*/, std::int64_t unitsPerEm) {
  auto cff = std::make_shared<CffFont>();
  const auto dataSize = static_cast<std::int64_t>(bytes.size());
  cff->bytes = bytes;
  cff->data = std::move(owner);
  cff->tableStart = std::clamp<std::int64_t>(tableOffset, 0, dataSize);
  // The lower bound is tableStart, so the end cannot lie before the start, and the upper bound
  // keeps it inside the data.
  cff->tableEnd = std::clamp<std::int64_t>(tableOffset + std::max<std::int64_t>(tableLength, 0), cff->tableStart,
                                           dataSize);
  cff->isCff2 = isCff2;
  CffFont& c = *cff;
  const std::int64_t t0 = c.tableStart;

  if (c.tableEnd - c.tableStart < 4) bad("table too short");
  const std::uint32_t major = readU8(c, t0);
  if (major != (isCff2 ? 2u : 1u)) bad("unexpected version " + std::to_string(major));
  const std::int64_t hdrSize = readU8(c, t0 + 2);

  std::vector<DictEntry> top;
  std::int64_t gsubrPos;
  if (!isCff2) {
    // In CFF the name, top DICT, string and global subroutine INDEXes follow one another without
    // offsets, so each must be read to find the next. The names and strings are otherwise unused,
    // and only the first top DICT counts.
    CffIndex names = readIndex(c, t0 + hdrSize, false);
    CffIndex topDicts = readIndex(c, names.endPos, false);
    if (topDicts.items.empty()) bad("no top dict");
    top = parseDict(c, topDicts.items[0].start, topDicts.items[0].end, {});
    CffIndex strings = readIndex(c, topDicts.endPos, false);
    gsubrPos = strings.endPos;
  } else {
    // CFF2 stores its single top DICT bare, with its length in the header, and the global
    // subroutines directly after it.
    const std::int64_t topLength = readU16(c, t0 + 3);
    top = parseDict(c, t0 + hdrSize, t0 + hdrSize + topLength, {});
    gsubrPos = t0 + hdrSize + topLength;
  }
  c.globalSubrs = readIndex(c, gsubrPos, isCff2).items;

  if (isCff2) {
    // Must come before the font dicts are read, because their blends ask for these counts. The
    // variation store starts 2 bytes after o, behind a length field, and its inner offsets count
    // from there, hence o + 2. The position in regionCounts is the vsindex.
    auto vstore = dictOperands(top, 24);
    if (!vstore.empty() && vstore[0] > 0) {
      const std::int64_t o = t0 + toInt(vstore[0]);
      const std::int64_t count = readU16(c, o + 8);
      for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t start = o + 2 + readU32(c, o + 10 + 4 * i);
        c.regionCounts.push_back(readU16(c, start + 4));
      }
    }
  }

  auto matrix = dictOperands(top, 1207);
  // A matrix value of 0.001 with 1000 units per em gives a scale of 1, and with 2048 units 2.048.
  // This one factor serves both axes.
  if (matrix.size() >= 4 && matrix[0] != 0 && unitsPerEm > 0) {
    c.scale = static_cast<double>(unitsPerEm) * matrix[0];
    // Removes rounding noise, so the exact comparison in cffGlyphContours can skip the scaling.
    if (std::fabs(c.scale - 1.0) < 1e-6) c.scale = 1.0;
  }

  auto charStringsOps = dictOperands(top, 17);
  if (charStringsOps.empty()) bad("no charstrings");
  c.charStrings = readIndex(c, t0 + toInt(charStringsOps[0]), isCff2).items;

  const RegionCountProc rc = [&c](std::int64_t vsindex) { return regionCount(c, vsindex); };
  std::int64_t privateBytes = 0;
  std::int64_t subrEntries = 0;
  auto addFontDict = [&](const std::vector<DictEntry>& dict) {
    // The size is added and checked before the Private DICT is parsed, so the limit stops the work
    // and not just its result.
    privateBytes += privateSpan(c, dict).second;
    if (privateBytes > kMaxPrivateBytes) bad("too many font dicts");
    PrivateInfo info = readPrivate(c, dict, rc);
    subrEntries += static_cast<std::int64_t>(info.localSubrs.size());
    if (subrEntries > kMaxLocalSubrEntries) bad("too many subroutines");
    // Both lists grow together, because a glyph's font dict number indexes the two of them.
    c.localSubrs.push_back(std::move(info.localSubrs));
    c.fdVsindex.push_back(info.vsindex);
  };
  auto fdArray = dictOperands(top, 1236);
  if (!fdArray.empty()) {
    CffIndex fds = readIndex(c, t0 + toInt(fdArray[0]), isCff2);
    for (const auto& item : fds.items) addFontDict(parseDict(c, item.start, item.end, rc));
  } else {
    // A font without a font dict array has its Private DICT named in the top DICT, which serves as
    // the single font dict 0.
    addFontDict(top);
  }

  auto fdSelectOps = dictOperands(top, 1237);
  // With a single font dict fdSelect stays empty, and cffGlyphContours then uses 0.
  if (c.localSubrs.size() > 1 && !fdSelectOps.empty()) {
    const auto n = static_cast<std::int64_t>(c.charStrings.size());
    c.fdSelect.assign(static_cast<std::size_t>(n), 0);
    const std::int64_t f = t0 + toInt(fdSelectOps[0]);
    const std::uint32_t format = readU8(c, f);
    // Ranges of a sound font rise and cover each glyph once; overlapping
    // hostile ranges could rewrite the whole list for every range, so the
    // writes are budgeted.
    std::int64_t budget = 4 * n + 65536;
    // Fills glyphs first up to but not including next, cut to the glyphs that exist. With 1000
    // glyphs the budget allows 69,536 writes; once it is spent the result is false, the loop
    // stops, and the remaining glyphs keep what they had.
    auto fill = [&](std::int64_t first, std::int64_t next, std::int64_t fd) {
      const std::int64_t lo = std::max<std::int64_t>(first, 0);
      const std::int64_t hi = std::min(n, next);
      if (hi <= lo) return true;
      budget -= hi - lo;
      if (budget < 0) return false;
      std::fill(c.fdSelect.begin() + lo, c.fdSelect.begin() + hi, fd);
      return true;
    };
    if (format == 0) {
      for (std::int64_t i = 0; i < n; ++i) c.fdSelect[static_cast<std::size_t>(i)] = readU8(c, f + 1 + i);
    } else if (format == 3) {
      const std::int64_t ranges = readU16(c, f + 1);
      for (std::int64_t k = 0; k < ranges; ++k) {
        const std::int64_t first = readU16(c, f + 3 + 3 * k);
        const std::int64_t fd = readU8(c, f + 5 + 3 * k);
        // A range ends where the next one starts. Entries take 3 bytes, so range 0 has its first
        // glyph at f + 3, its font dict at f + 5 and its end at f + 6; after the last range a
        // closing glyph number stands there.
        const std::int64_t next = readU16(c, f + 3 + 3 * (k + 1));
        if (!fill(first, next, fd)) break;
      }
    } else if (format == 4) {
      // As format 3, but with a 4-byte count and entries of 6 bytes: a 4-byte glyph and a 2-byte
      // font dict.
      const std::int64_t ranges = readU32(c, f + 1);
      for (std::int64_t k = 0; k < ranges; ++k) {
        const std::int64_t first = readU32(c, f + 5 + 6 * k);
        const std::int64_t fd = readU16(c, f + 9 + 6 * k);
        const std::int64_t next = readU32(c, f + 5 + 6 * (k + 1));
        if (!fill(first, next, fd)) break;
      }
    } else {
      bad("unknown FDSelect format " + std::to_string(format));
    }
  }
  return cff;
}

// ---- Charstrings -----------------------------------------------------------

std::int64_t subrBias(std::int64_t count) {
  // Subroutine numbers are stored shifted down by this bias, so that short operands reach more of
  // them. In a list of 100, the operand -107 calls entry 0.
  if (count < 1240) return 107;
  if (count < 33900) return 1131;
  return 32768;
}

// Stores the contour being drawn and leaves the pen where it is. Contours close implicitly, so a
// final point equal to the first is dropped: a square drawn with four lines has 5 points and keeps
// 4. Contours of fewer than two points, such as a lone moveto, vanish.
void closeContour(CharstringState& s) {
  auto& cur = s.current;
  if (cur.size() >= 2) {
    const CffPoint& first = cur.front();
    const CffPoint& last = cur.back();
    if (!last.control && std::fabs(last.x - first.x) <= 1e-9 && std::fabs(last.y - first.y) <= 1e-9)
      cur.pop_back();
    // Checked again because dropping the closing point may have left a single one.
    if (cur.size() >= 2) s.contours.push_back(cur);
  }
  cur.clear();
  s.open = false;
}

void moveTo(CharstringState& s, double dx, double dy) {
  closeContour(s);
  s.x += dx;
  s.y += dy;
  s.current.push_back({s.x, s.y, false});
  s.open = true;
}

namespace {
inline void startIfClosed(CharstringState& s) {
  // Drawing without a moveto, as after a closed contour, begins a new contour at the pen.
  if (!s.open) {
    s.current.push_back({s.x, s.y, false});
    s.open = true;
  }
}
}  // namespace

void lineTo(CharstringState& s, double dx, double dy) {
  startIfClosed(s);
  s.x += dx;
  s.y += dy;
  s.current.push_back({s.x, s.y, false});
}

void curveTo(CharstringState& s, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
  startIfClosed(s);
  // Each delta counts from the point before it, control points included. From (0,0) the deltas
  // (10,0), (5,5), (0,10) give (10,0), (15,5) and (15,15).
  const double x1 = s.x + dx1, y1 = s.y + dy1;
  const double x2 = x1 + dx2, y2 = y1 + dy2;
  const double x3 = x2 + dx3, y3 = y2 + dy3;
  s.current.push_back({x1, y1, true});
  s.current.push_back({x2, y2, true});
  s.current.push_back({x3, y3, false});
  s.x = x3;
  s.y = y3;
}

// Runs one charstring and, by recursion, the subroutines it calls. Stack, pen, stem count and
// token count live in st and carry across calls. It returns at the end of the bytes, at a return
// operator or once st.ended is set, and leaves the last contour open unless an endchar closed it.
void runCharstring(const CffFont& cff, CharstringState& st, std::int64_t start, std::int64_t end,
                   const std::vector<ByteRange>* localSubrs, int depth) {
  if (depth > kMaxSubrDepth) bad("subroutines nested too deep");
  // The operand limits of the two formats, CFF2 and CFF.
  const std::size_t maxStack = cff.isCff2 ? 513 : 48;
  auto& stack = st.stack;
  auto need = [&](std::size_t n) {
    if (stack.size() < n) bad("stack underflow");
  };
  // The first stem, hint-mask, moveto or endchar of a CFF glyph may carry the
  // advance width as an extra bottom operand; it is dropped.
  auto widthRule = [&](bool hasWidth) {
    // The flag is set even when no width is present, so later operators keep all their operands.
    // Callers must use this before reading operands by position, since the erase shifts them down.
    if (st.widthSeen) return;
    st.widthSeen = true;
    if (!cff.isCff2 && hasWidth && !stack.empty()) stack.erase(stack.begin());
  };
  auto callSubr = [&](const std::vector<ByteRange>* list) {
    need(1);
    const std::int64_t n = toInt(stack.back());
    stack.pop_back();
    const auto len = static_cast<std::int64_t>(list ? list->size() : 0);
    const std::int64_t index = n + subrBias(len);
    // A missing list has length 0 and so fails here before it could be dereferenced.
    if (index < 0 || index >= len) bad("subroutine out of range");
    const ByteRange r = (*list)[static_cast<std::size_t>(index)];
    // The local list is passed on even for a global subroutine, because that may call local ones
    // in turn.
    runCharstring(cff, st, r.start, r.end, localSubrs, depth + 1);
  };

  std::int64_t pos = start;
  // An endchar inside a subroutine must end its callers too, so every level tests the shared flag.
  while (pos < end && !st.ended) {
    // The depth limit alone is not enough: subroutines that each call the next several times
    // multiply their work at every level.
    if (++st.opCount > kMaxCharstringTokens) bad("charstring runs too long");
    const std::uint32_t b0 = byteAt(cff, pos);
    if (b0 == 28 || b0 >= 32) {
      double v;
      if (b0 == 28) {
        v = static_cast<std::int16_t>((byteAt(cff, pos + 1) << 8) | byteAt(cff, pos + 2));
        pos += 3;
      } else if (b0 <= 246) {
        v = static_cast<double>(b0) - 139;
        pos += 1;
      } else if (b0 <= 250) {
        v = (static_cast<double>(b0) - 247) * 256 + byteAt(cff, pos + 1) + 108;
        pos += 2;
      } else if (b0 <= 254) {
        v = -(static_cast<double>(b0) - 251) * 256 - byteAt(cff, pos + 1) - 108;
        pos += 2;
      } else {
        std::uint32_t raw = (byteAt(cff, pos + 1) << 24) | (byteAt(cff, pos + 2) << 16) |
                            (byteAt(cff, pos + 3) << 8) | byteAt(cff, pos + 4);
        // A 16.16 fixed-point number: 00 01 80 00 gives 1.5.
        v = static_cast<std::int32_t>(raw) / 65536.0;
        pos += 5;
      }
      if (stack.size() >= maxStack) bad("stack overflow");
      stack.push_back(v);
      continue;
    }
    pos += 1;
    const std::size_t count0 = stack.size();
    // A case that ends in break reaches the clear below the switch, as drawing and hint operators
    // use up the whole stack. Calls, arithmetic and blend use continue to keep their results for
    // the next operator.
    switch (b0) {
      case 1:
      case 3:
      case 18:
      case 23:
        // Stems come in pairs, so an odd count shows a width: 5 operands are a width and two
        // stems.
        widthRule(count0 % 2 == 1);
        // The hints are not applied, but their number sets the length of the masks further down.
        st.stemCount += static_cast<std::int64_t>(stack.size() / 2);
        break;
      case 4:
        widthRule(count0 > 1);
        need(1);
        moveTo(st, 0, stack.back());
        break;
      case 5:
        for (std::size_t i = 0; i + 1 < stack.size(); i += 2) lineTo(st, stack[i], stack[i + 1]);
        break;
      case 6:
      case 7: {
        bool horizontal = b0 == 6;
        for (double v : stack) {
          if (horizontal)
            lineTo(st, v, 0);
          else
            lineTo(st, 0, v);
          // Operands alternate between horizontal and vertical lines; the operator only picks
          // which comes first.
          horizontal = !horizontal;
        }
        break;
      }
      case 8:
        for (std::size_t i = 0; i + 5 < stack.size(); i += 6)
          curveTo(st, stack[i], stack[i + 1], stack[i + 2], stack[i + 3], stack[i + 4], stack[i + 5]);
        break;
      case 10:
        callSubr(localSubrs);
        continue;  // the stack carries over
      case 29:
        callSubr(&cff.globalSubrs);
        continue;
      case 11:
        // The stack is left as it is, so a subroutine can hand operands back to its caller.
        return;
      case 12: {
        const std::uint32_t b1 = byteAt(cff, pos);
        pos += 1;
        const std::size_t n = stack.size();
        auto s = [&](std::size_t i) { return stack[i]; };
        switch (b1) {
          case 9:
            need(1);
            stack.back() = std::fabs(stack.back());
            continue;
          case 10:
          case 11:
          case 12:
          case 24: {
            need(2);
            const double b = stack.back();
            stack.pop_back();
            double& top = stack.back();
            if (b1 == 10)
              top = top + b;
            else if (b1 == 11)
              top = top - b;
            else if (b1 == 12)
              top = b == 0 ? 0 : top / b;
            else
              top = top * b;
            continue;
          }
          case 14:
            need(1);
            stack.back() = -stack.back();
            continue;
          case 18:
            need(1);
            stack.pop_back();
            continue;
          case 26:
            need(1);
            stack.back() = stack.back() > 0 ? std::sqrt(stack.back()) : 0;
            continue;
          case 27:
            need(1);
            stack.push_back(stack.back());
            continue;
          case 28:
            need(2);
            std::swap(stack[n - 1], stack[n - 2]);
            continue;
          case 34: {
            need(7);
            const double y0 = st.y;
            curveTo(st, s(0), 0, s(1), s(2), s(3), 0);
            // Evaluated after the first curve has moved the pen, so y0 - st.y brings the second
            // curve back to the starting height.
            curveTo(st, s(4), 0, s(5), y0 - st.y, s(6), 0);
            break;
          }
          case 35:
            // The thirteenth operand, the flex depth, is required but unused: a flex is drawn as
            // two curves whatever its depth.
            need(13);
            curveTo(st, s(0), s(1), s(2), s(3), s(4), s(5));
            curveTo(st, s(6), s(7), s(8), s(9), s(10), s(11));
            break;
          case 36: {
            need(9);
            const double y0 = st.y;
            curveTo(st, s(0), s(1), s(2), s(3), s(4), 0);
            curveTo(st, s(5), 0, s(6), s(7), s(8), y0 - (st.y + s(7)));
            break;
          }
          case 37: {
            need(11);
            const double x0 = st.x, y0 = st.y;
            curveTo(st, s(0), s(1), s(2), s(3), s(4), s(5));
            const double dx = s(0) + s(2) + s(4) + s(6) + s(8);
            const double dy = s(1) + s(3) + s(5) + s(7) + s(9);
            // The last operand belongs to the axis with the larger total movement, and the other
            // axis returns to its start. With dx = 100 and dy = 4 it is horizontal and y ends at
            // y0.
            if (std::fabs(dx) > std::fabs(dy))
              curveTo(st, s(6), s(7), s(8), s(9), s(10), y0 - (st.y + s(7) + s(9)));
            else
              curveTo(st, s(6), s(7), s(8), s(9), x0 - (st.x + s(6) + s(8)), s(10));
            break;
          }
          default:
            break;
        }
        break;
      }
      case 14:
        if (!cff.isCff2) {
          // Without a width endchar has 0 or 4 operands, so 1 or 5 reveal one.
          widthRule(count0 == 1 || count0 == 5);
          closeContour(st);
          st.ended = true;
        }
        break;
      case 15:
        need(1);
        st.vsindex = toInt(stack.back());
        break;
      case 16: {
        need(1);
        const std::int64_t n = toInt(stack.back());
        stack.pop_back();
        const std::int64_t r = regionCount(cff, st.vsindex);
        const auto have = static_cast<std::int64_t>(stack.size());
        if (n < 0 || n > have || n * (r + 1) > have) bad("bad blend");
        // As in parseDict, the defaults stay and the deltas go, here with the region count of the
        // glyph's current vsindex.
        stack.resize(static_cast<std::size_t>(have - n * r));
        continue;
      }
      case 19:
      case 20:
        // Operands still on the stack here are stems given without their own operator, so they
        // must be counted before the mask is measured.
        widthRule(count0 % 2 == 1);
        st.stemCount += static_cast<std::int64_t>(stack.size() / 2);
        // The mask has one bit per stem, rounded up to bytes: 10 stems take 2. Without this skip
        // the mask bytes would run as operators.
        pos += (st.stemCount + 7) / 8;
        break;
      case 21: {
        widthRule(count0 > 2);
        need(2);
        const std::size_t c = stack.size();
        moveTo(st, stack[c - 2], stack[c - 1]);
        break;
      }
      case 22:
        widthRule(count0 > 1);
        need(1);
        moveTo(st, stack.back(), 0);
        break;
      case 24: {
        // Besides ensuring one curve and one line, this keeps the unsigned c - 2 from wrapping.
        // With 14 operands two curves use 0 to 11 and the line takes 12 and 13.
        need(8);
        const std::size_t c = stack.size();
        std::size_t i = 0;
        for (; i + 5 < c - 2; i += 6)
          curveTo(st, stack[i], stack[i + 1], stack[i + 2], stack[i + 3], stack[i + 4], stack[i + 5]);
        lineTo(st, stack[i], stack[i + 1]);
        break;
      }
      case 25: {
        need(8);
        const std::size_t c = stack.size();
        std::size_t i = 0;
        // Lines run until six operands remain for the closing curve: with 10, two lines use 0 to 3
        // and the curve 4 to 9.
        for (; i + 1 < c - 6; i += 2) lineTo(st, stack[i], stack[i + 1]);
        curveTo(st, stack[i], stack[i + 1], stack[i + 2], stack[i + 3], stack[i + 4], stack[i + 5]);
        break;
      }
      case 26:
      case 27: {
        const std::size_t c = stack.size();
        double d = 0;
        std::size_t i = 0;
        // An odd count means a leading operand that shifts the first curve's start tangent across
        // the main direction; d is reset to 0 for the later curves.
        if (c % 2 == 1) {
          d = stack[0];
          i = 1;
        }
        for (; i + 3 < c; i += 4) {
          if (b0 == 26)
            curveTo(st, d, stack[i], stack[i + 1], stack[i + 2], 0, stack[i + 3]);
          else
            curveTo(st, stack[i], d, stack[i + 1], stack[i + 2], stack[i + 3], 0);
          d = 0;
        }
        break;
      }
      case 30:
      case 31: {
        const std::size_t c = stack.size();
        bool horizontal = b0 == 31;
        std::size_t i = 0;
        while (i + 3 < c) {
          // Only the last curve can have five operands left, the fifth being the cross-axis part
          // of its end point. With 9 operands the first curve takes 4 and the second 5.
          const bool five = c - i == 5;
          const double e = five ? stack[i + 4] : 0;
          if (horizontal)
            curveTo(st, stack[i], 0, stack[i + 1], stack[i + 2], e, stack[i + 3]);
          else
            curveTo(st, 0, stack[i], stack[i + 1], stack[i + 2], stack[i + 3], e);
          horizontal = !horizontal;
          i += five ? 5 : 4;
        }
        break;
      }
      default:
        break;
    }
    stack.clear();
  }
}

// Draws one glyph in a fresh state. A glyph number out of range gives no contours, and so does a
// charstring that fails midway: its partial outline is discarded. Callers cannot tell either from
// a blank glyph.
std::vector<CffContour> cffGlyphContours(const CffFont& cff, std::int64_t glyph) {
  if (glyph < 0 || glyph >= static_cast<std::int64_t>(cff.charStrings.size())) return {};
  std::int64_t fd = 0;
  if (glyph < static_cast<std::int64_t>(cff.fdSelect.size())) fd = cff.fdSelect[static_cast<std::size_t>(glyph)];
  const std::vector<ByteRange>* local = nullptr;
  CharstringState st;
  // The font dict number comes unchecked from the file. One out of range leaves local null, so a
  // glyph that calls no local subroutine still draws.
  if (fd >= 0 && fd < static_cast<std::int64_t>(cff.localSubrs.size())) local = &cff.localSubrs[fd];
  if (fd >= 0 && fd < static_cast<std::int64_t>(cff.fdVsindex.size())) st.vsindex = cff.fdVsindex[fd];
  st.stack.reserve(64);
  const ByteRange r = cff.charStrings[static_cast<std::size_t>(glyph)];
  try {
    runCharstring(cff, st, r.start, r.end, local, 0);
    // CFF2 glyphs end without an endchar, so the last contour is still open here. After an endchar
    // this does nothing.
    closeContour(st);
  } catch (const CffError&) {
    return {};
  }
  if (cff.scale != 1.0) {
    for (auto& contour : st.contours)
      for (auto& p : contour) {
        p.x *= cff.scale;
        p.y *= cff.scale;
      }
  }
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return.
  return std::move(st.contours);
}

}  // namespace qm::codecs
