// What the crash reporter asks of the system: process facts checked against
// uname, type names, the signal-safe file write, and stack traces read from
// the line tables (addr2line) or, without it, as module and offset.
#include "platform/process.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/errors.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets an environment variable for the life of the object.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    setenv(n, value, 1);
  }
  ~ScopedEnv() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST(ProcessFacts, TempFolderOsAndArchitecture) {
  EXPECT_EQ(chooseTempFolder("/var/tmp/x"), "/var/tmp/x");
  EXPECT_EQ(chooseTempFolder("relative/tmp"), "/tmp");
  EXPECT_EQ(chooseTempFolder(""), "/tmp");
  EXPECT_EQ(chooseTempFolder(nullptr), "/tmp");

  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(osVersionText(), std::string("Linux ") + u.release);
  EXPECT_EQ(osName(), "linux");
  EXPECT_EQ(processId(), std::int64_t(getpid()));
#if defined(__x86_64__)
  EXPECT_EQ(archName(), "amd64");
#endif
  EXPECT_GE(processorSeconds(), 0.0);
}

TEST(ProcessFacts, TypeNamesAreReadable) {
  EXPECT_EQ(typeName(typeid(base::IoError)), "qm::base::IoError");
  EXPECT_EQ(typeName(typeid(int)), "int");
  EXPECT_EQ(currentExceptionTypeName(), "");
  try {
    throw base::ValueError("x");
  } catch (...) {
    EXPECT_EQ(currentExceptionTypeName(), "qm::base::ValueError");
  }
}

TEST(SignalSafeWrite, CreatesOrEmptiesTheFileOwnerOnly) {
  const fs::path folder = fs::temp_directory_path() / ("qm-process-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "report.json").string();
  {
    std::ofstream old(path);
    old << std::string(1000, 'x');
  }
  fs::permissions(path, fs::perms(0644));
  const std::string_view pieces[] = {"{\"a\":", "1", "}\n"};
  EXPECT_TRUE(writeFileRaw(path.c_str(), pieces));
  EXPECT_EQ(slurp(path), "{\"a\":1}\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(writeFileRaw((folder / "missing" / "r.json").string().c_str(), pieces));
  fs::remove_all(folder);
}

__attribute__((noinline)) std::string traceFromHere() {
  std::string trace = stackTrace();
  asm volatile("" ::: "memory");  // not a tail call: this frame stays on the stack
  return trace;
}

__attribute__((noinline)) std::string traceFromThrow() {
  try {
    throw base::RangeError("x");
  } catch (...) {
    return stackTrace();
  }
}

TEST(StackTrace, FramesNameProcedureFileAndLine) {
  const std::string trace = traceFromHere();
  std::istringstream lines(trace);
  std::string first;
  std::getline(lines, first);
  // The first frame is the caller of stackTrace, with its source file (named
  // from the checkout's root, whichever folder that is) and line.
  const std::string file = "tests/platform/process_test.cpp:";
  const std::size_t at = first.find(" at " + file);
  const std::size_t place = first.find(file);
  EXPECT_EQ(first.rfind("qm::platform::(anonymous namespace)::traceFromHere", 0), 0u) << first;
  EXPECT_NE(at, std::string::npos) << first;
  EXPECT_NE(place, std::string::npos) << first;
  if (place != std::string::npos) {
    EXPECT_EQ(first.find_first_not_of("0123456789", place + file.size()), std::string::npos) << first;
  }
  EXPECT_NE(trace.find("FramesNameProcedureFileAndLine"), std::string::npos) << trace;
  EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 3) << trace;
  // Outside a throw nothing is left out but stackTrace itself.
  EXPECT_EQ(trace.find("stackTrace"), std::string::npos) << trace;
}

TEST(StackTrace, WithoutAddr2lineModuleAndOffset) {
  ScopedEnv path("PATH", "/nonexistent");
  const std::string trace = traceFromHere();
  std::istringstream lines(trace);
  std::string line;
  int ours = 0;
  while (std::getline(lines, line)) {
    // "procedure in module+0xoffset", the module without its folder.
    const std::size_t in = line.rfind(" in ");
    const std::size_t plus = line.rfind("+0x");
    ASSERT_TRUE(in != std::string::npos && in > 0 && plus != std::string::npos && plus > in + 4) << line;
    EXPECT_EQ(line.find_first_of("/ ", in + 4), std::string::npos) << line;
    EXPECT_EQ(line.find_first_not_of("0123456789abcdef", plus + 3), std::string::npos) << line;
    if (line.find("qm_platform_tests+0x") != std::string::npos) ++ours;
  }
  EXPECT_GE(ours, 2) << trace;
}

TEST(StackTrace, InsideAHandlerTheThrowIsNotAFrame) {
  // Caught here, the throw's frames are gone; nothing of the machinery may
  // be mistaken for the caller's frame.
  const std::string trace = traceFromThrow();
  EXPECT_EQ(trace.rfind("qm::platform::(anonymous namespace)::traceFromThrow", 0), 0u) << trace;
}

}  // namespace
}  // namespace qm::platform
