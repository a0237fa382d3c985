// The ledger's per-frame figures on generated budgets of 100, 1 000 and 10 000
// transactions (80 % recurring, five years of history, some daily series, 10 %
// with adjusted occurrences), the month view also on 100 000 (without the
// reference, whose scan of every adjustment per transaction takes seconds
// there), ours beside the straightforward ledger that walks
// every series from its start and scans every adjustment per transaction
// ("reference"), each case warm and cold (cold_start.h: the allocator's kept
// memory goes back to the system before every iteration, both sides alike).
// Warm runs keep freed memory in the process (see main), so that "warm" means
// the pages of the last call are reused rather than whatever the allocator's
// trimming leaves.
//
//   month_view:              the month grid with its day balances plus the month
//                            statistics from the one call the screen makes, no cache;
//                            "two_calls" is ours as monthGridDays + monthStats
//                            beside "read_each", each transaction's members read once
//                            (the floor of any walk over the data set)
//   month_view_first_call:   the same on a thread that never made one, after the
//                            allocator gave its kept memory back: the call pays for
//                            every page its view and its thread's kept working
//                            lists touch, as the first month shown after starting
//                            does (the "cold" rows keep the thread's lists)
//   month_view_after_change: through the cache kept between frames, on the frame after
//                            a change of the data set: one transaction's amount edited
//                            in place each frame (the copy refilled, the changed
//                            transaction prepared and its series walked again, the
//                            other transactions' walks kept from the last frame)
//   month_view_after_paid:   the same with one occurrence's adjustment changed instead
//                            (marked paid and unpaid in turn), as ticking one off does
//   month_view_other_month:  through the cache, on the frame after a change of month
//   month_view_steady:       through the cache, a frame with nothing changed
//   account_balances:        every account's balance today and at the month's end,
//                            plain and ("after_change") through the cache after a change
//   search, search_text:     two years around today, no text, and with a text
//   account_choices:         the accounts in picker order, as the transaction form
//                            asks every frame, beside taking them from every
//                            account's balances (what the pickers did before)
//
// The reference has no cache: its rows of the cached cases are the figures
// computed afresh, which is the work the cache saves.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "../tests/budget/support/generated_budget.h"
#include "../tests/budget/support/reference_ledger.h"
#include "budget/ledger.h"
#include "cold_start.h"
#include "ratio_report.h"

namespace {

using namespace qm::budget;

const Date kToday{2026, 6, 15};

const BudgetDataPtr& budgetPtr(std::int64_t transactions) {
  static std::map<std::int64_t, BudgetDataPtr> made;
  BudgetDataPtr& data = made[transactions];
  if (!data) {
    data = testing::generateBudget(testing::benchmarkShape(static_cast<int>(transactions)));
  }
  return data;
}

const BudgetData& budget(std::int64_t transactions) { return *budgetPtr(transactions); }

enum class Impl { Ours, TwoCalls, Reference };

// One month view as `impl` makes it (the views are dropped before it
// returns); the entries ours lists.
std::size_t makeMonthView(const BudgetData& data, const MonthGrid& g, Impl impl) {
  std::size_t entries = 0;
  if (impl == Impl::Ours) {
    auto view = monthView(data, kToday.year, kToday.month, 0, kToday);
    for (const auto& row : view.rows) {
      for (const DayEntry& d : row) entries += d.entries.size();
    }
    benchmark::DoNotOptimize(view);
  } else if (impl == Impl::TwoCalls) {
    auto rows = monthGridDays(data, kToday.year, kToday.month, 0, kToday);
    auto stats = monthStats(data, firstOfMonth(kToday), lastOfMonth(kToday), 0, kToday);
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(stats);
  } else {
    auto view = reference::buildRange(data, g.first, addDays(g.first, 7 * g.rows - 1), 0, kToday);
    auto stats = reference::monthStats(data, firstOfMonth(kToday), lastOfMonth(kToday), 0, kToday);
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(stats);
  }
  return entries;
}

void runMonthView(benchmark::State& state, std::int64_t n, bool cold, Impl impl) {
  const BudgetData& data = budget(n);
  const MonthGrid g = monthGrid(kToday.year, kToday.month);
  std::size_t entries = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    entries = makeMonthView(data, g, impl);
  }
  if (impl == Impl::Ours) state.counters["entries"] = static_cast<double>(entries);
}

// The floor of a walk over the data set: each transaction read once, the
// members a month view reads of every transaction (its dates, amount, rule
// and accounts) and nothing made of them. A data set of 100 000 transactions
// no longer fits the processor's caches, so this floor too grows more than
// ten times from 10 000.
void runReadEach(benchmark::State& state, std::int64_t n, bool cold) {
  const BudgetData& data = budget(n);
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    double sum = 0;
    std::int64_t days = 0;
    std::size_t texts = 0;
    for (const Transaction& t : data.transactions) {
      sum += t.amount;
      days += t.start_date.day + (t.has_end_date ? t.end_date.day : 0);
      texts += t.is_recurring ? t.recurring_period.size() : 0;
      texts += t.account.size() + t.transfer_to_account.size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(days);
    benchmark::DoNotOptimize(texts);
  }
}

// Each iteration's view is made on a new thread, timed inside it: the thread's
// kept working lists start empty and its memory comes fresh from the system.
void runFirstMonthView(benchmark::State& state, std::int64_t n, Impl impl) {
  const BudgetData& data = budget(n);
  const MonthGrid g = monthGrid(kToday.year, kToday.month);
  for (auto _ : state)
    state.SetIterationTime(qm::bench::roundOnFreshThread([&] { makeMonthView(data, g, impl); }).seconds);
}

// Through the cache: `changed` edits one transaction of a private copy of the
// data set and bumps the change count every frame, as an edit in the store
// does; `otherMonth` switches between two months with the prepared data kept;
// neither is a steady frame.
void runMonthViewCached(benchmark::State& state, std::int64_t n, bool cold, bool changed, bool otherMonth,
                        bool paid = false) {
  const BudgetDataPtr data = changed || paid ? std::make_shared<BudgetData>(*budgetPtr(n)) : budgetPtr(n);
  LedgerCache cache;
  std::int64_t changes = 1, frame = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    if (changed) {
      ++changes;
      Transaction& t = data->transactions[static_cast<std::size_t>(changes) % data->transactions.size()];
      t.amount = -t.amount;
    }
    if (paid && !data->transaction_adjustments.empty()) {
      ++changes;
      TransactionAdjustment& a =
          data->transaction_adjustments[static_cast<std::size_t>(changes) % data->transaction_adjustments.size()];
      a.is_paid = !a.is_paid;
    }
    const std::int64_t month = otherMonth ? 5 + (frame++ & 1) : kToday.month;
    auto view = monthView(cache, data, changes, kToday.year, month, 0, kToday);
    benchmark::DoNotOptimize(view);
  }
}

void runAccountBalances(benchmark::State& state, std::int64_t n, bool cold, Impl impl, bool cached) {
  const BudgetDataPtr& data = budgetPtr(n);
  LedgerCache cache;
  std::int64_t changes = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    if (impl == Impl::Reference) {
      auto list = reference::accountBalances(*data, kToday);
      benchmark::DoNotOptimize(list);
    } else if (cached) {
      auto list = accountBalances(cache, data, ++changes, kToday);
      benchmark::DoNotOptimize(list);
    } else {
      auto list = accountBalances(*data, kToday);
      benchmark::DoNotOptimize(list);
    }
  }
}

SearchQuery twoYears(const char* text) {
  SearchQuery q;
  q.text = text;
  q.from = addDays(kToday, -365);
  q.to = addDays(kToday, 365);
  return q;
}

void runSearch(benchmark::State& state, std::int64_t n, bool cold, Impl impl, const char* text) {
  const BudgetData& data = budget(n);
  const SearchQuery q = twoYears(text);
  std::size_t hits = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    auto list = impl == Impl::Reference ? reference::searchTransactions(data, q, kToday)
                                        : searchTransactions(data, q, kToday);
    hits = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

struct RegisterLedgerCases {
  RegisterLedgerCases() {
    const auto add = [](const std::string& name, auto fn) {
      benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMicrosecond);
    };
    for (const std::int64_t n : {100, 1000, 10000}) {
      for (const bool cold : {false, true}) {
        const std::string tail = "_" + std::to_string(n) + (cold ? "_cold" : "_warm");
        const auto reference = [=](benchmark::State& s) { runMonthView(s, n, cold, Impl::Reference); };
        add("month_view" + tail + "/ours", [=](benchmark::State& s) { runMonthView(s, n, cold, Impl::Ours); });
        add("month_view" + tail + "/two_calls", [=](benchmark::State& s) { runMonthView(s, n, cold, Impl::TwoCalls); });
        add("month_view" + tail + "/reference", reference);
        add("month_view" + tail + "/read_each", [=](benchmark::State& s) { runReadEach(s, n, cold); });
        add("month_view_after_change" + tail + "/ours",
            [=](benchmark::State& s) { runMonthViewCached(s, n, cold, true, false); });
        add("month_view_after_change" + tail + "/reference", reference);
        add("month_view_after_paid" + tail + "/ours",
            [=](benchmark::State& s) { runMonthViewCached(s, n, cold, false, false, true); });
        add("month_view_after_paid" + tail + "/reference", reference);
        add("month_view_other_month" + tail + "/ours",
            [=](benchmark::State& s) { runMonthViewCached(s, n, cold, false, true); });
        add("month_view_other_month" + tail + "/reference", reference);
        add("month_view_steady" + tail + "/ours",
            [=](benchmark::State& s) { runMonthViewCached(s, n, cold, false, false); });
        add("month_view_steady" + tail + "/reference", reference);
        add("account_balances" + tail + "/ours",
            [=](benchmark::State& s) { runAccountBalances(s, n, cold, Impl::Ours, false); });
        add("account_balances" + tail + "/after_change",
            [=](benchmark::State& s) { runAccountBalances(s, n, cold, Impl::Ours, true); });
        add("account_balances" + tail + "/reference",
            [=](benchmark::State& s) { runAccountBalances(s, n, cold, Impl::Reference, false); });
        add("search" + tail + "/ours", [=](benchmark::State& s) { runSearch(s, n, cold, Impl::Ours, ""); });
        add("search" + tail + "/reference", [=](benchmark::State& s) { runSearch(s, n, cold, Impl::Reference, ""); });
        add("search_text" + tail + "/ours",
            [=](benchmark::State& s) { runSearch(s, n, cold, Impl::Ours, "item 12"); });
        add("search_text" + tail + "/reference",
            [=](benchmark::State& s) { runSearch(s, n, cold, Impl::Reference, "item 12"); });
      }
    }
    // The month view grows with the data set as the rest of the program
    // should: ten times the transactions, ten times the work.
    for (const bool cold : {false, true}) {
      const std::string tail = std::string("_100000") + (cold ? "_cold" : "_warm");
      add("month_view" + tail + "/ours", [=](benchmark::State& s) { runMonthView(s, 100000, cold, Impl::Ours); });
      add("month_view" + tail + "/two_calls",
          [=](benchmark::State& s) { runMonthView(s, 100000, cold, Impl::TwoCalls); });
      add("month_view" + tail + "/read_each", [=](benchmark::State& s) { runReadEach(s, 100000, cold); });
    }
    for (const std::int64_t n : {1000, 10000}) {
      const std::string name = "month_view_first_call_" + std::to_string(n);
      for (const Impl impl : {Impl::Ours, Impl::Reference}) {
        benchmark::RegisterBenchmark((name + (impl == Impl::Ours ? "/ours" : "/reference")).c_str(),
                                     [=](benchmark::State& s) { runFirstMonthView(s, n, impl); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
} registerLedgerCases;

void AccountChoices(benchmark::State& state, std::int64_t transactions, bool cold, bool byBalances) {
  const BudgetData& data = budget(transactions);
  std::size_t accounts = 0;
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    std::vector<Account> list;
    if (byBalances) {
      for (AccountBalance& b : accountBalances(data, kToday)) list.push_back(std::move(b.account));
    } else {
      list = accountChoices(data);
    }
    accounts = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["accounts"] = static_cast<double>(accounts);
}

struct RegisterAccountChoices {
  RegisterAccountChoices() {
    for (const bool cold : {false, true}) {
      for (const std::int64_t n : {100, 1000, 10000}) {
        const std::string name = "account_choices_" + std::to_string(n) + (cold ? "_cold" : "_warm");
        benchmark::RegisterBenchmark((name + "/ours").c_str(),
                                     [=](benchmark::State& s) { AccountChoices(s, n, cold, false); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/by_balances").c_str(),
                                     [=](benchmark::State& s) { AccountChoices(s, n, cold, true); })
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
} registerAccountChoices;

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process in warm runs, on both sides; cold runs
  // give it back before each iteration.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return qm::bench::runWithRatios(argc, argv);
}
