// Pictures of the help page through the real application window: 700 wide
// with the contents, and search results typed with their highlights, in both
// themes. Written under the build folder to be looked at.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_window.h"
#include "markdown/help_page.h"

namespace qm::markdown {
namespace {

using app::testing::AppWindow;
using app::testing::AppWindowOptions;

std::string shotPath(const std::string& name) {
    const std::string folder = QM_BINARY_DIR "/tests/markdown/shots";
    std::filesystem::create_directories(folder);
    return folder + "/" + name + ".png";
}

class HelpPictures : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!app::testing::haveDisplay()) GTEST_SKIP() << "no display";
        // The page as the program registers it, remembering where it went.
        app::hooks().drawHelpPage = [this](app::AppContext& c, const Rect& r) {
            page = r;
            drawHelpPage(c, r);
        };
    }
    void TearDown() override { app::resetHooks(); }
    Rect page;
};

TEST_P(HelpPictures, ContentsOnANarrowWindow) {
    const std::string theme = GetParam();
    AppWindow w(AppWindowOptions{.width = 700, .height = 820, .switches = {{"QMERE_THEME", theme}}});
    app::switchPage(w.app(), app::pageHelp);
    w.frames(2);
    w.click(page.x + page.w - 24 - 16, page.y + 18 + 16);  // the contents button
    w.frames(2);
    EXPECT_TRUE(helpView(w.app()).showContents);
    w.shot(shotPath("help_contents_700_" + theme));
}

TEST_P(HelpPictures, TypedResultsAndHighlights) {
    const std::string theme = GetParam();
    AppWindow w(AppWindowOptions{.width = 1280, .height = 820, .switches = {{"QMERE_THEME", theme}}});
    app::switchPage(w.app(), app::pageHelp);
    w.frames(2);
    w.key(platform::keyF, platform::modCtrl);
    w.frame();
    w.type("recurring rule");
    w.frames(2);
    EXPECT_FALSE(helpView(w.app()).results.empty());
    w.shot(shotPath("help_results_" + theme));
    w.key(platform::keyEnter);
    w.frames(3);
    EXPECT_EQ(helpView(w.app()).highlightWords, (std::vector<std::string>{"recurring", "rule"}));
    w.shot(shotPath("help_highlights_" + theme));
}

INSTANTIATE_TEST_SUITE_P(Themes, HelpPictures, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace qm::markdown
