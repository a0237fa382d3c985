// Recurring series among the rows of one statement: same payee key, nearly the
// same amount, and dates at a regular interval that one of the known periods
// covers. The existing budget plays no part here.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "exchange/ofx.h"

namespace qm::exchange {

namespace {

// Largest absolute amounts more than 15 % apart are different payments.
bool amountsAgree(const std::vector<ImportRow>& rows, const std::vector<std::size_t>& group) {
  double largest = 0, smallest = 1e18;
  for (std::size_t i : group) {
    const double a = std::fabs(rows[i].amount);
    if (std::isnan(a)) continue;
    largest = std::max(largest, a);
    smallest = std::min(smallest, a);
  }
  return !(largest > 0 && (largest - smallest) / largest > 0.15);
}

// The period the intervals of the date-ordered group follow, or null.
const RecurringPeriod* periodOf(const std::vector<std::int64_t>& days) {
  std::int64_t sum = 0;
  for (std::size_t k = 1; k < days.size(); ++k) sum += days[k] - days[k - 1];
  const double mean = static_cast<double>(sum) / static_cast<double>(days.size() - 1);
  double deviation = 0;
  for (std::size_t k = 1; k < days.size(); ++k)
    deviation = std::max(deviation, std::fabs(static_cast<double>(days[k] - days[k - 1]) - mean));
  if (deviation > (mean > 20 ? 5.0 : 2.0)) return nullptr;
  for (const RecurringPeriod& p : recurringPeriods) {
    if (static_cast<double>(p.min_days) <= mean && mean <= static_cast<double>(p.max_days)) return &p;
  }
  return nullptr;
}

}  // namespace

std::string payeeKey(std::string_view description) {
  std::string key, word;
  auto endWord = [&] {
    if (word.empty()) return;
    if (!key.empty()) key += ' ';
    key += word;
    word.clear();
  };
  for (char c : description) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') word += c;
    else if (c < '0' || c > '9') endWord();  // digits vanish without ending the word
  }
  endWord();
  return key;
}

void detectRecurring(std::vector<ImportRow>& rows) {
  // Groups in the order their keys first appear: the order of each payee's
  // earliest row.
  std::unordered_map<std::string, std::size_t> groupOfKey;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A row without an amount cannot be imported, let alone start a series.
    if (!rows[i].import_error.empty()) continue;
    std::string key = payeeKey(rows[i].description);
    if (key.empty()) continue;
    const auto [it, added] = groupOfKey.try_emplace(std::move(key), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }

  std::int64_t nextSeries = 0;
  std::vector<std::int64_t> days;
  for (const std::vector<std::size_t>& group : groups) {
    if (group.size() < 2) continue;
    if (!amountsAgree(rows, group)) continue;
    // Only the intervals between consecutive days count, so the order of rows
    // of one day does not matter.
    days.clear();
    for (std::size_t i : group) days.push_back(budget::daysFromCivil(rows[i].date));
    std::sort(days.begin(), days.end());
    const RecurringPeriod* period = periodOf(days);
    if (!period) continue;
    const std::int64_t series = nextSeries++;
    for (std::size_t i : group) {
      ImportRow& r = rows[i];
      r.group_id = series;
      r.period_key = std::string(period->key);
      r.rule = r.period_key;
      r.period_label = std::string(period->label);
      r.in_series = true;
      r.recurring = true;
    }
  }
}

}  // namespace qm::exchange
