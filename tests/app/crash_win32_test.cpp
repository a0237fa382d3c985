// Crash reports of real crashes on Windows, run under wine by the cross build:
// each case starts qm_crash_child in a profile folder of its own whose name
// holds letters outside any ANSI code page, with its own USERNAME and
// COMPUTERNAME, lets it end by a null write, abort() or an error nothing
// caught, and reads what it left.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf8.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "app/support/child_run_win32.h"
#include "win32_text.h"

namespace qm::app {
namespace {

using qm::wintest::ChildRun;
using qm::wintest::readAllOrEmpty;
using qm::wintest::runChild;
using qm::wintest::setVariable;
using qm::wintest::wide;


namespace fs = std::filesystem;

// Names outside ASCII, as many users' and machines' are.
const std::string kUser = "Jos\xC3\xA9";
// Here and in the other literals, a hex escape runs on through every hex digit after it, so the
// letter that follows must not be one: "\xBC" ends safely before the "r" of "ro".
const std::string kComputer = "B\xC3\xBCro-PC";
const std::string kAddress = "test.user@example.com";
// The trail as the report must hold it, compared entry for entry in checkReport: placeholders
// stand where personal text would be, and the last entry ends in the UTF-8 bytes of U+FFFD, the
// replacement character.
const std::vector<std::string> kTrail = {"Opened ~/<path>.json", "Mail <email>", "Button: <user> on <computer>",
                                         "List: caf\xEF\xBF\xBD"};
// Order counts, since keysOf is compared with the whole list. A signal report has neither "time"
// nor "stack".
const std::vector<std::string> kSignalKeys = {"format",  "format_version", "id",      "app_version", "os",
                                              "os_version", "arch",        "install", "gpu",         "started",
                                              "context", "trail",          "kind",    "error_type",  "message"};
const std::vector<std::string> kErrorKeys = {"format",  "format_version", "id",      "app_version", "os",
                                             "os_version", "arch",        "install", "gpu",         "started",
                                             "time",    "context",        "trail",   "kind",        "error_type",
                                             "message", "stack"};

// The profile path holds a space, so an unquoted path would reach the child as two arguments.
// Nothing is escaped: s must hold no quote and not end in a backslash, which would escape the
// closing one.
std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// A fresh profile folder and data folder for one child.
struct ChildMachine {
  // Paths are kept as UTF-8 and turned into UTF-16 where std::filesystem takes them, because on
  // Windows a narrow string would be read in the ANSI code page.
  std::string home;
  std::string data;
  std::string reports;

  ChildMachine() {
    // Shared by all instances, so that with the process id each folder name is new: process 4120
    // makes qm-crash-4120-1, then qm-crash-4120-2.
    static int count = 0;
    const std::u8string temp = fs::temp_directory_path().u8string();
    home = base::joinPath(std::string(temp.begin(), temp.end()),
                          "qm-crash-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count) +
                              "\\Zo\xC3\xAB \xE4\xB8\x80");
    data = home + "\\AppData\\Roaming\\Quillmere";
    reports = data + "\\crash-reports";
    // Only the profile folder is made here. The data and report folders are left to the child, so
    // finding them later says something about its work.
    base::makeDirs(home);
  }
  ~ChildMachine() {
    // The error code keeps a failed removal from throwing out of a destructor. The parent is
    // removed because home is the inner folder, and deleting that alone would leave the numbered
    // one behind.
    std::error_code ec;
    fs::remove_all(fs::path(base::utf8ToUtf16(home)).parent_path(), ec);
  }

  ChildRun run(const std::string& mode) {
    // Set before the start, as a process gets its environment when it is created.
    setVariable("USERPROFILE", home);
    setVariable("USERNAME", kUser);
    setVariable("COMPUTERNAME", kComputer);
    return runChild(wide(inQuotes(QM_CRASH_CHILD) + " " + mode + " " + inQuotes(data)), home + "\\run.err", {},
                    60'000);
  }

  std::vector<std::string> reportFiles() const {
    std::vector<std::string> names;
    // With the error code, a folder that is missing gives an empty list and no exception. An empty
    // result therefore doesn't prove that the folder exists.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(base::utf8ToUtf16(reports)), ec)) {
      const std::u8string name = entry.path().filename().u8string();
      names.emplace_back(name.begin(), name.end());
    }
    return names;
  }
};

// Gives the keys in the order base::Json iterates them. The expected lists are not alphabetical,
// so the comparison needs a Json type that keeps the document's order.
std::vector<std::string> keysOf(const base::Json& j) {
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  return keys;
}

std::vector<std::string> trailOf(const base::Json& j) {
  std::vector<std::string> out;
  for (const auto& entry : j.value("trail", base::Json::array())) out.push_back(entry.get<std::string>());
  return out;
}

// The version the system's registry gives, to set beside the report's:
// major and minor as numbers from Windows 10 on, as "6.1" text before.
std::string registryVersion() {
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  auto text = [&](const wchar_t* name) {
    wchar_t value[64] = {};
    // RegGetValueW takes the size in bytes, not characters, and ends the string with a null
    // itself.
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
      return std::string();
    return base::utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(value)));
  };
  DWORD major = 0, minor = 0, size = sizeof major;
  std::string version;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentMajorVersionNumber", RRF_RT_REG_DWORD, nullptr, &major,
                     &size) == ERROR_SUCCESS) {
    // The first call wrote the size it returned into this variable, so it is set again before the
    // next one.
    size = sizeof minor;
    ::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentMinorVersionNumber", RRF_RT_REG_DWORD, nullptr, &minor, &size);
    version = std::to_string(major) + "." + std::to_string(minor);
  } else {
    version = text(L"CurrentVersion");
  }
  // For example 10, 0 and "19045" give "10.0.19045".
  return version + "." + text(L"CurrentBuildNumber");
}

// What every report must satisfy: one file named by the child's process id,
// the members in order, the machine's facts, and nothing personal in it.
base::Json checkReport(ChildMachine& m, const ChildRun& r, const std::vector<std::string>& keys, std::string* text) {
  const std::vector<std::string> files = m.reportFiles();
  EXPECT_EQ(files, std::vector<std::string>{"crash-" + std::to_string(r.pid) + ".json"}) << r.output;
  // The failure above doesn't end the function, so it returns before files[0] is read. The text
  // stays empty, which the callers' ASSERT_FALSE then catches.
  if (files.size() != 1) return {};
  *text = readAllOrEmpty(m.reports + "\\" + files[0]);
  // The folder's name is also searched by itself: a path with its backslashes doubled, as JSON
  // writes them, differs from home but still holds that name.
  for (const std::string& personal : {m.home, kUser, kComputer, kAddress, std::string("Zo\xC3\xAB")})
    EXPECT_EQ(text->find(personal), std::string::npos) << personal << " in " << *text;
  base::Json j;
  try {
    j = base::parseJson(*text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << ": " << *text;
    return {};
  }
  EXPECT_EQ(keysOf(j), keys);
  EXPECT_EQ(j["format"], "qmere-crash-report");
  EXPECT_EQ(j["app_version"], "1.1.0");
  EXPECT_EQ(j["os"], "windows");
  // "10.0.22000" has the prefix, and its build from position 5 is above 21999, so "Windows 11
  // (10.0.22000)" is expected; "10.0.19045" gives "Windows 10.0.19045". Without the prefix the
  // build is not parsed at all.
  const std::string version = registryVersion();
  const std::string expected =
      version.rfind("10.0.", 0) == 0 && std::stoul(version.substr(5)) > 21999 ? "Windows 11 (" + version + ")"
                                                                             : "Windows " + version;
  EXPECT_EQ(j["os_version"], expected);
  EXPECT_EQ(j["arch"], "amd64");
  EXPECT_EQ(j["install"], "");
  EXPECT_EQ(j["gpu"], "");
  EXPECT_EQ(j["context"], base::Json::object());
  EXPECT_EQ(trailOf(j), kTrail);
  const std::string id = j.value("id", "");
  EXPECT_TRUE(id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) << id;
  return j;
}

TEST(CrashReportsWindows, EndingNormallyLeavesTheFolderAndNoReport) {
  ChildMachine m;
  const ChildRun r = m.run("exit");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  // Checked apart from the empty list, which a missing folder would give too.
  EXPECT_TRUE(fs::is_directory(fs::path(base::utf8ToUtf16(m.reports))));
  EXPECT_TRUE(m.reportFiles().empty());
}

TEST(CrashReportsWindows, NullWriteAbortAndRecursionLeaveOneLineReports) {
  struct Case {
    const char* mode;
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"null-write", "SIGSEGV", "Illegal storage access (attempt to read from nil?)"},
      {"abort", "SIGABRT", "Abnormal termination"},
      // A stack overflow: the handler runs on the stack kept in reserve.
      {"recursion", "SIGSEGV", "Illegal storage access (attempt to read from nil?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // A new machine for each case, since checkReport accepts exactly one file in the report
    // folder.
    ChildMachine m;
    const ChildRun r = m.run(c.mode);
    // The runtime's default action for a raised signal: exit status 3.
    EXPECT_EQ(r.exitCode, 3u) << r.output;
    EXPECT_NE(r.output.find(std::string("Quillmere: ") + c.name + ": " + c.message), std::string::npos) << r.output;
    std::string text;
    const base::Json j = checkReport(m, r, kSignalKeys, &text);
    ASSERT_FALSE(text.empty());
    // The first line feed must be the last character, which rules out both a second line and a
    // missing end.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, then a line feed: " << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << "written without newline translation";
    EXPECT_EQ(j["kind"], "signal");
    EXPECT_EQ(j["error_type"], c.name);
    EXPECT_EQ(j["message"], c.message);
  }
}

TEST(CrashReportsWindows, UnhandledErrorReportsTheThrowSiteFromTheLineTables) {
  ChildMachine m;
  const ChildRun r = m.run("error");
  EXPECT_EQ(r.exitCode, 1u) << r.output;
  // The child's output names the real path, while the message in the report, checked below, has it
  // scrubbed to "~/<path>.json".
  EXPECT_NE(r.output.find("Quillmere stopped: could not read " + m.home + "\\budget.json"), std::string::npos) << r.output;
  std::string text;
  const base::Json j = checkReport(m, r, kErrorKeys, &text);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("{\n  \"format\": \"qmere-crash-report\",\n", 0), 0u) << "pretty-printed: " << text;
  EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
  EXPECT_EQ(j["kind"], "exception");
  EXPECT_EQ(j["error_type"], "qm::base::IoError");
  EXPECT_EQ(j["message"], "could not read ~/<path>.json");
  // Three calls deep: the thrower first, then its callers, each from the
  // program's own line tables, named from the checkout's root as on Linux.
  std::vector<std::string> lines;
  std::string stack = j.value("stack", "");
  // Splits at line feeds: "a\nb" gives "a" and "b", the last piece being taken when no further
  // line feed is found. An empty stack gives one empty line.
  for (std::size_t start = 0; start <= stack.size();) {
    const std::size_t end = stack.find('\n', start);
    lines.push_back(stack.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Fatal, because lines[0] to lines[3] are read next.
  ASSERT_GE(lines.size(), 4u) << stack;
  const std::string child = " at tests/app/crash_child.cpp:";
  // Only the start of each line is compared, up to the colon, so edits that shift line numbers in
  // the child don't break the test.
  EXPECT_EQ(lines[0].rfind("(anonymous namespace)::levelThree()" + child, 0), 0u) << stack;
  EXPECT_EQ(lines[1].rfind("(anonymous namespace)::levelTwo()" + child, 0), 0u) << stack;
  EXPECT_EQ(lines[2].rfind("(anonymous namespace)::levelOne()" + child, 0), 0u) << stack;
  EXPECT_EQ(lines[3].rfind("run(int, char**)" + child, 0), 0u) << stack;
}

TEST(CrashReportsWindows, VersionText) {
  struct Case {
    unsigned major, minor, build;
    std::string text;
  };
  // Covers versions the running system can't show: both sides of the step between builds 21999 and
  // 22000, and a 6.1 whose high build alone must not make it Windows 11.
  const Case cases[] = {
      {10, 0, 22000, "Windows 11 (10.0.22000)"},
      {10, 0, 21999, "Windows 10.0.21999"},
      {10, 0, 19045, "Windows 10.0.19045"},
      {6, 1, 22000, "Windows 6.1.22000"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::windowsVersionText(c.major, c.minor, c.build), c.text);
}

TEST(CrashReportsWindows, ProcessFacts) {
  // Microsoft's C runtime counts clock() in milliseconds, where POSIX fixes a million ticks a
  // second.
  EXPECT_EQ(CLOCKS_PER_SEC, 1000);
  const std::string temp = platform::tempFolder();
  EXPECT_TRUE(base::isDirectory(temp)) << temp;
  EXPECT_NE(temp.back(), '\\');
  EXPECT_EQ(platform::processId(), std::int64_t(::GetCurrentProcessId()));
}

}  // namespace
}  // namespace qm::app
