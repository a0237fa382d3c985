#pragma once
// What a system file dialog is given, built the same way on every platform so
// that it is tested where it is written: the filter list as one text (each
// filter's label with its patterns in parentheses, a NUL, the patterns, a NUL;
// one more NUL after the last) and the dialog's behaviour bits. The system
// call itself is the platform layer's (showFileDialog, platform/window.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace qm::platform {

// The dialog's behaviour bits, as the system's open and save dialogs take them.
inline constexpr std::uint32_t kAskBeforeOverwrite = 0x2;
inline constexpr std::uint32_t kKeepCurrentFolder = 0x8;
inline constexpr std::uint32_t kPathMustExist = 0x800;
inline constexpr std::uint32_t kFileMustExist = 0x1000;
inline constexpr std::uint32_t kExplorerStyle = 0x80000;

// Saving asks before it replaces a file; opening needs the file to exist.
// Neither moves the process's current folder.
std::uint32_t fileDialogFlags(bool save);

// "OFX, QFX (*.ofx;*.qfx)\0*.ofx;*.qfx\0All files (*.*)\0*.*\0\0"
std::string fileDialogFilterText(const std::vector<FileFilter>& filters);

#ifdef _WIN32
// Test seam: the system's dialog waits for a person, so a test answers in its
// place; the call gets what the dialog would have been asked and returns the
// chosen path ("" for Cancel). Empty restores the system's dialog.
struct FileDialogAsk {
  bool save = false;
  std::string title;
  std::vector<FileFilter> filters;
  std::string defaultExtension, defaultName, startFolder;
};
using FileDialogCall = std::function<std::string(const FileDialogAsk&)>;
void setFileDialogForTesting(FileDialogCall call);
#endif

}  // namespace qm::platform
