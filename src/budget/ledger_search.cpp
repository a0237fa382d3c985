// Transaction search.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "budget/ledger.h"
#include "budget/ledger_prepared.h"

namespace qm::budget {

namespace {

std::string needleOf(std::string_view text) { return qm::base::toLowerAscii(qm::base::trimAsciiSpace(text)); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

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
    while (k < needle.size() && lowerAscii(text[i + k]) == needle[k]) ++k;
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

HitKey keyOf(const Date& date, std::int64_t todayDay) {
  const std::int64_t d = daysFromCivil(date);
  const std::uint64_t dist = d >= todayDay ? static_cast<std::uint64_t>(d) - static_cast<std::uint64_t>(todayDay)
                                           : static_cast<std::uint64_t>(todayDay) - static_cast<std::uint64_t>(d);
  return {dist, d};
}

}  // namespace

int byDistanceFromToday(const SearchHit& a, const SearchHit& b, const Date& today) {
  const std::int64_t t = daysFromCivil(today);
  const HitKey x = keyOf(a.date, t), y = keyOf(b.date, t);
  if (keyBefore(x, y)) return -1;
  if (keyBefore(y, x)) return 1;
  return 0;
}

std::vector<SearchHit> searchTransactions(const BudgetData& data, const SearchQuery& query, const Date& today) {
  std::vector<SearchHit> hits;
  searchTransactions(data, query, today, hits);
  return hits;
}

void searchTransactions(const BudgetData& data, const SearchQuery& query, const Date& today,
                        std::vector<SearchHit>& hits) {
  const View view = resolveView(data, query.account_id);
  const std::string needle = needleOf(query.text);
  const bool useText = needle.size() >= 2;
  const CategoryColors colors = categoryColors(data);
  // The filters first: only the transactions that pass them are expanded.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    if (useText && !containsLowered(t.description, needle) && !containsLowered(t.category, needle)) continue;
    if (view.id != 0 && !involvesAccount(t, view.name)) continue;
    if (!query.category.empty() && query.category != t.category) continue;
    kept.push_back(i);
  }
  if (kept.empty()) {
    hits.clear();
    return;
  }
  std::int64_t fromDay, toDay;
  if (!ledgerDayNumber(query.from, fromDay) || !ledgerDayNumber(query.to, toDay)) {
    hits.clear();
    return;
  }
  const SeriesWindow window = prepareWindow(fromDay, toDay);
  const PreparedLedger ledger = prepareLedger(data, false);

  // The matching occurrences, listed compactly first; the hits are built once,
  // in their final order.
  // A matching transaction's copy and its colour in one block, shared by its hits.
  struct Kept {
    Transaction transaction;
    std::string color;
  };
  struct Source {
    std::shared_ptr<const Transaction> copy;  // into its Kept
    std::string_view color;
    double transactionAmount = 0;
    bool incoming = false;
  };
  std::vector<Source> sources;
  std::unordered_map<std::string_view, std::string> colorOf;
  std::vector<Occurrence> found;
  std::vector<std::int64_t> days;
  std::vector<std::uint32_t> owner;  // per found occurrence, its source
  for (std::size_t i : kept) {
    const Transaction& t = data.transactions[i];
    const std::size_t before = found.size();
    appendOccurrencesIn(prepareSeries(t), ledger.adjustmentsOf(i), window, found, &days);
    if (found.size() == before) continue;
    const bool incoming = view.id != 0 && isTransfer(t) && t.transfer_to_account == view.name;
    const double transactionAmount = incoming ? -t.amount : t.amount;
    std::size_t passed = before;
    for (std::size_t k = before; k < found.size(); ++k) {
      const Occurrence& o = found[k];
      const double amount = incoming ? -o.amount : o.amount;
      if (query.has_min && amount < query.min) continue;
      if (query.has_max && amount > query.max) continue;
      if (query.paid == 1 && !o.is_paid) continue;
      if (query.paid == 2 && o.is_paid) continue;
      const bool changed = !(amount == transactionAmount);  // a value that is not a number differs
      if (query.changed == 1 && !changed) continue;
      if (query.changed == 2 && changed) continue;
      found[passed] = o;
      days[passed] = days[k];
      ++passed;
    }
    found.resize(passed);
    days.resize(passed);
    if (passed == before) continue;
    owner.resize(passed, static_cast<std::uint32_t>(sources.size()));
    // A category's colour is looked up once, not once per transaction.
    auto [color, fresh] = colorOf.try_emplace(t.category);
    if (fresh) color->second = categoryColorFor(colors, t.category);
    const auto kept = std::make_shared<const Kept>(Kept{t, color->second});
    sources.push_back(Source{std::shared_ptr<const Transaction>(kept, &kept->transaction), kept->color,
                             transactionAmount, incoming});
  }

  // Each found occurrence's place in the result.
  std::vector<std::uint32_t> place(found.size());
  std::iota(place.begin(), place.end(), std::uint32_t{0});
  std::int64_t todayDay;
  if (found.size() >= 2 && ledgerDayNumber(today, todayDay)) {
    // Nearest to today first, the earlier of two days as near: key 2 * distance,
    // plus 1 after today. Every day lies in the window, so when the window's
    // keys are not many more than the hits a stable counting sort gives the
    // stable sort's order in linear time.
    const auto distance = [&](std::int64_t d) {
      return d >= todayDay ? static_cast<std::uint64_t>(d) - static_cast<std::uint64_t>(todayDay)
                           : static_cast<std::uint64_t>(todayDay) - static_cast<std::uint64_t>(d);
    };
    const std::uint64_t farthest = std::max(distance(fromDay), distance(toDay));
    const std::uint64_t limit = 4 * static_cast<std::uint64_t>(found.size()) + 4096;
    if (farthest < limit) {
      const std::size_t keyCount = static_cast<std::size_t>(2 * farthest + 2);
      std::vector<std::uint32_t> next(keyCount + 1, 0);
      const auto keyOfDay = [&](std::int64_t d) {
        return static_cast<std::size_t>(2 * distance(d) + (d > todayDay ? 1 : 0));
      };
      for (std::int64_t d : days) ++next[keyOfDay(d) + 1];
      for (std::size_t k = 1; k <= keyCount; ++k) next[k] += next[k - 1];
      for (std::uint32_t i = 0; i < found.size(); ++i) place[i] = next[keyOfDay(days[i])]++;
    } else {
      std::vector<HitKey> keys;
      keys.reserve(found.size());
      for (const Occurrence& o : found) keys.push_back(keyOf(o.date, todayDay));
      std::vector<std::uint32_t> order(place);
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return keyBefore(keys[a], keys[b]); });
      for (std::uint32_t k = 0; k < order.size(); ++k) place[order[k]] = k;
    }
  }
  // Written in list order to their places: the reads stay sequential and the
  // writes fill one run per day.
  hits.resize(found.size());
  for (std::uint32_t i = 0; i < found.size(); ++i) {
    const Occurrence& o = found[i];
    const Source& src = sources[owner[i]];
    SearchHit& h = hits[place[i]];
    h.transaction = src.copy;
    h.adjustment_id = o.adjustment_id;
    h.date = o.date;
    h.amount = src.incoming ? -o.amount : o.amount;
    h.transaction_amount = src.transactionAmount;
    h.category_color = src.color;
    h.is_paid = o.is_paid;
  }
}

}  // namespace qm::budget
