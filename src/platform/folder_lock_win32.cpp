#include "platform/folder_lock.h"

#include <windows.h>

#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"

namespace qm::platform {

FolderLock lockDataFolder(const std::string& folder) {
  try {
    base::makeDirs(folder);
  } catch (const base::Error&) {
    return FolderLock::unavailable;
  }
  const std::u16string path = base::utf8ToUtf16(base::joinPath(folder, "instance.lock"));
  // A link or other reparse point there is opened itself, never followed (a
  // dangling one would have the file made at its target), and then refused:
  // only a plain file serves.
  HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FolderLock::unavailable;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    ::CloseHandle(h);
    return FolderLock::unavailable;
  }
  OVERLAPPED at{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? FolderLock::heldElsewhere
                                                                       : FolderLock::unavailable;
  }
  // The handle stays open, and with it the lock, for the life of the process;
  // the system lets go of it when the process ends, also after a crash.
  return FolderLock::taken;
}

}  // namespace qm::platform
