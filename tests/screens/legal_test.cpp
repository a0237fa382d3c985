// The terms-of-use gate: when it is raised, what "I agree" records, the page
// over a help folder without the documents, and the acceptance sentence.
#include "screens/legal.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/settings.h"
#include "app/support/app_fixture.h"
#include "app/support/app_frames.h"
#include "base/files.h"
#include "markdown/help.h"
#include "markdown/help_page.h"
#include "ui/layout.h"

namespace qm::screens {
namespace {

using app::testing::AppFrames;

TEST(LegalStamp, IsTheVersionAndTheDocumentsDate) {
  EXPECT_EQ(legalStamp(), "1.1.0|2026-11-03");
  EXPECT_EQ(legalStamp().size(), 16u);
}

class LegalGateTest : public ::testing::Test {
 protected:
  void SetUp() override { app::testing::clearSwitches(); }
  void TearDown() override { app::testing::clearSwitches(); }
  app::testing::TempFolder folder;
};

TEST_F(LegalGateTest, RaisedUnlessAcceptedOrUnattendedAndAlwaysForThePageSwitch) {
  struct Case {
    const char* accepted;
    const char* variable;  // set to "1" (or "legal" for QMERE_PAGE); "" for none
    bool gate;
  } const cases[] = {
      {"", "", true},
      {"1.1.0|2026-11-03", "", false},
      {"1.0.4|2026-01-20", "", true},
      {"1.1.0|2026-11-03 ", "", true},
      {"", "QMERE_DEMO", false},
      {"", "QMERE_SHOT", false},
      {"", "QMERE_EXPORT", false},
      {"", "QMERE_TEST_AUTH", false},
      {"", "QMERE_TEST_FRAMES", false},
      {"1.1.0|2026-11-03", "QMERE_PAGE", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.accepted) + " " + k.variable);
    app::testing::clearSwitches();
    if (*k.variable) setenv(k.variable, std::string(k.variable) == "QMERE_PAGE" ? "legal" : "1", 1);
    EXPECT_EQ(legalGateDisabled(), *k.variable && std::string(k.variable) != "QMERE_PAGE");
    app::Settings s;
    s.legalAccepted = k.accepted;
    app::saveSettings(folder.path, s);
    app::resetHooks();
    app::hooks().initLegalGate = initLegalGate;
    const app::AppContextPtr c = app::testing::headlessContext(folder.path);
    EXPECT_EQ(c->legalGate, k.gate);
    // Deciding records nothing.
    EXPECT_EQ(app::loadSettings(folder.path).legalAccepted, k.accepted);
    app::resetHooks();
  }
}

TEST(LegalAcceptedLine, Cases) {
  app::testing::TempFolder folder;
  const app::AppContextPtr c = app::testing::headlessContext(folder.path);
  const double nov3 = 1793725200;  // 2026-11-03 17:00 UTC, noon in New York
  const struct {
    const char* stamp;
    double at;
    const char* line;
  } cases[] = {
      {"", nov3, ""},
      {"1.1.0|2026-11-03", 0, ""},
      {"1.1.0|2026-11-03", -5, ""},
      {"1.1.0|2026-11-03", nov3, "You accepted them on 3 November 2026, in version 1.1.0."},
      {"1.1.0-rc2|2026-10-01", nov3, "You accepted them on 3 November 2026, in version 1.1.0 RC2."},
      {"0.9", nov3, "You accepted them on 3 November 2026, in version 0.9."},
      // Local time: 02:00 UTC on the 4th is still the 3rd in New York.
      {"1.1.0|2026-11-03", 1793757600.9, "You accepted them on 3 November 2026, in version 1.1.0."},
  };
  for (const auto& k : cases) {
    c->settings.legalAccepted = k.stamp;
    c->settings.legalAcceptedAt = k.at;
    EXPECT_EQ(legalAcceptedLine(*c), k.line) << k.stamp << " " << k.at;
  }
}

class LegalPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::hooks().drawLegalPage = [](app::AppContext& c, const app::Rect& r) { drawLegalPage(c, r); };
    f.app().legalGate = true;
    f.app().settings.legalAccepted = "1.0.4|2026-01-20";
  }
  void TearDown() override {
    app::resetHooks();
    unsetenv("QMERE_HELP");
  }
  // "I agree" sits at the column's right, 24 pt above the window's bottom.
  void clickAgree() {
    const double control = ui::controlHeight(f.ui());
    const double right = (1000 + 860) / 2.0;
    f.click(right - 90, 700 - 24 - control / 2);
  }

  AppFrames f;
};

TEST_F(LegalPageTest, IAgreeSavesTheStampAndTheTimeAndLowersTheGate) {
  f.frames(3);
  EXPECT_TRUE(f.app().legalGate);
  clickAgree();
  EXPECT_FALSE(f.app().legalGate);
  const app::Settings saved = app::loadSettings(f.app().dataFolder);
  EXPECT_EQ(saved.legalAccepted, "1.1.0|2026-11-03");
  EXPECT_EQ(saved.legalAcceptedAt, 1773676800);  // the fixture's clock
  const auto& help = markdown::helpView(f.app());
  EXPECT_EQ(help.currentSection, 0);
  EXPECT_TRUE(help.backStack.empty());
}

// A help folder of the user's without the documents: they come from the
// built-in library, and only "I agree" records the acceptance.
TEST_F(LegalPageTest, AHelpFolderWithoutTheDocumentsShowsTheBuiltInOnes) {
  app::testing::TempFolder help;
  app::testing::writeText(base::joinPath(help.path, "01-start.md"), "# Start {#start}\n\nHello.\n");
  setenv("QMERE_HELP", help.path.c_str(), 1);
  f.frames(3);
  EXPECT_TRUE(f.app().legalGate);
  EXPECT_EQ(app::loadSettings(f.app().dataFolder).legalAccepted, "");
  // The help page keeps the folder's library.
  const markdown::HelpLibraryRef lib = markdown::getHelpLibrary(f.app());
  EXPECT_EQ(markdown::findHelpSection(*lib, "terms"), -1);
  EXPECT_GE(markdown::findHelpSection(*lib, "start"), 0);
  ASSERT_TRUE(f.app().legalView);
  EXPECT_GE(markdown::findHelpSection(*f.app().legalView->library, "privacy"), 0);
  clickAgree();
  EXPECT_FALSE(f.app().legalGate);
  EXPECT_EQ(app::loadSettings(f.app().dataFolder).legalAccepted, "1.1.0|2026-11-03");
  EXPECT_FALSE(f.app().legalView);
}

}  // namespace
}  // namespace qm::screens
