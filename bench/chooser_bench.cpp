// The file chooser over folders of 10 000 and 100 000 statements.
//
// Listing: the chooser's rows for an import (kind, size, the extension
// filter, folders first, the order without case), beside the C++ library's
// own walk doing the same work (std::filesystem with the entries' status and
// std::stable_sort on the same order).
//
// Frame: one whole application frame on a headless context with the chooser
// open over the folder, scrolled to the middle; beside it the same frame over
// an empty folder, the floor any frame of that window pays. The listing is
// made once, before the frames. The goal is a frame under 1 ms at 100 000
// entries, and no cost that grows with the folder.
//
// Warm: the allocator keeps what the last run freed. Cold: it hands its memory
// back to the system before each run, so the run's pages are fresh.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/file_chooser.h"
#include "app/file_requests.h"
#include "app/frame.h"
#include "app/hooks.h"
#include "app/support/app_fixture.h"
#include "cold_start.h"
#include "ratio_report.h"
#include "ui/ids.h"
#include "ui/scroll.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;

struct Folders {
  app::testing::TempFolder root;
  std::map<int, std::string> byCount;
  std::string empty;

  Folders() {
    for (int n : {10000, 100000}) {
      const std::string dir = root.file("f" + std::to_string(n));
      fs::create_directories(dir);
      for (int i = 0; i < n; ++i) {
        char name[64];
        // Mixed case and other extensions, as a real download folder has.
        std::snprintf(name, sizeof name, "%s-%06d.%s", i % 3 ? "statement" : "Bank", i, i % 5 ? "ofx" : "PDF");
        const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
      }
      for (int i = 0; i < 20; ++i) fs::create_directories(dir + "/folder" + std::to_string(i));
      byCount[n] = dir;
    }
    empty = root.file("empty");
    fs::create_directories(empty);
  }
};

Folders& folders() {
  static Folders* f = new Folders;
  return *f;
}

const std::vector<std::string> kExtensions = {".ofx", ".qfx"};

void listOurs(benchmark::State& state, int n, bool cold) {
  const std::string& dir = folders().byCount.at(n);
  std::size_t rows = 0;
  for (auto _ : state) {
    bench::coldStart(state, cold);
    auto entries = app::chooserListing(dir, kExtensions);
    rows = entries.size();
    benchmark::DoNotOptimize(entries.data());
  }
  state.counters["rows"] = double(rows);
}

void listStdFilesystem(benchmark::State& state, int n, bool cold) {
  const std::string& dir = folders().byCount.at(n);
  std::size_t rows = 0;
  for (auto _ : state) {
    bench::coldStart(state, cold);
    std::vector<app::ChooserEntry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      if (it->is_directory(ec)) {
        entries.push_back({std::move(name), 1, 0});
        continue;
      }
      if (!it->is_regular_file(ec)) continue;
      std::string ext = it->path().extension().string();
      for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (std::find(kExtensions.begin(), kExtensions.end(), ext) == kExtensions.end()) continue;
      const auto size = it->file_size(ec);
      entries.push_back({std::move(name), 0, ec ? 0 : std::int64_t(size)});
    }
    std::stable_sort(entries.begin(), entries.end(), app::folderFirstOrder);
    rows = entries.size();
    benchmark::DoNotOptimize(entries.data());
  }
  state.counters["rows"] = double(rows);
}

// One headless application with the chooser open on a folder.
struct ChooserApp {
  app::testing::TempFolder data;
  app::AppContextPtr c;
  explicit ChooserApp(const std::string& folder) {
    app::testing::clearSwitches();
    c = app::testing::headlessContext(data.path);
    c->splashShowing = false;
    c->legalGate = false;
    app::hooks() = app::Hooks{};
    c->fileRequest.folder = folder;
    app::chooseFile(*c, app::fpImportStatement, kExtensions, "", "");
    for (int i = 0; i < 3; ++i) app::frameUpdate(*c, 1.0 / 60);
    // To the middle of the list, as a user who scrolled there sees it.
    const double rowH = 30;
    for (auto& [id, st] : c->ui->states) {
      if (auto s = std::dynamic_pointer_cast<ui::ScrollState>(st); s && s->contentHeight > 1000)
        s->offset = double(c->fileRequest.entries.size()) / 2 * rowH;
    }
    app::frameUpdate(*c, 1.0 / 60);
  }
};

void frameWith(benchmark::State& state, const std::string& folder, bool cold) {
  ChooserApp a(folder);
  for (auto _ : state) {
    bench::coldStart(state, cold);
    app::frameUpdate(*a.c, 1.0 / 60);
  }
  if (!a.c->fileChooserWindow->open) state.SkipWithError("the chooser closed");
  state.counters["rows"] = double(a.c->fileRequest.entries.size());
}

void frameOurs(benchmark::State& state, int n, bool cold) { frameWith(state, folders().byCount.at(n), cold); }
void frameEmpty(benchmark::State& state, bool cold) { frameWith(state, folders().empty, cold); }

void registerAll() {
  for (const bool cold : {false, true}) {
    const std::string when = cold ? "cold" : "warm";
    for (const int n : {10000, 100000}) {
      const std::string size = std::to_string(n / 1000) + "k";
      benchmark::RegisterBenchmark(("listing_" + size + "_" + when + "/ours").c_str(),
                                   [=](benchmark::State& s) { listOurs(s, n, cold); })
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("listing_" + size + "_" + when + "/stdfs").c_str(),
                                   [=](benchmark::State& s) { listStdFilesystem(s, n, cold); })
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("frame_" + size + "_" + when + "/ours").c_str(),
                                   [=](benchmark::State& s) { frameOurs(s, n, cold); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("frame_" + size + "_" + when + "/empty").c_str(),
                                   [=](benchmark::State& s) { frameEmpty(s, cold); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return qm::bench::runWithRatios(argc, argv);
}
