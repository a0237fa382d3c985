// The crash reporter's process calls on Windows. The fatal signals are the C
// runtime's: the start-up code of the runtime turns an access violation, an
// illegal instruction or an arithmetic fault that nothing handled into
// SIGSEGV, SIGILL or SIGFPE, and abort() raises SIGABRT (22 here). A stack
// overflow is none of these: a vectored handler takes it first. What is left
// of the stack then may be as little as two kilobytes (under wine, whatever
// the thread asked to keep in reserve), too little for the report's writes,
// so the handler only wakes a thread kept waiting for this, which runs the
// same handler as for SIGSEGV on a stack of its own and ends the process.
//
// Stacks come from CaptureStackBackTrace. The compiler writes DWARF line
// tables, which the system's symbol reader cannot read: the program reads
// them from its own file (debug_lines_win32.cpp), with the procedures of its
// symbol table, as addr2line does on Linux. Frames of other modules, or of a
// program file without them, are the module's file name and the offset.
#include "platform/process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/debug_lines.h"
#include "platform/process_shared.h"

namespace qm::platform {

namespace {

std::string narrow(std::wstring_view text) {
  return base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The system's version call, which unlike GetVersionEx is not bent by the
// program's compatibility manifest.
using RtlGetVersionCall = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);

RtlGetVersionCall rtlGetVersion() {
  static const RtlGetVersionCall call = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<RtlGetVersionCall>(
                       reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                 : nullptr;
  }();
  return call;
}

}  // namespace

namespace detail {

bool writeAllRaw(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const unsigned piece = unsigned(std::min<std::size_t>(bytes.size(), 1u << 30));
    const int n = ::_write(fd, bytes.data(), piece);
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace detail

// ---- process and machine ----------------------------------------------------------

std::int64_t processId() { return std::int64_t(::GetCurrentProcessId()); }

// The runtime's clock counts milliseconds (CLOCKS_PER_SEC is 1000).
double processorSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

void giveBackFreedMemory() { _heapmin(); }

std::string tempFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(DWORD(std::size(buffer)), buffer);
  if (n == 0 || n >= std::size(buffer)) return "C:\\Windows\\Temp";
  std::wstring path(buffer, n);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return narrow(path);
}

std::string_view osName() { return "windows"; }

std::string windowsVersionText(unsigned major, unsigned minor, unsigned build) {
  const std::string version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  // Windows 11 still calls itself 10.0; its builds start at 22000.
  if (major == 10 && build > 21999) return "Windows 11 (" + version + ")";
  return "Windows " + version;
}

std::string osVersionText() {
  try {
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const RtlGetVersionCall call = rtlGetVersion();
    if (!call || call(&info) != 0) return "Windows";
    return windowsVersionText(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
  } catch (...) {
    return "windows";
  }
}

std::string_view archName() { return "amd64"; }

// ---- fatal signals ----------------------------------------------------------------

namespace {

// Where Windows honours it, the overflowing thread keeps this much for the
// vectored handler's own calls.
constexpr ULONG kOverflowReserve = 16 * 1024;
// The report's path as UTF-16 (8 KiB), the joined error line (1 KiB) and the
// calls that write them, with room to spare.
constexpr SIZE_T kWatcherStack = 256 * 1024;
std::atomic<FatalSignalHandler> overflowHandler{nullptr};
HANDLE overflowSeen = nullptr;  // set by the first overflow
HANDLE overflowWatcher = nullptr;

DWORD WINAPI watchForOverflow(void*) {
  ::WaitForSingleObject(overflowSeen, INFINITE);
  if (const FatalSignalHandler handler = overflowHandler.load()) handler(SIGSEGV);  // ends the process
  raiseWithDefaultAction(SIGSEGV);
  return 0;
}

LONG CALLBACK onStackOverflow(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW || !overflowWatcher)
    return EXCEPTION_CONTINUE_SEARCH;
  ::SetEvent(overflowSeen);
  // The watcher ends the process; this thread has no stack to go on with.
  ::WaitForSingleObject(overflowWatcher, INFINITE);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void useSignalStack() {
  thread_local bool reserved = false;
  if (reserved) return;
  ULONG size = kOverflowReserve;
  reserved = ::SetThreadStackGuarantee(&size) != 0;
}

void installFatalSignalHandler(FatalSignalHandler handler) {
  useSignalStack();
  for (int s : {SIGSEGV, SIGABRT, SIGFPE, SIGILL}) std::signal(s, handler);
  overflowHandler.store(handler);
  if (overflowWatcher) return;
  overflowSeen = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!overflowSeen) return;
  overflowWatcher = ::CreateThread(nullptr, kWatcherStack, watchForOverflow, nullptr,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (overflowWatcher) ::AddVectoredExceptionHandler(1, onStackOverflow);
}

bool writeFileRaw(const char* path, std::span<const std::string_view> pieces) noexcept {
  // The path as UTF-16 on the stack: a profile folder often holds letters
  // the narrow calls would turn into question marks.
  wchar_t wide[4096];
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, int(std::size(wide)));
  if (n <= 0) return false;
  // A report left by an earlier process of the same id is replaced. CREATE_NEW
  // (the exclusive create) fails on any name already there, a link or other
  // reparse point included, so nothing is followed.
  ::_wremove(wide);
  const int fd = ::_wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  bool ok = true;
  for (std::string_view piece : pieces) ok = ok && detail::writeAllRaw(fd, piece);
  if (::_close(fd) != 0) ok = false;
  return ok;
}

void sleepMillisecondsRaw(int milliseconds) noexcept { ::Sleep(DWORD(milliseconds)); }

void raiseWithDefaultAction(int signal) noexcept {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// ---- errors and stacks ------------------------------------------------------------

namespace {

struct Frame {
  HMODULE module = nullptr;
  std::string moduleName;  // the file name alone: the folder may name the user
  std::uintptr_t offset = 0;
  SourcePlace place;
};

std::wstring moduleFile(HMODULE module) {
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, file.data(), DWORD(file.size()));
    if (n == 0) return {};
    if (n < file.size()) {
      file.resize(n);
      return file;
    }
    file.resize(file.size() * 2);
  }
}

// Frames of throwing and of rethrowing: the error's own frames begin after them.
bool isThrowMachinery(const std::string& procedure) {
  return procedure.find("__cxa_throw") != std::string::npos || procedure.find("__cxa_rethrow") != std::string::npos ||
         procedure.find("rethrow_exception") != std::string::npos;
}

}  // namespace

__attribute__((noinline)) std::string stackTrace() {
  constexpr USHORT kMaxFrames = 62;
  // The throw machinery sits within the innermost frames: the terminate
  // handler, the runtime's calls to it, the unwinder and the throw.
  constexpr std::size_t kMachineryDepth = 16;
  void* addresses[kMaxFrames];
  // This call's own frame is left out.
  const USHORT count = ::CaptureStackBackTrace(1, kMaxFrames, addresses, nullptr);
  std::vector<Frame> frames;
  for (USHORT i = 0; i < count; ++i) {
    Frame f;
    // A return address points after the call; the call itself is wanted.
    const auto pc = reinterpret_cast<std::uintptr_t>(addresses[i]) - 1;
    f.offset = pc;
    if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(pc), &f.module) &&
        f.module) {
      const std::wstring path = moduleFile(f.module);
      const std::size_t slash = path.find_last_of(L"\\/");
      if (!path.empty()) f.moduleName = narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
      f.offset = pc - reinterpret_cast<std::uintptr_t>(f.module);
    }
    frames.push_back(std::move(f));
  }

  // The program's own frames from its file's line tables and symbols; the
  // program is linked whole, so every frame of ours lies in it.
  const HMODULE program = ::GetModuleHandleW(nullptr);
  std::vector<std::uint64_t> offsets;
  for (const Frame& f : frames)
    if (f.module == program) offsets.push_back(f.offset);
  if (!offsets.empty()) {
    try {
      const std::string file = base::readFile(narrow(moduleFile(program)));
      const std::vector<SourcePlace> places = findSourcePlaces(file, offsets);
      std::size_t next = 0;
      for (Frame& f : frames)
        if (f.module == program) f.place = places[next++];
    } catch (const base::Error&) {
      // No line tables: module and offset serve.
    }
  }

  std::size_t first = 0;
  for (std::size_t i = 0; i < frames.size() && i < kMachineryDepth; ++i)
    if (isThrowMachinery(frames[i].place.procedure)) first = i + 1;
  std::string text;
  for (std::size_t i = first; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    const std::string procedure = f.place.procedure.empty() ? "??" : detail::demangle(f.place.procedure.c_str());
    if (!text.empty()) text += '\n';
    if (!f.place.file.empty()) {
      text += procedure + " at " + f.place.file + ":" + std::to_string(f.place.line);
    } else {
      text += procedure + " in " + (f.moduleName.empty() ? "??" : f.moduleName) + "+" + detail::hexText(f.offset);
    }
  }
  return text;
}

}  // namespace qm::platform
