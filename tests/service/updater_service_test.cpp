// The updater against the stand-in web service: real HTTPS transfers on the
// update worker, the index signed with the test update-signing key, release
// files right and wrong, and a download cut off when the program ends. The
// program's path is a seam: a tar install in a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "app/support/app_fixture.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/json.h"
#include "service/support/service_testing.h"
#include "service/support/update_testing.h"
#include "service/support/standin.h"
#include "service/updater.h"

namespace qm::service {
namespace {

using app::testing::TempFolder;
using testing::control;
using testing::newTenant;
using testing::runCommand;
using testing::runProgram;
using testing::shellQuoted;
using testing::tarOfProgram;
using testing::kChecksumSentence;
using testing::kNotFromServiceSentence;
using testing::script;
using testing::standIn;


bool leavesNothing(const std::string& folder) {
  for (const auto& e : base::listFolder(folder)) {
    if (e.name != "qmere") return false;
  }
  return true;
}

class UpdaterService : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_NEED_STANDIN();
    app::testing::clearSwitches();
    ::setenv("QMERE_CA_FILE", standIn().ca.c_str(), 1);
    setUpdateKeysForTesting(std::vector<base::Bytes>{testing::testUpdateKey()});
    base::makeDirs(base::joinPath(install.path, "bin"));
    program = base::joinPath(install.path, "bin/qmere");
    base::writeFile(program, "#!/bin/sh\necho old\n");
    ::chmod(program.c_str(), 0755);
    setProgramPathForTesting(program);
    tenant = newTenant();
    c = app::testing::headlessContext(data.path);
    c->settings.server = tenant;
  }
  void TearDown() override {
    c.reset();
    setProgramPathForTesting({});
    setUpdateKeysForTesting(std::nullopt);
    ::unsetenv("QMERE_CA_FILE");
  }

  void settle() {
    for (int i = 0; i < 2000; ++i) {
      updaterTick(*c);
      if (c->updater.state != app::updateChecking && c->updater.state != app::updateDownloading) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the updater did not settle";
  }

  void check() {
    c->updater = app::UpdaterState{};
    startUpdateCheck(*c, false);
    ASSERT_EQ(int(c->updater.state), int(app::updateChecking));
    settle();
  }

  // A release whose tar file holds `archive`; `change` alters the control request.
  base::Json release(const base::Bytes& archive, std::function<void(base::Json&)> change = {}) {
    base::Json file = base::Json::object();
    file["file"] = "qmere-1.2.0.tar.gz";
    file["kind"] = "tar";
    file["data"] = base::encodeBase64(base::toString(archive));
    base::Json r = base::Json::object();
    r["version"] = "1.2.0";
    r["files"] = base::Json::array({file});
    if (change) change(r);
    return control(tenant, "release", r);
  }

  void releaseFilesRightAndWrong(const std::string& base);

  TempFolder data, install;
  std::string program, tenant;
  app::AppContextPtr c;
};

TEST_F(UpdaterService, TheIndexVariants) {
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  using Change = std::function<void(base::Json&)>;
  struct Case {
    const char* name;
    Change change;
    std::uint8_t state;
    bool found;
  };
  const Case cases[] = {
      {"newer", nullptr, app::updateAvailable, true},
      {"equal", [](base::Json& r) { r["version"] = "1.1.0"; }, app::updateUpToDate, false},
      {"older", [](base::Json& r) { r["version"] = "1.0.0"; }, app::updateUpToDate, false},
      {"bad base64", [](base::Json& r) { r["signature"] = "bad"; }, app::updateAvailable, false},
      {"wrong signature", [](base::Json& r) { r["signature"] = "wrong"; }, app::updateAvailable, false},
      {"CRLF signed, LF served", [](base::Json& r) { r["signed_eol"] = "\r\n", r["served_eol"] = "\n"; },
       app::updateAvailable, true},
      {"LF signed, CRLF served", [](base::Json& r) { r["signed_eol"] = "\n", r["served_eol"] = "\r\n"; },
       app::updateAvailable, false},
      {"version mismatch", [](base::Json& r) { r["manifest_version"] = "1.2.1"; }, app::updateAvailable, false},
      {"no entry for this kind", [](base::Json& r) { r["files"][0]["kind"] = "deb"; }, app::updateAvailable,
       false},
      {"no entry for this os", [](base::Json& r) { r["files"][0]["os"] = "windows"; }, app::updateAvailable,
       false},
      {"no entry for this arch", [](base::Json& r) { r["files"][0]["arch"] = "arm64"; }, app::updateAvailable,
       false},
      {"63-digit sha256", [](base::Json& r) { r["files"][0]["sha256"] = std::string(63, 'a'); },
       app::updateAvailable, false},
  };
  for (const Case& k : cases) {
    release(archive, k.change);
    check();
    EXPECT_EQ(int(c->updater.state), int(k.state)) << k.name << ": " << c->updater.message;
    EXPECT_EQ(c->updater.found, k.found) << k.name;
  }

  // Answers that are no release index.
  const std::string& refused = kNotFromServiceSentence;
  base::Json error = base::Json::object();
  error["json"] = base::Json::object({{"error", "Updates are paused."}});
  base::Json html = base::Json::object();
  html["body"] = "<html><body>Sign in to the hotel network</body></html>";
  base::Json array = base::Json::object();
  array["json"] = base::Json::array({1, 2});
  base::Json missing = base::Json::object();
  missing["status"] = 404;
  missing["body"] = "<html>Not Found</html>";
  const std::pair<base::Json, std::string> answers[] = {
      {error, "Updates are paused."},
      {html, refused},
      {array, refused},
      {missing, "quillmere.app answered 404."},
  };
  for (const auto& [a, message] : answers) {
    script(tenant, "/app/update.json", base::Json::array({a}));
    check();
    EXPECT_EQ(int(c->updater.state), int(app::updateFailed)) << message;
    EXPECT_EQ(c->updater.message, message);
  }
  // Silent, the same failure shows nothing.
  script(tenant, "/app/update.json", base::Json::array({missing}));
  c->updater = app::UpdaterState{};
  startUpdateCheck(*c, true);
  settle();
  EXPECT_EQ(int(c->updater.state), int(app::updateIdle));
}

// The notes' address is offered only on the host the index came from, over
// https.
TEST_F(UpdaterService, NotesAndTheBaseAddress) {
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  const std::string here = tenant + "/notes";
  struct Case {
    std::string notes;
    std::string kept;
  };
  const Case cases[] = {
      {"", ""},
      {here, here},
      {"http" + here.substr(5), ""},
      {"https://quillmere.app/notes", ""},
  };
  for (const Case& k : cases) {
    release(archive, [&](base::Json& r) {
      if (!k.notes.empty()) r["notes_url"] = k.notes;
      r["base_suffix"] = "//";
    });
    check();
    ASSERT_EQ(int(c->updater.state), int(app::updateAvailable));
    EXPECT_EQ(c->updater.index.notes_url, k.kept) << k.notes;
    EXPECT_EQ(c->updater.index.base, tenant + "/releases");
  }
  // The download from that base works.
  startUpdateDownload(*c);
  settle();
  EXPECT_EQ(int(c->updater.state), int(app::updateInstalled)) << c->updater.message;
  EXPECT_EQ(runProgram(program), "new\n");
}

// The base is not signed, so the release files may lie on any https host
// (here the service's second host); from any host only the file with the
// signed size and digest is installed.
TEST_F(UpdaterService, ReleaseFilesRightAndWrong) {
  if (standIn().second.empty()) GTEST_SKIP() << "the stand-in service has no second host";
  const std::string elsewhere = standIn().second + tenant.substr(standIn().base.size()) + "/releases";
  for (const std::string& base : {tenant + "/releases", elsewhere}) releaseFilesRightAndWrong(base);
}

void UpdaterService::releaseFilesRightAndWrong(const std::string& base) {
  SCOPED_TRACE("files under " + base);
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  const auto release = [&](const base::Bytes& bytes, std::function<void(base::Json&)> change = {}) {
    UpdaterService::release(bytes, [&](base::Json& r) {
      r["base"] = base;
      if (change) change(r);
    });
  };
  const std::string& checksum = kChecksumSentence;
  struct Case {
    const char* name;
    std::function<void(base::Json&)> change;
    base::Json script;  // of the release file; null: served as released
    std::string message;
  };
  base::Json notFound = base::Json::object();
  notFound["status"] = 404;
  notFound["body"] = "<html>Not Found</html>";
  const Case cases[] = {
      {"one byte short", [&](base::Json& r) { r["files"][0]["size"] = archive.size() + 1; }, nullptr, checksum},
      {"wrong digest", [](base::Json& r) { r["files"][0]["sha256"] = std::string(64, 'c'); }, nullptr, checksum},
      {"size as a float", [](base::Json& r) { r["size_float"] = true; }, nullptr, checksum},
      {"404", nullptr, notFound, "The download answered 404."},
  };
  for (const Case& k : cases) {
    release(archive, k.change);
    if (!k.script.is_null()) script(tenant, "/releases/qmere-1.2.0.tar.gz", base::Json::array({k.script}));
    check();
    ASSERT_EQ(int(c->updater.state), int(app::updateAvailable)) << k.name;
    ASSERT_TRUE(c->updater.found) << k.name;
    startUpdateDownload(*c);
    settle();
    EXPECT_EQ(int(c->updater.state), int(app::updateFailed)) << k.name;
    EXPECT_EQ(c->updater.message, k.message) << k.name;
    EXPECT_EQ(runProgram(program), "old\n") << k.name;
    EXPECT_TRUE(leavesNothing(install.path + "/bin")) << k.name;
  }

  // An archive without the program: the worker finds none, nothing changes.
  TempFolder work;
  base::makeDirs(base::joinPath(work.path, "qmere-1.2.0/lib"));
  base::writeFile(base::joinPath(work.path, "qmere-1.2.0/lib/other"), "x");
  bool ok = false;
  runCommand("cd " + shellQuoted(work.path) + " && PATH=/usr/bin:/bin tar --format=ustar -czf r.tar.gz qmere-1.2.0", ok);
  ASSERT_TRUE(ok);
  release(base::readFileBytes(base::joinPath(work.path, "r.tar.gz")));
  check();
  startUpdateDownload(*c);
  settle();
  EXPECT_EQ(int(c->updater.state), int(app::updateFailed));
  EXPECT_TRUE(c->updater.message.starts_with("The update could not be put in place: ")) << c->updater.message;
  EXPECT_EQ(runProgram(program), "old\n");
  EXPECT_TRUE(leavesNothing(install.path + "/bin"));

  // The right file replaces the program, which then runs.
  release(archive);
  check();
  startUpdateDownload(*c);
  settle();
  EXPECT_EQ(int(c->updater.state), int(app::updateInstalled)) << c->updater.message;
  EXPECT_EQ(runProgram(program), "new\n");
  EXPECT_TRUE(leavesNothing(install.path + "/bin"));
  // The old program again, for the next host.
  base::writeFile(program, "#!/bin/sh\necho old\n");
  ::chmod(program.c_str(), 0755);
}

// The worker puts a tar release's program in place and waits for the disk
// itself: when its result arrives the new program is there, flushed, and no
// file of the download is left, so the frame that takes the result has only
// to say so.
TEST_F(UpdaterService, TheWorkerPutsTheProgramInPlace) {
  release(tarOfProgram("#!/bin/sh\necho new\n"));
  check();
  ASSERT_TRUE(c->updater.found);
  startUpdateDownload(*c);
  ASSERT_EQ(int(c->updater.state), int(app::updateDownloading));
  std::optional<UpdateResult> result;
  for (int i = 0; i < 2000 && !result; ++i) {
    result = updateWorker(*c).poll();
    if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(result);
  EXPECT_EQ(runProgram(program), "new\n");
  EXPECT_TRUE(leavesNothing(install.path + "/bin"));
  verifyAndInstall(*c, *result);
  EXPECT_EQ(int(c->updater.state), int(app::updateInstalled)) << c->updater.message;
  EXPECT_EQ(c->updater.restartPath, program);
  EXPECT_EQ(runProgram(program), "new\n");
  EXPECT_TRUE(leavesNothing(install.path + "/bin"));
}

// A server that sends more than the manifest signed stops being read at the
// signed size: the disk never holds more, and nothing is installed.
TEST_F(UpdaterService, TheDownloadStopsAtTheSignedSize) {
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  for (std::int64_t less : {std::int64_t(1), std::int64_t(archive.size() / 2)}) {
    release(archive, [&](base::Json& r) { r["files"][0]["size"] = std::int64_t(archive.size()) - less; });
    check();
    ASSERT_TRUE(c->updater.found) << less;
    startUpdateDownload(*c);
    settle();
    EXPECT_EQ(int(c->updater.state), int(app::updateFailed)) << less;
    EXPECT_EQ(c->updater.message, "The download failed: The answer from " + tenant.substr(8, tenant.find("/t/") - 8) +
                                      " was too large.")
        << less;
    EXPECT_EQ(runProgram(program), "old\n");
    EXPECT_TRUE(leavesNothing(install.path + "/bin"));
  }
}

// The index's base is not signed, and only the file's signed size and digest
// keep a wrong one out: it may name any host, but only over https.
TEST_F(UpdaterService, TheBaseMustBeHttps) {
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  const std::string path = tenant.substr(tenant.find("/t/")) + "/releases";
  struct Case {
    const char* name;
    std::string base;
    bool found;
  };
  const Case cases[] = {
      {"a foreign host", "https://127.0.0.250" + path, true},
      {"http on the index's host", "http://" + tenant.substr(8) + "/releases", false},
      {"a foreign host over http", "http://127.0.0.250" + path, false},
      {"a port", "https://" + tenant.substr(8, tenant.find("/t/") - 8) + ":443" + path, false},
  };
  for (const Case& k : cases) {
    release(archive, [&](base::Json& r) { r["base"] = k.base; });
    check();
    EXPECT_EQ(int(c->updater.state), int(app::updateAvailable)) << k.name;
    EXPECT_EQ(c->updater.index.base, k.base) << k.name;
    EXPECT_EQ(c->updater.found, k.found) << k.name;
  }
}

TEST_F(UpdaterService, AStalledDownloadIsCutOffWhenTheProgramEnds) {
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  release(archive);
  check();
  ASSERT_TRUE(c->updater.found);
  base::Json stall = base::Json::object();
  stall["body"] = std::string(200'000, 'x');
  stall["delay_mid"] = 25;
  script(tenant, "/releases/qmere-1.2.0.tar.gz", base::Json::array({stall}));
  startUpdateDownload(*c);
  const std::string partial = c->updater.downloadPath;
  ASSERT_FALSE(partial.empty());
  // Wait for the first half to arrive.
  for (int i = 0; i < 400; ++i) {
    updaterTick(*c);
    std::error_code ec;
    if (base::fileExists(partial) && std::filesystem::file_size(partial, ec) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto before = std::chrono::steady_clock::now();
  c.reset();  // as an error leaving the main loop drops the context
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(base::fileExists(partial));
  EXPECT_EQ(runProgram(program), "old\n");
  EXPECT_TRUE(leavesNothing(install.path + "/bin"));
}

}  // namespace
}  // namespace qm::service
