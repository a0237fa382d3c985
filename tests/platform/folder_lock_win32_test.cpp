// The one-program lock on Windows, as the Linux test has it: a second process
// on the same data folder finds it held, and the system lets go of the lock
// when the holder ends, even killed. The holder is a copy of this test
// program running the disabled case below; the folder's name lies outside
// any ANSI code page.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/desktop.h"
#include "platform/folder_lock.h"
#include "platform/process.h"
#include "win32_text.h"

namespace qm::platform {
namespace {

using qm::wintest::wide;


// Run by the test below in a process of its own: takes the folder named by
// QM_LOCK_FOLDER, says so in a file beside it, and waits to be killed.
TEST(FolderLockHolder, DISABLED_HoldsTheFolderUntilKilled) {
  const std::string folder = environmentVariable("QM_LOCK_FOLDER").value_or("");
  ASSERT_FALSE(folder.empty());
  const FolderLock lock = lockDataFolder(folder);
  base::writeFile(folder + ".answer", lock == FolderLock::taken ? "taken" : "not taken");
  ::Sleep(INFINITE);
}

struct Holder {
  PROCESS_INFORMATION info{};
  std::string answer;
  ~Holder() { kill(); }
  void kill() {
    if (!info.hProcess) return;
    ::TerminateProcess(info.hProcess, 9);
    ::WaitForSingleObject(info.hProcess, 60'000);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    info = {};
  }
};

// Starts a holder on the folder and waits for its answer.
void startHolder(Holder& h, const std::string& folder) {
  base::removeFile(folder + ".answer");
  ::SetEnvironmentVariableW(L"QM_LOCK_FOLDER", wide(folder).c_str());
  ::SetEnvironmentVariableW(L"GTEST_FILTER", L"FolderLockHolder.DISABLED_HoldsTheFolderUntilKilled");
  ::SetEnvironmentVariableW(L"GTEST_ALSO_RUN_DISABLED_TESTS", L"1");
  std::wstring line = L"\"" + wide(runningProgramPath()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                        nullptr, nullptr, &startup, &h.info);
  ::SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
  ::SetEnvironmentVariableW(L"GTEST_ALSO_RUN_DISABLED_TESTS", nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  for (int waited = 0; h.answer.empty() && waited < 60'000; waited += 20) {
    if (::WaitForSingleObject(h.info.hProcess, 20) == WAIT_OBJECT_0) break;
    try {
      h.answer = base::readFile(folder + ".answer");
    } catch (const base::Error&) {
    }
  }
}

// This process never takes the lock itself: a lock it kept would stay for
// the other tests of the program.
TEST(FolderLock, OneProgramPerFolderUntilItEnds) {
  const std::string root = base::joinPath(tempFolder(), "qm-lock-" + std::to_string(::GetCurrentProcessId()));
  const std::string folder = base::joinPath(root, "Zo\xC3\xAB \xE4\xB8\x80\\Quillmere");
  base::makeDirs(root);
  Holder first;
  startHolder(first, folder);
  EXPECT_EQ(first.answer, "taken");
  // Another process cannot take it...
  EXPECT_EQ(lockDataFolder(folder), FolderLock::heldElsewhere);
  // ...until the holder is gone, even killed.
  first.kill();
  Holder second;
  startHolder(second, folder);
  EXPECT_EQ(second.answer, "taken");
  second.kill();
  EXPECT_TRUE(base::fileExists(base::joinPath(folder, "instance.lock")));
  try {
    base::removeTree(root);
  } catch (const base::Error&) {
  }
}

TEST(FolderLock, AFolderThatCannotBeMadeIsNoLock) {
  const std::string root = base::joinPath(tempFolder(), "qm-lock-file-" + std::to_string(::GetCurrentProcessId()));
  base::writeFile(root, "a file where the folder should be");
  EXPECT_EQ(lockDataFolder(base::joinPath(root, "data")), FolderLock::unavailable);
  base::removeFile(root);
}

// A link at the lock file's name is not followed, as on Linux: a dangling
// one would have the file made at its target. The lock is then unavailable.
// Making a link needs a privilege a plain account may lack, and wine says it
// made one where it made nothing: then nothing is tested.
TEST(FolderLock, ALinkAtTheLocksNameIsNoLock) {
  const std::string root = base::joinPath(tempFolder(), "qm-lock-link-" + std::to_string(::GetCurrentProcessId()));
  const std::string folder = base::joinPath(root, "data");
  const std::string target = base::joinPath(root, "target");
  const std::wstring lock = wide(base::joinPath(folder, "instance.lock"));
  base::makeDirs(folder);
  const bool made =
      ::CreateSymbolicLinkW(lock.c_str(), wide(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD why = made ? 0 : ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(lock.c_str());
  const bool linked = made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (linked) {
    EXPECT_EQ(lockDataFolder(folder), FolderLock::unavailable);
    EXPECT_FALSE(base::fileExists(target));
  }
  try {
    base::removeTree(root);
  } catch (const base::Error&) {
  }
  if (!linked) GTEST_SKIP() << "no link can be made here: " << why;
}

}  // namespace
}  // namespace qm::platform
