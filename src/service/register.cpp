#include "service/register.h"

#include "service/account.h"
#include "service/ed25519.h"
#include "service/sync.h"
#include "service/updater.h"

namespace qm::service {

void registerService(app::Hooks& hooks) {
  // Module start-up, before any thread exists.
  initEd25519();
  hooks.scheduleStartupSync = scheduleStartupSync;
  hooks.syncTick = syncTick;
  hooks.flagSyncNow = flagSyncNow;
  hooks.stopSyncWorker = stopSyncWorker;
  hooks.updaterTick = updaterTick;
  hooks.removeOldExe = removeOldExe;
  hooks.autoUpdateCheck = autoUpdateCheck;
  hooks.runPendingInstaller = runPendingInstaller;
  hooks.mergeLocalBudget = mergeLocalBudget;
  hooks.discardLocalBudget = discardLocalBudget;
}

}  // namespace qm::service
