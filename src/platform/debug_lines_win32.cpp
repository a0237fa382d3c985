// Reads a PE file's DWARF line tables (versions 2 to 5) and its COFF symbol
// table. Every read is bounds-checked: a damaged file gives fewer places,
// never a fault, since this runs while the program is already failing.
#include "platform/debug_lines.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace qm::platform {

namespace {

// Turns module offsets into procedure names, files and line numbers by parsing a program file held
// in memory. findSourcePlaces drives it: readPe cuts the file into sections and symbol tables,
// readLineTables runs the line program of each unit, and functionSymbols gives a sorted list for
// the name lookup. The parsed tables are views into the caller's bytes, so those must outlive the
// parse; results are copied out as strings. Truncated is thrown at the first read that does not
// fit, and where it is caught decides how much is lost: one line unit, the rest of a table, or
// everything.
struct Truncated {};

// A cursor over bytes; running past the end throws Truncated.
struct Reader {
  std::string_view bytes;
  std::size_t at = 0;

  bool done() const { return at >= bytes.size(); }
  // Compares by subtraction because at + n could wrap around. A position already beyond the end,
  // as readPe can set from a header field, fails here too.
  void need(std::size_t n) const {
    if (n > bytes.size() || at > bytes.size() - n) throw Truncated{};
  }
  // Little-endian whatever the host's byte order: the bytes 34 12 give 0x1234. It holds for n up
  // to 8.
  std::uint64_t fixed(std::size_t n) {
    need(n);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(std::uint8_t(bytes[at + i])) << (8 * i);
    at += n;
    return v;
  }
  std::uint8_t u8() { return std::uint8_t(fixed(1)); }
  std::uint16_t u16() { return std::uint16_t(fixed(2)); }
  std::uint32_t u32() { return std::uint32_t(fixed(4)); }
  // Seven bits a byte, lowest first, with the top bit set while more follow: 80 01 gives 128. Bits
  // past the 64th are dropped, but their bytes are still consumed, so the reader stays in step.
  std::uint64_t uleb() {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = u8();
      if (shift < 64) v |= std::uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  std::int64_t sleb() {
    std::int64_t v = 0;
    int shift = 0;
    std::uint8_t b = 0;
    do {
      b = u8();
      if (shift < 64) v |= std::int64_t(std::uint64_t(b & 0x7F) << shift);
      shift += 7;
    } while (b & 0x80);
    // Bit 0x40 of the last byte is the sign and is spread over the higher bits: the single byte 7F
    // gives 127 | -128 = -1.
    if (shift < 64 && (b & 0x40)) v |= -(std::int64_t(1) << shift);
    return v;
  }
  std::string_view cString() {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string_view::npos) throw Truncated{};
    const std::string_view s = bytes.substr(at, end - at);
    at = end + 1;
    return s;
  }
  void skip(std::size_t n) {
    need(n);
    at += n;
  }
  // Hands out the next n bytes as a reader of its own, counting from 0, and moves this one past
  // them. Whatever the inner parse leaves unread or runs into, the outer position is already
  // right.
  Reader sub(std::size_t n) {
    need(n);
    Reader r{bytes.substr(at, n)};
    at += n;
    return r;
  }
};

// An offset outside the table gives an empty text instead of throwing, so one bad reference costs
// a name and not the whole unit. A last string without a terminator runs to the table's end.
std::string_view stringAt(std::string_view table, std::uint64_t offset) {
  if (offset >= table.size()) return {};
  const std::size_t end = table.find('\0', offset);
  return table.substr(offset, end == std::string_view::npos ? std::string_view::npos : end - offset);
}

struct Section {
  std::string name;
  std::uint32_t virtualAddress = 0;
  std::string_view data;
};

struct PeImage {
  std::uint64_t imageBase = 0;
  std::vector<Section> sections;
  std::string_view symbols;  // the COFF symbol records
  std::string_view strings;  // the COFF string table after them

  std::string_view section(std::string_view name) const {
    for (const Section& s : sections)
      if (s.name == name) return s.data;
    return {};
  }
};

// Throws for anything but a 64-bit PE file. A symbol table or section that does not fit in the
// file is left empty instead, so the other parts can still be used.
PeImage readPe(std::string_view file) {
  PeImage pe;
  Reader r{file};
  // The four bytes at 0x3C hold the offset of the PE signature.
  r.at = 0x3C;
  r.at = r.u32();
  if (r.fixed(4) != 0x4550) throw Truncated{};  // "PE\0\0"
  r.skip(2);                                       // machine
  const std::uint16_t sectionCount = r.u16();
  r.skip(4);
  const std::uint32_t symbolTable = r.u32();
  const std::uint32_t symbolCount = r.u32();
  const std::uint16_t optionalSize = r.u16();
  r.skip(2);
  // Taking the optional header by its stated size leaves r exactly at the first section header,
  // however much of the optional header is read.
  Reader optional = r.sub(optionalSize);
  if (optional.u16() != 0x20B) throw Truncated{};  // PE32+
  optional.at = 24;
  pe.imageBase = optional.fixed(8);
  // Computed in 64 bits so that a huge count cannot wrap and pass. Each record is 18 bytes, and
  // the 4 are the length field of the string table that follows.
  if (symbolTable != 0 && std::uint64_t(symbolTable) + std::uint64_t(symbolCount) * 18 + 4 <= file.size()) {
    pe.symbols = file.substr(symbolTable, std::size_t(symbolCount) * 18);
    const std::size_t stringsAt = symbolTable + std::size_t(symbolCount) * 18;
    Reader length{file.substr(stringsAt)};
    const std::uint32_t stringsSize = length.u32();
    // The stated size includes its own four bytes, and offsets into the table count from that
    // field, so the view starts there and the first string is at offset 4.
    if (stringsSize >= 4 && stringsSize <= file.size() - stringsAt) pe.strings = file.substr(stringsAt, stringsSize);
  }
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    Reader h = r.sub(40);
    const std::string_view shortName = h.bytes.substr(0, 8);
    // A name of exactly eight characters has no terminator; find then gives npos and all eight are
    // kept.
    std::string name(shortName.substr(0, shortName.find('\0')));
    // Longer names stand in the string table: "/" and the offset in decimal.
    if (name.size() > 1 && name[0] == '/') {
      // ".debug_line" is longer than eight characters, so it is found this way: "/4" names the
      // string at offset 4. The string table must therefore be read before the sections.
      std::uint64_t offset = 0;
      for (char c : std::string_view(name).substr(1)) offset = offset * 10 + std::uint64_t(c - '0');
      name = std::string(stringAt(pe.strings, offset));
    }
    h.at = 8;
    const std::uint32_t virtualSize = h.u32();
    const std::uint32_t virtualAddress = h.u32();
    const std::uint32_t rawSize = h.u32();
    const std::uint32_t rawAt = h.u32();
    // Raw data is padded to the file's alignment, and the virtual size tells where the content
    // ends: 0x1234 of 0x1400 raw bytes gives 0x1234. A virtual size of 0 falls back to the raw
    // size, and a larger one is cut to what the file holds.
    const std::uint32_t size = std::min(virtualSize ? virtualSize : rawSize, rawSize);
    std::string_view data;
    if (rawAt <= file.size() && size <= file.size() - rawAt) data = file.substr(rawAt, size);
    // Added even when its data is empty, because symbols refer to sections by their position in
    // this list.
    pe.sections.push_back({std::move(name), virtualAddress, data});
  }
  return pe;
}

// ---- procedures from the symbol table ----------------------------------------

struct Symbol {
  std::uint64_t rva = 0;
  std::string_view name;
};

// Appends to the caller's list instead of returning one, so the symbols found before a Truncated
// survive the throw.
void readSymbols(const PeImage& pe, Reader& r, std::vector<Symbol>& out) {
  while (!r.done()) {
    Reader s = r.sub(18);
    const std::string_view rawName = s.bytes.substr(0, 8);
    s.at = 8;
    const std::uint32_t value = s.u32();
    const auto sectionNumber = std::int16_t(s.u16());
    const std::uint16_t type = s.u16();
    const std::uint8_t storage = s.u8();
    const std::uint8_t aux = s.u8();
    // Auxiliary records follow their symbol in the same 18-byte slots; left in place, they would
    // be read as symbols.
    r.skip(std::size_t(aux) * 18);
    const bool function = (type >> 4) == 2;            // a function's derived type
    const bool named = storage == 2 || storage == 3;  // external or static
    // Section numbers count from 1; zero and negative ones mark undefined, absolute and debugging
    // symbols, which have no place in a section.
    if (!function || !named || sectionNumber < 1 || std::size_t(sectionNumber) > pe.sections.size()) continue;
    std::string_view name;
    // Four zero bytes mean that the other four are an offset into the string table; otherwise the
    // name itself fills the field, up to eight characters. The explicit length is needed because
    // the literal begins with a NUL.
    if (rawName.substr(0, 4) == std::string_view("\0\0\0\0", 4)) {
      Reader offset{rawName.substr(4)};
      name = stringAt(pe.strings, offset.u32());
    } else {
      name = rawName.substr(0, rawName.find('\0'));
    }
    // A symbol's value counts from its section's start: value 0x40 in a section at 0x1000 gives
    // 0x1040.
    out.push_back({std::uint64_t(pe.sections[std::size_t(sectionNumber) - 1].virtualAddress) + value, name});
  }
}

std::vector<Symbol> functionSymbols(const PeImage& pe) {
  std::vector<Symbol> out;
  Reader r{pe.symbols};
  try {
    readSymbols(pe, r, out);
  } catch (const Truncated&) {
    // The records before the damage still serve.
  }
  // The lookup in findSourcePlaces is a binary search and needs this order. Among symbols at one
  // address the file's order is kept, and the lookup takes the last.
  std::stable_sort(out.begin(), out.end(), [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
  return out;
}

// ---- files and lines from the line tables ---------------------------------------

constexpr std::uint64_t kFormString = 0x08, kFormLineStrp = 0x1F, kFormStrp = 0x0E, kFormUdata = 0x0F,
                        kFormData1 = 0x0B, kFormData2 = 0x05, kFormData4 = 0x06, kFormData8 = 0x07,
                        kFormData16 = 0x1E, kFormBlock = 0x09;
constexpr std::uint64_t kContentPath = 1, kContentDirectory = 2;

struct Strings {
  std::string_view debugStr, lineStr;
};

// One attribute of a version 5 directory or file entry: its text, or its
// number; unknown forms end the unit.
struct Value {
  std::string_view text;
  std::uint64_t number = 0;
};

// Must consume exactly the bytes of the form, even when the value is not wanted, or the following
// entries would be read out of step. References into the string sections are 4 bytes wide, or 8 in
// a 64-bit unit.
Value readForm(Reader& r, std::uint64_t form, bool offset64, const Strings& strings) {
  Value v;
  switch (form) {
    case kFormString: v.text = r.cString(); break;
    case kFormLineStrp: v.text = stringAt(strings.lineStr, r.fixed(offset64 ? 8 : 4)); break;
    case kFormStrp: v.text = stringAt(strings.debugStr, r.fixed(offset64 ? 8 : 4)); break;
    case kFormUdata: v.number = r.uleb(); break;
    case kFormData1: v.number = r.u8(); break;
    case kFormData2: v.number = r.u16(); break;
    case kFormData4: v.number = r.u32(); break;
    case kFormData8: v.number = r.fixed(8); break;
    case kFormData16: r.skip(16); break;
    case kFormBlock: r.skip(r.uleb()); break;
    // The size of an unknown form cannot be told, so nothing after it in this unit could be
    // located.
    default: throw Truncated{};
  }
  return v;
}

// The table describes itself: first pairs of content and form, then the entries, each with one
// value per pair. Contents other than path and directory are read and dropped. Directories and
// files share this layout, so readLineUnit calls it twice, in that order.
std::vector<std::pair<std::string_view, std::uint64_t>> readEntries(Reader& r, bool offset64,
                                                                    const Strings& strings) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> format(r.u8());
  for (auto& [content, form] : format) {
    content = r.uleb();
    form = r.uleb();
  }
  std::vector<std::pair<std::string_view, std::uint64_t>> entries(r.uleb());
  for (auto& [path, directory] : entries) {
    for (const auto& [content, form] : format) {
      const Value v = readForm(r, form, offset64, strings);
      if (content == kContentPath) path = v.text;
      if (content == kContentDirectory) directory = v.number;
    }
  }
  return entries;
}

// "src" and "a.cpp" give "src/a.cpp", while "/x/a.cpp" and "C:\a.cpp" stay as they are. A relative
// directory stays relative.
std::string joinSourcePath(std::string_view directory, std::string_view name) {
  const bool absolute = (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
                        (name.size() > 2 && name[1] == ':');
  if (absolute || directory.empty()) return std::string(name);
  std::string out(directory);
  if (out.back() != '/' && out.back() != '\\') out += '/';
  return out + std::string(name);
}

// The wanted addresses, sorted, each with its answer.
struct Wanted {
  std::uint64_t address = 0;
  // Position in the caller's offsets and in places, kept because sorting by address loses that
  // order.
  std::size_t index = 0;
};

// Reads the unit's header, then runs its line program, a small state machine that produces rows of
// address, file and line. Rows are not stored: each one closes the range of the row before it, and
// wanted addresses in that range are answered at once.
void readLineUnit(Reader unit, bool offset64, const Strings& strings, const std::vector<Wanted>& wanted,
                  std::vector<SourcePlace>& places) {
  const std::uint16_t version = unit.u16();
  if (version < 2 || version > 5) return;
  if (version >= 5) unit.skip(2);  // address and segment selector sizes
  const std::uint64_t headerLength = unit.fixed(offset64 ? 8 : 4);
  // Cutting the header off by its stated length puts unit at the first opcode, even if the header
  // holds fields not read here.
  Reader header = unit.sub(std::size_t(headerLength));
  const std::uint8_t minInstruction = header.u8();
  if (version >= 4) header.skip(1);  // operations per instruction: 1 on this processor
  const bool defaultIsStmt = header.u8() != 0;
  const auto lineBase = std::int8_t(header.u8());
  const std::uint8_t lineRange = header.u8();
  const std::uint8_t opcodeBase = header.u8();
  // lineRange is a divisor below, and the opcode arithmetic counts from opcodeBase.
  if (lineRange == 0 || opcodeBase == 0) return;
  std::vector<std::uint8_t> argumentCounts(opcodeBase);
  for (std::uint8_t i = 1; i < opcodeBase; ++i) argumentCounts[i] = header.u8();

  // Files by the number the program uses: from 1 before version 5, from 0 in it.
  std::vector<std::string> files;
  if (version >= 5) {
    const auto directories = readEntries(header, offset64, strings);
    for (const auto& [name, directory] : readEntries(header, offset64, strings)) {
      const std::string_view folder = directory < directories.size() ? directories[directory].first : "";
      files.push_back(joinSourcePath(folder, name));
    }
  } else {
    // Directory 0 is the compilation directory, which these versions do not list here; the empty
    // text makes joinSourcePath return the bare name.
    std::vector<std::string_view> directories{""};
    for (std::string_view d = header.cString(); !d.empty(); d = header.cString()) directories.push_back(d);
    // An unused entry 0, so that the first listed file gets number 1.
    files.emplace_back();
    for (std::string_view name = header.cString(); !name.empty(); name = header.cString()) {
      const std::uint64_t directory = header.uleb();
      // The file's time and length, read only to reach the next name.
      header.uleb();
      header.uleb();
      files.push_back(joinSourcePath(directory < directories.size() ? directories[directory] : "", name));
    }
  }

  struct Row {
    std::uint64_t address = 0, file = 1, line = 1;
    bool valid = false;
  };
  Row row, previous;
  auto emit = [&](bool endSequence) {
    // The previous row covers [its address, this row's address).
    if (previous.valid && row.address > previous.address) {
      auto it = std::lower_bound(wanted.begin(), wanted.end(), previous.address,
                                 [](const Wanted& w, std::uint64_t a) { return w.address < a; });
      for (; it != wanted.end() && it->address < row.address; ++it) {
        SourcePlace& p = places[it->index];
        if (previous.file < files.size()) p.file = files[std::size_t(previous.file)];
        p.line = std::int64_t(previous.line);
      }
    }
    previous = row;
    // The end row only marks where the code stops; the gap up to the next sequence belongs to no
    // line.
    previous.valid = !endSequence;
  };
  auto reset = [&] {
    row = Row{};
    row.file = 1;
    previous = Row{};
  };
  (void)defaultIsStmt;
  reset();
  while (!unit.done()) {
    const std::uint8_t op = unit.u8();
    if (op >= opcodeBase) {
      // One byte moves both address and line. With opcodeBase 13, lineRange 14 and lineBase -5,
      // opcode 75 gives 62: the address advances by 62 / 14 = 4 instructions and the line by -5 +
      // 62 % 14 = 1.
      const int adjusted = op - opcodeBase;
      row.address += std::uint64_t(adjusted / lineRange) * minInstruction;
      row.line = std::uint64_t(std::int64_t(row.line) + lineBase + adjusted % lineRange);
      emit(false);
      continue;
    }
    switch (op) {
      case 0: {
        // Extended opcodes carry their length, so those not handled here are stepped over whole.
        Reader extended = unit.sub(std::size_t(unit.uleb()));
        if (extended.done()) break;
        const std::uint8_t sub = extended.u8();
        if (sub == 1) {  // end of a sequence
          emit(true);
          reset();
        } else if (sub == 2) {  // the address
          row.address = extended.fixed(std::min<std::size_t>(8, extended.bytes.size() - extended.at));
        }
        break;
      }
      case 1: emit(false); break;  // copy
      case 2: row.address += unit.uleb() * minInstruction; break;
      case 3: row.line = std::uint64_t(std::int64_t(row.line) + unit.sleb()); break;
      case 4: row.file = unit.uleb(); break;
      // Advances the address as special opcode 255 would, but leaves the line alone and emits no
      // row: (255 - 13) / 14 = 17 instructions with the usual values.
      case 8: row.address += std::uint64_t((255 - opcodeBase) / lineRange) * minInstruction; break;
      // A plain 16-bit byte count, the one advance not scaled by minInstruction.
      case 9: row.address += unit.u16(); break;
      default:
        // Opcodes whose effect is not needed, and unknown ones, are skipped by the argument count
        // the header gave for them.
        for (std::uint8_t i = 0; i < argumentCounts[op]; ++i) unit.uleb();
        break;
    }
  }
}

void readLineTables(const PeImage& pe, const std::vector<Wanted>& wanted, std::vector<SourcePlace>& places) {
  const Strings strings{pe.section(".debug_str"), pe.section(".debug_line_str")};
  Reader r{pe.section(".debug_line")};
  while (!r.done()) {
    std::uint64_t length = r.u32();
    // This value is no length but the mark of the 64-bit format; the real length follows in 8
    // bytes.
    const bool offset64 = length == 0xFFFFFFFFu;
    if (offset64) length = r.fixed(8);
    // Outside the try on purpose: when the length itself does not fit, the next unit cannot be
    // found, and the exception ends the whole walk. Places already filled are kept.
    Reader unit = r.sub(std::size_t(length));
    try {
      readLineUnit(unit, offset64, strings, wanted, places);
    } catch (const Truncated&) {
      // This unit is damaged; the next one may still serve.
    }
  }
}

}  // namespace

// Returns one place per offset, in the caller's order, even when nothing could be read. File and
// line come from one table and the procedure from another, so either can be present without the
// other.
std::vector<SourcePlace> findSourcePlaces(std::string_view peFile, const std::vector<std::uint64_t>& offsets) {
  std::vector<SourcePlace> places(offsets.size());
  try {
    const PeImage pe = readPe(peFile);
    std::vector<Wanted> wanted;
    // Line tables hold addresses as linked, with the image base included, while symbols are
    // compared as plain offsets further down.
    for (std::size_t i = 0; i < offsets.size(); ++i) wanted.push_back({pe.imageBase + offsets[i], i});
    // The search in readLineUnit relies on this order.
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.address < b.address; });
    // A try of its own, so that broken line tables do not cost the procedure names.
    try {
      readLineTables(pe, wanted, places);
    } catch (const Truncated&) {
    }
    const std::vector<Symbol> symbols = functionSymbols(pe);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      // Finds the first symbol beyond the offset and steps back one: with symbols at 0x1000 and
      // 0x1200, 0x11F0 belongs to the first. An offset below the first symbol keeps an empty name.
      auto it = std::upper_bound(symbols.begin(), symbols.end(), offsets[i],
                                 [](std::uint64_t a, const Symbol& s) { return a < s.rva; });
      if (it != symbols.begin()) places[i].procedure = std::string(std::prev(it)->name);
    }
  } catch (const Truncated&) {
  }
  return places;
}

}  // namespace qm::platform
