#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/support/timed_child.h"

namespace qm::platform {
namespace {

std::string freshFolder(const char* name) {
  const std::string dir = ::testing::TempDir() + name + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  return dir;
}

// A second program on the same folder finds it held; the system lets go of the
// lock when the holder ends, however it ends.
TEST(FolderLock, OneProgramPerFolderUntilItEnds) {
  const std::string dir = freshFolder("qm-lock-");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    char c = lockDataFolder(dir) == FolderLock::taken ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the folder it made is private

  // Another process cannot take it...
  const pid_t second = ::fork();
  if (second == 0) ::_exit(lockDataFolder(dir) == FolderLock::heldElsewhere ? 0 : 1);
  int status = 0;
  ::waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // ...until the holder is gone, even killed.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, &status, 0);
  EXPECT_EQ(lockDataFolder(dir), FolderLock::taken);
  std::filesystem::remove_all(dir);
}

TEST(FolderLock, AFolderThatCannotBeMadeIsNoLock) {
  const std::string dir = freshFolder("qm-lock-file-");
  FILE* f = std::fopen(dir.c_str(), "w");  // a file where the folder should be
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(lockDataFolder(dir + "/data"), FolderLock::unavailable);
  std::filesystem::remove(dir);
}

// What stands at the lock file's name is taken as it is: a link is never
// followed (a dangling one would have the file made at its target, one to a
// file would lock the file), and a pipe never holds the open. Each leaves
// the lock unavailable, the other end untouched.
TEST(FolderLock, ALinkOrAPipeAtTheLocksNameIsNoLock) {
  const std::string dir = freshFolder("qm-lock-odd-");
  std::filesystem::create_directories(dir + "/data");
  const std::string lock = dir + "/data/instance.lock";
  const std::string target = dir + "/target";
  struct Case {
    const char* name;
    bool targetExists;
    bool pipe;
  };
  for (const Case& c : {Case{"a dangling link", false, false}, Case{"a link to a file", true, false},
                        Case{"a pipe", false, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(lock);
    std::filesystem::remove(target);
    if (c.targetExists) {
      FILE* f = std::fopen(target.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("the user's", f);
      std::fclose(f);
    }
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(target, lock);
    }
    const qm::testing::ChildEnd end =
        qm::testing::runInChild(20, [&] { return lockDataFolder(dir + "/data") == FolderLock::unavailable ? 0 : 1; });
    EXPECT_TRUE(end.exitedWith(0)) << end.text();
    EXPECT_EQ(std::filesystem::exists(target), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(std::filesystem::file_size(target), 10u);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm::platform
