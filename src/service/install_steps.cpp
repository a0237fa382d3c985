/*
 * Supports updating a Windows copy of the program. Path tests tell an installed copy from a loose
 * one, a loose program file is replaced by two renames, and an installed copy gets an msiexec
 * command line. Nothing is kept between calls, and no process is started here.
 */
#include "service/install_steps.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/errors.h"
#include "base/files.h"
#ifdef _WIN32
#include "base/utf8.h"
#endif

namespace qm::service {

namespace {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

bool isPerUserProgram(std::string_view program, std::string_view localAppData) {
  if (localAppData.empty()) return false;
  return lowerAscii(program) == lowerAscii(std::string(localAppData) + "\\Programs\\Quillmere\\qmere.exe");
}

bool isInstalledCopy(std::string_view program, const std::vector<std::string>& programFolders,
                     std::string_view localAppData) {
  const std::string lower = lowerAscii(program);
  // The added backslash makes the match end at a folder boundary: "C:\Program Files" must not
  // match a program below "C:\Program Files (x86)".
  for (const std::string& folder : programFolders)
    if (!folder.empty() && lower.starts_with(lowerAscii(folder) + "\\")) return true;
  return isPerUserProgram(program, localAppData);
}

void swapProgramFile(const std::string& program, const std::string& downloaded) {
  const std::string old = program + ".old";
  if (base::fileExists(old)) base::removeFile(old);
  // Windows lets a running program's file be renamed but not overwritten, hence the detour through
  // ".old". This move stands outside the try: if it fails, nothing has moved yet and there is
  // nothing to put back.
  base::moveFile(program, old);
  try {
    base::moveFile(downloaded, program);
  } catch (...) {
    base::moveFile(old, program);
    throw;
  }
}

std::vector<std::string> msiexecArguments(const std::string& package, bool perUser) {
  std::vector<std::string> args = {"/i", package, "QMEREUPDATE=1"};
  if (perUser) {
    // With ALLUSERS=2, Windows Installer lets MSIINSTALLPERUSER=1 choose the per-user scope;
    // ALLUSERS=1 alone means per machine.
    args.insert(args.end(), {"QMERESCOPE=perUser", "ALLUSERS=2", "MSIINSTALLPERUSER=1"});
  } else {
    args.insert(args.end(), {"QMERESCOPE=perMachine", "ALLUSERS=1"});
  }
  return args;
}

#ifdef _WIN32
std::string msiexecPath() {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  // Zero means the call failed. A value of MAX_PATH or more is the size needed, not a length, and
  // the buffer then holds no usable path.
  if (n == 0 || n >= MAX_PATH) throw base::IoError("the system folder is not known");
  return base::joinPath(base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(folder), n)),
                        "msiexec.exe");
}

std::vector<std::string> msiexecCommand(const std::string& package, bool perUser) {
  std::vector<std::string> command = {msiexecPath()};
  for (std::string& a : msiexecArguments(package, perUser)) command.push_back(std::move(a));
  return command;
}
#endif

}  // namespace qm::service
