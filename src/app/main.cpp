// The program's entry: wire the modules above the shell into its hook table,
// run the application and report what stopped it.
#include <cstdio>
#include <exception>

#include "app/hooks.h"
#include "app/start.h"
#include "exchange/register.h"
#include "markdown/register.h"
#include "screens/register.h"
#include "service/netclient.h"
#include "service/register.h"

int main() {
  qm::app::Hooks& hooks = qm::app::hooks();
  qm::markdown::registerMarkdown(hooks);
  qm::screens::registerScreens(hooks);
  qm::exchange::registerExchange(hooks);
  qm::service::registerService(hooks);
  // Before any thread exists: the network library's set-up is not thread-safe.
  qm::service::initNetwork();
  try {
    return qm::app::runApplication();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quillmere stopped: %s\n", e.what());
    return 1;
  }
}
