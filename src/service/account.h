#pragma once
// Applying the replies of account calls and ending a session on this device.
#include "app/context.h"
#include "service/api_worker.h"

namespace qm::service {

// Applies the reply of an account call (kind 1) on the UI thread.
void applyAccountReply(app::AppContext& c, const ApiReply& reply);

// Ends the session on this device; the account's budget stays on disk.
void signOutLocally(app::AppContext& c);

}  // namespace qm::service
