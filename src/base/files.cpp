#include "base/files.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdio.h>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/errors.h"

namespace qm::base {
namespace fs = std::filesystem;

namespace {
std::string reason() { return std::strerror(errno); }
fs::path toPath(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string fromPath(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
}  // namespace

std::string readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw IoError("cannot read " + path + ": " + reason());
  std::string out;
  // Sized once: growing a large file's text step by step copies it again and
  // again into fresh memory. The size is a hint; the loop reads to the end.
  struct stat st;
  if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) throw IoError("cannot read " + path);
  return out;
}

Bytes readFileBytes(const std::string& path) { return toBytes(readFile(path)); }

void writeFile(const std::string& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw IoError("cannot write " + path + ": " + reason());
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) throw IoError("cannot write " + path);
}

void writeFileSynced(const std::string& path, std::string_view data, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw IoError("cannot write " + path + ": " + reason());
  // O_CREAT leaves the bits of a file that already existed: set them.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (ok) ok = ::fsync(fd) == 0;
  const std::string why = ok ? std::string() : reason();
  const bool closed = ::close(fd) == 0;
  if (!ok) throw IoError("cannot write " + path + ": " + why);
  if (!closed) throw IoError("cannot write " + path + ": " + reason());
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

unsigned modeForSave(const std::string& path, unsigned mode) {
  if (mode != kKeepOrPrivate) return mode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0600;
}

void writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  const std::string tmp = path + ".tmp";
  mode = modeForSave(path, mode);
  try {
    writeFileSynced(tmp, data, mode);
    moveFile(tmp, path);
  } catch (const IoError&) {
    std::remove(tmp.c_str());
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
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
  if (::mkdir(path.c_str(), 0700) != 0 && !isDirectory(path))
    throw IoError("cannot create folder " + path + ": " + reason());
}

void moveFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw IoError("cannot move " + from + " to " + to + ": " + reason());
}

bool moveFileWithoutReplacing(const std::string& from, const std::string& to) {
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
}

bool removeFile(const std::string& path) {
  std::error_code ec;
  return fs::remove(toPath(path), ec);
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

std::vector<FolderEntry> listFolder(const std::string& path) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  for (auto it = fs::directory_iterator(toPath(path), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    FolderEntry e;
    e.name = fromPath(it->path().filename());
    std::error_code kec;
    e.kind = kindOf(it->symlink_status(kec));
    if (e.kind == EntryKind::link) {
      std::error_code tec;
      e.targetKind = kindOf(it->status(tec));
    }
    if (e.kind == EntryKind::file) {
      std::error_code sec;
      const std::uintmax_t n = it->file_size(sec);
      e.size = sec ? 0 : static_cast<std::uint64_t>(n);
    }
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

namespace {

SaveFault nextSaveFault = SaveFault::none;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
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
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFile{fd, p};
    if (errno != EEXIST) break;
  }
  return UniqueFile{};
}

}  // namespace

std::string createUniqueFile(const std::string& folder, const std::string& stem, unsigned mode) {
  UniqueFile f = openUniqueFile(folder, stem, mode);
  if (f.fd < 0) throw IoError("cannot open: " + joinPath(folder, stem));
  ::close(f.fd);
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
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(tmp.fd, old.st_mode & 07777) == 0;
  std::size_t done = 0;
  while (ok && done < data.size()) {
    const std::size_t want = fault == SaveFault::shortWrite ? (data.size() - done) / 2 : data.size() - done;
    const ssize_t n = want == 0 ? 0 : ::write(tmp.fd, data.data() + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (ok) {
    if (fault == SaveFault::flush) {
      errno = EIO;
      ok = false;
    } else {
      ok = ::fsync(tmp.fd) == 0;
    }
  }
  if (!ok) why = reason();
  bool closed = ::close(tmp.fd) == 0;
  if (fault == SaveFault::close) {
    errno = EIO;
    closed = false;
  }
  if (ok && !closed) {
    why = reason();
    ok = false;
  }
  if (ok && std::rename(tmp.path.c_str(), path.c_str()) != 0) {
    why = reason();
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.path.c_str());
    throw IoError("cannot write " + path + ": " + why);
  }
  syncFolder(folder);
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace qm::base
