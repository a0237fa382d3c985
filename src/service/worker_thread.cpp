#include "service/worker_thread.h"

#include <utility>

#include "platform/process.h"

namespace qm::service {

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) thread_.detach();
}

void WorkerThread::start(std::function<void()> body) {
  auto end = std::make_shared<End>();
  thread_ = std::thread([end, body = std::move(body)]() mutable {
    // A stack overflow here still reaches the crash reporter.
    platform::useSignalStack();
    body();
    // What the body held goes with it, on this thread, before the owner
    // hears of the end: a joined thread has released everything.
    body = nullptr;
    std::lock_guard lock(end->mutex);
    end->done = true;
    end->changed.notify_all();
  });
  end_ = std::move(end);
}

bool WorkerThread::finish(std::chrono::milliseconds wait) {
  if (!end_) return true;
  bool done = false;
  {
    std::unique_lock lock(end_->mutex);
    // A thread left behind earlier is not waited for again.
    done = thread_.joinable() ? end_->changed.wait_for(lock, wait, [&] { return end_->done; }) : end_->done;
  }
  if (thread_.joinable()) {
    if (done) thread_.join();
    else thread_.detach();
  }
  return done;
}

}  // namespace qm::service
