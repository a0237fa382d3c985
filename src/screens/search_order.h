#pragma once
// The order of the search page's hits. Kept apart from the page so that a
// build with the standard library's checked containers can test the sort.
#include <cstdint>
#include <vector>

#include "budget/ledger.h"

namespace qm::screens {

// Negative, 0 or positive for a before b by the column (0 date, 1 description,
// 2 category, 3 account, 4 amount), times the direction. An amount that is not
// a number sorts after every number (before them descending), equal to another.
int compareSearchHits(const budget::SearchHit& a, const budget::SearchHit& b, std::int64_t column,
                      std::int64_t direction);
// A stable sort by compareSearchHits.
void sortSearchHits(std::vector<budget::SearchHit>& hits, std::int64_t column, std::int64_t direction);

}  // namespace qm::screens
