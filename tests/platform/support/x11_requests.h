#pragma once
// What a window manager or the desktop would do to the window, done by the test
// itself on a display that has no window manager.
#include <functional>
#include <string>

struct GLFWwindow;

namespace qm::platform::testing {

// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
bool requestClose(GLFWwindow* window);
// Marks the window minimised (true) or shown (false) through its WM_STATE.
bool setMinimizedState(GLFWwindow* window, bool minimized);
// Drops files on the window as a file manager does (the XDND protocol), with
// the list as text/uri-list lines. Calls pump while the window takes the drop;
// true once the window said it finished.
bool dropUriList(GLFWwindow* window, const std::string& uriList, const std::function<void()>& pump);
// Sets the desktop's resources (such as "Xft.dpi: 144\n") read at start.
bool setDesktopResources(const char* text);

}  // namespace qm::platform::testing
