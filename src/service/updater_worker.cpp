// The update worker: one slot (a request, a result) under one lock. The UI
// thread posts only while the slot is free (`busy_` is its own flag), so a
// result is never overwritten before it is taken; the worker copies the
// request out and never holds the lock during a transfer.
#include <exception>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "codecs/sha2.h"
#include "codecs/zip.h"
#include "platform/process.h"
#include "service/updater.h"

namespace qm::service {

UpdateResult performUpdateTransfer(const UpdateRequest& request, CallCancel& cancel) {
  HttpOptions options;
  options.caFile = request.caFile;
  options.cancel = &cancel;
  UpdateResult r;
  if (request.kind == updateFetch) {
    r.http = getHttps(request.url, 15'000, options);
    return r;
  }
  // Hashed as it is written, so the UI thread never reads the file back.
  codecs::Sha256Stream digest = codecs::sha256Start();
  options.onDownloadBytes = [&](std::string_view bytes) { codecs::sha256Add(digest, base::asBytes(bytes)); };
  r.http = downloadHttps(request.url, request.destination, options);
  if (r.http.ok && r.http.status == 200) {
    r.sha256 = codecs::sha256FinishHex(digest);
    r.size = std::int64_t(digest.length);
    if (request.unpackFor && verifyDownloadDigest(r.sha256, r.size, *request.unpackFor)) {
      try {
        r.program = codecs::tarFile(codecs::gunzip(base::readFileBytes(request.destination)), "/bin/qmere");
      } catch (const std::exception& e) {
        r.unpackError = e.what();
      }
    }
  }
  return r;
}

UpdateWorker::UpdateWorker(UpdateTransfer transfer) : transfer_(std::move(transfer)) {}

UpdateWorker::~UpdateWorker() { stop(); }

bool UpdateWorker::post(UpdateRequest request) {
  if (busy_) return false;
  std::string file = request.kind == updateDownload ? request.destination : std::string();
  {
    std::lock_guard lock(mutex_);
    if (stop_) return false;
    request_ = std::move(request);
    result_.reset();
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] {
        // A stack overflow here still reaches the crash reporter.
        platform::useSignalStack();
        run();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the request is dropped as if the slot were busy.
      std::lock_guard lock(mutex_);
      request_.reset();
      return false;
    }
  }
  wake_.notify_one();
  busy_ = true;
  outstandingFile_ = std::move(file);
  return true;
}

std::optional<UpdateResult> UpdateWorker::poll() {
  if (!busy_) return std::nullopt;
  std::optional<UpdateResult> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::exchange(result_, std::nullopt);
  }
  if (taken) {
    busy_ = false;
    outstandingFile_.clear();
  }
  return taken;
}

void UpdateWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cancel_.cancel();
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  // A download not yet begun, or finished but never taken, still has its file.
  if (busy_ && !outstandingFile_.empty()) base::removeFile(outstandingFile_);
  outstandingFile_.clear();
}

void UpdateWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || request_; });
    if (stop_) return;
    const UpdateRequest request = std::move(*request_);
    request_.reset();
    lock.unlock();
    UpdateResult result;
    try {
      result = transfer_(request, cancel_);
    } catch (const std::exception& e) {
      // Nothing may leave the thread; a failure is a result like any other.
      result.http = HttpResult{false, 0, e.what()};
      if (request.kind == updateDownload) base::removeFile(request.destination);
    }
    lock.lock();
    result_ = std::move(result);
  }
}

UpdateWorker& updateWorker(app::AppContext& c) {
  if (!c.updateWorker) c.updateWorker = std::make_shared<UpdateWorker>();
  return *c.updateWorker;
}

}  // namespace qm::service
