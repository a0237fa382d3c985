#pragma once
// A scratch folder for the targets that need files: made once per program,
// removed when it ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qm::fuzz {

struct ScratchFolder {
  std::string path;
  explicit ScratchFolder(const char* pattern)
      : path((std::filesystem::temp_directory_path() / pattern).string()) {
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace qm::fuzz
