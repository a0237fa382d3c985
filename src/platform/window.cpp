/*
 * Keeps a window's stored size, scale, pointer, focus and close flag in step with its native
 * window. Each poll takes the native events, drops the user's input while a modal child is open,
 * applies the remaining events to the stored state and returns that same list to the caller. The
 * native window is absent once closed, so the calls that need it test for it first and then do
 * nothing or give a default answer.
 */
#include "platform/window.h"

namespace qm::platform {

std::shared_ptr<Window> newWindow(std::string_view title, std::int64_t widthPoints,
                                  std::int64_t heightPoints, bool maximized) {
  auto w = std::make_shared<Window>();
  w->title = std::string(title);
  w->native = createNativeWindow(title, widthPoints, heightPoints, maximized);
  // Taken from the native window, since the size asked for is in points and the window may open
  // maximized.
  w->width = w->native->input.clientWidth;
  w->height = w->native->input.clientHeight;
  w->scale = w->native->input.scale;
  return w;
}

void closeWindow(Window& w) { w.native.reset(); }

void windowReady(Window&) {}

void setTouchScrollTest(Window& w, ScrollTest test) {
  if (w.native) w.native->input.gesture.scrollTest = std::move(test);
}

// Sorts events three ways: passive input such as moves, wheel and text is dropped, a close, press
// or key also asks for the child to be raised, and everything else (resize, focus, scale) is kept
// so the window's state stays right behind the child.
ModalFilter filterForModalChild(EventList events) {
  ModalFilter out;
  for (auto& e : events) {
    switch (e.kind) {
      case evMouseMove: case evMouseUp: case evWheel: case evKeyUp: case evText:
      case evFileDrop: case evScroll: case evRotate:
        break;
      case evClose: case evMouseDown: case evDoubleClick: case evKeyDown:
        out.raiseChild = true;
        break;
      default:
        out.kept.push_back(std::move(e));
        break;
    }
  }
  return out;
}

void applyEvents(Window& w, const EventList& events) {
  for (const auto& e : events) {
    switch (e.kind) {
      case evClose: w.closeRequested = 1; break;
      case evResize:
        w.width = e.width;
        w.height = e.height;
        break;
      case evMouseMove: case evMouseDown: case evMouseUp: case evWheel: case evScroll:
      case evRotate:
        w.pointerX = e.x;
        w.pointerY = e.y;
        break;
      case evFocusGained: w.focused = 1; break;
      case evFocusLost: w.focused = 0; break;
      case evDpiChanged: w.scale = e.scale; break;
      default: break;
    }
  }
}

EventList pollEvents(Window& w) {
  EventList events;
  if (w.native) events = pumpMessages(*w.native);
  if (w.modalChild) {
    ModalFilter f = filterForModalChild(std::move(events));
    if (f.raiseChild && w.modalChild->native) raiseWindow(*w.modalChild->native);
    // Replaced before applyEvents runs, so dropped input moves neither the stored pointer nor the
    // caller's interface.
    events = std::move(f.kept);
  }
  applyEvents(w, events);
  // A close asked for while a modal window was open is honoured all the same.
  if (w.native && w.native->input.closeRequested) {
    w.closeRequested = 1;
    w.native->input.closeRequested = 0;
  }
  return events;
}

bool isMinimized(const Window& w) { return w.width < 2 || w.height < 2; }

void swapBuffers(Window& w) {
  if (w.native) swapNative(*w.native);
}

bool windowNeedsRepaint(const Window& w) { return !w.native || w.native->damaged; }

void setCursor(Window& w, CursorKind kind) {
  // An unchanged shape returns early, so asking for the same cursor on every frame costs no native
  // call.
  if (kind == w.cursor) return;
  w.cursor = kind;
  if (w.native) setCursorKind(*w.native, kind);
}

void setTextInput(Window& w, bool on) {
  if (on) ++w.textInputCount;
}

std::int64_t restartTextInput(Window& w) { return ++w.textInputCount; }

bool setBackgroundColor(Window& w, double r, double g, double b) {
  if (w.backgroundR == r && w.backgroundG == g && w.backgroundB == b) return true;
  w.backgroundR = r;
  w.backgroundG = g;
  w.backgroundB = b;
  return false;
}

bool prefersDarkMode(const Window&) { return lastSystemThemeAnswer(); }

void setTitleBarDark(Window& w, bool dark) {
  if (w.native) setDarkTitleBar(*w.native, dark);
}

void setWindowIcon(Window& w, int width, int height, std::span<const std::uint8_t> rgba,
                   std::span<const std::uint8_t> png) {
  if (w.native) setWindowIcon(*w.native, width, height, rgba, png);
}

namespace {
// A window with a parent uses the parent's native window for the clipboard, even when it has one
// of its own. The result is null once that window is closed.
NativeWindow* clipboardOwner(Window& w) {
  Window& holder = w.parent ? *w.parent : w;
  return holder.native.get();
}
}  // namespace

void setClipboard(Window& w, std::string_view text) {
  if (NativeWindow* n = clipboardOwner(w)) setClipboardText(*n, text);
}

std::string getClipboard(Window& w) {
  NativeWindow* n = clipboardOwner(w);
  return n ? getClipboardText(*n) : std::string();
}

}  // namespace qm::platform
