#pragma once
// Small helpers of the Windows tests that pass text outside ASCII to the
// system and to child processes.
#include <windows.h>

#include <string>

#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"

namespace qm::wintest {

inline std::wstring wide(const std::string& s) {
  const std::u16string u = base::utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// Both the system's environment and the C runtime's copy, as a start would
// have them.
inline void setVariable(const std::string& name, const std::string& value) {
  ::_wputenv_s(wide(name).c_str(), wide(value).c_str());
  ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

// The file's bytes; empty when it cannot be read.
inline std::string readAllOrEmpty(const std::string& path) {
  try {
    return base::readFile(path);
  } catch (const base::Error&) {
    return {};
  }
}

}  // namespace qm::wintest
