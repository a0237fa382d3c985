// Opening a budget folder. The input holds the folder's three files, split at
// lines of "--8<--": data.json, journal.json and data.json.tmp (a part left
// out is a file that does not exist). Each input gets the same scratch folder,
// emptied first.
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.h"
#include "budget/store.h"
#include "fuzz_input.h"
#include "scratch_folder.h"

namespace {

const std::string& scratchFolder() {
  static const qm::fuzz::ScratchFolder folder("qm-fuzz-store-XXXXXX");
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = scratchFolder();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
  static constexpr const char* kNames[] = {"data.json", "journal.json", "data.json.tmp"};
  constexpr std::string_view kCut = "\n--8<--\n";
  std::string_view rest = qm::fuzz::textOf(data, size);
  for (const char* name : kNames) {
    const std::size_t cut = rest.find(kCut);
    const std::string_view part = rest.substr(0, cut);
    if (!part.empty()) qm::base::writeFile(folder + "/" + name, std::string(part));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + kCut.size());
  }
  qm::fuzz::expectOnlyOwnErrors([&] { qm::budget::openStore(folder); });
  qm::fuzz::expectOnlyOwnErrors([&] { qm::budget::inspectBudgetFolder(folder); });
  return 0;
}
