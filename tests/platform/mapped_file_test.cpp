#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/errors.h"
#include "base/files.h"
#include "base/support/scratch_folder.h"

namespace qm::platform {
namespace {

struct Scratch {
  std::string path = qm::testing::makeScratchFolder("qm-mapped");
  ~Scratch() { qm::testing::removeScratchFolder(path); }
};

// The mapping holds the file's bytes exactly, whatever its length against the
// system's page: none, less than one page, a page and a byte, and under a
// name outside ASCII (which Windows must be handed as UTF-16).
TEST(MappedFile, HoldsTheFilesBytesAtEveryLength) {
  const Scratch dir;
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {{"empty", 0}, {"one", 1}, {"short", 4095}, {"page and a byte", 4097},
                        {"Zo\xc3\xab \xe4\xb8\x80.tar.gz", 70000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) bytes[i] = char((i * 131 + i / 256) & 0xFF);
    const std::string path = base::joinPath(dir.path, c.name);
    base::writeFile(path, bytes);
    const MappedFile f = mapFileForReading(path);
    ASSERT_EQ(f.size, c.size);
    EXPECT_EQ(base::toString(f.bytes()), bytes);
  }
}

TEST(MappedFile, AMissingFileIsAnIoErrorNamingIt) {
  const Scratch dir;
  const std::string path = base::joinPath(dir.path, "gone.tar.gz");
  try {
    (void)mapFileForReading(path);
    FAIL() << "no error";
  } catch (const base::IoError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  // A folder is no file to map.
  EXPECT_THROW((void)mapFileForReading(dir.path), base::IoError);
}

// A moved mapping is the one let go: the moved-from one holds nothing, and
// the file can be removed once the mapping is gone (Windows refuses while it
// is mapped).
TEST(MappedFile, MovedMappingIsLetGoOnce) {
  const Scratch dir;
  const std::string path = base::joinPath(dir.path, "a.bin");
  base::writeFile(path, std::string(10000, 'q'));
  {
    MappedFile a = mapFileForReading(path);
    MappedFile b = std::move(a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    ASSERT_EQ(b.size, 10000u);
    EXPECT_EQ(b.data[9999], 'q');
    MappedFile c;
    c = std::move(b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(c.data[0], 'q');
  }
  EXPECT_TRUE(base::removeFile(path));
  EXPECT_FALSE(base::fileExists(path));
}

}  // namespace
}  // namespace qm::platform
