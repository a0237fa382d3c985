/*
 * Builds two inputs for a file dialog: a set of behaviour bits, and filter text whose NULs are
 * part of the string.
 */
#include "platform/file_dialog.h"

namespace qm::platform {

std::uint32_t fileDialogFlags(bool save) {
  const std::uint32_t both = kExplorerStyle | kPathMustExist | kKeepCurrentFolder;
  return save ? both | kAskBeforeOverwrite : both | kFileMustExist;
}

std::string fileDialogFilterText(const std::vector<FileFilter>& filters) {
  std::string out;
  for (const FileFilter& f : filters) {
    out += f.label + " (" + f.patterns + ")";
    out += '\0';
    out += f.patterns;
    out += '\0';
  }
  // An empty list yields just this NUL.
  out += '\0';
  return out;
}

}  // namespace qm::platform
