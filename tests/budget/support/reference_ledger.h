/*
 * Computes occurrences, balances, day ranges, month statistics, account balances, search hits and
 * a register straight from a BudgetData, caching no figures between calls. Dates flow from
 * occurrencesBetween through occurrencesWithAdjustments into balanceAt, buildRange,
 * searchTransactions and registerReport; monthStats then condenses a range. An account id first
 * goes through resolve, and an id that matches no account gives the view of all accounts. Running
 * sums stay unrounded while they are carried and are rounded when stored in a result, so rounding
 * errors do not pile up from day to day.
 */
#pragma once
// The straightforward ledger: every series walked from its start date, every
// adjustment list scanned per transaction, one balanceAt per figure, exactly as
// the algorithms read. Tests compare the optimised ledger with it; the
// benchmarks time both. It keeps the two mended rules: the first anchor of a
// day wins everywhere, and a one-off transaction's balance counts the
// occurrences occurrencesBetween lists.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "budget/dates.h"
#include "budget/ledger.h"
#include "budget/model.h"
#include "budget/money.h"
#include "budget/recurrence.h"

namespace qm::budget::reference {

// Two sources feed the list: adjustments, placed by their new date, and the dates of the rule that
// no adjustment replaces. An occurrence of 10 March moved to 2 April is therefore listed for an
// April window and missing from a March one.
inline std::vector<Occurrence> occurrencesBetween(const Transaction& t,
                                                  const std::vector<TransactionAdjustment>& adjustments,
                                                  const Date& from, const Date& to) {
  std::vector<Occurrence> out;
  for (const TransactionAdjustment& a : adjustments) {
    // A deleted adjustment adds nothing here, but adjusted() below still sees it, and that is what
    // removes the occurrence.
    if (a.transaction_id != t.id || a.is_deleted) continue;
    if (isOnOrBefore(from, a.new_date) && isOnOrBefore(a.new_date, to)) {
      // Without an amount of its own, an adjusted occurrence follows the transaction's amount.
      out.push_back(Occurrence{a.new_date, a.is_paid, a.has_amount ? a.amount : t.amount, a.id});
    }
  }
  auto adjusted = [&](const Date& d) {
    for (const TransactionAdjustment& a : adjustments) {
      if (a.transaction_id == t.id && cmpDate(a.original_date, d) == 0) return true;
    }
    return false;
  };
  if (t.is_recurring) {
    // An overflow in the date steps ends the walk quietly; the occurrences gathered up to then are
    // kept.
    try {
      Date current = t.start_date;
      // Caps the walk at 20001 dates, the start date included. A daily series thus reaches 20000
      // days past its start, a little under 55 years.
      int budget = 20001;
      for (;;) {
        // The walk goes two days past the window because a business-day shift may pull a date back
        // into it, as from a Sunday to the Friday before.
        if (isBefore(addDays(to, 2), current)) break;
        const Date shifted = shiftToBusinessDay(t, current);
        // The window and the adjustments are both matched against the shifted date, so
        // original_date has to hold the day after the shift, not the rule's own day.
        if (isOnOrBefore(from, shifted) && isOnOrBefore(shifted, to) && !adjusted(shifted)) {
          out.push_back(Occurrence{shifted, false, t.amount, 0});
        }
        const Date next = nextOccurrence(t, current);
        // A rule that yields no later date would otherwise loop on the same day.
        if (isOnOrBefore(next, current)) break;
        current = next;
        // The end date is compared with the unshifted date, and an occurrence falling exactly on
        // it still counts.
        if (t.has_end_date && isBefore(t.end_date, current)) break;
        if (--budget == 0) break;
      }
    } catch (const qm::base::OverflowError&) {
    }
  } else if (isOnOrBefore(from, t.start_date) && isOnOrBefore(t.start_date, to) && !adjusted(t.start_date)) {
    out.push_back(Occurrence{t.start_date, false, t.amount, 0});
  }
  // Stable, so where the comparison finds a tie, adjusted occurrences stay ahead of those from the
  // rule.
  std::stable_sort(out.begin(), out.end(),
                   [](const Occurrence& a, const Occurrence& b) { return byOccurrenceDate(a, b) < 0; });
  return out;
}

inline std::vector<Occurrence> occurrencesWithAdjustments(const BudgetData& data, const Transaction& t,
                                                          const Date& from, const Date& to) {
  std::vector<TransactionAdjustment> own;
  for (const TransactionAdjustment& a : data.transaction_adjustments) {
    if (a.transaction_id == t.id) own.push_back(a);
  }
  // The qualifier is needed: the argument types live in qm::budget, so an unqualified call would
  // also find the occurrencesBetween declared there.
  return reference::occurrencesBetween(t, own, from, to);
}

// Id 0 with an empty name stands for all accounts.
struct RefView {
  std::int64_t id = 0;
  std::string name;
};

inline RefView resolve(const BudgetData& data, std::int64_t id) {
  for (const Account& a : data.accounts) {
    if (id != 0 && a.id == id) return {id, a.name};
  }
  return {};
}

inline bool sees(const Transaction& t, const RefView& v) { return v.id == 0 || involvesAccount(t, v.name); }

// Balance at the end of the given day, unrounded. With an anchor of 100 on the 3rd, -20 on the 3rd
// and -30 on the 5th, the 3rd gives 100 and the 5th gives 70: an anchor already covers its own
// day.
inline double balanceAt(const BudgetData& data, const Date& date, std::int64_t accountId) {
  const RefView v = resolve(data, accountId);
  const RunningTotalAdjustment* base = nullptr;
  for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
    if (a.account_id != v.id) continue;
    if (cmpDate(a.date, date) == 0) return a.amount;
    // The strict comparison keeps the first listed anchor when several share the latest day.
    if (isBefore(a.date, date) && (base == nullptr || isBefore(base->date, a.date))) base = &a;
  }
  double sum = base ? base->amount : 0;
  // With no earlier anchor the sum starts from zero on 1 January 2000, and occurrences before that
  // day are not counted.
  const Date start = base ? addDays(base->date, 1) : Date{2000, 1, 1};
  for (const Transaction& t : data.transactions) {
    if (!sees(t, v)) continue;
    for (const Occurrence& o : reference::occurrencesWithAdjustments(data, t, start, date)) {
      sum += signedAmountFor(t, o.amount, v.name);
    }
  }
  return sum;
}

// Entries point at their colour texts; these stay for the whole run.
inline std::string_view keptText(std::string text) {
  // Set nodes do not move on insertion, so views handed out earlier stay valid as the set grows.
  static std::set<std::string> kept;
  return *kept.insert(std::move(text)).first;
}

// Works in two passes: occurrences are grouped by day, then the days are walked in order with a
// running balance. If from lies after to, there are no days but the opening balance is still set.
inline RangeView buildRange(const BudgetData& data, const Date& from, const Date& to, std::int64_t accountId,
                            const Date& today) {
  const RefView v = resolve(data, accountId);
  RangeView r;
  r.from = from;
  r.to = to;
  r.account_id = v.id;
  double running = reference::balanceAt(data, addDays(from, -1), accountId);
  r.opening = running;
  const CategoryColors colors = categoryColors(data);
  std::map<std::int64_t, std::vector<LedgerEntry>> byDay;
  std::map<std::int64_t, std::vector<double>> countedByDay;  // what the day's sums add, entry by entry
  // A copy of the transaction and its record per entry, all kept by the days.
  struct Copies {
    // Deques, because appending leaves references to existing elements valid; entries and records
    // point at these elements, which a growing vector would move.
    std::deque<Transaction> transactions;
    std::deque<ShownTransaction> shown;
    std::deque<OccurrenceFields> own;
  };
  const auto copies = std::make_shared<Copies>();
  for (const Transaction& t : data.transactions) {
    if (!sees(t, v)) continue;
    // Seen from the receiving account, a transfer's amount changes sign: -50 on the transaction is
    // shown as 50.
    const bool incoming = isTransfer(t) && v.name == t.transfer_to_account;
    for (const Occurrence& o : reference::occurrencesWithAdjustments(data, t, from, to)) {
      LedgerEntry e;
      const ShownTransaction* shown = &copies->shown.emplace_back(
          shownTransaction(copies->transactions.emplace_back(t), keptText(categoryColorFor(colors, t.category))));
      // Every entry keeps its own fields: readers must see the same as from
      // entries that take them from their transaction.
      e.setOwn(&copies->own.emplace_back(OccurrenceFields{daysFromCivil(o.date), incoming ? -o.amount : o.amount,
                                                          o.adjustment_id, keepFields(o.date), shown}));
      e.incoming = incoming;
      e.uncounted = isTransfer(t) && v.name.empty();
      e.is_paid = o.is_paid;
      byDay[daysFromCivil(o.date)].push_back(e);
      countedByDay[daysFromCivil(o.date)].push_back(signedAmountFor(t, o.amount, v.name));
    }
  }
  std::map<std::int64_t, double> anchors;
  for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
    if (a.account_id == v.id && isOnOrBefore(from, a.date) && isOnOrBefore(a.date, to)) {
      anchors.emplace(daysFromCivil(a.date), a.amount);  // the first of a day stays
    }
  }
  double income = 0, expenses = 0;
  for (Date d = from; isOnOrBefore(d, to); d = addDays(d, 1)) {
    DayEntry day;
    day.date = d;
    day.day = d.day;
    day.is_today = cmpDate(d, today) == 0;
    day.entries = byDay[daysFromCivil(d)];
    // Each day shares ownership of the copies, so its entries stay valid after this function
    // returns, even if the day is copied out of the range.
    day.owner = copies;
    double in = 0, out = 0;
    for (const double counted : countedByDay[daysFromCivil(d)]) {
      if (counted > 0) in += counted;
      if (counted < 0) out += -counted;
    }
    income += in;
    expenses += out;
    day.start_balance = roundCents(running);
    running += in - out;
    // Taken before the anchor applies. With 100 running, 30 spent and an anchor of 80, the
    // computed balance is 70, the day's balance 80, and the next day starts from 80. Income and
    // expenses ignore the jump.
    day.computed_balance = roundCents(running);
    const auto anchor = anchors.find(daysFromCivil(d));
    if (anchor != anchors.end()) {
      running = anchor->second;
      day.has_anchor = true;
    }
    day.income = roundCents(in);
    day.expenses = roundCents(out);
    // Subtracts the rounded figures so that the three shown numbers agree: 10.004 in and 5.006 out
    // give 10.00, 5.01 and 4.99, where the raw difference would round to 5.00.
    day.net = roundCents(day.income - day.expenses);
    day.balance = roundCents(running);
    r.days.push_back(day);
  }
  r.opening = roundCents(r.opening);
  r.income = roundCents(income);
  r.expenses = roundCents(expenses);
  r.net = roundCents(r.income - r.expenses);
  return r;
}

// Minimum, maximum and average are taken over end-of-day balances, anchors included. In an empty
// range the closing balance equals the opening one.
inline MonthStats monthStats(const BudgetData& data, const Date& from, const Date& to, std::int64_t accountId,
                             const Date& today) {
  const RangeView r = reference::buildRange(data, from, to, accountId, today);
  MonthStats m;
  m.opening = r.opening;
  m.income = r.income;
  m.expenses = r.expenses;
  m.net = roundCents(m.income - m.expenses);
  if (r.days.empty()) {
    m.closing = m.opening;
  } else {
    m.closing = r.days.back().balance;
    m.minimum = m.maximum = r.days.front().balance;
    double sum = 0;
    for (const DayEntry& d : r.days) {
      sum += d.balance;
      m.minimum = std::min(m.minimum, d.balance);
      m.maximum = std::max(m.maximum, d.balance);
      // Today counts as part of the to-date sums; a range wholly in the future leaves them at
      // zero.
      if (isOnOrBefore(d.date, today)) {
        m.income_to_date += d.income;
        m.expenses_to_date += d.expenses;
      }
    }
    m.average = roundCents(sum / static_cast<double>(r.days.size()));
  }
  m.income_to_date = roundCents(m.income_to_date);
  m.expenses_to_date = roundCents(m.expenses_to_date);
  if (today.year == from.year && today.month == from.month && isOnOrBefore(today, to)) {
    m.has_current = true;
    m.current = roundCents(reference::balanceAt(data, today, accountId));
  }
  // Guards the division. The ratio keeps four decimals: 50 spent so far out of 150 gives 0.3333.
  if (m.expenses > 0) {
    m.has_ratio = true;
    m.ratio = std::round(m.expenses_to_date / m.expenses * 10000) / 10000;
  }
  return m;
}

inline std::vector<AccountBalance> accountBalances(const BudgetData& data, const Date& date) {
  std::vector<AccountBalance> out;
  for (const Account& a : data.accounts) {
    AccountBalance b;
    b.account = a;
    b.balance = roundCents(reference::balanceAt(data, date, a.id));
    // Includes occurrences and anchors between the given date and the end of its month.
    b.month_end_balance = roundCents(reference::balanceAt(data, lastOfMonth(date), a.id));
    out.push_back(b);
  }
  return out;
}

// The hits point into `data`, which must outlive them.
inline SearchResults searchTransactions(const BudgetData& data, const SearchQuery& q, const Date& today) {
  const RefView v = resolve(data, q.account_id);
  std::string needle = q.text;
  while (!needle.empty() && std::string(" \t\n\v\f\r").find(needle.front()) != std::string::npos) needle.erase(0, 1);
  while (!needle.empty() && std::string(" \t\n\v\f\r").find(needle.back()) != std::string::npos) needle.pop_back();
  // Folds ASCII letters only; other bytes, such as those of accented letters in UTF-8, must match
  // exactly.
  auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
  };
  needle = lower(needle);
  std::vector<SearchHit> hits;
  // A whole copy of each listed transaction, its record viewing it.
  struct Kept {
    std::deque<Transaction> copies;
    std::deque<ShownTransaction> records;
    std::deque<SearchHitFields> fields;
  };
  const auto own = std::make_shared<Kept>();
  for (const Transaction& t : data.transactions) {
    // A needle shorter than two bytes after trimming does not filter at all.
    if (needle.size() >= 2 && lower(t.description).find(needle) == std::string::npos &&
        lower(t.category).find(needle) == std::string::npos) {
      continue;
    }
    if (v.id != 0 && !involvesAccount(t, v.name)) continue;
    if (!q.category.empty() && q.category != t.category) continue;
    for (const Occurrence& o : reference::occurrencesWithAdjustments(data, t, q.from, q.to)) {
      double amount = o.amount, ta = t.amount;
      const bool incoming = v.id != 0 && isTransfer(t) && t.transfer_to_account == v.name;
      // Both amounts flip together, so the changed test is unaffected, while min and max apply to
      // the amount as the viewed account sees it.
      if (incoming) {
        amount = -amount;
        ta = -ta;
      }
      if (q.has_min && amount < q.min) continue;
      if (q.has_max && amount > q.max) continue;
      // 1 keeps paid occurrences, 2 unpaid ones, and other values do not filter; changed works the
      // same way.
      if (q.paid == 1 && !o.is_paid) continue;
      if (q.paid == 2 && o.is_paid) continue;
      // Compares amounts, so an occurrence that was merely moved or paid does not count as
      // changed.
      const bool changed = amount != ta;
      if (q.changed == 1 && !changed) continue;
      if (q.changed == 2 && changed) continue;
      SearchHit h;
      // Hits of one transaction arrive in succession, so they share the last copy. Comparing the
      // whole value as well keeps differing transactions with the same id apart.
      if (own->copies.empty() || own->copies.back().id != t.id || !(own->copies.back() == t)) {
        own->records.push_back(shownTransaction(own->copies.emplace_back(t), {}));
      }
      h.transaction = &own->records.back();
      h.own = &own->fields.emplace_back(SearchHitFields{o.adjustment_id, o.date});
      h.day_aside = true;
      h.amount = amount;
      h.incoming = incoming;
      h.is_paid = o.is_paid;
      hits.push_back(h);
    }
  }
  // Nearest to today first, the earlier date winning a tie: with today the 10th, the order is
  // 11th, 8th, 12th.
  std::stable_sort(hits.begin(), hits.end(), [&](const SearchHit& a, const SearchHit& b) {
    const std::int64_t da = std::llabs(daysBetween(a.date(), today)), db = std::llabs(daysBetween(b.date(), today));
    if (da != db) return da < db;
    return isBefore(a.date(), b.date());
  });
  return SearchResults{std::move(hits), own};
}

// Rows are collected in any order, sorted by date and sequence, and only then given balances in a
// single pass.
inline std::vector<RegisterRow> registerReport(const BudgetData& data, const Date& from, const Date& to,
                                               std::int64_t accountId) {
  const RefView v = resolve(data, accountId);
  double running = reference::balanceAt(data, addDays(from, -1), accountId);
  std::vector<RegisterRow> rows;
  RegisterRow start;
  // Dated the day before the range, so it sorts ahead of the other rows and shows the opening
  // balance.
  start.date = addDays(from, -1);
  start.kind = RegisterRowKind::starting;
  start.has_amount = true;
  start.is_balance_row = true;
  rows.push_back(start);
  for (const Transaction& t : data.transactions) {
    // Over all accounts transfers are left out, since they move money between accounts; a single
    // account lists those that involve it.
    if (v.id == 0 ? isTransfer(t) : !involvesAccount(t, v.name)) continue;
    const double sign = isTransfer(t) && t.transfer_to_account == v.name ? -1 : 1;
    const auto shared = std::make_shared<const Transaction>(t);
    for (const Occurrence& o : reference::occurrencesWithAdjustments(data, t, from, to)) {
      RegisterRow r;
      r.transaction = shared;
      r.date = o.date;
      r.has_amount = true;
      r.amount = o.amount * sign;
      r.transaction_amount = t.amount * sign;
      r.amount_changed = o.adjustment_id != 0 && o.amount != t.amount;
      r.sequence = 1;
      rows.push_back(r);
    }
  }
  std::vector<Date> anchored;
  for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
    if (a.account_id != v.id || isBefore(a.date, from) || isBefore(to, a.date)) continue;
    bool seen = false;
    for (const Date& d : anchored) seen = seen || cmpDate(d, a.date) == 0;
    if (seen) continue;  // the first anchor of a day counts
    anchored.push_back(a.date);
    RegisterRow r;
    r.date = a.date;
    r.kind = RegisterRowKind::adjustment;
    r.is_balance_row = true;
    r.anchor_amount = a.amount;
    r.sequence = 2;  // after the day's occurrences: it fixes the end of the day
    rows.push_back(r);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RegisterRow& a, const RegisterRow& b) { return byDateAndSequence(a, b) < 0; });
  // Depends on the sort above. From an opening of 100, a -30 row, an anchor of 80 and a -5 row
  // give 70, 80 and 75.
  for (RegisterRow& r : rows) {
    if (!r.is_balance_row) running += r.amount;
    else if (r.kind == RegisterRowKind::adjustment) running = r.anchor_amount;
    r.balance = roundCents(running);
  }
  // Appended after the pass, so it ends the list and repeats the last running balance.
  RegisterRow closing;
  closing.date = to;
  closing.kind = RegisterRowKind::closing;
  closing.is_balance_row = true;
  closing.sequence = 3;
  closing.balance = roundCents(running);
  rows.push_back(closing);
  return rows;
}

}  // namespace qm::budget::reference
