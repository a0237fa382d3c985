#pragma once
// A start the program refuses (a second copy on one data folder). The
// sentence goes to the error output, for a terminal or a script; a program
// started from the desktop's menu has no error output anyone reads, so it
// also shows in a small window of the program's own (on Windows the system's
// message box). Then the program ends with status 1.
#include <string>
#include <string_view>

namespace qm::app {

[[noreturn]] void refuseStart(const std::string& dataFolder, std::string_view sentence);

// The refusal window: the sentence beside a warning sign and an OK button,
// in the theme and scale of the folder's settings, until OK, Enter, Escape or
// the window's close box. With QMERE_SHOT set it saves a screenshot there
// after its first frames and closes. False when no window could be opened
// (no display).
bool showRefusalWindow(const std::string& dataFolder, std::string_view sentence);

}  // namespace qm::app
