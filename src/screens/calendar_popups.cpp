/*
 * Draws the search results, the account switcher and the month picker as popup cards. The draw
 * functions may be called in every pass: they return at once while their popup is closed, and
 * otherwise place a card, draw between beginPopupCard and endPopupCard and act on clicks. A search
 * row applies its click on the spot, while the other two popups remember the choice and apply it
 * after the card has ended. Both lists size their amounts through rowFigure, so a long amount and
 * a long name share a row without overlapping. The year being browsed in the month picker lives in
 * the popup's own state, apart from the month shown.
 */
#include "screens/calendar_popups.h"

#include <algorithm>
#include <optional>

#include "app/hooks.h"
#include "app/widgets.h"
#include "budget/defaults.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "budget/store.h"
#include "screens/calendar_data.h"
#include "screens/calendar_draw.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::screens {

using namespace draw;
using app::AppContext;
using app::Rect;

namespace {

// A popup row's figure, right-aligned in its column beside the row's texts:
// whole where it keeps to the column or leaves the texts whole beside it,
// else compact; and the width the texts may take to end short of it.
struct RowFigure {
  std::string text;
  double textWidth = 0;
};

RowFigure rowFigure(AppContext& c, double amount, double textX, double textWidth, double words, const Rect& column,
                    double size) {
  // The figure ends at the column's right edge but may grow leftward past the column's start when
  // the texts are short.
  const double gap = pt(c, 8), right = column.x + column.w;
  RowFigure out{budget::formatMoney(amount), 0};
  // In a search card 360 points wide the texts start 50 points into the row and the column ends at
  // 340, leaving 282 less the words. Words of 120 allow a figure of up to 162, so one of 140 stays
  // whole; words of 200 leave 82, the limit falls back to the column's 110, and the same figure
  // turns compact.
  if (app::measureMono(c, out.text, size, true) > std::max(column.w, right - textX - words - gap))
    out.text = budget::formatMoneyCompact(amount);
  // Measured again, because the text may have just become the shorter form. The clamp at zero
  // covers a figure that reaches back over the start of the texts.
  out.textWidth = std::max(0.0, std::min(textWidth, right - app::measureMono(c, out.text, size, true) - gap - textX));
  return out;
}

}  // namespace

// ---- search popup ------------------------------------------------------------------------

std::string searchFooter(std::size_t shown, std::size_t total) {
  // With 8 of 23 hits listed this gives "8 of 23 matches" and the pointer to the full search; with
  // no hits it gives "0 matches".
  if (shown < total) return std::to_string(shown) + " of " + std::to_string(total) + " matches \u00b7 see Search for all";
  return std::to_string(total) + (total == 1 ? " match" : " matches");
}

// In points, before scaling. The 50 must match rowH in drawSearchPopup, and an empty result still
// takes one row for its message: no hits give 88, three give 188, the full eight 438.
double searchPopupHeight(std::size_t shown) { return 26 + 12 + (shown == 0 ? 50 : 50 * double(shown)); }

void drawSearchPopup(AppContext& c, const Rect& field) {
  ui::UiContext& u = *c.ui;
  if (!ui::isPopupOpen(u, ui::widgetId(u, "searchpop"))) return;
  const platform::Theme& t = T(c);
  const auto hits = popupHits(c);
  const std::size_t shown = std::min<std::size_t>(hits->size(), 8);
  const double rowH = pt(c, 50);
  const Rect card = app::placePopup(c, field, std::max(pt(c, 360), field.w), pt(c, searchPopupHeight(shown)), true, false);
  const std::int64_t layer = app::beginPopupCard(c, card);
  double y = card.y + pt(c, 6);
  if (hits->empty()) {
    app::drawTextWeighted(c, "No transactions match", Rect{card.x + pt(c, 14), y, card.w, rowH}, pt(c, 12.5),
                          t.textSecondary, 0, 400);
    y += rowH;
  }
  for (std::size_t i = 0; i < shown; ++i) {
    const budget::SearchHit& h = (*hits)[i];
    const budget::ShownTransaction& tx = *h.transaction;
    const Rect row{card.x + pt(c, 6), y, card.w - pt(c, 12), rowH};
    // Ids go by list position, which keeps them distinct even if two rows show the same
    // transaction.
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "sr-" + std::to_string(i)), row);
    if (in.hovered) fillRound(c, row, pt(c, 8), t.hover);
    const Color badge = tx.isAdjustment() ? t.adjustment : app::categoryColor(c, tx.category());
    app::categoryBadge(c, tx.iconId(), budget::transactionIconName(*c.store->data, tx.iconId(), tx.description()), badge,
                       Rect{row.x + pt(c, 8), row.y + pt(c, 9), pt(c, 32), pt(c, 32)});
    std::string sub = budget::shortDateText(h.date());
    if (!tx.category().empty()) sub += " \u00b7 " + std::string(tx.category());
    if (tx.isRecurring()) sub += " \u00b7 " + budget::describeRecurrence(tx.recurringPeriod());
    const double textX = row.x + pt(c, 50), size = pt(c, 12.5);
    // The column is 110 points wide and ends 8 points inside the row.
    const Rect column{row.x + row.w - pt(c, 118), row.y, pt(c, 110), rowH};
    // The wider of the two lines counts, as both must fit beside the same figure.
    const double words = std::max(app::measureTextWeighted(c, tx.description(), pt(c, 13), 600),
                                  app::measureTextWeighted(c, sub, pt(c, 11), 400));
    const RowFigure figure = rowFigure(c, h.amount, textX, row.w - pt(c, 170), words, column, size);
    fittedText(c, tx.description(), Rect{textX, row.y + pt(c, 7), figure.textWidth, pt(c, 18)}, pt(c, 13), t.text, 600);
    fittedText(c, sub, Rect{textX, row.y + pt(c, 27), figure.textWidth, pt(c, 16)}, pt(c, 11), t.textMuted, 400);
    app::drawTextFace(c, figure.text, column, size, h.amount > 0 ? t.success : t.textSecondary, 1, true);
    if (in.clicked) {
      const budget::Date date = h.date();
      app::goToDate(c, date);
      // Written after goToDate, so this selection is the one that stands whatever that call does
      // to it. The loop goes on after closePopup, and the card is still ended properly below.
      c.selection = app::Selection{tx.id, h.adjustmentId(), date, true};
      c.selectedDay = date;
      c.daySelected = true;
      ui::closePopup(u);
    }
    y += rowH;
  }
  app::drawTextWeighted(c, searchFooter(shown, hits->size()),
                        Rect{card.x + pt(c, 14), y + pt(c, 2), card.w - pt(c, 28), pt(c, 20)}, pt(c, 11), t.textMuted,
                        0, 400);
  app::endPopupCard(c, layer);
}

// ---- account switcher ----------------------------------------------------------------------

std::string allAccountsSubtitle(std::size_t accounts) {
  return std::to_string(accounts) + (accounts == 1 ? " account" : " accounts");
}

std::string accountSubtitle(std::string_view type, bool isDefault) {
  std::string s(type);
  // Changes a plain a to z only, so a name starting with a multi-byte character is left intact.
  // The type "savings" of the default account becomes "Savings · Default", and an empty type
  // becomes just "Default".
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  if (isDefault) s += s.empty() ? "Default" : " \u00b7 Default";
  return s;
}

namespace {

// Draws one row and moves y down past it, so the caller can stack rows by repeated calls. It
// reports the click without acting on it, because the caller is still walking the account list.
// The key must be unique within the popup, as the widget id is built from it.
bool accountPopupRow(AppContext& c, std::string_view key, std::string_view title, std::string_view subtitle,
                     double balance, bool selected, std::string_view badge, bool openingBalance, double cardX,
                     double cardW, double& y) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const Rect row{cardX + pt(c, 6), y, cardW - pt(c, 12), pt(c, 46)};
  const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "acc-row-" + std::string(key)), row);
  if (selected || in.hovered) fillRound(c, row, pt(c, 8), selected ? t.selection : t.hover);
  const double d = pt(c, 28);
  const Rect circle{row.x + pt(c, 8), row.y + (pt(c, 46) - d) / 2, d, d};
  platform::fillCircle(R(c), circle.x + d / 2, circle.y + d / 2, d / 2, selected ? t.accent : t.track);
  app::drawTextWeighted(c, badge, circle, pt(c, 12), selected ? t.textOnAccent : t.textSecondary, 0.5, 700);
  const double textX = row.x + pt(c, 46), size = pt(c, 12.5);
  const Rect right{row.x + row.w - pt(c, 120), row.y, pt(c, 110), pt(c, 46)};
  // A lambda, so that the texts are measured only when a real figure has to compete with them for
  // room.
  const auto words = [&] {
    return std::max(app::measureTextWeighted(c, title, pt(c, 13), 600),
                    app::measureTextWeighted(c, subtitle, pt(c, 11), 400));
  };
  // An account still waiting for its opening balance shows a prompt instead of an amount, and its
  // balance is then not used for the colour either.
  const RowFigure figure = openingBalance ? RowFigure{"Set balance", row.w - pt(c, 140)}
                                          : rowFigure(c, balance, textX, row.w - pt(c, 140), words(), right, size);
  fittedText(c, title, Rect{textX, row.y + pt(c, 6), figure.textWidth, pt(c, 18)}, pt(c, 13), t.text, 600);
  if (!subtitle.empty())
    fittedText(c, subtitle, Rect{textX, row.y + pt(c, 24), figure.textWidth, pt(c, 14)}, pt(c, 11), t.textMuted, 400);
  app::drawTextFace(c, figure.text, right, size, openingBalance ? t.textMuted : app::balanceColor(c, balance, 0), 1,
                    true);
  y += pt(c, 46);
  return in.clicked;
}

void chooseAccount(AppContext& c, std::int64_t id) {
  // An id of 0 means all accounts. The choice is saved at once, before the popup closes.
  budget::setSelectedAccount(*c.store, id);
  app::saveBudget(c);
  ui::closePopup(*c.ui);
}

}  // namespace

void drawAccountPopup(AppContext& c, const Rect& anchor) {
  ui::UiContext& u = *c.ui;
  if (!ui::isPopupOpen(u, ui::widgetId(u, "accountpop"))) return;
  const auto rows = switcherAccounts(c);
  const std::size_t n = rows->size();
  // Taken before any row acts: a choice changes the data the rows come from.
  const auto filter = app::selectedAccountFilter(c);
  const double allBalance = budget::balanceNowAndMonthEnd(*c.store->data, 0, c.today).now;
  // n + 1 counts the row for all accounts, so three accounts need 4 * 46 + 74 = 258 points. The 30
  // cover the top margin and heading, the 44 the divider, the button and 6 points below it.
  const Rect card =
      app::placePopup(c, anchor, pt(c, 300), double(n + 1) * pt(c, 46) + pt(c, 30) + pt(c, 44), false, false);
  const std::int64_t layer = app::beginPopupCard(c, card);
  double y = card.y + pt(c, 8);
  app::sectionLabel(c, "Accounts", Rect{card.x + pt(c, 14), y, card.w, pt(c, 16)});
  y += pt(c, 22);
  // Optional rather than a plain number, because 0 is a real choice here: all accounts.
  std::optional<std::int64_t> chosen;
  if (accountPopupRow(c, "all", "All accounts", allAccountsSubtitle(n), allBalance, !filter, "\u2211", false, card.x,
                      card.w, y))
    chosen = 0;
  for (const budget::AccountBalance& a : *rows) {
    if (accountPopupRow(c, std::to_string(a.account.id), a.account.name,
                        accountSubtitle(a.account.account_type, a.is_default), a.balance,
                        filter && *filter == a.account.id, app::firstCharacter(a.account.name),
                        a.needs_opening_balance, card.x, card.w, y))
      chosen = a.account.id;
  }
  app::drawDivider(c, card.x, card.x + card.w, y + pt(c, 4), T(c).border);
  y += pt(c, 8);
  const bool manage =
      app::appButton(c, "acc-manage", "Manage accounts\u2026", Rect{card.x + pt(c, 10), y, pt(c, 160), pt(c, 30)}, "link");
  app::endPopupCard(c, layer);
  // Applied after the loop over the rows and after the card has ended, so the selection does not
  // change under rows still being drawn.
  if (chosen) chooseAccount(c, *chosen);
  if (manage) {
    ui::closePopup(u);
    app::callHook(app::hooks().openAccountManager, c);
  }
}

// ---- month picker ---------------------------------------------------------------------------

void drawMonthPicker(AppContext& c, const Rect& anchor) {
  ui::UiContext& u = *c.ui;
  const ui::Id id = ui::widgetId(u, "monthpicker");
  if (!ui::isPopupOpen(u, id)) return;
  const platform::Theme& t = T(c);
  const auto state = ui::popupState(u, id);
  // Zero means that no year has been set yet, so browsing begins at the year on screen; later
  // passes keep the year the arrows have reached.
  if (state->value == 0) state->value = double(c.shownYear);
  // Read once before the arrows: a click on them stores the new year for the next pass, while the
  // title, the highlights and the choice in this pass share one year.
  const auto year = std::int64_t(state->value);
  const Rect card = app::placePopup(c, anchor, pt(c, 280), pt(c, 174), false, false);
  const std::int64_t layer = app::beginPopupCard(c, card);
  const Rect header{card.x + pt(c, 12), card.y + pt(c, 12), card.w - pt(c, 24), pt(c, 28)};
  if (app::iconButton(c, "mp-prev", "chevron_left", Rect{header.x, header.y, pt(c, 28), pt(c, 28)}, "Previous year"))
    state->value = double(year - 1);
  if (app::iconButton(c, "mp-next", "chevron_right",
                      Rect{header.x + header.w - pt(c, 28), header.y, pt(c, 28), pt(c, 28)}, "Next year"))
    state->value = double(year + 1);
  app::drawTextWeighted(c, std::to_string(year), header, pt(c, 14), t.text, 0.5, 700);
  // Four columns and three rows. The 280-point card gives columns of 64 with 60 used by the cell;
  // July (i = 6) falls in the third column of the second row.
  const double col = (card.w - pt(c, 24)) / 4;
  std::int64_t chosen = 0;
  for (int i = 0; i < 12; ++i) {
    const Rect r{card.x + pt(c, 12) + (i % 4) * col, header.y + pt(c, 28 + 8) + (i / 4) * pt(c, 38), col - pt(c, 4),
                 pt(c, 34)};
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "mp-m" + std::to_string(i)), r);
    const bool shown = year == c.shownYear && i + 1 == c.shownMonth;
    // The month on screen outranks hover, and hover outranks the mark for the current month, so a
    // cell gets one fill at most.
    if (shown) fillRound(c, r, pt(c, 8), t.accent);
    else if (in.hovered) fillRound(c, r, pt(c, 8), t.hover);
    else if (year == c.today.year && i + 1 == c.today.month) fillRound(c, r, pt(c, 8), t.selection);
    app::drawTextWeighted(c, budget::shortMonthName(i + 1), r, pt(c, 13), shown ? t.textOnAccent : t.text, 0.5, 500);
    if (in.clicked) chosen = i + 1;
  }
  app::endPopupCard(c, layer);
  // Months count from 1, so 0 can stand for no click.
  if (chosen) {
    app::showMonth(c, year, chosen);
    ui::closePopup(u);
  }
}

}  // namespace qm::screens
