/*
 * Draws the month or week grid and turns pointer input on it into selections, menus, day-view
 * jumps and moves of an occurrence to another day. The grid draws its cells, and each cell draws
 * the chips that fit, then reacts to presses its chips did not take. A drag lives in the calendar
 * state between frames: a chip's press arms it, the grid starts it once the pointer has travelled
 * far enough, the cell under the pointer records itself as the target, and the release carries out
 * the move. The cells must therefore be drawn before the grid looks at the button.
 */
#include "screens/calendar_grid.h"

#include <algorithm>
#include <cmath>

#include "app/hooks.h"
#include "app/widgets.h"
#include "base/text.h"
#include "base/utf8.h"
#include "budget/defaults.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "platform/icons.h"
#include "platform/theme.h"
#include "screens/calendar_actions.h"
#include "screens/calendar_data.h"
#include "screens/calendar_draw.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/menus.h"
#include "ui/tooltip.h"

namespace qm::screens {

using namespace draw;
using app::AppContext;
using app::Rect;
using budget::Date;

namespace {

// Marks the chip drawn under the pointer during a drag. drawTxChip ignores left and right presses
// for this index, so a real chip must never be given it.
constexpr std::size_t kGhostIndex = 999;

// Looks at the position alone. The drop target is found this way while the dragged chip's button
// is still held.
bool pointerIn(const AppContext& c, const Rect& r) { return ui::rectContains(r, c.ui->mouseX, c.ui->mouseY); }

platform::Point pointer(const AppContext& c) { return platform::Point{c.ui->mouseX, c.ui->mouseY}; }

void openDayView(AppContext& c, const Date& d) {
  c.view = 2;
  app::goToDate(c, d);
  app::selectDay(c, d);
}

// The figure whole, else in compact form, else nothing: a huge one in a
// narrow cell would run over the day number or the chip's icon beside it.
app::FittedText fittingMoney(AppContext& c, const std::string& prefix, double value, double room, double size) {
  // The candidates are tried in order, and empty text in the result is the sign that neither fits;
  // drawTxChip then asks again with more room.
  return app::firstFitting(c, {prefix + budget::formatMoney(value), prefix + budget::formatMoneyCompact(value)}, room,
                           size, true);
}

// The least room worth keeping for a chip's description: its first three
// characters and "…" (a shorter one whole), and more than the 10 pt below
// which it is left out. None for an empty one.
double leastDescriptionRoom(AppContext& c, std::string_view text, double size) {
  if (text.empty()) return 0;
  std::size_t end = 0;
  // Steps by whole UTF-8 characters, so the cut never falls inside one. "Groceries" is measured as
  // "Gro…", while "Gas" ends exactly at the third character and gets no ellipsis.
  for (int i = 0; i < 3 && end < text.size(); ++i) end = base::utf8Next(text, end);
  std::string head(text.substr(0, end));
  if (end < text.size()) head += "\u2026";
  // The extra half pixel matters because drawTxChip draws the description only where its room is
  // strictly more than 10 pt.
  return std::max(app::measureTextWeighted(c, head, size, 500), pt(c, 10) + 0.5);
}

}  // namespace

// ---- header ------------------------------------------------------------------------------

void drawWeekdayHeader(AppContext& c, const Rect& band, bool wide) {
  // Sunday comes first, so the rows given to drawCalendarGrid have to start on Sunday for the
  // headings to match. Cutting to three bytes is fine for these ASCII names: "Wednesday" becomes
  // "Wed".
  static const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  platform::fillRect(R(c), band, platform::levelTint(T(c), 3));
  platform::fillRect(R(c), Rect{band.x, band.y + band.h - 1, band.w, 1}, T(c).border);
  const double w = band.w / 7;
  for (int i = 0; i < 7; ++i) {
    const std::string name = wide ? names[i] : std::string(names[i]).substr(0, 3);
    app::sectionLabel(c, name, Rect{band.x + i * w + pt(c, 11), band.y, w, band.h});
  }
}

// ---- pure pieces ------------------------------------------------------------------------------

ChipFit chipFit(double areaHeight, double pitch, double gap, std::size_t entries) {
  // The last chip needs no gap after it, hence the added gap: 83 pt at a pitch of 21 and a gap of
  // 1 holds (83 + 1) / 21 = 4 slots. The tiny addend keeps a quotient just under a whole number
  // from losing a slot. A negative height gives zero slots instead of a bad conversion to an
  // unsigned type.
  const double raw = std::floor((areaHeight + gap) / pitch + 1e-9);
  const std::size_t slots = raw > 0 ? std::size_t(raw) : 0;
  if (entries <= slots) return ChipFit{entries, 0};
  // One slot is given up for the "+N more" line, so five entries in four slots show three chips
  // and "+2 more". Four entries would all be shown.
  const std::size_t shown = slots > 0 ? slots - 1 : 0;
  return ChipFit{shown, entries - shown};
}

std::string moreText(std::size_t more) { return "+" + std::to_string(more) + " more"; }

// Id and date are both compared because the occurrences of a recurring transaction share the id;
// the id alone would highlight all of them.
bool isSelectedOccurrence(const AppContext& c, const budget::LedgerEntry& e) {
  return c.selection.set && c.selection.transactionId == e.transaction()->id &&
         budget::sameDate(c.selection.date, e.date());
}

ChipLook chipLook(const AppContext& c, const budget::LedgerEntry& e) {
  ChipLook look;
  look.selected = isSelectedOccurrence(c, e);
  const auto& clip = c.calendar.txClipboard;
  // The date is compared with the one the entry was cut from, so other occurrences of the same
  // transaction keep their normal look.
  look.cut = clip.mode == app::ClipMode::cut && clip.entry.transaction() &&
             clip.entry.transaction()->id == e.transaction()->id && budget::sameDate(clip.sourceDate, e.date());
  look.changed = std::fabs(e.amount() - e.transactionAmount()) > 0.004;
  look.allAccountsTransfer = app::transferInAllAccounts(c, *e.transaction());
  // A search text of blanks counts as no search and dims nothing. Only descriptions are searched,
  // and only ASCII letters are matched regardless of case.
  const std::string_view needle = base::trimAsciiSpace(c.calendar.toolbarSearchText);
  look.searching = !needle.empty();
  look.matching = look.searching && base::toLowerAscii(e.transaction()->description()).find(base::toLowerAscii(needle)) !=
                                        std::string::npos;
  // The factors multiply, so the states stay visible together: a paid chip that was cut has 0.55 *
  // 0.5 = 0.275, and if it also misses the search about 0.08.
  look.opacity = e.is_paid ? 0.55 : 1.0;
  if (look.cut) look.opacity *= 0.5;
  if (look.searching && !look.matching) look.opacity *= 0.3;
  return look;
}

// One line per fact, and a line is left out where it has nothing to say. The original amount
// appears only where this occurrence differs from its transaction, and a transfer's two accounts
// replace the single account line.
std::string chipTooltip(const budget::LedgerEntry& e) {
  const budget::ShownTransaction& t = *e.transaction();
  std::string s(t.description());
  s += "\nAmount: " + budget::formatMoney(e.amount());
  if (e.is_paid) s += " (Paid)";
  if (std::fabs(e.amount() - e.transactionAmount()) > 0.004)
    s += "\nOriginal amount: " + budget::formatMoney(e.transactionAmount());
  if (!t.category().empty()) s += "\nCategory: " + std::string(t.category());
  if (budget::isTransfer(t))
    s += "\nTransfer: " + std::string(t.account()) + " \u2192 " + std::string(t.transferToAccount());
  else if (!t.account().empty()) s += "\nAccount: " + std::string(t.account());
  if (t.isRecurring()) s += "\n" + budget::describeRecurrence(t.recurringPeriod());
  return s;
}

// ---- chip ---------------------------------------------------------------------------------

bool drawTxChip(AppContext& c, const budget::LedgerEntry& e, const Rect& r, std::size_t index) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const budget::ShownTransaction& tx = *e.transaction();
  const ui::Id id = ui::indexedId(u, "tile-" + std::to_string(tx.id) + "-" + isoOf(e.date()), index);
  const ui::Interaction in = ui::buttonBehavior(u, id, r);
  const bool hovered = in.hovered;
  const ChipLook look = chipLook(c, e);
  const double a = look.opacity;
  const auto& cal = c.calendar;
  // The chip being dragged keeps the hover fill in its own cell, so its starting place stays
  // visible while the pointer is elsewhere.
  const bool dragged = cal.dragMoved && cal.dragOccurrence.set && cal.dragOccurrence.transactionId == tx.id &&
                       budget::sameDate(cal.dragOccurrence.date, e.date());
  const double radius = pt(c, 6);
  // One fill at most: selection wins over hover, and hover over a search match. A match shares the
  // selection's fill but not its outline.
  if (look.selected) {
    fillRound(c, r, radius, t.selection);
    platform::strokeRoundRect(R(c), r, radius, pt(c, 2), t.accent);
  } else if (hovered || dragged) {
    fillRound(c, r, radius, t.hover);
  } else if (look.searching && look.matching) {
    fillRound(c, r, radius, t.selection);
  }
  if (look.cut)
    platform::drawDashedLine(R(c), {r.x + 1, r.y + 1}, {r.x + r.w - 1, r.y + 1}, pt(c, 1), t.textMuted, pt(c, 6),
                             pt(c, 4));
  const Color tint = faded(app::occurrenceColor(c, e), a);
  const double iconSide = pt(c, 13);
  app::drawCategoryIcon(c, tx.iconId(), budget::transactionIconName(*c.store->data, tx.iconId(), tx.description()),
                        Rect{r.x + pt(c, 4), r.y + (r.h - iconSide) / 2, iconSide, iconSide}, tint);

  // Amount at the right, then the marks leftwards, then the description;
  // each only where it leaves the icon clear. The whole amount gives way to
  // the compact one before the description is left no room, and only then
  // is the description shortened; where neither leaves it room it is left
  // out and the amount takes the room as before.
  const double N = r.x + pt(c, 22);
  double J = r.x + r.w - pt(c, 4);
  const double size = pt(c, 11), textSize = pt(c, 11.5);
  const std::string prefix = look.allAccountsTransfer ? "\u21c4 " : "";
  // These widths repeat the steps by which J moves for each mark further down; change them
  // together or the amount is fitted to the wrong room.
  const double marks = (tx.isRecurring() ? pt(c, 13) : 0) + (e.is_paid ? pt(c, 15) : 0);
  // In a chip 150 pt wide J - N is 124 pt. With both marks (28 pt) and 25 pt for the description,
  // 58 pt are set aside and the amount must fit in 66.
  const double beside = pt(c, 5) + marks + leastDescriptionRoom(c, tx.description(), textSize);
  app::FittedText fitted = fittingMoney(c, prefix, e.amount(), J - N - beside, size);
  if (fitted.text.empty()) fitted = fittingMoney(c, prefix, e.amount(), std::max(0.0, J - N), size);
  const auto& [amount, width] = fitted;
  // A changed amount keeps its warning colour even on a transfer. Zero and negative amounts share
  // the quiet colour.
  Color amountColor = look.changed               ? t.warning
                      : look.allAccountsTransfer ? t.textMuted
                      : e.amount() > 0           ? t.success
                                                 : t.textSecondary;
  amountColor = faded(amountColor, a);
  if (!amount.empty()) {
    app::drawTextFace(c, amount, Rect{J - width, r.y, width, r.h}, size, amountColor, 1, true);
    if (look.changed)
      platform::drawDashedLine(R(c), {J - width, r.y + r.h - pt(c, 3)}, {J, r.y + r.h - pt(c, 3)}, pt(c, 1.5),
                               amountColor, pt(c, 2), pt(c, 2));
    J -= pt(c, 5) + width;
  }
  const double mid = r.y + r.h / 2;
  // A mark that does not fit leaves J where it was, so its room passes on to the next piece. The
  // 13 pt step is the 10 pt icon and a 3 pt gap.
  if (tx.isRecurring() && J - pt(c, 10) >= N) {
    platform::drawNamedIcon(R(c), "recur", Rect{J - pt(c, 10), mid - pt(c, 5), pt(c, 10), pt(c, 10)},
                            faded(t.textMuted, a));
    J -= pt(c, 13);
  }
  if (e.is_paid && J - pt(c, 12) >= N) {
    platform::drawNamedIcon(R(c), "check_circle", Rect{J - pt(c, 12), mid - pt(c, 6), pt(c, 12), pt(c, 12)},
                            faded(t.success, a));
    J -= pt(c, 15);
  }
  const double D = J - N;
  if (D > pt(c, 10)) {
    const Color color = faded(tx.isAdjustment() ? t.adjustment : t.text, a);
    const std::string shown = app::elideText(c, tx.description(), D, textSize, 500);
    app::drawTextWeighted(c, shown, Rect{N, r.y, D, r.h}, textSize, color, 0, 500);
    // A paid entry is struck through. The line is measured on the shortened text, so it ends where
    // the visible words end.
    if (e.is_paid)
      platform::fillRect(R(c), Rect{N, std::round(mid), app::measureTextWeighted(c, shown, textSize, 500), pt(c, 1)},
                         color);
  }
  if (hovered) ui::setTooltip(u, chipTooltip(e), r);

  // Mouse.
  auto& cal2 = c.calendar;
  const bool doubleClick = u.buttonDoubleClicked[platform::mbLeft];
  // A press only arms the drag by noting the occurrence and the starting point. Whether it becomes
  // a drag or stays a click is decided in drawCalendarGrid.
  if (in.pressed && index != kGhostIndex) {
    if (doubleClick) {
      // Clears what the first press may have left, so no drag is pending when the editor opens.
      cal2.dragOccurrence = app::Selection{};
      cal2.dragMoved = false;
      app::selectOccurrence(c, e);
      app::callHook(app::hooks().openEditTransaction, c, e);
    } else {
      cal2.dragOccurrence = app::selectionOf(e);
      cal2.dragMoved = false;
      cal2.dragOrigin = pointer(c);
    }
  }
  // Not an else: a press and its release can reach the same frame (slow
  // frames, remote desktops, touchpads), and the click must still select.
  if (in.clicked && !cal2.dragMoved && !doubleClick) app::selectOccurrence(c, e);
  if (u.buttonPressed[platform::mbRight] && ui::isHovered(u, r) && index != kGhostIndex) {
    app::selectOccurrence(c, e);
    cal2.menuOccurrence = app::selectionOf(e);
    openCalendarMenu(c, "tx");
  }
  // Tells drawDayCell that the pointer is on a chip, so the cell does not also act on the press.
  return ui::isHovered(u, r);
}

// ---- day cell -----------------------------------------------------------------------------

void drawDayCell(AppContext& c, const budget::DayEntry& d, const Rect& r, bool muted) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  auto& cal = c.calendar;
  const std::string iso = isoOf(d.date);
  // dragMoved is set after the cells of a frame are drawn, so a target first lights up in the
  // frame after the drag starts.
  const bool dropTarget = cal.dragMoved && pointerIn(c, r);
  platform::fillRect(R(c), r, dropTarget ? t.selection : muted ? t.background : t.surface);

  // Day number.
  const std::string label = std::to_string(d.day);
  const double badgeW = std::max(pt(c, 22), app::measureTextWeighted(c, label, pt(c, 12), 600) + pt(c, 10));
  const Rect badge{r.x + pt(c, 6), r.y + pt(c, 5), badgeW, pt(c, 20)};
  const ui::Interaction badgeIn = ui::buttonBehavior(u, ui::widgetId(u, "daynum-" + iso), badge);
  if (d.is_today) fillRound(c, badge, pt(c, 7), t.accent);
  else if (badgeIn.hovered) fillRound(c, badge, pt(c, 7), t.hover);
  app::drawTextWeighted(c, label, badge, pt(c, 12), d.is_today ? t.textOnAccent : muted ? t.textMuted : t.text, 0.5,
                        600);
  if (badgeIn.hovered) ui::setTooltip(u, "Open day view", badge);

  // End-of-day balance.
  const double balanceLeft = badge.x + badge.w + pt(c, 4);
  const Rect balanceBox{balanceLeft, badge.y, (r.x + r.w - pt(c, 6)) - balanceLeft, pt(c, 20)};
  const std::string balance = fittingMoney(c, d.has_anchor ? "*" : "", d.balance, balanceBox.w, pt(c, 11)).text;
  // The small margin keeps a balance that is negative only by rounding noise from turning red. A
  // real negative is red even on an anchored day.
  const Color balanceColor = d.balance < -0.004 ? t.danger
                             : d.has_anchor     ? t.adjustment
                                                : platform::mixColor(t.success, t.textSecondary, 0.4);
  app::drawTextFace(c, balance, balanceBox, pt(c, 11), balanceColor, 1, true);
  if (ui::isHovered(u, balanceBox)) {
    std::string tip = "End-of-day balance";
    if (d.has_anchor) tip += " (manually set; would be " + budget::formatMoney(d.computed_balance) + ")";
    ui::setTooltip(u, tip, balanceBox);
  }
  if (d.is_today) {
    app::registerTourTarget(c, "today", r);
    app::registerTourTarget(c, "running", balanceBox);
    app::registerTourTarget(c, "daynumber", badge);
  }

  // Chips.
  const double top = badge.y + badge.h + pt(c, 3);
  const Rect area{r.x + pt(c, 3), top, r.w - pt(c, 6), r.y + r.h - top - pt(c, 3)};
  // The pitch of 21 pt is a 20 pt chip and a 1 pt gap, and the chip and "+N more" rectangles below
  // use the same step. A different chip height has to be changed in all three places.
  const ChipFit fit = chipFit(area.h, pt(c, 21), pt(c, 1), d.entries.size());
  bool taken = false;
  platform::pushClip(R(c), area);
  for (std::size_t k = 0; k < fit.shown; ++k) {
    const Rect chip{area.x, top + pt(c, 21) * double(k), area.w, pt(c, 20)};
    if (k == 0 && d.entries[0].transaction()->isDemo() && c.tourStep >= 0 && firstTileOfFrame(c))
      app::registerTourTarget(c, "tile", chip);
    if (drawTxChip(c, d.entries[k], chip, k)) taken = true;
  }
  bool moreHovered = false;
  if (fit.more > 0) {
    // Takes the slot right after the last chip, the one chipFit kept back.
    const Rect more{area.x, top + pt(c, 21) * double(fit.shown), area.w, pt(c, 20)};
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "more-" + iso), more);
    if (in.hovered) fillRound(c, more, pt(c, 6), t.hover);
    app::drawTextWeighted(c, moreText(fit.more), Rect{more.x + pt(c, 6), more.y, more.w, pt(c, 20)}, pt(c, 11),
                          t.textMuted, 0, 500);
    moreHovered = in.hovered;
    if (in.clicked) openDayView(c, d.date);
  }
  platform::popClip(R(c));
  // A chip takes a right press for its own menu; the "+N more" line only
  // takes left clicks, so a right press on it opens the day's menu.
  const bool chipTaken = taken;
  taken = taken || moreHovered;

  // Empty cell space.
  const ui::Interaction cellIn = ui::buttonBehavior(u, ui::widgetId(u, "cell-" + iso), r);
  if (cellIn.clicked && !taken && !badgeIn.hovered) {
    if (u.buttonDoubleClicked[platform::mbLeft]) app::callHook(app::hooks().openNewTransaction, c, 0, d.date);
    else app::selectDay(c, d.date);
  }
  if (badgeIn.clicked) openDayView(c, d.date);
  // Unlike the left click, this also works over the day number. The day is selected first, so the
  // highlighted cell is the one the menu acts on.
  if (u.buttonPressed[platform::mbRight] && ui::isHovered(u, r) && !chipTaken) {
    app::selectDay(c, d.date);
    cal.menuDay = d.date;
    openCalendarMenu(c, "day");
  }

  // Outlines.
  const Rect outline{r.x + pt(c, 1), r.y + pt(c, 1), r.w - pt(c, 2), r.h - pt(c, 2)};
  // The outline is softened while an occurrence is selected too, leaving the chip's full accent
  // outline as the stronger mark.
  if (c.daySelected && budget::sameDate(c.selectedDay, d.date))
    platform::strokeRoundRect(R(c), outline, pt(c, 2), pt(c, 2),
                              c.selection.set ? platform::withAlpha(t.accent, 0.78) : t.accent);
  if (dropTarget) platform::strokeRoundRect(R(c), outline, pt(c, 2), pt(c, 2), t.accent);
  // Repeated in each frame of the drag, the one with the release included, so the grid finds the
  // current target when the button comes up.
  if (dropTarget) {
    cal.dropDate = d.date;
    cal.dropValid = true;
  }
}

// ---- grid ---------------------------------------------------------------------------------

void drawCalendarGrid(AppContext& c, const Rect& g, const std::vector<std::vector<budget::DayEntry>>& rows,
                      bool week) {
  ui::UiContext& u = *c.ui;
  auto& cal = c.calendar;
  // The whole area is filled with the border colour first; the gaps left between the cells then
  // show as the grid lines.
  platform::fillRect(R(c), g, T(c).border);
  const double gap = pt(c, 1);
  const double cellW = (g.w - 6 * gap) / 7;
  // Counting at least one row avoids dividing by zero when there are none. Five rows in 504 pt
  // give (504 - 4) / 5 = 100 pt each.
  const double n = double(std::max<std::size_t>(rows.size(), 1));
  const double cellH = (g.h - (n - 1) * gap) / n;
  // Must come before the cells, since only the cell under the pointer sets it again. Letting go
  // outside every cell therefore moves nothing.
  if (cal.dragMoved) cal.dropValid = false;
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size() && j < 7; ++j) {
      const Rect cell{g.x + double(j) * (cellW + gap), g.y + double(i) * (cellH + gap), cellW, cellH};
      drawDayCell(c, rows[i][j], cell, !week && !rows[i][j].in_month);
    }

  if (!cal.dragOccurrence.set) return;
  if (u.buttonDown[platform::mbLeft]) {
    if (!cal.dragMoved) {
      // Up to 6 pt of travel still counts as a click, so a slightly shaky press does not move
      // anything: 3 across and 4 down is 5 and stays a click, 6 and 8 is 10 and starts the drag.
      if (std::hypot(u.mouseX - cal.dragOrigin.x, u.mouseY - cal.dragOrigin.y) <= pt(c, 6)) return;
      cal.dragMoved = true;
    }
    c.redrawRequested = true;
    // Only the transaction's id and date are kept between frames, so the entry is looked up anew
    // each time. If it is not found, no ghost is drawn but the drag goes on.
    if (const auto e = findSelectedEntry(c, cal.dragOccurrence)) {
      // Offset from the pointer so that the cell beneath stays visible, and no wider than a chip
      // in a cell, whose width is also the cell's less 6 pt.
      const Rect ghost{u.mouseX + pt(c, 8), u.mouseY + pt(c, 8), std::min(pt(c, 220), cellW - pt(c, 6)), pt(c, 20)};
      const std::int64_t layer = ui::beginOverlay(u, ghost);
      platform::drawShadow(R(c), ghost, pt(c, 6), pt(c, 10), T(c).shadow);
      fillRound(c, ghost, pt(c, 6), T(c).surfaceRaised);
      platform::strokeRoundRect(R(c), ghost, pt(c, 6), 1, T(c).border);
      drawTxChip(c, *e, ghost, kGhostIndex);
      ui::endOverlay(u, layer);
    }
    u.cursor = platform::curSizeAll;
    return;
  }
  // Reached when the button is up. The occurrence moves only after a real drag that ends over a
  // cell of another day; dropping it on its own day changes nothing.
  if (cal.dragMoved && cal.dropValid && !budget::sameDate(cal.dropDate, cal.dragOccurrence.date))
    moveOccurrenceTo(c, cal.dragOccurrence, cal.dropDate);
  // Cleared after the move, which still reads the occurrence, and after the cells, whose chips
  // read dragMoved so that the release ending a drag does not count as a click. A plain click
  // passes here too and disarms the drag.
  cal.dragOccurrence = app::Selection{};
  cal.dragMoved = false;
  cal.dropValid = false;
}

}  // namespace qm::screens
