#pragma once
// The help page and its content view: a toolbar with back, forward, search,
// contents and tour buttons, a sidebar with the contents or the search results
// and the page's document laid out in a centred column. It also owns the
// navigation other screens use: getHelpLibrary, gotoHelpSection, openHelpAt.
// The terms-of-use page draws its text with drawHelpContent.
//
// Sections (files):
//   page, navigation, contents and results ... help_page.cpp
//   content view and its drawing ............. help_view.cpp
//
// Lengths named in points are multiplied by the UI scale (app::scalePx).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "markdown/help.h"
#include "markdown/layout.h"
#include "platform/glyphs.h"

namespace qm::markdown {

using platform::Color;
using platform::Rect;

// The help's state in the application context, made with its first use.
struct HelpView {
    HelpLibraryRef library;
    std::int64_t currentSection = 0;
    double scroll = 0;
    double largestScroll = 0;          // of the content as last drawn
    std::int64_t pendingSection = -1;  // scrolled to in the view's next frame
    DocLayout layout;                  // of layoutPage at layoutWidth
    std::int64_t layoutPage = -1;
    double layoutWidth = 0;
    std::string searchText;
    std::vector<HelpSearchResult> results;
    std::string resultsQuery;
    std::vector<std::string> highlightWords;  // lower case
    bool showContents = false;
    std::vector<std::int64_t> backStack, forwardStack;  // newest last
};

HelpView& helpView(app::AppContext& c);

// ===== Page and navigation =====

// Loads the library on first use; a failure propagates and the next call tries again.
HelpLibraryRef getHelpLibrary(app::AppContext& c);
// An index outside the sections does nothing; push records the section left.
void gotoHelpSection(app::AppContext& c, std::int64_t index, bool push);
// Switches to the help page at the anchor's section (the first when none has it).
void openHelpAt(app::AppContext& c, std::string_view anchor);
void drawHelpPage(app::AppContext& c, const Rect& rect);
void drawHelpToc(app::AppContext& c, const Rect& rect, std::int64_t highlighted);
void drawHelpResults(app::AppContext& c, const Rect& rect, std::string_view query);
// The last section of the current page whose heading lies at most 24 pt below the scroll offset;
// at the end of the scroll, the current section when it comes later.
std::int64_t scrollSpySection(app::AppContext& c, const DocLayout& layout, double scroll);

// ===== Content view =====

void drawHelpContent(app::AppContext& c, const Rect& rect);
// Over the application's fonts at the help's base size.
TextMeasure measureClosure(app::AppContext& c);
// Widths are platform::measureText's; the incremental form runs the same
// steps, so it agrees with them bit for bit. Images get the placeholder size.
TextMeasure atlasTextMeasure(platform::GlyphAtlasPtr regular, platform::GlyphAtlasPtr bold,
                             platform::GlyphAtlasPtr code, double baseSize);
void drawOp(app::AppContext& c, const DrawOp& op, double x0, double y0);
Color inkColour(const app::AppContext& c, InkRole role);
// x and y from the column's left and the layout's top; a 1-based link or 0.
std::int64_t hitTestLink(const RichDoc& doc, const DocLayout& layout, double x, double y);
void drawSearchHighlights(app::AppContext& c, const RichDoc& doc, const std::vector<TextLine>& lines, double x0,
                          double y0, const std::vector<std::u32string>& words);
// Follows a link's target as a click does: "#" anchors and "help:" pages move
// within the help, web and mail addresses go to the desktop.
void followHelpLink(app::AppContext& c, const std::string& target);

}  // namespace qm::markdown
