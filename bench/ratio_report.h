#pragma once
// A console reporter that, after the usual table, prints each of our
// benchmarks' speed as a ratio to the reference runs of the same case.
// Benchmarks are named "<case>/<implementation>"; the implementation "ours"
// is compared with every other one of its case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qm::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      // The run's settings (warm-up, fixed iterations, manual time) stay out
      // of the name, so the runs of one case meet whatever their settings.
      const std::string name = r.run_name.function_name;
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      const double seconds = r.GetAdjustedRealTime();
      Entry& e = cases_[name.substr(0, slash)][name.substr(slash + 1)];
      e.time = seconds;
      for (const auto& [k, c] : r.counters) e.counters[k] = c.value;
      if (std::find(order_.begin(), order_.end(), name.substr(0, slash)) == order_.end())
        order_.push_back(name.substr(0, slash));
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nSpeed of ours relative to each reference (above 1 = ours faster):\n");
    for (const auto& c : order_) {
      const auto& impls = cases_[c];
      const auto ours = impls.find("ours");
      if (ours == impls.end()) continue;
      for (const auto& [name, e] : impls) {
        if (name == "ours") continue;
        std::printf("  %-34s ours / %-10s speed %.2fx", c.c_str(), name.c_str(), e.time / ours->second.time);
        const auto a = ours->second.counters.find("ratio");
        const auto b = e.counters.find("ratio");
        if (a != ours->second.counters.end() && b != e.counters.end())
          std::printf("   compressed size %.3fx (%.4f vs %.4f)", a->second / b->second, a->second, b->second);
        std::printf("\n");
      }
    }
  }

 private:
  struct Entry {
    double time = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, std::map<std::string, Entry>> cases_;
  std::vector<std::string> order_;
};

inline int runWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qm::bench
