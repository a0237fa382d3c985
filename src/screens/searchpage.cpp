/*
 * Runs the transaction search and draws its page: the filter form, then the hits as a table or, on
 * the phone, as two-line rows. Form, results, sort and cached lists all live in c.searchPage, so
 * each frame redraws from that state. searchPageBegins must come first, as it refreshes results
 * the budget has outdated; the form may then search again, and only after that are the hits
 * ordered and drawn. Changed filters take effect when the search is next run, by Enter in a text
 * field or by a button. Sorting works on a list of indices, leaving the hits where they are, and a
 * click on a hit leads to the calendar.
 */
#include "screens/searchpage.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/datepicker.h"
#include "app/forms.h"
#include "app/widgets.h"
#include "base/text.h"
#include "budget/dates.h"
#include "budget/defaults.h"
#include "budget/model.h"
#include "budget/money.h"
#include "platform/icons.h"
#include "screens/calendar_draw.h"
#include "ui/combo.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/textedit.h"

namespace qm::screens {

using namespace draw;
using app::AppContext;
using app::Rect;
using app::SearchPageState;
using budget::SearchHit;

// ---- the query and when it runs ----------------------------------------------------------

budget::SearchQuery searchQueryFromForm(const AppContext& c) {
  const SearchPageState& s = c.searchPage;
  const budget::BudgetData& data = *c.store->data;
  budget::SearchQuery q;
  q.text = std::string(base::trimAsciiSpace(s.queryText));
  // Index 0 is "All categories", so item k of the list is category k - 1. The lists here must come
  // from the same functions as in formLists, or an index would pick another entry.
  if (s.categoryIndex >= 1) {
    const auto categories = budget::sortedCategories(data);
    // An index past the end, possible once categories have been removed, leaves the category
    // unfiltered instead of reading outside the list.
    if (s.categoryIndex <= std::int64_t(categories.size())) q.category = categories[std::size_t(s.categoryIndex - 1)].name;
  }
  if (s.accountIndex >= 1) {
    const auto accounts = budget::accountChoices(data);
    if (s.accountIndex <= std::int64_t(accounts.size())) q.account_id = accounts[std::size_t(s.accountIndex - 1)].id;
  }
  // Text that is no amount, an empty field included, means no bound. The value is then set to 0 so
  // that nothing left by the parse stays in the query.
  q.has_min = budget::parseMoney(s.minText, q.min);
  if (!q.has_min) q.min = 0;
  q.has_max = budget::parseMoney(s.maxText, q.max);
  if (!q.has_max) q.max = 0;
  q.paid = s.paidFilter;
  q.changed = s.adjustedFilter;
  // An unset end is worked out at each search, one year from today, so the default range moves
  // along with the date.
  q.from = s.fromSet ? s.fromDate : budget::addYears(c.today, -1);
  q.to = s.toSet ? s.toDate : budget::addYears(c.today, 1);
  return q;
}

// Takes the form as it is now and replaces the results, then resets all that depends on them: the
// range of amounts, the number of rows on display and the markers that show whether results and
// order are current.
void runSearch(AppContext& c) {
  SearchPageState& s = c.searchPage;
  // Into the last results' storage: a search over every date of a large
  // budget has hundreds of thousands.
  budget::searchTransactions(*c.store->data, searchQueryFromForm(c), c.today, s.results, s.resultsKept);
  // The lowest and highest amount, which amountExtra uses to size the amount column without
  // measuring every hit.
  s.resultAmounts = {};
  for (const SearchHit& h : s.results) s.resultAmounts.add(h.amount);
  s.searched = true;
  s.shownCount = 100;
  // Remembers which state of the budget was searched; searchPageBegins searches again once the
  // count differs.
  s.searchedChangeCount = c.store->change_count;
  // Makes searchOrder build its indices anew, even if the new results are as many as the old.
  s.resultsVersion += 1;
  c.redrawRequested = true;
}

// Only resets the state; it does not search. The Clear button calls runSearch afterwards, and with
// searched false the next opening of the page would do so as well.
void clearSearch(AppContext& c) {
  SearchPageState& s = c.searchPage;
  s.queryText.clear();
  s.minText.clear();
  s.maxText.clear();
  s.fromSet = s.toSet = false;  // the dates keep their values
  s.categoryIndex = s.accountIndex = s.paidFilter = s.adjustedFilter = s.sortColumn = 0;
  s.sortDirection = 1;
  s.results.clear();
  s.resultsKept.reset();
  s.resultAmounts = {};
  // The order built for the old results must not be used for the empty list.
  s.resultsVersion += 1;
  s.searched = false;
}

// Called at the start of each draw. An opening takes over the calendar toolbar's text or makes the
// first search; on later frames the search runs again only when the budget has changed.
void searchPageBegins(AppContext& c) {
  SearchPageState& s = c.searchPage;
  if (app::pageJustOpened(c, app::pageSearch)) {
    const std::string& toolbar = c.calendar.toolbarSearchText;
    // A blank toolbar text does not wipe out the page's own query, and an unchanged one does not
    // cause a second search.
    if (!base::isBlankText(toolbar) && toolbar != s.queryText) {
      s.queryText = toolbar;
      runSearch(c);
    }
    if (!s.searched) runSearch(c);
  } else if (s.searched && c.store->change_count != s.searchedChangeCount) {
    runSearch(c);
  }
}

// ---- order ---------------------------------------------------------------------------------

namespace {

// Date ascending is taken as the order the search itself delivers, so both sorting functions leave
// the results as they are in that case.
bool searchOwnOrder(std::int64_t column, std::int64_t direction) { return column == 0 && direction == 1; }

}  // namespace

std::vector<SearchHit> sortSearchResults(const SearchPageState& s) {
  std::vector<SearchHit> out = s.results;
  if (!searchOwnOrder(s.sortColumn, s.sortDirection)) sortSearchHits(out, s.sortColumn, s.sortDirection);
  return out;
}

// Indices into s.results in display order. The reference is to s.order and changes with the next
// call after a search or a new sort, so it is fetched again in each draw.
const std::vector<std::uint32_t>& searchOrder(SearchPageState& s) {
  // The stored order is good only for the same results, column and direction. The size is compared
  // too, because the indices are used on s.results without further checks.
  if (s.orderVersion == s.resultsVersion && s.orderColumn == s.sortColumn && s.orderDirection == s.sortDirection &&
      s.order.size() == s.results.size())
    return s.order;
  s.order.resize(s.results.size());
  // Starts from 0, 1, 2 each time instead of re-sorting the last order, so equal hits fall back to
  // the search's order and not to that of an earlier sort.
  std::iota(s.order.begin(), s.order.end(), 0u);
  if (!searchOwnOrder(s.sortColumn, s.sortDirection)) {
    const auto& hits = s.results;
    const std::int64_t column = s.sortColumn, direction = s.sortDirection;
    // Stable, so hits equal in the column keep their place from the search. That holds for
    // descending order too, as the direction turns the comparison and not the list.
    std::stable_sort(s.order.begin(), s.order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return compareSearchHits(hits[a], hits[b], column, direction) < 0;
    });
  }
  s.orderVersion = s.resultsVersion;
  s.orderColumn = s.sortColumn;
  s.orderDirection = s.sortDirection;
  return s.order;
}

// ---- texts -----------------------------------------------------------------------------------

std::string searchCountText(std::size_t hits, bool anyDateSet) {
  // Nothing is said for zero hits; the box in the results area does that.
  if (hits == 0) return "";
  std::string s = hits == 1 ? "1 transaction" : std::to_string(hits) + " transactions";
  // Only when neither date is set is the default range in force at both ends, as in "1 transaction
  // in the past year and the next".
  if (!anyDateSet) s += " in the past year and the next";
  return s;
}

std::string loadMoreText(std::size_t remaining) { return "Load more (" + std::to_string(remaining) + " more)"; }

// In points. The other columns take 110 + 150 + 150 + 120 + 150 = 680 and the padding 14 on each
// side, 708 in all. A card of 1180 leaves 472; one narrower than 708 leaves 0, and the column is
// not drawn.
double descriptionColumnWidth(double cardWidth) { return std::max(0.0, cardWidth - 708); }

// ---- drawing -----------------------------------------------------------------------------------

namespace {

// The form's lists, made again only when the budget changes.
const SearchPageState& formLists(AppContext& c) {
  SearchPageState& s = c.searchPage;
  // The budget is held by a weak reference, so the cache does not keep a closed one alive.
  // Comparing the object as well as the count catches another budget that happens to have the same
  // count.
  if (s.listsData.lock() == c.store->data && s.listsChangeCount == c.store->change_count) return s;
  s.listsData = c.store->data;
  s.listsChangeCount = c.store->change_count;
  // The "All" entry takes index 0, which is why searchQueryFromForm subtracts one.
  s.categoryItems = {"All categories"};
  for (const auto& x : budget::sortedCategories(*c.store->data)) s.categoryItems.push_back(x.name);
  s.accountItems = {"All accounts"};
  for (const auto& x : budget::accountChoices(*c.store->data)) s.accountItems.push_back(x.name);
  return s;
}

bool entered(int result) { return result == ui::teEnter; }

// One captioned control in a column; returns the control's rectangle.
Rect captioned(AppContext& c, const Rect& column, std::string_view caption) {
  // Opens the column as a layout area only to place the caption and reserve the row under it. The
  // area is closed again before the caller draws the control into the returned rectangle.
  ui::UiContext& u = *c.ui;
  app::beginArea(c, column);
  app::fieldCaption(c, caption);
  const Rect control = ui::nextItemRect(u, ui::controlHeight(u));
  app::endArea(c);
  return control;
}

// One end of the range, in one of two states: a button reading "Any date" while unset, or a date
// field with a clear button. Neither starts a search.
void dateControl(AppContext& c, const Rect& control, bool from) {
  SearchPageState& s = c.searchPage;
  bool& set = from ? s.fromSet : s.toSet;
  budget::Date& date = from ? s.fromDate : s.toDate;
  const std::string base = from ? "sp-from" : "sp-to";
  if (!set) {
    if (app::appButton(c, base + "-set", "Any date", control, "secondary")) {
      set = true;
      // Starts from the calendar's month: with March 2025 on view, From becomes March 1 and To
      // becomes March 31.
      const budget::Date first = budget::initDate(c.shownYear, c.shownMonth, 1);
      date = from ? first : budget::lastOfMonth(first);
      c.redrawRequested = true;
    }
    return;
  }
  Rect field = control, clear;
  // On the phone the clear button goes above the field, at the right of the caption's line, so
  // that the narrow field keeps its full width.
  if (c.phoneLayout) clear = Rect{control.x + control.w - pt(c, 24), control.y - pt(c, 26), pt(c, 24), pt(c, 24)};
  else {
    // Takes 36 points from the field: 32 for the button and a gap of 4.
    field.w = std::max(0.0, control.w - pt(c, 36));
    clear = Rect{control.x + control.w - pt(c, 32), control.y, pt(c, 32), control.h};
  }
  app::dateField(c, base, date, field);
  if (app::iconButton(c, base + "-clear", "close", clear, "Any date")) {
    // The date itself stays stored but is ignored while unset; setting this end again replaces it.
    set = false;
    c.redrawRequested = true;
  }
}

void amountControl(AppContext& c, const Rect& control) {
  ui::UiContext& u = *c.ui;
  SearchPageState& s = c.searchPage;
  // Two equal fields with 8 points between them: a control of 208 points gives 100 for each.
  const double w = (control.w - pt(c, 8)) / 2;
  if (entered(ui::textEdit(u, ui::widgetId(u, "sp-min"), s.minText, Rect{control.x, control.y, w, control.h}, "Min",
                           false, true)))
    runSearch(c);
  if (entered(ui::textEdit(u, ui::widgetId(u, "sp-max"), s.maxText,
                           Rect{control.x + w + pt(c, 8), control.y, w, control.h}, "Max", false, true)))
    runSearch(c);
}

void comboControl(AppContext& c, std::string_view id, std::int64_t& chosen, const std::vector<std::string>& items,
                  const Rect& control) {
  ui::comboBox(*c.ui, ui::widgetId(*c.ui, id), chosen, items, control, false, id);
}

void drawForm(AppContext& c) {
  ui::UiContext& u = *c.ui;
  SearchPageState& s = c.searchPage;
  const bool phone = c.phoneLayout;
  // This is the same object as s; the call is there to bring the lists up to date before the combo
  // boxes use them.
  const SearchPageState& lists = formLists(c);
  // The position in the list is the filter value handed to the query, so the order must match what
  // the search expects, with 0 for no filter.
  static const std::vector<std::string> paid = {"Any", "Paid", "Unpaid"};
  static const std::vector<std::string> adjusted = {"Any", "Adjusted", "Unadjusted"};

  // The wide layout has query, From and To in one row and five filters in the next. The phone puts
  // the query alone and the others in rows of two, with the amounts on a row of their own.
  const auto first = app::layoutColumns(c, phone ? 1 : 3, 0, 12, false);
  const Rect query = captioned(c, first[0], "Description / category");
  if (entered(ui::textEdit(u, ui::widgetId(u, "sp-query"), s.queryText, query, "e.g. Groceries, Rent\u2026")))
    runSearch(c);
  if (!phone) {
    dateControl(c, captioned(c, first[1], "From"), true);
    dateControl(c, captioned(c, first[2], "To"), false);
  }
  ui::addSpacing(u, pt(c, 8));
  if (!phone) {
    const auto row = app::layoutColumns(c, 5, 0, 12, false);
    comboControl(c, "sp-cat", s.categoryIndex, lists.categoryItems, captioned(c, row[0], "Category"));
    comboControl(c, "sp-acc", s.accountIndex, lists.accountItems, captioned(c, row[1], "Account"));
    amountControl(c, captioned(c, row[2], "Amount"));
    comboControl(c, "sp-paid", s.paidFilter, paid, captioned(c, row[3], "Paid"));
    comboControl(c, "sp-adj", s.adjustedFilter, adjusted, captioned(c, row[4], "Adjusted"));
  } else {
    auto row = app::layoutColumns(c, 2, 0, 8, false);
    comboControl(c, "sp-cat", s.categoryIndex, lists.categoryItems, captioned(c, row[0], "Category"));
    comboControl(c, "sp-acc", s.accountIndex, lists.accountItems, captioned(c, row[1], "Account"));
    ui::addSpacing(u, pt(c, 8));
    row = app::layoutColumns(c, 2, 0, 8, false);
    dateControl(c, captioned(c, row[0], "From"), true);
    dateControl(c, captioned(c, row[1], "To"), false);
    ui::addSpacing(u, pt(c, 8));
    amountControl(c, captioned(c, app::layoutColumns(c, 1, 0, 8, false)[0], "Amount"));
    ui::addSpacing(u, pt(c, 8));
    row = app::layoutColumns(c, 2, 0, 8, false);
    comboControl(c, "sp-paid", s.paidFilter, paid, captioned(c, row[0], "Paid"));
    comboControl(c, "sp-adj", s.adjustedFilter, adjusted, captioned(c, row[1], "Adjusted"));
  }
  ui::addSpacing(u, pt(c, 12));
  const Rect buttons = ui::nextItemRect(u, ui::controlHeight(u));
  if (app::appButton(c, "sp-go", "Search", Rect{buttons.x, buttons.y, pt(c, 110), buttons.h}, "primary"))
    runSearch(c);
  if (app::appButton(c, "sp-clear", "Clear", Rect{buttons.x + pt(c, 118), buttons.y, pt(c, 90), buttons.h},
                     "secondary")) {
    // Searches at once with the emptied form, so the page shows the default range and not an empty
    // result.
    clearSearch(c);
    runSearch(c);
  }
}

// A click on a hit shows it in the calendar; the return page and an open
// popup are left as they are.
void openHit(AppContext& c, const SearchHit& h) {
  // The calendar is brought to the day first and the selection is set last, so the hit is what
  // stays selected after the day has been chosen.
  const budget::Date date = h.date();
  app::goToDate(c, date);
  app::selectDay(c, date);
  c.selection = app::Selection{h.transaction->id, h.adjustmentId(), date, true};
  c.page = app::pageCalendar;
  c.frameCounter = 0;
}

std::string accountText(const budget::ShownTransaction& t) {
  return budget::isTransfer(t) ? std::string(t.account()) + " \u2192 " + std::string(t.transferToAccount())
                               : std::string(t.account());
}

// The limit is under half a cent: a difference of 0.01 counts as adjusted, while the tiny
// remainders of binary fractions do not.
bool adjustedHit(const SearchHit& h) { return std::fabs(h.amount - h.transactionAmount()) > 0.004; }

void rowFrame(AppContext& c, const Rect& row, std::size_t i, bool hovered) {
  if (hovered) fillRound(c, row, pt(c, 8), T(c).hover);
  // The line is at the top edge of a row, so the first row has none and nothing is drawn under the
  // last.
  if (i > 0) platform::fillRect(R(c), Rect{row.x + pt(c, 8), row.y, row.w - pt(c, 16), 1}, T(c).border);
}

void wideHeader(AppContext& c, const Rect& card, const double* widths) {
  ui::UiContext& u = *c.ui;
  SearchPageState& s = c.searchPage;
  static const char* const names[] = {"Date", "Description", "Category", "Account", "Amount", "Status"};
  double x = card.x + pt(c, 14);
  for (int i = 0; i < 6; ++i) {
    const double w = widths[i];
    const bool right = i == 4;
    // Too narrow a column is skipped with its sort button, which happens to the description on a
    // small card. Its width is still added to x below, so the later columns keep their places.
    if (w >= pt(c, 10)) {
      app::sectionLabel(c, names[i], Rect{x, card.y, w - pt(c, 10), pt(c, 32)}, right ? 1 : 0);
      // The first five columns can be sorted, and i is the column number compareSearchHits
      // understands. Status has no sort.
      if (i < 5) {
        const Rect hit{x, card.y, w, pt(c, 32)};
        const ui::Interaction in = ui::buttonBehavior(u, ui::indexedId(u, "sp-sort", std::uint64_t(i)), hit);
        if (in.hovered) u.cursor = platform::curHand;
        if (in.clicked) {
          // A second click on the same column turns the order round; another column starts
          // ascending.
          if (s.sortColumn == i) s.sortDirection = -s.sortDirection;
          else {
            s.sortColumn = i;
            s.sortDirection = 1;
          }
          // Needed because drawResults fetched the order before this header: the rows of this
          // frame still have the old one, while the arrow below already shows the new.
          c.redrawRequested = true;
        }
        if (s.sortColumn == i) {
          // Measured in capitals at the label's size, so the arrow can sit beside the visible
          // text.
          const double capW = app::measureTextWeighted(c, base::toUpperAscii(names[i]), pt(c, 10.5), 600);
          // Left-aligned captions have the arrow after them, the right-aligned amount before it.
          // With w = 120 and a caption of 50 the arrow starts at 120 - 10 - 50 - 16 = 44 and ends
          // at 56, 4 points before the caption at 60.
          const double ax = right ? x + w - pt(c, 10) - capW - pt(c, 16) : x + capW + pt(c, 4);
          platform::drawNamedIcon(R(c), s.sortDirection == 1 ? "arrow_up" : "arrow_down",
                                  Rect{ax, card.y + (pt(c, 32) - pt(c, 12)) / 2, pt(c, 12), pt(c, 12)}, T(c).textMuted);
        }
      }
    }
    x += w;
  }
  platform::fillRect(R(c), Rect{card.x, card.y + pt(c, 32), card.w, 1}, T(c).border);
}

// The pixels a huge amount widens its box by beyond its usual 110 points
// (and its column beyond 120): as far as the widest amount of the results
// needs, with 12 points between it and the text beside it.
double amountExtra(AppContext& c, double size) {
  const budget::FigureRange& r = c.searchPage.resultAmounts;
  if (!r.any) return 0;
  // With a widest amount of 118 points the extra is 118 + 12 - 110 = 20; up to 98 points it is 0.
  // The size given must be the one the rows are drawn with.
  return std::max(0.0, app::measureMoneyRange(c, r, size, true) + pt(c, 12) - pt(c, 110));
}

void wideRow(AppContext& c, const SearchHit& h, const Rect& row, std::size_t i, const double* widths,
             double left, double extra) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const budget::ShownTransaction& tx = *h.transaction;
  const ui::Interaction in = ui::buttonBehavior(u, ui::indexedId(u, "sp-row", i), row);
  rowFrame(c, row, i, in.hovered);
  double x = left;
  // Reads x at the moment of the call, so each cell must be drawn before x moves on to the next
  // column.
  const auto cell = [&](int k) { return Rect{x, row.y, std::max(0.0, widths[k] - pt(c, 10)), row.h}; };
  app::drawTextWeighted(c, budget::shortDateText(h.date()), cell(0), pt(c, 12.5), t.textSecondary, 0, 400);
  x += widths[0];
  if (widths[1] >= pt(c, 10)) fittedText(c, tx.description(), cell(1), pt(c, 13), t.text, 500);
  x += widths[1];
  fittedText(c, tx.category(), Rect{x, row.y, pt(c, 140), row.h}, pt(c, 12.5), t.textSecondary, 400);
  x += widths[2];
  fittedText(c, accountText(tx), Rect{x, row.y, pt(c, 140), row.h}, pt(c, 12.5), t.textSecondary, 400);
  x += widths[3];
  app::drawTextFace(c, budget::formatMoney(h.amount), Rect{x, row.y, pt(c, 110) + extra, row.h}, pt(c, 12.5),
                    h.amount < 0 ? t.danger : t.text, 1, true);
  x += widths[4];
  bool pill = false;
  if (h.is_paid) {
    // The second pill follows the real width of the first, plus 6 points.
    x += app::drawPill(c, "\u2713 Paid", "paid", Rect{x, row.y, pt(c, 80), row.h}).width + pt(c, 6);
    pill = true;
  }
  if (adjustedHit(h)) {
    app::drawPill(c, "Adjusted", "adjusted", Rect{x, row.y, pt(c, 80), row.h});
    pill = true;
  }
  // A dash stands in the status column when the hit is neither paid nor adjusted.
  if (!pill) app::drawTextWeighted(c, "\u2014", Rect{x, row.y, pt(c, 40), row.h}, pt(c, 12.5), t.textMuted, 0, 400);
  if (in.clicked) openHit(c, h);
}

void hitPhoneRow(AppContext& c, const SearchHit& h, const Rect& row, std::size_t i, double extra) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const budget::ShownTransaction& tx = *h.transaction;
  const ui::Interaction in = ui::buttonBehavior(u, ui::indexedId(u, "sp-row", i), row);
  rowFrame(c, row, i, in.hovered);
  const Color colour = tx.isAdjustment() ? t.adjustment : app::categoryColor(c, tx.category());
  app::categoryBadge(c, tx.iconId(), budget::transactionIconName(*c.store->data, tx.iconId(), tx.description()), colour,
                     Rect{row.x + pt(c, 8), row.y + pt(c, 12), pt(c, 32), pt(c, 32)});
  // The text starts at 50 and ends at row.w - 120 - extra, 2 points before the amount's box at
  // row.w - 118 - extra. A wider amount therefore shortens the text instead of covering it.
  const double textW = std::max(0.0, row.w - pt(c, 170) - extra);
  fittedText(c, tx.description(), Rect{row.x + pt(c, 50), row.y + pt(c, 9), textW, pt(c, 18)}, pt(c, 13), t.text, 600);
  std::string second = budget::shortDateText(h.date());
  if (!tx.category().empty()) second += " \u00b7 " + std::string(tx.category());
  fittedText(c, second, Rect{row.x + pt(c, 50), row.y + pt(c, 29), textW, pt(c, 16)}, pt(c, 11.5), t.textSecondary,
             400);
  app::drawTextFace(c, budget::formatMoney(h.amount),
                    Rect{row.x + row.w - pt(c, 118) - extra, row.y, pt(c, 110) + extra, row.h}, pt(c, 13),
                    h.amount < 0 ? t.danger : t.success, 1, true);
  if (in.clicked) openHit(c, h);
}

void drawResults(AppContext& c) {
  ui::UiContext& u = *c.ui;
  SearchPageState& s = c.searchPage;
  const platform::Theme& t = T(c);
  const bool phone = c.phoneLayout;
  const Rect heading = ui::nextItemRect(u, pt(c, 30));
  app::drawTextWeighted(c, "Results", Rect{heading.x, heading.y, pt(c, 120), heading.h}, pt(c, 18), t.text, 0, 700);
  app::drawTextWeighted(c, searchCountText(s.results.size(), s.fromSet || s.toSet),
                        Rect{heading.x + pt(c, 90), heading.y, std::max(0.0, heading.w - pt(c, 90)), heading.h},
                        pt(c, 12.5), t.textSecondary, 0, 400);
  ui::addSpacing(u, pt(c, 6));
  if (s.results.empty()) {
    const Rect box = ui::nextItemRect(u, pt(c, 80));
    fillRound(c, box, pt(c, 12), t.surface);
    platform::strokeRoundRect(R(c), box, pt(c, 12), 1, t.border);
    app::drawTextWeighted(c, "No matching transactions", Rect{box.x, box.y + pt(c, 16), box.w, pt(c, 22)},
                          pt(c, 14), t.text, 0.5, 600);
    app::drawTextWeighted(c, "Try widening the date range or clearing a filter.",
                          Rect{box.x, box.y + pt(c, 42), box.w, pt(c, 18)}, pt(c, 12), t.textSecondary, 0.5, 400);
    return;
  }
  // Fetched after the form has been drawn, since a search started there replaces the results these
  // indices point into.
  const std::vector<std::uint32_t>& order = searchOrder(s);
  const std::size_t shown = std::min(order.size(), std::size_t(std::max<std::int64_t>(0, s.shownCount)));
  const double rowH = pt(c, phone ? 56 : 40);
  // The height covers all rows on display, drawn or not, so the scroll range is right: 100 wide
  // rows make 100 * 40 + 40 = 4040 points.
  const Rect card = ui::nextItemRect(u, double(shown) * rowH + pt(c, 32) + pt(c, 8));
  fillRound(c, card, pt(c, 12), t.surface);
  platform::strokeRoundRect(R(c), card, pt(c, 12), 1, t.border);
  // Only the rows inside the window are laid out; the card keeps its full height.
  const Rect clip = platform::currentClip(R(c));
  std::size_t firstRow = 0, lastRow = shown;
  // In the wide layout the rows start below the 32-point header and a gap of 4.
  const double rowsTop = card.y + (phone ? pt(c, 4) : pt(c, 36));
  // Without a clip height there is nothing to narrow by, and every row on display is drawn.
  if (clip.h > 0) {
    // With rows of 40, a window starting 400 below rowsTop and 600 high gives first row 10 and
    // last row 25 + 1 = 26, exclusive. The clamp comes before the conversion because a negative
    // value, as when the card starts lower down, cannot be turned into an unsigned one.
    firstRow = std::size_t(std::clamp(std::floor((clip.y - rowsTop) / rowH), 0.0, double(shown)));
    lastRow = std::size_t(std::clamp(std::ceil((clip.y + clip.h - rowsTop) / rowH) + 1, 0.0, double(shown)));
  }
  platform::pushClip(R(c), card);
  if (phone) {
    const double extra = amountExtra(c, pt(c, 13));
    for (std::size_t i = firstRow; i < lastRow; ++i)
      hitPhoneRow(c, s.results[order[i]], Rect{card.x + pt(c, 4), rowsTop + double(i) * rowH, card.w - pt(c, 8), rowH},
               i, extra);
  } else {
    // A wider amount column takes its room from the description.
    const double extra = amountExtra(c, pt(c, 12.5));
    // descriptionColumnWidth works in points, so the card's pixels are divided by the size of one
    // point and the result multiplied back. The widths add up with the padding to the card's width
    // as long as the description has room to give.
    const double widths[] = {pt(c, 110), std::max(0.0, descriptionColumnWidth(card.w / pt(c, 1)) * pt(c, 1) - extra),
                             pt(c, 150), pt(c, 150), pt(c, 120) + extra, pt(c, 150)};
    wideHeader(c, card, widths);
    for (std::size_t i = firstRow; i < lastRow; ++i)
      wideRow(c, s.results[order[i]], Rect{card.x + pt(c, 4), rowsTop + double(i) * rowH, card.w - pt(c, 8), rowH}, i,
              widths, card.x + pt(c, 14), extra);
  }
  platform::popClip(R(c));
  if (shown < order.size()) {
    ui::addSpacing(u, pt(c, 10));
    const Rect more = ui::nextItemRect(u, ui::controlHeight(u), pt(c, 220));
    if (app::appButton(c, "sp-more", loadMoreText(order.size() - shown), more, "secondary")) {
      // Only shows more of the results already found; no search is made. With 250 hits the button
      // first reads "Load more (150 more)". The next search goes back to 100.
      s.shownCount += 100;
      c.redrawRequested = true;
    }
  }
}

}  // namespace

void drawSearchPage(AppContext& c, const Rect& P) {
  searchPageBegins(c);
  ui::UiContext& u = *c.ui;
  const bool phone = c.phoneLayout;
  ui::beginScrollArea(u, "searchpage", P, platform::transparent, false);
  const Rect area = ui::layoutRect(u);
  const double margin = pt(c, phone ? 12 : 28);
  // The content is at most 1180 points wide and centred. A page of 1000 points leaves 1000 - 2 *
  // 28 = 944, and one narrower than its margins gives 0 rather than a negative width.
  const double w = std::max(0.0, std::min(pt(c, 1180), P.w - 2 * margin));
  ui::pushLayout(u, Rect{area.x + (area.w - w) / 2, area.y + pt(c, phone ? 14 : 24), w, area.h});
  const Rect title = ui::nextItemRect(u, pt(c, phone ? 30 : 36));
  app::drawTextWeighted(c, "Search Transactions", title, pt(c, phone ? 20 : 24), T(c).text, 0, 700);
  ui::addSpacing(u, pt(c, phone ? 6 : 10));
  drawForm(c);
  ui::addSpacing(u, pt(c, 24));
  drawResults(c);
  ui::addSpacing(u, pt(c, 40));
  // The layout was pushed inside the scroll area, so it is taken off before the area is closed.
  ui::popLayout(u);
  ui::endScrollArea(u, "searchpage");
}

}  // namespace qm::screens
