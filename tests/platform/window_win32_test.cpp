// The Win32 window on a display: under wine it is an X window of the virtual
// display the tests run on, driven with real input from xdotool, the same
// input and the same expected events as the Linux window's tests.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/utf8.h"
#include "platform/gl.h"
#include "platform/native_window.h"
#include "platform/support/event_collect.h"
#include "platform/window.h"

namespace qm::platform {
namespace {

using testing::collect;
using testing::countKinds;
using testing::describe;
using testing::kinds;
using testing::sleepMs;
using testing::without;

std::wstring wide(std::string_view s) {
  const std::u16string u = base::utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

std::string hostTempFile(const char* name) { return "/tmp/qm-win32-" + std::to_string(::GetCurrentProcessId()) + name; }

std::string readHostFile(const std::string& unixPath) {
  std::ifstream in("Z:" + unixPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string shellQuoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command line of the host (wine starts ELF programs given by
// their path on the drive that maps the root) and waits for it; its exit
// status, or -1. A host program gives wine no handle to wait on, so the
// command leaves its status in a file.
int hostShell(const std::string& command, int timeoutMs = 20000) {
  const std::string status = hostTempFile("-status");
  std::remove(("Z:" + status).c_str());
  const std::string script = command + "; echo $? > " + status + ".part; mv " + status + ".part " + status;
  std::wstring line = wide("\"Z:\\bin\\sh\" -c \"" + script + "\"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    const std::string got = readHostFile(status);
    if (!got.empty()) {
      std::remove(("Z:" + status).c_str());
      return std::atoi(got.c_str());
    }
    sleepMs(10);
  }
  return -1;
}

int xdotool(const std::vector<std::string>& args) {
  std::string command = "xdotool";
  for (const auto& a : args) command += " " + shellQuoted(a);
  return hostShell(command);
}

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
  }
  void TearDown() override {
    if (window) closeWindow(*window);
    window.reset();
  }

  void open(const char* title, int width, int height) {
    window = newWindow(title, width, height, false);
    collect(*window, [](const EventList&) { return false; }, 300);
    POINT origin{0, 0};
    ::ClientToScreen(window->native->hwnd, &origin);
    originX = origin.x;
    originY = origin.y;
  }

  void moveTo(int x, int y) {
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(originX + x), std::to_string(originY + y)}), 0);
  }

  std::shared_ptr<Window> window;
  int originX = 0, originY = 0;
};

TEST_F(Win32Window, ContextIsThreeThreeCoreAndDraws) {
  open("qm gl test", 640, 480);
  Window& w = *window;
  EXPECT_EQ(w.width, 640);
  EXPECT_EQ(w.height, 480);
  EXPECT_EQ(w.scale, 1.0);
  EXPECT_FALSE(isMinimized(w));
  GlVersion v = parseGlVersion(w.native->glVersion);
  EXPECT_TRUE(v.major > 3 || (v.major == 3 && v.minor >= 3)) << w.native->glVersion;
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT) << profile;
  ASSERT_NE(glReadPixels, nullptr);

  glViewport(0, 0, GLsizei(w.width), GLsizei(w.height));
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 10, 10);  // GL counts rows from the bottom
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glFinish();
  std::uint8_t centre[4] = {}, corner[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  EXPECT_NEAR(centre[0], 64, 1);
  EXPECT_NEAR(centre[1], 128, 1);
  EXPECT_NEAR(centre[2], 191, 1);
  EXPECT_EQ(corner[0], 255);
  EXPECT_EQ(corner[1], 0);
  swapBuffers(w);

  // The class leaves double clicks to the shared rule, so the system never
  // sends its own double-click messages as well.
  EXPECT_EQ(::GetClassLongPtrW(w.native->hwnd, GCL_STYLE) & CS_DBLCLKS, 0);
  // A second window keeps the entry points of the first.
  auto clear = glClear;
  auto second = newWindow("qm second", 640, 480, false);
  EXPECT_EQ(glClear, clear);
  closeWindow(*second);
}

TEST_F(Win32Window, TitleIconAndMinimumSize) {
  open("Quillm\xC3\xA8re \xE2\x82\xAC", 640, 480);
  Window& w = *window;
  wchar_t title[64] = {};
  ::GetWindowTextW(w.native->hwnd, title, 64);
  EXPECT_EQ(std::wstring(title), L"Quillm\u00e8re \u20ac");
  EXPECT_EQ(::SendMessageW(w.native->hwnd, WM_GETICON, ICON_BIG, 0), 0);
  setWindowIcon(w, 0, 0, {}, {});
  EXPECT_EQ(::SendMessageW(w.native->hwnd, WM_GETICON, ICON_BIG, 0), 0);
  std::ifstream logo(std::string(QM_SOURCE_DIR) + "/resources/logo/logo.png", std::ios::binary);
  std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(logo)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  setWindowIcon(w, 0, 0, {}, png);
  EXPECT_NE(::SendMessageW(w.native->hwnd, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(::SendMessageW(w.native->hwnd, WM_GETICON, ICON_SMALL, 0), 0);

  // The window is never made smaller than 640 x 480, frame included.
  ::SetWindowPos(w.native->hwnd, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
  RECT r{};
  ::GetWindowRect(w.native->hwnd, &r);
  EXPECT_GE(r.right - r.left, 640);
  EXPECT_GE(r.bottom - r.top, 480);
}

TEST_F(Win32Window, ResizeMinimiseAndCloseRequest) {
  open("qm resize test", 800, 600);
  Window& w = *window;
  RECT frame{0, 0, 900, 700};
  ::AdjustWindowRectEx(&frame, DWORD(::GetWindowLongPtrW(w.native->hwnd, GWL_STYLE)), FALSE,
                       DWORD(::GetWindowLongPtrW(w.native->hwnd, GWL_EXSTYLE)));
  ::SetWindowPos(w.native->hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
  // A window manager may answer with the old size before the new one
  // (900x700, 800x600, 900x700 in a new wine prefix): each is a real change,
  // so the rule checked is that no size is reported twice in a row and the
  // last one is the new size.
  auto got = collect(w, [](const EventList& e) {
    for (auto it = e.rbegin(); it != e.rend(); ++it)
      if (it->kind == evResize) return it->width == 900 && it->height == 700;
    return false;
  });
  const InputEvent* previous = nullptr;
  for (const InputEvent& e : got) {
    if (e.kind != evResize) continue;
    if (previous) {
      EXPECT_FALSE(previous->width == e.width && previous->height == e.height) << describe(got);
    }
    previous = &e;
  }
  ASSERT_NE(previous, nullptr) << describe(got);
  EXPECT_EQ(w.width, 900);
  EXPECT_EQ(w.height, 700);

  // The same size again (a move) makes no event.
  ::SetWindowPos(w.native->hwnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(countKinds(collect(w, [](const EventList&) { return false; }, 200), {evResize}), 0u);

  // Minimising as the system reports it (the small window manager of the
  // tests keeps no icons): 0 x 0 until the window is restored to its size.
  ::SendMessageW(w.native->hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  auto small = pollEvents(w);
  ASSERT_EQ(countKinds(small, {evResize}), 1u) << describe(small);
  EXPECT_TRUE(isMinimized(w));
  EXPECT_EQ(w.width, 0);
  ::SendMessageW(w.native->hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(900, 700));
  auto restored = pollEvents(w);
  ASSERT_EQ(countKinds(restored, {evResize}), 1u) << describe(restored);
  EXPECT_EQ(w.width, 900);
  EXPECT_EQ(w.height, 700);

  ::PostMessageW(w.native->hwnd, WM_CLOSE, 0, 0);
  auto closed = collect(w, [](const EventList& e) { return countKinds(e, {evClose}) > 0; });
  EXPECT_EQ(countKinds(closed, {evClose}), 1u);
  EXPECT_EQ(w.closeRequested, 1);
  // The program decides when the window goes.
  EXPECT_TRUE(::IsWindow(w.native->hwnd));
}

TEST_F(Win32Window, DroppedFilesArriveOneEventEachInOrder) {
  open("qm drop test", 640, 480);
  Window& w = *window;
  // A drop as the shell hands it over: DROPFILES and the wide names, each
  // ended by a NUL, with one more NUL after the last.
  const std::wstring names = std::wstring(L"C:\\a b.ofx") + L'\0' + L"C:\\\u00e9t\u00e9.QFX" + L'\0' + L"D:\\c" +
                             L'\0' + L'\0';
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  ::PostMessageW(w.native->hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  auto got = collect(w, [](const EventList& e) { return countKinds(e, {evFileDrop}) >= 3; });
  EventList drops;
  for (const auto& e : got) {
    if (e.kind == evFileDrop) drops.push_back(e);
  }
  ASSERT_EQ(drops.size(), 3u) << describe(got);
  EXPECT_EQ(drops[0].text, "C:\\a b.ofx");
  EXPECT_EQ(drops[1].text, "C:\\\xC3\xA9t\xC3\xA9.QFX");
  EXPECT_EQ(drops[2].text, "D:\\c");
  EXPECT_EQ(drops[0].x, 0);
}

TEST_F(Win32Window, EveryCursorKindShowsTheSystemCursor) {
  open("qm cursor test", 640, 480);
  Window& w = *window;
  for (int k = kCursorKindCount - 1; k >= 0; --k) {
    const auto kind = CursorKind(k);
    setCursor(w, kind);
    EXPECT_EQ(w.cursor, kind);
    HCURSOR want = kind == curNone ? nullptr : ::LoadCursorW(nullptr, MAKEINTRESOURCEW(systemCursorId(kind)));
    EXPECT_EQ(::GetCursor(), want) << cursorKindName(kind);
    EXPECT_EQ(w.native->currentCursorHandle, want) << cursorKindName(kind);
    if (kind != curNone) {
      EXPECT_NE(want, nullptr) << cursorKindName(kind);
    }
  }
  // The window shows its cursor again whenever the system asks over the client.
  setCursor(w, curHand);
  ::SetCursor(nullptr);
  ::SendMessageW(w.native->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(w.native->hwnd), MAKELPARAM(HTCLIENT, 0));
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));
}

TEST_F(Win32Window, ClipboardRoundTripWithAnotherProgram) {
  open("qm clipboard test", 640, 480);
  Window& w = *window;
  setClipboard(w, "Gr\xC3\xBC\xC3\x9F" "e, \xE2\x82\xAC" "5");
  EXPECT_EQ(getClipboard(w), "Gr\xC3\xBC\xC3\x9F" "e, \xE2\x82\xAC" "5");
  setClipboard(w, std::string_view("before\0after", 12));
  EXPECT_EQ(getClipboard(w), "before");

  // Out to the X clipboard, read there by xclip.
  setClipboard(w, "na\xC3\xAFve \xF0\x9F\x98\x80");
  const std::string out = hostTempFile("-out.txt");
  ASSERT_EQ(hostShell("xclip -o -selection clipboard > " + out), 0);
  EXPECT_EQ(readHostFile(out), "na\xC3\xAFve \xF0\x9F\x98\x80");
  std::remove(("Z:" + out).c_str());

  // In from another program: xclip owns the X clipboard and serves it.
  const std::string in = hostTempFile("-in.txt");
  { std::ofstream("Z:" + in, std::ios::binary) << "from xclip: \xC3\xA9\xE2\x82\xAC"; }
  // xclip goes to the background to serve, its output away from the test's.
  ASSERT_EQ(hostShell("xclip -i -selection clipboard < " + in + " > /dev/null 2>&1"), 0);
  std::string got;
  for (int i = 0; i < 100 && got != "from xclip: \xC3\xA9\xE2\x82\xAC"; ++i) {
    sleepMs(50);
    got = getClipboard(w);
  }
  EXPECT_EQ(got, "from xclip: \xC3\xA9\xE2\x82\xAC");
  std::remove(("Z:" + in).c_str());
}

TEST_F(Win32Window, MouseButtonsDoubleClicksAndWheel) {
  open("qm mouse test", 800, 600);
  Window& w = *window;
  moveTo(100, 120);
  auto moved = collect(w, [](const EventList& e) { return countKinds(e, {evMouseMove}) > 0; });
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(w.pointerX, 100);
  EXPECT_EQ(w.pointerY, 120);

  struct Step {
    const char* name;
    std::vector<std::string> args;
    std::vector<EventKind> want;
    std::vector<MouseButton> buttons;
  };
  const Step steps[] = {
      {"left click", {"click", "1"}, {evMouseDown, evMouseUp}, {mbLeft, mbLeft}},
      {"right click", {"click", "3"}, {evMouseDown, evMouseUp}, {mbRight, mbRight}},
      {"middle click", {"click", "2"}, {evMouseDown, evMouseUp}, {mbMiddle, mbMiddle}},
      {"back button", {"click", "8"}, {evMouseDown, evMouseUp}, {mbX1, mbX1}},
  };
  for (const Step& s : steps) {
    sleepMs(600);  // no double clicks with the previous step
    ASSERT_EQ(xdotool(s.args), 0) << s.name;
    auto got = without(collect(w, [&](const EventList& e) {
      return without(e, {evMouseMove}).size() >= s.want.size();
    }), {evMouseMove});
    ASSERT_EQ(kinds(got), s.want) << s.name << ": " << describe(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].button, s.buttons[i]) << s.name;
      EXPECT_EQ(got[i].x, 100) << s.name;
      EXPECT_EQ(got[i].y, 120) << s.name;
      EXPECT_EQ(got[i].mods, 0) << s.name;
    }
  }

  moveTo(300, 200);
  collect(w, [](const EventList& e) { return countKinds(e, {evMouseMove}) > 0; });
  ASSERT_EQ(xdotool({"click", "--repeat", "3", "--delay", "80", "1"}), 0);
  auto clicks = without(collect(w, [](const EventList& e) {
    return countKinds(e, {evMouseUp}) >= 3;
  }), {evMouseMove});
  EXPECT_EQ(kinds(clicks), (std::vector<EventKind>{evMouseDown, evMouseUp, evMouseDown, evDoubleClick,
                                                   evMouseUp, evMouseDown, evMouseUp}))
      << describe(clicks);
  for (const auto& e : clicks) {
    EXPECT_EQ(e.x, 300);
    EXPECT_EQ(e.y, 200);
    EXPECT_EQ(e.button, mbLeft);
  }

  struct Wheel {
    const char* button;
    double wantX, wantY;
  };
  for (Wheel wh : {Wheel{"4", 0, 1}, Wheel{"5", 0, -1}, Wheel{"6", -1, 0}, Wheel{"7", 1, 0}}) {
    ASSERT_EQ(xdotool({"click", wh.button}), 0);
    auto got = without(collect(w, [](const EventList& e) { return countKinds(e, {evWheel}) > 0; }),
                       {evMouseMove});
    ASSERT_EQ(kinds(got), (std::vector<EventKind>{evWheel})) << "button " << wh.button;
    EXPECT_EQ(got[0].wheelX, wh.wantX) << "button " << wh.button;
    EXPECT_EQ(got[0].wheelY, wh.wantY) << "button " << wh.button;
    EXPECT_EQ(got[0].x, 300);
    EXPECT_EQ(got[0].y, 200);
  }

  // Leaving the window ends the stay once.
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(originX + 1200), std::to_string(originY + 900)}), 0);
  auto left = collect(w, [](const EventList& e) { return countKinds(e, {evMouseLeave}) > 0; });
  EXPECT_EQ(countKinds(left, {evMouseLeave}), 1u) << describe(left);
}

// The user's double-click rectangle and time, not a fixed 4 px and 0.5 s:
// presses 15 px apart pair up once the rectangle is 40 x 40.
TEST_F(Win32Window, DoubleClicksFollowTheUsersSettings) {
  open("qm double-click test", 800, 600);
  const UINT oldTime = ::GetDoubleClickTime();
  const int oldWidth = ::GetSystemMetrics(SM_CXDOUBLECLK), oldHeight = ::GetSystemMetrics(SM_CYDOUBLECLK);
  struct Restore {
    UINT time;
    int width, height;
    ~Restore() {
      ::SetDoubleClickTime(time);
      ::SystemParametersInfoW(SPI_SETDOUBLECLKWIDTH, UINT(width), nullptr, 0);
      ::SystemParametersInfoW(SPI_SETDOUBLECLKHEIGHT, UINT(height), nullptr, 0);
    }
  } restore{oldTime, oldWidth, oldHeight};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_SETDOUBLECLKWIDTH, 40, nullptr, 0));
  ASSERT_TRUE(::SystemParametersInfoW(SPI_SETDOUBLECLKHEIGHT, 40, nullptr, 0));
  ASSERT_TRUE(::SetDoubleClickTime(900));

  const HWND h = window->native->hwnd;
  const std::pair<int, int> presses[] = {{100, 100}, {115, 110}, {300, 300}};
  for (auto [x, y] : presses) {
    ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  const auto got = without(collect(*window, [](const EventList& e) { return countKinds(e, {evMouseUp}) >= 3; }),
                           {evMouseMove, evMouseLeave});
  EXPECT_EQ(kinds(got), (std::vector<EventKind>{evMouseDown, evMouseUp, evMouseDown, evDoubleClick, evMouseUp,
                                                evMouseDown, evMouseUp}))
      << describe(got);
  EXPECT_EQ(window->native->input.doubleClickTime, 0.9);
  EXPECT_EQ(window->native->input.doubleClickWidth, 40);
}

// Touch contacts: wine calls every pointer a mouse, so the pointer-type
// question is answered here; the messages themselves go through the window
// procedure as the system sends them (points in screen coordinates).
int __stdcall everyPointerIsTouch(std::uint32_t, unsigned long* type) {
  *type = 2;
  return 1;
}
int __stdcall everyPointerIsAMouse(std::uint32_t, unsigned long* type) {
  *type = 4;
  return 1;
}

TEST_F(Win32Window, TouchContactsBecomeGestures) {
  open("qm touch test", 800, 600);
  const HWND h = window->native->hwnd;
  struct Reset {
    ~Reset() { setPointerTypeForTesting(nullptr); }
  } reset;
  auto at = [&](int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(h, &p);
    return MAKELPARAM(p.x, p.y);
  };
  constexpr WPARAM kId = 7;
  setPointerTypeForTesting(everyPointerIsTouch);
  // A tap: a left click at the touch-down point, made by touch.
  ::SendMessageW(h, WM_POINTERDOWN, kId, at(120, 140));
  ::SendMessageW(h, WM_POINTERUP, kId, at(122, 141));
  // The real pointer may move over the window meanwhile: only touch's events count.
  EventList tap;
  for (InputEvent& e : collect(*window, [](const EventList& e) { return countKinds(e, {evMouseUp}) > 0; }))
    if (e.fromTouch) tap.push_back(std::move(e));
  // The touch-down moves the pointer there (hover); the lift clicks.
  EXPECT_EQ(kinds(tap), (std::vector<EventKind>{evMouseMove, evMouseMove, evMouseDown, evMouseUp})) << describe(tap);
  for (const InputEvent& e : tap) {
    EXPECT_EQ(e.fromTouch, 1) << describe(tap);
    EXPECT_EQ(e.x, 120);
    EXPECT_EQ(e.y, 140);
  }
  // A contact the system cancels clicks nothing.
  ::SendMessageW(h, WM_POINTERDOWN, kId, at(300, 300));
  ::SendMessageW(h, WM_POINTERUP, kId | 0x80000000u, at(300, 300));
  // A mouse pointer is the mouse's business: no gesture.
  setPointerTypeForTesting(everyPointerIsAMouse);
  ::SendMessageW(h, WM_POINTERDOWN, kId, at(400, 300));
  ::SendMessageW(h, WM_POINTERUP, kId, at(400, 300));
  auto rest = collect(*window, [](const EventList&) { return false; }, 300);
  EXPECT_EQ(countKinds(rest, {evMouseDown, evMouseUp, evDoubleClick}), 0u) << describe(rest);
}

// A move to a monitor of another DPI: the scale follows and the window takes
// the rectangle the system suggests.
TEST_F(Win32Window, DpiChangeRescalesAndTakesTheSuggestedRectangle) {
  open("qm dpi test", 800, 600);
  const HWND h = window->native->hwnd;
  RECT suggested{40, 50, 40 + 1300, 50 + 950};
  ::SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  auto got = collect(*window, [](const EventList& e) { return countKinds(e, {evDpiChanged}) > 0; });
  ASSERT_EQ(countKinds(got, {evDpiChanged}), 1u) << describe(got);
  for (const InputEvent& e : got)
    if (e.kind == evDpiChanged) {
      EXPECT_EQ(e.scale, 1.5);
    }
  EXPECT_EQ(window->scale, 1.5);
  RECT now{};
  ::GetWindowRect(h, &now);
  EXPECT_EQ(now.right - now.left, 1300);
  EXPECT_EQ(now.bottom - now.top, 950);
}

// The dark title bar asks the window manager for attribute 20, and for 19
// (its number before 2020) only when 20 is refused.
struct DwmCall {
  unsigned long attribute;
  int value;
};
std::vector<DwmCall> dwmCalls;
bool refuseTwenty = false;
long __stdcall recordDwmCall(HWND__*, unsigned long attribute, const void* value, unsigned long size) {
  dwmCalls.push_back({attribute, size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : -1});
  return attribute == 20 && refuseTwenty ? E_INVALIDARG : S_OK;
}

TEST_F(Win32Window, DarkTitleBarAsksForTheNewAttributeThenTheOld) {
  open("qm title bar test", 800, 600);
  struct Reset {
    ~Reset() { setDwmAttributeForTesting(nullptr); }
  } reset;
  // The system's own call first: wine's window manager takes or refuses it,
  // either way nothing fails.
  setTitleBarDark(*window, true);
  setDwmAttributeForTesting(recordDwmCall);
  dwmCalls.clear();
  refuseTwenty = false;
  setTitleBarDark(*window, true);
  refuseTwenty = true;
  setTitleBarDark(*window, false);
  ASSERT_EQ(dwmCalls.size(), 3u);
  EXPECT_EQ(dwmCalls[0].attribute, 20u);
  EXPECT_EQ(dwmCalls[0].value, 1);
  EXPECT_EQ(dwmCalls[1].attribute, 20u);
  EXPECT_EQ(dwmCalls[1].value, 0);
  EXPECT_EQ(dwmCalls[2].attribute, 19u);
  EXPECT_EQ(dwmCalls[2].value, 0);
}

TEST_F(Win32Window, KeysModifiersAndTypedText) {
  open("qm key test", 800, 600);
  Window& w = *window;
  moveTo(200, 200);
  ASSERT_EQ(xdotool({"click", "1"}), 0);  // the window takes the keyboard
  collect(w, [](const EventList& e) { return countKinds(e, {evMouseUp}) > 0; });

  auto keyEvents = [&](std::vector<std::string> args, std::size_t keyUps) {
    args.insert(args.begin(), "key");
    EXPECT_EQ(xdotool(args), 0);
    return without(collect(w, [&](const EventList& e) { return countKinds(e, {evKeyUp}) >= keyUps; }),
                   {evMouseMove, evFocusGained, evMouseLeave});
  };

  auto a = keyEvents({"a"}, 1);
  ASSERT_EQ(kinds(a), (std::vector<EventKind>{evKeyDown, evText, evKeyUp})) << describe(a);
  EXPECT_EQ(a[0].key, keyA);
  EXPECT_EQ(a[0].repeat, 0);
  EXPECT_EQ(a[0].x, 0);
  EXPECT_EQ(a[1].rune, 'a');
  EXPECT_EQ(a[2].key, keyA);

  auto shifted = keyEvents({"shift+a"}, 2);
  ASSERT_EQ(kinds(shifted), (std::vector<EventKind>{evKeyDown, evKeyDown, evText, evKeyUp, evKeyUp}))
      << describe(shifted);
  EXPECT_EQ(shifted[0].key, keyShift);
  EXPECT_EQ(shifted[1].key, keyA);
  EXPECT_EQ(shifted[1].mods, modShift);
  EXPECT_EQ(shifted[2].rune, 'A');

  auto ctrl = keyEvents({"ctrl+a"}, 2);
  ASSERT_EQ(kinds(ctrl), (std::vector<EventKind>{evKeyDown, evKeyDown, evKeyUp, evKeyUp})) << describe(ctrl);
  EXPECT_EQ(ctrl[1].key, keyA);
  EXPECT_EQ(ctrl[1].mods, modCtrl);

  // Alt+F4 stays with the program: its key arrives and no close follows.
  auto alt = keyEvents({"alt+F4"}, 2);
  ASSERT_EQ(kinds(alt), (std::vector<EventKind>{evKeyDown, evKeyDown, evKeyUp, evKeyUp})) << describe(alt);
  EXPECT_EQ(alt[1].key, keyF4);
  EXPECT_EQ(alt[1].mods, modAlt);
  EXPECT_EQ(w.closeRequested, 0);

  struct Named {
    const char* keysym;
    Key want;
  };
  for (Named n : {Named{"Return", keyEnter}, Named{"KP_Enter", keyKpEnter}, Named{"Escape", keyEscape},
                  Named{"BackSpace", keyBackspace}, Named{"Tab", keyTab}, Named{"F5", keyF5},
                  Named{"Left", keyLeft}, Named{"KP_Add", keyKpAdd}, Named{"minus", keyMinus}, Named{"5", key5}}) {
    auto got = without(keyEvents({n.keysym}, 1), {evText});
    ASSERT_EQ(kinds(got), (std::vector<EventKind>{evKeyDown, evKeyUp})) << n.keysym << ": " << describe(got);
    EXPECT_EQ(got[0].key, n.want) << n.keysym;
    EXPECT_EQ(got[1].key, n.want) << n.keysym;
  }

  // A held key repeats: later presses carry the repeat flag, each types again,
  // and one release ends it.
  ASSERT_EQ(xdotool({"keydown", "b", "sleep", "0.8", "keyup", "b"}), 0);
  auto held = without(collect(w, [](const EventList& e) { return countKinds(e, {evKeyUp}) > 0; }),
                      {evMouseMove, evMouseLeave});
  ASSERT_GE(held.size(), 5u) << describe(held);
  EXPECT_EQ(held.front().kind, evKeyDown);
  EXPECT_EQ(held.front().repeat, 0);
  EXPECT_EQ(held.back().kind, evKeyUp);
  std::size_t downs = 0, texts = 0;
  for (std::size_t i = 0; i + 1 < held.size(); ++i) {
    if (held[i].kind == evKeyDown) {
      EXPECT_EQ(held[i].key, keyB);
      EXPECT_EQ(held[i].repeat, downs == 0 ? 0 : 1) << i;
      ++downs;
    } else {
      EXPECT_EQ(held[i].kind, evText) << describe(held);
      EXPECT_EQ(held[i].rune, 'b');
      ++texts;
    }
  }
  EXPECT_GE(downs, 2u);
  EXPECT_EQ(texts, downs);

  // Accented text: xdotool maps the characters to spare keys of the layout.
  ASSERT_EQ(xdotool({"type", "--delay", "30", "\xC3\xA9\xE2\x82\xAC\xC3\xB1Z"}), 0);
  auto typed = collect(w, [](const EventList& e) { return countKinds(e, {evText}) >= 4; });
  std::vector<std::int64_t> runes;
  for (const auto& e : typed) {
    if (e.kind == evText) runes.push_back(e.rune);
  }
  EXPECT_EQ(runes, (std::vector<std::int64_t>{0xE9, 0x20AC, 0xF1, 'Z'})) << describe(typed);
}

TEST_F(Win32Window, SurrogatePairsAndControlCharacters) {
  open("qm text test", 640, 480);
  Window& w = *window;
  HWND h = w.native->hwnd;
  pollEvents(w);
  // U+1F600 as the system sends it: two UTF-16 halves.
  ::SendMessageW(h, WM_CHAR, 0xD83D, 0);
  ::SendMessageW(h, WM_CHAR, 0xDE00, 0);
  ::SendMessageW(h, WM_CHAR, 0xDE00, 0);  // a stray low half: dropped
  ::SendMessageW(h, WM_CHAR, 1, 0);       // Ctrl+A's character: no text
  ::SendMessageW(h, WM_CHAR, L'\u00e9', 0);
  EventList got = without(pollEvents(w), {evMouseMove, evMouseLeave, evFocusGained, evFocusLost});
  ASSERT_EQ(kinds(got), (std::vector<EventKind>{evText, evText})) << describe(got);
  EXPECT_EQ(got[0].rune, 0x1F600);
  EXPECT_EQ(got[1].rune, 0xE9);
}

// A name typed without an extension in the save dialog comes back with the
// default extension: xdotool types into the dialog while it runs.
TEST_F(Win32Window, SaveDialogAddsTheDefaultExtension) {
  open("qm dialog test", 640, 480);
  Window& w = *window;
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  std::string folder = base::utf16ToUtf8(reinterpret_cast<const char16_t*>(temp));
  std::thread typist([] {
    // The dialog takes a while to appear under wine; the name field has the focus.
    for (int i = 0; i < 100 && !::FindWindowW(nullptr, L"Save the OFX export"); ++i) sleepMs(100);
    sleepMs(500);
    xdotool({"type", "--delay", "20", "statement"});
    xdotool({"key", "Return"});
  });
  const std::string path = showFileDialog(w, true, "Save the OFX export", {{"OFX", "*.ofx"}, {"All files", "*.*"}},
                                          "ofx", "", folder);
  typist.join();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.substr(path.size() - std::string("statement.ofx").size()), "statement.ofx") << path;
}

}  // namespace
}  // namespace qm::platform
