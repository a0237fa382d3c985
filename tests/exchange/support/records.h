#pragma once
// Budget records and statement rows for the exchange tests, with the fields
// the tests care about and every other one fresh.
#include <cstdint>
#include <string>

#include "app/import_review.h"
#include "budget/model.h"

namespace qm::exchange::testing {

inline budget::Transaction transaction(std::int64_t id, const std::string& description, double amount,
                                       const budget::Date& start) {
  budget::Transaction t;
  t.id = id;
  t.description = description;
  t.amount = amount;
  t.start_date = start;
  return t;
}

inline budget::Transaction monthlyTransaction(std::int64_t id, const std::string& description, double amount,
                                              const budget::Date& start) {
  budget::Transaction t = transaction(id, description, amount, start);
  t.is_recurring = true;
  t.recurring_period = "nth_1_months";
  return t;
}

// An adjustment of the transaction's occurrence planned for `original`, left
// on that day until the test moves, re-prices, pays or deletes it.
inline budget::TransactionAdjustment adjustment(std::int64_t id, std::int64_t transactionId,
                                                const budget::Date& original) {
  budget::TransactionAdjustment a;
  a.id = id;
  a.transaction_id = transactionId;
  a.original_date = original;
  a.new_date = original;
  return a;
}

inline app::ImportRow importRow(const std::string& description, double amount, const budget::Date& date) {
  app::ImportRow r;
  r.description = description;
  r.amount = amount;
  r.date = date;
  return r;
}

// The same row as read from a statement of the Checking account.
inline app::ImportRow checkingRow(const std::string& description, double amount, const budget::Date& date) {
  app::ImportRow r = importRow(description, amount, date);
  r.account = "Checking";
  return r;
}

}  // namespace qm::exchange::testing
