#include "app/start.h"

#include "app/context.h"
#include "app/main_loop.h"
#include "app/resources.h"
#include "app/standins.h"
#include "app/switches.h"
#include "codecs/png.h"
#include "platform/window.h"

namespace qm::app {

int runApplication() {
  codecs::initPng();
  const std::string folder = dataDir();
  installCrashReporter(folder, kVersion);
  const WindowRequest size = parseWindowSwitch(envText("QMERE_WINDOW"));
  std::shared_ptr<platform::Window> window =
      platform::newWindow(kAppName, size.width, size.height, size.maximised);
  {
    AppContextPtr context = newAppContext(window, folder);
    mainLoop(*context);
    // The GL objects go with the native window; the context's textures and
    // buffers are only memory after this.
    platform::closeWindow(*window);
  }
  window.reset();
  return 0;
}

}  // namespace qm::app
