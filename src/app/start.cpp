#include "app/start.h"

#include <csignal>

#include "app/context.h"
#include "app/crash.h"
#include "app/imagecache.h"
#include "app/main_loop.h"
#include "app/refusal.h"
#include "app/resources.h"
#include "app/start_trace.h"
#include "app/switches.h"
#include "codecs/png.h"
#include "platform/folder_lock.h"
#include "platform/native_window.h"
#include "platform/window.h"

namespace qm::app {

int runApplication() {
  codecs::initPng();
  const std::string folder = dataDir();
  // A second copy on the same folder would save over the first one's changes.
  if (platform::lockDataFolder(folder) == platform::FolderLock::heldElsewhere)
    refuseStart(folder, "Quillmere is already running with this data folder.");
  installCrashReporter(folder, kVersion);
#ifdef SIGPIPE
  // A write to a connection the server has closed is an error to handle, not
  // the end of the program (the TLS library writes without MSG_NOSIGNAL).
  std::signal(SIGPIPE, SIG_IGN);
#endif
  markStart("folder");
  // The folder is ours from here on: the budget is read while the window opens.
  BudgetReading reading = startReadingBudget(folder);
  // The desktop's theme is asked by starting a program: it answers while the
  // window opens, in time for the first frame.
  platform::watchSystemTheme();
  const WindowRequest size = parseWindowSwitch(envText("QMERE_WINDOW"));
  int status = 0;
  std::shared_ptr<platform::Window> window =
      platform::newWindow(kAppName, size.width, size.height, size.maximised);
  markStart("window");
  {
    AppContextPtr context = newAppContext(window, folder, std::move(reading));
    status = mainLoop(*context);
    // The GL objects go with the native window; the context's textures and
    // buffers are only memory after this.
    platform::closeWindow(*window);
  }
  releaseImageCaches();
  window.reset();
  return status;
}

}  // namespace qm::app
