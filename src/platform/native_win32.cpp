// The native window on Windows: a Win32 window with a WGL OpenGL 3.3 core
// context. Only this file calls the window system there; the rules that turn
// its messages into events are in native_input.cpp, shared with Linux, so both
// systems make the same events for the same input (double clicks included:
// the class does not ask for the system's double-click messages, the shared
// rule takes the user's double-click time and rectangle instead).
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/file_dialog.h"
#include "platform/gl.h"
#include "platform/native_window.h"
#include "platform/window.h"

namespace qm::platform {

namespace {

// Drives one Win32 window from creation to destruction and feeds its messages into the shared
// input rules. createNativeWindow makes the window, enters it in windowTable, opens the GL context
// and then loads the GL entry points, which need a current context. pumpMessages dispatches queued
// messages to windowProc, which finds the NativeWindow by handle and records events in its input;
// inputPump then hands them to the caller. destroyNativeWindow undoes the creation in reverse
// order and also runs from the destructor, so a creation that throws halfway cleans up after
// itself.
constexpr wchar_t kClassName[] = L"QuillmereWindowClass";
// Redraw on horizontal and vertical size changes, a DC of its own; no
// CS_DBLCLKS: the shared rule of native_input makes the double clicks.
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
// WS_EX_ACCEPTFILES is what makes file drops arrive as WM_DROPFILES, which windowProc passes to
// dropped.
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_ACCEPTFILES;
// The clip styles keep GL drawing out of child and sibling windows. Creation and
// AdjustWindowRectEx must use the same two style values, or the computed frame would not fit the
// real one.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;

// The WGL extension's names and values (WGL_ARB_create_context).
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfile = 1;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
using SwapInterval = BOOL(WINAPI*)(int);

// Optional functions of newer systems, looked up by name.
using SetDpiContextFn = BOOL(WINAPI*)(HANDLE);
using SetDpiAwarenessFn = HRESULT(WINAPI*)(int);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetPointerTypeFn = BOOL(WINAPI*)(UINT32, DWORD*);
// Pointer messages of another type are left to DefWindowProcW, so they go on as ordinary mouse
// input.
constexpr DWORD kPointerTouch = 2;

// Module state: the live windows by handle, the class, the GL entry points and
// the GL library's handle, each made once per process.
std::unordered_map<HWND, NativeWindow*>& windowTable() {
  // The pointers do not own their windows. An entry is added right after CreateWindowExW and
  // erased just before DestroyWindow, so it does not outlive its NativeWindow.
  static std::unordered_map<HWND, NativeWindow*> table(32);
  return table;
}
bool classRegistered = false;
bool glLoaded = false;
// Kept after the first load, because a later window skips loadGl but still has its requirements
// checked against this list.
std::vector<std::string> missingGl;
HMODULE openglModule = nullptr;
GetDpiForWindowFn getDpiForWindow = nullptr;
GetPointerTypeFn getPointerType = nullptr;
PointerTypeCall pointerTypeOverride = nullptr;
DwmSetAttributeCall dwmSetWindowAttribute = nullptr;
DwmSetAttributeCall dwmAttributeOverride = nullptr;
FileDialogCall fileDialogOverride;

bool pointerType(UINT32 id, DWORD* type) {
  // The override wins even where the system function exists. Without either, the answer is false
  // and the message is treated as not being touch.
  if (pointerTypeOverride) return pointerTypeOverride(id, type) != 0;
  return getPointerType && getPointerType(id, type);
}

// The functions every window needs but not every system has, once per process.
void loadSystemFunctions() {
  if (dwmSetWindowAttribute) return;
  dwmSetWindowAttribute =
      reinterpret_cast<DwmSetAttributeCall>(requireSystemFunction("dwmapi.dll", "DwmSetWindowAttribute"));
}

std::wstring wide(std::string_view text) {
  const std::u16string u = base::utf8ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(const wchar_t* text, std::size_t length) {
  // The cast relies on wchar_t being 16 bits wide on Windows. The length is passed in, so the text
  // needs no end mark.
  return base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// Must run straight after the failed call, since another system call may overwrite the thread's
// error value.
std::string lastErrorText() { return std::system_category().message(int(::GetLastError())); }

template <typename F>
F lookUp(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

void setDpiAwareness() {
  HMODULE user32 = ::LoadLibraryW(L"user32.dll");
  if (!user32) return;
  // Tries the newest interface first and falls back to the older one; on a system with neither,
  // the process keeps its default awareness. This has to happen before the first window exists, as
  // Windows fixes the awareness by then.
  if (auto setContext = lookUp<SetDpiContextFn>(user32, "SetProcessDpiAwarenessContext")) {
    setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));  // per monitor, version 2
  } else if (auto setAwareness = lookUp<SetDpiAwarenessFn>(::LoadLibraryW(L"shcore.dll"), "SetProcessDpiAwareness")) {
    setAwareness(2);  // per monitor
  }
  // Both may stay null on older systems. createNativeWindow then keeps a scale of 1.0, and
  // pointerType answers false.
  getDpiForWindow = lookUp<GetDpiForWindowFn>(user32, "GetDpiForWindow");
  getPointerType = lookUp<GetPointerTypeFn>(user32, "GetPointerType");
}

GlFunction wglLoadProc(const char* name) {
  auto answer = reinterpret_cast<GlFunction>(reinterpret_cast<void*>(::wglGetProcAddress(name)));
  // wglGetProcAddress does not serve the OpenGL 1.1 functions, which opengl32.dll exports itself,
  // so the lambda offers a lookup there. The library is loaded at the first such lookup and its
  // handle is kept.
  return pickWglAnswer(answer, [name]() -> GlFunction {
    if (!openglModule) openglModule = ::LoadLibraryW(L"opengl32.dll");
    return lookUp<GlFunction>(openglModule, name);
  });
}

std::string glText(GLenum name) {
  // The entry point is null if loading did not find it, and glGetString itself may return null.
  // Both become an empty string, which glRequirementProblems then judges.
  if (!glGetString) return "";
  const GLubyte* s = glGetString(name);
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Goes through short to keep the sign: with the mouse captured, a pointer left of the client area
// sends negative positions. A low word of 0xFFF6 gives -10 here, where LOWORD alone would give
// 65526.
double signedLow(LPARAM lp) { return double(static_cast<short>(LOWORD(lp))); }
double signedHigh(LPARAM lp) { return double(static_cast<short>(HIWORD(lp))); }

void placePointer(NativeWindow& w, double x, double y) {
  w.input.pointerX = x;
  w.input.pointerY = y;
}

// Read at every press: the user may change them while the program runs.
void readDoubleClickRule(NativeInput& in) {
  // The system answers in milliseconds while gestureClock counts seconds, so 500 becomes 0.5.
  in.doubleClickTime = ::GetDoubleClickTime() / 1000.0;
  in.doubleClickWidth = ::GetSystemMetrics(SM_CXDOUBLECLK);
  in.doubleClickHeight = ::GetSystemMetrics(SM_CYDOUBLECLK);
}

void button(NativeWindow& w, MouseButton b, bool pressed, LPARAM lp) {
  // The position is stored first because inputButton is not given one; it has to be in w.input by
  // then.
  placePointer(w, signedLow(lp), signedHigh(lp));
  if (pressed) readDoubleClickRule(w.input);
  switch (inputButton(w.input, b, pressed, readModifiers(w), gestureClock())) {
    // Capture keeps move and release messages coming while a button is held outside the window.
    // Without it, a drag that ends outside would leave the button seemingly pressed.
    case CaptureChange::take: ::SetCapture(w.hwnd); break;
    case CaptureChange::release: ::ReleaseCapture(); break;
    case CaptureChange::none: break;
  }
}

void key(NativeWindow& w, WPARAM wp, LPARAM lp, bool pressed) {
  // Bits 16 to 23 hold the scan code and bit 24 marks an extended key, which is added as 0x100.
  // Left Ctrl gives 0x1D and right Ctrl 0x11D, so the two stay distinct.
  const int scanCode = int((lp >> 16) & 0xFF) | (int((lp >> 24) & 1) << 8);
  // Bit 30 says the key was already down before this message. It is also set on a release, hence
  // the test of pressed.
  const bool repeat = pressed && ((lp >> 30) & 1);
  Key k = keyForEvent(w.input, scanCode, mapVirtualKey(std::uint32_t(wp), std::int64_t(lp)), pressed, repeat);
  inputKey(w.input, k, pressed, repeat, readModifiers(w));
}

// True when the message was a touch contact and is handled.
bool touch(NativeWindow& w, UINT msg, WPARAM wp, LPARAM lp) {
  const UINT32 id = LOWORD(wp);
  DWORD type = 0;
  // Returning false sends the message on to DefWindowProcW, which turns unhandled pointer input
  // into mouse messages. Returning true for touch stops that, so a contact is not reported a
  // second time as a mouse press.
  if (!pointerType(id, &type) || type != kPointerTouch) return false;
  // Pointer messages carry screen coordinates, unlike the mouse button messages, so they are
  // converted to client ones. The words are signed because a monitor left of or above the primary
  // one has negative positions.
  POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  ::ScreenToClient(w.hwnd, &p);
  // Refreshed at each contact message, since WM_DPICHANGED may have changed the window's scale
  // since the last one.
  w.input.gesture.scale = w.input.scale;
  const double now = gestureClock();
  if (msg == WM_POINTERUPDATE) {
    touchMoved(w.input.gesture, id, p.x, p.y, false, now);
  } else if (msg == WM_POINTERDOWN) {
    gestureDown(w.input.gesture, id, p.x, p.y, now);
  } else if (wp & 0x80000000u) {  // the system cancelled the contact
    cancelGesture(w.input.gesture);
  } else {
    gestureUp(w.input.gesture, id, p.x, p.y, now);
  }
  return true;
}

void dropped(NativeWindow& w, HDROP drop) {
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // With no buffer the call returns the length without the end mark, so the buffer gets one unit
    // more. A path of 12 units needs 13.
    const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
    std::vector<wchar_t> buffer(std::size_t(length) + 1, L'\0');
    const UINT got = ::DragQueryFileW(drop, i, buffer.data(), length + 1);
    paths.push_back(narrow(buffer.data(), got));
  }
  ::DragFinish(drop);
  inputFilesDropped(w.input, paths);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto found = windowTable().find(hwnd);
  // Messages sent while CreateWindowExW or DestroyWindow runs arrive when the handle has no entry,
  // so they get the system's default handling.
  if (found == windowTable().end()) return ::DefWindowProcW(hwnd, msg, wp, lp);
  NativeWindow& w = *found->second;
  switch (msg) {
    case WM_DESTROY: return 0;
    case WM_SIZE: {
      const std::int64_t width = LOWORD(lp), height = HIWORD(lp);
      // A minimised window reports a size of 0 x 0, which must not pass for a real resize. The
      // first other WM_SIZE after that ends the minimised state and brings the new size along.
      if (wp == SIZE_MINIMIZED) {
        inputMinimized(w.input, true, 0, 0);
      } else if (w.input.minimized) {
        inputMinimized(w.input, false, width, height);
      } else {
        inputResized(w.input, width, height);
      }
      return 0;
    }
    case WM_SETFOCUS: inputFocus(w.input, true, gestureClock()); return 0;
    case WM_KILLFOCUS: inputFocus(w.input, false, gestureClock()); return 0;
    case WM_PAINT:
      ::ValidateRect(hwnd, nullptr);
      // ValidateRect has to come with this: Windows keeps producing WM_PAINT while a region is
      // invalid, and the loop in pumpMessages would not run dry. The drawing itself is left to the
      // next frame, which the flag asks for.
      w.damaged = true;
      return 0;
    case WM_CLOSE: inputCloseRequested(w.input); return 0;  // the program decides when to close
    // Claims the background is erased, so Windows does not paint over the GL picture between
    // frames.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        ::SetCursor(w.currentCursorHandle);
        // Stops the default handling, which would put the class's arrow back. Outside the client
        // area the message goes on, so the borders show their resize cursors.
        return 1;
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize.x = 640;
      info->ptMinTrackSize.y = 480;
      return 0;
    }
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
      key(w, wp, lp, true);
      // Alt alone opens the system menu as usual; Alt+F4 stays with the program.
      if (msg == WM_SYSKEYDOWN && wp == VK_MENU) break;
      return 0;
    case WM_KEYUP: case WM_SYSKEYUP:
      key(w, wp, lp, false);
      // Alt releases still reach DefWindowProcW, which needs them for its menu handling.
      if (msg == WM_SYSKEYUP) break;
      return 0;
    case WM_CHAR: case WM_SYSCHAR: {
      const std::uint16_t unit = std::uint16_t(wp);
      const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
      // A character beyond U+FFFF comes as two messages, for example 0xD83D then 0xDE00 for
      // U+1F600. The joiner therefore lives in the window between messages, and an event is made
      // only when feed yields a code point.
      if (auto cp = w.typed.feed(unit)) inputCharacter(w.input, *cp, readModifiers(w));
      // Passing WM_SYSCHAR on keeps system shortcuts such as Alt+Space working. Half of a
      // surrogate pair cannot be a shortcut, so it ends here.
      if (msg == WM_SYSCHAR && !surrogate) break;
      return 0;
    }
    case WM_MOUSEMOVE:
      // A leave request serves once: after WM_MOUSELEAVE it must be made again. The flag, cleared
      // by that message, makes the first move after a leave both renew the request and report the
      // pointer as entered.
      if (!w.leaveRequested) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        ::TrackMouseEvent(&track);
        w.leaveRequested = true;
        inputPointerEntered(w.input);
      }
      inputPointerMoved(w.input, signedLow(lp), signedHigh(lp), readModifiers(w));
      return 0;
    case WM_LBUTTONDOWN: button(w, mbLeft, true, lp); return 0;
    case WM_RBUTTONDOWN: button(w, mbRight, true, lp); return 0;
    case WM_MBUTTONDOWN: button(w, mbMiddle, true, lp); return 0;
    case WM_XBUTTONDOWN: button(w, HIWORD(wp) == 1 ? mbX1 : mbX2, true, lp); return 0;
    case WM_LBUTTONUP: button(w, mbLeft, false, lp); return 0;
    case WM_RBUTTONUP: button(w, mbRight, false, lp); return 0;
    case WM_MBUTTONUP: button(w, mbMiddle, false, lp); return 0;
    case WM_XBUTTONUP: button(w, HIWORD(wp) == 1 ? mbX1 : mbX2, false, lp); return 0;
    case WM_MOUSEWHEEL: case WM_MOUSEHWHEEL: {
      // Where the pointer was when the message was posted, in screen
      // coordinates as the message's own lParam has it.
      const DWORD at = ::GetMessagePos();
      POINT p{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
      ::ScreenToClient(hwnd, &p);
      placePointer(w, p.x, p.y);
      // The high word is signed and one notch is 120, so 0xFF88 (-120) gives -1.0 steps. Finer
      // wheels send smaller amounts, such as 60 for 0.5, and the division in double keeps them.
      const double steps = double(static_cast<short>(HIWORD(wp))) / WHEEL_DELTA;
      if (msg == WM_MOUSEWHEEL) {
        inputWheel(w.input, 0, steps, readModifiers(w));
      } else {
        inputWheel(w.input, steps, 0, readModifiers(w));
      }
      return 0;
    }
    case WM_DROPFILES: dropped(w, reinterpret_cast<HDROP>(wp)); return 0;
    case WM_POINTERUPDATE: case WM_POINTERDOWN: case WM_POINTERUP:
      if (touch(w, msg, wp, lp)) return 0;
      break;
    case WM_POINTERCAPTURECHANGED: {
      DWORD type = 0;
      // A contact taken away by the system may send no WM_POINTERUP, so the gesture is cancelled
      // here instead of waiting for one.
      if (pointerType(LOWORD(wp), &type) && type == kPointerTouch) {
        cancelGesture(w.input.gesture);
      }
      break;
    }
    case WM_MOUSELEAVE:
      w.leaveRequested = false;
      inputPointerLeft(w.input);
      return 0;
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      // 96 dots per inch is scale 1.0, so 144 gives 1.5. The scale is set before SetWindowPos,
      // because that call sends WM_SIZE back into windowProc before it returns. The rectangle is
      // the one Windows suggests for the new monitor.
      inputScaleChanged(w.input, double(LOWORD(wp)) / 96.0);
      ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default: break;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void registerClass(HINSTANCE instance) {
  // The class belongs to the process and a second registration of the name would fail, so later
  // windows reuse it.
  if (classRegistered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = kClassStyle;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(systemCursorId(curArrow)));
  wc.lpszClassName = kClassName;
  if (!::RegisterClassExW(&wc)) throw OsError("RegisterClassExW failed: " + lastErrorText());
  classRegistered = true;
}

// Opens the GL context on the window's DC: 3.3 core when the driver offers the
// context-attributes extension, else the first context stays. The caller
// checks the version either way.
void createContext(NativeWindow& w) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  const int format = ::ChoosePixelFormat(w.hdc, &pfd);
  // A window's pixel format can be set just once, so both the first context and the 3.3 one share
  // this choice.
  if (format == 0 || !::SetPixelFormat(w.hdc, format, &pfd)) throw OsError("SetPixelFormat failed");
  HGLRC legacy = ::wglCreateContext(w.hdc);
  if (!legacy || !::wglMakeCurrent(w.hdc, legacy)) {
    // The context is not yet stored in w, so the destructor would not free it. The window and its
    // DC are in w and are released there.
    if (legacy) ::wglDeleteContext(legacy);
    throw OsError("wglCreateContext failed: " + lastErrorText());
  }
  // Stored at once, so it has an owner on each of the early returns below. The extension function
  // can be looked up only while some context is current, which is why this older kind of context
  // comes first.
  w.glContext = legacy;
  auto createAttribs = reinterpret_cast<CreateContextAttribs>(
      reinterpret_cast<void*>(::wglGetProcAddress("wglCreateContextAttribsARB")));
  if (!createAttribs) return;
  // Name and value pairs, ended by a single 0.
  const int attributes[] = {kContextMajorVersion, 3, kContextMinorVersion, 3,
                            kContextProfileMask, kContextCoreProfile, 0};
  HGLRC core = createAttribs(w.hdc, nullptr, attributes);
  if (!core) return;
  ::wglMakeCurrent(nullptr, nullptr);
  ::wglDeleteContext(legacy);
  w.glContext = core;
  ::wglMakeCurrent(w.hdc, core);
}

}  // namespace

NativeWindow::~NativeWindow() { destroyNativeWindow(*this); }

std::unique_ptr<NativeWindow> createNativeWindow(std::string_view title, std::int64_t widthPoints,
                                                 std::int64_t heightPoints, bool maximized) {
  initPlatform();
  loadSystemFunctions();
  setDpiAwareness();
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  registerClass(instance);

  auto w = std::make_unique<NativeWindow>();
  // The size is checked before anything is made.
  windowPixelSize(widthPoints, heightPoints, 1.0);
  const std::wstring titleText = wide(base::sanitizeUtf8(title));
  w->hwnd = ::CreateWindowExW(kExStyle, kClassName, titleText.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              int(widthPoints), int(heightPoints), nullptr, nullptr, instance, nullptr);
  if (!w->hwnd) throw OsError("CreateWindowExW failed: " + lastErrorText());
  // Entered before the resize below, so the size messages that it causes reach this window's
  // input.
  windowTable()[w->hwnd] = w.get();

  double scale = 1.0;
  if (getDpiForWindow) {
    // The DPI depends on the monitor the window landed on, so it can be asked only once the window
    // exists; that is why it is first made at the unscaled size and corrected below.
    if (UINT dpi = getDpiForWindow(w->hwnd)) scale = dpi / 96.0;
  }
  w->input.scale = scale;
  w->input.gesture = initGestureState(scale);
  const PixelSize size = windowPixelSize(widthPoints, heightPoints, scale);
  // AdjustWindowRectEx grows this client rectangle by the frame and makes left and top negative,
  // so the outer size is the difference of the edges, not right and bottom alone.
  RECT frame{0, 0, LONG(size.width), LONG(size.height)};
  ::AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  ::SetWindowPos(w->hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  w->hdc = ::GetDC(w->hwnd);
  if (!w->hdc) throw OsError("GetDC failed: " + lastErrorText());
  createContext(*w);
  // The entry points are loaded once, from the first window's context, which createContext has
  // just made current.
  if (!glLoaded) {
    missingGl = loadGl(wglLoadProc);
    glLoaded = true;
  }
  w->glVersion = glText(GL_VERSION);
  w->glRenderer = glText(GL_RENDERER);
  // A driver without the core request leaves an older context, which would
  // fail at its first use of a missing entry point: stop with the reason.
  std::string problems = glRequirementProblems(w->glVersion, missingGl);
  if (!problems.empty()) failStart(problems);
  if (auto swapInterval = reinterpret_cast<SwapInterval>(
          reinterpret_cast<void*>(::wglGetProcAddress("wglSwapIntervalEXT")))) {
    // Makes SwapBuffers wait for the screen's refresh. The function is an extension, so a driver
    // without it keeps its own default.
    swapInterval(1);
  }

  w->currentCursorHandle = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(systemCursorId(curArrow)));
  // Entered as loaded, so setCursorKind does not fetch the arrow again.
  w->cursorHandles[curArrow] = w->currentCursorHandle;
  w->cursorLoaded[curArrow] = true;
  // Known before showing, so the size message of showing makes no event.
  RECT client{};
  ::GetClientRect(w->hwnd, &client);
  w->input.clientWidth = client.right - client.left;
  w->input.clientHeight = client.bottom - client.top;
  ::ShowWindow(w->hwnd, maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  ::UpdateWindow(w->hwnd);
  ::GetClientRect(w->hwnd, &client);
  // The client area is read again after showing, as a maximised window is larger than the size
  // recorded before.
  inputResized(w->input, client.right - client.left, client.bottom - client.top);
  return w;
}

void destroyNativeWindow(NativeWindow& w) {
  // The context goes before the DC and the DC before the window it came from. Handles are set to
  // null as they go, so a second call, such as the destructor's after an explicit one, does
  // nothing.
  if (w.glContext) {
    ::wglMakeCurrent(nullptr, nullptr);
    ::wglDeleteContext(w.glContext);
    w.glContext = nullptr;
  }
  if (w.hdc) {
    ::ReleaseDC(w.hwnd, w.hdc);
    w.hdc = nullptr;
  }
  if (w.hwnd) {
    // Erased first, so the messages that DestroyWindow sends do not touch a NativeWindow that is
    // being taken apart.
    windowTable().erase(w.hwnd);
    ::DestroyWindow(w.hwnd);
    w.hwnd = nullptr;
  }
}

EventList pumpMessages(NativeWindow& w) {
  MSG msg;
  // The null window handle takes messages for the whole thread, not just for w. TranslateMessage
  // posts WM_CHAR for typed keys, and the same loop picks those up before the events are returned.
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return inputPump(w.input, gestureClock());
}

void swapNative(NativeWindow& w) {
  if (w.hdc) ::SwapBuffers(w.hdc);
  w.damaged = false;
}

std::uint8_t readModifiers(NativeWindow&) {
  // GetKeyState follows the messages taken from the queue, so the answer fits the message being
  // handled. Its high bit means the key is down; the low toggle bit is masked off.
  return modifiersFromKeys([](std::uint32_t vk) { return (::GetKeyState(int(vk)) & 0x8000) != 0; });
}

void setCursorKind(NativeWindow& w, CursorKind kind) {
  // A kind beyond the last one shows the wait cursor, which also keeps the array indexes below in
  // range.
  if (kind > curNone) kind = curWait;
  if (!w.cursorLoaded[kind]) {
    w.cursorLoaded[kind] = true;
    // curNone keeps its null handle, and SetCursor with null hides the pointer.
    if (kind != curNone) w.cursorHandles[kind] = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(systemCursorId(kind)));
  }
  w.currentCursor = kind;
  w.currentCursorHandle = w.cursorHandles[kind];
  ::SetCursor(w.currentCursorHandle);
}

void setClipboardText(NativeWindow& w, std::string_view text) {
  if (!::OpenClipboard(w.hwnd)) return;
  ::EmptyClipboard();
  // Without a NUL, find returns npos and substr keeps the whole text.
  const std::u16string units = base::utf8ToUtf16(base::sanitizeUtf8(text.substr(0, text.find('\0'))));
  const std::size_t n = units.size();
  // One unit more than the text for the end mark: two units of text take 6 bytes. The clipboard
  // requires movable memory, hence the lock before writing.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (n + 1) * sizeof(char16_t));
  if (!memory) {
    ::CloseClipboard();
    return;
  }
  if (void* p = ::GlobalLock(memory)) {
    std::memcpy(p, units.data(), n * sizeof(char16_t));
    static_cast<char16_t*>(p)[n] = 0;
    ::GlobalUnlock(memory);
    // On success the system owns the block and it must not be freed here; after a refusal it is
    // still ours to free.
    if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
  } else {
    ::GlobalFree(memory);
  }
  ::CloseClipboard();
}

std::string getClipboardText(NativeWindow& w) {
  if (!::OpenClipboard(w.hwnd)) return "";
  std::string text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    // The block belongs to the clipboard, so it is unlocked but not freed, and the text is copied
    // out before the clipboard closes.
    if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
      // Never past the block, even when another program left out the end mark.
      const std::size_t cap = ::GlobalSize(data) / sizeof(wchar_t);
      std::size_t n = 0;
      while (n < cap && p[n] != 0) ++n;
      text = narrow(p, n);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

void setDarkTitleBar(NativeWindow& w, bool dark) {
  if (!w.hwnd) return;
  const BOOL value = dark ? TRUE : FALSE;
  const DwmSetAttributeCall call = dwmAttributeOverride ? dwmAttributeOverride : dwmSetWindowAttribute;
  if (!call) return;
  // 20 is the immersive dark mode attribute; systems before 2020 numbered it 19.
  if (FAILED(call(w.hwnd, 20, &value, sizeof value))) call(w.hwnd, 19, &value, sizeof value);
}

void setWindowIcon(NativeWindow& w, int, int, std::span<const std::uint8_t>, std::span<const std::uint8_t> png) {
  // Windows decodes the PNG bytes itself, so the size and the RGBA pixels are left unnamed.
  if (!w.hwnd || png.empty()) return;
  HICON icon = ::CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), DWORD(png.size()), TRUE, 0x30000, 0, 0,
                                          LR_DEFAULTCOLOR);
  if (!icon) return;
  // Kept for the life of the process, as the window shows it until the end.
  ::SendMessageW(w.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(w.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void raiseWindow(NativeWindow& w) {
  if (!w.hwnd) return;
  // SetForegroundWindow alone would leave a minimised window minimised.
  if (::IsIconic(w.hwnd)) ::ShowWindow(w.hwnd, SW_RESTORE);
  ::SetForegroundWindow(w.hwnd);
}

// Nothing is shared between windows that needs closing; destroyNativeWindow frees what a window
// holds.
void shutdownPlatform() {}

void* requireSystemFunction(const char* library, const char* function) {
  HMODULE module = ::LoadLibraryW(wide(library).c_str());
  // stopAtStart does not return, so the caller gets a non-null pointer. The library is left
  // loaded, which keeps that pointer valid.
  if (!module) stopAtStart(std::string("could not load: ") + library);
  void* found = reinterpret_cast<void*>(::GetProcAddress(module, function));
  if (!found) stopAtStart(std::string("could not import: ") + function);
  return found;
}

void setDwmAttributeForTesting(DwmSetAttributeCall call) { dwmAttributeOverride = call; }
void setPointerTypeForTesting(PointerTypeCall call) { pointerTypeOverride = call; }
void setFileDialogForTesting(FileDialogCall call) { fileDialogOverride = std::move(call); }

// The Windows dialogs block until the user answers, so showFileDialog returns the path directly
// and the asynchronous start has nothing to do.
bool usesAsyncFilePicker(const Window&) { return false; }
void startAsyncFilePicker(Window&, bool, std::string_view) {}
bool hasNativeFileDialog(const Window&) { return true; }

std::string showFileDialog(Window& w, bool save, std::string_view title, const std::vector<FileFilter>& filters,
                           std::string_view defaultExtension, std::string_view defaultName,
                           std::string_view startFolder) {
  if (fileDialogOverride)
    return fileDialogOverride(FileDialogAsk{save, std::string(title), filters, std::string(defaultExtension),
                                            std::string(defaultName), std::string(startFolder)});
  // Windows reads the filter as NUL-separated pairs closed by an empty string, so the NULs inside
  // the text have to survive the conversion.
  const std::wstring filterText = wide(fileDialogFilterText(filters));
  const std::wstring titleText = wide(title);
  const std::wstring extension = wide(defaultExtension);
  const std::wstring folder = wide(startFolder);
  // The buffer both suggests a name and receives the chosen path. At most 32767 units are copied
  // in, so the last one stays 0 and the text is ended even when a long name is cut.
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring given = wide(defaultName);
  std::copy_n(given.begin(), std::min<std::size_t>(given.size(), name.size() - 1), name.begin());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  // An owner makes the dialog modal to the window. The dialog runs its own message loop, so
  // windowProc can still be called meanwhile; events recorded then wait for the next pumpMessages.
  ofn.hwndOwner = w.native ? w.native->hwnd : nullptr;
  ofn.lpstrFilter = filterText.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = DWORD(name.size());
  // Null, unlike a pointer to text, leaves the choice of folder to Windows; likewise a null
  // extension below means none is added.
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = titleText.c_str();
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  ofn.Flags = fileDialogFlags(save);
  const BOOL chosen = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
  // A cancelled dialog and a failed one both end here, so the caller sees an empty path for
  // either.
  if (!chosen) return "";
  return narrow(name.data(), std::wcslen(name.data()));
}

}  // namespace qm::platform
