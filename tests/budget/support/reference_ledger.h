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
#include <vector>

#include "base/errors.h"
#include "budget/dates.h"
#include "budget/model.h"
#include "budget/recurrence.h"

namespace qm::budget::reference {

inline std::vector<Occurrence> occurrencesBetween(const Transaction& t,
                                                  const std::vector<TransactionAdjustment>& adjustments,
                                                  const Date& from, const Date& to) {
  std::vector<Occurrence> out;
  for (const TransactionAdjustment& a : adjustments) {
    if (a.transaction_id != t.id || a.is_deleted) continue;
    if (isOnOrBefore(from, a.new_date) && isOnOrBefore(a.new_date, to)) {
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
    try {
      Date current = t.start_date;
      int budget = 20001;
      for (;;) {
        if (isBefore(addDays(to, 2), current)) break;
        const Date shifted = shiftToBusinessDay(t, current);
        if (isOnOrBefore(from, shifted) && isOnOrBefore(shifted, to) && !adjusted(shifted)) {
          out.push_back(Occurrence{shifted, false, t.amount, 0});
        }
        const Date next = nextOccurrence(t, current);
        if (isOnOrBefore(next, current)) break;
        current = next;
        if (t.has_end_date && isBefore(t.end_date, current)) break;
        if (--budget == 0) break;
      }
    } catch (const qm::base::OverflowError&) {
    }
  } else if (isOnOrBefore(from, t.start_date) && isOnOrBefore(t.start_date, to) && !adjusted(t.start_date)) {
    out.push_back(Occurrence{t.start_date, false, t.amount, 0});
  }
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
  return reference::occurrencesBetween(t, own, from, to);
}

}  // namespace qm::budget::reference
