/*
 * Lays out one day as a ledger page inside a scroll area and handles the clicks on it. The day's
 * figures come from calendarDay for the focus date; its widest amount and balance fix the two
 * right-hand columns once, and the headings and every row share those widths. The running balance
 * is summed from the opening balance twice, once to measure and once to draw, so both passes must
 * add the same amounts in the same order. Rows act on the shared selection and menu state in the
 * context, while adding and editing go out through the app hooks.
 */
#include "screens/calendar_dayview.h"

#include <algorithm>
#include <cmath>

#include "app/hooks.h"
#include "app/widgets.h"
#include "budget/defaults.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "screens/calendar_actions.h"
#include "screens/calendar_data.h"
#include "screens/calendar_draw.h"
#include "screens/calendar_grid.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/menus.h"
#include "ui/scroll.h"

namespace qm::screens {

using namespace draw;
using app::AppContext;
using app::Rect;

// An adjustment is named first, then a transfer, and only then does the category count, so a
// transfer's category never shows here. The rule is appended to whichever was chosen, as in
// "Uncategorized · " followed by the rule's text.
std::string dayRowSubline(const budget::LedgerEntry& e) {
  const budget::ShownTransaction& t = *e.transaction();
  std::string s;
  if (t.isAdjustment()) s = "Adjustment";
  else if (budget::isTransfer(t))
    s = "Transfer \u00b7 " + std::string(t.account()) + " \u2192 " + std::string(t.transferToAccount());
  else s = t.category().empty() ? "Uncategorized" : t.category();
  if (t.isRecurring()) s += " \u00b7 " + budget::describeRecurrence(t.recurringPeriod());
  return s;
}

// Only the clipboard's mode decides the sentence. The paste link in drawDayView also asks for a
// transaction, so the two conditions are close but not the same.
std::string emptyDayText(const AppContext& c) {
  if (c.calendar.txClipboard.mode == app::ClipMode::none)
    return "Nothing on this day yet. Add a transaction, or copy one from another day and paste it here.";
  return "Nothing on this day yet.";
}

namespace {

// The day's income or expenses with its sign before it; none is "$0.00",
// without a sign, as every zero shows.
std::string dayFigureText(std::string_view sign, double amount) {
  // Comparing the texts rather than the numbers drops the sign from any amount that is displayed
  // like zero, even if it is not exactly zero.
  const std::string money = budget::formatMoney(amount);
  return money == budget::formatMoney(0) ? money : std::string(sign) + money;
}

// A transfer in the all-accounts view shows its arrow and no sign.
std::string dayRowAmountText(const budget::LedgerEntry& e, bool transfer) {
  return transfer ? "\u21c4 " + budget::formatMoney(e.amount()) : budget::formatMoneySigned(e.amount());
}

}  // namespace

// Measures the very strings the rows will draw, at the same size and weight, so a change to a
// row's font or amount text has to be made here too. The balance starts from the opening figure
// because the opening line uses that column as well.
DayColumns dayColumns(AppContext& c, const budget::DayEntry& day) {
  // The usual 110 points, widened only as far as the widest figure of the day needs,
  // so a huge amount never runs into the balance beside it.
  double amount = 0, balance = app::measureMono(c, budget::formatMoney(day.start_balance), pt(c, 13), false);
  double running = day.start_balance;
  for (const auto& e : day.entries) {
    running += e.viewAmount();
    const std::string text = dayRowAmountText(e, app::transferInAllAccounts(c, *e.transaction()));
    amount = std::max(amount, app::measureMono(c, text, pt(c, 13), true));
    balance = std::max(balance, app::measureMono(c, budget::formatMoney(running), pt(c, 13), false));
  }
  // The 10 and 14 pt are the insets the row takes off its amount and balance boxes; the other 12
  // pt keep a gap before the text. An amount 120 pt wide gives a column of 142 pt, a box of 132 pt
  // and 12 pt to spare, while one of 60 pt stays at the usual 110.
  return {std::max(pt(c, 110), amount + pt(c, 10 + 12)), std::max(pt(c, 110), balance + pt(c, 14 + 12))};
}

bool drawDayViewRow(AppContext& c, const budget::LedgerEntry& e, const Rect& w, double running, std::size_t index,
                    const DayColumns& columns) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const budget::ShownTransaction& tx = *e.transaction();
  // The id carries transaction and date because a recurring transaction can appear on many days;
  // the index separates rows that share both.
  const ui::Id id = ui::indexedId(u, "dayrow-" + std::to_string(tx.id) + "-" + isoOf(e.date()), index);
  const ui::Interaction in = ui::buttonBehavior(u, id, w);
  if (isSelectedOccurrence(c, e)) fillRound(c, w, pt(c, 8), t.selection);
  else if (in.hovered) fillRound(c, w, pt(c, 8), t.hover);
  const double a = e.is_paid ? 0.6 : 1.0;
  app::categoryBadge(c, tx.iconId(), budget::transactionIconName(*c.store->data, tx.iconId(), tx.description()),
                     faded(app::occurrenceColor(c, e), a),
                     Rect{w.x + pt(c, 10), w.y + (w.h - pt(c, 32)) / 2, pt(c, 32), pt(c, 32)});
  // The text column takes what the icon and the two figure columns leave. With both columns at 110
  // pt, a row 900 pt wide gives 900 - 110 - 110 - 52 - 10 = 618 pt for the description.
  const double B = columns.balance, A = columns.amount;
  const double P = w.x + pt(c, 10) + pt(c, 32) + pt(c, 10);
  const double Q = w.x + w.w - B - A - P - pt(c, 10);
  fittedText(c, tx.description(), Rect{P, w.y + pt(c, 8), Q, pt(c, 18)}, pt(c, 13.5),
             faded(tx.isAdjustment() ? t.adjustment : t.text, a), 600);
  // 120 pt are held back for the pills, which follow the text on the same line; the floor of zero
  // covers a row too narrow for that.
  const std::string sub = app::elideText(c, dayRowSubline(e), std::max(0.0, Q - pt(c, 120)), pt(c, 11.5), 400);
  app::drawTextWeighted(c, sub, Rect{P, w.y + pt(c, 28), Q, pt(c, 16)}, pt(c, 11.5), faded(t.textSecondary, a), 0,
                        400);
  double pillX = P + app::measureTextWeighted(c, sub, pt(c, 11.5), 400) + pt(c, 8);
  const Rect pillLine{pillX, w.y + pt(c, 28), pt(c, 80), pt(c, 16)};
  if (e.is_paid) {
    const app::PillSize s = app::drawPill(c, "\u2713 Paid", "paid", pillLine);
    pillX += s.width + pt(c, 6);
  }
  // The tolerance lets rounding noise in the doubles pass as equal, while a difference of one cent
  // still shows the pill.
  if (std::fabs(e.amount() - e.transactionAmount()) > 0.004)
    app::drawPill(c, "Adjusted", "adjusted", Rect{pillX, pillLine.y, pt(c, 80), pt(c, 16)});
  const Rect amountBox{w.x + w.w - B - A, w.y, A - pt(c, 10), w.h};
  const bool transfer = app::transferInAllAccounts(c, tx);
  app::drawTextFace(c, dayRowAmountText(e, transfer), amountBox, pt(c, 13),
                    faded(transfer ? t.textMuted : signedFigureColor(c, e.amount()), a), 1, true);
  app::drawTextFace(c, budget::formatMoney(running), Rect{w.x + w.w - B, w.y, B - pt(c, 14), w.h}, pt(c, 13),
                    app::balanceColor(c, running, 0), 1, false);

  // At most one of these runs per frame. The double click is tested before the plain click so that
  // it opens the editor, and each branch selects the occurrence first, so the highlight matches
  // what the menu or editor works on.
  if (u.buttonPressed[platform::mbRight] && ui::isHovered(u, w)) {
    app::selectOccurrence(c, e);
    c.calendar.menuOccurrence = app::selectionOf(e);
    openCalendarMenu(c, "tx");
  } else if (in.pressed && u.buttonDoubleClicked[platform::mbLeft]) {
    app::selectOccurrence(c, e);
    app::callHook(app::hooks().openEditTransaction, c, e);
  } else if (in.clicked) {
    app::selectOccurrence(c, e);
  }
  return in.clicked;
}

// Vertical positions start from the layout's origin inside the scroll area, horizontal ones from
// the body. The page is centred and at most 980 pt wide: a body of 1200 pt leaves 110 pt at each
// side, one of 800 pt leaves 20.
void drawDayView(AppContext& c, const Rect& body) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  ui::beginScrollArea(u, "dayview", body, platform::transparent, false);
  const Rect origin = ui::layoutRect(u);
  const double F = std::min(pt(c, 980), body.w - pt(c, 40));
  const double X = body.x + (body.w - F) / 2;
  const double Tp = origin.y + pt(c, 24);
  const budget::Date date = c.focusDate;
  const auto day = calendarDay(c, date);
  // budget::weekday is used as an index counted from Monday, unlike the grid's header, which
  // starts at Sunday.
  static const char* const weekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  app::sectionLabel(c, weekdays[budget::weekday(date)], Rect{X, Tp, F, pt(c, 16)});
  app::drawTextWeighted(c, budget::longDateText(date), Rect{X, Tp + pt(c, 18), F, pt(c, 34)}, pt(c, 26), t.text, 0,
                        700);
  const double addW = app::measureTextWeighted(c, "Add transaction", pt(c, 13), 600) + pt(c, 44);
  if (app::appButton(c, "dv-add", "Add transaction", Rect{X + F - addW, Tp + pt(c, 12), addW, pt(c, 34)}, "primary",
                     "add"))
    app::callHook(app::hooks().openNewTransaction, c, 0, date);

  // Figures.
  const double W = (F - 3 * pt(c, 12)) / 4;
  const double cardY = Tp + pt(c, 66);
  using budget::formatMoney;
  // The closing card takes the day's own balance, not the sum of the rows, so the two can differ
  // on a day with an anchor; the "*" marks that case.
  const struct {
    const char* caption;
    std::string value;
    Color color;
    bool highlight;
  } cards[] = {
      {"Opening", formatMoney(day->start_balance), app::balanceColor(c, day->start_balance, 0), false},
      {"Income", dayFigureText("+", day->income), t.success, false},
      {"Expenses", dayFigureText("\u2212", day->expenses), t.danger, false},
      {"Closing balance", (day->has_anchor ? "*" : "") + formatMoney(day->balance),
       app::balanceColor(c, day->balance, 0), true},
  };
  // Four cards and three gaps fill the width: at 980 pt each card is 236 pt wide, and they start
  // at 0, 248, 496 and 744.
  for (int k = 0; k < 4; ++k)
    app::valueCard(c, Rect{X + k * (W + pt(c, 12)), cardY, W, pt(c, 64)}, cards[k].caption, cards[k].value,
                   cards[k].color, cards[k].highlight);

  // Table.
  const std::size_t n = day->entries.size();
  const double C = cardY + pt(c, 80);
  const double rowH = pt(c, 54);
  // Must agree with how Rw advances below: one row for the opening balance, one per entry, 34 pt
  // of heading and 4 pt above and below the rows. Three entries give 4 * 54 + 42 = 258 pt; an
  // empty day gives 54 + 42 + 44 = 140.
  const double height = double(n + 1) * rowH + pt(c, 34 + 8) + (n == 0 ? pt(c, 44) : 0);
  const Rect card{X, C, F, height};
  fillRound(c, card, pt(c, 14), t.surface);
  platform::strokeRoundRect(R(c), card, pt(c, 14), 1, t.border);
  app::sectionLabel(c, "Transaction", Rect{X + pt(c, 14), C, F, pt(c, 34)});
  const DayColumns columns = dayColumns(c, *day);
  const double A = columns.amount, B = columns.balance;
  app::sectionLabel(c, "Amount", Rect{X + F - B - pt(c, 10) - A, C, A, pt(c, 34)}, 1);
  app::sectionLabel(c, "Balance", Rect{X + F - pt(c, 14) - B, C, B, pt(c, 34)}, 1);
  app::drawDivider(c, X, X + F, C + pt(c, 34), t.border);
  double Rw = C + pt(c, 38);
  app::drawTextWeighted(c, "Opening balance (carried from the previous day)",
                        Rect{X + pt(c, 14), Rw, F - pt(c, 8), rowH}, pt(c, 12.5), t.textSecondary, 0, 400);
  // The box ends 18 pt inside the card, the row's 4 pt inset plus its 14 pt margin, so this figure
  // lines up with the balances under it.
  app::drawTextFace(c, formatMoney(day->start_balance), Rect{X + F - pt(c, 4) - B, Rw, B - pt(c, 14), rowH}, pt(c, 13),
                    app::balanceColor(c, day->start_balance, 0), 1, false);
  Rw += rowH;
  // Running balances add the amounts to the opening balance; an anchor shows on the closing card only.
  double running = day->start_balance;
  for (std::size_t i = 0; i < n; ++i) {
    app::drawDivider(c, X + pt(c, 12), X + F - pt(c, 12), Rw, t.border);
    // Added before drawing, so a row's balance includes its own amount: an opening 100 with -30
    // and +50 shows 70, then 120.
    running += day->entries[i].viewAmount();
    drawDayViewRow(c, day->entries[i], Rect{X + pt(c, 4), Rw, F - pt(c, 8), rowH}, running, i, columns);
    Rw += rowH;
  }
  if (n == 0) {
    app::drawDivider(c, X + pt(c, 12), X + F - pt(c, 12), Rw, t.border);
    app::drawTextWeighted(c, emptyDayText(c), Rect{X + pt(c, 14), Rw + pt(c, 10), F - pt(c, 28 + 150), pt(c, 28)},
                          pt(c, 12), t.textMuted, 0, 400);
    const auto& clip = c.calendar.txClipboard;
    // The transaction is checked before the button because its description is part of the label.
    if (clip.mode != app::ClipMode::none && clip.entry.transaction() &&
        app::appButton(c, "dv-paste", "Paste " + std::string(clip.entry.transaction()->description()),
                       Rect{X + F - pt(c, 214), Rw + pt(c, 10), pt(c, 200), pt(c, 28)}, "link", "paste"))
      pasteTransaction(c, date);
  }
  // Runs after the rows, which get the right press first; the popupId test keeps the day's menu
  // from replacing a popup that is already open.
  if (u.buttonPressed[platform::mbRight] && u.popupId == 0 && ui::isHovered(u, card)) {
    c.calendar.menuDay = date;
    openCalendarMenu(c, "day");
  }
  // The parts are placed by hand, so the extent is handed over before the area closes: Rw is the
  // bottom of the last full row, with 40 pt added.
  ui::extendLayout(u, Rw + pt(c, 40));
  ui::endScrollArea(u, "dayview");
}

}  // namespace qm::screens
