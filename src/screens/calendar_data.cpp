#include "screens/calendar_data.h"

#include "app/operations.h"
#include "budget/dates.h"
#include "ui/ids.h"
#include "ui/menus.h"

namespace qm::screens {

using app::AppContext;
using budget::Date;

// Named rather than file-local: the cache below, which the application's
// context holds, is made of them.
namespace calendar_cache {

// What every kept figure depends on besides its own arguments.
struct Source {
  std::weak_ptr<const budget::BudgetData> data;
  std::int64_t changeCount = -1;
  Date today;
  std::int64_t account = 0;

  bool matches(const Source& o) const {
    const auto mine = data.lock();
    return mine && mine == o.data.lock() && changeCount == o.changeCount && budget::sameDate(today, o.today) &&
           account == o.account;
  }
};

template <class T>
struct Kept {
  Source source;
  std::shared_ptr<const T> value;
};

}  // namespace calendar_cache

struct CalendarCache {
  // The month views (the grid's and the balance panel's) and the account
  // balances (the switcher's and the account manager's): each cache keeps a
  // record of every transaction, so they all share this one.
  budget::LedgerCache grid;
  calendar_cache::Kept<budget::RangeView> week;
  calendar_cache::Kept<budget::DayEntry> day;
  calendar_cache::Kept<double> balance;
  calendar_cache::Kept<budget::SearchResults> hits;
  // The hits' storage: refilled in place when no frame holds the last hits.
  std::shared_ptr<budget::SearchResults> hitsStore;
  budget::SearchQuery hitsQuery;
  std::int64_t tileFrame = -1;
  std::size_t pageScopeDepth = 0;  // identity scopes open when the page began
};

namespace {

CalendarCache& cacheOf(AppContext& c) {
  if (!c.calendar.cache) c.calendar.cache = std::make_shared<CalendarCache>();
  return *c.calendar.cache;
}

std::int64_t filterOf(const AppContext& c) { return app::selectedAccountFilter(c).value_or(0); }

calendar_cache::Source sourceOf(const AppContext& c) {
  return calendar_cache::Source{c.store->data, c.store->change_count, c.today, filterOf(c)};
}

}  // namespace

std::shared_ptr<const budget::MonthView> calendarMonth(AppContext& c) {
  return budget::monthView(cacheOf(c).grid, c.store->data, c.store->change_count, c.shownYear, c.shownMonth,
                           filterOf(c), c.today);
}

std::shared_ptr<const budget::MonthView> panelMonthView(AppContext& c, std::int64_t year, std::int64_t month) {
  return budget::monthView(cacheOf(c).grid, c.store->data, c.store->change_count, year, month, filterOf(c), c.today);
}

std::shared_ptr<const budget::RangeView> calendarWeek(AppContext& c) { return calendarWeekOf(c, c.focusDate); }

std::shared_ptr<const budget::RangeView> calendarWeekOf(AppContext& c, const Date& date) {
  auto& kept = cacheOf(c).week;
  const calendar_cache::Source now = sourceOf(c);
  const Date from = budget::startOfWeek(date);
  if (!kept.value || !now.matches(kept.source) || !budget::sameDate(kept.value->from, from))
    kept = {now, std::make_shared<const budget::RangeView>(
                     budget::buildRange(*c.store->data, from, budget::addDays(from, 6), now.account, c.today))};
  return kept.value;
}

std::shared_ptr<const budget::DayEntry> calendarDay(AppContext& c, const Date& date) {
  auto& kept = cacheOf(c).day;
  const calendar_cache::Source now = sourceOf(c);
  if (!kept.value || !now.matches(kept.source) || !budget::sameDate(kept.value->date, date))
    kept = {now, std::make_shared<const budget::DayEntry>(budget::buildDay(*c.store->data, date, now.account, c.today))};
  return kept.value;
}

double switcherBalance(AppContext& c) {
  auto& kept = cacheOf(c).balance;
  const calendar_cache::Source now = sourceOf(c);
  if (!kept.value || !now.matches(kept.source))
    // From the grid's prepared data set: the frame asks for the grid anyway.
    kept = {now, std::make_shared<const double>(
                     budget::balanceNowAndMonthEnd(cacheOf(c).grid, c.store->data, c.store->change_count,
                                                   now.account, c.today)
                         .now)};
  return *kept.value;
}

std::shared_ptr<const std::vector<budget::AccountBalance>> switcherAccounts(AppContext& c) {
  return budget::accountBalances(cacheOf(c).grid, c.store->data, c.store->change_count, c.today);
}

budget::SearchQuery popupQuery(const AppContext& c) {
  budget::SearchQuery q;
  q.text = c.calendar.toolbarSearchText;
  q.account_id = filterOf(c);
  const Date first = budget::initDate(c.shownYear, c.shownMonth, 1);
  q.from = budget::addMonths(first, -12);
  q.to = budget::addMonths(first, 13);
  return q;
}

std::shared_ptr<const budget::SearchResults> popupHits(AppContext& c) {
  CalendarCache& cache = cacheOf(c);
  auto& kept = cache.hits;
  const calendar_cache::Source now = sourceOf(c);
  const budget::SearchQuery q = popupQuery(c);
  const bool same = kept.value && now.matches(kept.source) && q.text == cache.hitsQuery.text &&
                    budget::sameDate(q.from, cache.hitsQuery.from);
  if (!same) {
    kept.value.reset();
    if (cache.hitsStore.use_count() != 1) cache.hitsStore = std::make_shared<budget::SearchResults>();
    budget::searchTransactions(*c.store->data, q, c.today, cache.hitsStore->hits, cache.hitsStore->kept);
    kept = {now, cache.hitsStore};
    cache.hitsQuery = q;
  }
  return kept.value;
}

void notePageScope(AppContext& c) { cacheOf(c).pageScopeDepth = c.ui->idStack.size(); }

void openCalendarMenu(AppContext& c, std::string_view label) {
  openCalendarMenuAt(c, label, platform::Point{c.ui->mouseX, c.ui->mouseY});
}

void openCalendarMenuAt(AppContext& c, std::string_view label, platform::Point at) {
  ui::UiContext& u = *c.ui;
  const std::size_t depth = cacheOf(c).pageScopeDepth;
  // Opened from inside a scroll area, the menu still gets the page's identity, where it is drawn.
  const auto scopes = ui::popIdScopes(u, u.idStack.size() > depth ? u.idStack.size() - depth : 0);
  ui::openContextMenu(u, label, at);
  ui::pushIdScopes(u, scopes);
}

bool firstTileOfFrame(AppContext& c) {
  CalendarCache& cache = cacheOf(c);
  if (cache.tileFrame == c.ui->frame) return false;
  cache.tileFrame = c.ui->frame;
  return true;
}

}  // namespace qm::screens
