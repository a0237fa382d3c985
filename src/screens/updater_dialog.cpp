// "Check for Updates": the updater's only face. It shows what the updater's
// state holds and offers the next step; closing it never stops a check or a
// download.
#include "screens/updater_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/forms.h"
#include "app/operations.h"
#include "app/resources.h"
#include "app/settings.h"
#include "app/widget_parts.h"
#include "base/files.h"
#include "platform/desktop.h"
#include "service/updater.h"
#include "ui/buttons.h"
#include "ui/floating_windows.h"
#include "ui/labels.h"
#include "ui/layout.h"

namespace qm::screens {

using namespace service;

namespace {

using app::parts::pt;

void heading(app::AppContext& c, std::string_view text) {
  ui::UiContext& u = *c.ui;
  const ui::Rect row = ui::nextItemRect(u, pt(c, 26));
  app::drawTextWeighted(c, text, row, pt(c, 16), u.theme.text, 0, 700);
}

void openQuietly(std::string_view address) {
  try {
    platform::openUrl(address);
  } catch (const std::exception&) {
    // Nothing to show: the dialog stays as it is.
  }
}

std::int64_t sizeOnDisk(const std::string& path) {
  if (path.empty()) return 0;
  return std::int64_t(base::fileSizeOrZero(path));
}

// Uses the file's size only when a file was found. Without one the text points to the service's
// site, matching the Download Page button the dialog then offers in place of Install Update.
std::string installParagraph(const app::UpdaterState& u) {
  if (!u.found) {
    return "Download it from " + std::string(app::kServiceHost) +
           " and install it over this version; your budget and settings stay.";
  }
  const std::string size = formatByteSize(u.file.size);
  switch (detectInstallKind()) {
    case installMsi:
      return "Install Update downloads the installer (" + size +
             "), checks it and starts it; the app closes so it can replace this version.";
    case installDeb:
    case installRpm:
      return "Install Update downloads the package (" + size + ") and opens it in your software installer.";
    default:
      return "Install Update downloads it (" + size + "), checks it and puts it in place of this copy; then "
             "restart the app.";
  }
}

}  // namespace

// Draws one frame of the dialog from the updater's current state and hands the outcome back as
// text, because quitting and restarting are left to the caller. A missing or closed dialog gives
// the empty text before anything is drawn.
std::string drawUpdateDialog(app::AppContext& c) {
  if (!c.updateDialog || !c.updateDialog->open) return {};
  ui::UiContext& u = *c.ui;
  app::UpdaterState& up = c.updater;
  // Set by the click and returned only after the columns and the window have been closed;
  // returning from inside the button loop would skip endColumns and endWindow.
  bool restart = false;

  const app::DialogSize size = app::dialogSize(c, 520, 260);
  const double height = ui::fitWindowHeight(u, *c.updateDialog, size.h);
  if (ui::floatingWindow(u, "update", "Check for Updates", c.updateDialog, size.w, height, false, true, false,
                         false)) {
    const std::string version = versionLabel(up.index.version);
    // Each case only collects labels; the loop below draws them and picks the action by comparing
    // the same text, so a label changed here must be changed there too. One that matches nothing
    // there just closes the dialog.
    std::vector<std::string> buttons;
    switch (up.state) {
      case app::updateUpToDate:
        heading(c, "Quillmere is up to date");
        ui::linkParagraph(u, app::versionText() + " is the newest version.", false, 0, {});
        buttons = {"Close"};
        break;
      case app::updateAvailable:
        heading(c, version + " is available");
        ui::linkParagraph(u, "You have Quillmere " + app::versionText() + ".", false, 0, {});
        ui::linkParagraph(u, installParagraph(up), true, 0, {});
        if (!up.index.notes_url.empty()) buttons.push_back("What's New");
        buttons.push_back(up.found ? "Install Update" : "Download Page");
        buttons.push_back("Skip This Version");
        buttons.push_back("Later");
        break;
      case app::updateDownloading: {
        heading(c, "Downloading Quillmere " + version);
        const std::int64_t done = sizeOnDisk(up.downloadPath);
        // At least 1, so that a file size of 0 does not divide by zero. 30 bytes of 120 give 0.25;
        // a file larger than announced, say 130 of 120, is clamped to a full bar.
        const std::int64_t total = std::max<std::int64_t>(up.file.size, 1);
        const double fraction = std::clamp(double(done) / double(total), 0.0, 1.0);
        ui::progressBar(u, fraction, formatByteSize(done) + " of " + formatByteSize(total));
        // Progress is read from the file's size on each draw, not reported by an event, so the
        // dialog has to ask for the next frame itself.
        u.wantFrame = true;
        buttons = {"Close"};
        break;
      }
      case app::updateInstalled:
        heading(c, "Quillmere " + version);
        ui::linkParagraph(u, up.message, false, 0, {});
        if (!up.restartPath.empty()) buttons = {"Restart Now", "Later"};
        else buttons = {"Close"};
        break;
      case app::updateFailed:
        heading(c, "The update did not work");
        ui::linkParagraph(u, up.message, false, 0, {});
        buttons = {"Download Page", "Close"};
        break;
      default: {  // idle, checking
        heading(c, "Checking for updates");
        ui::linkParagraph(u, "Asking " + std::string(app::kServiceHost) + " for the newest Quillmere\xE2\x80\xA6",
                          true, 0, {});
        // The fractional part of 0.7 times the clock runs from 0 towards 1 and starts over: at
        // time 2 it is 1.4 - 1 = 0.4.
        const double turn = 0.7 * u.time;
        ui::progressBar(u, turn - std::floor(turn));
        u.wantFrame = true;
        buttons = {"Close"};
        break;
      }
    }

    ui::addSpacing(u, ui::spacing(u));
    // The first column holds only the empty label, so widths has one entry more than buttons and
    // the buttons start in the second column.
    std::vector<double> widths = {-1};
    for (const std::string& label : buttons) {
      // A label 40 pt wide would need 68 and is raised to 80; one 90 pt wide gets 118.
      widths.push_back(std::max(pt(c, 80), app::measureTextWeighted(c, label, pt(c, 13), 600) + pt(c, 28)));
    }
    ui::beginColumns(u, ui::controlHeight(u), widths);
    ui::textLabel(u, "");
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const std::string& label = buttons[i];
      const bool primary = label == "Install Update" || label == "Restart Now";
      if (!app::layoutButton(c, "upd-" + std::to_string(i), label, primary ? "primary" : "secondary")) continue;
      if (label == "What's New") {
        openQuietly(up.index.notes_url);
      } else if (label == "Install Update") {
        startUpdateDownload(c);
      } else if (label == "Download Page") {
        openQuietly(kDownloadPage);
      } else if (label == "Skip This Version") {
        c.settings.skippedVersion = up.index.version;
        app::persistSettings(c);
        c.updateDialog->open = false;
      } else if (label == "Restart Now") {
        c.updateDialog->open = false;
        up.restartRequested = true;
        restart = true;
      } else {  // Later, Close
        c.updateDialog->open = false;
      }
    }
    ui::endColumns(u);
    ui::endWindow(u);
  }

  // Cleared as it is read so that quit is reported once, and tested first so that it wins over a
  // restart clicked in the same frame.
  if (up.quitRequested) {
    up.quitRequested = false;
    return "quit";
  }
  return restart ? "restart" : std::string();
}

}  // namespace qm::screens
