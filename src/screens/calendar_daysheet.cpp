/*
 * Draws one day as a scrolling sheet: a header with buttons, three balance cards, then a row for
 * each ledger line with the balance after it. The rules that need no drawing, such as which pills
 * fit or where the action sheet goes, are plain functions that take numbers and return them. A
 * row's "more" button stores its occurrence in menuOccurrence and opens a popup, and actionSheet,
 * called last in the frame, reads that occurrence back and runs the chosen action. The popup's id
 * is made once in drawDaySheet and handed to both sides, so they must keep sharing it.
 */
#include "screens/calendar_daysheet.h"

#include <algorithm>
#include <cmath>

#include "app/hooks.h"
#include "app/widgets.h"
#include "budget/dates.h"
#include "budget/defaults.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "platform/icons.h"
#include "screens/calendar_actions.h"
#include "screens/calendar_data.h"
#include "screens/calendar_draw.h"
#include "screens/calendar_phone.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::screens {

using namespace draw;
using app::AppContext;
using app::Rect;
using budget::Date;

// ---- rules --------------------------------------------------------------------------------

RowPills rowPills(double pillLeft, double columnRight, double paidWidth, bool isPaid, bool isAdjusted) {
  // All lengths are in unscaled points. With both flags set, pillLeft 100, columnRight 200 and
  // paidWidth 45, the paid pill fits (150 <= 200) and p becomes 149; the adjusted pill would end
  // at 209 and is left out. Paid therefore has priority, and an adjusted pill can still show
  // alone.
  RowPills out;
  double p = pillLeft;
  if (isPaid && columnRight >= p + 50) {
    out.paid = true;
    p += paidWidth + 4;
  }
  out.adjusted = isAdjusted && p + 60 <= columnRight;
  return out;
}

// The tests run in order of precedence: an adjustment is named as such even if it is also a
// transfer, and a category is shown only for the rest. The recurrence is added to whichever was
// chosen.
std::string txRowSubline(const budget::LedgerEntry& e) {
  const budget::ShownTransaction& t = *e.transaction();
  std::string s;
  if (t.isAdjustment()) s = "Adjustment";
  else if (budget::isTransfer(t)) s = std::string(t.account()) + " \u2192 " + std::string(t.transferToAccount());
  else s = t.category().empty() ? "Uncategorized" : t.category();
  if (t.isRecurring()) s += " \u00b7 " + budget::describeRecurrence(t.recurringPeriod());
  return s;
}

// Each result is the balance after its line, so the output has the same length and order as the
// input: opening 100 with view amounts -30 and 50 gives 70 and 120. The order of the lines
// therefore matters.
std::vector<double> runningBalances(double opening, const std::vector<budget::LedgerEntry>& lines) {
  std::vector<double> out;
  out.reserve(lines.size());
  double running = opening;
  for (const auto& e : lines) {
    running += e.viewAmount();
    out.push_back(running);
  }
  return out;
}

// The measuring function is passed in, so the choice needs no drawing context. The short form is
// not measured again; the caller draws it through fittedText.
std::string dayTitle(const Date& day, double width, const std::function<double(std::string_view)>& measure) {
  std::string title = budget::longDateText(day);
  if (measure(title) > width) title = budget::shortDateText(day);
  return title;
}

// At scale 1, a 390 by 800 window with one column gives w = min(440, 374) = 374 and h = 8 * 46 +
// 76 = 444, so the card sits at x = 8, y = 348. Two columns need only 4 * 46 + 76 = 260 of height.
// The column rule gets the height divided by the scale, so it judges in points.
ActionSheetLayout actionSheetLayout(double windowWidth, double visibleHeight, double scale) {
  ActionSheetLayout out;
  const bool two = actionSheetTwoColumns(visibleHeight / scale);
  out.columns = two ? 2 : 1;
  out.rowsPerColumn = two ? 4 : 8;
  const double w = std::min((two ? 560 : 440) * scale, windowWidth - 16 * scale);
  const double h = (out.rowsPerColumn * 46 + 76) * scale;
  // On a window too short for the card, the top stays 8 points down and the bottom runs over
  // instead.
  out.card = Rect{(windowWidth - w) / 2, std::max(8 * scale, visibleHeight - h - 8 * scale), w, h};
  return out;
}

// ---- the row ---------------------------------------------------------------------------------

namespace {

bool adjustedAmount(const budget::LedgerEntry& e) {
  // The tolerance is under half a cent, so rounding noise in the doubles is ignored while a change
  // of one cent counts.
  return std::fabs(e.amount() - e.transactionAmount()) > 0.004;
}

}  // namespace

// The row is split into two click areas that do not overlap: the last 40 points open the action
// sheet, the rest opens the editor. Both select the occurrence first.
void drawTxRow(AppContext& c, const budget::LedgerEntry& e, const Rect& r, double running, std::size_t index,
               ui::Id menuPopup) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const budget::ShownTransaction& tx = *e.transaction();
  const std::string key = std::to_string(tx.id) + "-" + isoOf(e.date());
  const Rect moreArea{r.x + r.w - pt(c, 40), r.y, pt(c, 40), r.h};
  const Rect rowArea{r.x, r.y, r.w - pt(c, 40), r.h};
  // The index joins the key because one transaction can have two lines on the same day, and equal
  // ids would make them share their hover and click state.
  const ui::Interaction in = ui::buttonBehavior(u, ui::indexedId(u, "ptx-" + key, index), rowArea);
  const double a = e.is_paid ? 0.65 : 1.0;
  const double radius = pt(c, 14);
  fillRound(c, r, radius, in.hovered || in.held ? t.hover : t.surface);
  platform::strokeRoundRect(R(c), r, radius, 1, t.border);
  app::categoryBadge(c, tx.iconId(), budget::transactionIconName(*c.store->data, tx.iconId(), tx.description()),
                     platform::withAlpha(app::occurrenceColor(c, e), a),
                     Rect{r.x + pt(c, 12), r.y + (r.h - pt(c, 40)) / 2, pt(c, 40), pt(c, 40)});
  // The badge starts at 12 and is 40 wide, so the text begins 12 points after it.
  const double left = r.x + pt(c, 64);
  const double figuresRight = r.x + r.w - pt(c, 40);
  const bool transferLine = app::transferInAllAccounts(c, tx);
  // Huge figures take their compact form rather than leave the description
  // less than half the row.
  const double figureRoom = std::max(pt(c, 96), (figuresRight - left) / 2);
  const std::string compact = budget::formatMoneyCompact(e.amount());
  // Candidates are listed with the full form first. The compact form gets its plus sign by hand,
  // and only above 0.5.
  const auto [amountText, amountW] =
      transferLine
          ? app::firstFitting(c, {"\u21c4 " + budget::formatMoney(e.amount()), "\u21c4 " + compact}, figureRoom,
                              pt(c, 14), true)
          : app::firstFitting(c, {budget::formatMoneySigned(e.amount()), (e.amount() > 0.5 ? "+" : "") + compact},
                              figureRoom, pt(c, 14), true);
  const auto [runningText, runningW] =
      app::firstFitting(c, {budget::formatMoney(running), budget::formatMoneyCompact(running)}, figureRoom,
                        pt(c, 10.5), false);
  // Each line's text runs to 6 before the figure at its end, as wide as that
  // figure is: a short amount leaves the description the room it does not use.
  const double W = std::max(0.0, figuresRight - amountW - pt(c, 6) - left);
  const double subW = std::max(0.0, figuresRight - runningW - pt(c, 6) - left);
  fittedText(c, tx.description(), Rect{left, r.y + pt(c, 13), W, pt(c, 20)}, pt(c, 14.5),
             platform::withAlpha(tx.isAdjustment() ? t.adjustment : t.text, a), 600);
  const std::string sub = app::elideText(c, txRowSubline(e), subW, pt(c, 11.5), 400);
  const Rect line{left, r.y + pt(c, 34), subW, pt(c, 16)};
  app::drawTextWeighted(c, sub, line, pt(c, 11.5), platform::withAlpha(t.textMuted, a), 0, 400);

  // Pills after the second line's text, while they fit in the column.
  const double scale = pt(c, 1);
  // From here p is in scaled pixels, while rowPills works in points; hence the divisions by scale
  // in the call.
  double p = left + app::measureTextWeighted(c, sub, pt(c, 11.5), 400) + pt(c, 6);
  const double paidW = app::measureTextWeighted(c, "\u2713 Paid", pt(c, 9.5), 700) + pt(c, 14);
  const RowPills pills = rowPills(p / scale, (left + subW) / scale, paidW / scale, e.is_paid, adjustedAmount(e));
  // Advances by the width drawPill reports, so the adjusted pill starts 4 points after the paid
  // one as drawn.
  if (pills.paid) p += app::drawPill(c, "\u2713 Paid", "paid", Rect{p, line.y, paidW, line.h}).width + pt(c, 4);
  if (pills.adjusted) app::drawPill(c, "Adjusted", "adjusted", Rect{p, line.y, pt(c, 60), line.h});

  const Rect amount{figuresRight - amountW, r.y + pt(c, 13), amountW, pt(c, 18)};
  app::drawTextFace(c, amountText, amount, pt(c, 14),
                    platform::withAlpha(transferLine ? t.textMuted : signedFigureColor(c, e.amount()), a), 1,
                    true);
  app::drawTextFace(c, runningText, Rect{figuresRight - runningW, r.y + pt(c, 34), runningW, pt(c, 14)}, pt(c, 10.5),
                    t.textMuted, 1, false);

  const ui::Interaction more = ui::buttonBehavior(u, ui::indexedId(u, "ptxm-" + key, index), moreArea);
  platform::drawNamedIcon(R(c), "more", app::parts::centredSquare(moreArea, pt(c, 20)),
                          more.hovered ? t.text : t.textMuted);
  if (more.clicked) {
    // The selection and menuOccurrence are both set before the popup opens, since actionSheet
    // shows nothing without a set occurrence.
    app::selectOccurrence(c, e);
    c.calendar.menuOccurrence = app::selectionOf(e);
    // An open question about a recurring transaction is closed, so it does not stay up beside the
    // sheet for another occurrence.
    if (c.recurringQuestion.windowState) c.recurringQuestion.windowState->open = false;
    ui::openPopup(u, menuPopup, r);
  } else if (in.clicked) {
    app::selectOccurrence(c, e);
    app::callHook(app::hooks().openEditTransaction, c, e);
  }
}

// ---- the sheet -------------------------------------------------------------------------------

namespace {

struct SheetAction {
  const char* glyph;
  std::string label;
};

// Called every frame and returns at once unless its popup is open. The actions array, the danger
// index 7 and the switch below depend on the same order; a new action has to be placed in all
// three, and in the count of 8 in the loop and the layout.
void actionSheet(AppContext& c, ui::Id popup) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  if (!ui::isPopupOpen(u, popup) || !c.calendar.menuOccurrence.set) return;
  // A copy, because the actions below may change the context's own selection and menu fields.
  const app::Selection target = c.calendar.menuOccurrence;
  // Looked up each frame, so the paid label follows the current state and the sheet vanishes if
  // the occurrence does.
  const auto entry = findSelectedEntry(c, target);
  if (!entry) return;
  const SheetAction actions[] = {
      {"edit", "Edit transaction"},
      {"check_circle", entry->is_paid ? "Mark as unpaid" : "Mark as paid"},
      {"edit", "Adjust amount\u2026"},
      {"calendar", "Move to date\u2026"},
      {"copy", "Duplicate"},
      {"swap", "Cut"},
      {"copy", "Copy"},
      {"delete", "Delete transaction"},
  };
  const ActionSheetLayout layout = actionSheetLayout(u.viewWidth, u.viewHeight, pt(c, 1));
  const Rect card = layout.card;
  const std::int64_t layer = app::beginPopupCard(c, card);
  fittedText(c, entry->transaction()->description(), Rect{card.x + pt(c, 14), card.y + pt(c, 10), card.w - pt(c, 28), pt(c, 20)},
             pt(c, 14), t.text, 700);
  app::drawTextFace(c, budget::formatMoney(entry->amount()) + " \u00b7 " + budget::shortDateText(entry->date()),
                    Rect{card.x + pt(c, 14), card.y + pt(c, 30), card.w, pt(c, 18)}, pt(c, 12), t.textSecondary, 0,
                    false);
  // Six points are kept free on each side before the columns share the width.
  const double colW = (card.w - pt(c, 12)) / layout.columns;
  int chosen = -1;
  for (int i = 0; i < 8; ++i) {
    // Fills downwards first: with four rows per column, action 5 is in column 1, row 1; with eight
    // it is in column 0, row 5.
    const int col = i / layout.rowsPerColumn, row = i % layout.rowsPerColumn;
    const Rect r{card.x + pt(c, 6) + col * colW, card.y + pt(c, 56) + row * pt(c, 46), colW, pt(c, 46)};
    const bool danger = i == 7;
    const char* glyph = actions[i].glyph;
    const auto icon = [&c, glyph, danger](const Rect& box) {
      platform::drawNamedIcon(R(c), glyph, app::parts::centredSquare(box, pt(c, 18)),
                              danger ? T(c).danger : T(c).textSecondary);
    };
    // Only noted here. The action runs after endPopupCard, so nothing it opens or changes falls in
    // the middle of drawing the card.
    if (app::popupMenuRow(c, "sheet-" + std::to_string(i), actions[i].label, r, false, {}, icon, danger)) chosen = i;
  }
  app::endPopupCard(c, layer);
  if (chosen < 0) return;
  // Closed before the action runs, so that a form or confirm box the action opens is not what gets
  // closed.
  ui::closePopup(u);
  switch (chosen) {
    case 0: app::callHook(app::hooks().openEditTransaction, c, *entry); break;
    case 1: togglePaid(c, target); break;
    case 2: app::callHook(app::hooks().openAdjustForm, c, target); break;
    case 3: app::callHook(app::hooks().openMoveForm, c, target); break;
    // Duplicates onto the occurrence's own day, unlike a paste, which takes the day chosen later.
    case 4: duplicateSelected(c, target, target.date); break;
    case 5: cutTransaction(c, target); break;
    case 6: copySelectedTransaction(c, target); break;
    default: confirmDeleteTransaction(c, target); break;
  }
}

}  // namespace

void drawDaySheet(AppContext& c, const Rect& rect, const Date& day) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  // Held for the frame: a change made below replaces the kept day, not this one.
  const auto figures = calendarDay(c, day);
  const budget::DayEntry& dayEntry = *figures;
  // Made before the scroll area opens, in the scope where actionSheet is called; the rows get this
  // id ready-made instead of deriving one inside the area.
  const ui::Id sheet = ui::widgetId(u, "txsheet");
  const double m = pt(c, 14);

  ui::beginScrollArea(u, "agenda", rect, platform::transparent, false);
  const Rect area = ui::layoutRect(u);
  const double x = area.x, w = area.w;
  const double top = area.y + pt(c, c.shortLandscape ? 12 : 14);
  const double b = pt(c, 36), gap = pt(c, 7);
  const Rect moreButton{x + w - m - b, top + pt(c, 6), b, b};
  const bool moreClicked = iconToggleButton(c, "ph-daymore", "more", moreButton, false);
  // Buttons are placed from the right edge inwards. At scale 1 with x = 0 and w = 390, "more" is
  // at 340, "add" at 297 and "paste", when shown, at 254; the heading then gets 254 - 7 - 14 = 233
  // points, or 276 without "paste".
  double leftmost = moreButton.x - gap - b;
  if (iconToggleButton(c, "ph-dayadd", "add", Rect{leftmost, moreButton.y, b, b}, false))
    app::callHook(app::hooks().openNewTransaction, c, 0, day);
  if (c.calendar.txClipboard.mode != app::ClipMode::none) {
    leftmost -= gap + b;
    // A paste may change the budget in mid-frame; the rows below still draw from the day held
    // above, and the change shows on the next frame.
    if (iconToggleButton(c, "ph-paste", "paste", Rect{leftmost, moreButton.y, b, b}, true)) pasteTransaction(c, day);
  }
  const double textW = std::max(0.0, leftmost - gap - (x + m));
  static const char* const weekdays[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
  // The table starts on Monday, so the index must be 0 for Monday and 6 for Sunday.
  app::drawTextWeighted(c, weekdays[budget::weekday(day)], Rect{x + m, top, textW, pt(c, 14)}, pt(c, 11), t.link, 0,
                        600);
  const double titleW = std::max(0.0, textW - pt(c, 4));
  const std::string title = dayTitle(day, titleW, [&](std::string_view s) {
    return app::measureTextWeighted(c, s, pt(c, 19), 700);
  });
  fittedText(c, title, Rect{x + m, top + pt(c, 15), titleW, pt(c, 26)}, pt(c, 19), t.text, 700);

  const double y1 = top + pt(c, 52);
  // Two side margins and two gaps of 8 come off before the split: a width of 390 gives (390 - 28 -
  // 16) / 3, about 115 points a card.
  const double cardW = (w - 2 * m - pt(c, 16)) / 3;
  const double closing = dayEntry.balance;
  const double net = dayEntry.net;
  // Huge figures show in compact form where the whole one would not fit.
  using budget::formatMoneyCompact;
  // The mark goes on both the full and the compact closing figure, so shortening never drops it.
  const std::string anchor = dayEntry.has_anchor ? "*" : "";
  app::valueCard(c, Rect{x + m, y1, cardW, pt(c, 62)}, "Opening", budget::formatMoney(dayEntry.start_balance),
                 app::balanceColor(c, dayEntry.start_balance, 0), false, false,
                 formatMoneyCompact(dayEntry.start_balance));
  app::valueCard(c, Rect{x + m + cardW + pt(c, 8), y1, cardW, pt(c, 62)}, "Net", budget::formatMoneySigned(net),
                 signedFigureColor(c, net), false, false,
                 (net > 0.5 ? "+" : "") + formatMoneyCompact(net));
  app::valueCard(c, Rect{x + m + 2 * (cardW + pt(c, 8)), y1, cardW, pt(c, 62)}, "Closing",
                 anchor + budget::formatMoney(closing), app::balanceColor(c, closing, 0), true, false,
                 anchor + formatMoneyCompact(closing));
  double y = y1 + pt(c, 62) + pt(c, 14);
  if (dayEntry.entries.empty()) {
    // The sentence wraps inside its card, which grows by a line for each line
    // past the first.
    const double size = pt(c, 12.5), lineH = pt(c, 18);
    const std::vector<std::string> lines =
        ui::wrapTextWith("Nothing on this day yet. Tap + to add a transaction.", std::max(0.0, w - 4 * m),
                         [&](std::string_view s) { return app::measureTextWeighted(c, s, size, 400); });
    // The 56 already holds the first line: two lines make 74, and the max keeps the subtraction
    // from wrapping round if there were no lines.
    const double cardH = pt(c, 56) + lineH * double(std::max<std::size_t>(1, lines.size()) - 1);
    const Rect empty{x + m, y, w - 2 * m, cardH};
    fillRound(c, empty, pt(c, 14), t.surface);
    platform::strokeRoundRect(R(c), empty, pt(c, 14), 1, t.border);
    // Centres the block of lines: 74 of card and 36 of text leave 19 above and below.
    double lineY = y + (cardH - lineH * double(lines.size())) / 2;
    for (const std::string& line : lines) {
      app::drawTextWeighted(c, line, Rect{x + 2 * m, lineY, std::max(0.0, w - 4 * m), lineH}, size, t.textMuted, 0.5,
                            400);
      lineY += lineH;
    }
    y += cardH + pt(c, 8);
  } else {
    // Starts from the same opening balance the first card shows, and running[i] belongs to entry
    // i.
    const std::vector<double> running = runningBalances(dayEntry.start_balance, dayEntry.entries);
    for (std::size_t i = 0; i < dayEntry.entries.size(); ++i) {
      drawTxRow(c, dayEntry.entries[i], Rect{x + m, y, w - 2 * m, pt(c, 66)}, running[i], i, sheet);
      y += pt(c, 66) + pt(c, 8);
    }
  }
  // No on-screen keyboard hides any of the window here.
  ui::extendLayout(u, y + pt(c, c.shortLandscape ? 30 : 40));
  ui::endScrollArea(u, "agenda");
  // Held back until the scroll area has ended, with menuDay set before the menu opens so that the
  // menu has its day.
  if (moreClicked) {
    c.calendar.menuDay = day;
    openCalendarMenuAt(c, "day", platform::Point{moreButton.x, top + pt(c, 44)});
  }
  // Comes after the area has ended because the sheet is placed against the window, not against the
  // scrolled list.
  actionSheet(c, sheet);
}

}  // namespace qm::screens
