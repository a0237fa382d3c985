// The sync service's answer, read on the worker from the answer alone.
#include "base/json.h"
#include "fuzz_input.h"
#include "service/sync_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::fuzz::expectOnlyOwnErrors(
      [&] { qm::service::readSyncReply(qm::base::parseJson(qm::fuzz::textOf(data, size))); });
  return 0;
}
