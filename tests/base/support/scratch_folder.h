#pragma once
// A fresh folder under the system's temporary folder, for tests on every
// system (mkdtemp is POSIX's alone). Paths are UTF-8.
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace qm::testing {

inline std::string makeScratchFolder(std::string_view stem) {
  static std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path p = temp / (std::string(stem) + "-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      const std::u8string u = p.u8string();
      return std::string(u.begin(), u.end());
    }
    if (ec) return {};
  }
}

inline void removeScratchFolder(const std::string& path) {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
}

}  // namespace qm::testing
