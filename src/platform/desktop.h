#pragma once
// What the program asks of the desktop besides its window: opening web and
// e-mail addresses, the user's home folder, the theme preference.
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
// The rule of homeDir on given values (null for missing ones).
std::optional<std::string> chooseHomeDir(const char* homeVariable, const char* passwordHome);

// Starts a program with its arguments, without a shell, its output discarded,
// and does not wait for it. Raises OsError when it cannot be started.
void startDetached(const std::vector<std::string>& argv);

}  // namespace qm::platform
