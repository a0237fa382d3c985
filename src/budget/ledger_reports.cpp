// Report tables: the register, totals by category or account, the list of
// recurring transactions and the sorted categories.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/text.h"
#include "budget/ledger.h"
#include "budget/ledger_prepared.h"
#include "budget/money.h"

namespace qm::budget {

namespace {

RegisterRow balanceRow(const Date& date, const char* label, std::int64_t sequence) {
  RegisterRow r;
  r.date = date;
  r.description = label;
  r.is_balance_row = true;
  r.sequence = sequence;
  return r;
}

// One occurrence's row; sign -1 for a transfer seen from its destination.
RegisterRow occurrenceRow(const Transaction& t, const Occurrence& o, double sign) {
  RegisterRow r;
  r.date = o.date;
  r.description = t.description;
  r.category = t.category;
  r.account = t.account;
  r.transfer_to_account = t.transfer_to_account;
  r.has_amount = true;
  r.amount = o.amount * sign;
  r.transaction_amount = t.amount * sign;
  r.amount_changed = o.adjustment_id != 0 && o.amount != t.amount;
  r.sequence = 1;
  return r;
}

}  // namespace

const CategoryTotal* CategoryTotals::find(std::string_view key) const {
  const auto it = index.find(std::string(key));
  return it == index.end() ? nullptr : &entries[it->second].second;
}

int byCategoryName(const Category& a, const Category& b) { return qm::base::compareAsciiNoCase(a.name, b.name); }

std::vector<Category> sortedCategories(const BudgetData& data) {
  std::vector<Category> out = data.categories;
  std::stable_sort(out.begin(), out.end(), [](const Category& a, const Category& b) { return byCategoryName(a, b) < 0; });
  return out;
}

int byDateAndSequence(const RegisterRow& a, const RegisterRow& b) {
  const int c = cmpDate(a.date, b.date);
  if (c != 0) return c;
  return a.sequence < b.sequence ? -1 : (a.sequence > b.sequence ? 1 : 0);
}

namespace {

// A range of fewer days (some 2 700 years) is registered in one pass over
// buckets of days, whose lists then cost a few bytes a day; a longer one (or
// one past the day numbers) by sorting the rows.
constexpr std::int64_t kBucketDays = 1'000'000;

// The register in one pass: each transaction's occurrences listed with their
// day numbers, then the rows made once, in their final place, day by day (the
// day's adjustment first, then its occurrences in listing order), which is the
// order the stable sort by day and sequence gives.
std::vector<RegisterRow> registerByDays(const PreparedLedger& ledger, const View& view, const Date& from,
                                        const Date& to, std::int64_t fromDay, std::int64_t toDay) {
  const BudgetData& data = *ledger.data;
  const std::size_t count = static_cast<std::size_t>(toDay - fromDay + 1);
  const SeriesWindow window = prepareWindow(fromDay, toDay);
  std::vector<Occurrence> occurrences;
  std::vector<std::int64_t> days;
  std::vector<std::uint32_t> owner;  // transaction index of each occurrence
  bool wholeCentsAll = true;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    if (view.id == 0 ? ledger.series[i].transfer : !involvesAccount(t, view.name)) continue;
    const std::size_t before = occurrences.size();
    appendOccurrencesIn(ledger.series[i], ledger.adjustmentsOf(i), window, occurrences, &days);
    owner.resize(occurrences.size(), static_cast<std::uint32_t>(i));
    const double sign = ledger.series[i].transfer && t.transfer_to_account == view.name ? -1 : 1;
    for (std::size_t k = before; k < occurrences.size(); ++k)
      wholeCentsAll = wholeCentsAll && wholeCents(occurrences[k].amount * sign);
  }

  // The first anchor of the view on each day, in list order.
  std::vector<const RunningTotalAdjustment*> anchors(count, nullptr);
  std::size_t anchorRows = 0;
  for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
    std::int64_t dn;
    if (a.account_id != view.id || !ledgerDayNumber(a.date, dn) || dn < fromDay || dn > toDay) continue;
    const std::size_t at = static_cast<std::size_t>(dn - fromDay);
    if (anchors[at] == nullptr) {
      anchors[at] = &a;
      ++anchorRows;
    }
  }

  // Occurrences bucketed by day, listing order kept within a day.
  std::vector<std::uint32_t> firstOfDay(count + 1, 0);
  for (const std::int64_t d : days) ++firstOfDay[static_cast<std::size_t>(d - fromDay) + 1];
  for (std::size_t d = 0; d < count; ++d) firstOfDay[d + 1] += firstOfDay[d];
  std::vector<std::uint32_t> byDay(occurrences.size());
  {
    std::vector<std::uint32_t> next(firstOfDay.begin(), firstOfDay.end() - 1);
    for (std::size_t k = 0; k < days.size(); ++k)
      byDay[next[static_cast<std::size_t>(days[k] - fromDay)]++] = static_cast<std::uint32_t>(k);
  }

  const Date dayBefore = subDays(from, 1);
  double running = balanceWith(ledger, dayBefore, view, !wholeCentsAll);
  std::vector<RegisterRow> rows;
  rows.reserve(occurrences.size() + anchorRows + 2);
  rows.push_back(balanceRow(dayBefore, "Starting Balance", 0));
  rows.back().has_amount = true;
  rows.back().balance = roundCents(running);
  for (std::size_t d = 0; d < count; ++d) {
    if (const RunningTotalAdjustment* a = anchors[d]) {
      rows.push_back(balanceRow(a->date, "Balance Adjustment", 0));
      rows.back().anchor_amount = a->amount;
      running = a->amount;
      rows.back().balance = roundCents(running);
    }
    for (std::uint32_t j = firstOfDay[d]; j < firstOfDay[d + 1]; ++j) {
      const std::uint32_t k = byDay[j];
      const Occurrence& o = occurrences[k];
      const Transaction& t = data.transactions[owner[k]];
      const double sign = ledger.series[owner[k]].transfer && t.transfer_to_account == view.name ? -1 : 1;
      RegisterRow& r = rows.emplace_back(occurrenceRow(t, o, sign));
      running += r.amount;
      r.balance = roundCents(running);
    }
  }
  RegisterRow& closing = rows.emplace_back(balanceRow(to, "Closing Balance", 2));
  closing.balance = roundCents(running);
  return rows;
}

}  // namespace

std::vector<RegisterRow> registerReport(const BudgetData& data, const Date& from, const Date& to,
                                        std::int64_t accountId) {
  const View view = resolveView(data, accountId);
  const PreparedLedger ledger = prepareLedger(data);
  std::int64_t fromDay, toDay;
  if (ledgerDayNumber(from, fromDay) && ledgerDayNumber(to, toDay) && fromDay <= toDay &&
      toDay - fromDay < kBucketDays) {
    return registerByDays(ledger, view, from, to, fromDay, toDay);
  }
  const Date dayBefore = subDays(from, 1);
  std::vector<RegisterRow> rows;
  rows.push_back(balanceRow(dayBefore, "Starting Balance", 0));
  rows.back().has_amount = true;

  std::vector<Occurrence> occurrences;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    if (view.id == 0 ? isTransfer(t) : !involvesAccount(t, view.name)) continue;
    const double sign = isTransfer(t) && t.transfer_to_account == view.name ? -1 : 1;
    occurrences.clear();
    appendOccurrences(ledger.series[i], ledger.adjustmentsOf(i), from, to, occurrences);
    for (const Occurrence& o : occurrences) rows.push_back(occurrenceRow(t, o, sign));
  }

  // One adjustment row per day: the first anchor of the view that day, the one
  // balanceAt and the range views use.
  if (ledgerDayNumber(from, fromDay) && ledgerDayNumber(to, toDay)) {
    std::vector<std::int64_t> anchored;
    for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
      std::int64_t dn;
      if (a.account_id != view.id || !ledgerDayNumber(a.date, dn) || dn < fromDay || dn > toDay) continue;
      if (std::find(anchored.begin(), anchored.end(), dn) != anchored.end()) continue;
      anchored.push_back(dn);
      rows.push_back(balanceRow(a.date, "Balance Adjustment", 0));
      rows.back().anchor_amount = a.amount;
    }
  }

  // The rows carry the opening balance on; it is the in-turn sum itself when
  // their amounts could make another order round differently.
  bool rowsWholeCents = true;
  for (const RegisterRow& r : rows) rowsWholeCents = rowsWholeCents && (r.is_balance_row || wholeCents(r.amount));
  double running = balanceWith(ledger, dayBefore, view, !rowsWholeCents);

  std::vector<std::int64_t> days(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) days[i] = daysFromCivil(rows[i].date);
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (days[a] != days[b]) return days[a] < days[b];
    return rows[a].sequence < rows[b].sequence;
  });
  std::vector<RegisterRow> sorted;
  sorted.reserve(rows.size() + 1);
  for (std::size_t i : order) {
    RegisterRow& r = rows[i];
    if (!r.is_balance_row) running += r.amount;
    else if (r.description == "Balance Adjustment") running = r.anchor_amount;
    r.balance = roundCents(running);
    sorted.push_back(std::move(r));
  }
  RegisterRow closing = balanceRow(to, "Closing Balance", 2);
  closing.balance = roundCents(running);
  sorted.push_back(std::move(closing));
  return sorted;
}

CategoryTotals totalsByCategory(const std::vector<RegisterRow>& rows, bool byAccount) {
  CategoryTotals totals;
  for (const RegisterRow& r : rows) {
    if (r.is_balance_row || !r.has_amount) continue;
    std::string key = byAccount ? r.account : r.category;
    if (key.empty()) key = "Uncategorized";
    auto [it, added] = totals.index.try_emplace(key, totals.entries.size());
    if (added) totals.entries.emplace_back(std::move(key), CategoryTotal{});
    CategoryTotal& t = totals.entries[it->second].second;
    if (r.amount > 0) t.income += r.amount;
    else t.expenses += std::abs(r.amount);
    ++t.count;
  }
  return totals;
}

std::vector<RecurringRow> recurringSummary(const BudgetData& data, const Date& start) {
  const PreparedLedger ledger = prepareLedger(data);
  std::vector<RecurringRow> out;
  std::vector<Occurrence> occurrences;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    if (!t.is_recurring) continue;
    RecurringRow r;
    r.transaction = t;
    if (t.has_end_date) {
      occurrences.clear();
      appendOccurrences(ledger.series[i], ledger.adjustmentsOf(i), start, t.end_date, occurrences);
      r.occurrence_count = static_cast<std::int64_t>(occurrences.size());
      r.total = roundCents(static_cast<double>(r.occurrence_count) * t.amount);
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace qm::budget
