// TrueType subsetting by emptying glyphs: glyf and loca are rebuilt with the
// kept glyphs' bytes copied unchanged (components refer to glyph ids, which
// never change), loca in the long format; head, hhea, maxp, hmtx, cvt, fpgm
// and prep are copied as they are apart from head's checksum adjustment and
// loca format. Nothing is parsed beyond the composite component records.
#include "exchange/ttfsubset.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/errors.h"

namespace qm::exchange {

namespace {

struct Table {
  std::string tag;
  base::Bytes data;
};

void putU16(base::Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void putU32(base::Bytes& out, std::uint32_t v) {
  putU16(out, v >> 16);
  putU16(out, v & 0xFFFF);
}

void setU32(base::Bytes& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

void padTo4(base::Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Whether a span of the font's bytes lies inside them and holds something.
bool inside(const codecs::Font& font, codecs::TableSpan span) {
  const auto size = static_cast<std::int64_t>(font.bytes.size());
  return span.length > 0 && span.offset >= 0 && span.offset <= size && span.length <= size - span.offset;
}

base::ByteView bytesOf(const codecs::Font& font, codecs::TableSpan span) {
  return font.bytes.subspan(static_cast<std::size_t>(span.offset),
                                            static_cast<std::size_t>(span.length));
}

}  // namespace

std::uint32_t sfntChecksum(base::ByteView bytes) {
  std::uint32_t sum = 0;
  const std::size_t whole = bytes.size() / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4)
    sum += (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) | (std::uint32_t{bytes[i + 2]} << 8) |
           bytes[i + 3];
  std::uint32_t last = 0;
  for (std::size_t i = whole; i < bytes.size(); ++i) last |= std::uint32_t{bytes[i]} << (24 - 8 * (i - whole));
  return sum + last;
}

std::vector<std::int64_t> collectGlyphs(const codecs::Font& font, const std::vector<std::int64_t>& glyphs) {
  const std::int64_t count = codecs::glyphCount(font);
  std::vector<bool> kept(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  std::vector<std::int64_t> stack;
  stack.reserve(glyphs.size() + 1);
  stack.push_back(0);
  stack.insert(stack.end(), glyphs.begin(), glyphs.end());
  std::vector<std::int64_t> out;
  while (!stack.empty()) {
    const std::int64_t g = stack.back();
    stack.pop_back();
    if (g < 0 || g >= count || kept[static_cast<std::size_t>(g)]) continue;
    kept[static_cast<std::size_t>(g)] = true;
    out.push_back(g);
    // A glyph whose bytes lie outside the file is written empty, so its
    // components are not wanted either.
    if (!inside(font, codecs::glyphSpan(font, g))) continue;
    for (const std::int64_t c : codecs::compositeComponents(font, g)) stack.push_back(c);
  }
  std::sort(out.begin(), out.end());
  return out;
}

base::Bytes subsetTrueType(const codecs::Font& font, const std::vector<std::int64_t>& glyphs) {
  const codecs::TableSpan head = codecs::findTable(font, "head");
  if (head.length < 52 || !inside(font, head)) throw base::IndexError("the font has no complete head table");

  const std::int64_t count = std::max<std::int64_t>(codecs::glyphCount(font), 0);
  const std::vector<std::int64_t> keep = collectGlyphs(font, glyphs);
  Table glyf{"glyf", {}};
  Table loca{"loca", {}};
  loca.data.reserve(static_cast<std::size_t>(count + 1) * 4);
  std::size_t next = 0;  // index into keep
  for (std::int64_t g = 0; g < count; ++g) {
    putU32(loca.data, static_cast<std::uint32_t>(glyf.data.size()));
    if (next >= keep.size() || keep[next] != g) continue;
    ++next;
    const codecs::TableSpan span = codecs::glyphSpan(font, g);
    if (!inside(font, span)) continue;
    const base::ByteView bytes = bytesOf(font, span);
    glyf.data.insert(glyf.data.end(), bytes.begin(), bytes.end());
    padTo4(glyf.data);
  }
  putU32(loca.data, static_cast<std::uint32_t>(glyf.data.size()));

  std::vector<Table> tables;
  const base::ByteView headBytes = bytesOf(font, head);
  Table headTable{"head", base::Bytes(headBytes.begin(), headBytes.end())};
  setU32(headTable.data, 8, 0);
  headTable.data[50] = 0;
  headTable.data[51] = 1;  // long loca offsets
  tables.push_back(std::move(headTable));
  for (const char* tag : {"hhea", "maxp", "hmtx", "cvt ", "fpgm", "prep"}) {
    const codecs::TableSpan span = codecs::findTable(font, tag);
    if (!inside(font, span)) continue;
    const base::ByteView bytes = bytesOf(font, span);
    tables.push_back({tag, base::Bytes(bytes.begin(), bytes.end())});
  }
  tables.push_back(std::move(loca));
  tables.push_back(std::move(glyf));
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });

  const auto n = static_cast<std::uint32_t>(tables.size());
  std::uint32_t e = 0;
  while ((2u << e) <= n) ++e;
  const std::uint32_t searchRange = 16u << e;
  std::size_t total = 12 + 16 * tables.size();
  for (const Table& t : tables) total += (t.data.size() + 3) / 4 * 4;

  base::Bytes out;
  out.reserve(total);
  putU32(out, 0x00010000);
  putU16(out, n);
  putU16(out, searchRange);
  putU16(out, e);
  putU16(out, 16 * n - searchRange);
  std::size_t offset = 12 + 16 * tables.size();
  std::size_t headAt = 0;
  for (const Table& t : tables) {
    out.insert(out.end(), t.tag.begin(), t.tag.end());
    putU32(out, sfntChecksum(t.data));
    putU32(out, static_cast<std::uint32_t>(offset));
    putU32(out, static_cast<std::uint32_t>(t.data.size()));
    if (t.tag == "head") headAt = offset;
    offset += (t.data.size() + 3) / 4 * 4;
  }
  for (const Table& t : tables) {
    out.insert(out.end(), t.data.begin(), t.data.end());
    padTo4(out);
  }
  setU32(out, headAt + 8, 0xB1B0AFBAu - sfntChecksum(out));
  return out;
}

}  // namespace qm::exchange
