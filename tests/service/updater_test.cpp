// The updater through its seams: the worker with a transfer of the test's
// own, the check's reading of the service's answer, where this copy lives,
// the download's check and the installs in temporary folders (the program's
// path is a seam), and the restart at exit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/resources.h"
#include "app/settings.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "codecs/sha2.h"
#include "service/support/service_testing.h"
#include "service/support/update_testing.h"
#include "service/updater.h"

namespace qm::service {
namespace {

using app::testing::TempFolder;
using testing::runCommand;
using testing::runProgram;
using testing::shellQuoted;
using testing::tarOfProgram;
using testing::kChecksumSentence;
using testing::kNotFromServiceSentence;
using testing::signWithTestKey;


// An environment variable set while it lives.
struct EnvSetting {
  std::string name;
  // Stays empty when the variable was not set before, which is not the same as set to an empty
  // text; the destructor needs the difference to choose between putting a value back and
  // unsetting.
  std::optional<std::string> old;
  EnvSetting(const char* n, const std::string& value) : name(n) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be good once the variable changes.
    if (const char* v = std::getenv(n)) old = v;
    ::setenv(n, value.c_str(), 1);
  }
  // Puts back what was there before, so a test that leaves early through an ASSERT does not pass
  // its setting on to the next one.
  ~EnvSetting() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// A signed release index for version `version`, listing `files`.
struct IndexSpec {
  std::string version = "1.2.0";
  std::string manifestVersion;  // empty: as version
  base::Json files = base::Json::array();
  // Goes into the index beside the manifest, not into it, so the signature does not cover it.
  std::string base = "https://downloads.example/releases";
  // When empty, indexBody leaves the field out altogether instead of writing an empty text.
  std::string notesUrl;
  std::string lineEnds = "\n";      // of the manifest as signed
  std::string servedLineEnds;       // empty: as signed
  std::string signatureOverride;    // "bad": not base64; "wrong": another text's signature
};

// Dumps the manifest as indented JSON, then swaps each line break for `eol` and adds one at the
// end. JSON escapes line breaks inside its strings, so just the layout changes: the same spec
// gives the same content with other bytes, and that matters to a signature taken over bytes.
std::string manifestText(const IndexSpec& s, const std::string& eol) {
  base::Json m = base::Json::object();
  m["version"] = s.manifestVersion.empty() ? s.version : s.manifestVersion;
  m["files"] = s.files;
  std::string text = m.dump(2);
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += eol;
    else out += ch;
  }
  return out + eol;
}

// Builds the whole answer of the service. The signature is taken over one rendering of the
// manifest and another may be served; unless servedLineEnds is set the two are the same bytes.
// Version, base and notes address stand outside the signed text.
std::string indexBody(const IndexSpec& s) {
  const std::string signedText = manifestText(s, s.lineEnds);
  const std::string served = manifestText(s, s.servedLineEnds.empty() ? s.lineEnds : s.servedLineEnds);
  // For "wrong" the signed text gets one more space. The result is a well-formed signature by the
  // right key, so it can fail on verification but not on decoding.
  std::string signature = signWithTestKey(s.signatureOverride == "wrong" ? signedText + " " : signedText).value();
  // The star is not in the base64 alphabet. It replaces the first character, so the length stays
  // as it was and the decoding is what has to fail.
  if (s.signatureOverride == "bad") signature = "*" + signature.substr(1);
  base::Json index = base::Json::object();
  index["version"] = s.version;
  index["manifest"] = served;
  index["signature"] = signature;
  index["base"] = s.base;
  if (!s.notesUrl.empty()) index["notes_url"] = s.notesUrl;
  return index.dump();
}

// The defaults describe the platform these tests run as, so a case names os or arch just when it
// wants a mismatch or the universal entry.
base::Json fileEntry(const std::string& name, const std::string& kind, std::int64_t size, const std::string& sha,
                     const std::string& os = "linux", const std::string& arch = "x64") {
  base::Json f = base::Json::object();
  f["file"] = name;
  f["os"] = os;
  f["arch"] = arch;
  f["kind"] = kind;
  f["size"] = size;
  f["sha256"] = sha;
  return f;
}

// Has the 64 hex digits of a SHA-256 and so passes as a digest in form. It is for tests that stop
// at the check and download nothing.
const std::string kSomeDigest = std::string(64, 'a');

// A copy of the program installed from a tar archive: <folder>/bin/qmere.
struct TarInstall {
  TempFolder folder;
  std::string program;
  TarInstall() {
    base::makeDirs(base::joinPath(folder.path, "bin"));
    program = base::joinPath(folder.path, "bin/qmere");
    // The program is a script that prints "old", so a test can run whatever lies at this path
    // later and tell from the output which version is in place.
    base::writeFile(program, "#!/bin/sh\necho old\n");
    ::chmod(program.c_str(), 0755);
    // From here the updater takes this path for the running program. A test that wants another
    // place sets its own path after constructing this.
    setProgramPathForTesting(program);
  }
  // The body runs before the members are destroyed, so the updater has let go of the path before
  // the folder object goes.
  ~TarInstall() { setProgramPathForTesting({}); }
};

// Gives each test a context without a window, over a data folder of its own, and the test key as
// the one accepted key, so what signWithTestKey signs verifies. The seams are global to the
// process, so TearDown has to undo each one a test may have set.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testing::clearSwitches();
    ::unsetenv("APPIMAGE");
    setUpdateKeysForTesting(std::vector<base::Bytes>{testing::testUpdateKey()});
    c = app::testing::headlessContext(data.path);
  }
  void TearDown() override {
    // The context goes first. Dropping the last owner of a worker stops and joins its thread, so a
    // transfer still under way ends before the keys and seams it may use are reset.
    c.reset();
    setUpdateKeysForTesting(std::nullopt);
    setProgramPathForTesting({});
    setPackageQueryForTesting(nullptr);
    setProgramStartForTesting(nullptr);
  }

  // The answer to a check, as the worker hands it over.
  void answer(bool silent, const HttpResult& r) {
    // Starting from a fresh state keeps the message, file or index of one case from showing up in
    // the next. The state is then set to checking, as it is when a real answer arrives.
    c->updater = app::UpdaterState{};
    c->updater.state = app::updateChecking;
    c->updater.silent = silent;
    handleUpdateManifest(*c, r);
  }

  // Declared before the context, so it is destroyed after it and the data folder outlasts whatever
  // the context still does on its way out.
  TempFolder data;
  app::AppContextPtr c;
};

// ---- the worker ----------------------------------------------------------------------

UpdateRequest request(std::uint8_t kind, const std::string& url, const std::string& destination) {
  // Fields not set here keep their defaults, so a download made this way carries no unpackFor and
  // no stageBeside.
  UpdateRequest r;
  r.kind = kind;
  r.url = url;
  r.destination = destination;
  return r;
}

// A transfer the test lets go of.
struct Gate {
  // Guards `open`. The call counter is atomic instead, because the worker's thread raises it
  // without taking the lock.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> calls{0};
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  // Returns once the gate is opened or the call is cancelled. Cancelling does not notify this
  // condition variable, so the wait wakes each 5 ms to look; with a plain wait, stopping a worker
  // whose gate is shut would hang in the join.
  void wait(CallCancel& cancel) {
    std::unique_lock lock(m);
    while (!open && !cancel.cancelled()) cv.wait_for(lock, std::chrono::milliseconds(5));
  }
};

// Tries up to 400 times with 5 ms between, so it gives up after about two seconds. The condition
// runs on the calling thread and may run many times, so it must bear repeating.
template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 400; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The gate holds the first transfer open, which makes the busy period as long as the test needs:
// within it a second post is refused and poll has nothing. Once released, the result comes out of
// poll a single time and the worker takes requests again.
TEST(UpdateWorker, OneRequestAtATimeAndItsResultOnce) {
  Gate gate;
  UpdateWorker w([&](const UpdateRequest& r, CallCancel& cancel) {
    ++gate.calls;
    gate.wait(cancel);
    UpdateResult out;
    out.http = HttpResult{true, 200, "answer to " + r.url};
    return out;
  });
  EXPECT_FALSE(w.poll());
  ASSERT_TRUE(w.post(request(updateFetch, "https://a.example/1", {})));
  EXPECT_TRUE(w.busy());
  EXPECT_FALSE(w.post(request(updateFetch, "https://a.example/2", {})));
  EXPECT_FALSE(w.poll());
  gate.release();
  std::optional<UpdateResult> r;
  // The result is stored inside the condition because poll hands it over once; a second poll after
  // the wait would find nothing.
  ASSERT_TRUE(eventually([&] { return (r = w.poll()).has_value(); }));
  EXPECT_EQ(r->http.text, "answer to https://a.example/1");
  EXPECT_FALSE(w.busy());
  EXPECT_FALSE(w.poll());
  ASSERT_TRUE(w.post(request(updateFetch, "https://a.example/3", {})));
  ASSERT_TRUE(eventually([&] { return (r = w.poll()).has_value(); }));
  EXPECT_EQ(r->http.text, "answer to https://a.example/3");
  // Three posts but two transfers: the refused one was dropped, not queued for later.
  EXPECT_EQ(gate.calls.load(), 2);
}

// The transfer writes part of its file and then blocks on a gate nobody opens. Leaving the inner
// scope drops the worker, and the join can finish just because the cancel reaches the transfer.
TEST(UpdateWorker, StoppingCutsADownloadShortAndRemovesItsFile) {
  TempFolder dir;
  // The file exists before the request is posted, so its absence at the end shows a removal and
  // not a file that was never made.
  const std::string file = base::createUniqueFile(dir.path, ".qmere-update-x");
  Gate gate;
  std::atomic<bool> writing{false};
  {
    // Gate and flag are declared outside this scope because the transfer uses them by reference
    // until the worker is joined at its end.
    auto w = std::make_shared<UpdateWorker>([&](const UpdateRequest& r, CallCancel& cancel) {
      base::writeFile(r.destination, "partial");
      writing = true;
      gate.wait(cancel);
      UpdateResult out;
      out.http = HttpResult{false, 0, cancel.cancelled() ? "The request was cancelled." : "done"};
      return out;
    });
    ASSERT_TRUE(w->post(request(updateDownload, "https://a.example/x", file)));
    // Waits until the partial file is written. Without this the worker could be dropped before the
    // transfer had begun, and the test would say nothing about a download cut short in the middle.
    ASSERT_TRUE(eventually([&] { return writing.load(); }));
    // Dropping the last owner (as an error that ends the program drops the
    // context) stops and joins the thread: no std::terminate.
  }
  EXPECT_FALSE(base::fileExists(file));
  // Still shut, so it was the cancel that ended the wait. Reading the flag without the lock is
  // fine here as the worker's thread has been joined.
  EXPECT_FALSE(gate.open);
}

TEST(UpdateWorker, AFailingTransferIsAResultAndLeavesNoFile) {
  TempFolder dir;
  const std::string file = base::createUniqueFile(dir.path, ".qmere-update-x");
  UpdateWorker w([](const UpdateRequest& r, CallCancel&) -> UpdateResult {
    base::writeFile(r.destination, "partial");
    // An exception that left the thread's function would end the program. The worker has to catch
    // it and hand it on as a failed result whose text is the exception's message.
    throw base::IoError("cannot write " + r.destination);
  });
  ASSERT_TRUE(w.post(request(updateDownload, "https://a.example/x", file)));
  std::optional<UpdateResult> r;
  ASSERT_TRUE(eventually([&] { return (r = w.poll()).has_value(); }));
  EXPECT_FALSE(r->http.ok);
  EXPECT_EQ(r->http.text, "cannot write " + file);
  EXPECT_FALSE(base::fileExists(file));
  w.stop();
  // Stopping is final: a later post is refused even though nothing is running.
  EXPECT_FALSE(w.post(request(updateFetch, "https://a.example/y", {})));
}

// ---- where this copy lives -------------------------------------------------------------

TEST_F(Updater, WhereThisCopyLives) {
  // A development build: the program is not <folder>/bin/qmere.
  setProgramPathForTesting("/home/someone/src/build/qmere");
  EXPECT_EQ(detectInstallKind(), installNone);

  {
    TarInstall tar;
    // The script lies at <folder>/bin/qmere in a folder that can be written to, and together these
    // make it a tar install.
    EXPECT_EQ(detectInstallKind(), installTar);
    EXPECT_EQ(installedProgramPath(), tar.program);
    // The same folder made read-only: nothing can be replaced there.
    if (::geteuid() != 0) {
      ::chmod(base::joinPath(tar.folder.path, "bin").c_str(), 0555);
      // Setting the same path again makes the updater forget the kind it had decided on; otherwise
      // the answer from before the chmod would come back. Root is left out of this part because
      // permission bits do not stop it from writing.
      setProgramPathForTesting(tar.program);
      EXPECT_EQ(detectInstallKind(), installNone);
      ::chmod(base::joinPath(tar.folder.path, "bin").c_str(), 0755);
    }
  }

  // Packages are asked about only for programs under /usr and /opt.
  std::vector<std::string> asked;
  // Says no to dpkg and yes to rpm, so the recorded calls show both the order of asking and that a
  // no leads on to the next tool.
  setPackageQueryForTesting([&](const std::string& tool, const std::string& path) {
    asked.push_back(tool + " " + path);
    return tool == "rpm";
  });
  setProgramPathForTesting("/opt/quillmere/bin/qmere");
  EXPECT_EQ(detectInstallKind(), installRpm);
  EXPECT_EQ(detectInstallKind(), installRpm);  // decided once
  // Two calls of detectInstallKind but a single pair of questions: the second call used the
  // remembered kind.
  EXPECT_EQ(asked, (std::vector<std::string>{"dpkg /opt/quillmere/bin/qmere", "rpm /opt/quillmere/bin/qmere"}));
  setPackageQueryForTesting([&](const std::string& tool, const std::string&) { return tool == "dpkg"; });
  setProgramPathForTesting("/usr/bin/qmere");
  EXPECT_EQ(detectInstallKind(), installDeb);
  asked.clear();
  // This query says yes to everything. Had the tar install in its temporary folder been asked
  // about, it would have come out as a package.
  setPackageQueryForTesting([&](const std::string& tool, const std::string& path) {
    asked.push_back(tool + " " + path);
    return true;
  });
  TarInstall tar;
  EXPECT_EQ(detectInstallKind(), installTar);
  EXPECT_TRUE(asked.empty());

  // An AppImage names itself; the running file lies in a temporary mount.
  TempFolder images;
  const std::string image = base::joinPath(images.path, "Quillmere.AppImage");
  base::writeFile(image, "image");
  {
    EnvSetting env("APPIMAGE", image);
    // This path has the <folder>/bin/qmere form too, so the result shows that the variable is
    // looked at before the form of the path.
    setProgramPathForTesting("/tmp/.mount_Quill/usr/bin/qmere");
    EXPECT_EQ(detectInstallKind(), installAppImage);
    EXPECT_EQ(installedProgramPath(), image);
  }
  {
    // The variable names a file that does not exist. The answer is no install kind at all; it does
    // not fall back to treating the mount as a tar install.
    EnvSetting env("APPIMAGE", image + ".gone");
    setProgramPathForTesting("/tmp/.mount_Quill/usr/bin/qmere");
    EXPECT_EQ(detectInstallKind(), installNone);
  }
}

// ---- the check -------------------------------------------------------------------------

TEST_F(Updater, TheAnswerOfACheck) {
  // Makes this copy a tar install, so the entry wanted from each manifest is the one of kind "tar"
  // for linux and x64.
  TarInstall tar;
  const std::string tarDigest = std::string(64, 'b');
  // The AppImage entry comes first and matches os and arch, so a choice that overlooked the kind
  // would take it and fail the name and kind checks below.
  auto tarFiles = [&] {
    base::Json files = base::Json::array();
    files.push_back(fileEntry("qmere-1.2.0-x64.AppImage", "appimage", 10, kSomeDigest));
    files.push_back(fileEntry("qmere-1.2.0.tar.gz", "tar", 1234, tarDigest));
    return files;
  };
  const std::string& refused = kNotFromServiceSentence;
  // `found` tells whether there is a file this copy can install. With updateAvailable and found
  // false, the newer version is announced but nothing is offered for installation: that is how a
  // signature, manifest or base that does not pass shows itself. userState is for a check the user
  // asked for; the silent outcome is worked out from it.
  struct Case {
    const char* name;
    std::function<std::string()> body;
    std::int64_t status;
    std::uint8_t userState;
    bool found;
    std::string message;
  };
  // Makes a body builder: the usual two files first, then the case's change, so that a change can
  // replace the list. The inner lambda copies what it uses, because `change` is a parameter that
  // is gone by the time the builder runs.
  auto index = [&](std::function<void(IndexSpec&)> change) {
    return [=] {
      IndexSpec s;
      s.files = tarFiles();
      change(s);
      return indexBody(s);
    };
  };
  // The version cases fit a running version of 1.1.0: 1.2.0 is newer, 1.1 counts as equal with its
  // missing part read as zero, and 1.1.0-rc.2 comes before 1.1.0. An empty version is taken as
  // nothing newer, not as an error.
  const std::vector<Case> cases = {
      {"newer", index([](IndexSpec&) {}), 200, app::updateAvailable, true, ""},
      {"equal", index([](IndexSpec& s) { s.version = "1.1.0"; }), 200, app::updateUpToDate, false, ""},
      {"equal, shorter", index([](IndexSpec& s) { s.version = "1.1"; }), 200, app::updateUpToDate, false, ""},
      {"older", index([](IndexSpec& s) { s.version = "1.0.9"; }), 200, app::updateUpToDate, false, ""},
      {"release candidate of this one", index([](IndexSpec& s) { s.version = "1.1.0-rc.2"; }), 200,
       app::updateUpToDate, false, ""},
      {"empty version", index([](IndexSpec& s) { s.version = ""; }), 200, app::updateUpToDate, false, ""},
      {"refusal", [] { return std::string(R"({"error":"Updates are paused for maintenance."})"); }, 200,
       app::updateFailed, false, "Updates are paused for maintenance."},
      {"HTML", [] { return std::string("<html><body>Sign in to the hotel network</body></html>"); }, 200,
       app::updateFailed, false, refused},
      {"an array", [] { return std::string("[1,2]"); }, 200, app::updateFailed, false, refused},
      {"empty body", [] { return std::string(); }, 200, app::updateFailed, false, refused},
      {"bad base64", index([](IndexSpec& s) { s.signatureOverride = "bad"; }), 200, app::updateAvailable, false,
       ""},
      {"wrong signature", index([](IndexSpec& s) { s.signatureOverride = "wrong"; }), 200, app::updateAvailable,
       false, ""},
      {"CRLF signed, LF served", index([](IndexSpec& s) { s.lineEnds = "\r\n", s.servedLineEnds = "\n"; }), 200,
       app::updateAvailable, true, ""},
      {"LF signed, CRLF served", index([](IndexSpec& s) { s.lineEnds = "\n", s.servedLineEnds = "\r\n"; }), 200,
       app::updateAvailable, false, ""},
      {"manifest of another version", index([](IndexSpec& s) { s.manifestVersion = "1.2.1"; }), 200,
       app::updateAvailable, false, ""},
      {"no entry for this kind", index([&](IndexSpec& s) {
         // The list is emptied first; the tar entry that `index` put there would otherwise still
         // match.
         s.files = base::Json::array();
         s.files.push_back(fileEntry("qmere-1.2.0.deb", "deb", 10, kSomeDigest));
       }), 200, app::updateAvailable, false, ""},
      {"no entry for this os", index([&](IndexSpec& s) {
         s.files = base::Json::array();
         s.files.push_back(fileEntry("qmere-1.2.0.tar.gz", "tar", 10, kSomeDigest, "windows"));
       }), 200, app::updateAvailable, false, ""},
      {"no entry for this arch", index([&](IndexSpec& s) {
         s.files = base::Json::array();
         s.files.push_back(fileEntry("qmere-1.2.0.tar.gz", "tar", 10, kSomeDigest, "linux", "arm64"));
       }), 200, app::updateAvailable, false, ""},
      {"universal entry", index([&](IndexSpec& s) {
         // "universal" is accepted on x64, unlike "arm64" in the case before.
         s.files = base::Json::array();
         s.files.push_back(fileEntry("qmere-1.2.0.tar.gz", "tar", 10, kSomeDigest, "linux", "universal"));
       }), 200, app::updateAvailable, true, ""},
      {"63-digit digest", index([&](IndexSpec& s) {
         // Dropping one character leaves 63 hex digits, so the entry fails on the length of its
         // digest while the rest of it matches.
         s.files = base::Json::array();
         s.files.push_back(fileEntry("qmere-1.2.0.tar.gz", "tar", 10, kSomeDigest.substr(1)));
       }), 200, app::updateAvailable, false, ""},
      // The base is not signed, but the file must have the signed size and
      // digest: any host over https.
      {"base on the index's host", index([](IndexSpec& s) { s.base = "https://QuillMere.app/releases"; }), 200,
       app::updateAvailable, true, ""},
      {"base over http", index([](IndexSpec& s) { s.base = "http://downloads.example/releases"; }), 200,
       app::updateAvailable, false, ""},
      {"base over http on the index's host", index([](IndexSpec& s) { s.base = "http://quillmere.app/releases"; }),
       200, app::updateAvailable, false, ""},
      {"base with a port", index([](IndexSpec& s) { s.base = "https://downloads.example:8443/releases"; }), 200,
       app::updateAvailable, false, ""},
      {"status 404", [] { return std::string("<html>Not Found</html>"); }, 404, app::updateFailed, false,
       "quillmere.app answered 404."},
      {"status 500", index([](IndexSpec&) {}), 500, app::updateFailed, false, "quillmere.app answered 500."},
  };
  for (const Case& k : cases) {
    // Built once and used for both rounds, so the user's check and the silent one read the very
    // same bytes.
    const std::string body = k.body();
    answer(false, HttpResult{true, k.status, body});
    // The states are 8-bit numbers, which a failing test would print as characters; the casts make
    // the message show numbers.
    EXPECT_EQ(int(c->updater.state), int(k.userState)) << k.name;
    EXPECT_EQ(c->updater.found, k.found) << k.name;
    EXPECT_EQ(c->updater.message, k.message) << k.name;
    if (k.found) {
      EXPECT_EQ(c->updater.file.file, "qmere-1.2.0.tar.gz") << k.name;
      EXPECT_EQ(c->updater.file.kind, "tar") << k.name;
    }
    // Silent checks show only a newer version.
    answer(true, HttpResult{true, k.status, body});
    // A silent check keeps updateAvailable and turns the rest to idle. The 404 case, for one,
    // fails aloud for the user but ends idle here, while a newer version with a wrong signature is
    // still announced.
    const std::uint8_t silentState = k.userState == app::updateAvailable ? app::updateAvailable : app::updateIdle;
    EXPECT_EQ(int(c->updater.state), int(silentState)) << k.name << " (silent)";
  }

  // Here `ok` is false: no answer came at all, and the text holds the reason, which goes behind
  // "Could not reach". A 404 above has `ok` true, because the service did answer.
  answer(false, HttpResult{false, 0, "No connection to quillmere.app (error 12029)"});
  EXPECT_EQ(int(c->updater.state), int(app::updateFailed));
  EXPECT_EQ(c->updater.message, "Could not reach quillmere.app: No connection to quillmere.app (error 12029)");
  answer(true, HttpResult{false, 0, "No connection to quillmere.app (error 12029)"});
  EXPECT_EQ(int(c->updater.state), int(app::updateIdle));
}

TEST_F(Updater, ASkippedVersionHidesOnlySilentChecks) {
  TarInstall tar;
  IndexSpec s;
  s.files.push_back(fileEntry("qmere-1.2.0.tar.gz", "tar", 10, kSomeDigest));
  const std::string body = indexBody(s);
  c->settings.skippedVersion = "1.2.0";
  answer(true, HttpResult{true, 200, body});
  EXPECT_EQ(int(c->updater.state), int(app::updateIdle));
  // A dialog that was not created and one that is closed both count as not shown.
  EXPECT_TRUE(!c->updateDialog || !c->updateDialog->open);
  // The same body and the same skipped version, but asked for by the user: the skip does not
  // apply.
  answer(false, HttpResult{true, 200, body});
  EXPECT_EQ(int(c->updater.state), int(app::updateAvailable));
  c->settings.skippedVersion = "1.2";  // exact text only
  answer(true, HttpResult{true, 200, body});
  // Comparing versions treats a missing part as zero, but skipping does not: "1.2" does not hide
  // 1.2.0, and the silent check opens the dialog.
  EXPECT_EQ(int(c->updater.state), int(app::updateAvailable));
  ASSERT_TRUE(c->updateDialog);
  EXPECT_TRUE(c->updateDialog->open);
}

// The notes' address is not signed: only a page of the host the index came
// from is offered ("What's New"); the base keeps its files' host.
TEST_F(Updater, IndexFieldsAreKeptForTheDialog) {
  TarInstall tar;
  // `kept` is what the index holds after the check. An address that is refused becomes empty, and
  // the update itself is still offered.
  struct Case {
    std::string notes;
    std::string kept;
  };
  const Case cases[] = {
      {"", ""},
      {"https://quillmere.app/notes/1.2.0", "https://quillmere.app/notes/1.2.0"},
      {"http://quillmere.app/notes", ""},
      {"https://notes.example/quillmere-1.2.0", ""},
      {"https://quillmere.app:8443/notes", ""},
  };
  for (const Case& k : cases) {
    IndexSpec s;
    s.files.push_back(fileEntry("qmere-1.2.0.tar.gz", "tar", 10, kSomeDigest));
    // The two slashes at the end must not reach the download address: the joined result has a
    // single slash before the file name.
    s.base = "https://downloads.example/releases/1.2.0//";
    s.notesUrl = k.notes;
    for (const bool silent : {false, true}) {
      answer(silent, HttpResult{true, 200, indexBody(s)});
      EXPECT_EQ(int(c->updater.state), int(app::updateAvailable)) << k.notes;
      EXPECT_EQ(c->updater.index.notes_url, k.kept) << k.notes << (silent ? " (silent)" : "");
    }
    EXPECT_EQ(downloadUrl(c->updater.index, c->updater.file),
              "https://downloads.example/releases/1.2.0/qmere-1.2.0.tar.gz");
  }
}

// A worker that answers every request at once with the given result.
std::shared_ptr<UpdateWorker> answering(std::function<UpdateResult(const UpdateRequest&)> f,
                                        std::vector<UpdateRequest>* seen = nullptr) {
  // Callable and pointer are copied into the transfer, which outlives this function. `seen` is
  // filled on the worker's thread, so the caller should read or clear it once the result has been
  // collected, not while a request may be running.
  return std::make_shared<UpdateWorker>([f, seen](const UpdateRequest& r, CallCancel&) {
    if (seen) seen->push_back(r);
    return f(r);
  });
}

// Plays the part of the UI loop: updaterTick collects the worker's result and moves the state on.
// A timeout is not reported here; the state is then still checking or downloading, and the
// caller's own expectations fail on it.
void tickUntilSettled(app::AppContext& c) {
  eventually([&] {
    updaterTick(c);
    return c.updater.state != app::updateChecking && c.updater.state != app::updateDownloading;
  });
}

// The gate keeps the request in flight while further checks are started on top of it, so what each
// start does to a running check can be seen before the answer comes.
TEST_F(Updater, StartingChecks) {
  TarInstall tar;
  base::FixedClock clock(1'800'000'000);
  Gate gate;
  std::vector<UpdateRequest> seen;
  c->settings.server = "https://service.example";
  // Put in place before the first start, so the check goes to this transfer and not to the
  // network.
  c->updateWorker = std::make_shared<UpdateWorker>([&](const UpdateRequest& r, CallCancel& cancel) {
    seen.push_back(r);
    gate.wait(cancel);
    UpdateResult out;
    // No manifest and no signature: a version that is not newer than the running one is settled
    // before either is needed.
    out.http = HttpResult{true, 200, R"({"version":"1.1.0"})"};
    return out;
  });
  startUpdateCheck(*c, true);
  EXPECT_EQ(int(c->updater.state), int(app::updateChecking));
  EXPECT_TRUE(c->updater.silent);
  EXPECT_EQ(c->settings.lastUpdateCheck, 1'800'000'000);
  EXPECT_TRUE(!c->updateDialog || !c->updateDialog->open);
  // Saved at once.
  EXPECT_EQ(app::loadSettings(c->dataFolder).lastUpdateCheck, 1'800'000'000);
  // A second silent check does nothing; a user's makes this one theirs.
  startUpdateCheck(*c, true);
  // A silent start must not take over a running check or send a second request.
  EXPECT_TRUE(c->updater.silent);
  // Turns the running check into the user's own: the dialog opens at once and the answer, when it
  // comes, is shown. The request already sent is kept.
  startUpdateCheck(*c, false);
  EXPECT_FALSE(c->updater.silent);
  ASSERT_TRUE(c->updateDialog);
  EXPECT_TRUE(c->updateDialog->open);
  gate.release();
  tickUntilSettled(*c);
  // Up to date shows, where a silent check would have gone back to idle.
  EXPECT_EQ(int(c->updater.state), int(app::updateUpToDate));
  // Three starts, one request. This is an ASSERT because the next lines read the first element.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].url, "https://service.example/app/update.json");
  EXPECT_EQ(int(seen[0].kind), int(updateFetch));
}

// Each case breaks one of the conditions or sits at its edge: the setting, the environment switch,
// the time since the last check, and a copy that can be updated at all.
TEST_F(Updater, TheStartUpCheckRunsOnlyWhenAllHold) {
  base::FixedClock clock(1'800'000'000);
  std::vector<UpdateRequest> seen;
  int asked = 0;
  setPackageQueryForTesting([&](const std::string&, const std::string&) {
    ++asked;
    return true;
  });
  struct Case {
    const char* name;
    bool checkUpdates;
    // Null leaves the variable unset. An empty value counts as not switched off, so a check still
    // starts with it.
    const char* noCheck;
    // Seconds since the last check. 72'000 is 20 hours and is just due; 71'999 is not.
    // 1'800'000'000 gives a last check of 0, meaning never. -5'000 puts the last check in the
    // future, and then a check starts at once instead of waiting for the clock to catch up.
    double since;
    const char* program;  // "" a tar install
    bool starts;
  };
  const Case cases[] = {
      {"due", true, nullptr, 72'000, "", true},
      {"one second early", true, nullptr, 71'999, "", false},
      {"never checked", true, nullptr, 1'800'000'000, "", true},
      {"last check in the future", true, nullptr, -5'000, "", true},
      {"checks off", false, nullptr, 72'000, "", false},
      {"switched off", true, "1", 72'000, "", false},
      {"switch empty", true, "", 72'000, "", true},
      {"a development build", true, nullptr, 72'000, "/home/someone/build/qmere", false},
      {"a package", true, nullptr, 72'000, "/usr/bin/qmere", true},
      {"a package, checks off", false, nullptr, 72'000, "/usr/bin/qmere", false},
      {"a package, not due", true, nullptr, 100, "/usr/bin/qmere", false},
  };
  for (const Case& k : cases) {
    // A new install for each case, because setting its path also clears the kind remembered from
    // the case before. A case with a path of its own overrides it on the next line.
    TarInstall tar;
    if (*k.program) setProgramPathForTesting(k.program);
    // Lives to the end of the loop body, so the switch is put back before the next case.
    std::optional<EnvSetting> env;
    if (k.noCheck) env.emplace("QMERE_NO_UPDATE_CHECK", k.noCheck);
    else ::unsetenv("QMERE_NO_UPDATE_CHECK");
    seen.clear();
    asked = 0;
    c->updater = app::UpdaterState{};
    c->updateWorker = answering([](const UpdateRequest&) { return UpdateResult{}; }, &seen);
    c->settings.checkUpdates = k.checkUpdates;
    c->settings.lastUpdateCheck = 1'800'000'000 - k.since;
    autoUpdateCheck(*c);
    // The worker may have answered already, but its result is taken in by updaterTick, which has
    // not run yet. The state is therefore still checking if a check was started.
    EXPECT_EQ(c->updater.state == app::updateChecking, k.starts) << k.name;
    // Reads as: if a check started, it is a silent one.
    EXPECT_TRUE(c->updater.silent || !k.starts) << k.name;
    // The package database is asked only when everything else holds.
    if (!k.checkUpdates || k.noCheck || k.since < 72'000) {
      // The case with the empty switch comes here as well, since its pointer is not null. It holds
      // too, because a tar install is recognised without asking a package tool.
      EXPECT_EQ(asked, 0) << k.name;
    }
    // Lets a check that started come to its end before the worker goes and `seen` is cleared for
    // the next case.
    tickUntilSettled(*c);
    c->updateWorker.reset();
  }
}

// ---- download and installation ---------------------------------------------------------

// Files in a folder whose names start with a dot: what an update could leave.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : base::listFolder(folder)) {
    // The dot catches downloads and staged programs, which carry the hidden prefix; ".tmp" catches
    // a temporary file written beside its target.
    if (e.name.starts_with(".") || e.name.ends_with(".tmp")) out.push_back(e.name);
  }
  return out;
}

// Skips the check and starts from an offer already made. `offer` fixes the size and digest of the
// right bytes, then `download` serves either those or others, so a test chooses which step fails.
// Download and installation otherwise take the updater's own path through worker and tick.
class Install : public Updater {
 protected:
  // An offer of the file with these bytes, as a good check leaves it.
  void offer(const std::string& kind, const std::string& name, const base::Bytes& bytes) {
    c->updater = app::UpdaterState{};
    c->updater.state = app::updateAvailable;
    c->updater.found = true;
    c->updater.index.version = "1.2.0";
    c->updater.index.base = "https://downloads.example/r";
    c->updater.file = ManifestFile{"linux", "x64", kind, name, std::int64_t(bytes.size()),
                                   codecs::sha256Hex(bytes)};
  }

  // The download: the worker writes `served` (hashing it as it goes),
  // answers `status` and does what it does after a download.
  void download(const base::Bytes& served, std::int64_t status = 200, bool fail = false) {
    // The bytes and the outcome are copied into the transfer because it runs on the worker's
    // thread. The worker has to be in place before startUpdateDownload, which posts to it.
    c->updateWorker = std::make_shared<UpdateWorker>([=, this](const UpdateRequest& r, CallCancel& cancel) {
      // Written on the worker's thread; the tests read it after the state has settled, when the
      // result has been handed over.
      requested = r;
      UpdateResult out;
      if (fail) {
        // A transfer that fails removes its own file before it reports, so what the tests find in
        // the folder afterwards is the updater's doing.
        base::removeFile(r.destination);
        out.http = HttpResult{false, 0, "The download from downloads.example broke off (error 12030)"};
        return out;
      }
      if (status != 200) {
        base::removeFile(r.destination);
        out.http = HttpResult{true, status, ""};
        return out;
      }
      base::writeFile(r.destination, base::toString(served));
      out.http = HttpResult{true, 200, ""};
      out.sha256 = codecs::sha256Hex(served);
      out.size = std::int64_t(served.size());
      // Runs on the worker's thread, as after a real download. For a tar archive this already
      // unpacks the program and puts it in place, so the tick that follows has just the outcome to
      // show.
      finishUpdateDownload(r, out, cancel);
      return out;
    });
    startUpdateDownload(*c);
    // An ASSERT in a helper ends the helper and not the test, so the test's own expectations still
    // run after a failure here.
    ASSERT_EQ(int(c->updater.state), int(app::updateDownloading));
    tickUntilSettled(*c);
  }

  UpdateRequest requested;
};

TEST_F(Install, ATarArchiveReplacesTheProgramWhichThenRuns) {
  TarInstall tar;
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  offer("tar", "qmere-1.2.0.tar.gz", archive);
  ::chmod(tar.program.c_str(), 0751);
  download(archive);
  EXPECT_EQ(requested.url, "https://downloads.example/r/qmere-1.2.0.tar.gz");
  EXPECT_EQ(requested.destination.substr(0, requested.destination.rfind('/')), tar.folder.path + "/bin");
  // Looks for the prefix and name inside the path and not at its end, since a suffix may follow to
  // make the file's name unique.
  EXPECT_NE(requested.destination.find("/.qmere-update-qmere-1.2.0.tar.gz"), std::string::npos);
  EXPECT_EQ(int(c->updater.state), int(app::updateInstalled)) << c->updater.message;
  EXPECT_EQ(c->updater.message, "Quillmere 1.2.0 is installed. It starts when you restart the app.");
  EXPECT_EQ(c->updater.restartPath, tar.program);
  // Running the file proves more than comparing its bytes: the new program must also have kept its
  // execute permission.
  EXPECT_EQ(runProgram(tar.program), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(tar.program.c_str(), &st), 0);
  // The mask drops the file type and leaves the permission bits. The old program was set to the
  // unusual 0751 beforehand, so finding it here means the mode was carried over and not set to a
  // common default.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_TRUE(leftovers(tar.folder.path + "/bin").empty());
  ASSERT_TRUE(c->updateDialog);
  EXPECT_TRUE(c->updateDialog->open);
}

TEST_F(Install, AnAppImageIsReplacedWhereItsVariableSays) {
  TempFolder images;
  // The name differs from the one offered below, which carries a version. The update must take
  // over this path, so that links and menu entries pointing at it go on working.
  const std::string image = base::joinPath(images.path, "Quillmere-x86_64.AppImage");
  base::writeFile(image, "#!/bin/sh\necho old\n");
  ::chmod(image.c_str(), 0755);
  EnvSetting env("APPIMAGE", image);
  setProgramPathForTesting("/tmp/.mount_Quillm/usr/bin/qmere");
  // A script serves as the image, so running it tells which bytes are in place.
  const std::string script = "#!/bin/sh\necho new image\n";
  const base::Bytes bytes(script.begin(), script.end());
  offer("appimage", "Quillmere-1.2.0-x86_64.AppImage", bytes);
  download(bytes);
  // The download goes beside the image the variable names, not into the mount the program runs
  // from.
  EXPECT_EQ(requested.destination.substr(0, requested.destination.rfind('/')), images.path);
  EXPECT_EQ(int(c->updater.state), int(app::updateInstalled)) << c->updater.message;
  EXPECT_EQ(c->updater.restartPath, image);
  EXPECT_EQ(runProgram(image), "new image\n");
  EXPECT_TRUE(leftovers(images.path).empty());
}

// The new image is written beside the old one in a file of its own under the
// download prefix, never through "<image>.tmp": a link planted at that name
// leads nowhere (the file it points at keeps its bytes and bits), and a write
// that fails, or that a run is cut off in, leaves nothing the next start
// would not remove.
TEST_F(Install, AnAppImageIsStagedUnderTheDownloadPrefixNotThroughALink) {
  TempFolder images;
  const std::string image = base::joinPath(images.path, "Quillmere-x86_64.AppImage");
  base::writeFile(image, "#!/bin/sh\necho old\n");
  ::chmod(image.c_str(), 0755);
  const std::string victim = base::joinPath(images.path, "victim");
  base::writeFile(victim, "the user's own file");
  ::chmod(victim.c_str(), 0644);
  // The link sits at the name a plain write-then-rename would use. Writing through it would change
  // the file it points at.
  ASSERT_EQ(::symlink(victim.c_str(), (image + ".tmp").c_str()), 0);
  EnvSetting env("APPIMAGE", image);
  setProgramPathForTesting("/tmp/.mount_Quillm/usr/bin/qmere");
  const std::string script = "#!/bin/sh\necho new image\n";
  const base::Bytes bytes(script.begin(), script.end());
  // A full disk where the staged program goes: only a file named under the
  // prefix meets it.
  base::failSyncedWritesUnderForTesting(base::joinPath(images.path, std::string(kDownloadPrefix) + "program"));
  // The download still lands: after the prefix its name goes on with "Quillmere", not "program",
  // so the failure set above meets just the staged copy.
  offer("appimage", "Quillmere-1.2.0-x86_64.AppImage", bytes);
  download(bytes);
  base::failSyncedWritesUnderForTesting("");
  EXPECT_EQ(int(c->updater.state), int(app::updateFailed));
  EXPECT_TRUE(c->updater.message.ends_with(": No space left on device. Download it from "
                                           "https://quillmere.app/download instead."))
      << c->updater.message;
  EXPECT_EQ(runProgram(image), "old\n");
  // The planted link is all that is left, and it is listed because its name ends in ".tmp".
  // Neither the download nor a half-written program remains.
  EXPECT_EQ(leftovers(images.path), std::vector<std::string>{"Quillmere-x86_64.AppImage.tmp"});

  // The same update again, with the failure switched off and the link still there: an earlier
  // failure does not stand in the way of a later try.
  offer("appimage", "Quillmere-1.2.0-x86_64.AppImage", bytes);
  download(bytes);
  EXPECT_EQ(int(c->updater.state), int(app::updateInstalled)) << c->updater.message;
  EXPECT_EQ(runProgram(image), "new image\n");
  EXPECT_EQ(base::readFile(victim), "the user's own file");
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  // Were the image made executable through the link, this file's mode would have changed from
  // 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(leftovers(images.path), std::vector<std::string>{"Quillmere-x86_64.AppImage.tmp"});
}

TEST_F(Install, AWrongDownloadIsDeletedAndTheProgramUntouched) {
  TarInstall tar;
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  const std::string& checksum = kChecksumSentence;
  struct Case {
    const char* name;
    base::Bytes served;
    std::int64_t status;
    bool fail;
    std::string message;
  };
  base::Bytes short1(archive.begin(), archive.end() - 1);
  base::Bytes flipped = archive;
  // One bit in the middle differs while the size stays right, so it takes the digest to notice.
  // The case with one byte missing differs in size as well.
  flipped[flipped.size() / 2] ^= 1;
  const Case cases[] = {
      {"one byte short", short1, 200, false, checksum},
      {"another digest", flipped, 200, false, checksum},
      {"404", archive, 404, false, "The download answered 404."},
      {"broke off", archive, 200, true,
       "The download failed: The download from downloads.example broke off (error 12030)"},
  };
  for (const Case& k : cases) {
    offer("tar", "qmere-1.2.0.tar.gz", archive);
    download(k.served, k.status, k.fail);
    EXPECT_EQ(int(c->updater.state), int(app::updateFailed)) << k.name;
    EXPECT_EQ(c->updater.message, k.message) << k.name;
    EXPECT_EQ(runProgram(tar.program), "old\n") << k.name;
    EXPECT_TRUE(leftovers(tar.folder.path + "/bin").empty()) << k.name;
    // With no path to restart, nothing can be started at exit after a failed update.
    EXPECT_TRUE(c->updater.restartPath.empty()) << k.name;
  }
  // A size the manifest gives as a float reads as 0: no file matches it.
  offer("tar", "qmere-1.2.0.tar.gz", archive);
  c->updater.file.size = 0;
  // These are the right bytes and their digest matches the offer, so the refusal comes from the
  // size alone.
  download(archive);
  EXPECT_EQ(c->updater.message, checksum);
}

TEST_F(Install, AFailedStepLeavesTheOldProgramWorking) {
  TarInstall tar;
  const std::string cannot = "The update could not be put in place: ";
  struct Case {
    const char* name;
    base::Bytes archive;
    std::string start;
  };
  const std::string junk = "not an archive";
  // The offer is made from the very bytes that are served, so size and digest agree and the
  // failure has to come from unpacking.
  const Case cases[] = {
      {"no program in the archive", tarOfProgram("#!/bin/sh\necho new\n", "qmere-1.2.0/lib/other"), cannot},
      {"not gzip", base::Bytes(junk.begin(), junk.end()), cannot},
  };
  for (const Case& k : cases) {
    offer("tar", "qmere-1.2.0.tar.gz", k.archive);
    download(k.archive);
    EXPECT_EQ(int(c->updater.state), int(app::updateFailed)) << k.name;
    // Only the start and the end of the message are pinned down; the reason between them depends
    // on the step that failed.
    EXPECT_TRUE(c->updater.message.starts_with(k.start)) << k.name << ": " << c->updater.message;
    EXPECT_TRUE(c->updater.message.ends_with(". Download it from https://quillmere.app/download instead."))
        << c->updater.message;
    EXPECT_EQ(runProgram(tar.program), "old\n") << k.name;
    EXPECT_TRUE(leftovers(tar.folder.path + "/bin").empty()) << k.name;
  }
  // A folder that no longer takes files: the new program cannot be written.
  if (::geteuid() != 0) {
    const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
    offer("tar", "qmere-1.2.0.tar.gz", archive);
    download(archive);  // the download lands first
    ASSERT_EQ(int(c->updater.state), int(app::updateInstalled));
    // The good install just before put the new program here. The old one is written back so that
    // the failing install has something to preserve.
    base::writeFile(tar.program, "#!/bin/sh\necho old\n");
    // Kept outside the program's folder, because the installed download is gone and that folder is
    // about to refuse new files.
    const std::string kept = base::joinPath(data.path, "release.tar.gz");
    base::writeFile(kept, base::toString(archive));
    ::chmod((tar.folder.path + "/bin").c_str(), 0555);
    // Called directly, since a download into the read-only folder could not create its own file
    // and would fail before reaching the installation.
    const InstallResult r = install(*c, kept);
    ::chmod((tar.folder.path + "/bin").c_str(), 0755);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.starts_with(cannot)) << r.message;
    EXPECT_EQ(runProgram(tar.program), "old\n");
    EXPECT_TRUE(leftovers(tar.folder.path + "/bin").empty());
  }
}

// The worker's part after a tar download: put in place only when all of it
// went well; otherwise the old program stays, the new one's file goes, and
// the download is left for the UI thread to remove with its message.
TEST_F(Install, TheWorkerPutsATarProgramInPlaceOnlyWhole) {
  TarInstall tar;
  const base::Bytes archive = tarOfProgram("#!/bin/sh\necho new\n");
  const std::string bin = tar.folder.path + "/bin";
  const std::string download = base::joinPath(bin, ".qmere-update-qmere-1.2.0.tar.gz");
  struct Case {
    const char* name;
    bool cancelled;
    bool fullDisk;
    std::string error;  // how the reason ends; empty: put in place
  };
  const Case cases[] = {
      {"whole", false, false, ""},
      {"the app closing", true, false, "the app was closing"},
      {"a full disk", false, true, ": No space left on device"},
  };
  for (const Case& k : cases) {
    // The first case replaces the program, so each case begins by putting the old one back.
    base::writeFile(tar.program, "#!/bin/sh\necho old\n");
    base::writeFile(download, base::toString(archive));
    UpdateRequest request;
    request.kind = updateDownload;
    request.destination = download;
    // The request says what the archive must match and which file to stage beside;
    // finishUpdateDownload works from these and needs no context from the UI thread.
    request.unpackFor = ManifestFile{"linux", "x64", "tar", "qmere-1.2.0.tar.gz", std::int64_t(archive.size()),
                                     codecs::sha256Hex(archive)};
    request.stageBeside = tar.program;
    UpdateResult result;
    result.http = HttpResult{true, 200, ""};
    // Filled in as a good transfer leaves it, with size and digest agreeing, so what goes wrong
    // comes from the cancel or the full disk.
    result.sha256 = request.unpackFor->sha256;
    result.size = request.unpackFor->size;
    CallCancel cancel;
    if (k.cancelled) cancel.cancel();
    // Covers the whole folder but is switched on after the archive was written there, so it is the
    // staging of the new program that fails.
    if (k.fullDisk) base::failSyncedWritesUnderForTesting(bin);
    finishUpdateDownload(request, result, cancel);
    base::failSyncedWritesUnderForTesting("");
    EXPECT_FALSE(result.program) << k.name;
    if (k.error.empty()) {
      EXPECT_EQ(result.installedProgram, tar.program) << k.name;
      EXPECT_EQ(result.unpackError, "") << k.name;
      EXPECT_EQ(runProgram(tar.program), "new\n") << k.name;
      EXPECT_TRUE(leftovers(bin).empty()) << k.name;
      continue;
    }
    EXPECT_EQ(result.installedProgram, "") << k.name;
    EXPECT_TRUE(result.unpackError.ends_with(k.error)) << k.name << ": " << result.unpackError;
    EXPECT_EQ(runProgram(tar.program), "old\n") << k.name;
    // Just the download remains: the staged program was taken away again.
    EXPECT_EQ(leftovers(bin), std::vector<std::string>{".qmere-update-qmere-1.2.0.tar.gz"}) << k.name;
    // The test does here what the UI thread would do, so the next case starts without the file.
    base::removeFile(download);
  }
}

// A package is not installed by the app but handed to the system's opener. It therefore needs a
// visible place under its proper name, must not overwrite what the user has there, and leaves no
// restart path.
TEST_F(Install, APackageLandsInDownloadsBesideTheUsersFilesAndReachesTheOpener) {
  TempFolder home;
  // The new home is empty at first, so there is no Downloads folder until the test makes one.
  EnvSetting envHome("HOME", home.path);
  setPackageQueryForTesting([](const std::string& tool, const std::string&) { return tool == "dpkg"; });
  setProgramPathForTesting("/usr/bin/qmere");
  std::vector<std::vector<std::string>> started;
  // Records the command instead of running it, so no installer opens during the test. The empty
  // folder means the opener is started without a working folder of its own.
  setProgramStartForTesting([&](const std::vector<std::string>& argv, const std::string& folder) {
    started.push_back(argv);
    EXPECT_TRUE(folder.empty());
  });
  const std::string text = "a debian package";
  const base::Bytes bytes(text.begin(), text.end());

  // Without a Downloads folder: the temporary folder.
  offer("deb", "quillmere_1.2.0_amd64.deb", bytes);
  download(bytes);
  EXPECT_EQ(int(c->updater.state), int(app::updateInstalled)) << c->updater.message;
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0][0], "/usr/bin/xdg-open");
  const std::string firstPlace = started[0][1];
  EXPECT_EQ(firstPlace.substr(firstPlace.rfind('/') + 1), "quillmere_1.2.0_amd64.deb");
  EXPECT_TRUE(firstPlace.starts_with("/")) << firstPlace;
  // This copy went outside the test's own folders, so the test has to remove it itself.
  base::removeFile(firstPlace);

  // With one, where the user already has a file of that name: it stays.
  const std::string downloads = base::joinPath(home.path, "Downloads");
  base::makeDirs(downloads);
  const std::string users = base::joinPath(downloads, "quillmere_1.2.0_amd64.deb");
  base::writeFile(users, "the user's own file");
  started.clear();
  offer("deb", "quillmere_1.2.0_amd64.deb", bytes);
  download(bytes);
  EXPECT_EQ(requested.destination.substr(0, requested.destination.rfind('/')), downloads);
  EXPECT_NE(requested.destination, users);
  EXPECT_EQ(int(c->updater.state), int(app::updateInstalled)) << c->updater.message;
  ASSERT_EQ(started.size(), 1u);
  // The number goes before the extension, so "name.deb" becomes "name (1).deb" and the file is
  // still recognised as a package.
  const std::string package = base::joinPath(downloads, "quillmere_1.2.0_amd64 (1).deb");
  EXPECT_EQ(started[0], (std::vector<std::string>{"/usr/bin/xdg-open", package}));
  EXPECT_EQ(c->updater.message, "The Quillmere 1.2.0 package is downloaded to " + package +
                                    " and opened in your software installer. Install it there, then restart the "
                                    "app.");
  EXPECT_EQ(app::testing::readText(users), "the user's own file");
  EXPECT_EQ(app::testing::readText(package), text);
  EXPECT_TRUE(c->updater.restartPath.empty());

  // A failed download removes only its own file.
  offer("deb", "quillmere_1.2.0_amd64.deb", bytes);
  base::Bytes wrong = bytes;
  // One flipped bit keeps the size right, so the download is refused for its digest.
  wrong[0] ^= 1;
  download(wrong);
  EXPECT_EQ(int(c->updater.state), int(app::updateFailed));
  EXPECT_EQ(app::testing::readText(users), "the user's own file");
  // The package from the earlier, good download stays as well: cleaning up after a failure touches
  // just the file that failed.
  EXPECT_EQ(app::testing::readText(package), text);
  EXPECT_TRUE(leftovers(downloads).empty());
}

TEST_F(Install, TheRestartAtExitStartsTheNewProgramInItsFolder) {
  TarInstall tar;
  const std::string marker = base::joinPath(tar.folder.path, "started");
  // The script writes its working folder into the marker, so one file shows both that the program
  // was started and where.
  base::writeFile(tar.program, "#!/bin/sh\npwd > " + shellQuoted(marker) + "\n");
  ::chmod(tar.program.c_str(), 0755);
  c->updater.restartPath = tar.program;
  // "Later": nothing starts.
  runPendingInstaller(*c);
  // The program would start in a process of its own, so a wrong start needs a moment to show
  // before its absence means anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(base::fileExists(marker));
  c->updater.restartRequested = true;
  runPendingInstaller(*c);
  // The shell creates the marker before pwd writes to it, so the file can exist and still be
  // empty; the test waits for content too.
  ASSERT_TRUE(eventually([&] { return base::fileExists(marker) && !app::testing::readText(marker).empty(); }));
  EXPECT_EQ(app::testing::readText(marker), tar.folder.path + "/bin\n");
}

// Below 1'048'576 bytes the value is rounded to whole KB, halves up, and is at least 1: 1535 /
// 1024 is 1.499 and gives 1, 1536 / 1024 is 1.5 and gives 2. The unit is chosen from the bytes
// before rounding, so 1'048'575 reads "1024 KB" and one byte more "1.0 MB".
TEST(FormatByteSize, ThePartsValues) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1 KB"},          {1, "1 KB"},          {1535, "1 KB"},       {1536, "2 KB"},
      {2047, "2 KB"},       {10'240, "10 KB"},    {1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"},
      {1'572'864, "1.5 MB"}, {104'857'600, "100.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteSize(bytes), text) << bytes;
}

// A download cut off when the program ended leaves its hidden file beside
// the program; the next start removes it, but not one another copy of the
// program started from the same folder is still writing.
TEST(UpdateLeftovers, TheNextStartRemovesCutOffDownloads) {
  TempFolder folder;
  namespace fs = std::filesystem;
  // Two hours back is old enough to count as cut off. A file with a fresh time may still be
  // growing under another copy, so it has to stay.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  struct File {
    std::string name;
    bool old;
    bool stays;
  };
  // Both name and age have to fit. ".qmere-update" lacks the dash that ends the prefix, and
  // "qmere.old" and ".other-update-x" do not begin with it, so they stay although they are old.
  const File files[] = {
      {".qmere-update-qmere-1.2.0.tar.gz", true, false},
      {".qmere-update-qmere-1.2.0.tar.gz-1", true, false},
      {".qmere-update-qmere-1.3.0.tar.gz", false, true},  // being written now
      {"qmere", true, true},
      {".qmere-update", true, true},
      {"qmere.old", true, true},
      {".other-update-x", true, true},
  };
  for (const File& f : files) {
    base::writeFile(base::joinPath(folder.path, f.name), "x");
    // The time is set after writing, because the write itself would make the file new again.
    if (f.old) fs::last_write_time(base::joinPath(folder.path, f.name), old);
  }
  base::makeDirs(base::joinPath(folder.path, ".qmere-update-folder"));
  removeDownloadLeftovers(folder.path);
  for (const File& f : files) EXPECT_EQ(base::fileExists(base::joinPath(folder.path, f.name)), f.stays) << f.name;
  EXPECT_TRUE(base::isDirectory(base::joinPath(folder.path, ".qmere-update-folder")));
  // A folder that is not there is no failure.
  removeDownloadLeftovers(base::joinPath(folder.path, "missing"));
}

}  // namespace
}  // namespace qm::service
