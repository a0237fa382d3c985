#pragma once
// The API worker: one thread that carries out the web-service requests (sync,
// account calls, picture fetches) one at a time, in the order queued. The UI
// thread queues requests and takes the replies once a frame; the worker never
// touches the budget or the application context.
//
// The worker starts with the first request. Stopping sets the flag, cuts the
// transfer in progress short and waits a few seconds at most for the thread;
// one still inside a call then (some WinHTTP implementations go on waiting
// for the answer) is left to end by itself, holding the state it shares with
// the worker. Replies still queued are never applied. The owner's destructor
// stops it, so every way out of the program (an error included) stops the
// thread before the process ends.
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/imagecache.h"
#include "base/json.h"
#include "service/api.h"
#include "service/netclient.h"
#include "service/sync_reply.h"
#include "service/worker_thread.h"

namespace qm::service {

enum RequestKind : std::uint8_t { rkSync = 0, rkAccount = 1, rkFetch = 2 };

struct ApiRequest {
  std::uint8_t kind = rkSync;
  std::string url;        // the service address (sync, account call) or the picture's full address (fetch)
  std::string token;      // empty for icon fetches
  ApiEndpoint endpoint = 0;
  ApiFields fields;       // account call: the staged fields; fetch: "post" present means by POST
  std::optional<base::Json> json;  // sync: the operations to upload
  std::string text;       // sync: the last etag; fetch: the picture's cache key
  std::int64_t number = 0;  // sync: the highest sequence number sent
  std::string caFile;     // the trust of this request (QMERE_CA_FILE)
  // Fetch of a cached picture: the folder that keeps it between runs. Its
  // file is tried before the service and receives what the service sends;
  // the reply then carries the picture decoded, not the bytes. POST fetches
  // are the avatar, the others icons.
  std::string cacheFolder;
  // The budget the request was made for; only compared, never used, so the
  // worker holds no part of the budget.
  std::weak_ptr<const void> budget;
};

struct ApiReply {
  std::uint8_t kind = rkSync;
  ApiEndpoint endpoint = 0;
  ApiResult result;        // for a fetch only ok is set
  std::int64_t number = 0;
  std::int64_t opsSent = 0;
  std::string key;         // fetch: the cache key
  std::string body;        // fetch: the picture when ok and there is no cache folder
  app::PreparedPicture picture;  // fetch with a cache folder: ready for upload
  bool viaPost = false;
  std::optional<SyncReply> sync;  // sync with an ok result: the answer read on the worker
  std::weak_ptr<const void> budget;
};

// Carries out one request on the calling thread; never raises: a failure of
// any kind is a reply that is not ok.
ApiReply performRequest(ApiRequest request, CallCancel* cancel = nullptr);

class ApiWorker {
 public:
  // Carries out one request; the real one goes over HTTPS, tests may put
  // their own in its place.
  using Perform = std::function<ApiReply(ApiRequest, CallCancel*)>;

  explicit ApiWorker(Perform perform = nullptr);
  ~ApiWorker();
  ApiWorker(const ApiWorker&) = delete;
  ApiWorker& operator=(const ApiWorker&) = delete;

  // Starts the thread on the first request; when it cannot be started the
  // error goes to the caller and the request is not queued.
  void enqueue(ApiRequest request);
  // The replies queued so far, oldest first.
  std::vector<ApiReply> takeReplies();
  // Sets the stop flag, cuts a transfer short and waits up to `wait` for the
  // thread; true when it ended, false when it was left to end by itself.
  // Later requests are dropped.
  bool stop(std::chrono::milliseconds wait = kWorkerStopWait);
  bool started() const { return thread_.started(); }

 private:
  struct Shared;  // the queues, the flag and the cancel, shared with the thread
  static void run(Shared& s);

  std::shared_ptr<Shared> shared_;
  WorkerThread thread_;
};

}  // namespace qm::service
