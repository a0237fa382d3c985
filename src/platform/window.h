#pragma once
// The window the rest of the program holds: its size, scale, pointer and focus
// as of the last poll, the events of each frame, the cursor, the clipboard and
// the desktop's services. Every operation forwards to the native window; the
// bookkeeping (which events change what, the filter while a modal window is
// open) is plain code over the events.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/gesture.h"
#include "platform/input.h"
#include "platform/native_window.h"

namespace qm::platform {

struct Window {
  std::unique_ptr<NativeWindow> native;  // empty once closed
  std::int64_t width = 0;
  std::int64_t height = 0;
  double scale = 1.0;
  std::uint8_t closeRequested = 0;
  double pointerX = 0, pointerY = 0;
  std::uint8_t focused = 1;
  CursorKind cursor = curArrow;
  std::string title;
  std::shared_ptr<Window> parent;
  std::shared_ptr<Window> modalChild;
  std::int64_t textInputCount = 0;
  // Pixels at the bottom covered by system interface; nothing covers any here.
  std::int64_t bottomInset = 0;
  double backgroundR = 0, backgroundG = 0, backgroundB = 0;
};

// Opens the window (sizes in points; see createNativeWindow for failures).
std::shared_ptr<Window> newWindow(std::string_view title, std::int64_t widthPoints,
                                  std::int64_t heightPoints, bool maximized);
// Closes the native window (its GL objects go with the context). Once, at exit.
void closeWindow(Window& w);
void windowReady(Window& w);
// Installs the UI's answer to "should a touch here scroll?".
void setTouchScrollTest(Window& w, ScrollTest test);

EventList pollEvents(Window& w);
bool isMinimized(const Window& w);
void swapBuffers(Window& w);
// True when the frame on screen may no longer be whole (see NativeWindow's
// damaged flag), and for a window without a native one.
bool windowNeedsRepaint(const Window& w);
void setCursor(Window& w, CursorKind kind);
void setTextInput(Window& w, bool on);
std::int64_t restartTextInput(Window& w);
// True when the colour was already the stored one.
bool setBackgroundColor(Window& w, double r, double g, double b);

bool prefersDarkMode(const Window& w);
// Starts asking the desktop for its theme on a thread of its own, so that the
// first prefersDarkMode finds the answer there instead of waiting for it.
void watchSystemTheme();
void setTitleBarDark(Window& w, bool dark);
void setWindowIcon(Window& w, int width, int height, std::span<const std::uint8_t> rgba,
                   std::span<const std::uint8_t> png);

void setClipboard(Window& w, std::string_view text);
std::string getClipboard(Window& w);

// File requests: Windows has the system's modal open and save dialogs; on
// Linux there is no native dialog and the program's own chooser serves. No
// platform here picks files asynchronously.
bool usesAsyncFilePicker(const Window& w);
void startAsyncFilePicker(Window& w, bool save, std::string_view title);
bool hasNativeFileDialog(const Window& w);
struct FileFilter {
  std::string label;
  std::string patterns;  // such as "*.ofx;*.qfx"
};
// Returns the chosen path, or the empty text when the user cancelled, the
// dialog failed or the platform has none.
std::string showFileDialog(Window& w, bool save, std::string_view title,
                           const std::vector<FileFilter>& filters, std::string_view defaultExtension,
                           std::string_view defaultName, std::string_view startFolder);

// The bookkeeping of pollEvents, on events already taken from the system.
struct ModalFilter {
  EventList kept;
  bool raiseChild = false;  // input for the main window was dropped
};
ModalFilter filterForModalChild(EventList events);
void applyEvents(Window& w, const EventList& events);

}  // namespace qm::platform
