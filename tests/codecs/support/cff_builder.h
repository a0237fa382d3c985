#pragma once
// CFF tables, charstrings and GPOS tables built byte by byte for the tests.
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "sfnt_builder.h"

namespace qm::testing {

// One charstring token: a number, or an operator (escaped ones as 1200 + x).
struct Tok {
  double value = 0;
  int op = -1;
};
inline Tok num(double v) { return {v, -1}; }
inline Tok op(int o) { return {0, o}; }
inline Tok esc(int o) { return {0, 1200 + o}; }

inline base::Bytes charstring(const std::vector<Tok>& toks) {
  Be b;
  for (const auto& t : toks) {
    if (t.op >= 1200) {
      b.u8(12).u8(static_cast<std::uint32_t>(t.op - 1200));
    } else if (t.op >= 0) {
      b.u8(static_cast<std::uint32_t>(t.op));
    } else if (t.value == static_cast<int>(t.value) && t.value >= -107 && t.value <= 107) {
      b.u8(static_cast<std::uint32_t>(static_cast<int>(t.value) + 139));
    } else if (t.value == static_cast<int>(t.value) && t.value >= -32768 && t.value <= 32767) {
      b.u8(28).s16(static_cast<int>(t.value));
    } else {
      b.u8(255).u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(t.value * 65536)));
    }
  }
  return b.b;
}

// An INDEX with 4-byte offsets (CFF2 form: 32-bit count).
inline base::Bytes cffIndex(const std::vector<base::Bytes>& items, bool cff2 = false) {
  Be b;
  if (cff2)
    b.u32(static_cast<std::uint32_t>(items.size()));
  else
    b.u16(static_cast<std::uint32_t>(items.size()));
  if (items.empty()) return b.b;
  b.u8(4);
  std::uint32_t off = 1;
  b.u32(off);
  for (const auto& it : items) b.u32(off += static_cast<std::uint32_t>(it.size()));
  for (const auto& it : items) b.bytes(it);
  return b.b;
}

// A DICT integer operand in its 5-byte form.
inline Be& dictInt(Be& d, std::int32_t v) { return d.u8(29).u32(static_cast<std::uint32_t>(v)); }

struct CffLayout {
  std::vector<base::Bytes> charStrings;
  std::vector<base::Bytes> globalSubrs;
  std::vector<base::Bytes> localSubrs;  // of the one Private DICT
  base::Bytes topExtra;                 // more Top DICT bytes (e.g. a font matrix)
  // Font dicts (FDArray) each with its own local subroutines; empty: none.
  std::vector<std::vector<base::Bytes>> fdLocalSubrs;
  base::Bytes fdSelect;  // raw FDSelect data, used with fdLocalSubrs
  bool withCharStrings = true;
};

// A "CFF " table: header, Name, Top DICT, String and global subroutine
// INDEXes, CharStrings, then Private DICTs with their local subroutines.
inline base::Bytes cffTable(const CffLayout& s) {
  const base::Bytes names = cffIndex({base::toBytes("T")});
  const base::Bytes strings = cffIndex({});
  const base::Bytes gsubrs = cffIndex(s.globalSubrs);
  const base::Bytes chars = cffIndex(s.charStrings);
  // Top DICT size is fixed: every operand takes 5 bytes.
  const bool fds = !s.fdLocalSubrs.empty();
  std::size_t topLen = s.topExtra.size() + (s.withCharStrings ? 6 : 0) + (fds ? 2 * 7 : 11);
  const std::size_t top = 4 + names.size();
  const std::size_t afterTop = top + cffIndex({base::Bytes(topLen)}).size();
  const std::size_t charsAt = afterTop + strings.size() + gsubrs.size();
  std::size_t pos = charsAt + chars.size();

  // Private DICT: [subrs offset (= its own size, 6)] 19, local subrs after it.
  auto privateDict = [](bool withSubrs) {
    Be p;
    if (withSubrs) dictInt(p, 6).u8(19);
    return p.b;
  };
  Be tail;
  Be topDict;
  topDict.bytes(s.topExtra);
  if (s.withCharStrings) dictInt(topDict, static_cast<std::int32_t>(charsAt)).u8(17);
  if (!fds) {
    const base::Bytes priv = privateDict(!s.localSubrs.empty());
    dictInt(topDict, static_cast<std::int32_t>(priv.size()));
    dictInt(topDict, static_cast<std::int32_t>(pos)).u8(18);
    tail.bytes(priv);
    if (!s.localSubrs.empty()) tail.bytes(cffIndex(s.localSubrs));
  } else {
    // Font dicts, each naming its Private DICT; FDArray and FDSelect follow.
    std::vector<base::Bytes> fontDicts;
    std::vector<std::size_t> privAt;
    Be privs;
    for (const auto& subrs : s.fdLocalSubrs) {
      privAt.push_back(pos + privs.size());
      privs.bytes(privateDict(!subrs.empty()));
      if (!subrs.empty()) privs.bytes(cffIndex(subrs));
    }
    for (std::size_t i = 0; i < s.fdLocalSubrs.size(); ++i) {
      Be fd;
      dictInt(fd, static_cast<std::int32_t>(s.fdLocalSubrs[i].empty() ? 0 : 6));
      dictInt(fd, static_cast<std::int32_t>(privAt[i])).u8(18);
      fontDicts.push_back(fd.b);
    }
    tail.bytes(privs.b);
    const std::size_t fdArrayAt = pos + tail.size();
    tail.bytes(cffIndex(fontDicts));
    const std::size_t fdSelectAt = pos + tail.size();
    tail.bytes(s.fdSelect);
    dictInt(topDict, static_cast<std::int32_t>(fdArrayAt)).u8(12).u8(36);
    dictInt(topDict, static_cast<std::int32_t>(fdSelectAt)).u8(12).u8(37);
  }
  Be t;
  t.u8(1).u8(0).u8(4).u8(4);
  t.bytes(names).bytes(cffIndex({topDict.b})).bytes(strings).bytes(gsubrs).bytes(chars).bytes(tail.b);
  return t.b;
}

// A whole OpenType font with this CFF table and optional more tables.
inline base::Bytes cffFont(const base::Bytes& cff, std::uint32_t glyphs, std::vector<Table> more = {},
                           std::uint32_t unitsPerEm = 1000) {
  std::vector<std::uint32_t> advances(glyphs, 600);
  std::vector<Table> t = {{"head", headTable(unitsPerEm)},
                          {"hhea", hheaTable(800, -200, 0, glyphs)},
                          {"maxp", maxpTable(glyphs)},
                          {"hmtx", hmtxTable(advances)},
                          {"CFF ", cff}};
  for (auto& m : more) t.push_back(std::move(m));
  return sfnt(t, 0x4F54544F);
}

// ---- GPOS --------------------------------------------------------------------

inline base::Bytes coverage1(const std::vector<std::uint32_t>& glyphs) {
  Be c;
  c.u16(1).u16(static_cast<std::uint32_t>(glyphs.size()));
  for (auto g : glyphs) c.u16(g);
  return c.b;
}

// PairPos format 1: for each left glyph, its (right glyph, value record 1)
// entries sorted by right glyph; value record 2 is empty.
struct PairSetEntry {
  std::uint32_t left;
  std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> pairs;
};
inline base::Bytes pairPos1(std::uint32_t valueFormat1, const std::vector<PairSetEntry>& sets) {
  std::vector<std::uint32_t> lefts;
  for (const auto& s : sets) lefts.push_back(s.left);
  const base::Bytes cov = coverage1(lefts);
  const std::uint32_t head = 10 + 2 * static_cast<std::uint32_t>(sets.size());
  Be body;
  std::vector<std::uint32_t> setOffsets;
  for (const auto& s : sets) {
    setOffsets.push_back(head + static_cast<std::uint32_t>(cov.size() + body.size()));
    body.u16(static_cast<std::uint32_t>(s.pairs.size()));
    for (const auto& [right, values] : s.pairs) {
      body.u16(right);
      for (auto v : values) body.s16(v);
    }
  }
  Be p;
  p.u16(1).u16(head).u16(valueFormat1).u16(0).u16(static_cast<std::uint32_t>(sets.size()));
  for (auto o : setOffsets) p.u16(o);
  return p.bytes(cov).bytes(body.b).b;
}

// PairPos format 2 with class definitions of format 1 over glyphs from 0, and
// one XAdvance value per class pair (valueFormat1 0x0004).
inline base::Bytes pairPos2(const std::vector<std::uint32_t>& covered, const std::vector<std::uint32_t>& classes1,
                            const std::vector<std::uint32_t>& classes2, std::uint32_t class1Count,
                            std::uint32_t class2Count, const std::vector<std::int32_t>& values) {
  auto classDef = [](const std::vector<std::uint32_t>& classes) {
    Be c;
    c.u16(1).u16(0).u16(static_cast<std::uint32_t>(classes.size()));
    for (auto v : classes) c.u16(v);
    return c.b;
  };
  const base::Bytes cov = coverage1(covered), cd1 = classDef(classes1), cd2 = classDef(classes2);
  const std::uint32_t head = 16 + 2 * static_cast<std::uint32_t>(values.size());
  Be p;
  p.u16(2).u16(head).u16(0x0004).u16(0);
  p.u16(head + static_cast<std::uint32_t>(cov.size()));
  p.u16(head + static_cast<std::uint32_t>(cov.size() + cd1.size()));
  p.u16(class1Count).u16(class2Count);
  for (auto v : values) p.s16(v);
  return p.bytes(cov).bytes(cd1).bytes(cd2).b;
}

struct LookupTables {
  std::uint32_t type;  // 2, or 9 to wrap every subtable in an extension
  std::vector<base::Bytes> subtables;
};
inline base::Bytes gposTable(const std::vector<std::pair<std::string, std::vector<std::uint32_t>>>& features,
                             const std::vector<LookupTables>& lookups) {
  Be featureList;
  featureList.u16(static_cast<std::uint32_t>(features.size()));
  std::uint32_t at = 2 + 6 * static_cast<std::uint32_t>(features.size());
  for (const auto& [tag, indexes] : features) {
    featureList.tag(tag).u16(at);
    at += 4 + 2 * static_cast<std::uint32_t>(indexes.size());
  }
  for (const auto& [tag, indexes] : features) {
    featureList.u16(0).u16(static_cast<std::uint32_t>(indexes.size()));
    for (auto i : indexes) featureList.u16(i);
  }
  Be lookupList;
  lookupList.u16(static_cast<std::uint32_t>(lookups.size()));
  std::uint32_t lat = 2 + 2 * static_cast<std::uint32_t>(lookups.size());
  std::vector<std::uint32_t> lookupAt;
  for (const auto& l : lookups) {
    lookupAt.push_back(lat);
    lookupList.u16(lat);
    lat += 6 + 2 * static_cast<std::uint32_t>(l.subtables.size());
  }
  // Subtables follow all lookup tables; offsets count from each lookup.
  Be subs;
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    const auto& l = lookups[i];
    lookupList.u16(l.type).u16(0).u16(static_cast<std::uint32_t>(l.subtables.size()));
    for (const auto& st : l.subtables) {
      lookupList.u16(lat + static_cast<std::uint32_t>(subs.size()) - lookupAt[i]);
      if (l.type == 9) {
        subs.u16(1).u16(2).u32(8);  // extension: real type 2, subtable right after
      }
      subs.bytes(st);
      while (subs.size() % 2) subs.u8(0);
    }
  }
  Be g;
  const std::uint32_t featureAt = 10;
  const std::uint32_t lookupListAt = featureAt + static_cast<std::uint32_t>(featureList.size());
  g.u32(0x00010000).u16(0).u16(featureAt).u16(lookupListAt);
  return g.bytes(featureList.b).bytes(lookupList.b).bytes(subs.b).b;
}

}  // namespace qm::testing
