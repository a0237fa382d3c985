#pragma once
// The search page: a form over the ledger's search (text, dates, category,
// account, amount range, paid and adjusted state), its hits in a sortable
// table of pages of 100 rows, and a click that shows an occurrence in the
// calendar. The state is the context's searchPage.
#include <cstdint>
#include <string>
#include <vector>

#include "app/context.h"
#include "budget/ledger.h"
#include "screens/search_order.h"

namespace qm::screens {

void drawSearchPage(app::AppContext& c, const app::Rect& rect);

// The form as the ledger's query; changes nothing.
budget::SearchQuery searchQueryFromForm(const app::AppContext& c);
void runSearch(app::AppContext& c);
void clearSearch(app::AppContext& c);
// What the page does before it draws: the toolbar's text and the first search
// on its first frame, a new search when the budget changed under the results.
void searchPageBegins(app::AppContext& c);

// A copy of the results in display order.
std::vector<budget::SearchHit> sortSearchResults(const app::SearchPageState& s);
// The display order as positions in results, kept in the state until the
// results or the sort change.
const std::vector<std::uint32_t>& searchOrder(app::SearchPageState& s);

// "", "1 transaction" or "N transactions", with " in the past year and the
// next" while neither date is set.
std::string searchCountText(std::size_t hits, bool anyDateSet);
std::string loadMoreText(std::size_t remaining);
// The wide table's Description column in points for a card that wide (never below 0).
double descriptionColumnWidth(double cardWidth);

}  // namespace qm::screens
