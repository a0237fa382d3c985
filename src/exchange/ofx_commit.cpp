// Reviewed rows to transactions. The selected recurring rows of one series
// fold into one recurring transaction at the earliest of them (the rows come
// in date order); the budget's own recurrence then gives the later dates.
#include <algorithm>

#include "app/context.h"
#include "app/operations.h"
#include "budget/store.h"
#include "exchange/ofx.h"

namespace qm::exchange {

CommitResult commitImport(const std::vector<ImportRow>& rows) {
  CommitResult result;
  std::vector<std::int64_t> builtGroups;
  for (const ImportRow& row : rows) {
    // A row whose amount did not read never becomes a transaction of 0.
    if (!row.selected || !row.import_error.empty()) {
      ++result.skipped;
      continue;
    }
    if (row.recurring && row.group_id >= 0) {
      if (std::find(builtGroups.begin(), builtGroups.end(), row.group_id) != builtGroups.end()) {
        ++result.merged;
        continue;
      }
      builtGroups.push_back(row.group_id);
    }
    budget::Transaction t;
    t.start_date = row.date;
    t.amount = row.amount;
    t.description = row.description;
    t.category = row.category;
    t.account = row.account;
    t.icon_id = row.icon_id;
    if (row.recurring) {
      t.is_recurring = true;
      t.recurring_period = !row.rule.empty() ? row.rule : !row.period_key.empty() ? row.period_key : "nth_1_months";
      t.pay_on_business_day = row.pay_on_business_day;
      t.pay_early = row.pay_early;
      t.has_end_date = row.has_end;
      t.end_date = row.end_date;
    }
    result.transactions.push_back(std::move(t));
    ++result.created;
  }
  return result;
}

std::string importSummary(std::int64_t imported, std::int64_t merged, std::int64_t skipped) {
  std::string s = std::to_string(imported) + (imported == 1 ? " transaction" : " transactions") + " imported";
  if (merged > 0)
    s += " \u00b7 " + std::to_string(merged) + (merged == 1 ? " occurrence" : " occurrences") +
         " merged into recurring transactions";
  if (skipped > 0) s += " \u00b7 " + std::to_string(skipped) + " skipped";
  return s;
}

void confirmImport(app::AppContext& c) {
  app::ImportReview& review = c.importReview;
  const CommitResult result = commitImport(review.rows);
  // A transaction the store refuses is left out; rows as the reader makes
  // them give it nothing to refuse.
  std::int64_t added = 0;
  for (const budget::Transaction& t : result.transactions) added += budget::addTransaction(*c.store, t).ok ? 1 : 0;
  app::saveBudget(c);
  review.summary = importSummary(added, result.merged, result.skipped);
  review.stage = 2;
}

}  // namespace qm::exchange
