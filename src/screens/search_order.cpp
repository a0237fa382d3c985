#include "screens/search_order.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace qm::screens {

int compareSearchHits(const budget::SearchHit& a, const budget::SearchHit& b, std::int64_t column,
                      std::int64_t direction) {
  int r = 0;
  switch (column) {
    case 0: {
      const std::int64_t x = a.dayNumber(), y = b.dayNumber();
      r = x < y ? -1 : (x > y ? 1 : 0);
      break;
    }
    case 1: r = base::compareAsciiNoCase(a.transaction->description(), b.transaction->description()); break;
    case 2: r = base::compareAsciiNoCase(a.transaction->category(), b.transaction->category()); break;
    case 3: r = base::compareAsciiNoCase(a.transaction->account(), b.transaction->account()); break;
    case 4: {
      // Amounts that are not numbers (a damaged file, the service) sort after
      // every number and equal to each other, so the order stays a strict weak one.
      const bool an = std::isnan(a.amount), bn = std::isnan(b.amount);
      if (an || bn) r = an == bn ? 0 : (an ? 1 : -1);
      else r = a.amount < b.amount ? -1 : (a.amount > b.amount ? 1 : 0);
      break;
    }
    default: break;
  }
  return r < 0 ? -int(direction) : (r > 0 ? int(direction) : 0);
}

void sortSearchHits(std::vector<budget::SearchHit>& hits, std::int64_t column, std::int64_t direction) {
  std::stable_sort(hits.begin(), hits.end(), [&](const budget::SearchHit& a, const budget::SearchHit& b) {
    return compareSearchHits(a, b, column, direction) < 0;
  });
}

}  // namespace qm::screens
