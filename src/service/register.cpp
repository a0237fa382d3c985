#include "service/register.h"

#include "service/account.h"
#include "service/accountpage.h"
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
  hooks.drawUpdateDialog = drawUpdateDialog;
  hooks.removeOldExe = removeOldExe;
  hooks.autoUpdateCheck = autoUpdateCheck;
  hooks.runPendingInstaller = runPendingInstaller;
  hooks.countLocalTransactions = countLocalTransactions;
  hooks.mergeLocalBudget = mergeLocalBudget;
  hooks.discardLocalBudget = discardLocalBudget;
  hooks.drawAccountPage = drawAccountPage;
  hooks.uploadAvatar = uploadAvatar;
}

}  // namespace qm::service
