/*
 * Gives the wanted keysyms a key each by filling empty rows of the server's keyboard map, and
 * empties those rows again on destruction. The connection stays open in between for that.
 */
#include "platform/support/keyboard_map.h"

#include <X11/Xlib.h>

namespace qm::platform::testing {

ExtraKeysyms::ExtraKeysyms(const std::vector<std::string>& keysymNames) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  display_ = dpy;
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(dpy, &minCode, &maxCode);
  int count = maxCode - minCode + 1;
  KeySym* map = XGetKeyboardMapping(dpy, KeyCode(minCode), count, &perKeycode_);
  if (!map) return;
  std::size_t next = 0;
  for (int i = 0; i < count && next < keysymNames.size(); ++i) {
    bool unused = true;
    // With 7 keysyms per keycode, row i = 3 is map[21] to map[27]; with minCode 8 it stands for
    // keycode 11.
    for (int j = 0; j < perKeycode_; ++j) unused = unused && map[i * perKeycode_ + j] == NoSymbol;
    if (!unused) continue;
    KeySym sym = XStringToKeysym(keysymNames[next].c_str());
    if (sym == NoSymbol) break;
    std::vector<KeySym> row(std::size_t(perKeycode_), NoSymbol);
    row[0] = sym;
    // The shifted column gets the same keysym, so a held Shift changes nothing.
    if (perKeycode_ > 1) row[1] = sym;
    XChangeKeyboardMapping(dpy, minCode + i, perKeycode_, row.data(), 1);
    keycodes_.push_back(minCode + i);
    ++next;
  }
  XFree(map);
  XSync(dpy, False);
  // False when a name is unknown or the empty rows run out; rows already bound stay until
  // destruction.
  ok_ = next == keysymNames.size();
}

ExtraKeysyms::~ExtraKeysyms() {
  auto* dpy = static_cast<Display*>(display_);
  if (!dpy) return;
  std::vector<KeySym> row(std::size_t(perKeycode_ > 0 ? perKeycode_ : 1), NoSymbol);
  for (int code : keycodes_) XChangeKeyboardMapping(dpy, code, int(row.size()), row.data(), 1);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

}  // namespace qm::platform::testing
