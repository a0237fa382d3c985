// Linked into every test program of the Windows build. Under wine the host's
// TZ (America/New_York for the tests) sets the system's time zone, which is
// what the date tests want, and also reaches the program's environment, where
// the C runtime reads it as a rule of its own ("EST5EDT" form) and gets an
// IANA name wrong. A Windows machine has no TZ: drop it, so the C runtime asks
// the system.
#include <stdlib.h>
#include <time.h>

namespace {
const bool timeZoneFromTheSystem = [] {
  _putenv("TZ=");
  _tzset();
  return true;
}();
}  // namespace
