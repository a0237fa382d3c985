// Downloading a release file and putting it in place. The download runs on the
// update worker, which hashes it as it writes and puts a tar release's
// program in place itself; the check of that digest and the other kinds'
// installation run on the UI thread.
//
// The download goes to a file made fresh for it (created exclusively, never a
// fixed name that could be one of the user's files) in the folder it is meant
// for. Only that file is ever removed on a failure. A package (deb, rpm) then
// moves to its own name in that folder, without replacing a file of that
// name; a program (tar, appimage) is written over the installed one through a
// flushed temporary, so the running program keeps its old file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/switches.h"
#include "base/errors.h"
#include "base/files.h"
#include "codecs/zip.h"
#include "platform/desktop.h"
#include "platform/mapped_file.h"
#include "platform/process.h"
#include "service/install_steps.h"
#include "service/updater.h"

namespace qm::service {

namespace {

std::string folderOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\");
#else
  const std::size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string temporaryFolder() {
#ifdef _WIN32
  return platform::tempFolder();  // as UTF-8, whatever the profile's name
#else
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
#endif
}

std::string checksumSentence() {
  return "The download is not the file the release lists (its checksum differs), so it was not installed. Try "
         "again, or download the app from " +
         std::string(kDownloadPage) + ".";
}

std::string notPutInPlace(const std::string& why) {
  return "The update could not be put in place: " + why + ". Download it from " + std::string(kDownloadPage) +
         " instead.";
}

std::string installedSentence(const app::AppContext& c) {
  return "Quillmere " + c.updater.index.version + " is installed. It starts when you restart the app.";
}

// The permission bits of the file being replaced, so the new program is as
// executable as the old one was.
unsigned modeOf(const std::string& path) {
#ifdef _WIN32
  // No permission bits to carry over; the file must be there all the same.
  if (!base::plainFileSize(path)) throw base::IoError("cannot read " + path);
  return base::kKeepOrPrivate;
#else
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) throw base::IoError("cannot read " + path + ": " + ec.message());
  return unsigned(status.permissions()) & 07777;
#endif
}

// "name.deb", else "name (1).deb", "name (2).deb"...: the first free one.
std::string moveToFreeName(const std::string& from, const std::string& folder, const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate =
        base::joinPath(folder, n == 0 ? name : stem + " (" + std::to_string(n) + ")" + extension);
    if (base::moveFileWithoutReplacing(from, candidate)) return candidate;
  }
  throw base::IoError("no free name for " + name + " in " + folder);
}

std::function<void(const std::vector<std::string>&, const std::string&)> programStartOverride;

void startProgram(const std::vector<std::string>& argv, const std::string& folder) {
  if (programStartOverride) programStartOverride(argv, folder);
  else platform::startDetached(argv, folder);
}

// The new program, written in full to a file of its own beside the installed
// one (see stageProgramFromArchive), takes the installed one's place in one
// move. A failure on the way removes it and leaves the old program as it was;
// one a run was cut off in goes at a later start with the downloads.
void moveIntoPlace(const std::string& staged, const std::string& target) {
  try {
    base::moveFile(staged, target);
  } catch (...) {
    base::removeFile(staged);
    throw;
  }
  base::syncFolder(folderOf(target));
}

// The program taken out of a tar release while it is inflated, written as it
// comes: the archive's contents are never held whole, and a damaged archive
// or a failed write leaves the old program as it was.
InstallResult unpackProgram(app::AppContext& c, const std::string& target, const std::string& archivePath) {
  const unsigned mode = base::modeForSave(target, modeOf(target));
  std::string staged;
  {
    const platform::MappedFile archive = platform::mapFileForReading(archivePath);
    staged = stageProgramFromArchive(target, mode, archive.bytes());
  }
  moveIntoPlace(staged, target);
  c.updater.restartPath = target;
  return InstallResult{true, installedSentence(c)};
}

InstallResult replaceProgram(app::AppContext& c, const std::string& target, const base::Bytes& program) {
  const unsigned mode = base::modeForSave(target, modeOf(target));
  // Written from the bytes where they lie, a megabyte at a time: a copy would
  // be as large as the program.
  const std::string staged = base::writeUniqueFileSyncedBy(
      folderOf(target), std::string(kDownloadPrefix) + "program", mode,
      [&program](std::string& buffer, const base::TextSpill& spill) {
        constexpr std::size_t kPiece = std::size_t(1) << 20;
        for (std::size_t at = 0; at < program.size(); at += kPiece) {
          const std::size_t n = std::min(kPiece, program.size() - at);
          buffer.append(reinterpret_cast<const char*>(program.data() + at), n);
          spill(buffer);
        }
      });
  moveIntoPlace(staged, target);
  c.updater.restartPath = target;
  return InstallResult{true, installedSentence(c)};
}

}  // namespace

// ---- download -------------------------------------------------------------------------

DownloadPlace updateDownloadPlace(app::AppContext& c) {
  const std::string& name = c.updater.file.file;
  switch (detectInstallKind()) {
    case installExe:
    case installTar:
    case installAppImage:
      return {folderOf(installedProgramPath()), std::string(kDownloadPrefix) + name};
    case installDeb:
    case installRpm: {
      // Hidden until it is checked and moved to its own name.
      const std::string downloads = platform::homeDir() + "Downloads";
      return {base::isDirectory(downloads) ? downloads : temporaryFolder(), "." + name};
    }
    default: return {temporaryFolder(), "." + name};
  }
}

void startUpdateDownload(app::AppContext& c) {
  app::UpdaterState& u = c.updater;
  if (u.state != app::updateAvailable || !u.found) return;
  const DownloadPlace place = updateDownloadPlace(c);
  // Written through the one stream that made the file: nothing put at its
  // name meanwhile is written instead.
  std::string path;
  std::FILE* file = base::createUniqueStream(place.folder, place.stem, 0644, path);
  if (!file) {
    u.state = app::updateFailed;
    u.message = "The download failed: cannot open: " + base::joinPath(place.folder, place.stem);
    return;
  }
  UpdateRequest request;
  request.kind = updateDownload;
  request.url = downloadUrl(u.index, u.file);
  request.destination = path;
  request.destinationStream = std::make_shared<base::HeldStream>(file);
  request.caFile = caFileFromEnvironment();
  if (detectInstallKind() == installTar) {
    request.unpackFor = u.file;
    request.stageBeside = installedProgramPath();
  }
  if (u.file.size > 0) request.sizeCap = std::uint64_t(u.file.size);
  if (!updateWorker(c).post(std::move(request))) {
    base::removeFile(path);
    return;
  }
  u.downloadPath = path;
  u.state = app::updateDownloading;
  u.message.clear();
}

void verifyAndInstall(app::AppContext& c, const UpdateResult& result) {
  app::UpdaterState& u = c.updater;
  const HttpResult& http = result.http;
  if (http.ok && http.status == 200) {
    if (!result.installedProgram.empty()) {
      // The worker found the download to be the signed file and put its
      // program in place.
      u.downloadPath.clear();
      u.restartPath = result.installedProgram;
      u.state = app::updateInstalled;
      u.message = installedSentence(c);
      openUpdateDialog(c);
      return;
    }
    // The digest was taken as the bytes were written; the file on disk must
    // still be that size.
    const auto onDisk = base::plainFileSize(u.downloadPath);
    if (onDisk && std::int64_t(*onDisk) == result.size && verifyDownloadDigest(result.sha256, result.size, u.file)) {
      const InstallResult done = install(c, u.downloadPath, result);
      u.state = done.ok ? app::updateInstalled : app::updateFailed;
      u.message = done.message;
      openUpdateDialog(c);
      return;
    }
    base::removeFile(u.downloadPath);
    u.state = app::updateFailed;
    u.message = checksumSentence();
    return;
  }
  // The transfer leaves no file behind; the one made for it goes too.
  base::removeFile(u.downloadPath);
  u.state = app::updateFailed;
  u.message = http.ok ? "The download answered " + std::to_string(http.status) + "."
                      : "The download failed: " + http.text;
}

InstallResult install(app::AppContext& c, const std::string& path) { return install(c, path, UpdateResult{}); }

InstallResult install(app::AppContext& c, const std::string& path, const UpdateResult& download) {
  const InstallKind kind = detectInstallKind();
  try {
    switch (kind) {
      case installTar: {
        // Usually the worker has taken the program out already.
        if (!download.program) {
          try {
            if (!download.unpackError.empty()) throw base::IoError(download.unpackError);
            const InstallResult done = unpackProgram(c, installedProgramPath(), path);
            base::removeFile(path);
            return done;
          } catch (...) {
            base::removeFile(path);
            throw;
          }
        }
        base::removeFile(path);
        return replaceProgram(c, installedProgramPath(), *download.program);
      }
      case installAppImage: {
        base::Bytes program;
        try {
          program = base::readFileBytes(path);
        } catch (...) {
          base::removeFile(path);
          throw;
        }
        base::removeFile(path);
        return replaceProgram(c, installedProgramPath(), program);
      }
      case installDeb:
      case installRpm: {
        const std::string package = moveToFreeName(path, folderOf(path), c.updater.file.file);
        c.updater.downloadPath = package;
        // A local file, not an address: the desktop's opener by its absolute
        // path, the package's path one argument.
        startProgram({"/usr/bin/xdg-open", package}, {});
        return InstallResult{true, "The Quillmere " + c.updater.index.version + " package is downloaded to " +
                                       package + " and opened in your software installer. Install it there, then "
                                                 "restart the app."};
      }
      case installExe: {
        const std::string program = installedProgramPath();
        try {
          swapProgramFile(program, path);
        } catch (...) {
          base::removeFile(path);
          throw;
        }
        c.updater.restartPath = program;
        return InstallResult{true, installedSentence(c)};
      }
#ifdef _WIN32
      case installMsi: {
        // By its absolute path: a program named msiexec.exe in this
        // program's folder or the current one must not run instead.
        const bool perUser = isPerUserProgram(installedProgramPath(), app::envText("LOCALAPPDATA"));
        startProgram(msiexecCommand(path, perUser), {});
        c.updater.quitRequested = true;
        return InstallResult{true, "The Quillmere " + c.updater.index.version +
                                       " installer is open. The app closes so it can replace this version."};
      }
#endif
      default:
        base::removeFile(path);
        return InstallResult{false, "This copy of Quillmere can't update itself."};
    }
  } catch (const std::exception& e) {
    return InstallResult{false, notPutInPlace(e.what())};
  }
}

void setProgramStartForTesting(std::function<void(const std::vector<std::string>&, const std::string&)> start) {
  programStartOverride = std::move(start);
}

std::string formatByteSize(std::int64_t bytes) {
  char buf[48];
  if (bytes >= 1'048'576) {
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1'048'576.0);
    return buf;
  }
  const std::int64_t sum = bytes + 512;
  return std::to_string(sum < 2048 ? 1 : sum >> 10) + " KB";
}

void removeOldExe() {
  // Only a Windows update leaves the previous program beside the new one.
  const std::string program = platform::runningProgramPath();
  if (!program.empty()) base::removeFile(program + ".old");
  // A packaged copy under /usr downloads elsewhere: its folder is not listed.
  if (!program.empty() && !program.starts_with("/usr/")) removeDownloadLeftovers(folderOf(program));
  if (const std::string appImage = app::envText("APPIMAGE"); !appImage.empty())
    removeDownloadLeftovers(folderOf(appImage));
}

void removeDownloadLeftovers(const std::string& folder, std::chrono::seconds untouchedFor) {
  // Names and kinds only: the folder may be a large one (downloads), and no
  // size or order is needed.
  const std::vector<base::FolderEntry> entries = base::listFolderUnsorted(folder, [](std::string_view) { return false; });
  for (const base::FolderEntry& e : entries) {
    if (!e.name.starts_with(kDownloadPrefix) || e.kind != base::EntryKind::file) continue;
    const std::string path = base::joinPath(folder, e.name);
    // Another copy of the program started from this folder may be writing
    // one now: a live download's file changes at least every stall limit
    // (30 s) once its answer flows, and its connection is made well within this.
    const std::optional<std::chrono::seconds> age = base::timeSinceWritten(path);
    if (!age || *age < untouchedFor) continue;
    base::removeFile(path);
  }
}

void runPendingInstaller(app::AppContext& c) {
  if (c.updateWorker) c.updateWorker->stop();
  const app::UpdaterState& u = c.updater;
  if (u.restartPath.empty() || !u.restartRequested) return;
  try {
    startProgram({u.restartPath}, folderOf(u.restartPath));
  } catch (const std::exception&) {
    // The program is ending either way; the user starts the new one.
  }
}

}  // namespace qm::service
