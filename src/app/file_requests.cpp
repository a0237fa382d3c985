/*
 * Asks the user for a file by one of three routes and delivers the answer through the context's
 * fileRequest. chooseFile writes the request first, then starts the asynchronous picker, takes a
 * path from the native dialog, or opens the program's own chooser window. It returns no path on
 * any route: drawFileChooser picks the answer up in the frame loop and empties the slot. The
 * filter, title and extension helpers turn the request into what the native dialog expects. The
 * folder of a native answer is remembered as the start of the next request.
 */
#include "app/file_requests.h"

#include <utility>

#include "app/file_chooser.h"
#include "app/operations.h"
#include "app/resources.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/desktop.h"

namespace qm::app {

// Relies on the order of the FilePurpose values: the saving ones must stay together between these
// two ends.
bool isSaveDialog(FilePurpose purpose) { return purpose >= fpExportOfx && purpose <= fpReportXlsx; }

std::string defaultFileDialogTitle(FilePurpose purpose) {
  switch (purpose) {
    case fpImportStatement: return "Import an OFX / QFX file";
    case fpExportOfx: return "Save the OFX export";
    case fpExportCalendar: return "Save the calendar file";
    case fpReportPdf: return "Save the report as a PDF";
    case fpReportXlsx: return "Save the report as a spreadsheet";
    case fpProfilePhoto: return "Choose a profile photo";
    default: return "Choose a file";
  }
}

std::string fileDialogTitle(const AppContext& c) {
  return c.fileRequest.title.empty() ? defaultFileDialogTitle(c.fileRequest.purpose) : c.fileRequest.title;
}

// Only outer dots go, so ".tar.gz" becomes "TAR.GZ".
std::string fileFilterLabel(const std::vector<std::string>& extensions) {
  std::string out;
  for (const std::string& e : extensions) {
    std::size_t from = 0, to = e.size();
    while (from < to && e[from] == '.') ++from;
    while (to > from && e[to - 1] == '.') --to;
    if (!out.empty()) out += ", ";
    for (std::size_t i = from; i < to; ++i) {
      const char ch = e[i];
      out += (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    }
  }
  return out;
}

std::vector<platform::FileFilter> fileDialogFilters(const std::vector<std::string>& extensions) {
  std::vector<platform::FileFilter> filters;
  if (!extensions.empty()) {
    std::string patterns;
    for (const std::string& e : extensions) {
      if (!patterns.empty()) patterns += ";";
      // Each extension brings its own dot: ".ofx" and ".qfx" give "*.ofx;*.qfx".
      patterns += "*" + e;
    }
    filters.push_back({fileFilterLabel(extensions), patterns});
  }
  filters.push_back({"All files", "*.*"});
  return filters;
}

std::string defaultExtension(const std::vector<std::string>& extensions) {
  // substr(1) throws on an empty string, hence the second test.
  if (extensions.empty() || extensions.front().empty()) return "";
  return extensions.front().substr(1);
}

std::string startingFolder(const std::string& folder, const std::string& lastDir, bool save) {
  if (!folder.empty() && base::isDirectory(folder)) return folder;
  if (!lastDir.empty() && base::isDirectory(lastDir)) return lastDir;
  return save ? documentsDir() : platform::homeDir();
}

void rememberChosenFolder(AppContext& c, const std::string& folder) {
  // Kept for this run even when the name cannot go into the settings below.
  c.fileRequest.folder = folder;
  // The settings are JSON text: a name that is not UTF-8 would be stored
  // altered and name no folder next time.
  if (!base::isValidUtf8(folder)) return;
  c.settings.lastDir = folder;
  persistSettings(c);
}

void chooseFile(AppContext& c, FilePurpose purpose, const std::vector<std::string>& extensions,
                const std::string& defaultName, const std::string& title) {
  FileDialogRequest& q = c.fileRequest;
  const bool save = isSaveDialog(purpose);
  q.purpose = purpose;
  q.extensions = extensions;
  q.title = title;
  q.fileName = defaultName;
  q.replacePath.clear();
  // q.folder still holds the previous request's folder here, so it is the first candidate.
  q.folder = startingFolder(q.folder, c.settings.lastDir, save);

  platform::Window& w = *c.window;
  if (platform::usesAsyncFilePicker(w)) {
    q.waitingForPick = true;
    platform::startAsyncFilePicker(w, save, fileDialogTitle(c));
    return;
  }
  if (platform::hasNativeFileDialog(w)) {
    const std::string path = platform::showFileDialog(w, save, fileDialogTitle(c), fileDialogFilters(extensions),
                                                      defaultExtension(extensions), q.fileName, q.folder);
    // No path means no answer: chosenPath and the remembered folder stay untouched.
    if (path.empty()) return;
    q.chosenPath = path;
    rememberChosenFolder(c, base::folderOfPath(path));
    return;
  }
  q.listedFolder.clear();
  // The old rows were filtered by the previous request's extensions, so they cannot serve this one
  // even in the same folder.
  q.entries.clear();
  q.selectedRow = -1;
  c.fileChooserWindow->open = true;
  c.fileChooserWindow->placed = false;
  c.fileReplaceWindow->open = false;
}

std::string drawFileChooser(AppContext& c) {
  // A waiting path goes before the chooser, and the exchange empties the slot so that it is
  // delivered once.
  if (!c.fileRequest.chosenPath.empty()) return std::exchange(c.fileRequest.chosenPath, std::string());
  if (c.fileChooserWindow && c.fileChooserWindow->open) return drawChooserWindow(c);
  return "";
}

// Leaves chosenPath alone: a path already waiting there is still delivered.
void closeFileChooser(AppContext& c) {
  if (c.fileChooserWindow) c.fileChooserWindow->open = false;
  if (c.fileReplaceWindow) c.fileReplaceWindow->open = false;
  c.fileRequest.replacePath.clear();
}

}  // namespace qm::app
