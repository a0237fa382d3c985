#pragma once
// The texts the program draws and where, seen while the object lives: a test
// finds a label on the screen and points at its middle as a person would.
// One at a time (the observer is the renderer's only one).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawn_text.h"

namespace qm::app::testing {

struct SeenText {
  std::string text;
  double x = 0, y = 0;  // the middle of its line of type
  double left = 0;
};

class DrawnTexts {
 public:
  DrawnTexts() {
    platform::observePlacedText([this](const platform::PlacedText& t) {
      seen_.push_back(SeenText{std::string(t.text), t.x + t.width / 2, t.baseline - 0.35 * t.size, t.x});
    });
  }
  ~DrawnTexts() { platform::observePlacedText(nullptr); }
  DrawnTexts(const DrawnTexts&) = delete;
  DrawnTexts& operator=(const DrawnTexts&) = delete;

  // Forgets what was seen: the frames after count.
  void clear() { seen_.clear(); }
  bool has(std::string_view text) const { return where(text).has_value(); }
  // Where the text was drawn last (a popup is drawn after the page under it).
  std::optional<SeenText> where(std::string_view text) const {
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
      if (it->text == text) return *it;
    return std::nullopt;
  }
  const std::vector<SeenText>& all() const { return seen_; }

 private:
  std::vector<SeenText> seen_;
};

}  // namespace qm::app::testing
