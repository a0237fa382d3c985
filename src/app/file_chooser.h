#pragma once
// The program's own file chooser, for platforms without a system file dialog:
// a modal window over the context's fileRequest that lists a folder (folders
// first, hidden entries left out, files filtered by the request's
// extensions), walks up and into folders, and takes a file by a click and the
// button, by Enter in the name field or by a double click. A save into an
// existing file asks first ("filereplace"), the path held in replacePath.
//
// The listing is made once per folder change; a frame draws only the rows
// that show, so a folder of a hundred thousand files costs what a small one
// does.
//
// Identities: the window "filedlg", the fields "filedir" and "filename", the
// buttons "file-up", "file-cancel" and "file-ok", the list "filelist" with
// rows "fe0", "fe1"..., the question "filereplace" with "filereplace-no" and
// "filereplace-yes".
#include <string>
#include <vector>

#include "app/context.h"

namespace qm::app {

// A folder before a file; then by name, ASCII letters without case, a name
// that begins another one first.
bool folderFirstOrder(const ChooserEntry& a, const ChooserEntry& b);

// The chooser's rows for a folder: no name beginning with "."; folders (and
// links to folders); files with one of the extensions (any case), or all
// without extensions; sorted stably by folderFirstOrder. What cannot be read
// is left out.
std::vector<ChooserEntry> chooserListing(const std::string& folder, const std::vector<std::string>& extensions);
// Rebuilds the request's entries for its folder.
void listChooserFolder(AppContext& c);
// Lists the folder when the entries describe another one.
void refreshChooserListing(AppContext& c);

// The folder above; "" at the top (or for a name without a folder).
std::string parentFolder(const std::string& folder);
// The path a name stands for in a folder: an absolute name stands for itself.
std::string pathInFolder(const std::string& folder, const std::string& name);
// The button's rule for a save: a name without an extension gets the first
// of the extensions.
std::string withDefaultExtension(const std::string& name, const std::vector<std::string>& extensions);

// Draws the chooser while its window is open, and the replace question over
// it; returns the path chosen in this frame, else "".
std::string drawChooserWindow(AppContext& c);

}  // namespace qm::app
