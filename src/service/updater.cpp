// The update check: where this copy lives, the start-up and user checks, and
// the reading of the service's answer. UI thread only.
#include <cstdlib>

#include "app/operations.h"
#include "app/settings.h"
#include "app/switches.h"
#include "base/clock.h"
#include "base/files.h"
#include "platform/desktop.h"
#include "service/install_steps.h"
#include "service/updater.h"

namespace qm::service {

namespace {

// Seconds between two automatic checks (20 hours).
constexpr double kCheckInterval = 72'000;

std::string programPathOverride;
std::function<bool(const std::string&, const std::string&)> packageQueryOverride;
std::optional<InstallKind> decidedKind;

std::string runningProgram() {
  return programPathOverride.empty() ? platform::runningProgramPath() : programPathOverride;
}

#ifdef _WIN32
// An installed copy (below a program-files folder, or the per-user install)
// is updated by the Windows Installer; any other program file is swapped.
InstallKind decideInstallKind() {
  const std::string program = runningProgram();
  if (program.empty()) return installNone;
  const std::vector<std::string> folders = {app::envText("ProgramFiles"), app::envText("ProgramFiles(x86)"),
                                            app::envText("ProgramW6432")};
  return isInstalledCopy(program, folders, app::envText("LOCALAPPDATA")) ? installMsi : installExe;
}
#else
// Whether the package database named by `tool` owns the file.
bool packageOwns(const std::string& tool, const std::string& path) {
  if (packageQueryOverride) return packageQueryOverride(tool, path);
  // dpkg takes half a second to read its lists; both answer within seconds.
  if (tool == "dpkg") return platform::runsSuccessfully({"dpkg-query", "-S", path}, 10'000);
  return platform::runsSuccessfully({"rpm", "-qf", path}, 10'000);
}

std::string folderOfProgram(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

InstallKind decideInstallKind() {
  const std::string appImage = app::envText("APPIMAGE");
  if (!appImage.empty() && base::fileExists(appImage) && !base::isDirectory(appImage)) return installAppImage;
  const std::string program = runningProgram();
  if (program.empty()) return installNone;
  // Packages install under /usr or /opt; asking elsewhere would only cost the
  // half second dpkg takes before the first frame.
  if (program.starts_with("/usr/") || program.starts_with("/opt/")) {
    if (packageOwns("dpkg", program)) return installDeb;
    if (packageOwns("rpm", program)) return installRpm;
  }
  if (program.ends_with("/bin/qmere") && platform::canWriteInFolder(folderOfProgram(program))) return installTar;
  return installNone;
}

#endif

std::string httpFailure(const HttpResult& r) {
  return std::string(app::kServiceHost) + " answered " + std::to_string(r.status) + ".";
}

}  // namespace

// ---- where this copy lives ---------------------------------------------------------

std::string_view installKindText(InstallKind kind) {
  static constexpr std::string_view texts[] = {"", "exe", "msi", "zip", "appimage", "tar", "deb", "rpm"};
  return kind <= installRpm ? texts[kind] : std::string_view();
}

std::string_view updateOs() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

std::string_view updateArch() {
#if defined(__x86_64__)
  return "x64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "";
#endif
}

InstallKind detectInstallKind() {
  if (!decidedKind) decidedKind = decideInstallKind();
  return *decidedKind;
}

std::string installedProgramPath() {
  if (detectInstallKind() == installAppImage) return app::envText("APPIMAGE");
  return runningProgram();
}

void setProgramPathForTesting(const std::string& path) {
  programPathOverride = path;
  decidedKind.reset();
}

void setPackageQueryForTesting(std::function<bool(const std::string&, const std::string&)> query) {
  packageQueryOverride = std::move(query);
  decidedKind.reset();
}

// ---- the check ---------------------------------------------------------------------

void openUpdateDialog(app::AppContext& c) {
  if (!c.updateDialog) c.updateDialog = std::make_shared<ui::WindowState>();
  if (!c.updateDialog->open) {
    c.updateDialog->open = true;
    c.updateDialog->placed = false;
  }
  c.redrawRequested = true;
}

void startUpdateCheck(app::AppContext& c, bool silent) {
  app::UpdaterState& u = c.updater;
  if (u.state == app::updateChecking || u.state == app::updateDownloading) {
    if (silent) return;
    // A user asking during a silent check makes it theirs, so its answer
    // shows in the dialog instead of leaving it on "Checking".
    if (u.state == app::updateChecking) u.silent = false;
    openUpdateDialog(c);
    return;
  }
  UpdateRequest request;
  request.kind = updateFetch;
  request.url = updateIndexAddress(c);
  request.caFile = caFileFromEnvironment();
  if (!updateWorker(c).post(std::move(request))) return;
  c.updater = app::UpdaterState{};
  c.updater.state = app::updateChecking;
  c.updater.silent = silent;
  // Saved at once: a check that fails still puts off the next automatic one.
  c.settings.lastUpdateCheck = base::nowSeconds();
  app::persistSettings(c);
  if (!silent) openUpdateDialog(c);
}

void autoUpdateCheck(app::AppContext& c) {
  // The cheap tests first: detecting the kind may ask the package database.
  if (!c.settings.checkUpdates) return;
  if (!app::envText("QMERE_NO_UPDATE_CHECK").empty()) return;
  const double now = base::nowSeconds();
  const double last = c.settings.lastUpdateCheck;
  // A last check in the future (a clock that was set wrong) would otherwise
  // hold off every automatic check until that day.
  if (now - last < kCheckInterval && last <= now) return;
  if (detectInstallKind() == installNone) return;
  startUpdateCheck(c, true);
}

void updaterTick(app::AppContext& c) {
  const std::uint8_t state = c.updater.state;
  if (state != app::updateChecking && state != app::updateDownloading) return;
  c.redrawRequested = true;  // keep frames coming while the transfer runs
  std::optional<UpdateResult> result = updateWorker(c).poll();
  if (!result) return;
  if (state == app::updateChecking) handleUpdateManifest(c, result->http);
  else verifyAndInstall(c, *result);
  app::persistSettings(c);
}

void handleUpdateManifest(app::AppContext& c, const HttpResult& result) {
  app::UpdaterState& u = c.updater;
  if (result.ok && result.status == 200) {
    UpdateResponse answer = parseUpdateResponse(result.text);
    if (answer.ok) {
      u.index = std::move(answer.index);
      // The notes' address is not signed: no page elsewhere is offered in
      // the service's name.
      if (!notesAddressAllowed(u.index.notes_url, updateIndexAddress(c))) u.index.notes_url.clear();
      if (!u.index.version.empty() && compareVersions(u.index.version, app::kVersion) > 0) {
        u.state = app::updateAvailable;
        const std::optional<ManifestFile> file = findUpdateFile(u.index);
        u.found = file.has_value();
        u.file = file.value_or(ManifestFile{});
        if (u.silent) {
          if (c.settings.skippedVersion == u.index.version) u.state = app::updateIdle;
          else openUpdateDialog(c);
        }
      } else {
        u.state = u.silent ? app::updateIdle : app::updateUpToDate;
      }
    } else {
      u.state = app::updateFailed;
      u.message = std::move(answer.error);
    }
  } else if (result.ok) {
    u.state = app::updateFailed;
    u.message = httpFailure(result);
  } else {
    u.state = app::updateFailed;
    u.message = "Could not reach " + std::string(app::kServiceHost) + ": " + result.text;
  }
  // Silent checks never show errors.
  if (u.state == app::updateFailed && u.silent) u.state = app::updateIdle;
}

std::string updateIndexAddress(const app::AppContext& c) { return app::serverBaseUrl(c.settings) + "/app/update.json"; }

std::optional<ManifestFile> findUpdateFile(const UpdateIndex& index) {
  const InstallKind kind = detectInstallKind();
  if (kind == installNone) return std::nullopt;
  if (!verifyManifest(index.manifest, index.signature)) return std::nullopt;
  const UpdateManifest manifest = parseManifest(index.manifest);
  const int pick = pickManifestFile(manifest.files, updateOs(), updateArch(), installKindText(kind));
  if (manifest.version != index.version || pick < 0) return std::nullopt;
  const ManifestFile& file = manifest.files[std::size_t(pick)];
  if (file.sha256.size() != 64 || !downloadBaseAllowed(index.base)) return std::nullopt;
  return file;
}

}  // namespace qm::service
