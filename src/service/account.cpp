// Stand-ins until the account replies are built: a reply only ends the wait
// for it, and signing out only forgets the session.
#include "service/account.h"

#include "app/settings.h"

namespace qm::service {

void applyAccountReply(app::AppContext& c, const ApiReply&) {
  c.accountBusy = false;
  c.accountRequestKind = 0;
}

void signOutLocally(app::AppContext& c) {
  app::deleteSession(c.dataFolder);
  c.session = app::Session{};
}

}  // namespace qm::service
