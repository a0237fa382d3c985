#pragma once
// A console reporter that, after the usual table, prints each of our
// benchmarks' speed as a ratio to the reference runs of the same case.
// Benchmarks are named "<case>/<implementation>"; the implementation "ours"
// is compared with every other one of its case. With repetitions the median
// is compared (the mean where no median was made), by wall clock and by
// processor time. Counters "ratio"
// (compressed size), "points" (outline points a round), "fresh pages" (pages
// a round wrote first) and "peak_MB" (peak memory) are compared as well, and a
// note set for a case with setCaseNote is printed under its lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qm::bench {

inline std::map<std::string, std::string>& caseNotes() {
  static std::map<std::string, std::string> notes;
  return notes;
}
// A remark printed with the case's ratios (what differs between the sides).
inline void setCaseNote(const std::string& caseName, const std::string& note) { caseNotes()[caseName] = note; }

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      // Rank what a run stands for: a single run, then a mean, then a median.
      int rank = 0;
      if (r.run_type == Run::RT_Iteration) {
        rank = 1;
      } else if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "mean") rank = 2;
        if (r.aggregate_name == "median") rank = 3;
      }
      if (rank == 0) continue;
      // The run's settings (warm-up, fixed iterations, manual time) stay out
      // of the name, so the runs of one case meet whatever their settings.
      const std::string name = r.run_name.function_name;
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      Entry& e = cases_[name.substr(0, slash)][name.substr(slash + 1)];
      if (rank < e.rank) continue;
      e.rank = rank;
      e.time = r.GetAdjustedRealTime();
      // A round timed by hand ran on a thread of its own; the process's
      // processor time is not its own.
      e.cpu = r.run_name.time_type == "manual_time" ? 0 : r.GetAdjustedCPUTime();
      e.counters.clear();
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
        // On a shared machine the wall clock also counts time spent waiting
        // for the core; the processor time (page faults included) does not.
        if (ours->second.cpu > 0 && e.cpu > 0) std::printf(" (cpu %.2fx)", e.cpu / ours->second.cpu);
        const auto a = ours->second.counters.find("ratio");
        const auto b = e.counters.find("ratio");
        if (a != ours->second.counters.end() && b != e.counters.end())
          std::printf("   compressed size %.3fx (%.4f vs %.4f)", a->second / b->second, a->second, b->second);
        // Outline points of one round: equal work shows as equal counts.
        const auto oa = ours->second.counters.find("points");
        const auto ob = e.counters.find("points");
        if (oa != ours->second.counters.end() && ob != e.counters.end())
          std::printf("   points %.0f vs %.0f", oa->second, ob->second);
        // Fresh pages a round wrote: on a machine where each costs microseconds
        // they, not the work, can decide a cold row.
        const auto fa = ours->second.counters.find("fresh pages");
        const auto fb = e.counters.find("fresh pages");
        if (fa != ours->second.counters.end() && fb != e.counters.end())
          std::printf("   fresh pages %.1f vs %.1f", fa->second, fb->second);
        const auto pa = ours->second.counters.find("peak_MB");
        const auto pb = e.counters.find("peak_MB");
        if (pa != ours->second.counters.end() && pb != e.counters.end())
          std::printf("   peak memory %.1f vs %.1f MB", pa->second, pb->second);
        std::printf("\n");
      }
      const auto note = caseNotes().find(c);
      if (note != caseNotes().end()) std::printf("    (%s)\n", note->second.c_str());
    }
  }

 private:
  struct Entry {
    int rank = 0;
    double time = 0;
    double cpu = 0;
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
