// Names outside any ANSI code page on Windows, under wine: a download into a
// profile folder "Zoë 一", the per-user install found below such a
// LOCALAPPDATA, and a help folder there (whose pages are named by their file
// names, whatever the folder's separator). Windows reads narrow text in the ANSI code page, so each of
// these fails where a path crosses the system as narrow text.
#include <windows.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/utf8.h"
#include "markdown/help.h"
#include "platform/process.h"
#include "service/netclient.h"
#include "service/support/standin.h"
#include "service/updater.h"
#include "win32_text.h"

namespace qm::service {
namespace {

using qm::wintest::setVariable;
using qm::wintest::wide;


const std::string kFolderName = "Zo\xC3\xAB \xE4\xB8\x80";

struct OutsideAsciiFolder {
  std::string root, path;
  OutsideAsciiFolder() {
    root = base::joinPath(platform::tempFolder(),
                          "qm-text-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    path = base::joinPath(root, kFolderName);
    base::makeDirs(path);
  }
  ~OutsideAsciiFolder() {
    try {
      base::removeTree(root);
    } catch (const base::Error&) {
    }
  }
};

TEST(OutsideAscii, DownloadsIntoAProfileFolderOutsideTheCodePage) {
  QM_NEED_STANDIN();
  const std::string t = testing::newTenant();
  testing::script(t, "/file", {{{"fill", 100'000}}});
  testing::script(t, "/missing", {{{"status", 404}}});
  OutsideAsciiFolder folder;
  const std::string path = base::joinPath(folder.path, "Quillmere-\xC3\xA9.msi");
  HttpOptions trusted;
  trusted.caFile = testing::standIn().ca;
  const HttpResult r = downloadHttps(t + "/file", path, trusted);
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(base::fileSizeOrZero(path), 100'000u);
  // A failed download takes its file away again.
  const HttpResult missing = downloadHttps(t + "/missing", path, trusted);
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(base::fileExists(path));
}

TEST(OutsideAscii, TheInstalledCopyBelowALocalAppDataOutsideTheCodePage) {
  OutsideAsciiFolder folder;
  const std::string local = base::joinPath(folder.path, "AppData\\Local");
  setVariable("LOCALAPPDATA", local);
  setProgramPathForTesting(local + "\\Programs\\Quillmere\\qmere.exe");
  EXPECT_EQ(installKindText(detectInstallKind()), installKindText(installMsi));
  // A loose copy elsewhere is swapped in place.
  setProgramPathForTesting(folder.path + "\\Downloads\\qmere.exe");
  EXPECT_EQ(installKindText(detectInstallKind()), installKindText(installExe));
  setProgramPathForTesting("");
}

TEST(OutsideAscii, HelpFolderPagesAreNamedByTheirFiles) {
  for (const std::string folderName : {"help", "Zo\xC3\xAB \xE4\xB8\x80"}) {
    SCOPED_TRACE(folderName);
    OutsideAsciiFolder s;
    const std::string folder = base::joinPath(s.root, folderName);
    base::makeDirs(folder);
    base::writeFile(base::joinPath(folder, "02-second.md"), "# Second {#second}\n\nBack to [the first](01-first.md).\n");
    base::writeFile(base::joinPath(folder, "01-first.md"), "# First {#first}\n\nOn to [the second](02-second.md).\n");
    base::writeFile(base::joinPath(folder, "README.md"), "# Not a page\n");
    setVariable("QMERE_HELP", folder);
    const markdown::HelpLibraryRef library = markdown::loadHelpLibrary();
    setVariable("QMERE_HELP", "");
    ASSERT_EQ(library->pages.size(), 2u);
    EXPECT_EQ(library->pages[0].name, "01-first.md");
    EXPECT_EQ(library->pages[1].name, "02-second.md");
    EXPECT_EQ(library->pages[0].title, "First");
    // A link names a page by its file name, as "help:" and the name.
    EXPECT_EQ(markdown::resolveHelpLink("02-second.md", ""), "help:" + library->pages[1].name);
  }
}

}  // namespace
}  // namespace qm::service
