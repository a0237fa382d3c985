#pragma once
// Module zip: zip archives read and written in memory (stored and deflated
// members, no encryption, no multi-disk, no 64-bit extension), one member
// taken out of a tar archive, and gzip streams decompressed. Malformed input
// raises qm::base::ValueError with a plain message.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "codecs/deflate.h"
#include "codecs/progress.h"

namespace qm::codecs {

// One archive member: its name bytes exactly as stored (no conversion of code
// page or separators; a folder keeps its trailing slash) and its contents.
// Names are not checked as paths: a caller writing members to disk must keep
// them inside its target folder itself.
struct ZipEntry {
  std::string name;
  base::Bytes data;
};

// Members in central-directory order, each checked by size and CRC-32.
// Progress counts every member's uncompressed size, at least 1.
std::vector<ZipEntry> unzipBytes(base::ByteView data, const ProgressProc& progress = {});
// Reads the whole file (IoError when it cannot), then unzipBytes.
std::vector<ZipEntry> unzipFile(const std::string& path, const ProgressProc& progress = {});

// A complete archive. Each member is deflated at its level (levels[i], else
// `level`) when that makes it smaller, else stored; all carry the current local
// time. More than 65 535 members, or sizes and offsets of 4 GiB or more, do
// not fit the format and raise ValueError.
base::Bytes zipBytes(const std::vector<ZipEntry>& entries, int level, const std::vector<int>& levels = {},
                     const ProgressProc& progress = {});

struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// The same archive built one member at a time, so a caller can make each
// member's bytes in one buffer it reuses: add deflates (or stores) and copies
// the member at once. Members carry the local time of construction; the limits
// and errors are zipBytes'. finish returns the archive and empties the writer.
class ZipWriter {
 public:
  ZipWriter();
  // Its deflater writes into the writer's own archive, so it stays put.
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  void add(std::string_view name, base::ByteView data, int level, const ProgressProc& progress = {});
  // The same member made by `make`, which hands its bytes, in pieces of any
  // size, to the function it is given; they are deflated as they come, so
  // the member is never held whole. Where deflating does not make it smaller
  // (or the level is below 1), `make` is called again, giving the same bytes,
  // and the member is stored. What `make` raises leaves the archive as it was.
  using MakeProc = std::function<void(const std::function<void(base::ByteView)>&)>;
  void addMade(std::string_view name, int level, const MakeProc& make);
  base::Bytes finish();

 private:
  // The local header before the member's bytes, which end the archive, and
  // its directory entry.
  void placeHeaders(std::string_view name, std::uint64_t offset, bool deflated, std::uint32_t crc,
                    std::uint64_t size);
  base::Bytes out_;
  // Made members take their deflater from here, so its tables and input
  // buffer are fresh memory only for the first.
  std::unique_ptr<DeflateStream> stream_;
  base::Bytes directory_;
  std::size_t count_ = 0;
  DosDateTime when_;
};
// The current local time in DOS form (years clamped to the form's 1980..2107).
DosDateTime dosDateTimeNow();

// Data of the first regular file whose full name (prefix/name) ends with
// `name`.
base::Bytes tarFile(base::ByteView archive, std::string_view name);
// The same, made in the archive's own memory (the data moved to its start and
// the rest let go), so a large member costs no second buffer of fresh pages.
base::Bytes tarFile(base::Bytes&& archive, std::string_view name);

// Contents of the first gzip member; header CRC and trailer are not checked.
base::Bytes gunzip(base::ByteView data);
// tarFile(gunzip(gz), name) handed to `sink` in pieces while the archive is
// inflated, so a large member is never held whole. The same errors, raised
// once the whole stream is read (a damaged stream's first); the pieces before
// an error have been handed over already, for the caller to drop.
void gunzipTarFileTo(base::ByteView gz, std::string_view name, const std::function<void(base::ByteView)>& sink);

}  // namespace qm::codecs
