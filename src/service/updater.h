#pragma once
// Module updater: keeps the program current.
//
//   worker     one thread, one transfer at a time: the release index, or a
//              release file hashed as it is written (updater_worker.cpp)
//   check      the start-up and user checks of the signed release index, and
//              where this copy lives (updater.cpp)
//   install    the download's check and putting the release in place, the
//              restart at exit (updater_install.cpp)
//
// Everything but the transfers runs on the UI thread: the worker touches only
// its slot, the file it writes and, for a tar release, the program it puts in
// place. The worker belongs to the application
// context and is stopped at exit, also when an error ends the program: its
// transfer is cut short, so a download leaves no partial file, and the stop
// waits a few seconds at most for a transfer that goes on regardless.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "base/files.h"
#include "service/manifest.h"
#include "service/netclient.h"
#include "service/worker_thread.h"

namespace qm::service {

// ---- worker ------------------------------------------------------------------------

enum UpdateRequestKind : std::uint8_t {
  updateFetch = 0,     // a GET with a 15 s time-out
  updateDownload = 1,  // a GET streamed into `destination`
};

struct UpdateRequest {
  std::uint8_t kind = updateFetch;
  std::string url;
  std::string destination;  // empty for a fetch
  // A download's file, open since it was made (exclusively, at destination):
  // the transfer writes through this one handle. Without it the transfer
  // makes the file itself.
  std::shared_ptr<base::HeldStream> destinationStream;
  // A tar release: once the download matches this entry, the worker also
  // takes the program out of the archive, so the UI thread need not inflate
  // and search 100 MB.
  std::optional<ManifestFile> unpackFor;
  // With unpackFor: the program file the release replaces. The worker writes
  // the new program beside it (flushed, with its permission bits), moves it
  // over it and flushes the folder, so the UI thread only reports it.
  std::string stageBeside;
  // A download stops with a failure past this many bytes: the signed size.
  std::uint64_t sizeCap = kDownloadCap;
  std::string caFile;       // the trust of the request (QMERE_CA_FILE)
};

// A finished transfer. For a download that answered 200, the SHA-256 and the
// number of the bytes written, computed on the worker as they were written.
struct UpdateResult {
  HttpResult http;
  std::string sha256;
  std::int64_t size = 0;
  // The program of a tar release (unpackFor), or why it could not be taken
  // out or put in place.
  std::optional<qm::base::Bytes> program;
  std::string unpackError;
  // The program file it now is (stageBeside); the bytes are then not kept in
  // `program` and the download is gone.
  std::string installedProgram;
};

// Carries out one request; the real one goes over HTTPS, tests may put their
// own in its place.
using UpdateTransfer = std::function<UpdateResult(const UpdateRequest&, CallCancel&)>;
UpdateResult performUpdateTransfer(const UpdateRequest& request, CallCancel& cancel);
// The worker's part after a download that answered 200 (r.sha256 and r.size
// taken): a file that matches request.unpackFor has its program taken out
// and, with stageBeside, put in place. A failure leaves the installed
// program as it was and says why in unpackError; a cancel before the move
// is one.
void finishUpdateDownload(const UpdateRequest& request, UpdateResult& r, const CallCancel& cancel);
// Writes the program a tar release holds beside `target`, into a new file
// hidden under the download prefix (a start removes one a run left behind),
// with `mode`, flushed, taking it out as the archive is inflated (never held
// whole); returns that file's path. A failure removes the file.
std::string stageProgramFromArchive(const std::string& target, unsigned mode, base::ByteView archive);

class UpdateWorker {
 public:
  explicit UpdateWorker(UpdateTransfer transfer = performUpdateTransfer);
  ~UpdateWorker();
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Posts one request, starting the thread on the first; false while a
  // request is outstanding or after stop().
  bool post(UpdateRequest request);
  // The result, once the worker has one; the slot is then free again.
  std::optional<UpdateResult> poll();
  bool busy() const { return busy_; }
  // Cuts a transfer short (a download removes its file) and waits up to
  // `wait` for the thread; true when it ended, false when it was left to end
  // by itself. Later posts are refused.
  bool stop(std::chrono::milliseconds wait = kWorkerStopWait);

 private:
  struct Shared;  // the slot, the flag and the cancel, shared with the thread
  static void run(Shared& s);

  std::shared_ptr<Shared> shared_;
  bool busy_ = false;  // UI thread only: posted and not yet taken
  std::string outstandingFile_;  // UI thread only: the file of that request, if a download
  WorkerThread thread_;
};

// The application context's worker, made on first use.
UpdateWorker& updateWorker(app::AppContext& c);

// ---- where this copy lives ---------------------------------------------------------

// How this copy is installed: the index into the manifest's kind texts.
enum InstallKind : std::uint8_t {
  installNone = 0,
  installExe = 1,
  installMsi = 2,
  installZip = 3,
  installAppImage = 4,
  installTar = 5,
  installDeb = 6,
  installRpm = 7,
};
std::string_view installKindText(InstallKind kind);

// The manifest's os and arch texts of this build.
std::string_view updateOs();
std::string_view updateArch();

// Decided once per run: appimage when APPIMAGE names an existing file; deb or
// rpm when the package database owns the program file (asked only for a
// program under /usr or /opt); tar for <folder>/bin/qmere in a folder this
// process may write; else none, so a development build never replaces itself.
InstallKind detectInstallKind();
// The file an install replaces and the restart starts: APPIMAGE for an
// AppImage (the running file lies in a temporary mount), else the running
// program's file.
std::string installedProgramPath();

// Test seams: the running program's path (empty: the real one), which also
// forgets the kind decided so far; and a stand-in for the package-database
// queries (empty: the real dpkg-query and rpm).
void setProgramPathForTesting(const std::string& path);
void setPackageQueryForTesting(std::function<bool(const std::string& tool, const std::string& path)> query);
// Test seam: how the package opener and the restart are started (empty:
// platform::startDetached).
void setProgramStartForTesting(
    std::function<void(const std::vector<std::string>& argv, const std::string& folder)> start);

// ---- the check ---------------------------------------------------------------------

// Opens the update dialog where it first appears.
void openUpdateDialog(app::AppContext& c);
// Begins a check of the release index; silent checks show only a newer
// version the user has not skipped.
void startUpdateCheck(app::AppContext& c, bool silent);
// Before the first frame: a silent check when checks are on, QMERE_NO_UPDATE_CHECK
// is empty, at least 72 000 s have passed since the last one (or the last one
// lies in the future) and this copy can update itself.
void autoUpdateCheck(app::AppContext& c);
// Once a frame on the UI thread: collects the worker's result.
void updaterTick(app::AppContext& c);
void handleUpdateManifest(app::AppContext& c, const HttpResult& result);
// The release file this copy can install, when the index's manifest is signed
// by the built-in key, names the index's version and lists a file for this
// os, arch and kind with a 64-digit digest, and the index's base is an https
// address (downloadBaseAllowed).
std::optional<ManifestFile> findUpdateFile(const UpdateIndex& index);
// Where the release index is fetched from: the service address + "/app/update.json".
std::string updateIndexAddress(const app::AppContext& c);

// ---- download and installation ----------------------------------------------------

struct InstallResult {
  bool ok = false;
  std::string message;
};

// "Install Update": downloads the release file on the worker.
void startUpdateDownload(app::AppContext& c);
// The folder a release file is downloaded into, and the stem of its name.
struct DownloadPlace {
  std::string folder;
  std::string stem;
};
DownloadPlace updateDownloadPlace(app::AppContext& c);
// When the download's result arrives: its size and digest must match the
// manifest; then install.
void verifyAndInstall(app::AppContext& c, const UpdateResult& result);
InstallResult install(app::AppContext& c, const std::string& path);
// The same with what the worker already took out of a tar release.
InstallResult install(app::AppContext& c, const std::string& path, const UpdateResult& download);
// Before the first frame: removes a previous program file left as ".old",
// and the downloads a run cut off beside the program (removeDownloadLeftovers).
void removeOldExe();
// The name a release file is downloaded under beside the program begins so.
inline constexpr std::string_view kDownloadPrefix = ".qmere-update-";
// Removes the files of the folder whose names begin with kDownloadPrefix and
// that nothing has written for `untouchedFor`; failures are ignored.
void removeDownloadLeftovers(const std::string& folder,
                             std::chrono::seconds untouchedFor = std::chrono::seconds(900));
// At exit: stops the worker, then starts the new program when the user chose
// "Restart Now".
void runPendingInstaller(app::AppContext& c);

// ---- for the dialog ----------------------------------------------------------------

// 1.5 MB, 1024 KB; below 2048 bytes "1 KB".
std::string formatByteSize(std::int64_t bytes);

}  // namespace qm::service
