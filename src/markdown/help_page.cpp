// The help page: toolbar, contents, search results, history and the moves
// other screens ask for.
#include <algorithm>
#include <cmath>

#include "app/operations.h"
#include "app/widgets.h"
#include "base/errors.h"
#include "markdown/help_page.h"
#include "platform/desktop.h"
#include "platform/icons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/textedit.h"

namespace qm::markdown {

namespace {

using app::scalePx;

// The index must already be in range: the cast would turn a negative one into a huge position.
// Callers pass indexes bounded by a page's firstSection and lastSection, or a section number taken
// from a search result.
const HelpSection& sectionAt(const HelpLibrary& lib, std::int64_t index) {
    return lib.sections[static_cast<std::size_t>(index)];
}

// The second of two shown lines when more follow: it ends in " …", cut to fit.
std::string lastShownLine(app::AppContext& c, std::string line, double maxWidth, double size) {
    static const std::string kMore = " \xE2\x80\xA6";
    // Measures the line together with the ending, so the returned text fits as a whole. If nothing
    // fits, the line runs empty and the ending alone is returned, even when it is wider than
    // maxWidth.
    while (!line.empty() && app::measureTextWeighted(c, line + kMore, size, 400) > maxWidth) {
        // Removes one whole UTF-8 character. Bytes of the form 10xxxxxx continue a character, so
        // cut moves left to its first byte: for "é" (C3 A9) it starts at A9, steps back to C3, and
        // both bytes go.
        std::size_t cut = line.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return line + kMore;
}

}  // namespace

HelpView& helpView(app::AppContext& c) {
    // Every function here reaches the state through this call, so none of them has to care which
    // one runs first in a frame.
    if (!c.helpView) c.helpView = std::make_shared<HelpView>();
    return *c.helpView;
}

// ===== Navigation =====

HelpLibraryRef getHelpLibrary(app::AppContext& c) {
    HelpView& v = helpView(c);
    if (!v.library) {
        // If the load throws, v.library stays empty and pendingSection keeps its value, because
        // neither assignment is reached.
        v.library = loadHelpLibrary();
        v.pendingSection = -1;
    }
    return v.library;
}

void gotoHelpSection(app::AppContext& c, std::int64_t index, bool push) {
    // Fetched before any state is set: a first load resets pendingSection to -1, so loading after
    // the assignment below would lose the jump.
    const HelpLibraryRef lib = getHelpLibrary(c);
    HelpView& v = helpView(c);
    if (index < 0 || index >= static_cast<std::int64_t>(lib->sections.size())) return;
    // Works like a browser's history: with 3 current and a back stack of [0], a pushed move to 5
    // leaves [0, 3] and empties the forward stack. Moving to the section already current records
    // nothing, but still sets pendingSection below, so the view returns to its heading.
    if (push && index != v.currentSection) {
        v.backStack.push_back(v.currentSection);
        v.forwardStack.clear();
    }
    v.currentSection = index;
    v.pendingSection = index;
    // In the narrow layout the contents list takes the document's place, so it has to close for
    // the target to be seen.
    v.showContents = false;
    c.redrawRequested = true;
}

void openHelpAt(app::AppContext& c, std::string_view anchor) {
    const HelpLibraryRef lib = getHelpLibrary(c);
    // Gives a negative number when no section has the anchor; the last line of this function turns
    // that into section 0.
    const std::int64_t section = findHelpSection(*lib, anchor);
    if (c.page != app::pageHelp) {
        // The account and welcome pages are left the way they came; returning
        // to them from elsewhere would lead back here.
        const std::uint8_t back =
            c.page != app::pageAccount && c.page != app::pageWelcome ? c.page : c.returnPage;
        // The return page is chosen before the switch, because it depends on the page being left,
        // and stored after it. When the help is already open this block is skipped and returnPage
        // keeps its value.
        app::switchPage(c, app::pageHelp);
        c.returnPage = back;
    }
    c.frameCounter = 0;
    // Pushed, so Back leads to the section that was last current in the help, even when this call
    // came from another screen.
    gotoHelpSection(c, section < 0 ? 0 : section, true);
}

void followHelpLink(app::AppContext& c, const std::string& target) {
    const HelpLibraryRef lib = getHelpLibrary(c);
    HelpView& v = helpView(c);
    if (target.starts_with('#')) {
        const std::int64_t section = findHelpSection(*lib, target.substr(1));
        // An unknown anchor is ignored without a message, and the marked search words stay because
        // nothing has moved.
        if (section < 0) return;
        v.highlightWords.clear();
        gotoHelpSection(c, section, true);
        return;
    }
    if (target.starts_with("help:")) {
        // A link to another document of the library, with or without an anchor.
        const std::string rest = target.substr(5);
        // For "help:guide#setup" rest is "guide#setup", hash is 5 and file is "guide". Without a
        // "#", hash is npos and substr(0, npos) keeps the whole rest as the file name.
        const std::size_t hash = rest.find('#');
        const std::string file = rest.substr(0, hash);
        for (std::size_t p = 0; p < lib->pages.size(); ++p) {
            const HelpPage& page = lib->pages[p];
            // A page whose lastSection lies before its firstSection has no section to go to, so it
            // is passed over; if no other page matches, the loop ends in the error message.
            if (page.name != file || page.lastSection < page.firstSection) continue;
            std::int64_t section = page.firstSection;
            if (hash != std::string::npos) {
                const std::int64_t found = findHelpSection(*lib, rest.substr(hash + 1));
                // The anchor is looked up in the whole library and may turn up on a different
                // page. It counts only when it lies on page p; otherwise the link opens that page
                // at its first section.
                if (found >= 0 && helpSectionPage(*lib, found) == static_cast<std::int64_t>(p)) section = found;
            }
            v.highlightWords.clear();
            gotoHelpSection(c, section, true);
            return;
        }
        app::toastError(c, "Could not open " + target);
        return;
    }
    if (target.empty()) return;
    try {
        platform::openUrl(target);
    } catch (const base::Error&) {
        // A refused address (ValueError) or a desktop that cannot open it (OsError).
        app::toastError(c, "Could not open " + target);
    }
}

// ===== The page =====

std::int64_t scrollSpySection(app::AppContext& c, const DocLayout& layout, double scroll) {
    const HelpLibraryRef lib = getHelpLibrary(c);
    const HelpView& v = helpView(c);
    // Must come before the page lookup, which needs a valid current section.
    if (lib->sections.empty()) return 0;
    const HelpPage& page = lib->pages[static_cast<std::size_t>(helpSectionPage(*lib, v.currentSection))];
    std::int64_t answer = page.firstSection;
    // The margin makes a heading count as reached slightly before it touches the top. At scale 1
    // and scroll 500 the limit is 524: of headings at 0, 510 and 530, the one at 510 is the
    // answer.
    const double limit = scroll + scalePx(c, 24);
    for (std::int64_t s = page.firstSection; s <= page.lastSection; ++s) {
        // Stays 0 when no layout item belongs to the section's block, which places such a section
        // at the top of the page. Otherwise the first item of the block gives its position.
        double top = 0;
        for (const LayoutItem& item : layout.items) {
            if (item.block == sectionAt(*lib, s).block) {
                top = item.y;
                break;
            }
        }
        if (top <= limit) answer = s;
    }
    // Scrolled as far as it goes, the page cannot bring a late heading to the
    // top: a section jumped to there is still the one being read.
    if (scroll >= v.largestScroll - 0.5 && v.currentSection > answer) answer = v.currentSection;
    return answer;
}

// One row per level-1 section (a page's first row carries the page's title),
// so a page holding several topics lists each under its own name; the level-2
// sections show under the row that holds the part of the page being read.
void drawHelpToc(app::AppContext& c, const Rect& rect, std::int64_t highlighted) {
    ui::UiContext& u = *c.ui;
    const platform::Theme& th = u.theme;
    platform::Renderer& r = *c.renderer;
    const HelpLibraryRef lib = getHelpLibrary(c);
    HelpView& v = helpView(c);
    const std::int64_t currentPage = helpSectionPage(*lib, v.currentSection);
    ui::beginScrollArea(u, "helptoc", rect, platform::transparent, false);
    ui::addSpacing(u, scalePx(c, 6));
    for (std::size_t p = 0; p < lib->pages.size(); ++p) {
        const HelpPage& page = lib->pages[p];
        // The nearest section at or before the highlighted one that has a row
        // (level 1 or 2), and the top row holding it; none off the current page.
        std::int64_t nearest = -1, group = -1;
        if (static_cast<std::int64_t>(p) == currentPage && page.lastSection >= page.firstSection) {
            // The range check above is needed here, since std::clamp requires its lower bound not
            // to exceed the upper one.
            nearest = std::clamp<std::int64_t>(highlighted, page.firstSection, page.lastSection);
            while (nearest > page.firstSection && sectionAt(*lib, nearest).level >= 3) --nearest;
            // Example with sections 4 to 8 of levels 1, 2, 3, 1, 2: highlighting 6 gives nearest 5
            // and group 4, highlighting 8 gives nearest 8 and group 7. The page's first section
            // opens a group whatever its level.
            group = page.firstSection;
            for (std::int64_t s = page.firstSection + 1; s <= nearest; ++s)
                if (sectionAt(*lib, s).level == 1) group = s;
        }
        std::int64_t top = page.firstSection;
        // The test comes at the end so that a page without sections still gets its title row.
        do {
            // Ends as the next level-1 section, or one past the page's last section, so the group
            // covers top up to next - 1.
            std::int64_t next = top + 1;
            while (next <= page.lastSection && sectionAt(*lib, next).level != 1) ++next;
            const bool first = top == page.firstSection;
            const bool current = top == group;
            const Rect row = ui::takeRow(u, scalePx(c, 30));
            // The prefixes keep page numbers and section numbers apart: "htc3" is page 3, "htl3"
            // the top row of section 3, and "hts3" below is its level-2 row.
            const std::string id = first ? "htc" + std::to_string(p) : "htl" + std::to_string(top);
            const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, id), row);
            // Only one row carries the selection fill. When a level-2 row is the nearest, its top
            // row shows being open by the link colour alone.
            if (current && nearest == top) platform::fillRoundRect(r, row, scalePx(c, 8), th.selection);
            else if (in.hovered) platform::fillRoundRect(r, row, scalePx(c, 8), th.hover);
            const double size = scalePx(c, 13);
            const Rect text{row.x + scalePx(c, 10), row.y, row.w - scalePx(c, 20), row.h};
            const std::string& title = first ? page.title : sectionAt(*lib, top).title;
            app::drawTextWeighted(c, app::elideText(c, title, text.w, size, 600), text, size,
                                  current ? th.link : th.text, 0, 600);
            if (in.clicked) {
                v.highlightWords.clear();
                // Changes the current section in the middle of the loop, but currentPage was read
                // beforehand and nearest and group are not recomputed for this page, so its open
                // group stays the same until the next frame.
                gotoHelpSection(c, top, true);
            }
            // Having current in the condition keeps the level-2 rows of closed groups hidden.
            for (std::int64_t s = top + 1; current && s < next; ++s) {
                const HelpSection& section = sectionAt(*lib, s);
                if (section.level != 2) continue;
                Rect sub = ui::takeRow(u, scalePx(c, 26));
                sub.x += scalePx(c, 14);
                sub.w -= scalePx(c, 14);
                const ui::Interaction sin = ui::buttonBehavior(u, ui::widgetId(u, "hts" + std::to_string(s)), sub);
                const bool here = nearest == s;
                if (here) platform::fillRoundRect(r, sub, scalePx(c, 8), th.selection);
                else if (sin.hovered) platform::fillRoundRect(r, sub, scalePx(c, 8), th.hover);
                const double subSize = scalePx(c, 12.5);
                const Rect label{sub.x + scalePx(c, 10), sub.y, sub.w - scalePx(c, 20), sub.h};
                app::drawTextWeighted(c, app::elideText(c, section.title, label.w, subSize, 400), label, subSize,
                                      here ? th.text : th.textSecondary, 0, here ? 600 : 400);
                if (sin.clicked) {
                    v.highlightWords.clear();
                    gotoHelpSection(c, s, true);
                }
            }
            top = next;
        } while (top <= page.lastSection);
    }
    ui::addSpacing(u, scalePx(c, 6));
    ui::endScrollArea(u, "helptoc");
}

void drawHelpResults(app::AppContext& c, const Rect& rect, std::string_view query) {
    ui::UiContext& u = *c.ui;
    const platform::Theme& th = u.theme;
    platform::Renderer& r = *c.renderer;
    const HelpLibraryRef lib = getHelpLibrary(c);
    HelpView& v = helpView(c);
    // The search runs only when the query differs from the one the stored results belong to, not
    // on each frame.
    if (query != v.resultsQuery) {
        v.results = searchHelp(lib.get(), query, 60);
        v.resultsQuery = std::string(query);
    }
    ui::beginScrollArea(u, "helpresults", rect, platform::transparent, false);
    ui::addSpacing(u, scalePx(c, 6));
    if (v.results.empty()) {
        const double size = ui::fontSize(u);
        const std::string text = "Nothing found for \"" + std::string(query) + "\".";
        for (const std::string& line : ui::wrapText(text, u, rect.w - scalePx(c, 20), size)) {
            Rect row = ui::takeRow(u, std::round(size * 1.5));
            row.x += scalePx(c, 10);
            row.w -= scalePx(c, 10);
            app::drawTextWeighted(c, line, row, size, th.textSecondary, 0, 400);
        }
    }
    const double snippetSize = scalePx(c, 11.5);
    for (std::size_t i = 0; i < v.results.size(); ++i) {
        const HelpSearchResult& result = v.results[i];
        const HelpSection& section = sectionAt(*lib, result.section);
        std::vector<std::string> lines;
        const double snippetWidth = rect.w - scalePx(c, 30);
        if (!result.snippet.empty()) {
            // Wraps with the same size and weight the lines are drawn in below, so the breaks
            // match the drawn widths.
            lines = ui::wrapTextWith(result.snippet, snippetWidth, [&](std::string_view s) {
                return app::measureTextWeighted(c, s, snippetSize, 400);
            });
        }
        if (lines.size() > 2) {
            // Shortened before the resize, while the line count still tells that more text
            // follows.
            lines[1] = lastShownLine(c, lines[1], snippetWidth, snippetSize);
            lines.resize(2);
        }
        // The row grows with the snippet: 40, 56 or 72 pt for no, one or two lines. The lines
        // start 36 and 52 pt down, below the section title and the page title.
        const Rect row = ui::takeRow(u, scalePx(c, 40 + 16 * static_cast<double>(lines.size())));
        const ui::Interaction in = ui::buttonBehavior(u, ui::indexedId(u, "hres", i), row);
        if (result.section == v.currentSection) platform::fillRoundRect(r, row, scalePx(c, 8), th.selection);
        else if (in.hovered) platform::fillRoundRect(r, row, scalePx(c, 8), th.hover);
        const double left = row.x + scalePx(c, 10);
        const double width = row.w - scalePx(c, 20);
        const double titleSize = scalePx(c, 13);
        app::drawTextWeighted(c, app::elideText(c, section.title, width, titleSize, 600),
                              Rect{left, row.y + scalePx(c, 4), width, scalePx(c, 18)}, titleSize, th.text, 0, 600);
        const double pageSize = scalePx(c, 11);
        const std::string& pageTitle = lib->pages[static_cast<std::size_t>(section.page)].title;
        app::drawTextWeighted(c, app::elideText(c, pageTitle, width, pageSize, 400),
                              Rect{left, row.y + scalePx(c, 21), width, scalePx(c, 14)}, pageSize, th.link, 0, 400);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            app::drawTextWeighted(c, lines[k],
                                  Rect{left, row.y + scalePx(c, 36 + 16 * static_cast<double>(k)), width,
                                       scalePx(c, 16)},
                                  snippetSize, th.textSecondary, 0, 400);
        }
        if (in.clicked) {
            // The words are taken from the query before the search text is cleared. The break
            // below leaves only the loop, so endScrollArea still matches its beginScrollArea.
            v.highlightWords = helpQueryWords(query);
            gotoHelpSection(c, result.section, true);
            v.searchText.clear();
            break;  // the list is gone with the search
        }
    }
    ui::addSpacing(u, scalePx(c, 6));
    ui::endScrollArea(u, "helpresults");
}

void drawHelpPage(app::AppContext& c, const Rect& rect) {
    ui::UiContext& u = *c.ui;
    const platform::Theme& th = u.theme;
    const HelpLibraryRef lib = getHelpLibrary(c);
    HelpView& v = helpView(c);
    if (lib->sections.empty()) {
        app::drawTextWeighted(c, "The help is not available in this build.", rect, scalePx(c, 13), th.textSecondary,
                              0.5, 400);
        return;
    }
    // The lookups below use currentSection as an index, so it is brought back into range before
    // anything reads it.
    if (v.currentSection < 0 || v.currentSection >= static_cast<std::int64_t>(lib->sections.size())) {
        v.currentSection = 0;
    }
    const bool phone = c.phoneLayout;
    const double a = scalePx(c, phone ? 10 : 24);
    const double t = rect.y + scalePx(c, phone ? 10 : 18);
    // The limit grows with the UI scale: at 1.5 a page under 1140 pixels is narrow, at 1 one under
    // 760.
    const bool narrow = phone || scalePx(c, 760) > rect.w;
    const double ch = ui::controlHeight(u);

    // Toolbar.
    const Rect back{rect.x + a, t, ch, ch};
    if (app::iconButton(c, "help-back", "chevron_left", back, "Back", false, v.backStack.empty()) &&
        !v.backStack.empty()) {
        // Moves between the stacks directly, since gotoHelpSection with push would clear the
        // forward stack. From a back stack of [0, 3] with 5 current, Back leaves [0], makes 3
        // current and adds 5 to the forward stack.
        v.forwardStack.push_back(v.currentSection);
        v.currentSection = v.pendingSection = v.backStack.back();
        v.backStack.pop_back();
        v.showContents = false;
    }
    const Rect forward{back.x + ch + scalePx(c, 2), t, ch, ch};
    if (app::iconButton(c, "help-fwd", "chevron_right", forward, "Forward", false, v.forwardStack.empty()) &&
        !v.forwardStack.empty()) {
        v.backStack.push_back(v.currentSection);
        v.currentSection = v.pendingSection = v.forwardStack.back();
        v.forwardStack.pop_back();
        v.showContents = false;
    }
    // The right edge of the space still free. Each button placed from the right moves it left by
    // its own width and a gap, and the search field takes what remains.
    double right = rect.x + rect.w - a;
    if (narrow) {
        if (app::iconButton(c, "help-toc", "list", Rect{right - ch, t, ch, ch}, "Contents", v.showContents)) {
            // A search is shown in preference to the contents in the narrow body, so it has to be
            // cleared for the list to appear.
            v.searchText.clear();
            v.highlightWords.clear();
            v.showContents = !v.showContents;
        }
        right -= ch + scalePx(c, 8);
    }
    if (!phone) {
        const double labelSize = scalePx(c, 12.5);
        const double w = app::measureTextWeighted(c, "Start tour", labelSize, 600) + scalePx(c, 40);
        if (app::appButton(c, "help-tour", "Start tour", Rect{right - w, t, w, ch}, "secondary", "tour", false,
                           labelSize)) {
            app::startTour(c);
        }
        right -= w + scalePx(c, 8);
    }
    const double fieldX = forward.x + forward.w + scalePx(c, 8);
    // Keeps at least 80 pt, even when the buttons leave less room.
    const Rect field{fieldX, t, std::max(scalePx(c, 80), right - fieldX), ch};
    const ui::Id fieldId = ui::widgetId(u, "help-search");
    // Handled before the text field is drawn, so the field already has the focus when textEdit
    // runs in this frame.
    if (ui::keyPressed(u, platform::keyF, platform::modCtrl, false)) {
        ui::setFocus(u, fieldId);
        ui::consumeKey(u, platform::keyF);
    }
    const int edit = ui::textEdit(u, fieldId, v.searchText, field, "Search the help");
    const auto editState = ui::textEditState(u, fieldId);
    // The results follow the typing, not only a finished edit.
    if (editState->editing) v.searchText = editState->buffer;
    if (v.searchText.empty()) {
        platform::drawNamedIcon(*c.renderer, "search",
                                Rect{field.x + field.w - scalePx(c, 26), field.y + scalePx(c, 9), scalePx(c, 16),
                                     scalePx(c, 16)},
                                th.textMuted);
    }
    // Escape clears the search and the words it marked, in the field or,
    // after Enter has left it, anywhere on the page no dialog or tour covers.
    const bool escaped = edit == ui::teEscape ||
                         (u.focus == 0 && u.modalWindowLast == 0 && c.tourStep < 0 &&
                          (!v.searchText.empty() || !v.highlightWords.empty()) &&
                          ui::keyPressed(u, platform::keyEscape, 0, false));
    if (escaped) {
        ui::consumeKey(u, platform::keyEscape);
        v.searchText.clear();
        v.highlightWords.clear();
    }
    // A trimmed copy: spaces alone count as no search, and the text in the field stays as typed.
    // Being a copy, it also survives the clearing of searchText.
    std::string query(trimHelpSpace(v.searchText));
    if (edit == ui::teEnter && !query.empty()) {
        // Searches afresh because v.results is brought up to date only later in the frame, by
        // drawHelpResults, and may still belong to the previous query. Without a hit the text
        // stays and the results area says so.
        const std::vector<HelpSearchResult> found = searchHelp(lib.get(), query, 60);
        if (!found.empty()) {
            v.highlightWords = helpQueryWords(query);
            gotoHelpSection(c, found.front().section, true);
            v.searchText.clear();
            // Cleared along with the field, since the body below chooses what to draw by query;
            // otherwise the results would show for one more frame.
            query.clear();
        }
    }

    // Body.
    const double top = t + ch + scalePx(c, 10);
    const double height = std::max(scalePx(c, 60), rect.y + rect.h - top - scalePx(c, 10));
    const std::int64_t page = helpSectionPage(*lib, v.currentSection);
    // The stored layout is that of the content last laid out, so after a move to another page its
    // positions do not fit the current sections. Until the layout matches, the current section is
    // highlighted instead.
    const std::int64_t highlighted = !v.layout.items.empty() && v.layoutPage == page
                                         ? scrollSpySection(c, v.layout, v.scroll)
                                         : v.currentSection;
    if (narrow) {
        const Rect area{rect.x + a, top, rect.w - 2 * a, height};
        // One area serves all three views: a search comes first, then the opened contents, then
        // the document. A click in either list shows the document from the next frame, which
        // gotoHelpSection requests.
        if (!query.empty()) drawHelpResults(c, area, query);
        else if (v.showContents) drawHelpToc(c, area, highlighted);
        else drawHelpContent(c, area);
        return;
    }
    // About a quarter of the page within limits. At scale 1, a width of 1000 gives 260, 760 gives
    // 200 instead of 197.6, and 1200 gives 290 instead of 312.
    const double sideWidth = std::clamp(0.26 * rect.w, scalePx(c, 200), scalePx(c, 290));
    const Rect side{rect.x + a, top, sideWidth, height};
    // Drawn before the content, so a click in the sidebar has already set the current and pending
    // sections when drawHelpContent runs.
    if (query.empty()) drawHelpToc(c, side, highlighted);
    else drawHelpResults(c, side, query);
    const double contentX = side.x + side.w + scalePx(c, 14);
    drawHelpContent(c, Rect{contentX, top, rect.x + rect.w - a - contentX, height});
}

}  // namespace qm::markdown
