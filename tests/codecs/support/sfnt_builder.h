#pragma once
// Small font files built byte by byte for the font tests: a big-endian
// writer, the few tables a font needs, and the sfnt and collection wrappers.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace qm::testing {

struct Be {
  base::Bytes b;
  Be& u8(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Be& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Be& s16(std::int32_t v) { return u16(static_cast<std::uint16_t>(v)); }
  Be& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xffff); }
  Be& tag(const std::string& t) {
    for (char c : t) u8(static_cast<std::uint8_t>(c));
    return *this;
  }
  Be& bytes(const base::Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Be& zeros(std::size_t n) {
    b.resize(b.size() + n, 0);
    return *this;
  }
  // Overwrites a 16-bit value at an absolute position.
  Be& put16(std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
    return *this;
  }
  std::size_t size() const { return b.size(); }
};

// Overwrites a big-endian 32-bit value at an absolute position.
inline void put32(base::Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline base::Bytes headTable(std::uint32_t unitsPerEm = 1000, std::int32_t locFormat = 1, std::uint32_t macStyle = 0) {
  Be h;
  h.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(unitsPerEm).zeros(16);
  h.s16(-10).s16(-20).s16(500).s16(800);  // bounds at +36
  h.u16(macStyle).u16(8).s16(2).s16(static_cast<std::int16_t>(locFormat)).s16(0);
  return h.b;  // 54 bytes
}

inline base::Bytes hheaTable(std::int32_t ascent, std::int32_t descent, std::int32_t lineGap,
                             std::uint32_t numberOfHMetrics) {
  Be h;
  h.u32(0x00010000).s16(ascent).s16(descent).s16(lineGap).zeros(24).u16(numberOfHMetrics);
  return h.b;  // 36 bytes
}

inline base::Bytes maxpTable(std::uint32_t numGlyphs) {
  Be m;
  m.u32(0x00005000).u16(numGlyphs);
  return m.b;
}

inline base::Bytes hmtxTable(const std::vector<std::uint32_t>& advances) {
  Be h;
  for (auto a : advances) h.u16(a).s16(0);
  return h.b;
}

inline base::Bytes os2Table(std::uint32_t fsSelection, std::int32_t typoAscender, std::int32_t typoDescender,
                            std::int32_t typoLineGap, std::uint32_t winAscent, std::uint32_t winDescent) {
  Be o;
  o.zeros(62).u16(fsSelection).zeros(4).s16(typoAscender).s16(typoDescender).s16(typoLineGap);
  o.u16(winAscent).u16(winDescent);
  return o.b;  // 78 bytes
}

struct NameRecord {
  std::uint32_t platform, encoding, language, nameId;
  base::Bytes text;  // as stored
};
inline base::Bytes utf16be(const std::u16string& s) {
  Be b;
  for (char16_t c : s) b.u16(c);
  return b.b;
}
inline base::Bytes nameTable(const std::vector<NameRecord>& records) {
  Be n;
  n.u16(0).u16(static_cast<std::uint32_t>(records.size())).u16(static_cast<std::uint32_t>(6 + 12 * records.size()));
  Be strings;
  for (const auto& r : records) {
    n.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.nameId);
    n.u16(static_cast<std::uint32_t>(r.text.size())).u16(static_cast<std::uint32_t>(strings.size()));
    strings.bytes(r.text);
  }
  return n.bytes(strings.b).b;
}

// glyf and loca (32-bit) from glyph records, each padded to an even length.
inline std::pair<base::Bytes, base::Bytes> glyfLoca(const std::vector<base::Bytes>& glyphs) {
  Be glyf, loca;
  for (const auto& g : glyphs) {
    loca.u32(static_cast<std::uint32_t>(glyf.size()));
    glyf.bytes(g);
    if (glyf.size() % 2) glyf.u8(0);
  }
  loca.u32(static_cast<std::uint32_t>(glyf.size()));
  return {glyf.b, loca.b};
}

// A simple glyph record: contours as lists of (x, y, onCurve), stored with
// 16-bit deltas and no flag repeats.
struct P {
  int x, y;
  bool on = true;
};
inline base::Bytes simpleGlyph(const std::vector<std::vector<P>>& contours) {
  Be g;
  g.s16(static_cast<std::int16_t>(contours.size())).s16(0).s16(0).s16(0).s16(0);
  int end = -1;
  for (const auto& c : contours) g.u16(static_cast<std::uint32_t>(end += static_cast<int>(c.size())));
  g.u16(0);  // no instructions
  for (const auto& c : contours)
    for (const auto& p : c) g.u8(p.on ? 1 : 0);
  int prev = 0;
  for (const auto& c : contours)
    for (const auto& p : c) g.s16(p.x - prev), prev = p.x;
  prev = 0;
  for (const auto& c : contours)
    for (const auto& p : c) g.s16(p.y - prev), prev = p.y;
  return g.b;
}

struct Table {
  std::string tag;
  base::Bytes data;
};

// An sfnt file; tables in the given order, each padded to 4 bytes.
inline base::Bytes sfnt(const std::vector<Table>& tables, std::uint32_t flavor = 0x00010000,
                        std::size_t baseOffset = 0) {
  Be f;
  f.u32(flavor).u16(static_cast<std::uint32_t>(tables.size())).u16(0).u16(0).u16(0);
  std::size_t offset = baseOffset + 12 + 16 * tables.size();
  for (const auto& t : tables) {
    f.tag(t.tag).u32(0).u32(static_cast<std::uint32_t>(offset)).u32(static_cast<std::uint32_t>(t.data.size()));
    offset += (t.data.size() + 3) & ~std::size_t{3};
  }
  for (const auto& t : tables) {
    f.bytes(t.data);
    while (f.size() % 4) f.u8(0);
  }
  return f.b;
}

// The tables of a minimal TrueType font of the given glyphs (advance 500 each).
inline std::vector<Table> trueTypeTables(const std::vector<base::Bytes>& glyphs) {
  auto [glyf, loca] = glyfLoca(glyphs);
  std::vector<std::uint32_t> advances(glyphs.size(), 500);
  return {{"head", headTable()},
          {"hhea", hheaTable(800, -200, 0, static_cast<std::uint32_t>(glyphs.size()))},
          {"maxp", maxpTable(static_cast<std::uint32_t>(glyphs.size()))},
          {"hmtx", hmtxTable(advances)},
          {"glyf", glyf},
          {"loca", loca}};
}

inline void setTable(std::vector<Table>& tables, const std::string& tag, base::Bytes data) {
  for (auto& t : tables)
    if (t.tag == tag) {
      t.data = std::move(data);
      return;
    }
  tables.push_back({tag, std::move(data)});
}

}  // namespace qm::testing
