// The updater's share of a 100 MiB release. The download is hashed on the
// update worker as it is written (64 KiB pieces, as the network hands them
// over), beside sha256sum reading the same file. On the UI thread,
// verifyAndInstall of a tar release: the size and digest compared and the
// program written over the old one through its temporary, the worker having
// taken it out of the archive already (no reference: nothing is unpacked).
// Unpacking the program from the archive, beside GNU tar extracting that
// member, in two forms that do the same work on both sides: "flushed", our
// install (inflated and written as it comes to a temporary, flushed, moved
// over the old program, the folder flushed) beside tar followed by sync(1)
// of the extracted file and its folder, since an install must not leave a
// half program in place after a crash; and "no flush", our reading and
// writing of the member alone (no flush, no move) beside plain tar, as the
// reader and the inflater's share. And of a package, which only moves the
// file (the opener is not started here).
//
// Warm: the files in the page cache, the buffers reused. Cold: each run gets a
// fresh read buffer and a fresh copy of the download, so its pages are new.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/context.h"
#include "base/files.h"
#include "codecs/sha2.h"
#include "codecs/zip.h"
#include "platform/mapped_file.h"
#include "ratio_report.h"
#include "service/updater.h"

namespace {

namespace svc = qm::service;
using qm::base::Bytes;

constexpr std::size_t kSize = 100u << 20;

struct Fixture {
  std::string folder, payload, archive, program, archiveDigest;
  std::int64_t archiveSize = 0;
  Fixture() {
    char tmpl[] = "/tmp/qm-updater-bench-XXXXXX";
    folder = ::mkdtemp(tmpl);
    qm::base::makeDirs(folder + "/src/qmere-1.2.0/bin");
    qm::base::makeDirs(folder + "/install/bin");
    // Incompressible, as a built program nearly is: the archive is 100 MiB too.
    std::mt19937_64 rng(7);
    std::string bytes(kSize, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    payload = folder + "/payload.bin";
    qm::base::writeFile(payload, bytes);
    qm::base::writeFile(folder + "/src/qmere-1.2.0/bin/qmere", bytes);
    const std::string cmd = "cd " + folder + "/src && tar --format=ustar -czf ../release.tar.gz qmere-1.2.0";
    if (std::system(cmd.c_str()) != 0) std::abort();
    archive = folder + "/release.tar.gz";
    const Bytes a = qm::base::readFileBytes(archive);
    archiveDigest = qm::codecs::sha256Hex(a);
    archiveSize = std::int64_t(a.size());
    program = folder + "/install/bin/qmere";
    qm::base::writeFile(program, "old");
    ::chmod(program.c_str(), 0755);
  }
  ~Fixture() { std::system(("rm -rf " + folder).c_str()); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void hashOurs(benchmark::State& state, bool cold) {
  Fixture& f = fixture();
  Bytes buffer(64 << 10);
  for (auto _ : state) {
    if (cold) Bytes(64 << 10).swap(buffer);
    std::FILE* in = std::fopen(f.payload.c_str(), "rb");
    qm::codecs::Sha256Stream s = qm::codecs::sha256Start();
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) qm::codecs::sha256Add(s, {buffer.data(), n});
    std::fclose(in);
    benchmark::DoNotOptimize(qm::codecs::sha256FinishHex(s));
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(kSize));
}

void hashSha256sum(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string cmd = "/usr/bin/sha256sum " + f.payload + " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(kSize));
}

// Puts the file on the disk and drops it from the page cache, so the next
// read comes from the disk.
void evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The download as the worker leaves it: a fresh copy beside the program;
// cold, read from the disk rather than the page cache.
std::string placeDownload(Fixture& f, benchmark::State& state, bool cold = false) {
  state.PauseTiming();
  const std::string path = f.folder + "/install/bin/.qmere-update-release.tar.gz";
  const std::string cmd = "cp " + f.archive + " " + path;
  if (std::system(cmd.c_str()) != 0) std::abort();
  if (cold) evict(path);
  state.ResumeTiming();
  return path;
}

void installTarOurs(benchmark::State& state, bool workerUnpacks, bool cold) {
  Fixture& f = fixture();
  svc::setProgramPathForTesting(f.program);
  qm::app::AppContext c;
  for (auto _ : state) {
    c.updater = qm::app::UpdaterState{};
    c.updater.state = qm::app::updateDownloading;
    c.updater.index.version = "1.2.0";
    c.updater.file = qm::app::ManifestFile{"linux", "x64", "tar", "release.tar.gz", f.archiveSize, f.archiveDigest};
    c.updater.downloadPath = placeDownload(f, state, cold);
    svc::UpdateResult r;
    r.http = svc::HttpResult{true, 200, ""};
    r.sha256 = f.archiveDigest;
    r.size = f.archiveSize;
    if (workerUnpacks) {
      // Done on the update worker before the result is handed over.
      state.PauseTiming();
      r.program = qm::codecs::tarFile(qm::codecs::gunzip(qm::base::readFileBytes(c.updater.downloadPath)),
                                      "/bin/qmere");
      state.ResumeTiming();
    }
    svc::verifyAndInstall(c, r);
    if (c.updater.state != qm::app::updateInstalled) state.SkipWithError(c.updater.message.c_str());
  }
  svc::setProgramPathForTesting({});
  state.SetBytesProcessed(state.iterations() * std::int64_t(kSize));
}

void installTarGnu(benchmark::State& state, bool flushed, bool cold) {
  Fixture& f = fixture();
  std::string cmd = "cd " + f.folder + "/install && tar -xzf " + f.archive +
                    " --strip-components=1 qmere-1.2.0/bin/qmere";
  // sync(1) with names flushes each (fsync), as our install flushes the
  // program and the folder it was moved in.
  if (flushed) cmd += " && sync bin/qmere bin";
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      evict(f.archive);
      state.ResumeTiming();
    }
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("tar failed");
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(kSize));
}

// The member read from the mapped archive while it is inflated and written
// as it comes, as the install does, without its flush and move.
void unpackTarOurs(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string out = f.folder + "/install/bin/qmere-unpacked";
  for (auto _ : state) {
    const qm::platform::MappedFile archive = qm::platform::mapFileForReading(f.archive);
    std::FILE* file = qm::base::openFile(out, "wb");
    if (!file) std::abort();
    qm::codecs::gunzipTarFileTo(archive.bytes(), "/bin/qmere", [file](qm::base::ByteView piece) {
      if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) std::abort();
    });
    if (std::fclose(file) != 0) std::abort();
  }
  std::remove(out.c_str());
  state.SetBytesProcessed(state.iterations() * std::int64_t(kSize));
}

void installPackageOurs(benchmark::State& state) {
  Fixture& f = fixture();
  svc::setPackageQueryForTesting([](const std::string& tool, const std::string&) { return tool == "dpkg"; });
  svc::setProgramPathForTesting("/usr/bin/qmere");
  svc::setProgramStartForTesting([](const std::vector<std::string>&, const std::string&) {});
  ::setenv("HOME", (f.folder + "/install").c_str(), 1);
  qm::app::AppContext c;
  for (auto _ : state) {
    c.updater = qm::app::UpdaterState{};
    c.updater.state = qm::app::updateDownloading;
    c.updater.index.version = "1.2.0";
    c.updater.file = qm::app::ManifestFile{"linux", "x64", "deb", "release.deb", f.archiveSize, f.archiveDigest};
    c.updater.downloadPath = placeDownload(f, state);
    svc::UpdateResult r;
    r.http = svc::HttpResult{true, 200, ""};
    r.sha256 = f.archiveDigest;
    r.size = f.archiveSize;
    svc::verifyAndInstall(c, r);
    if (c.updater.state != qm::app::updateInstalled) state.SkipWithError(c.updater.message.c_str());
    state.PauseTiming();
    std::remove(c.updater.downloadPath.c_str());
    state.ResumeTiming();
  }
  svc::setProgramStartForTesting(nullptr);
  svc::setProgramPathForTesting({});
  svc::setPackageQueryForTesting(nullptr);
}

}  // namespace

BENCHMARK_CAPTURE(hashOurs, "", false)->Name("hash 100 MiB warm/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(hashSha256sum)->Name("hash 100 MiB warm/sha256sum")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hashOurs, "", true)->Name("hash 100 MiB cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(hashSha256sum)->Name("hash 100 MiB cold/sha256sum")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(installTarOurs, "", true, false)
    ->Name("UI thread: verifyAndInstall tar 100 MiB, unpacked by the worker/ours")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
// Warm: the archive in the page cache, as a download just written is. Cold:
// read from the disk. Every round writes a fresh program and takes fresh
// buffers on our side (each over the allocator's mapping threshold).
BENCHMARK_CAPTURE(installTarOurs, "", false, false)->Name("tar install 100 MiB, flushed/ours")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(installTarGnu, "", true, false)->Name("tar install 100 MiB, flushed/GNU tar")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(installTarOurs, "", false, true)->Name("tar install 100 MiB, flushed, archive cold/ours")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(installTarGnu, "", true, true)->Name("tar install 100 MiB, flushed, archive cold/GNU tar")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(unpackTarOurs)->Name("tar unpack 100 MiB, no flush/ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(installTarGnu, "", false, false)->Name("tar unpack 100 MiB, no flush/GNU tar")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(installPackageOurs)->Name("UI thread: verifyAndInstall deb 100 MiB/ours")->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) {
  // GNU tar's processor time is spent in its children (tar, gzip), which the
  // benchmark's clock does not count: compare the wall clock for these rows.
  qm::bench::setCaseNote("tar install 100 MiB, flushed",
                         "both flush the program and its folder (tar followed by sync of both); wall clock only");
  qm::bench::setCaseNote("tar install 100 MiB, flushed, archive cold",
                         "both flush; the archive dropped from the page cache before each round on both sides; wall clock only");
  qm::bench::setCaseNote("tar unpack 100 MiB, no flush", "neither flushes; ours neither moves the file into place; wall clock only");
  return qm::bench::runWithRatios(argc, argv);
}
