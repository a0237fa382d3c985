/*
 * Draws the phone-size calendar and handles its input in the same pass: a control is laid out,
 * painted and asked for its click at once, and the result goes straight into the AppContext. The
 * pieces are stacked from the top, and the header, week strip and month grid return the y where
 * the next piece starts. They share the selected day, the shown month and the view number (0
 * month, 1 week, 2 day). The day of interest is worked out once before anything is drawn, so the
 * pieces that take it agree even when a click changes the selection midway.
 */
#include "screens/calendar_phone.h"

#include <algorithm>
#include <cmath>

#include "app/hooks.h"
#include "app/widgets.h"
#include "budget/dates.h"
#include "budget/money.h"
#include "platform/icons.h"
#include "platform/theme.h"
#include "screens/calendar_daysheet.h"
#include "screens/calendar_data.h"
#include "screens/calendar_draw.h"
#include "screens/calendar_popups.h"
#include "screens/topbar.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::screens {

using namespace draw;
using app::AppContext;
using app::Rect;
using budget::Date;

namespace {

// Indexed by column position and not by date, so the letters are right only while column 0 holds a
// Sunday.
const char* const kWeekInitials[] = {"S", "M", "T", "W", "T", "F", "S"};

// The day the sheet shows: the selected one, else today.
Date dayOfInterest(const AppContext& c) { return c.daySelected ? c.selectedDay : c.today; }

// Lets the strip and the grid skip showMonth when the clicked day is in the month on screen. The
// year counts too: December of two different years must not match.
bool inShownMonth(const AppContext& c, const Date& d) { return d.year == c.shownYear && d.month == c.shownMonth; }

}  // namespace

// ---- rules --------------------------------------------------------------------------------

void stepPhonePeriod(AppContext& c, const Date& day, int view, int n) {
  // Here the day drives the month. One step back in week view from 3 March, in a year with a
  // 28-day February, selects 24 February and then shows February.
  if (view == 1 || view == 2) {
    const Date next = budget::addDays(day, view == 1 ? 7 * n : n);
    app::selectDay(c, next);
    app::showMonth(c, next.year, next.month);
    return;
  }
  // Stepping from the 1st avoids a day such as the 31st that the target month may lack. This
  // branch selects no day, so the day sheet keeps its day.
  const Date first = budget::addMonths(budget::initDate(c.shownYear, c.shownMonth, 1), n);
  app::showMonth(c, first.year, first.month);
}

Color compactBalanceColor(const AppContext& c, double balance, bool anchored) {
  const platform::Theme& t = T(c);
  // Tested before the anchor, so an anchored balance below zero still shows as danger. The margin
  // keeps a rounding residue such as -0.001 out of the danger colour, while -0.01 gets it.
  if (balance < -0.004) return t.danger;
  if (anchored) return t.adjustment;
  return platform::mixColor(t.success, t.textSecondary, 0.4);
}

// The left pane takes 55 % of the width, rounded to a whole unit: 667 gives 366.85, so 367.
double landscapeLeftWidth(double width) { return std::round(11 * width / 20); }

// The fixed part is 444 and the height loses 16, so the change comes just below 460: 459 gives two
// columns, 460 still gives one.
bool actionSheetTwoColumns(double visibleHeight) { return 8 * 46 + 76 > visibleHeight - 16; }

// ---- pieces --------------------------------------------------------------------------------

bool iconToggleButton(AppContext& c, std::string_view id, std::string_view glyph, const Rect& r, bool active) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  // No on/off state is kept here: the caller passes active and acts on the returned click. The id
  // must differ between buttons drawn in the same id scope.
  const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, id), r);
  const double radius = pt(c, 11);
  // Active outranks hover and press, so a button that is on looks the same under the pointer.
  fillRound(c, r, radius, active ? t.selection : (in.hovered || in.held ? t.hover : t.surface));
  platform::strokeRoundRect(R(c), r, radius, 1, active ? t.accent : t.borderStrong);
  platform::drawNamedIcon(R(c), glyph, app::parts::centredSquare(r, pt(c, 18)), active ? t.link : t.text);
  return in.clicked;
}

void occurrenceDots(AppContext& c, const budget::DayEntry& day, const Rect& cell, double centreY) {
  // At most four dots are drawn; a day with six entries looks like one with four.
  const std::size_t n = std::min<std::size_t>(day.entries.size(), 4);
  // Leaving here also keeps n - 1 below from wrapping round, as n is unsigned.
  if (n == 0) return;
  const double d = pt(c, 5), gap = pt(c, 3);
  // Three dots take 3 * 5 + 2 * 3 = 21 points. The row is centred in the cell, and x starts half a
  // dot in because dots are placed by their centres.
  const double width = double(n) * d + double(n - 1) * gap;
  double x = cell.x + (cell.w - width) / 2 + d / 2;
  for (std::size_t i = 0; i < n; ++i, x += d + gap)
    app::drawDot(c, app::occurrenceColor(c, day.entries[i]), x, centreY, d / 2);
}

namespace {

void openSearchPage(AppContext& c) {
  // Must come before c.page is overwritten, or the search page would be recorded as its own return
  // page.
  c.returnPage = c.page;
  c.page = app::pageSearch;
  c.frameCounter = 0;
  c.redrawRequested = true;
}

}  // namespace

double drawPhoneHeader(AppContext& c, const Rect& rect, const Date& day, int view, bool compact) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const double x = rect.x, w = rect.w;
  const double p = pt(c, compact ? 12 : 14);
  // y is the running top edge: each of the three rows paints its own background and then moves y
  // down by its height. The rows take 52 + 46 + 42 points, or 44 + 38 + 37 in the compact form,
  // and a 1-point line closes the header.
  double y = rect.y;

  // Row 1: logo, account switcher, search (and the menu in the compact form).
  const double h1 = pt(c, compact ? 44 : 52);
  platform::fillRect(R(c), Rect{x, y, w, h1}, t.surface);
  const double J = pt(c, compact ? 26 : 28);
  if (c.logo) platform::drawImage(R(c), *c.logo, Rect{x + p, y + (h1 - J) / 2, J, J}, platform::white);
  const double tx = x + p + J + pt(c, 10);
  // Left edge of the search button, set in both branches below; the account switcher may extend up
  // to 8 points short of it.
  double searchX;
  if (compact) {
    const double b = pt(c, 32);
    const Rect menu{x + w - p - b, y + (h1 - b) / 2, b, b};
    if (iconToggleButton(c, "ph-menu-l", "menu", menu, false)) {
      // A second press on the button closes the menu again. The anchor has the button's width but
      // the full height of the row.
      const ui::Id popup = ui::widgetId(u, "phonemenu");
      if (ui::isPopupOpen(u, popup)) ui::closePopup(u);
      else ui::openPopup(u, popup, Rect{menu.x, y, b, h1});
    }
    // Whichever bar is on top (none on a short phone, the wide one at a
    // large App scale), the menu this button opens is drawn here.
    drawPhoneMenu(c);
    searchX = menu.x - pt(c, 6) - b;
    if (iconToggleButton(c, "ph-search", "search", Rect{searchX, menu.y, b, b}, false)) openSearchPage(c);
  } else {
    const double b = pt(c, 36);
    searchX = x + w - p - b;
    if (iconToggleButton(c, "ph-search", "search", Rect{searchX, y + (h1 - b) / 2, b, b}, false)) openSearchPage(c);
  }
  {
    // The hit area starts 6 points left of the text, to give the hover fill some padding. On a
    // very narrow header the width stops at zero instead of going negative.
    const Rect area{tx - pt(c, 6), y + pt(c, 4), std::max(0.0, searchX - pt(c, 8) - (tx - pt(c, 6))), h1 - pt(c, 8)};
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "account-switcher"), area);
    if (in.hovered) fillRound(c, area, pt(c, 10), t.hover);
    const double size = pt(c, compact ? 13 : 14);
    // No filter becomes id 0, the same value the account popup stores for all accounts. The 40
    // points held back leave room for the chevron, which follows the measured end of the label.
    const std::string label = app::elideText(c, app::accountLabel(c, app::selectedAccountFilter(c).value_or(0)),
                                             std::max(0.0, area.w - pt(c, 40)), size, 600);
    const double labelTop = y + (h1 - pt(c, 38)) / 2;
    app::drawTextWeighted(c, label, Rect{tx, labelTop, area.w, pt(c, 20)}, size, t.text, 0, 600);
    const double labelW = app::measureTextWeighted(c, label, size, 600);
    platform::drawNamedIcon(R(c), "chevron_down",
                            Rect{tx + labelW + pt(c, 4), labelTop + pt(c, 3), pt(c, 14), pt(c, 14)}, t.textMuted);
    const double balance = switcherBalance(c);
    app::drawTextFace(c, budget::formatMoney(balance), Rect{tx, labelTop + pt(c, 20), area.w, pt(c, 18)},
                      pt(c, compact ? 12.5 : 13.5), app::balanceColor(c, balance, 0), 0, true);
    // Opened before drawAccountPopup is called, so that call already finds the popup open in the
    // pass of the click. It is called in every pass and draws nothing while the popup is closed.
    if (in.clicked) ui::openPopup(u, ui::widgetId(u, "accountpop"), area);
    app::registerTourTarget(c, "account", area);
    drawAccountPopup(c, area);
  }
  y += h1;

  // Row 2: the title, previous, Today, next.
  const double h2 = pt(c, compact ? 38 : 46);
  platform::fillRect(R(c), Rect{x, y, w, h2}, t.surface);
  const double s = pt(c, compact ? 32 : 34);
  const double by = y + (h2 - s) / 2 - (compact ? pt(c, 2) : 0);
  // This row is laid out from the right edge inward: next, Today, previous. The title gets
  // whatever width is left.
  const Rect next{x + w - p - s, by, s, s};
  // Steps start from the day of interest, so with no day selected the week and day views move on
  // from today.
  if (iconToggleButton(c, "ph-next", "chevron_right", next, false)) stepPhonePeriod(c, day, view, 1);
  const double todayW = app::measureTextWeighted(c, "Today", pt(c, 13), 600) + pt(c, compact ? 20 : 24);
  const Rect today{next.x - pt(c, 6) - todayW, by, todayW, s};
  {
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "ph-today"), today);
    const double radius = pt(c, compact ? 9 : 11);
    fillRound(c, today, radius, in.hovered ? t.hover : t.surface);
    platform::strokeRoundRect(R(c), today, radius, 1, t.borderStrong);
    app::drawTextWeighted(c, "Today", today, pt(c, 13), t.text, 0.5, 600);
    if (in.clicked) {
      // The day sheet prefers a selected day, so moving the month alone might leave it on another
      // date; today is therefore selected explicitly.
      app::goToToday(c);
      app::selectDay(c, c.today);
    }
    app::registerTourTarget(c, "today", today);
  }
  const Rect prev{today.x - pt(c, 6) - s, by, s, s};
  if (iconToggleButton(c, "ph-prev", "chevron_left", prev, false)) stepPhonePeriod(c, day, view, -1);
  const Rect title{x + p, by, std::max(0.0, prev.x - pt(c, 8) - (x + p)), s};
  {
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "tb-month"), title);
    fittedText(c, app::monthTitle(c), title, pt(c, compact ? 17 : 20), t.text, 700);
    if (in.clicked) ui::openPopup(u, ui::widgetId(u, "monthpicker"), title);
    drawMonthPicker(c, title);
  }
  y += h2;

  // Row 3: the view switch.
  const double h3 = pt(c, compact ? 37 : 42);
  platform::fillRect(R(c), Rect{x, y, w, h3}, t.surface);
  std::int64_t selected = view;
  // The position of a label is also the view number, so the order must stay Month, Week, Day. The
  // compact form has two labels and needs view to be 0 or 1; drawCalendarCompact sees to that
  // before the call.
  const std::vector<std::string> labels =
      compact ? std::vector<std::string>{"Month", "Week"} : std::vector<std::string>{"Month", "Week", "Day"};
  const Rect views{x + p, y + pt(c, compact ? 0 : 2), std::max(0.0, w - 2 * p), pt(c, compact ? 30 : 34)};
  if (app::segmentedControl(c, "ph-view", selected, labels, views)) {
    // The choice is kept twice: as a number for drawing, and by name in the settings that are
    // saved.
    c.view = std::uint8_t(selected);
    c.settings.view = app::viewName(int(selected));
    app::persistSettings(c);
    c.redrawRequested = true;
  }
  app::registerTourTarget(c, "views", views);
  y += h3;
  platform::fillRect(R(c), Rect{x, y, w, pt(c, 1)}, t.border);
  return y + pt(c, 1);
}

double drawPhoneWeekStrip(AppContext& c, const Rect& rect, const Date& day) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const auto week = calendarWeekOf(c, day);
  const double H = pt(c, 84);
  platform::fillRect(R(c), Rect{rect.x, rect.y, rect.w, H}, t.surface);
  // The 28 points are the two side margins of 14, the 30 are the six gaps of 5 between seven
  // cells. A strip 390 points wide gives cells of 332 / 7, about 47.4.
  const double cw = (rect.w - pt(c, 28) - pt(c, 30)) / 7;
  // The limit of seven protects the kWeekInitials lookup as well as the layout.
  for (std::size_t i = 0; i < week->days.size() && i < 7; ++i) {
    const budget::DayEntry& e = week->days[i];
    const Rect cell{rect.x + pt(c, 14) + double(i) * (cw + pt(c, 5)), rect.y + pt(c, 8), cw, pt(c, 66)};
    // The id comes from the date and not the column, so after a step to another week a cell does
    // not inherit the interaction state of the day that stood there before.
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "pweek-" + isoOf(e.date)), cell);
    const double radius = pt(c, 12);
    // Compares with the day passed in, so today is highlighted when nothing is selected. The month
    // grid differs: it highlights an explicit selection only.
    if (budget::sameDate(e.date, day)) {
      fillRound(c, cell, radius, t.selection);
      platform::strokeRoundRect(R(c), cell, radius, 1, t.accent);
    } else {
      fillRound(c, cell, radius, in.hovered ? t.hover : t.surface);
      platform::strokeRoundRect(R(c), cell, radius, 1, t.border);
    }
    app::drawTextWeighted(c, kWeekInitials[i], Rect{cell.x, cell.y + pt(c, 7), cw, pt(c, 14)}, pt(c, 10),
                          e.is_today ? t.link : t.textMuted, 0.5, 600);
    app::drawTextWeighted(c, std::to_string(e.date.day), Rect{cell.x, cell.y + pt(c, 22), cw, pt(c, 20)}, pt(c, 15),
                          t.text, 0.5, 700);
    app::drawTextFace(c, budget::formatMoneyCompact(e.balance), Rect{cell.x, cell.y + pt(c, 44), cw, pt(c, 14)},
                      pt(c, 9), compactBalanceColor(c, e.balance, e.has_anchor), 0.5, true);
    occurrenceDots(c, e, cell, cell.y + cell.h - pt(c, 7));
    if (in.clicked) {
      const Date picked = e.date;
      app::selectDay(c, picked);
      if (!inShownMonth(c, picked)) app::showMonth(c, picked.year, picked.month);
    }
  }
  platform::fillRect(R(c), Rect{rect.x, rect.y + H, rect.w, pt(c, 1)}, t.border);
  return rect.y + H + pt(c, 1);
}

double drawPhoneMonthGrid(AppContext& c, const Rect& rect, double rowHeight, bool compact) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const auto month = calendarMonth(c);
  const auto& rows = month->rows;
  const double headH = pt(c, compact ? 20 : 26);
  const double colW = rect.w / 7;
  platform::fillRect(R(c), Rect{rect.x, rect.y, rect.w, headH}, platform::levelTint(t, 3));
  for (int i = 0; i < 7; ++i)
    app::sectionLabel(c, kWeekInitials[i], Rect{rect.x + i * colW, rect.y, colW, headH}, 0.5);
  // At least 1, so that sharing the height of an empty month does not divide by zero.
  const double n = double(std::max<std::size_t>(rows.size(), 1));
  // Shared rows have a floor of 30 points. With 300 points under the heading, six rows get 50
  // each; with 150 they would get 25, so they take 30 and run past the rectangle, which the
  // returned y reflects.
  const double rowH = rowHeight > 0 ? rowHeight : std::max(pt(c, 30), (rect.h - headH) / n);
  const double top = rect.y + headH;
  platform::fillRect(R(c), Rect{rect.x, top, rect.w, double(rows.size()) * rowH}, t.surface);
  const double side = pt(c, 2), vInset = pt(c, compact ? 1 : 2);
  const double radius = pt(c, compact ? 8 : 10);
  const double circle = pt(c, compact ? 20 : 26), numberSize = pt(c, compact ? 12 : 15);
  const double lineH = pt(c, compact ? 12 : 14), lineSize = pt(c, compact ? 9.5 : 10);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t k = 0; k < rows[r].size() && k < 7; ++k) {
      const budget::DayEntry& e = rows[r][k];
      const Rect cell{rect.x + double(k) * colW, top + double(r) * rowH, colW, rowH};
      // Only the highlight is inset. Clicks are tested against the whole cell, so there are no
      // dead strips between days.
      const Rect inner{cell.x + side, cell.y + vInset, cell.w - 2 * side, cell.h - 2 * vInset};
      const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "pcell-" + isoOf(e.date)), cell);
      const bool selected = c.daySelected && budget::sameDate(c.selectedDay, e.date);
      if (selected) {
        fillRound(c, inner, radius, t.selection);
        platform::strokeRoundRect(R(c), inner, radius, pt(c, 1.5), t.accent);
      } else if (in.hovered) {
        fillRound(c, inner, radius, t.hover);
      }
      // In the compact form the number, a 1-point gap and the balance form a block of 33 points
      // centred in the cell: a 50-point row starts it 8.5 points down. Rows shorter than the block
      // start it at their top edge.
      const double circleTop =
          compact ? cell.y + std::max(0.0, (cell.h - pt(c, 20) - pt(c, 1) - pt(c, 12)) / 2) : cell.y + pt(c, 5);
      const Rect number{cell.x + (cell.w - circle) / 2, circleTop, circle, circle};
      if (e.is_today) {
        platform::fillCircle(R(c), number.x + circle / 2, number.y + circle / 2, circle / 2, t.accent);
        app::drawTextWeighted(c, std::to_string(e.date.day), number, numberSize, t.textOnAccent, 0.5, 700);
      } else {
        app::drawTextWeighted(c, std::to_string(e.date.day), number, numberSize, e.in_month ? t.text : t.textMuted, 0.5,
                              600);
      }
      // The star marks an anchored balance even where the colour can't: days outside the month are
      // muted, and a negative balance takes the danger colour.
      const std::string balance = (e.has_anchor ? "*" : "") + budget::formatMoneyCompact(e.balance);
      app::drawTextFace(c, balance,
                        Rect{cell.x, number.y + circle + pt(c, compact ? 1 : 2), cell.w, lineH}, lineSize,
                        e.in_month ? compactBalanceColor(c, e.balance, e.has_anchor) : t.textMuted, 0.5, true);
      if (!compact) occurrenceDots(c, e, cell, cell.y + cell.h - pt(c, 8));
      if (in.clicked) {
        const Date picked = e.date;
        // selected was read before this click, so the first click on a day selects it and a double
        // click on it then opens the new transaction. If the first click switched the month, the
        // second may land on another date, which is not yet selected and is therefore just
        // selected.
        if (selected && u.buttonDoubleClicked[platform::mbLeft]) {
          app::callHook(app::hooks().openNewTransaction, c, 0, picked);
        } else {
          app::selectDay(c, picked);
          if (!inShownMonth(c, picked)) app::showMonth(c, picked.year, picked.month);
        }
      }
      // Reacts to the press of the right button, not to a completed click. The day is selected and
      // stored as menuDay before the menu opens, so sheet and menu speak of the same day.
      if (u.buttonPressed[platform::mbRight] && ui::isHovered(u, cell)) {
        app::selectDay(c, e.date);
        c.calendar.menuDay = e.date;
        openCalendarMenu(c, "day");
      }
    }
  }
  // Uses the real row count and not n, so an empty month ends directly under the weekday heading.
  double bottom = top + double(rows.size()) * rowH;
  if (!compact) {
    platform::fillRect(R(c), Rect{rect.x, bottom, rect.w, pt(c, 1)}, t.border);
    bottom += pt(c, 1);
  }
  return bottom;
}

void drawCalendarNarrow(AppContext& c, const Rect& rect) { drawCalendarCompact(c, rect, c.shortLandscape); }

void drawCalendarCompact(AppContext& c, const Rect& rect, bool twoPanes) {
  const platform::Theme& t = T(c);
  const Date day = dayOfInterest(c);
  // The day sheet and the divider reach down to the bottom of the window, even where rect ends
  // higher.
  const double windowBottom = c.ui->viewHeight;
  if (twoPanes) {
    const Rect left{rect.x, rect.y, landscapeLeftWidth(rect.w), rect.h};
    platform::fillRect(R(c), left, t.surface);
    // The compact header has no Day tab, so day view is drawn as month view. c.view itself stays
    // 2, and the day view is back once one pane is used again. As view is read before the header
    // runs, a tab click changes the pane in the next pass.
    const int view = c.view == 2 ? 0 : c.view;
    const double y = drawPhoneHeader(c, left, day, view, true);
    const Rect below{left.x, y, left.w, std::max(0.0, left.y + left.h - y)};
    if (view == 1) drawPhoneWeekStrip(c, below, day);
    else drawPhoneMonthGrid(c, below, 0, true);
    const double lineX = left.x + left.w;
    platform::fillRect(R(c), Rect{lineX, rect.y, pt(c, 1), windowBottom - rect.y}, t.border);
    const double rightX = lineX + pt(c, 1);
    drawDaySheet(c, Rect{rightX, rect.y, std::max(0.0, rect.x + rect.w - rightX), windowBottom - rect.y}, day);
    return;
  }
  double y = drawPhoneHeader(c, rect, day, c.view, false);
  const Rect below{rect.x, y, rect.w, std::max(0.0, rect.y + rect.h - y)};
  // c.view is read again after the header, so a click on a tab already changes the body in this
  // pass. In day view neither branch runs: y stays at the header's end and the sheet takes the
  // rest of the window.
  if (c.view == 1) y = drawPhoneWeekStrip(c, below, day);
  else if (c.view == 0) y = drawPhoneMonthGrid(c, below, pt(c, 60), false);
  drawDaySheet(c, Rect{rect.x, y, rect.w, std::max(0.0, windowBottom - y)}, day);
}

}  // namespace qm::screens
