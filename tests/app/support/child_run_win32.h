#pragma once
// Runs a child program for the Windows tests and waits for its end: its
// standard output and error output go to one file, read back afterwards.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "win32_text.h"

namespace qm::wintest {

struct ChildRun {
  DWORD pid = 0;
  DWORD exitCode = 0xFFFFFFFF;  // never started, or stopped here for taking too long
  std::string output;           // standard output and error output
};

// `commandLine` as CreateProcessW takes it (the caller quotes); `environment`
// a block of "NAME=value" entries, each ending in a nul, with one more nul
// at the end, or empty for this process's environment. A child still running
// after `timeoutMs` is ended and counted as a failure.
inline ChildRun runChild(std::wstring commandLine, const std::string& outputPath, std::wstring environment = {},
                         DWORD timeoutMs = 120'000) {
  ChildRun r;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = ::CreateFileW(wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot make " << outputPath;
    return r;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION info{};
  const BOOL started =
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       environment.empty() ? nullptr : environment.data(), nullptr, &startup, &info);
  ::CloseHandle(out);
  if (!started) {
    ADD_FAILURE() << "cannot start a child program: error " << ::GetLastError();
    return r;
  }
  r.pid = info.dwProcessId;
  if (::WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(info.hProcess, &r.exitCode);
  } else {
    ADD_FAILURE() << "the child program ran longer than " << timeoutMs << " ms";
    ::TerminateProcess(info.hProcess, 0xFFFFFFFF);
    ::WaitForSingleObject(info.hProcess, 10'000);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  r.output = readAllOrEmpty(outputPath);
  return r;
}

}  // namespace qm::wintest
