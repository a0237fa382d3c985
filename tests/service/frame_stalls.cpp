// How long the window's frames take while the pictures and the updater do
// their heaviest work: a headless application context drawing frame after
// frame (the frame logic and drawing, as the main loop runs it, without GL)
// while
//   - an avatar of the largest side taken (1024 px, noise, so it compresses
//     poorly) arrives and is decoded, cut to a circle and cached on the API
//     worker, and the tick of a later frame uploads it (the row "in the
//     frame" does the worker's part inside one frame, as the tick once did);
//   - that cached file is read and decoded at the start of a later run;
//   - a small file declaring 16384 x 8192 pixels arrives;
//   - a 100 MiB tar release is copied in as a download, unpacked, written
//     beside the program and put in its place by the update worker, and its
//     result taken by the frame.
// Prints each case's frame count, median and worst frame in milliseconds of
// wall time and of the UI thread's processor time. A measurement, not a test:
// run it by hand (ctest does not), with the machine's load beside its figures.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "app/imagecache.h"
#include "app/support/app_fixture.h"
#include "base/files.h"
#include "codecs/png.h"
#include "codecs/sha2.h"
#include "service/api_worker.h"
#include "service/register.h"
#include "service/updater.h"

namespace {

using namespace qm;
using app::testing::TempFolder;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Frames {
  std::vector<double> wall, cpu;
  // One frame; `before` runs inside it first, as the tick's work does.
  void run(app::AppContext& c, const std::function<void()>& before = {}) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    if (before) before();
    app::frameUpdate(c, 0.016);
    cpu.push_back(threadCpuMs() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  void print(const char* name) const {
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double worstWall = wall.empty() ? 0 : *std::max_element(wall.begin(), wall.end());
    const double worstCpu = cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end());
    std::printf("%-58s %5zu frames  median %6.2f ms (cpu %6.2f)  worst %7.2f ms (cpu %7.2f)\n", name, wall.size(),
                median(wall), median(cpu), worstWall, worstCpu);
  }
};

std::string noisePng(int side) {
  auto image = codecs::newImage(side, side, 4);
  std::mt19937 rng(11);
  for (auto& b : image->pixels) b = std::uint8_t(rng());
  const base::Bytes png = codecs::encodePng(*image, true);
  return std::string(png.begin(), png.end());
}

// A PNG whose header declares width x height, with no pixel data behind it.
std::string declaredPng(std::uint32_t width, std::uint32_t height) {
  auto image = codecs::newImage(1, 1, 4);
  base::Bytes png = codecs::encodePng(*image, true);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = std::uint8_t(width >> (24 - 8 * i));
    png[20 + i] = std::uint8_t(height >> (24 - 8 * i));
  }
  return std::string(png.begin(), png.end());
}

// Frames until the avatar's entry leaves the worker's hands: each frame's
// tick takes the worker's replies and stores them, as the sync tick does.
void framesUntilStored(app::AppContext& c, service::ApiWorker& worker, const std::string& key, Frames& frames) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    frames.run(c, [&] {
      for (const service::ApiReply& r : worker.takeReplies()) app::storeAvatar(c, r.key, r.picture);
      app::avatarTexture(c);
    });
    const app::CacheEntry* e = app::avatarEntry(key);
    if (e && e->state != app::cacheWanted && e->state != app::cacheRequested) return;
  }
}

// The worker's part of an avatar fetch, with `prepare` in place of the transfer.
service::ApiWorker pictureWorker(std::function<app::PreparedPicture(const service::ApiRequest&)> prepare) {
  return service::ApiWorker([prepare](service::ApiRequest q, service::CallCancel*) {
    service::ApiReply r;
    r.kind = service::rkFetch;
    r.key = q.text;
    r.viaPost = true;
    r.result.ok = true;
    r.picture = prepare(q);
    return r;
  });
}

service::ApiRequest avatarRequest(const app::AppContext& c, const std::string& key) {
  service::ApiRequest q;
  q.kind = service::rkFetch;
  q.text = key;
  q.fields = {{"post", "1"}};
  q.cacheFolder = app::avatarFolder(c);
  return q;
}

void avatars() {
  TempFolder data;
  const std::string big = noisePng(int(app::kMaxIconSide));
  const std::string key = "/avatars/a.png";
  std::printf("avatar PNG of %u px: %zu bytes\n", app::kMaxIconSide, big.size());
  auto signedIn = [&] {
    auto c = app::testing::headlessContext(data.path);
    c->splashShowing = false;
    c->session.token = "token";
    c->store->data->user.avatar = key;
    return c;
  };
  {
    auto c = signedIn();
    Frames f;
    for (int i = 0; i < 20; ++i) f.run(*c);
    f.print("avatar: idle frames before");
    Frames inFrame;
    inFrame.run(*c, [&] { app::storeAvatar(*c, key, app::fetchedAvatar(app::avatarFolder(*c), key, true, big)); });
    inFrame.print("avatar: decoded and cached in the frame (the old way)");
  }
  app::releaseImageCaches();
  {
    auto c = signedIn();
    service::ApiWorker worker = pictureWorker(
        [&](const service::ApiRequest& q) { return app::fetchedAvatar(q.cacheFolder, q.text, true, big); });
    app::avatarTexture(*c);
    app::pendingAvatarFetches(*c);
    worker.enqueue(avatarRequest(*c, key));
    Frames during;
    framesUntilStored(*c, worker, key, during);
    during.print("avatar: every frame until the worker's picture is stored");
    Frames after;
    for (int i = 0; i < 20; ++i) after.run(*c);
    after.print("avatar: frames after, drawing it");
    std::printf("avatar: %s\n", app::avatarEntry(key)->state == app::cacheLoaded ? "loaded" : "NOT loaded");
  }
  app::releaseImageCaches();
  {
    auto c = signedIn();
    service::ApiWorker worker =
        pictureWorker([&](const service::ApiRequest& q) { return app::cachedAvatar(q.cacheFolder, q.text); });
    app::avatarTexture(*c);
    app::pendingAvatarFetches(*c);
    worker.enqueue(avatarRequest(*c, key));
    Frames first;
    framesUntilStored(*c, worker, key, first);
    first.print("avatar: every frame of a later run until its file is shown");
    std::printf("avatar: %s\n", app::avatarEntry(key)->state == app::cacheLoaded ? "loaded" : "NOT loaded");
    const std::string huge = declaredPng(16384, 8192);
    const double cpuStart = threadCpuMs();
    const app::PreparedPicture refused = app::fetchedAvatar(app::avatarFolder(*c), "/avatars/b.png", true, huge);
    std::printf("avatar: the worker refuses 16384 x 8192 in %.2f ms of processor time (%s)\n", threadCpuMs() - cpuStart,
                refused.state == app::cacheFailed ? "failed" : "NOT refused");
  }
  app::releaseImageCaches();
}

void update() {
  TempFolder work;
  const std::string source = work.file("src/qmere-1.2.0/bin");
  base::makeDirs(source);
  base::makeDirs(work.file("install/bin"));
  std::string bytes(100u << 20, '\0');
  std::mt19937_64 rng(7);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  base::writeFile(source + "/qmere", bytes);
  const std::string cmd = "cd " + work.file("src") + " && PATH=/usr/bin:/bin tar --format=ustar -czf ../r.tar.gz qmere-1.2.0";
  if (std::system(cmd.c_str()) != 0) {
    std::printf("update: tar failed\n");
    return;
  }
  const base::Bytes archive = base::readFileBytes(work.file("r.tar.gz"));
  const std::string program = work.file("install/bin/qmere");
  base::writeFile(program, "#!/bin/sh\necho old\n");
  ::chmod(program.c_str(), 0755);
  service::setProgramPathForTesting(program);

  TempFolder data;
  auto c = app::testing::headlessContext(data.path);
  c->splashShowing = false;
  c->updater.state = app::updateAvailable;
  c->updater.found = true;
  c->updater.index.version = "1.2.0";
  c->updater.index.base = "https://downloads.example/r";
  c->updater.file = app::ManifestFile{"linux", "x64", "tar", "qmere-1.2.0.tar.gz", std::int64_t(archive.size()),
                                      codecs::sha256Hex(archive)};
  // The transfer: the bytes written in 64 KiB pieces and hashed as they go,
  // then what the worker does after every download.
  c->updateWorker = std::make_shared<service::UpdateWorker>(
      [&](const service::UpdateRequest& r, service::CallCancel& cancel) {
        service::UpdateResult out;
        std::FILE* f = std::fopen(r.destination.c_str(), "wb");
        codecs::Sha256Stream digest = codecs::sha256Start();
        for (std::size_t at = 0; at < archive.size(); at += 65536) {
          const std::size_t n = std::min<std::size_t>(65536, archive.size() - at);
          std::fwrite(archive.data() + at, 1, n, f);
          codecs::sha256Add(digest, {archive.data() + at, n});
        }
        std::fclose(f);
        out.http = service::HttpResult{true, 200, ""};
        out.sha256 = codecs::sha256FinishHex(digest);
        out.size = std::int64_t(digest.length);
        service::finishUpdateDownload(r, out, cancel);
        return out;
      });
  Frames before, during, taking;
  for (int i = 0; i < 20; ++i) before.run(*c);
  service::startUpdateDownload(*c);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (c->updater.state == app::updateDownloading && std::chrono::steady_clock::now() < giveUp) during.run(*c);
  // The last of them took the worker's result.
  taking.wall.push_back(during.wall.back());
  taking.cpu.push_back(during.cpu.back());
  before.print("update: idle frames before");
  during.print("update: every frame from Install Update to installed");
  taking.print("update: the frame that takes the worker's result");
  std::printf("update: %s (%s)\n", c->updater.state == app::updateInstalled ? "installed" : "failed",
              c->updater.message.c_str());
  service::setProgramPathForTesting({});
}

}  // namespace

// With an argument, only that case: "avatars" or "update".
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  app::testing::clearSwitches();
  // The frame reaches the updater's tick through the hook table, as in the
  // program.
  service::registerService(app::hooks());
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "avatars") avatars();
  if (only.empty() || only == "update") update();
  return 0;
}
