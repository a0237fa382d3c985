// One frame of the financial reports page with its report already computed
// (the key unchanged, as in every idle frame), on the generated budget of
// 10 000 transactions the report benchmark uses: a month (16 333 register
// rows, all accounts) and a year (192 931 rows; 53 234 for one account), at
// the top of the page and scrolled into the middle of the register. Goal:
// under 2 ms of CPU on one core, the same for a month and a year.
//
// The tables beside the same tables drawing every row (no library draws this
// page; every row each frame is how the page would work without the cut to the
// rows in view). Warm and cold (the allocator's pages handed back first).
//
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "../tests/budget/support/generated_budget.h"
#include "app/hooks.h"
#include "app/support/app_fixture.h"
#include "cold_start.h"
#include "exchange/register.h"
#include "platform/render.h"
#include "ratio_report.h"
#include "screens/register.h"
#include "screens/report_tables.h"
#include "screens/reports.h"
#include "screens/reports_page.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace {

using namespace qm;
using budget::Date;

const Date kToday{2026, 6, 15};
constexpr double kWidth = 1280, kHeight = 820;
const app::Rect kPage{0, 56, kWidth, kHeight - 56};

app::AppContext& context() {
  static app::testing::TempFolder folder;
  static app::AppContextPtr c = [] {
    app::testing::clearSwitches();
    app::AppContextPtr made = app::testing::headlessContext(folder.path);
    made->store->data = budget::testing::generateBudget(budget::testing::benchmarkShape(10000));
    made->today = kToday;
    made->page = app::pageReports;
    screens::registerScreens(app::hooks());
    exchange::registerExchange(app::hooks());
    return made;
  }();
  return *c;
}

ui::ScrollState* pageScroll(app::AppContext& c) {
  ui::ScrollState* page = nullptr;
  for (const auto& [id, state] : c.ui->states)
    if (auto* s = dynamic_cast<ui::ScrollState*>(state.get()); s && (!page || s->contentHeight > page->contentHeight))
      page = s;
  return page;
}

void pageFrame(app::AppContext& c) {
  ui::beginFrame(*c.ui, 0.066);
  platform::beginRenderFrame(*c.renderer, std::int64_t(kWidth), std::int64_t(kHeight));
  screens::drawReportsPage(c, kPage);
  ui::endFrame(*c.ui);
  platform::flushFrame(*c.renderer);
}

// The report for the range and account, computed; the page scrolled.
void prepare(app::AppContext& c, std::int64_t days, std::int64_t account, bool scrolled) {
  c.store->data->user.selected_account_id = account;
  screens::setReportMonth(c, 2026, days > 31 ? 1 : 6);
  if (days > 31) c.report.to = Date{2026, 12, 31};
  screens::computeReport(c);
  pageFrame(c);
  pageFrame(c);
  ui::ScrollState* s = pageScroll(c);
  s->offset = scrolled ? s->contentHeight / 2 : 0;
  pageFrame(c);
}

struct Case {
  std::int64_t days, account;
  bool scrolled, cold;
};

void Page(benchmark::State& state, Case k) {
  app::AppContext& c = context();
  prepare(c, k.days, k.account, k.scrolled);
  for (auto _ : state) {
    bench::coldStart(state, k.cold);
    pageFrame(c);
  }
  state.counters["rows"] = double(c.report.register_rows.size());
  state.counters["vertices"] = double(c.renderer->vertices.size());
}

// The two tables alone in a column of the page's width, the view 820 high in
// the middle of the register; allRows draws every row.
void Tables(benchmark::State& state, Case k, bool allRows) {
  app::AppContext& c = context();
  prepare(c, k.days, k.account, false);
  const double middle = double(c.report.register_rows.size()) * 36 / 2;
  // A view taller than any table, whose edges are still numbers.
  const app::Rect visible = allRows ? app::Rect{0, -1e12, kWidth, 2e12} : app::Rect{0, middle, kWidth, kHeight};
  for (auto _ : state) {
    bench::coldStart(state, k.cold);
    ui::beginFrame(*c.ui, 0.066);
    platform::beginRenderFrame(*c.renderer, std::int64_t(kWidth), std::int64_t(kHeight));
    ui::pushLayout(*c.ui, app::Rect{50, 0, 1180, 100000});
    screens::drawTransactionDetails(c, visible);
    screens::drawRecurringTransactions(c, visible);
    ui::popLayout(*c.ui);
    ui::endFrame(*c.ui);
  }
  state.counters["rows"] = double(c.report.register_rows.size());
  state.counters["vertices"] = double(c.renderer->vertices.size());
}

std::string caseName(const Case& k) {
  return std::string(k.days > 31 ? "year" : "month") + (k.account ? "_one_account" : "_all") +
         (k.scrolled ? "_middle" : "_top") + (k.cold ? "_cold" : "_warm");
}

}  // namespace

int main(int argc, char** argv) {
  for (std::int64_t days : {31, 365})
    for (std::int64_t account : {0, 1})
      for (bool scrolled : {false, true})
        for (bool cold : {false, true}) {
          if (days == 31 && account == 1) continue;
          const Case k{days, account, scrolled, cold};
          benchmark::RegisterBenchmark(("page_frame_" + caseName(k) + "/ours").c_str(),
                                       [k](benchmark::State& s) { Page(s, k); })
              ->Unit(benchmark::kMicrosecond);
          if (scrolled && account == 0) {
            benchmark::RegisterBenchmark(("tables_" + caseName(k) + "/ours").c_str(),
                                         [k](benchmark::State& s) { Tables(s, k, false); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("tables_" + caseName(k) + "/every_row").c_str(),
                                         [k](benchmark::State& s) { Tables(s, k, true); })
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(3);
          }
        }
  return qm::bench::runWithRatios(argc, argv);
}
