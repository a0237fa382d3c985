/*
 * Runs web-service requests on a background thread and hands their outcomes back as replies.
 * enqueue puts a request in the shared queue, run takes the oldest and passes it to the perform
 * function, by default performRequest, and the reply waits until takeReplies collects it. The
 * queues and the stop flag are shared between the two threads and are touched only under the
 * mutex, which is not held while a request is carried out. Once stop has been called, new requests
 * are dropped and the thread leaves its loop.
 */
#include "service/api_worker.h"

#include <chrono>
#include <exception>
#include <utility>


namespace qm::service {

namespace {

bool hasField(const ApiFields& fields, std::string_view key) {
  for (const auto& [k, v] : fields)
    if (k == key) return true;
  return false;
}

// A reply that carries what the UI thread needs to know of its request.
ApiReply replyTo(const ApiRequest& q) {
  ApiReply r;
  r.kind = q.kind;
  r.endpoint = q.endpoint;
  r.number = q.number;
  r.budget = q.budget;
  if (q.kind == rkFetch) {
    r.key = q.text;
    r.viaPost = hasField(q.fields, "post");
  }
  return r;
}

void carryOut(ApiRequest& q, ApiReply& r, CallCancel* cancel) {
  HttpOptions options;
  options.caFile = q.caFile;
  options.cancel = cancel;
  switch (q.kind) {
    case rkAccount:
      r.result = apiCall(q.url, endpointPath(q.endpoint), accountCallBody(q.endpoint, q.fields), q.token,
                         kAccountTimeoutMs, options);
      break;
    case rkFetch: {
      const bool cached = !q.cacheFolder.empty();
      // The reply's viaPost, set by replyTo from the "post" field, picks the avatar or the icon
      // cache here and again after the fetch.
      if (cached) {
        r.picture = r.viaPost ? app::cachedAvatar(q.cacheFolder, q.text) : app::cachedIcon(q.cacheFolder, q.text);
        if (r.picture.state == app::cacheLoaded) {
          r.result.ok = true;  // kept by an earlier run: no fetch
          break;
        }
      }
      HttpResult http;
      if (r.viaPost) {
        base::Json body = base::Json::object();
        body["token"] = q.token;
        http = postHttps(q.url, base::dumpJson(body), "application/json", kFetchTimeoutMs, {}, options);
        // A 204 counts as success but leaves the body empty.
        r.result.ok = http.ok && (http.status == 200 || http.status == 204);
        if (http.ok && http.status == 200) r.body = std::move(http.text);
      } else {
        http = getHttps(q.url, kFetchTimeoutMs, options);
        r.result.ok = http.ok && http.status == 200;
        if (r.result.ok) r.body = std::move(http.text);
      }
      // Decoded and written here, so the frame only uploads the pixels.
      if (cached) {
        // Also called after a failed fetch, then with ok false and an empty body.
        r.picture = r.viaPost ? app::fetchedAvatar(q.cacheFolder, q.text, r.result.ok, r.body)
                              : app::fetchedIcon(q.cacheFolder, q.text, r.result.ok, r.body);
        r.body.clear();
      }
      break;
    }
    default: {
      base::Json body = base::Json::object();
      // Counted before the next line moves the operations out of the request.
      r.opsSent = q.json && q.json->is_array() ? std::int64_t(q.json->size()) : 0;
      body["ops"] = q.json ? std::move(*q.json) : base::Json::array();
      body["etag"] = q.text;
      // A large budget's snapshot may pass the cap of other answers.
      options.bodyCap = kSyncBodyCap;
      r.result = apiCall(q.url, "sync", std::move(body), q.token, kSyncTimeoutMs, options);
      if (r.result.ok && r.result.json) {
        r.sync = readSyncReply(*r.result.json);
        r.result.json.reset();  // read: the tree of a large snapshot is not kept
      }
      break;
    }
  }
}

}  // namespace

// The reply is built before the work starts. On an exception a fresh one replaces it, so no
// half-filled result gets out; that works because carryOut moves only json out of the request,
// which replyTo does not read.
ApiReply performRequest(ApiRequest q, CallCancel* cancel) {
  ApiReply r = replyTo(q);
  try {
    carryOut(q, r, cancel);
  } catch (const std::exception& e) {
    // Every request gets its reply, or the UI would wait for it forever.
    ApiReply failed = replyTo(q);
    failed.result.message = std::string("The request failed: ") + e.what();
    return failed;
  }
  return r;
}

// Owned jointly by the ApiWorker and the thread's lambda, so a thread left to end by itself still
// has valid state after the ApiWorker is gone.
struct ApiWorker::Shared {
  Perform perform;
  std::mutex mutex;  // guards the queues and the flag
  std::deque<ApiRequest> requests;
  std::vector<ApiReply> replies;
  bool stop = false;
  std::condition_variable wake;
  CallCancel cancel;
};

ApiWorker::ApiWorker(Perform perform) : shared_(std::make_shared<Shared>()) {
  shared_->perform = perform ? std::move(perform)
                             : Perform([](ApiRequest q, CallCancel* cancel) { return performRequest(std::move(q), cancel); });
}

ApiWorker::~ApiWorker() { stop(); }

void ApiWorker::enqueue(ApiRequest request) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->stop) return;
  }
  // Started before the request is queued, so an error thrown here leaves the queue as it was.
  if (!thread_.started()) thread_.start([s = shared_] { run(*s); });
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->requests.push_back(std::move(request));
  }
  shared_->wake.notify_one();
}

std::vector<ApiReply> ApiWorker::takeReplies() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return std::exchange(shared_->replies, {});
}

bool ApiWorker::stop(std::chrono::milliseconds wait) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // The flag is set before the transfer is cancelled: when the cut-short call returns, run sees
    // the flag, drops the reply and takes no further request.
    shared_->stop = true;
    shared_->requests.clear();
  }
  shared_->wake.notify_one();
  shared_->cancel.cancel();
  return thread_.finish(wait);
}

void ApiWorker::run(Shared& s) {
  for (;;) {
    ApiRequest request;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      if (s.stop) return;
      if (s.requests.empty()) {
        // Woken at once by a request or the stop; the time-out only bounds a missed wake-up.
        s.wake.wait_for(lock, std::chrono::milliseconds(50));
        // Goes back to check the flag and the queue again, so a time-out or a spurious wake-up
        // does no harm.
        continue;
      }
      request = std::move(s.requests.front());
      s.requests.pop_front();
    }
    // Carried out without the lock, so the UI thread can queue requests and take replies during a
    // call that may last up to its time-out, 60 seconds for a sync.
    ApiReply reply = s.perform(std::move(request), &s.cancel);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stop) return;
    s.replies.push_back(std::move(reply));
  }
}

}  // namespace qm::service
