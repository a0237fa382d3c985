// Stand-ins until the account replies are built: a reply ends the wait for
// it and names itself for the frame, a log-out's reply signs out whatever the
// service answered, and signing out only forgets the session.
#include "service/account.h"

#include "app/settings.h"

namespace qm::service {

void applyAccountReply(app::AppContext& c, const ApiReply& reply) {
  c.accountBusy = false;
  c.accountRequestKind = 0;
  c.lastReplyEndpoint = reply.endpoint;
  // Without this a log-out sent to a reachable service would leave the
  // session in place.
  if (reply.endpoint == epLogout) signOutLocally(c);
}

void signOutLocally(app::AppContext& c) {
  app::deleteSession(c.dataFolder);
  c.session = app::Session{};
}

}  // namespace qm::service
