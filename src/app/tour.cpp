#include "app/tour.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/operations.h"
#include "app/settings.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "budget/sample.h"
#include "platform/render.h"
#include "ui/interaction.h"
#include "ui/scroll.h"

namespace qm::app {

using parts::pt;

namespace {

struct StepText {
  const char* target;
  const char* title;
  const char* body;
};

constexpr std::array<StepText, kTourSteps> kSteps{{
    {"", "Welcome to Quillmere",
     "This tour uses demo transactions (they are removed when it ends). A calendar-first budget puts income and "
     "bills on the days they happen, so every day shows the balance you are headed for."},
    {"today", "Every day shows a balance",
     "The figure at the top right of a day is its projected end-of-day balance: everything on and before that day, "
     "added up. Red means it is projected to be overdrawn; a * marks a day whose balance you set yourself."},
    {"tile", "Transactions",
     "Each line is a transaction on that day: its icon, name and amount. Click one to select it, double-click to "
     "edit, right-click for everything you can do with it: mark it paid, adjust this one occurrence, move it, cut, "
     "copy, delete\u2026"},
    {"add", "Add a transaction",
     "Add opens the form: expense, income or a transfer between accounts, a category, an icon, and how it repeats "
     "(every N weeks, a day of the month, the last Friday\u2026). Double-clicking an empty day does the same."},
    {"running", "Anchor to reality",
     "Right-click a day and choose Set running balance\u2026 to tell the calendar what your bank says. The balance "
     "re-anchors from that day on, marked with a *."},
    {"summary", "The month at a glance",
     "The strip sums the month: the opening balance, income, expenses, the net, and the balance the month is "
     "projected to end on."},
    {"account", "Accounts",
     "Switch between All accounts and each account here. Transfers move money between accounts; Manage "
     "accounts\u2026 sets each one's balance today."},
    {"views", "Month, week, day",
     "Week shows one week with taller days; Day lists a day's transactions with the balance after every line. The "
     "\u2039 \u203a arrows step by what is shown, Today jumps back."},
    {"search", "Find anything",
     "Type to search descriptions; the Search page adds dates, categories, accounts, amounts and more. Reports "
     "draws the forecast and the category and account analysis, with PDF and spreadsheet exports."},
    {"balance", "This month's figures",
     "Click the balance at the top for the month's opening, closing, minimum and maximum balances, income, "
     "expenses and disposable income, with a chart."},
    {"sync", "Yours everywhere", nullptr},
}};

// Card and gap geometry in points.
constexpr double kGapMargin = 6, kEdge = 12, kCardWidth = 420, kTargetDistance = 16;
constexpr double kLine = 19, kCardChrome = 70 + 56;

}  // namespace

TourStep tourStepAt(std::int64_t i) {
  const StepText& s = kSteps.at(std::size_t(i));
  if (s.body) return TourStep{s.target, s.title, s.body};
  // Help has no key of its own for the shortcuts; its shortcuts section lists them.
  return TourStep{s.target, s.title,
                  "With a free " + std::string(kServiceHost) +
                      " account the budget syncs to the site and your other devices, and works offline in between. "
                      "That is the tour: drag transactions between days, open Help for the keyboard shortcuts, and "
                      "enjoy."};
}

bool removeDemoRecords(AppContext& c) {
  const std::int64_t before = c.store->change_count;
  budget::removeDemoData(*c.store);
  return c.store->change_count != before;
}

void endTour(AppContext& c) {
  c.tourStep = -1;
  // Not only when demonstration transactions are left: the all-accounts
  // anchors of the sample are demonstration records too.
  if (removeDemoRecords(c)) saveBudget(c);
  budget::setTourCompleted(*c.store, true);
  saveBudget(c);
  c.redrawRequested = true;
}

void drawTour(AppContext& c) {
  if (c.tourStep < 0) return;
  if (c.tourStep == 0 && !budget::hasDemoData(*c.store)) {
    budget::fillDemoBudget(*c.store, c.today);
    saveBudget(c);
    goToToday(c);
    selectDay(c, c.today);
  }
  if (c.tourStep >= kTourSteps) {
    endTour(c);
    return;
  }
  if (c.phoneLayout) {
    endTour(c);
    showToast(c, "The tour is for wider screens; the Help page explains everything.", 0, 4);
    return;
  }
  if (c.page != pageCalendar) return;

  ui::UiContext& u = *c.ui;
  platform::Renderer& r = *u.renderer;
  const platform::Theme& t = u.theme;
  const double W = u.viewWidth, H = u.viewHeight;
  const std::int64_t previousLayer = ui::beginOverlay(u, Rect{0, 0, W, H});

  const std::int64_t step = c.tourStep;
  const TourStep row = tourStepAt(step);
  const platform::Color dim = platform::withAlpha(t.scrim, 0.45);
  const Rect* target = nullptr;
  if (!row.target.empty()) {
    if (auto it = c.tourTargets.find(row.target); it != c.tourTargets.end()) target = &it->second;
  }
  if (target) {
    const Rect& T = *target;
    const double m = pt(c, kGapMargin);
    const double gx = T.x - m, gy = T.y - m, gw = T.w + 2 * m, gh = T.h + 2 * m;
    platform::fillRect(r, Rect{0, 0, W, gy}, dim);
    platform::fillRect(r, Rect{0, gy + gh, W, H - gy - gh}, dim);
    platform::fillRect(r, Rect{0, gy, gx, gh}, dim);
    platform::fillRect(r, Rect{gx + gw, gy, W - gx - gw, gh}, dim);
    platform::strokeRoundRect(r, Rect{gx, gy, gw, gh}, pt(c, 8), pt(c, 2), t.accent);
  } else {
    platform::fillRect(r, Rect{0, 0, W, H}, dim);
  }

  const double edge = pt(c, kEdge);
  const double w = std::min(pt(c, kCardWidth), W - 2 * edge);
  const double bodySize = pt(c, 13);
  const std::vector<std::string> lines = ui::wrapTextWith(
      row.body, w - pt(c, 40), [&](std::string_view part) { return measureTextWeighted(c, part, bodySize, 400); });
  const double h = pt(c, kLine) * double(lines.size()) + pt(c, kCardChrome);
  double x, y;
  if (target) {
    x = std::max(edge, std::min(target->x + target->w / 2 - w / 2, W - w - edge));
    y = target->y + target->h + pt(c, kTargetDistance);
  } else {
    x = (W - w) / 2;
    y = (H - h) / 2;
  }
  if (y + h > H - edge) y = std::max(edge, (target ? target->y : 0) - h - pt(c, kTargetDistance));

  const Rect card{x, y, w, h};
  const double radius = pt(c, 14);
  platform::drawShadow(r, card, radius, pt(c, 24), t.shadow);
  platform::fillRoundRect(r, card, radius, t.surfaceRaised);
  platform::strokeRoundRect(r, card, radius, 1, t.border);
  ui::addOverlayRect(u, card);

  sectionLabel(c, "Step " + std::to_string(step + 1) + " of " + std::to_string(kTourSteps),
               Rect{x + pt(c, 20), y + pt(c, 14), w, pt(c, 14)});
  drawTextWeighted(c, row.title, Rect{x + pt(c, 20), y + pt(c, 30), w - pt(c, 40), pt(c, 26)}, pt(c, 16), t.text, 0,
                   700);
  for (std::size_t i = 0; i < lines.size(); ++i)
    drawTextWeighted(c, lines[i],
                     Rect{x + pt(c, 20), y + pt(c, 64) + pt(c, kLine) * double(i), w - pt(c, 40), pt(c, kLine)},
                     bodySize, t.textSecondary, 0, 400);

  const double b = y + h - pt(c, 46), bh = pt(c, 32), labelSize = pt(c, 12.5);
  if (appButton(c, "tour-skip", "Skip tour", Rect{x + pt(c, 20), b, pt(c, 100), bh}, "ghost", {}, false, labelSize))
    endTour(c);
  if (appButton(c, "tour-next", step == kTourSteps - 1 ? "Finish" : "Next",
                Rect{x + w - pt(c, 110), b, pt(c, 90), bh}, "primary", {}, false, labelSize)) {
    c.tourStep += 1;
    c.redrawRequested = true;
  }
  if (c.tourStep > 0 &&
      appButton(c, "tour-back", "Back", Rect{x + w - pt(c, 190), b, pt(c, 72), bh}, "secondary", {}, false,
                labelSize)) {
    c.tourStep -= 1;
    c.redrawRequested = true;
  }

  if (ui::keyPressed(u, platform::keyEscape, 0, false)) {
    endTour(c);
    ui::consumeKey(u, platform::keyEscape);
  }
  if (ui::keyPressed(u, platform::keyRight, 0, false) || ui::keyPressed(u, platform::keyEnter, 0, false)) {
    if (c.tourStep >= 0) c.tourStep += 1;  // not after Escape in the same frame
    c.redrawRequested = true;
    ui::consumeKey(u, platform::keyRight);
    ui::consumeKey(u, platform::keyEnter);
  }
  ui::endOverlay(u, previousLayer);
}

}  // namespace qm::app
