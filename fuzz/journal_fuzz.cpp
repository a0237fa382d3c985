// One journal operation as the journal file holds it.
#include "base/json.h"
#include "budget/store.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::fuzz::expectOnlyOwnErrors(
      [&] { qm::budget::readJournalOp(qm::base::parseJson(qm::fuzz::textOf(data, size))); });
  return 0;
}
