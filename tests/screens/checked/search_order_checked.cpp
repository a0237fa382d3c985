// The search page's sort of hits, built with the standard library's checked
// mode (_GLIBCXX_DEBUG), whose algorithms abort on a comparison that is not a
// strict weak order. Amounts that are not numbers come from damaged files or
// the service. A plain program: the test framework's library is built without
// the checked mode, and its containers would not match this program's.
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "screens/search_order.h"

namespace {

using qm::budget::SearchHit;

int failures = 0;

SearchHit hit(double amount, int index) {
  static std::deque<qm::budget::Transaction> kept;  // as long as the program: hits point into it
  static std::deque<qm::budget::ShownTransaction> records;
  qm::budget::Transaction& t = kept.emplace_back();
  t.id = index;  // the search's own order
  SearchHit h;
  h.transaction = &records.emplace_back(qm::budget::shownTransaction(t, {}));
  h.amount = amount;
  h.day = static_cast<std::int32_t>(qm::budget::daysFromCivil(qm::budget::Date{2026, 3, 1 + index % 28}));
  return h;
}

// Not-a-number above every number, equal amounts (and two of them) in the search's order.
bool referenceBefore(const SearchHit& a, const SearchHit& b, int direction) {
  const bool an = std::isnan(a.amount), bn = std::isnan(b.amount);
  int r = 0;
  if (an || bn) r = an == bn ? 0 : (an ? 1 : -1);
  else r = a.amount < b.amount ? -1 : (a.amount > b.amount ? 1 : 0);
  r *= direction;
  return r != 0 ? r < 0 : a.transaction->id < b.transaction->id;
}

void check(std::vector<SearchHit> hits, int direction, const char* name) {
  std::vector<SearchHit> want = hits;
  for (std::size_t i = 1; i < want.size(); ++i)  // insertion sort: needs no order of its own
    for (std::size_t j = i; j > 0 && referenceBefore(want[j], want[j - 1], direction); --j) std::swap(want[j], want[j - 1]);
  qm::screens::sortSearchHits(hits, 4, direction);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (hits[i].transaction->id != want[i].transaction->id) {
      std::printf("FAIL %s direction %d: position %zu holds hit %lld, want %lld\n", name, direction, i,
                  static_cast<long long>(hits[i].transaction->id), static_cast<long long>(want[i].transaction->id));
      ++failures;
      return;
    }
  }
}

}  // namespace

int main() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937 random(20261215);
  const double amounts[] = {nan, -50, 0, -0.0, 12.5, -50, nan, inf, -inf, 900, 12.5};
  for (int round = 0; round < 200; ++round) {
    std::vector<SearchHit> hits;
    const int n = 1 + int(random() % 60);
    for (int i = 0; i < n; ++i) hits.push_back(hit(amounts[random() % std::size(amounts)], i));
    if (round % 4 == 0) hits[0].amount = nan;  // a sort that begins with a hit that is not a number
    check(hits, 1, "random");
    check(hits, -1, "random");
  }
  std::vector<SearchHit> first = {hit(nan, 0), hit(3, 1), hit(nan, 2), hit(-1, 3)};
  check(first, 1, "first not a number");
  check(first, -1, "first not a number");
  if (failures == 0) std::printf("search order: all cases in the reference order\n");
  return failures == 0 ? 0 : 1;
}
