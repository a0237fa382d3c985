#pragma once
// The source tree the tests read their fixtures and the host's tools from
// (QM_SOURCE_DIR in the environment wins over the build's), and the host's
// shell that runs those tools.
#include <cstdlib>
#include <string>

namespace qm::testing {

inline std::string sourceDir() {
  if (const char* env = std::getenv("QM_SOURCE_DIR"); env && *env) return env;
  return QM_SOURCE_DIR;
}

// The command's exit status as std::system gives it.
inline int runShell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace qm::testing
