#pragma once
// What the program asks of the desktop besides its window: opening web and
// e-mail addresses, the user's home folder, the theme preference, starting
// other programs, and where the running program lives.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// Opens an http, https or mailto address with the desktop's handler
// (xdg-open started without a shell; ShellExecuteW on Windows). Any other address raises
// base::ValueError without starting anything; a handler that cannot be
// started raises OsError. Links come from documents a user may have written, so
// nothing else is handed to the desktop.
void openUrl(std::string_view address);
bool isOpenableUrl(std::string_view address);

// The user's home folder with a final separator: $HOME when it is an absolute
// path, else the home of the password database. On Windows: USERPROFILE when it
// is an absolute path (a drive's or a network share's), else the system's
// profile folder. Without either the program stops at start with a plain
// message, rather than treat the file system's root as home.
std::string homeDir();
// The same folder, or nothing where homeDir would stop the program.
std::optional<std::string> findHomeDir();
// The rule of homeDir on given values (null for missing ones): on Windows the
// second one is the system's profile folder.
std::optional<std::string> chooseHomeDir(const char* homeVariable, const char* passwordHome);

// An environment variable's value as UTF-8 text; nothing when it is not set.
std::optional<std::string> environmentVariable(const char* name);

// Starts a program with its arguments, without a shell, its output discarded,
// and does not wait for it; in workingFolder when one is given, else in the
// current folder. A name without "/" is looked up in PATH. Raises OsError when
// it cannot be started. On Windows each argument is quoted so that the child's
// C runtime reads it back whole.
void startDetached(const std::vector<std::string>& argv, const std::string& workingFolder = {});

// Runs a program (found as startDetached finds it) with no input and its
// output discarded, and waits at most timeoutMs for it: true only when it
// ended by itself with status 0.
bool runsSuccessfully(const std::vector<std::string>& argv, int timeoutMs);

// The running program's file with links resolved; empty when the system
// cannot tell.
std::string runningProgramPath();

// Whether this process may create and remove files in the folder.
bool canWriteInFolder(const std::string& folder);

// The Windows command line that hands each argument whole to a program whose
// C runtime splits it the usual way (quotes, and backslashes before quotes).
std::string windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace qm::platform
