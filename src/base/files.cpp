#include "base/files.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdio.h>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "base/errors.h"
#include "base/utf8.h"

namespace qm::base {
namespace fs = std::filesystem;

namespace {
std::string reason() { return std::strerror(errno); }
fs::path toPath(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string fromPath(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// ---- the system's file calls ------------------------------------------------------
// Paths are UTF-8 text. Windows takes them as UTF-16 (its narrow calls would
// read them in the ANSI code page); its file modes do not exist, and a file's
// flush is FlushFileBuffers, which also covers the folder's entry.

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
constexpr char kSeparator = '\\';

std::wstring wide(const std::string& path) {
  const std::u16string u = utf8ToUtf16(path);
  return std::wstring(u.begin(), u.end());
}

std::string lastErrorText() { return std::system_category().message(int(::GetLastError())); }

std::FILE* openStream(const std::string& path, const char* mode) {
  return ::_wfopen(wide(path).c_str(), wide(mode).c_str());
}

int openDescriptor(const std::string& path, int flags, unsigned mode) {
  return ::_wopen(wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// An exclusive create is CREATE_NEW, which fails on any name already there,
// a link or other reparse point included, so nothing is followed.
constexpr int kNoFollow = 0;

std::FILE* streamOnDescriptor(int fd) { return ::_fdopen(fd, "wb"); }

bool setMode(int, unsigned) { return true; }

bool flushDescriptor(int fd) {
  if (::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))) return true;
  errno = EIO;
  return false;
}

long long writeDescriptor(int fd, const char* data, std::size_t size) {
  // The C runtime's write takes an unsigned int count.
  return ::_write(fd, data, unsigned(std::min<std::size_t>(size, 1u << 30)));
}

int closeDescriptor(int fd) { return ::_close(fd); }
bool removePath(const std::string& path) { return ::_wremove(wide(path).c_str()) == 0; }
bool makeFolder(const std::string& path) { return ::_wmkdir(wide(path).c_str()) == 0; }

// Replaces the target: std::rename fails on Windows when it exists.
bool movePath(const std::string& from, const std::string& to, std::string& why) {
  if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  why = lastErrorText();
  return false;
}

// The present mode bits of a plain file; nothing when it is not one.
std::optional<unsigned> plainFileMode(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(toPath(path), ec)) return std::nullopt;
  return 0600u;
}
#else
constexpr const char* kSeparators = "/";
constexpr char kSeparator = '/';

std::FILE* openStream(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int openDescriptor(const std::string& path, int flags, unsigned mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

constexpr int kNoFollow = O_NOFOLLOW;

std::FILE* streamOnDescriptor(int fd) { return ::fdopen(fd, "wb"); }

bool setMode(int fd, unsigned mode) { return ::fchmod(fd, mode) == 0; }
bool flushDescriptor(int fd) { return ::fsync(fd) == 0; }
long long writeDescriptor(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int closeDescriptor(int fd) { return ::close(fd); }
bool removePath(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

bool movePath(const std::string& from, const std::string& to, std::string& why) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  why = reason();
  return false;
}

std::optional<unsigned> plainFileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return unsigned(st.st_mode & 07777);
  return std::nullopt;
}
#endif

// Writes all of data; false with errno set when a write fails or takes nothing.
// halving: each write offers half of what is left, as a filling disk would take.
bool writeAll(int fd, std::string_view data, bool halving = false) {
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t want = halving ? (data.size() - done) / 2 : data.size() - done;
    const long long n = want == 0 ? 0 : writeDescriptor(fd, data.data() + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A file made for this write alone: created exclusively, so neither a file
// nor a link already at the name (planted on a shared or synced folder, say)
// is ever written through.
int createNew(const std::string& path, unsigned mode) {
  return openDescriptor(path, O_WRONLY | O_CREAT | O_EXCL | kNoFollow, mode);
}

// createNew at a fixed name, after removing what stands there: a file a run
// left behind is replaced, and a link goes without its target being touched.
// A folder stays, and the create then fails.
int replaceWithNew(const std::string& path, unsigned mode) {
  removePath(path);
  return createNew(path, mode);
}

}  // namespace

std::uintmax_t fileSizeOrZero(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::is_regular_file(toPath(path), ec) ? fs::file_size(toPath(path), ec) : 0;
  return ec ? 0 : size;
}

std::optional<std::uintmax_t> plainFileSize(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(toPath(path), ec)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(toPath(path), ec);
  if (ec) return std::nullopt;
  return size;
}

std::optional<std::chrono::seconds> timeSinceWritten(const std::string& path) {
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(toPath(path), ec);
  if (ec) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - written);
}

std::FILE* openFile(const std::string& path, const char* mode) { return openStream(path, mode); }

void readFileInto(const std::string& path, std::string& out) {
  std::FILE* f = openStream(path, "rb");
  if (!f) throw IoError("cannot read " + path + ": " + reason());
  out.clear();
  // Sized once: growing a large file's text step by step copies it again and
  // again into fresh memory. The size is a hint; the loop reads to the end.
  const std::uintmax_t size = fileSizeOrZero(path);
  if (size > 0 && size < (std::uintmax_t(1) << 40)) out.reserve(static_cast<std::size_t>(size));
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) throw IoError("cannot read " + path);
}

std::string readFile(const std::string& path) {
  std::string out;
  readFileInto(path, out);
  return out;
}

Bytes readFileBytes(const std::string& path) { return toBytes(readFile(path)); }

void writeFile(const std::string& path, std::string_view data) {
  std::FILE* f = openStream(path, "wb");
  if (!f) throw IoError("cannot write " + path + ": " + reason());
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) throw IoError("cannot write " + path);
}

namespace {
bool failRemoveTree = false;
std::string failWritesPrefix;

// The error of a synced write the tests made fail as a full disk would.
std::optional<IoError> failureForTesting(const std::string& path) {
  if (failWritesPrefix.empty() || !path.starts_with(failWritesPrefix)) return std::nullopt;
  return IoError("cannot write " + path + ": No space left on device");
}
}  // namespace

void failNextRemoveTreeForTesting() { failRemoveTree = true; }
void failSyncedWritesUnderForTesting(const std::string& prefix) { failWritesPrefix = prefix; }

void writeFileSynced(const std::string& path, std::string_view data, unsigned mode) {
  if (auto failure = failureForTesting(path)) throw *failure;
  const int fd = replaceWithNew(path, mode);
  if (fd < 0) throw IoError("cannot write " + path + ": " + reason());
  // The exact bits, whatever the umask took away.
  bool ok = setMode(fd, mode);
  if (ok) ok = writeAll(fd, data);
  if (ok) ok = flushDescriptor(fd);
  const std::string why = ok ? std::string() : reason();
  const bool closed = closeDescriptor(fd) == 0;
  if (!ok) throw IoError("cannot write " + path + ": " + why);
  if (!closed) throw IoError("cannot write " + path + ": " + reason());
}

namespace {

// Writes what render makes to fd, open on a new file at path, flushes it to
// the disk and closes it; the descriptor is closed whatever happens.
void writeRenderedTo(int fd, const std::string& path, unsigned mode,
                     const std::function<void(std::string&, const TextSpill&)>& render) {
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) closeDescriptor(fd);
    }
  } file{fd};
  const auto fail = [&] { throw IoError("cannot write " + path + ": " + reason()); };
  if (file.fd < 0) fail();
  // The exact bits, whatever the umask took away.
  if (!setMode(file.fd, mode)) fail();
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string buffer;
  // Room for a piece and the record that takes it past the mark.
  buffer.reserve(kPiece + kPiece / 4);
  const TextSpill spill = [&](std::string& b) {
    if (b.size() < kPiece) return;
    if (!writeAll(file.fd, b)) fail();
    b.clear();
  };
  render(buffer, spill);
  if (!writeAll(file.fd, buffer) || !flushDescriptor(file.fd)) fail();
  if (closeDescriptor(std::exchange(file.fd, -1)) != 0) fail();
}

}  // namespace

void writeFileSyncedBy(const std::string& path, unsigned mode,
                       const std::function<void(std::string&, const TextSpill&)>& render) {
  if (auto failure = failureForTesting(path)) throw *failure;
  writeRenderedTo(replaceWithNew(path, mode), path, mode, render);
}

void syncFolder(const std::string& folder) {
#ifdef _WIN32
  // The flush of each file already made its entry durable.
  (void)folder;
#else
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#endif
}

unsigned modeForSave(const std::string& path, unsigned mode) {
  if (mode != kKeepOrPrivate) return mode;
  // Budgets written by earlier builds were readable by everyone.
  return plainFileMode(path).value_or(0600u) & ~077u;
}

void writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  const std::string tmp = path + ".tmp";
  mode = modeForSave(path, mode);
  try {
    writeFileSynced(tmp, data, mode);
    moveFile(tmp, path);
  } catch (const IoError&) {
    removePath(tmp);
    throw;
  }
  syncFolder(fromPath(toPath(path).parent_path()));
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(toPath(path), ec);
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(toPath(path), ec);
}

void makeDirs(const std::string& path) {
  if (path.empty() || isDirectory(path)) return;
  const std::size_t slash = path.find_last_of(kSeparators);
  if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
  if (!makeFolder(path) && !isDirectory(path))
    throw IoError("cannot create folder " + path + ": " + reason());
}

void moveFile(const std::string& from, const std::string& to) {
  std::string why;
  if (!movePath(from, to, why)) throw IoError("cannot move " + from + " to " + to + ": " + why);
}

bool moveFileWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  throw IoError("cannot move " + from + " to " + to + ": " + std::system_category().message(int(error)));
#else
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) throw IoError("cannot move " + from + " to " + to + ": " + reason());
  // A file system without the flag: a second link fails just as atomically
  // when the name is taken.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  throw IoError("cannot move " + from + " to " + to + ": " + reason());
#endif
}

bool removeFile(const std::string& path) {
  std::error_code ec;
  return fs::remove(toPath(path), ec);
}

void removeTree(const std::string& path) {
  if (std::exchange(failRemoveTree, false)) throw IoError("cannot remove " + path + ": Device or resource busy");
  std::error_code ec;
  fs::remove_all(toPath(path), ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw IoError("cannot remove " + path + ": " + ec.message());
  // remove_all reports some failures only by leaving entries behind.
  if (fs::symlink_status(toPath(path), ec).type() != fs::file_type::not_found && !ec)
    throw IoError("cannot remove " + path + ": it is still there");
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(toPath(path), ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    names.push_back(fromPath(it->path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32

namespace {

EntryKind kindOf(const fs::file_status& st) {
  switch (st.type()) {
    case fs::file_type::directory: return EntryKind::folder;
    case fs::file_type::regular: return EntryKind::file;
    case fs::file_type::symlink: return EntryKind::link;
    case fs::file_type::not_found:
    case fs::file_type::none: return EntryKind::none;
    default: return EntryKind::other;
  }
}

}  // namespace

std::vector<FolderEntry> listFolderUnsorted(const std::string& path, const std::function<bool(std::string_view)>& wantSize) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  for (auto it = fs::directory_iterator(toPath(path), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    FolderEntry e;
    e.name = fromPath(it->path().filename());
    // The entry's type as the folder read gave it, where the file system gives
    // one: asking the file system again for every entry doubled a listing's cost.
    std::error_code kec;
    if (it->is_symlink(kec)) e.kind = EntryKind::link;
    else if (!kec && it->is_directory(kec)) e.kind = EntryKind::folder;
    else if (!kec && it->is_regular_file(kec)) e.kind = EntryKind::file;
    else e.kind = kec ? EntryKind::none : EntryKind::other;
    if (e.kind == EntryKind::link) {
      std::error_code tec;
      e.targetKind = kindOf(it->status(tec));
    }
    if (e.kind == EntryKind::file && (!wantSize || wantSize(e.name))) {
      std::error_code sec;
      const std::uintmax_t n = it->file_size(sec);
      e.size = sec ? 0 : static_cast<std::uint64_t>(n);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

#else

namespace {

EntryKind kindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

}  // namespace

std::vector<FolderEntry> listFolderUnsorted(const std::string& path, const std::function<bool(std::string_view)>& wantSize) {
  std::vector<FolderEntry> entries;
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return entries;
  DIR* d = ::fdopendir(folder);
  if (!d) {
    ::close(folder);
    return entries;
  }
  // The entry's type as the folder read gives it, where the file system gives
  // one; the file system is asked only for the rest, for links' targets and for
  // the sizes wanted, each by its name in the open folder rather than by a
  // whole path walked again.
  while (const dirent* de = ::readdir(d)) {
    const char* name = de->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    FolderEntry& e = entries.emplace_back();
    e.name = name;
    struct stat st {};
    switch (de->d_type) {
      case DT_DIR: e.kind = EntryKind::folder; break;
      case DT_REG: e.kind = EntryKind::file; break;
      case DT_LNK: e.kind = EntryKind::link; break;
      case DT_UNKNOWN:
        e.kind = ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode) : EntryKind::none;
        break;
      default: e.kind = EntryKind::other; break;
    }
    if (e.kind == EntryKind::link) {
      e.targetKind = ::fstatat(folder, name, &st, 0) == 0 ? kindOfMode(st.st_mode) : EntryKind::none;
    } else if (e.kind == EntryKind::file && (!wantSize || wantSize(e.name))) {
      const bool plain = ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
      e.size = plain ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
  }
  ::closedir(d);
  return entries;
}

#endif

std::vector<FolderEntry> listFolder(const std::string& path) {
  std::vector<FolderEntry> entries = listFolderUnsorted(path);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

namespace {

SaveFault nextSaveFault = SaveFault::none;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An open descriptor of a file made for us alone, and its path.
struct UniqueFile {
  int fd = -1;
  std::string path;
};

UniqueFile openUniqueFile(const std::string& folder, const std::string& stem, unsigned mode) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = stem + ".";
    for (int i = 0; i < 8; ++i) name += digits[random() % 36];
    const std::string p = joinPath(folder, name);
    const int fd = createNew(p, mode);
    if (fd >= 0) return UniqueFile{fd, p};
    if (errno != EEXIST) break;
  }
  return UniqueFile{};
}

}  // namespace

std::string createUniqueFile(const std::string& folder, const std::string& stem, unsigned mode) {
  UniqueFile f = openUniqueFile(folder, stem, mode);
  if (f.fd < 0) throw IoError("cannot open: " + joinPath(folder, stem));
  closeDescriptor(f.fd);
  return f.path;
}

namespace {

// A stream on fd, the new file at path; without one the file goes again.
std::FILE* streamOnNewFile(int fd, const std::string& path) {
  if (fd < 0) return nullptr;
  std::FILE* stream = streamOnDescriptor(fd);
  if (!stream) {
    closeDescriptor(fd);
    removePath(path);
  }
  return stream;
}

}  // namespace

std::FILE* createUniqueStream(const std::string& folder, const std::string& stem, unsigned mode, std::string& path) {
  UniqueFile f = openUniqueFile(folder, stem, mode);
  std::FILE* stream = streamOnNewFile(f.fd, f.path);
  if (stream) path = std::move(f.path);
  return stream;
}

std::FILE* createFileStream(const std::string& path, unsigned mode) { return streamOnNewFile(createNew(path, mode), path); }

std::string writeUniqueFileSyncedBy(const std::string& folder, const std::string& stem, unsigned mode,
                                    const std::function<void(std::string&, const TextSpill&)>& render) {
  UniqueFile f = openUniqueFile(folder, stem, mode);
  if (f.fd < 0) throw IoError("cannot open: " + joinPath(folder, stem));
  try {
    if (auto failure = failureForTesting(f.path)) {
      closeDescriptor(std::exchange(f.fd, -1));
      throw *failure;
    }
    writeRenderedTo(f.fd, f.path, mode, render);
  } catch (...) {
    removePath(f.path);
    throw;
  }
  return f.path;
}

void failNextSaveForTesting(SaveFault fault) { nextSaveFault = fault; }

void saveFileReplacing(const std::string& path, std::string_view data) {
  const SaveFault fault = std::exchange(nextSaveFault, SaveFault::none);
  const std::string folder = folderOf(path);
  // Hidden beside the target, so a partial file never shows under a name the
  // user would open.
  UniqueFile tmp = openUniqueFile(folder, "." + baseNameOf(path), 0666);
  if (tmp.fd < 0) throw IoError("cannot open: " + path);
  std::string why;
  bool ok = true;
  if (const auto oldMode = plainFileMode(path)) ok = setMode(tmp.fd, *oldMode);
  if (ok) ok = writeAll(tmp.fd, data, fault == SaveFault::shortWrite);
  if (ok) {
    if (fault == SaveFault::flush) {
      errno = EIO;
      ok = false;
    } else {
      ok = flushDescriptor(tmp.fd);
    }
  }
  if (!ok) why = reason();
  bool closed = closeDescriptor(tmp.fd) == 0;
  if (fault == SaveFault::close) {
    errno = EIO;
    closed = false;
  }
  if (ok && !closed) {
    why = reason();
    ok = false;
  }
  if (ok) ok = movePath(tmp.path, path, why);
  if (!ok) {
    removePath(tmp.path);
    throw IoError("cannot write " + path + ": " + why);
  }
  syncFolder(folder);
}

std::string folderOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return "";
  // A root keeps its separator: "/", "\\" or a drive's "C:\\".
  const bool driveRoot = kSeparator == '\\' && slash == 2 && path[1] == ':';
  if (slash == 0 || driveRoot) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (std::strchr(kSeparators, a.back())) return a + b;
  return a + kSeparator + b;
}

// ---- a file of a fixed name ---------------------------------------------------------

namespace {

// What tells one state of an open file from another: a writer that cut, grew
// or rewrote it changed its length or its time of writing.
struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t written = 0;
  bool operator==(const FileVersion&) const = default;
};

#ifdef _WIN32
int openForReading(const std::string& path) {
  return ::_wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// The state of a file on a disk; nothing for anything else (a pipe, a console).
std::optional<FileVersion> plainVersion(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return FileVersion{(std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     (std::int64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime};
}

long long readDescriptor(int fd, char* into, std::size_t size) {
  return ::_read(fd, into, unsigned(std::min<std::size_t>(size, 1u << 30)));
}
#else
int openForReading(const std::string& path) {
  // A pipe at the name would hold a blocking open until some writer came; a
  // terminal's device must not become the program's.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::optional<FileVersion> plainVersion(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileVersion{static_cast<std::uint64_t>(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

long long readDescriptor(int fd, char* into, std::size_t size) { return ::read(fd, into, size); }
#endif

// A descriptor closed with the scope that opened it, however the read ends.
struct OpenDescriptor {
  int fd;
  explicit OpenDescriptor(int opened) : fd(opened) {}
  OpenDescriptor(const OpenDescriptor&) = delete;
  OpenDescriptor& operator=(const OpenDescriptor&) = delete;
  ~OpenDescriptor() {
    if (fd >= 0) closeDescriptor(fd);
  }
};

long long readRetrying(int fd, char* into, std::size_t size) {
  long long n;
  do n = readDescriptor(fd, into, size);
  while (n < 0 && errno == EINTR);
  return n;
}

std::string sizeText(std::size_t bytes) {
  return bytes >= (std::size_t(1) << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

std::function<void(const std::string&)> whileReading;

// Reads the regular file at path whole into the memory `room` hands out for
// its length, as readPlainFile describes; returns the length.
std::size_t readPlainInto(const std::string& path, std::size_t maxBytes,
                          const std::function<char*(std::size_t)>& room) {
  const auto fail = [&](const std::string& why) { throw IoError("cannot read " + path + ": " + why); };
  for (int attempt = 0;; ++attempt) {
    // A writer at work mostly ends within a moment.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const OpenDescriptor file{openForReading(path)};
    if (file.fd < 0) fail(reason());
    const std::optional<FileVersion> before = plainVersion(file.fd);
    if (!before) fail("it is not a regular file");
    if (before->size > maxBytes) fail("it is larger than " + sizeText(maxBytes));
    const auto size = static_cast<std::size_t>(before->size);
    char* into = room(size);
    if (whileReading) whileReading(path);
    std::size_t done = 0;
    long long n = 1;
    while (done < size && (n = readRetrying(file.fd, into + done, size - done)) > 0) done += std::size_t(n);
    // One byte more tells a file that grew.
    char beyond;
    if (n > 0) n = readRetrying(file.fd, &beyond, 1);
    if (n < 0) fail(reason());
    if (done == size && n == 0 && plainVersion(file.fd) == before) return size;
    if (attempt > 0) fail("it changed while it was read");
  }
}

}  // namespace

void whileReadingForTesting(std::function<void(const std::string& path)> hook) { whileReading = std::move(hook); }

std::optional<std::string> readFileUpTo(const std::string& path, std::size_t maxBytes) {
  // Opened without waiting: a pipe picked or dropped by the user ends the
  // read at once (empty, or failing while its writer has nothing yet)
  // instead of holding the program until a writer comes.
  const OpenDescriptor file{openForReading(path)};
  if (file.fd < 0) throw IoError("cannot read " + path + ": " + reason());
  if (const std::optional<FileVersion> plain = plainVersion(file.fd); plain && plain->size > maxBytes)
    return std::nullopt;
  std::string out;
  const std::size_t limit = maxBytes + 1;
  char buf[65536];
  while (out.size() < limit) {
    const long long n = readRetrying(file.fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) throw IoError("cannot read " + path + ": " + reason());
    if (n == 0) break;
    out.append(buf, std::size_t(n));
  }
  if (out.size() > maxBytes) return std::nullopt;
  return out;
}

std::string readPlainFile(const std::string& path, std::size_t maxBytes) {
  std::string out;
  readPlainInto(path, maxBytes, [&](std::size_t size) {
    out.assign(size, '\0');
    return out.data();
  });
  return out;
}

#ifndef _WIN32
namespace {

// The text goes to pages of its own aligned to the large pages the system may
// back them with: filling tens of thousands of small pages costs several
// times more than reading the file itself.
constexpr std::size_t kLargePage = std::size_t(2) << 20;

// Private pages for at least size bytes, large-page aligned; their length
// in `length`. Null when the system has none.
char* largePages(std::size_t size, std::size_t& length) {
  length = 0;
  const std::size_t whole = (size + kLargePage - 1) / kLargePage * kLargePage;
  void* raw = ::mmap(nullptr, whole + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (at + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > at) ::munmap(raw, aligned - at);
  ::munmap(reinterpret_cast<char*>(aligned) + whole, at + kLargePage - aligned);
  ::madvise(reinterpret_cast<char*>(aligned), whole, MADV_HUGEPAGE);
  length = whole;
  return reinterpret_cast<char*>(aligned);
}

}  // namespace
#endif

ReadOnceFile::ReadOnceFile(const std::string& path, std::size_t maxBytes) {
  // A large text goes to pages of its own rather than mapped from the file:
  // a file cut short by another program while mapped would fault the reader.
  // Its pages are handed back as the reading passes them; a small one is read
  // whole into memory the allocator may have at hand.
  const auto release = [&] {
#ifndef _WIN32
    if (reserved_ > 0) ::munmap(data_, reserved_);
#endif
    data_ = nullptr;
    reserved_ = 0;
  };
  try {
    size_ = readPlainInto(path, maxBytes, [&](std::size_t size) -> char* {
      release();
#ifndef _WIN32
      if (size >= kLargePage) {
        data_ = largePages(size, reserved_);
        if (!data_) throw IoError("cannot read " + path + ": " + reason());
        return data_;
      }
#endif
      copy_.assign(size, '\0');
      return data_ = copy_.data();
    });
  } catch (...) {
    release();
    throw;
  }
}

ReadOnceFile::~ReadOnceFile() {
#ifndef _WIN32
  if (reserved_ > 0) ::munmap(data_, reserved_);
#endif
}

void ReadOnceFile::dropBefore(std::size_t offset) {
#ifndef _WIN32
  // Every few megabytes: each drop is a system call.
  constexpr std::size_t kStep = std::size_t(8) << 20;
  if (reserved_ == 0 || offset > size_ || offset < dropped_ + kStep) return;
  // Whole large pages: part of one would be split into small ones.
  const std::size_t to = offset / kLargePage * kLargePage;
  if (to <= dropped_) return;
  ::madvise(data_ + dropped_, to - dropped_, MADV_DONTNEED);
  dropped_ = to;
#else
  (void)offset;
#endif
}

}  // namespace qm::base
