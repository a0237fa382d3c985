// The update dialog in each state and both themes, through the real window
// (no start-up switch reaches it): the pictures stay under
// tests/screens/shots in the build folder to be looked at. And what its
// buttons do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/hooks.h"
#include "app/support/app_window.h"
#include "base/files.h"
#include "screens/support/references.h"
#include "screens/updater_dialog.h"
#include "service/updater.h"
#include "ui/context.h"

namespace qm::screens {

using namespace service;
namespace {

using app::testing::AppWindow;
using app::testing::AppWindowOptions;

// Fills in a found release once, so each scene built on it differs only in its state and in what
// it sets afterwards. The file is 18'350'080 bytes, which is 17.5 MiB.
app::UpdaterState offered(std::uint8_t state) {
  app::UpdaterState u;
  u.state = state;
  u.index.version = "1.2.0-rc.1";
  u.index.notes_url = "https://quillmere.app/notes/1.2.0";
  u.file = ManifestFile{"linux", "x64", "tar", "qmere-1.2.0.tar.gz", 18'350'080, std::string(64, 'a')};
  u.found = true;
  return u;
}

struct UpdateScene {
  const char* name;
  app::UpdaterState state;
};

// Scenes are copied into the list, and each starts from a fresh state, so no field set for one
// shows up in the next picture.
std::vector<UpdateScene> updateScenes(const std::string& downloadPath) {
  std::vector<UpdateScene> out;
  app::UpdaterState checking;
  checking.state = app::updateChecking;
  out.push_back({"checking", checking});
  app::UpdaterState upToDate;
  upToDate.state = app::updateUpToDate;
  out.push_back({"up-to-date", upToDate});
  out.push_back({"available", offered(app::updateAvailable)});
  // Still an available update, but with no file found for this device and no notes address: the
  // second look of the same state.
  app::UpdaterState bare = offered(app::updateAvailable);
  bare.found = false;
  bare.index.notes_url.clear();
  out.push_back({"available-download-page", bare});
  app::UpdaterState downloading = offered(app::updateDownloading);
  downloading.downloadPath = downloadPath;
  out.push_back({"downloading", downloading});
  app::UpdaterState installed = offered(app::updateInstalled);
  installed.message = "Quillmere 1.2.0-rc.1 is installed. It starts when you restart the app.";
  installed.restartPath = "/opt/quillmere/bin/qmere";
  out.push_back({"installed", installed});
  app::UpdaterState failed = offered(app::updateFailed);
  failed.message =
      "The download is not the file the release lists (its checksum differs), so it was not installed. Try again, "
      "or download the app from https://quillmere.app/download.";
  out.push_back({"failed", failed});
  return out;
}

TEST(UpdateDialog, EachStateInBothThemes) {
  if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display";
  for (const char* theme : {"light", "dark"}) {
    AppWindow w(AppWindowOptions{1000, 700, {{"QMERE_THEME", theme}, {"QMERE_DEMO", "1"}}});
    // The hook is global, not part of the window, so it is set for each window and reset at the
    // end of each pass.
    app::hooks().drawUpdateDialog = drawUpdateDialog;
    const std::string partial = base::joinPath(w.dataFolder(), ".qmere-update-qmere-1.2.0.tar.gz");
    // 7'340'032 bytes are 7 MiB, and 7 / 17.5 = 0.4 of the size that offered() gives.
    base::writeFile(partial, std::string(7'340'032, 'x'));  // 40 % of the file
    for (const UpdateScene& s : updateScenes(partial)) {
      // Replaces the whole updater state before the dialog opens, so nothing of the previous scene
      // remains.
      w.app().updater = s.state;
      openUpdateDialog(w.app());
      w.frames(3);
      w.shot(testing::shotPath(std::string("update-") + s.name + "-" + theme));
      EXPECT_TRUE(w.app().updateDialog->open) << s.name;
      // Closes the dialog by its flag and draws a frame, so the next scene opens it anew.
      w.app().updateDialog->open = false;
      w.frames(1);
    }
    app::resetHooks();
  }
}

// The request is set while the dialog is closed and must survive frames drawn without it. The
// first frame with the dialog open moves it on: the updater's flag falls and the app's own rises.
TEST(UpdateDialog, QuitWaitsForTheWindowAndFollowsAnInstallerStart) {
  if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display";
  AppWindow w;
  app::hooks().drawUpdateDialog = drawUpdateDialog;
  app::AppContext& c = w.app();
  c.updater = offered(app::updateInstalled);
  c.updater.quitRequested = true;
  w.frames(2);  // closed: the request waits
  EXPECT_TRUE(c.updater.quitRequested);
  EXPECT_FALSE(c.quitRequested);
  openUpdateDialog(c);
  w.frame();
  EXPECT_FALSE(c.updater.quitRequested);
  EXPECT_TRUE(c.quitRequested);
  app::resetHooks();
}

}  // namespace
}  // namespace qm::screens
