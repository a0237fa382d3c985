#pragma once
// What one ledger call reads from the data set once and then shares between
// its balances and windows: every transaction's prepared series and the
// adjustments grouped by transaction. Valid while the data set is not changed.
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/rounding.h"
#include "budget/ledger.h"
#include "budget/recurrence.h"

namespace qm::budget {

struct PreparedLedger {
  const BudgetData* data = nullptr;
  std::vector<Series> series;  // one per transaction, in list order
  // Adjustments sorted by transaction id, list order kept within one id;
  // transaction i owns [begin[i], end[i]). The runs are found in list order
  // as the transactions are first asked for (adjustmentsOf): a pass of its own
  // over a large data set read every transaction from memory once more.
  std::vector<const TransactionAdjustment*> adjustments;
  mutable std::vector<std::uint32_t> begin, end;
  // Transactions whose runs are found, and where the search for the next
  // one's stands: its place in `adjustments`, that adjustment's transaction
  // id (while it is not the end) and the last transaction's id.
  struct Grouping {
    std::size_t found = 0;
    std::size_t from = 0;
    std::int64_t fromId = 0;
    std::int64_t lastId = 0;
  };
  mutable Grouping grouping;
  // What the grouping was made from: the adjustments' storage and, in list
  // order, the transaction id of each, so a re-prepare can tell it still holds.
  const TransactionAdjustment* groupedFrom = nullptr;
  std::vector<std::int64_t> groupedIds;

  // For each transaction, the index of the first account named like its
  // account and like its destination (-1: none), so that account views match
  // numbers instead of names. Filled by the first account view that asks.
  mutable std::vector<std::int32_t> fromAccount, toAccount;

  std::span<const TransactionAdjustment* const> adjustmentsOf(std::size_t i) const {
    if (i >= grouping.found) [[unlikely]] groupThrough(i);
    return {adjustments.data() + begin[i], adjustments.data() + end[i]};
  }
  // Finds the runs of the transactions up to i, and a few beyond.
  void groupThrough(std::size_t i) const;
};

// Transaction i's prepared series: the ledger's own, or, when it keeps none,
// prepared into `local`.
inline const Series& seriesOf(const PreparedLedger& ledger, std::size_t i, Series& local) {
  if (i < ledger.series.size()) return ledger.series[i];
  prepareSeriesInto(local, ledger.data->transactions[i]);
  return local;
}

// withSeries false leaves `series` empty (for callers that prepare only the
// transactions they keep).
PreparedLedger prepareLedger(const BudgetData& data, bool withSeries = true);
// The same into a ledger whose storage is reused.
void prepareLedgerInto(PreparedLedger& ledger, const BudgetData& data, bool withSeries = true);
// The same for a ledger already prepared with series over this very data set
// (same address, same number of transactions, none moved), where only the
// transactions at `changed` differ: the other series are kept as they are.
void reprepareLedgerInto(PreparedLedger& ledger, const BudgetData& data, std::span<const std::uint32_t> changed);

// An account view resolved: id 0 and the empty name for all accounts.
struct View {
  std::int64_t id = 0;
  std::string name;
  std::int32_t nameIndex = -1;  // the first account with that name; -1 for all accounts
};
View resolveView(const BudgetData& data, std::int64_t accountId);

bool viewSees(const Transaction& t, const View& view);
// How the view's sums count the transaction's amounts: 1, -1 (a transfer's
// destination) or 0 (a transfer seen by all accounts).
int viewSign(const Transaction& t, const View& view);

// The same for transaction i of a prepared ledger, without reading the
// transaction itself.
bool viewSees(const PreparedLedger& ledger, std::size_t i, const View& view);
int viewSign(const PreparedLedger& ledger, std::size_t i, const View& view);
// The same where the ledger may hold no series: `transfer` tells whether
// transaction i is a transfer.
int viewSign(const PreparedLedger& ledger, std::size_t i, const View& view, bool transfer);

// balanceAt over a prepared ledger.
// addInTurn: add every amount one by one, as the balance is defined, even where
// a faster sum provably rounds alike (callers that carry the balance on over
// amounts that are not whole cents need the very same unrounded figure).
double balanceWith(const PreparedLedger& ledger, const Date& date, const View& view, bool addInTurn = false);
// Where a view's balance at the end of a day starts: an anchor on that very
// day fixes it (`base` is the balance); else `base` (the last earlier anchor's
// amount, or 0) plus every occurrence from day `start` on, which without an
// earlier anchor is kUnanchoredStart.
constexpr std::int64_t kUnanchoredStart = 10957;  // 1 January 2000
struct BalanceStart {
  bool fixed = false;
  double base = 0;
  std::int64_t start = 0;
};
BalanceStart balanceStart(const BudgetData& data, std::int64_t day, const View& view);
// The balance from `sum` (the base, then each transaction's occurrence sum
// added in list order) and what it added up, when adding every amount in turn
// would round to the same cent; false when it must be added in turn.
bool quickBalance(double sum, const SumTally& tally, double& out);
// Whether an amount is a whole number of cents. Inline: a range checks most
// of its amounts.
[[gnu::always_inline]] inline bool wholeCents(double amount) {
  // The tally's test settles most amounts without the rounding's call.
  std::int64_t whole;
  if (std::fabs(amount) < 1e15 && SumTally::centsOf(amount, whole)) return true;
  const double c = amount * 100;
  return std::isfinite(amount) && (!std::isfinite(c) || base::roundHalfAway(c) / 100 == amount);
}

// The statistics of a range from its days (date, rounded income and expenses,
// end-of-day balance); `opening` and the totals are already rounded. `current`
// gives today's rounded balance and is asked only when the range shows it.
MonthStats statsOf(std::span<const DayEntry> days, double opening, double income, double expenses,
                   const Date& from, const Date& to, const Date& today, const std::function<double()>& current);

// Day number, or false when it does not fit 64 bits.
bool ledgerDayNumber(const Date& d, std::int64_t& out);

}  // namespace qm::budget
