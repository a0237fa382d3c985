// The stop of both workers at exit: a transfer that honours the cancel ends
// within the stop's wait and the thread is joined; one that does not (wine's
// WinHTTP keeps waiting in a call whose handle was closed) is left behind
// after the wait, and the state it shares with the worker lives until it
// ends, whatever became of the worker. Against the stand-in service the same
// holds for real transfers that get no answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "service/api_worker.h"
#include "service/support/standin.h"
#include "service/updater.h"

namespace qm::service {
namespace {

using testing::newTenant;
using testing::requestLog;
using testing::script;
using testing::standIn;

// A transfer that waits for the test, honouring the cancel or not. Held by
// shared pointer: a thread left behind may use it after the test has moved on.
struct Hold {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  void wait(CallCancel& cancel, bool honourCancel) {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    while (!open && !(honourCancel && cancel.cancelled())) cv.wait_for(lock, std::chrono::milliseconds(5));
  }
  bool waitEntered() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; });
  }
};

template <typename F>
bool within(std::chrono::milliseconds limit, F f) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Both workers, each with a transfer that waits on `hold` and keeps `alive`
// for as long as the worker's shared state lives.
struct AnyWorker {
  std::function<void()> startTransfer;
  std::function<bool(std::chrono::milliseconds)> stop;
  std::function<void()> drop;
};

AnyWorker apiWorker(std::shared_ptr<Hold> hold, std::shared_ptr<int> alive, bool honourCancel) {
  auto w = std::make_shared<std::unique_ptr<ApiWorker>>(
      std::make_unique<ApiWorker>([hold, alive, honourCancel](ApiRequest, CallCancel* cancel) {
        hold->wait(*cancel, honourCancel);
        return ApiReply{};
      }));
  return {[w] { (*w)->enqueue(ApiRequest{}); }, [w](std::chrono::milliseconds wait) { return (*w)->stop(wait); },
          [w] { w->reset(); }};
}

AnyWorker updateWorkerFor(std::shared_ptr<Hold> hold, std::shared_ptr<int> alive, bool honourCancel) {
  auto w = std::make_shared<std::unique_ptr<UpdateWorker>>(
      std::make_unique<UpdateWorker>([hold, alive, honourCancel](const UpdateRequest&, CallCancel& cancel) {
        hold->wait(cancel, honourCancel);
        return UpdateResult{};
      }));
  return {[w] { (*w)->post(UpdateRequest{}); }, [w](std::chrono::milliseconds wait) { return (*w)->stop(wait); },
          [w] { w->reset(); }};
}

using MakeWorker = AnyWorker (*)(std::shared_ptr<Hold>, std::shared_ptr<int>, bool);
const struct {
  const char* name;
  MakeWorker make;
} kWorkers[] = {{"api worker", apiWorker}, {"update worker", updateWorkerFor}};

// A worker of the kind inside its transfer; `watch` expires when the state
// the worker shares with its thread is gone.
struct Running {
  std::shared_ptr<Hold> hold = std::make_shared<Hold>();
  std::weak_ptr<int> watch;
  AnyWorker worker;
};

Running startTransfer(MakeWorker make, bool honourCancel) {
  Running r;
  auto alive = std::make_shared<int>(0);
  r.watch = alive;
  r.worker = make(r.hold, std::move(alive), honourCancel);
  r.worker.startTransfer();
  return r;
}

TEST(WorkerStop, ATransferThatHonoursTheCancelEndsAndIsJoined) {
  for (const auto& kind : kWorkers) {
    Running r = startTransfer(kind.make, true);
    ASSERT_TRUE(r.hold->waitEntered()) << kind.name;
    EXPECT_TRUE(r.worker.stop(std::chrono::seconds(20))) << kind.name;
    // The thread let go of its share before the stop returned.
    r.worker.drop();
    EXPECT_TRUE(r.watch.expired()) << kind.name;
  }
}

TEST(WorkerStop, ATransferThatIgnoresTheCancelIsLeftBehindAfterTheWait) {
  for (const auto& kind : kWorkers) {
    Running r = startTransfer(kind.make, false);
    ASSERT_TRUE(r.hold->waitEntered()) << kind.name;
    double start = base::monotonicSeconds();
    EXPECT_FALSE(r.worker.stop(std::chrono::milliseconds(200))) << kind.name;
    const double took = base::monotonicSeconds() - start;
    EXPECT_GE(took, 0.19) << kind.name;
    EXPECT_LT(took, 5.0) << kind.name;
    // A second stop (the owner's destructor) does not wait again.
    start = base::monotonicSeconds();
    EXPECT_FALSE(r.worker.stop(std::chrono::seconds(20))) << kind.name;
    EXPECT_LT(base::monotonicSeconds() - start, 5.0) << kind.name;
    // The worker goes while its thread still runs; the thread's share keeps
    // what it uses, and goes with it once the transfer returns.
    r.worker.drop();
    EXPECT_FALSE(r.watch.expired()) << kind.name;
    r.hold->release();
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return r.watch.expired(); })) << kind.name;
  }
}

// ---- real transfers that get no answer ------------------------------------------------

std::string caFile() { return standIn().ca; }

TEST(WorkerStop, AStopDuringACallWithoutAnAnswerReturnsWithinItsWait) {
  QM_NEED_STANDIN();
  const std::string t = newTenant();
  // Longer than the calls' own time-outs: only the stop can end them sooner.
  script(t, "/never", {{{"delay_before", 40}, {"body", "late"}}});
  script(t, "/stalls", {{{"delay_mid", 40}, {"fill", 400'000}}});
  const std::string folder = base::joinPath(std::filesystem::temp_directory_path().string(),
                                            "qm-stop-" + std::to_string(base::monotonicSeconds()));
  base::makeDirs(folder);
  const std::string file = base::joinPath(folder, ".qmere-update-x");

  struct Case {
    const char* name;
    std::function<void()> start;
    std::function<bool()> inCall;
    std::function<bool(std::chrono::milliseconds)> stop;
  };
  ApiWorker api;
  UpdateWorker update;
  const Case cases[] = {
      {"a fetch waiting for the answer's head",
       [&] {
         ApiRequest q;
         q.kind = rkFetch;
         q.url = t + "/never";
         q.caFile = caFile();
         api.enqueue(q);
       },
       [&] { return requestLog(t).size() == 1; }, [&](std::chrono::milliseconds w) { return api.stop(w); }},
      {"a download stalled mid-body",
       [&] {
         UpdateRequest r;
         r.kind = updateDownload;
         r.url = t + "/stalls";
         r.destination = file;
         r.caFile = caFile();
         update.post(r);
       },
       [&] {
         std::error_code ec;
         return std::filesystem::file_size(file, ec) > 0 && !ec;
       },
       [&](std::chrono::milliseconds w) { return update.stop(w); }},
  };
  for (const Case& c : cases) {
    c.start();
    ASSERT_TRUE(within(std::chrono::seconds(30), c.inCall)) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double start = base::monotonicSeconds();
    const bool ended = c.stop(kWorkerStopWait);
    const double took = base::monotonicSeconds() - start;
    std::printf("%s: the stop took %.2f s and %s\n", c.name, took,
                ended ? "ended the thread" : "left the thread behind");
    EXPECT_LT(took, std::chrono::duration<double>(kWorkerStopWait).count() + 1.5) << c.name;
#ifndef _WIN32
    // libcurl's call ends at once when cancelled.
    EXPECT_TRUE(ended) << c.name;
    EXPECT_LT(took, 1.0) << c.name;
#endif
  }
  // A thread left behind is still inside its call; the program goes on, and
  // ends, without it.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace qm::service
