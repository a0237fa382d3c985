#pragma once
// What a window manager or the desktop would do to the window, done by the test
// itself on a display that has no window manager.
#include <functional>
#include <string>
#include <vector>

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
// What the window tells the desktop: its _NET_WM_ICON (empty when none) and
// its UTF-8 title.
std::vector<unsigned long> windowIconProperty(GLFWwindow* window);
std::string windowTitleProperty(GLFWwindow* window);
// Sets the desktop's resources (such as "Xft.dpi: 144\n") read at start.
bool setDesktopResources(const char* text);

}  // namespace qm::platform::testing
