/*
 * Plays the window manager, file manager and desktop by speaking to the X server directly. Each
 * function opens a connection of its own and returns false, or an empty result, when that fails.
 * Requests go out as client messages or property changes and are synced before the connection
 * closes, so the server has them on return, while the window still has to process its events. A
 * drop takes a longer exchange, in which the window's questions are answered while pump runs.
 */
#include "platform/support/x11_requests.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

// The X window behind a GLFW window; exported by GLFW for X11.
extern "C" ::Window glfwGetX11Window(GLFWwindow* window);

namespace qm::platform::testing {

namespace {

// A connection of its own, as a window manager would have.
struct Connection {
  Display* dpy = XOpenDisplay(nullptr);
  ~Connection() {
    if (dpy) XCloseDisplay(dpy);
  }
};

}  // namespace

bool requestClose(GLFWwindow* window) {
  Connection c;
  if (!c.dpy) return false;
  ::Window xid = glfwGetX11Window(window);
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(c.dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(c.dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  XSendEvent(c.dpy, xid, False, NoEventMask, &e);
  XSync(c.dpy, False);
  return true;
}

bool setMinimizedState(GLFWwindow* window, bool minimized) {
  Connection c;
  if (!c.dpy) return false;
  ::Window xid = glfwGetX11Window(window);
  Atom wmState = XInternAtom(c.dpy, "WM_STATE", False);
  // Xlib takes 32-bit property items as longs, even where long has 64 bits. The second item is the
  // icon window, here none.
  long data[2] = {minimized ? IconicState : NormalState, None};
  XChangeProperty(c.dpy, xid, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data), 2);
  XSync(c.dpy, False);
  return true;
}

bool dropUriList(GLFWwindow* window, const std::string& uriList, const std::function<void()>& pump) {
  Connection c;
  if (!c.dpy) return false;
  Display* dpy = c.dpy;
  ::Window target = glfwGetX11Window(window);
  ::Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(dpy, "XdndSelection", False);
  Atom uriListType = XInternAtom(dpy, "text/uri-list", False);
  Atom finished = XInternAtom(dpy, "XdndFinished", False);
  // The window fetches the dropped data from the owner of XdndSelection, so source must own it
  // before the drop is announced.
  XSetSelectionOwner(dpy, selection, source, CurrentTime);

  auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(dpy, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
  };
  // The top byte carries protocol version 5; the lowest bit stays clear because the one offered
  // type fits in the message itself.
  send("XdndEnter", 5L << 24, long(uriListType), 0, 0);
  // The root position is packed with x in the high 16 bits and y in the low: (20, 20) becomes
  // 1310740.
  send("XdndPosition", 0, (20L << 16) | 20L, CurrentTime, long(XInternAtom(dpy, "XdndActionCopy", False)));
  send("XdndDrop", 0, CurrentTime, 0, 0);
  XFlush(dpy);

  bool done = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // One thread serves both sides: pump lets the window ask for the data, then the inner loop
  // answers, until XdndFinished arrives or 3 seconds pass.
  while (!done && std::chrono::steady_clock::now() < deadline) {
    pump();
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent reply;
        std::memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None tells the requestor that the conversion was refused; it stays so for targets other
        // than text/uri-list.
        reply.xselection.property = None;
        if (r.target == uriListType) {
          XChangeProperty(dpy, r.requestor, r.property, uriListType, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uriList.data()), int(uriList.size()));
          reply.xselection.property = r.property;
        }
        XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
      } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
        done = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pump();
  XDestroyWindow(dpy, source);
  XSync(dpy, False);
  return done;
}

namespace {

// Returns the raw bytes and sets format to the item width in bits; a missing property or a failed
// connection gives no bytes.
std::vector<unsigned char> readProperty(GLFWwindow* window, const char* name, int& format) {
  Connection c;
  std::vector<unsigned char> out;
  format = 0;
  if (!c.dpy) return out;
  Atom type = None;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.dpy, glfwGetX11Window(window), XInternAtom(c.dpy, name, False), 0,
                         1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success || !data) {
    return out;
  }
  // Xlib hands 32-bit items as longs.
  std::size_t item = format == 32 ? sizeof(long) : std::size_t(format / 8);
  // Two 32-bit items take 16 bytes here where long has 8.
  out.assign(data, data + count * item);
  XFree(data);
  return out;
}

}  // namespace

std::vector<unsigned long> windowIconProperty(GLFWwindow* window) {
  int format = 0;
  auto bytes = readProperty(window, "_NET_WM_ICON", format);
  std::vector<unsigned long> out(bytes.size() / sizeof(long));
  if (format == 32) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(long));
  return out;
}

std::string windowTitleProperty(GLFWwindow* window) {
  int format = 0;
  auto bytes = readProperty(window, "_NET_WM_NAME", format);
  return std::string(bytes.begin(), bytes.end());
}

bool setDesktopResources(const char* text) {
  Connection c;
  if (!c.dpy) return false;
  // Replaces the whole resource string instead of merging into it. The property belongs to the
  // root window, so it outlives this connection.
  XChangeProperty(c.dpy, DefaultRootWindow(c.dpy), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
  XSync(c.dpy, False);
  return true;
}

}  // namespace qm::platform::testing
