#pragma once
// What the crash reporter asks of the operating system: facts about the
// process and the machine, the handler of the fatal signals, writes that are
// safe inside a signal handler, the names of types and the stack of the
// running thread as text. Also running a helper program for its output.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace qm::platform {

// ---- process and machine ----------------------------------------------------------

std::int64_t processId();
// Processor time the process has used, in seconds.
double processorSeconds();
// Hands back to the system the pages the allocator keeps of freed memory,
// after a large read whose working memory is gone: a thread's allocations go
// to an arena of their own, whose freed pages would otherwise stay with the
// program for the rest of its run.
void giveBackFreedMemory();
// $TMPDIR when it is an absolute path, else /tmp; on Windows the system's
// temporary folder.
std::string tempFolder();
std::string chooseTempFolder(const char* tmpdirVariable);
// "linux"; "Linux " and the kernel's release ("Linux" alone when the kernel
// will not say). Never the machine's name, which is personal.
std::string_view osName();
std::string osVersionText();
#ifdef _WIN32
// "Windows 10.0.19045"; "Windows 11 (10.0.22000)" from build 22000 of 10.0.
std::string windowsVersionText(unsigned major, unsigned minor, unsigned build);
#endif
// The processor architecture the program was built for ("amd64").
std::string_view archName();

// Runs a program (looked up on PATH, without a shell) with no input and
// returns what it wrote to its standard output, the first maxBytes of it
// (the rest is read and dropped); nothing when it cannot be started, does not
// end with status 0, or takes longer than timeoutMs.
std::optional<std::string> captureOutput(std::vector<std::string> args, int timeoutMs,
                                         std::size_t maxBytes = 4096);

// The null-ended argument array a spawn call takes; it points into args, which
// must outlive it unchanged.
std::vector<char*> argvPointers(std::vector<std::string>& args);

// ---- fatal signals ----------------------------------------------------------------

// Makes handler the action of SIGSEGV, SIGABRT, SIGFPE and SIGILL, and on
// Linux of SIGBUS and SIGSYS too. It runs on the faulting thread's alternate
// signal stack where that thread has one; the calling thread gets one here. On
// Windows a stack overflow comes to it as SIGSEGV, on the stack the thread
// keeps in reserve for it. While it runs these signals are blocked on its
// thread, so a fault inside the handler ends the process at once.
using FatalSignalHandler = void (*)(int signal);
void installFatalSignalHandler(FatalSignalHandler handler);

// Gives the calling thread an alternate signal stack (on Windows: a reserve
// at the end of its stack), so that a stack overflow still reaches the handler. Every thread the program starts calls it
// first; repeating it does nothing. The stack goes when the thread ends.
void useSignalStack();

// The calls below are safe inside a signal handler: they allocate nothing and
// take no lock.

// Creates path anew, readable and writable by the owner only, and writes the
// pieces in order; false when creating or a write fails. What stands at path
// is removed first and the file is created exclusively, so a link there goes
// without its target being written.
bool writeFileRaw(const char* path, std::span<const std::string_view> pieces) noexcept;
// Writes the pieces to the standard error stream; failures are ignored.
void writeStandardErrorRaw(std::span<const std::string_view> pieces) noexcept;
void sleepMillisecondsRaw(int milliseconds) noexcept;
// Restores the signal's default action and raises it again, so the process
// ends as it would have without a handler.
void raiseWithDefaultAction(int signal) noexcept;

// ---- errors and stacks ------------------------------------------------------------

// The readable name of a type ("qm::base::IoError").
std::string typeName(const std::type_info& type);
// The type name of the exception being handled; empty when there is none.
std::string currentExceptionTypeName();

// The calling thread's stack, innermost frame first, one frame per line:
// "procedure at /path/file.cpp:42" from the program's line tables, or
// "procedure in module+0x1a2b" (the module's file name, the procedure when
// the module names one, else "??") where those cannot be read: no addr2line
// on the machine, no line tables in the module. On Windows the program reads
// its own file's line tables and symbols. While an exception is being
// thrown, the frames of the throw and of this call are left out, so the first
// line is where the error was thrown.
std::string stackTrace();

}  // namespace qm::platform
