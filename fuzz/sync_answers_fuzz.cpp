// Sync answers applied to a store with records and a pending journal (see
// sync_answers.h): a step after which the store breaks what it must keep
// stops the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "sync_answers.h"

namespace {

struct ScratchFolder {
  std::string path;
  ScratchFolder() : path((std::filesystem::temp_directory_path() / "qm-fuzz-sync-XXXXXX").string()) {
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder folder;
  const std::string failed = qm::fuzz::runSyncAnswers(data, size, folder.path);
  if (!failed.empty()) {
    std::fprintf(stderr, "sync answers: %s\n", failed.c_str());
    std::abort();
  }
  return 0;
}
