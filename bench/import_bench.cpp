// One frame of the import page's review card over a statement of 5 000 rows.
//
// The card draws only the rows the scroll area shows and moves the layout on
// by the height of the others, so its frame should cost what a screenful
// costs: no library draws this card, so the frame over 5 000 rows (at the top
// of the list and scrolled to its middle) runs beside the same frame over 20
// rows, the floor of the card's frame. The goal is under 2 ms of CPU on one
// core, with no cost that grows with the rows out of view.
//
// Warm: the allocator keeps what the last run freed. Cold: it hands its memory
// back to the system before each run, so the run's pages are fresh.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "app/hooks.h"
#include "app/support/app_fixture.h"
#include "budget/store.h"
#include "cold_start.h"
#include "ratio_report.h"
#include "screens/iepage.h"
#include "ui/ids.h"
#include "ui/scroll.h"

namespace {

using namespace qm;

// Rows as a year of a busy account gives them: one in eight a duplicate or a
// possible one, monthly series among the rest.
std::vector<app::ImportRow> statementRows(int n) {
  std::vector<app::ImportRow> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    app::ImportRow& r = rows[std::size_t(i)];
    r.date = budget::Date{2024, 1 + (i / 28) % 12, 1 + i % 28};
    r.description = "CARD PAYMENT " + std::to_string(i) + " CORNER SHOP AND SONS LTD";
    r.amount = -(1.0 + i % 97) * 1.25;
    r.account = "Checking";
    r.status = i % 8 == 3 ? "duplicate" : i % 8 == 5 ? "possible_duplicate" : "new";
    r.selected = r.status != "duplicate";
    if (i % 8 == 5) r.match_description = "Corner shop";
    if (i % 10 == 0) {
      r.group_id = i % 7;
      r.in_series = r.recurring = true;
      r.period_key = r.rule = "nth_1_months";
      r.period_label = "Monthly";
    }
  }
  return rows;
}

struct ReviewApp {
  app::testing::TempFolder data;
  app::AppContextPtr c;
  ReviewApp(int n, bool middle) {
    app::testing::clearSwitches();
    c = app::testing::headlessContext(data.path);
    c->splashShowing = false;
    c->legalGate = false;
    app::hooks() = app::Hooks{};
    app::hooks().drawImportExportPage = screens::drawImportExportPage;
    budget::Store& s = *c->store;
    for (const char* name : {"Groceries", "Rent", "Fuel", "Dining", "Utilities"}) budget::createCategory(s, name, "", 0);
    app::ImportReview& review = c->importReview;
    review.rows = statementRows(n);
    review.file_name = "statement.ofx";
    review.counts = {n, n * 6 / 8, n / 8, n / 8, 7};
    review.stage = 1;
    c->page = app::pageImportExport;
    for (int i = 0; i < 3; ++i) app::frameUpdate(*c, 1.0 / 60);
    if (middle) {
      auto st = ui::scrollState(*c->ui, ui::widgetId(*c->ui, "scrolliepage"));
      st->offset = st->contentHeight / 2;
      app::frameUpdate(*c, 1.0 / 60);
    }
  }
};

void reviewFrame(benchmark::State& state, int n, bool middle, bool cold) {
  ReviewApp a(n, middle);
  for (auto _ : state) {
    bench::coldStart(state, cold);
    app::frameUpdate(*a.c, 1.0 / 60);
  }
  state.counters["rows"] = double(n);
  state.counters["drawn"] = double(screens::importRowsDrawnForTesting());
}

void registerAll() {
  for (const bool cold : {false, true}) {
    const std::string when = cold ? "cold" : "warm";
    for (const bool middle : {false, true}) {
      const std::string where = middle ? "middle" : "top";
      benchmark::RegisterBenchmark(("review_5k_" + where + "_" + when + "/ours").c_str(),
                                   [=](benchmark::State& s) { reviewFrame(s, 5000, middle, cold); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("review_5k_" + where + "_" + when + "/rows20").c_str(),
                                   [=](benchmark::State& s) { reviewFrame(s, 20, false, cold); })
          ->Unit(benchmark::kMicrosecond);
      // Scrolled past the card's header, more rows fit than at the top.
      if (middle)
        qm::bench::setCaseNote("review_5k_" + where + "_" + when,
                               "ours draws the rows that fit at the middle (counter drawn), the floor those at its top");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return qm::bench::runWithRatios(argc, argv);
}
