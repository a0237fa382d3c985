// The crash report as a record and as a file, built in this process without
// installing the reporter (its signal handler would outlive the test).
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/crash.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "base/json.h"
#include "ui/breadcrumbs.h"

namespace qm::app {
namespace {

using testing::readText;
using testing::TempFolder;
using testing::writeText;

// Gives the names in the order the object iterates them. The lists they are compared with are not
// alphabetical, so the comparisons hold only while base::Json keeps the order of insertion.
std::vector<std::string> keysOf(const base::Json& j) {
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  return keys;
}

// Sets everything but install and gpu. Those two stay empty and must still appear among the
// members, while the optional ones appear because they are filled here.
CrashReport fullReport() {
  CrashReport r;
  r.id = "0123456789abcdef0123456789abcdef";
  r.app_version = "1.1.0";
  r.os = "linux";
  r.os_version = "Linux 6.1.0";
  r.arch = "amd64";
  r.started = "2026-01-02T03:04:05Z";
  r.time = "2026-01-02T03:04:09Z";
  r.kind = "exception";
  r.error_type = "qm::base::IoError";
  r.message = "m";
  r.stack = "a\nb";
  r.trail = {"Button: Save"};
  r.context = {{"screen", "calendar"}};
  r.description = "d";
  r.email = "e";
  return r;
}

TEST(CrashReport, MembersInTheirFixedOrderEmptyOnesLeftOut) {
  const std::vector<std::string> all = {
      "format", "format_version", "id",   "app_version", "os",      "os_version", "arch",
      "install", "gpu",           "started", "time",     "context", "trail",      "kind",
      "error_type", "message",    "stack", "description", "email"};
  const base::Json full = crashReportJson(fullReport());
  EXPECT_EQ(keysOf(full), all);
  EXPECT_EQ(full["format"], "qmere-crash-report");
  // Checked apart from the value, since JSON numbers compare across types and 1.0 would also equal
  // 1.
  EXPECT_TRUE(full["format_version"].is_number_integer());
  EXPECT_EQ(full["format_version"], 1);
  EXPECT_EQ(base::dumpJson(full["context"]), R"({"screen":"calendar"})");

  // The base report: "install", "gpu", "context" and "trail" are always there.
  const base::Json bare = crashReportJson(CrashReport{});
  EXPECT_EQ(keysOf(bare), (std::vector<std::string>{"format", "format_version", "id", "app_version", "os",
                                                    "os_version", "arch", "install", "gpu", "started", "context",
                                                    "trail"}));
  const std::string compact = base::dumpJson(bare);
  // The keys alone cannot tell an empty object or array from null, so the end of the compact text
  // is compared as well.
  const std::string end = R"(,"context":{},"trail":[]})";
  EXPECT_EQ(compact.substr(compact.size() - end.size()), end);
}

TEST(CrashReport, WrittenPrettyOwnerOnlyReplacingAnOldFile) {
  TempFolder t;
  const std::string path = t.file("deep/crash-reports/crash-7.json");
  // Much longer than the new report, so old bytes left behind by a write without truncation would
  // show in the comparison below.
  writeText(path, std::string(5000, 'x'));
  // Opening an existing file leaves its mode alone, so the 0600 expected below has to come from
  // the writer, not from this file.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  CrashReport r;
  r.id = "abc";
  r.kind = "exception";
  ASSERT_TRUE(writeCrashReport(path, r));
  EXPECT_EQ(readText(path),
            "{\n"
            "  \"format\": \"qmere-crash-report\",\n"
            "  \"format_version\": 1,\n"
            "  \"id\": \"abc\",\n"
            "  \"app_version\": \"\",\n"
            "  \"os\": \"\",\n"
            "  \"os_version\": \"\",\n"
            "  \"arch\": \"\",\n"
            "  \"install\": \"\",\n"
            "  \"gpu\": \"\",\n"
            "  \"started\": \"\",\n"
            "  \"context\": {},\n"
            "  \"trail\": [],\n"
            "  \"kind\": \"exception\"\n"
            "}\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder that cannot be made: false, and nothing thrown.
  writeText(t.file("plain"), "x");
  // "plain" is a regular file, so no folder can be made beneath it, whatever rights the test runs
  // with.
  EXPECT_FALSE(writeCrashReport(t.file("plain/crash-reports/crash-7.json"), r));
}

TEST(CrashReport, StackNeedsTwoLinesAfterTrimmingBlanks) {
  struct Case {
    std::string stack;
    bool kept;
  };
  // Blanks at both ends go before the lines are counted: "  one\n \t\r\n" comes down to "one", a
  // single line, and is dropped. A lone carriage return also separates lines, so "a\rb" counts as
  // two.
  const Case cases[] = {
      {"", false},           {"only one frame", false}, {"  one\n \t\r\n", false}, {"\n\n one \n", false},
      {"a\nb", true},        {"a\r\nb", true},          {"a\rb", true},            {"\n a \n\n b \n", true},
  };
  ui::resetBreadcrumbs();
  for (const auto& c : cases) {
    const CrashReport r = buildCrashReport("exception", "T", "m", c.stack);
    EXPECT_EQ(!r.stack.empty(), c.kept) << c.stack;
    // Kept as it was passed, blanks included, then cut to lines.
    if (c.kept) {
      // The expected text is made from the untrimmed stack, so the trimming may decide only
      // whether the stack is kept, not change what is stored.
      EXPECT_EQ(r.stack, trimStackPaths(c.stack)) << c.stack;
    }
  }
}

TEST(CrashReport, ErrorReportCarriesTrailTimeAndAnonymisedTexts) {
  ui::resetBreadcrumbs();
  ui::addBreadcrumb("Button: Open");
  ui::addBreadcrumb("Opened /srv/shared/budget.json");
  // Handed to nobody: buildCrashReport sees the fixed time while this object lives, so it has to
  // be made before the call. 1700000000 is 19675 days and 80000 seconds after 1970 began, hence
  // 22:13:20 in the time expected below.
  base::FixedClock clock(1700000000.0);
  const CrashReport r = buildCrashReport("exception", "qm::base::IoError", "cannot read /srv/a/b.csv (denied)",
                                         "f() at /build/x/src/app/crash.cpp:3\ng() at /build/x/src/app/start.cpp:9");
  // Breadcrumbs belong to the whole process. Clearing them before the checks keeps them out of
  // later tests and shows that the report holds its own copy of the trail.
  ui::resetBreadcrumbs();
  EXPECT_EQ(r.kind, "exception");
  EXPECT_EQ(r.error_type, "qm::base::IoError");
  EXPECT_EQ(r.message, "cannot read <path>");  // a path runs to the end of its line
  EXPECT_EQ(r.stack, "f() at src/app/crash.cpp:3\ng() at src/app/start.cpp:9");
  // The extension survives here because it ends the line; in the message above, " (denied)"
  // follows ".csv" and both vanish with the path.
  EXPECT_EQ(r.trail, (std::vector<std::string>{"Button: Open", "Opened <path>.json"}));
  EXPECT_EQ(r.time, "2023-11-14T22:13:20Z");
  EXPECT_TRUE(r.context.empty());
}

TEST(CrashReport, SanitisingTouchesOnlyTheTextsThatMayBePersonal) {
  // The home folder contains the user's name, so the order of replacing matters: "/home/ann" must
  // become "~" first. Were "ann" replaced first, the home folder would no longer match and
  // "~/<path>.json" could not come out.
  const std::string personal = "/home/ann/x.json";
  CrashReport r;
  for (std::string* field : {&r.id, &r.app_version, &r.os, &r.os_version, &r.arch, &r.install, &r.gpu, &r.kind,
                             &r.error_type, &r.message, &r.started, &r.time, &r.description, &r.email})
    *field = personal;
  r.stack = "f at " + personal + "\ng at /b/src/y.cpp:2";
  r.trail = {personal, "ann"};
  r.context = {{personal, personal}};
  // The identity to hide: home folder, user name, computer name.
  const CrashReport s = sanitizeReport(r, {"/home/ann", "ann", "box"});
  EXPECT_EQ(s.message, "~/<path>.json");
  EXPECT_EQ(s.gpu, "~/<path>.json");
  // The stack gets both treatments: personal paths are hidden, and source paths are cut to start
  // at "src/".
  EXPECT_EQ(s.stack, "f at ~/<path>.json\ng at src/y.cpp:2");
  EXPECT_EQ(s.trail, (std::vector<std::string>{"~/<path>.json", "<user>"}));
  // Fatal on failure, because the lines below index the first element.
  ASSERT_EQ(s.context.size(), 1u);
  EXPECT_EQ(s.context[0].first, personal);  // names are the program's own
  EXPECT_EQ(s.context[0].second, "~/<path>.json");
  for (const std::string* field : {&s.id, &s.app_version, &s.os, &s.os_version, &s.arch, &s.install, &s.kind,
                                   &s.error_type, &s.started, &s.time, &s.description, &s.email})
    EXPECT_EQ(*field, personal);
}

TEST(CrashReport, SmallFacts) {
  EXPECT_EQ(crashFileName("/d/crash-reports", 1234), "/d/crash-reports/crash-1234.json");
  const std::string id = makeReportId();
  EXPECT_EQ(id.size(), 32u);
  // npos means that no character outside the lowercase hex digits was found.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;

  const std::string file = " \tbox-7\r\n";
  const std::string empty;
  // The first non-empty source wins, in the order of the arguments. Null and "" both count as
  // unset, so (nullptr, "", &file) falls through to the file's text, which is stripped of its
  // blanks and line end to "box-7". With nothing left the result is empty.
  EXPECT_EQ(chooseHostName("PC1", "h", &file), "PC1");
  EXPECT_EQ(chooseHostName("", "h", &file), "h");
  EXPECT_EQ(chooseHostName(nullptr, "", &file), "box-7");
  EXPECT_EQ(chooseHostName(nullptr, nullptr, &empty), "");
  EXPECT_EQ(chooseHostName(nullptr, nullptr, nullptr), "");

  struct SignalCase {
    int signal;
    std::string name, message;
  };
  // Signals without an entry of their own share one fallback pair, and that includes SIGTERM,
  // although it can end a process too.
  const SignalCase signals[] = {
      {SIGSEGV, "SIGSEGV", "Illegal storage access (attempt to read from nil?)"},
      {SIGABRT, "SIGABRT", "Abnormal termination"},
      {SIGFPE, "SIGFPE", "Arithmetic error"},
      {SIGILL, "SIGILL", "Illegal operation"},
      {SIGBUS, "SIGBUS", "Bus error"},
      {SIGSYS, "SIGSYS", "Bad system call"},
      {22, "SIGNAL", "Unknown signal"},  // SIGTTOU here: no fatal signal
      {SIGTERM, "SIGNAL", "Unknown signal"},
  };
  for (const auto& c : signals) {
    EXPECT_EQ(signalName(c.signal), c.name) << c.signal;
    EXPECT_EQ(signalMessage(c.signal), c.message) << c.signal;
  }
}

}  // namespace
}  // namespace qm::app
