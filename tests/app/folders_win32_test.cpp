// The data folders and the shell's saves in their Windows forms, run under
// wine by the cross build.
#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/resources.h"
#include "app/settings.h"
#include "base/files.h"
#include "base/utf8.h"
#include "budget/store.h"
#include "platform/desktop.h"

namespace qm::app {
namespace {

// Goes by way of UTF-16 because wchar_t is 16 bits wide on Windows: each unit, halves of surrogate
// pairs included, copies across one for one.
std::wstring wide(const std::string& s) {
  const std::u16string u = base::utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// Changes an environment variable for one scope and puts the earlier value back at its end. The
// initialiser list reads saved before the body calls set, so saved holds the value from before the
// change; nullopt means the variable was not set and is unset again.
struct ScopedVariable {
  std::wstring name;
  std::optional<std::string> saved;
  ScopedVariable(const char* n, const std::optional<std::string>& value)
      : name(wide(n)), saved(platform::environmentVariable(n)) {
    set(value);
  }
  ~ScopedVariable() { set(saved); }
  void set(const std::optional<std::string>& value) {
    // The C runtime keeps its own copy of the environment, which SetEnvironmentVariableW does not
    // touch, so the change goes through _wputenv_s; an empty string there removes the variable.
    _wputenv_s(name.c_str(), value ? wide(*value).c_str() : L"");
    if (!value) ::SetEnvironmentVariableW(name.c_str(), nullptr);
  }
};

// A fresh folder under the temporary one, its name with letters outside ASCII
// (and outside any ANSI code page) so that a narrow call on the way fails.
struct ScratchFolder {
  std::string path;
  explicit ScratchFolder(const std::string& leaf = "plain") {
    // The process id keeps two runs at once apart and the counter keeps folders of one run apart,
    // as in qm-folders-1234-2-home for the second folder of process 1234.
    static int count = 0;
    // u8string gives UTF-8 whatever the code page is; its char8_t units are then copied into the
    // plain char strings the base helpers take.
    const std::u8string temp = std::filesystem::temp_directory_path().u8string();
    path = base::joinPath(std::string(temp.begin(), temp.end()),
                          "qm-folders-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(++count) + "-" + leaf);
    base::makeDirs(path);
  }
  ~ScratchFolder() {
    // The error_code overload does not throw, which matters in a destructor: an exception leaving
    // it would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
  }
};

TEST(DataFolder, AppDataElseTheHomeFolder) {
  // Held for the whole test while APPDATA changes from row to row; the rows that fall back to the
  // home folder get their C:\Users\ann from here.
  ScopedVariable profile("USERPROFILE", "C:\\Users\\ann");
  struct Case {
    std::optional<std::string> appData;
    std::string want;
  };
  const Case cases[] = {
      {"C:\\Users\\ann\\AppData\\Roaming", "C:\\Users\\ann\\AppData\\Roaming\\Quillmere"},
      {"C:\\Users\\ann\\AppData\\Roaming\\", "C:\\Users\\ann\\AppData\\Roaming\\Quillmere"},
      {"D:\\Roaming \xC3\x85s", "D:\\Roaming \xC3\x85s\\Quillmere"},
      {"", "C:\\Users\\ann\\Quillmere"},
      {std::nullopt, "C:\\Users\\ann\\Quillmere"},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so the real APPDATA is back before the next row saves and replaces
    // it.
    ScopedVariable appData("APPDATA", c.appData);
    EXPECT_EQ(dataDir(), c.want) << c.appData.value_or("(not set)");
  }
}

TEST(DocumentsFolder, HomeDocumentsWhenItIsAFolderElseHome) {
  ScratchFolder dir("home");
  // The fallback is expected with its closing backslash, while a real Documents folder is expected
  // without one.
  const std::string home = dir.path + "\\";
  ScopedVariable profile("USERPROFILE", dir.path);
  EXPECT_EQ(documentsDir(), home);
  // Existence alone must not be enough: a plain file of that name still gives the home folder. It
  // is removed again because a folder cannot be made where a file has the name.
  base::writeFile(home + "Documents", "a file, not a folder");
  EXPECT_EQ(documentsDir(), home);
  base::removeFile(home + "Documents");
  base::makeDirs(home + "Documents");
  EXPECT_EQ(documentsDir(), home + "Documents");
}

// Every file the shell keeps, written twice so the second save replaces the
// first, in a data folder whose path the ANSI code page cannot spell.
TEST(DataFolder, SavesTwiceUnderAnAppDataWithLettersOutsideAscii) {
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
  // and the b and e of the next letters are hex digits. The four-byte sequence at the end needs a
  // surrogate pair in UTF-16.
  ScratchFolder dir("\xC3\x9C" "ber \xD0\x96\xD1\x83\xD1\x80 \xE6\x97\xA5\xE8\xAE\xB0 \xF0\x9F\x93\x92");
  ScopedVariable appData("APPDATA", dir.path);
  const std::string data = dataDir();
  ASSERT_EQ(data, dir.path + "\\Quillmere");

  Settings settings;
  for (int round = 1; round <= 2; ++round) {
    // The rounds write 10 and then 20, so a second save that failed to replace the file would read
    // back as 10.
    settings.syncMinutes = round * 10;
    saveSettings(data, settings);
    EXPECT_EQ(loadSettings(data).syncMinutes, round * 10) << "settings, save " << round;
  }
  Session session;
  for (int round = 1; round <= 2; ++round) {
    session.email = "ann" + std::to_string(round) + "@example.com";
    saveSession(data, session);
    EXPECT_EQ(loadSession(data).email, session.email) << "session, save " << round;
  }

  const std::string folder = budgetFilePath(data, "local");
  base::makeDirs(folder);
  // One store serves both rounds, so the second save has another account to write and a file left
  // over from the first would show as a smaller count.
  auto store = budget::newStore(folder);
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(budget::createAccount(*store, "Account " + std::to_string(round), "checking").ok);
    budget::saveStore(*store);
    auto reopened = budget::openStore(folder);
    EXPECT_EQ(reopened->data->accounts.size(), store->data->accounts.size()) << "store, save " << round;
    EXPECT_EQ(reopened->journal.size(), store->journal.size()) << "store, save " << round;
  }
  // Nothing half-written is left beside the files.
  for (const std::string& name : base::listDirectory(folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  // The settings and session were saved straight into data, the store into its own folder below,
  // so both are searched.
  for (const std::string& name : base::listDirectory(data)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

}  // namespace
}  // namespace qm::app
