#pragma once
// Whole-file reads and writes. Paths are UTF-8 text.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace qm::base {

// The file's bytes; IoError naming the file when it cannot be read.
std::string readFile(const std::string& path);
// The same into out, in place of what it held: memory it already has is
// reused, so a caller reading several files in turn touches fresh memory once.
void readFileInto(const std::string& path, std::string& out);
// The size of a regular file; 0 for anything else or when it cannot be asked.
std::uintmax_t fileSizeOrZero(const std::string& path);
// The size of a regular file; nothing for anything else or when it cannot be asked.
std::optional<std::uintmax_t> plainFileSize(const std::string& path);
// How long ago the file was last written; nothing when it cannot be asked.
std::optional<std::chrono::seconds> timeSinceWritten(const std::string& path);

// The bytes of a regular file of a fixed name (a budget, the settings), read
// whole. Whatever else stands at the name is refused without waiting on it or
// reading it: a pipe, a device, a folder, or a link to one of them (checked on
// the open file, so nothing put at the name meanwhile slips through). So is a
// file of more than maxBytes, and one that changes while it is read (a sync
// tool rewriting it): that read is tried once more, a moment later, and then
// refused, so nobody parses a file half old and half new. IoError naming the
// file, "cannot read PATH: reason", for each.
std::string readPlainFile(const std::string& path, std::size_t maxBytes);

// The same for a file read once from start to end, such as a large budget,
// into pages of its own (a file mapped instead could be cut short under the
// reader by another program): the pages of the text already read are handed
// back (dropBefore) as what is made of it grows.
class ReadOnceFile {
 public:
  ReadOnceFile(const std::string& path, std::size_t maxBytes);
  ~ReadOnceFile();
  ReadOnceFile(const ReadOnceFile&) = delete;
  ReadOnceFile& operator=(const ReadOnceFile&) = delete;

  std::string_view text() const { return {data_, size_}; }
  // The bytes before `offset` are read and are not looked at again: they
  // may read as zeros afterwards.
  void dropBefore(std::size_t offset);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t reserved_ = 0;  // the length of the private pages data_ lies in; 0: in copy_
  std::size_t dropped_ = 0;
  std::string copy_;
};

// A C stream on the file, opened with fopen's modes ("rb", "wb" ...); null
// when it cannot be opened. For writers that take the bytes piece by piece.
std::FILE* openFile(const std::string& path, const char* mode);
Bytes readFileBytes(const std::string& path);

// The file's bytes unless it holds more than maxBytes: the size is asked of
// the file opened and nothing is read when it is over; the read then stops
// after maxBytes + 1 bytes, so a file that grew meanwhile (or has no size,
// like a device) is still found over. Nothing when over; IoError naming the
// file when it cannot be read. Never waits on a pipe: one without a writer
// reads empty, one whose writer has nothing yet fails.
std::optional<std::string> readFileUpTo(const std::string& path, std::size_t maxBytes);

// Writes in place (truncating).
void writeFile(const std::string& path, std::string_view data);

// Writes the whole file with the given permission bits and waits until it is
// on the disk. Whatever stands at the name is removed first and the file is
// created anew, exclusively: a link there goes, and what it points at is
// never written (nor its bits changed); a folder there makes the write fail.
void writeFileSynced(const std::string& path, std::string_view data, unsigned mode = 0644);
// The same for a text made in pieces: `render` appends to the buffer it is
// handed and calls `spill` after each piece; the buffer goes to the file
// whenever it holds a megabyte, so a large file is never held whole in memory
// (nor grown, copied and paged in afresh). When `render` throws, the part
// already written stays at `path` for the caller to remove.
using TextSpill = std::function<void(std::string&)>;
void writeFileSyncedBy(const std::string& path, unsigned mode,
                       const std::function<void(std::string&, const TextSpill&)>& render);
// The same into a new file of folder whose name starts with stem, created
// exclusively; returns its path. On any failure the file is removed.
// IoError "cannot open: FOLDER/STEM" when the folder cannot take it.
std::string writeUniqueFileSyncedBy(const std::string& folder, const std::string& stem, unsigned mode,
                                    const std::function<void(std::string&, const TextSpill&)>& render);

// Makes the moves inside a folder durable. File systems that cannot flush a
// folder still keep the order of the moves, so a failure is ignored.
void syncFolder(const std::string& folder);

// The mode for a file of the program's own (a budget, the settings, the
// session): owner-only, as a budget is personal financial data. The file's
// present mode without its group and other bits when it exists, so a user's
// tighter choice (read-only, say) is kept.
inline constexpr unsigned kKeepOrPrivate = 01000000;
unsigned modeForSave(const std::string& path, unsigned mode);

// Writes data to path + ".tmp" (as writeFileSynced: created anew, flushed,
// with the given permission bits from its creation), then moves it over path
// and flushes the folder, so a crash never leaves a half-written file under
// the real name. kKeepOrPrivate: see modeForSave.
void writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = kKeepOrPrivate);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);

// Creates the folder and its missing parents, each new one owner-only
// (folders that exist keep their mode).
void makeDirs(const std::string& path);

// Moves from onto to, replacing to.
void moveFile(const std::string& from, const std::string& to);
// Moves from to a name in the same folder only while no entry has that name:
// false (from untouched) when one has; IoError when the move fails otherwise.
bool moveFileWithoutReplacing(const std::string& from, const std::string& to);

// Removes a file; false when it was not there or could not be removed.
bool removeFile(const std::string& path);

// Removes a folder with everything in it (or a single file). A path that is
// already gone counts as removed; IoError naming the path when something stays.
void removeTree(const std::string& path);

// Names (not paths) of the entries of a folder, sorted; empty when unreadable.
std::vector<std::string> listDirectory(const std::string& path);

// One entry of a folder listing. The kind is the entry's own: a link is a link,
// whatever it points at; targetKind says what a link leads to (none when it
// leads nowhere). Size is a plain file's length, else 0, and 0 when it cannot be
// read.
enum class EntryKind { none, folder, file, link, other };
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::none;
  EntryKind targetKind = EntryKind::none;
  std::uint64_t size = 0;
};

// The entries of a folder sorted by name. Never throws: an unreadable folder
// gives an empty list, and a walk that fails part-way keeps what it gathered.
std::vector<FolderEntry> listFolder(const std::string& path);
// The same entries in the order the folder gives them, with sizes read only
// for the plain files whose names wantSize accepts (0 for the others; all when
// it is empty): a caller that sorts and filters on its own pays for no more.
std::vector<FolderEntry> listFolderUnsorted(const std::string& path,
                                            const std::function<bool(std::string_view)>& wantSize = {});

// Saves a file at a path the user chose. The bytes go to a fresh file beside it
// (created exclusively, so no file of the user's is ever taken for the
// temporary), which is flushed, closed with its result checked and moved over
// the target; the folder is flushed last. On any failure the temporary goes and
// the old file stays as it was. A new file gets mode 0666 less the umask; an
// existing one keeps its mode. IoError "cannot open: PATH" when the folder
// cannot take the file, else "cannot write PATH: reason".
void saveFileReplacing(const std::string& path, std::string_view data);

// A stream handed from the thread that made its file to the one that writes
// it: whoever takes it closes it; one never taken is closed with the last
// holder.
class HeldStream {
 public:
  explicit HeldStream(std::FILE* stream) : stream_(stream) {}
  ~HeldStream() {
    if (std::FILE* s = take()) std::fclose(s);
  }
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;
  std::FILE* take() { return stream_.exchange(nullptr); }

 private:
  std::atomic<std::FILE*> stream_;
};

// Creates a new empty file in folder whose name starts with stem, exclusively
// (never an existing file), with the given mode less the umask; returns its path.
// IoError "cannot open: FOLDER/STEM" when the folder cannot take it.
std::string createUniqueFile(const std::string& folder, const std::string& stem, unsigned mode = 0666);
// The same kept open: a stream for writing on the new file, its path in
// `path`; null when it cannot be made. Writing through the one stream keeps
// anything put at the name meanwhile from being written instead.
std::FILE* createUniqueStream(const std::string& folder, const std::string& stem, unsigned mode, std::string& path);
// A stream for writing on a new file at path, created exclusively (never a
// file or link already there), with the given mode less the umask; null with
// errno set when it cannot be made.
std::FILE* createFileStream(const std::string& path, unsigned mode = 0666);

// Test seam: makes the next saveFileReplacing fail at one step as a full disk
// or a failing device would.
enum class SaveFault { none, shortWrite, flush, close };
void failNextSaveForTesting(SaveFault fault);
// Test seams: the next removeTree fails with nothing removed, as a file held
// open elsewhere would make it; writeFileSynced fails for every path that
// starts with the given prefix until it is set back to "" (a full disk).
void failNextRemoveTreeForTesting();
void failSyncedWritesUnderForTesting(const std::string& prefix);
// Test seam: readPlainFile and ReadOnceFile call `hook` with the path once
// they have the file open and know its length, before they read it, so a test
// can change the file at that moment as another program might; an empty
// function clears it.
void whileReadingForTesting(std::function<void(const std::string& path)> hook);

std::string joinPath(const std::string& a, const std::string& b);
// The folder part of a path, split at its last separator ("/", and on Windows
// "\\" too); empty when it has none. The root stays itself ("/", "C:\\").
std::string folderOfPath(const std::string& path);

}  // namespace qm::base
