// The native window over GLFW (X11 with Mesa's OpenGL on Linux). Only this file
// calls GLFW; the rules for the events are in native_input.cpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/utf8.h"
#include "platform/cursor_images.h"
#include "platform/gl.h"
#include "platform/native_window.h"
#include "platform/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace qm::platform {

namespace {

// Module state: GLFW is started with the first window and kept until
// shutdownPlatform; the GL entry points are loaded once per process.
bool glfwStarted = false;
// Goes up once a window handle exists and down when it is destroyed; shutdownPlatform does nothing
// while it is above 0.
int liveWindows = 0;
bool glLoaded = false;
// The result of the one loadGl call, kept because each later window is checked against it again
// without loading.
std::vector<std::string> missingGl;
// The latest message only. Places that expect a harmless failure clear it, so that a later error
// is not given the wrong reason.
std::string lastGlfwError;

void recordGlfwError(int code, const char* description) {
  lastGlfwError = description ? description : "error " + std::to_string(code);
}

// Empties the store as it reads it, so one reason is not reported for two failures.
std::string takeGlfwError() {
  std::string e = lastGlfwError.empty() ? std::string("no reason given") : lastGlfwError;
  lastGlfwError.clear();
  return e;
}

// The callback is set before glfwInit, which GLFW allows, so that the reason for a failed start is
// recorded. The flag is set only on success, so a later call tries again.
void startGlfw() {
  if (glfwStarted) return;
  glfwSetErrorCallback(recordGlfwError);
  if (!glfwInit()) throw OsError("could not open the display: " + takeGlfwError());
  glfwStarted = true;
}

// Works only after createNativeWindow has stored the user pointer. That pointer is the object's
// address, so the NativeWindow must not move while its handle lives.
NativeWindow& owner(GLFWwindow* handle) {
  return *static_cast<NativeWindow*>(glfwGetWindowUserPointer(handle));
}

// Buttons past the fifth give mbNone, which onButton drops.
MouseButton buttonFromGlfw(int button) {
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: return mbLeft;
    case GLFW_MOUSE_BUTTON_RIGHT: return mbRight;
    case GLFW_MOUSE_BUTTON_MIDDLE: return mbMiddle;
    case GLFW_MOUSE_BUTTON_4: return mbX1;
    case GLFW_MOUSE_BUTTON_5: return mbX2;
    default: return mbNone;
  }
}

// The key is mapped as Num Lock stands now, then keyForEvent may replace it with the code given at
// the press. Keypad 4 pressed with Num Lock off is keyLeft, and its release is still keyLeft if
// Num Lock was switched on in between.
void onKey(GLFWwindow* h, int key, int scancode, int action, int mods) {
  NativeWindow& w = owner(h);
  // A GLFW_REPEAT counts as pressed, with the repeat flag on top.
  bool pressed = action != GLFW_RELEASE, repeat = action == GLFW_REPEAT;
  Key k = keyForEvent(w.input, scancode, mapGlfwKey(key, (mods & GLFW_MOD_NUM_LOCK) != 0), pressed,
                      repeat);
  inputKey(w.input, k, pressed, repeat, readModifiers(w));
}

// GLFW reports text apart from keys, so typing a letter comes through onKey and also through here.
void onChar(GLFWwindow* h, unsigned int cp) {
  NativeWindow& w = owner(h);
  inputCharacter(w.input, static_cast<char32_t>(cp), readModifiers(w));
}

void onButton(GLFWwindow* h, int button, int action, int /*mods*/) {
  NativeWindow& w = owner(h);
  MouseButton b = buttonFromGlfw(button);
  if (b == mbNone) return;
  // X11 grabs the pointer for the window while a button is held, so the
  // capture needs no call here; the count is kept all the same.
  inputButton(w.input, b, action == GLFW_PRESS, readModifiers(w), gestureClock());
}

void onCursor(GLFWwindow* h, double x, double y) {
  NativeWindow& w = owner(h);
  inputPointerMoved(w.input, x, y, readModifiers(w));
}

void onScroll(GLFWwindow* h, double dx, double dy) {
  NativeWindow& w = owner(h);
  // GLFW counts a turn to the left as positive; the program counts right.
  inputWheel(w.input, -dx, dy, readModifiers(w));
}

void onFramebufferSize(GLFWwindow* h, int width, int height) {
  NativeWindow& w = owner(h);
  // A size reported while minimised would replace the 0 x 0 that inputMinimized stored; onIconify
  // reads the real size on restore.
  if (w.input.minimized) return;
  inputResized(w.input, width, height);
}

// The size read here matters only on restore, since inputMinimized reports 0 x 0 when minimising.
void onIconify(GLFWwindow* h, int iconified) {
  NativeWindow& w = owner(h);
  int width = 0, height = 0;
  glfwGetFramebufferSize(h, &width, &height);
  inputMinimized(w.input, iconified == GLFW_TRUE, width, height);
}

void onFocus(GLFWwindow* h, int focused) {
  inputFocus(owner(h).input, focused == GLFW_TRUE, gestureClock());
}

void onEnter(GLFWwindow* h, int entered) {
  if (entered) {
    inputPointerEntered(owner(h).input);
  } else {
    inputPointerLeft(owner(h).input);
  }
}

void onClose(GLFWwindow* h) {
  // The program decides when to close; the window stays until then.
  glfwSetWindowShouldClose(h, GLFW_FALSE);
  inputCloseRequested(owner(h).input);
}

// GLFW owns the paths only until the callback returns, so they are copied.
void onDrop(GLFWwindow* h, int count, const char** paths) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.emplace_back(paths[i]);
  inputFilesDropped(owner(h).input, list);
}

// Stays set until swapNative has shown a new frame.
void onRefresh(GLFWwindow* h) { owner(h).damaged = true; }

void onScale(GLFWwindow* h, float xscale, float /*yscale*/) {
  inputScaleChanged(owner(h).input, xscale);
}

// Runs before there is a window to ask, so it takes the primary monitor's horizontal scale. No
// monitor, or a scale that is not a positive finite number, gives 1.
double screenScale() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return 1.0;
  float xs = 0, ys = 0;
  glfwGetMonitorContentScale(monitor, &xs, &ys);
  return std::isfinite(xs) && xs > 0 ? xs : 1.0;
}

// Shared by both attempts in createNativeWindow, because resetting the hints for the second one
// drops these too.
void setFramebufferHints() {
  glfwWindowHint(GLFW_RED_BITS, 8);
  glfwWindowHint(GLFW_GREEN_BITS, 8);
  glfwWindowHint(GLFW_BLUE_BITS, 8);
  glfwWindowHint(GLFW_ALPHA_BITS, 8);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
}

// glfwGetProcAddress needs a current context, so loadGl may run only after glfwMakeContextCurrent.
GlFunction glfwLoader(const char* name) { return glfwGetProcAddress(name); }

// Gives an empty string when the entry point or the driver's answer is null, as a std::string
// cannot be built from null.
std::string glText(GLenum name) {
  if (!glGetString) return "";
  const GLubyte* s = glGetString(name);
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

}  // namespace

// The three ranges need the Key codes to run in the same unbroken order as GLFW's: GLFW_KEY_F5 is
// 4 past GLFW_KEY_F1, so it becomes keyF1 + 4. A key without an entry gives keyNone.
Key mapGlfwKey(int k, bool numLockOn) {
  if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return Key(keyA + (k - GLFW_KEY_A));
  if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return Key(key0 + (k - GLFW_KEY_0));
  if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F12) return Key(keyF1 + (k - GLFW_KEY_F1));
  // GLFW sends the same keypad code whatever Num Lock says, so the flag picks the meaning. Keypad
  // Enter and the operators are not in this switch and fall through to the table below.
  if (!numLockOn) {
    // The keypad's second meaning; its 5 has none and names no key.
    switch (k) {
      case GLFW_KEY_KP_0: return keyInsert;
      case GLFW_KEY_KP_1: return keyEnd;
      case GLFW_KEY_KP_2: return keyDown;
      case GLFW_KEY_KP_3: return keyPageDown;
      case GLFW_KEY_KP_4: return keyLeft;
      case GLFW_KEY_KP_5: return keyNone;
      case GLFW_KEY_KP_6: return keyRight;
      case GLFW_KEY_KP_7: return keyHome;
      case GLFW_KEY_KP_8: return keyUp;
      case GLFW_KEY_KP_9: return keyPageUp;
      case GLFW_KEY_KP_DECIMAL: return keyDelete;
      default: break;
    }
  }
  // Reached by keypad digits only with Num Lock on, since the switch above returns for all ten of
  // them.
  if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) return Key(keyKp0 + (k - GLFW_KEY_KP_0));
  switch (k) {
    case GLFW_KEY_ESCAPE: return keyEscape;
    case GLFW_KEY_ENTER: return keyEnter;
    case GLFW_KEY_TAB: return keyTab;
    case GLFW_KEY_BACKSPACE: return keyBackspace;
    case GLFW_KEY_DELETE: return keyDelete;
    case GLFW_KEY_INSERT: return keyInsert;
    case GLFW_KEY_HOME: return keyHome;
    case GLFW_KEY_END: return keyEnd;
    case GLFW_KEY_PAGE_UP: return keyPageUp;
    case GLFW_KEY_PAGE_DOWN: return keyPageDown;
    case GLFW_KEY_LEFT: return keyLeft;
    case GLFW_KEY_RIGHT: return keyRight;
    case GLFW_KEY_UP: return keyUp;
    case GLFW_KEY_DOWN: return keyDown;
    case GLFW_KEY_SPACE: return keySpace;
    // Left and right share one code, just as readModifiers gives them one bit.
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT: return keyShift;
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL: return keyCtrl;
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT: return keyAlt;
    case GLFW_KEY_LEFT_SUPER: case GLFW_KEY_RIGHT_SUPER: return keySuper;
    case GLFW_KEY_CAPS_LOCK: return keyCapsLock;
    case GLFW_KEY_PRINT_SCREEN: return keyPrintScreen;
    case GLFW_KEY_PAUSE: return keyPause;
    case GLFW_KEY_MINUS: return keyMinus;
    case GLFW_KEY_EQUAL: return keyEqual;
    case GLFW_KEY_LEFT_BRACKET: return keyLeftBracket;
    case GLFW_KEY_RIGHT_BRACKET: return keyRightBracket;
    case GLFW_KEY_BACKSLASH: return keyBackslash;
    case GLFW_KEY_SEMICOLON: return keySemicolon;
    case GLFW_KEY_APOSTROPHE: return keyApostrophe;
    case GLFW_KEY_GRAVE_ACCENT: return keyGrave;
    case GLFW_KEY_COMMA: return keyComma;
    case GLFW_KEY_PERIOD: return keyPeriod;
    case GLFW_KEY_SLASH: return keySlash;
    case GLFW_KEY_KP_ADD: return keyKpAdd;
    case GLFW_KEY_KP_SUBTRACT: return keyKpSubtract;
    case GLFW_KEY_KP_MULTIPLY: return keyKpMultiply;
    case GLFW_KEY_KP_DIVIDE: return keyKpDivide;
    case GLFW_KEY_KP_DECIMAL: return keyKpDecimal;
    case GLFW_KEY_KP_ENTER: return keyKpEnter;
    default: return keyNone;
  }
}

// Does nothing more if destroyNativeWindow was already called, as the handle is then null.
NativeWindow::~NativeWindow() { destroyNativeWindow(*this); }

// The order matters: GLFW must run before the screen scale can be read, the context must be
// current before GL is loaded, and the user pointer must be set before the callbacks. The size is
// in points: 800 x 600 at scale 1.5 asks for 1200 x 900, while 300 x 200 at scale 1 is raised to
// 640 x 480. A size of zero or less throws RangeError before a window is made.
std::unique_ptr<NativeWindow> createNativeWindow(std::string_view title, std::int64_t widthPoints,
                                                 std::int64_t heightPoints, bool maximized) {
  initPlatform();
  startGlfw();
  double scale = screenScale();
  PixelSize size = windowPixelSize(widthPoints, heightPoints, scale);

  auto w = std::make_unique<NativeWindow>();
  w->input.scale = scale;
  w->input.gesture = initGestureState(scale);
  std::string titleText = base::sanitizeUtf8(title);

  // Hints stay in force from one window to the next, so they start from the defaults.
  glfwDefaultWindowHints();
  setFramebufferHints();
  glfwWindowHint(GLFW_MAXIMIZED, maximized ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  w->handle = glfwCreateWindow(int(size.width), int(size.height), titleText.c_str(), nullptr, nullptr);
  if (!w->handle) {
    // A driver without the core-profile request may still give a context that
    // is 3.3 or later; the version check below decides.
    lastGlfwError.clear();
    // Going back to the defaults drops the version and profile requests, and with them the buffer
    // sizes and the maximised state, which are set again.
    glfwDefaultWindowHints();
    setFramebufferHints();
    glfwWindowHint(GLFW_MAXIMIZED, maximized ? GLFW_TRUE : GLFW_FALSE);
    w->handle = glfwCreateWindow(int(size.width), int(size.height), titleText.c_str(), nullptr, nullptr);
  }
  // The NativeWindow is destroyed on this throw with a null handle, so liveWindows is not counted
  // down for a window that never was.
  if (!w->handle) throw OsError("could not create the window: " + takeGlfwError());
  ++liveWindows;
  glfwSetWindowUserPointer(w->handle, w.get());
  glfwMakeContextCurrent(w->handle);

  // Done for the first window only; the entry points then serve the later ones.
  if (!glLoaded) {
    missingGl = loadGl(glfwLoader);
    glLoaded = true;
  }
  w->glVersion = glText(GL_VERSION);
  w->glRenderer = glText(GL_RENDERER);
  std::string problems = glRequirementProblems(w->glVersion, missingGl);
  // failStart ends the process, so the code below runs only with a usable context.
  if (!problems.empty()) failStart(problems);

  // Applies to the current context: swapNative then waits for the screen's refresh.
  glfwSwapInterval(1);
  // The same minimum that windowPixelSize applies, now also held against the user's resizing.
  glfwSetWindowSizeLimits(w->handle, 640, 480, GLFW_DONT_CARE, GLFW_DONT_CARE);
  // Without this mode GLFW leaves Num Lock out of the mods, and onKey would take it as off.
  glfwSetInputMode(w->handle, GLFW_LOCK_KEY_MODS, GLFW_TRUE);

  glfwSetKeyCallback(w->handle, onKey);
  glfwSetCharCallback(w->handle, onChar);
  glfwSetMouseButtonCallback(w->handle, onButton);
  glfwSetCursorPosCallback(w->handle, onCursor);
  glfwSetScrollCallback(w->handle, onScroll);
  glfwSetFramebufferSizeCallback(w->handle, onFramebufferSize);
  glfwSetWindowIconifyCallback(w->handle, onIconify);
  glfwSetWindowFocusCallback(w->handle, onFocus);
  glfwSetCursorEnterCallback(w->handle, onEnter);
  glfwSetWindowCloseCallback(w->handle, onClose);
  glfwSetDropCallback(w->handle, onDrop);
  glfwSetWindowContentScaleCallback(w->handle, onScale);
  glfwSetWindowRefreshCallback(w->handle, onRefresh);

  int fbw = 0, fbh = 0;
  // The window may not have the size asked for, for example when maximised. The fields are set
  // directly, so the first size makes no evResize.
  glfwGetFramebufferSize(w->handle, &fbw, &fbh);
  w->input.clientWidth = fbw;
  w->input.clientHeight = fbh;
  return w;
}

// Returns at once for a null handle, so calling it again does not count liveWindows down twice.
void destroyNativeWindow(NativeWindow& w) {
  if (!w.handle) return;
  for (auto& cursor : w.cursorHandles) {
    if (cursor) glfwDestroyCursor(cursor);
    cursor = nullptr;
  }
  // Reset together with the handles, or setCursorKind would take the destroyed cursors as loaded.
  w.cursorLoaded = {};
  if (glfwGetCurrentContext() == w.handle) glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(w.handle);
  w.handle = nullptr;
  --liveWindows;
}

// Polling runs the callbacks above, which fill the events of whichever window they belong to; only
// those of w are handed over here. The clock is read after polling, so the pump's time is not
// earlier than the times the callbacks passed on. Without a handle the gesture is still stepped
// and waiting events still come out.
EventList pumpMessages(NativeWindow& w) {
  if (w.handle) glfwPollEvents();
  return inputPump(w.input, gestureClock());
}

void swapNative(NativeWindow& w) {
  if (w.handle) glfwSwapBuffers(w.handle);
  w.damaged = false;
}

// Asks for the key states because the cursor and scroll callbacks carry no modifiers. GLFW updates
// the state before it calls onKey, so the press of Shift itself already has modShift.
std::uint8_t readModifiers(NativeWindow& w) {
  if (!w.handle) return 0;
  auto down = [&](int key) { return glfwGetKey(w.handle, key) == GLFW_PRESS; };
  std::uint8_t mods = 0;
  if (down(GLFW_KEY_LEFT_SHIFT) || down(GLFW_KEY_RIGHT_SHIFT)) mods |= modShift;
  if (down(GLFW_KEY_LEFT_CONTROL) || down(GLFW_KEY_RIGHT_CONTROL)) mods |= modCtrl;
  if (down(GLFW_KEY_LEFT_ALT) || down(GLFW_KEY_RIGHT_ALT)) mods |= modAlt;
  if (down(GLFW_KEY_LEFT_SUPER) || down(GLFW_KEY_RIGHT_SUPER)) mods |= modSuper;
  return mods;
}

void setCursorKind(NativeWindow& w, CursorKind kind) {
  if (!w.handle) return;
  // Keeps the index into the cursor arrays in range; curNone itself returns before it is used as
  // one.
  if (kind > curNone) kind = curWait;
  w.currentCursor = kind;
  if (kind == curNone) {
    glfwSetInputMode(w.handle, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    return;
  }
  // Each cursor is made at first use. The flag is set before the attempt, so a cursor the system
  // refused is not tried again at every change.
  if (!w.cursorLoaded[kind]) {
    w.cursorLoaded[kind] = true;
    int shape = 0;
    switch (kind) {
      case curArrow: shape = GLFW_ARROW_CURSOR; break;
      case curIBeam: shape = GLFW_IBEAM_CURSOR; break;
      case curCrosshair: shape = GLFW_CROSSHAIR_CURSOR; break;
      case curHand: shape = GLFW_HAND_CURSOR; break;
      case curSizeWE: shape = GLFW_HRESIZE_CURSOR; break;
      case curSizeNS: shape = GLFW_VRESIZE_CURSOR; break;
      default: break;
    }
    // Shape 0 means no standard shape was chosen, so the cursor is drawn. GLFW copies the pixels,
    // so the image may go at the end of the block.
    if (shape) {
      w.cursorHandles[kind] = glfwCreateStandardCursor(shape);
    } else {
      CursorImage img = drawCursorImage(kind);
      GLFWimage image{img.width, img.height, img.rgba.data()};
      w.cursorHandles[kind] = glfwCreateCursor(&image, img.hotX, img.hotY);
    }
    // A cursor the system refuses shows as the default arrow.
    lastGlfwError.clear();
  }
  // Needed after curNone, which left the pointer hidden.
  glfwSetInputMode(w.handle, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
  glfwSetCursor(w.handle, w.cursorHandles[kind]);
}

void setClipboardText(NativeWindow& w, std::string_view text) {
  if (!w.handle) return;
  // Cuts the text at its first NUL, as the C string given to GLFW would end there; without one,
  // find gives npos and the whole text is kept.
  std::string s(text.substr(0, text.find('\0')));
  glfwSetClipboardString(w.handle, base::sanitizeUtf8(s).c_str());
}

std::string getClipboardText(NativeWindow& w) {
  if (!w.handle) return "";
  // GLFW owns this string and may free it at the next clipboard call, so the return below copies
  // it.
  const char* s = glfwGetClipboardString(w.handle);
  lastGlfwError.clear();  // an empty clipboard is reported as an error
  return s ? base::sanitizeUtf8(s) : std::string();
}

void setDarkTitleBar(NativeWindow&, bool) {}

void setWindowIcon(NativeWindow& w, int width, int height, std::span<const std::uint8_t> rgba,
                   std::span<const std::uint8_t> /*png*/) {
  if (!w.handle || width <= 0 || height <= 0) return;
  // Dividing avoids a product that could overflow. An icon of 32 x 32 needs 4096 bytes: 4096 / 4 /
  // 32 is 32 and passes, while 4095 bytes give 31 and are refused.
  if (rgba.size() / 4 / std::size_t(width) < std::size_t(height)) return;
  GLFWimage image{width, height, const_cast<unsigned char*>(rgba.data())};
  glfwSetWindowIcon(w.handle, 1, &image);
}

void raiseWindow(NativeWindow& w) {
  if (!w.handle) return;
  // GLFW wants a window restored before it is given the focus.
  if (glfwGetWindowAttrib(w.handle, GLFW_ICONIFIED)) glfwRestoreWindow(w.handle);
  glfwFocusWindow(w.handle);
}

// glfwTerminate destroys windows that are still open, which would leave their NativeWindows with
// dead handles, so it waits until none is left. The next createNativeWindow starts GLFW again.
void shutdownPlatform() {
  if (!glfwStarted || liveWindows > 0) return;
  glfwTerminate();
  glfwStarted = false;
}

// No system dialog here: the program's own chooser serves.
bool usesAsyncFilePicker(const Window&) { return false; }
void startAsyncFilePicker(Window&, bool, std::string_view) {}
bool hasNativeFileDialog(const Window&) { return false; }

// Returns an empty path at once, in step with hasNativeFileDialog.
std::string showFileDialog(Window&, bool, std::string_view, const std::vector<FileFilter>&,
                           std::string_view, std::string_view, std::string_view) {
  return "";
}

}  // namespace qm::platform
