#pragma once
// Asking the user for a file. A screen calls chooseFile with a purpose; the
// request waits in the context's fileRequest, the system's dialog or, where
// the platform has none, the program's own chooser (app/file_chooser.h) fills
// chosenPath, and the frame collects it through drawFileChooser and hands it
// to handleFileDialogResult (app/frame.h). Dropped statements arrive through
// the same slot.
//
// The pieces of the system dialog (filters, default extension, title) are
// plain functions so that every platform builds them the same way.
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "platform/window.h"

namespace qm::app {

// Purposes 2 to 5 save a file; every other one opens one.
bool isSaveDialog(FilePurpose purpose);
// The caller's title, else the purpose's own.
std::string defaultFileDialogTitle(FilePurpose purpose);
std::string fileDialogTitle(const AppContext& c);
// ".ofx", ".qfx" -> "OFX, QFX": each upper-cased (ASCII), dots stripped at both ends.
std::string fileFilterLabel(const std::vector<std::string>& extensions);
// The label with "*" + each extension joined by ";", then "All files" (*.*);
// only the latter without extensions.
std::vector<platform::FileFilter> fileDialogFilters(const std::vector<std::string>& extensions);
// The first extension without its dot; empty without extensions.
std::string defaultExtension(const std::vector<std::string>& extensions);

// Where a request starts: folder when it exists, else lastDir when it
// exists, else the home folder (open) or the documents folder (save).
std::string startingFolder(const std::string& folder, const std::string& lastDir, bool save);

// Records the request and asks for the file; the answer arrives in a later
// frame through drawFileChooser. title empty: the purpose's own.
void chooseFile(AppContext& c, FilePurpose purpose, const std::vector<std::string>& extensions,
                const std::string& defaultName, const std::string& title);

// Once per frame after the dialogs: a path waiting in chosenPath (taken and
// emptied), else what the open chooser delivers this frame, else "".
std::string drawFileChooser(AppContext& c);

// A path chosen for the request becomes the answer's folder memory: folder
// and the settings' lastDir (saved), unless its folder is not UTF-8, which the
// settings could not name.
void rememberChosenFolder(AppContext& c, const std::string& folder);

// Ends the request's chooser and any question it asks, without an answer
// (a dropped statement took its place).
void closeFileChooser(AppContext& c);

}  // namespace qm::app
