#pragma once
// What the account calls' replies do on the UI thread: the session, the open
// budget's profile, the welcome form and the fields the pages read, and the
// toasts. Signing in also decides which budget is open afterwards: the
// account's own, or the budget kept on this device made the new account's.
// The budget kept on this device ("local") is counted for the merge question,
// merged into the account's budget or removed here too.
#include <string>

#include "app/context.h"
#include "base/json.h"
#include "service/api_worker.h"

namespace qm::service {

// Applies the reply of an account call (kind 1).
void applyAccountReply(app::AppContext& c, const ApiReply& reply);

// Makes the session from the profile and the token and opens the account's
// budget (newAccount: after a sign-up, when the device's budget may become the
// account's), then applies the profile. The profile's "id" must be above 0.
void readProfile(app::AppContext& c, const base::Json& user, const std::string& token, bool newAccount);

// Refreshes the open budget's profile from a "user" object.
void applyProfileReply(app::AppContext& c, const base::Json& user);

// Ends the session on this device; the account's budget stays on disk.
void signOutLocally(app::AppContext& c);

// The budget kept on this device: its counts into the merge question (which
// opens), merging it into the open account's budget, removing it.
void countLocalTransactions(app::AppContext& c);
void mergeLocalBudget(app::AppContext& c);
void discardLocalBudget(app::AppContext& c);

// Forgets the set-up's secret, address, open state, typed code and the QR
// texture: the next person on this computer must never see them.
void forgetTwoFactorSetUp(app::AppContext& c);

// "Merged 3 transactions into your account".
std::string mergedText(std::int64_t n);

}  // namespace qm::service
