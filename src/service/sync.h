#pragma once
// The journal sync and the per-frame account and sync tick.
//
// While someone is signed in with a verified address and an account's budget
// is open, the pending journal goes to the service with the last etag; the
// answer maps local ids to server ids, acknowledges the operations sent, and
// says "unchanged" or brings the service's snapshot, which replaces the data
// set unless changes were made meanwhile. A budget that has never taken the
// service's copy while categories or accounts wait to go up (a second device's
// seeded account budget) first sends nothing and folds those records into the
// service's of the same name, so the account does not get them twice; what is
// left goes with the next sync. The scheduler runs every frame: a
// sync at once when asked, 3 s after the first unsynced change, after a
// doubling delay (60 s to 900 s) while failing, and every syncMinutes.
//
// Everything here runs on the UI thread; the worker only carries the request
// and brings the answer, already read into a data set.
//
// A sync answer is applied only to the budget it was asked for: the request
// is tagged with the open store, and an answer that comes back after that
// store was closed (signed out, another budget opened) is dropped, since the
// store's record of what was sent went with it.
#include <cstdint>
#include <string>

#include "app/context.h"
#include "platform/glutil.h"
#include "service/api_worker.h"

namespace qm::service {

struct SyncSchedule {
  bool inFlight = false;
  double retryDelay = 60;     // seconds; doubled on each failure up to 900, 60 again on success
  double lastSyncStart = 0;   // Unix seconds
  double lastSyncSuccess = 0;
  double firstChangeAt = 0;   // when an unsynced change was first seen; 0 for none
  std::int64_t changeBaseline = -1;  // the store's change counter at start-up or the last success
};

// The service module's state of one application context.
// The two-factor set-up's QR code as a texture, for the address it shows.
// It lives with the context, whose window owns the texture's GL context.
struct QrTextureCache {
  std::string text;
  platform::TexturePtr texture;
};

struct ServiceState {
  std::string caFile;  // QMERE_CA_FILE as it was at start-up
  SyncSchedule sync;
  QrTextureCache qr;
  // The pictures' fetches with their cache files and decoding, on a thread of
  // their own: a kept avatar shows at start without waiting for the sync
  // queued before it, and a slow picture host never holds up an account call.
  ApiWorker pictures;
  ApiWorker worker;    // last: released first, so its thread ends before the rest goes
};

// Made on first use (start-up reads QMERE_CA_FILE here).
ServiceState& serviceState(app::AppContext& c);

// Signed in, the open budget's user verified, and the budget not "local".
bool canSync(const app::AppContext& c);

enum class Adoption { None, Adopted, HeldBack, Refused };
// The store's part of a successful answer, the UI thread's whole share of it
// before the save: ids mapped, the operations sent acknowledged, the answer to
// a first look folded in (foldIntoServiceRecords), then the etag
// of "unchanged" or the snapshot, which is held back while operations made
// meanwhile are pending. An answer whose snapshot cannot be taken as it is,
// or whose mapping would give two records of a kind one id, is refused: the
// store keeps its data set and its journal (the upload ends), and the reason
// goes to refusal.
Adoption applySyncAnswer(budget::Store& store, const SyncReply& answer, std::int64_t opsSent, std::int64_t number,
                         std::string* refusal = nullptr);
// Queues a sync of the pending journal when canSync and none is in flight.
void startSync(app::AppContext& c);
void applySyncReply(app::AppContext& c, const ApiReply& reply);
// The second half of the tick: decides whether a sync starts now.
void runSyncScheduler(app::AppContext& c);

// The per-frame account and sync tick, before the pages are drawn: staged
// account requests go out (each once, in the order staged), a requested
// log-out is carried out, the replies that came back are applied in order,
// missing pictures are asked for, and the scheduler decides on a sync.
void syncTick(app::AppContext& c);

// At start-up, once the budget is open and saved: the change baseline, and a
// sync on the first tick when signed in.
void scheduleStartupSync(app::AppContext& c);
// Asks for a sync on the next tick, without a redraw.
void flagSyncNow(app::AppContext& c);
// At exit: stops the workers, cutting their transfers short, and waits a few
// seconds at most for each. A reply that was on its way is never applied.
void stopSyncWorker(app::AppContext& c);

}  // namespace qm::service
