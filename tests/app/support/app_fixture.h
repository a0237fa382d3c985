#pragma once
// A headless application context in a fresh data folder: a window record with
// no native window, the renderer and atlases without GL, and no environment
// switch of the program set.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "platform/input.h"

namespace qm::app::testing {

// A fresh, empty folder under the system's temporary folder; removed with it.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
  std::string file(const std::string& relative) const;
};

// Clears every QMERE_ switch and points the theme query at nothing, so a test
// sees the program's defaults.
void clearSwitches();

std::shared_ptr<platform::Window> headlessWindow(int width = 1000, int height = 700);
AppContextPtr headlessContext(const std::string& dataFolder);

// Events as the window hands them over.
platform::InputEvent pointerEvent(platform::EventKind kind, double x, double y,
                                  platform::MouseButton b = platform::mbLeft);
platform::InputEvent keyEvent(platform::EventKind kind, platform::Key k, std::uint8_t mods = 0);
// One evText per code point.
std::vector<platform::InputEvent> textEvents(std::string_view utf8);

void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);

}  // namespace qm::app::testing
