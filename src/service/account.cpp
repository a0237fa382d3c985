#include "service/account.h"

#include <memory>

#include "app/operations.h"
#include "app/settings.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "budget/store.h"
#include "platform/glutil.h"
#include "service/sync.h"

namespace qm::service {

namespace {

const std::string kLocal = "local";

std::string host() { return std::string(app::kServiceHost); }

// A member as text or bool; missing or of another kind reads as empty or false.
std::string textOf(const base::Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flagOf(const base::Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The answer's "user" object, or an empty object.
const base::Json& userOf(const ApiResult& r) {
  static const base::Json none = base::Json::object();
  if (!r.json || !r.json->is_object()) return none;
  const auto it = r.json->find("user");
  return it != r.json->end() && it->is_object() ? *it : none;
}

// A positive whole "id"; 0 for anything else.
std::int64_t userIdOf(const base::Json& user) {
  const auto it = user.find("id");
  if (it == user.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v <= std::uint64_t(INT64_MAX) ? std::int64_t(v) : 0;
  }
  if (it->is_number_integer()) return std::max<std::int64_t>(0, it->get<std::int64_t>());
  return 0;
}

// The profile keys both a sign-in and a refresh read into the User record.
void readUserFields(budget::User& u, const base::Json& user) {
  u.email = textOf(user, "email");
  u.first_name = textOf(user, "first_name");
  u.last_name = textOf(user, "last_name");
  u.is_verified = flagOf(user, "is_verified");
  u.two_factor_enabled = flagOf(user, "two_factor_enabled");
  u.calendar_token = textOf(user, "calendar_token");
  u.pending_email = textOf(user, "pending_email");
  u.avatar = textOf(user, "avatar");
  u.gravatar_hash = textOf(user, "gravatar_hash");
}

std::string localFolder(const app::AppContext& c) { return app::budgetFilePath(c.dataFolder, kLocal); }

// Opens a budget with the start-up's recovery: unreadable files go aside and
// the budget opens without them, so a damaged folder never ends the program.
void openWithRecovery(app::AppContext& c, const std::string& name) {
  const std::string warning = app::openBudgetAtStart(c, name);
  if (!warning.empty()) app::showToast(c, warning, 2, 20);
}

// The device's budget becomes the new account's: every record gets a local
// id and a create, so the first sync uploads it all. It is written to the
// account's folder and read back before "local" goes; on any failure the
// account's folder is removed and false returned, with "local" untouched.
bool takeOverLocalBudget(app::AppContext& c, const std::string& account) {
  const std::string folder = app::budgetFilePath(c.dataFolder, account);
  auto copy = std::make_shared<budget::Store>(*c.store);
  copy->data = std::make_shared<budget::BudgetData>(*c.store->data);
  copy->upload_seq = 0;
  budget::rekeyToLocalIds(*copy);
  copy->folder = folder;
  try {
    budget::saveStore(*copy);
    const budget::StorePtr back = budget::openStore(folder);
    if (budget::dataFileText(*back) != budget::dataFileText(*copy) ||
        budget::journalFileText(*back) != budget::journalFileText(*copy))
      throw base::IoError("the budget written to " + folder + " does not read back the same");
  } catch (const base::Error& e) {
    try {
      base::removeTree(folder);
    } catch (const base::Error&) {
      // What stays there is opened by the recovery of the sign-in that follows.
    }
    app::toastError(c, std::string("Could not make the budget kept on this device the account's budget: ") +
                           e.what());
    return false;
  }
  openWithRecovery(c, account);
  try {
    base::removeTree(localFolder(c));
  } catch (const base::Error&) {
    // The copy is safe in the account's folder; a leftover "local" only comes
    // back as the budget of a later sign-out.
  }
  return true;
}

// Signs out after the account was deleted: the session goes, "local" opens
// and the deleted account's own budget folder is removed.
void accountDeleted(app::AppContext& c) {
  app::toastSuccess(c, "Your account has been deleted");
  const std::int64_t id = c.session.user_id;
  app::deleteSession(c.dataFolder);
  c.session = app::Session{};
  forgetTwoFactorSetUp(c);
  openWithRecovery(c, kLocal);
  // Only the account's own folder: the budget kept on this device may have
  // been the open one, and an id of 0 would name no account at all.
  if (id > 0) {
    try {
      base::removeTree(app::budgetFilePath(c.dataFolder, std::to_string(id)));
    } catch (const base::Error&) {
    }
  }
  c.syncState = app::syncLocalOnly;
  app::openWelcome(c, 0);
}

void signInFailed(app::AppContext& c, std::uint8_t endpoint) {
  app::WelcomeForm& w = c.welcomeForm;
  if (endpoint == epLogin && c.twoFactorRequired) {
    w.screen = 4;
    w.code.clear();
    w.lastCode.clear();
    w.focusField = "wl-code";
  } else {
    w.error = c.lastReplyError;
  }
}

}  // namespace

std::string mergedText(std::int64_t n) {
  return "Merged " + std::to_string(n) + (n == 1 ? " transaction" : " transactions") + " into your account";
}

void applyAccountReply(app::AppContext& c, const ApiReply& reply) {
  const ApiResult& r = reply.result;
  const std::uint8_t ep = reply.endpoint;
  // Another request sent or staged keeps the pages waiting for its reply.
  if (c.accountInFlight > 0) --c.accountInFlight;
  c.accountBusy = c.accountInFlight > 0 || !c.accountRequests.empty();
  if (!c.accountBusy) c.accountRequestKind = 0;
  c.lastReplyEndpoint = ep;
  c.lastReplyOk = r.ok;
  c.lastReplyError = r.message;
  c.lastReplyMessage = r.ok && r.json ? textOf(*r.json, "message") : std::string();
  c.twoFactorRequired = r.code == "two_factor_required";
  c.serverReachable = !r.offline;
  if (r.offline) c.lastReplyError = "No connection to " + host() + ": " + r.message;
  c.welcomeForm.error.clear();
  c.welcomeForm.notice.clear();
  c.redrawRequested = true;

  const base::Json& user = userOf(r);
  const auto toastMessage = [&c] {
    if (!c.lastReplyMessage.empty()) app::toastSuccess(c, c.lastReplyMessage);
  };
  switch (ep) {
    case epLogin:
    case epLoginCode:
    case epSignup: {
      std::string token = r.json ? textOf(*r.json, "token") : std::string();
      if (r.ok && (userIdOf(user) <= 0 || token.empty())) {
        // Without an account number every such account would share one budget
        // folder, and without a token nothing could be synced.
        c.lastReplyOk = false;
        c.lastReplyMessage.clear();
        c.lastReplyError = "The answer from " + host() + " was not understood (" + std::to_string(r.status) + ").";
      }
      if (!c.lastReplyOk) {
        signInFailed(c, ep);
        break;
      }
      readProfile(c, user, token, ep == epSignup);
      if (ep == epSignup && !flagOf(user, "is_verified")) {
        c.welcomeForm.notice = flagOf(*r.json, "verification_sent")
                                   ? "Check your inbox for the verification link."
                                   : "The verification email could not be sent yet; try Send the link again in a moment.";
      }
      break;
    }
    case epForgotPassword:
      if (r.ok) {
        c.welcomeForm.notice = c.lastReplyMessage;
        c.welcomeForm.screen = 1;
        c.welcomeForm.focusField = "wl-pw";
      } else {
        c.welcomeForm.error = c.lastReplyError;
      }
      break;
    case epResendVerification:
      if (r.ok) c.welcomeForm.notice = c.lastReplyMessage;
      else c.welcomeForm.error = c.lastReplyError;
      break;
    case epPassword:
    case epTheme:
      if (r.ok) toastMessage();
      else app::toastError(c, c.lastReplyError);
      break;
    case epTwoFactorSetup:
      if (r.ok) {
        // A 200 answer without a JSON object gives no secret, not a crash.
        c.twoFactorSecret = r.json ? textOf(*r.json, "secret") : std::string();
        c.twoFactorUri = r.json ? textOf(*r.json, "uri") : std::string();
      } else {
        app::toastError(c, c.lastReplyError);
      }
      break;
    case epDeleteAccount:
      if (r.ok) accountDeleted(c);
      else app::toastError(c, c.lastReplyError);
      break;
    case epLogout: signOutLocally(c); break;
    case epMe:
      if (r.ok) applyProfileReply(c, user);
      else if (r.code == "unauthorized") signOutLocally(c);
      else c.welcomeForm.error = c.lastReplyError;
      break;
    case 0: break;
    default:
      if (r.ok) {
        if (r.json && r.json->contains("user") && (*r.json)["user"].is_object()) applyProfileReply(c, user);
        toastMessage();
      } else {
        app::toastError(c, c.lastReplyError);
      }
      break;
  }
}

void readProfile(app::AppContext& c, const base::Json& user, const std::string& token, bool newAccount) {
  // 1. The session is saved before any budget opens.
  app::Session session;
  session.email = textOf(user, "email");
  session.token = token;
  session.user_id = userIdOf(user);
  session.display_name = textOf(user, "display_name");
  session.signed_in_at = double(base::nowSeconds());
  c.session = session;
  app::saveSession(c.dataFolder, c.session);
  // A set-up begun by whoever was signed in before is not this account's.
  forgetTwoFactorSetUp(c);

  // 2-3. The open budget.
  const std::string account = std::to_string(session.user_id);
  bool offerMerge = false;
  if (c.budgetName != kLocal) {
    app::saveBudget(c);
    openWithRecovery(c, account);
  } else if (!budget::hasUserData(*c.store)) {
    app::saveBudget(c);
    openWithRecovery(c, account);
  } else if (newAccount && !base::fileExists(app::budgetFilePath(c.dataFolder, account))) {
    app::saveBudget(c);
    if (!takeOverLocalBudget(c, account)) {
      openWithRecovery(c, account);
      offerMerge = true;
    }
  } else {
    app::saveBudget(c);
    openWithRecovery(c, account);
    offerMerge = !newAccount;
  }

  // 4. The profile.
  budget::User u = c.store->data->user;
  readUserFields(u, user);
  if (const std::string theme = textOf(user, "theme_preference"); !theme.empty()) u.theme_preference = theme;
  c.store->data->user = u;
  budget::journalPrefs(*c.store);
  app::saveBudget(c);
  c.accountPage.filledIn = false;

  // 5-7. Where the user goes.
  c.syncState = u.is_verified ? app::syncSynced : app::syncVerifyEmail;
  app::resetWelcomeForm(c, 0, false);
  if (u.is_verified) {
    app::switchPage(c, app::pageCalendar);
    c.syncRequested = true;
    app::toastSuccess(c, "Signed in as " + c.session.email);
  } else {
    c.welcomeForm.screen = 5;
    c.welcomeForm.email = c.session.email;
  }

  // 8. The offer to merge what this device kept.
  if (offerMerge) {
    try {
      countLocalTransactions(c);
    } catch (const base::Error& e) {
      app::toastError(c, std::string("Could not read the budget kept on this device: ") + e.what());
    }
  }
}

void applyProfileReply(app::AppContext& c, const base::Json& user) {
  budget::User u = c.store->data->user;
  const bool wasVerified = u.is_verified;
  readUserFields(u, user);
  c.store->data->user = u;
  budget::journalPrefs(*c.store);
  app::saveBudget(c);
  c.accountPage.filledIn = false;
  if (u.is_verified && !wasVerified) {
    c.syncState = app::syncSynced;
    c.syncRequested = true;
    if (c.page == app::pageWelcome) app::switchPage(c, app::pageCalendar);
    app::toastSuccess(c, "Email verified: the budget now syncs with " + host());
  }
}

void signOutLocally(app::AppContext& c) {
  app::deleteSession(c.dataFolder);
  c.session = app::Session{};
  forgetTwoFactorSetUp(c);
  app::resetWelcomeForm(c, 0, false);
  openWithRecovery(c, kLocal);
  c.syncState = app::syncLocalOnly;
  c.syncPending = false;
  c.accountPage.filledIn = false;
  app::switchPage(c, app::pageCalendar);
  app::showToast(c, "Signed out", 0, 4);
}

void countLocalTransactions(app::AppContext& c) {
  const budget::StorePtr local = budget::openStore(localFolder(c));
  auto& m = c.mergeQuestion;
  m.transactionCount = 0;
  m.balanceCount = 0;
  for (const budget::Transaction& t : local->data->transactions)
    if (!t.is_demo) ++m.transactionCount;
  for (const budget::RunningTotalAdjustment& a : local->data->running_total_adjustments)
    if (!a.is_demo) ++m.balanceCount;
  m.windowState->open = true;
  c.redrawRequested = true;
}

void mergeLocalBudget(app::AppContext& c) {
  // Merging the device's budget into itself, or into the demo's records, and
  // then removing it would lose it.
  if (c.budgetName == kLocal || !app::holdsNamedBudget(c)) return;
  budget::StorePtr local;
  try {
    local = budget::openStore(localFolder(c));
  } catch (const base::Error& e) {
    app::toastError(c, std::string("Could not read the budget kept on this device: ") + e.what());
    return;
  }
  const budget::MergeResult merged = budget::mergeBudgetData(*c.store, *local->data);
  c.syncPending = budget::pendingOpCount(*c.store) > 0;
  c.redrawRequested = true;
  if (std::string why; !app::trySaveBudget(c, &why)) {
    // The merged records live only in memory: the device's copy stays until
    // they are on disk.
    app::toastError(c, "Could not save the budget: " + why);
    return;
  }
  try {
    base::removeTree(localFolder(c));
  } catch (const base::Error&) {
  }
  c.syncRequested = true;
  app::toastSuccess(c, mergedText(merged.transactions_added));
}

void discardLocalBudget(app::AppContext& c) {
  if (c.budgetName == kLocal) return;  // never the budget on screen
  try {
    base::removeTree(localFolder(c));
  } catch (const base::Error& e) {
    app::toastError(c, std::string("Could not remove the budget kept on this device: ") + e.what());
    return;
  }
  app::toastSuccess(c, "The budget kept on this device was removed");
}

void forgetTwoFactorSetUp(app::AppContext& c) {
  c.twoFactorSecret.clear();
  c.twoFactorUri.clear();
  c.accountPage.twoFactorSetupOpen = false;
  c.accountPage.twoFactorCode.clear();
  if (c.service && c.service->qr.texture) platform::retireTexture(std::move(c.service->qr.texture));
  if (c.service) {
    c.service->qr.texture.reset();
    c.service->qr.text.clear();
  }
}

}  // namespace qm::service
