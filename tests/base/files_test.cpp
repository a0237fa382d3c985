#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/errors.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  std::string path;
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "qm-files-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return joinPath(path, name); }
};

unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
  TempFolder dir;
  writeFileAtomic(dir.file("a.json"), "old");
  writeFileAtomic(dir.file("a.json"), "new");
  EXPECT_EQ(readFile(dir.file("a.json")), "new");
  EXPECT_FALSE(fileExists(dir.file("a.json.tmp")));
}

TEST(AtomicWrite, OwnerOnlyFromCreationEvenOverAStaleWorldReadableTemporaryFile) {
  TempFolder dir;
  const mode_t old = ::umask(0);
  writeFile(dir.file("s.json.tmp"), "stale");
  ::chmod(dir.file("s.json.tmp").c_str(), 0666);
  writeFileAtomic(dir.file("s.json"), "secret", 0600);
  ::umask(old);
  EXPECT_EQ(modeOf(dir.file("s.json")), 0600u);
  EXPECT_EQ(readFile(dir.file("s.json")), "secret");
}

TEST(AtomicWrite, AFailedMoveLeavesNoTemporaryFileAndTheTargetAlone) {
  TempFolder dir;
  fs::create_directory(dir.file("target"));
  writeFile(dir.file("target/keep"), "x");
  EXPECT_THROW(writeFileAtomic(dir.file("target"), "secret", 0600), IoError);
  EXPECT_FALSE(fileExists(dir.file("target.tmp")));
  EXPECT_EQ(readFile(dir.file("target/keep")), "x");
}

TEST(AtomicWrite, AnUnwritableFolderRaisesTheFileErrorNamingThePath) {
  try {
    writeFileAtomic("/nonexistent-folder-qm/x.json", "x");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-folder-qm/x.json.tmp"), std::string::npos);
  }
}

TEST(ReadFile, MissingFileRaisesTheFileErrorNamingIt) {
  try {
    readFile("/nonexistent-folder-qm/y");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-folder-qm/y"), std::string::npos);
  }
}

TEST(ListDirectory, SortedNamesAndEmptyForAMissingFolder) {
  TempFolder dir;
  writeFile(dir.file("b"), "");
  writeFile(dir.file("a"), "");
  EXPECT_EQ(listDirectory(dir.path), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(listDirectory(dir.file("none")).empty());
}

}  // namespace
}  // namespace qm::base
