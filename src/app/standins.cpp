// Stand-ins: see standins.h. They draw straight through the renderer, since
// the toolkit's widgets are still being built.
#include "app/standins.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/operations.h"
#include "app/switches.h"
#include "budget/ledger.h"
#include "budget/money.h"
#include "platform/render.h"
#include "ui/interaction.h"

namespace qm::app {

using platform::Color;

namespace {

platform::Renderer& R(AppContext& c) { return *c.renderer; }
const platform::Theme& T(const AppContext& c) { return c.ui->theme; }

// A page that only says what it is.
void placeholderPage(AppContext& c, const Rect& rect, std::string_view title, std::string_view line) {
  // The main loop cleared the frame to the page background already; on a
  // software renderer a second full-page fill costs as much as the rest.
  const double pad = scalePx(c, 28);
  drawTextWeighted(c, title, Rect{rect.x + pad, rect.y + pad, rect.w - 2 * pad, scalePx(c, 30)}, scalePx(c, 20),
                   T(c).text, 0, 700);
  drawTextWeighted(c, line, Rect{rect.x + pad, rect.y + pad + scalePx(c, 36), rect.w - 2 * pad, scalePx(c, 20)},
                   scalePx(c, 13), T(c).textSecondary, 0, 400);
}

bool clickedIn(AppContext& c, const Rect& r) {
  return c.ui->buttonPressed[platform::mbLeft] && ui::rectContains(r, c.ui->mouseX, c.ui->mouseY);
}

}  // namespace

namespace standins {

// ---- screens ----------------------------------------------------------------------

Rect drawTopBar(AppContext& c) {
  const double h = scalePx(c, c.phoneLayout ? 48 : 56);
  const Rect bar{0, 0, c.ui->viewWidth, h};
  platform::fillRect(R(c), bar, T(c).surface);
  platform::fillRect(R(c), Rect{0, h - 1, bar.w, 1}, T(c).border);
  const double pad = scalePx(c, 16);
  double x = pad;
  if (c.logo) {
    const double side = scalePx(c, 28);
    platform::drawImage(R(c), *c.logo, Rect{x, (h - side) / 2, side, side}, platform::white);
    x += side + scalePx(c, 10);
  }
  drawTextWeighted(c, kAppName, Rect{x, 0, 200, h}, scalePx(c, 17), T(c).text, 0, 700);
  x += measureTextWeighted(c, kAppName, scalePx(c, 17), 700) + scalePx(c, 24);
  if (!c.phoneLayout) {
    for (int page : {pageCalendar, pageSearch, pageReports, pageImportExport, pageHelp}) {
      const std::string name = tabName(page);
      const double w = measureTextWeighted(c, name, scalePx(c, 14), 600) + scalePx(c, 24);
      const Rect tab{x, (h - scalePx(c, 34)) / 2, w, scalePx(c, 34)};
      const bool current = c.page == page;
      if (current) platform::fillRoundRect(R(c), tab, scalePx(c, 8), T(c).hover);
      drawTextWeighted(c, name, tab, scalePx(c, 14), current ? T(c).accent : T(c).textSecondary, 0.5, 600);
      if (clickedIn(c, tab) && !current) switchPage(c, page);
      x += w + scalePx(c, 4);
    }
  }
  drawTextWeighted(c, budgetDisplayName(c), Rect{0, 0, bar.w - pad, h}, scalePx(c, 13), T(c).textSecondary, 1,
                   500);
  return Rect{0, h, c.ui->viewWidth, std::max(0.0, c.ui->viewHeight - h)};
}

// Until the phone calendar exists, the phone layout shows a plain month grid.
void drawCalendarNarrow(AppContext& c, const Rect& rect) {
  // The main loop cleared the frame to the page background already; on a
  // software renderer a second full-page fill costs as much as the rest.
  const double pad = scalePx(c, c.phoneLayout ? 8 : 20);
  const double titleH = scalePx(c, 40);
  drawTextWeighted(c, monthTitle(c), Rect{rect.x + pad, rect.y + pad / 2, rect.w, titleH}, scalePx(c, 20),
                   T(c).text, 0, 700);
  const auto filter = selectedAccountFilter(c);
  const auto weeks = budget::monthGridDays(*c.store->data, c.shownYear, c.shownMonth, filter.value_or(0), c.today);
  if (weeks.empty()) return;
  const double top = rect.y + pad / 2 + titleH;
  const double headH = scalePx(c, 24);
  const double gridW = rect.w - 2 * pad;
  const double cellW = gridW / 7;
  const double cellH = std::max(scalePx(c, 20), (rect.y + rect.h - pad - top - headH) / double(weeks.size()));
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int i = 0; i < 7; ++i)
    drawTextWeighted(c, names[i], Rect{rect.x + pad + i * cellW, top, cellW, headH}, scalePx(c, 12),
                     T(c).textSecondary, 0.5, 600);
  const double small = scalePx(c, c.phoneLayout ? 10 : 11.5);
  for (std::size_t row = 0; row < weeks.size(); ++row) {
    for (std::size_t col = 0; col < weeks[row].size() && col < 7; ++col) {
      const budget::DayEntry& day = weeks[row][col];
      const Rect cell{rect.x + pad + double(col) * cellW, top + headH + double(row) * cellH, cellW, cellH};
      // Only the days outside the month get a fill, and the lines are thin
      // rectangles: whole-cell quads would shade every pixel twice more, which a
      // software renderer pays for on each of the idle redraws.
      if (!day.in_month) platform::fillRect(R(c), cell, T(c).surfaceAlt);
      const Rect num{cell.x + scalePx(c, 6), cell.y + scalePx(c, 4), scalePx(c, 24), scalePx(c, 18)};
      if (day.is_today) {
        platform::fillCircle(R(c), num.x + num.w / 2 - scalePx(c, 2), num.y + num.h / 2, scalePx(c, 11),
                             T(c).accent);
      }
      drawTextWeighted(c, std::to_string(day.day), Rect{num.x - scalePx(c, 2), num.y, num.w, num.h},
                       scalePx(c, 12), day.is_today ? T(c).textOnAccent : (day.in_month ? T(c).text : T(c).textMuted),
                       0.5, 600);
      drawTextWeighted(c, budget::formatMoneyCompact(day.balance),
                       Rect{cell.x, num.y, cell.w - scalePx(c, 6), num.h}, small, balanceColor(c, day.balance, 0), 1,
                       500);
      double y = num.y + num.h + scalePx(c, 2);
      const double lineH = small * 1.45;
      for (const budget::LedgerEntry& e : day.entries) {
        if (y + lineH > cell.y + cell.h - scalePx(c, 2)) break;
        const Color color = occurrenceColor(c, e);
        platform::fillRoundRect(R(c), Rect{cell.x + scalePx(c, 4), y, cell.w - scalePx(c, 8), lineH - 2},
                                scalePx(c, 3), platform::withAlpha(color, 0.16));
        const std::string text =
            elideText(c, e.transaction->description, cell.w - scalePx(c, 16), small, 500);
        drawTextWeighted(c, text, Rect{cell.x + scalePx(c, 8), y, cell.w, lineH - 2}, small, color, 0, 500);
        y += lineH;
      }
    }
  }
  const double gridTop = top + headH, gridBottom = gridTop + cellH * double(weeks.size());
  for (std::size_t row = 0; row <= weeks.size(); ++row)
    platform::fillRect(R(c), Rect{rect.x + pad, gridTop + double(row) * cellH, gridW, 1}, T(c).border);
  for (int col = 0; col <= 7; ++col)
    platform::fillRect(R(c), Rect{rect.x + pad + col * cellW, gridTop, 1, gridBottom - gridTop}, T(c).border);
}


// ---- reports and data exchange -------------------------------------------------------

void drawImportExportPage(AppContext& c, const Rect& rect) {
  placeholderPage(c, rect, "Import and export",
                  c.reports.importStatus.empty() ? "Import and export are not available in this build yet."
                                                 : c.reports.importStatus);
}

void importOfxFile(AppContext& c, const std::string& path) {
  c.reports.importStatus = "Statements cannot be imported in this build yet.";
}


// ---- account, sync, updates, terms of use -------------------------------------------

void accountStartHook(AppContext&) {}

void initLegalGate(AppContext& c) {
  // No terms of use exist yet to accept; the gate opens only on request.
  c.legalGate = envText("QMERE_PAGE") == "legal";
}

void drawLegalPage(AppContext& c, const Rect& rect) {
  placeholderPage(c, rect, "Welcome to Quillmere", "Click anywhere to go on.");
  if (clickedIn(c, rect)) {
    c.legalGate = false;
    c.frameCounter = 0;  // the page behind the gate starts from its first frame
    c.redrawRequested = true;
  }
}

void drawAccountPage(AppContext& c, const Rect& rect) {
  placeholderPage(c, rect, "Account", isSignedIn(c) ? "Signed in as " + c.session.email
                                                    : "Accounts are not available in this build yet.");
}

void drawWelcome(AppContext& c, const Rect& rect) {
  // The main loop cleared the frame to the page background already; on a
  // software renderer a second full-page fill costs as much as the rest.
  const double side = scalePx(c, 96);
  const double top = rect.y + std::max(scalePx(c, 24), (rect.h - side - scalePx(c, 140)) / 2);
  const Rect logo{rect.x + (rect.w - side) / 2, top, side, side};
  if (c.logo) platform::drawImage(R(c), *c.logo, logo, platform::white);
  else platform::fillRoundRect(R(c), logo, scalePx(c, 20), T(c).accent);
  drawTextWeighted(c, "Welcome to Quillmere", Rect{rect.x, top + side + scalePx(c, 16), rect.w, scalePx(c, 34)},
                   scalePx(c, 24), T(c).text, 0.5, 700);
  drawTextWeighted(c, "Plan your budget on a calendar and see ahead when money runs short.",
                   Rect{rect.x, top + side + scalePx(c, 54), rect.w, scalePx(c, 22)}, scalePx(c, 14),
                   T(c).textSecondary, 0.5, 400);
  const double bw = scalePx(c, 220), bh = scalePx(c, 40);
  const Rect button{rect.x + (rect.w - bw) / 2, top + side + scalePx(c, 96), bw, bh};
  platform::fillRoundRect(R(c), button, scalePx(c, 8), T(c).accent);
  drawTextWeighted(c, "Start on this device", button, scalePx(c, 14), T(c).textOnAccent, 0.5, 600);
  if (clickedIn(c, button)) {
    saveBudget(c);  // the local budget now exists, so the welcome page does not come back
    switchPage(c, c.returnPage == pageWelcome ? int(pageCalendar) : int(c.returnPage));
  }
}

void uploadAvatar(AppContext& c, const std::string&) {
  toastError(c, "Profile pictures cannot be uploaded in this build yet.");
}

// No budget is kept apart from the account's yet: nothing to count, merge or remove.
void countLocalTransactions(AppContext& c) {
  c.mergeQuestion.transactionCount = 0;
  c.mergeQuestion.balanceCount = 0;
}
void mergeLocalBudget(AppContext&) {}
void discardLocalBudget(AppContext&) {}

}  // namespace standins

}  // namespace qm::app
