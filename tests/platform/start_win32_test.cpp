// The start's stops on Windows, under wine: a system library or function
// that is missing ends the start with the words that name it, and a program
// whose error output nobody reads shows the sentence in a message box, which
// is answered here as a user would. Each stop runs in a copy of this test
// program running one of the disabled cases below.
#include <windows.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/desktop.h"
#include "platform/native_window.h"
#include "platform/process.h"
#include "win32_text.h"

namespace qm::platform {
namespace {

using qm::wintest::readAllOrEmpty;
using qm::wintest::wide;


const std::string kSentence = "Quillmere cannot start: Zo\xC3\xAB \xE4\xB8\x80";

TEST(StartStop, DISABLED_MissingLibrary) { requireSystemFunction("qm-no-such-library.dll", "Anything"); }
TEST(StartStop, DISABLED_MissingFunction) { requireSystemFunction("kernel32.dll", "QmNoSuchFunction"); }
TEST(StartStop, DISABLED_Sentence) { stopAtStart(kSentence); }

struct Child {
  PROCESS_INFORMATION info{};
  ~Child() {
    if (info.hProcess) {
      ::TerminateProcess(info.hProcess, 9);
      ::CloseHandle(info.hThread);
      ::CloseHandle(info.hProcess);
    }
  }
  DWORD wait() {
    DWORD code = 0xFFFFFFFF;
    ::WaitForSingleObject(info.hProcess, 60'000);
    ::GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
};

// Starts the disabled case; its error output goes to errPath, or nowhere
// when errPath is empty (as a program started from the desktop has it).
bool startCase(Child& child, const char* name, const std::string& errPath) {
  ::SetEnvironmentVariableW(L"GTEST_FILTER", wide(std::string("StartStop.DISABLED_") + name).c_str());
  ::SetEnvironmentVariableW(L"GTEST_ALSO_RUN_DISABLED_TESTS", L"1");
  HANDLE err = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!errPath.empty()) {
    err = ::CreateFileW(wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (err == INVALID_HANDLE_VALUE) return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = err;
  startup.hStdError = err;
  std::wstring line = L"\"" + wide(runningProgramPath()) + L"\"";
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                        nullptr, nullptr, &startup, &child.info);
  if (err) ::CloseHandle(err);
  ::SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
  ::SetEnvironmentVariableW(L"GTEST_ALSO_RUN_DISABLED_TESTS", nullptr);
  return started;
}

TEST(StartStops, AMissingSystemLibraryOrFunctionIsNamed) {
  struct Case {
    const char* name;
    const char* line;
  };
  // Lines of the error output, which the C runtime ends with CR LF here.
  const Case cases[] = {{"MissingLibrary", "could not load: qm-no-such-library.dll\r\n"},
                        {"MissingFunction", "could not import: QmNoSuchFunction\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string errPath = base::joinPath(tempFolder(), "qm-start-" + std::to_string(::GetCurrentProcessId()));
    Child child;
    ASSERT_TRUE(startCase(child, c.name, errPath)) << errPath;
    EXPECT_EQ(child.wait(), 1u);
    const std::string err = readAllOrEmpty(errPath);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    base::removeFile(errPath);
  }
}

TEST(StartStops, WithNobodyReadingTheErrorOutputAMessageBoxSaysIt) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Child child;
  ASSERT_TRUE(startCase(child, "Sentence", ""));
  // The box belongs to the child: found by its title and its process.
  HWND box = nullptr;
  for (int waited = 0; !box && waited < 60'000; waited += 20) {
    for (HWND w = ::FindWindowExW(nullptr, nullptr, L"#32770", L"Quillmere"); w;
         w = ::FindWindowExW(nullptr, w, L"#32770", L"Quillmere")) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(w, &owner);
      if (owner == child.info.dwProcessId) box = w;
    }
    if (!box && ::WaitForSingleObject(child.info.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  ASSERT_NE(box, nullptr) << "no message box";
  wchar_t text[256] = {};
  // The box's text is its static control, number 0xFFFF.
  ::GetDlgItemTextW(box, 0xFFFF, text, int(std::size(text)));
  EXPECT_EQ(base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text))), kSentence);
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(child.wait(), 1u);
}

}  // namespace
}  // namespace qm::platform
