#pragma once
// The top of the program: the data folder, the crash reporter, the window's
// first size, the window and the application context, the main loop, then the
// release of everything in a fixed order (native window, context, window).
namespace qm::app {

// The whole life of the program after module start-up; returns the exit code.
int runApplication();

}  // namespace qm::app
