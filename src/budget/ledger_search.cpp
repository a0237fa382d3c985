// Transaction search.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <numeric>

#include "budget/ledger.h"
#include "budget/ledger_prepared.h"

namespace qm::budget {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string needleOf(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return lowerAscii(text.substr(b, e - b));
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
  const View view = resolveView(data, query.account_id);
  const std::string needle = needleOf(query.text);
  const bool useText = needle.size() >= 2;
  const CategoryColors colors = categoryColors(data);
  // The filters first: only the transactions that pass them are expanded.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    if (useText && lowerAscii(t.description).find(needle) == std::string::npos &&
        lowerAscii(t.category).find(needle) == std::string::npos) {
      continue;
    }
    if (view.id != 0 && !involvesAccount(t, view.name)) continue;
    if (!query.category.empty() && query.category != t.category) continue;
    kept.push_back(i);
  }
  std::vector<SearchHit> hits;
  if (kept.empty()) return hits;
  const PreparedLedger ledger = prepareLedger(data, false);
  std::vector<Occurrence> occurrences;
  for (std::size_t i : kept) {
    const Transaction& t = data.transactions[i];
    occurrences.clear();
    appendOccurrences(prepareSeries(t), ledger.adjustmentsOf(i), query.from, query.to, occurrences);
    if (occurrences.empty()) continue;
    const bool incoming = view.id != 0 && isTransfer(t) && t.transfer_to_account == view.name;
    const double transactionAmount = incoming ? -t.amount : t.amount;
    std::string color;
    std::shared_ptr<const Transaction> copy;  // shared by the transaction's hits
    for (const Occurrence& o : occurrences) {
      const double amount = incoming ? -o.amount : o.amount;
      if (query.has_min && amount < query.min) continue;
      if (query.has_max && amount > query.max) continue;
      if (query.paid == 1 && !o.is_paid) continue;
      if (query.paid == 2 && o.is_paid) continue;
      const bool changed = !(amount == transactionAmount);  // a value that is not a number differs
      if (query.changed == 1 && !changed) continue;
      if (query.changed == 2 && changed) continue;
      if (!copy) {
        color = categoryColorFor(colors, t.category);
        copy = std::make_shared<const Transaction>(t);
      }
      SearchHit h;
      h.transaction = copy;
      h.adjustment_id = o.adjustment_id;
      h.date = o.date;
      h.amount = amount;
      h.transaction_amount = transactionAmount;
      h.category_color = color;
      h.is_paid = o.is_paid;
      hits.push_back(std::move(h));
    }
  }
  std::int64_t todayDay;
  if (hits.size() < 2 || !ledgerDayNumber(today, todayDay)) return hits;
  // Sort keys once, then the hits by them (every hit's date lies in the window).
  std::vector<HitKey> keys;
  keys.reserve(hits.size());
  for (const SearchHit& h : hits) keys.push_back(keyOf(h.date, todayDay));
  std::vector<std::size_t> order(hits.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keyBefore(keys[a], keys[b]); });
  std::vector<SearchHit> sorted;
  sorted.reserve(hits.size());
  for (std::size_t i : order) sorted.push_back(std::move(hits[i]));
  return sorted;
}

}  // namespace qm::budget
