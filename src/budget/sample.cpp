/*
 * Builds a small example budget around a given day and puts it into a store as ordinary changes.
 * Earlier demo records go first; then come the running-total anchors, the transactions of a fixed
 * table and the adjustments of two of them. Each record takes a local id, is marked is_demo, joins
 * the data set and is journaled as a create. Transactions go in before the adjustments, which need
 * their ids.
 */
#include "budget/sample.h"

#include <algorithm>

namespace qm::budget {

std::int64_t iconIdByName(const BudgetData& d, const std::string& name) {
  for (const auto& icon : d.icons)
    if (icon.name == name) return icon.id;
  return 0;
}

// Day 31 asked of a 30-day month gives the 30th. Only the upper end is held: a day below 1 reaches
// initDate as it is.
Date demoDate(std::int64_t day, const Date& month) {
  return initDate(month.year, month.month,
                  std::min(day, daysInMonth(month.year, month.month)));
}

Transaction makeDemoTransaction(const Date& date, double amount, const std::string& description,
                                const std::string& category, const std::string& account,
                                const std::string& iconName, const std::string& rule,
                                bool payOnBusinessDay, bool payEarly) {
  (void)iconName;  // resolved against a data set by the caller
  Transaction t;
  t.start_date = date;
  t.amount = amount;
  t.description = description;
  t.category = category;
  t.account = account;
  // An empty rule makes a one-off; any other text makes the transaction recurring, without being
  // checked here.
  t.is_recurring = !rule.empty();
  t.recurring_period = rule;
  t.pay_on_business_day = payOnBusinessDay;
  t.pay_early = payEarly;
  t.is_demo = true;
  return t;
}

void fillDemoBudget(Store& s, const Date& today) {
  removeDemoData(s);
  BudgetData& d = *s.data;

  auto anchor = [&](const Date& date, double amount) {
    RunningTotalAdjustment r;
    r.id = takeLocalId(s);
    r.account_id = 0;
    r.date = date;
    r.amount = amount;
    r.is_demo = true;
    d.running_total_adjustments.push_back(r);
    appendOp(s, OpKind::Create, EntityKind::Anchor, r.id, anchorToJson(r));
  };
  anchor(demoDate(1, today), 2500);
  // On the 1st both anchors would fall on the same date, so only the one of 2500 is written.
  if (today.day != 1) anchor(today, 1985.4);

  struct Row {
    std::int64_t day;  // 0: today
    double amount;
    const char *description, *category, *account, *icon, *rule;
    bool businessDay, early;
  };
  static const Row kRows[] = {
      {1, 3200, "Salary", "Income", "Checking", "Income", "nth_1_months", true, true},
      {1, -1200, "Rent", "Rent/Mortgage", "Checking", "Home", "nth_1_months", false, false},
      {10, -145, "Electric Bill", "Utilities", "Checking", "Utilities", "nth_1_months", false,
       false},
      {15, -15.99, "Streaming Subscription", "Subscriptions", "Credit Card", "Subscription",
       "nth_1_months", false, false},
      {6, -85, "Groceries", "Groceries", "Checking", "Groceries", "nth_1_weeks", false, false},
      {4, -54.2, "Coffee Shop", "Entertainment", "Credit Card", "Coffee", "", false, false},
      {22, -210, "Car Insurance", "Insurance", "Checking", "Car", "", false, false},
      {0, -12.75, "Lunch", "Groceries", "Credit Card", "Dining", "", false, false},
      {0, -38.5, "Gas Station", "Transportation", "Credit Card", "Car", "", false, false},
  };
  std::vector<Transaction> added;
  for (const Row& row : kRows) {
    const Date date = row.day == 0 ? today : demoDate(row.day, today);
    Transaction t = makeDemoTransaction(date, row.amount, row.description, row.category,
                                        row.account, row.icon, row.rule, row.businessDay,
                                        row.early);
    t.icon_id = iconIdByName(d, row.icon);
    added.push_back(t);
  }
  // Taken by reference: the id must stay in `added`, because the next loop copies it into
  // transaction_id.
  for (auto& t : added) {
    t.id = takeLocalId(s);
    d.transactions.push_back(t);
    appendOp(s, OpKind::Create, EntityKind::Transaction, t.id, transactionToJson(t));
  }
  for (const auto& t : added) {
    // The rows are picked by description, so renaming one in kRows silently drops its adjustment.
    if (t.description != "Lunch" && t.description != "Coffee Shop") continue;
    TransactionAdjustment a;
    a.id = takeLocalId(s);
    a.transaction_id = t.id;
    // Both dates are the start date, so the occurrence keeps its day and only the amount and paid
    // state change: Lunch goes from -12.75 to -15.4, Coffee Shop from -54.2 to -62.75.
    a.original_date = t.start_date;
    a.new_date = t.start_date;
    a.has_amount = true;
    a.amount = t.description == std::string("Lunch") ? -15.4 : -62.75;
    a.is_paid = true;
    a.is_demo = true;
    d.transaction_adjustments.push_back(a);
    appendOp(s, OpKind::Create, EntityKind::Adjustment, a.id, adjustmentToJson(a));
  }
  markChanged(s);
}

}  // namespace qm::budget
