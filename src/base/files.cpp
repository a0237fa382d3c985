#include "base/files.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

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

void writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  const std::string tmp = path + ".tmp";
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
  std::error_code ec;
  fs::create_directories(toPath(path), ec);
  if (ec && !isDirectory(path)) throw IoError("cannot create folder " + path + ": " + ec.message());
}

void moveFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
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

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace qm::base
