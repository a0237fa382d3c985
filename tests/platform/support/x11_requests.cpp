#include "platform/support/x11_requests.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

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
  XSendEvent(c.dpy, xid, False, NoEventMask, &e);
  XSync(c.dpy, False);
  return true;
}

bool setMinimizedState(GLFWwindow* window, bool minimized) {
  Connection c;
  if (!c.dpy) return false;
  ::Window xid = glfwGetX11Window(window);
  Atom wmState = XInternAtom(c.dpy, "WM_STATE", False);
  long data[2] = {minimized ? IconicState : NormalState, None};
  XChangeProperty(c.dpy, xid, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data), 2);
  XSync(c.dpy, False);
  return true;
}

bool setDesktopResources(const char* text) {
  Connection c;
  if (!c.dpy) return false;
  XChangeProperty(c.dpy, DefaultRootWindow(c.dpy), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
  XSync(c.dpy, False);
  return true;
}

}  // namespace qm::platform::testing
