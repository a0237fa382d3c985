// The desktop calls on Windows: processes through CreateProcessW, addresses
// through the shell, the profile folder and the theme from the registry. Text
// crosses into the system as UTF-16.
#include "platform/desktop.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/native_window.h"
#include "platform/window.h"

namespace qm::platform {

namespace {

std::wstring wide(std::string_view text) {
  const std::u16string u = base::utf8ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view text) {
  return base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string systemMessage(DWORD error) { return std::system_category().message(int(error)); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A drive's root and below ("C:\", "C:/x") or a network share ("\\server\share");
// "C:x" and "\x" hang on the current drive and folder, so they are not.
bool isAbsoluteWindowsPath(const char* path) {
  if (!path) return false;
  const std::string_view p(path);
  const bool driveLetter = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                           p[1] == ':' && isSeparator(p[2]);
  const bool share = p.size() >= 3 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2]);
  return driveLetter || share;
}

struct ProcessHandles {
  PROCESS_INFORMATION info{};
  ~ProcessHandles() {
    if (info.hThread) ::CloseHandle(info.hThread);
    if (info.hProcess) ::CloseHandle(info.hProcess);
  }
};

// Starts the program with no console and no inherited handles, so its output
// goes nowhere; the program's name is looked up as the system does (beside
// this program, the current and system folders, then PATH).
void startProcess(const std::vector<std::string>& args, const std::string& workingFolder, ProcessHandles& out) {
  if (args.empty()) throw OsError("could not start a program: none given");
  std::wstring line = wide(windowsCommandLine(args));
  const std::wstring folder = wide(workingFolder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        workingFolder.empty() ? nullptr : folder.c_str(), &startup, &out.info)) {
    throw OsError("could not start " + args[0] + ": " + systemMessage(::GetLastError()));
  }
}

}  // namespace

std::optional<std::string> environmentVariable(const char* name) {
  const std::wstring key = wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(key.c_str(), value.data(), DWORD(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);
  }
}

void startDetached(const std::vector<std::string>& args, const std::string& workingFolder) {
  ProcessHandles process;
  startProcess(args, workingFolder, process);
  // Nothing waits for it: the handles go at once and the child runs on.
}

bool runsSuccessfully(const std::vector<std::string>& argv, int timeoutMs) {
  ProcessHandles process;
  try {
    startProcess(argv, {}, process);
  } catch (const OsError&) {
    return false;
  }
  if (::WaitForSingleObject(process.info.hProcess, DWORD(std::max(timeoutMs, 0))) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.info.hProcess, 1);
    return false;
  }
  DWORD code = 1;
  return ::GetExitCodeProcess(process.info.hProcess, &code) && code == 0;
}

std::string runningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

bool canWriteInFolder(const std::string& folder) {
  // The read-only attribute says little about a folder here; trying does.
  if (folder.empty()) return false;
  try {
    const std::string probe = base::createUniqueFile(folder, ".qmere-write-test");
    base::removeFile(probe);
    return true;
  } catch (const base::Error&) {
    return false;
  }
}

void openUrl(std::string_view address) {
  if (!isOpenableUrl(address)) {
    throw base::ValueError("only web and e-mail addresses (http, https, mailto) can be opened");
  }
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values up to 32 are the shell's error codes.
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    throw OsError("could not open " + std::string(address) + ": no program to open it");
  }
}

std::optional<std::string> chooseHomeDir(const char* userProfile, const char* profileFolder) {
  std::string home;
  if (isAbsoluteWindowsPath(userProfile)) {
    home = userProfile;
  } else if (isAbsoluteWindowsPath(profileFolder)) {
    home = profileFolder;
  } else {
    return std::nullopt;
  }
  // A drive's root keeps its separator ("C:\"); a share keeps its name.
  while (home.size() > 3 && isSeparator(home.back())) home.pop_back();
  if (!isSeparator(home.back())) home += '\\';
  return home;
}

std::optional<std::string> findHomeDir() {
  std::string profile;
  PWSTR known = nullptr;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known)) && known) {
    profile = narrow(known);
  }
  ::CoTaskMemFree(known);
  const std::optional<std::string> variable = environmentVariable("USERPROFILE");
  return chooseHomeDir(variable ? variable->c_str() : nullptr, profile.empty() ? nullptr : profile.c_str());
}

std::string homeDir() {
  auto home = findHomeDir();
  if (!home) {
    failStart("no home folder: USERPROFILE is not an absolute path and the system names no profile folder");
  }
  return *home;
}

bool systemUsesDarkMode() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

void watchSystemTheme() {}

bool lastSystemThemeAnswer() {
  // A registry read takes microseconds: no thread of its own is needed here.
  return systemUsesDarkMode();
}

}  // namespace qm::platform
