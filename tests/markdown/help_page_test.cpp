// The help page and its content view through whole frames on a headless
// application context, with a help folder of the test's own.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/operations.h"
#include "app/support/app_fixture.h"
#include "app/support/app_frames.h"
#include "app/support/drawn_texts.h"
#include "base/utf8.h"
#include "markdown/help_page.h"
#include "platform/glyphs.h"
#include "platform/render.h"
#include "ui/layout.h"

namespace qm::markdown {
namespace {

namespace fs = std::filesystem;
using app::testing::AppFrames;
using app::testing::AppFramesOptions;
using app::testing::TempFolder;

// Twelve paragraphs for each heading make the page taller than the window, so the jump and scroll
// tests have room to move. The word ties the text to its section, which lets a search tell the
// sections apart.
std::string longText(const std::string& word) {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "Filler paragraph number " + std::to_string(i) + " about " + word + ".\n\n";
    return s;
}

// The paragraph under Alpha holds one link of each kind the link test clicks: known and unknown
// anchors, web, mail, a local file, a heading of another page and a page that does not exist. Each
// stream is a temporary, so its file is closed at the end of the statement, before the help is
// read.
void writeFolder(const std::string& folder) {
    std::ofstream(folder + "/a.md")
        << "# Alpha {#alpha}\n\nLinks: [to beta](#beta), [missing](#nowhere), [web](https://example.com/x), "
           "[mail](mailto:a@example.com), [file](file:///etc/passwd), [page](b.md#b-two), [bad](nofile.md).\n\n"
        << longText("alpha") << "## Beta {#beta}\n\n" << longText("beta") << "### Deep {#deep}\n\n" << longText("deep")
        << "## Gamma {#gamma}\n\n" << longText("gamma");
    std::ofstream(folder + "/b.md") << "# Bee {#b}\n\nBee text.\n\n## B two {#b-two}\n\nRecurring rule text.\n";
}

// Fixture that draws the help page alone as the screen of a headless application. A test may
// change the help folder between SetUp and start(), because the page first reads it in the frame
// start() draws. The helpers after that find points on the page by repeating its layout
// arithmetic, so a change of the page's metrics has to be made here too.
class HelpPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::testing::clearSwitches();
        writeFolder(help.path);
        setenv("QMERE_HELP", help.path.c_str(), 1);
    }
    void TearDown() override { unsetenv("QMERE_HELP"); }

    void start(int width = 1000, int height = 700) {
        frames = std::make_unique<AppFrames>(AppFramesOptions{.width = width, .height = height});
        setenv("QMERE_HELP", help.path.c_str(), 1);  // the frames cleared every switch
        // The first frame runs at once, so the library is loaded and the layout filled before a
        // test reads view() or computes a click point.
        frames->screen = [this](app::AppContext& c) { drawHelpPage(c, pageRect()); };
        frames->frame();
    }
    Rect pageRect() const { return Rect{0, 0, double(frames->app().ui->viewWidth), double(frames->app().ui->viewHeight)}; }
    app::AppContext& app() { return frames->app(); }
    HelpView& view() { return helpView(app()); }
    const HelpLibrary& lib() { return *getHelpLibrary(app()); }
    std::int64_t section(const char* anchor) { return findHelpSection(lib(), anchor); }

    // The content rectangle of the wide layout at scale 1, from the page's metrics.
    Rect contentRect() const {
        // For the default window of 1000 by 700: side = 260, x = 24 + 260 + 14 = 298 and top = 60,
        // which gives a rectangle 678 wide and 630 high. From a window about 1116 wide on, the
        // sidebar stays at 290.
        const Rect r = pageRect();
        const double side = std::clamp(0.26 * r.w, 200.0, 290.0);
        const double x = 24 + side + 14;
        const double top = 18 + 32 + 10;
        return Rect{x, top, r.w - 24 - x, std::max(60.0, r.h - top - 10)};
    }
    // A point over the middle of the first character that carries the link.
    std::pair<double, double> linkPoint(std::int64_t link) {
        const HelpPage& page = lib().pages[std::size_t(helpSectionPage(lib(), view().currentSection))];
        const Rect rect = contentRect();
        // The text column is centred but keeps at least 32 on each side. With a content width of
        // 678 and a column of 614 both terms are 32, so the text starts at x = 330. The vertical
        // start has the same 32 of padding and moves up by the scroll offset.
        const double x0 = rect.x + std::max(32.0, (rect.w - view().layoutWidth) / 2);
        const double y0 = rect.y + 32 - view().scroll;
        for (const LayoutItem& item : view().layout.items) {
            for (const TextLine& line : item.lines) {
                const StyledText& chars = textAt(*page.doc, line.origin);
                // The carets are the edges between characters, one more than the characters
                // themselves, so character k lies between carets k and k + 1. A wrapped line
                // starts at firstChar of its text, hence the offset before the link is looked up.
                for (std::size_t k = 0; k + 1 < line.carets.size(); ++k) {
                    const std::size_t at = std::size_t(line.origin.firstChar) + k;
                    if (at < chars.size() && chars[at].link == link) {
                        return {x0 + (line.carets[k] + line.carets[k + 1]) / 2,
                                y0 + item.y + (line.top + line.bottom) / 2};
                    }
                }
            }
        }
        ADD_FAILURE() << "no link " << link;
        return {0, 0};
    }
    // Link numbers count from 1, as the characters carry them, so links[0] is number 1. Only the
    // first page is searched, while linkPoint() looks at the page of the current section; the two
    // agree only while a section of a.md is shown.
    std::int64_t linkNumber(const std::string& target) {
        const auto& links = lib().pages[0].doc->links;
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (links[i].target == target) return std::int64_t(i + 1);
        }
        ADD_FAILURE() << target;
        return 0;
    }
    // The point is computed from the current layout and scroll, so a frame must have been drawn
    // since the last jump. The closing frame does that for the next click.
    void clickLink(const std::string& target) {
        const auto [x, y] = linkPoint(linkNumber(target));
        frames->hover(x, y);
        frames->click(x, y);
        frames->frame();
    }
    // An empty string when there is no toast, since back() on an empty list is undefined.
    std::string lastToast() { return app().toasts.empty() ? std::string() : app().toasts.back().text; }

    // Declared before frames and therefore destroyed after it, so the folder object outlives the
    // application that reads from it.
    TempFolder help;
    std::unique_ptr<AppFrames> frames;
};

TEST_F(HelpPageTest, HistoryGoesBackAndForwardThroughJumps) {
    start();
    EXPECT_EQ(view().currentSection, 0);
    gotoHelpSection(app(), section("beta"), true);
    gotoHelpSection(app(), section("beta"), true);  // the section shown: nothing recorded
    gotoHelpSection(app(), section("b-two"), true);
    EXPECT_EQ(view().backStack, (std::vector<std::int64_t>{0, section("beta")}));
    frames->frame();
    // The header buttons are 32 square, start at x = 24 and stand 2 apart, so the centres clicked
    // are (40, 34) for back and (74, 34) for forward.
    const double c = 32;
    const auto clickBack = [&] { frames->click(24 + c / 2, 18 + c / 2); };
    const auto clickForward = [&] { frames->click(24 + c + 2 + c / 2, 18 + c / 2); };
    clickBack();
    EXPECT_EQ(view().currentSection, section("beta"));
    clickBack();
    EXPECT_EQ(view().currentSection, 0);
    clickBack();  // disabled with an empty stack
    EXPECT_EQ(view().currentSection, 0);
    // Two steps forward undo the two steps back: 0, then beta, then b-two. The click back that
    // follows leaves b-two on the forward stack, so the next jump has something to empty.
    clickForward();
    clickForward();
    EXPECT_EQ(view().currentSection, section("b-two"));
    clickBack();
    gotoHelpSection(app(), section("gamma"), true);  // a new jump empties the forward stack
    EXPECT_TRUE(view().forwardStack.empty());
    gotoHelpSection(app(), 999, true);  // outside the sections: nothing
    EXPECT_EQ(view().currentSection, section("gamma"));
}

TEST_F(HelpPageTest, OpenHelpAtSwitchesPageAndFallsBackToTheFirstSection) {
    start();
    app().page = app::pageSearch;
    // Leading hash signs are dropped before the anchor is looked up. The page left is kept in
    // returnPage, and the second call, made from the help page itself, must not overwrite it with
    // the help page.
    openHelpAt(app(), "##b-two");
    EXPECT_EQ(app().page, app::pageHelp);
    EXPECT_EQ(app().returnPage, app::pageSearch);
    EXPECT_EQ(app().frameCounter, 0);
    EXPECT_EQ(view().currentSection, section("b-two"));
    openHelpAt(app(), "no-such-anchor");
    EXPECT_EQ(view().currentSection, 0);
    EXPECT_EQ(app().returnPage, app::pageSearch);
}

TEST_F(HelpPageTest, JumpsScrollTheHeadingNearTheTopAndScrollSpyFollows) {
    start();
    const Rect rect = contentRect();
    // Top of the heading's block in layout coordinates, without the 32 of padding above the text.
    // The -1 for a block not found lies outside the layout, so a comparison with it fails.
    auto headingTop = [&](const char* anchor) {
        const std::int64_t block = lib().sections[std::size_t(section(anchor))].block;
        for (const LayoutItem& item : view().layout.items) {
            if (item.block == block) return item.y;
        }
        return -1.0;
    };
    gotoHelpSection(app(), section("beta"), true);
    frames->frame();
    // A heading at layout height y is drawn at y + 32 in the scrolled content. Taking off 12
    // leaves it 12 below the top edge of the view.
    EXPECT_DOUBLE_EQ(view().scroll, headingTop("beta") + 32 - 12);
    EXPECT_EQ(scrollSpySection(app(), view().layout, view().scroll), section("beta"));
    // Near the end the jump stops at the largest offset; scroll-spy tells
    // the section whose heading is in reach of the top.
    gotoHelpSection(app(), section("gamma"), true);
    frames->frame();
    // The 64 is the padding above and below the text, 32 each. The content scrolls until its lower
    // padding meets the bottom of the view.
    const double largest = 64 + view().layout.height - rect.h;
    EXPECT_DOUBLE_EQ(view().scroll, std::min(largest, headingTop("gamma") + 32 - 12));
    // Scrolled to the heading's own layout height, the heading stands 32 below the top and counts
    // as reached. With 25 less it stands 57 below, and the section before it is still the one
    // being read.
    EXPECT_EQ(scrollSpySection(app(), view().layout, headingTop("deep")), section("deep"));
    EXPECT_EQ(scrollSpySection(app(), view().layout, headingTop("deep") - 25), section("beta"));
    gotoHelpSection(app(), 0, true);
    frames->frame();
    EXPECT_EQ(view().scroll, 0);
    EXPECT_EQ(scrollSpySection(app(), view().layout, 0), 0);
}

TEST_F(HelpPageTest, KeysScrollOnlyOverTheContentAndWithoutFocus) {
    start();
    const Rect rect = contentRect();
    const double largest = 64 + view().layout.height - rect.h;
    // Without this the key checks would compare zero with zero on a page that fits the window.
    ASSERT_GT(largest, 0);
    frames->hover(rect.x + 50, rect.y + 50);
    frames->keyFrame(platform::keyEnd);
    EXPECT_DOUBLE_EQ(view().scroll, largest);
    frames->keyFrame(platform::keyHome);
    EXPECT_DOUBLE_EQ(view().scroll, 0);
    // Page Down moves nine tenths of the view, 567 of 630 here, and the arrow key moves 40 back to
    // 527. Both start from the top, which Home has just restored.
    frames->keyFrame(platform::keyPageDown);
    EXPECT_DOUBLE_EQ(view().scroll, 0.9 * rect.h);
    frames->keyFrame(platform::keyUp);
    EXPECT_DOUBLE_EQ(view().scroll, 0.9 * rect.h - 40);
    // Ctrl+F puts the focus in the search field; then End edits, never scrolls.
    frames->keyFrame(platform::keyF, platform::modCtrl);
    frames->keyFrame(platform::keyEnd);
    EXPECT_DOUBLE_EQ(view().scroll, 0.9 * rect.h - 40);
    // Away from the content the keys do nothing either.
    frames->keyFrame(platform::keyEscape);
    // Escape has taken the focus out of the field, so the pointer's place, left of the sidebar's
    // margin at 24, is the only thing left to stop Home.
    frames->hover(5, 300);
    frames->keyFrame(platform::keyHome);
    EXPECT_DOUBLE_EQ(view().scroll, 0.9 * rect.h - 40);
}

TEST_F(HelpPageTest, SearchTypedShowsResultsAndEnterJumpsWithHighlights) {
    start();
    frames->keyFrame(platform::keyF, platform::modCtrl);
    // The word occurs only under "B two", so exactly one result is expected, and it lies on
    // another page than the one shown. The jump by Enter therefore also changes the page.
    frames->type("Recurring");
    frames->frame();
    EXPECT_EQ(view().searchText, "Recurring");
    ASSERT_EQ(view().results.size(), 1u);
    EXPECT_EQ(view().resultsQuery, "Recurring");
    EXPECT_EQ(view().results[0].section, section("b-two"));
    frames->keyFrame(platform::keyEnter);
    EXPECT_EQ(view().currentSection, section("b-two"));
    // The words to mark are kept in lower case, whatever case was typed.
    EXPECT_EQ(view().highlightWords, std::vector<std::string>{"recurring"});
    EXPECT_EQ(view().searchText, "");

    frames->keyFrame(platform::keyF, platform::modCtrl);
    frames->type("zzzz");
    frames->frame();
    frames->keyFrame(platform::keyEnter);
    EXPECT_EQ(view().searchText, "zzzz");  // no hits: the text stays
    EXPECT_TRUE(view().results.empty());
    EXPECT_EQ(view().currentSection, section("b-two"));
    frames->keyFrame(platform::keyF, platform::modCtrl);
    frames->keyFrame(platform::keyEscape);
    EXPECT_EQ(view().searchText, "");
}

// Enter leaves the field with the found words marked in the text; Escape,
// in the field or after it, clears the search and every mark.
TEST_F(HelpPageTest, EscapeClearsTheSearchAndItsHighlights) {
    start();
    // Marks are recognised in the drawing by their colour alone, so this must equal the highlight
    // colour the page uses.
    const platform::Color mark = platform::rgba(1, 0.82, 0.2, 0.45);
    const auto marks = [&] { return app::testing::drawnIn(app(), mark).size(); };
    // Both rounds run on the same application, so the second also shows that a search works again
    // after the first was cleared.
    for (const bool inField : {false, true}) {
        SCOPED_TRACE(inField ? "typing again" : "after Enter");
        frames->keyFrame(platform::keyF, platform::modCtrl);
        frames->type("Recurring");
        frames->frame();
        frames->keyFrame(platform::keyEnter);
        ASSERT_EQ(view().highlightWords, std::vector<std::string>{"recurring"});
        frames->frame();
        // Proves that marks were drawn at all; otherwise the count of zero at the end would hold
        // even if none ever appeared.
        ASSERT_GT(marks(), 0u);
        if (inField) {
            frames->keyFrame(platform::keyF, platform::modCtrl);
            frames->type("rule");
            frames->frame();
        }
        // In the first round the field has lost the focus through Enter and only the marks are
        // left to clear. In the second the field holds a new query while the marks of the earlier
        // search still exist.
        frames->keyFrame(platform::keyEscape);
        frames->frame();
        EXPECT_EQ(view().searchText, "");
        EXPECT_TRUE(view().highlightWords.empty());
        EXPECT_EQ(marks(), 0u);
    }
}

TEST_F(HelpPageTest, ClickingAResultJumpsAndEmptiesTheSearch) {
    start();
    frames->keyFrame(platform::keyF, platform::modCtrl);
    frames->type("filler gamma");
    frames->frame();
    ASSERT_FALSE(view().results.empty());
    // Copied before the click, because the jump empties the search these results belong to.
    const std::int64_t first = view().results[0].section;
    // The first row of the results list in the sidebar, 6 below its top.
    frames->click(24 + 40, 60 + 6 + 10);
    EXPECT_EQ(view().currentSection, first);
    EXPECT_EQ(view().searchText, "");
    EXPECT_EQ(view().highlightWords, (std::vector<std::string>{"filler", "gamma"}));
}

// Replaces the PATH with a folder of its own for as long as it lives, so a program looked up by
// name is found only if it was put there. With present set, that is an xdg-open script that
// appends its first argument to a file; without it, the lookup fails. The environment belongs to
// the whole process, so keep the object in a narrow scope.
class FakeDesktop {
public:
    explicit FakeDesktop(bool present) {
        if (present) {
            const std::string script = folder.file("xdg-open");
            std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << folder.file("opened") << "'\n";
            // A file written through a stream is not executable, and the lookup on the PATH would
            // not start it without this permission.
            fs::permissions(script, fs::perms::owner_all);
        }
        // Copied into a string before setenv, which may invalidate the pointer getenv returned. If
        // there was no PATH, the default of oldPath is what the destructor sets.
        if (const char* path = std::getenv("PATH")) oldPath = path;
        setenv("PATH", folder.path.c_str(), 1);
    }
    // The tests after this one in the same process look for their tools on
    // the PATH the program was started with.
    ~FakeDesktop() { setenv("PATH", oldPath.c_str(), 1); }
    std::string opened() {
        // The opener runs as a process of its own, so its file may appear after the click has
        // returned. The wait is 200 times 10 ms, 2 seconds at most.
        for (int i = 0; i < 200 && !fs::exists(folder.file("opened")); ++i) usleep(10000);
        return app::testing::readText(folder.file("opened"));
    }
    TempFolder folder;
    std::string oldPath = "/usr/bin:/bin";
};

TEST_F(HelpPageTest, LinksJumpOpenOrTellWhyNot) {
    start();
    clickLink("#beta");
    EXPECT_EQ(view().currentSection, section("beta"));
    EXPECT_EQ(view().backStack, std::vector<std::int64_t>{0});
    // Back to the first page and one frame drawn, because clickLink() takes link numbers from that
    // page and points from the layout last drawn.
    gotoHelpSection(app(), 0, true);
    frames->frame();

    // An anchor that no section has is ignored without a message, unlike a page or file that
    // cannot be opened.
    clickLink("#nowhere");
    EXPECT_EQ(view().currentSection, 0);
    EXPECT_TRUE(app().toasts.empty());

    // The file says b.md#b-two; links to other documents of the folder are stored with the prefix
    // help: and must be looked up in that form.
    clickLink("help:b.md#b-two");
    EXPECT_EQ(view().currentSection, section("b-two"));
    gotoHelpSection(app(), 0, true);
    frames->frame();

    clickLink("help:nofile.md");
    EXPECT_EQ(lastToast(), "Could not open help:nofile.md");
    clickLink("file:///etc/passwd");
    EXPECT_EQ(lastToast(), "Could not open file:///etc/passwd");
#ifndef _WIN32
    // The desktop's opener stands in for xdg-open on the PATH; on Windows the
    // shell opens links (the platform's Win32 tests).
    {
        // The block ends the desktop's life before the next one is made, so each saves and
        // restores the real PATH and not the other's folder.
        FakeDesktop desktop(true);
        clickLink("mailto:a@example.com");
        EXPECT_EQ(desktop.opened(), "mailto:a@example.com\n");
    }
    {
        FakeDesktop desktop(false);  // xdg-open cannot be started
        clickLink("https://example.com/x");
        EXPECT_EQ(lastToast(), "Could not open https://example.com/x");
    }
#endif
    // None of the links that left the help or failed to open moved the reader away from the first
    // section.
    EXPECT_EQ(view().currentSection, 0);
}

// A page may hold several topics, each a level-1 section: each is a row of
// the contents under its own name, not hidden under the page's first title,
// and the level-2 sections show under the topic being read.
TEST_F(HelpPageTest, TheContentsListEveryTopicOfAPageUnderItsOwnName) {
    // Written before start(), so the library finds it with the other two files. The page has two
    // level-1 headings, which makes four topics on three pages.
    std::ofstream(help.file("c.md")) << "# Sea {#sea}\n\nSea text.\n\n## Sea one\n\nMore sea.\n\n"
                                        "# Sky {#sky}\n\nSky text.\n\n## Sky one\n\nHigh.\n\n## Sky two\n\nHigher.\n";
    app::testing::DrawnTexts drawn;
    start();
    ASSERT_EQ(lib().pages.size(), 3u);
    // A row of the sidebar (the content to its right shows the same titles).
    const double sidebarRight = 24 + std::clamp(0.26 * 1000, 200.0, 290.0);
    auto row = [&](const std::string& title) -> std::optional<app::testing::SeenText> {
        for (const app::testing::SeenText& t : drawn.all())
            if (t.text == title && t.x < sidebarRight) return t;
        return std::nullopt;
    };
    // One click in the contents and what must be seen after it: rows lists level-2 titles that
    // must be in the sidebar, notRows those that must not. The four topics are checked at every
    // step.
    struct Step {
        const char* click;   // a row's title; the first step clicks nothing
        const char* anchor;  // of the section then shown
        std::vector<std::string> rows, notRows;
    };
    // The steps depend on their order, since each clicks a row drawn in the step before. "Sky two"
    // can be clicked only because "Sky" has just opened its sections.
    const Step steps[] = {
        {nullptr, "alpha", {"Beta", "Gamma"}, {"Sea one", "Sky one", "Sky two", "B two"}},
        {"Sky", "sky", {"Sky one", "Sky two"}, {"Sea one", "Beta"}},
        {"Sky two", "sky-two", {"Sky one", "Sky two"}, {"Sea one"}},
        {"Sea", "sea", {"Sea one"}, {"Sky one", "Sky two"}},
        {"Bee", "b", {"B two"}, {"Sky one", "Sea one"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.click ? step.click : "(start)");
        if (step.click) {
            const auto at = row(step.click);
            ASSERT_TRUE(at) << "no row " << step.click;
            frames->hover(at->x, at->y);
            frames->click(at->x, at->y);
        }
        // Forgets what was drawn up to the click, so the rows checked now, and the one clicked in
        // the next step, come from a frame that shows the new section.
        drawn.clear();
        frames->frame();
        EXPECT_EQ(view().currentSection, section(step.anchor));
        for (const char* topic : {"Alpha", "Bee", "Sea", "Sky"}) EXPECT_TRUE(row(topic)) << topic;
        for (const std::string& title : step.rows) EXPECT_TRUE(row(title)) << title;
        for (const std::string& title : step.notRows) EXPECT_FALSE(row(title)) << title;
    }
}

TEST_F(HelpPageTest, NarrowWindowsTradeTheSidebarForAContentsButton) {
    start(700, 700);
    const double c = 32;
    // The button is 32 wide and ends 24 from the right edge, so its centre is at x = 660. The same
    // button opens and closes the contents.
    frames->click(700 - 24 - c / 2, 18 + c / 2);  // contents
    EXPECT_TRUE(view().showContents);
    frames->click(700 - 24 - c / 2, 18 + c / 2);
    EXPECT_FALSE(view().showContents);
    // Wide: the tour button sits at the right edge and starts the tour.
    frames = nullptr;
    start(1000, 700);
    frames->click(1000 - 24 - 10, 18 + c / 2);
    EXPECT_EQ(app().tourStep, 0);
}

TEST_F(HelpPageTest, TheTourButtonsLabelFollowsTheScale) {
    // The same page in points at scales 1 and 2: the button's label and icon,
    // drawn in the text colour at the header's right end, twice as wide.
    double widths[2] = {0, 0};
    for (int scale = 1; scale <= 2; ++scale) {
        frames = nullptr;
        start(1000 * scale, 700 * scale);
        // The window has twice the pixels at scale 2, so the page keeps its 1000 by 700 points and
        // the wide layout. The scale is set after start() has drawn a frame, so more frames are
        // run before pixelScale is checked.
        app().settings.uiScale = scale;
        frames->frames(2);
        ASSERT_DOUBLE_EQ(app().ui->pixelScale, scale);
        // The right 180 points of the 60 point high header, turned into pixels: at scale 2 that is
        // x from 1640 to 2000 and y from 0 to 120.
        const auto label = app::testing::glyphsIn(app(), app().ui->theme.text,
                                                  Rect{(1000 - 180.0) * scale, 0, 180.0 * scale, 60.0 * scale});
        // The label has nine letters, and the space leaves no glyph to count.
        ASSERT_GE(label.count, 9) << scale;  // "Start tour"
        widths[scale - 1] = label.x1 - label.x0;
    }
    EXPECT_NEAR(widths[1] / widths[0], 2, 0.15);  // hinting differs between the sizes
}

TEST_F(HelpPageTest, FolderWithoutDocumentsShowsOnlyTheNotice) {
    // SetUp has written both files; they must be gone before start() loads the library.
    fs::remove(help.file("a.md"));
    fs::remove(help.file("b.md"));
    start();
    EXPECT_TRUE(lib().sections.empty());
    drawHelpContent(app(), Rect{0, 0, 500, 500});  // nothing to show, nothing to break
    EXPECT_TRUE(view().layout.items.empty());
}

TEST_F(HelpPageTest, LayoutIsRedoneOnlyWhenTheColumnWidthChanges) {
    start(1300, 700);
    // The content is 1300 - 24 - 328 = 948 wide. Less 64 of padding that leaves 884, which is cut
    // to the largest column of 760.
    EXPECT_EQ(view().layoutWidth, 760);
    // The address of the first item serves as the sign of a kept layout: a call that reuses it
    // leaves the items where they are.
    const LayoutItem* wide = view().layout.items.data();
    drawHelpContent(app(), Rect{0, 0, 1200, 400});  // still 760 wide: the same layout
    EXPECT_EQ(view().layout.items.data(), wide);
    // Between 200 and 760 the column follows the width.
    drawHelpContent(app(), Rect{0, 0, 500, 400});
    EXPECT_EQ(view().layoutWidth, 500 - 64);
    const LayoutItem* cached = view().layout.items.data();
    // Position and height differ but the width is the same, so nothing has to be wrapped again.
    drawHelpContent(app(), Rect{10, 10, 500, 300});
    EXPECT_EQ(view().layout.items.data(), cached);
    // 200 - 64 would be 136, below the smallest column, so the width stays at 200.
    drawHelpContent(app(), Rect{0, 0, 200, 400});
    EXPECT_EQ(view().layoutWidth, 200);
}

// measureNext() returns the width of all the text so far, not of the one character. It must equal
// a fresh measurement of the same prefix exactly, hence EXPECT_EQ on doubles and no tolerance. The
// texts contain what makes widths differ from a plain sum: pairs that fonts often kern, letters
// that may form ligatures, and characters outside ASCII.
TEST(HelpMeasure, IncrementalWidthsAreTheWholeWidthsBitForBit) {
    app::testing::clearSwitches();
    TempFolder data;
    const app::AppContextPtr c = app::testing::headlessContext(data.path);
    const TextMeasure m = measureClosure(*c);
    EXPECT_EQ(m.baseSize, 14);
    for (FaceKind face : {FaceKind::regular, FaceKind::bold, FaceKind::code}) {
        for (const std::string text : {"AVAWAToffice Ta", "Ünïcödé — “quotes” 12,345.67", "fi fl ffi"}) {
            // The cursor carries the state of one run of text, so each text and face starts with a
            // new one.
            MeasureCursor cursor;
            std::string prefix;
            std::size_t pos = 0;
            while (pos < text.size()) {
                const std::size_t start = pos;
                // decodeUtf8() moves pos past the whole character, so the prefix grows by complete
                // characters: one byte for "A", three for the dash. Cutting at single bytes would
                // measure broken text.
                const char32_t cp = base::decodeUtf8(text, pos);
                prefix.append(text, start, pos - start);
                const double step = m.measureNext(cursor, cp, face, 14.5);
                EXPECT_EQ(step, m.measureWidth(prefix, face, 14.5)) << prefix;
            }
        }
    }
}

}  // namespace
}  // namespace qm::markdown
