// The real window on a display (the tests run under a virtual X server), driven
// with real input from xdotool.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/gl.h"
#include "platform/support/event_collect.h"
#include "platform/support/event_print.h"
#include "platform/support/keyboard_map.h"
#include "platform/support/private_display.h"
#include "platform/support/x11_requests.h"
#include "platform/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

extern char** environ;

namespace qm::platform {
namespace {

int runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  return runProgram(args);
}

using testing::collect;
using testing::countKinds;
using testing::describe;
using testing::kinds;
using testing::sleepMs;
using testing::without;

class DisplayWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (window) closeWindow(*window);
    window.reset();
    // The window system stays started: ending it unloads the GL driver, whose
    // leftovers the leak checker could then no longer tell from ours.
  }

  // Each test program gets a display of its own for its whole life, so tests
  // running in parallel cannot steal each other's focus, pointer or clipboard.
  // It ends with the program; the window system stays attached to it until then.
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no virtual X server (Debian xvfb)";
    // llvmpipe registers the unwind tables of its compiled shaders under the
    // unwinder's lock, and the sanitizer's slow unwinding on malloc deadlocks
    // there; softpipe offers the same OpenGL 3.3 core without compiling.
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (asan && std::strstr(asan, "fast_unwind_on_malloc=0")) setenv("GALLIUM_DRIVER", "softpipe", 0);
    const testing::PrivateDisplay& display = testing::programDisplay();
    ASSERT_TRUE(display.ok()) << "could not start a virtual X server";
  }

  void open(const char* title, int width, int height) {
    window = newWindow(title, width, height, false);
    // Let the server map the window and settle focus before input arrives.
    collect(*window, [](const EventList&) { return false; }, 300);
    glfwGetWindowPos(window->native->handle, &originX, &originY);
  }

  void moveTo(int x, int y) {
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(originX + x), std::to_string(originY + y)}), 0);
  }

  std::shared_ptr<Window> window;
  int originX = 0, originY = 0;
};

TEST_F(DisplayWindow, ContextIsThreeThreeCoreAndDraws) {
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

}

TEST_F(DisplayWindow, TitleAndIconReachTheDesktop) {
  open("Quillm\xC3\xA8re \xE2\x82\xAC", 640, 480);
  Window& w = *window;
  EXPECT_EQ(testing::windowTitleProperty(w.native->handle), "Quillm\xC3\xA8re \xE2\x82\xAC");
  EXPECT_TRUE(testing::windowIconProperty(w.native->handle).empty());

  // No pixels: the default icon stays.
  setWindowIcon(w, 0, 0, {}, {});
  EXPECT_TRUE(testing::windowIconProperty(w.native->handle).empty());

  std::vector<std::uint8_t> icon(16 * 16 * 4, 0);
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    icon[i] = 0x11;  // red
    icon[i + 1] = 0x22;
    icon[i + 2] = 0x33;
    icon[i + 3] = 0xFF;
  }
  setWindowIcon(w, 16, 16, icon, {});
  auto set = testing::windowIconProperty(w.native->handle);
  ASSERT_EQ(set.size(), 2u + 16 * 16);
  EXPECT_EQ(set[0], 16u);
  EXPECT_EQ(set[1], 16u);
  EXPECT_EQ(set[2] & 0xFFFFFFFFu, 0xFF112233u);  // ARGB in the low 32 bits

  // Too few pixels for the size: left alone instead of read past the end.
  setWindowIcon(w, 16, 17, icon, {});
  EXPECT_EQ(testing::windowIconProperty(w.native->handle), set);
}

TEST_F(DisplayWindow, LaterWindowsKeepTheLoadedEntryPoints) {
  open("qm first", 640, 480);
  auto clear = glClear;
  ASSERT_NE(clear, nullptr);
  auto second = newWindow("qm second", 640, 480, false);
  EXPECT_EQ(glClear, clear);
  EXPECT_TRUE(parseGlVersion(second->native->glVersion).major >= 3);
  closeWindow(*second);
}

TEST_F(DisplayWindow, MouseButtonsDoubleClicksAndWheel) {
  open("qm mouse test", 800, 600);
  Window& w = *window;

  moveTo(100, 120);
  auto moved = collect(w, [](const EventList& e) { return countKinds(e, {evMouseMove}) > 0; });
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back().kind, evMouseMove);
  EXPECT_EQ(moved.back().x, 100);
  EXPECT_EQ(moved.back().y, 120);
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
    ASSERT_EQ(kinds(got), s.want) << s.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].button, s.buttons[i]) << s.name;
      EXPECT_EQ(got[i].x, 100) << s.name;
      EXPECT_EQ(got[i].y, 120) << s.name;
      EXPECT_EQ(got[i].mods, 0) << s.name;
    }
  }

  // Elsewhere, so the clicks above cannot pair with these.
  moveTo(300, 200);
  collect(w, [](const EventList& e) { return countKinds(e, {evMouseMove}) > 0; });
  ASSERT_EQ(xdotool({"click", "--repeat", "3", "--delay", "80", "1"}), 0);
  auto clicks = without(collect(w, [](const EventList& e) {
    return countKinds(e, {evMouseUp}) >= 3;
  }), {evMouseMove});
  EXPECT_EQ(kinds(clicks), (std::vector<EventKind>{evMouseDown, evMouseUp, evMouseDown, evDoubleClick,
                                                   evMouseUp, evMouseDown, evMouseUp}));
  for (const auto& e : clicks) {
    EXPECT_EQ(e.x, 300);
    EXPECT_EQ(e.y, 200);
    EXPECT_EQ(e.button, mbLeft);
  }

  // Wheel: up, down, left, right as the X server numbers its buttons.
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

  // Dragging out of the window keeps the stay until the button is let go.
  ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(originX + 1000), std::to_string(originY + 300)}), 0);
  auto dragged = collect(w, [](const EventList& e) { return countKinds(e, {evMouseMove}) > 0; });
  EXPECT_EQ(countKinds(dragged, {evMouseLeave}), 0u) << describe(dragged);
  ASSERT_FALSE(dragged.empty());
  EXPECT_EQ(dragged.back().x, 1000);  // the window still follows the pointer
  ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
  auto dropped = collect(w, [](const EventList& e) { return countKinds(e, {evMouseLeave}) > 0; });
  EXPECT_EQ(kinds(without(dropped, {evMouseMove})), (std::vector<EventKind>{evMouseUp, evMouseLeave}));
  moveTo(300, 200);
  collect(w, [](const EventList& e) { return countKinds(e, {evMouseMove}) > 0; });

  // Leaving the window ends the stay once.
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(originX + 1200), std::to_string(originY + 900)}), 0);
  auto left = collect(w, [](const EventList& e) { return countKinds(e, {evMouseLeave}) > 0; });
  EXPECT_EQ(countKinds(left, {evMouseLeave}), 1u);
}

TEST_F(DisplayWindow, KeysModifiersAndTypedText) {
  testing::ExtraKeysyms accents({"eacute", "EuroSign", "ntilde"});
  ASSERT_TRUE(accents.ok());
  open("qm key test", 800, 600);
  Window& w = *window;
  moveTo(200, 200);
  collect(w, [](const EventList& e) { return countKinds(e, {evMouseMove}) > 0; });

  auto keyEvents = [&](std::vector<std::string> args, std::size_t keyUps) {
    args.insert(args.begin(), "key");
    EXPECT_EQ(xdotool(args), 0);
    return without(collect(w, [&](const EventList& e) { return countKinds(e, {evKeyUp}) >= keyUps; }),
                   {evMouseMove, evFocusGained, evMouseLeave});
  };

  auto a = keyEvents({"a"}, 1);
  ASSERT_EQ(kinds(a), (std::vector<EventKind>{evKeyDown, evText, evKeyUp}));
  EXPECT_EQ(a[0].key, keyA);
  EXPECT_EQ(a[0].repeat, 0);
  EXPECT_EQ(a[0].x, 0);  // key events carry no position
  EXPECT_EQ(a[1].rune, 'a');
  EXPECT_EQ(a[2].key, keyA);

  auto shifted = keyEvents({"shift+a"}, 2);
  // xdotool lets go of Shift before the letter.
  ASSERT_EQ(kinds(shifted), (std::vector<EventKind>{evKeyDown, evKeyDown, evText, evKeyUp, evKeyUp}))
      << describe(shifted);
  EXPECT_EQ(shifted[0].key, keyShift);
  EXPECT_EQ(shifted[0].mods, modShift);  // the state as it is when the key goes down
  EXPECT_EQ(shifted[1].key, keyA);
  EXPECT_EQ(shifted[1].mods, modShift);
  EXPECT_EQ(shifted[2].rune, 'A');
  EXPECT_EQ(shifted[2].mods, modShift);
  EXPECT_EQ(shifted[3].key, keyShift) << describe(shifted);
  EXPECT_EQ(shifted[3].mods, 0);
  EXPECT_EQ(shifted[4].key, keyA) << describe(shifted);
  EXPECT_EQ(shifted[4].mods, 0);

  // Ctrl+A types a control character: the key arrives, no text.
  auto ctrl = keyEvents({"ctrl+a"}, 2);
  ASSERT_EQ(kinds(ctrl), (std::vector<EventKind>{evKeyDown, evKeyDown, evKeyUp, evKeyUp}));
  EXPECT_EQ(ctrl[1].key, keyA);
  EXPECT_EQ(ctrl[1].mods, modCtrl);

  auto alt = keyEvents({"alt+F4"}, 2);
  ASSERT_EQ(kinds(alt), (std::vector<EventKind>{evKeyDown, evKeyDown, evKeyUp, evKeyUp}));
  EXPECT_EQ(alt[1].key, keyF4);
  EXPECT_EQ(alt[1].mods, modAlt);

  struct Named {
    const char* keysym;
    Key want;
  };
  for (Named n : {Named{"Return", keyEnter}, Named{"KP_Enter", keyKpEnter}, Named{"Escape", keyEscape},
                  Named{"BackSpace", keyBackspace}, Named{"Tab", keyTab}, Named{"F5", keyF5},
                  Named{"Left", keyLeft}, Named{"KP_Home", keyHome}, Named{"KP_Left", keyLeft},
                  Named{"KP_Add", keyKpAdd}, Named{"minus", keyMinus}, Named{"5", key5}}) {
    auto got = without(keyEvents({n.keysym}, 1), {evText});
    ASSERT_EQ(kinds(got), (std::vector<EventKind>{evKeyDown, evKeyUp})) << n.keysym;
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

  // Typed text with accents and a character outside the keyboard's layout.
  ASSERT_EQ(xdotool({"type", "--delay", "30", "é€ñZ"}), 0);
  auto typed = collect(w, [](const EventList& e) { return countKinds(e, {evText}) >= 4; });
  std::vector<std::int64_t> runes;
  for (const auto& e : typed) {
    if (e.kind == evText) runes.push_back(e.rune);
  }
  EXPECT_EQ(runes, (std::vector<std::int64_t>{0xE9, 0x20AC, 0xF1, 'Z'}));
}

TEST_F(DisplayWindow, ResizeArrivesWithTheNewSize) {
  open("qm resize test", 800, 600);
  Window& w = *window;
  glfwSetWindowSize(w.native->handle, 900, 700);
  auto got = collect(w, [](const EventList& e) { return countKinds(e, {evResize}) > 0; });
  ASSERT_EQ(countKinds(got, {evResize}), 1u);
  for (const auto& e : got) {
    if (e.kind != evResize) continue;
    EXPECT_EQ(e.width, 900);
    EXPECT_EQ(e.height, 700);
  }
  EXPECT_EQ(w.width, 900);
  EXPECT_EQ(w.height, 700);
}

TEST_F(DisplayWindow, CloseRequestArrivesAndTheWindowStays) {
  open("qm close test", 640, 480);
  Window& w = *window;
  ASSERT_TRUE(testing::requestClose(w.native->handle));
  auto got = collect(w, [](const EventList& e) { return countKinds(e, {evClose}) > 0; });
  EXPECT_EQ(countKinds(got, {evClose}), 1u);
  EXPECT_EQ(w.closeRequested, 1);
  // The program decides when the window goes; until then it stays usable.
  EXPECT_EQ(glfwWindowShouldClose(w.native->handle), GLFW_FALSE);
  EXPECT_EQ(glfwGetWindowAttrib(w.native->handle, GLFW_VISIBLE), GLFW_TRUE);
  EXPECT_EQ(countKinds(pollEvents(w), {evClose}), 0u);
  EXPECT_EQ(w.closeRequested, 1);
}

TEST_F(DisplayWindow, DroppedFilesArriveOneEventEachInOrder) {
  open("qm drop test", 640, 480);
  Window& w = *window;
  EventList all;
  bool finished = testing::dropUriList(
      w.native->handle,
      "file:///tmp/a%20b.ofx\r\n# a comment line\r\nfile:///tmp/%C3%A9t%C3%A9.QFX\r\nfile:///c\r\n",
      [&] {
        for (auto& e : pollEvents(w)) all.push_back(std::move(e));
      });
  EXPECT_TRUE(finished);
  EventList drops;
  for (const auto& e : all) {
    if (e.kind == evFileDrop) drops.push_back(e);
  }
  ASSERT_EQ(drops.size(), 3u) << describe(all);
  EXPECT_EQ(drops[0].text, "/tmp/a b.ofx");
  EXPECT_EQ(drops[1].text, "/tmp/\xC3\xA9t\xC3\xA9.QFX");
  EXPECT_EQ(drops[2].text, "/c");
  for (const auto& d : drops) {
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
  }
}

TEST_F(DisplayWindow, MinimisedWindowReportsZeroSizeUntilRestored) {
  open("qm minimise test", 800, 600);
  Window& w = *window;
  ASSERT_TRUE(testing::setMinimizedState(w.native->handle, true));
  auto down = collect(w, [](const EventList& e) { return countKinds(e, {evResize}) > 0; });
  ASSERT_EQ(countKinds(down, {evResize}), 1u);
  EXPECT_EQ(w.width, 0);
  EXPECT_EQ(w.height, 0);
  EXPECT_TRUE(isMinimized(w));
  ASSERT_TRUE(testing::setMinimizedState(w.native->handle, false));
  auto up = collect(w, [](const EventList& e) { return countKinds(e, {evResize}) > 0; });
  ASSERT_EQ(countKinds(up, {evResize}), 1u);
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(isMinimized(w));
}

TEST_F(DisplayWindow, FocusFollowsWindowsAndAModalChildTakesTheClicks) {
  open("qm focus main", 640, 480);
  Window& main = *window;
  auto child = newWindow("qm focus child", 640, 480, false);
  glfwSetWindowPos(child->native->handle, 660, 0);
  auto lost = collect(main, [](const EventList& e) { return countKinds(e, {evFocusLost}) > 0; });
  EXPECT_EQ(countKinds(lost, {evFocusLost}), 1u);
  EXPECT_EQ(main.focused, 0);

  raiseWindow(*main.native);
  auto gained = collect(main, [](const EventList& e) { return countKinds(e, {evFocusGained}) > 0; });
  EXPECT_EQ(countKinds(gained, {evFocusGained}), 1u);
  EXPECT_EQ(main.focused, 1);
  collect(*child, [](const EventList& e) { return countKinds(e, {evFocusLost}) > 0; });
  EXPECT_EQ(child->focused, 0);

  // With a modal child open, a click on the main window makes no input event
  // there and brings the child forward.
  main.modalChild = child;
  moveTo(100, 100);
  ASSERT_EQ(xdotool({"click", "1"}), 0);
  auto clicked = collect(main, [](const EventList& e) { return countKinds(e, {evFocusLost}) > 0; });
  EXPECT_EQ(countKinds(clicked, {evMouseMove, evMouseDown, evMouseUp, evDoubleClick}), 0u)
      << describe(clicked);
  auto raised = collect(*child, [](const EventList& e) { return countKinds(e, {evFocusGained}) > 0; });
  EXPECT_EQ(countKinds(raised, {evFocusGained}), 1u);
  EXPECT_EQ(child->focused, 1);
  main.modalChild.reset();
  closeWindow(*child);
}

// The screen scale comes from the desktop's resources when the window system
// starts, so this runs in a fresh process of its own.
TEST_F(DisplayWindow, ScreenScaleSizesTheWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::setDesktopResources("Xft.dpi:\t144\n");
        auto w = newWindow("qm scale test", 1280, 820, false);
        std::fprintf(stderr, "scale %.2f size %lldx%lld\n", w->scale, (long long)w->width,
                     (long long)w->height);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "scale 1.50 size 1920x1230");
}

TEST_F(DisplayWindow, EveryCursorKindShows) {
  open("qm cursor test", 640, 480);
  Window& w = *window;
  // From the last kind down, so the arrow (already current) is set last.
  for (int k = kCursorKindCount - 1; k >= 0; --k) {
    setCursor(w, CursorKind(k));
    EXPECT_EQ(w.cursor, CursorKind(k));
    if (k == curNone) {
      EXPECT_EQ(glfwGetInputMode(w.native->handle, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    } else {
      EXPECT_EQ(glfwGetInputMode(w.native->handle, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
      EXPECT_NE(w.native->cursorHandles[k], nullptr) << cursorKindName(CursorKind(k));
    }
  }
  // Each kind is made once and then reused.
  GLFWcursor* wait = w.native->cursorHandles[curWait];
  setCursor(w, curArrow);
  setCursor(w, curWait);
  EXPECT_EQ(w.native->cursorHandles[curWait], wait);
  setCursor(w, curArrow);
  EXPECT_EQ(glfwGetInputMode(w.native->handle, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
}

TEST_F(DisplayWindow, ClipboardKeepsTextUpToANul) {
  open("qm clipboard test", 640, 480);
  Window& w = *window;
  setClipboard(w, "Grüße, €5");
  EXPECT_EQ(getClipboard(w), "Grüße, €5");
  setClipboard(w, std::string_view("before\0after", 12));
  EXPECT_EQ(getClipboard(w), "before");
}

// Another program offers bytes that are not UTF-8; they arrive with U+FFFD.
// The other program is this test binary again, started to serve the clipboard.
TEST(ClipboardFromOtherProgram, ServeWhenAsked) {
  const char* marker = std::getenv("QM_TEST_CLIPBOARD_MARKER");
  if (!marker) GTEST_SKIP() << "only runs as the helper of InvalidUtf8BecomesReplacement";
  ASSERT_TRUE(glfwInit());
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  GLFWwindow* h = glfwCreateWindow(64, 64, "qm clipboard helper", nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  glfwSetClipboardString(h, "ab\xff\xfe" "cd\xe2\x82");
  { std::ofstream(marker) << "ready"; }
  // The reader removes the marker once it has read; opening its window can
  // take many seconds on a loaded machine, so the cap only stops a helper
  // whose reader is gone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (access(marker, F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
    glfwWaitEventsTimeout(0.02);
  }
  glfwDestroyWindow(h);
  glfwTerminate();
}

TEST_F(DisplayWindow, ClipboardFromAnotherProgramIsMadeValid) {
  std::string marker = ::testing::TempDir() + "qm-clipboard-ready-" + std::to_string(getpid());
  std::remove(marker.c_str());
  std::string self(4096, '\0');
  self.resize(std::size_t(readlink("/proc/self/exe", self.data(), self.size())));
  std::string markerEnv = "QM_TEST_CLIPBOARD_MARKER=" + marker;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.push_back(markerEnv);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=ClipboardFromOtherProgram.ServeWhenAsked";
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  for (int i = 0; i < 500 && access(marker.c_str(), F_OK) != 0; ++i) sleepMs(10);
  ASSERT_EQ(access(marker.c_str(), F_OK), 0) << "the helper never offered the clipboard";

  open("qm clipboard reader", 640, 480);
  std::string text = getClipboard(*window);
  std::remove(marker.c_str());
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(text, "ab\xEF\xBF\xBD\xEF\xBF\xBD" "cd\xEF\xBF\xBD");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

using DisplayWindowDeathTest = DisplayWindow;

TEST_F(DisplayWindowDeathTest, OldOpenGlEndsTheProgramWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
        newWindow("qm old gl", 640, 480, false);
      },
      ::testing::ExitedWithCode(1), "cannot start: This program needs OpenGL 3.3 or later");
}

}  // namespace
}  // namespace qm::platform
