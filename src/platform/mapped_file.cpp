/*
 * Maps a whole file read-only into memory, with one version of mapFileForReading for Windows and
 * one for POSIX systems. Each opens the file, asks its size, maps it and closes the file again, so
 * the returned MappedFile holds the view and, on Windows, the mapping handle. A failed system call
 * closes what was already open and throws IoError. The destructor and the move assignment both
 * release through unmap, where a null data pointer means there is nothing to release.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/errors.h"
#include "base/utf8.h"

namespace qm::platform {

namespace {

void unmap(MappedFile& f) {
  if (!f.data) return;
#ifdef _WIN32
  ::UnmapViewOfFile(f.data);
  ::CloseHandle(static_cast<HANDLE>(f.mapping));
#else
  ::munmap(const_cast<std::uint8_t*>(f.data), f.size);
#endif
  // Cleared only after the release, which needs the old values; a second call then returns at
  // once.
  f.data = nullptr;
  f.size = 0;
  f.mapping = nullptr;
}

}  // namespace

// The source is left with null data, so its destructor does not unmap the view that now belongs
// here.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      mapping(std::exchange(other.mapping, nullptr)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap the view and keep nothing.
  if (this != &other) {
    unmap(*this);
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    mapping = std::exchange(other.mapping, nullptr);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(*this); }

#ifdef _WIN32

namespace {

std::string lastErrorText() { return std::system_category().message(int(::GetLastError())); }

}  // namespace

MappedFile mapFileForReading(const std::string& path) {
  const std::u16string wide = base::utf8ToUtf16(path);
  // With no write sharing, the open fails while another program has the file open for writing.
  HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw base::IoError("cannot read " + path + ": " + lastErrorText());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    // Read before CloseHandle, which may replace the last error.
    const std::string why = lastErrorText();
    ::CloseHandle(file);
    throw base::IoError("cannot read " + path + ": " + why);
  }
  MappedFile f;
  // Windows refuses to map an empty file.
  if (size.QuadPart == 0) {
    ::CloseHandle(file);
    return f;
  }
  // Matters where size_t has 32 bits: a file of 4294967296 bytes would become size 0 in the
  // conversion below.
  if (std::uint64_t(size.QuadPart) > std::uint64_t(SIZE_MAX)) {
    ::CloseHandle(file);
    throw base::IoError("cannot read " + path + ": the file is too large");
  }
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // The mapping keeps the file open.
  ::CloseHandle(file);
  if (!mapping) throw base::IoError("cannot read " + path + ": " + lastErrorText());
  // Offset 0 and length 0 ask for the whole mapping.
  const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!view) {
    const std::string why = lastErrorText();
    ::CloseHandle(mapping);
    throw base::IoError("cannot read " + path + ": " + why);
  }
  f.data = static_cast<const std::uint8_t*>(view);
  f.size = std::size_t(size.QuadPart);
  f.mapping = mapping;
  return f;
}

#else

MappedFile mapFileForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw base::IoError("cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved because close may change errno.
    const int e = errno;
    ::close(fd);
    throw base::IoError("cannot read " + path + ": " + std::strerror(e));
  }
  // A directory can be opened for reading too, so it is refused here.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw base::IoError("cannot read " + path + ": not a regular file");
  }
  MappedFile f;
  // mmap fails for a length of 0.
  if (st.st_size == 0) {
    ::close(fd);
    return f;
  }
  // The pages the cache holds are mapped in one go rather than faulted in a
  // few at a time as the reader reaches them.
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, flags, fd, 0);
  const int e = errno;
  // The mapping keeps the file's pages.
  ::close(fd);
  // MAP_FAILED is not null, so a null test would miss the failure.
  if (p == MAP_FAILED) throw base::IoError("cannot read " + path + ": " + std::strerror(e));
  ::madvise(p, std::size_t(st.st_size), MADV_SEQUENTIAL);
  f.data = static_cast<const std::uint8_t*>(p);
  f.size = std::size_t(st.st_size);
  return f;
}

#endif

}  // namespace qm::platform
