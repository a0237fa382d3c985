#pragma once
// The crash reporter. When the process ends through an error that no code
// handled, or through SIGSEGV, SIGABRT, SIGFPE or SIGILL (on Linux also SIGBUS
// or SIGSYS), it leaves one JSON report in the data folder's "crash-reports",
// named crash-<pid>.json; a process writes at most one. Reports stay on the
// machine: nothing in the program reads, lists, offers or sends them. Every
// text that may carry a personal detail passes the anonymiser (anonymise.h)
// first.
//
// An error report is built when it happens and written pretty-printed. A
// signal handler may build nothing, so the UI thread keeps the compact JSON of
// the report up to the error (the prefix) ready at all times: made at
// installation and again after every new breadcrumb. The handler only writes
// that prefix and fixed texts with the system's low-level file calls.
//
// What the signal path may rely on, on whichever thread it runs:
//  - The report path and the two prefix buffers live in static storage and
//    are never freed; the path is written once, before the handlers exist.
//  - The UI thread fills the buffer that is not published and publishes it
//    with one atomic pointer store. It looks at the reported flag first and
//    stops for good once it is set, so the buffer a reporting thread loaded
//    is never written again.
//  - The reported flag is claimed by one atomic exchange: the one winner
//    writes the file and then sets "written"; a thread that loses (a second
//    fault, or a fault during an error report) waits up to 2 s for "written"
//    before it lets its signal end the process.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/anonymise.h"
#include "base/json.h"

namespace qm::app {

// The record a report is written from. Times are UTC, "yyyy-MM-ddTHH:mm:ssZ".
struct CrashReport {
  std::string id;           // 32 lower-case hexadecimal digits
  std::string app_version;
  std::string os;
  std::string os_version;
  std::string arch;
  std::string install;      // always empty in this program
  std::string gpu;          // always empty in this program
  std::string kind;         // "exception" or "signal"; empty in the base report
  std::string error_type;   // the error's type name, or the signal's name
  std::string message;
  std::string stack;        // one frame per line, or empty
  std::vector<std::string> trail;  // the interaction trail, oldest first
  std::vector<std::pair<std::string, std::string>> context;
  std::string started;      // when the reporter was installed
  std::string time;         // when an error report was built; empty otherwise
  std::string description;  // nothing in this program fills these two
  std::string email;
};

// An error that no code handled, as the top level saw it.
struct UncaughtError {
  std::string type;
  std::string message;
  std::string stack;
};

// ---- installation and the hooks ----------------------------------------------------

// Called once at start, as soon as the data folder is known: gathers the
// base report and the anonymiser's names, creates "crash-reports" (a failure
// there is dropped; the folder is made again when a report is written),
// prepares the prefix and installs the breadcrumb hook and the signal
// handler. An unexpected error (exhausted memory) is passed on.
void installCrashReporter(const std::string& dataFolder, std::string_view version);

// Prepares the prefix again from the current trail. The trail's hook; does
// nothing before installation or once a report has begun. A prefix that
// cannot be made, or would not fit its buffer, keeps the previous one.
void refreshCrashPrefix();

// The handler of the fatal signals: writes the signal report when none was
// begun, writes "Quillmere: <name>: <message>" to standard error, then ends
// the process by the same signal.
void onFatalSignal(int signal);

// Called by the top level with an error that no code handled; reports it
// when the reporter is installed and no report was begun. When another thread
// has begun one, waits (at most 2 s) until it is written, so that the top
// level's exit does not cut it short. Never throws.
void onUnhandledError(const UncaughtError* error);
// Begins the one report of the process, builds it and writes it; failures
// are swallowed.
void reportException(const UncaughtError& error);
// Test seam: called by the thread that begun the report just before it
// writes it, so a test can hold the writer there. It may run in a signal
// handler: only calls safe there.
void setReportHoldForTesting(void (*hold)());

// The top level's handler for an error that nothing caught (installed with
// std::set_terminate before anything else runs): the crash report, then
// "Quillmere stopped: <message>" on standard error and exit status 1. With no
// error in flight it aborts, which the signal handler reports. The throw's
// stack is still there: an exception that finds no handler reaches terminate
// before any frame is unwound.
[[noreturn]] void stopOnUncaughtError();

// ---- building and writing -----------------------------------------------------------

// A copy of the base report with the error's texts, the current trail and
// the time, anonymised. A stack of fewer than two lines (after trimming
// blanks) is left out.
CrashReport buildCrashReport(std::string_view kind, std::string_view errorType, std::string_view message,
                             std::string_view stack);
// message, gpu, the trail and the context's values through anonymize; the
// stack through trimStackPaths first.
CrashReport sanitizeReport(const CrashReport& report, const AnonymizeNames& names);
// The report's members in their fixed order; empty optional members left out.
base::Json crashReportJson(const CrashReport& report);
// Creates the folders, then writes the report pretty-printed (two spaces a
// level) and a line feed, owner-only, into a file made anew: whatever stood
// at the name is removed first (a link without its target). False when
// anything fails; nobody is told.
bool writeCrashReport(const std::string& path, const CrashReport& report);

std::string crashFileName(const std::string& folder, std::int64_t processId);
// SHA-256 over the time, the process id, the processor time used and the
// temporary folder; the first 32 hexadecimal digits.
std::string makeReportId();

// COMPUTERNAME when not empty, else HOSTNAME when not empty, else the text of
// /etc/hostname without surrounding blanks, else "". chooseHostName is the
// rule on given values (null for a variable that is not set, nothing for a
// file that cannot be read).
std::string hostName();
std::string chooseHostName(const char* computerName, const char* hostNameVariable,
                           const std::string* etcHostname);

std::string_view signalName(int signal);
std::string_view signalMessage(int signal);

}  // namespace qm::app
