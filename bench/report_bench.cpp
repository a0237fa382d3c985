// The financial report on generated budgets of 1 000 and 10 000 transactions
// (as the ledger benchmark makes them): computing the record for a month and
// for a year, for all accounts and for one account, ours beside the
// straightforward ledger (every series walked from its start, one balance per
// figure; "reference"), warm and cold; then the PDF and the workbook of a
// month's and a year's report at 10 000 transactions, laid out and written,
// with their page and row counts.
//
// Warm: one record recomputed again and again, as the reports page does after
// each change (its memory reused; freed memory stays with the process, see
// main). Cold: a fresh record each time, the allocator's kept memory given
// back to the system before (cold_start.h). Both sides alike; each row counts
// the pages the system handed out per run ("fresh pages").
//
// With QM_REPORT_BENCH_WRITE=<folder> the program writes the month's and the
// year's PDF and workbook there and stops, so that two builds' files can be
// compared byte for byte.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include <map>
#include <memory>
#include <string>

#include "../tests/budget/support/generated_budget.h"
#include "../tests/budget/support/reference_ledger.h"
#include "app/context.h"
#include "base/files.h"
#include "cold_start.h"
#include "ratio_report.h"
#include "screens/reports.h"

namespace {

using namespace qm::budget;
using qm::app::ReportData;

const Date kToday{2026, 6, 15};

const BudgetData& budget(std::int64_t transactions) {
  static std::map<std::int64_t, BudgetDataPtr> made;
  BudgetDataPtr& data = made[transactions];
  if (!data) {
    data = testing::generateBudget(testing::benchmarkShape(static_cast<int>(transactions)));
  }
  return *data;
}

ReportData rangeOf(std::int64_t days) {
  ReportData r;
  r.from = days > 31 ? Date{2026, 1, 1} : Date{2026, 6, 1};
  r.to = days > 31 ? Date{2026, 12, 31} : Date{2026, 6, 30};
  return r;
}

// The same record from the straightforward ledger: statistics, series and
// register each from their own walk.
void fillByReference(ReportData& r, const BudgetData& data, std::int64_t account) {
  r.stats = reference::monthStats(data, r.from, r.to, account, kToday);
  const RangeView view = reference::buildRange(data, r.from, r.to, account, kToday);
  r.series.clear();
  for (const DayEntry& d : view.days) r.series.push_back({d.date, d.balance});
  r.register_rows = reference::registerReport(data, r.from, r.to, account);
  r.category_totals = totalsByCategory(r.register_rows, false);
  r.account_totals = totalsByCategory(r.register_rows, true);
  r.recurring_rows = recurringSummary(data, kToday);
}

using qm::bench::minorFaults;

void computeReport(benchmark::State& state, std::int64_t n, std::int64_t days, std::int64_t account, bool cold,
                   bool reference) {
  const BudgetData& data = budget(n);
  const auto fill = [&](ReportData& r) {
    if (reference) fillByReference(r, data, account);
    else qm::screens::fillReport(r, data, account, kToday);
  };
  ReportData kept = rangeOf(days);
  const long faults = minorFaults();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    if (cold) {
      ReportData fresh = rangeOf(days);
      fill(fresh);
      benchmark::DoNotOptimize(fresh);
    } else {
      fill(kept);
      benchmark::DoNotOptimize(kept);
    }
  }
  qm::bench::countFreshPages(state, minorFaults() - faults);
  fill(kept);
  state.counters["rows"] = static_cast<double>(kept.register_rows.size());
}

struct RegisterComputeCases {
  RegisterComputeCases() {
    for (const std::int64_t n : {1000, 10000})
      for (const std::int64_t days : {31, 365})
        for (const std::int64_t account : {0, 1})
          for (const bool cold : {false, true}) {
            const std::string name = "compute_" + std::to_string(n) + (days > 31 ? "_year" : "_month") +
                                     (account == 0 ? "_all" : "_one") + (cold ? "_cold" : "_warm");
            for (const bool reference : {false, true}) {
              benchmark::RegisterBenchmark((name + (reference ? "/reference" : "/ours")).c_str(),
                                           [=](benchmark::State& s) {
                                             computeReport(s, n, days, account, cold, reference);
                                           })
                  ->Unit(benchmark::kMillisecond);
            }
          }
  }
} registerComputeCases;

qm::screens::ReportFonts fonts() {
  static const qm::screens::ReportFonts f = [] {
    auto face = [](const char* file) {
      return qm::codecs::parseTrueType(
          qm::base::readFileBytes(std::string(QM_SOURCE_DIR) + "/resources/fonts/" + file));
    };
    return qm::screens::ReportFonts{face("IBMPlexSans-Regular.ttf"), face("IBMPlexSans-SemiBold.ttf"),
                                    face("IBMPlexMono-Regular.ttf")};
  }();
  return f;
}

const ReportData& computed(std::int64_t days) {
  static std::map<std::int64_t, ReportData> made;
  auto [it, added] = made.try_emplace(days, rangeOf(days));
  if (added) qm::screens::fillReport(it->second, budget(10000), 0, kToday);
  return it->second;
}

void ReportPdf_Ours(benchmark::State& state) {
  const ReportData& r = computed(state.range(0));
  std::size_t pages = 0, bytes = 0;
  for (auto _ : state) {
    const auto doc = qm::screens::layoutReportPdf(r, fonts(), "All accounts");
    const auto out = qm::exchange::renderPdf(*doc);
    pages = doc->pages.size();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The workbook as the program saves it, its rows made while it is written.
void ReportXlsx_Ours(benchmark::State& state) {
  const ReportData& r = computed(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto out = qm::exchange::buildXlsx(qm::screens::reportWorkbook(r, "All accounts", true));
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(r.register_rows.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(ReportPdf_Ours)->Arg(31)->Arg(365)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ReportXlsx_Ours)->Arg(31)->Arg(365)->Unit(benchmark::kMillisecond)->Iterations(3);

// The files the PDF and workbook rows time, written into `folder`.
int writeReports(const std::string& folder) {
  for (const std::int64_t days : {31, 365}) {
    const ReportData& r = computed(days);
    const std::string stem = folder + "/report_" + std::to_string(days);
    const auto pdf = qm::exchange::renderPdf(*qm::screens::layoutReportPdf(r, fonts(), "All accounts"));
    const auto xlsx = qm::exchange::buildXlsx(qm::screens::reportWorkbook(r, "All accounts", true));
    for (const auto& [name, bytes] : {std::pair{stem + ".pdf", &pdf}, std::pair{stem + ".xlsx", &xlsx}}) {
      std::FILE* f = std::fopen(name.c_str(), "wb");
      if (!f || std::fwrite(bytes->data(), 1, bytes->size(), f) != bytes->size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* folder = std::getenv("QM_REPORT_BENCH_WRITE")) return writeReports(folder);
  // Freed memory stays with the process in warm runs, on both sides; cold runs
  // give it back before each iteration.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return qm::bench::runWithRatios(argc, argv);
}
