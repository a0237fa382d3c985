// Sync answers applied to a store with records and a pending journal (see
// sync_answers.h): a step after which the store breaks what it must keep
// stops the run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sync_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failed = qm::fuzz::runSyncAnswers(data, size);
  if (!failed.empty()) {
    std::fprintf(stderr, "sync answers: %s\n", failed.c_str());
    std::abort();
  }
  return 0;
}
