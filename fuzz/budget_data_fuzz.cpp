// A data set as the data file holds it.
#include "base/json.h"
#include "budget/model.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::fuzz::expectOnlyOwnErrors(
      [&] { qm::budget::readBudgetData(qm::base::parseJson(qm::fuzz::textOf(data, size))); });
  return 0;
}
