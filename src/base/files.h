#pragma once
// Whole-file reads and writes. Paths are UTF-8 text.
#include <string>
#include <vector>

#include "base/bytes.h"

namespace qm::base {

// The file's bytes; IoError naming the file when it cannot be read.
std::string readFile(const std::string& path);
Bytes readFileBytes(const std::string& path);

// Writes in place (truncating).
void writeFile(const std::string& path, std::string_view data);

// Writes data to path + ".tmp", then moves it over path, so a crash never
// leaves a half-written file under the real name.
void writeFileAtomic(const std::string& path, std::string_view data);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);

// Creates the folder and its missing parents.
void makeDirs(const std::string& path);

// Moves from onto to, replacing to.
void moveFile(const std::string& from, const std::string& to);

// Removes a file; false when it was not there or could not be removed.
bool removeFile(const std::string& path);

// Names (not paths) of the entries of a folder, sorted; empty when unreadable.
std::vector<std::string> listDirectory(const std::string& path);

std::string joinPath(const std::string& a, const std::string& b);

}  // namespace qm::base
