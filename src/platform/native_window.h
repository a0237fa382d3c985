#pragma once
// The native half of the program's one window: the system window with its
// OpenGL 3.3 context, its raw input turned into InputEvents (native_input.h),
// the cursor, the clipboard and the desktop's theme. Every call into the window
// system of this platform lives behind these functions.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "platform/input.h"
#include "platform/native_input.h"

#ifdef _WIN32
// The handle types as the system's header declares them, without including it here.
struct HWND__;
struct HDC__;
struct HGLRC__;
struct HICON__;
#else
struct GLFWwindow;
struct GLFWcursor;
#endif

namespace qm::platform {

// The window system refused something the program cannot do without.
struct OsError : base::Error {
  using base::Error::Error;
};

struct NativeWindow {
#ifdef _WIN32
  HWND__* hwnd = nullptr;
  HDC__* hdc = nullptr;
  HGLRC__* glContext = nullptr;
  std::array<HICON__*, kCursorKindCount> cursorHandles{};  // cursors are icons there
  HICON__* currentCursorHandle = nullptr;  // shown on every cursor request; empty hides it
  Utf16Joiner typed;          // typed text arrives in UTF-16 units
  bool leaveRequested = false;  // the system was asked to report the pointer leaving
#else
  GLFWwindow* handle = nullptr;
  std::array<GLFWcursor*, kCursorKindCount> cursorHandles{};
#endif
  NativeInput input;  // client size, scale, close flag, events, capture, gestures
  std::array<bool, kCursorKindCount> cursorLoaded{};
  CursorKind currentCursor = curArrow;
  std::string glVersion;  // GL_VERSION of the context
  std::string glRenderer;
  // The system lost some of the window's pixels (uncovered, restored) since
  // the last swap, so the next frame must be drawn even if nothing changed.
  // Set by the window system's paint notice (X11's Expose, Win32's WM_PAINT).
  bool damaged = true;

  NativeWindow() = default;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;
  ~NativeWindow();
};

// The client size in pixels for a size in points: each side multiplied by the
// scale and truncated, and at least 640 x 480. Sides must fit in 32 bits.
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
PixelSize windowPixelSize(std::int64_t widthPoints, std::int64_t heightPoints, double scale);

// Opens the window with a current OpenGL 3.3 (or later) context and the GL
// entry points loaded. Raises OsError when the window system refuses; ends the
// program with exit code 1 and a plain message when the graphics driver cannot
// run it (a version below 3.3 or missing entry points).
std::unique_ptr<NativeWindow> createNativeWindow(std::string_view title, std::int64_t widthPoints,
                                                 std::int64_t heightPoints, bool maximized);
void destroyNativeWindow(NativeWindow& w);

// Drains the window system's queue without waiting, steps the touch gestures and
// returns the events made since the previous call, in order.
EventList pumpMessages(NativeWindow& w);
// Presents the back buffer; the window counts as repainted.
void swapNative(NativeWindow& w);

// Modifier bits from the keyboard state as it is now.
std::uint8_t readModifiers(NativeWindow& w);

// Shows the cursor of the kind over the client area; curNone hides the pointer.
// Cursors are made once per kind and kept.
void setCursorKind(NativeWindow& w, CursorKind kind);

// UTF-8 text; only the part before an embedded NUL goes on the clipboard. Text
// read from other programs that is not valid UTF-8 comes back with U+FFFD.
void setClipboardText(NativeWindow& w, std::string_view text);
std::string getClipboardText(NativeWindow& w);

// True when the desktop asks applications for a dark theme (GNOME's
// color-scheme setting, Windows' AppsUseLightTheme); false where it says nothing.
bool systemUsesDarkMode();
// The last answer of systemUsesDarkMode, looked at every two seconds on a
// thread of its own (and asked as rememberedDarkMode allows); never waits,
// except that the first call asks at once.
bool lastSystemThemeAnswer();
// Asking starts gsettings, which costs as much as an idle window's drawing
// when done every two seconds. Its answer comes from the dconf databases, so
// it is asked again only when one of them was written since (the stamp
// changed) or a minute has passed, for other backends.
struct DarkModeAnswer {
  bool known = false;
  bool dark = false;
  std::string stamp;
  std::chrono::steady_clock::time_point askedAt;
};
inline constexpr std::chrono::seconds kDarkModeReask{60};
// The user's dconf database ($XDG_CONFIG_HOME/dconf/user) and the system's
// folder of them, as text that changes whenever either is written.
std::string dconfStamp();
bool rememberedDarkMode(DarkModeAnswer& last, const std::string& stamp, std::chrono::steady_clock::time_point now,
                        bool (*ask)());
// Reads the answer of `gsettings get org.gnome.desktop.interface color-scheme`.
bool colorSchemeIsDark(std::string_view gsettingsOutput);

// On X11 the window manager draws the title bar, so this does nothing there.
void setDarkTitleBar(NativeWindow& w, bool dark);
// Sets the icon from RGBA pixels; empty or short pixels leave the default icon.
// The PNG bytes are for systems that take the file itself.
void setWindowIcon(NativeWindow& w, int width, int height, std::span<const std::uint8_t> rgba,
                   std::span<const std::uint8_t> png);
// Restores a minimised window and asks for the focus.
void raiseWindow(NativeWindow& w);

// Seconds of the monotonic clock since the window layer started; all gesture and
// double-click times use it.
double gestureClock();

// Ends the program at start-up with exit code 1 after a plain message on the
// error output, for failures no user action inside the program can mend. A
// Windows program has no console: there the message also shows in a message
// box, unless the error output goes to a file or a pipe that someone reads.
[[noreturn]] void failStart(std::string_view message);
// The same with the sentence shown as it is, without failStart's lead-in.
[[noreturn]] void stopAtStart(std::string_view sentence);

// Releases the window system once the last window is closed (at exit).
void shutdownPlatform();

#ifdef _WIN32
// A system function by its library's and its own name, for those that not
// every Windows has: the start stops (stopAtStart) with "could not load: "
// and the library's name, or "could not import: " and the function's, when
// one is missing, rather than the system refusing to start the program.
void* requireSystemFunction(const char* library, const char* function);

// Test seams: the window manager's attribute call (dark title bar), and the
// pointer-type question (wine calls every pointer a mouse); null restores
// the system's.
using DwmSetAttributeCall = long(__stdcall*)(HWND__* window, unsigned long attribute, const void* value,
                                             unsigned long size);
void setDwmAttributeForTesting(DwmSetAttributeCall call);
using PointerTypeCall = int(__stdcall*)(std::uint32_t id, unsigned long* type);
void setPointerTypeForTesting(PointerTypeCall call);
#endif

}  // namespace qm::platform
