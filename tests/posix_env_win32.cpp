// Linked into every test program of the Windows build. Each change reaches
// both the C runtime's copy of the environment (getenv, _wgetenv) and the
// system's (child processes), in UTF-16: the program reads its switches
// through UTF-16, and a path outside ASCII must arrive whole.
#include "posix_env_win32.h"

#include <windows.h>

#include <stdlib.h>

#include <string>

#include "base/utf8.h"

namespace {

std::wstring wide(const char* s) {
  const std::u16string u = qm::base::utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

int setenv(const char* name, const char* value, int overwrite) {
  const std::wstring n = wide(name);
  if (!overwrite && ::_wgetenv(n.c_str())) return 0;
  const std::wstring v = wide(value);
  // The C runtime drops a variable set to empty (getenv gives null there);
  // the system keeps it, empty.
  if (::_wputenv_s(n.c_str(), v.c_str()) != 0) return -1;
  return ::SetEnvironmentVariableW(n.c_str(), v.c_str()) ? 0 : -1;
}

int unsetenv(const char* name) {
  const std::wstring n = wide(name);
  if (::_wputenv_s(n.c_str(), L"") != 0) return -1;
  return ::SetEnvironmentVariableW(n.c_str(), nullptr) ? 0 : -1;
}
