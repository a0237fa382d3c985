#include "budget/ledger.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/errors.h"
#include "base/rounding.h"
#include "budget/ledger_prepared.h"
#include "budget/money.h"

namespace qm::budget {

// ============================================================================
// Prepared ledger
// ============================================================================

PreparedLedger prepareLedger(const BudgetData& data, bool withSeries) {
  PreparedLedger l;
  prepareLedgerInto(l, data, withSeries);
  return l;
}

namespace {

// Everything of a prepared ledger but its series.
void prepareAdjustments(PreparedLedger& l, const BudgetData& data);
// Whether the grouping of adjustments made for `l` still holds for `data`,
// where only the transactions at `changed` differ.
bool sameGrouping(const PreparedLedger& l, const BudgetData& data, std::span<const std::uint32_t> changed);

}  // namespace

void prepareLedgerInto(PreparedLedger& l, const BudgetData& data, bool withSeries) {
  l.data = &data;
  l.series.clear();
  if (withSeries) {
    l.series.resize(data.transactions.size());
    for (std::size_t i = 0; i < data.transactions.size(); ++i) prepareSeriesInto(l.series[i], data.transactions[i]);
  }
  prepareAdjustments(l, data);
}

void reprepareLedgerInto(PreparedLedger& l, const BudgetData& data, std::span<const std::uint32_t> changed) {
  if (l.data != &data || l.series.size() != data.transactions.size()) {
    prepareLedgerInto(l, data);
    return;
  }
  for (const std::uint32_t i : changed) prepareSeriesInto(l.series[i], data.transactions[i]);
  if (!sameGrouping(l, data, changed)) {
    prepareAdjustments(l, data);
    return;
  }
  // A changed transaction may name other accounts.
  l.fromAccount.clear();
  l.toAccount.clear();
}

namespace {

void prepareAdjustments(PreparedLedger& l, const BudgetData& data) {
  const std::size_t n = data.transactions.size();
  l.adjustments.clear();
  l.adjustments.reserve(data.transaction_adjustments.size());
  for (const TransactionAdjustment& a : data.transaction_adjustments) l.adjustments.push_back(&a);
  // Adjustments are mostly stored in the order of their transactions: a list
  // already in order is what the stable sort would leave.
  const auto byTransaction = [](const TransactionAdjustment* a, const TransactionAdjustment* b) {
    return a->transaction_id < b->transaction_id;
  };
  if (!std::is_sorted(l.adjustments.begin(), l.adjustments.end(), byTransaction)) {
    std::stable_sort(l.adjustments.begin(), l.adjustments.end(), byTransaction);
  }
  l.groupedFrom = data.transaction_adjustments.data();
  l.groupedIds.clear();
  l.groupedIds.reserve(data.transaction_adjustments.size());
  for (const TransactionAdjustment& a : data.transaction_adjustments) l.groupedIds.push_back(a.transaction_id);
  l.begin.assign(n, 0);
  l.end.assign(n, 0);
  l.fromAccount.clear();
  l.toAccount.clear();
  l.grouping = {};
  if (l.adjustments.empty()) {
    l.grouping.found = n;
  } else {
    l.grouping.fromId = l.adjustments.front()->transaction_id;
  }
}

}  // namespace

void PreparedLedger::groupThrough(std::size_t i) const {
  // A few transactions ahead, so that a walk in list order asks here once
  // every so often; their ids are read while they are near anyway.
  constexpr std::size_t kAhead = 32;
  const std::vector<Transaction>& transactions = data->transactions;
  const std::size_t stop = std::min(transactions.size(), std::max(i + 1, grouping.found + kAhead));
  // Each transaction's run of adjustments, found by id in the sorted list:
  // while the ids ascend (as they are made), from where the last run ended.
  const auto byId = [](const TransactionAdjustment* a, std::int64_t id) { return a->transaction_id < id; };
  const auto list = adjustments.begin(), listEnd = adjustments.end();
  auto from = list + static_cast<std::ptrdiff_t>(grouping.from);
  std::int64_t fromId = grouping.fromId;  // of `from`, while it is not the end
  std::int64_t lastId = grouping.lastId;
  for (std::size_t k = grouping.found; k < stop; ++k) {
    // Read one record in every few cache lines, the ids come from memory one
    // by one unless asked for ahead (a walk of a large data set waited here).
    if (k + kAhead < transactions.size()) __builtin_prefetch(&transactions[k + kAhead]);
    const std::int64_t id = transactions[k].id;
    if (k > 0 && id <= lastId) {
      from = list;
      fromId = (*from)->transaction_id;
    }
    lastId = id;
    // Most transactions own none: while the next adjustment's id lies past
    // the transaction's, nothing is searched.
    if (from == listEnd || fromId > id) continue;
    auto first = from;
    while (first != listEnd && (*first)->transaction_id < id && first - from < 8) ++first;
    if (first != listEnd && (*first)->transaction_id < id) first = std::lower_bound(first, listEnd, id, byId);
    from = first;
    if (first == listEnd) continue;
    fromId = (*first)->transaction_id;
    if (fromId != id) continue;
    auto last = first;
    while (last != listEnd && (*last)->transaction_id == id) ++last;
    begin[k] = static_cast<std::uint32_t>(first - list);
    end[k] = static_cast<std::uint32_t>(last - list);
  }
  grouping = {stop, static_cast<std::size_t>(from - list), fromId, lastId};
}

namespace {

bool sameGrouping(const PreparedLedger& l, const BudgetData& data, std::span<const std::uint32_t> changed) {
  const std::vector<TransactionAdjustment>& list = data.transaction_adjustments;
  if (l.groupedFrom != list.data() || l.groupedIds.size() != list.size() || l.adjustments.size() != list.size() ||
      l.begin.size() != data.transactions.size() || l.end.size() != data.transactions.size()) {
    return false;
  }
  // The same ids in the same places sort into the same order.
  for (std::size_t j = 0; j < list.size(); ++j) {
    if (list[j].transaction_id != l.groupedIds[j]) return false;
  }
  // Each transaction owns the run of its id: a changed one must still own
  // the run it was given.
  const auto byId = [](const TransactionAdjustment* a, std::int64_t id) { return a->transaction_id < id; };
  const auto idBelow = [](std::int64_t id, const TransactionAdjustment* a) { return id < a->transaction_id; };
  for (const std::uint32_t i : changed) {
    // A run not found yet is found from the transaction as it is now.
    if (i >= l.grouping.found) continue;
    const std::int64_t id = data.transactions[i].id;
    const auto first = std::lower_bound(l.adjustments.begin(), l.adjustments.end(), id, byId);
    const auto last = std::upper_bound(first, l.adjustments.end(), id, idBelow);
    if (first == last) {
      if (l.begin[i] != l.end[i]) return false;
    } else if (static_cast<std::size_t>(first - l.adjustments.begin()) != l.begin[i] ||
               static_cast<std::size_t>(last - l.adjustments.begin()) != l.end[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

View resolveView(const BudgetData& data, std::int64_t accountId) {
  View v;
  const std::int64_t i = findAccount(data, accountId);
  if (i >= 0) {
    v.id = accountId;
    v.name = data.accounts[static_cast<std::size_t>(i)].name;
    v.nameIndex = static_cast<std::int32_t>(findAccountByName(data, v.name));
  }
  return v;
}

namespace {

void indexAccounts(const PreparedLedger& ledger) {
  if (!ledger.fromAccount.empty() || ledger.data->transactions.empty()) return;
  const BudgetData& data = *ledger.data;
  ledger.fromAccount.resize(data.transactions.size());
  ledger.toAccount.resize(data.transactions.size());
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    ledger.fromAccount[i] = static_cast<std::int32_t>(findAccountByName(data, t.account));
    ledger.toAccount[i] = static_cast<std::int32_t>(findAccountByName(data, t.transfer_to_account));
  }
}

}  // namespace

bool viewSees(const PreparedLedger& ledger, std::size_t i, const View& view) {
  if (view.id == 0) return true;
  indexAccounts(ledger);
  return ledger.fromAccount[i] == view.nameIndex || ledger.toAccount[i] == view.nameIndex;
}

int viewSign(const PreparedLedger& ledger, std::size_t i, const View& view) {
  const bool transfer = i < ledger.series.size() ? ledger.series[i].transfer : isTransfer(ledger.data->transactions[i]);
  return viewSign(ledger, i, view, transfer);
}

int viewSign(const PreparedLedger& ledger, std::size_t i, const View& view, bool transfer) {
  if (!transfer) return 1;
  if (view.name.empty()) return 0;
  indexAccounts(ledger);
  return ledger.toAccount[i] == view.nameIndex ? -1 : 1;
}

bool viewSees(const Transaction& t, const View& view) { return view.id == 0 || involvesAccount(t, view.name); }

int viewSign(const Transaction& t, const View& view) {
  if (!isTransfer(t)) return 1;
  if (view.name.empty()) return 0;
  return view.name == t.transfer_to_account ? -1 : 1;
}

bool ledgerDayNumber(const Date& d, std::int64_t& out) {
  // Ordinary dates skip the checked arithmetic; it gives the same number.
  if (d.month >= 1 && d.month <= 12 && d.year > -1000000000 && d.year < 1000000000 && d.day > -1000000000 &&
      d.day < 1000000000) {
    std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (d.month > 2 ? d.month - 3 : d.month + 9) + 2) / 5 + d.day - 1;
    out = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return true;
  }
  try {
    out = daysFromCivil(d);
    return true;
  } catch (const qm::base::OverflowError&) {
    return false;
  }
}

BalanceStart balanceStart(const BudgetData& data, std::int64_t day, const View& view) {
  BalanceStart b;
  const RunningTotalAdjustment* anchor = nullptr;
  std::int64_t anchorDay = 0;
  for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
    std::int64_t d;
    if (a.account_id != view.id || !ledgerDayNumber(a.date, d)) continue;
    if (d == day) {
      b.fixed = true;
      b.base = a.amount;
      return b;
    }
    if (d < day && (anchor == nullptr || d > anchorDay)) {
      anchor = &a;
      anchorDay = d;
    }
  }
  b.base = anchor ? anchor->amount : 0;
  b.start = anchor ? anchorDay + 1 : kUnanchoredStart;
  return b;
}

// Each transaction's occurrences are added as one product, while the balance
// is defined as every amount added in turn. The two round to the same cent
// when every amount is a whole number of cents and the rounding error of
// either order, at most (terms + 1) * 2^-53 * the sum of magnitudes, stays far
// below half a cent; otherwise the amounts are added one by one.
//
// When every amount is a whole number of cents their sum is taken exactly in
// cents instead: the sum in turn can only round to another cent when its
// accumulated error passes half a cent (millions of large amounts), and then
// the exact figure is the right one. So no balance lists its occurrences
// unless some amount is not a whole number of cents.
bool quickBalance(double sum, const SumTally& tally, double& out) {
  if (tally.exactSum(out)) return true;
  constexpr double kUnitRoundoff = 1.1102230246251565e-16;  // 2^-53
  if (tally.wholeCents && double(tally.terms + 2) * tally.magnitude * 100 * kUnitRoundoff < 0.25) {
    out = sum;
    return true;
  }
  return false;
}

double balanceWith(const PreparedLedger& ledger, const Date& date, const View& view, bool addInTurn) {
  const BudgetData& data = *ledger.data;
  std::int64_t day;
  if (!ledgerDayNumber(date, day)) return 0;
  const BalanceStart from = balanceStart(data, day, view);
  if (from.fixed) return from.base;
  const double base = from.base;
  const SeriesWindow window = prepareWindow(from.start, day);
  double sum = base;
  SumTally tally;
  tally.add(base, 1);
  Series local;
  if (!addInTurn) {
    for (std::size_t i = 0; i < data.transactions.size(); ++i) {
      if (!viewSees(ledger, i, view)) continue;
      const int sign = viewSign(ledger, i, view);
      if (sign == 0) continue;
      SumTally own;
      const double s = occurrenceSumIn(seriesOf(ledger, i, local), ledger.adjustmentsOf(i), window, &own);
      tally.merge(own, sign);
      sum += sign > 0 ? s : -s;
    }
    double quick;
    if (quickBalance(sum, tally, quick)) return quick;
  }

  sum = base;
  std::vector<Occurrence> listed;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    if (!viewSees(ledger, i, view)) continue;
    const int sign = viewSign(ledger, i, view);
    if (sign == 0) continue;
    listed.clear();
    appendOccurrencesIn(seriesOf(ledger, i, local), ledger.adjustmentsOf(i), window, listed);
    for (const Occurrence& o : listed) sum += sign > 0 ? o.amount : -o.amount;
  }
  return sum;
}

// ============================================================================
// 1. Balances
// ============================================================================

std::optional<std::int64_t> validAccountId(const BudgetData& data, std::int64_t id) {
  if (findAccount(data, id) >= 0) return id;
  return std::nullopt;
}

std::string accountName(const BudgetData& data, std::int64_t id) {
  const std::int64_t i = findAccount(data, id);
  return i >= 0 ? data.accounts[static_cast<std::size_t>(i)].name : std::string();
}

bool involvesAccount(const Transaction& t, std::string_view name) {
  return t.account == name || t.transfer_to_account == name;
}

double signedAmountFor(const Transaction& t, double amount, std::string_view name) {
  if (!isTransfer(t)) return amount;
  if (name.empty()) return 0;
  if (name == t.transfer_to_account) return -amount;
  return amount;
}

double balanceAt(const BudgetData& data, const Date& date, std::int64_t accountId) {
  return balanceWith(prepareLedger(data), date, resolveView(data, accountId));
}

NowAndMonthEnd balanceNowAndMonthEnd(const BudgetData& data, std::int64_t accountId, const Date& date) {
  const PreparedLedger ledger = prepareLedger(data);
  const View view = resolveView(data, accountId);
  return {roundCents(balanceWith(ledger, date, view)), roundCents(balanceWith(ledger, lastOfMonth(date), view))};
}

}  // namespace qm::budget
