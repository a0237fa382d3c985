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

// Writes the whole file with the given permission bits (also when it already
// existed) and waits until it is on the disk.
void writeFileSynced(const std::string& path, std::string_view data, unsigned mode = 0644);

// Makes the moves inside a folder durable. File systems that cannot flush a
// folder still keep the order of the moves, so a failure is ignored.
void syncFolder(const std::string& folder);

// Writes data to path + ".tmp" (flushed, with the given permission bits from
// its creation), then moves it over path and flushes the folder, so a crash
// never leaves a half-written file under the real name.
void writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0644);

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
