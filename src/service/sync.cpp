#include "service/sync.h"

#include <algorithm>
#include <array>

#include "app/operations.h"
#include "app/settings.h"
#include "app/imagecache.h"
#include "base/clock.h"
#include "budget/store.h"
#include "service/account.h"

namespace qm::service {

namespace {

constexpr double kFirstRetry = 60;
constexpr double kLongestRetry = 900;
constexpr double kDebounce = 3;

void failed(SyncSchedule& s) { s.retryDelay = std::min(2 * s.retryDelay, kLongestRetry); }

bool isOpenStore(const app::AppContext& c, const std::weak_ptr<const void>& tag) {
  const std::shared_ptr<const void> store = tag.lock();
  return store && c.store && store.get() == static_cast<const void*>(c.store.get());
}

using budget::IdMap;
using budget::mappedId;

// The records of one kind, as the mapping would leave them, share no id. A
// service id given to two records, or to one while another already carries
// it, would make a change to one land on the other.
template <class Records>
bool keepsIdsApart(const Records& records, const IdMap& map) {
  if (map.empty()) return true;
  std::vector<std::int64_t> given;
  for (const auto& r : records)
    if (const std::int64_t to = mappedId(map, r.id); to != r.id) given.push_back(to);
  if (given.empty()) return true;
  std::sort(given.begin(), given.end());
  if (std::adjacent_find(given.begin(), given.end()) != given.end()) return false;
  return std::none_of(records.begin(), records.end(), [&](const auto& r) {
    return mappedId(map, r.id) == r.id && std::binary_search(given.begin(), given.end(), r.id);
  });
}

}  // namespace

Adoption applySyncAnswer(budget::Store& store, const SyncReply& answer, std::int64_t opsSent, std::int64_t number,
                         std::string* refusal) {
  const bool snapshotCounts = !answer.unchanged && answer.snapshot;
  const bool anyMapping = std::any_of(answer.mapping.begin(), answer.mapping.end(),
                                      [](const IdPairs& pairs) { return !pairs.empty(); });
  // The answer to a first look, which sent nothing: what the service already
  // holds takes the place of the same records still waiting to go up.
  const bool firstLook = snapshotCounts && opsSent <= 0 && store.etag.empty() && !anyMapping &&
                         answer.snapshotProblem.empty();
  // Adopted only when nothing is pending once the operations sent are
  // acknowledged (the acknowledgement goes by sequence number).
  auto adoptable = [&] {
    return snapshotCounts && std::none_of(store.journal.begin(), store.journal.end(),
                                          [&](const budget::JournalOp& op) { return opsSent <= 0 || op.seq > number; });
  };
  bool adopt = adoptable();
  // Each record's id is looked up in a map made once, only where ids are
  // mapped: the first sync of a large budget kept on the device maps every
  // record.
  std::array<IdMap, 5> idMaps;
  bool madeMaps = false;
  const auto maps = [&]() -> const std::array<IdMap, 5>& {
    if (!madeMaps)
      for (std::size_t g = 0; g < idMaps.size(); ++g) idMaps[g] = budget::idMap(answer.mapping[g]);
    madeMaps = true;
    return idMaps;
  };
  // An answer that cannot be taken as it is changes nothing: its operations
  // stay pending and go again with the next sync, as after a lost answer.
  std::string problem;
  if (snapshotCounts && !answer.snapshotProblem.empty()) {
    problem = "the service's copy of the budget cannot be taken: " + answer.snapshotProblem;
  } else if (!adopt && !firstLook) {
    const budget::BudgetData& d = *store.data;
    const auto& m = maps();
    if (!keepsIdsApart(d.transactions, m[0]) || !keepsIdsApart(d.transaction_adjustments, m[1]) ||
        !keepsIdsApart(d.running_total_adjustments, m[2]) || !keepsIdsApart(d.accounts, m[3]) ||
        !keepsIdsApart(d.categories, m[4]))
      problem = "the service gave one id to two records";
  }
  if (!problem.empty()) {
    budget::endUpload(store);
    if (refusal) *refusal = problem;
    return Adoption::Refused;
  }
  // A snapshot about to replace the whole data set makes mapping the ids of
  // the records it replaces wasted work.
  if (opsSent > 0) budget::dropAcknowledged(store, number);
  else budget::endUpload(store);
  store.heard_from_service = true;
  if (firstLook && budget::foldIntoServiceRecords(store, *answer.snapshot) > 0) adopt = adoptable();
  if (!adopt)
    for (std::size_t g = 0; g < idMaps.size(); ++g) budget::remapIdsFromMap(store, budget::EntityKind(g), maps()[g]);
  if (answer.unchanged) {
    // A sync that brings nothing is not worth a write of the whole budget:
    // the time of it waits for the next save, a new tag does not.
    if (store.etag != answer.etag) store.dirty = true;
    store.etag = answer.etag;
    store.last_sync = base::nowSeconds();
    return Adoption::None;
  }
  if (!answer.snapshot) return Adoption::None;
  if (!adopt) return Adoption::HeldBack;
  budget::BudgetDataPtr data = answer.snapshot;
  if (answer.keepTheme) data->user.theme_preference = store.data->user.theme_preference;
  budget::adoptServerData(store, std::move(data), answer.etag);
  return Adoption::Adopted;
}

ServiceState& serviceState(app::AppContext& c) {
  if (!c.service) {
    c.service = std::make_shared<ServiceState>();
    c.service->caFile = caFileFromEnvironment();
  }
  return *c.service;
}

bool canSync(const app::AppContext& c) {
  return app::isSignedIn(c) && c.store && c.store->data->user.is_verified && c.budgetName != "local" &&
         app::holdsNamedBudget(c);
}

void startSync(app::AppContext& c) {
  ServiceState& s = serviceState(c);
  if (s.sync.inFlight || !canSync(c)) return;
  budget::Store& store = *c.store;
  ApiRequest q;
  q.kind = rkSync;
  q.url = app::serverBaseUrl(c.settings);
  q.token = c.session.token;
  // A budget that has never seen the service's copy looks at it first (an
  // empty upload), so what it seeded does not go up beside the same records.
  const bool firstLook = budget::wantsFirstLook(store);
  q.json = firstLook ? base::Json::array() : budget::uploadPayload(store);
  q.text = store.etag;
  q.number = firstLook ? 0 : budget::beginUpload(store);
  q.caFile = s.caFile;
  q.budget = c.store;
  try {
    s.worker.enqueue(std::move(q));
  } catch (...) {
    budget::endUpload(store);  // nothing went out
    throw;
  }
  s.sync.inFlight = true;
  s.sync.lastSyncStart = base::nowSeconds();
  c.syncState = app::syncSyncing;
  c.redrawRequested = true;
}

void applySyncReply(app::AppContext& c, const ApiReply& reply) {
  SyncSchedule& s = serviceState(c).sync;
  s.inFlight = false;
  if (!isOpenStore(c, reply.budget)) return;
  budget::Store& store = *c.store;
  const ApiResult& r = reply.result;

  if (r.offline) {
    budget::endUpload(store);
    c.serverReachable = false;
    c.syncState = app::syncOffline;
    c.syncError = r.message;
    failed(s);
    return;
  }
  c.serverReachable = true;
  if (!r.ok) {
    budget::endUpload(store);
    if (r.code == "unauthorized") {
      const std::string email = c.session.email;
      signOutLocally(c);
      app::toastError(c, std::string(app::kServiceHost) + " no longer accepts this sign-in. Sign in again.");
      app::openWelcome(c, 1);
      c.welcomeForm.email = email;
      c.welcomeForm.focusField = "wl-pw";
    } else if (r.code == "verification_required") {
      // In memory only: the next profile reply brings the real state.
      store.data->user.is_verified = false;
      c.syncState = app::syncVerifyEmail;
    } else {
      c.syncState = app::syncProblem;
      c.syncError = r.message;
      failed(s);
    }
    return;
  }

  static const SyncReply empty;
  std::string refusal;
  const Adoption adoption =
      applySyncAnswer(store, reply.sync ? *reply.sync : empty, reply.opsSent, reply.number, &refusal);
  if (adoption == Adoption::Refused) {
    // Each sync brings the same answer until the service's copy is mended:
    // the retries slow down as after any other failure.
    c.syncState = app::syncProblem;
    c.syncError = refusal;
    failed(s);
    return;
  }
  s.retryDelay = kFirstRetry;
  // Changes made while the answer was on its way go first, then a fresh snapshot.
  if (adoption == Adoption::HeldBack) c.syncRequested = true;
  if (adoption == Adoption::Adopted) c.accountPage.filledIn = false;  // the account page reloads its fields
  app::saveBudget(c);
  c.syncState = app::syncSynced;
  c.syncPending = budget::pendingOpCount(store) > 0;
  s.lastSyncSuccess = base::nowSeconds();
  c.redrawRequested = true;
  s.changeBaseline = store.change_count;
}

void runSyncScheduler(app::AppContext& c) {
  SyncSchedule& s = serviceState(c).sync;
  if (!canSync(c)) {
    if (app::isSignedIn(c) && c.store && !c.store->data->user.is_verified) c.syncState = app::syncVerifyEmail;
    else if (!app::isSignedIn(c)) c.syncState = app::syncLocalOnly;
    c.syncRequested = false;
    return;
  }
  const budget::Store& store = *c.store;
  const double now = base::nowSeconds();
  if (store.change_count != s.changeBaseline && budget::pendingOpCount(store) > 0 && s.firstChangeAt == 0)
    s.firstChangeAt = now;

  if (c.syncRequested) {
    c.syncRequested = false;
  } else if (s.inFlight) {
    c.redrawRequested = true;  // frames keep coming while the sync runs
    return;
  } else if (s.firstChangeAt > 0 && now - s.firstChangeAt > kDebounce &&
             (c.syncState == app::syncSynced || c.syncState == app::syncSyncing)) {
    s.firstChangeAt = 0;
  } else if ((c.syncState == app::syncOffline || c.syncState == app::syncProblem) &&
             now - s.lastSyncStart > s.retryDelay) {
  } else {
    const double interval = c.settings.syncMinutes <= 1 ? 60.0 : double(c.settings.syncMinutes) * 60.0;
    if (!(now - s.lastSyncSuccess > interval && now - s.lastSyncStart > 60)) return;
  }
  startSync(c);
  if (s.inFlight) c.redrawRequested = true;
}

namespace {

ApiRequest fetch(const ServiceState& s, const std::string& key, const std::string& address,
                 const std::string& cacheFolder) {
  ApiRequest q;
  q.kind = rkFetch;
  q.url = address;
  q.text = key;
  q.caFile = s.caFile;
  q.cacheFolder = cacheFolder;
  return q;
}

}  // namespace

void syncTick(app::AppContext& c) {
  c.lastReplyEndpoint = 0;
  ServiceState& s = serviceState(c);
  while (!c.accountRequests.empty()) {
    const app::AccountRequest& staged = c.accountRequests.front();
    if (staged.kind != 0) {
      ApiRequest q;
      q.kind = rkAccount;
      q.url = app::serverBaseUrl(c.settings);
      q.token = c.session.token;
      q.endpoint = staged.kind;
      q.fields = staged.fields;
      q.caFile = s.caFile;
      s.worker.enqueue(std::move(q));  // taken off the queue only once it is on its way
      ++c.accountInFlight;
    }
    c.accountRequests.erase(c.accountRequests.begin());
  }
  if (c.logoutRequested) {
    c.logoutRequested = false;
    // Signed in and the service answering: it forgets the session too, and
    // its reply signs out here. Otherwise only this device forgets it.
    if (app::isSignedIn(c) && c.serverReachable) app::postAccountRequest(c, epLogout, {});
    else signOutLocally(c);
  }
  std::vector<ApiReply> replies = s.worker.takeReplies();
  for (ApiReply& r : s.pictures.takeReplies()) replies.push_back(std::move(r));
  for (const ApiReply& r : replies) {
    if (r.kind == rkAccount) applyAccountReply(c, r);
    else if (r.kind == rkFetch && r.viaPost) app::storeAvatar(c, r.key, r.picture);
    else if (r.kind == rkFetch) app::storeCustomIcon(c, r.key, r.picture);
    else applySyncReply(c, r);
  }
  if (!replies.empty()) c.redrawRequested = true;
  for (const auto& [key, address] : app::pendingIconFetches(c))
    s.pictures.enqueue(fetch(s, key, address, app::iconFolder(c)));
  const auto [avatarKey, avatarAddress] = app::pendingAvatarFetches(c);
  if (!avatarKey.empty()) {
    ApiRequest q = fetch(s, avatarKey, avatarAddress, app::avatarFolder(c));
    q.token = c.session.token;
    q.fields = {{"post", "1"}};  // the avatar is asked for by POST of the session token
    s.pictures.enqueue(std::move(q));
  }
  runSyncScheduler(c);
}

void scheduleStartupSync(app::AppContext& c) {
  ServiceState& s = serviceState(c);
  s.sync.changeBaseline = c.store ? c.store->change_count : -1;
  if (app::isSignedIn(c)) c.syncRequested = true;
}

void flagSyncNow(app::AppContext& c) { c.syncRequested = true; }

void stopSyncWorker(app::AppContext& c) {
  if (!c.service) return;
  c.service->worker.stop();
  c.service->pictures.stop();
}

}  // namespace qm::service
