#pragma once
// The large budgets the store, start-up and screen benchmarks open: a budget
// kept on this device (never synchronised, so its journal holds a create for
// every record) of n transactions: 6 accounts, 20 categories, one-off
// transactions spread over five years around today, and 50 to 300 recurring
// series (50 + n / 400) with adjusted occurrences (paid, moved, re-priced,
// deleted), plus anchors on every account. The same n and today give the
// same budget.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "budget/dates.h"
#include "budget/model.h"
#include "budget/recurrence.h"
#include "budget/store.h"

namespace qm::bench {

inline std::int64_t largeBudgetSeries(std::int64_t transactions) {
  return std::min<std::int64_t>(transactions, 50 + transactions / 400);
}

// The data set alone, every record with a local id.
inline budget::BudgetDataPtr makeLargeBudgetData(std::int64_t transactions, const budget::Date& today) {
  using namespace qm::budget;
  std::mt19937_64 rng(static_cast<std::uint64_t>(transactions) * 7919 + 1);
  auto pick = [&](std::int64_t n) { return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n)); };
  auto cents = [&](std::int64_t lo, std::int64_t hi) { return static_cast<double>(lo + pick(hi - lo + 1)) / 100; };
  BudgetDataPtr d = newBudgetData();
  std::int64_t nextId = -1;

  const char* accounts[] = {"Checking", "Savings", "Credit Card", "Cash", "Brokerage", "Joint"};
  for (int i = 0; i < 6; ++i) {
    Account a;
    a.id = nextId--;
    a.name = accounts[i];
    a.account_type = i == 2 ? "credit" : i == 1 ? "savings" : "checking";
    a.display_order = i;
    d->accounts.push_back(a);
  }
  const char* categories[] = {"Groceries", "Rent",   "Salary",    "Utilities", "Dining",  "Travel",  "Fuel",
                              "Insurance", "Health", "Education", "Gifts",     "Clothes", "Phone",   "Internet",
                              "Pets",      "Garden", "Taxes",     "Savings",   "Hobbies", "Transport"};
  for (int i = 0; i < 20; ++i) {
    Category c;
    c.id = nextId--;
    c.name = categories[i];
    if (i % 3 == 0) c.color = "#2a6f" + std::string(i < 10 ? "0" : "") + std::to_string(i * 4);
    d->categories.push_back(c);
  }
  const char* shops[] = {"Corner market", "Bakery", "Fuel station", "Pharmacy", "Bookshop", "Cafe", "Hardware store",
                         "Cinema", "Restaurant", "Train ticket", "Parking", "Florist"};

  // Five years: the three before today's, today's and the next.
  const std::int64_t firstDay = daysFromCivil(initDate(today.year - 3, 1, 1));
  const std::int64_t span = daysFromCivil(initDate(today.year + 2, 1, 1)) - firstDay;
  const std::int64_t series = largeBudgetSeries(transactions);
  const char* rules[] = {"nth_1_months", "nth_1_weeks",       "nth_2_weeks",           "dom_15_every",
                         "dom_last_every", "specific_1_monday_every", "nth_1_years", "nth_3_months"};
  for (std::int64_t i = 0; i < transactions; ++i) {
    Transaction t;
    t.id = nextId--;
    const bool recurring = i < series;
    t.start_date = civilFromDays(firstDay + pick(recurring ? span / 2 : span));
    t.account = accounts[pick(4)];
    t.category = categories[pick(20)];
    if (recurring) {
      t.description = std::string(i % 4 == 0 ? "Salary " : "Standing order ") + std::to_string(i);
      t.amount = i % 4 == 0 ? cents(150000, 400000) : cents(-150000, -1000);
      t.is_recurring = true;
      t.recurring_period = rules[pick(8)];
      if (pick(4) == 0) {
        t.has_end_date = true;
        t.end_date = civilFromDays(daysFromCivil(t.start_date) + 365 + pick(span / 2));
      }
      t.pay_on_business_day = pick(3) == 0;
    } else {
      t.description = std::string(shops[pick(12)]) + " " + std::to_string(i);
      t.amount = pick(10) == 0 ? cents(1000, 200000) : cents(-30000, -100);
      if (pick(20) == 0) t.transfer_to_account = accounts[4 + pick(2)];
    }
    d->transactions.push_back(t);
  }
  // Adjusted occurrences of the series: each gets some, on occurrences it has.
  for (std::int64_t i = 0; i < series; ++i) {
    const Transaction& t = d->transactions[static_cast<std::size_t>(i)];
    const auto occ = occurrencesBetween(t, {}, t.start_date, civilFromDays(daysFromCivil(t.start_date) + 720));
    if (occ.empty()) continue;
    std::int64_t used = -1;
    for (std::int64_t k = 0, n = 2 + pick(8); k < n; ++k) {
      const std::int64_t at = pick(static_cast<std::int64_t>(occ.size()));
      if (at == used) continue;
      used = at;
      TransactionAdjustment a;
      a.id = nextId--;
      a.transaction_id = t.id;
      a.original_date = a.new_date = occ[static_cast<std::size_t>(at)].date;
      switch (pick(4)) {
        case 0: a.is_deleted = true; break;
        case 1: a.new_date = civilFromDays(daysFromCivil(a.original_date) + 1 + pick(5)); break;
        case 2: a.has_amount = true, a.amount = t.amount + cents(-5000, 5000); break;
        default: a.is_paid = true; break;
      }
      d->transaction_adjustments.push_back(a);
    }
  }
  for (std::int64_t account = 0; account <= 6; ++account) {
    for (int k = 0; k < 2; ++k) {
      RunningTotalAdjustment r;
      r.id = nextId--;
      r.account_id = account == 6 ? 0 : d->accounts[static_cast<std::size_t>(account)].id;
      r.date = civilFromDays(firstDay + pick(span));
      r.amount = cents(-100000, 900000);
      d->running_total_adjustments.push_back(r);
    }
  }
  d->user.default_account_id = d->accounts[0].id;
  return d;
}

// The budget saved into `folder` (data.json and journal.json) as a budget
// kept on this device leaves it: every record journaled as a create.
inline void writeLargeBudget(const std::string& folder, std::int64_t transactions, const budget::Date& today) {
  budget::StorePtr s = budget::newStore(folder);
  s->data = makeLargeBudgetData(transactions, today);
  budget::ensureDefaults(*s);  // the icons
  budget::rekeyToLocalIds(*s);
  budget::saveStore(*s);
}

}  // namespace qm::bench
