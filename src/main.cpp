// The program's entry: wire the modules above the shell into its hook table
// and run the application. An error that nothing catches ends in the crash
// reporter's handler, which reports it, says what stopped the program and
// exits with status 1; it is not caught here, so the handler still sees the
// stack where it was thrown.
#include <exception>

#include "app/crash.h"
#include "app/hooks.h"
#include "app/start.h"
#include "app/start_trace.h"
#include "exchange/register.h"
#include "markdown/register.h"
#include "screens/register.h"
#include "service/register.h"

int main() {
  qm::app::markStart("main");
  std::set_terminate(qm::app::stopOnUncaughtError);
  qm::app::Hooks& hooks = qm::app::hooks();
  qm::markdown::registerMarkdown(hooks);
  qm::screens::registerScreens(hooks);
  qm::exchange::registerExchange(hooks);
  qm::service::registerService(hooks);
  // The network library is opened by the first call that needs it, on its
  // worker thread, not here on the way to the first frame.
  return qm::app::runApplication();
}
