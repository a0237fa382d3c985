/*
 * Gives tests a throwaway data folder, an environment without the program's switches, a window
 * record that needs no display, and hand-made input events. The environment and the headless GL
 * setting belong to the whole process, so changes made here outlast the call that made them. The
 * file helpers work in binary mode, so damaged text keeps its exact bytes.
 */
#include "app/support/app_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/utf8.h"
#include "platform/glutil.h"

namespace qm::app::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::random_device rd;
  for (;;) {
    const fs::path p = fs::temp_directory_path() / ("qm-app-test-" + std::to_string(rd()));
    // False means the folder already exists, perhaps from a test running in parallel, so another
    // number is drawn; other failures throw.
    if (fs::create_directory(p)) {
      path = p.string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // A test may have taken away rights on the folder, which would block removing its entries.
  // Errors go to ec because a destructor must not throw.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

std::string TempFolder::file(const std::string& relative) const { return (fs::path(path) / relative).string(); }

void clearSwitches() {
  for (const char* name :
       {"QMERE_WINDOW", "QMERE_THEME", "QMERE_DEMO", "QMERE_PAGE", "QMERE_WELCOME", "QMERE_TOUR", "QMERE_EXPORT",
        "QMERE_VIEW", "QMERE_SHOT", "QMERE_TEST_AUTH", "QMERE_TEST_EMAIL", "QMERE_TEST_PASSWORD",
        "QMERE_TEST_FRAMES", "QMERE_TEST_WHEEL", "QMERE_TEST_CLICK", "QMERE_TEST_AVATAR", "QMERE_OPEN",
        "QMERE_PHONE", "QMERE_SPLASH", "QMERE_SERVER", "QMERE_NO_UPDATE_CHECK", "QMERE_HELP"})
    unsetenv(name);
  // The desktop theme query finds no settings tool, so "follow the system" is light.
  setenv("PATH", "/nonexistent", 1);
}

std::shared_ptr<platform::Window> headlessWindow(int width, int height) {
  platform::setHeadlessGl(true);
  auto w = std::make_shared<platform::Window>();
  w->width = width;
  w->height = height;
  w->scale = 1.0;
  return w;
}

// As the program starts: the budget read on its own thread while the
// window is made.
AppContextPtr headlessContext(const std::string& dataFolder) {
  BudgetReading reading = startReadingBudget(dataFolder);
  return newAppContext(headlessWindow(), dataFolder, std::move(reading));
}

platform::InputEvent pointerEvent(platform::EventKind kind, double x, double y, platform::MouseButton b) {
  platform::InputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.button = b;
  return e;
}

platform::InputEvent keyEvent(platform::EventKind kind, platform::Key k, std::uint8_t mods) {
  platform::InputEvent e;
  e.kind = kind;
  e.key = k;
  e.mods = mods;
  return e;
}

std::vector<platform::InputEvent> textEvents(std::string_view utf8) {
  std::vector<platform::InputEvent> out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // decodeUtf8 moves pos forward, which ends the loop; a code point for which textEvent returns
    // nothing is left out.
    if (auto e = platform::textEvent(base::decodeUtf8(utf8, pos), 0)) out.push_back(*e);
  }
  return out;
}

void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A missing file and an empty one both give an empty string.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qm::app::testing
