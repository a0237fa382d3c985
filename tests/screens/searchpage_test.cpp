// The search page: the query its form makes, when a search runs, the count
// and paging texts, the order of the hits, and whole frames for a click on a
// result and the narrow wide table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "app/frame.h"
#include "app/hooks.h"
#include "app/operations.h"
#include "app/support/app_frames.h"
#include "budget/store.h"
#include "budget/support/store_support.h"
#include "screens/screens_fixture.h"
#include "screens/calendar_page.h"
#include "screens/searchpage.h"
#include "ui/breadcrumbs.h"
#include "ui/combo.h"
#include "ui/layout.h"
#include "ui/ids.h"
#include "ui/interaction.h"

namespace qm::screens {
namespace {

using app::Rect;
using budget::testing::d;
using budget::testing::monthly;
using budget::testing::oneOff;

class SearchPage : public testing::ScreensFixture {
 protected:
  app::SearchPageState& s() { return c->searchPage; }
  budget::Transaction in(budget::Transaction t, const std::string& category) {
    t.category = category;
    return t;
  }
};

TEST_F(SearchPage, QueryFromTheForm) {
  budget::createCategory(*c->store, "Rent", "", 0);
  budget::createCategory(*c->store, "groceries", "", 0);
  s().queryText = " \t rent\r\n";
  s().categoryIndex = 2;  // by name, ignoring case: groceries, Rent
  s().accountIndex = 2;   // Checking, Savings
  s().minText = "abc";
  s().maxText = "\u2212$1,250.5";
  s().paidFilter = 2;
  s().adjustedFilter = 1;
  budget::SearchQuery q = searchQueryFromForm(*c);
  EXPECT_EQ(q.text, "rent");
  EXPECT_EQ(q.category, "Rent");
  EXPECT_EQ(q.account_id, savings);
  EXPECT_FALSE(q.has_min);  // not read: no minimum, and no message
  EXPECT_TRUE(q.has_max);
  EXPECT_DOUBLE_EQ(q.max, -1250.5);
  EXPECT_EQ(q.paid, 2);
  EXPECT_EQ(q.changed, 1);
  EXPECT_TRUE(budget::sameDate(q.from, d("2025-03-10")));
  EXPECT_TRUE(budget::sameDate(q.to, d("2027-03-10")));
  // Positions past the lists' ends (a list that shrank) mean all.
  s().categoryIndex = 3;
  s().accountIndex = 3;
  s().fromSet = true;
  s().fromDate = d("2026-01-01");
  c->today = d("2028-02-29");
  q = searchQueryFromForm(*c);
  EXPECT_EQ(q.category, "");
  EXPECT_EQ(q.account_id, 0);
  EXPECT_TRUE(budget::sameDate(q.from, d("2026-01-01")));
  EXPECT_TRUE(budget::sameDate(q.to, d("2029-02-28")));
}

TEST_F(SearchPage, MinimumKeepsAmountsAtOrAboveIt) {
  add(oneOff("A", -50, "2026-03-01"));
  add(oneOff("B", -50.01, "2026-03-02"));
  add(oneOff("C", 20, "2026-03-03"));
  s().minText = "-50";
  runSearch(*c);
  ASSERT_EQ(s().results.size(), 2u);
  for (const auto& h : s().results) EXPECT_GE(h.amount, -50);
}

TEST_F(SearchPage, ClearPutsTheFormBack) {
  s().queryText = "x";
  s().minText = "1";
  s().maxText = "2";
  s().fromSet = s().toSet = true;
  s().fromDate = d("2026-01-01");
  s().categoryIndex = s().accountIndex = s().paidFilter = s().adjustedFilter = 1;
  s().sortColumn = 4;
  s().sortDirection = -1;
  s().searched = true;
  runSearch(*c);
  clearSearch(*c);
  EXPECT_EQ(s().queryText, "");
  EXPECT_EQ(s().minText + s().maxText, "");
  EXPECT_FALSE(s().fromSet || s().toSet);
  EXPECT_TRUE(budget::sameDate(s().fromDate, d("2026-01-01")));  // kept for the next time it is set
  EXPECT_EQ(s().categoryIndex + s().accountIndex + s().paidFilter + s().adjustedFilter + s().sortColumn, 0);
  EXPECT_EQ(s().sortDirection, 1);
  EXPECT_TRUE(s().results.empty());
  EXPECT_FALSE(s().searched);
}

TEST(SearchTexts, CountsAndPaging) {
  struct Case {
    std::size_t hits;
    bool dateSet;
    const char* text;
  };
  const Case cases[] = {
      {0, false, ""},
      {0, true, ""},
      {1, false, "1 transaction in the past year and the next"},
      {1, true, "1 transaction"},
      {12, false, "12 transactions in the past year and the next"},
      {12, true, "12 transactions"},
  };
  for (const Case& k : cases) EXPECT_EQ(searchCountText(k.hits, k.dateSet), k.text) << k.hits;
  EXPECT_EQ(loadMoreText(150), "Load more (150 more)");
  // The wide table's Description column never goes below nothing.
  EXPECT_EQ(descriptionColumnWidth(1124), 416);
  EXPECT_EQ(descriptionColumnWidth(708), 0);
  EXPECT_EQ(descriptionColumnWidth(600), 0);
}

budget::SearchHit hitOf(const char* description, const char* category, const char* account, double amount,
                        const char* date, std::int64_t id) {
  // Kept for the whole program, as a search keeps its records for its hits.
  static std::deque<budget::Transaction> kept;
  static std::deque<budget::ShownTransaction> records;
  budget::Transaction& t = kept.emplace_back();
  t.id = id;
  t.description = description;
  t.category = category;
  t.account = account;
  budget::SearchHit h;
  h.transaction = &records.emplace_back(budget::shownTransaction(t, {}));
  h.amount = amount;
  h.day = static_cast<std::int32_t>(budget::daysFromCivil(d(date)));
  return h;
}

TEST(SearchOrder, Comparisons) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    budget::SearchHit a, b;
    std::int64_t column;
    int sign;  // ascending; descending is the opposite
  };
  const Case cases[] = {
      {hitOf("a", "", "", 0, "2026-03-01", 1), hitOf("a", "", "", 0, "2026-03-02", 2), 0, -1},
      {hitOf("rent", "", "", 0, "2026-03-01", 1), hitOf("Rent", "", "", 0, "2026-03-01", 2), 1, 0},
      {hitOf("Rent", "", "", 0, "2026-03-01", 1), hitOf("rental", "", "", 0, "2026-03-01", 2), 1, -1},  // prefix first
      {hitOf("Zed", "", "", 0, "2026-03-01", 1), hitOf("apple", "", "", 0, "2026-03-01", 2), 1, 1},     // case folded
      {hitOf("", "Food", "", 0, "2026-03-01", 1), hitOf("", "fuel", "", 0, "2026-03-01", 2), 2, -1},
      {hitOf("", "", "Savings", 0, "2026-03-01", 1), hitOf("", "", "checking", 0, "2026-03-01", 2), 3, 1},
      {hitOf("", "", "", -5, "2026-03-01", 1), hitOf("", "", "", 3, "2026-03-01", 2), 4, -1},
      {hitOf("", "", "", nan, "2026-03-01", 1), hitOf("", "", "", 1e12, "2026-03-01", 2), 4, 1},
      {hitOf("", "", "", nan, "2026-03-01", 1), hitOf("", "", "", nan, "2026-03-01", 2), 4, 0},
  };
  for (const Case& k : cases) {
    const auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    EXPECT_EQ(sign(compareSearchHits(k.a, k.b, k.column, 1)), k.sign) << k.column;
    EXPECT_EQ(sign(compareSearchHits(k.a, k.b, k.column, -1)), -k.sign) << k.column;
    EXPECT_EQ(sign(compareSearchHits(k.b, k.a, k.column, 1)), -k.sign) << k.column;
  }
}

TEST(SearchOrder, DisplayOrderIsStableAndKept) {
  app::SearchPageState s;
  // In the search's order: nearest to today first.
  s.results = {hitOf("b", "", "", 10, "2026-03-10", 1), hitOf("a", "", "", -5, "2026-03-10", 2),
               hitOf("c", "", "", 10, "2026-03-11", 3), hitOf("d", "", "", -20, "2026-03-08", 4)};
  const auto ids = [](const std::vector<budget::SearchHit>& hits) {
    std::vector<std::int64_t> out;
    for (const auto& h : hits) out.push_back(h.transaction->id);
    return out;
  };
  EXPECT_EQ(ids(sortSearchResults(s)), (std::vector<std::int64_t>{1, 2, 3, 4}));  // the search's own order
  s.sortColumn = 4;
  EXPECT_EQ(ids(sortSearchResults(s)), (std::vector<std::int64_t>{4, 2, 1, 3}));  // equal amounts keep their order
  s.sortDirection = -1;
  EXPECT_EQ(ids(sortSearchResults(s)), (std::vector<std::int64_t>{1, 3, 2, 4}));
  s.sortColumn = 0;
  EXPECT_EQ(ids(sortSearchResults(s)), (std::vector<std::int64_t>{3, 1, 2, 4}));  // same date: search order
  // The kept order follows the sort and the results, and is the same as the copy.
  const auto& order = searchOrder(s);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 0, 1, 3}));
  const std::uint32_t* data = order.data();
  EXPECT_EQ(searchOrder(s).data(), data);
  s.sortDirection = 1;
  EXPECT_EQ(searchOrder(s), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  s.sortColumn = 1;
  EXPECT_EQ(searchOrder(s), (std::vector<std::uint32_t>{1, 0, 2, 3}));
  s.results[0].transaction = hitOf("z", "", "", 0, "2026-03-10", 1).transaction;
  s.resultsVersion += 1;
  EXPECT_EQ(searchOrder(s), (std::vector<std::uint32_t>{1, 2, 3, 0}));
}

TEST_F(SearchPage, PagingByHundreds) {
  budget::Transaction t = oneOff("Coffee", -3, "2026-01-01");
  t.is_recurring = true;
  t.recurring_period = "nth_1_days";
  add(t);
  s().fromSet = s().toSet = true;
  s().fromDate = d("2026-01-01");
  s().toDate = budget::addDays(d("2026-01-01"), 249);
  runSearch(*c);
  ASSERT_EQ(s().results.size(), 250u);
  EXPECT_EQ(s().shownCount, 100);
  s().shownCount = 300;
  runSearch(*c);
  EXPECT_EQ(s().shownCount, 100);  // a new search shows the first hundred again
}

// ---- whole frames ---------------------------------------------------------------------------

class SearchFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    app::hooks().drawSearchPage = [this](app::AppContext& a, const Rect&) { drawSearchPage(a, Rect{0, 0, width, 700}); };
    c().today = d("2026-03-16");
    c().shownYear = 2026;
    c().shownMonth = 3;
    c().page = app::pageSearch;
  }
  app::AppContext& c() { return f.app(); }
  // The results card: the tallest surface-coloured rounded shape.
  Rect card() {
    Rect best;
    for (const auto& q : app::testing::drawnIn(c(), c().ui->theme.surface)) {
      const Rect r = app::testing::shapeRect(q);
      if (r.h > best.h) best = r;
    }
    return best;
  }
  double width = 1000;
  app::testing::AppFrames f;
};

TEST_F(SearchFrames, WhenASearchRuns) {
  budget::addTransaction(*c().store, monthly("Rent", -900, "2024-01-05"));
  budget::addTransaction(*c().store, oneOff("Groceries", -50, "2026-03-09"));
  c().calendar.toolbarSearchText = "rent";
  app::switchPage(c(), app::pageSearch);
  f.frame();
  EXPECT_EQ(c().searchPage.queryText, "rent");
  EXPECT_TRUE(c().searchPage.searched);
  EXPECT_EQ(c().searchPage.results.size(), 24u);  // April 2025 to March 2027
  const std::uint64_t first = c().searchPage.resultsVersion;
  f.frame();
  EXPECT_EQ(c().searchPage.resultsVersion, first);  // nothing changed: no new search
  // Opened again with the same toolbar text: no search.
  app::switchPage(c(), app::pageCalendar);
  f.frame();
  app::switchPage(c(), app::pageSearch);
  f.frame();
  EXPECT_EQ(c().searchPage.resultsVersion, first);
  // A change of the budget while the page shows: the results follow it.
  budget::addTransaction(*c().store, oneOff("Rent deposit", -300, "2026-03-12"));
  f.frame();
  EXPECT_GT(c().searchPage.resultsVersion, first);
  EXPECT_EQ(c().searchPage.results.size(), 25u);
  // Another budget clears searched: the next first frame searches.
  c().searchPage.searched = false;
  app::switchPage(c(), app::pageCalendar);
  f.frame();
  c().calendar.toolbarSearchText = "  ";  // blank toolbar text leaves the form alone
  c().searchPage.queryText = "groc";
  app::switchPage(c(), app::pageSearch);
  f.frame();
  EXPECT_EQ(c().searchPage.queryText, "groc");
  ASSERT_EQ(c().searchPage.results.size(), 1u);
  EXPECT_EQ(c().searchPage.results[0].transaction->description(), "Groceries");
}

TEST_F(SearchFrames, EnterInTheCalendarToolbarOpensThePageSearched) {
  budget::addTransaction(*c().store, monthly("Rent", -900, "2026-01-05"));
  budget::addTransaction(*c().store, oneOff("Groceries", -50, "2026-03-09"));
  c().page = app::pageCalendar;
  f.screen = [](app::AppContext& a) { drawCalendarPage(a, Rect{0, 0, 1000, 700}); };
  f.frame();
  f.keyFrame(platform::keyF, platform::modCtrl);
  f.type("rent");
  f.frame();
  f.keyFrame(platform::keyEnter);
  EXPECT_EQ(c().page, app::pageSearch);
  f.frame();
  EXPECT_EQ(c().searchPage.queryText, "rent");
  EXPECT_TRUE(c().searchPage.searched);
  ASSERT_FALSE(c().searchPage.results.empty());
  for (const auto& h : c().searchPage.results) EXPECT_EQ(h.transaction->description(), "Rent");
}

// A category's name is the user's own text (this one names a doctor): a pick
// in the filters leaves the list's fixed name in the trail, never the name.
TEST_F(SearchFrames, PickingACategoryKeepsItsNameOutOfTheTrail) {
  const std::string name = "Aa therapy Dr. Jane Roe";
  budget::createCategory(*c().store, name, "", 0);
  f.frame();
  // The field boxes under the query's are the filters' row: Category first.
  std::vector<Rect> fields;
  for (const auto& q : app::testing::drawnIn(c(), c().ui->theme.fieldFill))
    if (const Rect r = app::testing::shapeRect(q); r.w > 0 && r.h > 0) fields.push_back(r);
  ASSERT_GE(fields.size(), 2u);
  std::sort(fields.begin(), fields.end(), [](const Rect& a, const Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  const auto below = std::find_if(fields.begin(), fields.end(), [&](const Rect& r) { return r.y > fields[0].y + 1; });
  ASSERT_NE(below, fields.end());
  const Rect combo = *below;
  f.click(combo.x + 10, combo.y + combo.h / 2);
  f.frame();
  const auto& items = c().searchPage.categoryItems;
  const auto index = std::find(items.begin(), items.end(), name) - items.begin();
  ASSERT_LT(std::size_t(index), items.size());
  ASSERT_LT(index, ui::kComboVisibleRows);
  const Rect list = f.ui().popupRect;
  const double row = ui::rowHeight(f.ui());
  f.click(list.x + 20, list.y + 4 + double(index) * row + row / 2);
  EXPECT_EQ(c().searchPage.categoryIndex, index);
  const auto& trail = ui::breadcrumbs();
  ASSERT_FALSE(trail.empty());
  EXPECT_EQ(trail.back(), "List: sp-cat");
  for (const std::string& entry : trail) EXPECT_EQ(entry.find("Roe"), std::string::npos) << entry;
}

TEST_F(SearchFrames, LoadMoreAddsAHundredRows) {
  budget::Transaction t = oneOff("Coffee", -3, "2026-01-01");
  t.is_recurring = true;
  t.recurring_period = "nth_1_days";
  budget::addTransaction(*c().store, t);
  auto& s = c().searchPage;
  s.fromSet = s.toSet = true;
  s.fromDate = d("2026-01-01");
  s.toDate = budget::addDays(d("2026-01-01"), 249);
  f.frame();
  ASSERT_EQ(s.results.size(), 250u);
  EXPECT_EQ(s.shownCount, 100);
  // The button sits 10 under the card, at the column's left: scroll to the end first.
  for (std::int64_t want : {200, 300}) {
    f.frame();  // the area learns its content's new height
    ui::scrollState(f.ui(), ui::widgetId(f.ui(), "scrollsearchpage"))->offset = 1e9;  // the area's state
    f.frames(2);
    const Rect k = card();
    const double buttonY = k.y + k.h + 10 + 12;
    ASSERT_LT(buttonY, 700);
    f.click(k.x + 20, buttonY);
    EXPECT_EQ(s.shownCount, want);
  }
}

TEST_F(SearchFrames, AResultOpensTheCalendarWithoutSwitchingPages) {
  const std::int64_t id = budget::addTransaction(*c().store, oneOff("Dentist", -80, "2026-04-02")).id;
  c().returnPage = app::pageHelp;
  f.frame();
  ASSERT_EQ(c().searchPage.results.size(), 1u);
  const Rect k = card();
  ASSERT_GT(k.h, 0);
  // A popup open elsewhere stays open through the click (the click lands on the row).
  const ui::Id popup = ui::widgetId(f.ui(), "somepopup");
  f.frame();
  const double x = k.x + k.w / 2, y = k.y + 36 + 20;
  f.press(x, y);
  f.frame();
  ui::openPopup(f.ui(), popup, Rect{0, 0, 1, 1});
  f.release(x, y);
  f.frame();
  EXPECT_EQ(c().page, app::pageCalendar);
  EXPECT_EQ(c().returnPage, app::pageHelp);
  EXPECT_TRUE(ui::isPopupOpen(f.ui(), popup));
  EXPECT_TRUE(c().selection.set);
  EXPECT_EQ(c().selection.transactionId, id);
  EXPECT_TRUE(budget::sameDate(c().selectedDay, d("2026-04-02")));
  EXPECT_EQ(c().shownMonth, 4);
}

TEST_F(SearchFrames, HeaderClicksSortAndANarrowTableStaysInItsCard) {
  budget::addTransaction(*c().store, oneOff("Big", 500, "2026-03-20"));
  budget::addTransaction(*c().store, oneOff("Small", -5, "2026-03-17"));
  f.frame();
  const Rect k = card();
  // "Amount": columns 110 + (card - 708) + 150 + 150 from card x + 14.
  const double amountX = k.x + 14 + 110 + (k.w - 708) + 300 + 60;
  f.click(amountX, k.y + 16);
  EXPECT_EQ(c().searchPage.sortColumn, 4);
  EXPECT_EQ(c().searchPage.sortDirection, 1);
  f.click(amountX, k.y + 16);
  EXPECT_EQ(c().searchPage.sortDirection, -1);
  f.click(k.x + 40, k.y + 16);  // "Date": ascending again, the search's own order
  EXPECT_EQ(c().searchPage.sortColumn, 0);
  EXPECT_EQ(c().searchPage.sortDirection, 1);
  // At 680 wide the Description column has no width: nothing drawn outside the card.
  width = 680;
  f.frame();
  const Rect narrow = card();
  for (const auto& q : app::testing::drawnIn(c(), c().ui->theme.text)) {
    const Rect r = app::testing::shapeRect(q);
    if (r.y < narrow.y || r.y > narrow.y + narrow.h) continue;
    EXPECT_LE(r.x + r.w, narrow.x + narrow.w + 1) << r.x;
  }
}

}  // namespace
}  // namespace qm::screens
