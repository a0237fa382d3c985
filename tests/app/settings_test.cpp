// settings.json and session.json: the reading rules, the written forms, and
// writes that never leave a torn file or a token readable by others.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/support/app_fixture.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/support/timed_child.h"

namespace qm::app {
namespace {

using testing::readText;
using testing::TempFolder;
using testing::writeText;

struct SettingsCase {
  const char* text;
  Settings expected;
};

Settings with(void (*change)(Settings&)) {
  Settings s;
  change(s);
  return s;
}

TEST(SettingsRead, ReadingRulesTakeOnlyTheKindAsked) {
  const SettingsCase cases[] = {
      {"", Settings{}},
      {"[1, 2]", Settings{}},
      {"{\"themeMode\": 7}", Settings{}},                                   // clamped to 2
      {"{\"themeMode\": -3}", with([](Settings& s) { s.themeMode = 0; })},   // clamped to 0
      {"{\"themeMode\": 1.0}", Settings{}},                                 // a float is no integer
      {"{\"themeMode\": 1}", with([](Settings& s) { s.themeMode = 1; })},
      {"{\"uiScale\": 3}", with([](Settings& s) { s.uiScale = 3.0; })},     // an integer is a number
      {"{\"uiScale\": 3.01}", Settings{}},
      {"{\"uiScale\": 0.25}", Settings{}},
      {"{\"uiScale\": 1e400}", Settings{}},
      {"{\"uiScale\": \"2\"}", Settings{}},
      {"{\"view\": \"year\"}", Settings{}},
      {"{\"view\": \"day\"}", with([](Settings& s) { s.view = "day"; })},
      {"{\"syncMinutes\": 0}", with([](Settings& s) { s.syncMinutes = 0; })},
      {"{\"checkUpdates\": 0}", Settings{}},                                // 0 is no boolean
      {"{\"darkTheme\": true, \"server\": 5}", with([](Settings& s) { s.darkTheme = true; })},
      {"{\"lastUpdateCheck\": 17, \"windowW\": 18446744073709551615}",
       with([](Settings& s) { s.lastUpdateCheck = 17; })},
      {"{\"legalAccepted\": \"2026-01-01-terms\", \"legalAcceptedAt\": 1.5}",
       with([](Settings& s) { s.legalAccepted = "2026-01-01-terms"; s.legalAcceptedAt = 1.5; })},
      {"{\"themeMode\": 1", Settings{}},  // torn text
  };
  for (const auto& c : cases) EXPECT_EQ(settingsFromText(c.text), c.expected) << c.text;
}

TEST(SettingsWrite, SeventeenKeysInOrderIndentedAndReadBack) {
  Settings s;
  s.themeMode = 1;
  s.uiScale = 1.25;
  s.lastUpdateCheck = 1765000000.123;
  s.lastBudget = "local";
  s.server = "https://example.test/";
  const std::string text = settingsText(s);
  const base::Json j = base::parseJson(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"themeMode", "darkTheme", "view", "uiScale", "checkUpdates",
                                            "lastUpdateCheck", "skippedVersion", "crashReports", "server",
                                            "syncMinutes", "lastBudget", "windowW", "windowH",
                                            "weekStartsMonday", "lastDir", "legalAccepted", "legalAcceptedAt"}));
  EXPECT_NE(text.find("\n  \"themeMode\": 1,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"uiScale\": 1.25"), std::string::npos);
  EXPECT_NE(text.find("\"legalAcceptedAt\": 0.0"), std::string::npos);  // floats stay floats
  EXPECT_EQ(settingsFromText(text), s);
}

// Every value the program may hold comes back from the file as it was: texts
// of any characters, integers at the ends of their range, floats by their bits.
TEST(SettingsFiles, AwkwardValuesComeBackFromTheFiles) {
  using namespace std::string_literals;
  const std::string texts[] = {
      "C:\\Users\\Zoe\xCC\x88\\\xF0\x9F\x92\xB0 \"budget\"\\",
      "\xD7\xA9\xD7\x9B\xD7\xA8/\xE2\x80\xAE" "abc\xEF\xBB\xBF",
      "ctl\t\n\r\x01\x1F\x7F\0end"s,
      std::string(20000, 'y') + "\xF4\x8F\xBF\xBF",
  };
  const double floats[] = {-0.0, 5e-324, 1e-7, 0.1 + 0.2, 1.7976931348623157e308, 1.0000000000000002};
  const std::int64_t ints[] = {INT64_MIN, INT64_MAX, -1, 0};
  const double scales[] = {0.5, 1.0000000000000002, 2.9999999999999996, 3.0, 1.1};
  TempFolder dir;
  for (std::size_t i = 0; i < std::size(texts) * std::size(floats); ++i) {
    Settings s;
    const std::string& text = texts[i % std::size(texts)];
    const double f = floats[i % std::size(floats)];
    const std::int64_t n = ints[i % std::size(ints)];
    // The theme, the view and the scale have their own ranges; inside them
    // the scale keeps its bits too.
    s.skippedVersion = s.server = s.lastBudget = s.lastDir = s.legalAccepted = text;
    s.lastUpdateCheck = s.legalAcceptedAt = f;
    s.syncMinutes = s.windowW = s.windowH = n;
    s.uiScale = scales[i % std::size(scales)];
    s.view = "day";
    s.themeMode = 0;
    saveSettings(dir.path, s);
    const Settings back = loadSettings(dir.path);
    EXPECT_TRUE(back == s) << i;
    EXPECT_EQ(std::signbit(back.lastUpdateCheck), std::signbit(f)) << i;
    const Session session{text, text, n, text, f};
    saveSession(dir.path, session);
    const Session read = loadSession(dir.path);
    EXPECT_TRUE(read == session) << i;
    EXPECT_EQ(std::signbit(read.signed_in_at), std::signbit(f)) << i;
  }
}

TEST(SessionFile, CompactKeysInOrderAndReadBack) {
  Session s{"ann@example.test", "tok\"en", 42, "Ann", 1765000000.5};
  EXPECT_EQ(sessionText(s),
            "{\"email\":\"ann@example.test\",\"token\":\"tok\\\"en\",\"user_id\":42,\"display_name\":\"Ann\","
            "\"signed_in_at\":1765000000.5}");
  EXPECT_EQ(sessionFromText(sessionText(s)), s);
  EXPECT_EQ(sessionFromText("{\"user_id\": 4.0, \"token\": 7}"), Session{});
}

TEST(SettingsFiles, MissingOrUnreadableFilesGiveDefaults) {
  TempFolder dir;
  EXPECT_EQ(loadSettings(dir.file("nowhere")), Settings{});
  EXPECT_EQ(loadSession(dir.file("nowhere")), Session{});
  writeText(dir.file("settings.json"), "{\"view\": \"week\"");
  EXPECT_EQ(loadSettings(dir.path), Settings{});
}

// A file that cannot be read goes aside whole before the defaults are used, so
// the save that follows (start-up makes one) leaves the user's bytes alone.
TEST(SettingsFiles, AnUnreadableFileIsMovedAsideBeforeASaveCanReplaceIt) {
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case& k : {Case{"settings.json", "{\"view\": \"week\""}, Case{"settings.json", "[1, 2]"},
                        Case{"settings.json", "\xff\xfe{}"}, Case{"session.json", "{\"token\": \"abc"},
                        Case{"session.json", ""}}) {
    SCOPED_TRACE(std::string(k.name) + ": " + k.text);
    TempFolder dir;
    const std::string path = dir.file(k.name);
    writeText(path, k.text);
    const bool settings = std::string_view(k.name) == "settings.json";
    if (settings) {
      EXPECT_EQ(loadSettings(dir.path), Settings{});
      saveSettings(dir.path, Settings{});
    } else {
      EXPECT_EQ(loadSession(dir.path), Session{});
      saveSession(dir.path, Session{});
    }
    ASSERT_TRUE(std::filesystem::exists(path + ".damaged"));
    EXPECT_EQ(readText(path + ".damaged"), k.text);
    // A second damaged file takes the next free name.
    writeText(path, k.text);
    if (settings) {
      loadSettings(dir.path);
    } else {
      loadSession(dir.path);
    }
    EXPECT_EQ(readText(path + ".damaged-2"), k.text);
  }
  // A file that reads, whatever its values, stays where it is.
  TempFolder dir;
  writeText(dir.file("settings.json"), "{\"view\": 7}");
  loadSettings(dir.path);
  EXPECT_TRUE(std::filesystem::exists(dir.file("settings.json")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("settings.json.damaged")));
}

// A pipe nobody writes to, or a link to a device that never ends, at the
// name of either file: read at once as an unreadable file (defaults, and the
// thing moved aside), never waited on or read without end.
TEST(SettingsFiles, APipeOrADeviceAtTheNameIsAnUnreadableFile) {
  for (const char* name : {"settings.json", "session.json"}) {
    for (const bool pipe : {true, false}) {
      SCOPED_TRACE(std::string(name) + (pipe ? ": a pipe" : ": a link to /dev/zero"));
      TempFolder dir;
      const std::string path = dir.file(name);
      if (pipe) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      else std::filesystem::create_symlink("/dev/zero", path);
      const bool settings = std::string_view(name) == "settings.json";
      const qm::testing::ChildEnd end = qm::testing::runInChild(20, [&] {
        const bool defaults = settings ? loadSettings(dir.path) == Settings{} : loadSession(dir.path) == Session{};
        return defaults ? 0 : 2;
      });
      EXPECT_TRUE(end.exitedWith(0)) << end.text();
      const auto aside = std::filesystem::symlink_status(path + ".damaged").type();
      EXPECT_EQ(aside, pipe ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    }
  }
}

TEST(SettingsFiles, SaveCreatesTheFolderAndLeavesNoTemporaryFile) {
  TempFolder dir;
  const std::string folder = dir.file("a/b/Quillmere");
  Settings s;
  s.view = "week";
  saveSettings(folder, s);
  EXPECT_EQ(loadSettings(folder), s);
  EXPECT_FALSE(std::filesystem::exists(folder + "/settings.json.tmp"));
}

// A write that fails part-way must leave the old file whole, not a torn one
// that would read back as all defaults and lose the accepted terms.
TEST(SettingsFiles, FailedWriteKeepsTheOldFile) {
  TempFolder dir;
  Settings old;
  old.legalAccepted = "stamp";
  old.server = "https://mine.test";
  saveSettings(dir.path, old);
  const std::string before = readText(dir.file("settings.json"));
  std::filesystem::create_directory(dir.file("settings.json.tmp"));  // the temporary file cannot be made
  Settings changed = old;
  changed.view = "day";
  saveSettings(dir.path, changed);  // swallowed
  EXPECT_EQ(readText(dir.file("settings.json")), before);
  EXPECT_EQ(loadSettings(dir.path), old);
}

TEST(SessionFiles, FailedWriteKeepsTheUserSignedIn) {
  TempFolder dir;
  const Session s{"ann@example.test", "secret", 7, "Ann", 1};
  saveSession(dir.path, s);
  std::filesystem::create_directory(dir.file("session.json.tmp"));
  saveSession(dir.path, Session{"ann@example.test", "newer", 7, "Ann", 2});
  EXPECT_EQ(loadSession(dir.path), s);
}

mode_t checkedModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The token's file is owner-only however it came about: under a permissive
// umask, and when a stale temporary file readable by everyone is in the way
// (its old mode would otherwise survive the reopening).
TEST(SessionFiles, TokenIsOwnerOnly) {
  TempFolder dir;
  const mode_t oldMask = ::umask(0);
  writeText(dir.file("session.json.tmp"), "stale");
  ::chmod(dir.file("session.json.tmp").c_str(), 0644);
  saveSession(dir.path, Session{"a@b.test", "secret", 1, "A", 0});
  ::umask(oldMask);
  EXPECT_EQ(checkedModeOf(dir.file("session.json")), mode_t(0600));
  EXPECT_FALSE(std::filesystem::exists(dir.file("session.json.tmp")));
  EXPECT_EQ(loadSession(dir.path).token, "secret");
}

// A link planted at a name the saves write (a data folder on shared or
// synced storage, say) leading to a file of the user's: each save makes its
// own file, and the linked file keeps its bytes and bits.
TEST(SettingsFiles, NoSaveWritesThroughALinkAtItsNames) {
  for (const char* name : {"settings.json.tmp", "session.json.tmp", "settings.json", "session.json"}) {
    SCOPED_TRACE(name);
    TempFolder dir;
    const std::string victim = dir.file("victim");
    writeText(victim, "the user's own file");
    ::chmod(victim.c_str(), 0644);
    ASSERT_EQ(::symlink(victim.c_str(), dir.file(name).c_str()), 0);
    Settings s;
    s.view = "week";
    const Session session{"ann@example.test", "secret", 7, "Ann", 1};
    saveSettings(dir.path, s);
    saveSession(dir.path, session);
    EXPECT_EQ(readText(victim), "the user's own file");
    EXPECT_EQ(checkedModeOf(victim), mode_t(0644));
    EXPECT_EQ(loadSettings(dir.path), s);
    EXPECT_EQ(loadSession(dir.path).token, "secret");
    EXPECT_EQ(checkedModeOf(dir.file("session.json")), mode_t(0600));
  }
}

TEST(SessionFiles, DeleteSignsOutAndIgnoresAMissingFile) {
  TempFolder dir;
  saveSession(dir.path, Session{"a@b.test", "t", 1, "", 0});
  deleteSession(dir.path);
  EXPECT_EQ(loadSession(dir.path), Session{});
  deleteSession(dir.path);
}

TEST(ServerAddress, SwitchThenSettingThenBuiltIn) {
  Settings s;
  EXPECT_EQ(serverBaseUrlFrom(nullptr, s), std::string(kDefaultServer));
  EXPECT_EQ(serverBaseUrlFrom("", s), std::string(kDefaultServer));
  s.server = "//https://mine.test//";
  EXPECT_EQ(serverBaseUrlFrom(nullptr, s), "https://mine.test");
  EXPECT_EQ(serverBaseUrlFrom("http://localhost:8080/", s), "http://localhost:8080");
  EXPECT_EQ(budgetFilePath("/data/Quillmere", "42"), "/data/Quillmere/budgets/42");
}

}  // namespace
}  // namespace qm::app
