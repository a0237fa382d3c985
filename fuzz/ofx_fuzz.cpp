// Bank statements (OFX and QFX) as the import takes them: read, grouped into
// series, scored against a small budget, counted and committed.
#include "budget/model.h"
#include "exchange/ofx.h"
#include "fuzz_input.h"

namespace {

qm::budget::BudgetData smallBudget() {
  qm::budget::BudgetData data;
  qm::budget::Transaction rent;
  rent.id = 1;
  rent.description = "RENT PAYMENT";
  rent.amount = -1200;
  rent.start_date = {2024, 1, 1};
  rent.is_recurring = true;
  rent.recurring_period = "nth_1_months";
  qm::budget::Transaction coffee;
  coffee.id = -1;
  coffee.description = "Corner Cafe";
  coffee.amount = -4.5;
  coffee.start_date = {2024, 1, 5};
  data.transactions = {rent, coffee};
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qm::budget::BudgetData budget = smallBudget();
  qm::fuzz::expectOnlyOwnErrors([&] {
    auto rows = qm::exchange::parseOfx(qm::fuzz::textOf(data, size));
    qm::exchange::detectRecurring(rows);
    qm::exchange::markDuplicates(rows, budget);
    qm::exchange::importCounts(rows);
    qm::exchange::commitImport(rows);
  });
  return 0;
}
