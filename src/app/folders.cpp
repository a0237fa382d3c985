// The data and documents folders: the desktop's conventions of each system.
#include <cstdlib>

#include "app/resources.h"
#include "base/errors.h"
#include "base/files.h"
#include "platform/desktop.h"

namespace qm::app {

namespace {

// Keeps the first character, so the root survives: "/home/a//" becomes "/home/a" and "///" becomes
// "/".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The '\r' is cut only at the end, where a file with CRLF line ends leaves it once the text is
// split at '\n'.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- folders --------------------------------------------------------------------

std::string chooseDataDir(const char* xdgDataHome, const std::string& home) {
  // A relative value is ignored, as the XDG base directory rules ask, and the default under home
  // is used.
  if (xdgDataHome && xdgDataHome[0] == '/')
    return base::joinPath(withoutTrailingSlash(xdgDataHome), std::string(kAppName));
  return base::joinPath(base::joinPath(home, ".local/share"), std::string(kAppName));
}

namespace {

// Joined with Windows' separator whatever system the rule is asked on.
std::string joinWindows(const std::string& folder, std::string_view name) {
  // An empty folder gives the bare name; a leading separator would turn it into a path from the
  // drive's root.
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + std::string(name);
  return folder + '\\' + std::string(name);
}

}  // namespace

// Without an APPDATA value the program's folder sits directly in the home folder.
std::string chooseWindowsDataDir(const std::string& appData, const std::string& home) {
  return joinWindows(appData.empty() ? home : appData, kAppName);
}

std::string chooseWindowsDocumentsDir(const std::string& home) {
  const std::string documents = joinWindows(home, "Documents");
  // The folder may be missing under this name, so home stands in for it.
  return base::isDirectory(documents) ? documents : home;
}

#ifdef _WIN32
std::string dataDir() {
  return chooseWindowsDataDir(platform::environmentVariable("APPDATA").value_or(""), platform::homeDir());
}
#else
std::string dataDir() { return chooseDataDir(std::getenv("XDG_DATA_HOME"), platform::homeDir()); }
#endif

// Reads the assignment line by line without running a shell. With home "/home/a", the value
// "$HOME/Docs/" gives "/home/a/Docs". Lines that do not fit are skipped and leave an earlier find
// in place; with no fitting line the result is empty.
std::optional<std::string> documentsEntry(std::string_view text, const std::string& home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimBlanks(text.substr(0, end));
    // The last line may lack its '\n'. npos + 1 wraps to 0, which would hand back the same text
    // and loop forever, so that case ends the text explicitly.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(key)) continue;
    std::string_view value = line.substr(key.size());
    // At least two characters, so that a single quote is not taken as both the opening and the
    // closing one, and size() - 2 below cannot wrap.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    if (value == "$HOME") {
      path = home;
    } else if (value.starts_with("$HOME/")) {
      // 6 is the length of "$HOME/". A longer variable name such as "$HOMEDIR" matches neither
      // test.
      path = base::joinPath(home, std::string(value.substr(6)));
    } else if (value.starts_with("/")) {
      path = std::string(value);
    } else {
      continue;
    }
    found = withoutTrailingSlash(path);  // the last line wins, as the shell reads it
  }
  return found;
}

#ifdef _WIN32
std::string documentsDir() { return chooseWindowsDocumentsDir(platform::homeDir()); }
#else
std::string documentsDir() {
  const std::string home = platform::homeDir();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string configDir = (config && config[0] == '/') ? std::string(config) : base::joinPath(home, ".config");
  try {
    // A few lines of folder names; a megabyte is room for any written by hand.
    const std::string text = base::readPlainFile(base::joinPath(configDir, "user-dirs.dirs"), std::size_t(1) << 20);
    // An entry naming a folder that does not exist falls through to home, just like a missing file
    // or a missing entry.
    if (auto dir = documentsEntry(text, home); dir && base::isDirectory(*dir)) return *dir;
  } catch (const base::Error&) {
    // No desktop folders configured: the home folder serves.
  }
  return home;
}
#endif

}  // namespace qm::app
