// Names outside any ANSI code page, under wine: Windows reads narrow text in
// the ANSI code page, so a value read as narrow text loses such letters. The
// whole program exports into such a folder, with its profile and data folder
// there too, and a failed export says so and exits 1.
#include <windows.h>

#include <chrono>
#include <cwchar>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/switches.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"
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


TEST(OutsideAscii, SwitchesReadAsUtf8) {
  const std::string value = "pdf:C:\\Users\\Zo\xC3\xAB\\\xE4\xB8\x80.pdf";
  setVariable("QMERE_EXPORT", value);
  EXPECT_EQ(envText("QMERE_EXPORT"), value);
  setVariable("QMERE_EXPORT", "");
}

// The program with this process's environment and the given changes (an
// empty value removes the variable), its error output in a file; waits for its end.
ChildRun runProgram(const std::string& program, const std::map<std::string, std::string>& changes,
                  const std::string& errPath) {
  std::map<std::wstring, std::wstring> variables;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
      const std::wstring entry(p);
      const std::size_t eq = entry.find(L'=', 1);
      if (eq != std::wstring::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) variables.erase(wide(name));
    else variables[wide(name)] = wide(value);
  }
  std::wstring environment;
  for (const auto& [name, value] : variables) environment += name + L"=" + value + L'\0';
  environment += L'\0';

  return runChild(wide("\"" + program + "\""), errPath, environment);
}

// A user "Zoë 一": profile, roaming and local data folders and a folder for
// the exports below a name no ANSI code page holds.
struct OutsideAsciiProfile {
  std::string root, home, roaming, local, exports;
  OutsideAsciiProfile() {
    root = base::joinPath(platform::tempFolder(),
                          "qm-text-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    home = root + "\\Zo\xC3\xAB \xE4\xB8\x80";
    roaming = home + "\\AppData\\Roaming";
    local = home + "\\AppData\\Local";
    exports = home + "\\Documents\\\xC3\x89xports \xE2\x82\xAC";
    for (const std::string& folder : {roaming, local, exports}) base::makeDirs(folder);
  }
  ~OutsideAsciiProfile() {
    try {
      base::removeTree(root);
    } catch (const base::Error&) {
    }
  }

  ChildRun exportTo(const std::string& value) {
    return runProgram(QM_QMERE,
                      {{"USERPROFILE", home}, {"APPDATA", roaming}, {"LOCALAPPDATA", local},
                       {"QMERE_EXPORT", value}, {"QMERE_DEMO", "1"}, {"QMERE_WINDOW", "800x600"},
                       {"QMERE_NO_UPDATE_CHECK", "1"}, {"QMERE_SPLASH", ""}},
                      root + "\\run.err");
  }
};

TEST(OutsideAscii, TheProgramExportsIntoAFolderOutsideTheCodePage) {
  OutsideAsciiProfile p;
  const std::string path = p.exports + "\\budget \xE4\xB8\x80.ofx";
  const ChildRun r = p.exportTo("ofx:" + path);
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  const std::string ofx = readAllOrEmpty(path);
  EXPECT_NE(ofx.find("<STMTTRN>"), std::string::npos) << "no statement at " << path << "; " << r.output;
  // The data folder below the profile took the settings and the budget.
  EXPECT_TRUE(base::fileExists(p.roaming + "\\Quillmere\\settings.json"));
  EXPECT_TRUE(base::isDirectory(p.roaming + "\\Quillmere\\budgets"));
}

TEST(OutsideAscii, AFailedExportSaysSoAndExitsWithOne) {
  OutsideAsciiProfile p;
  const std::string path = p.exports + "\\missing\\budget.ofx";
  const ChildRun r = p.exportTo("ofx:" + path);
  EXPECT_EQ(r.exitCode, 1u) << r.output;
  EXPECT_NE(r.output.find("Quillmere: Could not save the file: "), std::string::npos) << r.output;
  EXPECT_FALSE(base::fileExists(path));
}

}  // namespace
}  // namespace qm::app
