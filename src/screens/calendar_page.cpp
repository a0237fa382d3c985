/*
 * Draws the calendar page: it picks the phone, compact or wide layout from the layout flag and the
 * width, then runs the context menus and the keyboard. In the wide layout a toolbar and a strip of
 * month figures lie above the month, week or day view chosen by c.view. The width helpers serve
 * both the drawing and wideCalendarWidth, which decides whether the wide layout fits, so a measure
 * changed in one place must be changed in the other. Amounts in the strip are shortened only as
 * far as the spending block beside them needs.
 */
#include "screens/calendar_page.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/hooks.h"
#include "app/widgets.h"
#include "base/text.h"
#include "budget/money.h"
#include "platform/icons.h"
#include "platform/theme.h"
#include "screens/calendar_data.h"
#include "screens/calendar_dayview.h"
#include "screens/calendar_draw.h"
#include "screens/calendar_grid.h"
#include "screens/calendar_keys.h"
#include "screens/calendar_menus.h"
#include "screens/calendar_phone.h"
#include "screens/calendar_popups.h"
#include "screens/calendar_view.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/textedit.h"
#include "ui/tooltip.h"

namespace qm::screens {

using namespace draw;
using app::AppContext;
using app::Rect;

void drawCalendarPage(AppContext& c, const Rect& rect) {
  notePageScope(c);
  // A day selected earlier survives a return to the page; today is chosen only when there is none.
  if (app::pageJustOpened(c, app::pageCalendar) && !c.daySelected) app::selectDay(c, c.today);
  // The compact calendar's two panes have no day view: the day sheet beside
  // the grid shows the selected day already.
  bool dayBesideGrid = false;
  if (c.phoneLayout) {
    dayBesideGrid = c.shortLandscape;
    app::callHook(app::hooks().drawCalendarNarrow, c, rect);
  } else if (rect.w < wideCalendarWidth(c)) {
    // A large App scale leaves too few points for the toolbar and the month's
    // figures side by side: the compact calendar instead of controls on top
    // of each other, its day beside the grid when the page is wide enough.
    dayBesideGrid = rect.w >= 1.3 * rect.h;
    // The factor 1.3 asks for a clearly wide page: 1300 by 1000 gets the day beside the grid, 1200
    // by 1000 does not.
    drawCalendarCompact(c, rect, dayBesideGrid);
  } else {
    // Toolbar and summary strip take 58 points each, so the body starts 116 points down. The
    // weekday header takes 30 more, except in the day view, which gets the whole body.
    const double b = pt(c, 58);
    drawCalendarToolbar(c, Rect{rect.x, rect.y, rect.w, b});
    drawMonthSummary(c, Rect{rect.x, rect.y + b, rect.w, b});
    const Rect body{rect.x, rect.y + 2 * b, rect.w, rect.h - 2 * b};
    const double head = pt(c, 30);
    const Rect grid{body.x, body.y + head, body.w, body.h - head};
    if (c.view == 2) {
      drawDayView(c, body);
    } else if (c.view == 1) {
      drawWeekdayHeader(c, Rect{body.x, body.y, body.w, head}, body.w > pt(c, 900));
      const auto week = calendarWeek(c);
      // The week goes to the month's grid function as a list with one row.
      drawCalendarGrid(c, grid, {week->days}, true);
    } else {
      drawWeekdayHeader(c, Rect{body.x, body.y, body.w, head}, body.w > pt(c, 900));
      const auto month = calendarMonth(c);
      drawCalendarGrid(c, grid, month->rows, false);
    }
  }
  dayContextMenu(c, !dayBesideGrid);
  txContextMenu(c);
  // Runs after the layout has been drawn, so a view or period changed by a key is seen from the
  // next frame on.
  calendarKeys(c, !dayBesideGrid);
}

// ---- toolbar --------------------------------------------------------------------------

namespace {

// Draws the search field, its icon or clear button, and the results popup. The text is settled
// first, from typing, Escape or Enter, and the popup is opened or closed to match it.
void searchField(AppContext& c, const Rect& field) {
  ui::UiContext& u = *c.ui;
  const ui::Id id = ui::widgetId(u, "tb-search");
  const ui::Id popup = ui::widgetId(u, "searchpop");
  std::string& text = c.calendar.toolbarSearchText;
  // The text and the popup's state are noted before textEdit runs, to tell below whether this
  // frame changed the text and whether a click found the results closed.
  const std::string before = text;
  const bool hadPopup = ui::isPopupOpen(u, popup);
  const int result = ui::textEdit(u, id, text, field, "Search transactions");
  // The field edits a copy until the edit ends; the calendar follows each keystroke.
  const auto state = ui::textEditState(u, id);
  if (state->editing) text = state->buffer;
  const bool blank = base::isBlankText(text);
  // The toolkit spends an Escape on closing the open popup before the field sees
  // it; an Escape that closed the results empties the search all the same.
  // Results closed any other way (the window losing the focus) keep the text.
  const bool escapedResults = u.popupEscaped == popup && ui::isFocused(u, id);
  const bool escape = result == ui::teEscape || escapedResults;
  if (escape) {
    // Buffer and text must be emptied together: while the field is being edited the text is copied
    // from the buffer in each frame, so a buffer left full would bring the old search back. Caret
    // and anchor go to 0 because their old positions lie past the end.
    state->buffer.clear();
    state->caret = state->anchor = 0;
    text.clear();
    ui::closePopup(u);
  } else if (result == ui::teEnter) {
    // Enter on an empty field or on spaces alone does nothing. Otherwise the search page opens and
    // the text is kept.
    if (!blank) {
      c.page = app::pageSearch;
      c.frameCounter = 0;
      c.redrawRequested = true;
    }
  } else {
    // A click into a field that still holds text opens its results again. While the results are
    // open a click changes nothing here.
    const bool clickedInto = ui::isFocused(u, id) && !text.empty() && !hadPopup &&
                             u.buttonPressed[platform::mbLeft] && ui::isHovered(u, field);
    // Typing the first letter opens the results and deleting the last one closes them. A text of
    // spaces alone counts as blank and closes them too.
    if (text != before || clickedInto) {
      if (blank) ui::closePopup(u);
      else ui::openPopup(u, popup, field);
    }
  }
  const double R_ = field.x + field.w;
  // Tests for empty, not blank, so a field holding only spaces still offers the clear button.
  if (text.empty()) {
    platform::drawNamedIcon(R(c), "search", Rect{R_ - pt(c, 26), field.y + pt(c, 9), pt(c, 16), pt(c, 16)},
                            T(c).textMuted);
  } else {
    // The button lies over the field and, two layers up, over the results
    // card too: from the next frame the field under it takes no press there,
    // and the toolkit counts a press on it as inside the open results instead
    // of closing them and dropping the press. One click empties the search.
    const Rect clear{R_ - pt(c, 28), field.y + pt(c, 5), pt(c, 24), pt(c, 24)};
    const std::int64_t layer = platform::currentLayer(R(c));
    platform::setLayer(R(c), layer + 2);
    ui::addOverlayRect(u, clear);
    const bool cleared = app::iconButton(c, "tb-clear", "close", clear, "Clear search");
    // The layer is put back before anything else is drawn, or the drawing that follows would stay
    // two layers up.
    platform::setLayer(R(c), layer);
    if (cleared) {
      text.clear();
      state->buffer.clear();
      state->caret = state->anchor = 0;
      ui::closePopup(u);
    }
  }
  drawSearchPopup(c, field);
  app::registerTourTarget(c, "search", field);
}

// The wider of the two text lines plus 44 points: 11 before the text, 24 from the chevron's left
// edge to the border, and 9 left between them.
double switcherWidth(AppContext& c) {
  const std::string label = app::accountLabel(c, app::selectedAccountFilter(c).value_or(0));
  const std::string money = budget::formatMoney(switcherBalance(c));
  return std::max(app::measureTextWeighted(c, label, pt(c, 13), 600), app::measureMono(c, money, pt(c, 11.5), true)) +
         pt(c, 44);
}

// The placeholder whole beside the field's icon.
double searchMinWidth(AppContext& c) {
  // Measured at the toolkit's own font size, not at one of the toolbar's sizes, because the field
  // draws its placeholder itself.
  const double placeholder = app::measureTextWeighted(c, "Search transactions", ui::fontSize(*c.ui), 400);
  return std::max(pt(c, 120), placeholder + pt(c, 44));
}

double addButtonWidth(AppContext& c) { return app::measureTextWeighted(c, "Add", pt(c, 13), 600) + pt(c, 40); }

// The period title with its arrows and Today.
double navigationWidth(AppContext& c) {
  // The title's 16 and Today's 24 points of padding are repeated in drawCalendarToolbar, which
  // places the parts one by one. Both must agree, or the group is centred by a wrong width. The
  // rest is two arrows of 32 and three gaps of 7.
  const double title = app::measureTextWeighted(c, calendarTitle(c), pt(c, 17), 700) + pt(c, 16);
  const double today = app::measureTextWeighted(c, "Today", pt(c, 12.5), 600) + pt(c, 24);
  return pt(c, 32 + 32) + title + today + pt(c, 3 * 7);
}

// Draws the account button at the left end of the toolbar and returns its rectangle, from whose
// right edge the toolbar places the navigation and sizes the search field.
Rect accountSwitcher(AppContext& c, const Rect& band) {
  ui::UiContext& u = *c.ui;
  const auto filter = app::selectedAccountFilter(c);
  const std::string label = app::accountLabel(c, filter.value_or(0));
  const double balance = switcherBalance(c);
  const std::string money = budget::formatMoney(balance);
  const double w = switcherWidth(c);
  const double h = pt(c, 40);
  const Rect r{band.x + pt(c, 16), band.y + (band.h - h) / 2, w, h};
  // The interaction is asked for before painting, because the fill depends on the hover state.
  const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "account-switcher"), r);
  fillRound(c, r, pt(c, 9), in.hovered ? T(c).hover : T(c).background);
  platform::strokeRoundRect(R(c), r, pt(c, 9), 1, T(c).border);
  app::drawTextWeighted(c, label, Rect{r.x + pt(c, 11), r.y + pt(c, 5), r.w - pt(c, 36), pt(c, 16)}, pt(c, 13),
                        T(c).text, 0, 600);
  app::drawTextFace(c, money, Rect{r.x + pt(c, 11), r.y + pt(c, 21), r.w - pt(c, 36), pt(c, 14)}, pt(c, 11.5),
                    app::balanceColor(c, balance, 0), 0, true);
  platform::drawNamedIcon(R(c), "chevron_down", Rect{r.x + r.w - pt(c, 24), r.y + pt(c, 13), pt(c, 14), pt(c, 14)},
                          T(c).textMuted);
  if (in.clicked) ui::openPopup(u, ui::widgetId(u, "accountpop"), r);
  app::registerTourTarget(c, "account", r);
  drawAccountPopup(c, r);
  return r;
}

}  // namespace

// Places the controls from both ends: the account switcher at the left, then Add, the views and
// the search field from the right edge inwards. The period navigation is centred in what remains
// between switcher and search.
void drawCalendarToolbar(AppContext& c, const Rect& band) {
  ui::UiContext& u = *c.ui;
  platform::fillRect(R(c), band, platform::levelTint(T(c), 1));
  platform::fillRect(R(c), Rect{band.x, band.y + band.h - 1, band.w, 1}, T(c).border);
  // Top edge of the controls 34 points high: in a band of 58 it lies 12 points down.
  const double P = band.y + (band.h - pt(c, 34)) / 2;
  const Rect switcher = accountSwitcher(c, band);
  const double switcherRight = switcher.x + switcher.w;

  // Add.
  const double addW = addButtonWidth(c);
  const Rect add{band.x + band.w - pt(c, 16) - addW, P, addW, pt(c, 34)};
  // The new transaction is dated on the selected day, or today without one.
  if (app::appButton(c, "tb-add", "Add", add, "primary", "add"))
    app::callHook(app::hooks().openNewTransaction, c, 0, c.daySelected ? c.selectedDay : c.today);
  app::registerTourTarget(c, "add", add);

  // Views.
  const Rect views{add.x - pt(c, 11) - pt(c, 200), P, pt(c, 200), pt(c, 34)};
  // The control works on a 64-bit value while c.view is a byte, so it gets a copy that is written
  // back only when the choice changes.
  std::int64_t view = c.view;
  if (app::segmentedControl(c, "tb-view", view, {"Month", "Week", "Day"}, views)) {
    c.view = std::uint8_t(view);
    c.settings.view = app::viewName(int(view));
    if (c.daySelected) c.focusDate = c.selectedDay;
    c.redrawRequested = true;
  }
  app::registerTourTarget(c, "views", views);

  // Search.
  const double searchRight = views.x - pt(c, 11);
  // The field gets what is left after 360 points are set aside for the navigation, within its
  // limits. A gap of 560 points leaves 200; one of 700 would leave 340 and is held to 240.
  const double searchW = std::clamp(searchRight - switcherRight - pt(c, 360), searchMinWidth(c), pt(c, 240));
  const Rect search{searchRight - searchW, P, searchW, pt(c, 34)};

  // Navigation group.
  const std::string title = calendarTitle(c);
  const double T_ = app::measureTextWeighted(c, title, pt(c, 17), 700) + pt(c, 16);
  const double D = app::measureTextWeighted(c, "Today", pt(c, 12.5), 600) + pt(c, 24);
  const double G = navigationWidth(c);
  const double L = search.x - pt(c, 11);
  const double minLeft = switcherRight + pt(c, 14);
  // Centres the group, but keeps it at least 14 points off the switcher. With the switcher ending
  // at 200 and L at 700, a group of 300 starts at 450 - 150 = 300; one wider than 472 would start
  // left of 214 and is held there.
  double left = std::max(minLeft, (switcherRight + L) / 2 - G / 2);
  if (L - pt(c, 8) < left + G) left = std::max(minLeft, L - pt(c, 8) - G);
  if (app::iconButton(c, "tb-prev", "chevron_left", Rect{left, P + pt(c, 1), pt(c, 32), pt(c, 32)}, "Previous"))
    app::stepView(c, -1);
  // 39 is the arrow's 32 points plus the gap of 7; the Today button below uses the same step after
  // the next arrow.
  const Rect titleRect{left + pt(c, 39), P, T_, pt(c, 34)};
  const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "tb-month"), titleRect);
  if (in.hovered) fillRound(c, titleRect, pt(c, 8), T(c).hover);
  app::drawTextWeighted(c, title, titleRect, pt(c, 17), T(c).text, 0.5, 700);
  const ui::Id picker = ui::widgetId(u, "monthpicker");
  // The tip would cover the picker's year.
  if (in.hovered && !ui::isPopupOpen(u, picker)) ui::setTooltip(u, "Jump to month", titleRect);
  if (in.clicked) ui::openPopup(u, picker, titleRect);
  const double nextX = titleRect.x + titleRect.w + pt(c, 7);
  if (app::iconButton(c, "tb-next", "chevron_right", Rect{nextX, P + pt(c, 1), pt(c, 32), pt(c, 32)}, "Next"))
    app::stepView(c, 1);
  if (app::appButton(c, "tb-today", "Today", Rect{nextX + pt(c, 39), P + pt(c, 3), D, pt(c, 28)}, "secondary", {},
                     false, pt(c, 12.5))) {
    app::goToToday(c);
    app::selectDay(c, c.today);
  }

  searchField(c, search);
  drawMonthPicker(c, titleRect);
}

// ---- summary strip ------------------------------------------------------------------------

SpendingLine spendingLine(const budget::MonthStats& stats, bool compact) {
  SpendingLine out;
  // Without a ratio there is nothing to measure against, so only the text is set and the other
  // fields keep their defaults.
  if (!stats.has_ratio) {
    out.text = "No expenses planned";
    return out;
  }
  // Spending beyond the plan fills the bar and no more: a ratio of 1.2 gives 1, while the text
  // still names the real amounts.
  out.fraction = std::clamp(stats.ratio, 0.0, 1.0);
  // Strictly above: 0.95 is in danger, 0.9 exactly is not.
  out.danger = out.fraction > 0.9;
  const auto money = compact ? budget::formatMoneyCompact : budget::formatMoney;
  out.text = "Spent " + money(stats.expenses_to_date) + " of " + money(stats.expenses) + " planned";
  return out;
}

namespace {

// Where the next figure goes. summaryFigure moves x to the right after each one; top and height
// stay the same along the strip.
struct FigureCursor {
  double x = 0, top = 0, height = 0;
};

// The amount is kept as a number, so it can be measured and written in the whole or the compact
// form. Caption and tooltip are plain pointers and need text that outlives the figure, such as the
// literals used here.
struct SummaryFigure {
  const char* caption;
  double value;
  Color color;
  const char* tooltip;
};

// The one list behind both the measuring and the drawing, so the width that is checked belongs to
// the figures that are shown.
std::array<SummaryFigure, 5> summaryFigures(AppContext& c, const budget::MonthStats& s) {
  const double net = s.income - s.expenses;
  return {{{"Opening balance", s.opening, app::balanceColor(c, s.opening, 0),
            "The balance the month starts with \u2014 carried into the 1st, before that day's transactions."},
           {"Income", s.income, T(c).success, "All income dated in this calendar month."},
           {"Expenses", s.expenses, T(c).danger, "All expenses dated in this calendar month."},
           {"Net this month", net, app::balanceColor(c, net, 0), "This month's income minus expenses."},
           {"Projected end balance", s.closing, app::balanceColor(c, s.closing, 0),
            "End-of-day balance on the last day of the month (reflects any manual balance anchors)."}}};
}

std::string figureText(double value, bool compact) {
  return compact ? budget::formatMoneyCompact(value) : budget::formatMoney(value);
}

// The caption is measured in capitals because summaryFigure draws it so; the wider of caption and
// amount sets the width.
double figureWidth(AppContext& c, std::string_view caption, const std::string& value) {
  return std::max(app::measureTextWeighted(c, base::toUpperAscii(caption), pt(c, 10.5), 600),
                  app::measureMono(c, value, pt(c, 14.5), true));
}

// A figure's width with the gap and the separator after it.
double figureStep(AppContext& c, const SummaryFigure& f, bool compact) {
  // The 45 points are the 22 before the separator and the 23 after it that summaryFigure adds to
  // its cursor. The fit is worked out from them, so both places must change together.
  return figureWidth(c, f.caption, figureText(f.value, compact)) + pt(c, 45);
}

// Which figures take their compact form: none while the whole ones leave the
// spending block room; else the largest amounts first (equal ones together)
// until it fits; none again when even all compact leave it none (the block
// is then left out).
std::array<bool, 5> compactFigures(AppContext& c, const std::array<SummaryFigure, 5>& figures, double room) {
  // Starts all false, which means whole amounts for all five figures.
  std::array<bool, 5> compact{};
  std::array<double, 5> whole{}, gain{};
  std::array<std::size_t, 5> order{};
  double width = 0;
  for (std::size_t i = 0; i < figures.size(); ++i) width += whole[i] = figureStep(c, figures[i], false);
  // Most months: the whole figures fit, and no compact one is measured.
  if (room > width) return compact;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    // What the figure gives back when shortened. It can be 0 where the caption is wider than both
    // forms of the amount.
    gain[i] = whole[i] - figureStep(c, figures[i], true);
    order[i] = i;
  }
  // Compares by distance from zero in whole cents, so -5,000 ranks with 5,000 and remainders below
  // a cent do not part equal amounts.
  const auto size = [&](std::size_t i) { return std::fabs(budget::roundCents(figures[i].value)); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return size(a) > size(b); });
  // The outer loop takes one amount, the inner one all figures that share it, and k moves on only
  // in the inner one. With room 700 and width 760, two balances of 12,000 that each give back 40
  // are both shortened: 680 fits, and the smaller figures stay whole.
  for (std::size_t k = 0; k < order.size() && !(room > width);) {
    const double amount = size(order[k]);
    for (; k < order.size() && size(order[k]) == amount; ++k) {
      compact[order[k]] = true;
      width -= gain[order[k]];
    }
  }
  return room > width ? compact : std::array<bool, 5>{};
}

void summaryFigure(AppContext& c, const Rect& band, std::string_view caption, const std::string& value, Color color,
                   std::string_view tooltip, FigureCursor& cursor) {
  const std::string upper = base::toUpperAscii(caption);
  const double w = figureWidth(c, caption, value);
  const Rect r{cursor.x, cursor.top, w, cursor.height};
  app::captionValue(c, r, upper, value, color);
  if (!tooltip.empty() && ui::isHovered(*c.ui, r)) ui::setTooltip(*c.ui, tooltip, r);
  // Moves 22 points to the separator and 23 past it, so after the last figure the cursor has
  // advanced by the sum of the figureStep widths.
  cursor.x += pt(c, 22) + w;
  platform::fillRect(R(c), Rect{cursor.x, band.y + (band.h - pt(c, 30)) / 2, pt(c, 1), pt(c, 30)}, T(c).border);
  cursor.x += pt(c, 23);
}

}  // namespace

// The narrowest page on which the wide layout has room, as the larger need of toolbar and summary
// strip. It depends on the period title, the account label and the amounts, so the same window can
// change layout when one of them does.
double wideCalendarWidth(AppContext& c) {
  // Adds up the toolbar from left to right with the same margins and gaps as drawCalendarToolbar,
  // taking the search field at its smallest.
  const double toolbar = pt(c, 16) + switcherWidth(c) + pt(c, 14) + navigationWidth(c) + pt(c, 8 + 11) + searchMinWidth(c) +
                         pt(c, 11) + pt(c, 200) + pt(c, 11) + addButtonWidth(c) + pt(c, 16);
  // Starts from the two side margins of 20 less one step of 45, because the last figure needs no
  // separator after it. The spending block is not counted, since the strip can do without it.
  double summary = pt(c, 20 + 20) - pt(c, 45);
  for (const SummaryFigure& f : summaryFigures(c, calendarMonth(c)->stats)) summary += figureStep(c, f, false);
  return std::max(toolbar, summary);
}

void drawMonthSummary(AppContext& c, const Rect& band) {
  app::registerTourTarget(c, "summary", band);
  platform::fillRect(R(c), band, platform::levelTint(T(c), 2));
  platform::fillRect(R(c), Rect{band.x, band.y + band.h - 1, band.w, 1}, T(c).border);
  const auto month = calendarMonth(c);
  const budget::MonthStats& s = month->stats;
  FigureCursor cursor{band.x + pt(c, 20), band.y + (band.h - pt(c, 36)) / 2, pt(c, 36)};
  const double blockW = pt(c, 210);
  // The spending block is pinned to the right margin, so the room for the figures is fixed before
  // any of them is drawn.
  const double left = band.x + band.w - pt(c, 20) - blockW;
  const auto figures = summaryFigures(c, s);
  const std::array<bool, 5> compact = compactFigures(c, figures, left - cursor.x);
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const SummaryFigure& f = figures[i];
    summaryFigure(c, band, f.caption, figureText(f.value, compact[i]), f.color, f.tooltip, cursor);
  }

  // Reached with no room left when even the compact forms did not fit; the figures then stand
  // whole and the block is dropped.
  if (!(left > cursor.x)) return;
  const double size = pt(c, 11);
  SpendingLine line = spendingLine(s);
  // Tries whole amounts, then compact ones; what is still wider than the block is cut by
  // elideText.
  if (app::measureTextWeighted(c, line.text, size, 500) > blockW) line = spendingLine(s, true);
  app::drawTextWeighted(c, app::elideText(c, line.text, blockW, size, 500),
                        Rect{left, cursor.top + pt(c, 2), blockW, pt(c, 16)}, size, T(c).textSecondary, 0, 500);
  const Rect track{left, cursor.top + pt(c, 24), blockW, pt(c, 7)};
  fillRound(c, track, pt(c, 4), T(c).track);
  // At fraction 0 only the track is shown, with no rounded fill of zero width.
  if (line.fraction > 0)
    fillRound(c, Rect{left, track.y, blockW * line.fraction, track.h}, pt(c, 4),
              line.danger ? T(c).danger : T(c).accent);
}

}  // namespace qm::screens
