#pragma once
// One program per data folder: two copies saving the same budget would write
// over each other's changes.
#include <string>

namespace qm::platform {

enum class FolderLock {
  taken,         // this process holds the folder until it ends
  heldElsewhere, // another running program holds it
  unavailable,   // no lock file can be made there (the folder cannot be written either),
                 // or a link or other odd file stands at its name
};

// Takes an advisory lock on a file in the folder, kept until the process ends;
// the system lets go of it then, also after a crash. Creates the folder first.
FolderLock lockDataFolder(const std::string& folder);

}  // namespace qm::platform
