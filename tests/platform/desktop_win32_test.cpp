// The desktop calls in their Win32 forms, run under wine by the cross build.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf8.h"
#include "platform/desktop.h"
#include "platform/native_window.h"

namespace qm::platform {
namespace {

std::wstring wide(const std::string& s) {
  const std::u16string u = base::utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// Paths the build hands over are the host's; wine shows the host's root as Z:.
std::string windowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    static int count = 0;
    const auto base = std::filesystem::temp_directory_path() /
                      ("qm-desktop-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(base);
    const std::u8string u = base.u8string();
    path = std::string(u.begin(), u.end());
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
  }
};

// Sets (or with nullptr removes) a variable for this process and restores it.
struct ScopedVariable {
  std::wstring name;
  std::optional<std::string> saved;
  ScopedVariable(const char* n, const char* value) : name(wide(n)), saved(environmentVariable(n)) {
    set(value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~ScopedVariable() { set(saved); }
  void set(const std::optional<std::string>& value) {
    // Through the C runtime, which updates the process's block as well.
    _wputenv_s(name.c_str(), value ? wide(*value).c_str() : L"");
    if (!value) ::SetEnvironmentVariableW(name.c_str(), nullptr);
  }
};

TEST(HomeFolder, AbsoluteProfileElseTheSystemsFolder) {
  struct Case {
    const char* userProfile;
    const char* profileFolder;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"C:\\Users\\ann", "C:\\Users\\bob", "C:\\Users\\ann\\"},
      {"C:\\Users\\ann\\\\", nullptr, "C:\\Users\\ann\\"},
      {"d:/profiles/ann", nullptr, "d:/profiles/ann\\"},
      {"C:\\", nullptr, "C:\\"},
      {"\\\\server\\homes\\ann", nullptr, "\\\\server\\homes\\ann\\"},
      {"", "C:\\Users\\bob", "C:\\Users\\bob\\"},
      {nullptr, "C:\\Users\\bob", "C:\\Users\\bob\\"},
      {"Users\\ann", "C:\\Users\\bob", "C:\\Users\\bob\\"},  // relative
      {"C:Users\\ann", "C:\\Users\\bob", "C:\\Users\\bob\\"},  // relative to drive C's folder
      {"\\Users\\ann", "C:\\Users\\bob", "C:\\Users\\bob\\"},  // relative to the current drive
      {"/home/ann", "C:\\Users\\bob", "C:\\Users\\bob\\"},
      {"", nullptr, std::nullopt},
      {"relative", "also relative", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseHomeDir(c.userProfile, c.profileFolder), c.want)
        << (c.userProfile ? c.userProfile : "(none)") << " / " << (c.profileFolder ? c.profileFolder : "(none)");
  }
}

TEST(HomeFolder, FromTheEnvironmentInUtf8OrTheProfileFolder) {
  {
    ScopedVariable profile("USERPROFILE", "C:\\Users\\Zo\xC3\xAB \xE2\x82\xAC");
    EXPECT_EQ(homeDir(), "C:\\Users\\Zo\xC3\xAB \xE2\x82\xAC\\");
  }
  ScopedVariable profile("USERPROFILE", "");
  const std::string home = homeDir();
  ASSERT_GE(home.size(), 4u);
  EXPECT_EQ(home[1], ':');
  EXPECT_EQ(home.back(), '\\');
  EXPECT_TRUE(base::isDirectory(home)) << home;
}

TEST(Environment, VariablesCrossAsUtf8) {
  ScopedVariable v("QM_TEST_TEXT", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(environmentVariable("QM_TEST_TEXT"), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  v.set(std::nullopt);
  EXPECT_EQ(environmentVariable("QM_TEST_TEXT"), std::nullopt);
}

// Starts the child with the arguments and reads back what its C runtime saw.
std::vector<std::string> argumentsSeen(const std::vector<std::string>& args, const ScratchFolder& dir,
                                       const std::string& workingFolder = {}) {
  const std::string out = "args.txt";
  const std::string target = base::joinPath(dir.path, out);
  base::removeFile(target);
  std::vector<std::string> argv{windowsPath(QM_ARGS_CHILD), workingFolder.empty() ? target : out};
  argv.insert(argv.end(), args.begin(), args.end());
  startDetached(argv, workingFolder);
  // startDetached does not wait: the child renames its file into place when done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!base::fileExists(target) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> seen;
  const std::string text = base::readFile(target);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    seen.push_back(base::Json::parse(text.substr(start, end - start)).get<std::string>());
    start = end + 1;
  }
  return seen;
}

TEST(StartDetached, EachArgumentArrivesWhole) {
  ScratchFolder dir;
  const std::vector<std::string> args = {
      "plain",
      "two words",
      "",
      "say \"hi\"",
      "\"",
      "trailing\\",
      "space and trailing\\",
      "two trailing\\\\",
      "C:\\Program Files\\Quillmere\\",
      "\\\\server\\share\\",
      "back\\\"slash",
      "back\\\\\"slashes",
      "tab\there",
      "new\nline",
      "a\\b\\\\c",
      "/i",
      "QMERESCOPE=perUser",
      "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80",
  };
  EXPECT_EQ(argumentsSeen(args, dir), args);
}

TEST(StartDetached, RunsInTheWorkingFolderAndReportsAMissingProgram) {
  ScratchFolder dir;
  // The child writes to a relative name: it lands in the folder it was given.
  EXPECT_EQ(argumentsSeen({"x y"}, dir, dir.path), std::vector<std::string>{"x y"});
  EXPECT_THROW(startDetached({base::joinPath(dir.path, "no-such-program.exe")}), OsError);
  EXPECT_THROW(startDetached({}), OsError);
}

TEST(RunsSuccessfully, TheChildsExitStatus) {
  ScratchFolder dir;
  // Without a file to write the child ends with status 2.
  EXPECT_FALSE(runsSuccessfully({windowsPath(QM_ARGS_CHILD)}, 30000));
  EXPECT_TRUE(runsSuccessfully({windowsPath(QM_ARGS_CHILD), base::joinPath(dir.path, "out.txt")}, 30000));
  EXPECT_FALSE(runsSuccessfully({base::joinPath(dir.path, "missing.exe")}, 1000));
}

TEST(OpenUrl, OnlyWebAndMailAddressesReachTheShell) {
  // Each of these would start a program or open a file if handed on.
  for (const char* address : {"C:\\Windows\\notepad.exe", "file:///C:/Windows/notepad.exe", "notepad",
                              "javascript:alert(1)", "\\\\server\\share\\setup.exe", "", "https://"}) {
    EXPECT_THROW(openUrl(address), base::ValueError) << address;
  }
}

TEST(ProgramFile, PathAndWritableFolders) {
  const std::string self = runningProgramPath();
  EXPECT_TRUE(self.ends_with("qm_platform_tests.exe")) << self;
  EXPECT_TRUE(base::fileExists(self));
  ScratchFolder dir;
  EXPECT_TRUE(canWriteInFolder(dir.path));
  EXPECT_EQ(base::listDirectory(dir.path), std::vector<std::string>{});  // the probe is gone
  EXPECT_FALSE(canWriteInFolder(base::joinPath(dir.path, "missing")));
  EXPECT_FALSE(canWriteInFolder(""));
}

// The personalisation value, written for the test and put back after it.
struct ThemeValue {
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  std::optional<DWORD> saved;
  ThemeValue() {
    DWORD v = 0, size = sizeof v;
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &v, &size) ==
        ERROR_SUCCESS)
      saved = v;
  }
  ~ThemeValue() { saved ? setNumber(*saved) : remove(); }
  void setNumber(DWORD v) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &v, sizeof v),
              ERROR_SUCCESS);
  }
  void setText(const wchar_t* text) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_SZ, text,
                                DWORD((std::wcslen(text) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void remove() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme"); }
};

TEST(SystemTheme, DarkOnlyWhenAppsUseLightThemeIsZero) {
  ThemeValue value;
  value.setNumber(0);
  EXPECT_TRUE(systemUsesDarkMode());
  EXPECT_TRUE(lastSystemThemeAnswer());
  value.setNumber(1);
  EXPECT_FALSE(systemUsesDarkMode());
  value.setText(L"0");  // not a number: the value counts as missing
  EXPECT_FALSE(systemUsesDarkMode());
  value.remove();
  EXPECT_FALSE(systemUsesDarkMode());
}

}  // namespace
}  // namespace qm::platform
