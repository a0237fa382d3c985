#pragma once
// The main loop: the environment switches before the first frame, then poll,
// route, decide whether a frame is due or the thread may sleep, draw, present;
// at the end the shutdown steps. An idle window draws about fifteen frames a
// second and sleeps 4 ms between polls, so it never spins.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/switches.h"
#include "platform/input.h"

namespace qm::app {

// What the test harness switches ask for.
struct HarnessState {
  std::string shotPath;
  std::int64_t testFrames = -1;
  std::int64_t wheelSteps = 0;
  double wheelX = -1, wheelY = -1;
  std::vector<ClickPoint> clicks;  // oldest first
  // QMERE_TEST_FRAME_FILE: rewritten with the number of frames drawn after
  // each one, so that a script driving the window waits until the program has
  // drawn after its input rather than for a time.
  std::string frameFile;
  bool exportFailed = false;       // QMERE_EXPORT could not write its file
};

// Reads and applies the switches, in their fixed order.
HarnessState applySwitches(AppContext& c);
// QMERE_OPEN's named dialogs; any other name opens nothing.
void openNamedDialog(AppContext& c, const std::string& name);
// The events the harness adds to this pass (wheel notches, then clicks).
void synthesizeTestInput(const AppContext& c, HarnessState& h, platform::EventList& events);
// Hands one event to its receiver (the UI context, the file request, the budget).
void routeEvent(AppContext& c, const platform::InputEvent& e);

// Whether something asks for a frame now; without it a frame is drawn only
// once 66 ms have passed since the last one.
bool frameDue(const AppContext& c, const HarnessState& h, std::int64_t redrawCountdown);

// The exit status: 0, or 1 when the budget could not be saved at the end.
int mainLoop(AppContext& c);
// One frame into the window's back buffer: the clear to the theme's
// background, then the frame itself; presenting (platform::presentFrame) is
// the caller's. With `mayReuse`, a frame equal to the one on screen is not
// drawn, and presentFrame leaves the screen as it is.
void drawFrame(AppContext& c, double elapsed, bool mayReuse = false);
// Reads the frame just drawn (before it is presented) and writes it as PNG.
void saveScreenshot(AppContext& c, const std::string& path);
// The steps after the last pass: budget, view and settings saved, workers told
// to stop, a ready installer started. False when the budget could not be saved
// (said on the error output).
bool shutdownSteps(AppContext& c);

}  // namespace qm::app
