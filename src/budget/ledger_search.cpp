// Transaction search.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "budget/ledger.h"
#include "budget/ledger_prepared.h"
#include "budget/ledger_records.h"

namespace qm::budget {

namespace {

std::string needleOf(std::string_view text) { return qm::base::toLowerAscii(qm::base::trimAsciiSpace(text)); }

// Whether `text` lower-cased (ASCII letters only) contains `needle`, which is
// lower-cased already: without a lower-cased copy of every text searched.
bool containsLowered(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  const char first = needle[0];
  const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - ('a' - 'A')) : first;
  const std::size_t last = text.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (text[i] != first && text[i] != firstUpper) continue;
    std::size_t k = 1;
    while (k < needle.size() && qm::base::toLowerAscii(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// Distance from today first, then the date; day numbers.
struct HitKey {
  std::uint64_t distance;
  std::int64_t day;
};

bool keyBefore(const HitKey& a, const HitKey& b) {
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.day < b.day;
}

HitKey keyOf(std::int64_t d, std::int64_t todayDay) {
  const std::uint64_t dist = d >= todayDay ? static_cast<std::uint64_t>(d) - static_cast<std::uint64_t>(todayDay)
                                           : static_cast<std::uint64_t>(todayDay) - static_cast<std::uint64_t>(d);
  return {dist, d};
}

}  // namespace

int byDistanceFromToday(const SearchHit& a, const SearchHit& b, const Date& today) {
  const std::int64_t t = daysFromCivil(today);
  const HitKey x = keyOf(a.dayNumber(), t), y = keyOf(b.dayNumber(), t);
  if (keyBefore(x, y)) return -1;
  if (keyBefore(y, x)) return 1;
  return 0;
}

SearchResults searchTransactions(const BudgetData& data, const SearchQuery& query, const Date& today) {
  SearchResults r;
  searchTransactions(data, query, today, r.hits, r.kept);
  return r;
}

namespace {

// What the hits of one search point into: a compact record of each matching
// transaction (not of each occurrence), with its texts, and the few hits' own
// fields. A record never moves once made: the list has room for every
// transaction that passed the filters.
struct SearchKept {
  ShownRecords records;
  std::deque<SearchHitFields> fields;
};

// The hits in the order they are found, in blocks of 8 192 (256 KiB) that
// never move: the result is then written once at its exact size instead of
// growing by doubling.
struct FoundHits {
  static constexpr std::size_t kShift = 13, kBlock = std::size_t{1} << kShift;
  std::vector<std::unique_ptr<SearchHit[]>> blocks;
  std::size_t count = 0;

  void push_back(const SearchHit& h) {
    if ((count >> kShift) == blocks.size()) blocks.push_back(std::make_unique_for_overwrite<SearchHit[]>(kBlock));
    blocks[count >> kShift][count & (kBlock - 1)] = h;
    ++count;
  }
  const SearchHit& operator[](std::size_t k) const { return blocks[k >> kShift][k & (kBlock - 1)]; }
};

}  // namespace

void searchTransactions(const BudgetData& data, const SearchQuery& query, const Date& today,
                        std::vector<SearchHit>& hits, std::shared_ptr<const void>& kept) {
  hits.clear();
  kept.reset();
  const View view = resolveView(data, query.account_id);
  const std::string needle = needleOf(query.text);
  const bool useText = needle.size() >= 2;
  // The filters first: only the transactions that pass them are expanded.
  std::vector<std::size_t> passing;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    if (useText && !containsLowered(t.description, needle) && !containsLowered(t.category, needle)) continue;
    if (view.id != 0 && !involvesAccount(t, view.name)) continue;
    if (!query.category.empty() && query.category != t.category) continue;
    passing.push_back(i);
  }
  if (passing.empty()) return;
  std::int64_t fromDay, toDay;
  if (!ledgerDayNumber(query.from, fromDay) || !ledgerDayNumber(query.to, toDay)) return;
  const SeriesWindow window = prepareWindow(fromDay, toDay);
  const PreparedLedger ledger = prepareLedger(data, false);

  // The matching occurrences, one transaction's at a time, become hits in the
  // order found; they are then written once, in their final order.
  const auto own = std::make_shared<SearchKept>();
  RecordMaker maker;
  std::vector<SharedName> slots;
  maker.start(own->records, data, slots, 0);
  maker.expect(passing.size());
  FoundHits found;
  std::vector<Occurrence> listed;
  std::vector<std::int64_t> days;
  Series series;
  for (std::size_t i : passing) {
    const Transaction& t = data.transactions[i];
    listed.clear();
    days.clear();
    prepareSeriesInto(series, t);
    appendOccurrencesIn(series, ledger.adjustmentsOf(i), window, listed, &days);
    if (listed.empty()) continue;
    const bool incoming = view.id != 0 && isTransfer(t) && t.transfer_to_account == view.name;
    const double transactionAmount = incoming ? -t.amount : t.amount;
    const ShownTransaction* record = nullptr;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const Occurrence& o = listed[k];
      const double amount = incoming ? -o.amount : o.amount;
      if (query.has_min && amount < query.min) continue;
      if (query.has_max && amount > query.max) continue;
      if (query.paid == 1 && !o.is_paid) continue;
      if (query.paid == 2 && o.is_paid) continue;
      const bool changed = !(amount == transactionAmount);  // a value that is not a number differs
      if (query.changed == 1 && !changed) continue;
      if (query.changed == 2 && changed) continue;
      if (!record) {
        maker.add(t);
        record = &own->records.shown.back();
      }
      SearchHit h;
      h.transaction = record;
      h.amount = amount;
      h.incoming = incoming;
      h.is_paid = o.is_paid;
      const std::int64_t d = days[k];
      h.day_aside = d < INT32_MIN || d > INT32_MAX;
      h.day = h.day_aside ? 0 : static_cast<std::int32_t>(d);
      if (o.adjustment_id != 0 || h.day_aside || !sameDate(o.date, civilFromDays(d))) {
        h.own = &own->fields.emplace_back(SearchHitFields{o.adjustment_id, o.date});
      }
      found.push_back(h);
    }
  }
  if (found.count == 0) return;
  maker.finish();
  kept = own;

  // The found hit at each place of the result, where they are put in order
  // by sorting; empty while they stand in order as found.
  const std::size_t n = found.count;
  std::vector<std::uint32_t> place;
  std::int64_t todayDay;
  if (n >= 2 && ledgerDayNumber(today, todayDay)) {
    // Nearest to today first, the earlier of two days as near: key 2 * distance,
    // plus 1 after today. Every day lies in the window, so when the window's
    // keys are not many more than the hits a stable counting sort gives the
    // stable sort's order in linear time.
    const auto distance = [&](std::int64_t d) {
      return d >= todayDay ? static_cast<std::uint64_t>(d) - static_cast<std::uint64_t>(todayDay)
                           : static_cast<std::uint64_t>(todayDay) - static_cast<std::uint64_t>(d);
    };
    const std::uint64_t farthest = std::max(distance(fromDay), distance(toDay));
    const std::uint64_t limit = 4 * static_cast<std::uint64_t>(n) + 4096;
    if (farthest < limit) {
      const std::size_t keyCount = static_cast<std::size_t>(2 * farthest + 2);
      std::vector<std::uint32_t> next(keyCount + 1, 0);
      const auto keyOfDay = [&](std::int64_t d) {
        return static_cast<std::size_t>(2 * distance(d) + (d > todayDay ? 1 : 0));
      };
      for (std::size_t i = 0; i < n; ++i) ++next[keyOfDay(found[i].dayNumber()) + 1];
      for (std::size_t k = 1; k <= keyCount; ++k) next[k] += next[k - 1];
      hits.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const SearchHit& h = found[i];
        hits[next[keyOfDay(h.dayNumber())]++] = h;
      }
      return;
    }
    std::vector<HitKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = keyOf(found[i].dayNumber(), todayDay);
    place.resize(n);
    std::iota(place.begin(), place.end(), std::uint32_t{0});
    std::stable_sort(place.begin(), place.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keyBefore(keys[a], keys[b]); });
  }
  hits.resize(n);
  for (std::size_t k = 0; k < n; ++k) hits[k] = found[place.empty() ? k : place[k]];
}

}  // namespace qm::budget
