#pragma once
// A worker's thread that a stop waits for only so long. Cancelling a call
// ends it at once with libcurl, but some WinHTTP implementations (wine's)
// keep a call whose handle was closed waiting for the answer or its
// time-out. So a stop waits a few seconds at most and then leaves the
// thread to end by itself; the process may end first. Whatever the thread
// touches lives in state it holds a share of (the body's captures), never in
// the owner, which may be gone by the time the call returns.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qm::service {

// How long a worker's stop waits for its thread; the exit runs the
// workers' stops one after the other.
inline constexpr std::chrono::milliseconds kWorkerStopWait{2000};

class WorkerThread {
 public:
  WorkerThread() = default;
  // A thread still running is left to end by itself.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs body on a new thread (raises std::system_error when there is none).
  void start(std::function<void()> body);
  bool started() const { return thread_.joinable(); }
  // Waits up to `wait` for the body to return. True when it returned (the
  // thread is joined, or there never was one); false when it is still
  // running and has been left to end by itself. A thread left behind is not
  // waited for again.
  bool finish(std::chrono::milliseconds wait);

 private:
  struct End {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  std::shared_ptr<End> end_;
  std::thread thread_;
};

}  // namespace qm::service
