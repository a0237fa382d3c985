#pragma once
// What the picture tests pick from the demo budget to open their dialogs on,
// and a budget of amounts near the largest one holds.
#include <cstdint>
#include <optional>
#include <string>

#include "app/context.h"
#include "budget/defaults.h"
#include "budget/ledger.h"
#include "budget/store.h"

namespace qm::screens {

// The first occurrence of a series (not a transfer) in the shown month.
inline std::optional<budget::KeptEntry> firstRecurring(app::AppContext& c) {
  const budget::Date first = budget::initDate(c.today.year, c.today.month, 1);
  for (std::int64_t i = 0; i < 28; ++i) {
    const budget::DayEntry day = budget::buildDay(*c.store->data, budget::addDays(first, i), 0, c.today);
    for (const auto& e : day.entries)
      if (e.transaction()->isRecurring() && !budget::isTransfer(*e.transaction())) return budget::keepEntry(day, e);
  }
  return std::nullopt;
}

// A busy day in the default budget: expenses short and long, one without a
// category, income and two monthly rules. False when the store refused one.
inline bool addBusyDay(budget::Store& store, const budget::Date& day) {
  budget::ensureDefaults(store);
  struct Line {
    const char* description;
    double amount;
    const char* category;
    const char* period;
  };
  for (const Line& l : {Line{"Weekly groceries", -84.2, "Groceries", ""}, Line{"Parking meter", -3.5, "", ""},
                        Line{"Salary", 2450, "Income", "nth_1_months"},
                        Line{"Rent", -1450, "Rent/Mortgage", "nth_1_months"},
                        Line{"Birthday present for grandmother", -64.99, "Shopping", ""},
                        Line{"Dentist", -120, "Healthcare", ""}}) {
    budget::Transaction t;
    t.start_date = day;
    t.description = l.description;
    t.amount = l.amount;
    t.category = l.category;
    t.account = "Checking";
    t.is_recurring = *l.period != 0;
    t.recurring_period = l.period;
    if (!budget::addTransaction(store, t).ok) return false;
  }
  return true;
}

// A budget whose running balance falls to about minus 987 billion on the 1st
// and swings by a trillion every week, with a transfer (its arrow in the
// all-accounts view), paid weekly bills (their two marks) and a day with
// income only (the 3rd). False when a record was refused.
inline bool addHugeAmounts(app::AppContext& c) {
  budget::ensureDefaults(*c.store);
  if (!budget::createAccount(*c.store, "Holiday Savings", "savings").ok) return false;
  const std::string account = c.store->data->accounts.at(0).name;
  const budget::Date first = budget::initDate(c.today.year, c.today.month, 1);
  struct Row {
    int fromFirst;
    double amount;
    const char* description;
    const char* period;      // empty: once
    const char* transferTo;  // empty: no transfer
    bool paid;               // its first occurrence
  };
  const Row rows[] = {{0, -987654321012.34, "Purchase of the island", "", "", false},
                      {2, 2688.13, "Refund", "", "", false},
                      {3, -999999999999.99, "Instalment", "nth_1_weeks", "", true},
                      {4, 999999999999.99, "Dividends", "nth_1_weeks", "", false},
                      {5, -123456789012.34, "Savings", "", "Holiday Savings", false},
                      {9, -9999999.99, "Upkeep", "nth_1_weeks", "", true}};
  for (const Row& r : rows) {
    budget::Transaction t;
    t.start_date = budget::addDays(first, r.fromFirst);
    t.amount = r.amount;
    t.description = r.description;
    t.category = r.amount > 0 ? "Income" : "Groceries";
    t.account = account;
    t.transfer_to_account = r.transferTo;
    t.is_recurring = *r.period != 0;
    t.recurring_period = r.period;
    const budget::CreateResult added = budget::addTransaction(*c.store, t);
    if (!added.ok) return false;
    if (r.paid && !budget::setOccurrencePaid(*c.store, added.id, t.start_date, true, 0)) return false;
  }
  return true;
}

// Noon of Wednesday 23 September 2026 in the tests' time zone: the longest
// weekday and month names for the day's title.
constexpr double kSeptember23 = 1790179200;

}  // namespace qm::screens
