// What a data set must keep to before the store takes it, from a budget file or
// from the service alike, and the counters restored after it is taken. A data
// set adopted under looser rules than a file is opened with would be saved,
// and then the budget would no longer open.
#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "budget/store.h"

namespace qm::budget {
using qm::base::Json;

const char* const kDataSetLists[6] = {"accounts",     "categories",          "icons", "transactions",
                                       "transaction_adjustments", "running_total_adjustments"};

std::string notAListProblem(std::string_view key) { return "\"" + std::string(key) + "\" is not a list"; }

std::string notARecordProblem(std::string_view key) {
  return "\"" + std::string(key) + "\" holds an entry that is not a record";
}

const char* const kHoldsNoBudget = "it does not hold a budget";

std::string dataShapeProblem(const Json& value) {
  if (!value.is_object()) return kHoldsNoBudget;
  bool holdsBudget = value.contains("user") || value.contains("meta");
  for (const char* key : kDataSetLists) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    holdsBudget = true;
    if (!it->is_array()) return notAListProblem(key);
    for (const Json& element : *it)
      if (!element.is_object()) return notARecordProblem(key);
  }
  return holdsBudget ? std::string() : kHoldsNoBudget;
}

std::string dataRangeProblem(const BudgetData& d) {
  return lowestIdInData(d) < kLowestId ? kOutOfRange : std::string();
}

std::string duplicateIdProblem(const BudgetData& d) {
  // Icons are left out: nothing changes or journals them by id.
  auto unique = [](const auto& records) {
    std::unordered_set<std::int64_t> seen;
    seen.reserve(records.size());
    for (const auto& r : records)
      if (!seen.insert(r.id).second) return false;
    return true;
  };
  const bool ok = unique(d.accounts) && unique(d.categories) && unique(d.transactions) &&
                  unique(d.transaction_adjustments) && unique(d.running_total_adjustments);
  return ok ? std::string() : "two records of one kind share an id";
}

std::string recordIdProblem(const Json& value) {
  if (!value.is_object()) return {};
  for (const char* key : kDataSetLists) {
    const auto list = value.find(key);
    if (list == value.end() || !list->is_array()) continue;
    for (const Json& record : *list) {
      const auto id = record.is_object() ? record.find("id") : record.end();
      if (!record.is_object() || id == record.end() || !id->is_number_integer())
        return "\"" + std::string(key) + "\" holds a record whose id is not a whole number";
      if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return kOutOfRange;
    }
  }
  return {};
}

std::int64_t lowestIdInJournal(const std::vector<JournalOp>& journal) {
  std::int64_t low = 0;
  for (const auto& op : journal) low = std::min({low, op.id, op.data.lowestId()});
  return low;
}

void restoreCounters(Store& s) { restoreCounters(s, lowestIdInJournal(s.journal)); }

void restoreCounters(Store& s, std::int64_t lowestJournalId) {
  // New operations must neither reuse a pending sequence number (an
  // acknowledgement would drop them) nor a local id still in use. The checks
  // keep every number far from the ends of the range, so none of this overflows.
  for (const auto& op : s.journal) s.next_seq = std::max(s.next_seq, op.seq + 1);
  if (s.next_local >= 0) s.next_local = -1;
  const std::int64_t low = std::min(lowestIdInData(*s.data), lowestJournalId);
  if (low < 0 && s.next_local >= low) s.next_local = low - 1;
}

}  // namespace qm::budget
