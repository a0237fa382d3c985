// The Windows Installer's command, under wine: the program in the system
// folder whatever lies in this program's folder or the current one, and each
// argument arriving whole. A child that records its arguments
// (qm_args_child) stands in for the Installer.
//
// The exe update of a running program: a copy of this test program swaps its
// own file while it runs, and the next start of the new file removes the
// ".old" one, as the program's start-up does. And the whole of it from the
// stand-in service: the signed release index, the download over WinHTTP, its
// digest, the swap, and the restart at exit, whose new program removes the
// ".old" one.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf8.h"
#include "platform/desktop.h"
#include "platform/folder_lock.h"
#include "service/install_steps.h"
#include "service/support/standin.h"
#include "service/updater.h"

namespace qm::service {
namespace {

namespace fs = std::filesystem;

std::string narrow(std::wstring_view w) {
  return base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The build's paths are the host's; wine shows the host's root as Z:.
std::string windowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

struct Scratch {
  std::string path;
  Scratch() {
    const std::u8string temp = fs::temp_directory_path().u8string();
    path = base::joinPath(std::string(temp.begin(), temp.end()),
                          "qm-msi-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    base::makeDirs(path);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(fs::path(base::utf8ToUtf16(path)), ec);
  }
};

// Starts the command and returns the arguments the child wrote to `out`.
std::vector<std::string> argumentsSeen(std::vector<std::string> command, const std::string& out) {
  command.insert(command.begin() + 1, out);
  platform::startDetached(command);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!base::fileExists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::string> seen;
  if (!base::fileExists(out)) return seen;
  const std::string text = base::readFile(out);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    seen.push_back(base::Json::parse(text.substr(start, end - start)).get<std::string>());
    start = end + 1;
  }
  return seen;
}

TEST(MsiexecCommand, TheSystemFoldersInstallerEvenWithOnesPlantedOnTheSearchPath) {
  Scratch scratch;
  // Programs of that name where a search would look first: this program's
  // folder and the current one.
  const std::string programFolder = folderOf(platform::runningProgramPath());
  const std::string planted[] = {base::joinPath(programFolder, "msiexec.exe"),
                                 base::joinPath(scratch.path, "msiexec.exe")};
  for (const std::string& p : planted) fs::copy_file(windowsPath(QM_ARGS_CHILD), fs::path(base::utf8ToUtf16(p)));
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ::SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(base::utf8ToUtf16(scratch.path).c_str()));

  // The search would find a planted one.
  const std::string out = base::joinPath(scratch.path, "searched.txt");
  EXPECT_EQ(argumentsSeen({"msiexec.exe", "/i", "x.msi"}, out), (std::vector<std::string>{"/i", "x.msi"}));

  const std::vector<std::string> command = msiexecCommand("C:\\x.msi", true);
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(lower(command[0]), lower(narrow(std::wstring_view(system, n)) + "\\msiexec.exe"));
  EXPECT_TRUE(base::fileExists(command[0])) << command[0];
  for (const std::string& p : planted) EXPECT_NE(lower(command[0]), lower(p));

  ::SetCurrentDirectoryW(saved);
  for (const std::string& p : planted) fs::remove(fs::path(base::utf8ToUtf16(p)));
}

TEST(MsiexecCommand, EachArgumentArrivesWhole) {
  Scratch scratch;
  // A profile folder with a blank, a quote-free but awkward name, and letters
  // outside any code page.
  const std::string package = scratch.path + "\\Ann Lee \xC3\xA9\xE4\xB8\x80\\Quillmere 1.2.0 (x64).msi";
  for (bool perUser : {true, false}) {
    std::vector<std::string> command = msiexecCommand(package, perUser);
    const std::vector<std::string> expected(command.begin() + 1, command.end());
    command[0] = windowsPath(QM_ARGS_CHILD);
    const std::string out = base::joinPath(scratch.path, perUser ? "user.txt" : "machine.txt");
    EXPECT_EQ(argumentsSeen(command, out), expected) << perUser;
  }
}

// What the package below records of the properties it was given.
const wchar_t* kProbeKey = L"Software\\Quillmere tests\\Installer probe";

std::string probeSeen() {
  wchar_t value[512];
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, kProbeKey, L"seen", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return "<none>";
  return narrow(value);
}

// The real Installer, quiet, on a package that records the properties it
// was given (tests/service/data/installer_probe.wxs). wine's Installer lets
// an administrator's per-user request install for the machine (ALLUSERS 1);
// Windows makes it per-user (ALLUSERS empty).
TEST(MsiexecCommand, TheInstallerTakesEachScopesProperties) {
  if (std::string_view(QM_INSTALLER_PROBE).empty()) GTEST_SKIP() << "no wixl (Debian's wixl) to build the package";
  Scratch scratch;
  const std::string folder = scratch.path + "\\Ann Lee \xC3\xA9\xE4\xB8\x80";
  base::makeDirs(folder);
  const std::string package = folder + "\\Quillmere 1.2.0 (x64).msi";
  fs::copy_file(windowsPath(QM_INSTALLER_PROBE), fs::path(base::utf8ToUtf16(package)));
  struct Case {
    bool perUser;
    std::vector<std::string> allowed;
  } cases[] = {
      {true, {"1|perUser|1|", "1|perUser|1|1"}},
      {false, {"1|perMachine||1"}},
  };
  for (const Case& c : cases) {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kProbeKey, L"seen");
    ASSERT_EQ(probeSeen(), "<none>");
    std::vector<std::string> command = msiexecCommand(package, c.perUser);
    command.push_back("/qn");  // no window: nobody here to answer it
    EXPECT_TRUE(platform::runsSuccessfully(command, 120'000)) << c.perUser;
    EXPECT_THAT(c.allowed, ::testing::Contains(probeSeen())) << c.perUser;
    // Out of the prefix's list of installed products again (wine's removal
    // leaves the value in place).
    EXPECT_TRUE(platform::runsSuccessfully({msiexecPath(), "/x", package, "/qn"}, 120'000)) << c.perUser;
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quillmere tests");
}

// ---- the Installer started by the program, which holds its data folder -----------------------

// Run only in the copy the test below starts: a per-user copy of the program,
// which holds its data folder's lock for its whole life, puts a downloaded
// package in place as the updater does, and ends.
TEST(MsiUpdateChild, DISABLED_StartsTheInstallerHoldingTheLock) {
  const std::string folder = platform::environmentVariable("QM_LOCK_FOLDER").value_or("");
  const std::string package = platform::environmentVariable("QM_PACKAGE").value_or("");
  const std::string local = platform::environmentVariable("LOCALAPPDATA").value_or("");
  ASSERT_FALSE(folder.empty() || package.empty() || local.empty());
  ASSERT_EQ(platform::lockDataFolder(folder), platform::FolderLock::taken);
  setProgramPathForTesting(local + "\\Programs\\Quillmere\\qmere.exe");
  ASSERT_EQ(detectInstallKind(), installMsi);
  app::AppContext c;
  c.updater.index.version = "1.2.0";
  const InstallResult result = install(c, package);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(c.updater.quitRequested);
}

// wine once refused to start a program from a process that held a LockFileEx
// lock ("Too many open files"); the program holds one on its data folder
// while it starts the Installer, and then quits.
TEST(MsiUpdate, TheProgramHoldingItsDataFolderStartsTheInstaller) {
  if (std::string_view(QM_INSTALLER_PROBE).empty()) GTEST_SKIP() << "no wixl (Debian's wixl) to build the package";
  Scratch scratch;
  const std::string folder = base::joinPath(scratch.path, "data");
  const std::string package = base::joinPath(scratch.path, "Quillmere 1.2.0 (x64).msi");
  fs::copy_file(windowsPath(QM_INSTALLER_PROBE), fs::path(base::utf8ToUtf16(package)));
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kProbeKey, L"seen");
  ASSERT_EQ(probeSeen(), "<none>");

  ::SetEnvironmentVariableW(L"QM_LOCK_FOLDER", reinterpret_cast<const wchar_t*>(base::utf8ToUtf16(folder).c_str()));
  ::SetEnvironmentVariableW(L"QM_PACKAGE", reinterpret_cast<const wchar_t*>(base::utf8ToUtf16(package).c_str()));
  const bool childPassed = platform::runsSuccessfully(
      {platform::runningProgramPath(), "--gtest_filter=MsiUpdateChild.DISABLED_StartsTheInstallerHoldingTheLock",
       "--gtest_also_run_disabled_tests"},
      120'000);
  ::SetEnvironmentVariableW(L"QM_LOCK_FOLDER", nullptr);
  ::SetEnvironmentVariableW(L"QM_PACKAGE", nullptr);
  EXPECT_TRUE(childPassed);

  // The Installer goes on after the program has ended, and records what it was given.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (probeSeen() == "<none>" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_THAT(probeSeen(), ::testing::StartsWith("1|perUser|1|"));
  // Its own removal waits until the Installer that ran has ended.
  EXPECT_TRUE(platform::runsSuccessfully({msiexecPath(), "/x", package, "/qn"}, 120'000));
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quillmere tests");
}

// ---- the exe update of the running program ------------------------------------------------

// Run only in the copies the test below starts (--gtest_also_run_disabled_tests).
TEST(ExeUpdateChild, DISABLED_SwapsItsOwnFile) {
  char download[MAX_PATH] = {};
  ASSERT_GT(::GetEnvironmentVariableA("QM_SWAP_DOWNLOAD", download, MAX_PATH), 0u);
  swapProgramFile(platform::runningProgramPath(), download);
}

TEST(ExeUpdateChild, DISABLED_StartsAsTheProgramDoes) { removeOldExe(); }

TEST(ExeUpdate, TheRunningProgramSwapsItselfAndItsNextStartRemovesTheOld) {
  Scratch scratch;
  const std::string program = base::joinPath(scratch.path, "qmere.exe");
  const std::string download = base::joinPath(scratch.path, ".qmere-update-qmere.exe");
  const fs::path self(base::utf8ToUtf16(platform::runningProgramPath()));
  fs::copy_file(self, fs::path(base::utf8ToUtf16(program)));
  const std::string before = base::readFile(program);
  // The new program differs from the old by its last bytes and still runs.
  base::writeFile(download, before + "new");
  auto child = [&](const char* test) {
    return platform::runsSuccessfully({program, std::string("--gtest_filter=ExeUpdateChild.DISABLED_") + test,
                                       "--gtest_also_run_disabled_tests"},
                                      120'000);
  };

  ::SetEnvironmentVariableA("QM_SWAP_DOWNLOAD", download.c_str());
  EXPECT_TRUE(child("SwapsItsOwnFile"));
  ::SetEnvironmentVariableA("QM_SWAP_DOWNLOAD", nullptr);
  EXPECT_EQ(base::readFile(program), before + "new");
  EXPECT_EQ(base::readFile(program + ".old"), before);
  EXPECT_FALSE(base::fileExists(download));

  // The next start of the new program removes the old one.
  EXPECT_TRUE(child("StartsAsTheProgramDoes"));
  EXPECT_FALSE(base::fileExists(program + ".old"));
  EXPECT_EQ(base::readFile(program), before + "new");
}

TEST(ExeUpdate, FromTheServiceToTheRestartedProgram) {
  QM_NEED_STANDIN();
  Scratch scratch;
  const std::string program = base::joinPath(scratch.path, "qmere.exe");
  const fs::path self(base::utf8ToUtf16(platform::runningProgramPath()));
  fs::copy_file(self, fs::path(base::utf8ToUtf16(program)));
  const std::string before = base::readFile(program);
  const std::string after = before + "new";

  const std::string tenant = testing::newTenant();
  base::Json file = base::Json::object();
  file["file"] = "qmere-1.2.0.exe";
  file["kind"] = "exe";
  file["os"] = "windows";
  file["arch"] = "x64";
  file["data"] = base::encodeBase64(after);
  base::Json release = base::Json::object();
  release["version"] = "1.2.0";
  release["files"] = base::Json::array({file});
  testing::control(tenant, "release", release);

  setProgramPathForTesting(program);
  // The release is signed by the test key (tests/service/data/update_key.pub),
  // which no build of the program trusts by itself.
  setUpdateKeysForTesting(std::vector<base::Bytes>{
      base::toBytes(*base::decodeBase64("vCNMeQXS21WausDYqMZZh312V97iaczoUTVFaga362o="))});
  struct ForgetKey {
    ~ForgetKey() { setUpdateKeysForTesting(std::nullopt); }
  } forgetKey;
  app::AppContext c;
  c.dataFolder = base::joinPath(scratch.path, "data");
  base::makeDirs(c.dataFolder);
  c.settings.server = tenant;
  auto settle = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      updaterTick(c);
      if (c.updater.state != app::updateChecking && c.updater.state != app::updateDownloading) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the updater did not settle";
  };
  startUpdateCheck(c, false);
  settle();
  ASSERT_EQ(int(c.updater.state), int(app::updateAvailable)) << c.updater.message;
  ASSERT_TRUE(c.updater.found);
  startUpdateDownload(c);
  settle();
  ASSERT_EQ(int(c.updater.state), int(app::updateInstalled)) << c.updater.message;
  EXPECT_EQ(c.updater.message, "Quillmere 1.2.0 is installed. It starts when you restart the app.");
  EXPECT_TRUE(base::readFile(program) == after);
  EXPECT_TRUE(base::readFile(program + ".old") == before);
  EXPECT_EQ(c.updater.restartPath, program);

  // "Restart Now": at exit the new program starts, with no arguments; what
  // it runs comes from the environment it inherits.
  c.updater.restartRequested = true;
  ::SetEnvironmentVariableA("GTEST_FILTER", "ExeUpdateChild.DISABLED_StartsAsTheProgramDoes");
  ::SetEnvironmentVariableA("GTEST_ALSO_RUN_DISABLED_TESTS", "1");
  runPendingInstaller(c);
  ::SetEnvironmentVariableA("GTEST_FILTER", nullptr);
  ::SetEnvironmentVariableA("GTEST_ALSO_RUN_DISABLED_TESTS", nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (base::fileExists(program + ".old") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(base::fileExists(program + ".old"));
  EXPECT_TRUE(base::readFile(program) == after);
  setProgramPathForTesting({});
  // The restarted program may still be ending; the folder goes when it has.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace qm::service
