// Zip reading and writing, tar members, gzip streams.
//
// Invariants:
// - Every read of archive bytes goes through Cursor, which checks the range
//   against the data before it touches memory; offsets from the file are
//   widened to 64 bits before they are added, so no sum wraps.
// - Sizes and CRCs come from the central directory, never from local headers,
//   so members written with data descriptors read like any other.
// - A deflated member is inflated with its declared size as the output limit:
//   a member that would inflate further stops one byte past that size and
//   fails the size check, so the declared size bounds the memory a member
//   costs. A stored member's data is bounded by the archive itself.
// - Members may not overlap, so the work and memory of a read stay within
//   what the archive's own bytes can expand to (deflate gives at most 1032
//   bytes per input byte).
// - A tar member's size is checked against the archive before its data is
//   copied.
#include "codecs/zip.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>

#include "base/checked.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "codecs/deflate.h"
#include "codecs/png.h"

namespace qm::codecs {

using base::ByteView;
using base::Bytes;
using base::ValueError;

namespace {

// Little-endian reads within a byte string. Every read is preceded by a
// `fits` check of its range, whose failure each caller turns into its own
// message.
struct Cursor {
  ByteView data;

  bool fits(std::uint64_t pos, std::uint64_t count) const {
    return pos <= data.size() && count <= data.size() - pos;
  }
  std::uint32_t u16(std::uint64_t pos) const { return data[pos] | data[pos + 1] << 8; }
  std::uint32_t u32(std::uint64_t pos) const {
    return static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
           static_cast<std::uint32_t>(data[pos + 2]) << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
  }
  ByteView span(std::uint64_t pos, std::uint64_t count) const { return data.subspan(pos, count); }
};

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;

void putU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(Bytes& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

}  // namespace

// ---------------------------------------------------------------------------
// Zip reader

std::vector<ZipEntry> unzipBytes(ByteView data, const ProgressProc& progress) {
  const Cursor c{data};
  const std::uint64_t length = data.size();
  if (length < 22) throw ValueError("not a zip file");

  // The end record sits in the last 22 + 65 535 bytes; the copy nearest the
  // end wins when a comment holds the signature too.
  std::uint64_t end = 0;
  bool found = false;
  const std::uint64_t lowest = length > 65557 ? length - 65557 : 0;
  for (std::uint64_t pos = length - 22 + 1; pos-- > lowest;) {
    if (c.u32(pos) == kEndSignature) {
      end = pos;
      found = true;
      break;
    }
  }
  if (!found) throw ValueError("not a zip file (no directory)");
  const std::uint32_t count = c.u16(end + 10);
  const std::uint64_t start = c.u32(end + 16);
  if (count == 0) return {};

  // First pass: the progress total. A bad record only ends the pass; the
  // second pass reports it.
  std::int64_t total = 0;
  {
    std::uint64_t pos = start;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!c.fits(pos, 46) || c.u32(pos) != kCentralSignature) break;
      total += std::max<std::int64_t>(c.u32(pos + 24), 1);
      pos += 46 + static_cast<std::uint64_t>(c.u16(pos + 28)) + c.u16(pos + 30) + c.u16(pos + 32);
    }
  }

  std::vector<ZipEntry> out;
  std::map<std::uint64_t, std::uint64_t> taken;  // member byte ranges: start -> end
  std::int64_t done = 0;
  std::uint64_t pos = start;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!c.fits(pos, 46) || c.u32(pos) != kCentralSignature) throw ValueError("damaged zip directory");
    const std::uint32_t method = c.u16(pos + 10);
    const std::uint32_t crc = c.u32(pos + 16);
    const std::uint64_t packed = c.u32(pos + 20);
    const std::uint64_t size = c.u32(pos + 24);
    const std::uint64_t nameLength = c.u16(pos + 28);
    const std::uint64_t extraLength = c.u16(pos + 30);
    const std::uint64_t commentLength = c.u16(pos + 32);
    const std::uint64_t local = c.u32(pos + 42);
    if (!c.fits(pos + 46, nameLength)) throw ValueError("damaged zip directory");
    const ByteView nameBytes = c.span(pos + 46, nameLength);
    std::string name(nameBytes.begin(), nameBytes.end());
    pos += 46 + nameLength + extraLength + commentLength;

    if (!c.fits(local, 30) || c.u32(local) != kLocalSignature) throw ValueError("damaged zip entry " + name);
    const std::uint64_t dataStart = local + 30 + c.u16(local + 26) + c.u16(local + 28);
    if (!c.fits(dataStart, packed)) throw ValueError("truncated zip entry " + name);
    // Members may not share bytes: records pointing into one another's data
    // would let a small archive inflate the same stream again and again.
    const std::uint64_t memberEnd = dataStart + packed;
    auto next = taken.lower_bound(local);
    if ((next != taken.end() && next->first < memberEnd) ||
        (next != taken.begin() && std::prev(next)->second > local))
      throw ValueError("damaged zip entry " + name);
    taken.emplace(local, memberEnd);
    const ByteView stored = c.span(dataStart, packed);

    Bytes contents;
    if (method == 0) {
      contents.assign(stored.begin(), stored.end());
    } else if (method == 8) {
      ProgressProc adapter;
      if (progress) {
        const std::int64_t base = done;
        const double usize = static_cast<double>(size);
        adapter = [progress, base, usize, total](std::int64_t consumed, std::int64_t inputLength) {
          const double fraction = inputLength >= 2 ? static_cast<double>(consumed) / static_cast<double>(inputLength)
                                                   : static_cast<double>(consumed);
          progress(base + static_cast<std::int64_t>(usize * fraction), total);
        };
      }
      // The directory's size sets the reservation (inflate caps it at what the
      // stored bytes could yield) and the limit, so the member is inflated into
      // one buffer instead of one grown by doubling copies.
      const auto declared = static_cast<std::int64_t>(size);
      contents = inflate(stored, false, adapter, declared, declared);
    } else {
      throw ValueError("unsupported compression in zip entry " + name);
    }
    if (contents.size() != size || crc32(contents) != crc) throw ValueError("zip entry " + name + " does not check out");
    out.push_back({std::move(name), std::move(contents)});
    done += std::max<std::int64_t>(static_cast<std::int64_t>(size), 1);
    report(progress, done, total);
  }
  return out;
}

std::vector<ZipEntry> unzipFile(const std::string& path, const ProgressProc& progress) {
  const Bytes data = base::readFileBytes(path);
  return unzipBytes(data, progress);
}

// ---------------------------------------------------------------------------
// Zip writer

DosDateTime dosDateTimeNow() {
  const base::CivilTime t = base::localTime(base::nowSeconds());
  // The form holds the years 1980..2107 only.
  const std::int64_t year = std::clamp<std::int64_t>(t.year, 1980, 2107);
  DosDateTime d;
  d.time = static_cast<std::uint16_t>(t.hour * 2048 + t.minute * 32 + t.second / 2);
  d.date = static_cast<std::uint16_t>((year - 1980) * 512 + t.month * 32 + t.day);
  return d;
}

ZipWriter::ZipWriter() : when_(dosDateTimeNow()) {}

void ZipWriter::add(std::string_view name, ByteView data, int level, const ProgressProc& progress) {
  constexpr std::uint64_t kLimit = 0xFFFFFFFFu;
  if (count_ >= 0xFFFF) throw ValueError("too many members for a zip archive");
  if (name.size() > 0xFFFF) throw ValueError("zip member name too long: " + std::string(name.substr(0, 64)));
  if (data.size() > kLimit) throw ValueError("zip member too large: " + std::string(name));

  const std::uint64_t offset = out_.size();
  if (offset > kLimit) throw ValueError("zip archive too large");
  // The member goes straight into the archive after room for its local
  // header, which is filled in once its sizes are known.
  const std::size_t dataStart = offset + 30 + name.size();
  bool deflated = false;
  try {
    // Room for the usual outcome at once, doubling as the archive grows.
    const std::size_t room = dataStart + data.size() / 2 + 64;
    if (out_.capacity() < room) out_.reserve(std::max(room, 2 * out_.capacity()));
    out_.resize(dataStart);
    if (!data.empty() && level >= 1) {
      deflateAppend(out_, data, level, progress);
      deflated = out_.size() - dataStart < data.size();
      if (!deflated) out_.resize(dataStart);
    }
    if (!deflated) out_.insert(out_.end(), data.begin(), data.end());
  } catch (...) {
    out_.resize(offset);
    throw;
  }
  placeHeaders(name, offset, deflated, crc32(data), data.size());
}

void ZipWriter::addMade(std::string_view name, int level, const MakeProc& make) {
  constexpr std::uint64_t kLimit = 0xFFFFFFFFu;
  if (count_ >= 0xFFFF) throw ValueError("too many members for a zip archive");
  if (name.size() > 0xFFFF) throw ValueError("zip member name too long: " + std::string(name.substr(0, 64)));
  const std::uint64_t offset = out_.size();
  if (offset > kLimit) throw ValueError("zip archive too large");
  const std::size_t dataStart = offset + 30 + name.size();
  bool deflated = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  try {
    // Room ahead that costs nothing until written, so a member of up to a
    // mebibyte packed is not copied as the archive grows.
    const std::size_t room = dataStart + (std::size_t(1) << 20);
    if (out_.capacity() < room) out_.reserve(std::max(room, 2 * out_.capacity()));
    out_.resize(dataStart);
    if (level >= 1) {
      if (stream_)
        stream_->restart(level);
      else
        stream_ = std::make_unique<DeflateStream>(out_, level);
      make([&](ByteView piece) {
        crc = crc32Continue(crc, piece);
        size += piece.size();
        stream_->write(piece);
      });
      stream_->finish();
      deflated = size > 0 && out_.size() - dataStart < size;
      if (!deflated) out_.resize(dataStart);
    }
    if (!deflated) {
      crc = 0;
      size = 0;
      make([&](ByteView piece) {
        crc = crc32Continue(crc, piece);
        size += piece.size();
        out_.insert(out_.end(), piece.begin(), piece.end());
      });
    }
    if (size > kLimit) throw ValueError("zip member too large: " + std::string(name));
  } catch (...) {
    out_.resize(offset);
    throw;
  }
  placeHeaders(name, offset, deflated, crc, size);
}

void ZipWriter::placeHeaders(std::string_view name, std::uint64_t offset, bool deflated, std::uint32_t crc,
                             std::uint64_t size) {
  const std::size_t dataStart = offset + 30 + name.size();
  const std::size_t written = out_.size() - dataStart;

  // Offsets 4..29 of the local header, repeated in the directory.
  Bytes common;
  common.reserve(26);
  putU16(common, 20);
  putU16(common, 0);
  putU16(common, deflated ? 8 : 0);
  putU16(common, when_.time);
  putU16(common, when_.date);
  putU32(common, crc);
  putU32(common, static_cast<std::uint32_t>(written));
  putU32(common, static_cast<std::uint32_t>(size));
  putU16(common, static_cast<std::uint32_t>(name.size()));
  putU16(common, 0);

  Bytes local;
  local.reserve(dataStart - offset);
  putU32(local, kLocalSignature);
  local.insert(local.end(), common.begin(), common.end());
  local.insert(local.end(), name.begin(), name.end());
  std::memcpy(out_.data() + offset, local.data(), local.size());

  putU32(directory_, kCentralSignature);
  putU16(directory_, 20);
  directory_.insert(directory_.end(), common.begin(), common.end());
  putU16(directory_, 0);  // comment length
  putU16(directory_, 0);  // disk number start
  putU16(directory_, 0);  // internal attributes
  putU32(directory_, 0);  // external attributes
  putU32(directory_, static_cast<std::uint32_t>(offset));
  directory_.insert(directory_.end(), name.begin(), name.end());
  ++count_;
}

Bytes ZipWriter::finish() {
  constexpr std::uint64_t kLimit = 0xFFFFFFFFu;
  const std::uint64_t directoryOffset = out_.size();
  if (directoryOffset > kLimit || directory_.size() > kLimit) throw ValueError("zip archive too large");
  Bytes out = std::move(out_);
  out.insert(out.end(), directory_.begin(), directory_.end());
  putU32(out, kEndSignature);
  putU16(out, 0);
  putU16(out, 0);
  putU16(out, static_cast<std::uint32_t>(count_));
  putU16(out, static_cast<std::uint32_t>(count_));
  putU32(out, static_cast<std::uint32_t>(directory_.size()));
  putU32(out, static_cast<std::uint32_t>(directoryOffset));
  putU16(out, 0);
  out_.clear();
  directory_.clear();
  count_ = 0;
  return out;
}

Bytes zipBytes(const std::vector<ZipEntry>& entries, int level, const std::vector<int>& levels,
               const ProgressProc& progress) {
  if (entries.size() > 0xFFFF) throw ValueError("too many members for a zip archive");
  std::int64_t total = 0;
  for (const ZipEntry& e : entries) total += std::max<std::int64_t>(static_cast<std::int64_t>(e.data.size()), 1);

  ZipWriter zip;
  std::int64_t done = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    ProgressProc adapter;
    if (progress) {
      const std::int64_t base = done;
      adapter = [progress, base, total](std::int64_t position, std::int64_t) { progress(base + position, total); };
    }
    zip.add(e.name, e.data, i < levels.size() ? levels[i] : level, adapter);
    done += std::max<std::int64_t>(static_cast<std::int64_t>(e.data.size()), 1);
    report(progress, done, total);
  }
  return zip.finish();
}

// ---------------------------------------------------------------------------
// Tar

namespace {

std::string tarField(ByteView header, std::size_t offset, std::size_t width) {
  const std::uint8_t* p = header.data() + offset;
  const std::size_t len = std::find(p, p + width, 0) - p;
  return std::string(p, p + len);
}

std::int64_t tarSize(ByteView header) {
  std::string_view text(reinterpret_cast<const char*>(header.data()) + 124, 12);
  const auto pad = [](char ch) { return ch == '\0' || ch == ' '; };
  while (!text.empty() && pad(text.front())) text.remove_prefix(1);
  while (!text.empty() && pad(text.back())) text.remove_suffix(1);
  std::string_view body = text;
  if (body.size() >= 2 && body[0] == '0' && (body[1] == 'o' || body[1] == 'O')) body.remove_prefix(2);
  std::int64_t value = 0;
  bool digit = false;
  for (char ch : body) {
    if (ch == '_') continue;
    if (ch < '0' || ch > '7') throw ValueError("invalid oct integer: " + std::string(text));
    value = value * 8 + (ch - '0');  // at most 12 digits: below 8^12
    digit = true;
  }
  if (!digit) throw ValueError("invalid oct integer: " + std::string(text));
  return value;
}

// One tar header: the member's full name (prefix joined; empty at the end
// of the archive), its size and whether it is the regular file whose full
// name ends with `name`.
struct TarHeader {
  std::string full;
  std::uint64_t size = 0;
  bool wanted = false;
};

TarHeader readTarHeader(ByteView header, std::string_view name) {
  TarHeader h;
  const std::string memberName = tarField(header, 0, 100);
  if (memberName.empty()) return h;
  const std::string prefix = tarField(header, 345, 155);
  h.full = prefix.empty() ? memberName : prefix + "/" + memberName;
  h.size = static_cast<std::uint64_t>(tarSize(header));
  const std::uint8_t type = header[156];
  h.wanted = (type == '0' || type == 0) && h.full.size() >= name.size() &&
             std::string_view(h.full).substr(h.full.size() - name.size()) == name;
  return h;
}

}  // namespace

namespace {

// Where the data of the first regular file whose full name ends with `name`
// lies in the archive.
std::pair<std::uint64_t, std::uint64_t> tarMember(ByteView archive, std::string_view name) {
  const std::string missing = "the archive has no " + std::string(name);
  const std::uint64_t length = archive.size();
  if (length < 512) throw ValueError(missing);
  std::uint64_t offset = 0;
  while (true) {
    const ByteView header = archive.subspan(offset, 512);
    const TarHeader member = readTarHeader(header, name);
    if (member.full.empty()) break;
    const std::uint64_t size = member.size;
    if (member.wanted) {
      if (size > length - offset - 512)
        throw ValueError("tar member " + member.full + " runs past the end of the archive");
      return {offset + 512, size};
    }
    const std::uint64_t step = 512 + (size + 511) / 512 * 512;
    if (step > length - offset || length - offset - step < 512) break;
    offset += step;
  }
  throw ValueError(missing);
}

}  // namespace

Bytes tarFile(ByteView archive, std::string_view name) {
  const auto [start, size] = tarMember(archive, name);
  const ByteView body = archive.subspan(start, size);
  return Bytes(body.begin(), body.end());
}

Bytes tarFile(Bytes&& archive, std::string_view name) {
  const auto [start, size] = tarMember(archive, name);
  Bytes out = std::move(archive);
  if (start > 0) std::memmove(out.data(), out.data() + start, size);
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------------------
// Gzip

namespace {

// The deflate stream of the first gzip member, and its trailer's size.
ByteView gzipBody(ByteView data, std::int64_t& trailerSize) {
  if (data.size() < 18 || data[0] != 31 || data[1] != 139 || data[2] != 8) throw ValueError("not a gzip file");
  const std::uint8_t flags = data[3];
  const std::uint64_t length = data.size();
  std::uint64_t pos = 10;
  const auto damaged = [] { return ValueError("a damaged gzip file"); };
  if (flags & 0x04) pos = 12 + (static_cast<std::uint64_t>(data[10]) | static_cast<std::uint64_t>(data[11]) << 8);
  for (const std::uint8_t field : {std::uint8_t{0x08}, std::uint8_t{0x10}}) {
    if (!(flags & field)) continue;
    if (pos >= length) throw damaged();
    const auto nul = std::find(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end(), 0);
    if (nul == data.end()) throw damaged();
    pos = static_cast<std::uint64_t>(nul - data.begin()) + 1;
  }
  if (flags & 0x02) pos += 2;
  if (pos >= length) throw damaged();
  // The trailer's size (modulo 2^32) reserves the output at once; it is only a
  // hint, which inflate caps at what the stream could yield.
  const std::uint8_t* t = data.data() + length - 4;
  trailerSize = std::int64_t(t[0]) | std::int64_t(t[1]) << 8 | std::int64_t(t[2]) << 16 | std::int64_t(t[3]) << 24;
  return data.subspan(pos);
}

// tarMember over an archive that arrives in pieces: the member's bytes go to
// the sink as they come. Whatever tarMember would find wrong with the headers
// is kept until finish(), so a damaged stream after them still fails first as
// the stream's damage, as when the archive is inflated whole.
class TarStream {
 public:
  TarStream(std::string_view name, const std::function<void(ByteView)>& sink) : name_(name), sink_(sink) {}

  void add(ByteView piece) {
    while (!piece.empty()) {
      if (found_) {
        const std::uint64_t want = size_ - sent_;
        const std::uint64_t n = std::min<std::uint64_t>(want, piece.size());
        if (n > 0) sink_(piece.first(n));
        sent_ += n;
        seen_ += piece.size();
        return;
      }
      if (stopped_) {
        seen_ += piece.size();
        return;
      }
      if (seen_ < headerAt_) {
        const std::uint64_t n = std::min<std::uint64_t>(headerAt_ - seen_, piece.size());
        seen_ += n;
        piece = piece.subspan(n);
        continue;
      }
      const std::size_t n = std::min<std::size_t>(512 - header_.size(), piece.size());
      header_.insert(header_.end(), piece.begin(), piece.begin() + std::ptrdiff_t(n));
      seen_ += n;
      piece = piece.subspan(n);
      if (header_.size() == 512) readHeader();
    }
  }

  void finish() {
    if (!error_.empty()) throw ValueError(error_);
    if (!found_) throw ValueError("the archive has no " + std::string(name_));
    if (sent_ < size_) throw ValueError("tar member " + full_ + " runs past the end of the archive");
  }

 private:
  void readHeader() {
    const ByteView header(header_);
    try {
      TarHeader member = readTarHeader(header, name_);
      if (member.full.empty()) {
        stopped_ = true;
        return;
      }
      if (member.wanted) {
        found_ = true;
        size_ = member.size;
        full_ = std::move(member.full);
        return;
      }
      headerAt_ += 512 + (member.size + 511) / 512 * 512;
      header_.clear();
    } catch (const ValueError& e) {
      error_ = e.what();
      stopped_ = true;
    }
  }

  std::string_view name_;
  const std::function<void(ByteView)>& sink_;
  Bytes header_;
  std::uint64_t seen_ = 0, headerAt_ = 0, size_ = 0, sent_ = 0;
  bool found_ = false, stopped_ = false;
  std::string full_, error_;
};

}  // namespace

Bytes gunzip(ByteView data) {
  std::int64_t trailerSize = 0;
  const ByteView body = gzipBody(data, trailerSize);
  return inflate(body, false, {}, trailerSize);
}

void gunzipTarFileTo(ByteView gz, std::string_view name, const std::function<void(ByteView)>& sink) {
  std::int64_t trailerSize = 0;
  const ByteView body = gzipBody(gz, trailerSize);
  TarStream tar(name, sink);
  inflateToSink(body, false, [&tar](ByteView piece) { tar.add(piece); });
  tar.finish();
}

}  // namespace qm::codecs
