// Report tables: the register, totals by category or account, the list of
// recurring transactions and the sorted categories.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <span>
#include <unordered_map>

#include "base/text.h"
#include "budget/ledger.h"
#include "budget/ledger_prepared.h"
#include "budget/money.h"

namespace qm::budget {

namespace {

const std::string kNoText;
const std::string kStartingLabel = "Starting Balance";
const std::string kAdjustmentLabel = "Balance Adjustment";
const std::string kClosingLabel = "Closing Balance";

RegisterRow balanceRow(const Date& date, RegisterRowKind kind) {
  RegisterRow r;
  r.date = date;
  r.kind = kind;
  r.is_balance_row = true;
  r.sequence = kind == RegisterRowKind::closing ? 3 : (kind == RegisterRowKind::adjustment ? 2 : 0);
  return r;
}

RegisterRow& addBalanceRow(std::vector<RegisterRow>& rows, const Date& date, RegisterRowKind kind) {
  return rows.emplace_back(balanceRow(date, kind));
}

// One occurrence's row; sign -1 for a transfer seen from its destination.
void addOccurrenceRow(std::vector<RegisterRow>& rows, std::shared_ptr<const Transaction> t, const Occurrence& o,
                      double sign) {
  RegisterRow& r = rows.emplace_back();
  r.date = o.date;
  r.has_amount = true;
  r.amount = o.amount * sign;
  r.transaction_amount = t->amount * sign;
  r.amount_changed = o.adjustment_id != 0 && o.amount != t->amount;
  r.sequence = 1;
  r.transaction = std::move(t);
}

}  // namespace

const std::string& RegisterRow::description() const {
  switch (kind) {
    case RegisterRowKind::starting: return kStartingLabel;
    case RegisterRowKind::adjustment: return kAdjustmentLabel;
    case RegisterRowKind::closing: return kClosingLabel;
    case RegisterRowKind::occurrence: break;
  }
  return transaction ? transaction->description : kNoText;
}

const std::string& RegisterRow::category() const { return transaction ? transaction->category : kNoText; }
const std::string& RegisterRow::account() const { return transaction ? transaction->account : kNoText; }
const std::string& RegisterRow::transfer_to_account() const {
  return transaction ? transaction->transfer_to_account : kNoText;
}

const CategoryTotal* CategoryTotals::find(std::string_view key) const {
  const auto it = index.find(std::string(key));
  return it == index.end() ? nullptr : &entries[it->second].second;
}

int byCategoryName(const Category& a, const Category& b) { return qm::base::compareAsciiNoCase(a.name, b.name); }

std::vector<Category> sortedCategories(const BudgetData& data) {
  std::vector<Category> out = data.categories;
  std::stable_sort(out.begin(), out.end(), [](const Category& a, const Category& b) { return byCategoryName(a, b) < 0; });
  return out;
}

int byDateAndSequence(const RegisterRow& a, const RegisterRow& b) {
  const int c = cmpDate(a.date, b.date);
  if (c != 0) return c;
  return a.sequence < b.sequence ? -1 : (a.sequence > b.sequence ? 1 : 0);
}

// What a register's rows are made from: each listed occurrence in 16 bytes,
// the order they are shown in, and the few balance rows between them.
struct RegisterStore {
  // Every listed occurrence in listing order (transaction by transaction), in
  // 8 bytes: its amount is its transaction's (placeAmount) unless it is listed
  // in ownAmounts.
  struct Listed {
    std::uint32_t copy = 0;  // its transaction's place in the copy, and the flags below
    std::uint32_t day = 0;   // days from the range's first
  };
  static constexpr std::uint32_t kChanged = 1u << 31;    // an adjustment changed the amount
  static constexpr std::uint32_t kOddDate = 1u << 30;    // its date is listed in oddDates
  static constexpr std::uint32_t kOwnAmount = 1u << 29;  // its amount is listed in ownAmounts
  static constexpr std::uint32_t kPlace = kOwnAmount - 1;
  // In blocks of 8 192 (64 KiB) that never move: a list grown by doubling
  // writes its memory again at every step, fresh pages each time.
  struct ListedBlocks {
    static constexpr std::size_t kShift = 13, kBlock = std::size_t{1} << kShift;
    std::vector<std::unique_ptr<Listed[]>> blocks;
    std::size_t count = 0;

    void clear() { count = 0; }
    std::size_t size() const { return count; }
    void push_back(const Listed& l) {
      if ((count >> kShift) == blocks.size()) blocks.push_back(std::make_unique_for_overwrite<Listed[]>(kBlock));
      blocks[count >> kShift][count & (kBlock - 1)] = l;
      ++count;
    }
    const Listed& operator[](std::size_t k) const { return blocks[k >> kShift][k & (kBlock - 1)]; }
  };
  ListedBlocks listed;
  // The dates of the occurrences whose date is not the calendar date of their
  // day (a date read as it stands, such as 30 February), by listing index.
  std::vector<std::pair<std::uint32_t, Date>> oddDates;
  // The amounts, as the view sees them, of the occurrences whose amount is not
  // their transaction's (an adjustment changed it), by listing index.
  std::vector<std::pair<std::uint32_t, double>> ownAmounts;
  std::vector<std::uint32_t> order;  // the listing index of each occurrence row, in register order
  std::vector<Date> dates;           // per day of the range
  // The adjustment rows (an anchor fixes its day's end balance), by row index.
  struct AnchorRow {
    std::size_t row = 0;
    Date date;
    double amount = 0;
  };
  std::vector<AnchorRow> anchorRows;
  // The copy of the listed transactions that the rows share; refilled in
  // place once no row holds it any more.
  std::shared_ptr<std::vector<Transaction>> transactions;
  std::vector<double> sign;         // per place in the copy, the rows' sign of its amounts
  std::vector<double> placeAmount;  // per place, its amount as the view sees it (times sign)
  Date starting, closing;    // the dates of the first and last rows
  double opening = 0;        // the starting row's balance, unrounded
  std::size_t rows = 0;      // in all, the balance rows included
  // The running balance before every kStep-th row, unrounded, so that a row
  // in the middle adds at most kStep - 1 amounts to find its own, the same
  // amounts in the same order as the whole walk.
  static constexpr std::size_t kStep = 64;
  std::vector<double> checkpoints;
  // The money columns' lowest and highest figures, found on the same walk.
  RegisterFigures figures;

  // The amount of listed occurrence `k`, as the view sees it.
  double amountOf(std::uint32_t k) const {
    const Listed& p = listed[k];
    if (!(p.copy & kOwnAmount)) return placeAmount[p.copy & kPlace];
    const auto at = std::lower_bound(ownAmounts.begin(), ownAmounts.end(), k,
                                     [](const std::pair<std::uint32_t, double>& e, std::uint32_t key) { return e.first < key; });
    return at->second;
  }
  const Date& oddDate(std::uint32_t k) const {
    const auto at = std::lower_bound(oddDates.begin(), oddDates.end(), k,
                                     [](const std::pair<std::uint32_t, Date>& e, std::uint32_t key) { return e.first < key; });
    return at->second;
  }
  // Row `at` (anchorsBefore adjustment rows before it) applied to the balance
  // after the row before.
  double after(std::size_t at, std::size_t anchorsBefore, double running) const {
    if (at == 0) return opening;
    if (at + 1 == rows) return running;
    if (anchorsBefore < anchorRows.size() && anchorRows[anchorsBefore].row == at) return anchorRows[anchorsBefore].amount;
    return running + amountOf(order[at - 1 - anchorsBefore]);
  }
  std::size_t anchorsBefore(std::size_t at) const {
    return static_cast<std::size_t>(
        std::lower_bound(anchorRows.begin(), anchorRows.end(), at,
                         [](const AnchorRow& a, std::size_t key) { return a.row < key; }) -
        anchorRows.begin());
  }
  // Row `at` whose balance before it is `running`.
  RegisterRow row(std::size_t at, std::size_t anchorsBefore, double running) const;
};

struct ReportScratch {
  PreparedLedger ledger;
  // One transaction's occurrences at a time, with their day numbers.
  std::vector<Occurrence> occurrences;
  std::vector<std::int64_t> days;
  // The store the last register's rows are made from; refilled in place once
  // no register holds it any more.
  std::shared_ptr<RegisterStore> store;
  std::vector<std::uint32_t> firstOfDay, next;
  std::vector<double> income, expenses;  // per day, unrounded, in transaction order
  std::vector<const RunningTotalAdjustment*> anchors;
  std::vector<DayEntry> dayEntries;
  std::vector<std::int32_t> slot;  // per transaction, its place in the copy (-1: not listed)
  std::vector<std::uint32_t> listedTransactions;  // per place in the copy, the transaction's index
  const BudgetData* slotData = nullptr;  // the data set `slot` and the store's copy were made from
};

RegisterRow RegisterStore::row(std::size_t at, std::size_t anchorsBefore, double running) const {
  if (at == 0) {
    RegisterRow r = balanceRow(starting, RegisterRowKind::starting);
    r.has_amount = true;
    r.balance = roundCents(opening);
    return r;
  }
  if (at + 1 == rows) {
    RegisterRow r = balanceRow(closing, RegisterRowKind::closing);
    r.balance = roundCents(running);
    return r;
  }
  if (anchorsBefore < anchorRows.size() && anchorRows[anchorsBefore].row == at) {
    const AnchorRow& a = anchorRows[anchorsBefore];
    RegisterRow r = balanceRow(a.date, RegisterRowKind::adjustment);
    r.anchor_amount = a.amount;
    r.balance = roundCents(a.amount);
    return r;
  }
  const std::uint32_t k = order[at - 1 - anchorsBefore];
  const Listed& p = listed[k];
  const std::uint32_t place = p.copy & kPlace;
  const Transaction& t = (*transactions)[place];
  const double amount = amountOf(k);
  return RegisterRow{std::shared_ptr<const Transaction>(transactions, &t),
                     (p.copy & kOddDate) ? oddDate(k) : dates[p.day],
                     RegisterRowKind::occurrence,
                     true,
                     (p.copy & kChanged) != 0,
                     false,
                     1,
                     amount,
                     t.amount * sign[place],
                     roundCents(running + amount),
                     0};
}

// ---- RegisterRows -------------------------------------------------------------

std::size_t RegisterRows::size() const { return store ? store->rows : rows.size(); }

RegisterRow RegisterRows::operator[](std::size_t i) const {
  if (!store) return rows[i];
  const RegisterStore& s = *store;
  const std::size_t first = i - i % RegisterStore::kStep;
  std::size_t anchors = s.anchorsBefore(first);
  double running = s.checkpoints[first / RegisterStore::kStep];
  for (std::size_t at = first; at < i; ++at) {
    running = s.after(at, anchors, running);
    if (anchors < s.anchorRows.size() && s.anchorRows[anchors].row == at) ++anchors;
  }
  return s.row(i, anchors, running);
}

RegisterRows::iterator RegisterRows::begin() const {
  return iterator{this, 0, store ? store->opening : 0, 0};
}

RegisterRows::iterator RegisterRows::end() const { return iterator{this, size(), 0, 0}; }

RegisterRow RegisterRows::iterator::operator*() const {
  if (!list->store) return list->rows[at];
  return list->store->row(at, anchorsBefore, running);
}

RegisterRows::iterator& RegisterRows::iterator::operator++() {
  if (const RegisterStore* s = list->store.get()) {
    running = s->after(at, anchorsBefore, running);
    if (anchorsBefore < s->anchorRows.size() && s->anchorRows[anchorsBefore].row == at) ++anchorsBefore;
  }
  ++at;
  return *this;
}

void RegisterRows::push_back(RegisterRow row) {
  if (store) {
    rows = formed();
    store.reset();
  }
  rows.push_back(std::move(row));
}

void RegisterRows::clear() {
  store.reset();
  rows.clear();
}

std::vector<RegisterRow> RegisterRows::formed() const {
  if (!store) return rows;
  std::vector<RegisterRow> out;
  out.reserve(size());
  for (RegisterRow r : *this) out.push_back(std::move(r));
  return out;
}

namespace {

// A range of fewer days (some 2 700 years) is registered in one pass over
// buckets of days, whose lists then cost a few bytes a day; a longer one (or
// one past the day numbers, or a data set too large for the compact listing)
// by sorting the rows.
constexpr std::int64_t kBucketDays = 1'000'000;

bool bucketedRange(const BudgetData& data, const Date& from, const Date& to, std::int64_t& fromDay,
                   std::int64_t& toDay) {
  return data.transactions.size() <= RegisterStore::kPlace && ledgerDayNumber(from, fromDay) && ledgerDayNumber(to, toDay) && fromDay <= toDay &&
         toDay - fromDay < kBucketDays;
}

// A fresh copy for the rows to share, or the given one when nobody else holds
// it any more.
std::vector<Transaction>& transactionCopy(std::shared_ptr<std::vector<Transaction>>& copy) {
  if (!copy || copy.use_count() != 1) copy = std::make_shared<std::vector<Transaction>>();
  return *copy;
}

// The register in one pass: each transaction's occurrences listed compactly
// with their day, then put in register order, day by day (the day's
// occurrences in listing order, then its adjustment), which is the order the
// stable sort by day and sequence gives; the rows are made from that when
// asked for. On the way each day's income and expenses are summed in
// transaction order, as the range views sum them. Returns the balances the
// rows and the days start from, unrounded.
struct Openings {
  double rows = 0, days = 0;
};
Openings registerByDays(const PreparedLedger& ledger, const View& view, const Date& from, const Date& to,
                        std::int64_t fromDay, std::int64_t toDay, ReportScratch& s, RegisterRows& rows) {
  const BudgetData& data = *ledger.data;
  const std::size_t count = static_cast<std::size_t>(toDay - fromDay + 1);
  const SeriesWindow window = prepareWindow(fromDay, toDay);
  rows.clear();  // lets go of the store and the copy the last rows shared
  if (!s.store || s.store.use_count() != 1) s.store = std::make_shared<RegisterStore>();
  RegisterStore& r = *s.store;
  r.listed.clear();
  r.oddDates.clear();
  r.ownAmounts.clear();
  s.income.assign(count, 0.0);
  s.expenses.assign(count, 0.0);
  s.firstOfDay.assign(count + 1, 0);
  r.dates.resize(count);
  for (std::size_t d = 0; d < count; ++d) r.dates[d] = civilFromDays(fromDay + static_cast<std::int64_t>(d));
  s.slot.assign(data.transactions.size(), -1);
  s.slotData = &data;
  // The listed transactions are copied once all are known, into room for
  // exactly them: a year of a large budget lists a fifth of its transactions,
  // and room for all of them would take four times what the copy needs.
  std::vector<std::uint32_t>& listedTransactions = s.listedTransactions;
  listedTransactions.clear();
  r.sign.clear();
  r.placeAmount.clear();
  std::size_t copied = 0;
  bool rowsWholeCents = true, daysWholeCents = true;
  Series local;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    const bool transfer = isTransfer(t);
    // All accounts leave transfers out (they count 0 there).
    if (view.id == 0 ? transfer : !viewSees(ledger, i, view)) continue;
    const double sign = transfer && t.transfer_to_account == view.name ? -1 : 1;
    // The range views' sign, which differs only for an account without a name.
    const int viewCounts = viewSign(ledger, i, view, transfer);
    const Series& series = seriesOf(ledger, i, local);
    s.occurrences.clear();
    s.days.clear();
    appendOccurrencesIn(series, ledger.adjustmentsOf(i), window, s.occurrences, &s.days);
    if (s.occurrences.empty()) continue;
    const std::uint32_t place = static_cast<std::uint32_t>(copied);
    const double seriesAmount = series.amount;
    const double placeAmount = seriesAmount * sign;
    for (std::size_t k = 0; k < s.occurrences.size(); ++k) {
      const Occurrence& o = s.occurrences[k];
      const std::size_t day = static_cast<std::size_t>(s.days[k] - fromDay);
      const double amount = o.amount;
      rowsWholeCents = rowsWholeCents && wholeCents(amount * sign);
      const double v = viewCounts == 0 ? 0 : (viewCounts < 0 ? -amount : amount);
      daysWholeCents = daysWholeCents && wholeCents(v);
      if (v > 0) s.income[day] += v;
      else if (v < 0) s.expenses[day] += -v;
      ++s.firstOfDay[day + 1];
      std::uint32_t flags = place;
      if (o.adjustment_id != 0 && amount != seriesAmount) flags |= RegisterStore::kChanged;
      if (!(o.date == r.dates[day])) {
        flags |= RegisterStore::kOddDate;
        r.oddDates.emplace_back(static_cast<std::uint32_t>(r.listed.size()), o.date);
      }
      // Compared bit for bit: a zero's sign shows in the running total's own.
      if (std::bit_cast<std::uint64_t>(amount * sign) != std::bit_cast<std::uint64_t>(placeAmount)) {
        flags |= RegisterStore::kOwnAmount;
        r.ownAmounts.emplace_back(static_cast<std::uint32_t>(r.listed.size()), amount * sign);
      }
      r.listed.push_back({flags, static_cast<std::uint32_t>(day)});
    }
    s.slot[i] = static_cast<std::int32_t>(copied);
    r.sign.push_back(sign);
    r.placeAmount.push_back(placeAmount);
    listedTransactions.push_back(static_cast<std::uint32_t>(i));
    ++copied;
  }
  std::vector<Transaction>& copy = transactionCopy(r.transactions);
  if (copy.size() > copied) copy.resize(copied);
  copy.reserve(copied);
  for (std::size_t k = 0; k < copied; ++k) {
    const Transaction& t = data.transactions[listedTransactions[k]];
    if (k < copy.size()) copy[k] = t;
    else copy.push_back(t);
  }

  // The first anchor of the view on each day, in list order.
  s.anchors.assign(count, nullptr);
  for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
    std::int64_t dn;
    if (a.account_id != view.id || !ledgerDayNumber(a.date, dn) || dn < fromDay || dn > toDay) continue;
    const std::size_t at = static_cast<std::size_t>(dn - fromDay);
    if (s.anchors[at] == nullptr) s.anchors[at] = &a;
  }

  // The occurrences ordered by day, listing order kept within a day.
  for (std::size_t d = 0; d < count; ++d) s.firstOfDay[d + 1] += s.firstOfDay[d];
  r.order.resize(r.listed.size());
  s.next.assign(s.firstOfDay.begin(), s.firstOfDay.end() - 1);
  for (std::size_t k = 0; k < r.listed.size(); ++k) r.order[s.next[r.listed[k].day]++] = static_cast<std::uint32_t>(k);

  // The rows and the days carry the opening balance on; it is the in-turn sum
  // itself when their amounts could make another order round differently.
  const Date dayBefore = subDays(from, 1);
  Openings openings;
  openings.rows = balanceWith(ledger, dayBefore, view, !rowsWholeCents);
  openings.days =
      rowsWholeCents == daysWholeCents ? openings.rows : balanceWith(ledger, dayBefore, view, !daysWholeCents);
  r.starting = dayBefore;
  r.closing = to;
  r.opening = openings.rows;
  // The balance walked over the rows as they will be shown, kept every kStep
  // rows: the starting row, each day's occurrences, then its adjustment.
  r.anchorRows.clear();
  r.checkpoints.clear();
  r.checkpoints.reserve(r.listed.size() / RegisterStore::kStep + 2);
  double running = openings.rows;
  std::size_t at = 1;
  const auto checkpoint = [&] {
    if (at % RegisterStore::kStep == 0) r.checkpoints.push_back(running);
  };
  r.checkpoints.push_back(running);
  // The balances unrounded: rounding keeps their order, so the lowest and
  // highest are rounded once at the end.
  FigureRange amounts, balances;
  balances.add(running);
  for (std::size_t d = 0; d < count; ++d) {
    for (std::uint32_t j = s.firstOfDay[d]; j < s.firstOfDay[d + 1]; ++j, ++at) {
      checkpoint();
      const double amount = r.amountOf(r.order[j]);
      amounts.add(amount);
      running += amount;
      balances.add(running);
    }
    // An anchor fixes the day's end balance, as the calendar shows it.
    if (const RunningTotalAdjustment* a = s.anchors[d]) {
      checkpoint();
      r.anchorRows.push_back({at, a->date, a->amount});
      running = a->amount;
      balances.add(running);
      ++at;
    }
  }
  checkpoint();  // the closing row
  r.rows = at + 1;
  r.figures.amounts = amounts;
  r.figures.balances = {roundCents(balances.low), roundCents(balances.high), true};
  rows.store = s.store;
  return openings;
}

// The register of a range the day buckets do not take: every row listed, then
// sorted by day and sequence.
void registerBySorting(const PreparedLedger& ledger, const View& view, const Date& from, const Date& to,
                       std::vector<RegisterRow>& rows) {
  const BudgetData& data = *ledger.data;
  rows.clear();
  const auto shared = std::make_shared<const std::vector<Transaction>>(data.transactions);
  const std::vector<Transaction>& copy = *shared;
  const Date dayBefore = subDays(from, 1);
  std::vector<RegisterRow> listed;
  addBalanceRow(listed, dayBefore, RegisterRowKind::starting).has_amount = true;

  std::vector<Occurrence> occurrences;
  Series local;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    if (view.id == 0 ? isTransfer(t) : !involvesAccount(t, view.name)) continue;
    const double sign = isTransfer(t) && t.transfer_to_account == view.name ? -1 : 1;
    occurrences.clear();
    appendOccurrences(seriesOf(ledger, i, local), ledger.adjustmentsOf(i), from, to, occurrences);
    for (const Occurrence& o : occurrences)
      addOccurrenceRow(listed, std::shared_ptr<const Transaction>(shared, &copy[i]), o, sign);
  }

  // One adjustment row per day: the first anchor of the view that day, the one
  // balanceAt and the range views use.
  std::int64_t fromDay, toDay;
  if (ledgerDayNumber(from, fromDay) && ledgerDayNumber(to, toDay)) {
    std::vector<std::int64_t> anchored;
    for (const RunningTotalAdjustment& a : data.running_total_adjustments) {
      std::int64_t dn;
      if (a.account_id != view.id || !ledgerDayNumber(a.date, dn) || dn < fromDay || dn > toDay) continue;
      if (std::find(anchored.begin(), anchored.end(), dn) != anchored.end()) continue;
      anchored.push_back(dn);
      addBalanceRow(listed, a.date, RegisterRowKind::adjustment).anchor_amount = a.amount;
    }
  }

  // The rows carry the opening balance on; it is the in-turn sum itself when
  // their amounts could make another order round differently.
  bool rowsWholeCents = true;
  for (const RegisterRow& r : listed) rowsWholeCents = rowsWholeCents && (r.is_balance_row || wholeCents(r.amount));
  double running = balanceWith(ledger, dayBefore, view, !rowsWholeCents);

  std::vector<std::int64_t> days(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) days[i] = daysFromCivil(listed[i].date);
  std::vector<std::size_t> order(listed.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (days[a] != days[b]) return days[a] < days[b];
    return listed[a].sequence < listed[b].sequence;
  });
  rows.reserve(listed.size() + 1);
  for (std::size_t i : order) {
    RegisterRow& r = listed[i];
    if (!r.is_balance_row) running += r.amount;
    else if (r.kind == RegisterRowKind::adjustment) running = r.anchor_amount;
    r.balance = roundCents(running);
    rows.push_back(std::move(r));
  }
  addBalanceRow(rows, to, RegisterRowKind::closing).balance = roundCents(running);
}

}  // namespace

std::vector<RegisterRow> registerReport(const BudgetData& data, const Date& from, const Date& to,
                                        std::int64_t accountId) {
  ReportScratch s;
  prepareLedgerInto(s.ledger, data, false);
  const View view = resolveView(data, accountId);
  std::int64_t fromDay, toDay;
  if (bucketedRange(data, from, to, fromDay, toDay)) {
    RegisterRows rows;
    registerByDays(s.ledger, view, from, to, fromDay, toDay, s, rows);
    return rows.formed();
  }
  std::vector<RegisterRow> rows;
  registerBySorting(s.ledger, view, from, to, rows);
  return rows;
}

void reportFigures(const BudgetData& data, const Date& from, const Date& to, std::int64_t accountId,
                   const Date& today, MonthStats& stats, std::vector<BalancePoint>& series,
                   RegisterRows& rows, std::shared_ptr<ReportScratch>& scratch) {
  if (!scratch) scratch = std::make_shared<ReportScratch>();
  ReportScratch& s = *scratch;
  std::int64_t fromDay, toDay;
  if (!bucketedRange(data, from, to, fromDay, toDay)) {
    s.slotData = nullptr;
    stats = monthStats(data, from, to, accountId, today);
    series = balanceSeries(data, from, to, accountId, today);
    rows = RegisterRows(registerReport(data, from, to, accountId));
    return;
  }
  // Each series is prepared as its transaction is reached: the report walks
  // each once, and a list of all of them would be held as long as the report.
  prepareLedgerInto(s.ledger, data, false);
  const View view = resolveView(data, accountId);
  const double opening = registerByDays(s.ledger, view, from, to, fromDay, toDay, s, rows).days;

  // Each day's end balance as the range views make it: the opening carried
  // over the days' sums, an anchor replacing it on its day.
  const std::size_t count = static_cast<std::size_t>(toDay - fromDay + 1);
  s.dayEntries.resize(count);
  series.clear();
  series.reserve(count);
  double running = opening, totalIncome = 0, totalExpenses = 0;
  for (std::size_t i = 0; i < count; ++i) {
    totalIncome += s.income[i];
    totalExpenses += s.expenses[i];
    running += s.income[i] - s.expenses[i];
    if (s.anchors[i] != nullptr) running = s.anchors[i]->amount;
    DayEntry& d = s.dayEntries[i];
    d.date = s.store->dates[i];
    d.income = roundCents(s.income[i]);
    d.expenses = roundCents(s.expenses[i]);
    d.balance = roundCents(running);
    series.push_back(BalancePoint{d.date, d.balance});
  }
  stats = statsOf(std::span<const DayEntry>(s.dayEntries.data(), count), roundCents(opening),
                  roundCents(totalIncome), roundCents(totalExpenses), from, to, today,
                  [&] { return roundCents(balanceWith(s.ledger, today, view)); });
}

namespace {

// The entry of the key (empty counts as "Uncategorized"), added when new.
std::size_t totalSlot(CategoryTotals& totals, const std::string& key) {
  std::string k = key.empty() ? std::string("Uncategorized") : key;
  const auto [it, added] = totals.index.try_emplace(k, totals.entries.size());
  if (added) totals.entries.emplace_back(std::move(k), CategoryTotal{});
  return it->second;
}

void addToTotal(CategoryTotal& t, double amount) {
  if (amount > 0) t.income += amount;
  else t.expenses += std::abs(amount);
  ++t.count;
}

// Rows of one transaction share its texts, so each transaction's keys are
// looked up once and its later rows find their entries by the transaction:
// by its place in the copy when the rows are made from a store, else by its
// address.
struct Slots {
  bool known = false;
  std::size_t category = 0, account = 0;
};

void addTotals(const RegisterRows& rows, CategoryTotals* byCategory, CategoryTotals* byAccount) {
  const auto add = [&](Slots& at, const Transaction* t, double amount) {
    if (!at.known) {
      at.known = true;
      if (byCategory) at.category = totalSlot(*byCategory, t ? t->category : kNoText);
      if (byAccount) at.account = totalSlot(*byAccount, t ? t->account : kNoText);
    }
    if (byCategory) addToTotal(byCategory->entries[at.category].second, amount);
    if (byAccount) addToTotal(byAccount->entries[at.account].second, amount);
  };
  if (const RegisterStore* s = rows.store.get()) {
    // The occurrence rows in register order, without making them.
    const std::vector<Transaction>& copy = *s->transactions;
    std::vector<Slots> byPlace(copy.size());
    for (const std::uint32_t k : s->order) {
      const RegisterStore::Listed& p = s->listed[k];
      const std::uint32_t place = p.copy & RegisterStore::kPlace;
      add(byPlace[place], &copy[place], s->amountOf(k));
    }
    return;
  }
  std::unordered_map<const Transaction*, Slots> byAddress;
  for (const RegisterRow& r : rows.rows) {
    if (r.is_balance_row || !r.has_amount) continue;
    const Transaction* t = r.transaction.get();
    Slots fresh;
    add(t == nullptr ? fresh : byAddress[t], t, r.amount);
  }
}

}  // namespace

CategoryTotals totalsByCategory(const std::vector<RegisterRow>& rows, bool byAccount) {
  CategoryTotals totals;
  const RegisterRows list(rows);
  addTotals(list, byAccount ? nullptr : &totals, byAccount ? &totals : nullptr);
  return totals;
}

CategoryTotals totalsByCategory(const RegisterRows& rows, bool byAccount) {
  CategoryTotals totals;
  addTotals(rows, byAccount ? nullptr : &totals, byAccount ? &totals : nullptr);
  return totals;
}

void registerTotals(const RegisterRows& rows, CategoryTotals& byCategory, CategoryTotals& byAccount,
                    const ReportScratch*) {
  byCategory = CategoryTotals{};
  byAccount = CategoryTotals{};
  addTotals(rows, &byCategory, &byAccount);
}

std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, double>> registerMonthNets(const RegisterRows& rows) {
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, double>> out;
  const auto add = [&](const Date& date, double amount) {
    // Rows come in date order, so a month, once left, does not come back.
    if (out.empty() || out.back().first != std::pair{date.year, date.month}) {
      const std::pair<std::int64_t, std::int64_t> month{date.year, date.month};
      const auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == month; });
      if (it == out.end()) out.push_back({month, 0.0});
      else std::rotate(it, it + 1, out.end());  // the month is the last again
    }
    out.back().second += amount;
  };
  if (const RegisterStore* s = rows.store.get()) {
    for (const std::uint32_t k : s->order) {
      const RegisterStore::Listed& p = s->listed[k];
      add((p.copy & RegisterStore::kOddDate) ? s->oddDate(k) : s->dates[p.day], s->amountOf(k));
    }
    return out;
  }
  for (const RegisterRow& r : rows.rows)
    if (!r.is_balance_row && r.has_amount) add(r.date, r.amount);
  return out;
}

RegisterFigures registerFigures(const RegisterRows& rows) {
  RegisterFigures out;
  if (const RegisterStore* s = rows.store.get()) return s->figures;
  for (const RegisterRow& r : rows.rows) {
    if (r.has_amount && !r.is_balance_row) out.amounts.add(r.amount);
    out.balances.add(r.balance);
  }
  return out;
}

std::vector<RecurringRow> recurringSummary(const BudgetData& data, const Date& start) {
  return recurringSummary(data, start, nullptr);
}

std::vector<RecurringRow> recurringSummary(const BudgetData& data, const Date& start, const ReportScratch* scratch) {
  PreparedLedger own;
  const bool prepared = scratch != nullptr && scratch->ledger.data == &data && scratch->slotData == &data &&
                        scratch->slot.size() == data.transactions.size();
  if (!prepared) prepareLedgerInto(own, data, false);
  const PreparedLedger& ledger = prepared ? scratch->ledger : own;
  // The transactions the register's copy holds are shared from it; the
  // others are copied once into a list of their own, sized first (rows point
  // into it).
  const RegisterStore* store = prepared && scratch->store ? scratch->store.get() : nullptr;
  const auto listedAt = [&](std::size_t i) { return store ? scratch->slot[i] : -1; };
  std::size_t recurring = 0, unlisted = 0;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    if (!data.transactions[i].is_recurring) continue;
    ++recurring;
    if (listedAt(i) < 0) ++unlisted;
  }
  const auto copies = std::make_shared<std::vector<Transaction>>();
  copies->reserve(unlisted);
  std::vector<RecurringRow> out;
  out.reserve(recurring);
  std::vector<Occurrence> occurrences;
  Series local;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const Transaction& t = data.transactions[i];
    if (!t.is_recurring) continue;
    RecurringRow r;
    if (const std::int32_t place = listedAt(i); place >= 0) {
      r.transaction = std::shared_ptr<const Transaction>(store->transactions,
                                                         &(*store->transactions)[static_cast<std::size_t>(place)]);
    } else {
      r.transaction = std::shared_ptr<const Transaction>(copies, &copies->emplace_back(t));
    }
    if (t.has_end_date) {
      occurrences.clear();
      appendOccurrences(seriesOf(ledger, i, local), ledger.adjustmentsOf(i), start, t.end_date, occurrences);
      r.occurrence_count = static_cast<std::int64_t>(occurrences.size());
      r.total = roundCents(static_cast<double>(r.occurrence_count) * t.amount);
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace qm::budget
