// Merging another budget (the one kept on this device before signing in) into
// the open store. Accounts and categories are matched by trimmed name; all else
// is added under new local ids and journaled, so the next sync sends it.
#include <algorithm>
#include <unordered_map>

#include "base/text.h"
#include "budget/store.h"

namespace qm::budget {

namespace {

std::string trimmed(const std::string& text) { return std::string(qm::base::trimAsciiSpace(text)); }

// The last pair's second id whose first id matches, or 0.
std::int64_t lookupPair(const IdPairs& pairs, std::int64_t id, bool& found) {
  found = false;
  std::int64_t out = 0;
  for (const auto& [from, to] : pairs)
    if (from == id) out = to, found = true;
  return out;
}


// Icons are not merged and both budgets hand out local ids from -1, so an icon
// id of the other budget means nothing here; its address names the same icon.
std::int64_t mapIcon(const BudgetData& from, const BudgetData& to, std::int64_t iconId) {
  const std::int64_t i = findIcon(from, iconId);
  if (i < 0) return 0;
  const std::string& url = from.icons[static_cast<std::size_t>(i)].url;
  for (const auto& icon : to.icons)
    if (icon.url == url) return icon.id;
  return 0;
}

}  // namespace

MergeResult mergeBudgetData(Store& s, const BudgetData& other) {
  MergeResult result;
  BudgetData& d = *s.data;
  IdPairs accountPairs, transactionPairs;
  // Names as the other budget's transactions carry them -> the names of the
  // matched or added records, so merged transactions belong to them.
  std::unordered_map<std::string, std::string> accountNames, categoryNames;

  for (const auto& a : other.accounts) {
    const std::string name = trimmed(a.name);
    if (name.empty()) continue;
    accountNames.emplace(a.name, name);
    const std::int64_t existing = findAccountByName(d, name);
    if (existing >= 0) {
      accountPairs.emplace_back(a.id, d.accounts[static_cast<std::size_t>(existing)].id);
      continue;
    }
    Account added;
    added.id = takeLocalId(s);
    added.name = name;
    added.account_type = a.account_type;
    added.color = a.color;
    added.mask = a.mask;
    added.display_order = nextDisplayOrder(d);
    d.accounts.push_back(added);
    appendOp(s, OpKind::Create, EntityKind::Account, added.id, accountToJson(added));
    accountPairs.emplace_back(a.id, added.id);
    ++result.accounts_added;
  }

  for (const auto& c : other.categories) {
    const std::string name = trimmed(c.name);
    if (name.empty()) continue;
    categoryNames.emplace(c.name, name);
    if (findCategoryByName(d, name) >= 0) continue;
    Category added;
    added.id = takeLocalId(s);
    added.name = name;
    added.color = c.color;
    added.hidden = c.hidden;
    added.icon_id = mapIcon(other, d, c.icon_id);
    d.categories.push_back(added);
    appendOp(s, OpKind::Create, EntityKind::Category, added.id, categoryToJson(added));
    ++result.categories_added;
  }

  auto rename = [](const std::unordered_map<std::string, std::string>& names, std::string& name) {
    auto it = names.find(name);
    if (it != names.end()) name = it->second;
  };
  for (const auto& t : other.transactions) {
    if (t.is_demo || trimmed(t.description).empty()) continue;
    Transaction added = t;
    added.id = takeLocalId(s);
    rename(accountNames, added.account);
    rename(accountNames, added.transfer_to_account);
    rename(categoryNames, added.category);
    added.icon_id = mapIcon(other, d, t.icon_id);
    d.transactions.push_back(added);
    appendOp(s, OpKind::Create, EntityKind::Transaction, added.id, transactionToJson(added));
    transactionPairs.emplace_back(t.id, added.id);
    ++result.transactions_added;
  }

  for (const auto& a : other.transaction_adjustments) {
    if (a.is_demo) continue;
    bool found = false;
    const std::int64_t transactionId = lookupPair(transactionPairs, a.transaction_id, found);
    if (!found) continue;
    // Added as it is, never folded into another: a series may hold several
    // changes for one date, and each one shown is an occurrence of its own.
    TransactionAdjustment copy = a;
    copy.id = takeLocalId(s);
    copy.transaction_id = transactionId;
    d.transaction_adjustments.push_back(copy);
    appendOp(s, OpKind::Create, EntityKind::Adjustment, copy.id, adjustmentToJson(copy));
  }

  // The first balance of an account on a day is the one the other budget
  // shows; a later one of the same day must not replace it here.
  std::vector<std::pair<std::int64_t, Date>> balancesSet;
  for (const auto& r : other.running_total_adjustments) {
    if (r.is_demo) continue;
    std::int64_t accountId = 0;
    if (r.account_id != 0) {
      bool found = false;
      accountId = lookupPair(accountPairs, r.account_id, found);
      if (!found) continue;
    }
    const bool shadowed = std::any_of(balancesSet.begin(), balancesSet.end(), [&](const auto& set) {
      return set.first == accountId && sameDate(set.second, r.date);
    });
    if (shadowed) continue;
    balancesSet.emplace_back(accountId, r.date);
    setBalanceOn(s, r.date, r.amount, accountId);
    ++result.anchors_set;
  }

  markChanged(s);
  return result;
}

}  // namespace qm::budget
