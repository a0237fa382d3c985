// The steps of a Windows update that need no updater state: where a copy
// lives, the Installer's arguments and the swap of a program file. On Windows
// (under wine) the swap moves a copy of this very test program, which then
// still runs.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/files.h"
#include "platform/desktop.h"
#include "service/install_steps.h"

namespace qm::service {
namespace {

namespace fs = std::filesystem;

TEST(InstallSteps, WhereACopyLives) {
  const std::vector<std::string> folders = {"C:\\Program Files", "C:\\Program Files (x86)", ""};
  const std::string local = "C:\\Users\\Ann\\AppData\\Local";
  struct Case {
    std::string program;
    bool installed;
    bool perUser;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Quillmere\\qmere.exe", true, false},
      // Letters in another case than the environment's still count.
      {"c:\\PROGRAM FILES (X86)\\Quillmere\\qmere.exe", true, false},
      // A folder whose name only begins like the program-files folder.
      {"C:\\Program Files Extra\\qmere.exe", false, false},
      {"C:\\Users\\Ann\\AppData\\Local\\Programs\\Quillmere\\qmere.exe", true, true},
      {"c:\\users\\ann\\appdata\\local\\programs\\quillmere\\QMERE.EXE", true, true},
      // Another file name in the per-user folder is a program file like any.
      {"C:\\Users\\Ann\\AppData\\Local\\Programs\\Quillmere\\qmere-beta.exe", false, false},
      {"C:\\Users\\Ann\\Downloads\\qmere.exe", false, false},
      {"D:\\Tools\\qmere.exe", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInstalledCopy(c.program, folders, local), c.installed) << c.program;
    EXPECT_EQ(isPerUserProgram(c.program, local), c.perUser) << c.program;
  }
  // An unset LOCALAPPDATA makes no per-user install, even of "\Programs\...".
  EXPECT_FALSE(isPerUserProgram("\\Programs\\Quillmere\\qmere.exe", ""));
  EXPECT_FALSE(isInstalledCopy("\\Programs\\Quillmere\\qmere.exe", {""}, ""));
}

TEST(InstallSteps, InstallerArgumentsForEachScope) {
  const std::string package = "C:\\Users\\Ann Lee\\AppData\\Local\\Temp\\Quillmere 1.2.0.msi";
  EXPECT_EQ(msiexecArguments(package, true),
            (std::vector<std::string>{"/i", package, "QMEREUPDATE=1", "QMERESCOPE=perUser", "ALLUSERS=2",
                                      "MSIINSTALLPERUSER=1"}));
  EXPECT_EQ(msiexecArguments(package, false),
            (std::vector<std::string>{"/i", package, "QMEREUPDATE=1", "QMERESCOPE=perMachine", "ALLUSERS=1"}));
}

struct SwapFolder {
  fs::path root;
  SwapFolder() {
    // Tests may run at once, each in a program of its own.
    root = fs::temp_directory_path() /
           ("qm-swap-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~SwapFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string path(const std::string& name) const { return (root / name).string(); }
};

// A program that runs: this test program itself, copied.
std::string copyOfThisProgram(const SwapFolder& f, const std::string& name) {
  const std::string target = f.path(name);
  fs::copy_file(platform::runningProgramPath(), target);
  return target;
}

bool runs(const std::string& program) {
  return platform::runsSuccessfully({program, "--gtest_filter=InstallSteps.NoSuchTest"}, 60'000);
}

TEST(InstallSteps, SwapKeepsTheOldProgramBesideTheNewOne) {
  SwapFolder f;
  const std::string program = copyOfThisProgram(f, "qmere.exe");
  const std::string download = copyOfThisProgram(f, ".qmere-update-qmere.exe");
  // The new program differs from the old by its last bytes.
  base::writeFileAtomic(download, base::readFile(download) + "new", 0755);
  // A ".old" left by an earlier update is replaced.
  base::writeFileAtomic(program + ".old", "older", 0644);
  const std::string before = base::readFile(program);

  swapProgramFile(program, download);
  EXPECT_EQ(base::readFile(program + ".old"), before);
  EXPECT_EQ(base::readFile(program), before + "new");
  EXPECT_FALSE(base::fileExists(download));
  EXPECT_TRUE(runs(program));
}

TEST(InstallSteps, FailedMoveGivesTheProgramItsNameBack) {
  SwapFolder f;
  const std::string program = copyOfThisProgram(f, "qmere.exe");
  const std::string before = base::readFile(program);
  EXPECT_THROW(swapProgramFile(program, f.path("missing-download.exe")), base::Error);
  EXPECT_EQ(base::readFile(program), before);
  EXPECT_FALSE(base::fileExists(program + ".old"));
  EXPECT_TRUE(runs(program));
}

}  // namespace
}  // namespace qm::service
