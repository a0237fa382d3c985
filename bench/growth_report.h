#pragma once
// The ratio reporter, followed by how each row grows per ten times its size
// (transactions, keys, bytes): runs are named "<row>_<n>_<warm|cold>/<side>",
// and for the sides "ours" and "floor" the time (and the peak memory, where a
// run counts "peak_MB") at each n is set against the time at n / 10 where
// the row has both. A row that grows with what is kept grows 10x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ratio_report.h"

namespace qm::bench {

class GrowthReporter : public RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      const std::string side = name.substr(slash + 1);
      if (side != "ours" && side != "floor") continue;
      const std::string c = name.substr(0, slash);
      const auto tail = c.rfind('_');
      const auto mid = tail == std::string::npos || tail == 0 ? std::string::npos : c.rfind('_', tail - 1);
      if (mid == std::string::npos) continue;
      // Rows without a size ("parse_warm", "read_budget_data_warm") grow nothing.
      const std::string size = c.substr(mid + 1, tail - mid - 1);
      if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::int64_t n = std::stoll(size);
      const auto peak = r.counters.find("peak_MB");
      rows_[c.substr(0, mid) + c.substr(tail) + "/" + side][n] = {
          r.GetAdjustedRealTime(), peak == r.counters.end() ? 0 : peak->second.value};
    }
  }
  void Finalize() override {
    RatioReporter::Finalize();
    std::printf("\nGrowth per ten times the size (time; peak memory where measured):\n");
    for (const auto& [row, byN] : rows_) {
      std::printf("  %-30s", row.c_str());
      for (const auto& [a, first] : byN) {
        const std::int64_t b = a * 10;
        if (!byN.count(b) || first.first <= 0) continue;
        const auto [ta, pa] = byN.at(a);
        const auto [tb, pb] = byN.at(b);
        std::printf("  %lldk->%lldk %6.2fx", static_cast<long long>(a / 1000), static_cast<long long>(b / 1000),
                    tb / ta);
        if (pa > 0 && pb > 0) std::printf(" (peak %5.2fx)", pb / pa);
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, std::map<std::int64_t, std::pair<double, double>>> rows_;  // row -> n -> (time, peak)
};

inline int runWithGrowth(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qm::bench
