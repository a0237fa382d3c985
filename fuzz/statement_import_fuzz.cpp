// A bank statement through the whole import: read, series found, scored
// against the open budget, committed into the store, saved, and the budget
// folder read back. What the import added must be in the folder as it was
// added, and the folder must read back to the same texts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "budget/model.h"
#include "budget/store.h"
#include "exchange/ofx.h"
#include "fuzz_input.h"

namespace {

// A budget that already holds a monthly rent and a coffee, so rows can score
// as duplicates of them.
void seed(qm::budget::Store& s) {
  qm::budget::Transaction rent;
  rent.description = "RENT PAYMENT";
  rent.amount = -1200;
  rent.start_date = {2024, 1, 1};
  rent.is_recurring = true;
  rent.recurring_period = "nth_1_months";
  qm::budget::addTransaction(s, rent);
  qm::budget::Transaction coffee;
  coffee.description = "Corner Cafe";
  coffee.amount = -4.5;
  coffee.start_date = {2024, 1, 5};
  qm::budget::addTransaction(s, coffee);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<qm::exchange::ImportRow> rows;
  try {
    rows = qm::exchange::parseOfx(qm::fuzz::textOf(data, size));
  } catch (const qm::base::Error&) {
    return 0;
  }
  const std::string& folder = qm::fuzz::freshFolder("import");
  qm::budget::StorePtr store = qm::budget::newStore(folder);
  seed(*store);
  const std::size_t before = store->data->transactions.size();

  qm::exchange::detectRecurring(rows);
  qm::exchange::markDuplicates(rows, *store->data);
  const qm::exchange::CommitResult result = qm::exchange::commitImport(rows);
  qm::fuzz::require(result.created + result.skipped + result.merged == std::int64_t(rows.size()),
                    "rows unaccounted for");
  qm::fuzz::require(result.transactions.size() == std::size_t(result.created), "created count");
  std::vector<std::int64_t> ids;
  for (const qm::budget::Transaction& t : result.transactions) {
    // Rows as the reader makes them give the store nothing to refuse.
    const qm::budget::CreateResult made = qm::budget::addTransaction(*store, t);
    qm::fuzz::require(made.ok, "the store refused an imported transaction");
    ids.push_back(made.id);
  }
  qm::fuzz::require(store->data->transactions.size() == before + ids.size(), "transactions after the commit");
  qm::budget::saveStore(*store);

  const qm::budget::StorePtr back = qm::budget::openStore(folder);
  qm::fuzz::require(qm::budget::dataFileText(*back) == qm::budget::dataFileText(*store), "data read back differs");
  qm::fuzz::require(qm::budget::journalFileText(*back) == qm::budget::journalFileText(*store),
                    "journal read back differs");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::int64_t at = qm::budget::findTransaction(*back, ids[i]);
    qm::fuzz::require(at >= 0, "an imported transaction is missing after reading back");
    const qm::budget::Transaction& t = back->data->transactions[std::size_t(at)];
    const qm::budget::Transaction& kept =
        store->data->transactions[std::size_t(qm::budget::findTransaction(*store, ids[i]))];
    qm::fuzz::require(t == kept, "an imported transaction changed on the way to the folder");
    const qm::budget::Transaction& made = result.transactions[i];
    qm::fuzz::require(t.start_date == made.start_date && t.is_recurring == made.is_recurring &&
                          t.recurring_period == made.recurring_period && t.amount == made.amount,
                      "the store did not keep an imported transaction's date, amount or repetition");
  }
  return 0;
}
