#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "base/files.h"

namespace qm::platform {

FolderLock lockDataFolder(const std::string& folder) {
  try {
    base::makeDirs(folder);
  } catch (const base::Error&) {
    return FolderLock::unavailable;
  }
  const std::string path = base::joinPath(folder, "instance.lock");
  // Opened as the program's other files of fixed names are read: a link
  // there is not followed (a dangling one would have the file made at its
  // target), a pipe does not hold the open, and only a plain file serves.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return FolderLock::unavailable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FolderLock::unavailable;
  }
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? FolderLock::heldElsewhere : FolderLock::unavailable;
  }
  // The descriptor stays open, and with it the lock, for the life of the process.
  return FolderLock::taken;
}

}  // namespace qm::platform
