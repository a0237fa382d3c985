#pragma once
// Binds extra keysyms to unused keycodes of the X display for the life of a
// guard. xdotool types characters missing from the keyboard map by remapping a
// key for a moment, and a window that reads its events a little later then sees
// the key already unmapped; with the characters bound beforehand, typing them is
// as stable as typing plain letters.
#include <memory>
#include <string>
#include <vector>

namespace qm::platform::testing {

class ExtraKeysyms {
 public:
  explicit ExtraKeysyms(const std::vector<std::string>& keysymNames);
  ~ExtraKeysyms();
  ExtraKeysyms(const ExtraKeysyms&) = delete;
  ExtraKeysyms& operator=(const ExtraKeysyms&) = delete;
  bool ok() const { return ok_; }

 private:
  void* display_ = nullptr;
  std::vector<int> keycodes_;
  int perKeycode_ = 0;
  bool ok_ = false;
};

}  // namespace qm::platform::testing
