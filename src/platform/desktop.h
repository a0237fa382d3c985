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
// (xdg-open, started without a shell). Any other address raises
// base::ValueError without starting anything; a handler that cannot be
// started raises OsError. Links come from documents a user may have written, so
// nothing else is handed to the desktop.
void openUrl(std::string_view address);
bool isOpenableUrl(std::string_view address);

// The user's home folder with a final slash: $HOME when it is an absolute path,
// else the home of the password database. Without either the program stops at
// start with a plain message, rather than treat the file system's root as home.
std::string homeDir();
// The same folder, or nothing where homeDir would stop the program.
std::optional<std::string> findHomeDir();
// The rule of homeDir on given values (null for missing ones).
std::optional<std::string> chooseHomeDir(const char* homeVariable, const char* passwordHome);

// Starts a program with its arguments, without a shell, its output discarded,
// and does not wait for it; in workingFolder when one is given, else in the
// current folder. A name without "/" is looked up in PATH. Raises OsError when
// it cannot be started.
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

}  // namespace qm::platform
