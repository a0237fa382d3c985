#pragma once
// The steps of a Windows update, apart from the updater's state: where a copy
// lives, the swap of a program file run from an ordinary folder, and the
// Windows Installer's command for an installed copy.
#include <string>
#include <string_view>
#include <vector>

namespace qm::service {

// The per-user install's program: <LOCALAPPDATA>\Programs\Quillmere\qmere.exe,
// compared without ASCII case; never with LOCALAPPDATA empty.
bool isPerUserProgram(std::string_view program, std::string_view localAppData);
// An installed copy: below one of the program-files folders given (empty ones
// skipped), compared without ASCII case, or the per-user install's program.
bool isInstalledCopy(std::string_view program, const std::vector<std::string>& programFolders,
                     std::string_view localAppData);

// Puts the downloaded program in the place of the running one: any earlier
// "<program>.old" goes, the program becomes "<program>.old", the download
// takes its name. When that last move fails, the program gets its name back
// and the failure is raised.
void swapProgramFile(const std::string& program, const std::string& downloaded);

// The installer's arguments for a package, one each: the scope as the
// package's property and as the Installer's own.
std::vector<std::string> msiexecArguments(const std::string& package, bool perUser);

#ifdef _WIN32
// <system folder>\msiexec.exe: never looked up through the search path,
// which starts in this program's folder and the current one.
std::string msiexecPath();
// That program and the arguments for the package.
std::vector<std::string> msiexecCommand(const std::string& package, bool perUser);
#endif

}  // namespace qm::service
