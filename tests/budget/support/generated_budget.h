#pragma once
// Random budgets for the ledger's tests and benchmarks: accounts with unique
// names that every transaction names, recurring series of every rule form (some
// daily, some shifted to business days, some ending), transfers, adjusted
// occurrences (moved, re-priced, paid, deleted) and anchors.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "budget/dates.h"
#include "budget/model.h"
#include "budget/recurrence.h"

namespace qm::budget::testing {

struct BudgetShape {
  int transactions = 40;
  double recurring = 0.8;
  double daily = 0.05;     // share of the recurring ones
  double adjusted = 0.1;   // share of transactions with adjusted occurrences
  double transfers = 0.1;
  int anchors = 4;         // 0: none
  Date first{2000, 1, 1};  // transactions start from here...
  int years = 5;           // ...up to this many years on
  std::uint64_t seed = 1;
  // Share of transactions whose amount is not a whole number of cents (as a
  // hand-edited or imported file may hold): half and quarter cents.
  double oddCents = 0;
};

// The budgets the benchmarks time: 80 % recurring, five years of history from
// mid-2021, some daily series, 10 % with adjusted occurrences, six anchors.
inline BudgetShape benchmarkShape(int transactions) {
  BudgetShape shape;
  shape.transactions = transactions;
  shape.recurring = 0.8;
  shape.daily = 0.05;
  shape.adjusted = 0.1;
  shape.transfers = 0.1;
  shape.anchors = 6;
  shape.first = Date{2021, 6, 15};
  shape.years = 5;
  shape.seed = 42;
  return shape;
}

// The budget of the screens' benchmarks (calendar, search page, balance
// panel): 3 000 transactions over ten years from 2017, about 400 of them
// recurring, half with adjusted occurrences.
inline BudgetShape screensBenchmarkShape() {
  BudgetShape shape;
  shape.transactions = 3000;
  shape.recurring = 0.133;
  shape.daily = 0.02;
  shape.adjusted = 0.5;
  shape.transfers = 0.1;
  shape.anchors = 6;
  shape.first = Date{2017, 1, 1};
  shape.years = 10;
  shape.seed = 7;
  return shape;
}

inline BudgetDataPtr generateBudget(const BudgetShape& shape) {
  std::mt19937_64 rng(shape.seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto pick = [&](std::int64_t n) { return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n)); };
  auto cents = [&](std::int64_t lo, std::int64_t hi) { return static_cast<double>(lo + pick(hi - lo + 1)) / 100; };

  BudgetDataPtr data = newBudgetData();
  const char* accounts[] = {"Checking", "Savings", "Credit Card", "Cash"};
  for (int i = 0; i < 4; ++i) {
    Account a;
    a.id = i + 1;
    a.name = accounts[i];
    a.display_order = i == 3 ? -1 : 3 - i;
    data->accounts.push_back(a);
  }
  const char* categories[] = {"Groceries", "Rent", "Income", "Utilities", "Fun", "Travel"};
  for (int i = 0; i < 6; ++i) {
    Category c;
    c.id = i + 1;
    c.name = categories[i];
    if (i % 2 == 0) c.color = "#1020" + std::to_string(30 + i);
    data->categories.push_back(c);
  }
  const char* weekdays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  const std::int64_t firstDay = daysFromCivil(shape.first);
  const std::int64_t span = std::int64_t{365} * shape.years;

  for (int i = 0; i < shape.transactions; ++i) {
    Transaction t;
    t.id = i + 1;
    t.start_date = civilFromDays(firstDay + pick(span));
    t.description = "Item " + std::to_string(i) + (i % 3 == 0 ? " weekly groceries" : " payment");
    t.category = pick(8) == 0 ? std::string("Unknown") : std::string(categories[pick(6)]);
    if (pick(10) == 0) t.category.clear();
    const std::int64_t from = pick(4);
    t.account = accounts[from];
    if (chance(shape.transfers)) t.transfer_to_account = accounts[(from + 1 + pick(3)) % 4];
    t.amount = chance(0.2) ? cents(1000, 300000) : cents(-200000, -100);
    if (chance(shape.oddCents)) t.amount += pick(2) ? 0.005 : 0.0025 * static_cast<double>(1 + pick(3));
    if (chance(shape.recurring)) {
      t.is_recurring = true;
      if (chance(shape.daily)) {
        t.recurring_period = "nth_1_days";
      } else {
        const std::int64_t form = pick(12);
        const std::int64_t day = 1 + pick(31);
        switch (form) {
          case 0:
          case 1:
            t.recurring_period = "nth_1_months";
            break;
          case 2:
            t.recurring_period = "nth_" + std::to_string(1 + pick(3)) + "_weeks";
            break;
          case 3:
            t.recurring_period = "dom_" + std::to_string(day) + "_every";
            break;
          case 4:
            t.recurring_period = "dom_last_every";
            break;
          case 5:
            t.recurring_period = "specific_" + std::to_string(1 + pick(4)) + "_" + weekdays[pick(7)] + "_every";
            break;
          case 6:
            t.recurring_period = "specific_last_" + std::string(weekdays[pick(7)]) + "_every";
            break;
          case 7:
            t.recurring_period = "nth_" + std::to_string(1 + pick(12)) + "_years";
            break;
          case 8:
            t.recurring_period = "dom_" + std::to_string(day) + "_" + std::to_string(1 + pick(12));
            break;
          case 9:
            t.recurring_period = "nth_" + std::to_string(2 + pick(5)) + "_months";
            break;
          case 10:
            t.recurring_period = "specific_5_friday_every";
            break;
          default:
            t.recurring_period = "nth_" + std::to_string(1 + pick(20)) + "_days";
            break;
        }
      }
      if (chance(0.3)) {
        t.has_end_date = true;
        t.end_date = civilFromDays(daysFromCivil(t.start_date) + pick(span));
      }
      if (chance(0.25)) {
        t.pay_on_business_day = true;
        t.pay_early = chance(0.5);
      }
    }
    data->transactions.push_back(t);
  }

  // Adjust occurrences the series really has (and now and then a day it has not).
  std::int64_t nextAdjustment = 1;
  for (const Transaction& t : data->transactions) {
    if (!chance(shape.adjusted)) continue;
    const Date windowEnd = civilFromDays(daysFromCivil(t.start_date) + 400);
    const std::vector<Occurrence> occ = occurrencesBetween(t, {}, t.start_date, windowEnd);
    for (std::int64_t k = 0, n = 1 + pick(3); k < n; ++k) {
      TransactionAdjustment a;
      a.id = nextAdjustment++;
      a.transaction_id = t.id;
      a.original_date = occ.empty() || pick(6) == 0 ? civilFromDays(daysFromCivil(t.start_date) + pick(300))
                                                     : occ[static_cast<std::size_t>(pick(static_cast<std::int64_t>(occ.size())))].date;
      a.new_date = a.original_date;
      switch (pick(4)) {
        case 0:
          a.is_deleted = true;
          break;
        case 1:
          a.new_date = civilFromDays(daysFromCivil(a.original_date) + pick(21) - 10);
          break;
        case 2:
          a.has_amount = true;
          a.amount = pick(5) == 0 ? t.amount : cents(-50000, 50000);
          break;
        default:
          a.is_paid = true;
          break;
      }
      data->transaction_adjustments.push_back(a);
    }
  }

  for (int i = 0; i < shape.anchors; ++i) {
    RunningTotalAdjustment r;
    r.id = i + 1;
    r.account_id = pick(5);  // 0: all accounts
    r.date = civilFromDays(firstDay + pick(span));
    r.amount = cents(-500000, 500000);
    data->running_total_adjustments.push_back(r);
    if (pick(3) == 0) {  // a second anchor of that view on the same day
      r.id = 1000 + i;
      r.amount = cents(-500000, 500000);
      data->running_total_adjustments.push_back(r);
    }
  }
  return data;
}

}  // namespace qm::budget::testing
