// Sync answers of every kind (snapshots with any ids, acknowledgements,
// mappings) applied to a store with records of its own and a pending journal:
// after each step the store keeps its ids apart and its counters clear of
// them, and what it saves opens again as it is. The same steps run as the
// fuzz target sync_answers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../fuzz/sync_answers.h"
#include "base/files.h"

namespace qm::service {
namespace {

TEST(SyncAnswers, EveryStepKeepsTheStoreWhole) {
  std::mt19937 rng(53);
  for (int run = 0; run < 400; ++run) {
    std::vector<std::uint8_t> bytes(64 + rng() % 448);
    for (auto& b : bytes) b = std::uint8_t(rng());
    EXPECT_EQ(fuzz::runSyncAnswers(bytes.data(), bytes.size()), "") << "run " << run;
  }
}

// The fuzz target's seeds and the findings that showed the faults (among
// them snapshots whose records have ids that are no whole numbers).
TEST(SyncAnswers, TheFuzzTargetsSeedsKeepTheStoreWhole) {
  const std::string folder = std::string(QM_SOURCE_DIR) + "/fuzz/corpus/sync_answers";
  const auto seeds = base::listFolder(folder);
  EXPECT_GE(seeds.size(), 7u);
  for (const auto& seed : seeds) {
    const std::string bytes = base::readFile(folder + "/" + seed.name);
    EXPECT_EQ(fuzz::runSyncAnswers(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << seed.name;
  }
}

}  // namespace
}  // namespace qm::service
