// Font files to Font records: table directory, metrics, names, character map,
// kerning (kern table, GPOS pair adjustment), glyph outlines, WOFF 1.0.
//
// Invariants:
// - Font::data is immutable once parsed; every read of it goes through
//   FontReader, which accepts [off, off + n) only inside data and otherwise
//   raises ValueError(kFontReadPastEnd). Offsets are int64 throughout, so sums
//   of file values (u32 + u32) never wrap.
// - Work that file values could multiply (cmap code points, kern pairs, GPOS
//   lookups, composite components and points) runs under fixed budgets far
//   above any real font, so a hostile file ends in bounded time and memory.
//
// Sections: reader - directory and metrics - names - character map - kern -
// GPOS - outlines - subsetting accessors - WOFF.
#include "codecs/ttf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/errors.h"
#include "base/utf8.h"
#include "codecs/png.h"

namespace qm::codecs {

using base::ValueError;

namespace {

// ---- reader ------------------------------------------------------------------

struct FontReader {
  const std::uint8_t* p = nullptr;
  std::int64_t size = 0;

  explicit FontReader(const base::Bytes& b) : p(b.data()), size(static_cast<std::int64_t>(b.size())) {}
  explicit FontReader(base::ByteView b) : p(b.data()), size(static_cast<std::int64_t>(b.size())) {}

  bool fits(std::int64_t off, std::int64_t n) const { return off >= 0 && off <= size && n <= size - off; }
  void need(std::int64_t off, std::int64_t n) const {
    if (!fits(off, n)) [[unlikely]] readPastEnd();
  }
  // Out of line, so the readers stay small enough to inline.
  [[noreturn, gnu::cold, gnu::noinline]] static void readPastEnd() { throw ValueError(kFontReadPastEnd); }
  [[gnu::always_inline]] std::uint32_t u8(std::int64_t off) const {
    need(off, 1);
    return p[off];
  }
  [[gnu::always_inline]] std::uint32_t u16(std::int64_t off) const {
    need(off, 2);
    return (std::uint32_t{p[off]} << 8) | p[off + 1];
  }
  std::int32_t s16(std::int64_t off) const { return static_cast<std::int16_t>(u16(off)); }
  [[gnu::always_inline]] std::uint32_t u32(std::int64_t off) const {
    need(off, 4);
    return (std::uint32_t{p[off]} << 24) | (std::uint32_t{p[off + 1]} << 16) | (std::uint32_t{p[off + 2]} << 8) |
           p[off + 3];
  }
  std::string tag(std::int64_t off) const {
    need(off, 4);
    return std::string(reinterpret_cast<const char*>(p + off), 4);
  }
};

// A real cmap maps at most the 1.1 million Unicode code points once.
constexpr std::int64_t kCmapVisitBudget = std::int64_t{2} << 20;
// A real kern table holds well under a million pairs in all.
constexpr std::int64_t kKernPairBudget = std::int64_t{2} << 20;
// GPOS: lookup indexes read from kern features, and pair subtables kept (each
// is tried for every new pair, so their number bounds the cost of one pair).
constexpr std::int64_t kGposIndexBudget = std::int64_t{1} << 20;
constexpr std::size_t kGposMaxSubtables = 4096;
// One glyph outline: component records read, and points read (with the
// contour ends) plus points handed out. Real composites have a handful of
// components and at most a few thousand points.
constexpr std::int64_t kOutlineComponentBudget = 4096;
constexpr std::int64_t kOutlinePointBudget = std::int64_t{1} << 18;
constexpr int kMaxComponentDepth = 8;
// A whole font's outlines: real fonts spend under one unit (a point read or
// handed out, a component read) per byte of the file, while components
// shared and nested let a few bytes claim thousands of points, in every one
// of up to 65 536 glyphs. Each glyph is charged once, the first time it is
// read: reading it again (the cache cleared, or a damaged glyph asked for
// again) costs only what one glyph may cost and gives the same outline.
constexpr std::int64_t kOutlineWorkFloor = std::int64_t{1} << 16;
constexpr std::int64_t kOutlineWorkPerByte = 8;
// WOFF: one table, and all tables together.
constexpr std::int64_t kWoffMaxTable = std::int64_t{64} << 20;
constexpr std::int64_t kWoffMaxTotal = std::int64_t{256} << 20;

// ---- names ---------------------------------------------------------------------

std::string utf16beToUtf8(const std::uint8_t* p, std::int64_t n) {
  std::string out;
  out.reserve(static_cast<std::size_t>(n / 2));
  std::int64_t i = 0;
  while (i + 1 < n) {
    std::uint32_t u = (std::uint32_t{p[i]} << 8) | p[i + 1];
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      std::uint32_t lo = (std::uint32_t{p[i]} << 8) | p[i + 1];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        i += 2;
        base::appendUtf8(out, static_cast<char32_t>(0x10000 + (u - 0xD800) * 1024 + (lo - 0xDC00)));
        continue;
      }
    }
    // An unpaired surrogate becomes U+FFFD, so names are always valid UTF-8.
    base::appendUtf8(out, static_cast<char32_t>(u));
  }
  return out;
}

void readNames(Font& font, const FontReader& r, TableSpan name) {
  if (name.length <= 5) return;
  const std::int64_t t = name.offset;
  const std::int64_t count = r.u16(t + 2);
  const std::int64_t stringOffset = r.u16(t + 4);
  std::string* targets[5] = {nullptr, &font.familyName, &font.styleName, nullptr, &font.fullName};
  int best[5] = {0, 0, 0, 0, 0};
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t rec = t + 6 + 12 * i;
    if (6 + 12 * i + 12 > name.length) break;
    const std::uint32_t platform = r.u16(rec), encoding = r.u16(rec + 2), language = r.u16(rec + 4);
    const std::uint32_t nameId = r.u16(rec + 6), length = r.u16(rec + 8), offset = r.u16(rec + 10);
    if (nameId != 1 && nameId != 2 && nameId != 4) continue;
    if (stringOffset + offset + length > name.length) continue;
    const std::int64_t at = t + stringOffset + offset;
    r.need(at, length);
    // Only a name that would win is converted.
    const bool unicode = (platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0;
    const bool mac = platform == 1 && encoding == 0;
    if (!unicode && !mac) continue;
    const int priority = mac ? 1 : platform == 3 && language == 0x409 ? 3 : 2;
    if (priority <= best[nameId]) continue;
    // Macintosh names are taken byte for byte; bytes that are not UTF-8
    // become U+FFFD so the text stays valid.
    std::string text = unicode
                           ? utf16beToUtf8(r.p + at, length)
                           : base::sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(r.p + at), length));
    if (text.empty()) continue;
    best[nameId] = priority;
    *targets[nameId] = std::move(text);
  }
  if (font.fullName.empty()) font.fullName = font.familyName;
}

// ---- character map -----------------------------------------------------------------

// Every code point of a format-4 subtable into the map, segment by segment
// in file order (a later segment replaces what an earlier one mapped).
void mapFormat4(CodePointMap& map, const FontReader& r, std::int64_t s, std::int64_t& budget) {
  const std::int64_t segX2 = r.u16(s + 6);
  const std::int64_t segs = segX2 / 2;
  const std::int64_t ends = s + 14, starts = s + 16 + segX2, deltas = s + 16 + 2 * segX2,
                     ranges = s + 16 + 3 * segX2;
  for (std::int64_t k = 0; k < segs && budget > 0; ++k) {
    const std::int64_t end = r.u16(ends + 2 * k), start = r.u16(starts + 2 * k);
    const std::uint32_t delta = r.u16(deltas + 2 * k);
    const std::int64_t rangeAt = ranges + 2 * k;
    const std::int64_t rangeOffset = r.u16(rangeAt);
    if (end < start) continue;
    // U+FFFF is never mapped; the budget bounds the code points visited.
    const std::int64_t last = std::min({end, std::int64_t{0xFFFE}, start + budget - 1});
    if (last < start) continue;
    budget -= last - start + 1;
    if (rangeOffset == 0) {
      map.setRun(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(last), [delta](std::uint64_t c) {
        const std::uint32_t g = (delta + static_cast<std::uint32_t>(c)) & 0xFFFF;
        return g != 0 ? std::int64_t{g} : std::int64_t{-1};
      });
      continue;
    }
    // Glyph ids past the end of the data read as 0: the run stops where
    // the data does.
    const std::int64_t at0 = rangeAt + rangeOffset;
    const std::int64_t fitting = at0 >= r.size ? 0 : (r.size - at0) / 2;
    const std::int64_t stop = std::min(last, start + fitting - 1);
    if (stop < start) continue;
    const std::uint8_t* q = r.p + at0;
    const auto from = static_cast<std::uint64_t>(start);
    map.setRun(from, static_cast<std::uint64_t>(stop), [q, from, delta](std::uint64_t c) {
      const std::uint8_t* at = q + 2 * (c - from);
      const std::uint32_t v = (std::uint32_t{at[0]} << 8) | at[1];
      const std::uint32_t g = v ? (v + delta) & 0xFFFF : 0;
      return g != 0 ? std::int64_t{g} : std::int64_t{-1};
    });
  }
}

// Whether a format-4 subtable's arrays lie inside the data and its segments
// ascend without overlapping, so that a binary search over them finds what
// reading them in order would map.
bool format4InOrder(const FontReader& r, std::int64_t s) {
  const std::int64_t segX2 = r.u16(s + 6);
  if (!r.fits(s + 14, 2 + 4 * segX2)) return false;
  const std::int64_t ends = s + 14, starts = s + 16 + segX2;
  std::int64_t prevEnd = -1;
  for (std::int64_t k = 0; k < segX2 / 2; ++k) {
    const std::int64_t end = r.u16(ends + 2 * k), start = r.u16(starts + 2 * k);
    if (start > end || start <= prevEnd) return false;
    prevEnd = end;
  }
  return true;
}

void readCmap(Font& font, const FontReader& r) {
  auto it = font.tables.find("cmap");
  if (it == font.tables.end()) return;
  const std::int64_t t = it->second.offset;
  const std::int64_t numTables = r.u16(t + 2);
  if (numTables == 0) return;
  int bestScore = -1;
  std::int64_t bestOffset = 0;
  std::uint32_t bestPlatform = 0, bestEncoding = 0;
  for (std::int64_t i = 0; i < numTables; ++i) {
    const std::int64_t rec = t + 4 + 8 * i;
    const std::uint32_t platform = r.u16(rec), encoding = r.u16(rec + 2);
    const std::int64_t offset = r.u32(rec + 4);
    const std::uint32_t format = r.u16(t + offset);
    int score = 0;
    if (platform == 3 && encoding == 10 && format == 12)
      score = 5;
    else if (platform == 3 && encoding == 1 && format == 4)
      score = 4;
    else if (platform == 0 && format == 12)
      score = 3;
    else if (platform == 0 && format == 4)
      score = 2;
    else if (format == 0)
      score = 1;
    if (score > bestScore) {
      bestScore = score;
      bestOffset = offset;
      bestPlatform = platform;
      bestEncoding = encoding;
    }
  }
  auto& map = font.cmap;
  const std::int64_t s = t + bestOffset;
  const std::uint32_t format = r.u16(s);
  std::int64_t budget = kCmapVisitBudget;
  switch (format) {
    case 0:
      for (std::int64_t i = 0; i < 256; ++i) {
        const std::uint32_t g = r.u8(s + 6 + i);
        if (g != 0) map.set(static_cast<std::uint64_t>(i), g);
      }
      break;
    case 4:
      // Symbol fonts' subtables are expanded: their Latin-1 copies below
      // go into the pages.
      if (!(bestPlatform == 3 && bestEncoding == 0) && format4InOrder(r, s))
        map.keepFormat4(r.p, r.size, s, r.u16(s + 6));
      else
        mapFormat4(map, r, s, budget);
      break;
    case 6: {
      const std::int64_t first = r.u16(s + 6), count = r.u16(s + 8);
      for (std::int64_t j = 0; j < count; ++j) {
        const std::int64_t at = s + 10 + 2 * j;
        if (!r.fits(at, 2)) break;
        const std::uint32_t g = r.u16(at);
        if (g != 0) map.set(static_cast<std::uint64_t>(first + j), g);
      }
      break;
    }
    case 10: {
      const std::int64_t start = r.u32(s + 12);
      const std::int64_t count = std::min<std::int64_t>(r.u32(s + 16), 65536);
      for (std::int64_t j = 0; j < count; ++j) {
        const std::int64_t at = s + 20 + 2 * j;
        if (!r.fits(at, 2)) break;
        const std::uint32_t g = r.u16(at);
        if (g != 0) map.set(static_cast<std::uint64_t>(start + j), g);
      }
      break;
    }
    case 12:
    case 13: {
      const std::int64_t groups = r.u32(s + 12);
      for (std::int64_t k = 0; k < groups && budget > 0; ++k) {
        const std::int64_t g0 = s + 16 + 12 * k;
        if (format == 13 && !r.fits(g0, 12)) break;
        const std::int64_t first = r.u32(g0), last = r.u32(g0 + 4), glyph = r.u32(g0 + 8);
        if (last < first || last - first > 65536) continue;
        if (format == 13 && glyph == 0) continue;
        const std::int64_t end = std::min(last, first + budget - 1);
        budget -= end - first + 1;
        const bool step = format == 12;
        map.setRun(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(end), [=](std::uint64_t c) {
          return step ? glyph + (static_cast<std::int64_t>(c) - first) : glyph;
        });
      }
      break;
    }
    default:
      break;
  }
  if (bestPlatform == 3 && bestEncoding == 0) {
    // Symbol fonts map their characters at U+F020..U+F0FF; make the plain
    // Latin-1 code points find them too.
    auto& cmap = font.cmap;
    for (std::uint64_t c = 32; c <= 255; ++c) {
      if (cmap.count(c)) continue;
      const std::int64_t glyph = cmap.get(c + 0xF000);
      if (glyph >= 0) cmap.set(c, glyph);
    }
  }
}

// ---- kern table ------------------------------------------------------------------------

void readKern(Font& font, const FontReader& r) {
  auto it = font.tables.find("kern");
  if (it == font.tables.end()) return;
  const std::int64_t t = it->second.offset;
  const std::uint32_t version = r.u16(t), nTables = r.u16(t + 2);
  if (version != 0 || nTables == 0) return;
  std::int64_t pos = t + 4;
  std::int64_t budget = kKernPairBudget;
  for (std::uint32_t i = 0; i < nTables && budget > 0; ++i) {
    const std::int64_t length = r.u16(pos + 2);
    const std::uint32_t format = r.u8(pos + 4), flags = r.u8(pos + 5);
    if (format == 0 && (flags & 1)) {
      const std::int64_t nPairs = r.u16(pos + 6);
      for (std::int64_t k = 0; k < nPairs && budget > 0; ++k, --budget) {
        const std::int64_t at = pos + 14 + 6 * k;
        font.kernPairs[pairKey(r.u16(at), r.u16(at + 2))] = r.s16(at + 4);
      }
    }
    pos += length;
  }
}

// ---- GPOS ------------------------------------------------------------------------------

void readGpos(Font& font, const FontReader& r) {
  auto it = font.tables.find("GPOS");
  if (it == font.tables.end() || it->second.length < 10) return;
  const std::int64_t g = it->second.offset;
  const std::int64_t gEnd = g + it->second.length;
  try {
    const std::int64_t featureList = g + r.u16(g + 6);
    const std::int64_t lookupList = g + r.u16(g + 8);
    std::vector<std::int64_t> lookups;
    std::vector<bool> seen(65536, false);
    std::int64_t budget = kGposIndexBudget;
    const std::int64_t featureCount = r.u16(featureList);
    for (std::int64_t i = 0; i < featureCount && budget > 0; ++i) {
      const std::int64_t rec = featureList + 2 + 6 * i;
      if (r.tag(rec) != "kern") continue;
      const std::int64_t feature = featureList + r.u16(rec + 4);
      const std::int64_t n = r.u16(feature + 2);
      for (std::int64_t j = 0; j < n && budget > 0; ++j, --budget) {
        const std::uint32_t index = r.u16(feature + 4 + 2 * j);
        if (!seen[index]) {
          seen[index] = true;
          lookups.push_back(index);
        }
      }
    }
    const std::int64_t lookupCount = r.u16(lookupList);
    for (std::int64_t index : lookups) {
      if (index >= lookupCount) continue;
      if (font.gposSubtables.size() >= kGposMaxSubtables || budget <= 0) break;
      const std::int64_t lookup = lookupList + r.u16(lookupList + 2 + 2 * index);
      const std::uint32_t type = r.u16(lookup);
      const std::int64_t subCount = r.u16(lookup + 4);
      for (std::int64_t k = 0; k < subCount && budget > 0; ++k, --budget) {
        std::int64_t sub = lookup + r.u16(lookup + 6 + 2 * k);
        std::uint32_t realType = type;
        if (type == 9) {
          realType = r.u16(sub + 2);
          sub = sub + r.u32(sub + 4);
        }
        if (realType != 2 || sub + 10 >= gEnd) continue;
        const std::uint32_t posFormat = r.u16(sub);
        if (posFormat == 1 || posFormat == 2) {
          if (font.gposSubtables.size() >= kGposMaxSubtables) break;
          font.gposSubtables.push_back(sub);
        }
      }
      font.gposLookupEnds.push_back(static_cast<std::int64_t>(font.gposSubtables.size()));
    }
  } catch (const ValueError&) {
    font.gposSubtables.clear();
    font.gposLookupEnds.clear();
  }
}

// The 6-byte (start, end, value) record among count records from at that
// holds glyph, by binary search on the sorted ranges; -1 when none does.
std::int64_t findRangeRecord(const FontReader& r, std::int64_t at, std::int64_t count, std::int64_t glyph) {
  std::int64_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    const std::int64_t rec = at + 6 * mid;
    const std::int64_t start = r.u16(rec), end = r.u16(rec + 2);
    if (glyph < start)
      hi = mid - 1;
    else if (glyph > end)
      lo = mid + 1;
    else
      return rec;
  }
  return -1;
}

std::int64_t coverageIndex(const FontReader& r, std::int64_t cov, std::int64_t glyph) {
  const std::uint32_t format = r.u16(cov);
  const std::int64_t count = r.u16(cov + 2);
  if (count == 0) return -1;
  if (format == 1) {
    std::int64_t lo = 0, hi = count - 1;
    while (lo <= hi) {
      const std::int64_t mid = (lo + hi) / 2;
      const std::int64_t v = r.u16(cov + 4 + 2 * mid);
      if (v == glyph) return mid;
      if (v < glyph)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
  } else if (format == 2) {
    // Ranges give the coverage index of their first glyph.
    const std::int64_t rec = findRangeRecord(r, cov + 4, count, glyph);
    if (rec >= 0) return r.u16(rec + 4) + glyph - r.u16(rec);
  }
  return -1;
}

std::int64_t glyphClass(const FontReader& r, std::int64_t cd, std::int64_t glyph) {
  const std::uint32_t format = r.u16(cd);
  if (format == 1) {
    const std::int64_t start = r.u16(cd + 2), count = r.u16(cd + 4);
    if (glyph >= start && glyph < start + count) return r.u16(cd + 6 + 2 * (glyph - start));
    return 0;
  }
  if (format == 2) {
    const std::int64_t rec = findRangeRecord(r, cd + 4, r.u16(cd + 2), glyph);
    if (rec >= 0) return r.u16(rec + 4);
  }
  return 0;
}

// The XAdvance of one pair-adjustment subtable for the pair, or false when the
// subtable does not cover it.
bool pairValue(const FontReader& r, std::int64_t sub, std::int64_t left, std::int64_t right, double& out) {
  const std::uint32_t format = r.u16(sub);
  if (format != 1 && format != 2) return false;
  const std::int64_t ci = coverageIndex(r, sub + r.u16(sub + 2), left);
  if (ci < 0) return false;
  const std::uint32_t vf1 = r.u16(sub + 4) & 0xff, vf2 = r.u16(sub + 6) & 0xff;
  const std::int64_t size1 = 2 * std::popcount(vf1), size2 = 2 * std::popcount(vf2);
  auto xAdvance = [&](std::int64_t rec) -> double {
    if (!(vf1 & 4)) return 0;
    return r.s16(rec + 2 * ((vf1 & 1) + ((vf1 >> 1) & 1)));
  };
  if (format == 1) {
    const std::int64_t setCount = r.u16(sub + 8);
    if (ci >= setCount) return false;
    const std::int64_t set = sub + r.u16(sub + 10 + 2 * ci);
    const std::int64_t n = r.u16(set);
    const std::int64_t recSize = 2 + size1 + size2;
    std::int64_t lo = 0, hi = n - 1;
    while (lo <= hi) {
      const std::int64_t mid = (lo + hi) / 2;
      const std::int64_t rec = set + 2 + mid * recSize;
      const std::int64_t second = r.u16(rec);
      if (second == right) {
        out = xAdvance(rec + 2);
        return true;
      }
      if (second < right)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    return false;
  }
  const std::int64_t cd1 = sub + r.u16(sub + 8), cd2 = sub + r.u16(sub + 10);
  const std::int64_t class1Count = r.u16(sub + 12), class2Count = r.u16(sub + 14);
  const std::int64_t c1 = glyphClass(r, cd1, left), c2 = glyphClass(r, cd2, right);
  if (c1 >= class1Count || c2 >= class2Count) return false;
  out = xAdvance(sub + 16 + (size1 + size2) * (c1 * class2Count + c2));
  return true;
}

// ---- outlines ------------------------------------------------------------------------

struct BudgetSpent {
  bool fontLimit = false;  // the font's work ran out, not the glyph's own
};

// What one glyph may still spend, and what is left of its font's work
// (Font::outlineWork); work that would overdraw either is not done.
struct OutlineBudget {
  std::int64_t components = kOutlineComponentBudget;
  std::int64_t points = kOutlinePointBudget;
  std::int64_t fontWork = 0;

  void spendPoints(std::int64_t n) {
    if (n > fontWork) throw BudgetSpent{true};
    if (n > points) throw BudgetSpent{};
    points -= n;
    fontWork -= n;
  }
  void spendComponent() {
    if (fontWork < 1) throw BudgetSpent{true};
    if (components < 1) throw BudgetSpent{};
    --components;
    --fontWork;
  }
  // Whether spendPoints(n) and spendComponent would go through.
  bool affords(std::int64_t n) const { return n <= fontWork && n <= points; }
  bool affordsComponent() const { return fontWork >= 1 && components >= 1; }
};

// Reads one axis of a simple glyph's coordinates (x: bits 1 and 4 of each
// flag, y: bits 2 and 5) byte by byte as running sums into the points, and
// returns where the next axis starts; the x pass also sets the on-curve
// flags. For glyphs that end so near the end of the data that the faster
// readPoints below could read past it.
template <int ShortBit, int SameBit>
const std::uint8_t* readCoordinates(const std::uint8_t* p, const std::uint8_t* flags, std::int64_t points,
                                    OutlinePoint* out) {
  std::int32_t value = 0;
  for (std::int64_t i = 0; i < points; ++i) {
    const std::uint32_t f = flags[i];
    if ((f >> ShortBit) & 1) {
      const std::int32_t d = *p++;
      value += ((f >> SameBit) & 1) ? d : -d;
    } else if (!((f >> SameBit) & 1)) {
      value += static_cast<std::int16_t>((p[0] << 8) | p[1]);
      p += 2;
    }
    if constexpr (ShortBit == 1) {
      out[i].x = value;
      out[i].onCurve = (f & 1) != 0;
    } else {
      out[i].y = value;
    }
  }
  return p;
}

// How one flag reads one axis's coordinate delta, as masks: the delta is
// ((b0 ^ neg) - neg) & narrow, plus the signed 16-bit value & wide, where b0
// is the byte at the cursor; the cursor then moves on by step bytes.
struct CoordCode {
  std::int32_t narrow, neg, wide, step;
};
template <int ShortBit, int SameBit>
constexpr std::array<CoordCode, 256> coordCodes() {
  std::array<CoordCode, 256> t{};
  for (std::uint32_t f = 0; f < 256; ++f) {
    const std::int32_t isShort = static_cast<std::int32_t>((f >> ShortBit) & 1);
    const std::int32_t same = static_cast<std::int32_t>((f >> SameBit) & 1);
    const std::int32_t isWide = (isShort | same) ^ 1;
    // A short delta takes one byte, a long one two, a repeated coordinate none.
    t[f] = {-isShort, -(isShort & (same ^ 1)), -isWide, isShort + 2 * isWide};
  }
  return t;
}
constexpr auto kXCodes = coordCodes<1, 4>();
constexpr auto kYCodes = coordCodes<2, 5>();

// One coordinate delta read without a branch: the two bytes at the cursor
// are read whatever the flag says, and the flag's masks pick the short delta
// (with its sign), the long one or none.
inline std::int32_t coordDelta(const std::uint8_t* p, std::int64_t& at, const CoordCode& c) {
  const std::int32_t b0 = p[at];
  const std::int32_t wide = static_cast<std::int16_t>((b0 << 8) | p[at + 1]);
  at += c.step;
  return (((b0 ^ c.neg) - c.neg) & c.narrow) + (wide & c.wide);
}

// Both axes in one pass, x from px and y from py (where the x bytes end);
// every byte up to two past the last y byte must lie inside the data. Each
// delta is read at an offset that follows from the flags alone and picked
// with masks, so neither the reads nor the sums wait on a branch the mixed
// flags would mispredict.
void readPoints(const std::uint8_t* px, const std::uint8_t* py, const std::uint8_t* flags, std::int64_t points,
                OutlinePoint* out) {
  std::int32_t x = 0, y = 0;
  std::int64_t ax = 0, ay = 0;
  for (std::int64_t i = 0; i < points; ++i) {
    const std::uint32_t f = flags[i];
    x += coordDelta(px, ax, kXCodes[f]);
    y += coordDelta(py, ay, kYCodes[f]);
    out[i] = {static_cast<double>(x), static_cast<double>(y), (f & 1) != 0, false};
  }
}

// A point whose coordinates are whole numbers of 16 bits, read aside in
// five bytes before its list's PointCode is known.
struct PackedPoint {
  static constexpr std::uint8_t kOnCurve = 1, kCubic = 2;
  unsigned char bytes[5] = {};  // x and y as 16-bit numbers, then the kind's bits

  static PackedPoint of(std::int16_t x, std::int16_t y, std::uint8_t kind) {
    PackedPoint p;
    std::memcpy(p.bytes, &x, 2);
    std::memcpy(p.bytes + 2, &y, 2);
    p.bytes[4] = kind;
    return p;
  }
  std::int16_t x() const {
    std::int16_t v;
    std::memcpy(&v, bytes, 2);
    return v;
  }
  std::int16_t y() const {
    std::int16_t v;
    std::memcpy(&v, bytes + 2, 2);
    return v;
  }
};

// readPoints for the running sums alone, from (x, y): each point's flag and
// sums go to emit, and the sums' bounds are returned.
struct PackedBounds {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
template <class Emit>
[[gnu::always_inline]] inline PackedBounds readSums(const std::uint8_t* px, const std::uint8_t* py,
                                                    const std::uint8_t* flags, std::int64_t points, std::int32_t x,
                                                    std::int32_t y, Emit emit) {
  std::int64_t ax = 0, ay = 0;
  std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (std::int64_t i = 0; i < points; ++i) {
    const std::uint32_t f = flags[i];
    x += coordDelta(px, ax, kXCodes[f]);
    y += coordDelta(py, ay, kYCodes[f]);
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
    emit(f, x, y);
  }
  return {x0, y0, x1, y1};
}

// readPoints into the fields of `code` at `out`, with the points' bounds;
// false (the fields then unusable) when a coordinate does not fit 16 bits
// or its field.
bool readPackedPoints(const std::uint8_t* px, const std::uint8_t* py, const std::uint8_t* flags, std::int64_t points,
                      std::byte* out, const PointCode& code, PackedBounds& bounds) {
  // The sums run from the code's origin, so they go into the fields as they are.
  const std::int32_t cx = code.x0, cy = code.y0;
  const unsigned yShift = 1 + code.xBits;
  const std::size_t stride = code.stride;
  const PackedBounds b = readSums(px, py, flags, points, -cx, -cy, [&](std::uint32_t f, std::int32_t x, std::int32_t y) {
    // As code.put, for a code with quadratic controls.
    const std::uint64_t v = (f & 1) | (std::uint64_t{static_cast<std::uint32_t>(x)} << 1) |
                            (std::uint64_t{static_cast<std::uint32_t>(y)} << yShift);
    std::memcpy(out, &v, sizeof v);
    out += stride;
  });
  bounds = {b.x0 + cx, b.y0 + cy, b.x1 + cx, b.y1 + cy};
  // Every coordinate fits 16 bits and its field when the bounds do.
  return points == 0 || (b.x0 >= 0 && b.y0 >= 0 && b.x1 < (std::int32_t{1} << code.xBits) &&
                         b.y1 < (std::int32_t{1} << code.yBits) && bounds.x1 <= INT16_MAX && bounds.y1 <= INT16_MAX);
}

// readPoints into points read aside, each moved by (dx, dy), and the moved
// points' bounds; false when a coordinate, or one moved, does not fit 16 bits.
bool readComponentPoints(const std::uint8_t* px, const std::uint8_t* py, const std::uint8_t* flags,
                         std::int64_t points, std::int32_t dx, std::int32_t dy, PackedPoint* out,
                         PackedBounds& bounds) {
  const PackedBounds b = readSums(px, py, flags, points, 0, 0, [&](std::uint32_t f, std::int32_t x, std::int32_t y) {
    *out++ = PackedPoint::of(static_cast<std::int16_t>(x + dx), static_cast<std::int16_t>(y + dy),
                             static_cast<std::uint8_t>(f & 1));
  });
  bounds = {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
  const auto fits = [](std::int32_t lo, std::int32_t hi) { return lo >= INT16_MIN && hi <= INT16_MAX; };
  return points == 0 || (fits(b.x0, b.x1) && fits(b.y0, b.y1) && fits(bounds.x0, bounds.x1) && fits(bounds.y0, bounds.y1));
}

// Where a glyph read on its own may go straight to the cache: a simple glyph
// whose contours end in order and whose coordinates fit 16 bits, or a
// composite readCompositePacked takes, is written packed into `list` (its
// room taken exactly) instead of into glyfContours' list, and `done` is set.
struct PackedGlyph {
  ContourList* list = nullptr;
  PackedBounds bounds;
  bool done = false;
};

// A simple glyph's flags, read whole from `pos` (where they begin), and how
// many bytes its x coordinates take; false when 2 * points bytes from there
// do not lie inside the data.
bool readFlags(const FontReader& r, std::int64_t& pos, std::int64_t points, std::vector<std::uint8_t>& flags,
               std::int64_t& xBytes) {
  // Every flag byte, with its repeat count, covers at least one point, so the
  // flags lie within 2 * points bytes.
  if (!r.fits(pos, 2 * points)) return false;
  flags.resize(static_cast<std::size_t>(points));
  xBytes = 0;
  const std::uint8_t* q = r.p + pos;
  for (std::int64_t i = 0; i < points;) {
    const std::uint8_t f = *q++;
    flags[i++] = f;
    std::int64_t repeat = 0;
    if (f & 0x08) {
      repeat = std::min<std::int64_t>(*q++, points - i);
      std::fill_n(flags.begin() + i, repeat, f);
      i += repeat;
    }
    xBytes += kXCodes[f].step * (repeat + 1);
  }
  pos = q - r.p;
  return true;
}

// A composite glyph read straight into packed points (see PackedGlyph), when
// it is made of simple glyphs only, each placed by an offset alone, with
// contours that end in order and coordinates that fit 16 bits, all lying
// inside the data and its budget: it then spends the glyph's budget as
// glyfContours would. False, with nothing spent and `packed` untouched,
// otherwise (glyfContours reads it then, and stops where the budget ends).
bool readCompositePacked(const Font& font, const FontReader& r, std::int64_t off, OutlineBudget& budget,
                         PackedGlyph& packed) {
  thread_local std::vector<PackedPoint> points;
  thread_local std::vector<std::uint32_t> ends;
  thread_local std::vector<std::uint8_t> flags;
  points.clear();
  ends.clear();
  // Spent as it goes, so no more points are read than the budget allows.
  OutlineBudget trial = budget;
  PackedBounds all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  std::int64_t pos = off + 10;
  for (;;) {
    if (!trial.affordsComponent() || !r.fits(pos, 4)) return false;
    trial.spendComponent();
    const std::uint32_t flagBits = r.u16(pos) & 0xff;
    const std::int64_t component = r.u16(pos + 2);
    pos += 4;
    // Only an offset places the component.
    if (flagBits & (0x08 | 0x40 | 0x80)) return false;
    std::int32_t dx, dy;
    if (flagBits & 0x01) {
      if (!r.fits(pos, 4)) return false;
      dx = (flagBits & 0x02) ? r.s16(pos) : static_cast<std::int32_t>(r.u16(pos));
      dy = (flagBits & 0x02) ? r.s16(pos + 2) : static_cast<std::int32_t>(r.u16(pos + 2));
      pos += 4;
    } else {
      if (!r.fits(pos, 2)) return false;
      dx = (flagBits & 0x02) ? static_cast<std::int8_t>(r.u8(pos)) : static_cast<std::int32_t>(r.u8(pos));
      dy = (flagBits & 0x02) ? static_cast<std::int8_t>(r.u8(pos + 1)) : static_cast<std::int32_t>(r.u8(pos + 1));
      pos += 2;
    }
    // As glyfContours one level down: a glyph the font lacks, or without
    // data, adds nothing.
    if (component < std::max<std::int64_t>(font.numGlyphs, 1)) {
      if (!r.fits(font.locaTable.offset, font.indexToLocFormat != 0 ? 4 * component + 8 : 2 * component + 4)) {
        return false;
      }
      const TableSpan loc = glyphLocation(font, component);
      if (loc.length >= 1) {
        if (!r.fits(loc.offset, 2)) return false;
        const std::int32_t n = r.s16(loc.offset);
        if (n < 0) return false;  // composites within composites
        if (n > 0) {
          const std::int64_t endsAt = loc.offset + 10;
          if (!r.fits(endsAt, 2 * std::int64_t{n} + 2)) return false;
          const std::int64_t count = std::int64_t{r.u16(endsAt + 2 * (n - 1))} + 1;
          for (std::int32_t c = 1; c < n; ++c)
            if (r.u16(endsAt + 2 * c) <= r.u16(endsAt + 2 * (c - 1))) return false;
          if (!trial.affords(count + n)) return false;
          trial.spendPoints(count + n);
          std::int64_t at = endsAt + 2 * n + 2 + r.u16(endsAt + 2 * n);
          std::int64_t xBytes;
          if (!readFlags(r, at, count, flags, xBytes) || !r.fits(at, 4 * count + 2)) return false;
          const std::size_t base = points.size();
          points.resize(base + static_cast<std::size_t>(count));
          PackedBounds moved;
          if (!readComponentPoints(r.p + at, r.p + at + xBytes, flags.data(), count, dx, dy, points.data() + base,
                                   moved) ||
              !trial.affords(count)) {
            return false;
          }
          trial.spendPoints(count);
          all = {std::min(all.x0, moved.x0), std::min(all.y0, moved.y0), std::max(all.x1, moved.x1),
                 std::max(all.y1, moved.y1)};
          for (std::int32_t c = 0; c < n; ++c) ends.push_back(static_cast<std::uint32_t>(base + r.u16(endsAt + 2 * c) + 1));
        }
      }
    }
    if (!(flagBits & 0x20)) break;
  }
  budget = trial;
  ContourList& list = *packed.list;
  const PointCode code =
      points.empty() ? PointCode{} : PointCode::fit(all.x0, all.y0, all.x1, all.y1, PointCode::kQuadratic);
  std::byte* into = list.appendPacked(points.size(), ends.size(), code);
  for (std::size_t i = 0; i < points.size(); ++i)
    code.put(into, i, points[i].x(), points[i].y(), (points[i].bytes[4] & PackedPoint::kOnCurve) != 0, false);
  for (const std::uint32_t end : ends) list.endContourAt(end);
  packed.bounds = all;
  packed.done = true;
  return true;
}

void glyfContours(const Font& font, const FontReader& r, std::int64_t glyph, int depth, OutlineBudget& budget,
                  ContourList& out, PackedGlyph* packed = nullptr) {
  if (depth > kMaxComponentDepth || glyph < 0 || glyph >= std::max<std::int64_t>(font.numGlyphs, 1)) return;
  const TableSpan loc = glyphLocation(font, glyph);
  if (loc.length < 1) return;
  const std::int64_t off = loc.offset;
  const std::int32_t n = r.s16(off);
  if (n >= 0) {
    if (n == 0) return;
    const std::int64_t endsAt = off + 10;
    r.need(endsAt, 2 * std::int64_t{n});
    const std::int64_t points = std::int64_t{r.u16(endsAt + 2 * (n - 1))} + 1;
    // The contour ends are walked twice more below.
    budget.spendPoints(points + n);
    const std::int64_t instrLen = r.u16(endsAt + 2 * n);
    std::int64_t pos = endsAt + 2 * n + 2 + instrLen;

    thread_local std::vector<std::uint8_t> flags;
    std::int64_t xBytes = 0;  // where the y coordinates start, once the flags are read whole
    if (!readFlags(r, pos, points, flags, xBytes)) {
      flags.resize(static_cast<std::size_t>(points));
      for (std::int64_t i = 0; i < points;) {
        const std::uint8_t f = static_cast<std::uint8_t>(r.u8(pos++));
        flags[i++] = f;
        xBytes += kXCodes[f].step;
        if (f & 0x08) {
          std::int64_t repeat = r.u8(pos++);
          for (; repeat > 0 && i < points; --repeat, xBytes += kXCodes[f].step) flags[i++] = f;
        }
      }
    }
    // Contours normally end in increasing order and then take the points
    // just as they are read, straight into the outline; endPtsOfContours
    // that fall back let later contours cover the same points again, so then
    // the points are read aside and each contour's are copied out.
    bool increasing = true;
    for (std::int32_t c = 1; c < n && increasing; ++c) increasing = r.u16(endsAt + 2 * c) > r.u16(endsAt + 2 * (c - 1));
    // The fields of the compact points are sized from the bounds the glyph
    // gives in its header, which hold them all in every real font; a glyph
    // whose points stray outside is read again.
    const std::int32_t headX0 = r.s16(off + 2), headY0 = r.s16(off + 4), headX1 = r.s16(off + 6),
                       headY1 = r.s16(off + 8);
    if (increasing && packed != nullptr && depth == 0 && headX1 >= headX0 && headY1 >= headY0 &&
        r.fits(pos, 4 * points + 2)) {
      const std::uint8_t* p = r.p + pos;
      ContourList& list = *packed->list;
      const PointCode code = PointCode::fit(headX0, headY0, headX1, headY1, PointCode::kQuadratic);
      if (readPackedPoints(p, p + xBytes, flags.data(), points,
                           list.appendPacked(static_cast<std::size_t>(points), n, code), code, packed->bounds)) {
        budget.spendPoints(points);
        for (std::int32_t c = 0; c < n; ++c) list.endContourAt(r.u16(endsAt + 2 * c) + 1);
        packed->done = true;
        return;
      }
      // Read again whole (the packed room, taken from the cache's memory,
      // stays unused).
      list.clear();
    }
    thread_local std::vector<OutlinePoint> aside;
    const std::size_t base = out.pointCount();
    OutlinePoint* dst;
    if (increasing) {
      // A glyph of its own gets exactly its points; components of a composite
      // let the list grow as it will.
      if (base == 0) out.reserve(static_cast<std::size_t>(points), static_cast<std::size_t>(n));
      dst = out.appendPoints(static_cast<std::size_t>(points));
    } else {
      aside.resize(static_cast<std::size_t>(points));
      dst = aside.data();
    }
    // Coordinates take at most four bytes a point. When that many (and two
    // to spare) lie inside the data, nothing is checked per byte; otherwise
    // the flags tell exactly how many follow, and those are checked once.
    const std::uint8_t* p = r.p + pos;
    if (r.fits(pos, 4 * points + 2)) {
      readPoints(p, p + xBytes, flags.data(), points, dst);
    } else {
      std::int64_t coordBytes = 0;
      for (std::int64_t i = 0; i < points; ++i) coordBytes += kXCodes[flags[i]].step + kYCodes[flags[i]].step;
      r.need(pos, coordBytes);
      readCoordinates<2, 5>(readCoordinates<1, 4>(p, flags.data(), points, dst), flags.data(), points, dst);
    }

    // The points handed out are charged as well as those read.
    if (increasing) {
      budget.spendPoints(points);
      for (std::int32_t c = 0; c < n; ++c) out.endContourAt(base + r.u16(endsAt + 2 * c) + 1);
      return;
    }
    std::int64_t prevEnd = -1;
    for (std::int32_t c = 0; c < n; ++c) {
      const std::int64_t end = r.u16(endsAt + 2 * c);
      const std::int64_t first = prevEnd + 1;
      const std::int64_t last = std::min(end, points - 1);
      prevEnd = end;
      if (last < first) continue;
      budget.spendPoints(last - first + 1);
      for (std::int64_t i = first; i <= last; ++i) out.addPoint(aside[static_cast<std::size_t>(i)]);
      out.endContour();
    }
    return;
  }

  if (packed != nullptr && depth == 0 && readCompositePacked(font, r, off, budget, *packed)) return;
  // Room for a typical accented letter up front, so its few components do
  // not each move the points made so far.
  if (out.pointCount() == 0) out.reserve(64, 8);
  std::int64_t pos = off + 10;
  for (;;) {
    budget.spendComponent();
    const std::uint32_t flags = r.u16(pos) & 0xff;
    const std::int64_t component = r.u16(pos + 2);
    pos += 4;
    double dx, dy;
    if (flags & 0x01) {
      dx = (flags & 0x02) ? r.s16(pos) : static_cast<std::int32_t>(r.u16(pos));
      dy = (flags & 0x02) ? r.s16(pos + 2) : static_cast<std::int32_t>(r.u16(pos + 2));
      pos += 4;
    } else {
      dx = (flags & 0x02) ? static_cast<std::int8_t>(r.u8(pos)) : static_cast<std::int32_t>(r.u8(pos));
      dy = (flags & 0x02) ? static_cast<std::int8_t>(r.u8(pos + 1)) : static_cast<std::int32_t>(r.u8(pos + 1));
      pos += 2;
    }
    auto f2dot14 = [&](std::int64_t at) { return r.s16(at) / 16384.0; };
    double a = 1, b = 0, c = 0, d = 1;
    if (flags & 0x08) {
      a = d = f2dot14(pos);
      pos += 2;
    } else if (flags & 0x40) {
      a = f2dot14(pos);
      d = f2dot14(pos + 2);
      pos += 4;
    } else if (flags & 0x80) {
      a = f2dot14(pos);
      b = f2dot14(pos + 2);
      c = f2dot14(pos + 4);
      d = f2dot14(pos + 6);
      pos += 8;
    }
    const std::size_t first = out.pointCount();
    glyfContours(font, r, component, depth + 1, budget, out);
    const bool identity = a == 1 && b == 0 && c == 0 && d == 1;
    for (auto& p : out.points().subspan(first)) {
      if (identity) {
        p.x += dx;
        p.y += dy;
      } else {
        const double x = p.x, y = p.y;
        p.x = a * x + c * y + dx;
        p.y = b * x + d * y + dy;
      }
    }
    if (!(flags & 0x20)) break;
  }
}

}  // namespace

// ---- code point map -----------------------------------------------------------

CodePointMap::Slot* CodePointMap::newPage(std::uint64_t cp) {
  if (cp >= kPagedLimit) return nullptr;
  const std::size_t pageIndex = static_cast<std::size_t>(cp / kPage);
  if (pageOf_.empty()) {
    // Room for the Basic Multilingual Plane and the pages a Latin font fills.
    pageOf_.reserve(0x10000 / kPage);
    slots_.reserve(64 * kPage);
  }
  if (pageIndex >= pageOf_.size()) pageOf_.resize(pageIndex + 1, 0);
  if (pageOf_[pageIndex] == 0) {
    slots_.resize(slots_.size() + kPage);
    pageOf_[pageIndex] = static_cast<std::uint16_t>(slots_.size() / kPage);
  }
  return slots_.data() + (pageOf_[pageIndex] - 1u) * kPage;
}

void CodePointMap::setSlowly(std::uint64_t cp, std::int64_t glyph) {
  const std::uint64_t stored = static_cast<std::uint64_t>(glyph) + 1;
  if (cp < kPagedLimit && stored <= kSlotLimit) {
    Slot& slot = pageOf(cp)[cp % kPage];
    if (slot == 0) {
      // A code point moved here from the hash map is counted once.
      if (others_.empty() || others_.erase(cp) == 0) ++size_;
    }
    slot = static_cast<Slot>(stored);
    return;
  }
  if (cp < pageOf_.size() * kPage && pageOf_[cp / kPage] != 0) {
    Slot& slot = slots_[(pageOf_[cp / kPage] - 1u) * kPage + cp % kPage];
    if (slot != 0) --size_;
    slot = 0;
  }
  if (others_.insert_or_assign(cp, glyph).second) ++size_;
}

std::int64_t CodePointMap::getInPlace(std::uint64_t cp) const {
  if (cp >= 0xFFFF) return -1;  // never mapped by format 4
  const std::uint8_t* p = inPlace_.data;
  const std::int64_t s = inPlace_.subtable, segX2 = inPlace_.segX2;
  const std::int64_t ends = s + 14, starts = s + 16 + segX2, deltas = s + 16 + 2 * segX2,
                     ranges = s + 16 + 3 * segX2;
  auto u16 = [p](std::int64_t at) { return (std::uint32_t{p[at]} << 8) | p[at + 1]; };
  // The first segment that ends at or after cp (the arrays were checked).
  std::int64_t lo = 0, hi = segX2 / 2;
  while (lo < hi) {
    const std::int64_t mid = (lo + hi) / 2;
    if (u16(ends + 2 * mid) < cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == segX2 / 2) return -1;
  const std::uint32_t start = u16(starts + 2 * lo);
  if (cp < start) return -1;
  const std::uint32_t delta = u16(deltas + 2 * lo);
  const std::int64_t rangeAt = ranges + 2 * lo;
  const std::int64_t rangeOffset = u16(rangeAt);
  std::uint32_t g;
  if (rangeOffset == 0) {
    g = (delta + static_cast<std::uint32_t>(cp)) & 0xFFFF;
  } else {
    // Glyph ids past the end of the data read as 0.
    const std::int64_t at = rangeAt + rangeOffset + 2 * static_cast<std::int64_t>(cp - start);
    const std::uint32_t v = at + 2 <= inPlace_.size ? u16(at) : 0;
    g = v ? (v + delta) & 0xFFFF : 0;
  }
  return g != 0 ? std::int64_t{g} : -1;
}

void CodePointMap::expandInPlace() {
  const InPlace subtable = inPlace_;
  inPlace_ = {};
  std::int64_t budget = kCmapVisitBudget;
  mapFormat4(*this, FontReader(base::ByteView(subtable.data, static_cast<std::size_t>(subtable.size))),
             subtable.subtable, budget);
}

std::int64_t CodePointMap::getOther(std::uint64_t cp) const {
  auto it = others_.find(cp);
  return it == others_.end() ? -1 : it->second;
}

CodePointMap::const_iterator CodePointMap::begin() const {
  settle();
  const_iterator it{this, 0, others_.begin()};
  it.skipEmpty();
  return it;
}

CodePointMap::const_iterator CodePointMap::find(std::uint64_t cp) const {
  settle();
  auto other = others_.find(cp);
  if (other != others_.end()) return {this, pageOf_.size() * kPage, other};
  if (get(cp) < 0) return end();
  return {this, static_cast<std::size_t>(cp), others_.begin()};
}

CodePointMap::value_type CodePointMap::const_iterator::operator*() const {
  if (slot_ < map_->pageOf_.size() * kPage) return {slot_, map_->get(slot_)};
  return *other_;
}

CodePointMap::const_iterator& CodePointMap::const_iterator::operator++() {
  if (slot_ < map_->pageOf_.size() * kPage) {
    ++slot_;
    skipEmpty();
  } else {
    ++other_;
  }
  return *this;
}

void CodePointMap::const_iterator::skipEmpty() {
  const std::size_t limit = map_->pageOf_.size() * kPage;
  while (slot_ < limit) {
    const std::uint32_t page = map_->pageOf_[slot_ / kPage];
    if (page == 0) {
      slot_ = (slot_ / kPage + 1) * kPage;
      continue;
    }
    if (map_->slots_[(page - 1) * kPage + slot_ % kPage] != 0) return;
    ++slot_;
  }
}

// ---- contour lists ----------------------------------------------------------------

namespace {

// v as a 16-bit whole number, and in `differs` any bit by which that number
// read back differs from v (a fraction, -0, a value out of range or not a
// number), without a branch.
[[gnu::always_inline]] inline std::int16_t packedCoordinate(double v, std::uint64_t& differs) {
  // Not a number takes the lower bound (both comparisons fail).
  const double clamped = v >= -32768.0 ? (v <= 32767.0 ? v : 32767.0) : -32768.0;
  const auto whole = static_cast<std::int16_t>(static_cast<std::int32_t>(clamped));
  differs |= std::bit_cast<std::uint64_t>(static_cast<double>(whole)) ^ std::bit_cast<std::uint64_t>(v);
  return whole;
}

}  // namespace

void ContourList::release() noexcept {
  if (block_) memory_->deallocate(block_, blockBytes(), blockAlign());
  block_ = nullptr;
  pointRoom_ = 0;
  endRoom_ = 0;
  size_ = contours_ = 0;
  code_ = {};
}

void ContourList::take(ContourList& other) noexcept {
  memory_ = other.memory_;
  block_ = std::exchange(other.block_, nullptr);
  pointRoom_ = std::exchange(other.pointRoom_, 0);
  endRoom_ = std::exchange(other.endRoom_, 0);
  size_ = std::exchange(other.size_, 0);
  contours_ = std::exchange(other.contours_, 0);
  code_ = std::exchange(other.code_, {});
}

void ContourList::copyFrom(const ContourList& other) {
  const std::size_t endBytes = other.contours_ * sizeof(std::uint32_t);
  if (other.code_.stride) {
    release();
    const std::size_t fieldBytes = other.code_.bytesFor(other.size_);
    block_ = static_cast<std::byte*>(memory_->allocate(endBytes + fieldBytes, alignof(std::uint32_t)));
    endRoom_ = other.contours_;
    size_ = other.size_;
    code_ = other.code_;
    std::memcpy(compactPoints(), other.compactPoints(), fieldBytes);
  } else {
    // Points kept whole go where this list has room for them.
    if (code_.stride || other.size_ * sizeof(OutlinePoint) > pointRoom_ || other.contours_ > endRoom_) {
      release();
      keepWide(other.size_, other.contours_);
    }
    size_ = other.size_;
    if (size_ > 0) std::memcpy(block_, other.block_, size_ * sizeof(OutlinePoint));
  }
  contours_ = other.contours_;
  if (endBytes > 0) std::memcpy(ends(), other.ends(), endBytes);
}

void ContourList::keepWide(std::size_t points, std::size_t contours) {
  // The room's size in bytes is kept in 32 bits.
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  if (contours > kMost / sizeof(std::uint32_t) ||
      points > (kMost - contours * sizeof(std::uint32_t)) / sizeof(OutlinePoint)) {
    throw std::length_error("too many outline points");
  }
  const std::size_t bytes = points * sizeof(OutlinePoint) + contours * sizeof(std::uint32_t);
  if (bytes > 0) block_ = static_cast<std::byte*>(memory_->allocate(bytes, alignof(OutlinePoint)));
  pointRoom_ = static_cast<std::uint32_t>(points * sizeof(OutlinePoint));
  endRoom_ = static_cast<std::uint32_t>(contours);
}

void ContourList::moveTo(std::size_t pointRoom, std::size_t endRoom) {
  ContourList fresh(memory_);
  fresh.keepWide(pointRoom, endRoom);
  auto* to = fresh.widePoints();
  if (code_.stride) {
    for (std::uint32_t i = 0; i < size_; ++i) std::construct_at(to + i, code_.get(compactPoints(), i));
  } else if (size_ > 0) {
    std::memcpy(to, block_, size_ * sizeof(OutlinePoint));
  }
  if (contours_ > 0) std::memcpy(fresh.ends(), ends(), contours_ * sizeof(std::uint32_t));
  fresh.size_ = size_;
  fresh.contours_ = contours_;
  release();
  take(fresh);
}

void ContourList::makeRoom(std::size_t points) {
  moveTo(std::max({points, std::size_t{size_}, 2 * (pointRoom_ / sizeof(OutlinePoint)), std::size_t{8}}),
         std::max(endRoom_, contours_));
}

void ContourList::growEnds(std::size_t contours) {
  moveTo(code_.stride ? size_ : pointRoom_ / sizeof(OutlinePoint),
         std::max({contours, 2 * std::size_t{endRoom_}, std::size_t{4}}));
}

std::byte* ContourList::appendPacked(std::size_t n, std::size_t contours, PointCode code) {
  release();
  if (n == 0) {
    keepWide(0, contours);
    return block_;
  }
  block_ = static_cast<std::byte*>(
      memory_->allocate(contours * sizeof(std::uint32_t) + code.bytesFor(n), alignof(std::uint32_t)));
  endRoom_ = static_cast<std::uint32_t>(contours);
  size_ = static_cast<std::uint32_t>(n);
  code_ = code;
  return compactPoints();
}

ContourList::Bounds ContourList::keepCompact(const ContourList& from) {
  const std::size_t n = from.size_;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  const auto bound = [&](const OutlinePoint& p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  };
  if (from.code_.stride) {
    for (std::size_t i = 0; i < n; ++i) bound(from.code_.get(from.compactPoints(), i));
    std::memcpy(appendPacked(n, from.contours_, from.code_), from.compactPoints(), from.code_.bytesFor(n));
  } else {
    // Read aside first, with the kinds of point seen (bit onCurve * 2 +
    // cubic): what does not fit is kept whole instead.
    std::uint64_t differs = 0;
    unsigned kinds = 0;
    thread_local std::vector<PackedPoint> aside;
    aside.resize(n);
    const OutlinePoint* in = from.widePoints();
    for (std::size_t i = 0; i < n; ++i) {
      const OutlinePoint& p = in[i];
      bound(p);
      const auto kind =
          static_cast<std::uint8_t>((p.onCurve ? PackedPoint::kOnCurve : 0) | (p.cubic ? PackedPoint::kCubic : 0));
      kinds |= 1u << (p.onCurve * 2 + p.cubic);
      aside[i] = PackedPoint::of(packedCoordinate(p.x, differs), packedCoordinate(p.y, differs), kind);
    }
    if (differs == 0 && n > 0) {
      // On-curve points never cubic, and controls all of one kind, take one bit.
      const std::uint8_t mode = (kinds & 0b1000) || (kinds & 0b11) == 0b11 ? PointCode::kBoth
                                : (kinds & 0b10)                           ? PointCode::kCubic
                                                                           : PointCode::kQuadratic;
      const PointCode code = PointCode::fit(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                            static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), mode);
      std::byte* into = appendPacked(n, from.contours_, code);
      for (std::size_t i = 0; i < n; ++i) {
        const PackedPoint& p = aside[i];
        code.put(into, i, p.x(), p.y(), (p.bytes[4] & PackedPoint::kOnCurve) != 0,
                 (p.bytes[4] & PackedPoint::kCubic) != 0);
      }
    } else {
      release();
      keepWide(n, from.contours_);
      size_ = static_cast<std::uint32_t>(n);
      if (n > 0) std::memcpy(block_, from.block_, n * sizeof(OutlinePoint));
    }
  }
  if (from.contours_ > 0) std::memcpy(ends(), from.ends(), from.contours_ * sizeof(std::uint32_t));
  contours_ = from.contours_;
  return {x0, y0, x1, y1};
}

bool operator==(const ContourList& a, const ContourList& b) {
  if (a.contours_ != b.contours_ || a.size_ != b.size_) return false;
  if (a.contours_ > 0 && std::memcmp(a.ends(), b.ends(), a.contours_ * sizeof(std::uint32_t)) != 0) return false;
  for (std::size_t i = 0; i < a.size_; ++i) {
    const OutlinePoint p = a.point(i), q = b.point(i);
    if (!(p.x == q.x && p.y == q.y && p.onCurve == q.onCurve && p.cubic == q.cubic)) return false;
  }
  return true;
}

// ---- outline cache ----------------------------------------------------------------

// Blocks handed out in turn; clear() starts again at the first, keeping them.
// A block is of the size the last one had, doubled up to a megabyte: a font
// whose text reads a few hundred glyphs takes one or two.
struct OutlineCache::Memory : std::pmr::memory_resource {
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::vector<std::size_t> sizes;
  std::size_t block = 0;  // the one in use; blocks.size() when none is
  std::size_t used = 0;   // of it

  void* do_allocate(std::size_t n, std::size_t align) override {
    for (;;) {
      if (block < blocks.size()) {
        const std::size_t at = (used + align - 1) & ~(align - 1);
        if (at <= sizes[block] && n <= sizes[block] - at) {
          used = at + n;
          return blocks[block].get() + at;
        }
        ++block;
        used = 0;
        continue;
      }
      const std::size_t size = std::max(n + align, sizes.empty() ? std::size_t{1} << 16
                                                                 : std::min(2 * sizes.back(), std::size_t{1} << 20));
      blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
      sizes.push_back(size);
      block = blocks.size() - 1;
      used = 0;
    }
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

OutlineCache::OutlineCache() : memory_(std::make_unique<Memory>()) {}
OutlineCache::OutlineCache(OutlineCache&& other) noexcept
    : memory_(std::move(other.memory_)),
      dense_(other.dense_),
      slots_(std::move(other.slots_)),
      chunks_(std::move(other.chunks_)),
      made_(std::exchange(other.made_, 0)),
      others_(std::move(other.others_)) {}
OutlineCache::~OutlineCache() { destroyListed(); }

std::pmr::memory_resource* OutlineCache::memory() const { return memory_.get(); }

void OutlineCache::destroyListed() {
  for (std::size_t n = 0; n < made_; ++n) std::destroy_at(listed(n));
  made_ = 0;
  slots_.clear();
}

const Outline* OutlineCache::find(std::int64_t glyph) const {
  if (glyph >= 0 && static_cast<std::size_t>(glyph) < dense_) {
    const auto g = static_cast<std::size_t>(glyph);
    return g < slots_.size() && slots_[g] != 0 ? listed(slots_[g] - 1u) : nullptr;
  }
  auto it = others_.find(glyph);
  return it == others_.end() ? nullptr : &it->second;
}

Outline& OutlineCache::store(std::int64_t glyph, Outline&& outline) {
  // Moved rather than copied, so the entry keeps the memory the outline's
  // points were made in.
  if (glyph >= 0 && static_cast<std::size_t>(glyph) < dense_) {
    if (slots_.empty()) slots_.assign(dense_, 0);
    std::uint16_t& slot = slots_[static_cast<std::size_t>(glyph)];
    if (slot != 0) {
      Outline& kept = *listed(slot - 1u);
      std::destroy_at(&kept);
      return *std::construct_at(&kept, std::move(outline));
    }
    if (made_ == chunks_.size() * kChunk)
      chunks_.push_back(static_cast<Outline*>(memory_->allocate(kChunk * sizeof(Outline), alignof(Outline))));
    Outline* made = std::construct_at(listed(made_), std::move(outline));
    slot = static_cast<std::uint16_t>(++made_);
    return *made;
  }
  others_.erase(glyph);
  return others_.emplace(glyph, std::move(outline)).first->second;
}

Outline& OutlineCache::operator[](std::int64_t glyph) {
  if (const Outline* o = find(glyph)) return const_cast<Outline&>(*o);
  return store(glyph, Outline{});
}

void OutlineCache::clear() {
  destroyListed();
  chunks_.clear();  // their memory is handed out again
  others_.clear();
  memory_->block = 0;
  memory_->used = 0;
}

// ---- directory and metrics ------------------------------------------------------------

namespace {

// The sfnt bytes of the input, or none when the input is plain sfnt bytes to
// be taken as they are.
std::shared_ptr<const base::Bytes> unwrapFontBytes(base::ByteView bytes) {
  if (bytes.size() < 12) throw ValueError("not a font file (too short)");
  if (std::equal(bytes.begin(), bytes.begin() + 4, "wOF2")) throw ValueError("WOFF2 fonts are not supported");
  if (std::equal(bytes.begin(), bytes.begin() + 4, "wOFF")) return std::make_shared<const base::Bytes>(woffToSfnt(bytes));
  return nullptr;
}

std::shared_ptr<Font> parseSfnt(std::shared_ptr<const base::Bytes> owner, base::ByteView sfnt,
                                std::int64_t faceIndex);

std::shared_ptr<Font> parseOwned(std::shared_ptr<const base::Bytes> sfnt, std::int64_t faceIndex) {
  const base::ByteView view(*sfnt);
  return parseSfnt(std::move(sfnt), view, faceIndex);
}

}  // namespace

std::shared_ptr<Font> parseTrueType(base::ByteView bytes, std::int64_t faceIndex) {
  auto sfnt = unwrapFontBytes(bytes);
  return parseOwned(sfnt ? std::move(sfnt) : std::make_shared<const base::Bytes>(bytes.begin(), bytes.end()),
                    faceIndex);
}

std::shared_ptr<Font> parseTrueType(std::shared_ptr<const base::Bytes> bytes, std::int64_t faceIndex) {
  if (!bytes) bytes = std::make_shared<const base::Bytes>();
  auto sfnt = unwrapFontBytes(*bytes);
  return parseOwned(sfnt ? std::move(sfnt) : std::move(bytes), faceIndex);
}

std::shared_ptr<Font> parseBuiltInTrueType(base::ByteView bytes, std::int64_t faceIndex) {
  if (auto sfnt = unwrapFontBytes(bytes)) return parseOwned(std::move(sfnt), faceIndex);
  return parseSfnt(nullptr, bytes, faceIndex);
}

namespace {

std::shared_ptr<Font> parseSfnt(std::shared_ptr<const base::Bytes> owner, base::ByteView sfnt,
                                std::int64_t faceIndex) {
  auto font = std::make_shared<Font>();
  font->data = std::move(owner);
  font->bytes = sfnt;
  const base::ByteView data = sfnt;
  const FontReader r(data);
  const auto size = static_cast<std::int64_t>(data.size());

  std::int64_t numTables, records;
  if (size >= 4 && std::equal(data.begin(), data.begin() + 4, "ttcf")) {
    const std::int64_t faces = std::min<std::int64_t>(r.u32(8), 4096);
    if (faceIndex < 0 || faceIndex >= faces)
      throw ValueError("the collection has no face " + std::to_string(faceIndex));
    const std::int64_t p = r.u32(12 + 4 * faceIndex);
    if (size < p + 12) throw ValueError("damaged font file");
    numTables = r.u16(p + 4);
    records = p + 12;
  } else {
    if (faceIndex != 0) throw ValueError("not a font collection");
    if (size <= 11) throw ValueError("damaged font file");
    numTables = r.u16(4);
    records = 12;
  }
  if (size < records + 16 * numTables) throw ValueError("damaged font file");
  font->tables.reserve(static_cast<std::size_t>(numTables));
  for (std::int64_t i = 0; i < numTables; ++i) {
    const std::int64_t rec = records + 16 * i;
    const std::int64_t offset = r.u32(rec + 8), length = r.u32(rec + 12);
    if (offset + length > size) continue;
    font->tables.set(reinterpret_cast<const char*>(r.p + rec), {offset, length});
  }
  auto table = [&](const char* tag) -> const TableSpan* {
    auto it = font->tables.find(tag);
    return it == font->tables.end() ? nullptr : &it->second;
  };
  const TableSpan* head = table("head");
  const TableSpan* hhea = table("hhea");
  const TableSpan* hmtx = table("hmtx");
  if (!head || !hhea || !hmtx) throw ValueError("not a TrueType font (missing head/hhea/hmtx)");
  if (head->length < 54 || hhea->length < 36) throw ValueError("damaged font file");
  font->hasGlyf = table("glyf") && table("loca");
  const TableSpan* cffTable = table("CFF ");
  const TableSpan* cff2Table = table("CFF2");
  if (!font->hasGlyf && !cffTable && !cff2Table)
    throw ValueError("the font has no outlines Quillmere can draw (bitmap or colour glyphs only)");

  font->unitsPerEm = r.u16(head->offset + 18);
  if (font->unitsPerEm == 0) font->unitsPerEm = 1000;
  font->indexToLocFormat = r.s16(head->offset + 50);
  font->ascent = r.s16(hhea->offset + 4);
  font->descent = r.s16(hhea->offset + 6);
  font->lineGap = r.s16(hhea->offset + 8);
  font->numberOfHMetrics = r.u16(hhea->offset + 34);
  if (const TableSpan* maxp = table("maxp")) font->numGlyphs = r.u16(maxp->offset + 4);
  if (font->numberOfHMetrics < 1 || hmtx->length < 4 * font->numberOfHMetrics)
    throw ValueError("damaged font file (horizontal metrics)");

  if (!font->hasGlyf) {
    const TableSpan* t = cffTable ? cffTable : cff2Table;
    font->cff = parseCff(font->data, font->bytes, t->offset, t->length, !cffTable, font->numGlyphs,
                         static_cast<std::int64_t>(font->unitsPerEm));
    if (font->numGlyphs < 1) font->numGlyphs = cffGlyphCount(*font->cff);
  }

  const TableSpan* os2 = table("OS/2");
  if (os2 && os2->length >= 78) {
    const std::int64_t o = os2->offset;
    const std::uint32_t fsSelection = r.u16(o + 62);
    const std::int32_t typoAscender = r.s16(o + 68), typoDescender = r.s16(o + 70), typoLineGap = r.s16(o + 72);
    const std::uint32_t winAscent = r.u16(o + 74), winDescent = r.u16(o + 76);
    if ((fsSelection & 0x80) && typoAscender != 0) {
      font->ascent = typoAscender;
      font->descent = typoDescender;
      font->lineGap = typoLineGap;
    } else if (font->ascent == 0 && winAscent != 0) {
      font->ascent = winAscent;
      font->descent = -static_cast<double>(winDescent);
    }
  }

  readCmap(*font, r);
  readKern(*font, r);
  if (font->cff && font->kernPairs.empty()) readGpos(*font, r);

  if (const TableSpan* name = table("name")) {
    readNames(*font, r, *name);
    if (os2 && os2->length >= 64) {
      const std::uint32_t low = r.u8(os2->offset + 63);
      font->bold = (low & 0x20) != 0;
      font->italic = (low & 0x01) != 0;
    }
    const std::uint32_t macStyle = r.u8(head->offset + 45);
    font->bold = font->bold || (macStyle & 1);
    font->italic = font->italic || (macStyle & 2);
  }

  if (const TableSpan* t = table("glyf")) font->glyfTable = *t;
  if (const TableSpan* t = table("loca")) font->locaTable = *t;
  font->hmtxTable = *hmtx;
  font->outlineCache.sizeFor(font->numGlyphs);
  return font;
}

}  // namespace

double advanceWidth(const Font& font, std::int64_t glyph) {
  const FontReader r(font.bytes);
  const std::int64_t n = font.numberOfHMetrics;
  // Ids are not checked against the glyph count; a negative one reads glyph 0.
  const std::int64_t index = std::clamp<std::int64_t>(glyph, 0, n - 1);
  return r.u16(font.hmtxTable.offset + 4 * index);
}

std::int64_t glyphIndex(const Font& font, std::uint64_t codePoint) {
  return std::max<std::int64_t>(font.cmap.get(codePoint), 0);
}

double pairKerning(Font& font, std::int64_t left, std::int64_t right) {
  const std::int64_t key = pairKey(left, right);
  if (font.gposSubtables.empty()) {
    auto it = font.kernPairs.find(key);
    return it == font.kernPairs.end() ? 0 : it->second;
  }
  auto cached = font.kernCache.find(key);
  if (cached != font.kernCache.end()) return cached->second;
  const FontReader r(font.bytes);
  double sum = 0;
  std::int64_t begin = 0;
  for (std::int64_t end : font.gposLookupEnds) {
    for (std::int64_t i = begin; i < end; ++i) {
      double v = 0;
      if (pairValue(r, font.gposSubtables[static_cast<std::size_t>(i)], left, right, v)) {
        sum += v;
        break;
      }
    }
    begin = end;
  }
  font.kernCache[key] = sum;
  return sum;
}

TableSpan glyphLocation(const Font& font, std::int64_t glyph) {
  if (!font.hasGlyf) return {0, 0};
  const FontReader r(font.bytes);
  const std::int64_t l = font.locaTable.offset;
  std::int64_t start, end;
  if (font.indexToLocFormat != 0) {
    start = r.u32(l + 4 * glyph);
    end = r.u32(l + 4 * glyph + 4);
  } else {
    start = 2 * std::int64_t{r.u16(l + 2 * glyph)};
    end = 2 * std::int64_t{r.u16(l + 2 * glyph + 2)};
  }
  return {font.glyfTable.offset + start, end - start};
}

std::int64_t outlineWorkLimit(const Font& font) {
  const auto size = static_cast<std::int64_t>(font.bytes.size());
  return kOutlineWorkFloor + kOutlineWorkPerByte * size;
}

const Outline& glyphOutline(Font& font, std::int64_t glyph) {
  if (const Outline* cached = font.outlineCache.find(glyph)) return *cached;
  // Made in working room of the thread's own, then kept in room of exactly
  // its size (mostly packed) in the cache's memory: the cache holds what the
  // outline needs and no list grown on the way.
  thread_local ContourList built;
  built.clear();
  Outline outline{ContourList(font.outlineCache.memory())};
  PackedGlyph direct;
  direct.list = &outline.contours;
  if (font.cff) {
    const std::vector<CffContour> contours = cffGlyphContours(*font.cff, glyph);
    std::size_t points = 0;
    for (const auto& contour : contours) points += contour.size();
    built.reserve(points, contours.size());
    for (const auto& contour : contours) {
      for (const auto& p : contour) built.addPoint({p.x, p.y, !p.control, p.control});
      built.endContour();
    }
  } else {
    const FontReader r(font.bytes);
    OutlineBudget budget;
    // What this glyph's first reading left it: paid for (read again, it
    // costs the font nothing) or refused for the font's spent work (empty
    // again, so an outline never changes from one reading to the next).
    const bool tracked = glyph >= 0 && glyph < font.numGlyphs;
    if (tracked && font.outlineCharges.empty())
      font.outlineCharges.assign(static_cast<std::size_t>(font.numGlyphs), OutlineCharge::unread);
    const OutlineCharge before = tracked ? font.outlineCharges[static_cast<std::size_t>(glyph)] : OutlineCharge::unread;
    const bool charged = before == OutlineCharge::unread;
    budget.fontWork = charged ? std::max<std::int64_t>(0, outlineWorkLimit(font) - font.outlineWork)
                              : kOutlinePointBudget + kOutlineComponentBudget;
    // Work done is charged also when the glyph's data turns out damaged; it
    // is not cached, and asked for again it is paid for already.
    struct Charge {
      Font& font;
      const OutlineBudget& budget;
      const bool charged;
      const std::int64_t left = budget.fontWork;
      ~Charge() {
        if (charged) font.outlineWork += left - budget.fontWork;
      }
    } charge{font, budget, charged};
    OutlineCharge after = OutlineCharge::paid;
    // A glyph that would cost more than any real one (components naming
    // themselves, huge nesting), or any glyph first read after its font's
    // outlines have cost more than any real font's, is drawn empty. Once the
    // font's work is spent, that is known before reading: no error is raised
    // for it (a damaged font may ask for tens of thousands of such glyphs).
    if (before == OutlineCharge::refused || budget.fontWork < 1) {
      if (charged) after = OutlineCharge::refused;
    } else {
      try {
        if (tracked) font.outlineCharges[static_cast<std::size_t>(glyph)] = OutlineCharge::paid;
        glyfContours(font, r, glyph, 0, budget, built, &direct);
      } catch (const BudgetSpent& spent) {
        built.clear();
        outline.contours.clear();
        direct.done = false;
        if (spent.fontLimit && charged) after = OutlineCharge::refused;
      }
    }
    if (tracked && charged) font.outlineCharges[static_cast<std::size_t>(glyph)] = after;
  }
  outline.advance = glyph >= 0 ? advanceWidth(font, glyph) : 0;
  if (direct.done) {
    if (!outline.contours.empty()) {
      outline.xMin = direct.bounds.x0;
      outline.yMin = direct.bounds.y0;
      outline.xMax = direct.bounds.x1;
      outline.yMax = direct.bounds.y1;
    }
  } else if (const ContourList::Bounds bounds = outline.contours.keepCompact(built); !built.empty()) {
    outline.xMin = bounds.xMin;
    outline.yMin = bounds.yMin;
    outline.xMax = bounds.xMax;
    outline.yMax = bounds.yMax;
  }
  return font.outlineCache.store(glyph, std::move(outline));
}

Vec2 cubicPoint(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

Vec2 cubicTangent(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
  const double u = 1 - t;
  const double a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
  return {a * (p1.x - p0.x) + b * (p2.x - p1.x) + c * (p3.x - p2.x),
          a * (p1.y - p0.y) + b * (p2.y - p1.y) + c * (p3.y - p2.y)};
}

// ---- subsetting accessors ------------------------------------------------------------

std::int64_t glyphCount(const Font& font) { return font.numGlyphs; }

double glyphAdvance(const Font& font, std::int64_t glyph) { return advanceWidth(font, glyph); }

TableSpan glyphSpan(const Font& font, std::int64_t glyph) {
  if (glyph < 0 || glyph >= font.numGlyphs || !font.hasGlyf) return {0, 0};
  return glyphLocation(font, glyph);
}

std::vector<std::int64_t> compositeComponents(const Font& font, std::int64_t glyph) {
  std::vector<std::int64_t> out;
  if (glyph < 0 || glyph >= font.numGlyphs || !font.hasGlyf) return out;
  const FontReader r(font.bytes);
  const TableSpan loc = glyphLocation(font, glyph);
  if (loc.length < 10 || !(r.u8(loc.offset) & 0x80)) return out;
  const std::int64_t end = loc.offset + loc.length;
  std::int64_t pos = loc.offset + 10;
  while (pos + 4 <= end) {
    const std::uint32_t flags = r.u8(pos + 1);
    out.push_back(r.u16(pos + 2));
    if (!(flags & 0x20)) break;
    pos += (flags & 0x01) ? 8 : 6;
    if (flags & 0x08)
      pos += 2;
    else if (flags & 0x40)
      pos += 4;
    else if (flags & 0x80)
      pos += 8;
  }
  return out;
}

TableSpan findTable(const Font& font, const std::string& tag) {
  auto it = font.tables.find(tag);
  return it == font.tables.end() ? TableSpan{0, 0} : it->second;
}

HeadBounds headBounds(const Font& font) {
  const FontReader r(font.bytes);
  const std::int64_t h = findTable(font, "head").offset;
  return {r.s16(h + 36), r.s16(h + 38), r.s16(h + 40), r.s16(h + 42)};
}

std::vector<std::uint64_t> codePointsOfGlyph(const Font& font, std::int64_t glyph) {
  std::vector<std::uint64_t> out;
  for (const auto& [cp, g] : font.cmap)
    if (g == glyph) out.push_back(cp);
  return out;
}

// ---- WOFF ------------------------------------------------------------------------------

base::Bytes woffToSfnt(base::ByteView bytes) {
  if (bytes.size() < 44 || !std::equal(bytes.begin(), bytes.begin() + 4, "wOFF"))
    throw ValueError("not a WOFF font");
  const FontReader r(bytes);
  const std::int64_t size = r.size;
  const std::int64_t numTables = r.u16(12);
  if (numTables < 1 || numTables > 512 || size < 44 + 20 * numTables) throw ValueError("damaged WOFF font");
  struct Table {
    std::uint32_t tag, checksum;
    base::Bytes data;
  };
  std::vector<Table> tables;
  tables.reserve(static_cast<std::size_t>(numTables));
  // Every table may be 64 MiB, but not 512 of them: the whole font is bounded
  // too, before anything is inflated, so a small file cannot ask for gigabytes.
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < numTables; ++i) total += r.u32(44 + 20 * i + 12);
  if (total > kWoffMaxTotal) throw ValueError("damaged WOFF font");
  for (std::int64_t i = 0; i < numTables; ++i) {
    const std::int64_t e = 44 + 20 * i;
    const std::int64_t offset = r.u32(e + 4), compLength = r.u32(e + 8), origLength = r.u32(e + 12);
    if (origLength > kWoffMaxTable || offset + compLength > size) throw ValueError("damaged WOFF table");
    Table t{r.u32(e), r.u32(e + 16), {}};
    if (compLength < origLength) {
      t.data = inflate(bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(compLength)), true,
                       {}, origLength, origLength);
      if (static_cast<std::int64_t>(t.data.size()) != origLength) throw ValueError("damaged WOFF table");
    } else {
      t.data.assign(bytes.begin() + offset, bytes.begin() + offset + origLength);
    }
    tables.push_back(std::move(t));
  }

  auto pad4 = [](std::int64_t n) { return (n + 3) & ~std::int64_t{3}; };
  std::int64_t outSize = 12 + 16 * numTables;
  for (const auto& t : tables) outSize += pad4(static_cast<std::int64_t>(t.data.size()));
  base::Bytes out;
  out.reserve(static_cast<std::size_t>(outSize));
  auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v >> 16);
    put16(v & 0xffff);
  };
  std::uint32_t e = 0;
  while ((2u << e) <= static_cast<std::uint32_t>(numTables)) ++e;
  const std::uint32_t searchRange = 16u << e;
  // The sfnt version, byte by byte: GCC 12 takes a four-byte range insert
  // here for an overflow (-Wstringop-overflow).
  for (std::size_t i = 4; i < 8; ++i) out.push_back(bytes[i]);
  put16(static_cast<std::uint32_t>(numTables));
  put16(searchRange);
  put16(e);
  put16(static_cast<std::uint32_t>(16 * numTables) - searchRange);
  std::int64_t offset = 12 + 16 * numTables;
  for (const auto& t : tables) {
    put32(t.tag);
    put32(t.checksum);
    put32(static_cast<std::uint32_t>(offset));
    put32(static_cast<std::uint32_t>(t.data.size()));
    offset += pad4(static_cast<std::int64_t>(t.data.size()));
  }
  for (const auto& t : tables) {
    out.insert(out.end(), t.data.begin(), t.data.end());
    out.resize(static_cast<std::size_t>(pad4(static_cast<std::int64_t>(out.size()))), 0);
  }
  return out;
}

}  // namespace qm::codecs
