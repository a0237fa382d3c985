// The update worker: one slot (a request, a result) under one lock. The UI
// thread posts only while the slot is free (`busy_` is its own flag), so a
// result is never overwritten before it is taken; the worker copies the
// request out and never holds the lock during a transfer.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/errors.h"
#include "base/files.h"
#include "codecs/sha2.h"
#include "codecs/zip.h"
#include "platform/mapped_file.h"
#include "service/updater.h"

namespace qm::service {

std::string stageProgramFromArchive(const std::string& target, unsigned mode, base::ByteView archive) {
  return base::writeUniqueFileSyncedBy(
      base::folderOfPath(target), std::string(kDownloadPrefix) + "program", mode,
      [archive](std::string& buffer, const base::TextSpill& spill) {
        codecs::gunzipTarFileTo(archive, "/bin/qmere", [&](base::ByteView piece) {
          buffer.append(reinterpret_cast<const char*>(piece.data()), piece.size());
          spill(buffer);
        });
      });
}

namespace {

// Writing 100 MB and waiting for the disk takes far longer than a frame:
// the new program goes beside the old one here, hidden under the download
// prefix (a start removes one a run left behind), with the old one's
// permission bits. The program is taken out of the archive as it is
// inflated and written as it comes, so the archive's contents are never held
// whole.
std::string stageProgram(const std::string& target, base::ByteView archive) {
  std::error_code ec;
  const auto status =
      std::filesystem::status(std::filesystem::path(std::u8string(target.begin(), target.end())), ec);
  if (ec) throw base::IoError("cannot read " + target + ": " + ec.message());
  return stageProgramFromArchive(target, unsigned(status.permissions()) & 07777, archive);
}

}  // namespace

void finishUpdateDownload(const UpdateRequest& request, UpdateResult& r, const CallCancel& cancel) {
  if (!request.unpackFor || !verifyDownloadDigest(r.sha256, r.size, *request.unpackFor)) return;
  std::string staged;
  try {
    {
      // Read through the file's mapping, never copied whole; let go before
      // the download is removed (Windows keeps a mapped file).
      const platform::MappedFile archive = platform::mapFileForReading(request.destination);
      // The file must still hold what was hashed as it arrived.
      if (std::int64_t(archive.size) != r.size) throw base::IoError("the download changed on the disk");
      if (request.stageBeside.empty()) {
        r.program = codecs::tarFile(codecs::gunzip(archive.bytes()), "/bin/qmere");
        return;
      }
      staged = stageProgram(request.stageBeside, archive.bytes());
    }
    // A program that is ending asked for nothing more: the old one stays.
    if (cancel.cancelled()) throw base::IoError("the app was closing");
    // One rename puts it in place; the folder's flush makes that rename
    // last, and waiting for the disk is not for the UI thread either.
    base::moveFile(staged, request.stageBeside);
    staged.clear();
    base::syncFolder(base::folderOfPath(request.stageBeside));
    base::removeFile(request.destination);
    r.installedProgram = request.stageBeside;
  } catch (const std::exception& e) {
    if (!staged.empty()) base::removeFile(staged);
    r.program.reset();
    r.unpackError = e.what();
  }
}

UpdateResult performUpdateTransfer(const UpdateRequest& request, CallCancel& cancel) {
  HttpOptions options;
  options.caFile = request.caFile;
  options.cancel = &cancel;
  options.downloadCap = request.sizeCap;
  UpdateResult r;
  if (request.kind == updateFetch) {
    r.http = getHttps(request.url, 15'000, options);
    return r;
  }
  // Hashed as it is written, so the UI thread never reads the file back.
  codecs::Sha256Stream digest = codecs::sha256Start();
  options.onDownloadBytes = [&](std::string_view bytes) { codecs::sha256Add(digest, base::asBytes(bytes)); };
  std::FILE* file = request.destinationStream ? request.destinationStream->take() : nullptr;
  r.http = downloadHttps(request.url, file, request.destination, options);
  if (r.http.ok && r.http.status == 200) {
    r.sha256 = codecs::sha256FinishHex(digest);
    r.size = std::int64_t(digest.length);
    finishUpdateDownload(request, r, cancel);
  }
  return r;
}

struct UpdateWorker::Shared {
  UpdateTransfer transfer;
  std::mutex mutex;  // guards the slot below and stop
  std::condition_variable wake;
  std::optional<UpdateRequest> request;
  std::optional<UpdateResult> result;
  bool stop = false;
  CallCancel cancel;
};

UpdateWorker::UpdateWorker(UpdateTransfer transfer) : shared_(std::make_shared<Shared>()) {
  shared_->transfer = std::move(transfer);
}

UpdateWorker::~UpdateWorker() { stop(); }

bool UpdateWorker::post(UpdateRequest request) {
  if (busy_) return false;
  std::string file = request.kind == updateDownload ? request.destination : std::string();
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stop) return false;
    shared_->request = std::move(request);
    shared_->result.reset();
  }
  if (!thread_.started()) {
    try {
      thread_.start([s = shared_] { run(*s); });
    } catch (const std::system_error&) {
      // No thread to be had: the request is dropped as if the slot were busy.
      std::lock_guard lock(shared_->mutex);
      shared_->request.reset();
      return false;
    }
  }
  shared_->wake.notify_one();
  busy_ = true;
  outstandingFile_ = std::move(file);
  return true;
}

std::optional<UpdateResult> UpdateWorker::poll() {
  if (!busy_) return std::nullopt;
  std::optional<UpdateResult> taken;
  {
    std::lock_guard lock(shared_->mutex);
    taken = std::exchange(shared_->result, std::nullopt);
  }
  if (taken) {
    busy_ = false;
    outstandingFile_.clear();
  }
  return taken;
}

bool UpdateWorker::stop(std::chrono::milliseconds wait) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    // A request never begun lets go of its file, which can then be removed.
    shared_->request.reset();
  }
  shared_->cancel.cancel();
  shared_->wake.notify_one();
  const bool ended = thread_.finish(wait);
  // A download not yet begun, or finished but never taken, still has its
  // file. One still being written is removed by the transfer when it ends;
  // the system may refuse to remove it under it here.
  if (busy_ && !outstandingFile_.empty()) base::removeFile(outstandingFile_);
  outstandingFile_.clear();
  return ended;
}

void UpdateWorker::run(Shared& s) {
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&] { return s.stop || s.request; });
    if (s.stop) return;
    const UpdateRequest request = std::move(*s.request);
    s.request.reset();
    lock.unlock();
    UpdateResult result;
    // A transfer that did not take the download's file lets go of it here,
    // before the file is removed or the result is read.
    const auto releaseFile = [&] {
      if (request.destinationStream)
        if (std::FILE* left = request.destinationStream->take()) std::fclose(left);
    };
    try {
      result = s.transfer(request, s.cancel);
    } catch (const std::exception& e) {
      // Nothing may leave the thread; a failure is a result like any other.
      result.http = HttpResult{false, 0, e.what()};
      releaseFile();
      if (request.kind == updateDownload) base::removeFile(request.destination);
    }
    releaseFile();
    lock.lock();
    s.result = std::move(result);
  }
}

UpdateWorker& updateWorker(app::AppContext& c) {
  if (!c.updateWorker) c.updateWorker = std::make_shared<UpdateWorker>();
  return *c.updateWorker;
}

}  // namespace qm::service
